/*
 * Plays the main menu, the quit questions and the game-over prompt against a scripted caller. A
 * test queues keys on `line`, many held back until a condition on the screen is met, and then
 * calls the screen function, which runs on those keys to its result. Results are checked on two
 * sides: the cells of the display through Shows and Fg, and the bytes for the caller in
 * line->sent. Whatever exists only while the function runs must be recorded inside a condition.
 */
#include "game/menus.h"

#include <gtest/gtest.h>

#include "game/testing/game_test_support.h"
#include "platform/testing/golden_screen.h"

namespace kv {
namespace {

using testing_support::GameTest;

// What a caller would see of some bytes: the text without escape sequences.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Skips from ESC to the first letter, and the loop's own ++i then steps over that letter:
    // "\x1b[2JHi" gives "Hi". A sequence cut off before its letter takes the rest of the bytes
    // with it.
    if (bytes[i] == 27) {
      while (i < bytes.size() && !isalpha(static_cast<unsigned char>(bytes[i]))) ++i;
      continue;
    }
    out.push_back(bytes[i]);
  }
  return out;
}

// A stalled script becomes a test failure with a screen dump. The Close returned then is only a
// filler: a test that expects Close still fails.
struct MenuTest : GameTest {
  Screen Menu() {
    try {
      return MainMenu(s, g);
    } catch (const ScriptStalled& e) {
      ADD_FAILURE() << e.what() << "\n" << ScreenDump();
      return Screen::Close;
    }
  }
};

// Every cell of the menu box, characters and colours, against the golden screen.
TEST_F(MenuTest, TheMenuBoxMatchesTheGoldenScreen) {
  s.display.localMode = true;
  DrawMainMenu(s);
  EXPECT_TRUE(MatchesGoldenScreen(s.display.console, "game/testing/main_menu.golden"));
  for (const auto& row : MenuBanner()) EXPECT_EQ(row.size(), 34u);
}

TEST_F(MenuTest, OtherKeysChangeNothingAndTheToggleRedraws) {
  size_t sentBeforeX = 0;
  line->When("the menu", [&] {
    bool up = Shows(16, 33, "Make Selection ");
    // Taken in the condition because the test body has no control until Menu() returns.
    sentBeforeX = line->sent.size();
    return up;
  }, "x");
  size_t sentAfterX = 0;
  line->When("the key after x", [&] {
    sentAfterX = line->sent.size();
    return true;
  }, "5");
  // Starts at a mode the test does not expect, so the Mono check below also fails if the step
  // never ran.
  GraphicsMode modeAfterFirst = GraphicsMode::Plain;
  line->When("the redrawn menu", [&] {
    modeAfterFirst = s.display.graphicsMode;
    return Shows(16, 33, "Make Selection ");
  }, "5");
  size_t opened = 0;
  line->When("the menu in colour again", [&] {
    opened = line->sent.size();
    return s.display.graphicsMode == GraphicsMode::Colour;
  }, "1");
  EXPECT_EQ(Menu(), Screen::Lookup);
  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_EQ(Visible(line->sent.substr(sentBeforeX, sentAfterX - sentBeforeX)), "");  // "x" drew nothing
  EXPECT_EQ(modeAfterFirst, GraphicsMode::Mono);
  EXPECT_EQ(s.display.graphicsMode, GraphicsMode::Colour);
  // The opening effect is the local screen's own: the caller gets nothing after "1".
  EXPECT_EQ(Visible(line->sent.substr(opened)), "");
  for (int r = 5; r <= 18; ++r) EXPECT_TRUE(Shows(r, 21, std::string(39, ' '))) << r;
  size_t clears = 0;
  // Three clears fit the first drawing and one for each "5"; a redraw on "x" would make a fourth.
  for (size_t at = line->sent.find("\x1b[2J"); at != std::string::npos; at = line->sent.find("\x1b[2J", at + 1)) ++clears;
  EXPECT_EQ(clears, 3u);
}

