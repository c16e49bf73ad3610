/*
 * Plays short byte strings into a console model and compares the cells, cursor and colours that
 * result. Most tests are tables of Script entries run by RunScript, each on a console and
 * interpreter of its own, so no state leaks from one entry to the next. The later tests use one
 * longer sample to show that splitting the input changes nothing, and a long run of noise on a
 * single interpreter to show that the rows below the window stay untouched.
 */
#include "platform/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kv {
namespace {

// One expected cell, with row and column counted from 1 as the console counts them.
struct CellIs {
  int row, col;
  uint8_t ch;
  int attr = -1;  // -1: not checked
};

// The zero and -1 defaults let an entry name only what it is about; zero can mean "not checked"
// because no valid row or column is 0.
struct Script {
  const char* name;
  std::string bytes;
  std::vector<CellIs> cells;
  int row = 0, col = 0;  // cursor afterwards; 0: not checked
  int attr = -1;         // console attribute afterwards; -1: not checked
};

// Pushes the bytes into a fresh console (game window, 7 on 0) and checks the result.
void RunScript(const Script& s, const std::function<void(Console&)>& setup = nullptr) {
  Console c;
  // Runs before any byte is fed, so the interpreter meets the colours, cells and cursor left by
  // the setup as if other code had drawn them.
  if (setup) setup(c);
  AnsiInterpreter ansi(c);
  ansi.Feed(s.bytes);
  for (const CellIs& e : s.cells) {
    const Cell got = c.At(e.row, e.col);
    EXPECT_EQ(static_cast<int>(got.ch), static_cast<int>(e.ch))
        << s.name << ": char at " << e.row << "," << e.col;
    if (e.attr >= 0) {
      EXPECT_EQ(static_cast<int>(got.attr), e.attr) << s.name << ": attr at " << e.row << "," << e.col;
    }
  }
  if (s.row) {
    EXPECT_EQ(c.CursorRow(), s.row) << s.name << ": cursor row";
  }
  if (s.col) {
    EXPECT_EQ(c.CursorCol(), s.col) << s.name << ": cursor column";
  }
  if (s.attr >= 0) {
    EXPECT_EQ(static_cast<int>(c.Attr()), s.attr) << s.name << ": attribute";
  }
}

void RunAll(const std::vector<Script>& scripts) {
  for (const Script& s : scripts) RunScript(s);
}

// Kept apart from the text after it because a hex escape in a literal takes in every hex digit
// that follows: "\x1b7" would be read as one number, not as ESC and 7.
const std::string kEsc = "\x1b";

TEST(AnsiInterpreter, PlainTextAndLineEnds) {
  // Tab stops are columns 9, 17 and so on: from column 2 the next is (1 / 8 + 1) * 8 + 1 = 9. From
  // column 79 the sum gives 81, which is held to 80. Byte 29 is drawn here although backspace is
  // passed to the console as code 29, because the two take different console calls.
  RunAll({
      {"text", "AB", {{1, 1, 'A', 7}, {1, 2, 'B', 7}}, 1, 3},
      {"cr lf", "A\r\nB", {{1, 1, 'A'}, {2, 1, 'B'}}, 2, 2},
      {"suits are glyphs", "\x03\x04\x05\x06", {{1, 1, 3}, {1, 2, 4}, {1, 3, 5}, {1, 4, 6}}, 1, 5},
      {"29 is a glyph here", "\x1d", {{1, 1, 29}}, 1, 2},
      {"eof mark is dropped", "A\x1a" "B", {{1, 1, 'A'}, {1, 2, 'B'}, {1, 3, ' '}}, 1, 3},
      {"backspace moves left", "AB\bC", {{1, 1, 'A'}, {1, 2, 'C'}}, 1, 3},
      {"tab to the next stop", "A\tB", {{1, 9, 'B'}}, 1, 10},
      {"tab stops at column 80", "\x1b[1;79H\tX", {{1, 80, 'X'}}, 1, 80},
      {"high bytes are glyphs", "\xc9\xcd\xbb", {{1, 1, 0xC9}, {1, 2, 0xCD}, {1, 3, 0xBB}}, 1, 4},
      {"text scrolls the window", "\x1b[23;1HA\r\nB", {{22, 1, 'A'}, {23, 1, 'B'}, {24, 1, ' '}}, 23, 2},
  });
}

TEST(AnsiInterpreter, BellRingsWithoutAGlyph) {
  Console c;
  AnsiInterpreter ansi(c);
  ansi.Feed("\x07X");
  // The X in the first cell shows that the bell did not move the cursor.
  EXPECT_EQ(c.Bells(), 1u);
  EXPECT_EQ(c.At(1, 1).ch, 'X');
}

TEST(AnsiInterpreter, CursorMoves) {
  // Starting at 5,5 leaves room on every side, so a move in the wrong direction or by the wrong
  // count shows. The huge count stops growing at 9999 while its digits are read, so it cannot
  // overflow, and the move is then held to row 23.
  const std::string at55 = kEsc + "[5;5H";
  RunAll({
      {"up", at55 + kEsc + "[AX", {{4, 5, 'X'}}, 4, 6},
      {"down", at55 + kEsc + "[BX", {{6, 5, 'X'}}, 6, 6},
      {"right", at55 + kEsc + "[3CX", {{5, 8, 'X'}}, 5, 9},
      {"left", at55 + kEsc + "[2DX", {{5, 3, 'X'}}, 5, 4},
      {"zero counts as one", at55 + kEsc + "[0AX", {{4, 5, 'X'}}},
      {"up stops at the top", at55 + kEsc + "[40AX", {{1, 5, 'X'}}},
      {"down stops at the window bottom", at55 + kEsc + "[40BX", {{23, 5, 'X'}, {24, 5, ' '}}},
      {"right stops at column 80", at55 + kEsc + "[200CX", {{5, 80, 'X'}}},
      {"left stops at column 1", at55 + kEsc + "[200DX", {{5, 1, 'X'}}},
      {"huge count", at55 + kEsc + "[99999999999999999999BX", {{23, 5, 'X'}}},
  });
}

TEST(AnsiInterpreter, Positioning) {
  // A missing parameter is stored as 0, and positions take at least 1, so ";5" means row 1 and
  // "6;" means column 1. In the last entry, A in column 80 leaves a wrap pending; moving to the
  // same cell clears it, so B replaces A and does not land on row 4.
  RunAll({
      {"row and column", kEsc + "[5;10HX", {{5, 10, 'X'}}, 5, 11},
      {"defaults home", "abc" + kEsc + "[HX", {{1, 1, 'X'}}, 1, 2},
      {"f is the same", kEsc + "[7;3fX", {{7, 3, 'X'}}},
      {"missing row", kEsc + "[;5HX", {{1, 5, 'X'}}},
      {"missing column", kEsc + "[6;HX", {{6, 1, 'X'}}},
      {"zeros mean one", kEsc + "[0;0HX", {{1, 1, 'X'}}},
      {"clamped to the window", kEsc + "[25;99HX", {{23, 80, 'X'}, {25, 80, ' '}}, 23, 80},
      {"a move cancels a pending wrap", kEsc + "[3;80HA" + kEsc + "[3;80HB", {{3, 80, 'B'}, {4, 1, ' '}}},
  });
}

TEST(AnsiInterpreter, Colours) {
  // An expected attribute is foreground plus 16 times background, with 8 added for bold. Bold red
  // is 4 + 8 = 12. Inverse swaps the colours but leaves the 8 in front, so yellow on blue, 6 and
  // 1, becomes 1 + 16 * 6. In the extended colours the skipped arguments would change the result
  // if read: the 31 would turn the text red, and the 1 in the rgb entry would make it bold.
  RunAll({
      {"bold red is light red", kEsc + "[1;31mR", {{1, 1, 'R', 12}}, 0, 0, 12},
      {"blue is PC 1", kEsc + "[34mB", {{1, 1, 'B', 1}}},
      {"red is PC 4", kEsc + "[31mR", {{1, 1, 'R', 4}}},
      {"yellow is PC brown", kEsc + "[33mY", {{1, 1, 'Y', 6}}},
      {"bold yellow", kEsc + "[1;33mY", {{1, 1, 'Y', 14}}},
      {"bold after the colour", kEsc + "[31;1mR", {{1, 1, 'R', 12}}},
      {"bold stays for the next colour", kEsc + "[1m" + kEsc + "[32mG", {{1, 1, 'G', 10}}},
      {"bold black is dark grey", kEsc + "[1;30mK", {{1, 1, 'K', 8}}},
      {"cyan on blue", kEsc + "[36;44mC", {{1, 1, 'C', 3 + 16 * 1}}},
      {"magenta on red", kEsc + "[35;41mM", {{1, 1, 'M', 5 + 16 * 4}}},
      {"white on cyan", kEsc + "[1;37;46mW", {{1, 1, 'W', 15 + 16 * 3}}},
      {"reset", kEsc + "[1;33;44m" + kEsc + "[0mX", {{1, 1, 'X', 7}}},
      {"empty means reset", kEsc + "[1;33;44m" + kEsc + "[mX", {{1, 1, 'X', 7}}},
      {"blink is ignored", kEsc + "[5;32mG", {{1, 1, 'G', 2}}},
      {"inverse", kEsc + "[7mI", {{1, 1, 'I', 16 * 7}}},
      {"bold inverse keeps the bright bit in front", kEsc + "[1;7mI", {{1, 1, 'I', 8 + 16 * 7}}},
      {"inverse of colours", kEsc + "[33;44;7mI", {{1, 1, 'I', 1 + 16 * 6}}},
      {"inverse off", kEsc + "[7m" + kEsc + "[27mX", {{1, 1, 'X', 7}}},
      {"default colours", kEsc + "[31;42m" + kEsc + "[39;49mD", {{1, 1, 'D', 7}}},
      {"normal intensity", kEsc + "[1;36m" + kEsc + "[22mX", {{1, 1, 'X', 3}}},
      {"extended colour is skipped", kEsc + "[38;5;31;1mX", {{1, 1, 'X', 15}}},
      {"rgb colour is skipped", kEsc + "[48;2;1;2;3;34mX", {{1, 1, 'X', 1}}},
      {"unknown attributes are ignored", kEsc + "[4;3;32mX", {{1, 1, 'X', 2}}},
  });
}

TEST(AnsiInterpreter, ColoursStartFromTheConsolesOwn) {
  // The output layer set 4 on 1 before the title: a colour change keeps the background.
  RunScript({"resync", kEsc + "[32mX", {{1, 1, 'X', 2 + 16 * 1}}}, [](Console& c) { c.SetAttr(4 + 16); });
  // The setup's 14 is brown, 6, plus the bright bit, 8. Both must be picked up from the console,
  // or the new background would come with a plain grey foreground.
  RunScript({"bright resync", kEsc + "[41mX", {{1, 1, 'X', 14 + 16 * 4}}}, [](Console& c) { c.SetAttr(14); });
}

// Fills all 25 rows, beyond the 23 of the window, so an erase that runs too far leaves a visible
// gap. The cursor at 5,10 is the point around which the erase tests choose their cells.
void FillX(Console& c) {
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) c.Set(r, col, Cell{'x', 7});
  c.SetCursor(5, 10);
}

