/*
 * Converts between code page 437 bytes, Unicode code points and UTF-8. GlyphOf looks a code up in
 * two tables, with most of ASCII passing straight through; ReverseTable inverts GlyphOf once, on
 * first use, so both directions rest on the same data. Text going out runs through GlyphOf and
 * AppendUtf8, while Cp437 decodes UTF-8 itself and asks CodeOfGlyph about whatever is not ASCII.
 */
#include "tests/testing/cp437_glyphs.h"

#include <array>
#include <unordered_map>

namespace kv::e2e {
namespace {

constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

// Indexed by code minus 128: code 0xE1 is 225, so entry 97, which holds 0x00DF.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<char32_t, uint8_t>;
    // Code 0 is left out: its glyph is the space too, and a space must come back as 32.
    for (int c = 255; c >= 1; --c) (*t)[GlyphOf(static_cast<uint8_t>(c))] = static_cast<uint8_t>(c);
    (*t)[U' '] = 32;
    // Look-alikes that other tables use for the same codes.
    for (auto [glyph, code] : std::initializer_list<std::pair<char32_t, uint8_t>>{
             {0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2126, 0xEA}, {0x00F0, 0xEB}, {0x03D5, 0xED},
             {0x2205, 0xED}, {0x2208, 0xEE}, {0x2211, 0xE4}, {0x00A6, 0x7C}, {0x2302, 0x7F}}) {
      // emplace keeps an entry that is already there, so a look-alike adds another way to a code
      // but cannot displace a glyph of the main tables.
      t->emplace(glyph, code);
    }
    return t;
  }();
  return *table;
}

}  // namespace

char32_t GlyphOf(uint8_t code) {
  if (code < 32) return kLow[code];
  if (code == 127) return 0x2302;
  if (code < 128) return code;
  return kHigh[code - 128];
}

// U+2665 takes the three-byte branch: 0xE2 carries the top four bits, then 0x99 and 0xA5 carry six
// bits each.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string GlyphUtf8(uint8_t code) {
  std::string out;
  AppendUtf8(out, GlyphOf(code));
  return out;
}

int CodeOfGlyph(char32_t glyph) {
  // U+0000 is not a key of the reverse table, so without this line the lookup would give -1.
  if (glyph == 0) return 32;
  const auto& table = ReverseTable();
  auto it = table.find(glyph);
  return it == table.end() ? -1 : it->second;
}

std::string Cp437ToUtf8Text(std::string_view cp437) {
  std::string out;
  for (char c : cp437) AppendUtf8(out, GlyphOf(static_cast<uint8_t>(c)));
  return out;
}

std::string Cp437(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<uint8_t>(utf8[i]);
    char32_t cp = b;
    size_t len = 1;
    // The lead byte sets the length and loses its marker bits: E2 99 A5 starts as 2, and the loop
    // below makes it 0x99 and then 0x2665.
    if (b >= 0xF0) { cp = b & 0x07; len = 4; }
    else if (b >= 0xE0) { cp = b & 0x0F; len = 3; }
    else if (b >= 0xC0) { cp = b & 0x1F; len = 2; }
    // Keeps the loop below inside the view when the text ends in the middle of a sequence.
    if (i + len > utf8.size()) len = 1;
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    i += len;
    // Plain ASCII and control bytes stay themselves; everything else goes by its glyph.
    if (cp < 128) {
      // CodeOfGlyph would turn 0x1B into '?' and 0 into a space, which would spoil escape
      // sequences.
      out += static_cast<char>(cp);
      continue;
    }
    int code = CodeOfGlyph(cp);
    out += code < 0 ? '?' : static_cast<char>(code);
  }
  return out;
}

}  // namespace kv::e2e
