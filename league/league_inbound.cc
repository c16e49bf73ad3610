/*
 * Reads league packets from the inbound folder, checks them and hands the accepted ones over in
 * sequence order; refused ones move to the rejected folder. A name passes first through the folder
 * listing, then through checks of the file itself, its sender's keys and signature, and finally
 * its league, kind, sender and sequence. A file that is not plain, cannot be read or is still
 * changing stays where it is, so one bad entry does not stop the rest. Accepted packets stay in
 * place too, until the paths recorded as taken are removed in a separate last step.
 */
#include "league/league_inbound.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "league/league_files.h"
#include "league/packet_names.h"
#include "platform/file_calls.h"
#include "platform/plain_file.h"
#include "platform/whole_file.h"

namespace kv {
namespace {

// ErrnoText reads errno, so the saved error is put back first. Throwing stops the run, unlike the
// problem texts the move functions return.
[[noreturn]] void CannotRemove(const std::string& path, int err) {
  errno = err;
  throw LeagueError(ErrnoText(path) + " (it cannot be removed from the inbound)");
}

}  // namespace

std::vector<std::string> Inbound::PacketNames() const {
  std::vector<std::string> names;
  DIR* dir = opendir(set_.inbound.c_str());
  if (!dir) {
    // An inbound not made yet simply holds no packets; any other failure to open it stops the run.
    if (errno == ENOENT) return names;
    throw LeagueError(ErrnoText(set_.inbound));
  }
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (IsLeagueName(name, set_.league) && !IsPartialName(name)) names.push_back(name);
  }
  closedir(dir);
  // Packets that cannot leave the inbound would be taken, or refused, again on every run.
  if (!names.empty() && access(set_.inbound.c_str(), W_OK | X_OK) != 0)
    throw LeagueError(ErrnoText(set_.inbound) + " (packets cannot be removed from the inbound)");
  // Directory order is arbitrary; sorting makes the order of checks, and so of log lines, the same
  // from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// The state is only read here, so two new packets of one sender, say 5 and 7, both come back, 5
// first. The caller records them as seen as it goes through the list.
std::vector<Incoming> Inbound::Read(PacketKind wanted, const LeagueState& state, uint64_t sequenceLimit) {
  std::vector<Incoming> out;
  for (const std::string& name : PacketNames()) {
    const std::string path = set_.inbound + "/" + name;
    if (std::optional<Incoming> in = Check(path, name, wanted, state, sequenceLimit)) out.push_back(std::move(*in));
  }
  // Stable, so packets with equal sequence numbers keep their name order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Incoming& a, const Incoming& b) { return a.packet.sequence < b.packet.sequence; });
  return out;
}

std::optional<Incoming> Inbound::Check(const std::string& path, const std::string& name, PacketKind wanted,
                                       const LeagueState& state, uint64_t sequenceLimit) const {
  struct stat before{}, after{};
  if (lstat(path.c_str(), &before) != 0) return std::nullopt;  // taken by another reader meanwhile
  // A FIFO, folder or link at a packet's name holds up nothing else.
  if (!S_ISREG(before.st_mode)) {
    log_.Leave(NotPlainFile(path) + ": left in the inbound");
    return std::nullopt;
  }
  // Tested before reading, because ReadWholeFile would throw on such a file and the catch below
  // would leave it in the inbound instead of refusing it.
  if (static_cast<size_t>(before.st_size) > kMaxPacketBytes) {
    Refuse(path, name, "larger than " + std::to_string(kMaxPacketBytes) + " bytes");
    return std::nullopt;
  }
  std::optional<std::string> bytes;
  try {
    bytes = ReadWholeFile(path, kMaxPacketBytes);
  } catch (const LeagueError& e) {
    // One file the run may not read holds up nothing else.
    log_.Leave(std::string(e.what()) + ": left in the inbound");
    return std::nullopt;
  }
  if (!bytes || lstat(path.c_str(), &after) != 0) return std::nullopt;
  // A size or time that moved during the read, or a byte count that does not match, means the file
  // was still being written. It is neither refused nor logged, so a later run can read it whole.
  if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || bytes->size() != static_cast<size_t>(after.st_size))
    return std::nullopt;
  std::string why;
  DecodeResult d;
  // With no keys the packet is not decoded at all, and the reason from SenderKeys becomes the
  // refusal.
  if (const std::vector<PublicKey> keys = SenderKeys(*bytes, wanted, why); !keys.empty()) d = DecodePacket(*bytes, keys);
  else d.error = why;
  if (!d.packet) {
    Refuse(path, name, d.error);
    return std::nullopt;
  }
  // SenderKeys saw only the head, before any signature was checked; kind and sender are tested
  // again on the decoded packet, along with league and sequence.
  why = WhyNotTaken(*d.packet, wanted, state, sequenceLimit);
  if (!why.empty()) {
    Refuse(path, name, why);
    return std::nullopt;
  }
  return Incoming{path, name, std::move(*d.packet), std::move(*bytes)};
}

