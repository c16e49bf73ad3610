/*
 * Tests the month calendar, the day gate and the once-a-day refusal. The calendar and refusal
 * tests draw on the local console and read back single cells, with their characters and colours.
 * The gate tests script the caller's answers: each step waits for a prompt at a given place and
 * then sends keys, so the order of the steps is the order in which the gate must ask. Afterwards
 * they compare the session's counters, the player and the saved records.
 */
#include "game/day_gate.h"

#include <gtest/gtest.h>

#include <chrono>

#include "game/testing/game_test_support.h"

namespace kv {
namespace {

using testing_support::GameTest;
using testing_support::Marks;
using testing_support::Record;

TEST(CalendarTest, FirstWeekdayMatchesTheCivilCalendar) {
  using namespace std::chrono;
  // The range takes in 1900 and 2100, which are not leap years, and 2000, which is, so each
  // century rule is exercised.
  for (int y = 1900; y <= 2100; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      weekday w{sys_days{year{y} / month{m} / 1}};
      ASSERT_EQ(FirstWeekday(y, static_cast<int>(m)), static_cast<int>(w.c_encoding())) << y << "-" << m;
    }
  }
}

TEST(CalendarTest, PlacesOfTheDays) {
  EXPECT_EQ(FirstWeekday(2026, 3), 0);  // March 2026 begins on a Sunday
  EXPECT_EQ(FirstWeekday(2026, 8), 6);  // August 2026 on a Saturday
  // A day's slot is first + day - 1, seven slots to a week. For a Saturday start, day 31 has slot
  // 36: week 5 puts it on row 16, and weekday 1 at column 26.
  struct Case {
    int first, day, row, col;
  } cases[] = {
      {0, 1, 6, 20},  {0, 7, 6, 56},  {0, 8, 8, 20},   {0, 31, 14, 32},
      {6, 1, 6, 56},  {6, 2, 8, 20},  {6, 29, 14, 56}, {6, 30, 16, 20}, {6, 31, 16, 26},
  };
  for (const auto& c : cases) {
    CalendarPlace p = CalendarPlaceOf(c.first, c.day);
    EXPECT_EQ(p.row, c.row) << c.first << "/" << c.day;
    EXPECT_EQ(p.col, c.col) << c.first << "/" << c.day;
  }
}

struct CalendarScreenTest : GameTest {
  void SetUp() override {
    GameTest::SetUp();
    s.display.localMode = true;
  }
  int Attr(int row, int col) const { return s.display.console.At(row, col).attr; }
  int Code(int row, int col) const { return s.display.console.At(row, col).ch; }
};

TEST_F(CalendarScreenTest, AMonthBeginningOnSunday) {
  SetToday(2026, 3, 10);
  g.extraDaysAllowed = 2;
  g.player.dayMarks = Marks({1, 2, 4, 5, 6, 8, 9, 10});
  ShowMonthCalendar(s, g, false);

  EXPECT_TRUE(Shows(2, 34, "M A R C H "));  // 37 - 5 / 2 = 34.5, to the even 34
  EXPECT_EQ(Attr(2, 34), 15);
  EXPECT_TRUE(Shows(4, 21, "Sun   Mon   Tue   Wed   Thu   Fri   Sat"));
  EXPECT_EQ(Attr(4, 21), 14);

  // The frame.
  EXPECT_EQ(Code(5, 19), 201);
  EXPECT_EQ(Code(5, 20), 205);
  EXPECT_EQ(Code(5, 25), 209);
  EXPECT_EQ(Code(5, 61), 187);
  // The line is 43 cells long: seven cells of five, six joints between them and two corners, hence
  // columns 19 to 61.
  for (int c = 19; c <= 61; ++c) EXPECT_EQ(Attr(5, c), 4) << c;
  EXPECT_EQ(Code(7, 19), 199);
  EXPECT_EQ(Code(7, 25), 197);
  EXPECT_EQ(Code(7, 61), 182);
  EXPECT_EQ(Code(12, 19), 186);
  EXPECT_EQ(Code(12, 31), 179);
  EXPECT_EQ(Code(15, 19), 199);
  EXPECT_EQ(Code(15, 25), 197);
  // Joints come every six cells. The one at offset 6 stays a cross because the first column
  // continues into row 16.
  for (int off : {12, 18, 24, 30, 36}) EXPECT_EQ(Code(15, 19 + off), 193) << off;
  EXPECT_EQ(Code(15, 61), 182);
  EXPECT_EQ(Code(16, 19), 186);
  EXPECT_EQ(Code(16, 25), 179);
  EXPECT_TRUE(Shows(16, 26, " X=Played O=Playable U=Unplayable  "));
  EXPECT_EQ(Attr(16, 27), 15);  // X
  EXPECT_EQ(Attr(16, 28), 4);   // =
  EXPECT_EQ(Attr(16, 29), 14);  // Played
  EXPECT_EQ(Code(16, 61), 186);
  EXPECT_EQ(Attr(16, 61), 4);
  EXPECT_EQ(Code(17, 19), 199);
  EXPECT_EQ(Code(17, 25), 217);
  EXPECT_EQ(Code(17, 61), 186);
  EXPECT_TRUE(Shows(17, 29, "Sysop Allow's 02 Make-Up Days"));
  EXPECT_EQ(Attr(17, 29), 14);
  // "Sysop Allow's " takes 14 cells from column 29, so the two-digit allowance stands at 43 and
  // the yellow text resumes at 45.
  EXPECT_EQ(Attr(17, 43), 15);
  EXPECT_EQ(Attr(17, 45), 14);
  EXPECT_EQ(Code(18, 19), 200);
  EXPECT_EQ(Code(18, 20), 205);
  EXPECT_EQ(Code(18, 61), 188);

  // The days: 1 on Sunday at column 20; today in light grey; marks in their colours.
  EXPECT_TRUE(Shows(6, 20, " 1 X"));
  EXPECT_EQ(Attr(6, 21), 15);
  // Each day takes four cells: two for the number, a blank, and the mark three columns after the
  // start.
  EXPECT_EQ(Attr(6, 23), 12);
  EXPECT_TRUE(Shows(6, 32, " 3 O"));
  EXPECT_EQ(Attr(6, 35), 2);
  EXPECT_TRUE(Shows(8, 32, "10 X"));
  EXPECT_EQ(Attr(8, 32), 7);
  EXPECT_TRUE(Shows(8, 38, "11 U"));  // after today while playing ahead is off
  EXPECT_EQ(Attr(8, 41), 5);
  EXPECT_EQ(Attr(8, 38), 15);
  EXPECT_TRUE(Shows(14, 32, "31 U"));
  EXPECT_TRUE(Shows(16, 20, "     "));  // March 2026 needs five weeks
}

TEST_F(CalendarScreenTest, ThirtyOneDaysFromSaturdayNeedASixthRow) {
  // With playing ahead on, the days after the 25th show the record's own marks instead of "U".
  SetToday(2026, 8, 25);
  g.player.dayMarks = Marks({25});
  ShowMonthCalendar(s, g, true);
  EXPECT_TRUE(Shows(2, 34, "A U G U S T "));  // 37 - 6 / 2
  EXPECT_TRUE(Shows(6, 56, " 1 O"));
  EXPECT_TRUE(Shows(8, 20, " 2 O"));
  EXPECT_TRUE(Shows(16, 20, "30 O"));
  EXPECT_TRUE(Shows(16, 26, "31 O"));  // over the start of the legend
  EXPECT_TRUE(Shows(14, 32, "25 X"));
  EXPECT_EQ(Attr(14, 32), 7);
  // "31 O" covers columns 26 to 29, which hold the blank, "X=" and the "P" of the legend, so the
  // rest of the word starts at column 30.
  EXPECT_TRUE(Shows(16, 30, "layed "));
}

// The day gate's example: today is the 10th, days 3 and 7 were missed, playing ahead
// starts on the 20th, and two extra days are allowed.
struct DayGateTest : GameTest {
  void SetUp() override {
    GameTest::SetUp();
    SetToday(2026, 3, 10);
    g.player = Record("JOHN SMITH", 240, 8, 0, 10, 0, "03-10-2026", Marks({1, 2, 4, 5, 6, 8, 9, 10}));
    g.missedDaysAvailable = 2;
    // The days from the 11th to the 31st.
    g.aheadDaysAvailable = 21;
  }

