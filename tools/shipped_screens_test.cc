// The screens of data/screens, compiled as the build compiles them, drawn on the local
// console: each stays on the rows and columns its caller leaves to it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "door/library_screen.h"
#include "door/output.h"
#include "door/error_trap.h"
#include "door/screen_library.h"
#include "door/testing/fake_line_session.h"
#include "platform/ansi_interpreter.h"
#include "platform/cp437.h"
#include "tools/screen_source.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/file_bytes.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The folder is read in no fixed order, which does no harm because the library is built in number
// order. Files whose names do not parse are skipped, but two files with the same number throw and
// fail every test of the fixture.
std::string CompileShippedLibrary() {
  std::vector<CompiledScreen> screens;
  for (const auto& entry : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "data" / "screens")) {
    CompiledScreen sc;
    if (!ParseScreenFileName(entry.path().string(), sc.number, sc.label)) continue;
    sc.text = CompileScreenSource(FileBytes(entry.path()));
    screens.push_back(std::move(sc));
  }
  return BuildScreenLibrary(std::move(screens));
}

// Draws the 25 rows with their numbers for a failure message. Colours are left out, so two dumps
// can look alike where the cells differ.
std::string Dump(const Console& c) {
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    out += (r < 10 ? " " : "") + std::to_string(r) + "|";
    for (int col = 1; col <= 80; ++col) out += Cp437ToUtf8(c.At(r, col).ch);
    out += "|\n";
  }
  return out;
}

using Place = std::pair<int, int>;

// Compares character and colour together, so a blank in another colour counts as a change. A cell
// redrawn just as it was does not count, which is why several tests first fill the screen with a
// character and colour of their own.
std::set<Place> Changed(const Console& before, const Console& after) {
  std::set<Place> changed;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (!(before.At(r, c) == after.At(r, c))) changed.insert({r, c});
  return changed;
}

// Blank means spaces on a black background, both ends of the range included. The foreground does
// not matter, but a space with attribute 0x1E fails, since its upper half is background 1.
bool Blank(const Console& c, int row, int from, int to) {
  for (int col = from; col <= to; ++col) {
    if (c.At(row, col).ch != ' ' || (c.At(row, col).attr >> 4) != 0) return false;
  }
  return true;
}

struct ShippedScreensTest : ::testing::Test {
  ScopedTempDir tmp_{"kv_screens"};
  fs::path dir;
  std::string lib;
  DoorSession s;

