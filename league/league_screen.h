// The league table for the callers, from the main menu and the score card: the game's
// score-card look, a column for the board, the caller's own line marked, ten to a page.
#pragma once

#include <optional>
#include <string>

#include "door/door_session.h"
#include "league/league_settings.h"
#include "league/packet.h"
#include "league/table_check.h"

namespace kv {

// The league settings as the game reads them: none when KESTOVAN.LGE is absent, and none
// (with one line on standard error) when it is bad; the game is then played as without a
// league.
std::optional<LeagueSettings> LoadLeagueForGame();
// The board's league table, KESTOVAN.LGT, as this board shows it (league/table_check.h: only
// the rows and champions their boards signed), checked by the keys of these settings and
// this board's own (kept in KESTOVAN.LGS by the league run); none before the hub's first
// table came.
std::optional<CheckedTable> ReadCheckedLeagueTable(const LeagueSettings& settings);
// The same, by the settings of KESTOVAN.LGE (none there: by the keys the table names).
std::optional<LeaguePacket> ReadLeagueTable();

// Shows the table and pages through it; returns after the last page or on Abort.
void ShowLeagueTable(DoorSession& s, const LeagueSettings& settings, const std::string& callerName);

}  // namespace kv
