/*
 * Plays whole runs of the hand loop against a scripted caller and compares the screen, the bytes
 * sent and the record at the end. Each scripted answer waits until its text or hand number is on
 * the screen, so a step that never comes leaves the script unfinished and line->Done() false. The
 * random source is loaded beforehand in the order of play: a shuffle for each new hand and three
 * draws for each deal, redraws included. The prompt arithmetic, the time warning and the clearing
 * of messages are tested by direct calls.
 */
#include "game/hand_loop.h"

#include <gtest/gtest.h>

#include "door/testing/fake_line_session.h"
#include "game/testing/game_test_support.h"
#include "game/time_warning.h"
#include "poker/table_screen.h"

namespace kv {
namespace {

using testing_support::GameTest;
using testing_support::Marks;

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The odd widths show the rounding down: one digit gives 22 - 12.5 = 9.5, so 9 and column 46. The
// ten digits of 5000000000 are capped at 9, which puts the prompt at column 42 as for 123456789.
TEST(PromptTest, CentringOfThePromptAndItsField) {
  struct Case {
    int64_t points;
    int digits, start;
  } cases[] = {
      {200, 3, 45},         {1500, 4, 45},      {10000, 5, 44},    {9, 1, 46},
      {99999, 5, 44},       {100000, 6, 44},    {123456789, 9, 42}, {5000000000, 9, 42},
  };
  for (const auto& c : cases) {
    FixedPoints score = FixedPoints::FromPoints(c.points);
    EXPECT_EQ(PromptDigits(score), c.digits) << c.points;
    EXPECT_EQ(PromptStart(PromptDigits(score)), c.start) << c.points;
  }
  // The entry field for a three-digit score starts at column 69, the position the run tests look
  // for in the sent bytes.
  EXPECT_EQ(PromptStart(3) + 24, 69);
}

// An F anywhere beats the rest of the entry, so "1f" and even "off" fold. "end" and "1e2" hold
// none and come through merely upper-cased, to be judged as amounts later.
TEST(PromptTest, EntriesAsThePromptReadsThem) {
  struct Case {
    const char* entry;
    const char* command;
  } cases[] = {
      {"r", "R"}, {"1f", "F"}, {"F9", "F"}, {"a", "A"}, {"h", "H"},
      {"q", "Q"}, {"50", "50"}, {"1e2", "1E2"}, {"end", "END"}, {"off", "F"},
  };
  for (const auto& c : cases) EXPECT_EQ(PromptCommand(FieldAnswer::Typed(c.entry)), c.command) << c.entry;
  // The sysop's cursor keys are no entry: Left must not fold the hand.
  EXPECT_EQ(PromptCommand(FieldAnswer::Cursor(Key::Scan(kScanLeft))), "");
  EXPECT_EQ(PromptCommand(FieldAnswer::EndOfChat()), "");
}

// Adds the endings that several runs share to the common game fixture; the scripts here must be
// complete before Run starts.
struct HandLoopTest : GameTest {
  // Ends a run at the prompt of `hand`: quit, yes, and no to the score board.
  void QuitAt(int hand) {
    AtPrompt(hand, "Q\r");
    WhenShown(21, 48, "Quit Game [Y]es / [N]o", "Y");
    WhenShown(21, 44, "View Score Board", "N");
  }

