// The sysop's tools through the real program at a real terminal: the data editor (EDIT)
// and the setup form (SETUP), keys typed on the sysop's console.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;

// Makes a field of exactly the given width; a longer text is cut, since resize works both ways.
std::string Pad(const std::string& text, size_t width) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

// The leading zero keeps names up to 99 at nine characters, the length the tests cut from a row.
std::string PlayerName(int i) { return "PLAYER " + std::string(i < 10 ? "0" : "") + std::to_string(i); }

DatRecord Player(int i) {
  DatRecord r;
  r.name = PlayerName(i);
  // The raw score counts ten-thousandths: player 11 has 100 * 11 * 10000 = 11000000, which the
  // form shows as 1100.
  r.scoreRaw = int64_t{100} * i * 10000;
  r.daysPlayed = 2;
  r.handsLeft = 10;
  r.handsPlayed = 0;
  r.extraDaysToday = 0;
  r.lastPlayed = "03-14-2026";
  r.dayMarks = "OOOOOOOOOOOOOXOOOOOOOOOOOOOOOOO";
  return r;
}

class ToolsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built yet";
    dir.WriteConfig();
  }

  // The bar lies on the row when its cells show 0 on 7.
  static bool BarOn(const DoorProcess& door, int row) {
    // Column 30 lies inside the name column, which covers columns 26 to 55 of the list.
    CellInfo c = door.Cell(Screen::Console, row, 30);
    return c.bg == 7 && c.fg == 0;
  }
  ::testing::AssertionResult WaitForBar(DoorProcess& door, int row, const std::string& name) {
    // Colours and name have to match at the same moment. When the list scrolls, the bar stays on
    // row 17 and only the name under it changes, so the colours alone would be satisfied by the
    // old picture. The full 30 characters also catch remains of a longer name.
    return door.WaitUntil(
        [&] {
          return BarOn(door, row) && door.RowText(Screen::Console, row).substr(25, 30) == Pad(name, 30);
        },
        "the bar on row " + std::to_string(row) + " at " + name);
  }
  // The field on the row is being edited (attribute 112).
  ::testing::AssertionResult WaitForEditing(DoorProcess& door, int row, int col) {
    return door.WaitUntil(
        [&] {
          CellInfo c = door.Cell(Screen::Console, row, col);
          return c.bg == 7 && c.fg == 0;
        },
        "the field at " + std::to_string(row) + "," + std::to_string(col) + " in edit");
  }

  // A DoorProcess is a local of the test body, so it is destroyed before this directory is.
  GameDir dir;
};

// The data editor on twelve players, at its list.
class DataEditorE2eTest : public ToolsE2eTest {
 protected:
  void SetUp() override {
    ToolsE2eTest::SetUp();
    // GTEST_SKIP in the base returns only from the base's SetUp; without this check the records
    // would be written for a test that does not run.
    if (IsSkipped()) return;
    // The list has ten rows, 8 to 17, so twelve records are enough to make it scroll.
    for (int i = 1; i <= 12; ++i) records.push_back(Player(i));
    dir.WriteDat(records);
  }
  static DoorOptions Editing() { return {.line = LineKind::Local, .args = {"EDIT"}}; }
  ::testing::AssertionResult AtTheList(DoorProcess& door) {
    // Columns given to the door are 1-based, so 26 here is the place that substr(25, ...) reads
    // from a row's text.
    auto r = door.WaitForTextAt(Screen::Console, 8, 26, "PLAYER 01");
    if (!r) return r;
    return WaitForBar(door, 8, PlayerName(1));
  }
  // Esc at the list ends the editor.
  ::testing::AssertionResult Leave(DoorProcess& door) {
    door.SendSysop(keys::kEsc);
    return door.Exits(0);
  }
  // What SetUp wrote to the file, kept for comparison after the editor ends. Indexes start at 0,
  // so records[10] is PLAYER 11.
  std::vector<DatRecord> records;
};

