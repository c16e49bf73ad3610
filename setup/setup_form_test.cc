/*
 * Plays scripted keys into the setup form and checks the screen, the cursor, the pauses and the
 * bytes written. A script lists keys and checks in order, and a check sees the screen as the steps
 * before it left it. The fixture gives each test a directory with a small screen library, and Run
 * expects both the thrown exit and a script used up to its end. Several tests start from the same
 * existing file and compare the whole result, which covers line order and line ends too.
 */
#include "setup/setup_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/session_end.h"
#include "editor/testing/form_script.h"
#include "records/player_record.h"
#include "setup/setup_fields.h"

namespace kv {
namespace {

using namespace formkey;
using testing::AttrAt;
using testing::FormScript;
using testing::RowText;

// Colour bytes hold the background in the high half and the foreground in the low one, so 0x4F is
// 15 on 4.
constexpr uint8_t kFieldAttr = 0x40;    // 0 on 4
constexpr uint8_t kEditAttr = 0x70;     // 0 on 7
constexpr uint8_t kQuestionAttr = 0x4F;  // 15 on 4

// Repeated here because the form's own strings are private to its source file; a change of wording
// there has to be made here too.
const char kQuestion[] = "   Save configuration file [Y]es / [N]o ?    ";
const char kLegend[] = "[\x18] Up   [\x19] Down   [DEL] Delete   [ESC] Quit";

// In file order, which is not form order: port, Multi-Node, BBS name, sysop, drop file, its path,
// log, two bulletins, BBS software, comment, hands, extra days, start day. The log line says NOLOG
// where the form shows N.
const char kExisting[] =
    "2\r\nY\r\nThe Old BBS\r\nOld Sysop\r\nDOOR.SYS\r\n/bbs/node1/\r\nNOLOG\r\n/bbs/b.asc\r\n/bbs/b.ans\r\n"
    "Synchronet\r\nOld comment\r\n15\r\n2\r\n31\r\n";

// The field's text on the screen, as wide as the field.
std::string Shown(const DoorSession& s, int field) {
  const SetupField& f = kSetupFields[static_cast<size_t>(field - 1)];
  return RowText(s, f.row, f.col, f.width);
}

// Compares the full width of the field, so leftovers of a longer earlier value fail as well.
void ExpectShown(const DoorSession& s, int field, const std::string& text) {
  const SetupField& f = kSetupFields[static_cast<size_t>(field - 1)];
  EXPECT_EQ(Shown(s, field), PadField(text, static_cast<size_t>(f.width))) << "field " << field;
}

// The field being edited is known by its colour, which must cover all its columns, the blank ones
// after the text included.
void ExpectEditing(const DoorSession& s, int field) {
  const SetupField& f = kSetupFields[static_cast<size_t>(field - 1)];
  for (int col = f.col; col < f.col + f.width; ++col) EXPECT_EQ(AttrAt(s, f.row, col), kEditAttr) << "field " << field;
}

class SetupFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseDirectory(s, dir);
    // The only screen in this library prints its title in row 1, so the rows further down hold
    // just what the form itself printed.
    testing::WriteFile(dir.File("KESTOVAN.SLB"), testing::ScreenLibrary({{32, "\x1bP\x01\x01SETUP FORM"}}));
  }

  void Run(const std::string& fileName, FormScript& script) {
    EXPECT_THROW(RunSetupWith(s, fileName, script.Io()), ProgramExit);
    // A key or check left over means that the form ended too early, which the thrown exit alone
    // would not show.
    EXPECT_TRUE(script.Finished());
  }

  DoorSession s;
  testing::TempDir dir;
};

