// Whole visits through the real program: play at the table, the daily allowance and the
// record each visit leaves behind. The cards are whatever the shuffle deals; the tests read
// the outcome from the screen. The clock runs ten times fast so that the game's pauses pass
// quickly.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

// Tests seed a game directory, start the program in it on a fake clock, and steer it by waiting
// for a text on the caller's screen before sending the key that answers it. Afterwards they
// compare the score file, the log and the bulletins with what the visit should have left. Seeding
// has to come before the Visit is built, because building it starts the program. Reading the files
// has to come after the exit was seen, because the program may write until then. The small
// builders here make the seeded records as well as the expected ones.
std::string Marks(std::initializer_list<int> played) {
  std::string m(31, 'O');
  // Day d sits at index d - 1, so day 15 sets index 14. The index is not checked: days must lie in
  // 1 to 31.
  for (int d : played) m[static_cast<size_t>(d - 1)] = 'X';
  return m;
}
// Fills a run of played days from the 1st and then adds single ones: MarksThrough(25, {27, 31})
// leaves 26, 28, 29 and 30 as 'O'. A day named twice does no harm.
std::string MarksThrough(int lastDay, std::initializer_list<int> alsoPlayed = {}) {
  std::string m(31, 'O');
  for (int d = 1; d <= lastDay; ++d) m[static_cast<size_t>(d - 1)] = 'X';
  for (int d : alsoPlayed) m[static_cast<size_t>(d - 1)] = 'X';
  return m;
}

// Four neighbouring arguments share one type, so the compiler will not notice a swap: days played,
// hands left, hands played, extra days today.
DatRecord JohnSmith(int64_t points, int16_t daysPlayed, int16_t handsLeft, int16_t handsPlayed, int16_t extraToday,
                    std::string lastPlayed, std::string marks) {
  DatRecord r;
  r.name = "JOHN SMITH";
  // The raw score counts ten-thousandths of a point, so 200 points are stored as 2000000. Callers
  // pass whole points.
  r.scoreRaw = points * 10000;
  r.daysPlayed = daysPlayed;
  r.handsLeft = handsLeft;
  r.handsPlayed = handsPlayed;
  r.extraDaysToday = extraToday;
  r.lastPlayed = std::move(lastPlayed);
  r.dayMarks = std::move(marks);
  return r;
}

// A champion file whose check already ran today: no maintenance touches the score file.
ChpRecord CheckedToday(int day) {
  ChpRecord c;
  c.monthChampName = "No Champ";
  // The clocks of these visits all stay in March 2026, so the file's month is the current one. A
  // visit in another month needs another date here.
  c.gameMonthDate = "03-01-2026";
  c.allTimeName = "Nobody";
  // Only the day of the month is kept, so the champion file counts as checked today only if this
  // matches the day of the visit's fake clock.
  c.lastCheckDay = static_cast<int16_t>(day);
  return c;
}

// In libfaketime's notation "@" sets the starting moment and lets the clock run on from there, and
// "x10" makes ten fake seconds pass in each real one.
std::string Fast(const std::string& when) { return "@" + when + " x10"; }

// One run of the program with the caller's side of it. The steps return an AssertionResult, so a
// test can wrap them in ASSERT_TRUE and stop at the first screen that did not come, instead of
// typing on into the wrong one.
class Visit {
 public:
  Visit(GameDir& dir, const std::string& fakeTime) : door(dir, {.args = {"FOSSIL"}, .fakeTime = fakeTime}) {}

  // From the greeting through the title to the main menu.
  ::testing::AssertionResult ToMenu() {
    auto r = door.WaitForText(Screen::Caller, "Press Any Key to continue", Scaled(Timeout(20000)));
    if (!r) return r;
    door.SendCaller(" ");
    return door.WaitForText(Screen::Caller, "] Quit Before Playing", Scaled(Timeout(30000)));
  }

  std::string Row(int row) const { return door.RowText(Screen::Caller, row); }
  // Rows and columns count from 1 as on the terminal, while substr counts from 0: column 19 is
  // offset 18. A column more than one past the end of the row's text would make substr throw.
  std::string At(int row, int col, size_t length) const {
    return Row(row).substr(static_cast<size_t>(col - 1), length);
  }