  // A stalled script becomes a test failure with a dump of the screen, instead of an exception
  // that hides where the gate was waiting.
  Screen Gate() {
    try {
      return DayGate(s, g);
    } catch (const ScriptStalled& e) {
      ADD_FAILURE() << e.what() << "\n" << ScreenDump();
      return Screen::Close;
    }
  }

  void AnswerCheckFor(const std::string& key) {
    WhenShown(20, 41, "Check For Missed Or Play Ahead Days ?", key);
  }
};

TEST_F(DayGateTest, MissedDaysAreMadeUpOneAfterTheOther) {
  AnswerCheckFor("y");
  bool futureUnplayable = false;
  // The calendar is examined inside the condition, while it is still on the screen; after Gate
  // returns, the result can only be read from the flag.
  line->When("the make-up question", [&] {
    bool up = Shows(19, 24, "Make-Up Missed Days? [Y]es / [N]o");
    if (up) futureUnplayable = Shows(8, 38, "11 U") && Shows(14, 32, "31 U") && Shows(6, 32, " 3 O");
    return up;
  }, "Y");
  // The 12th is after today and playing ahead is off, so the last day that can be picked is the
  // 10th and the gate asks again.
  WhenShown(19, 30, "Enter Day Number:", "12\r");
  WhenShown(19, 30, "Enter Day Number:", "3\r");
  EXPECT_EQ(Gate(), Screen::TableSetUp);
  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_TRUE(futureUnplayable);
  EXPECT_NE(line->sent.find("\x1b[19;48H  "), std::string::npos);  // 12 was refused

  const PlayerRecord& p = g.player;
  EXPECT_EQ(p.dayMarks, Marks({1, 2, 3, 4, 5, 6, 8, 9, 10}));
  EXPECT_EQ(g.playingDay, 3);
  EXPECT_EQ(g.missedDaysAvailable, 1);
  // Day 3 lies before today, so only the count of missed days goes down.
  EXPECT_EQ(g.aheadDaysAvailable, 21);
  EXPECT_EQ(p.daysPlayed, 9);
  EXPECT_EQ(p.extraDaysToday, 1);
  EXPECT_EQ(p.handsPlayed, 0);
  EXPECT_EQ(p.handsLeft, 10);
  EXPECT_EQ(p.lastPlayed, "03-10-2026");
  EXPECT_EQ(g.extraDaysThisSession, 1);
  // While missed days are on offer the gate switches the start day off; starting the extra day
  // puts the configured 20 back.
  EXPECT_EQ(g.aheadStartDay, 20);
  auto saved = ReadRecords();
  ASSERT_EQ(saved.size(), 1u);
  // The gate saves once on entry and again after the pick. Comparing the encoded records shows
  // that the file holds the later state.
  EXPECT_EQ(saved[0].Encode(), p.Encode());

  // The next pass offers day 7 the same way; day 3 is played now.
  g.player.handsLeft = 0;
  g.player.handsPlayed = 10;
  AnswerCheckFor("Y");
  WhenShown(19, 24, "Make-Up Missed Days?", "y");
  WhenShown(19, 30, "Enter Day Number:", "3\r");
  WhenShown(19, 30, "Enter Day Number:", "7\r");
  EXPECT_EQ(Gate(), Screen::TableSetUp);
  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_EQ(g.playingDay, 7);
  EXPECT_EQ(g.missedDaysAvailable, 0);
  EXPECT_EQ(g.extraDaysThisSession, 2);
  EXPECT_EQ(g.player.extraDaysToday, 2);

  // No missed day is left and today is before the start day: the game is over.
  size_t fired = line->StepsFired();
  EXPECT_EQ(Gate(), Screen::GameOver);
  // No scripted step fired, so the gate ended without asking anything.
  EXPECT_EQ(line->StepsFired(), fired);
}

TEST_F(DayGateTest, PlayingAheadFromTheStartDay) {
  SetToday(2026, 3, 25);
  g.player = Record("JOHN SMITH", 240, 25, 0, 10, 0, "03-25-2026", Marks({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                                                            14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                                            25, 27}));
  g.missedDaysAvailable = 0;
  // Days 26, 28, 29, 30 and 31; the 27th is already marked as played.
  g.aheadDaysAvailable = 5;
  AnswerCheckFor("Y");
  WhenShown(19, 26, "Play Days Ahead? [Y]es / [N]o", "Y");
  WhenShown(19, 30, "Enter Day Number:", "27\r");  // already played
  WhenShown(19, 30, "Enter Day Number:", "32\r");  // past the month
  WhenShown(19, 30, "Enter Day Number:", "31\r");
  EXPECT_EQ(Gate(), Screen::TableSetUp);
  EXPECT_TRUE(line->Done()) << line->Waiting();
  EXPECT_EQ(g.playingDay, 31);
  EXPECT_EQ(g.aheadDaysAvailable, 4);
  // Marks are indexed from 0, so day 31 is at index 30.
  EXPECT_EQ(g.player.dayMarks[30], 'X');
}

TEST_F(DayGateTest, NoToTheCalendarQuestionEndsTheSessionSaved) {
  AnswerCheckFor("Y");
  WhenShown(19, 24, "Make-Up Missed Days?", "n");
  EXPECT_EQ(Gate(), Screen::Close);
  EXPECT_EQ(s.exitReason, ExitReason::AlreadyPlayedToday);
  // The record is there although no day was picked, because the gate saves before its first
  // question.
  ASSERT_EQ(ReadRecords().size(), 1u);
  EXPECT_EQ(ReadRecords()[0].Encode(), g.player.Encode());
  EXPECT_EQ(g.player.extraDaysToday, 0);
}

TEST_F(DayGateTest, NoToCheckForDaysGoesToTheGameOverPrompt) {
  AnswerCheckFor("N");
  EXPECT_EQ(Gate(), Screen::GameOver);
  // The question is wiped from column 37 to the end of the row, 44 cells.
  EXPECT_TRUE(Shows(20, 37, std::string(44, ' ')));
}

TEST_F(DayGateTest, AnEmptyOrZeroDayEndsTheGame) {
  // An empty entry counts as 0, and any number below 1 gives up. Neither pass starts an extra day,
  // so the counters stay as they were and the second pass can follow on the same session.
  for (const char* entry : {"\r", "0\r"}) {
    AnswerCheckFor("Y");
    WhenShown(19, 24, "Make-Up Missed Days?", "Y");
    WhenShown(19, 30, "Enter Day Number:", entry);
    EXPECT_EQ(Gate(), Screen::GameOver) << entry;
    EXPECT_EQ(g.missedDaysAvailable, 2);
    EXPECT_EQ(g.extraDaysThisSession, 0);
  }
}

TEST_F(DayGateTest, ACallerWhoPlayedTodayGoesStraightToTheCalendar) {
  g.cameFromPlayedToday = true;
  WhenShown(19, 24, "Make-Up Missed Days?", "Y");
  WhenShown(19, 30, "Enter Day Number:", "7\r");
  EXPECT_EQ(Gate(), Screen::TableSetUp);
  // The flag skips the first question for one pass only; the gate clears it so that a later pass
  // asks again.
  EXPECT_FALSE(g.cameFromPlayedToday);
  EXPECT_EQ(line->sent.find("Check For "), std::string::npos);
  EXPECT_EQ(g.playingDay, 7);
}

TEST_F(DayGateTest, NoExtraDayOnceTheAllowanceIsUsed) {
  struct Case {
    // The allowance must exceed both the extra days used today and those used in this session. The
    // first two cases each block on one of these alone; an allowance of zero or below offers
    // nothing.
    int16_t allowed, today, session;
  } cases[] = {{2, 2, 0}, {2, 0, 2}, {0, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    g.extraDaysAllowed = c.allowed;
    g.player.extraDaysToday = c.today;
    g.extraDaysThisSession = c.session;
    EXPECT_EQ(Gate(), Screen::GameOver) << c.allowed << "/" << c.today << "/" << c.session;
  }
  EXPECT_TRUE(line->sent.find("Check For ") == std::string::npos);
}

struct RefusalTest : GameTest {};

TEST_F(RefusalTest, UsedAllExtraDays) {
  g.extraDaysAllowed = 1;
  g.player.extraDaysToday = 1;
  s.display.localMode = true;
  EXPECT_EQ(ShowOnceADayRefusal(s, g), Screen::Close);
  EXPECT_EQ(s.exitReason, ExitReason::AlreadyPlayedToday);
  // A cell's attribute is the foreground plus 16 times the background, so 7 + 16 * 7 is light grey
  // on light grey and 4 + 16 * 7 is red on light grey.
  EXPECT_EQ(s.display.console.At(10, 22), (Cell{' ', 7 + 16 * 7}));
  EXPECT_EQ(s.display.console.At(10, 23), (Cell{220, 4 + 16 * 7}));
  // The 34 half blocks run from column 23 to 56, with a grey blank on either side.
  EXPECT_EQ(s.display.console.At(10, 56), (Cell{220, 4 + 16 * 7}));
  EXPECT_EQ(s.display.console.At(10, 57), (Cell{' ', 4 + 16 * 7}));
  EXPECT_EQ(s.display.console.At(11, 22), (Cell{' ', 4 + 16 * 7}));
  EXPECT_EQ(s.display.console.At(11, 23), (Cell{219, 4 + 16 * 7}));
  // Between the side blocks lie 32 black cells: six blanks, the 20 cells of the title from column
  // 30, and six more blanks.
  EXPECT_EQ(s.display.console.At(11, 24), (Cell{' ', 7}));
  EXPECT_TRUE(Shows(11, 30, "   KESTOVAN POKER   "));
  EXPECT_EQ(Fg(11, 33), 15);
  EXPECT_EQ(s.display.console.At(11, 56), (Cell{219, 4 + 16 * 7}));
  EXPECT_EQ(s.display.console.At(11, 57), (Cell{' ', 4 + 16 * 7}));
  EXPECT_EQ(s.display.console.At(12, 22), (Cell{' ', 4 + 16 * 7}));
  EXPECT_EQ(s.display.console.At(12, 40), (Cell{223, 4 + 16 * 7}));
  EXPECT_EQ(s.display.console.At(12, 57), (Cell{' ', 4 + 16 * 7}));
  EXPECT_TRUE(Shows(14, 20, "This Game May Only Be Played Once A Day"));
  EXPECT_EQ(Fg(14, 20), 14);
  EXPECT_TRUE(Shows(16, 18, "You've Played Today And Used All Extra Days"));
  EXPECT_EQ(Fg(16, 18), 15);
}

TEST_F(RefusalTest, NothingLeftToPlay) {
  // One of three extra days is used, so the allowance is not the reason and the other message
  // appears.
  g.extraDaysAllowed = 3;
  g.player.extraDaysToday = 1;
  s.display.localMode = true;
  EXPECT_EQ(ShowOnceADayRefusal(s, g), Screen::Close);
  EXPECT_TRUE(Shows(16, 16, "And You Have No Missed Days Or Can't Play Ahead"));
}

}  // namespace
}  // namespace kv
