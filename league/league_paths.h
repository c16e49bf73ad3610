// The names of the league's files in the game directory, for the league run, the game's
// league screen and the rollover alike.
#pragma once

namespace kv {

inline constexpr char kLeagueSettingsFile[] = "KESTOVAN.LGE";  // the board's league settings
inline constexpr char kLeagueTableFile[] = "KESTOVAN.LGT";     // the league table, as the hub signed it
inline constexpr char kLeagueStateFile[] = "KESTOVAN.LGS";     // sequence numbers and what was sent
inline constexpr char kLeagueLogFile[] = "KESTOVAN.LGL";       // one line for everything the run did
inline constexpr char kLeagueOutFolder[] = "KESTOVAN.LGO";     // packets waiting for the mailer
inline constexpr char kLeagueLockFile[] = "KESTOVAN.LGK";      // held while a league run works
// The standings that the game's rollover saved before deleting the score file.
inline constexpr char kClosingStandingsFile[] = "KESTOVAN.LGF";

}  // namespace kv
