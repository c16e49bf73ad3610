// Any bytes as KESTOVAN.CFG, read as start-up reads lines 1-11 (as written, and once more
// with multi-node operation switched on) and as the game reads lines 12-14, with the
// environment giving no value, a plain one, one with "%" signs of its own, and a very long
// one. The reader answers Ok, TooFewLines or UnclosedPercent, never anything else; every
// value stays within its bounds; "%" is only looked at in multi-node operation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "door/config_file.h"
#include "door/door_session.h"
#include "door/text.h"
#include "platform/door_error.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::string kValues[] = {"", " 3 ", "%ZEBNODEID%", std::string(5000, '7')};

void CheckPort(std::string_view comPort) {
  const kv::PortSetting p = kv::ParsePortSetting(comPort);
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  Check(p.port >= 0 && p.port <= kMax);
  Check(p.interrupt >= 0 && p.interrupt <= kMax);
  Check(p.device.empty() || p.device[0] == '/');
  Check(kv::ReadPortNumber(comPort) >= 0);
}

void ReadSessionLines(const std::vector<std::string>& lines, const std::string& value) {
  kv::DoorSession s;
  const kv::EnvLookup env = [&](const std::string&) { return value; };
  const kv::ConfigStatus status = kv::ApplyConfigLines(s, lines, env);
  if (lines.size() < kv::kConfigSessionLines) {
    Check(status == kv::ConfigStatus::TooFewLines);
    return;
  }
  Check(status == kv::ConfigStatus::Ok || status == kv::ConfigStatus::UnclosedPercent);
  if (!s.config.multiNode) {
    Check(status == kv::ConfigStatus::Ok);
    Check(s.caller.nodeText.empty());
    Check(s.config.dropFilePath == kv::Trim(lines[5]) + kv::Trim(lines[4]));
  }
  Check(s.config.commentLine.size() <= kv::kMaxCommentLength);
  Check(s.caller.nodeText.empty() || s.caller.nodeText == kv::Trim(value));
  // One substitution at most: the value is put in once, and never searched again.
  Check(s.config.dropFilePath.size() <= lines[5].size() + lines[4].size() + value.size());
  Check(s.config.comPort.size() <= std::max(lines[0].size(), value.size()));
  CheckPort(s.config.comPort);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The real environment, for the default lookup.
  setenv("ZEBPORTID", "2", 1);
  setenv("ZEBNODEID", "3", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const kv::TextLines first = kv::SplitTextLines(text, kv::kConfigSessionLines);
  Check(first.lines.size() <= kv::kConfigSessionLines);
  std::vector<std::string> multi = first.lines;
  if (multi.size() >= 2) multi[1] = " y ";
  for (const std::string& value : kValues) {
    ReadSessionLines(first.lines, value);
    ReadSessionLines(multi, value);
  }
  {
    kv::DoorSession s;
    const kv::ConfigStatus status = kv::ApplyConfigLines(s, multi);
    Check(first.lines.size() >= kv::kConfigSessionLines || status == kv::ConfigStatus::TooFewLines);
  }

  const kv::TextLines all = kv::SplitTextLines(text, kv::kConfigAllLines);
  try {
    const kv::DailySettings d = kv::ParseDailySettings(all.lines);
    Check(all.lines.size() >= kv::kConfigAllLines);
    Check(d.handsPerDay >= 10 && d.handsPerDay <= 30);
    Check(d.aheadStartDay >= 1 && d.aheadStartDay <= 31);
  } catch (const kv::DoorError& e) {
    Check(all.lines.size() < kv::kConfigAllLines && e.Number() == kv::kErrInputPastEnd);
  }
  return 0;
}
