/*
 * Checks the code page 437 tables in both directions. Literal glyph lists pin down single codes, a
 * loop over the 256 codes checks that the UTF-8 and Unicode forms agree, and the reverse map is
 * tested by round trip and with a list of characters. DecodeOne reads UTF-8 by itself, so the two
 * forward functions are compared without trusting either.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kv {
namespace {

// Decodes one UTF-8 character; -1 when the bytes are not exactly one well-formed one.
int64_t DecodeOne(std::string_view s) {
  if (s.empty()) return -1;
  const auto b0 = static_cast<uint8_t>(s[0]);
  // The top bits of the first byte give the length: 0 is one byte, 110 two, 1110 three, 11110
  // four. Anything else, such as a continuation byte, gives 0 and is refused.
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || s.size() != len) return -1;
  // Keep the payload bits of the first byte; each further byte adds six. For C3 A9 that is 3, then
  // 3 * 64 + 0x29 = 0xE9.
  int64_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b >> 6) != 2) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Smallest character that needs each length, indexed by len. C0 80 decodes to 0, below 0x80, and
  // is refused.
  const int64_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len]) return -1;  // overlong
  return cp;
}

TEST(Cp437, PictographsAndTheHouse) {
  const std::vector<std::pair<int, std::string>> glyphs = {
      {1, "☺"},  {2, "☻"},  {3, "♥"},  {4, "♦"},  {5, "♣"},  {6, "♠"},  {7, "•"},  {8, "◘"},
      {9, "○"},  {10, "◙"}, {11, "♂"}, {12, "♀"}, {13, "♪"}, {14, "♫"}, {15, "☼"}, {16, "►"},
      {17, "◄"}, {18, "↕"}, {19, "‼"}, {20, "¶"}, {21, "§"}, {22, "▬"}, {23, "↨"}, {24, "↑"},
      {25, "↓"}, {26, "→"}, {27, "←"}, {28, "∟"}, {29, "↔"}, {30, "▲"}, {31, "▼"}, {127, "⌂"},
  };
  for (const auto& [code, utf8] : glyphs) {
    EXPECT_EQ(Cp437ToUtf8(static_cast<uint8_t>(code)), utf8) << code;
  }
}

TEST(Cp437, UpperHalfSamples) {
  // Letters, the shades and the box-drawing pieces the game's screens are made of.
  const std::vector<std::pair<int, std::string>> glyphs = {
      {128, "Ç"}, {129, "ü"}, {142, "Ä"}, {154, "Ü"}, {155, "¢"}, {158, "₧"}, {159, "ƒ"},
      {168, "¿"}, {169, "⌐"}, {176, "░"}, {177, "▒"}, {178, "▓"}, {179, "│"}, {180, "┤"},
      {182, "╢"}, {183, "╖"}, {186, "║"}, {187, "╗"}, {188, "╝"}, {189, "╜"}, {191, "┐"},
      {192, "└"}, {196, "─"}, {197, "┼"}, {199, "╟"}, {200, "╚"}, {201, "╔"}, {205, "═"},
      {206, "╬"}, {208, "╨"}, {210, "╥"}, {211, "╙"}, {214, "╓"}, {217, "┘"}, {218, "┌"},
      {219, "█"}, {220, "▄"}, {221, "▌"}, {222, "▐"}, {223, "▀"}, {224, "α"}, {225, "ß"},
      {227, "π"}, {230, "µ"}, {234, "Ω"}, {236, "∞"}, {241, "±"}, {246, "÷"}, {248, "°"},
      {249, "∙"}, {250, "·"}, {251, "√"}, {252, "ⁿ"}, {253, "²"}, {254, "■"}, {255, "\u00a0"},
  };
  for (const auto& [code, utf8] : glyphs) {
    // The comparison is by bytes, so look-alikes such as 249 and 250 cannot stand in for each
    // other.
    EXPECT_EQ(Cp437ToUtf8(static_cast<uint8_t>(code)), utf8) << code;
  }
}

TEST(Cp437, NulIsABlankAndAsciiIsItself) {
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(Cp437ToUtf8(0), " ");
  // Stops at 126 because 127 shows as the house, not as itself.
  for (int code = 32; code <= 126; ++code) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(code)), static_cast<char32_t>(code));
    EXPECT_EQ(Cp437ToUtf8(static_cast<uint8_t>(code)), std::string(1, static_cast<char>(code)));
  }
}

TEST(Cp437, EveryCodeIsOneWellFormedCharacter) {
  std::set<char32_t> seen;
  // The counter is an int: a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    const std::string_view utf8 = Cp437ToUtf8(c);
    EXPECT_EQ(DecodeOne(utf8), static_cast<int64_t>(Cp437ToUnicode(c))) << code;
    // No code shows as a control character on the sysop's terminal.
    EXPECT_GE(Cp437ToUnicode(c), 0x20u) << code;
    EXPECT_FALSE(Cp437ToUnicode(c) >= 0x7F && Cp437ToUnicode(c) < 0xA0) << code;
    // Code 0 shows as a space just like 32, so counting it would add no new glyph.
    if (code != 0) seen.insert(Cp437ToUnicode(c));
  }
  EXPECT_EQ(seen.size(), 255u);  // 1-255 are all different glyphs
}

TEST(Cp437, ReverseMapRoundTrips) {
  // Starts at 1 because 0 cannot come back: it becomes a space, which maps to 32.
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << code;
  }
}

TEST(Cp437, ReverseMapOfKeys) {
  const std::vector<std::pair<char32_t, int>> keys = {
      {0x00, 0},     {0x03, 3},     {0x08, 8},     {0x0D, 13},   {0x1B, 27},   {0x1F, 31},
      {U' ', 32},    {U'a', 97},    {U'~', 126},   {0x7F, 127},  {U'é', 130},  {U'ñ', 164},
      {U'£', 156},   {U'ß', 225},   {U'β', 225},   {U'μ', 230},  {U'Ω', 234},  {U'\u2126', 234},
      {U'♥', 3},     {U'█', 219},   {U'\u00a0', 255},
      // Characters with no glyph in the code page.
      {U'€', -1},    {U'Ł', -1},    {U'中', -1},   {0x1F600, -1}, {0x80, -1},  {0x9F, -1},
      {0x10FFFF, -1}, {0xFFFFFFFF, -1},
  };
  // Several characters may share a code: 0x03 and the heart both give 3, and ß and β both give
  // 225. 0x80 gives -1 although code 128 exists, since the argument is a Unicode character and not
  // a code.
  for (const auto& [ch, code] : keys) {
    EXPECT_EQ(UnicodeToCp437(ch), code) << std::hex << static_cast<uint32_t>(ch);
  }
}

}  // namespace
}  // namespace kv
