// KESTOVAN.CFG: fourteen lines, one value each, spaces at either end ignored. Lines 1-11
// configure the door session at start-up; lines 12-14 are the daily play settings, read
// by the game once start-up is done.
//
//   1 serial port     2 multi-node Y/N   3 BBS name        4 sysop's name
//   5 drop file name  6 drop file dir    7 LOG / NOLOG     8 plain bulletin
//   9 ANSI bulletin  10 BBS software    11 comment (50)   12 hands per day
//  13 extra days     14 play-ahead start day
//
// The same line splitter serves the drop files: lines end in CR LF or LF (the last one
// needs no end), a Ctrl-Z ends the text as it does in DOS, and a line longer than
// kMaxTextLineLength keeps only its first bytes, so that a binary or runaway file never
// costs more than the caps below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_session.h"
#include "door/text.h"
#include "platform/shared_file.h"
#include "platform/whole_file.h"  // ReadUpTo

namespace kv {

inline constexpr size_t kMaxTextLineLength = 4096;
inline constexpr size_t kMaxConfigFileBytes = 64 * 1024;
inline constexpr size_t kConfigSessionLines = 11;
inline constexpr size_t kConfigAllLines = 14;
inline constexpr size_t kMaxCommentLength = 50;

struct TextLines {
  std::vector<std::string> lines;
  bool more = false;  // the text goes on past the lines asked for
};

// At most maxLines lines of text.
TextLines SplitTextLines(std::string_view text, size_t maxLines);

bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// A path from the configuration or a drop file as the host opens it: "\" separates
// directories as "/" does.
std::string HostPath(std::string_view path);

// The value of an environment variable, "" when unset.
using EnvLookup = std::function<std::string(const std::string& name)>;
std::string ProcessEnvironment(const std::string& name);

enum class ConfigStatus { Ok, TooFewLines, UnclosedPercent };

// Lines 1-11 into the session: comPort, multiNode, bbsName, sysopName, dropFileName,
// dropFilePath (line 6 followed directly by line 5), logEnabled, the bulletin paths,
// bbsSoftware, commentLine (cut to 50) and, in multi-node operation only, the %NAME%
// parts of line 1 and of the drop-file path replaced from the environment (nodeText is
// the drop-file path's value). An unset or empty variable leaves the text as it is.
ConfigStatus ApplyConfigLines(DoorSession& s, const std::vector<std::string>& lines,
                              const EnvLookup& env = ProcessEnvironment);

// Reads lines 1-11 of s.config.fileName. A file that cannot be read goes to the error
// trap; too few lines or an unclosed "%" stop start-up with the screen of errorStage.
void ReadConfigFile(DoorSession& s, const EnvLookup& env = ProcessEnvironment);

// Line 1 as the line opening uses it.
struct PortSetting {
  int64_t port = 0;       // 1-4, or a base address; 0 when the text is no number
  int64_t interrupt = 0;  // read and otherwise unused (the kernel owns interrupts)
  std::string device;     // a line 1 beginning "/" names the device itself
};
PortSetting ParsePortSetting(std::string_view comPort);
// Decimal, or hexadecimal after "&H"; text that is no number is 0. Never negative.
int64_t ReadPortNumber(std::string_view text);

struct DailySettings {
  int16_t handsPerDay = 10;       // 10 to 30
  int16_t extraDaysAllowed = 0;   // as configured
  int16_t aheadStartDay = 31;     // 1 to 31
};

// Lines 12-14 of the whole file's lines. Fewer than 14 lines: DoorError 62.
DailySettings ParseDailySettings(const std::vector<std::string>& lines);
// Opens s.config.fileName again (shared reading in multi-node operation), reads lines
// 12-14 and resets the sharing-retry count. Failures go to the error trap.
DailySettings ReadDailySettings(DoorSession& s);

}  // namespace kv
