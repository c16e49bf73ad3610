// What a board remembers between league runs, KESTOVAN.LGS: its own last sequence number,
// the last one taken from every sender, and a digest of what it last sent where (so that
// nothing is sent, and no file written, again for the same content). One line each:
//
//   last 1773576000000
//   seen 21:3/101 1773575000000
//   sent standings:2026-03 <sha-256 of the packet without sequence and time>
//   key 21:3/102 <public key word>        (a member: the key it first saw for each board,
//                                          and its own, which the game checks its rows by)
//   former <public key word>               (a member: its own key before it changed it)
//
// Sequence numbers count milliseconds since 1970: a board's clock moving on makes them newer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "league/ftn_address.h"
#include "league/packet.h"

namespace kv {

inline constexpr size_t kMaxStateBytes = 4 * 1024 * 1024;
// How far ahead of this board's clock a sequence number may be: a day.
inline constexpr uint64_t kSequenceAheadMs = 86'400'000;

struct LeagueState {
  uint64_t lastSequence = 0;
  std::map<FtnAddress, uint64_t> seen;
  std::map<std::string, std::string> sent;  // "table", "table:21:3/101", "standings:2026-03"
  std::map<FtnAddress, PublicKey> keys;     // a member: each board's key as first seen
  std::optional<PublicKey> formerOwnKey;    // a member's own key before its last change

  std::string Text() const;
  // The last sequence number taken from `from`; 0 for none.
  uint64_t Seen(const FtnAddress& from) const;
  // Takes `sequence` from `from` when it is newer than the last one.
  void See(const FtnAddress& from, uint64_t sequence);
  // The digest last sent as `what`; empty for none.
  std::string SentDigest(const std::string& what) const;
  // The next sequence number of this board at a clock of unixSeconds: its milliseconds,
  // one more than the last when the clock has not moved on.
  uint64_t NextSequence(int64_t unixSeconds);
  // Numbers past SequenceLimit (kept by an earlier version that took any) are forgotten, so
  // that the sender's real packets are taken again; returns the senders forgotten, with
  // their numbers.
  std::vector<std::pair<FtnAddress, uint64_t>> ForgetSequencesAhead(int64_t unixSeconds);
  // Digests of standings of months before `month` - 2 are no use any more.
  void ForgetMonthsBefore(LeagueMonth month);
};

// Throws LeagueError naming the first damaged line.
LeagueState ParseLeagueState(const std::string& text);

// The highest sequence number taken from anyone at a clock of unixSeconds: a day ahead of
// it. A sender cannot make every later packet of its own (or another's) look old.
uint64_t SequenceLimit(int64_t unixSeconds);

// The content of a packet without its sequence and time: equal digests, nothing new.
std::string ContentDigest(LeaguePacket p);

}  // namespace kv
