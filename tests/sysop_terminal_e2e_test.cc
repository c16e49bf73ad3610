// The sysop's own terminal through the real program: a local session on the program's
// terminal also with FOSSIL, the terminal left as it was found after every kind of run, a
// terminal smaller than 80 x 25, and what reaches the console before a file is written.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

const std::string kBlankRow(80, ' ');

class SysopTerminalE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built yet";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    dir.WriteConfig();
  }

  // Keys for the greeting and the title's pause until the main menu shows.
  static ::testing::AssertionResult SysopToMenu(DoorProcess& door) {
    auto greeted = door.WaitForText(Screen::Console, "Baud: Local");
    if (!greeted) return greeted;
    auto last = Clock::now() - 1s;
    return door.WaitUntil(
        [&] {
          if (door.Contains(Screen::Console, "[4] Quit Before Playing")) return true;
          if (Clock::now() - last > 500ms) {
            door.SendSysop(" ");
            last = Clock::now();
          }
          return false;
        },
        "the main menu", Scaled(Timeout(30000)));
  }

  // After the program ended: the cursor shown at the start of the row below the last row
  // that shows anything (wantRow, when given), everything below blank (no status bar), the
  // modes as they were.
  static void ExpectLeftAsFound(DoorProcess& door, int wantRow = 0) {
    if (wantRow == 0) {
      wantRow = 1;
      for (int row = 25; row >= 1; --row) {
        if (door.RowText(Screen::Console, row) != kBlankRow) {
          wantRow = row + 1;
          break;
        }
      }
      EXPECT_LE(wantRow, 24) << door.Dump();
    }
    const CursorInfo cursor = door.Cursor(Screen::Console);
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, wantRow) << door.Dump();
    EXPECT_EQ(cursor.col, 1);
    if (wantRow > 1) {
      EXPECT_NE(door.RowText(Screen::Console, wantRow - 1), kBlankRow) << door.Dump();
    }
    for (int row = wantRow; row <= 25; ++row) {
      EXPECT_EQ(door.RowText(Screen::Console, row), kBlankRow) << "row " << row << "\n" << door.Dump();
    }
    const auto modes = door.TtyModes(Screen::Console);
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(modes->c_lflag & ICANON);
    EXPECT_TRUE(modes->c_lflag & ECHO);
  }

  GameDir dir;
};

// No line is opened (LOCAL, or a DOOR.SYS whose line 1 is COM0:, a local caller): the
// program's own terminal is the console, also with FOSSIL, and without KESTOVAN_CONSOLE.
TEST_F(SysopTerminalE2eTest, LocalSessionWithFossilUsesTheProgramsTerminal) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool localCallerInDoorSys;
    const char* user;
  };
  const Case cases[] = {
      {"LOCAL FOSSIL", {"LOCAL", "FOSSIL"}, false, "User: [SAM SYSOP"},
      {"FOSSIL, DOOR.SYS COM0:", {"FOSSIL"}, true, "User: [JOHN SMITH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir game;
    game.WriteConfig();
    if (c.localCallerInDoorSys) {
      auto lines = DoorSysLines();
      SetLine(lines, 1, "COM0:");
      game.WriteDropFile("DOOR.SYS", lines);
    }
    DoorProcess door(game, {.line = LineKind::Local, .args = c.args, .fakeTime = kFakeStart, .consoleEnv = false});
    ASSERT_TRUE(door.WaitForText(Screen::Console, "Press Any Key to continue"));
    EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 24, 2, "Baud: Local F"));
    EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 25, 2, c.user));
    // The sysop's keys are read: F10 ends the session at once.
    door.SendSysop(keys::kF10);
    ASSERT_TRUE(door.WaitForText(Screen::Console, "* Sysop Forcing You Back To BBS *"));
    ASSERT_TRUE(door.Exits(0));
    ExpectLeftAsFound(door);  // below the greeting, which the message covers in part
    auto log = game.ReadLogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Sysop"), std::string::npos) << log.back();
  }
}