// Walks through all fourteen fields once. The answers are typed in short form, so the file also
// proves the rules: y becomes Y or LOG, and 12 becomes Synchronet.
TEST_F(SetupFormTest, ANewFileIsFilledInAndWrittenExactly) {
  const std::string path = dir.File("NODE2.CFG");
  FormScript script;
  // Runs during the pause for the notice, before the first edit, so field 1 still has the same
  // colour as the others.
  script.AtPause([](DoorSession& s) {
    EXPECT_EQ(RowText(s, 1, 1, 10), "SETUP FORM");
    EXPECT_EQ(RowText(s, 18, 17, 46), "Configuration File Not Found, Editing New File");
    for (int f = 1; f <= 14; ++f) {
      ExpectShown(s, f, "");
      EXPECT_EQ(AttrAt(s, kSetupFields[f - 1].row, kSetupFields[f - 1].col), kFieldAttr) << f;
    }
  });
  script.Check([](DoorSession& s) {
    ExpectEditing(s, 1);
    EXPECT_EQ(RowText(s, 16, 19, 45), "Enter the name of your Bulletin Board System.");
    // The notice made way for the prompt.
    EXPECT_EQ(RowText(s, 18, 3, 76), PadField(std::string(24, ' ') + "ie. ZEB Software Support BBS", 76));
  });
  script.Type("My BBS").Key(kEnter);
  script.Type("Dana Moss").Key(kEnter);
  script.Type("y").Key(kEnter);
  script.Check([](DoorSession& s) {  // the help texts speak of Linux lines and BBS packages
    ExpectEditing(s, 4);
    EXPECT_EQ(RowText(s, 15, 8, 65), "Doors on standard input and output (started with the word FOSSIL)");
    EXPECT_EQ(RowText(s, 18, 8, 66), "For a serial line enter 1, 2, 3 or 4 for /dev/ttyS0 to /dev/ttyS3,");
  });
  script.Type("1").Key(kEnter);
  script.Type("y").Key(kEnter);
  script.Check([](DoorSession& s) {
    ExpectEditing(s, 6);
    EXPECT_EQ(RowText(s, 19, 5, 66), "[16] PowerBBS  [17] Powerboard   [18] Renegade     (1-18: for DOS)");
    EXPECT_EQ(RowText(s, 20, 5, 65), "Linux: [19] Synchronet  [20] Mystic   [21] ENiGMA\xAB  [22] Talisman");
    EXPECT_EQ(RowText(s, 21, 5, 36), "       [23] WWIV 5      [24] Magicka");
  });
  script.Type("12").Key(kEnter);
  // Leaving field 6 changes two fields at once: the number turns into the package name, and field
  // 7 gets a proposed drop file. The path in field 8 stays empty.
  script.Check([](DoorSession& s) {
    ExpectShown(s, 3, "Y");
    ExpectShown(s, 6, "Synchronet");
    ExpectShown(s, 7, "DOOR.SYS");
    ExpectShown(s, 8, "");
    ExpectEditing(s, 7);
    EXPECT_EQ(RowText(s, 21, 7, 68), "[6] DOOR32.SYS (Mystic, Synchronet, ENiGMA\xAB; stdio and socket doors)");
  });
  script.Key(kEnter);  // the proposed drop file stands
  script.Check([](DoorSession& s) {
    ExpectEditing(s, 8);
    EXPECT_EQ(RowText(s, 19, 5, 72), "ie. /bbs/node%NODE%/ with Multi-Node 'Y' and the BBS setting NODE to the");
  });
  script.Key(kEnter);  // an empty drop-file path
  script.Type("/bbs/bull/kv99.asc").Key(kEnter);
  script.Check([](DoorSession& s) {  // the ANSI name is proposed, the cursor after the full stop
    ExpectShown(s, 10, "/bbs/bull/kv99.");
    ExpectEditing(s, 10);
    EXPECT_EQ(RowText(s, 19, 25, 24), "ie. /bbs/text/kpoker.asc");
    EXPECT_EQ(s.display.console.CursorRow(), 8);
    // The proposal is 15 characters long and the field starts at column 32, so the cursor stands
    // on column 47, the first free one.
    EXPECT_EQ(s.display.console.CursorCol(), 32 + 15);
  });
  script.Type("ans").Key(kEnter);
  script.Type("15").Key(kEnter);
  script.Type("2").Key(kEnter);
  script.Type("31").Key(kEnter);
  script.Check([](DoorSession& s) { EXPECT_EQ(s.display.console.CursorCol(), 22); });  // back at the first character
  script.Type("Dedicated to you").Key(kEsc);
  script.Check([](DoorSession& s) {
    EXPECT_EQ(RowText(s, 13, 18, 45), kQuestion);
    EXPECT_EQ(AttrAt(s, 13, 18), kQuestionAttr);
    for (int row = 15; row <= 22; ++row) EXPECT_EQ(RowText(s, row, 3, 76), std::string(76, ' ')) << row;
  });
  script.Key('x').Key(kEnter).Key('y');  // other keys are ignored
  // This second pause comes after the write, while both messages are still on the screen.
  script.AtPause([&](DoorSession& s) {
    std::string writing = "Writing " + path + " configuration file for Kestovan Poker...";
    int col = 40 - static_cast<int>(writing.size()) / 2;
    EXPECT_EQ(RowText(s, 18, col, static_cast<int>(writing.size())), writing);
    EXPECT_EQ(RowText(s, 19, 26, 27), "Configuration file written.");
    EXPECT_EQ(RowText(s, 13, 18, 41), std::string(41, ' '));
  });
  Run(path, script);

  EXPECT_EQ(FileBytes(path),
            "1\r\nY\r\nMy BBS\r\nDana Moss\r\nDOOR.SYS\r\n/\r\nLOG\r\n/bbs/bull/kv99.asc\r\n/bbs/bull/kv99.ans\r\n"
            "Synchronet\r\nDedicated to you\r\n15\r\n2\r\n31\r\n");
  // One pause for the notice of the missing file and one after the write, three seconds each.
  EXPECT_EQ(script.Pauses(), (std::vector<double>{3, 3}));
  const char* rule = "  ===---===---===---===---===---===---===---===---===---===---===---===---===";
  EXPECT_EQ(RowText(s, 1, 1, 77), rule);
  EXPECT_EQ(RowText(s, 2, 1, 75), "    NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE!");
  EXPECT_EQ(RowText(s, 3, 1, 77), rule);
  // One file serves every node through %NODE% in the drop-file path.
  EXPECT_EQ(RowText(s, 6, 1, 71), "       With Multi-Node 'Y' this one file serves every node: the path to");
  EXPECT_EQ(RowText(s, 7, 1, 74), "       the caller file names the node with %NODE%, as in /bbs/node%NODE%/,");
  EXPECT_EQ(RowText(s, 8, 1, 74), "       and the BBS sets NODE to the node's number when it starts the door.");
  EXPECT_EQ(RowText(s, 9, 1, 77), rule);
  // The closing note is nine lines long, so row 10 is the first blank one.
  EXPECT_EQ(RowText(s, 10), std::string(80, ' '));
  EXPECT_EQ(AttrAt(s, 1, 3), 0x07);
}

