// A board's own standings of a month, read from its score and champion files, and the
// copy of the closing month that the game's rollover keeps for the league run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/league_paths.h"
#include "league/league_settings.h"
#include "league/packet.h"
#include "records/score_file.h"

namespace kv {

struct LocalStandings {
  LeagueMonth month = 0;
  std::vector<LeagueRow> rows;
};

// The month the score file belongs to is the month of the champion file's last rollover.
// No value without a champion file (the game has not run yet). Hands played: the score
// file keeps only the current day's count, so every earlier day counts in full.
std::optional<LocalStandings> ReadLocalStandings(const PlayerFiles& files, const FtnAddress& board, int handsPerDay);
// The month of a "mm-dd-yyyy" date (the champion file's last rollover); none for another text.
std::optional<LeagueMonth> MonthOfDate(std::string_view dateText);
// Hands played in the month by a player of the score file, which keeps only today's count:
// every earlier day counts in full.
int MonthHandsPlayed(int daysPlayed, int handsToday, int handsPerDay);
// The same rows from score file bytes.
std::vector<LeagueRow> StandingsFromScoreBytes(std::string_view bytes, const FtnAddress& board, int handsPerDay);
// Hands per day and extra days from lines 12 and 13 of KESTOVAN.CFG, read as the game reads
// them (10 hands and no extra days when the file cannot be read).
BoardLimits ConfiguredLimits(const std::string& configFile = "KESTOVAN.CFG");

// A standings packet for these rows (sequence and time are the caller's), best first; of
// rows of the same name (two names that differ only in bytes a packet cannot show) only
// the best.
LeaguePacket StandingsPacket(const LeagueSettings& settings, const LocalStandings& standings, const BoardLimits& limits);

// Called by the game's rollover before it deletes the score file: writes the closing
// month's standings to KESTOVAN.LGF for the next league run. Never throws; a failure is
// written to standard error and the game goes on.
void SaveClosingStandings(const LeagueSettings& settings, const std::string& scoreFile,
                          const std::string& closingMonthDate, int handsPerDay);

}  // namespace kv