TEST(AnsiInterpreter, EraseInDisplay) {
  // Both partial erases include the cursor's own cell, so 5,10 is blank in each while its
  // neighbour on the far side keeps its x. Only kind 2 moves the cursor.
  const std::vector<Script> scripts = {
      {"to the end",
       kEsc + "[J",
       {{5, 9, 'x'}, {5, 10, ' '}, {5, 80, ' '}, {6, 1, ' '}, {23, 80, ' '}, {24, 1, 'x'}, {4, 80, 'x'}},
       5,
       10},
      {"explicit 0", kEsc + "[0J", {{5, 9, 'x'}, {5, 10, ' '}, {23, 1, ' '}, {24, 1, 'x'}}, 5, 10},
      {"from the start",
       kEsc + "[1J",
       {{1, 1, ' '}, {4, 80, ' '}, {5, 10, ' '}, {5, 11, 'x'}, {23, 1, 'x'}},
       5,
       10},
      {"all of the window, cursor home",
       kEsc + "[2J",
       {{1, 1, ' '}, {12, 40, ' '}, {23, 80, ' '}, {24, 1, 'x'}, {25, 80, 'x'}},
       1,
       1},
      {"unknown kinds change nothing", kEsc + "[3J" + kEsc + "[9J", {{1, 1, 'x'}, {5, 10, 'x'}}, 5, 10},
  };
  for (const Script& s : scripts) RunScript(s, FillX);
}

