// Text for the web files: the game's code page 437 bytes as UTF-8, escaped for HTML and
// for JSON strings.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Every byte as its code page 437 glyph in UTF-8, as a PC's screen shows it: the box and
// block characters, the accented letters, the pictographs of 1-31 (0 is a blank).
std::string Cp437ToUtf8Text(std::string_view cp437);
// & < > " ' as character references; the rest as it is (UTF-8 text).
std::string EscapeHtml(std::string_view utf8);
// A JSON string literal of UTF-8 text, quotes included: " and \ escaped, control
// characters as \uXXXX (\n, \t and friends by their short forms).
std::string JsonString(std::string_view utf8);
// The same literal appended to out.
void AppendJsonString(std::string& out, std::string_view utf8);
// A JSON string literal of code page 437 text appended to out, in one pass: the glyphs as in
// Cp437ToUtf8Text, escaped as in JsonString.
void AppendJsonCp437(std::string& out, std::string_view cp437);

}  // namespace kv
