#include "tests/testing/virtual_terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::e2e {
namespace {

using Enc = VirtualTerminal::Encoding;

TEST(VirtualTerminalTest, CallerBytesAreCodePage437) {
  VirtualTerminal t(Enc::Cp437);
  t.Feed("\xC9\xCD\xBB\x03\x04\x05\x06\x7F\xFF");
  const char expected[] = "\xC9\xCD\xBB\x03\x04\x05\x06\x7F\xFF";
  for (int col = 1; col <= 9; ++col) {
    EXPECT_EQ(t.Cell(1, col).ch, static_cast<uint8_t>(expected[col - 1])) << "column " << col;
  }
  EXPECT_EQ(t.Cursor(), (CursorInfo{1, 10, true}));
  EXPECT_EQ(t.Raw(), std::string(expected));
}

// At the last column a caller's terminal of the BBS kind goes on to the next line at once;
// an xterm waits for the next character. At the bottom it scrolls the screen a row.
TEST(VirtualTerminalTest, ATerminalThatWrapsAtOnceGoesOnAfterTheLastColumn) {
  const std::string row80 = std::string(79, '.') + "X";
  for (bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "wraps at once" : "defers the wrap");
    VirtualTerminal t(Enc::Cp437, {.rows = 24, .wrapAtOnce = atOnce});
    EXPECT_EQ(t.Rows(), 24);
    t.Feed(row80);
    EXPECT_EQ(t.Cursor(), atOnce ? (CursorInfo{2, 1, true}) : (CursorInfo{1, 80, true}));
    t.Feed("\r\n\x03");  // a pictograph is a character too
    EXPECT_EQ(t.Cell(atOnce ? 3 : 2, 1).ch, 3);
    // An escape sequence that comes in pieces is no character; the one after it is.
    t.Feed("\x1b[1;");
    t.Feed("80H");
    t.Feed("Z");
    EXPECT_EQ(t.Cell(1, 80).ch, 'Z');
    EXPECT_EQ(t.Cursor(), atOnce ? (CursorInfo{2, 1, true}) : (CursorInfo{1, 80, true}));
    t.Feed("\x1b[24;1H" + row80);
    EXPECT_EQ(t.RowText(atOnce ? 23 : 24), row80);
    EXPECT_EQ(t.RowText(25), std::string(80, ' '));  // outside the screen
  }
}

TEST(VirtualTerminalTest, SamePictureAllAlongFindsWhereAWrapPartsThePictures) {
  const std::string fits = "\x1b[2J" + std::string(79, 'a') + "\r\nb\x1b[5;5Hc";
  const std::string fills = "\x1b[2J" + std::string(80, 'a') + "\r\nb";
  {
    VirtualTerminal a(Enc::Cp437, {.rows = 24}), b(Enc::Cp437, {.rows = 24, .wrapAtOnce = true});
    EXPECT_TRUE(SamePictureAllAlong(fits, a, b, 24));
  }
  VirtualTerminal a(Enc::Cp437, {.rows = 24}), b(Enc::Cp437, {.rows = 24, .wrapAtOnce = true});
  const ::testing::AssertionResult r = SamePictureAllAlong(fills, a, b, 24);
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("the pictures part at row 2, column 1"), std::string::npos) << r.message();
}

TEST(VirtualTerminalTest, CallerControlCodesAct) {
  VirtualTerminal t(Enc::Cp437);
  t.Feed(std::string("AB\x07\bC\r\nD\tE\x00" "F", 12));
  EXPECT_EQ(t.RowText(1).substr(0, 3), "AC ");
  EXPECT_EQ(t.RowText(2).substr(0, 10), "D       EF");  // NUL is dropped
  EXPECT_EQ(t.Bells(), 1);
}