TEST_F(DataEditorE2eTest, ListScrollsAndTheFormCyclesItsFields) {
  DoorProcess door(dir, Editing());
  ASSERT_TRUE(AtTheList(door));
  // The last row is awaited before the next line looks for PLAYER 11: its absence proves something
  // only once the list is fully drawn.
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 17, 26, "PLAYER 10"));
  EXPECT_FALSE(door.Contains(Screen::Console, "PLAYER 11"));
  EXPECT_EQ(door.Cell(Screen::Console, 9, 26), (CellInfo{'P', 7, 0}));

  // Up on record 1 changes nothing.
  door.SendSysop(keys::kUp);
  // A key that changes nothing gives no new text to wait for, so the test lets the output settle
  // before it looks.
  ASSERT_TRUE(door.Settle());
  EXPECT_TRUE(BarOn(door, 8));
  EXPECT_EQ(door.RowText(Screen::Console, 8).substr(25, 9), "PLAYER 01");

  // Before scrolling, row r shows player r - 7, from PLAYER 02 on row 9 to PLAYER 10 on row 17.
  // Each move is awaited before the next key goes out.
  for (int row = 9; row <= 17; ++row) {
    door.SendSysop(keys::kDown);
    ASSERT_TRUE(WaitForBar(door, row, PlayerName(row - 7)));
  }
  // Down past row 17 scrolls the window: the eleventh name comes in on row 17.
  door.SendSysop(keys::kDown);
  ASSERT_TRUE(WaitForBar(door, 17, PlayerName(11)));
  EXPECT_EQ(door.RowText(Screen::Console, 8).substr(25, 9), "PLAYER 02");
  EXPECT_EQ(door.RowText(Screen::Console, 16).substr(25, 9), "PLAYER 10");
  EXPECT_FALSE(BarOn(door, 16));

  // The form of record 11: fields 1 to 8 and round again.
  door.SendSysop(keys::kEnter);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 6, 34, "PLAYER 11"));
  // The blank after the number rules out a longer one that merely starts with 1100.
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 7, 34, "1100 "));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 19, 13, "This is the name of the player."));
  ASSERT_TRUE(WaitForEditing(door, 6, 34));
  // The score, not being edited, has its own colour, so the 0 on 7 awaited above really singles
  // out the name field.
  EXPECT_EQ(door.Cell(Screen::Console, 7, 34).fg, 14);
  // Up from the first field goes round to the eighth, on row 13, and Down from there returns to
  // the first.
  door.SendSysop(keys::kUp);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 18, 11, "The X's and O's represent the days"));
  ASSERT_TRUE(WaitForEditing(door, 13, 34));
  door.SendSysop(keys::kDown);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 19, 13, "This is the name of the player."));
  const char* helpStarts[8] = {"This is the name", "This is the total Monthly", "This is the total days",
                               "This is the number of Hands Left", "This is the number of Hands Played",
                               "This is the number of Extra", "This is the date", "The X's and O's"};
  for (int f = 2; f <= 9; ++f) {
    door.SendSysop(keys::kDown);
    // Field n lies on row 5 + n. For f = 2 the index is 1 and the row 7; for f = 8 they are 7 and
    // 13; f = 9 gives index 0 and row 6, the step from the last field back to the first.
    int next = (f - 1) % 8;  // index of the field now edited
    ASSERT_TRUE(door.WaitUntil([&] { return door.Contains(Screen::Console, helpStarts[next]); }, helpStarts[next]));
    ASSERT_TRUE(WaitForEditing(door, 6 + next, 34));
  }

  door.SendSysop(keys::kEsc);
  ASSERT_TRUE(door.WaitForText(Screen::Console, "Save this record?"));
  // The answer "a" leaves the form without saving, so the file read at the end must equal the
  // records written at the start.
  door.SendSysop("a");
  ASSERT_TRUE(AtTheList(door));
  ASSERT_TRUE(Leave(door));
  EXPECT_EQ(dir.ReadDat(), records);
}

