/*
 * Drives the whole editor with scripted keys and checks both the screen and the bytes of the score
 * file. The fixture writes three small screens; a test writes its players and builds a script of
 * keys and checks, which Run plays against RunDataEditorWith. Checks inside the script see the
 * console between two keys, checks after Run see the final file. A script has to lead back out of
 * the editor: after an edit that is kept, this takes Esc for the form, Esc to save and Esc for the
 * list.
 */
#include "editor/data_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session_end.h"
#include "editor/testing/form_script.h"
#include "records/player_record.h"

namespace kv {
namespace {

using namespace formkey;
using testing::AttrAt;
using testing::FormScript;
using testing::RowText;

// In these attributes the high digit is the background and the low one the foreground: 07 is light
// grey on black, 70 black on light grey, 0E yellow on black.
constexpr uint8_t kNormal = 0x07;
constexpr uint8_t kBar = 0x70;
constexpr uint8_t kValue = 0x0E;

// A complete record whose name is padded to the 30 characters of its field, as the stored names
// are. The three X marks agree with daysPlayed.
PlayerRecord Player(const std::string& name, int64_t points = 200) {
  PlayerRecord r;
  r.name = PadField(name, 30);
  r.score = FixedPoints::FromPoints(points);
  r.daysPlayed = 3;
  r.handsLeft = 4;
  r.handsPlayed = 11;
  r.extraDaysToday = 1;
  r.lastPlayed = "03-15-2026";
  r.dayMarks = "XOXOOOOOOOOOOXOOOOOOOOOOOOOOOOO";
  return r;
}

std::string Bytes(const PlayerRecord& r) {
  auto b = r.Encode();
  return std::string(b.begin(), b.end());
}

std::string PlayerName(int i) { return "PLAYER " + std::string(i < 10 ? "0" : "") + std::to_string(i); }

class DataEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseDirectory(s, dir);
    // The two bytes after ESC P are row and column. LIST and FORM share row 2, column 2, so one
    // look there tells which was drawn last; 0f 14 puts the question at row 15, column 20.
    // Literals are split where the text begins with a hex digit, which the escape would swallow.
    testing::WriteFile(dir.File("KESTOVAN.SLB"),
                       testing::ScreenLibrary({{25, "\x1bP\x02\x02LIST"},
                                               {26, "\x1bP\x02\x02" "FORM"},
                                               {27, "\x1bP\x0f\x14" "ESC SAVES  A ABANDONS"}}));
  }

  void WritePlayers(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) bytes += Bytes(Player(PlayerName(i), 100 * i));
    testing::WriteFile(ScoreFile(), bytes);
  }

  std::string ScoreFile() const { return dir.File("KESTOVAN.DAT"); }

  PlayerRecord Record(int n) {
    // Reads the file again on each call, so it shows what was really stored. Record n begins at (n
    // - 1) * 87, record 3 at 174.
    std::string bytes = FileBytes(ScoreFile());
    EXPECT_GE(bytes.size(), static_cast<size_t>(n) * 87);
    return PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + (n - 1) * 87);
  }

  void Run(FormScript& script) {
    EXPECT_THROW(RunDataEditorWith(s, ScoreFile(), script.Io()), ProgramExit);
    // An editor that ended too early would also throw ProgramExit; the script steps left over give
    // it away.
    EXPECT_TRUE(script.Finished());
  }

  // The bar: a blank, the 30-character name and a blank, in 0 on 7.
  static void ExpectBar(const DoorSession& s, int row, const std::string& name) {
    // The last argument of RowText is a width here, not an end column: 32 from column 25 reaches
    // column 56.
    EXPECT_EQ(RowText(s, row, 25, 32), " " + PadField(name, 30) + " ") << "row " << row;
    for (int col = 25; col <= 56; ++col) EXPECT_EQ(AttrAt(s, row, col), kBar) << row << "," << col;
  }
  static void ExpectName(const DoorSession& s, int row, const std::string& name) {
    EXPECT_EQ(RowText(s, row, 26, 30), PadField(name, 30)) << "row " << row;
    // Column 25 lies outside the name but inside the bar, so this catches a left edge that stayed
    // behind when the bar moved on.
    EXPECT_EQ(AttrAt(s, row, 25), kNormal) << "row " << row;
    EXPECT_EQ(AttrAt(s, row, 26), kNormal) << "row " << row;
  }
  // The field being edited shows in attribute 112; the help text tells which one it is.
  static void ExpectEditing(const DoorSession& s, int row, int helpRow, int helpCol, const std::string& help) {
    EXPECT_EQ(AttrAt(s, row, 34), kBar) << "field on row " << row;
    EXPECT_EQ(RowText(s, helpRow, helpCol, static_cast<int>(help.size())), help);
  }

  DoorSession s;
  testing::TempDir dir;
};

