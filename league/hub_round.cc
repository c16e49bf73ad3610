#include <algorithm>

#include "league/league_files.h"
#include "league/league_paths.h"
#include "league/league_round.h"
#include "league/merge.h"
#include "league/plausibility.h"
#include "league/standings.h"

namespace kv {
namespace {

// "limits 15 2 (15 hands a day, 2 extra days a day)".
std::string LimitsText(const BoardLimits& l) {
  return "limits " + std::to_string(l.handsPerDay) + " " + std::to_string(l.extraDays) + " (" +
         std::to_string(l.handsPerDay) + " hands a day, " + std::to_string(l.extraDays) + " extra days a day)";
}

struct HeldTable {
  std::optional<std::string> bytes;  // KESTOVAN.LGT as read
  LeaguePacket table;                // as held, or a new one of this month
  bool unsignedTable = false;        // to be signed anew
};

// The table this hub holds, checked under its own key.
HeldTable ReadHeldTable(const LeagueRound& r) {
  HeldTable held;
  held.bytes = ReadWholeFile(kLeagueTableFile, kMaxPacketBytes);
  if (!held.bytes) {
    held.table.kind = PacketKind::Table;
    held.table.league = r.settings.league;
    held.table.from = r.settings.address;
    held.table.month = r.Today();
    return held;
  }
  // A table of an earlier version was signed with the shared key, which is gone, and a
  // sysop who gave this hub a new key removes the old signature: this hub's own file is
  // then taken as it is, once, and signed anew.
  const std::string& bytes = *held.bytes;
  const bool version1 = bytes.rfind("KESTOVAN LEAGUE 1\n", 0) == 0;
  held.unsignedTable = version1 || bytes.find("\nsignature ") == std::string::npos;
  DecodeResult d = held.unsignedTable ? DecodeUnsigned(bytes) : DecodePacket(bytes, r.key.Public());
  if (!d.packet)
    throw LeagueError(std::string(kLeagueTableFile) + " cannot be used (" + d.error + "); it was left as it is" +
                      (d.error.rfind("bad signature", 0) == 0 || d.error.rfind("signed with another key", 0) == 0
                           ? " (after a new key of this hub: remove the table's last line, its signature, and "
                             "the next run signs it anew)"
                           : ""));
  if (version1) r.log.Tell(std::string(kLeagueTableFile) + " is a table of version 1: taken as this hub's own, signed anew");
  else if (held.unsignedTable)
    r.log.Tell(std::string(kLeagueTableFile) + " has no signature: taken as this hub's own, signed anew");
  held.table = std::move(*d.packet);
  return held;
}

// The members' standings from the inbound, into the merge.
void TakeMemberStandings(LeagueRound& r, LeagueMerge& merge) {
  const LeagueMonth today = r.Today();
  for (const Incoming& in : r.inbound.Read(PacketKind::Standings, r.state, SequenceLimit(r.now.unixSeconds))) {
    // A member whose clock is already in the next month: its packet waits in the inbound
    // until the hub's clock gets there. Further ahead, a clock is wrong, and the packet
    // would close the league's month early.
    if (in.packet.month == today + 1) continue;
    if (in.packet.month > today + 1) {
      r.inbound.Refuse(in, "standings of " + MonthText(in.packet.month) + ", ahead of the hub's month " +
                               MonthText(today) + " (a clock is wrong)");
      continue;
    }
    r.state.See(in.packet.from, in.packet.sequence);
    // The rules bound play by the limits the hub holds for the member, not by what it says.
    const BoardLimits held = r.settings.LimitsOf(in.packet.from, r.limits);
    if (in.packet.limits != held) {
      r.inbound.Refuse(in, "standings under " + LimitsText(*in.packet.limits) + ", and the hub holds " +
                               LimitsText(held) + " for " + in.packet.from.Text() +
                               (r.settings.limits.count(in.packet.from) ? " (its member line)"
                                                                        : " (the hub's own KESTOVAN.CFG lines 12 and 13)"));
      continue;
    }
    const std::string implausible = ImplausibleStandings(in.packet, MonthSoFarAt(in.packet.month, today, r.now.day));
    if (!implausible.empty()) {
      r.inbound.Refuse(in, "standings that play cannot give: " + implausible);
      continue;
    }
    if (const std::string why = merge.Apply(in.packet); !why.empty()) {
      r.inbound.Refuse(in, why);
      continue;
    }
    r.log.Note("took the standings of " + MonthText(in.packet.month) + " (" + Players(in.packet.rows.size()) +
               ") from " + in.packet.from.Text());
    r.inbound.Take(in);
  }
}

// This board's own standings into the merge; those of a month already closed (no caller
// since) are left out.
// This hub signs its own rows as every member signs its own: a new statement only when they
// changed since the one its table holds, so that an unchanged table stays as it is. Its
// number comes from the clock and the statement held, not from the state's count, so that a
// run killed after writing the table and before the state ends as one never killed.
void SignOwnStandings(LeagueRound& r, LeaguePacket& p, const LeaguePacket& held) {
  const BoardSignature* g = SignatureOf(held, p.from, p.month);
  if (g) {
    BoardSignature same = *g;
    same.rest.clear();
    p.sequence = same.sequence;
    p.created = same.created;
    const BoardSignature now = SignStandings(p, r.key);
    if (same.count == now.count && same.digest == now.digest && same.limits == now.limits &&
        same.boardName == now.boardName && same.key == now.key) {
      p.signatures = {same};
      return;
    }
  }
  p.sequence = std::max<uint64_t>(g ? g->sequence + 1 : 1, static_cast<uint64_t>(std::max<int64_t>(0, r.now.unixSeconds)) * 1000);
  p.created = r.now.unixSeconds;
  p.signatures = {SignStandings(p, r.key)};
}

void MergeOwnStandings(LeagueRound& r, LeagueMerge& merge, const OwnStandings& own, const LeaguePacket& held) {
  for (const LocalStandings& s : own.months) {
    LeaguePacket p = StandingsPacket(r.settings, s, r.limits);
    const std::string implausible = ImplausibleStandings(p, MonthSoFarAt(p.month, r.Today(), r.now.day));
    if (implausible.empty()) SignOwnStandings(r, p, held);
    if (implausible.empty()) merge.Apply(p);
    else
      r.log.Tell("this board's own standings of " + MonthText(p.month) +
                 " were left out, play cannot give them: " + implausible);
  }
}

// Writes the merged table when it changed, the bulletins, and sends it to every member
// that has not got it yet (a busy member gets it on the next run).
void WriteAndSendTable(LeagueRound& r, LeaguePacket table, const HeldTable& held) {
  // What this hub writes, it and every member can read again.
  if (const size_t cut = CutToPacketSize(table))
    r.log.Tell("the table is cut by its " + Players(cut) + " of lowest score, to stay within " +
               std::to_string(kMaxPacketBytes) + " bytes");
  const std::string digest = ContentDigest(table);
  const bool changed = r.state.SentDigest("table") != digest || !held.bytes || held.unsignedTable;
  std::string content;
  if (changed) {
    table.sequence = r.state.NextSequence(r.now.unixSeconds);
    table.created = r.now.unixSeconds;
    content = EncodePacket(table, r.key);
    WriteFileAtomically(kLeagueTableFile, content);
    r.state.sent["table"] = digest;
    r.log.Note("wrote the league table of " + MonthText(table.month) + " (" + Players(table.rows.size()) + ", " +
               std::to_string(table.boards.size()) + " boards)");
  } else {
    table = held.table;  // as held, with its sequence
    content = *held.bytes;
  }
  WriteLeagueBulletins(r, table, changed);
  for (const FtnAddress& m : r.settings.members) {
    const std::string what = "table:" + m.Text();
    if (r.state.SentDigest(what) == digest) continue;
    if (r.outbound.Send(m, r.outbound.PacketStem(), table.sequence, ".lgt", content,
                        "the league table of " + MonthText(table.month)))
      r.state.sent[what] = digest;
  }
}

}  // namespace

RoundResult HubRound(LeagueRound& r) {
  const HeldTable held = ReadHeldTable(r);
  LeagueMerge merge(held.table);
  merge.RollTo(r.Today());
  TakeMemberStandings(r, merge);
  RoundResult result;
  result.own = ReadOwnStandings(r.settings, r.limits, r.lock, r.log);
  MergeOwnStandings(r, merge, result.own, held.table);
  // The hub's own closing month is in the table now, or left out for good.
  result.closingMonthDelivered = result.own.closingRead;
  merge.CloseIfDue(r.Today(), r.now.day, r.settings.graceDays);
  WriteAndSendTable(r, merge.Table(), held);
  r.state.ForgetMonthsBefore(r.Today());
  return result;
}

}  // namespace kv
