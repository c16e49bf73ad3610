// The league packets in the mailer's inbound: read, checked against the settings (league,
// kind, listed sender, its public key, a newer sequence number), and in the end either
// taken (removed when the run closes) or refused (moved to the rejected folder with one
// line in the log saying why).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "league/league_log.h"
#include "league/league_settings.h"
#include "league/league_state.h"
#include "league/packet.h"

namespace kv {

struct Incoming {
  std::string path, name;
  LeaguePacket packet;
  std::string bytes;  // as verified
};

class Inbound {
 public:
  Inbound(const LeagueSettings& settings, const LeagueLog& log) : set_(settings), log_(log) {}

  // The packets of that kind for this board, checked, oldest first; every other league
  // packet of the inbound is refused. Files the mailer is still receiving are left alone:
  // binkd gives them other names until they are complete, and a file that changes while it
  // is read waits for the next run. Throws LeagueError when the inbound cannot be read, or
  // holds packets that could not leave it.
  std::vector<Incoming> Read(PacketKind wanted, const LeagueState& state, uint64_t sequenceLimit);
  // Moves a refused packet where the sysop looks, with one line saying why. When the
  // rejected folder cannot take it, it stays in the inbound (the line says so) and the run
  // goes on; a packet that cannot leave the inbound stops the run (LeagueError).
  void Refuse(const std::string& path, const std::string& name, const std::string& why) const;
  void Refuse(const Incoming& in, const std::string& why) const { Refuse(in.path, in.name, why); }
  // The packet leaves the inbound when the run closes.
  void Take(const Incoming& in) { taken_.push_back(in.path); }
  // Removes the packets taken; a LeagueError when one cannot be removed.
  void RemoveTaken() const;

 private:
  std::vector<std::string> PacketNames() const;
  // The packet at path when it is one for this board; refused (and none) when not.
  std::optional<Incoming> Check(const std::string& path, const std::string& name, PacketKind wanted,
                                const LeagueState& state, uint64_t sequenceLimit) const;
  std::string WhyNotTaken(const LeaguePacket& p, PacketKind wanted, const LeagueState& state,
                          uint64_t sequenceLimit) const;
  std::vector<PublicKey> SenderKeys(std::string_view bytes, PacketKind wanted, std::string& why) const;
  int OpenRejectedFolder(std::string& problem) const;
  // Moves path into the rejected folder; the problem when it cannot.
  std::string MoveToRejected(const std::string& path, const std::string& name, std::string& target) const;

  const LeagueSettings& set_;
  const LeagueLog& log_;
  std::vector<std::string> taken_;
};

}  // namespace kv
