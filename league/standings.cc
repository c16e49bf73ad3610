/*
 * Turns the fixed-size player records of a score file into league rows and packs them as a
 * standings packet. ReadLocalStandings takes the month from the champion file,
 * SaveClosingStandings from the date its caller passes; both then build their rows with
 * StandingsFromScoreBytes. StandingsPacket sorts the rows before it drops repeated names, so the
 * row that survives is the best one.
 */
#include "league/standings.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>

#include "door/config_file.h"
#include "door/text.h"
#include "league/league_files.h"
#include "records/champion_record.h"
#include "records/player_record.h"

namespace kv {
namespace {

constexpr size_t kMaxScoreFileBytes = (kMaxPlayers + 1) * PlayerRecord::kSize;

}  // namespace

std::optional<LeagueMonth> MonthOfDate(std::string_view dateText) {
  const int month = DateMonth(dateText);
  int year = 0;
  // The substr below throws when the text ends before its start, and a short tail would give a
  // short year. From "03-01-2026" the loop builds 2, 20, 202, 2026.
  if (dateText.size() < 10) return std::nullopt;
  for (char c : dateText.substr(6, 4)) {
    if (c < '0' || c > '9') return std::nullopt;
    year = year * 10 + (c - '0');
  }
  if (month < 1 || month > 12 || year < 1980) return std::nullopt;
  return MonthOf(year, month);
}

int MonthHandsPlayed(int daysPlayed, int handsToday, int handsPerDay) {
  const int days = std::clamp(daysPlayed, 0, 31);
  // Today is not counted as a full day: three days with 5 hands today at 12 a day give 2 * 12 + 5
  // = 29. The inner max keeps a player with no day yet from counting minus one day.
  return std::clamp(std::max(0, days - 1) * handsPerDay + std::max(0, handsToday), 0, 1'000'000);
}

std::vector<LeagueRow> StandingsFromScoreBytes(std::string_view bytes, const FtnAddress& board, int handsPerDay) {
  std::vector<LeagueRow> rows;
  // The division rounds down, so a record cut short at the end of the file is not decoded.
  const size_t n = std::min(bytes.size() / PlayerRecord::kSize, kMaxStandingsPlayers);
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    PlayerRecord r = PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + i * PlayerRecord::kSize);
    LeagueRow row;
    row.board = board;
    row.name = RemoteName(UpperCase(TrimRight(r.name)));
    // Tested after the trimming, because a name of nothing but spaces is not empty before it.
    if (row.name.empty()) continue;
    row.score = r.score;
    row.days = std::clamp<int>(r.daysPlayed, 0, 31);
    row.hands = MonthHandsPlayed(r.daysPlayed, r.handsPlayed, handsPerDay);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<LocalStandings> ReadLocalStandings(const PlayerFiles& files, const FtnAddress& board, int handsPerDay) {
  std::optional<std::string> chp = ReadWholeFile(files.championFile, 4096);
  if (!chp) return std::nullopt;
  ChampionRecord champion =
      DecodePartialChampion(reinterpret_cast<const uint8_t*>(chp->data()), std::min(chp->size(), ChampionRecord::kSize));
  std::optional<LeagueMonth> month = MonthOfDate(champion.gameMonthDate);
  // A missing champion file returned no value above; one that is there without a readable month
  // throws, so the caller can tell the two apart.
  if (!month) throw LeagueError(files.championFile + ": the month of the score file cannot be read");
  LocalStandings out;
  out.month = *month;
  std::optional<std::string> scores = ReadWholeFile(files.scoreFile, kMaxScoreFileBytes);
  if (scores) out.rows = StandingsFromScoreBytes(*scores, board, handsPerDay);
  return out;
}

BoardLimits ConfiguredLimits(const std::string& configFile) {
  BoardLimits limits;
  try {
    std::optional<std::string> text = ReadWholeFile(configFile, kMaxConfigFileBytes);
    if (!text) return limits;
    TextLines lines = SplitTextLines(*text, kConfigAllLines);
    if (lines.lines.size() < kConfigAllLines) return limits;
    // The limits are set only once the parse has succeeded, so an exception from it leaves the
    // defaults whole.
    const DailySettings daily = ParseDailySettings(lines.lines);
    limits.handsPerDay = daily.handsPerDay;
    limits.extraDays = std::clamp<int>(daily.extraDaysAllowed, 0, 31);
  } catch (const std::exception&) {
  }
  return limits;
}

LeaguePacket StandingsPacket(const LeagueSettings& settings, const LocalStandings& standings,
                             const BoardLimits& limits) {
  LeaguePacket p;
  p.kind = PacketKind::Standings;
  p.league = settings.league;
  p.from = settings.address;
  p.month = standings.month;
  p.boards.push_back({settings.address, RemoteName(settings.board)});
  p.limits = limits;
  p.rows = standings.rows;
  std::sort(p.rows.begin(), p.rows.end(), LeagueOrder);
  std::set<std::string> names;
  // insert gives false for a name already seen. The set is captured by reference because the
  // algorithm may copy the predicate, and the copies must share one set.
  p.rows.erase(std::remove_if(p.rows.begin(), p.rows.end(), [&](const LeagueRow& r) { return !names.insert(r.name).second; }),
               p.rows.end());
  return p;
}

void SaveClosingStandings(const LeagueSettings& settings, const std::string& scoreFile,
                          const std::string& closingMonthDate, int handsPerDay) {
  try {
    std::optional<LeagueMonth> month = MonthOfDate(closingMonthDate);
    if (!month) return;
    LocalStandings standings;
    standings.month = *month;
    std::optional<std::string> bytes = ReadWholeFile(scoreFile, kMaxScoreFileBytes);
    if (bytes) standings.rows = StandingsFromScoreBytes(*bytes, settings.address, handsPerDay);
    LeaguePacket p = StandingsPacket(settings, standings, BoardLimits{handsPerDay, 0});
    p.sequence = 1;
    // The game may not read the key; the league run signs these rows when it sends them.
    WriteFileAtomically(std::string(kClosingStandingsFile), EncodeUnsigned(p));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestovan: the league's closing standings were not saved: %s\n", e.what());
  }
}

}  // namespace kv
