// The syntax of the game's optional settings files (KESTOVAN.LGE, KESTOVAN.WEB): one setting
// a line, a name, blanks and a value; "#" at the start of a line or after a blank starts a
// comment; blank lines are skipped; names in any letter case; CR LF or LF line ends.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct SettingLine {
  int number = 0;     // from 1
  std::string name;   // lower-cased
  std::string value;  // printable ASCII, blanks at either end removed
};

struct SettingLines {
  std::vector<SettingLine> lines;
  std::string error;  // "KESTOVAN.WEB line 4: ..." when the text is refused; lines then
                      // holds the settings before that line, for their own errors first
};

// Every setting of the text. A line without a value, a value holding a control character
// and a name given twice (but those in `repeatable`) are errors naming their line.
SettingLines ReadSettingLines(std::string_view text, std::string_view fileName,
                              std::initializer_list<std::string_view> repeatable = {});
// "KESTOVAN.WEB line 4: why".
std::string SettingLineError(std::string_view fileName, int lineNumber, const std::string& why);

}  // namespace kv
