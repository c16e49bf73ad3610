#include "tests/testing/cp437_glyphs.h"

#include <gtest/gtest.h>

namespace kv::e2e {
namespace {

TEST(Cp437GlyphsTest, EveryCodeComesBackFromItsGlyph) {
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(CodeOfGlyph(GlyphOf(static_cast<uint8_t>(code))), code) << "code " << code;
  }
  // An empty terminal cell and code 0 both read as a blank.
  EXPECT_EQ(CodeOfGlyph(0), ' ');
  EXPECT_EQ(CodeOfGlyph(GlyphOf(0)), ' ');
}

TEST(Cp437GlyphsTest, SuitsBoxesAndLookAlikes) {
  EXPECT_EQ(GlyphOf(3), U'♥');
  EXPECT_EQ(GlyphOf(4), U'♦');
  EXPECT_EQ(GlyphOf(5), U'♣');
  EXPECT_EQ(GlyphOf(6), U'♠');
  EXPECT_EQ(GlyphOf(0xDB), U'█');
  EXPECT_EQ(GlyphOf(0xE1), U'ß');
  EXPECT_EQ(CodeOfGlyph(U'β'), 0xE1);  // some tables draw 225 as beta
  EXPECT_EQ(CodeOfGlyph(U'€'), -1);
}

TEST(Cp437GlyphsTest, TextConvertsBothWays) {
  EXPECT_EQ(Cp437("╔═♥ A"), "\xC9\xCD\x03 A");
  EXPECT_EQ(Cp437("€"), "?");
  EXPECT_EQ(Cp437ToUtf8Text("\xC9\xCD\x03 A"), "╔═♥ A");
  EXPECT_EQ(Cp437("\x1b[0m"), "\x1b[0m");  // ASCII and controls pass unchanged
}

}  // namespace
}  // namespace kv::e2e