// Every kind of run on the sysop's terminal leaves it as it was found.
TEST_F(SysopTerminalE2eTest, EveryRunLeavesTheTerminalAsFound) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(DoorProcess&)> drive;
    int wantRow;  // the row below the last one shown
  };
  DatRecord player;
  player.name = "PLAYER ONE";
  player.scoreRaw = 1000 * 10000;
  player.lastPlayed = "03-14-2026";
  player.dayMarks = std::string(31, 'O');
  const Case cases[] = {
      {"a local game quit at the menu", {"LOCAL"},
       [](DoorProcess& door) {
         ASSERT_TRUE(SysopToMenu(door));
         door.SendSysop("4");
         ASSERT_TRUE(door.WaitForText(Screen::Console, "quit before you play?"));
         door.SendSysop("y");
         ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 5, 1, "Please Wait..."));
       },
       6},
      {"F10 in a local game", {"LOCAL"},
       [](DoorProcess& door) {
         ASSERT_TRUE(SysopToMenu(door));
         door.SendSysop(keys::kF10);
       },
       0},
      {"the data editor", {"EDIT"},
       [](DoorProcess& door) {
         ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 8, 26, "PLAYER ONE"));
         door.SendSysop(keys::kEsc);
       },
       1},
      {"the setup form, saved", {"SETUP"},
       [](DoorProcess& door) {
         ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 16, 19, "Enter the name of your Bulletin Board System."));
         door.SendSysop(keys::kEsc);
         ASSERT_TRUE(door.WaitForText(Screen::Console, "Save configuration file [Y]es / [N]o ?"));
         door.SendSysop("y");
         ASSERT_TRUE(door.WaitForText(Screen::Console, "    NOTE! NOTE! NOTE!", Scaled(10s)));
       },
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir game;
    game.WriteConfig();
    game.WriteDat({player});
    DoorProcess door(game, {.line = LineKind::Local, .args = c.args, .fakeTime = kFakeStart});
    c.drive(door);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(door.Exits(0, Scaled(10s)));
    ExpectLeftAsFound(door, c.wantRow);
  }
}

// 80 x 24 (the usual default) and smaller: a note on standard error, the game still works
// and the status line is on the bottom row instead of being overwritten.
TEST_F(SysopTerminalE2eTest, ASmallTerminalIsNotedAndKeepsTheStatusLine) {
  struct Case {
    int rows, cols;
    const char* note;
  };
  const Case cases[] = {
      {24, 80, "kestovan: this terminal is 80 x 24, the console needs 80 x 25: the function-key row (25) is not shown"},
      {20, 80, "game rows 20 to 23 and the function-key row are not shown, the status line is on the bottom row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    DoorProcess door(dir, {.line = LineKind::Local,
                           .args = {"LOCAL"},
                           .fakeTime = kFakeStart,
                           .consoleRows = c.rows,
                           .consoleCols = c.cols});
    ASSERT_TRUE(door.WaitForTextAt(Screen::Console, c.rows, 2, "Baud: Local"));
    ASSERT_TRUE(door.WaitForText(Screen::Console, "Copyright (c)"));  // the greeting is drawn
    EXPECT_TRUE(door.WaitForTextAt(Screen::Console, c.rows, 72, "Time:"));
    EXPECT_FALSE(door.Contains(Screen::Console, "[F10]=BBS"));
    for (int row = c.rows + 1; row <= 25; ++row) EXPECT_EQ(door.RowText(Screen::Console, row), kBlankRow);
    EXPECT_NE(door.Stderr().find(c.note), std::string::npos) << door.Stderr();
    // Still a working game: to the menu and out.
    ASSERT_TRUE(SysopToMenu(door));
    EXPECT_TRUE(door.WaitForTextAt(Screen::Console, c.rows, 2, "Baud: Local"));
    door.SendSysop("4");
    ASSERT_TRUE(door.WaitForText(Screen::Console, "quit before you play?"));
    door.SendSysop("y");
    ASSERT_TRUE(door.Exits(0));
    EXPECT_EQ(door.Cursor(Screen::Console).row, 6);
    for (int row = 6; row <= 25; ++row) EXPECT_EQ(door.RowText(Screen::Console, row), kBlankRow);
  }
}

// A full-size terminal gets no note.
TEST_F(SysopTerminalE2eTest, AFullSizeTerminalGetsNoNote) {
  DoorProcess door(dir, {.line = LineKind::Local, .args = {"LOCAL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(door.WaitForText(Screen::Console, "Press Any Key to continue"));
  door.SendSysop(keys::kF10);
  ASSERT_TRUE(door.Exits(0));
  EXPECT_EQ(door.Stderr().find("this terminal is"), std::string::npos) << door.Stderr();
}

}  // namespace
}  // namespace kv::e2e