TEST(AnsiInterpreter, EraseUsesTheBackground) {
  // Erased cells take the current attribute, grey on blue, 7 + 16, and not the 7 they were filled
  // with.
  RunScript({"blue clear", kEsc + "[44m" + kEsc + "[2J", {{1, 1, ' ', 7 + 16}, {23, 80, ' ', 7 + 16}}}, FillX);
}

TEST(AnsiInterpreter, EraseInLine) {
  // The cells at the end of row 4 and the start of row 6 show that the erase stays on its line,
  // and the cursor is expected to stay at 5,10 each time.
  const std::vector<Script> scripts = {
      {"to the end", kEsc + "[K", {{5, 9, 'x'}, {5, 10, ' '}, {5, 80, ' '}, {6, 1, 'x'}}, 5, 10},
      {"from the start", kEsc + "[1K", {{4, 80, 'x'}, {5, 1, ' '}, {5, 10, ' '}, {5, 11, 'x'}}, 5, 10},
      {"the whole line", kEsc + "[2K", {{4, 80, 'x'}, {5, 1, ' '}, {5, 80, ' '}, {6, 1, 'x'}}, 5, 10},
      {"unknown kind", kEsc + "[5K", {{5, 10, 'x'}, {5, 11, 'x'}}, 5, 10},
  };
  for (const Script& s : scripts) RunScript(s, FillX);
  // Erasing the glyph in column 80 cancels its pending wrap.
  RunScript({"after column 80", kEsc + "[3;80HA" + kEsc + "[KB", {{3, 80, 'B'}, {4, 1, ' '}}});
}