  // The command prompt of hand `hand` (two digits at row 16, column 19).
  ::testing::AssertionResult Prompt(int hand, size_t from = 0) {
    // Hand numbers are drawn with two digits, so hand 3 is looked for as "03" and hand 10 as "10".
    std::string number = (hand < 10 ? "0" : "") + std::to_string(hand);
    return door.WaitUntil(
        [&] {
          // The number alone is not enough. Row 21 also carries result lines and questions, and
          // the hand number may still stand above them; only with the prompt text there will the
          // game read a command.
          return door.ByteCount(Screen::Caller) >= from && At(16, 19, 2) == number &&
                 Row(21).find("Enter Command Or Wager:") != std::string::npos;
        },
        "the prompt of hand " + number, Scaled(Timeout(20000)));
  }

  // The score on the table, in whole points.
  int64_t TableScore() const {
    // Everything but digits is dropped, so a dollar sign or thousands separators do no harm:
    // "$1,234" gives 1234. A decimal point would be dropped too and its digits joined on, so the
    // field must show whole points. A field without digits gives -1, which equals no real score,
    // so a wait for a score goes on until it is drawn.
    std::string field = At(17, 13, 18);
    std::string digits;
    for (char c : field) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    return digits.empty() ? -1 : std::stoll(digits);
  }

  // Waits for the end of a wagered hand: its result line, or "Game Finished" on the day's last.
  ::testing::AssertionResult HandResult() {
    return door.WaitUntil(
        [&] {
          // The row is copied once so that both conditions judge the same moment. The outcome must
          // be there as well as the key request, because other lines on this row can also ask for
          // a key.
          std::string r = Row(21);
          return r.find("Press Any Key...") != std::string::npos &&
                 (r.find("You win $") != std::string::npos || r.find("You lose $") != std::string::npos ||
                  r.find("Nothing Lost") != std::string::npos || r.find("Game Finished") != std::string::npos);
        },
        "the result of the hand", Scaled(Timeout(20000)));
  }

  // Quits at the prompt of `hand` and declines the score board.
  ::testing::AssertionResult QuitAt(int hand) {
    // Waiting for the prompt first makes sure that "q" is read as a command. Commands end with
    // Enter; the questions that follow take a single key.
    auto r = Prompt(hand);
    if (!r) return r;
    door.SendCaller("q\r");
    r = door.WaitForTextAt(Screen::Caller, 21, 48, "Quit Game [Y]es / [N]o");
    if (!r) return r;
    door.SendCaller("y");
    return DeclineScoreBoard();
  }

  ::testing::AssertionResult DeclineScoreBoard() {
    auto r = door.WaitForTextAt(Screen::Caller, 21, 44, "View Score Board [Y]es / [N]o");
    if (!r) return r;
    door.SendCaller("n");
    // Waiting for the exit is what makes it sound to read the score file and the log next.
    return door.Exits(0, Scaled(Timeout(20000)));
  }

  DoorProcess door;
};

// GoogleTest builds a new fixture for each test, so each has a game directory of its own and no
// record carries over. A missing binary, screen library or libfaketime skips the test instead of
// failing it.
struct GameE2eTest : ::testing::Test {
  GameDir dir;
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  }
  // Writes the default caller's drop file as well. A test that needs another caller must write its
  // own after this call and before the Visit starts.
  void Configure(const std::string& extraDays, const std::string& aheadStartDay) {
    Config cfg = dir.DefaultConfig();
    cfg.extraDays = extraDays;
    cfg.aheadStartDay = aheadStartDay;
    dir.WriteConfig(cfg);
    dir.WriteDoorSys();
  }
  std::string LastLogLine() const {
    auto lines = dir.ReadLogLines();
    // Without a log this gives an empty string, so the pattern checks fail with a message instead
    // of reading past an empty list.
    return lines.empty() ? "" : lines.back();
  }
};

