// Feeds arbitrary bytes to the readers of the configuration file, the drop files and the
// command line: none of them may crash, read out of bounds or grow without limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/command_line.h"
#include "door/config_file.h"
#include "door/drop_file.h"
#include "platform/door_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kv::TextLines config = kv::SplitTextLines(text, kv::kConfigAllLines);
  kv::DoorSession s;
  kv::ApplyConfigLines(s, config.lines, [&](const std::string& name) { return name.size() < 8 ? name : ""; });
  try {
    kv::ParseDailySettings(config.lines);
  } catch (const kv::DoorError&) {
  }
  kv::ParsePortSetting(s.config.comPort);
  kv::ParseCommandLine(text);

  const kv::TextLines drop = kv::SplitTextLines(text, kv::kMaxDropFileLines);
  for (auto layout : {kv::DropLayout::DoorSys, kv::DropLayout::CallInfo, kv::DropLayout::SfDoors,
                      kv::DropLayout::ChainTxt, kv::DropLayout::DorInfo, kv::DropLayout::Door32}) {
    const kv::DropFileInfo d = kv::ParseDropFile(layout, drop.lines, size % 2 == 1);
    if (d.minutesLeft < 0) __builtin_trap();
  }
  return 0;
}
