#include "game/day_gate.h"

#include <cmath>
#include <string>

#include "door/calendar.h"
#include "door/input.h"
#include "door/number_text.h"
#include "door/output.h"
#include "game/menus.h"
#include "game/time_warning.h"

namespace kv {
namespace {

constexpr int kCalendarCol = 20;
// The calendar's mark for a day after today while playing ahead is not allowed.
constexpr char kDayUnplayable = 'U';

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int MarkColour(char mark) {
  switch (mark) {
    case kDayOpen: return kGreen;
    case kDayUnplayable: return kMagenta;
    default: return kLightRed;
  }
}

// A grid line: `first`, seven cells of five `fill` with `between` between them, `last`.
std::string GridLine(int first, int fill, int between, int last) {
  std::string line(1, static_cast<char>(first));
  for (int i = 0; i < 7; ++i) {
    if (i > 0) line.push_back(static_cast<char>(between));
    line += RepeatGlyph(fill, 5);
  }
  line.push_back(static_cast<char>(last));
  return line;
}

// "Y]es / [N]o" after the opening bracket, the keys in white.
void YesNo(DoorSession& s) {
  PrintHere(s, kWhite, kSameColour, "Y");
  PrintHere(s, kYellow, kSameColour, "]es / [");
  PrintHere(s, kWhite, kSameColour, "N");
  PrintHere(s, kYellow, kSameColour, "]o");
}

// Waits for Y or N; other keys are ignored.
bool AnswerYes(DoorSession& s) {
  for (;;) {
    const std::string key = UpperCase(GetKey(s, KeyFilter::LettersDigits, ShowTimeWarning).text);
    if (key == "Y") return true;
    if (key == "N") return false;
  }
}

char MarkOf(const PlayerRecord& p, int day) {
  if (day < 1 || day > static_cast<int>(p.dayMarks.size())) return ' ';
  return p.dayMarks[static_cast<size_t>(day - 1)];
}

}  // namespace

int FirstWeekday(int year, int month) {
  static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  long t = 0;
  for (int y = 1899; y < year; ++y) t += IsLeapYear(y) ? 2 : 1;
  if (month >= 1 && month <= 12) t += kDaysBefore[month - 1];
  if (IsLeapYear(year) && month > 2) t += 1;
  return static_cast<int>(t % 7);
}

CalendarPlace CalendarPlaceOf(int firstWeekday, int day) {
  int slot = firstWeekday + day - 1;
  return {6 + 2 * (slot / 7), kCalendarCol + 6 * (slot % 7)};
}

char CalendarMark(const GameSession& g, int day, bool aheadEnabled) {
  if (day > g.todayDay && !aheadEnabled) return kDayUnplayable;
  return MarkOf(g.player, day);
}

namespace {

// The month's name, the weekdays, the grid of six weeks, the legend and the sysop's allowance.
void DrawCalendarFrame(DoorSession& s, const GameSession& g) {
  const int c = kCalendarCol;
  std::string name = UpperCase(MonthName(g.today.month));
  std::string title;
  for (char ch : name) {
    title.push_back(ch);
    title.push_back(' ');
  }
  int titleCol = static_cast<int>(std::nearbyint((c + 17) - name.size() / 2.0));
  PrintAt(s, 2, titleCol, kWhite, kBlack, title);
  PrintAt(s, 4, c + 1, kYellow, kBlack, "Sun   Mon   Tue   Wed   Thu   Fri   Sat");

  PrintAt(s, 5, c - 1, kRed, kBlack, GridLine(201, 205, 209, 187));
  for (int row = 6; row <= 14; ++row) {
    if (row % 2 == 0) {
      PrintAt(s, row, c - 1, kSameColour, kSameColour, GridLine(186, ' ', 179, 186));
    } else {
      PrintAt(s, row, c - 1, kSameColour, kSameColour, GridLine(199, 196, 197, 182));
    }
  }
  // Only the first column goes on into row 16; the others close here.
  std::string row15(1, static_cast<char>(199));
  row15 += RepeatGlyph(196, 5);
  row15.push_back(static_cast<char>(197));
  for (int i = 0; i < 6; ++i) {
    if (i > 0) row15.push_back(static_cast<char>(193));
    row15 += RepeatGlyph(196, 5);
  }
  row15.push_back(static_cast<char>(182));
  PrintAt(s, 15, c - 1, kSameColour, kSameColour, row15);

  PrintAt(s, 16, c - 1, kSameColour, kSameColour, RepeatGlyph(186, 1) + RepeatGlyph(' ', 5) + RepeatGlyph(179, 1));
  PrintHere(s, kWhite, kBlack, " X");
  PrintHere(s, kRed, kBlack, "=");
  PrintHere(s, kYellow, kBlack, "Played ");
  PrintHere(s, kWhite, kBlack, "O");
  PrintHere(s, kRed, kBlack, "=");
  PrintHere(s, kYellow, kBlack, "Playable ");
  PrintHere(s, kWhite, kBlack, "U");
  PrintHere(s, kRed, kBlack, "=");
  PrintHere(s, kYellow, kBlack, "Unplayable ");
  PrintHere(s, kRed, kSameColour, " " + RepeatGlyph(186, 1));
  PrintAt(s, 17, c - 1, kSameColour, kSameColour, RepeatGlyph(199, 1) + RepeatGlyph(196, 5) + RepeatGlyph(217, 1) + RepeatGlyph(' ', 35) + RepeatGlyph(186, 1));
  PrintAt(s, 18, c - 1, kSameColour, kSameColour, RepeatGlyph(200, 1) + RepeatGlyph(205, 41) + RepeatGlyph(188, 1));

  PrintAt(s, 17, c + 9, kYellow, kBlack, "Sysop Allow's ");
  std::string allowed = std::to_string(g.extraDaysAllowed);
  if (g.extraDaysAllowed >= 0 && g.extraDaysAllowed < 10) allowed.insert(0, "0");
  PrintHere(s, kWhite, kBlack, allowed);
  PrintHere(s, kYellow, kBlack, " Make-Up Days");
}

}  // namespace

void ShowMonthCalendar(DoorSession& s, const GameSession& g, bool aheadEnabled) {
  DrawCalendarFrame(s, g);
  const int days = DaysInMonth(g.today.year, g.today.month);
  const int first = FirstWeekday(g.today.year, g.today.month);
  for (int d = 1; d <= days; ++d) {
    CalendarPlace at = CalendarPlaceOf(first, d);
    std::string number = std::to_string(d);
    if (d < 10) number.insert(0, " ");
    PrintAt(s, at.row, at.col, d == g.todayDay ? 7 : 15, kBlack, number);
    char mark = CalendarMark(g, d, aheadEnabled);
    PrintHere(s, MarkColour(mark), kSameColour, std::string(" ") + mark);
  }
}

Screen ShowOnceADayRefusal(DoorSession& s, GameSession& g) {
  ClearScreen(s);
  PrintAt(s, 10, 22, kLightGrey, kLightGrey, " ");
  PrintHere(s, kRed, kLightGrey, RepeatGlyph(220, 34) + " ");
  PrintAt(s, 11, 22, kRed, kLightGrey, " " + RepeatGlyph(219, 1));
  PrintHere(s, kLightGrey, kBlack, RepeatGlyph(' ', 6));
  PrintHere(s, kWhite, kBlack, "   KESTOVAN POKER   ");
  PrintHere(s, kLightGrey, kBlack, RepeatGlyph(' ', 6));
  PrintHere(s, kRed, kLightGrey, RepeatGlyph(219, 1) + " ");
  PrintAt(s, 12, 22, kRed, kLightGrey, " " + RepeatGlyph(223, 34) + " ");
  PrintAt(s, 14, 20, kYellow, kBlack, "This Game May Only Be Played Once A Day");
  if (g.extraDaysAllowed <= g.player.extraDaysToday) {
    PrintAt(s, 16, 18, kWhite, kBlack, "You've Played Today And Used All Extra Days");
  } else {
    PrintAt(s, 16, 16, kWhite, kBlack, "And You Have No Missed Days Or Can't Play Ahead");
  }
  Pause(s, 5, true);
  s.exitReason = ExitReason::AlreadyPlayedToday;
  return Screen::Close;
}

namespace {

// An extra day is on offer: missed days (which come before any day ahead) or, from the
// configured day on, days ahead, while the sysop's allowance lasts.
bool ExtraDayOffered(GameSession& g) {
  if (g.missedDaysAvailable > 0) {
    g.aheadStartDay = kAheadOff;  // missed days come first
  } else if (g.todayDay < g.aheadStartDay || g.aheadDaysAvailable <= 0) {
    return false;
  }
  return g.extraDaysAllowed > g.extraDaysThisSession && g.extraDaysAllowed > g.player.extraDaysToday;
}

// "Check For Missed Or Play Ahead Days ?" under the table; true for yes (the screen is
// cleared for the calendar).
bool WantsToCheckDays(DoorSession& s) {
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 20, 37, 21);
  PrintAt(s, 20, 41, kWhite, kBlack, "Check For ");
  PrintHere(s, kLightRed, kSameColour, "Missed ");
  PrintHere(s, kWhite, kSameColour, "Or ");
  PrintHere(s, kLightRed, kSameColour, "Play Ahead ");
  PrintHere(s, kWhite, kSameColour, "Days ?");
  PrintAt(s, 21, 53, kYellow, kSameColour, "[");
  YesNo(s);
  if (!AnswerYes(s)) {
    ApplyColors(s, kSameColour, kBlack);
    ClearRows(s, 20, 37, 20);
    return false;
  }
  ClearScreen(s);
  return true;
}

// The day number under the calendar: an open day up to lastPickableDay, or 0 when the
// caller gives up (a number below 1).
int PickDay(DoorSession& s, const PlayerRecord& p, int lastPickableDay) {
  PrintAt(s, 19, 24, kSameColour, kBlack, RepeatGlyph(' ', 33));
  PrintAt(s, 19, 30, kYellow, kSameColour, "Enter Day Number:");
  for (;;) {
    const FieldAnswer entry = InputField(s, 19, 48, kWhite, kBlack, 4, KeyFilter::Digits, Echo::AtPosition, {}, ShowTimeWarning);
    // A chat or a cursor key is no day number; the entry is simply read again.
    if (entry.kind == FieldAnswer::Kind::Text) {
      int64_t n = RoundToInteger(ReadDecimal(entry.text));
      if (n < 1) return 0;
      if (n <= lastPickableDay && MarkOf(p, static_cast<int>(n)) == kDayOpen) return static_cast<int>(n);
    }
    PrintAt(s, 19, 48, kSameColour, kBlack, "  ");
  }
}

// The picked day becomes the playing day, with a fresh allowance of hands, and is saved.
void StartExtraDay(DoorSession& s, GameSession& g, int day) {
  PlayerRecord& p = g.player;
  p.dayMarks[static_cast<size_t>(day - 1)] = kDayPlayed;
  g.aheadStartDay = g.aheadStartDayConfigured;
  g.playingDay = static_cast<int16_t>(day);
  if (day < g.todayDay) {
    --g.missedDaysAvailable;
  } else {
    --g.aheadDaysAvailable;
  }
  ++p.daysPlayed;
  ++p.extraDaysToday;
  p.handsPlayed = 0;
  p.handsLeft = g.handsPerDay;
  ++g.extraDaysThisSession;
  SavePlayer(s, g.files, p, g.currentRecordNumber, g.champion);
}

}  // namespace