TEST_F(GameE2eTest, TheFirstCallerOfTheMonthPlaysAWholeDay) {
  Configure("3", "31");
  Visit v(dir, Fast("2026-03-15 14:05:00"));
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("1");
  ASSERT_TRUE(v.Prompt(1));
  EXPECT_EQ(v.At(9, 11, 10), "JOHN SMITH");
  EXPECT_EQ(v.At(11, 19, 11), "March 15th ");
  EXPECT_EQ(v.At(12, 19, 1), "1");
  EXPECT_EQ(v.At(16, 25, 2), "10");
  EXPECT_EQ(v.TableScore(), 200);
  EXPECT_EQ(v.At(21, 45, 23), "Enter Command Or Wager:");  // a 3-digit score centres at 45
  ASSERT_TRUE(v.door.Settle());
  EXPECT_TRUE(v.door.CompareRows(1, 23));

  // The shuffle is not fixed, so the expected score is followed from each result line: a win adds
  // the amount shown, a loss takes the one point wagered, and "Nothing Lost" changes nothing.
  int64_t score = 200;
  for (int hand = 1; hand <= 9; ++hand) {
    ASSERT_TRUE(v.Prompt(hand));
    v.door.SendCaller("1\r");
    ASSERT_TRUE(v.HandResult()) << "hand " << hand;
    std::string line = v.Row(21);
    std::smatch m;
    if (std::regex_search(line, m, std::regex("You win \\$([0-9]+) / Press Any Key\\.\\.\\."))) {
      score += std::stoll(m[1]);
    } else if (line.find("You lose $1 / Press Any Key...") != std::string::npos) {
      score -= 1;
    } else {
      EXPECT_NE(line.find("Nothing Lost / Press Any Key..."), std::string::npos) << line;
    }
    // The result line and the score are separate output, so the new score is waited for instead of
    // read at once.
    ASSERT_TRUE(v.door.WaitUntil([&] { return v.TableScore() == score; }, "the score on the table"));
    v.door.SendCaller(" ");
  }
  // The last hand's result line gives way at once to the end of the day; the table keeps
  // the new score.
  ASSERT_TRUE(v.Prompt(10));
  v.door.SendCaller("1\r");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 21, 44, "Game Finished / Press Any Key..."));
  score = v.TableScore();
  // Ten wagers of one point can lose ten at most, so 200 cannot fall below 190. The exact score is
  // read from the table and then has to match the file.
  EXPECT_GE(score, 190);
  v.door.SendCaller(" ");
  // Days 1 to 14 were missed: the gate asks, and the caller declines.
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 20, 41, "Check For Missed Or Play Ahead Days ?"));
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 21, 53, "[Y]es / [N]o"));
  v.door.SendCaller("n");
  ASSERT_TRUE(v.DeclineScoreBoard());

  auto dat = dir.ReadDat();
  ASSERT_EQ(dat.size(), 1u);
  EXPECT_EQ(dat[0], JohnSmith(score, 1, 0, 10, 0, "03-15-2026", Marks({15})));
  // Comparing the encoded bytes also covers anything that decoding and comparing the fields would
  // let pass.
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), JohnSmith(score, 1, 0, 10, 0, "03-15-2026", Marks({15})).Encode());
  EXPECT_EQ(dir.DatSize(), 87u);
  // The clock starts at 14:05, and at ten times the speed 15:00 comes after five and a half real
  // minutes. A whole day of play on a slow machine may get there, so both hours are accepted.
  EXPECT_TRUE(std::regex_match(LastLogLine(), std::regex("OUT: 1[45]:[0-9][0-9] Normal Exit"))) << LastLogLine();
  EXPECT_FALSE(dir.ReadFile(dir.BulletinDir() / "KVPOKER.ANS").empty());
  EXPECT_FALSE(dir.ReadFile(dir.BulletinDir() / "KVPOKER.ASC").empty());
}