TEST(AnsiInterpreter, SaveAndRestoreCursor) {
  // Both pairs of sequences use the same saved position. It starts as 1,1, which is why a restore
  // with nothing saved goes home.
  RunAll({
      {"s and u", kEsc + "[5;5H" + kEsc + "[s" + kEsc + "[10;10H" + kEsc + "[uX", {{5, 5, 'X'}}},
      {"ESC 7 and ESC 8", kEsc + "[6;7H" + kEsc + "7" + kEsc + "[1;1H" + kEsc + "8X", {{6, 7, 'X'}}},
      {"restore without save goes home", kEsc + "[9;9H" + kEsc + "[uX", {{1, 1, 'X'}}},
  });
}

TEST(AnsiInterpreter, BrokenSequencesAreDropped) {
  // The entries that start here expect X at 5,5, which proves that the dropped sequence did not
  // move the cursor.
  const std::string at55 = kEsc + "[5;5H";
  // A control or high byte that cuts a sequence off still acts as itself, so the line end moves
  // down and the block is drawn. The 100 digits and the 40 semicolons both pass the 32 bytes kept
  // for parameters, and the rest is then ignored up to the final byte. DEL is skipped without
  // ending the sequence, so "5", DEL, ";5H" is still position 5,5.
  RunAll({
      {"cut off by a line end", kEsc + "[12\r\nX", {{2, 1, 'X'}}, 2, 2},
      {"cut off by a high byte", kEsc + "[3\xdbX", {{1, 1, 0xDB}, {1, 2, 'X'}}},
      {"cut off by the eof mark", kEsc + "[5\x1aX", {{1, 1, 'X'}}},
      {"stray ESC before text", "A" + kEsc + kEsc + "[2CB", {{1, 1, 'A'}, {1, 4, 'B'}}},
      {"stray ESC before a line end", "A" + kEsc + "\r\nB", {{2, 1, 'B'}}},
      {"ESC cuts a sequence", kEsc + "[5" + kEsc + "[3;3HX", {{3, 3, 'X'}}},
      {"private sequence", kEsc + "[?25lX", {{1, 1, 'X'}}},
      {"private sequence keeps the cursor shown", kEsc + "[?25l", {}, 1, 1},
      {"overlong parameters", at55 + kEsc + "[" + std::string(100, '1') + "AX", {{5, 5, 'X'}}},
      {"too many parameters", kEsc + "[" + std::string(40, ';') + "1mX", {{1, 1, 'X', 7}}},
      {"sub-parameters", kEsc + "[1:2mX", {{1, 1, 'X', 7}}},
      {"intermediate byte", at55 + kEsc + "[1 qX", {{5, 5, 'X'}}},
      {"unknown final", at55 + kEsc + "[5ZX", {{5, 5, 'X'}}},
      {"character set choice", kEsc + "(BX", {{1, 1, 'X'}}},
      {"two-byte escape", kEsc + "cX", {{1, 1, 'X'}}},
      {"DEL inside a sequence", kEsc + "[5\x7f;5HX", {{5, 5, 'X'}}},
      {"ESC at the very end", "A" + kEsc, {{1, 1, 'A'}}, 1, 2},
  });
}

