// The league's packets on their way out: staged under KESTOVAN.LGO/<zone-net-node[-point]>/
// and attached to the peer in the mailer's binkley-style outbound (league/bso.h). Every
// packet has a name of its own (league/packet_names.h): binkd takes a file of the same name
// and size as one already in its inbound for a copy of it, and drops it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "league/league_log.h"
#include "league/league_settings.h"

namespace kv {

class Outbound {
 public:
  Outbound(const LeagueSettings& settings, const LeagueLog& log) : set_(settings), log_(log) {}

  // The boards this one sends to: the members on the hub, the hub on a member.
  std::vector<FtnAddress> Peers() const;
  // Every peer's outbound can be written (else a LeagueError): checked before a run changes
  // anything, so that a run that could not send rewrites nothing.
  void RequireWritable() const;
  // The outbound folders of every peer (for the confinement, once RequireWritable made them).
  std::vector<std::string> Folders() const;
  // Packets a killed run staged but never listed in a flow file go. A node whose busy flag
  // is held waits for a later run.
  void RemoveUnlistedPackets() const;
  // "kpl-21-3-101-": the start of every packet name of this board.
  std::string PacketStem() const;
  // Attaches content to `to` as <stem><sequence><extension>, superseding the packets of the
  // same stem not yet sent; true once it waits in the outbound, false (and a line for the
  // sysop) while the node is busy.
  bool Send(const FtnAddress& to, const std::string& stem, uint64_t sequence, const std::string& extension,
            const std::string& content, const std::string& what) const;

 private:
  std::string Staged(const FtnAddress& to, const std::string& name) const;

  const LeagueSettings& set_;
  const LeagueLog& log_;
};

}  // namespace kv