TEST_F(GameE2eTest, FoldRedrawAndToggleKeepTheHandAndItsCount) {
  Configure("3", "31");
  Visit v(dir, Fast("2026-03-15 14:05:00"));
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("1");
  ASSERT_TRUE(v.Prompt(1));
  auto cards = [&] { return v.At(10, 45, 11) + v.At(11, 45, 11) + v.At(12, 45, 11); };
  const std::string dealt = cards();

  // Taken before the key goes out. The old screen already shows hand 1 and its prompt, so without
  // a clear-screen found after this point the next wait would pass before anything was redrawn.
  size_t from = v.door.ByteCount(Screen::Caller);
  v.door.SendCaller("r\r");
  ASSERT_TRUE(v.door.WaitForBytes(Screen::Caller, "\x1b[2J", from));
  ASSERT_TRUE(v.Prompt(1));
  EXPECT_EQ(cards(), dealt);
  // A redraw must show the same hand; the shuffling text after the mark would mean a new deal.
  EXPECT_EQ(v.door.Bytes(Screen::Caller).find("Shuffling", from), std::string::npos);

  from = v.door.ByteCount(Screen::Caller);
  v.door.SendCaller("A\r");
  ASSERT_TRUE(v.door.WaitForBytes(Screen::Caller, "\x1b[2J", from));
  ASSERT_TRUE(v.Prompt(1));
  EXPECT_EQ(cards(), dealt);
  for (int r = 10; r <= 12; ++r) {
    for (int c : {45, 51}) {
      EXPECT_EQ(v.door.Cell(Screen::Caller, r, c).fg, 0) << r << "," << c;  // black in monochrome
      EXPECT_EQ(v.door.Cell(Screen::Caller, r, c).bg, 7) << r << "," << c;
    }
  }

  // A digit before the letter stakes nothing: the hand is folded and the score below is still 200.
  v.door.SendCaller("1f\r");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 13, 47, "Folding"));
  ASSERT_TRUE(v.Prompt(2));  // the next deal follows without a key
  EXPECT_EQ(v.TableScore(), 200);
  ASSERT_TRUE(v.QuitAt(2));

  auto dat = dir.ReadDat();
  ASSERT_EQ(dat.size(), 1u);
  // A hand counts once it is dealt. Hand 1 was folded and hand 2 only dealt, which gives two
  // played and 10 - 2 = 8 left.
  EXPECT_EQ(dat[0], JohnSmith(200, 1, 8, 2, 0, "03-15-2026", Marks({15})));
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), JohnSmith(200, 1, 8, 2, 0, "03-15-2026", Marks({15})).Encode());
}

TEST_F(GameE2eTest, ABankruptCallerComesBackTheNextDayToTheGrant) {
  Configure("3", "31");
  // The check day is the 14th while the clock says the 15th, so the day has changed for the
  // champion file as well as for the caller.
  dir.WriteChp(CheckedToday(14));
  // No points after three hands and no hands left: yesterday ended early because the score ran
  // out.
  dir.WriteDat({JohnSmith(0, 14, 0, 3, 0, "03-14-2026", MarksThrough(14))});
  Visit v(dir, Fast("2026-03-15 14:05:00"));
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("1");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 19, 45, "You Bankrupted your last play."));
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 20, 45, "You have been given 200 Points"));
  EXPECT_EQ(v.door.Cell(Screen::Caller, 19, 49).fg, 12);
  // "You have been given " fills 20 columns from 45, so column 65 is the first digit of the
  // amount.
  EXPECT_EQ(v.door.Cell(Screen::Caller, 20, 65).fg, 14);
  ASSERT_TRUE(v.Prompt(1));
  EXPECT_EQ(v.TableScore(), 200);
  // Both messages are 30 characters long, so 30 blanks show that the first was wiped in full
  // before play began.
  EXPECT_EQ(v.At(19, 45, 30), std::string(30, ' '));
  EXPECT_EQ(v.At(12, 19, 2), "15");
  ASSERT_TRUE(v.QuitAt(1));

  auto dat = dir.ReadDat();
  ASSERT_EQ(dat.size(), 1u);
  EXPECT_EQ(dat[0], JohnSmith(200, 15, 9, 1, 0, "03-15-2026", MarksThrough(15)));
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), JohnSmith(200, 15, 9, 1, 0, "03-15-2026", MarksThrough(15)).Encode());
}