TEST(AnsiInterpreter, PrivateSequenceDoesNotHideTheCursor) {
  Console c;
  AnsiInterpreter ansi(c);
  ansi.Feed(kEsc + "[?25l");
  EXPECT_TRUE(c.CursorVisible());
}

// A title colour picture of a few kinds of sequence, used for the split and noise tests.
std::string Sample() {
  std::string s;
  s += kEsc + "[2J" + kEsc + "[1;33;44m";
  // A corner, 20 bars and a corner fill columns 1 to 22.
  s += "\xc9" + std::string(20, '\xcd') + "\xbb\r\n";
  s += kEsc + "[0;31m\x03 " + kEsc + "[1;37m\x04 " + kEsc + "[32m\x05\x06\r\n";
  // The position saved at 10,20 is restored after INV, so two rows down puts x at 12,20 and leaves
  // the cursor at 12,22.
  s += kEsc + "[10;20H" + kEsc + "[s" + kEsc + "[7mINV" + kEsc + "[u" + kEsc + "[2Bxy";
  // From 12,22, up 3 and right 5 put the exclamation mark at 9,27. The cursor behind it, 9,28, is
  // saved before the trip home, so the question mark lands there.
  s += kEsc + "[K" + kEsc + "[3A" + kEsc + "[5C!" + kEsc + "7" + kEsc + "[H" + kEsc + "8?";
  s += kEsc + "[23;70H" + std::string(11, 'w') + "\x1a";
  return s;
}

void ExpectSameScreen(const Console& a, const Console& b, const std::string& what) {
  // A failed ASSERT here leaves only this helper, not the test that called it.
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(a.At(r, col), b.At(r, col)) << what << " " << r << "," << col;
  EXPECT_EQ(a.CursorRow(), b.CursorRow()) << what;
  EXPECT_EQ(a.CursorCol(), b.CursorCol()) << what;
  EXPECT_EQ(a.Attr(), b.Attr()) << what;
}

