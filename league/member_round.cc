#include "league/league_files.h"
#include "league/league_paths.h"
#include "league/league_round.h"
#include "league/standings.h"

namespace kv {
namespace {

// The newest table the hub sent, else the one held: written with the bulletins.
void TakeTable(LeagueRound& r) {
  std::vector<Incoming> tables = r.inbound.Read(PacketKind::Table, r.state, SequenceLimit(r.now.unixSeconds));
  if (!tables.empty()) {
    const Incoming& newest = tables.back();
    WriteFileAtomically(kLeagueTableFile, newest.bytes);
    WriteLeagueBulletins(r, newest.packet, true);
    r.log.Note("took the league table of " + MonthText(newest.packet.month) + " (" +
               Players(newest.packet.rows.size()) + ") from " + newest.packet.from.Text());
    for (const Incoming& in : tables) {
      r.state.See(in.packet.from, in.packet.sequence);
      r.inbound.Take(in);
    }
  } else if (std::optional<std::string> held = ReadWholeFile(kLeagueTableFile, kMaxPacketBytes)) {
    DecodeResult d = DecodeUnsigned(*held);
    if (d.packet) WriteLeagueBulletins(r, *d.packet, false);
  }
}

// Sends the standings of one month unless the hub has them already; true once they are
// with the hub or in the outbound for it.
bool SendStandings(LeagueRound& r, const LocalStandings& s) {
  LeaguePacket p = StandingsPacket(r.settings, s, r.limits);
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
  TakeTable(r);
  RoundResult result;
  result.own = ReadOwnStandings(r.settings, r.limits, r.lock, r.log);
  for (const LocalStandings& s : result.own.months)
    if (SendStandings(r, s) && s.month == result.own.closingMonth) result.closingMonthDelivered = true;
  r.state.ForgetMonthsBefore(r.Today());
  return result;
}

}  // namespace kv