TEST_F(GameE2eTest, TheDayGateOffersMissedDaysThenEnds) {
  // Today is the 10th, days 3 and 7 were missed, playing ahead starts on the 20th, and two
  // extra days are allowed.
  Configure("2", "20");
  dir.WriteChp(CheckedToday(10));
  const std::string marks = Marks({1, 2, 4, 5, 6, 8, 9, 10});
  dir.WriteDat({JohnSmith(300, 8, 0, 10, 0, "03-10-2026", marks)});
  Visit v(dir, Fast("2026-03-10 14:05:00"));
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("1");
  // Played today: straight to the calendar, without the question.
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 19, 24, "Make-Up Missed Days? [Y]es / [N]o"));
  EXPECT_EQ(v.At(21, 15, 51), "You've Played Today, But Have Missed Days Available");
  EXPECT_EQ(v.At(2, 34, 10), "M A R C H ");
  EXPECT_EQ(v.At(6, 32, 4), " 3 O");
  // The 11th lies after today and before the start day, so it is marked apart from the missed
  // days, which show "O".
  EXPECT_EQ(v.At(8, 38, 4), "11 U");
  EXPECT_EQ(v.door.Cell(Screen::Caller, 8, 32).fg, 7);  // today
  EXPECT_EQ(v.At(17, 29, 29), "Sysop Allow's 02 Make-Up Days");
  ASSERT_TRUE(v.door.Settle());
  EXPECT_TRUE(v.door.CompareRows(1, 23));
  v.door.SendCaller("y");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 19, 30, "Enter Day Number:"));
  // Marks the output so that only a field cleared after the refused number counts. The prompt at
  // column 30 ends at 46 and the number stands from 48, where the two blanks are written; the next
  // number is typed once the field is empty.
  size_t from = v.door.ByteCount(Screen::Caller);
  v.door.SendCaller("12\r");  // ahead of today while missed days are left
  ASSERT_TRUE(v.door.WaitForBytes(Screen::Caller, "\x1b[19;48H  ", from));
  v.door.SendCaller("3\r");

  for (int day : {3, 7}) {
    ASSERT_TRUE(v.Prompt(1)) << "day " << day;
    EXPECT_EQ(v.At(11, 19, 10), "March " + std::to_string(day) + (day == 3 ? "rd " : "th "));
    // Folding costs nothing, so the 300 points stay exact whatever cards come.
    for (int hand = 1; hand <= 10; ++hand) {
      ASSERT_TRUE(v.Prompt(hand)) << "day " << day << " hand " << hand;
      v.door.SendCaller("f\r");
    }
    ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 21, 44, "Game Finished / Press Any Key...",
                                     Scaled(Timeout(20000))));
    v.door.SendCaller(" ");
    // After day 3 there is still a missed day and one of the two extra days, so the gate asks
    // again. After day 7 both are used up and the game goes straight to the score board question.
    if (day == 3) {
      ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 20, 41, "Check For Missed Or Play Ahead Days ?"));
      v.door.SendCaller("Y");
      ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 19, 24, "Make-Up Missed Days?"));
      EXPECT_EQ(v.At(6, 32, 4), " 3 X");
      EXPECT_EQ(v.At(21, 1, 80), std::string(80, ' '));  // the table was cleared away
      v.door.SendCaller("Y");
      ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 19, 30, "Enter Day Number:"));
      v.door.SendCaller("7\r");
    }
  }
  // No missed day is left and today is before the start day: the game is over.
  ASSERT_TRUE(v.DeclineScoreBoard());
  EXPECT_EQ(v.door.Bytes(Screen::Caller).find("Play Days Ahead?"), std::string::npos);

  auto dat = dir.ReadDat();
  ASSERT_EQ(dat.size(), 1u);
  // Two made-up days raise the days played from 8 to 10 and the extra days to 2. Hands are counted
  // for the day just played, so they read 10, not 30, and the date of last play stays today's.
  EXPECT_EQ(dat[0], JohnSmith(300, 10, 0, 10, 2, "03-10-2026", MarksThrough(10)));
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), JohnSmith(300, 10, 0, 10, 2, "03-10-2026", MarksThrough(10)).Encode());
}

