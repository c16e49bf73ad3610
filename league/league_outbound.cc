#include "league/league_outbound.h"

#include <dirent.h>

#include "league/bso.h"
#include "league/league_files.h"
#include "league/league_paths.h"
#include "league/packet_names.h"

namespace kv {
std::vector<FtnAddress> Outbound::Peers() const {
  if (set_.IsHub()) return set_.members;
  return {*set_.hub};
}

void Outbound::RequireWritable() const {
  for (const FtnAddress& to : Peers()) RequireWritableOutbound(set_.outbound, set_.address.zone, to);
}

void Outbound::RemoveUnlistedPackets() const {
  DIR* dir = opendir(kLeagueOutFolder);
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
  closedir(dir);
  for (const std::string& name : names) {
    std::optional<FtnAddress> to = FromDashedAddress(name);
    if (!to) continue;
    RemoveUnlisted(set_.outbound, set_.address.zone, *to, std::string(kLeagueOutFolder) + "/" + name,
                   [this](const std::string& n) { return IsPacketName(n, set_.league); });
  }
}

std::string Outbound::PacketStem() const { return kv::PacketStem(set_.league, set_.address); }

std::string Outbound::Staged(const FtnAddress& to, const std::string& name) const {
  const std::string folder = std::string(kLeagueOutFolder) + "/" + DashedAddress(to);
  MakeFolders(folder);
  return folder + "/" + name;
}

bool Outbound::Send(const FtnAddress& to, const std::string& stem, uint64_t sequence, const std::string& extension,
                    const std::string& content, const std::string& what) const {
  Attach a = AttachFile(set_.outbound, set_.address.zone, to, Staged(to, stem + std::to_string(sequence) + extension),
                        content, Staged(to, stem));
  if (a.result == AttachResult::Busy) {
    log_.Tell(to.Text() + " is busy (" + a.busyFlag + "): " + what + " waits for the next run");
    return false;
  }
  log_.Note("attached " + what + " for " + to.Text());
  return true;
}

}  // namespace kv