TEST_F(DataEditorTest, NoScoreFileMeansNoRecords) {
  // No keys are scripted: the editor has to end without asking for one.
  FormScript script;
  Run(script);
  EXPECT_EQ(RowText(s, 1, 1, 21), "No Records To Edit...");
  EXPECT_FALSE(std::filesystem::exists(ScoreFile()));  // nothing is created
}

TEST_F(DataEditorTest, AFileWithoutAWholeRecordMeansNoRecords) {
  testing::WriteFile(ScoreFile(), std::string(86, 'x'));
  FormScript script;
  Run(script);
  EXPECT_EQ(RowText(s, 1, 1, 21), "No Records To Edit...");
  EXPECT_EQ(FileBytes(ScoreFile()), std::string(86, 'x'));
}

TEST_F(DataEditorTest, TheListScrollsThroughTwelveRecords) {
  WritePlayers(12);
  FormScript script;
  script.Check([](DoorSession& s) {
    EXPECT_EQ(RowText(s, 2, 2, 4), "LIST");
    ExpectBar(s, 8, PlayerName(1));
    // Record i stands on row 7 + i, so ten names fill rows 8 to 17.
    for (int i = 2; i <= 10; ++i) ExpectName(s, 7 + i, PlayerName(i));
    EXPECT_EQ(RowText(s, 18, 26, 30), std::string(30, ' '));  // only ten names fit
  });
  script.Key(kUp).Check([](DoorSession& s) {  // Up on record 1 changes nothing
    ExpectBar(s, 8, PlayerName(1));
    ExpectName(s, 9, PlayerName(2));
  });
  // Nine steps from record 1 reach record 10 on row 17, the last row of the window, still without
  // a scroll.
  for (int i = 0; i < 9; ++i) script.Key(kDown);
  script.Check([](DoorSession& s) {
    ExpectBar(s, 17, PlayerName(10));
    ExpectName(s, 16, PlayerName(9));
    ExpectName(s, 8, PlayerName(1));
  });
  script.Key(kDown).Check([](DoorSession& s) {  // past row 17 the window scrolls
    ExpectBar(s, 17, PlayerName(11));
    ExpectName(s, 16, PlayerName(10));
    ExpectName(s, 8, PlayerName(2));
  });
  script.Keys({kDown, kDown}).Check([](DoorSession& s) {  // the second Down is on the last record
    ExpectBar(s, 17, PlayerName(12));
    ExpectName(s, 8, PlayerName(3));
  });
  // The window now holds records 3 to 12, so nine steps up end at record 3 on row 8, again without
  // a scroll.
  for (int i = 0; i < 9; ++i) script.Key(kUp);
  script.Check([](DoorSession& s) {
    ExpectBar(s, 8, PlayerName(3));
    ExpectName(s, 17, PlayerName(12));
  });
  script.Key(kUp).Check([](DoorSession& s) {  // above row 8 the window scrolls back
    ExpectBar(s, 8, PlayerName(2));
    ExpectName(s, 9, PlayerName(3));
    ExpectName(s, 17, PlayerName(11));
  });
  script.Key('x').Key(kPgDn).Check([](DoorSession& s) { ExpectBar(s, 8, PlayerName(2)); });  // ignored
  script.Key(kEsc);
  Run(script);
  EXPECT_EQ(RowText(s, 8), std::string(80, ' '));  // the editor leaves a cleared screen
  EXPECT_EQ(s.display.console.Attr(), kNormal);
}