TEST_F(GameE2eTest, PlayingAheadFromTheStartDay) {
  Configure("2", "20");
  dir.WriteChp(CheckedToday(25));
  dir.WriteDat({JohnSmith(450, 25, 0, 10, 0, "03-25-2026", MarksThrough(25, {27}))});
  Visit v(dir, Fast("2026-03-25 14:05:00"));
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("1");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 19, 26, "Play Days Ahead? [Y]es / [N]o"));
  EXPECT_EQ(v.At(21, 18, 44), "You've Played Today, But Can Play Days Ahead");
  EXPECT_EQ(v.At(12, 44, 4), "26 O");
  EXPECT_EQ(v.At(12, 56, 4), "28 O");
  EXPECT_EQ(v.At(12, 50, 4), "27 X");
  EXPECT_EQ(v.At(14, 32, 4), "31 O");
  v.door.SendCaller("y");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 19, 30, "Enter Day Number:"));
  size_t from = v.door.ByteCount(Screen::Caller);
  v.door.SendCaller("27\r");  // already played
  ASSERT_TRUE(v.door.WaitForBytes(Screen::Caller, "\x1b[19;48H  ", from));
  v.door.SendCaller("31\r");
  ASSERT_TRUE(v.Prompt(1));
  EXPECT_EQ(v.At(11, 19, 11), "March 31st ");
  // The count goes up from the stored 25. It is not taken from the marks, of which 26 were already
  // set before this day.
  EXPECT_EQ(v.At(12, 19, 2), "26");
  ASSERT_TRUE(v.QuitAt(1));

  auto dat = dir.ReadDat();
  ASSERT_EQ(dat.size(), 1u);
  // The day played ahead is marked on the 31st, but last played remains the 25th, and the extra
  // day is charged to today.
  EXPECT_EQ(dat[0], JohnSmith(450, 26, 9, 1, 1, "03-25-2026", MarksThrough(25, {27, 31})));
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), JohnSmith(450, 26, 9, 1, 1, "03-25-2026", MarksThrough(25, {27, 31})).Encode());
}

TEST_F(GameE2eTest, ACallerWithNothingLeftIsRefused) {
  Configure("3", "31");
  dir.WriteChp(CheckedToday(15));
  // Three extra days used against the three allowed, and no hands left: each way into play is
  // closed.
  dir.WriteDat({JohnSmith(640, 15, 0, 10, 3, "03-15-2026", MarksThrough(15))});
  const std::string before = dir.ReadFile("KESTOVAN.DAT");
  Visit v(dir, Fast("2026-03-15 14:05:00"));
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("1");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 14, 20, "This Game May Only Be Played Once A Day"));
  EXPECT_TRUE(v.door.WaitForTextAt(Screen::Caller, 16, 18, "You've Played Today And Used All Extra Days"));
  EXPECT_EQ(v.At(11, 30, 20), "   KESTOVAN POKER   ");
  ASSERT_TRUE(v.door.Settle());
  EXPECT_TRUE(v.door.CompareRows(1, 23));
  ASSERT_TRUE(v.door.Exits(0, Scaled(Timeout(20000))));
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), before);
  EXPECT_TRUE(std::regex_match(LastLogLine(), std::regex("OUT: 14:[0-9][0-9] Already Played Today")))
      << LastLogLine();
  EXPECT_FALSE(dir.Exists(dir.BulletinDir() / "KVPOKER.ANS"));
}

TEST_F(GameE2eTest, QuittingThroughTheMenuWritesNothing) {
  Configure("3", "31");
  dir.WriteChp(CheckedToday(15));
  // This caller last played yesterday and could start today, so an unchanged file comes from
  // quitting and not from a refusal.
  dir.WriteDat({JohnSmith(640, 14, 0, 10, 0, "03-14-2026", MarksThrough(14))});
  const std::string dat = dir.ReadFile("KESTOVAN.DAT");
  const auto chp = dir.ReadChp();
  Visit v(dir, Fast("2026-03-15 14:05:00"));
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("4");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 14, 30, "Choose [Y]es or [N]o "));
  v.door.SendCaller("n");
  // The menu has to be back before the second "4", or the key could still fall to the question
  // just answered.
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 14, 29, "[4] Quit Before Playing"));
  v.door.SendCaller("4");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 14, 30, "Choose [Y]es or [N]o "));
  v.door.SendCaller("y");
  ASSERT_TRUE(v.door.Exits(0));
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), dat);
  EXPECT_EQ(dir.ReadChp(), chp);
  EXPECT_TRUE(std::regex_match(LastLogLine(), std::regex("OUT: 14:[0-9][0-9] Quit Before Playing")))
      << LastLogLine();
  EXPECT_FALSE(dir.Exists(dir.BulletinDir() / "KVPOKER.ANS"));
  EXPECT_FALSE(dir.Exists(dir.BulletinDir() / "KVPOKER.ASC"));
}

