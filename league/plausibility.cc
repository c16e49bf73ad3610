/*
 * Tests a board's standings against what play could have produced and words the first rule broken
 * for the log. MonthSoFarAt turns the hub's date into a day count, and ImplausibleStandings
 * combines that with the board's limits. Days are checked before hands and hands before score, as
 * each bound rests on the number before it.
 */
#include "league/plausibility.h"

#include <algorithm>
#include <limits>
#include <set>

#include "door/calendar.h"
#include "door/output.h"
#include "scores/ranking.h"

namespace kv {
namespace {

// A score as the packet gives it, to the last of its four decimal places (the score card's
// whole points would show -0.0001 as 0).
std::string ExactScoreText(FixedPoints score) {
  const bool negative = score.raw < 0;
  // The magnitude without overflow at the lowest value.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(score.raw) : static_cast<uint64_t>(score.raw);
  // The sign is added apart, since a whole part of 0 would lose it: raw -5000 gives "-0.5".
  std::string text = (negative ? "-" : "") + FormatThousands(std::to_string(magnitude / 10000));
  if (uint64_t fraction = magnitude % 10000; fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Restores leading zeros: raw 10050 leaves 50, then "0050", then "005", so "1.005".
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

}  // namespace

FixedPoints MostScoreAfter(int hands) {
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  int64_t bound = FixedPoints::FromPoints(200).raw;
  for (int i = 0; i < hands; ++i) {
    // Tested before multiplying, so nothing overflows. One hand gives 800 points; from 22 hands on
    // the bound is saturated.
    if (bound > kMost / 4) return FixedPoints{kMost};
    bound *= 4;
  }
  return FixedPoints{bound};
}

MonthSoFar MonthSoFarAt(LeagueMonth month, LeagueMonth today, int dayOfMonth) {
  MonthSoFar m;
  m.daysInMonth = DaysInMonth(MonthYear(month), MonthNumber(month));
  // On the 10th of the current month daysBegun is 11; on the last day it stays at the month's
  // length.
  if (month < today) m.daysBegun = m.daysInMonth;
  else if (month == today) m.daysBegun = std::min(m.daysInMonth, std::max(1, dayOfMonth) + 1);
  else m.daysBegun = 1;  // a member whose clock is ahead: its first day
  return m;
}

std::string ImplausibleStandings(const LeaguePacket& p, const MonthSoFar& month) {
  const BoardLimits limits = p.limits.value_or(BoardLimits{});
  // With 3 days begun and 3 extra days, 3 x 4 = 12 days are allowed.
  const int64_t mostDays =
      std::min<int64_t>(month.daysInMonth, static_cast<int64_t>(month.daysBegun) * (1 + limits.extraDays));
  std::set<std::string> names;
  for (const LeagueRow& r : p.rows) {
    const std::string who = " (player " + r.name + ")";
    if (r.days > month.daysInMonth)
      return "days: " + std::to_string(r.days) + " days played, and " + MonthText(p.month) + " has " +
             std::to_string(month.daysInMonth) + who;
    if (r.days > mostDays)
      return "days: " + std::to_string(r.days) + " days played in the " + std::to_string(month.daysBegun) +
             " days of " + MonthText(p.month) + " begun so far, at most " + std::to_string(1 + limits.extraDays) +
             " a day" + who;
    if (static_cast<int64_t>(r.hands) > static_cast<int64_t>(r.days) * limits.handsPerDay)
      return "hands: " + std::to_string(r.hands) + " hands in " + std::to_string(r.days) + " days at " +
             std::to_string(limits.handsPerDay) + " hands a day" + who;
    // Zero passes: a caller may be bankrupt.
    if (r.score.raw < 0) return "score: a negative score, " + ExactScoreText(r.score) + " points" + who;
    if (r.score > MostScoreAfter(r.hands))
      return "score: " + ExactScoreText(r.score) + " points after " + std::to_string(r.hands) +
             " hands, more than play allows (200 x 4 to the power of the hands)" + who;
    // insert reports false for a name already seen.
    if (!names.insert(r.name).second) return "names: the name is given twice" + who;
  }
  return "";
}

}  // namespace kv
