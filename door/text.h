// Small text helpers for code page 437 fields: blanks are spaces only, case folding is a-z.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Blank-padded to width, cut at width.
std::string PadField(std::string_view text, size_t width);
// Trailing blanks removed.
std::string TrimRight(std::string_view text);
// Leading and trailing blanks removed.
std::string Trim(std::string_view text);
// a-z upper-cased; every other byte (code page 437 letters above 127 included) kept.
std::string UpperCase(std::string_view text);

// A byte a terminal acts on rather than shows: below 32, and DEL.
inline bool IsControlByte(unsigned char c) { return c < 32 || c == 127; }
// A caller's name as it may be shown and stored: every control byte becomes a blank, so no
// name can clear, move or retitle another caller's screen. Same length as text.
std::string PrintableName(std::string_view text);

}  // namespace kv