TEST_F(GameE2eTest, ALostCarrierStillSavesTheCountedHand) {
  Configure("3", "31");
  Visit v(dir, Fast("2026-03-15 14:05:00"));
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("1");
  ASSERT_TRUE(v.Prompt(1));
  v.door.SendCaller("1f\r");
  ASSERT_TRUE(v.Prompt(2));
  // Hand 2 is on the table and no command was given for it. It still counts in the record below,
  // since dealing it was enough.
  v.door.Hangup();
  ASSERT_TRUE(v.door.Exits(0, Scaled(Timeout(20000))));
  auto dat = dir.ReadDat();
  ASSERT_EQ(dat.size(), 1u);
  EXPECT_EQ(dat[0], JohnSmith(200, 1, 8, 2, 0, "03-15-2026", Marks({15})));
  EXPECT_TRUE(std::regex_match(LastLogLine(), std::regex("OUT: 14:[0-9][0-9] Carrier Dropped"))) << LastLogLine();
  EXPECT_FALSE(dir.ReadFile(dir.BulletinDir() / "KVPOKER.ASC").empty());
  // The closing ran on the console alone, over the table it did not clear.
  EXPECT_TRUE(v.door.WaitForTextAt(Screen::Console, 1, 1, "Updating Records & Bulletins....."));
  EXPECT_TRUE(v.door.WaitForTextAt(Screen::Console, 5, 1, "Please Wait..."));
}

TEST_F(GameE2eTest, TheTableWarnsWhenTimeRunsLow) {
  Configure("3", "31");
  Caller c;
  c.minutesLeft = 3;
  dir.WriteDoorSys(c);
  // The clock runs at normal speed here: at ten times the speed the warning's three seconds would
  // last only 0.3 real seconds, too short to look at its cells reliably.
  Visit v(dir, "@2026-03-15 14:05:00");
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("1");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 20, 44, "Warning ! 2 Minutes Remaining", Scaled(Timeout(20000))));
  EXPECT_EQ(v.door.Cell(Screen::Caller, 20, 44).fg, 12);
  EXPECT_EQ(v.door.Cell(Screen::Caller, 20, 54).fg, 15);
  EXPECT_EQ(v.door.Cell(Screen::Caller, 20, 56).fg, 14);
  // The blank after the digit shows that the minutes field holds 2 and no leftover second digit.
  EXPECT_EQ(v.At(14, 19, 2), "2 ");
  // The warning goes after three seconds (or a key) and the prompt is there as before.
  ASSERT_TRUE(v.door.WaitForTextGone(Screen::Caller, "Warning !", Scaled(Timeout(10000))));
  ASSERT_TRUE(v.QuitAt(1));
}

TEST_F(GameE2eTest, TheEndOfASysopChatRedrawsTheSameHand) {
  Configure("3", "31");
  Visit v(dir, Fast("2026-03-15 14:05:00"));
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("1");
  ASSERT_TRUE(v.Prompt(1));
  auto cards = [&] { return v.At(10, 45, 11) + v.At(11, 45, 11) + v.At(12, 45, 11); };
  const std::string dealt = cards();
  // The sysop's keys go in on the console side, while the text they cause is awaited on the
  // caller's screen.
  v.door.SendSysop(keys::kF7);
  ASSERT_TRUE(v.door.WaitForText(Screen::Caller, "ESC ends chat"));
  v.door.SendCaller("hello");
  ASSERT_TRUE(v.door.WaitForTextAt(Screen::Caller, 12, 20, "hello"));
  size_t from = v.door.ByteCount(Screen::Caller);
  v.door.SendSysop(keys::kEsc);
  ASSERT_TRUE(v.door.WaitForBytes(Screen::Caller, "\x1b[2J", from));
  ASSERT_TRUE(v.Prompt(1));
  EXPECT_EQ(cards(), dealt);
  EXPECT_EQ(v.door.Bytes(Screen::Caller).find("Shuffling", from), std::string::npos);
  ASSERT_TRUE(v.QuitAt(1));
  auto dat = dir.ReadDat();
  ASSERT_EQ(dat.size(), 1u);
  // Leaving the chat redraws hand 1 without dealing again, so it is counted once.
  EXPECT_EQ(dat[0].handsPlayed, 1);
}