TEST_F(DataEditorE2eTest, AScoreTypedWithABlankIsSavedWhole) {
  DoorProcess door(dir, Editing());
  ASSERT_TRUE(AtTheList(door));
  // Goes on to the eleventh player, past the scroll. The bar then stands on the tenth row of the
  // window, so an editor that took the row for the record number would save into the wrong record
  // and fail the comparison below.
  for (int row = 9; row <= 17; ++row) {
    door.SendSysop(keys::kDown);
    ASSERT_TRUE(WaitForBar(door, row, PlayerName(row - 7)));
  }
  door.SendSysop(keys::kDown);
  ASSERT_TRUE(WaitForBar(door, 17, PlayerName(11)));
  door.SendSysop(keys::kEnter);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 6, 34, "PLAYER 11"));
  ASSERT_TRUE(WaitForEditing(door, 6, 34));

  // The score "1 2" is stored as 12; Esc twice saves.
  door.SendSysop(keys::kDown);
  ASSERT_TRUE(WaitForEditing(door, 7, 34));
  // Ctrl-End empties the field, and Right steps over one position, which leaves the blank between
  // the two digits.
  door.SendSysop(std::string(keys::kCtrlEnd) + "1" + std::string(keys::kRight) + "2");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 7, 34, "1 2   "));
  door.SendSysop(keys::kEsc);
  ASSERT_TRUE(door.WaitForText(Screen::Console, "Save this record?"));
  door.SendSysop(keys::kEsc);
  // Back to a fresh list from record 1.
  ASSERT_TRUE(WaitForBar(door, 8, PlayerName(1)));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 17, 26, "PLAYER 10"));
  // Read while the editor is still running, so the save must have happened on leaving the form and
  // not at the program's end.
  EXPECT_EQ(dir.ReadDat().at(10).scoreRaw, 12 * 10000);

  ASSERT_TRUE(Leave(door));
  auto after = dir.ReadDat();
  ASSERT_EQ(after.size(), 12u);
  DatRecord eleventh = records[10];
  eleventh.scoreRaw = 12 * 10000;
  EXPECT_EQ(after[10], eleventh);
  // With the eleventh record checked and its old value put back, one comparison covers the other
  // eleven.
  after[10] = records[10];
  EXPECT_EQ(after, records);
  // 12 records of 87 bytes make 1044: the save replaced a record in place and added none.
  EXPECT_EQ(dir.DatSize(), 12u * 87);
}

TEST_F(DataEditorE2eTest, AChangeAbandonedWritesNothing) {
  DoorProcess door(dir, Editing());
  ASSERT_TRUE(AtTheList(door));
  // A change left with "a" writes nothing.
  auto before = dir.ReadFile("KESTOVAN.DAT");
  door.SendSysop(keys::kEnter);
  ASSERT_TRUE(WaitForEditing(door, 6, 34));
  door.SendSysop(std::string(keys::kCtrlEnd) + "nobody");
  // Letters typed small appear as capitals. The three blanks fill up to the nine characters of
  // "PLAYER 01", so nothing of the old name is left.
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 6, 34, "NOBODY   "));
  door.SendSysop(keys::kEsc);
  ASSERT_TRUE(door.WaitForText(Screen::Console, "Save this record?"));
  door.SendSysop("a");
  ASSERT_TRUE(WaitForBar(door, 8, PlayerName(1)));
  // Compared as raw bytes, so even a rewrite that reads back as the same records would show if a
  // byte differed. The check is repeated after the exit to catch a write put off until then.
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), before);

  ASSERT_TRUE(Leave(door));
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), before);
}

TEST_F(DataEditorE2eTest, ASavedNameShowsInTheListThatFollows) {
  DoorProcess door(dir, Editing());
  ASSERT_TRUE(AtTheList(door));
  // A saved name shows in the list that follows.
  door.SendSysop(keys::kDown);
  ASSERT_TRUE(WaitForBar(door, 9, PlayerName(2)));
  door.SendSysop(keys::kEnter);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 6, 34, "PLAYER 02"));
  ASSERT_TRUE(WaitForEditing(door, 6, 34));
  door.SendSysop(std::string(keys::kCtrlEnd) + "new name");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 6, 34, "NEW NAME "));
  door.SendSysop(keys::kEsc);
  ASSERT_TRUE(door.WaitForText(Screen::Console, "Save this record?"));
  door.SendSysop(keys::kEsc);
  // The bar starts again at the first record although the second was edited, so the new name is
  // looked for on row 9 apart from the bar.
  ASSERT_TRUE(WaitForBar(door, 8, PlayerName(1)));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 9, 26, "NEW NAME "));

  ASSERT_TRUE(Leave(door));
  auto after = dir.ReadDat();
  ASSERT_EQ(after.size(), 12u);
  EXPECT_EQ(after[1].name, "NEW NAME");
  // Putting the old name back lets a single comparison show that no other field and no other
  // record changed.
  after[1].name = records[1].name;
  EXPECT_EQ(after, records);
  EXPECT_EQ(dir.DatSize(), 12u * 87);
}

