#include "league/setting_lines.h"

#include <algorithm>

namespace kv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view t) {
  while (!t.empty() && (IsBlank(t.front()) || t.front() == '\r')) t.remove_prefix(1);
  while (!t.empty() && (IsBlank(t.back()) || t.back() == '\r')) t.remove_suffix(1);
  return t;
}

// The line without its comment: "#" at the start or after a blank.
std::string_view WithoutComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

bool Printable(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

std::string SettingLineError(std::string_view fileName, int lineNumber, const std::string& why) {
  return std::string(fileName) + " line " + std::to_string(lineNumber) + ": " + why;
}

SettingLines ReadSettingLines(std::string_view text, std::string_view fileName,
                              std::initializer_list<std::string_view> repeatable) {
  SettingLines out;
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(WithoutComment(text.substr(start, end - start)));
    start = end + 1;
    ++lineNumber;
    if (line.empty()) continue;
    size_t gap = 0;
    while (gap < line.size() && !IsBlank(line[gap])) ++gap;
    std::string name(line.substr(0, gap));
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    std::string_view value = TrimBlanks(line.substr(gap));
    auto fail = [&](const std::string& why) {
      out.error = SettingLineError(fileName, lineNumber, why);
      return out;
    };
    if (value.empty()) return fail("\"" + name + "\" has no value");
    if (!Printable(value)) return fail("\"" + name + "\" holds a control character");
    const bool once = std::find(repeatable.begin(), repeatable.end(), name) == repeatable.end();
    if (once && std::any_of(out.lines.begin(), out.lines.end(), [&](const SettingLine& l) { return l.name == name; }))
      return fail("\"" + name + "\" is set twice");
    out.lines.push_back({lineNumber, std::move(name), std::string(value)});
  }
  return out;
}

}  // namespace kv
