// One league run's round of work, the hub's or a member's, with everything it works on
// passed in: the settings and key, the run's clock, the state it changes, the log, the
// inbound it reads, the outbound it sends to and the lock file of the rollover lock.
//
//  - A member takes the newest table the hub sent, writes it and the league bulletins, and
//    sends its own standings (the closing month's copy first) once per change.
//  - The hub takes its members' standings, merges them and its own into the table held,
//    closes the old month once the grace days are over, writes the table and the league
//    bulletins, and sends every member the table once per change.
#pragma once

#include "league/league_bulletins.h"
#include "league/league_inbound.h"
#include "league/league_log.h"
#include "league/league_outbound.h"
#include "league/league_clock.h"
#include "league/league_settings.h"
#include "league/league_state.h"
#include "league/own_standings.h"
#include "league/signing.h"
#include "records/rollover_lock.h"

namespace kv {

struct LeagueRound {
  const LeagueSettings& settings;
  const SigningKey& key;
  const LeagueClock& now;
  LeagueState& state;
  const LeagueLog& log;
  Inbound& inbound;
  const Outbound& outbound;
  LockFile& lock;
  BoardLimits limits;  // this board's, from its configuration
  LeagueTableHook onTable = {};  // told of the table where the league bulletins are written

  LeagueMonth Today() const { return MonthOf(now.year, now.month); }
};

// What a round leaves for the run's close.
struct RoundResult {
  OwnStandings own;
  bool closingMonthDelivered = false;  // the closing month's copy reached the table or the hub
};

RoundResult HubRound(LeagueRound& r);
RoundResult MemberRound(LeagueRound& r);

// The league bulletins for the table, when the settings name both: written for a new table
// (changed), and otherwise only when one of them is missing. The round's hook hears of the
// table first, bulletins or none.
void WriteLeagueBulletins(const LeagueRound& r, const LeaguePacket& table, bool changed);
// "1 player", "12 players".
std::string Players(size_t n);

}  // namespace kv