  void SetUp() override {
    dir = tmp_.Path().string();
    lib = CompileShippedLibrary();
    // The tests draw from lib in memory, but the session that plays a remote caller is given just
    // dataBaseName, so the library must be on disk as well.
    std::ofstream(dir / "KESTOVAN.SLB", std::ios::binary) << lib;
    s.config.dataBaseName = (dir / "KESTOVAN").string();
    s.display.localMode = true;
    // The longest values the configuration allows.
    s.config.bbsName = std::string(40, 'B');
    s.config.sysopName = std::string(40, 'S');
    s.config.commentLine = std::string(50, 'C');
    s.config.bbsSoftware = std::string(15, 'T');
    s.time.timeAdjustMinutes = 30;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Draws a screen step by step and fails when a character would land in column 80 (some
  // callers' terminals wrap at once there) or a line end would scroll the text window.
  void DrawChecked(int number) {
    // Follows the cursor by hand through each step, checks where it would go, and then draws the
    // step so that the console gives the true start of the next one. A fatal check leaves just
    // this helper: the calling test goes on with a screen drawn in part.
    const auto steps = DecodeScreen(ScreenTextIn(lib, number), FieldValuesOf(s));
    for (const DrawStep& step : steps) {
      int row = s.display.console.CursorRow(), col = s.display.console.CursorCol();
      if (step.kind == DrawStep::Kind::Text || step.kind == DrawStep::Kind::Field) {
        for (char ch : step.text) {
          if (ch == '\r') {
            col = 1;
          } else if (ch == '\n') {
            // Row 23 is the last of the text window, so a line end is allowed on row 22 at the
            // latest.
            ASSERT_LT(row, 23) << "a line end on row 23 scrolls the window";
            ++row;
          } else {
            // The check comes before the character is placed. One in column 79 passes and leaves
            // the cursor on 80, which is allowed as long as a line end or a move comes next.
            ASSERT_LT(col, 80) << "text reaches column 80 on row " << row << "\n" << Dump(s.display.console);
            ++col;
          }
        }
      } else if (step.kind == DrawStep::Kind::Skip) {
        // A skip of N covers the columns from col to col + N - 1: from column 70, a skip of 10
        // ends on 79 and passes, and one of 11 fails.
        ASSERT_LT(col + step.a - 1, 80) << "a skip reaches column 80";
      } else if (step.kind == DrawStep::Kind::MoveTo) {
        ASSERT_GE(step.a, 1);
        // Just the row is checked here. Text placed too far right by a move is caught when its
        // first character comes.
        ASSERT_LE(step.a, 23) << "a move into the status rows";
      }
      DrawScreenSteps(s, {step});
    }
  }
  void Show(int number, bool clearFirst) {
    if (clearFirst) PrintAtClear();
    DrawChecked(number);
  }
  // Clears the text window and must leave rows 24 and 25 as they are; the test of the status rows
  // depends on that.
  void PrintAtClear() { PrintAt(s, 1, 1, kClearScreen, kBlack, "", LineEnd::Keep); }
};

TEST_F(ShippedScreensTest, EveryScreenTheProgramShowsIsThere) {
  for (int number : {1, 3, 9, 10, 11, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 32}) {
    EXPECT_FALSE(ScreenTextIn(lib, number).empty()) << number;
  }
}

TEST_F(ShippedScreensTest, NoScreenTouchesColumn80OrTheStatusRows) {
  // The marks in the status rows are set before any screen is drawn, so they show up a clear that
  // goes too far as well as text written there.
  for (int r = 24; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) s.display.console.Set(r, c, Cell{'#', 0x70});
  for (int number = 1; number <= 32; ++number) {
    // Numbers without a screen have empty text and are passed over, so a new screen file up to
    // number 32 is covered here without a change to the test.
    if (ScreenTextIn(lib, number).empty()) continue;
    SCOPED_TRACE("screen " + std::to_string(number));
    Show(number, true);
    for (int r = 24; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.display.console.At(r, c), (Cell{'#', 0x70}));
  }
}

TEST_F(ShippedScreensTest, CallerSeesWhatTheConsoleShows) {
  // The caller's terminal, played from the bytes sent, must match the local screen cell
  // for cell: a skip, for one, only moves the caller's cursor while the console prints blanks.
  for (int number = 1; number <= 32; ++number) {
    if (ScreenTextIn(lib, number).empty()) continue;
    SCOPED_TRACE("screen " + std::to_string(number));
    // Each screen gets a new session, line and caller's console, so the bytes sent belong to this
    // screen alone and nothing left by the one before can hide a difference.
    DoorSession remote;
    remote.config.dataBaseName = s.config.dataBaseName;
    remote.config.bbsName = s.config.bbsName;
    remote.config.sysopName = s.config.sysopName;
    remote.config.commentLine = s.config.commentLine;
    remote.time.timeAdjustMinutes = 30;
    FakeLine* line = AttachFakeLine(remote);
    ShowScreen(remote, number, true);
    Console caller;
    AnsiInterpreter(caller).Feed(line->sent);
    // The comparison stops at row 23 because the two status rows belong to the local console.
    for (int r = 1; r <= 23; ++r) {
      for (int c = 1; c <= 80; ++c) {
        ASSERT_EQ(caller.At(r, c), remote.display.console.At(r, c)) << r << "," << c << "\n"
                                                                    << Dump(remote.display.console);
      }
    }
  }
}

TEST_F(ShippedScreensTest, GreetingLeavesTheQuestionRowsFree) {
  Show(1, true);
  for (int r = 18; r <= 23; ++r)
    EXPECT_TRUE(Blank(s.display.console, r, 1, 80)) << r << "\n" << Dump(s.display.console);
  // This copy is taken before the questions are drawn without a clear, so any change above row 18
  // means a question has damaged the greeting.
  const Console greeting = s.display.console;
  // Both questions after it, as a caller without colour near midnight sees them.
  Show(3, false);
  Show(9, false);
  for (const auto& [r, c] : Changed(greeting, s.display.console)) EXPECT_GE(r, 18) << r << "," << c;
  std::string row19;
  for (int c = 1; c <= 80; ++c) row19 += static_cast<char>(s.display.console.At(19, c).ch);
  // The number is the timeAdjustMinutes of SetUp put in through a field, and the blank before it
  // makes sure that no other digit stands in front.
  EXPECT_NE(row19.find(" 30 minutes"), std::string::npos) << row19;
}

TEST_F(ShippedScreensTest, QuestionsReadOnTerminalsWithoutAnsi) {
  // Colours, moves and skips all begin with ESC in a compiled screen, so text without that byte is
  // plain characters and line ends.
  for (int number : {3, 9}) EXPECT_EQ(ScreenTextIn(lib, number).find('\x1b'), std::string::npos) << number;
}

TEST_F(ShippedScreensTest, StageScreensClearTheCallersScreenThemselves) {
  // The error trap clears only the local screen before a stage screen.
  for (int number : {10, 11, 13, 15, 16, 17}) {
    const auto steps = DecodeScreen(ScreenTextIn(lib, number), FieldValuesOf(s));
    // Foreground 16 is the form a clear takes once decoded. Just colour steps may come before it,
    // since text drawn earlier would appear over the caller's old screen and then be wiped.
    auto clear = std::find(steps.begin(), steps.end(), DrawStep{DrawStep::Kind::Foreground, "", 16, 0});
    ASSERT_NE(clear, steps.end()) << number;
    for (auto it = steps.begin(); it != clear; ++it) {
      EXPECT_TRUE(it->kind == DrawStep::Kind::Foreground || it->kind == DrawStep::Kind::Background) << number;
    }
  }
}

TEST_F(ShippedScreensTest, InstructionScreensKeepToTheirRows) {
  Show(18, true);
  for (int r = 4; r <= 23; ++r) EXPECT_TRUE(Blank(s.display.console, r, 1, 80)) << r;
  // Stands in for a page of instructions, so that the prompts drawn next cannot touch its rows
  // unseen.
  for (int r = 4; r <= 21; ++r)
    for (int c = 1; c <= 80; ++c) s.display.console.Set(r, c, Cell{'x', 15});
  const Console page = s.display.console;
  Show(19, false);
  for (const auto& [r, c] : Changed(page, s.display.console)) EXPECT_EQ(r, 23) << c;
  PrintAtClear();
  const Console before = s.display.console;
  Show(20, false);
  const auto changed = Changed(before, s.display.console);
  // Without this check a screen that drew nothing would pass, because the loop below would have
  // nothing to look at.
  EXPECT_FALSE(changed.empty());
  for (const auto& [r, c] : changed) {
    EXPECT_EQ(r, 23);
    EXPECT_GE(c, 26);  // only that part of the row is cleared after the key
  }
}

TEST_F(ShippedScreensTest, CarrierLostLeavesRowOneForTheClosingLine) {
  Show(21, true);
  // Just the first 40 columns of row 1 have to be free; the screen may use the rest.
  EXPECT_TRUE(Blank(s.display.console, 1, 1, 40));
}

TEST_F(ShippedScreensTest, ChatFrameStaysInItsBoxWithEmptyWritingAreas) {
  // The filling has a coloured background, so Blank fails on it. The writing areas checked below
  // must therefore really be overwritten with black blanks, not just left alone.
  for (int r = 1; r <= 23; ++r)
    for (int c = 1; c <= 80; ++c) s.display.console.Set(r, c, Cell{'g', 0x1E});
  const Console game = s.display.console;
  Show(22, false);
  for (const auto& [r, c] : Changed(game, s.display.console)) {
    EXPECT_TRUE(r >= 6 && r <= 16 && c >= 17 && c <= 64) << r << "," << c;
  }
  // The caller's and the sysop's areas are four rows each inside the frame, and row 11, which
  // carries a label, divides them.
  for (int r : {7, 8, 9, 10, 12, 13, 14, 15}) EXPECT_TRUE(Blank(s.display.console, r, 18, 63)) << r;
  // The bytes are kept in code page 437. The labels searched for are plain ASCII, so they are
  // found without converting the frame's characters.
  auto rowText = [&](int r) {
    std::string t;
    for (int c = 17; c <= 64; ++c) t += static_cast<char>(s.display.console.At(r, c).ch);
    return t;
  };
  EXPECT_NE(rowText(6).find("Sysop"), std::string::npos);
  EXPECT_NE(rowText(11).find("Caller"), std::string::npos);
  EXPECT_NE(rowText(16).find("ESC ends chat"), std::string::npos);
}

TEST_F(ShippedScreensTest, EditorScreensLeaveThePlacesOfListFormAndHelp) {
  Show(25, true);
  for (int r = 8; r <= 17; ++r) EXPECT_TRUE(Blank(s.display.console, r, 25, 56)) << "list row " << r;
  Show(26, true);
  // The range checked starts one column early, so that a label cannot touch its value. For row 6
  // it runs from 33 to 63: one blank and then the 30 columns from 34.
  const int widths[] = {30, 15, 2, 2, 2, 2, 10, 31};  // rows 6-13, values from column 34
  for (int r = 6; r <= 13; ++r) EXPECT_TRUE(Blank(s.display.console, r, 33, 33 + widths[r - 6])) << "form row " << r;
  for (int r = 17; r <= 20; ++r) EXPECT_TRUE(Blank(s.display.console, r, 8, 71)) << "help row " << r;
  // Fills the value columns as a form in use would, up to column 64 where the widest value ends,
  // so that the save question shows up if it covers any of them.
  for (int r = 6; r <= 13; ++r)
    for (int c = 34; c <= 64; ++c) s.display.console.Set(r, c, Cell{'v', 14});
  const Console form = s.display.console;
  Show(27, false);
  for (const auto& [r, c] : Changed(form, s.display.console)) {
    EXPECT_TRUE(r == 14 || r == 15 || r == 23) << "the save question covers " << r << "," << c;
  }
}

TEST_F(ShippedScreensTest, SetupLabelsEndBeforeEveryField) {
  struct Field {
    int row, col, width;
  } fields[] = {{2, 21, 40}, {3, 21, 40}, {4, 21, 1},  {4, 38, 16}, {4, 70, 1},
                {5, 30, 15}, {5, 62, 12}, {6, 32, 40}, {7, 32, 40}, {8, 32, 40},
                {9, 32, 2},  {9, 70, 2},  {10, 34, 2}, {11, 22, 50}};
  Show(32, true);
  for (const auto& f : fields) {
    // Starts at the blank before the field and ends on its last column: the field at column 21
    // with width 40 is checked from 20 to 60. Just the characters count, so a field may have a
    // coloured background.
    for (int c = f.col - 1; c < f.col + f.width; ++c) {
      EXPECT_EQ(s.display.console.At(f.row, c).ch, ' ') << "field at " << f.row << "," << f.col << ", column " << c
                                                 << "\n" << Dump(s.display.console);
    }
  }
  for (int r = 15; r <= 22; ++r) EXPECT_TRUE(Blank(s.display.console, r, 3, 78)) << "prompt row " << r;
  // Bytes 18 and 19 in hex are the up and down arrows of code page 437. They are compared as raw
  // bytes, since the console stores the character and does not act on it.
  const std::string legend = "[\x18] Up   [\x19] Down   [DEL] Delete   [ESC] Quit";
  for (size_t i = 0; i < legend.size(); ++i) {
    const Cell cell = s.display.console.At(13, 18 + static_cast<int>(i));
    EXPECT_EQ(cell.ch, static_cast<uint8_t>(legend[i])) << i;
    // The attribute is foreground plus 16 times background: white on red gives 15 + 64 = 79.
    EXPECT_EQ(cell.attr, 15 + 16 * 4) << i;
  }
}

}  // namespace
}  // namespace kv
