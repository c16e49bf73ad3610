#include "league/table_check.h"

#include <algorithm>

#include "league/league_files.h"

namespace kv {
namespace {

// Why the key a table names for a board cannot be that board's; empty when it can.
std::string WrongKey(const TableCheckKeys& keys, const FtnAddress& board, const PublicKey& named) {
  std::vector<PublicKey> known;
  if (board == keys.own && !keys.ownKeys.empty()) known = keys.ownKeys;
  else if (auto it = keys.listed.find(board); it != keys.listed.end()) known = it->second;
  if (known.empty() || std::find(known.begin(), known.end(), named) != known.end()) return "";
  return "signed with key number " + KeyNumber(named) + ", which is not " + board.Text() + "'s (the settings list " +
         KeyNumber(known.front()) + (board == keys.own ? ", this board's own" : "") + ")";
}

// The rows of one month that their boards' signatures prove; the others go, with a line each.
std::vector<LeagueRow> CheckedRows(const LeaguePacket& t, const std::vector<LeagueRow>& rows, LeagueMonth month,
                                   bool mayBeCut, const TableCheckKeys& keys, CheckedTable& out) {
  std::map<FtnAddress, std::vector<LeagueRow>> byBoard;
  for (const LeagueRow& r : rows) byBoard[r.board].push_back(r);
  std::map<FtnAddress, bool> proven;
  for (const auto& [board, own] : byBoard) {
    const BoardSignature* g = SignatureOf(t, board, month);
    std::string why;
    if (!g) why = "carry no signature of that board";
    else if (std::string wrong = WrongKey(keys, board, g->key); !wrong.empty()) why = "are " + wrong;
    else if (!g->rest.empty() && !mayBeCut) why = "are cut short (players of that board left out) in a table that is not full";
    else if (!VerifyBoardRows(t.league, *g, own)) why = "are not what that board signed";
    proven[board] = why.empty();
    if (why.empty()) continue;
    out.problems.push_back("the table's " + std::to_string(own.size()) + " players of " + board.Text() + " in " +
                           MonthText(month) + " " + why + ": they are not shown");
    if (board == keys.own) out.ownDiffers = true;
  }
  std::vector<LeagueRow> kept;
  kept.reserve(rows.size());
  for (const LeagueRow& r : rows)
    if (proven[r.board]) kept.push_back(r);
  return kept;
}

// True when the champion's board signed it as its best player of the month. A month long
// closed may be signed with a key its board has changed since: only this board's own
// champions are held to its own keys.
bool Proven(const LeaguePacket& t, const LeagueChampion& c, const TableCheckKeys& keys) {
  if (!c.proof || c.proof->board != c.board || c.proof->month != c.month) return false;
  if (c.board == keys.own && !WrongKey(keys, c.board, c.proof->key).empty()) return false;
  return VerifyBoardRows(t.league, *c.proof, {LeagueRow{c.board, c.name, c.score, c.days, c.hands}});
}

// A hub cuts a table's players of lowest score only to keep it within a packet's bounds: the
// closing month's first, then the month's, so that a cut elsewhere would hide a board's
// players under a digest.
struct Cuts {
  bool month = false, closing = false;
};
Cuts AllowedCuts(const LeaguePacket& t) {
  bool any = false;
  for (const BoardSignature& g : t.signatures) any = any || !g.rest.empty();
  if (!any) return {};
  // A row's line at most, and the growth of a rest: a cut table ends within this of the bound.
  constexpr size_t kSlack = 4096;
  const bool full = EncodeUnsigned(t).size() + kSlack > kMaxPacketBytes;
  return {t.rows.size() >= kMaxTablePlayers || (full && t.closingRows.empty()),
          t.closingRows.size() >= kMaxTablePlayers || full};
}

}  // namespace

CheckedTable CheckTable(const LeaguePacket& table, const TableCheckKeys& keys) {
  CheckedTable out;
  out.table = table;
  if (table.version < 3) {
    out.unchecked = true;
    return out;
  }
  LeaguePacket& t = out.table;
  const Cuts cuts = AllowedCuts(table);
  t.rows = CheckedRows(table, table.rows, table.month, cuts.month, keys, out);
  if (table.closing) t.closingRows = CheckedRows(table, table.closingRows, *table.closing, cuts.closing, keys, out);
  auto unproven = [&](const LeagueChampion& c) {
    if (Proven(table, c, keys)) return false;
    out.problems.push_back("the champion of " + MonthText(c.month) + ", " + c.name + " of " + c.board.Text() +
                           ", carries no signature of that board: not shown");
    if (c.board == keys.own) out.ownDiffers = true;
    return true;
  };
  if (t.champion && unproven(*t.champion)) t.champion.reset();
  if (t.allTime && unproven(*t.allTime)) t.allTime.reset();
  t.history.erase(std::remove_if(t.history.begin(), t.history.end(), unproven), t.history.end());
  return out;
}

}  // namespace kv
