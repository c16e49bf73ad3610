// The monthly maintenance at every start-up: the champion file's day check and, at the first
// check of a new month, the rollover that crowns last month's champion and clears the scores.
//
// The rollover is a row of steps, each leaving the files in a state that the next start
// recognises and finishes, so that a node killed at any point loses nothing:
//   1. SetScoresAside: KESTOVAN.DAT is renamed to KESTOVAN.Mmm (mm: the month it belongs
//      to, that is the champion record's month). From here on no caller plays in it.
//   2. CrownMonthChampion: its top scorer becomes last month's champion; the champion
//      record gets the new month and the day of the check in one write.
//   3. ClearSetAsideScores: KESTOVAN.Mmm is deleted.
// A KESTOVAN.Mmm found at a start is a rollover cut short: when the champion record still
// holds month mm, step 2 was not done and runs from that file; otherwise only step 3 is left.
#pragma once

#include <string>

#include "door/door_session.h"
#include "platform/clock.h"
#include "records/champion_record.h"
#include "records/score_file.h"

namespace kv {

// Once per start-up, before the menu. Returns false when the session must end with
// MaintenanceWaitGivenUp (another node's maintenance did not finish in time).
bool MonthlyMaintenance(DoorSession& s, const PlayerFiles& files, const LocalTime& today,
                        ChampionRecord& champion);

// The name the score file of month `month` (1-12) is set aside under during the rollover.
std::string SetAsideScoreFile(const PlayerFiles& files, int month);

}  // namespace kv