TEST_F(SetupFormTest, AnExistingFileIsShownAndNoLeavesItAlone) {
  const std::string path = dir.File("KESTOVAN.CFG");
  testing::WriteFile(path, kExisting);
  FormScript script;
  script.Check([](DoorSession& s) {
    const char* want[14] = {"The Old BBS", "Old Sysop", "Y", "2", "N", "Synchronet", "DOOR.SYS",
                            "/bbs/node1/", "/bbs/b.asc", "/bbs/b.ans", "15", "2", "31", "Old comment"};
    // Field 1 stays out of the loop because it is being edited and so has the other colour.
    for (int f = 2; f <= 14; ++f) {
      ExpectShown(s, f, want[f - 1]);
      EXPECT_EQ(AttrAt(s, kSetupFields[f - 1].row, kSetupFields[f - 1].col), kFieldAttr) << f;
    }
    EXPECT_EQ(Shown(s, 1), PadField(want[0], 40));
    ExpectEditing(s, 1);
  });
  // The new name is already in the form when Esc ends the edit; the answer n must still leave the
  // file byte for byte as it was.
  script.Type("A New Name").Keys({kEsc, 'n'});
  Run("  " + path + "  ", script);  // blanks around the name are dropped
  EXPECT_EQ(FileBytes(path), kExisting);
  // An existing file brings no notice, and without a write there is no closing pause.
  EXPECT_TRUE(script.Pauses().empty());
  EXPECT_EQ(RowText(s, 4), std::string(80, ' '));  // the screen is cleared
}

