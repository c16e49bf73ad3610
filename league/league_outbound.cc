#include "league/league_outbound.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

std::vector<std::string> Outbound::Folders() const {
  std::vector<std::string> folders;
  for (const FtnAddress& to : Peers()) folders.push_back(BsoPlaceFor(set_.outbound, set_.address.zone, to).folder);
  return folders;
}

void Outbound::RemoveUnlistedPackets() const {
  // Only the real folders of the boards this one sends to: a link planted at any name of
  // KESTOVAN.LGO/ is never followed, and a folder of another name is not looked at.
  const int out = OpenOwnFolder(kLeagueOutFolder);
  if (out < 0) return;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closeOut{out};
  for (const FtnAddress& to : Peers()) {
    const std::string name = DashedAddress(to);
    const std::string shown = std::string(kLeagueOutFolder) + "/" + name;
    const int node = openat(out, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (node < 0 && errno == ENOENT) continue;
    if (node < 0) throw LeagueError(errno == ENOTDIR || errno == ELOOP ? NotAFolder(shown) : ErrnoText(shown));
    Closer closeNode{node};
    RemoveUnlisted(set_.outbound, set_.address.zone, to, shown, node,
                   [this](const std::string& n) { return IsPacketName(n, set_.league); },
                   [this](const std::string& path) { log_.Note("removed " + path + ", left by a run that was killed"); });
  }
}

std::string Outbound::PacketStem() const { return kv::PacketStem(set_.league, set_.address); }

std::string Outbound::Staged(const FtnAddress& to, const std::string& name) const {
  const std::string folder = std::string(kLeagueOutFolder) + "/" + DashedAddress(to);
  // Packets are written into the league's own folders, never through a link at their names:
  // each is looked at before anything is made in it.
  for (const std::string& own : {std::string(kLeagueOutFolder), folder}) {
    MakeFolders(own);
    if (const int fd = OpenOwnFolder(own); fd >= 0) close(fd);
  }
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