Screen DayGate(DoorSession& s, GameSession& g) {
  SavePlayer(s, g.files, g.player, g.currentRecordNumber, g.champion);
  if (!ExtraDayOffered(g)) return Screen::GameOver;
  if (!g.cameFromPlayedToday && !WantsToCheckDays(s)) return Screen::GameOver;
  g.cameFromPlayedToday = false;

  const bool aheadEnabled = g.todayDay >= g.aheadStartDay;
  const int lastPickableDay = aheadEnabled ? DaysInMonth(g.today.year, g.today.month) : g.todayDay;
  s.time.showTimeOnScreen = false;
  ShowMonthCalendar(s, g, aheadEnabled);

  if (g.missedDaysAvailable > 0) {
    PrintAt(s, 19, 24, kYellow, kBlack, "Make-Up Missed Days?");
  } else {
    PrintAt(s, 19, 26, kYellow, kBlack, "Play Days Ahead?");
  }
  PrintHere(s, kYellow, kSameColour, " [");
  YesNo(s);
  if (!AnswerYes(s)) {
    s.exitReason = ExitReason::AlreadyPlayedToday;
    return Screen::Close;
  }
  const int day = PickDay(s, g.player, lastPickableDay);
  if (day == 0) return Screen::GameOver;
  StartExtraDay(s, g, day);
  return Screen::TableSetUp;
}

}  // namespace kv