// What the editor shows before it writes reaches the sysop's screen before the list that
// follows is drawn over it.
TEST_F(ToolsE2eTest, DataEditorShowsSavingBeforeTheList) {
  dir.WriteDat({Player(1), Player(2)});
  DoorProcess door(dir, {.line = LineKind::Local, .args = {"EDIT"}});
  ASSERT_TRUE(WaitForBar(door, 8, PlayerName(1)));
  door.SendSysop(keys::kEnter);
  ASSERT_TRUE(WaitForEditing(door, 6, 34));
  door.SendSysop(std::string(keys::kCtrlEnd) + "renamed");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 6, 34, "RENAMED  "));
  door.SendSysop(keys::kEsc);
  ASSERT_TRUE(door.WaitForText(Screen::Console, "Save this record?"));
  // Taken before the key is sent, so the search starts behind everything already shown. RENAMED
  // was on the screen while it was typed, and that earlier output must not count for the order
  // checked below.
  const size_t asked = door.ByteCount(Screen::Console);
  door.SendSysop(keys::kEsc);
  // Looked for in the bytes, since the list may already have covered the message by the time the
  // screen is read.
  ASSERT_TRUE(door.WaitForBytes(Screen::Console, "Saving Changes...", asked));
  ASSERT_TRUE(WaitForBar(door, 8, "RENAMED"));
  const std::string after = door.Bytes(Screen::Console).substr(asked);
  EXPECT_LT(after.find("Saving Changes..."), after.find("RENAMED"));
  door.SendSysop(keys::kEsc);
  EXPECT_TRUE(door.Exits(0));
  EXPECT_EQ(dir.ReadDat().at(0).name, "RENAMED");
}

// A missing KESTOVAN.CFG starts the setup; with a name after SETUP that file is written,
// and no KESTOVAN.CFG appears.
TEST_F(ToolsE2eTest, SetupWithoutTheConfigurationWritesTheNamedFile) {
  // SetUp has written this file for every test of the fixture, so it has to be taken away again
  // here.
  fs::remove(dir.Path() / "KESTOVAN.CFG");
  DoorProcess door(dir, {.line = LineKind::Local, .args = {"SETUP", "NODE2.CFG"}});
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 18, 17, "Configuration File Not Found, Editing New File"));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 16, 19, "Enter the name of your Bulletin Board System.",
                                 Scaled(10s)));
  ASSERT_TRUE(WaitForEditing(door, 2, 21));
  door.SendSysop("Node Two BBS");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 2, 21, "Node Two BBS"));
  door.SendSysop(keys::kEsc);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 13, 18, "   Save configuration file [Y]es / [N]o ?    "));
  door.SendSysop("y");
  EXPECT_TRUE(door.WaitForText(Screen::Console, "Writing NODE2.CFG configuration file for Kestovan Poker..."));
  EXPECT_TRUE(door.Exits(0, Scaled(10s)));
  ASSERT_TRUE(dir.Exists("NODE2.CFG"));
  // Two empty lines are 4 bytes, the name 12 and its line end 2, together 18. The name is the
  // first field of the form but the third line of the file.
  EXPECT_EQ(dir.ReadFile("NODE2.CFG").substr(0, 18), "\r\n\r\nNode Two BBS\r\n");
  EXPECT_FALSE(dir.Exists("KESTOVAN.CFG"));
}

TEST_F(ToolsE2eTest, DataEditorWithoutRecords) {
  DoorProcess door(dir, {.line = LineKind::Local, .args = {"EDIT"}});
  // Read from the bytes sent: the line end at the program's exit scrolls row 1 of a
  // 25-row terminal away.
  ASSERT_TRUE(door.WaitForBytes(Screen::Console, "No Records To Edit..."));
  EXPECT_TRUE(door.Exits(0));
  EXPECT_FALSE(dir.Exists("KESTOVAN.DAT"));  // nothing to edit, nothing created
  // Line input (ICANON) and echo are what a program that reads single keys turns off; if they
  // stayed off, the sysop's shell would not show what is typed.
  auto modes = door.TtyModes(Screen::Console);
  ASSERT_TRUE(modes.has_value());
  EXPECT_TRUE(modes->c_lflag & ICANON);  // the sysop's terminal is left as it was found
  EXPECT_TRUE(modes->c_lflag & ECHO);
}

