// The league run (`kestovan LEAGUE`), started by the sysop's scheduler next to the
// mailer's poll, in the game directory:
//  - a member imports the hub's table from the inbound, and sends its own standings of
//    the month (and the closing month's, saved by the game's rollover) to the hub;
//  - the hub imports its members' standings, merges them with its own into the table,
//    closes the old month once the grace days are over, and sends every member the table.
// A run that finds nothing new writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "league/league_bulletins.h"
#include "league/league_clock.h"
#include "league/league_paths.h"
#include "platform/confinement.h"

namespace kv {

// Exit statuses: 0 done (also when an outbound was busy: the next run catches up);
// 1 bad or missing settings or key; 2 a failure of the run itself (a file that cannot be
// read or written); 3 done, but something in the run's way was left where it was (a FIFO,
// folder or link at a packet's or a bulletin's name, a packet it may not read, a refused
// packet the rejected folder could not take), each named in the log and on standard error.
inline constexpr int kLeagueOk = 0;
inline constexpr int kLeagueBadSettings = 1;
inline constexpr int kLeagueFailed = 2;
inline constexpr int kLeagueLeftSome = 3;

// One run in the current folder; messages for the sysop go to `report` (standard error).
// `onTable` hears of the table wherever the league bulletins are written. Once the settings
// and the key are read and the outbound folders made, the run's folders (the game
// directory, the inbound, the peers' outbound folders, the rejected packets' and the league
// bulletins' folders) go to `confine`.
int RunLeague(const LeagueClock& now, const std::function<void(const std::string&)>& report,
              const LeagueTableHook& onTable = {}, const Confiner& confine = {});
// The command-line entry: the clock and standard error.
int RunLeagueCommand(const LeagueTableHook& onTable = {}, const Confiner& confine = {});
// `kestovan LEAGUE KEYGEN FILE`: a new private key at FILE (an existing file is refused),
// the public key word as the last line on standard output. 0 made, 1 not.
int RunLeagueKeygen(const std::string& path);

}  // namespace kv