TEST_F(DataEditorTest, TheFormMovesThroughItsEightFieldsAndWraps) {
  WritePlayers(2);
  const std::string before = FileBytes(ScoreFile());
  const std::string nameHelp = "This is the name of the player. Be careful editing this.";
  const std::string marksHelp = "The X's and O's represent the days of the month, 1 to 31.";
  FormScript script;
  script.Key(kEnter).Check([&](DoorSession& s) {
    EXPECT_EQ(RowText(s, 2, 2, 4), "FORM");
    const char* values[8] = {"PLAYER 01", "100", "3", "4", "11", "1", "03-15-2026",
                             "XOXOOOOOOOOOOXOOOOOOOOOOOOOOOOO"};
    const int widths[8] = {30, 15, 2, 2, 2, 2, 10, 31};
    for (int f = 0; f < 8; ++f) {
      EXPECT_EQ(RowText(s, 6 + f, 34, widths[f]), PadField(values[f], static_cast<size_t>(widths[f]))) << f + 1;
      // Field 1 is left out because it is being edited and has the bar's attribute instead of the
      // value colour.
      if (f > 0) {
        EXPECT_EQ(AttrAt(s, 6 + f, 34), kValue) << f + 1;
      }
    }
    ExpectEditing(s, 6, 19, 13, nameHelp);
    EXPECT_EQ(s.display.console.CursorRow(), 6);
    EXPECT_EQ(s.display.console.CursorCol(), 34);
    EXPECT_TRUE(s.display.console.CursorVisible());
  });
  script.Key(kUp).Check([&](DoorSession& s) {  // Up on field 1 goes to field 8
    ExpectEditing(s, 13, 18, 11, marksHelp);
    EXPECT_EQ(AttrAt(s, 6, 34), kValue);
    // Read over the full 64 columns from 8: the blanks before column 11 and behind the text show
    // that nothing of the name's help, which used the same row, is left.
    EXPECT_EQ(RowText(s, 19, 8, 64), PadField("   An X equals Played and O equals Not Played. If resetting", 64));
  });
  script.Key(kDown).Check([&](DoorSession& s) { ExpectEditing(s, 6, 19, 13, nameHelp); });  // and back
  // Seven steps from field 1 end on field 8, so the wrap is then tested with Enter alone.
  for (int i = 0; i < 7; ++i) script.Key(kDown);
  script.Check([&](DoorSession& s) { ExpectEditing(s, 13, 18, 11, marksHelp); });
  script.Key(kEnter).Check([&](DoorSession& s) { ExpectEditing(s, 6, 19, 13, nameHelp); });  // Enter on 8 goes to 1
  script.Keys({kDown, kDown}).Check([](DoorSession& s) {
    ExpectEditing(s, 8, 18, 13, "This is the total days played in the current month. You");
    EXPECT_EQ(RowText(s, 19, 13, 51), "should subtract one from this when resetting a day.");
  });
  script.Key(kPgUp).Check([](DoorSession& s) {  // a key the form has no use for: the same field again
    ExpectEditing(s, 8, 18, 13, "This is the total days played in the current month. You");
  });
  script.Key(kEsc).Check([](DoorSession& s) {
    EXPECT_EQ(RowText(s, 15, 20, 21), "ESC SAVES  A ABANDONS");
    EXPECT_EQ(RowText(s, 2, 2, 4), "FORM");  // drawn over the form, not on a cleared screen
  });
  script.Key('a').Check([](DoorSession& s) { ExpectBar(s, 8, PlayerName(1)); });
  script.Key(kEsc);
  Run(script);
  EXPECT_EQ(FileBytes(ScoreFile()), before);
}

