/*
 * Tests the screen library from the raw bytes up to drawn screens. Small helpers build an image by
 * hand: little-endian directory entries of 28 bytes, then the texts, with positions counted from
 * 1. The first tests fill fields and decode codes from plain strings, the next read such images
 * from memory and from a file, whole and cut short. The fixture at the end writes an image to a
 * temporary directory and runs ShowScreen on a session, comparing what the line was sent with the
 * cells of the console.
 */
#include "door/screen_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "door/library_screen.h"
#include "door/session_end.h"
#include "door/testing/fake_line_session.h"
#include "platform/door_error.h"
#include "platform/testing/temp_dir.h"

namespace kv {

// Readable failures.
void PrintTo(const DrawStep& step, std::ostream* os) {
  // Indexed by the numeric value of the kind, so the names must stay in the enum's order and a new
  // kind needs a name here.
  static const char* const kNames[] = {"Text", "Field", "Foreground", "Background", "MoveTo", "Skip"};
  *os << kNames[static_cast<int>(step.kind)] << "(\"" << step.text << "\", " << step.a << ", " << step.b << ")";
}

namespace {

using Kind = DrawStep::Kind;

// Low byte first. The shift is done on the unsigned value, so a negative number gives its two's
// complement bytes: -1 becomes four FF bytes.
std::string Int32Le(int32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return b;
}

// The two numbers take 8 bytes, which leaves 20 for the label; resize pads a short label with
// spaces and cuts a longer one. Nothing checks the numbers, so tests can build broken entries with
// it.
std::string Entry(int32_t position, int32_t length, const std::string& label = "") {
  std::string e = Int32Le(position) + Int32Le(length) + label;
  e.resize(kScreenEntrySize, ' ');
  return e;
}

// A library laid out by hand: a directory of `entries` entries, then the texts in order.
std::string Library(const std::map<int, std::string>& texts, int entries = 32) {
  std::string dir, body;
  // Positions count from 1, so the first text starts one past the directory: with 6 entries, 6 *
  // 28 + 1 = 169.
  const int32_t first = entries * kScreenEntrySize + 1;
  for (int k = 1; k <= entries; ++k) {
    auto it = texts.find(k);
    if (it == texts.end()) {
      // A screen without a text keeps its place in the directory, so later numbers do not shift.
      dir += Entry(0, 0);
    } else {
      // The position is taken from the body before this text is added to it. With 6 entries and a
      // first text of 13 bytes, the second starts at 169 + 13 = 182.
      dir += Entry(first + static_cast<int32_t>(body.size()), static_cast<int32_t>(it->second.size()),
                   "screen" + std::to_string(k));
      body += it->second;
    }
  }
  return dir + body;
}

// The lengths matter to the expected strings: the version's 12 characters exactly fill one field,
// and the board name is longer than the fields it is put in.
FieldValues Values() {
  FieldValues v;
  v.gameName = "Kestovan Poker";
  v.version = "Version v4.1";
  v.copyright = kCopyrightNotice;
  v.bbsType = "Synchronet";
  v.comment = "Dedicated to node two";
  v.adj = "30";
  v.bbs = "The Twenty Char BBS!";  // 20 characters
  v.sysop = "Dana Moss";
  v.fn = "KESTOVAN";
  return v;
}

// The width of a field counts its two "@" signs and the filler between them; a value is padded or
// cut to that width. ADJ is the exception.
TEST(FillFieldTest, WidthsCentringAndNames) {
  const FieldValues v = Values();
  struct Case {
    std::string field, shown;
  } cases[] = {
      {"@~~GAMENAME~~~~~@", " Kestovan Poker  "},  // 17 wide: (17 - 14 + 1) / 2 = column 2
      {"@BBS@", "The T"},                          // cut to the field's 5 columns
      {"@ADJ@", "30"},                             // shrinks to the number
      {"@~~~ADJ~~~@", "30"},
      {"@BBSTYPE_____@", "Synchronet    "},         // BBSTYPE is tried before BBS
      {"@~BBS@", "The Tw"},                        // centred but longer: from column 1
      {"@~~~~~SYSOP~~~~~@", "   Dana Moss     "},
      {"@VERSION~~~@", "Version v4.1"},             // "~" inside: centred, exactly full
      {"@FN____@", "KESTOVAN"},
      {"@COMMENT@", "Dedicated"},
      {"@COPYRIGHT@", "Copyright ("},
      {"@NOTHING@", "         "},                   // no known name: blanks
      {"@@", "  "},
  };
  for (const auto& c : cases) EXPECT_EQ(FillField(c.field, v), c.shown) << c.field;
}

// For ADJ the value sets the width, not the field: "5" comes back without the four blanks that
// would fill "@ADJ@".
TEST(FillFieldTest, AdjustmentOfThreeDigitsIsNotCut) {
  FieldValues v = Values();
  v.adj = "120";
  EXPECT_EQ(FillField("@ADJ@", v), "120");
  v.adj = "5";
  EXPECT_EQ(FillField("@ADJ@", v), "5");
}

TEST(DecodeScreenTest, CodesAndText) {
  // The literals are split after "\x1b" because a hex escape takes every hex digit that follows:
  // "\x1bF" would be read as one number.
  const std::string text =
      "\x1b" "F\x0e" "A\r\n"   // yellow, text with its line end
      "\x1b" "F0"              // the character "0" is colour 0
      "\x1b" "B\x04"
      "\x1b" "B0"
      "\x1b" "P\x0a\x14"       // row 10, column 20
      "\x1b" "J\x05"
      "\x1b" "x"               // unknown code: the byte is text
      "\x1b" "@B";             // an escaped "@" is no field
  const std::vector<DrawStep> expected = {
      {Kind::Foreground, "", 14, 0}, {Kind::Text, "A\r\n", 0, 0}, {Kind::Foreground, "", 0, 0},
      {Kind::Background, "", 4, 0},  {Kind::Background, "", 0, 0}, {Kind::MoveTo, "", 10, 20},
      {Kind::Skip, "", 5, 0},        {Kind::Text, "x@B", 0, 0},
  };
  EXPECT_EQ(DecodeScreen(text, Values()), expected);
}

TEST(DecodeScreenTest, FieldsBreakTheTextRuns) {
  const std::vector<DrawStep> expected = {
      {Kind::Text, "Hi ", 0, 0}, {Kind::Field, " Kestovan Poker  ", 0, 0}, {Kind::Text, "!", 0, 0}};
  EXPECT_EQ(DecodeScreen("Hi @~~GAMENAME~~~~~@!", Values()), expected);
}

// The field is the five characters "@BBS~", so the value is cut to five as if the last one were a
// closing "@".
TEST(DecodeScreenTest, FieldWithoutClosingRunsToTheEnd) {
  const std::vector<DrawStep> expected = {{Kind::Text, "On ", 0, 0}, {Kind::Field, "The T", 0, 0}};
  EXPECT_EQ(DecodeScreen("On @BBS~", Values()), expected);
}

// The last tail has the row of a move but no column. The text before the broken code must still
// come out.
TEST(DecodeScreenTest, CodeAtTheEndWithoutItsBytesIsIgnored) {
  for (const std::string tail : {"\x1b", "\x1b" "F", "\x1b" "B", "\x1b" "J", "\x1b" "P", "\x1b" "P\x05"}) {
    const std::vector<DrawStep> expected = {{Kind::Text, "AB", 0, 0}};
    EXPECT_EQ(DecodeScreen("AB" + tail, Values()), expected) << tail.size();
    EXPECT_TRUE(DecodeScreen(tail, Values()).empty());
  }
}

// The code still ends the text run, which is why "A" and "B" are two steps and not one "AB".
TEST(DecodeScreenTest, SkipOfNothingIsNoStep) {
  const std::vector<DrawStep> expected = {{Kind::Text, "A", 0, 0}, {Kind::Text, "B", 0, 0}};
  // The length is given because the zero byte would otherwise end the string at "J".
  EXPECT_EQ(DecodeScreen(std::string("A\x1bJ\0B", 5), Values()), expected);
}

TEST(ScreenTextInTest, FindsEveryTextAndEmptyEntries) {
  const std::string lib = Library({{1, "first"}, {3, "third!"}, {32, "last"}});
  EXPECT_EQ(ScreenTextIn(lib, 1), "first");
  EXPECT_EQ(ScreenTextIn(lib, 2), "");
  EXPECT_EQ(ScreenTextIn(lib, 3), "third!");
  EXPECT_EQ(ScreenTextIn(lib, 32), "last");
  // The label comes back with its padding: 7 characters and 13 spaces make the 20 of the entry.
  EXPECT_EQ(DecodeScreenEntry(lib.substr(0, kScreenEntrySize)).label, "screen1" + std::string(13, ' '));
}

// Returns 0 when the text was found; an exception of another type passes through and fails the
// test.
int ErrorNumberOf(const std::string& lib, int number) {
  try {
    ScreenTextIn(lib, number);
  } catch (const DoorError& e) {
    return e.Number();
  }
  return 0;
}

TEST(ScreenTextInTest, BrokenDirectories) {
  const std::string text = "0123456789";
  // With two entries this is 57, and the 10 bytes of text end at byte 66. A length of 11 is thus
  // one too many, and entry 3 would have only those 10 bytes where it needs 28.
  const int32_t after = 2 * kScreenEntrySize + 1;  // where a text after two entries starts
  struct Case {
    const char* what;
    std::string lib;
    int number;
  } cases[] = {
      {"no entry for the number", Entry(after, 10) + Entry(0, 0) + text, 3},
      {"number 0", Entry(after, 10) + Entry(0, 0) + text, 0},
      {"negative number", Entry(after, 10) + Entry(0, 0) + text, -1},
      {"negative length", Entry(after, -1) + Entry(0, 0) + text, 1},
      {"negative position", Entry(-5, 3) + Entry(0, 0) + text, 1},
      {"position 0 with a length", Entry(0, 3) + Entry(0, 0) + text, 1},
      {"one byte past the end", Entry(after, 11) + Entry(0, 0) + text, 1},
      {"huge length", Entry(after, 0x7fffffff) + Entry(0, 0) + text, 1},
      {"huge position", Entry(0x7fffffff, 5) + Entry(0, 0) + text, 1},
      {"short directory", Entry(after, 10).substr(0, 27), 1},
      {"empty file", "", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorNumberOf(c.lib, c.number), kErrBadData) << c.what;
  // The same layout with the right length is accepted, so a text may end on the last byte of the
  // image.
  EXPECT_EQ(ScreenTextIn(Entry(after, 10) + Entry(0, 0) + text, 1), text);
}

// A cut image may give an error or the complete text, but never a shortened one. With the cut at
// 181, screen 1 is still whole while screen 2, at byte 182, is refused.
TEST(ScreenTextInTest, EveryTruncationIsCaughtOrWhole) {
  const std::map<int, std::string> texts = {{1, "greeting text"}, {2, "x"}, {5, "\x1b" "F\x0e" "yellow"}};
  const std::string lib = Library(texts, 6);
  for (size_t cut = 0; cut < lib.size(); ++cut) {
    const std::string part = lib.substr(0, cut);
    for (int number = 1; number <= 6; ++number) {
      try {
        const std::string_view got = ScreenTextIn(part, number);
        auto it = texts.find(number);
        EXPECT_EQ(got, it == texts.end() ? "" : it->second) << "cut " << cut << " screen " << number;
      } catch (const DoorError& e) {
        EXPECT_EQ(e.Number(), kErrBadData);
      }
    }
  }
}

// A temporary game directory with a screen library in it.
struct LibraryDir {
  ScopedTempDir temp{"kv_slb"};
  // Initialised from temp, so it must stay declared after it.
  std::filesystem::path dir = temp.Path();
  std::string Base() const { return (dir / "KESTOVAN").string(); }
  void Write(const std::string& bytes) const {
    // The stream is a temporary: it truncates the old file and is closed at the end of the
    // statement, so a reader opened next sees just these bytes.
    std::ofstream(dir / "KESTOVAN.SLB", std::ios::binary) << bytes;
  }
};

TEST(ReadScreenTextTest, FromAFileAndItsTruncations) {
  LibraryDir d;
  const std::map<int, std::string> texts = {{1, "greeting"}, {4, "four"}};
  const std::string lib = Library(texts, 4);
  for (size_t cut = 0; cut <= lib.size(); ++cut) {
    d.Write(lib.substr(0, cut));
    // One open file serves all four reads, so a refused screen must not spoil the reading of the
    // next.
    SharedFile file(d.Base() + ".SLB", Access::Read, Share::None);
    for (int number = 1; number <= 4; ++number) {
      try {
        auto it = texts.find(number);
        EXPECT_EQ(ReadScreenText(file, number), it == texts.end() ? "" : it->second);
      } catch (const DoorError& e) {
        EXPECT_EQ(e.Number(), kErrBadData);
        // The loop includes the uncut file, and there no screen may be refused.
        EXPECT_LT(cut, lib.size());
      }
    }
  }
}

struct ShowScreenTest : ::testing::Test {
  LibraryDir d;
  DoorSession s;
  // Null until Remote() is called; tests that do not call it set localMode instead.
  FakeLine* line = nullptr;
  void SetUp() override {
    s.config.dataBaseName = d.Base();
    s.config.bbsName = "Night Owl BBS";
  }
  void Remote() {
    line = AttachFakeLine(s);
  }
};

TEST_F(ShowScreenTest, DrawsOnBothScreens) {
  d.Write(Library({{7, "\x1b" "F\x0e" "\x1b" "P\x0a\x14" "Hi @~~GAMENAME~~~~~@" "\x1b" "J\x03" "@BBS@"}}));
  Remote();
  ShowScreen(s, 7, false);
  EXPECT_EQ(line->Take(), "\x1b[1;33m\x1b[10;20HHi  Kestovan Poker  \x1b[3CNight");
  // The skip is a cursor move on the line, but on the console its three columns must read as
  // blanks in the current colour, 14, like the rest of the row.
  const std::string expected = "Hi  Kestovan Poker     Night";
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s.display.console.At(10, 20 + static_cast<int>(i)).ch, static_cast<uint8_t>(expected[i])) << i;
    EXPECT_EQ(s.display.console.At(10, 20 + static_cast<int>(i)).attr, 14) << i;
  }
}

TEST_F(ShowScreenTest, ClearFirstSendsBlackAndClearBeforeTheText) {
  d.Write(Library({{23, "Time is up"}}));
  Remote();
  // Leaves the console's cursor at column 9, so the "T" in column 1 shows that the clear also
  // brought the cursor home.
  s.display.console.Write("old text");
  ShowScreen(s, 23, true);
  EXPECT_EQ(line->Take(), "\x1b[40m\x1b[2J\x1b[1;1HTime is up");
  EXPECT_EQ(s.display.console.At(1, 1).ch, 'T');
  EXPECT_EQ(s.display.console.At(1, 11).ch, ' ');
}

TEST_F(ShowScreenTest, AdjustmentFieldShrinks) {
  d.Write(Library({{3, "cut to @ADJ@ minutes"}}));
  s.display.localMode = true;
  s.time.timeAdjustMinutes = 30;
  ShowScreen(s, 3, false);
  std::string row;
  for (int c = 1; c <= 20; ++c) row += static_cast<char>(s.display.console.At(1, c).ch);
  // The field is five columns wide but "30" takes two, so " minutes" moves three columns left and
  // the row ends in three blanks.
  EXPECT_EQ(row, "cut to 30 minutes   ");
}

TEST_F(ShowScreenTest, LocalModeSendsNothing) {
  d.Write(Library({{1, "\x1b" "F\x0c" "hello"}}));
  // The line is attached on purpose: its silence then comes from localMode and not from a missing
  // port.
  Remote();
  s.display.localMode = true;
  ShowScreen(s, 1, true);
  EXPECT_EQ(line->Take(), "");
  EXPECT_EQ(s.display.console.At(1, 1).ch, 'h');
  EXPECT_EQ(s.display.console.At(1, 1).attr, 12);
}

TEST_F(ShowScreenTest, ABrokenLibraryEndsInTheErrorTrap) {
  // A directory of one entry, 28 bytes, whose text would start at byte 29, just past the end.
  d.Write(Entry(29, 500));  // a text far past the end of the file
  s.display.localMode = true;
  EXPECT_THROW(ShowScreen(s, 1, false), ProgramExit);
}

// SetUp has set the base name, but no library was written to the directory.
TEST_F(ShowScreenTest, AMissingLibraryEndsInTheErrorTrap) {
  s.display.localMode = true;
  EXPECT_THROW(ShowScreen(s, 1, false), ProgramExit);
}

}  // namespace
}  // namespace kv
