// The daily allowance: the refusal screen for a caller with nothing left to play, the day
// gate through which a missed day is made up or a later day played ahead, and the month
// calendar shown there.
#pragma once

#include "door/door_session.h"
#include "game/game_session.h"
#include "game/screen.h"

namespace kv {

Screen ShowOnceADayRefusal(DoorSession& s, GameSession& g);
Screen DayGate(DoorSession& s, GameSession& g);

// Weekday of the first of the month, 0 Sunday to 6 Saturday, counted from 1899.
int FirstWeekday(int year, int month);
// Where day d's number goes on the calendar drawn with its left edge at column 20.
struct CalendarPlace {
  int row, col;
};
CalendarPlace CalendarPlaceOf(int firstWeekday, int day);
// The mark shown for day d: the record's mark, or "U" after today while playing ahead is off.
char CalendarMark(const GameSession& g, int day, bool aheadEnabled);
void ShowMonthCalendar(DoorSession& s, const GameSession& g, bool aheadEnabled);

}  // namespace kv