  // Starts a hand with the score at `before` and expects the grant to bring it to `after`. The
  // grant lines are up only during a pause, so they are checked from inside the script and the
  // result is kept in a flag.
  void ExpectGrant(int64_t before, int64_t after) {
    g.player.score = FixedPoints::FromPoints(before);
    random.Shuffle();
    random.Draws(2, 2, 2);
    bool grantShown = false;
    line->When("the grant lines", [&] {
      grantShown = Shows(19, 45, "You Bankrupted your last play.") && Shows(20, 45, "You have been given 200 Points") &&
                   Text(17, 13, 18) == ScoreFieldText(FixedPoints::FromPoints(after));
      return grantShown;
    }, "");
    bool cleared = false;
    line->When("the prompt after the grant", [&] {
      bool up = Text(21, 37, 44).find("Enter Command") != std::string::npos;
      // The 36 cells from column 45 reach to column 80, the whole width that the two grant lines
      // may have used.
      if (up) cleared = Text(19, 45, 36) == std::string(36, ' ') && Text(20, 45, 36) == std::string(36, ' ');
      return up;
    }, "Q\r");
    WhenShown(21, 48, "Quit Game [Y]es / [N]o", "Y");
    WhenShown(21, 44, "View Score Board", "N");
    Run(Screen::TableSetUp);
    EXPECT_TRUE(line->Done()) << line->Waiting();
    EXPECT_TRUE(grantShown);
    EXPECT_TRUE(cleared);
    EXPECT_EQ(g.player.score, FixedPoints::FromPoints(after));
  }
};

// The wager is won once from each of the three opponents: 3 times 50 on top of 200 makes 350. Hand
// 2 is counted as soon as it is dealt, so quitting at its prompt leaves 8 of the 10 hands.
TEST_F(HandLoopTest, AWagerWinsOnceFromEveryComputerPlayerStillIn) {
  // The deck stays in order: the caller holds ace-five against six-two, seven-three and
  // eight-four, and all three stay in.
  random.Shuffle();
  random.Draws(2, 2, 2);
  random.Shuffle();
  random.Draws(1, 1, 1);
  AtPrompt(1, "50\r");
  WhenShown(21, 43, "You win $150 / Press Any Key...", " ");
  AtPrompt(2, "q\r");
  WhenShown(21, 48, "Quit Game [Y]es / [N]o", "n");
  // Only the "no" above separates this from the earlier prompt of hand 2, which must come back
  // with the same number.
  QuitAt(2);
  Run(Screen::TableSetUp);

  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_EQ(random.Left(), 0u);  // no new deal after the "no" to the quit question
  EXPECT_EQ(s.exitReason, ExitReason::NormalExit);
  EXPECT_EQ(g.player.score, FixedPoints::FromPoints(350));
  EXPECT_EQ(g.player.handsPlayed, 2);
  EXPECT_EQ(g.player.handsLeft, 8);
  const std::string sent = line->sent;
  EXPECT_NE(sent.find("\x1b[21;45HEnter "), std::string::npos);
  // Three blanks for the three digits of a score of 200.
  EXPECT_NE(sent.find("\x1b[21;69H   "), std::string::npos);
  EXPECT_NE(sent.find("\x1b[10;45HA\x03   "), std::string::npos);
  EXPECT_NE(sent.find("\x1b[9;11HJOHN SMITH"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[11;19HMarch 10th "), std::string::npos);
  EXPECT_NE(sent.find("\x1b[12;19H1"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[16;19H01"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[16;25H10"), std::string::npos);
}

// Hand 1 is dealt three times, at first, after "r" and after "a", and is then folded. That takes
// three sets of draws but a single shuffle; the second shuffle belongs to hand 2.
TEST_F(HandLoopTest, RedrawToggleAndFoldKeepTheHandAndItsCount) {
  random.Shuffle();
  random.Draws(2, 2, 2);
  random.Draws(2, 1, 3);  // after the redraw the weak hands decide again
  random.Draws(2, 2, 2);  // after the toggle
  random.Shuffle();
  random.Draws(2, 2, 2);
  AtPrompt(1, "r\r");
  // Waiting for hand 1 again proves that the redraw did not raise the count.
  AtPrompt(1, "a\r");
  uint8_t faceAttr = 0;
  line->When("the prompt after the toggle", [&] {
    bool up = Shows(16, 19, "01") && Text(21, 37, 44).find("Enter Command") != std::string::npos;
    // The colour is read while hand 1 is still on the table, because the next hand draws other
    // contents over the same cells.
    if (up) faceAttr = s.display.console.At(10, 45).attr;
    return up;
  }, "1f\r");
  QuitAt(2);
  Run(Screen::TableSetUp);

  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_EQ(random.Left(), 0u);
  EXPECT_EQ(s.display.graphicsMode, GraphicsMode::Mono);
  EXPECT_EQ(faceAttr, 0 + 16 * 7);  // the ace of hearts is drawn black in monochrome
  EXPECT_EQ(g.deck[1].colour, 0);
  EXPECT_EQ(g.player.score, FixedPoints::FromPoints(200));  // a fold costs nothing
  EXPECT_EQ(g.player.handsPlayed, 2);
  EXPECT_EQ(g.player.handsLeft, 8);
  EXPECT_EQ(Count(line->sent, "Shuffling"), 2u);
  EXPECT_EQ(Count(line->sent, "\x1b[13;47HFolding"), 1u);
}

// Zero, letters and one point more than the score are refused, then the whole 200 is taken and
// wins 3 times 200, ending at 800. Both scores have three digits, so the prompt starts at column
// 45 in both hands and the count at the end covers both.
TEST_F(HandLoopTest, InvalidWagersOnlyBlankTheField) {
  random.Shuffle();
  random.Draws(2, 2, 2);
  random.Shuffle();
  random.Draws(2, 2, 2);
  AtPrompt(1, "0\r");
  AtPrompt(1, "ab\r");
  AtPrompt(1, "201\r");
  AtPrompt(1, "200\r");  // the whole score is a valid wager
  WhenShown(21, 43, "You win $600 / Press Any Key...", "x");
  QuitAt(2);
  Run(Screen::TableSetUp);

  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_EQ(g.wager, FixedPoints::FromPoints(200));
  EXPECT_EQ(g.player.score, FixedPoints::FromPoints(800));
  // The prompt is written once per hand; refused entries leave it standing.
  EXPECT_EQ(Count(line->sent, "\x1b[21;45HEnter "), 2u);
}

// The caller loses the full 200 in the first hand. The nine hands still open are forfeited, so
// handsLeft must be 0 while handsPlayed stays 1.
TEST_F(HandLoopTest, LosingEverythingEndsTheDayAtZero) {
  // King-five for the caller; ace-six for Player #2, who always stays in.
  random.Shuffle({{1, 13}, {2, 14}});
  random.Draws(2, 1, 1);
  g.player.dayMarks = Marks({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  AtPrompt(1, "200\r");
  // Two separate keys are needed: one closes the result of the showdown, the next the bankruptcy
  // line that replaces it.
  WhenShown(21, 43, "You lose $200 / Press Any Key...", " ");
  WhenShown(21, 43, "You Bankrupted! / Press Any Key...", " ");
  WhenShown(21, 44, "View Score Board", "N");
  Run(Screen::TableSetUp);

  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_EQ(g.player.score.raw, 0);
  EXPECT_EQ(g.player.handsLeft, 0);
  EXPECT_EQ(g.player.handsPlayed, 1);
  auto saved = ReadRecords();
  ASSERT_EQ(saved.size(), 1u);  // the day gate saved the record
  // Comparing the encoded records shows that the score and the hands were set to zero before the
  // day gate saved them.
  EXPECT_EQ(saved[0].Encode(), g.player.Encode());
  EXPECT_EQ(s.exitReason, ExitReason::NormalExit);
}

// A score of exactly zero already counts as bankrupt.
TEST_F(HandLoopTest, ABankruptCallerGetsTwoHundredPoints) { ExpectGrant(0, 200); }

// The 200 points are added to the debt: -50 + 200 = 150.
TEST_F(HandLoopTest, AnEditedNegativeScoreGetsTheGrantAddedToIt) { ExpectGrant(-50, 150); }

// HandStart turns 9 played and 1 left into 10 and 0, so this hand is the last one. Winning 3 times
// 10 brings the score to 230.
TEST_F(HandLoopTest, TheLastHandOfTheDayGoesStraightToGameFinished) {
  g.player.handsPlayed = 9;
  g.player.handsLeft = 1;
  g.player.dayMarks = Marks({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  random.Shuffle();
  random.Draws(2, 2, 2);
  AtPrompt(10, "10\r");
  // No key is scripted for the win line, because the finishing line replaces it at once; waiting
  // for a key there would stall the run.
  line->When("Game Finished with the new score", [&] {
    return Shows(21, 44, "Game Finished / Press Any Key...") &&
           Text(17, 13, 18) == ScoreFieldText(FixedPoints::FromPoints(230));
  }, " ");
  WhenShown(21, 44, "View Score Board", "N");
  Run(Screen::TableSetUp);

  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_EQ(g.player.handsPlayed, 10);
  EXPECT_EQ(g.player.handsLeft, 0);
  EXPECT_EQ(Count(line->sent, "Shuffling"), 1u);
}

// The count goes from 12 to 13 and never equals the allowance of 10, so the day ends only because
// HandEnd tests for at least that many. The hand is folded here, which takes the same way out as a
// showdown.
TEST_F(HandLoopTest, AnEditedRecordWithTooManyHandsStillEndsTheDay) {
  g.player.handsPlayed = 12;
  g.player.handsLeft = -2;
  g.player.dayMarks = Marks({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  random.Shuffle();
  random.Draws(2, 2, 2);
  AtPrompt(13, "1f\r");
  WhenShown(21, 44, "Game Finished / Press Any Key...", " ");
  WhenShown(21, 44, "View Score Board", "N");
  Run(Screen::TableSetUp);
  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_EQ(g.player.handsPlayed, 13);
}

// The whole warning passes within one call, so its text is looked for in the sent bytes, while the
// console shows only the row blanked afterwards.
TEST(TimeWarningTest, WarningOnTheTableThenGone) {
  DoorSession s;
  FakeClock clock;
  s.clock = &clock;
  FakeLine* line = AttachFakeLine(s);
  s.time.showTimeOnScreen = true;
  s.time.lowTimeWarning = true;
  s.time.minutesLeft = 3;
  ShowTimeWarning(s);
  EXPECT_FALSE(s.time.lowTimeWarning);
  std::string sent = line->Take();
  EXPECT_NE(sent.find("\x1b[20;37H\x1b[K"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[20;44HWarning ! "), std::string::npos);
  EXPECT_NE(sent.find("3"), std::string::npos);
  EXPECT_NE(sent.find(" Minutes Remaining"), std::string::npos);
  EXPECT_EQ(sent.find('\x07'), std::string::npos);  // a lone bell is not sent to a caller
  EXPECT_NE(sent.rfind("\x1b[20;44H\x1b[K"), std::string::npos);
  for (int c = 44; c <= 80; ++c) EXPECT_EQ(s.display.console.At(20, c).ch, ' ');
}

// Without the table the warning is dropped silently, yet its flag is still reset.
TEST(TimeWarningTest, LocalBellsAndNothingWithoutTheTable) {
  DoorSession s;
  FakeClock clock;
  s.clock = &clock;
  s.display.localMode = true;
  s.time.showTimeOnScreen = false;
  s.time.lowTimeWarning = true;
  ShowTimeWarning(s);
  EXPECT_FALSE(s.time.lowTimeWarning);
  EXPECT_EQ(s.display.console.Bells(), 0u);
  s.time.showTimeOnScreen = true;
  s.time.minutesLeft = 2;
  // The flag is already false here and the bells ring all the same: the drawing depends on
  // showTimeOnScreen, not on lowTimeWarning.
  ShowTimeWarning(s);
  EXPECT_EQ(s.display.console.Bells(), 3u);
}

// Every cell starts as '#', so a row cleared by mistake shows up as well as one left standing.
// Column 36 must survive in each row, and so must row 20, where the time warning is drawn.
TEST(TableMessagesTest, ClearedFromColumn37) {
  DoorSession s;
  s.display.localMode = true;
  // Each write fills exactly one row of 80 cells and the next goes on in the row below, without a
  // line break.
  for (int r = 1; r <= 23; ++r) s.display.console.Write(std::string(80, '#'));
  ClearTableMessages(s);
  for (int r = 1; r <= 23; ++r) {
    bool cleared = (r >= 10 && r <= 13) || (r >= 16 && r <= 19) || r == 21;
    EXPECT_EQ(s.display.console.At(r, 36).ch, '#') << r;
    EXPECT_EQ(s.display.console.At(r, 37).ch, cleared ? ' ' : '#') << r;
    EXPECT_EQ(s.display.console.At(r, 80).ch, cleared ? ' ' : '#') << r;
  }
}

}  // namespace
}  // namespace kv