TEST_F(DataEditorTest, AScoreTypedWithABlankBetweenIsStoredWithout) {
  WritePlayers(1);
  const PlayerRecord before = Record(1);
  FormScript script;
  // Enter opens record 1, Down goes to the score and Ctrl-End empties it. Typing 1 moves the
  // cursor to the second position, Right leaves that one blank, and 2 lands in the third.
  script.Keys({kEnter, kDown, kCtrlEnd}).Type("1").Key(kRight).Type("2");
  script.Check([](DoorSession& s) { EXPECT_EQ(RowText(s, 7, 34, 15), "1 2            "); });
  script.Keys({kEsc, kEsc, kEsc});
  Run(script);
  PlayerRecord after = Record(1);
  EXPECT_EQ(after.score.raw, 12 * FixedPoints::kScale);
  // With the old score put back, comparing the whole records shows that no other field changed.
  after.score = before.score;
  EXPECT_EQ(after, before);
}

TEST_F(DataEditorTest, LeavingWithAWritesNothingAndEscSaves) {
  WritePlayers(3);
  const std::string before = FileBytes(ScoreFile());
  FormScript script;
  // Record 3 changed and abandoned.
  script.Keys({kDown, kDown, kEnter, kCtrlEnd}).Type("nobody").Keys({kEsc, 'x', kEnter, 'A'});
  script.Check([&](DoorSession& s) {
    EXPECT_EQ(FileBytes(dir.File("KESTOVAN.DAT")), before);
    ExpectBar(s, 8, PlayerName(1));  // the list starts again at record 1
    ExpectName(s, 10, PlayerName(3));
  });
  // Record 3 changed and saved: the list restarts at record 1 with the new name.
  script.Keys({kDown, kDown, kEnter, kCtrlEnd}).Type("new name").Keys({kEsc, kEsc});
  script.Check([](DoorSession& s) {
    EXPECT_EQ(RowText(s, 2, 2, 4), "LIST");
    ExpectBar(s, 8, PlayerName(1));
    ExpectName(s, 10, "NEW NAME");
  });
  script.Key(kEsc);
  Run(script);
  EXPECT_EQ(Record(3).name, PadField("NEW NAME", 30));
  // The two records before the edited one are compared byte for byte, and the unchanged size shows
  // that the new record replaced the old one in place.
  EXPECT_EQ(FileBytes(ScoreFile()).substr(0, 2 * 87), before.substr(0, 2 * 87));
  EXPECT_EQ(FileBytes(ScoreFile()).size(), before.size());
}

TEST_F(DataEditorTest, EveryFieldIsStoredByItsRule) {
  WritePlayers(1);
  FormScript script;
  script.Keys({kEnter, kCtrlEnd}).Type("  jo o'neil").Key(kDown);     // upper case, trimmed
  script.Key(kCtrlEnd).Type("5000").Key(kDown);                       // score
  script.Key(kCtrlEnd).Type("7").Key(kDown);                          // days played
  script.Key(kCtrlEnd).Key(kDown);                                    // an empty number is 0
  script.Type("x9").Key(kDown);                                       // digits only: "11" becomes "91"
  script.Key(kDel).Key(kDown);                                        // "1" deleted: 0
  // The typed dash does not move the cursor, so Right is needed to step over the one already
  // there. The a is refused, and 16 then replaces 15.
  script.Type("04-").Key(kRight).Type("a16").Key(kDown);              // the dashes stay in place
  script.Key(kEnd).Key(kBackspace).Type("x").Key(kHome).Type("xo~");  // marks as typed
  script.Keys({kEsc, kEsc, kEsc});
  Run(script);
  PlayerRecord r = Record(1);
  EXPECT_EQ(r.name, PadField("JO O'NEIL", 30));
  EXPECT_EQ(r.score.raw, 5000 * FixedPoints::kScale);
  EXPECT_EQ(r.daysPlayed, 7);
  EXPECT_EQ(r.handsLeft, 0);
  EXPECT_EQ(r.handsPlayed, 91);
  EXPECT_EQ(r.extraDaysToday, 0);
  EXPECT_EQ(r.lastPlayed, "04-16-2026");
  const std::string marks = Player("").dayMarks;
  // Three marks typed at the start, 27 kept and one typed at the end make up the 31.
  EXPECT_EQ(r.dayMarks, "xo~" + marks.substr(3, 27) + "x");
}