TEST_F(MenuTest, NoToTheQuitQuestionRedrawsTheMenu) {
  WhenShown(16, 33, "Make Selection ", "4");
  bool question = false;
  line->When("the quit question", [&] {
    // Recorded here because the redrawn menu later covers the question.
    question = Shows(11, 30, "Do you really want to") && Shows(12, 30, "quit before you play?") &&
               Shows(14, 30, "Choose [Y]es or [N]o ") && Shows(13, 29, std::string(23, ' ')) &&
               Shows(15, 29, std::string(23, ' ')) && Fg(11, 30) == 15;
    return Shows(14, 30, "Choose [Y]es or [N]o ");
  }, "7");  // a digit is not taken by this question
  WhenShown(14, 30, "Choose [Y]es or [N]o ", "n");
  // The question's text lay over this row from column 30, so the whole entry shows only after a
  // redraw.
  WhenShown(11, 29, "[1] Play Kestovan Poker", "1");
  EXPECT_EQ(Menu(), Screen::Lookup);
  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_TRUE(question);
}

TEST_F(MenuTest, QuittingBeforePlayingWritesNothing) {
  WhenShown(16, 33, "Make Selection ", "4");
  WhenShown(14, 30, "Choose [Y]es or [N]o ", "Y");
  EXPECT_EQ(Menu(), Screen::Close);
  EXPECT_EQ(s.exitReason, ExitReason::QuitBeforePlaying);
  EXPECT_FALSE(Exists(g.files.scoreFile));
  EXPECT_FALSE(Exists(g.files.championFile));
}

TEST_F(MenuTest, QuitGameQuestion) {
  line->Type("xN");
  EXPECT_FALSE(ConfirmQuitGame(s));
  EXPECT_TRUE(Shows(21, 37, std::string(44, ' ')));
  // The text goes out with blanks for the two letters, which are then drawn in their own colour: Y
  // at 48 + 11 = 59, N at 48 + 19 = 67.
  EXPECT_NE(line->sent.find("\x1b[21;48HQuit Game [ ]es / [ ]o"), std::string::npos);
  line->Type("7y");
  EXPECT_TRUE(ConfirmQuitGame(s));
  EXPECT_TRUE(Shows(21, 48, "Quit Game [Y]es / [N]o"));
  EXPECT_EQ(Fg(21, 48), 14);
  EXPECT_EQ(Fg(21, 59), 15);
  EXPECT_EQ(Fg(21, 67), 15);
}

TEST_F(MenuTest, GameOverEndsNormallyEitherWay) {
  bool prompt = false;
  line->When("the game-over prompt", [&] {
    prompt = Shows(20, 49, "* G A M E  O V E R *") && Shows(21, 44, "View Score Board [Y]es / [N]o") &&
             Fg(20, 49) == 14 && Fg(20, 51) == 12 && Fg(21, 62) == 15;
    return Shows(21, 44, "View Score Board");
  }, "n");
  // Set beforehand so that the false found afterwards is GameOver's doing.
  s.time.showTimeOnScreen = true;
  EXPECT_EQ(GameOver(s, g), Screen::Close);
  EXPECT_TRUE(prompt);
  EXPECT_FALSE(s.time.showTimeOnScreen);
  EXPECT_EQ(s.exitReason, ExitReason::NormalExit);
  EXPECT_TRUE(Shows(20, 40, std::string(40, ' ')));  // the screen was cleared
}

TEST_F(MenuTest, GameOverShowsTheScoreBoardOnYes) {
  WriteRecords({g.player});
  WhenShown(21, 44, "View Score Board", "Y");
  WhenShown(21, 26, "Press any key to continue...", " ");
  EXPECT_EQ(GameOver(s, g), Screen::Close);
  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_EQ(s.exitReason, ExitReason::NormalExit);
  EXPECT_NE(line->sent.find("Kestovan Poker Score Card"), std::string::npos);
}

}  // namespace
}  // namespace kv
