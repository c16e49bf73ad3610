/*
 * Builds the WebStandings that the page and the data are made from, out of a board's score records
 * or a league table. Both builders fill the same fields: champions, column heads, the top rows as
 * ready text, and the players as plain values. In a league, players and champions carry their
 * board as an index into w.boards, which BoardIndex fills as addresses turn up. Nothing is escaped
 * here; BuildWebPage does that for the page.
 */
#include "web/web_standings.h"

#include <algorithm>
#include <map>

#include "door/calendar.h"
#include "door/text.h"
#include "league/league_bulletins.h"
#include "league/standings.h"
#include "scores/bulletins.h"

namespace kv {
namespace {

constexpr size_t kBulletinRows = 10;
constexpr size_t kAhead = 8;

// nobodyYet: the words a new champion file holds in the field.
std::optional<WebChampion> BoardChampion(const std::string& name, FixedPoints score, std::string_view nobodyYet) {
  // A blank name gives no champion, and the page then says there is none yet. The last field is
  // true only when the name is the new file's wording and the score is zero, so a player of that
  // name with points does not set it. Board -1 fits no index, so the page shows no board.
  const std::string shown = Trim(name);
  if (shown.empty()) return std::nullopt;
  return WebChampion{shown, score, std::nullopt, -1, shown == nobodyYet && score.raw == 0};
}

// The result is a view into text, not a copy. Text of blanks alone returns early, so the second
// search is sure to find something.
std::string_view TrimBlanks(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  if (end == std::string_view::npos) return {};
  return text.substr(0, end + 1).substr(text.find_first_not_of(' '));
}

// The boards of a table by address, in the table's order; a board it does not name is
// added (unnamed) the first time a row or a champion comes from it.
class BoardIndex {
 public:
  BoardIndex(const LeaguePacket& table, std::vector<WebBoard>& boards) : boards_(boards) {
    for (const LeagueBoard& b : table.boards) Add(b.address, b.name, true);
  }
  int Of(const FtnAddress& address) {
    auto it = index_.find(address);
    return it != index_.end() ? it->second : Add(address, address.Text(), false);
  }

 private:
  // The new index is the size of boards_ before the push, so index and position agree as long as
  // nothing else adds to or reorders the vector. An address listed twice keeps its first entry and
  // name.
  int Add(const FtnAddress& address, const std::string& name, bool named) {
    auto [it, added] = index_.emplace(address, static_cast<int>(boards_.size()));
    if (added) boards_.push_back({address.Text(), name, named});
    return it->second;
  }
  std::vector<WebBoard>& boards_;
  std::map<FtnAddress, int> index_;
};

}  // namespace

WebTime MakeWebTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char iso[40], zone[8];
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S", &tm);
  std::strftime(zone, sizeof zone, "%z", &tm);  // "+0100"
  std::string offset(zone);
  // "+0100" becomes "+01:00"; a zone text of another length is left as it is.
  if (offset.size() == 5) offset.insert(3, ":");
  char shown[40];
  std::snprintf(shown, sizeof shown, "%d %s %04d %02d:%02d", tm.tm_mday, MonthName(tm.tm_mon + 1).c_str(), tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min);
  return {std::string(iso) + offset, shown};
}