// The low-time warning borrows row 20, where the day gate asks its question: once the
// warning has had its three seconds the question is back, in its colours, on both screens.
TEST_F(GameE2eTest, LowTimeWarningGivesTheDayGateQuestionBack) {
  Configure("2", "31");
  Caller shortOfTime;
  shortOfTime.minutesLeft = 5;  // under four minutes after the first one: a warning every minute
  dir.WriteDoorSys(shortOfTime);
  dir.WriteChp(CheckedToday(15));
  // Today's last hand is left, and days 1 to 14 were missed.
  dir.WriteDat({JohnSmith(200, 1, 1, 9, 0, "03-15-2026", Marks({15}))});
  Visit v(dir, Fast("2026-03-15 14:05:00"));
  ASSERT_TRUE(v.ToMenu());
  v.door.SendCaller("1");
  ASSERT_TRUE(v.Prompt(10));
  // A warning's pause throws keys away, so the fold is typed again until it is taken; the
  // keys that follow are answered by "Press Any Key" and ignored by the question.
  const std::string question = "Check For Missed Or Play Ahead Days ?";
  // Set one second back so that the first check may type at once. After that at most one key goes
  // out each real second, however often the condition is tried.
  auto typed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  ASSERT_TRUE(v.door.WaitUntil(
      [&] {
        if (v.At(20, 41, question.size()) == question) return true;
        if (std::chrono::steady_clock::now() - typed >= std::chrono::seconds(1)) {
          // Row 21 decides which key is due: a space once the day is over, otherwise the fold
          // again.
          v.door.SendCaller(v.Row(21).find("Game Finished") != std::string::npos ? " " : "f\r");
          typed = std::chrono::steady_clock::now();
        }
        return false;
      },
      "the day gate's question", Scaled(Timeout(20000))));
  // Warnings from before the question are already in the output; counting from here makes the wait
  // find a new one.
  const size_t asked = v.door.ByteCount(Screen::Caller);
  // The next minute's warning (six seconds at most on this clock) covers the question...
  ASSERT_TRUE(v.door.WaitForBytes(Screen::Caller, " Minutes Remaining", asked, Scaled(Timeout(20000))));
  // ...and the question comes back after it, on both screens.
  for (Screen screen : {Screen::Caller, Screen::Console}) {
    ASSERT_TRUE(v.door.WaitForTextAt(screen, 20, 41, question, Scaled(Timeout(5000))));
    EXPECT_EQ(v.door.Cell(screen, 20, 41), (CellInfo{'C', 15, 0}));
    // The columns follow from the text starting at 41: "Check For " is 10 long, so "Missed" begins
    // at 51, "Or" at 58, "Play" at 61 and "Days" at 72. Testing each change of colour shows that
    // the line came back as drawn and not just as plain text.
    EXPECT_EQ(v.door.Cell(screen, 20, 51), (CellInfo{'M', 12, 0}));
    EXPECT_EQ(v.door.Cell(screen, 20, 58), (CellInfo{'O', 15, 0}));
    EXPECT_EQ(v.door.Cell(screen, 20, 61), (CellInfo{'P', 12, 0}));
    EXPECT_EQ(v.door.Cell(screen, 20, 72), (CellInfo{'D', 15, 0}));
  }
  EXPECT_TRUE(v.door.WaitForTextAt(Screen::Caller, 21, 53, "[Y]es / [N]o"));
  EXPECT_TRUE(v.door.CompareRows(20, 21));
  // The question still takes its answer.
  v.door.SendCaller("n");
  ASSERT_TRUE(v.DeclineScoreBoard());
}

}  // namespace
}  // namespace kv::e2e