TEST_F(SetupFormTest, WithoutANameTheGamesOwnFileIsWritten) {
  FormScript script;
  script.Keys({kEsc, 'Y'});
  Run("", script);
  EXPECT_EQ(FileBytes(dir.File("KESTOVAN.CFG")),
            "\r\n\r\n\r\n\r\n\r\n/\r\nNOLOG\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

// Moves to and fro between fields 6 to 8, because Up and Down must apply the rules just as Enter
// does.
TEST_F(SetupFormTest, BbsAndDropFileNumbers) {
  const std::string path = dir.File("KESTOVAN.CFG");
  testing::WriteFile(path, kExisting);
  FormScript script;
  for (int i = 0; i < 5; ++i) script.Key(kDown);
  // With the cursor on the first character, Ctrl-End empties the field before the number is typed.
  // Number 1 also brings a path of its own, which replaces /bbs/node1/.
  script.Key(kCtrlEnd).Type("1").Key(kEnter).Check([](DoorSession& s) {
    ExpectShown(s, 6, "Wildcat");
    ExpectShown(s, 7, "DOOR.SYS");
    ExpectShown(s, 8, "C:\\WC30\\WCWORK\\NODE1\\");
  });
  // Number 20 changes the drop file but proposes no path, so the one from number 1 stays.
  script.Key(kUp).Key(kCtrlEnd).Type("20").Key(kDown).Check([](DoorSession& s) {
    ExpectShown(s, 6, "Mystic");  // a Linux package
    ExpectShown(s, 7, "DOOR32.SYS");
    ExpectShown(s, 8, "C:\\WC30\\WCWORK\\NODE1\\");
  });
  script.Key(kUp).Key(kCtrlEnd).Type("25").Key(kDown).Check([](DoorSession& s) {
    ExpectShown(s, 6, "25");  // not a listed package: a name as typed
    ExpectShown(s, 7, "DOOR32.SYS");
  });
  // Field 7 has a list of its own, in which 6 gives back the name just deleted. Down leads on to
  // field 8, hence the Up before the next number.
  script.Key(kCtrlEnd).Type("6").Key(kDown).Check([](DoorSession& s) { ExpectShown(s, 7, "DOOR32.SYS"); });
  script.Key(kUp);
  script.Key(kCtrlEnd).Type("3").Key(kDown).Check([](DoorSession& s) { ExpectShown(s, 7, "SFDOORS.DAT"); });
  // 12 is on the list of BBS packages but not on that of drop files, so it stays as typed.
  script.Key(kUp).Key(kCtrlEnd).Type("12").Key(kDown).Check([](DoorSession& s) { ExpectShown(s, 7, "12"); });
  script.Key(kUp).Key(kCtrlEnd).Type("5").Key(kF1).Check([](DoorSession& s) {
    ExpectShown(s, 7, "5");  // a key that keeps the field applies no rule
    ExpectEditing(s, 7);
  });
  // Esc applies the rule that F1 did not, so the 5 reaches the file as CHAIN.TXT.
  script.Keys({kEsc, 'Y'});
  Run(path, script);
  EXPECT_EQ(FileBytes(path),
            "2\r\nY\r\nThe Old BBS\r\nOld Sysop\r\nCHAIN.TXT\r\nC:\\WC30\\WCWORK\\NODE1\\\r\nNOLOG\r\n/bbs/b.asc\r\n"
            "/bbs/b.ans\r\n25\r\nOld comment\r\n15\r\n2\r\n31\r\n");
}

TEST_F(SetupFormTest, FieldsWrapAndEscEscShowsTheLegend) {
  const std::string path = dir.File("KESTOVAN.CFG");
  testing::WriteFile(path, kExisting);
  FormScript script;
  // Up from field 1 goes round to field 14, and Down from there comes back to field 1.
  script.Key(kUp).Check([](DoorSession& s) {
    ExpectEditing(s, 14);
    EXPECT_EQ(RowText(s, 16, 27, 25), "50 Character Comment Line");
  });
  script.Key(kDown).Check([](DoorSession& s) {
    ExpectEditing(s, 1);
    EXPECT_EQ(RowText(s, 16, 19, 45), "Enter the name of your Bulletin Board System.");
    EXPECT_EQ(RowText(s, 16, 64, 8), std::string(8, ' '));  // the comment prompt is gone
  });
  // Two steps lead to field 3. The first Esc opens the question and the second closes it, which
  // prints the legend in its place.
  script.Keys({kDown, kDown, kEsc, kEsc}).Check([](DoorSession& s) {
    EXPECT_EQ(RowText(s, 13, 18, 45), kLegend);
    EXPECT_EQ(AttrAt(s, 13, 18), kQuestionAttr);
    ExpectEditing(s, 3);  // the same field again, with its prompt
    EXPECT_EQ(RowText(s, 15, 10, 61), "This Door Game fully supports file sharing and record locking");
  });
  script.Keys({kEsc, 'N'});
  Run(path, script);
  EXPECT_EQ(FileBytes(path), kExisting);
}

// Visiting a field must not cut its line: the form steps into the long path, leaves it with Down
// and saves, and the file has to come out the same to the byte.
TEST_F(SetupFormTest, LinesLongerThanTheirFieldsSurviveUntouched) {
  const std::string path = dir.File("KESTOVAN.CFG");
  std::string longPath = "/home/sysop/bbs/doors/kestovan/bulletins/kv99.asc";
  std::string config = kExisting;
  // Swaps the 10 characters of the first bulletin path for one of 49, nine more than field 9 can
  // show.
  config.replace(config.find("/bbs/b.asc"), 10, longPath);
  testing::WriteFile(path, config);
  FormScript script;
  for (int i = 0; i < 8; ++i) script.Key(kDown);
  script.Check([&](DoorSession& s) {
    ExpectShown(s, 9, longPath.substr(0, 40));
    EXPECT_EQ(RowText(s, 21, 4, 74), PadField("Line 8 of the file is 49 characters long: kept whole unless changed here.", 74));
  });
  script.Keys({kDown, kEsc, 'Y'});
  Run(path, script);
  EXPECT_EQ(FileBytes(path), config);
}

// A path typed past the end of its field is cut where the field ends, and the form says so
// (and where a longer one goes) at once; a short field of numbers says nothing.
TEST_F(SetupFormTest, APathTypedPastItsFieldIsToldOf) {
  const std::string path = dir.File("KESTOVAN.CFG");
  testing::WriteFile(path, kExisting);
  const std::string note = PadField("Only 40 characters fit here: write a longer line 6 into the file by hand.", 74);
  FormScript script;
  for (int i = 0; i < 7; ++i) script.Key(kDown);
  // Exactly 40 characters fill field 8 without a note; the slash after them is the first that
  // finds no room.
  script.Key(kCtrlEnd).Type(std::string(40, 'x'));
  script.Check([](DoorSession& s) { EXPECT_EQ(RowText(s, 21, 4, 74), std::string(74, ' ')); });
  script.Type("/");
  script.Check([&](DoorSession& s) { EXPECT_EQ(RowText(s, 21, 4, 74), note); });
  // The third digit finds no room either, but a field this narrow gets no note, and the earlier
  // one went when the prompt changed.
  script.Keys({kDown, kDown, kDown}).Type("150");  // field 11, two digits
  script.Check([](DoorSession& s) { EXPECT_EQ(RowText(s, 21, 4, 74), std::string(74, ' ')); });
  script.Keys({kEsc, 'Y'});
  Run(path, script);
  // The slash here is not the typed one, which was dropped, but the one added to a path that lacks
  // it. The line is therefore 41 characters long, one more than the field.
  EXPECT_NE(FileBytes(path).find("\r\n" + std::string(40, 'x') + "/\r\n"), std::string::npos) << FileBytes(path);
}

// The file has eleven lines. Loading fails before the first key is asked for, so the script stays
// empty and the file must be unchanged.
TEST_F(SetupFormTest, AFileOfFewerThanFourteenLinesIsAnError) {
  const std::string path = dir.File("KESTOVAN.CFG");
  const std::string shortFile = "1\r\nN\r\nBBS\r\nSysop\r\nDOOR.SYS\r\n/bbs/\r\nLOG\r\na\r\nb\r\nc\r\nd\r\n";
  testing::WriteFile(path, shortFile);
  // The form has to reset this stage itself; otherwise the failure would lead to the usage screen
  // and not to the numbered report looked for below.
  s.errorStage = ErrorStage::Usage;  // as the start-up leaves it
  FormScript script;
  Run(path, script);
  EXPECT_EQ(FileBytes(path), shortFile);
  EXPECT_NE(FileBytes(dir.File("KESTOVAN.ERR")).find("ERROR 62"), std::string::npos);
}

}  // namespace
}  // namespace kv
