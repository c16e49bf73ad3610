/*
 * Drives a Console through its public calls and reads back cells, cursor, window, attribute, bell
 * count and version. Rows and columns count from 1 on a screen of 25 by 80. Each test builds its
 * own Console, so no state passes from one to the next. Tests that move or clear content first lay
 * down a known pattern, then work out from the same formula which letter each cell must hold
 * afterwards.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kv {
namespace {

// Every cell gets a letter of its own, so moved content can be told apart.
uint8_t PatternAt(int row, int col) { return static_cast<uint8_t>('A' + (row * 7 + col) % 26); }

// A step right changes the letter by 1 and a step down by 7, modulo 26: cell 1,1 holds 'I' and 2,1
// holds 'P'. A shift by one row or column therefore shows. The default attribute 0x1E differs from
// the 0x07 the scroll tests blank with, so colour also tells moved cells from blanked ones.
void FillPattern(Console& c, uint8_t attr = 0x1E) {
  for (int r = 1; r <= Console::kRows; ++r)
    for (int col = 1; col <= Console::kCols; ++col) c.Set(r, col, Cell{PatternAt(r, col), attr});
}

// The result has 80 characters, blanks included, so index i is column i + 1.
std::string RowText(const Console& c, int row) {
  std::string s;
  for (int col = 1; col <= Console::kCols; ++col) s += static_cast<char>(c.At(row, col).ch);
  return s;
}

TEST(Console, StartsBlankWithTheGameWindow) {
  Console c;
  for (int r = 1; r <= Console::kRows; ++r)
    for (int col = 1; col <= Console::kCols; ++col) ASSERT_EQ(c.At(r, col), (Cell{' ', 7}));
  // ASSERT_EQ above ends the test at the first wrong cell instead of reporting up to 2000 of them.
  EXPECT_EQ(c.CursorRow(), 1);
  EXPECT_EQ(c.CursorCol(), 1);
  EXPECT_TRUE(c.CursorVisible());
  EXPECT_EQ(c.WindowTop(), 1);
  EXPECT_EQ(c.WindowBottom(), 23);
  EXPECT_EQ(c.Attr(), 7);
}

TEST(Console, GlyphsIncludeTheLowCodes) {
  Console c;
  c.SetAttr(0x4F);
  c.SetCursor(3, 10);
  // The length 13 must be given: the text starts with a NUL, and without a length the string would
  // end there and be empty. Codes 7, 10, 13 and 29 are left out because they act as controls.
  c.Write(std::string("\x00\x01\x03\x04\x05\x06\x08\x09\x0b\x0c\x1a\x1b\xdb", 13));
  const uint8_t want[] = {0, 1, 3, 4, 5, 6, 8, 9, 11, 12, 26, 27, 219};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(c.At(3, 10 + i), (Cell{want[i], 0x4F})) << i;
  EXPECT_EQ(c.CursorCol(), 23);
}

// The bytes are written to a fresh Console, so bells is the total count and not a difference.
struct ControlCase {
  const char* name;
  std::string bytes;
  int row, col;  // cursor afterwards, starting from 5,10
  uint64_t bells;
};

TEST(Console, ControlCodes) {
  // Row and column trace the bytes: "abc" moves from column 10 to 13 and two lefts bring it back
  // to 11. It is also the longest text, filling columns 10 to 12, which is why the blank check
  // starts at 13.
  const std::vector<ControlCase> cases = {
      {"bell", "\x07", 5, 10, 1},
      {"cr", "ab\r", 5, 1, 0},
      {"lf keeps the column", "ab\n", 6, 12, 0},
      {"cr lf", "ab\r\n", 6, 1, 0},
      {"left", "\x1d", 5, 9, 0},
      {"left twice after text", "abc\x1d\x1d", 5, 11, 0},
      {"three bells", "\x07\x07\x07", 5, 10, 3},
  };
  for (const auto& t : cases) {
    Console c;
    c.SetCursor(5, 10);
    c.Write(t.bytes);
    EXPECT_EQ(c.CursorRow(), t.row) << t.name;
    EXPECT_EQ(c.CursorCol(), t.col) << t.name;
    EXPECT_EQ(c.Bells(), t.bells) << t.name;
    // Control codes leave no glyph behind.
    for (int col = 10 + 3; col <= Console::kCols; ++col) EXPECT_EQ(c.At(5, col).ch, ' ') << t.name;
  }
}

TEST(Console, LeftStopsAtColumnOne) {
  Console c;
  c.SetCursor(4, 1);
  // Code 29 is the same byte as "\x1d". At column 1 it neither moves nor climbs to the end of the
  // row above.
  c.Put(29);
  EXPECT_EQ(c.CursorRow(), 4);
  EXPECT_EQ(c.CursorCol(), 1);
}

TEST(Console, ColumnEightyLeavesAWrapPending) {
  Console c;
  c.SetCursor(2, 79);
  // x goes to column 79 and y to 80. The cursor stays on 80 with the wrap only noted; the z below
  // first moves to 3,1, is written there and leaves the cursor on column 2.
  c.Write("xy");
  EXPECT_EQ(c.CursorRow(), 2);
  EXPECT_EQ(c.CursorCol(), 80);
  EXPECT_TRUE(c.WrapPending());
  EXPECT_EQ(c.At(2, 80).ch, 'y');
  c.Write("z");
  EXPECT_FALSE(c.WrapPending());
  EXPECT_EQ(c.At(3, 1).ch, 'z');
  EXPECT_EQ(c.CursorRow(), 3);
  EXPECT_EQ(c.CursorCol(), 2);
}

TEST(Console, AFullLastRowDoesNotScroll) {
  Console c;
  c.SetCursor(1, 1);
  c.Write("top");
  c.SetCursor(23, 1);
  // Exactly 80 glyphs fill row 23. If the wrap were done at once instead of being held back, the
  // window would scroll here and "top" would be gone from row 1.
  c.Write(std::string(80, '#'));
  EXPECT_EQ(RowText(c, 1).substr(0, 3), "top");
  EXPECT_EQ(RowText(c, 23), std::string(80, '#'));
  EXPECT_EQ(c.CursorRow(), 23);
  EXPECT_EQ(c.CursorCol(), 80);
  // The next glyph wraps and scrolls the window.
  c.Write("!");
  EXPECT_EQ(RowText(c, 22), std::string(80, '#'));
  EXPECT_EQ(c.At(23, 1).ch, '!');
  EXPECT_EQ(c.At(23, 2).ch, ' ');
}

TEST(Console, PendingWrapIsCancelledByCrLfAndPlacement) {
  {
    Console c;
    c.SetCursor(4, 80);
    // The CR must drop the wrap left by "a". Were it still pending, the line feed and the wrap
    // would both count and b would land on row 6.
    c.Write("a\r\nb");
    EXPECT_EQ(c.At(5, 1).ch, 'b');
    EXPECT_EQ(c.At(6, 1).ch, ' ');
  }
  {
    Console c;
    c.SetCursor(4, 80);
    c.Write("a");
    // The position is the same as before, yet placing the cursor still drops the pending wrap, so
    // b overwrites a instead of going to row 5.
    c.SetCursor(4, 80);
    c.Write("b");
    EXPECT_EQ(c.At(4, 80).ch, 'b');
    EXPECT_EQ(c.At(5, 1).ch, ' ');
  }
}

TEST(Console, EchoEraseWorksInColumnEighty) {
  Console c;
  c.SetCursor(21, 79);
  c.Write("pq");        // q lands in column 80, wrap pending
  // The first left finds a wrap pending and must only drop it, staying on column 80 as if coming
  // from 81. Moving to 79 would make the space erase p. The space then blanks q and leaves a wrap
  // pending again, which the last left drops.
  c.Write("\x1d \x1d");  // the input layer's local erase
  EXPECT_EQ(c.At(21, 79).ch, 'p');
  EXPECT_EQ(c.At(21, 80).ch, ' ');
  EXPECT_EQ(c.At(22, 1).ch, ' ');
  EXPECT_EQ(c.CursorRow(), 21);
  EXPECT_EQ(c.CursorCol(), 80);
  c.Write("r");
  EXPECT_EQ(c.At(21, 80).ch, 'r');
}

TEST(Console, LineFeedAtTheWindowBottomScrollsOnlyTheWindow) {
  Console c;
  FillPattern(c);
  c.SetAttr(0x2A);
  c.SetCursor(23, 5);
  // Code 10 on row 23, the bottom of the default window. Row 1 is lost, the new row 23 takes the
  // current attribute 0x2A, not the pattern's, and the column stays 5.
  c.Put(10);
  for (int r = 1; r <= 22; ++r)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(c.At(r, col).ch, PatternAt(r + 1, col)) << r;
  for (int col = 1; col <= 80; ++col) ASSERT_EQ(c.At(23, col), (Cell{' ', 0x2A}));
  for (int r = 24; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(c.At(r, col).ch, PatternAt(r, col));
  EXPECT_EQ(c.CursorRow(), 23);
  EXPECT_EQ(c.CursorCol(), 5);
}

TEST(Console, ANarrowWindowScrollsAlone) {
  Console c;
  FillPattern(c);
  c.SetWindow(10, 12);
  c.SetCursor(12, 1);
  // Only rows 10 to 12 move: row 10 is lost, and rows 9 and 13, just outside the window, must
  // stay.
  c.Write("\r\n");
  EXPECT_EQ(c.At(9, 1).ch, PatternAt(9, 1));
  EXPECT_EQ(c.At(10, 1).ch, PatternAt(11, 1));
  EXPECT_EQ(c.At(11, 1).ch, PatternAt(12, 1));
  EXPECT_EQ(c.At(12, 1).ch, ' ');
  EXPECT_EQ(c.At(13, 1).ch, PatternAt(13, 1));
}

TEST(Console, LineFeedBelowTheWindowMovesWithoutScrolling) {
  Console c;
  FillPattern(c);
  // Row 24 lies below the default window of rows 1 to 23, so the first line feed steps to 25 and
  // the second has nowhere to go.
  c.SetCursor(24, 3);
  c.Write("\n");
  EXPECT_EQ(c.CursorRow(), 25);
  c.Write("\n");
  EXPECT_EQ(c.CursorRow(), 25);
  for (int r = 1; r <= 25; ++r) ASSERT_EQ(c.At(r, 1).ch, PatternAt(r, 1)) << r;
}

TEST(Console, StatusRowsAreWrittenByWideningTheWindow) {
  Console c;
  c.SetWindow(1, 25);
  c.SetCursor(25, 72);
  // Nine glyphs from column 72 end on column 80, which only leaves a wrap pending. Setting the
  // window back afterwards must not move the cursor.
  c.Write("[F10]=BBS");  // runs into column 80 without scrolling
  c.SetWindow(1, 23);
  EXPECT_EQ(RowText(c, 25).substr(71), "[F10]=BBS");
  EXPECT_EQ(c.CursorRow(), 25);
  EXPECT_EQ(c.CursorCol(), 80);
  EXPECT_EQ(RowText(c, 24), std::string(80, ' '));
}

TEST(Console, ClearWindowKeepsTheStatusRows) {
  Console c;
  FillPattern(c);
  c.SetAttr(0x17);
  c.SetCursor(10, 10);
  c.ClearWindow();
  for (int r = 1; r <= 23; ++r)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(c.At(r, col), (Cell{' ', 0x17}));
  EXPECT_EQ(c.At(24, 1).ch, PatternAt(24, 1));
  EXPECT_EQ(c.At(25, 80).ch, PatternAt(25, 80));
  EXPECT_EQ(c.CursorRow(), 1);
  EXPECT_EQ(c.CursorCol(), 1);

  // The cursor goes to the window's first row, not the screen's. The default window starts at row
  // 1 and could not show the difference.
  c.SetWindow(5, 9);
  c.ClearWindow();
  EXPECT_EQ(c.CursorRow(), 5);
}

TEST(Console, ClearAllBlanksEveryRow) {
  Console c;
  FillPattern(c);
  c.SetAttr(0x70);
  c.SetCursor(20, 20);
  // The window is still rows 1 to 23, so blank rows 24 and 25 show that this call ignores it.
  c.ClearAll();
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(c.At(r, col), (Cell{' ', 0x70}));
  EXPECT_EQ(c.CursorRow(), 1);
  EXPECT_EQ(c.CursorCol(), 1);
}

TEST(Console, ScrollRectangles) {
  struct Rect {
    int top, left, bottom, right;
    bool up;
  };
  // The menu's opening and a few wipe blocks, plus edge shapes.
  const std::vector<Rect> rects = {
      {5, 21, 11, 59, true}, {12, 21, 18, 59, false}, {1, 1, 12, 16, false},
      {13, 65, 23, 80, true}, {7, 7, 7, 30, true},    {1, 1, 25, 80, false},
  };
  for (const Rect& rc : rects) {
    Console c;
    FillPattern(c);
    // Cell 2,3 lies inside two of the rectangles, so this also checks that a scroll over the
    // cursor leaves it in place.
    c.SetCursor(2, 3);
    const uint64_t before = c.Version();
    if (rc.up) {
      c.ScrollUp(rc.top, rc.left, rc.bottom, rc.right, 0x07);
    } else {
      c.ScrollDown(rc.top, rc.left, rc.bottom, rc.right, 0x07);
    }
    EXPECT_GT(c.Version(), before);
    EXPECT_EQ(c.CursorRow(), 2);
    EXPECT_EQ(c.CursorCol(), 3);
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        Cell want{PatternAt(r, col), 0x1E};
        if (r >= rc.top && r <= rc.bottom && col >= rc.left && col <= rc.right) {
          // Work out the row this cell's content came from. A source outside the rectangle means a
          // blank in the given attribute: scrolling rows 5 to 11 up gives row 5 the letters of row
          // 6 and blanks row 11. In the rectangle with the single row 7 the whole row goes blank.
          const int from = rc.up ? r + 1 : r - 1;
          if (from < rc.top || from > rc.bottom) {
            want = Cell{' ', 0x07};
          } else {
            want.ch = PatternAt(from, col);
          }
        }
        ASSERT_EQ(c.At(r, col), want) << "rect " << rc.top << "," << rc.left << " cell " << r << ","
                                      << col;
      }
    }
  }
}

TEST(Console, SevenOpeningStepsEmptyTheMenuBox) {
  Console c;
  FillPattern(c);
  // Both halves of the box are seven rows high, 5 to 11 and 12 to 18. Each pass blanks one more
  // row of each from the middle outwards, so seven passes empty them.
  for (int i = 0; i < 7; ++i) {
    c.ScrollUp(5, 21, 11, 59, 0x07);
    c.ScrollDown(12, 21, 18, 59, 0x07);
  }
  for (int r = 5; r <= 18; ++r)
    for (int col = 21; col <= 59; ++col) ASSERT_EQ(c.At(r, col), (Cell{' ', 0x07})) << r << "," << col;
  EXPECT_EQ(c.At(5, 20).ch, PatternAt(5, 20));
  EXPECT_EQ(c.At(18, 60).ch, PatternAt(18, 60));
}

TEST(Console, OutOfScreenArgumentsAreHarmless) {
  Console c;
  FillPattern(c);
  // Rectangles wholly outside the screen or with top below bottom must change no cell.
  c.ScrollUp(30, 1, 40, 80, 0);
  c.ScrollDown(5, 50, 4, 60, 0);  // top below bottom
  c.ScrollUp(1, 90, 3, 95, 0);
  c.Fill(26, 1, 30, 80, 0);
  c.Set(0, 1, Cell{'!', 1});
  c.Set(1, 81, Cell{'!', 1});
  c.Set(26, 1, Cell{'!', 1});
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(c.At(r, col).ch, PatternAt(r, col));
  // Reading outside the screen gives a default Cell.
  EXPECT_EQ(c.At(0, 0), Cell{});
  EXPECT_EQ(c.At(26, 81), Cell{});
  // A rectangle partly off the screen is cut to the screen.
  c.ScrollUp(24, 70, 40, 100, 0x07);
  // The cut rectangle is rows 24 to 25, columns 70 to 80, so row 24 takes the letters of row 25
  // and row 25 goes blank.
  EXPECT_EQ(c.At(24, 70).ch, PatternAt(25, 70));
  EXPECT_EQ(c.At(25, 80), (Cell{' ', 0x07}));
  EXPECT_EQ(c.At(24, 69).ch, PatternAt(24, 69));
}

TEST(Console, CursorAndWindowAreClamped) {
  Console c;
  c.SetCursor(0, -5);
  EXPECT_EQ(c.CursorRow(), 1);
  EXPECT_EQ(c.CursorCol(), 1);
  c.SetCursor(99, 99);
  EXPECT_EQ(c.CursorRow(), 25);
  EXPECT_EQ(c.CursorCol(), 80);

  c.SetWindow(0, 40);
  EXPECT_EQ(c.WindowTop(), 1);
  EXPECT_EQ(c.WindowBottom(), 25);
  // The window was just widened to 1 to 25, so the checks below tell "left as it was" from "reset
  // to the default 23".
  c.SetWindow(12, 4);  // refused
  EXPECT_EQ(c.WindowTop(), 1);
  EXPECT_EQ(c.WindowBottom(), 25);
}

TEST(Console, ColourSetters) {
  Console c;
  c.SetForeground(14);
  c.SetBackground(1);
  // The attribute is foreground plus 16 times background. Foregrounds run to 15 and backgrounds to
  // 7; a value outside leaves both parts alone.
  EXPECT_EQ(c.Attr(), 14 + 16);
  c.SetForeground(16);  // not a colour: no change
  c.SetForeground(-1);
  c.SetBackground(8);
  c.SetBackground(-1);
  EXPECT_EQ(c.Attr(), 14 + 16);
  c.SetBackground(7);
  EXPECT_EQ(c.Attr(), 14 + 16 * 7);
  c.SetForeground(0);
  EXPECT_EQ(c.Attr(), 16 * 7);
  c.Write("x");
  EXPECT_EQ(c.At(1, 1), (Cell{'x', 0x70}));
}

TEST(Console, VersionGrowsOnEveryVisibleChange) {
  const std::vector<std::pair<const char*, std::function<void(Console&)>>> changes = {
      {"glyph", [](Console& c) { c.Put('x'); }},
      {"bell", [](Console& c) { c.Put(7); }},
      {"cr", [](Console& c) { c.Put(13); }},
      {"lf", [](Console& c) { c.Put(10); }},
      {"left", [](Console& c) { c.Put(29); }},
      {"cursor", [](Console& c) { c.SetCursor(9, 9); }},
      {"hide", [](Console& c) { c.SetCursorVisible(false); }},
      {"attr", [](Console& c) { c.SetAttr(0x1F); }},
      {"fg", [](Console& c) { c.SetForeground(3); }},
      {"bg", [](Console& c) { c.SetBackground(3); }},
      {"set", [](Console& c) { c.Set(3, 3, Cell{'q', 4}); }},
      {"fill", [](Console& c) { c.Fill(1, 1, 2, 2, 0x40); }},
      {"clear window", [](Console& c) { c.ClearWindow(); }},
      {"clear all", [](Console& c) { c.ClearAll(); }},
      {"scroll up", [](Console& c) { c.ScrollUp(1, 1, 5, 5, 7); }},
      {"scroll down", [](Console& c) { c.ScrollDown(1, 1, 5, 5, 7); }},
  };
  for (const auto& [name, change] : changes) {
    Console c;
    // From the starting position 1,1 a CR or a left would move nothing, so the cursor is placed
    // where each has an effect. The two scrolls move blanks over blanks and must still raise the
    // version.
    c.SetCursor(5, 5);
    const uint64_t before = c.Version();
    change(c);
    EXPECT_GT(c.Version(), before) << name;
  }
}

TEST(Console, VersionStaysWhenNothingChanges) {
  Console c;
  c.SetCursor(5, 5);
  c.SetAttr(0x1E);
  c.SetCursorVisible(false);
  const uint64_t v = c.Version();
  c.SetCursor(5, 5);
  c.SetAttr(0x1E);
  // Attribute 0x1E already is foreground 14 on background 1, so neither setter changes it.
  c.SetForeground(14);
  c.SetBackground(1);
  c.SetCursorVisible(false);
  // The window's limits are not visible, so moving them must not count as a change.
  c.SetWindow(1, 25);
  c.SetWindow(1, 23);
  (void)c.At(5, 5);
  c.Write("");
  EXPECT_EQ(c.Version(), v);
}

}  // namespace
}  // namespace kv
