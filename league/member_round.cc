#include "league/league_files.h"
#include "league/league_paths.h"
#include "league/league_round.h"
#include "league/standings.h"
#include "league/table_check.h"

#include <map>

namespace kv {
namespace {

// A member checks the hub's table by its own key and its hub's.
TableCheckKeys MemberCheckKeys(const LeagueRound& r) {
  TableCheckKeys keys{r.settings.address, {r.key.Public()}, r.settings.keys};
  // Rows this board signed before it changed its key are still its own.
  if (r.state.formerOwnKey) keys.ownKeys.push_back(*r.state.formerOwnKey);
  return keys;
}

// The key each board signed its newest rows with, as the hub's table names it: the first one
// seen is kept, and a change is logged (a board's new key, or a hub that names a key of its
// own for a board).
void RememberKeys(LeagueRound& r, const LeaguePacket& table) {
  std::map<FtnAddress, const BoardSignature*> newest;
  for (const BoardSignature& g : table.signatures) {
    const BoardSignature*& n = newest[g.board];
    if ((!n || g.sequence > n->sequence) && VerifySignature(g.key, Statement(table.league, g), g.signature)) n = &g;
  }
  for (const auto& [board, g] : newest) {
    if (!g || board == r.settings.address) continue;
    auto [it, first] = r.state.keys.try_emplace(board, g->key);
    if (first || it->second == g->key) continue;
    r.log.Tell("the hub's table names another key for " + board.Text() + ": key number " + KeyNumber(g->key) +
               ", where this board first saw key number " + KeyNumber(it->second) +
               " (a key change? ask that board's sysop)");
    it->second = g->key;
  }
}

// This board's own key, which the game checks this board's rows by; the one before a change
// of keys is kept too, for the rows the hub still holds under it.
void RememberOwnKey(LeagueRound& r) {
  PublicKey& own = r.state.keys.try_emplace(r.settings.address, r.key.Public()).first->second;
  if (own == r.key.Public()) return;
  r.state.formerOwnKey = own;
  own = r.key.Public();
}

// This board's own rows in the checked table against the standings it last sent of each
// month: signed by this board, but older ones (the newest still on their way, or held back by
// the hub) are logged, so that a hub that keeps showing old rows is seen too.
void CompareWithLastSent(LeagueRound& r, const CheckedTable& checked) {
  const LeaguePacket& t = checked.table;
  for (const BoardSignature& g : t.signatures) {
    if (g.board != r.settings.address || !g.rest.empty()) continue;
    const std::string sent = r.state.SentDigest("standings:" + MonthText(g.month));
    if (sent.empty()) continue;
    LeaguePacket mine;
    mine.league = t.league;
    mine.from = g.board;
    mine.month = g.month;
    mine.limits = g.limits;
    mine.boards = {{g.board, g.boardName}};
    for (const LeagueRow& row : g.month == t.month ? t.rows : t.closingRows)
      if (row.board == g.board) mine.rows.push_back(row);
    if (mine.rows.size() == g.count && ContentDigest(mine) != sent)
      r.log.Note("the hub's table shows this board's standings of " + MonthText(g.month) + " of sequence " +
                 std::to_string(g.sequence) + ", older than those this board sent last");
  }
}

// The table as this board shows it, every problem told.
CheckedTable CheckAndTell(LeagueRound& r, const LeaguePacket& table, bool tell) {
  CheckedTable checked = CheckTable(table, MemberCheckKeys(r));
  if (!tell) return checked;
  CompareWithLastSent(r, checked);
  if (checked.unchecked)
    r.log.Tell("the hub's table is of version 2 (the hub is not updated yet): its rows cannot be checked, and the "
               "league screen says so");
  if (checked.ownDiffers) r.log.Tell(kOwnRowsDiffer);
  for (const std::string& problem : checked.problems) r.log.Tell(problem);
  return checked;
}

// The newest table the hub sent, else the one held: written with the bulletins. A table more
// than a month from this board's own month is refused. Returns the version of the hub's
// table (0 when none has come).
int TakeTable(LeagueRound& r) {
  RememberOwnKey(r);
  std::vector<Incoming> tables;
  for (Incoming& in : r.inbound.Read(PacketKind::Table, r.state, SequenceLimit(r.now.unixSeconds))) {
    if (in.packet.month > r.Today() + 1 || in.packet.month < r.Today() - 1) {
      r.inbound.Refuse(in, "a table of " + MonthText(in.packet.month) + ", more than a month from this board's month " +
                               MonthText(r.Today()) + " (a clock is wrong)");
      continue;
    }
    tables.push_back(std::move(in));
  }
  if (!tables.empty()) {
    const Incoming& newest = tables.back();
    const CheckedTable checked = CheckAndTell(r, newest.packet, true);
    RememberKeys(r, newest.packet);
    WriteFileAtomically(kLeagueTableFile, newest.bytes);
    WriteLeagueBulletins(r, checked.table, true);
    r.log.Note("took the league table of " + MonthText(newest.packet.month) + " (" +
               Players(newest.packet.rows.size()) + ", " + Players(checked.table.rows.size()) + " shown) from " +
               newest.packet.from.Text());
    for (const Incoming& in : tables) {
      r.state.See(in.packet.from, in.packet.sequence);
      r.inbound.Take(in);
    }
    return newest.packet.version;
  }
  if (std::optional<std::string> held = ReadWholeFile(kLeagueTableFile, kMaxPacketBytes)) {
    DecodeResult d = DecodeUnsigned(*held);
    if (d.packet) WriteLeagueBulletins(r, CheckAndTell(r, *d.packet, false).table, false);
    if (d.packet) return d.packet->version;
  }
  return 0;
}

// Sends the standings of one month unless the hub has them already; true once they are
// with the hub or in the outbound for it.
bool SendStandings(LeagueRound& r, const LocalStandings& s, int hubVersion) {
  LeaguePacket p = StandingsPacket(r.settings, s, r.limits);
  // A hub that has not been updated yet reads version 2 only.
  if (hubVersion == 2) p.version = 2;
  const std::string what = "standings:" + MonthText(s.month);
  const std::string digest = ContentDigest(p);
  if (r.state.SentDigest(what) == digest) return true;
  p.sequence = r.state.NextSequence(r.now.unixSeconds);
  p.created = r.now.unixSeconds;
  const bool sent = r.outbound.Send(*r.settings.hub, r.outbound.PacketStem() + MonthText(s.month) + "-", p.sequence,
                                    ".lgs", EncodePacket(p, r.key),
                                    "the standings of " + MonthText(s.month) + " (" + Players(p.rows.size()) + ")");
  if (sent) r.state.sent[what] = digest;
  return sent;
}

}  // namespace

RoundResult MemberRound(LeagueRound& r) {
  const int hubVersion = TakeTable(r);
  RoundResult result;
  result.own = ReadOwnStandings(r.settings, r.limits, r.lock, r.log);
  for (const LocalStandings& s : result.own.months)
    if (SendStandings(r, s, hubVersion) && s.month == result.own.closingMonth) result.closingMonthDelivered = true;
  r.state.ForgetMonthsBefore(r.Today());
  return result;
}

}  // namespace kv
