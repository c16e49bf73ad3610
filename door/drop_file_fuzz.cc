// Any bytes as a drop file of every layout, with and without ALIAS: splitting never makes
// more lines than the reader asks for or lines longer than its cap, no line holds a line
// end, the fields never hold more than the file gave, minutes are never negative, and the
// time limit made from them stays within its bounds at any time of day.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/config_file.h"
#include "door/door_session.h"
#include "door/drop_file.h"
#include "door/session_startup.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr kv::DropLayout kLayouts[] = {kv::DropLayout::Unknown, kv::DropLayout::DoorSys,
                                       kv::DropLayout::CallInfo, kv::DropLayout::SfDoors,
                                       kv::DropLayout::ChainTxt, kv::DropLayout::DorInfo,
                                       kv::DropLayout::Door32};

// Start of the day, midday, the last minutes before the cut-off and the last second.
constexpr double kTimesOfDay[] = {0, 43200.4, 84600, 86394.6, 86399.9};

bool HasLineEnd(std::string_view text) {
  return text.find('\n') != std::string_view::npos || text.find('\x1a') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kv::TextLines lines = kv::SplitTextLines(text, kv::kMaxDropFileLines);
  Check(lines.lines.size() <= kv::kMaxDropFileLines);
  size_t longest = 0;
  for (const std::string& line : lines.lines) {
    Check(line.size() <= kv::kMaxTextLineLength);
    Check(!HasLineEnd(line));
    longest = std::max(longest, line.size());
  }
  // The first line also serves as a file name, which picks a layout or none.
  if (!lines.lines.empty()) (void)kv::DropLayoutForName(lines.lines[0]);

  for (kv::DropLayout layout : kLayouts) {
    for (bool alias : {false, true}) {
      const kv::DropFileInfo d = kv::ParseDropFile(layout, lines.lines, alias);
      Check(d.minutesLeft >= 0);
      Check(d.callerName.size() <= 2 * longest + 1);
      Check(d.connectRate.size() <= std::max<size_t>(longest, 5));
      Check(!HasLineEnd(d.callerName) && !HasLineEnd(d.connectRate));
      Check(!d.ripGraphics || d.colour);
      if (layout == kv::DropLayout::Unknown) Check(d.callerName.empty() && !d.colour && !d.local);

      for (bool multiNode : {false, true}) {
        for (double now : kTimesOfDay) {
          kv::DoorSession s;
          s.config.multiNode = multiNode;
          kv::SetTimeLimitAt(s, d.minutesLeft, now);
          Check(s.errorStage == kv::ErrorStage::StartUp);
          Check(s.time.secondsLeft >= -5 && s.time.secondsLeft <= 99 * 60 - 5);
          Check(s.time.sessionStart >= 0 && s.time.sessionStart <= 86400);
          Check(s.time.timeAdjustMinutes >= 0 && s.time.timeAdjustMinutes <= 99);
          if (multiNode) Check(s.time.sessionEnd <= 86395);
        }
      }
    }
  }
  return 0;
}
