// The harness's own code page 437 glyph table, kept apart from the program's so that a
// wrong entry there shows up as a difference here instead of agreeing with itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::e2e {

// The glyph a PC shows for a code: 0 is a blank, 1-31 the pictographs (3-6 the suits),
// 127 the house, 255 a no-break space.
char32_t GlyphOf(uint8_t code);
// The UTF-8 bytes of GlyphOf(code).
std::string GlyphUtf8(uint8_t code);
// The code whose glyph this is (a few common look-alikes are accepted too); U+0000 (an
// empty terminal cell) is a blank. -1 when no code shows this glyph.
int CodeOfGlyph(char32_t glyph);
// Code page 437 text as UTF-8, for messages.
std::string Cp437ToUtf8Text(std::string_view cp437);
// UTF-8 text as code page 437 (characters without a code become '?'), so that tests may
// write box drawing and suits readably: Cp437("╔═♥").
std::string Cp437(std::string_view utf8);
// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace kv::e2e