TEST_F(ToolsE2eTest, UpdateUtilityOnATerminal) {
  const fs::path program = BinaryDir() / "kv40to41";
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
  // Builds the old file by hand: a name of 30 characters, 8 zero bytes, a date of 10 characters,
  // again a name and 8 zero bytes, then two bytes, 88 in all. The explicit length 2 keeps the
  // final NUL, which a plain literal would lose; 07 00 is 7 with the low byte first, read back
  // below as lastCheckDay.
  std::string old = Pad("No Champ", 30) + std::string(8, '\0') + "05-01-1993" + Pad("Nobody", 30) +
                    std::string(8, '\0') + std::string("\x07\x00", 2);
  dir.WriteFile("KESTOVAN.CHP", old);
  DoorProcess door(dir, {.line = LineKind::Local, .program = program});
  EXPECT_TRUE(door.Exits(0));
  // A terminal gets colours 7 on 0 and a cleared screen first.
  EXPECT_TRUE(door.Bytes(Screen::Console).starts_with("\x1b[0m\x1b[2J\x1b[H")) << door.Dump();
  EXPECT_EQ(door.RowText(Screen::Console, 1).substr(0, 42), "Kestovan Poker v4.0 to 4.1 update utility.");
  EXPECT_EQ(door.RowText(Screen::Console, 3).substr(0, 37), "Renaming KESTOVAN.CHP to KESTOVAN.OLD");
  EXPECT_EQ(door.RowText(Screen::Console, 5).substr(0, 34), "Updating KESTOVAN.CHP v4.0 to v4.1");
  EXPECT_EQ(door.RowText(Screen::Console, 7).substr(0, 27), "File conversion complete...");
  // The old file must survive byte for byte under its new name.
  EXPECT_EQ(dir.ReadFile("KESTOVAN.OLD"), old);
  auto chp = dir.ReadChp();
  ASSERT_TRUE(chp.has_value());
  EXPECT_EQ(chp->monthChampName, "No Champ");
  EXPECT_EQ(chp->gameMonthDate, "05-01-1993");
  EXPECT_EQ(chp->allTimeName, "Nobody");
  EXPECT_EQ(chp->lastCheckDay, 7);
}

