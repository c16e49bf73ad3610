// This board's own standings for a league run: the closing month's copy that the game's
// rollover kept (KESTOVAN.LGF), then the score file's month; and when that copy has done
// its work and goes.
//
// Both are read under the rollover lock: between two steps of the game's rollover these
// files belong to different months. While a rollover is at work, or one was cut short (its
// set-aside score file is there until the game's next start finishes it), the standings
// wait for a later run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "league/league_log.h"
#include "league/league_settings.h"
#include "league/standings.h"
#include "records/rollover_lock.h"

namespace kv {

// How long a league run waits for the game's rollover to finish its steps.
inline constexpr int kRolloverWaitMs = 20000;

struct OwnStandings {
  std::vector<LocalStandings> months;         // every row on this board
  std::optional<std::string> closingBytes;    // KESTOVAN.LGF as read
  std::optional<LeagueMonth> closingMonth;    // its month, when it holds standings
  bool closingRead = false;                   // it could be read as a packet at all
  bool closingStale = false;                  // a copy of the score file's own month: older than the score file
};

OwnStandings ReadOwnStandings(const LeagueSettings& settings, const BoardLimits& limits, LockFile& lock,
                              const LeagueLog& log);

// Whether KESTOVAN.LGF has done its work, once the round has delivered (or not) the closing
// month's standings: then it goes when the run closes.
bool ClosingStandingsDone(const OwnStandings& own, bool closingMonthDelivered);

// Deleted only while no rollover is at work, and only when it still holds these bytes: a
// new rollover's file stays for the next run (which deletes it when the lock is busy now).
void RemoveClosingStandings(const std::string& bytesRead, LockFile& lock);

}  // namespace kv