// The foreground table of the output layer, read back as PC colours; backgrounds likewise.
TEST(VirtualTerminalTest, AnsiColoursMapToPcColours) {
  struct Case {
    const char* seq;
    int fg, bg;
  } cases[] = {
      {"\x1b[0;30m\x1b[47m", 0, 7}, {"\x1b[0;34m", 1, 0},  {"\x1b[0;32m", 2, 0},  {"\x1b[0;36m", 3, 0},
      {"\x1b[0;31m", 4, 0},         {"\x1b[0;35m", 5, 0},  {"\x1b[0;33m", 6, 0},  {"\x1b[0;37m", 7, 0},
      {"\x1b[1;30m", 8, 0},         {"\x1b[1;34m", 9, 0},  {"\x1b[1;32m", 10, 0}, {"\x1b[1;36m", 11, 0},
      {"\x1b[1;31m", 12, 0},        {"\x1b[1;35m", 13, 0}, {"\x1b[1;33m", 14, 0}, {"\x1b[1;37m", 15, 0},
      {"\x1b[1;33m\x1b[44m", 14, 1}, {"\x1b[0;37m\x1b[42m", 7, 2}, {"\x1b[46m", 7, 3}, {"\x1b[41m", 7, 4},
      {"\x1b[45m", 7, 5},           {"\x1b[43m", 7, 6},    {"\x1b[0m", 7, 0},     {"\x1b[1m", 15, 0},
      {"\x1b[93m", 14, 0},          {"\x1b[38;2;255;255;85m", 14, 0}, {"\x1b[0;31;7m", 0, 4},
  };
  for (const auto& c : cases) {
    VirtualTerminal t(Enc::Cp437);
    t.Feed(std::string(c.seq) + "X");
    CellInfo cell = t.Cell(1, 1);
    EXPECT_EQ(cell.ch, 'X');
    EXPECT_EQ(cell.fg, c.fg) << "sequence " << c.seq + 1;
    EXPECT_EQ(cell.bg, c.bg) << "sequence " << c.seq + 1;
  }
}

TEST(VirtualTerminalTest, ClearScreenHomesTheCallerCursorLikeAnsiSys) {
  VirtualTerminal caller(Enc::Cp437);
  caller.Feed("\x1b[10;20HX\x1b[44m\x1b[2J");
  EXPECT_EQ(caller.Cursor(), (CursorInfo{1, 1, true}));
  EXPECT_EQ(caller.Cell(10, 20).ch, ' ');
  EXPECT_EQ(caller.Cell(25, 80).bg, 1);  // cleared in the new background

  VirtualTerminal ff(Enc::Cp437);
  ff.Feed("\x1b[5;5HX\x0c");
  EXPECT_EQ(ff.Cursor(), (CursorInfo{1, 1, true}));
  EXPECT_EQ(ff.Cell(5, 5).ch, ' ');

  // The sysop's xterm keeps its cursor on a clear, as xterms do.
  VirtualTerminal console(Enc::Utf8);
  console.Feed("\x1b[10;20HX\x1b[2J");
  EXPECT_EQ(console.Cursor(), (CursorInfo{10, 21, true}));
}

TEST(VirtualTerminalTest, ConsoleReadsUtf8Glyphs) {
  VirtualTerminal t(Enc::Utf8);
  t.Feed("\x1b[?25l\x1b[24;2H\x1b[30;47m\xe2\x99\xa5\xe2\x95\x94 ok\xe2\x82\xac");
  EXPECT_EQ(t.Cell(24, 2).ch, 3);
  EXPECT_EQ(t.Cell(24, 3).ch, 0xC9);
  EXPECT_EQ(t.Cell(24, 2).fg, 0);
  EXPECT_EQ(t.Cell(24, 2).bg, 7);
  EXPECT_EQ(t.Cell(24, 7).ch, '?');  // a glyph that has no code
  EXPECT_EQ(t.Cell(24, 7).glyph, U'€');
  EXPECT_FALSE(t.Cursor().visible);
  EXPECT_NE(t.Dump("console").find("24| ♥╔ ok€\n"), std::string::npos) << t.Dump("console");
}

TEST(VirtualTerminalTest, TelnetCommandsAreNotShown) {
  VirtualTerminal t(Enc::Cp437);
  t.SetTelnet(true);
  const std::string stream = "\xFF\xFB\x01" "A\xFF\xFF" "B\xFF\xFA\x18\x01\xFF\xF0" "C\xFF\xF1";
  // Fed in pieces, so that a command split across reads is still understood.
  for (char c : stream) t.Feed(std::string(1, c));
  EXPECT_EQ(t.RowText(1).substr(0, 5), "A\xFF" "BC ");
  EXPECT_EQ(t.Raw(), stream);
}

TEST(VirtualTerminalTest, AnswersCursorPositionQueries) {
  VirtualTerminal t(Enc::Cp437);
  std::string replies;
  t.SetReplyHandler([&](std::string_view r) { replies.append(r); });
  t.Feed("\x1b[3;7H\x1b[6n");
  EXPECT_EQ(replies, "\x1b[3;7R");
}

TEST(VirtualTerminalTest, CellsOutsideTheScreenAreDefaults) {
  VirtualTerminal t(Enc::Cp437);
  t.Feed("\x1b[1;31mX");
  EXPECT_EQ(t.Cell(0, 1), CellInfo{});
  EXPECT_EQ(t.Cell(26, 1), CellInfo{});
  EXPECT_EQ(t.Cell(1, 81), CellInfo{});
  EXPECT_EQ(t.RowText(1).size(), 80u);
}

}  // namespace
}  // namespace kv::e2e