// Returns the first reason that applies, or an empty string to accept. A board that is not the hub
// must have set_.hub filled in, since it is dereferenced here.
std::string Inbound::WhyNotTaken(const LeaguePacket& p, PacketKind wanted, const LeagueState& state,
                                 uint64_t sequenceLimit) const {
  if (p.league != set_.league) return "a packet of league " + p.league + ", not of " + set_.league;
  if (p.kind != wanted)
    return wanted == PacketKind::Table ? "standings are taken only by the hub" : "a table is taken only by members";
  if (set_.IsHub() && !set_.IsMember(p.from)) return "from " + p.from.Text() + ", which is not a listed member";
  if (!set_.IsHub() && p.from != *set_.hub) return "from " + p.from.Text() + ", not from the hub " + set_.hub->Text();
  // Without this bound, one number from a clock far ahead would, once recorded as seen, make the
  // sender's later packets look old. Below it the number must be strictly newer: with 7 seen, 7 is
  // refused and 8 passes.
  if (p.sequence > sequenceLimit)
    return "sequence " + std::to_string(p.sequence) + " from " + p.from.Text() +
           " is more than a day ahead of this board's clock (at most " + std::to_string(sequenceLimit) + ")";
  if (p.sequence <= state.Seen(p.from))
    return "sequence " + std::to_string(p.sequence) + " from " + p.from.Text() + " is not newer than " +
           std::to_string(state.Seen(p.from)) + " (a replay or an old copy)";
  return "";
}

// The public keys a packet's signature is checked under: those listed for the sender it
// names (two while it changes its key). None (and why) when this board takes no such packet
// from it.
std::vector<PublicKey> Inbound::SenderKeys(std::string_view bytes, PacketKind wanted, std::string& why) const {
  // When the head cannot be read, the reason is the one ReadPacketHead left in why.
  std::optional<PacketHead> head = ReadPacketHead(bytes, why);
  if (!head) return {};
  if (head->kind != wanted)
    why = wanted == PacketKind::Table ? "standings are taken only by the hub" : "a table is taken only by members";
  else if (set_.IsHub() && !set_.IsMember(head->from))
    why = "from " + head->from.Text() + ", which is not a listed member";
  else if (!set_.IsHub() && head->from != *set_.hub)
    why = "from " + head->from.Text() + ", not from the hub " + set_.hub->Text();
  else if (std::vector<PublicKey> keys = set_.KeysOf(head->from); !keys.empty())
    return keys;
  else
    why = "no public key is listed for " + head->from.Text();
  return {};
}

// The rejected folder, opened as a folder and never through a symbolic link (a refused
// packet's name and content are its sender's); -1 and why when it cannot take a file.
int Inbound::OpenRejectedFolder(std::string& problem) const {
  // Failures become text here instead of exceptions, so that the refusal is still logged and the
  // packet left in place.
  try {
    MakeFolders(set_.rejected);
  } catch (const LeagueError& e) {
    problem = e.what();
    return -1;
  }
  const int fd = open(set_.rejected.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    problem = errno == ENOTDIR || errno == ELOOP ? NotAFolder(set_.rejected) : ErrnoText(set_.rejected);
    return -1;
  }
  // Asked of the open descriptor, so the answer is about the folder that will receive the file,
  // even if the path is changed meanwhile.
  if (faccessat(fd, ".", W_OK | X_OK, 0) != 0) {
    problem = ErrnoText(set_.rejected);
    close(fd);
    return -1;
  }
  return fd;
}

// Returns an empty string with target set on success, or the problem when the rejected folder
// cannot take the file. It throws when the packet cannot be removed from the inbound.
std::string Inbound::MoveToRejected(const std::string& path, const std::string& name, std::string& target) const {
  std::string problem;
  const int dir = OpenRejectedFolder(problem);
  if (dir < 0) return problem;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{dir};
  // A name of its own: an earlier packet of the same name stays as it was.
  std::string leaf = name;
  int err = 0;
  for (int n = 1;; ++n) {
    // RENAME_NOREPLACE makes the test for a free name and the move one step. If "x.lgs" is taken,
    // "x.lgs.1" is tried next, then "x.lgs.2".
    if (renameat2(AT_FDCWD, path.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE) == 0) break;
    err = errno;
    if (err == EEXIST) {
      leaf = name + "." + std::to_string(n);
      continue;
    }
    if (err == EXDEV) {
      // Another file system: copy, then remove.
      for (int m = 1; (err = CopyToNewFileAt(path, dir, leaf)) == EEXIST; ++m) leaf = name + "." + std::to_string(m);
      if (err != 0) {
        errno = err;
        return ErrnoText(set_.rejected + "/" + leaf);
      }
      if (unlink(path.c_str()) != 0) {
        // The copy is taken back so that the packet does not end up in both folders; the errno is
        // saved first because unlinkat may change it.
        const int gone = errno;
        unlinkat(dir, leaf.c_str(), 0);
        CannotRemove(path, gone);
      }
      break;
    }
    // A failed rename does not say which folder was at fault. If the inbound is not writable the
    // run stops; otherwise the rejected folder is reported and the packet stays.
    if (access(set_.inbound.c_str(), W_OK | X_OK) != 0) CannotRemove(path, errno);
    errno = err;
    return ErrnoText(set_.rejected + "/" + leaf);
  }
  target = set_.rejected + "/" + leaf;
  return "";
}

void Inbound::Refuse(const std::string& path, const std::string& name, const std::string& why) const {
  std::string target;
  if (const std::string problem = MoveToRejected(path, name, target); !problem.empty())
    log_.Leave("refused " + name + " (left in the inbound: " + problem + "): " + why);
  else
    log_.Tell("refused " + name + " (moved to " + target + "): " + why);
}

// A path already gone counts as removed. The first other failure throws, and the paths after it
// are not tried.
void Inbound::RemoveTaken() const {
  for (const std::string& path : taken_)
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      throw LeagueError(ErrnoText(path) + " (taken, but it cannot be removed from the inbound)");
}

}  // namespace kv
