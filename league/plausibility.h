// What play can produce: the hub takes a board's standings only when every player in them
// could have got there by playing. The rules, for a player of a month at a board whose
// callers play `handsPerDay` hands a day and `extraDays` extra (missed or play-ahead) days a
// day:
//  - days:       at most the days the month has, and no more than (1 + extraDays) for every
//                day of the month gone by (the hub's day of the month, one more for clocks);
//  - hands:      at most days x handsPerDay;
//  - score:      not negative, and at most 200 x 4^hands points: a record starts with 200,
//                a wager is at most the score and wins at most three times itself (so a
//                hand at most quadruples the score), and the 200 a bankrupt caller is
//                given again starts from 0, so it never lifts the score above that bound;
//  - names:      one name once per board.
#pragma once

#include <optional>
#include <string>

#include "league/packet.h"

namespace kv {

// The highest score play allows after `hands` hands, x 10,000 as FixedPoints holds it;
// saturates at the largest FixedPoints.
FixedPoints MostScoreAfter(int hands);

// Days of the month that have begun by the hub's clock: every day for a month gone by.
struct MonthSoFar {
  int daysInMonth = 31;
  int daysBegun = 31;
};
MonthSoFar MonthSoFarAt(LeagueMonth month, LeagueMonth today, int dayOfMonth);

// "" when standings pass; otherwise the rule broken and the player, for the sysop's log.
std::string ImplausibleStandings(const LeaguePacket& standings, const MonthSoFar& month);

}  // namespace kv
