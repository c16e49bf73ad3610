/*
 * Loads or creates the caller's record into the game session, then picks the next screen from what
 * that caller may still play today.
 */
#include "game/caller_lookup.h"

#include "door/output.h"
#include "records/score_file.h"

namespace kv {

Screen LookUpCaller(DoorSession& s, GameSession& g) {
  PlayerLookup found = FindOrCreatePlayer(s, g.files, s.caller.name, g.today, g.handsPerDay);
  g.player = found.record;
  g.currentRecordNumber = found.recordNumber;
  g.canPlayToday = found.canPlayToday;
  // The days found are added to the session's counts, not assigned over them.
  g.missedDaysAvailable = static_cast<int16_t>(g.missedDaysAvailable + found.missedDaysAvailable);
  g.aheadDaysAvailable = static_cast<int16_t>(g.aheadDaysAvailable + found.aheadDaysAvailable);
  if (g.canPlayToday) return Screen::TableSetUp;

  g.cameFromPlayedToday = true;
  // Tested before the day counts, since a used-up allowance rules out missed and ahead days alike.
  if (g.extraDaysAllowed <= g.player.extraDaysToday) return Screen::Refusal;
  if (g.missedDaysAvailable > 0) {
    PrintAt(s, 21, 15, kWhite, kBlack, "You've Played Today, But Have Missed Days Available");
    return Screen::DayGate;
  }
  if (g.aheadDaysAvailable > 0 && g.todayDay >= g.aheadStartDay) {
    PrintAt(s, 21, 18, kWhite, kBlack, "You've Played Today, But Can Play Days Ahead");
    return Screen::DayGate;
  }
  return Screen::Refusal;
}

}  // namespace kv