TEST_F(ToolsE2eTest, SetupFormWritesTheNamedFile) {
  // KESTOVAN.CFG exists here, unlike in the test above, yet the notice still appears: the name
  // after SETUP decides which file is looked for. The copy proves at the end that the other one
  // was left alone.
  const std::string original = dir.ReadFile("KESTOVAN.CFG");
  DoorProcess door(dir, {.line = LineKind::Local, .args = {"SETUP", "NODE2.CFG"}});
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 18, 17, "Configuration File Not Found, Editing New File"));
  // After the notice's three seconds the first field is edited with its prompt.
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 16, 19, "Enter the name of your Bulletin Board System.",
                                 Scaled(10s)));
  ASSERT_TRUE(WaitForEditing(door, 2, 21));

  // Five entries, each closed by a carriage return, bring the form to field 6, the BBS software.
  door.SendSysop("Node Two BBS\rSam Sysop\rn\r1\ry\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 15, 21, "Select Number Of BBS Software Your Using:"));
  // BBS number 1 fills in fields 6 to 8.
  door.SendSysop("1\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 5, 30, "Wildcat        "));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 5, 62, "DOOR.SYS    "));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 6, 32, "C:\\WC30\\WCWORK\\NODE1\\"));
  // 0 on 4 is a field at rest; the one in edit shows 0 on 7, which is what WaitForEditing looks
  // for.
  EXPECT_EQ(door.Cell(Screen::Console, 5, 30), (CellInfo{'W', 0, 4}));
  // 25 is no package: it stays as the name typed.
  door.SendSysop(keys::kUp);
  ASSERT_TRUE(WaitForEditing(door, 5, 30));
  door.SendSysop(std::string(keys::kCtrlEnd) + "25\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 5, 30, "25             "));
  ASSERT_TRUE(WaitForEditing(door, 5, 62));
  // An unknown package fills nothing in, so the drop file of the previous choice stays.
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 5, 62, "DOOR.SYS    "));
  // Drop-file number 3 is a name; 12 is two characters and stays.
  door.SendSysop(std::string(keys::kCtrlEnd) + "3\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 5, 62, "SFDOORS.DAT "));
  ASSERT_TRUE(WaitForEditing(door, 6, 32));
  // Enter has moved on to the path, so Up is needed to return to the drop file for the second
  // entry.
  door.SendSysop(keys::kUp);
  ASSERT_TRUE(WaitForEditing(door, 5, 62));
  door.SendSysop(std::string(keys::kCtrlEnd) + "12\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 5, 62, "12          "));
  // An empty drop-file path.
  ASSERT_TRUE(WaitForEditing(door, 6, 32));
  door.SendSysop(std::string(keys::kCtrlEnd) + "\r");
  // Forty blanks where the path was filled in show that no part of it remains.
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 6, 32, std::string(40, ' ')));
  // The plain bulletin proposes the ANSI name, the cursor after the full stop.
  ASSERT_TRUE(WaitForEditing(door, 7, 32));
  door.SendSysop("C:\\BBS\\B99.ASC\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 8, 32, "C:\\BBS\\B99.  "));
  ASSERT_TRUE(WaitForEditing(door, 8, 32));
  // "C:\BBS\B99." has 11 characters and starts in column 32, so the cursor belongs in column 32 +
  // 11 = 43.
  ASSERT_TRUE(door.WaitUntil([&] { return door.Cursor(Screen::Console).row == 8 && door.Cursor(Screen::Console).col == 43; },
                             "the cursor after the full stop"));
  // ANS completes the proposed name, and 15, 2 and 31 fill the next three fields. The comment has
  // no carriage return after it, so the form is still in field 14 for the moves that follow.
  door.SendSysop("ANS\r15\r2\r31\rNode two");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 11, 22, "Node two  "));
  // Down from field 14 goes to field 1, Up from field 1 back to 14.
  door.SendSysop(keys::kDown);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 16, 19, "Enter the name of your Bulletin Board System."));
  ASSERT_TRUE(WaitForEditing(door, 2, 21));
  door.SendSysop(keys::kUp);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 16, 27, "50 Character Comment Line"));
  ASSERT_TRUE(WaitForEditing(door, 11, 22));

  // Esc, then Esc at the question: the legend, and the same field again.
  door.SendSysop(keys::kEsc);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 13, 18, "   Save configuration file [Y]es / [N]o ?    "));
  // The text starts in column 18 with three blanks, which puts the S in column 21.
  EXPECT_EQ(door.Cell(Screen::Console, 13, 21), (CellInfo{'S', 15, 4}));
  door.SendSysop(keys::kEsc);
  // 18 and 19 hex are the up and down arrows of code page 437, into which the console's glyphs are
  // turned back for reading.
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 13, 18, "[\x18] Up   [\x19] Down   [DEL] Delete   [ESC] Quit"));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 16, 27, "50 Character Comment Line"));
  ASSERT_TRUE(WaitForEditing(door, 11, 22));
  door.SendSysop(keys::kEsc);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 13, 18, "   Save configuration file [Y]es / [N]o ?    "));
  door.SendSysop("y");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 19, 26, "Configuration file written."));
  EXPECT_TRUE(door.WaitForText(Screen::Console, "Writing NODE2.CFG configuration file for Kestovan Poker..."));
  // The closing note stays on the sysop's screen after the program ends.
  ASSERT_TRUE(door.WaitForText(Screen::Console, "    NOTE! NOTE! NOTE!", Scaled(10s)));
  EXPECT_TRUE(door.Exits(0));

  // The lines do not follow the order of the form: the board's name comes third and the comment
  // after the BBS software. The 25 and the 12 stand as typed, since neither was turned into a
  // name.
  EXPECT_EQ(dir.ReadFile("NODE2.CFG"),
            "1\r\nN\r\nNode Two BBS\r\nSam Sysop\r\n12\r\n/\r\nLOG\r\nC:\\BBS\\B99.ASC\r\nC:\\BBS\\B99.ANS\r\n"
            "25\r\nNode two\r\n15\r\n2\r\n31\r\n");
  EXPECT_EQ(dir.ReadFile("KESTOVAN.CFG"), original);
}

}  // namespace
}  // namespace kv::e2e