WebStandings BoardWebStandings(const std::string& title, const ChampionRecord& champion, std::string_view scoreBytes,
                               const PlayerRanking& ranking, int handsPerDay, const WebTime& written) {
  WebStandings w;
  w.title = title;
  w.heading = "Kestovan Poker Score Card";
  w.month = MonthOfDate(champion.gameMonthDate);
  if (w.month) w.monthLine = LeagueMonthName(*w.month);
  w.allTime = BoardChampion(champion.allTimeName, champion.allTimeScore, kNoAllTimeChampionYet);
  w.lastMonth = BoardChampion(champion.monthChampName, champion.monthChampScore, kNoMonthChampionYet);
  w.allTimeLabel = "All Time Champion";
  w.lastMonthLabel = "Last Month's Champion";
  w.columns = {"Rank\n##", "Players\nName", "Total\nScore", "Last\nPlayed", "Days\nPlayed"};
  w.rightAligned = {false, false, true, true, true};
  w.players.reserve(ranking.size());
  for (size_t i = 0; i < ranking.size(); ++i) {
    // Record numbers count from 1: record 3 starts at 2 * kSize. A record that runs past the end
    // of the bytes ends the loop, so the ranks after it are left out too.
    const size_t at = static_cast<size_t>(ranking[i].recordNumber - 1) * PlayerRecord::kSize;
    if (at + PlayerRecord::kSize > scoreBytes.size()) break;
    const auto* bytes = reinterpret_cast<const uint8_t*>(scoreBytes.data()) + at;
    // The records are read in the ranking's order, all over the file: the next ones are
    // asked of memory while this one is made.
    if (i + kAhead < ranking.size()) {
      const size_t next = static_cast<size_t>(ranking[i + kAhead].recordNumber - 1) * PlayerRecord::kSize;
      if (next + PlayerRecord::kSize <= scoreBytes.size()) __builtin_prefetch(scoreBytes.data() + next + 30);
    }
    const int rank = static_cast<int>(i + 1);
    // Ranks 1 to 10 also become text for the table. The cells must stand in the order of w.columns
    // and w.rightAligned, since the page matches them by position.
    if (i < kBulletinRows) {
      BulletinRow row = MakeBulletinRow(rank, PlayerRecord::Decode(bytes));
      w.rows.push_back({std::move(row.rank), std::move(row.name), std::move(row.score), std::move(row.last),
                        std::move(row.days)});
    }
    const PlayerFields f = ViewPlayerFields(bytes);
    WebPlayer& p = w.players.emplace_back();
    p.rank = rank;
    // A control byte at either end survives this trim and turns into a blank in PrintableName, so
    // that path trims again.
    const std::string_view name = TrimBlanks(f.name);
    // As the bulletins show a name: a control byte is a blank.
    p.name = std::any_of(name.begin(), name.end(), [](char c) { return IsControlByte(static_cast<unsigned char>(c)); })
                 ? Trim(PrintableName(name))
                 : std::string(name);
    p.score = f.score;
    p.days = f.daysPlayed;
    p.hands = MonthHandsPlayed(f.daysPlayed, f.handsPlayed, handsPerDay);
  }
  w.written = written;
  return w;
}

WebStandings LeagueWebStandings(const std::string& title, const LeaguePacket& table, const WebTime& written) {
  WebStandings w;
  w.league = true;
  w.leagueName = table.league;
  w.title = title;
  w.heading = "Kestovan Poker League " + table.league;
  w.month = table.month;
  w.monthLine = LeagueMonthName(table.month) + ", " + std::to_string(table.boards.size()) +
                (table.boards.size() == 1 ? " board" : " boards");
  // Made before any champion or row is read, so the table's own boards take the first indexes.
  // With boards 0 and 1 listed, the first champion or row from another address adds board 2, which
  // the page's charts draw in dark grey.
  BoardIndex boards(table, w.boards);
  auto champion = [&](const LeagueChampion& c) { return WebChampion{c.name, c.score, c.month, boards.Of(c.board)}; };
  if (table.allTime) w.allTime = champion(*table.allTime);
  if (table.champion) w.lastMonth = champion(*table.champion);
  for (const LeagueChampion& c : table.history) w.history.push_back(champion(c));
  w.allTimeLabel = "All Time League Champion";
  w.lastMonthLabel = table.champion ? "League Champion of " + LeagueMonthName(table.champion->month) : "League Champion";
  w.columns = {"Rank\n##", "Players\nName", "Board\n", "Total\nScore", "Days\nPlayed", "Hands\nPlayed"};
  w.rightAligned = {false, false, false, true, true, true};
  w.players.reserve(table.rows.size());
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const LeagueRow& r = table.rows[i];
    WebPlayer& p = w.players.emplace_back();
    p.rank = static_cast<int>(i + 1);
    p.name = r.name;
    p.score = r.score;
    p.days = r.days;
    p.hands = r.hands;
    // Of may grow w.boards, so the board is kept as an index; a reference to an element could
    // dangle.
    p.board = boards.Of(r.board);
    if (i < kLeagueBulletinPlayers) {
      // The bulletin's row, but with the board's whole name: the page has room to wrap it.
      LeagueRowColumns c = LeagueRowParts(table, i + 1, r);
      w.rows.push_back({std::move(c.rank), std::move(c.name), w.boards[static_cast<size_t>(p.board)].name,
                        std::move(c.score), std::move(c.days), std::move(c.hands)});
    }
  }
  w.written = written;
  return w;
}

}  // namespace kv