TEST(AnsiInterpreter, StateCarriesAcrossFeeds) {
  const std::string s = Sample();
  Console whole;
  AnsiInterpreter(whole).Feed(s);
  // Tries each possible cut, both ends included, so that every sequence in the sample is split at
  // each of its bytes and one of the two pieces may be empty.
  for (size_t cut = 0; cut <= s.size(); ++cut) {
    Console c;
    AnsiInterpreter ansi(c);
    ansi.Feed(std::string_view(s).substr(0, cut));
    ansi.Feed(std::string_view(s).substr(cut));
    ExpectSameScreen(whole, c, "cut at " + std::to_string(cut));
  }
  Console bytewise;
  AnsiInterpreter ansi(bytewise);
  for (char ch : s) ansi.Feed(std::string_view(&ch, 1));
  ExpectSameScreen(whole, bytewise, "byte by byte");
}

TEST(AnsiInterpreter, SampleLooksRight) {
  Console c;
  AnsiInterpreter(c).Feed(Sample());
  EXPECT_EQ(c.At(1, 1), (Cell{0xC9, 14 + 16}));
  EXPECT_EQ(c.At(1, 22), (Cell{0xBB, 14 + 16}));
  EXPECT_EQ(c.At(2, 1), (Cell{3, 4}));
  EXPECT_EQ(c.At(2, 3), (Cell{4, 15}));
  // Only the colour 32 was sent for this glyph; the 8 in 10 is the bold still on from the white
  // before it.
  EXPECT_EQ(c.At(2, 5), (Cell{5, 10}));
  // Inverse of bold green on black: green, 2, moves to the background and black takes the front
  // with the bright bit, 8.
  EXPECT_EQ(c.At(10, 20), (Cell{'I', 16 * 2 + 8}));
  EXPECT_EQ(c.At(12, 20).ch, 'x');
  EXPECT_EQ(c.At(9, 27).ch, '!');
  EXPECT_EQ(c.At(9, 28).ch, '?');
  // 11 glyphs from 23,70 fill the last row without scrolling the window.
  EXPECT_EQ(c.At(23, 70).ch, 'w');
  EXPECT_EQ(c.At(23, 80).ch, 'w');
  EXPECT_EQ(c.At(22, 70).ch, ' ');
  EXPECT_EQ(c.At(24, 1).ch, ' ');
  EXPECT_EQ(c.CursorRow(), 23);
  // The last glyph went into column 80, and the wrap it left pending keeps the cursor there.
  EXPECT_EQ(c.CursorCol(), 80);
}

TEST(AnsiInterpreter, NoiseNeverEscapesTheWindow) {
  // The fixed seed keeps the noise the same on each run with a given library, so a failure can be
  // repeated.
  std::mt19937 rng(20240601);
  // Bytes biased towards sequence syntax, so that the parser's states are all visited.
  const std::string alphabet = "\x1b\x1b\x1b[[[;;0123456789?:ABCDHfJKmsu78 \r\n\b\t\x07\x1a\x7f\xdb";
  Console c;
  c.SetWindow(1, 23);
  // Marks the two rows below the window with a glyph and colour of their own, so that a stray
  // write or scroll shows at the end.
  for (int r = 24; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) c.Set(r, col, Cell{'S', 0x70});
  AnsiInterpreter ansi(c);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
  std::uniform_int_distribution<int> any(0, 255);
  // One interpreter takes all 200,000 bytes, so a sequence left open by one chunk goes on in the
  // next.
  for (int chunk = 0; chunk < 2000; ++chunk) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
      // Every fifth byte may have any value; the others come from the alphabet, where repeated
      // characters are picked more often.
      bytes += (i % 5 == 0) ? static_cast<char>(any(rng)) : alphabet[pick(rng)];
    }
    ansi.Feed(bytes);
    ASSERT_GE(c.CursorRow(), 1);
    ASSERT_LE(c.CursorRow(), 23);
    ASSERT_GE(c.CursorCol(), 1);
    ASSERT_LE(c.CursorCol(), 80);
  }
  // One look at the end is enough for damage that remains, as nothing in the loop puts the marks
  // back.
  for (int r = 24; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(c.At(r, col), (Cell{'S', 0x70}));
}

}  // namespace
}  // namespace kv
