// Code page 437 to Unicode: every one of the 256 codes has a glyph (0 is a blank, 1-31
// are the PC's pictographs, 3-6 the card suits, 127 the house).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

char32_t Cp437ToUnicode(uint8_t code);
// The UTF-8 bytes of a code's glyph (static storage).
std::string_view Cp437ToUtf8(uint8_t code);
// The code page 437 code of a Unicode character, or -1 when it has none. Codes 32-126
// map to themselves; control characters below 32 (and DEL) map to themselves too (they
// are keys). The pictographs map back to 1-31 and the house to 127.
int UnicodeToCp437(char32_t ch);

}  // namespace kv