TEST_F(DataEditorTest, AScoreBeyondWhatARecordHoldsIsRefused) {
  WritePlayers(1);
  const std::string before = FileBytes(ScoreFile());
  const std::string scoreHelp = "This is the total Monthly Score. This can be any number";
  const std::string message = "Too large to store: the highest score is 922,337,203,685,477.";
  FormScript script;
  // Raw scores are points times 10000, and a signed 64-bit number ends at 9223372036854775807.
  // 922337203685477 points give 9223372036854770000 and fit; the one point more typed here would
  // give 9223372036854780000.
  script.Keys({kEnter, kDown, kCtrlEnd}).Type("922337203685478").Key(kEnter);
  script.Check([&](DoorSession& s) {
    EXPECT_NE(RowText(s, 17).find(message), std::string::npos) << RowText(s, 17);
    ExpectEditing(s, 7, 18, 13, scoreHelp);  // the same field again
    EXPECT_EQ(s.display.console.CursorCol(), 34);
  });
  script.Key(kEsc).Check([&](DoorSession& s) {  // Esc cannot leave it either
    ExpectEditing(s, 7, 18, 13, scoreHelp);
    EXPECT_EQ(FileBytes(dir.File("KESTOVAN.DAT")), before);
  });
  script.Key(kCtrlEnd).Type("922337203685477").Key(kEnter).Check([](DoorSession& s) {
    EXPECT_EQ(RowText(s, 17, 8, 64), std::string(64, ' '));  // the message is gone
    ExpectEditing(s, 8, 18, 13, "This is the total days played in the current month. You");
  });
  script.Keys({kEsc, kEsc, kEsc});
  Run(script);
  EXPECT_EQ(Record(1).score.raw, 922337203685477 * FixedPoints::kScale);
}

TEST_F(DataEditorTest, SavingAnUntouchedFormKeepsEveryByte) {
  // Values the form cannot show whole: a fraction of a point, numbers wider than their
  // two-digit fields, a name in lower case with a leading blank.
  PlayerRecord odd = Player(" bob");
  // With four decimals this is 123.4567 points, a fraction that whole points could not give back.
  odd.score = FixedPoints{1234567};
  odd.daysPlayed = 123;
  odd.handsLeft = -7;
  odd.extraDaysToday = -32768;
  odd.lastPlayed = " 3-15-2026";
  // The four bytes after the second record are too few for another one and have to survive the
  // save too.
  testing::WriteFile(ScoreFile(), Bytes(odd) + Bytes(Player("SECOND")) + "tail");
  const std::string before = FileBytes(ScoreFile());
  FormScript script;
  script.Key(kEnter).Check([](DoorSession& s) {
    EXPECT_EQ(RowText(s, 6, 34, 30), PadField("bob", 30));
    EXPECT_EQ(RowText(s, 7, 34, 15), PadField("123.4567", 15));
    EXPECT_EQ(RowText(s, 8, 34, 2), "12");
    EXPECT_EQ(RowText(s, 9, 34, 2), "-7");
  });
  // Eight steps visit every field and return to the first, so each text has passed through the
  // field editor before the save. The 12 shown for 123 must still not replace the stored number.
  for (int i = 0; i < 8; ++i) script.Key(kDown);
  script.Keys({kEsc, kEsc, kEsc});
  Run(script);
  EXPECT_EQ(FileBytes(ScoreFile()), before);
}

TEST_F(DataEditorTest, InsertModePushesTheRestRight) {
  WritePlayers(1);
  FormScript script;
  // Insert mode puts the A and a blank in front and moves the old name right. With insert off
  // again, End goes behind the last character and not to the end of the 30 columns, so the
  // exclamation mark follows directly.
  script.Key(kEnter).InsertOn(true).Type("A ").InsertOn(false).Key(kEnd).Type("!");
  script.Keys({kEsc, kEsc, kEsc});
  Run(script);
  EXPECT_EQ(Record(1).name, PadField("A PLAYER 01!", 30));
}

}  // namespace
}  // namespace kv
