/*
 * Checks the output layer from both ends: the exact bytes sent to a fake line, and the cells,
 * cursor and bell count of the local console. The fixture joins a fresh session to such a line,
 * and Take hands over what was sent since the last Take, so a test can drop the bytes of its setup
 * and look at one call alone. Tests for a lost carrier and for local mode build their own session.
 * The closing test covers number and calendar helpers, which need no session.
 */
#include "door/output.h"

#include <gtest/gtest.h>

#include "door/calendar.h"
#include "door/session_end.h"
#include "door/session_startup.h"
#include "door/testing/fake_line_session.h"
#include "door/testing/temp_game_dir.h"

namespace kv {
namespace {

// Members are initialised in the order they are declared, so s has to stay above line, whose
// initialiser passes s on.
struct OutputTest : ::testing::Test {
  DoorSession s;
  FakeLine* line = AttachFakeLine(s);
};

TEST_F(OutputTest, ColourWithoutRowSendsNoPosition) {
  PrintAt(s, 0, 5, kYellow, kSameColour, "AB", LineEnd::Keep);
  EXPECT_EQ(line->Take(), "\x1b[1;33mAB");
}

// From column 10, twelve blanks fill columns 10 to 21, which leaves the local cursor on 22. The
// caller gets just the cursor move.
TEST_F(OutputTest, SkipMovesCallerAndPrintsSpacesLocally) {
  s.display.console.Write("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
  PrintAt(s, 5, 10, kSameColour, kSameColour, "", LineEnd::Keep);
  SkipColumns(s, 12);
  EXPECT_EQ(line->Take(), "\x1b[5;10H\x1b[12C");
  for (int c = 10; c < 22; ++c) EXPECT_EQ(s.display.console.At(5, c).ch, ' ');
  EXPECT_EQ(s.display.console.CursorCol(), 22);
}

// A dark foreground is sent as ESC [ 0;..m, and the 0 resets the background too, so red has to
// follow again as 41. A bright one starts with 1, which leaves the background alone.
TEST_F(OutputTest, DarkForegroundResendsBackground) {
  ApplyColors(s, kSameColour, kRed);
  line->Take();
  ApplyColors(s, kCyan, kSameColour);
  EXPECT_EQ(line->Take(), "\x1b[0;36m\x1b[41m");
  ApplyColors(s, kLightCyan, kSameColour);
  EXPECT_EQ(line->Take(), "\x1b[1;36m");
}

// kClearScreen goes in the foreground's place but is no colour, so the 12 in force must survive
// it. Row 24 lies below the area that is cleared.
TEST_F(OutputTest, ClearScreenKeepsForegroundAndStatusRows) {
  s.display.currentFg = 12;
  s.display.console.Set(24, 1, Cell{'S', 0x70});
  s.display.console.Set(3, 3, Cell{'Q', 7});
  ApplyColors(s, kClearScreen, kBlue);
  EXPECT_EQ(line->Take(), "\x1b[44m\x1b[2J");
  EXPECT_EQ(s.display.currentFg, 12);
  EXPECT_EQ(s.display.currentBg, 1);
  EXPECT_EQ(s.display.console.At(3, 3).ch, ' ');
  // The high four bits of an attribute hold the background, so a cleared cell takes the new blue.
  EXPECT_EQ(s.display.console.At(3, 3).attr >> 4, 1);
  EXPECT_EQ(s.display.console.At(24, 1).ch, 'S');
}

// Red on green goes out as light grey on black, and light red keeps only its brightness. Black on
// light grey stays inverse, while black on black is raised to light grey so that the text can be
// read.
TEST_F(OutputTest, MonochromeCallerMapping) {
  s.display.graphicsMode = GraphicsMode::Mono;
  struct Case { int fg, bg; std::string sent; } cases[] = {
      {4, 2, "\x1b[0;37m\x1b[40m"}, {0, 7, "\x1b[0;30m\x1b[47m"}, {12, 0, "\x1b[1;37m\x1b[40m"},
      {8, 3, "\x1b[1;30m\x1b[40m"}, {0, 0, "\x1b[0;37m\x1b[40m"},
  };
  for (const auto& c : cases) {
    ApplyColors(s, c.fg, c.bg);
    EXPECT_EQ(line->Take(), c.sent) << c.fg << " on " << c.bg;
  }
}

TEST_F(OutputTest, ModeThreeSendsWithLineEndAndLeavesConsole) {
  PrintAt(s, 1, 1, kSameColour, kSameColour, "X", LineEnd::WholeLineCallerOnly);
  EXPECT_EQ(line->Take(), "\x1b[1;1HX\r\n");
  EXPECT_EQ(s.display.console.At(1, 1).ch, ' ');
}

TEST_F(OutputTest, ModeOneEndsTheLineOnBothScreens) {
  PrintAt(s, 2, 5, kSameColour, kSameColour, "Hi", LineEnd::Both);
  EXPECT_EQ(line->Take(), "\x1b[2;5HHi\r\n");
  EXPECT_EQ(s.display.console.CursorRow(), 3);
  EXPECT_EQ(s.display.console.CursorCol(), 1);
  // The same bytes go to the caller, but the local cursor stays behind the text: column 5 plus two
  // characters is 7.
  PrintAt(s, 2, 5, kSameColour, kSameColour, "Hi", LineEnd::CallerOnly);
  EXPECT_EQ(line->Take(), "\x1b[2;5HHi\r\n");
  EXPECT_EQ(s.display.console.CursorRow(), 2);
  EXPECT_EQ(s.display.console.CursorCol(), 7);
}

// The colours and the position still go out; only the bell byte is held back, and it does not ring
// locally either.
TEST_F(OutputTest, LoneBellIsDroppedForRemoteCallers) {
  uint64_t bells = s.display.console.Bells();
  PrintAt(s, 4, 4, kYellow, kBlack, "\x07", LineEnd::Keep);
  EXPECT_EQ(line->Take(), "\x1b[1;33m\x1b[40m\x1b[4;4H");
  EXPECT_EQ(s.display.console.Bells(), bells);
}

// ApplyColors looks at the line even when it has no bytes to send, so a caller who hangs up is
// noticed there.
TEST(CarrierCheck, ColoursThatSendNothingStillFindALostCarrier) {
  TempGameDir dir;
  dir.WriteLibrary({{21, "carrier gone"}});
  DoorSession s;
  s.config.dataBaseName = dir.Base();
  FakeLine* line = AttachFakeLine(s);
  line->carrierLost = true;
  try {
    ApplyColors(s, kSameColour, kSameColour);
    ADD_FAILURE() << "the session went on";
  } catch (const SessionEnd& e) {
    EXPECT_EQ(e.reason, ExitReason::CarrierDropped);
  }
  // Local mode is already on when the exception arrives, so the closing screen can be drawn
  // without the dead line.
  EXPECT_TRUE(s.display.localMode);
  EXPECT_EQ(line->sent, "");
  ShowCarrierLostScreen(s);  // the closing's first step
  EXPECT_EQ(s.display.console.At(1, 1).ch, 'c');
}

TEST(LocalOutput, SendsNothingAndRingsTheBellLocally) {
  DoorSession s;
  FakeLine* line = AttachFakeLine(s);
  s.display.localMode = true;
  PrintAt(s, 4, 4, kYellow, kBlack, "\x07", LineEnd::Keep);
  ClearRows(s, 1, 1, 3);
  ApplyColors(s, kClearScreen, kBlack);
  EXPECT_EQ(line->sent, "");
  EXPECT_EQ(s.display.console.Bells(), 1u);
}

TEST_F(OutputTest, ClearRowsErasesToTheEndOfEachRow) {
  s.display.console.Write("ABCDEFGHIJ");
  ClearRows(s, 1, 4, 2);
  EXPECT_EQ(line->Take(), "\x1b[1;4H\x1b[K\x1b[2;4H\x1b[K");
  EXPECT_EQ(s.display.console.At(1, 3).ch, 'C');
  EXPECT_EQ(s.display.console.At(1, 4).ch, ' ');
  EXPECT_EQ(s.display.console.At(1, 1).ch, 'A');
}

// The adapter changes only the cell's attribute, to inverse 0x70. The session goes on holding the
// colours asked for, 4 and 2.
TEST_F(OutputTest, LocalMonochromeAdapterDrawsInverseButSendsColours) {
  s.display.localDisplay = LocalDisplay::Mono;
  PrintAt(s, 1, 1, kRed, kGreen, "Z", LineEnd::Keep);
  EXPECT_EQ(line->Take(), "\x1b[0;31m\x1b[42m\x1b[1;1HZ");
  EXPECT_EQ(s.display.console.At(1, 1).attr, 0x70);
  EXPECT_EQ(s.display.currentFg, 4);
  EXPECT_EQ(s.display.currentBg, 2);
}

// Bytes 3 and 0xCD are code page 437 glyphs and become UTF-8, while the ESC sequence within the
// same text must pass byte for byte.
TEST_F(OutputTest, Utf8CallersGetGlyphsButEscapesUnchanged) {
  s.line.utf8Mode = true;
  PrintAt(s, 3, 3, kSameColour, kSameColour, std::string("\x03\xcd\x1b[5Cx"), LineEnd::Keep);
  EXPECT_EQ(line->Take(), "\x1b[3;3H\u2665\u2550\x1b[5Cx");
}

// A minus sign is not counted as a digit, 11 to 13 take "th" despite their last digit, and a day
// or month out of range gives an empty string. 1900 is no leap year, since a century must divide
// by 400.
TEST(TextHelpers, FormatsAndNames) {
  EXPECT_EQ(FormatThousands("1234"), "1,234");
  EXPECT_EQ(FormatThousands("123456"), "123,456");
  EXPECT_EQ(FormatThousands("1234567"), "1,234,567");
  EXPECT_EQ(FormatThousands("999"), "999");
  EXPECT_EQ(FormatThousands("-1234"), "-1,234");
  EXPECT_EQ(OrdinalDay(11), "11th");
  EXPECT_EQ(OrdinalDay(12), "12th");
  EXPECT_EQ(OrdinalDay(13), "13th");
  EXPECT_EQ(OrdinalDay(22), "22nd");
  EXPECT_EQ(OrdinalDay(31), "31st");
  EXPECT_EQ(OrdinalDay(32), "");
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2026, 9), 30);
  EXPECT_EQ(MonthName(3), "March");
  EXPECT_EQ(MonthName(13), "");
}

}  // namespace
}  // namespace kv
