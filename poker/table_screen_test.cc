/*
 * Checks the painted table cell by cell against a stored screen, then the title widths, the bytes
 * sent in monochrome, the score field and repeated drawing. The fixture fills the console with
 * coloured text beforehand, so that anything left over from it shows up as a difference.
 */
#include "poker/table_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "door/testing/fake_line_session.h"
#include "platform/cp437.h"
#include "platform/testing/golden_screen.h"

namespace kv {
namespace {

struct TableTest : ::testing::Test {
  DoorSession s;
  void SetUp() override {
    s.display.localMode = true;
    // Something to paint over, in a colour the table never uses for blanks.
    s.display.console.SetAttr(0x1e);
    for (int r = 1; r <= 23; ++r) s.display.console.Write(std::string(80, 'x'));
    s.display.currentFg = 14;
  }
};

// Every cell of the table, characters and colours (the title band's double-line pieces
// in their colours among them), against the golden screen.
TEST_F(TableTest, MatchesTheGoldenScreen) {
  DrawTable(s);
  EXPECT_TRUE(MatchesGoldenScreen(s.display.console, "poker/testing/table_screen.golden"));
}

TEST_F(TableTest, TheTitlesHaveTheirWidths) {
  ASSERT_EQ(SmallTitle().size(), 3u);
  for (const auto& l : SmallTitle()) EXPECT_EQ(l.size(), 19u);
  EXPECT_EQ(LargeTitle()[0].size(), 40u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(LargeTitle()[static_cast<size_t>(i)].size(), 38u);
}

TEST_F(TableTest, MonochromeSendsTheSameCharactersAndPlaces) {
  DoorSession colour;
  FakeLine* colourLine = AttachFakeLine(colour);
  DoorSession mono;
  FakeLine* monoLine = AttachFakeLine(mono);
  mono.display.graphicsMode = GraphicsMode::Mono;
  DrawTable(colour);
  DrawTable(mono);
  // Drops only the colour sequences, ESC [ up to a final m. Other sequences, such as cursor moves,
  // stay in the text, so the comparison covers places as well as characters.
  auto strip = [](const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t j = i + 2;
        while (j < bytes.size() && !isalpha(static_cast<unsigned char>(bytes[j]))) ++j;
        if (j < bytes.size() && bytes[j] == 'm') {
          i = j;
          continue;
        }
      }
      out.push_back(bytes[i]);
    }
    return out;
  };
  EXPECT_EQ(strip(colourLine->Take()), strip(monoLine->Take()));
  for (int r = 1; r <= 23; ++r) {
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(colour.display.console.At(r, c).ch, mono.display.console.At(r, c).ch);
  }
}

TEST_F(TableTest, ScoreIsRightAlignedInsideTheGreyBox) {
  DrawTable(s);
  // The longer score goes first, so leftover digits would show if the second were not padded.
  ShowScore(s, FixedPoints::FromPoints(1234567));
  ShowScore(s, FixedPoints::FromPoints(200));
  std::string shown;
  for (int c = 12; c <= 31; ++c) {
    shown.push_back(static_cast<char>(s.display.console.At(17, c).ch));
    // The high bits hold the background; 7 is light grey, expected in all 20 cells of the box.
    EXPECT_EQ(s.display.console.At(17, c).attr >> 4, 7) << c;
  }
  // The score field ends at column 30: 200 stands at 28-30, with 16 blanks before it from column
  // 12 and one after it at 31.
  EXPECT_EQ(shown, std::string(16, ' ') + "200 ");
  EXPECT_EQ(s.display.console.At(17, 30).attr, 0 + 16 * 7);
  EXPECT_EQ(ScoreFieldText(FixedPoints::FromPoints(1234567)), "         1,234,567");
  EXPECT_EQ(ScoreFieldText(FixedPoints::FromPoints(0)), std::string(17, ' ') + "0");
}

TEST_F(TableTest, ARedrawPaintsTheSamePicture) {
  DrawTable(s);
  // A full copy of the console, taken before the stray text is written.
  Console first = s.display.console;
  s.display.console.SetAttr(0x4f);
  s.display.console.SetCursor(12, 50);
  s.display.console.Write("leftover text from a hand");
  s.display.currentFg = 12;
  DrawTable(s);
  for (int r = 1; r <= 23; ++r) {
    // Columns 1-79 are the ones DrawTable paints in every row.
    for (int c = 1; c <= 79; ++c) EXPECT_EQ(s.display.console.At(r, c), first.At(r, c)) << r << "," << c;
  }
}

}  // namespace
}  // namespace kv
