/*
 * Collects league packets from the inbound folder and disposes of the files. Read lists the names,
 * runs each file through Check and returns the accepted packets by rising sequence; a refused file
 * goes to the rejected folder, and one that may still be arriving stays for a later run. Read does
 * not mark a packet as seen or taken: that is left to the caller, and RemoveTaken deletes the
 * files listed in taken_.
 */
#include "league/league_inbound.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "league/league_files.h"
#include "league/packet_names.h"
#include "platform/plain_file.h"

namespace kv {
namespace {

[[noreturn]] void CannotRemove(const std::string& path, int err) {
  errno = err;
  throw LeagueError(ErrnoText(path) + " (it cannot be removed from the inbound)");
}

}  // namespace

// A missing inbound folder means no packets, while an unwritable one is an error only once there
// is a packet in it. The names are sorted because readdir gives them in no fixed order.
std::vector<std::string> Inbound::PacketNames() const {
  std::vector<std::string> names;
  DIR* dir = opendir(set_.inbound.c_str());
  if (!dir) {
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
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<Incoming> Inbound::Read(PacketKind wanted, const LeagueState& state, uint64_t sequenceLimit) {
  std::vector<Incoming> out;
  for (const std::string& name : PacketNames()) {
    const std::string path = set_.inbound + "/" + name;
    if (std::optional<Incoming> in = Check(path, name, wanted, state, sequenceLimit)) out.push_back(std::move(*in));
  }
  // Equal sequences, as from two members, keep their name order. The state does not change during
  // Read, so with 4 seen from a sender, its packets 5 and 7 both pass and come out in that order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Incoming& a, const Incoming& b) { return a.packet.sequence < b.packet.sequence; });
  return out;
}

std::optional<Incoming> Inbound::Check(const std::string& path, const std::string& name, PacketKind wanted,
                                       const LeagueState& state, uint64_t sequenceLimit) const {
  struct stat before{}, after{};
  if (lstat(path.c_str(), &before) != 0) return std::nullopt;  // taken by another reader meanwhile
  if (!S_ISREG(before.st_mode)) throw LeagueError(NotPlainFile(path));
  if (static_cast<size_t>(before.st_size) > kMaxPacketBytes) {
    Refuse(path, name, "larger than " + std::to_string(kMaxPacketBytes) + " bytes");
    return std::nullopt;
  }
  std::optional<std::string> bytes;
  try {
    bytes = ReadWholeFile(path, kMaxPacketBytes);
  } catch (const LeagueError& e) {
    // One file the run may not read holds up nothing else.
    log_.Tell(std::string(e.what()) + ": left in the inbound");
    return std::nullopt;
  }
  if (!bytes || lstat(path.c_str(), &after) != 0) return std::nullopt;
  // A file whose size or time moved between the two looks may still be being written, so it is
  // left for the next run without a word: 500 bytes before and 800 after need not be a bad packet,
  // perhaps only an early one.
  if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || bytes->size() != static_cast<size_t>(after.st_size))
    return std::nullopt;
  std::string why;
  DecodeResult d;
  if (const PublicKey* key = SenderKey(*bytes, wanted, why)) d = DecodePacket(*bytes, *key);
  else d.error = why;
  if (!d.packet) {
    Refuse(path, name, d.error);
    return std::nullopt;
  }
  // SenderKey judged the head before the signature was checked; kind and sender are tested again
  // on the decoded packet, together with league and sequence.
  why = WhyNotTaken(*d.packet, wanted, state, sequenceLimit);
  if (!why.empty()) {
    Refuse(path, name, why);
    return std::nullopt;
  }
  return Incoming{path, name, std::move(*d.packet), std::move(*bytes)};
}

std::string Inbound::WhyNotTaken(const LeaguePacket& p, PacketKind wanted, const LeagueState& state,
                                 uint64_t sequenceLimit) const {
  if (p.league != set_.league) return "a packet of league " + p.league + ", not of " + set_.league;
  if (p.kind != wanted)
    return wanted == PacketKind::Table ? "standings are taken only by the hub" : "a table is taken only by members";
  if (set_.IsHub() && !set_.IsMember(p.from)) return "from " + p.from.Text() + ", which is not a listed member";
  if (!set_.IsHub() && p.from != *set_.hub) return "from " + p.from.Text() + ", not from the hub " + set_.hub->Text();
  // A sequence equal to the limit passes, but one equal to the last seen does not: with 41 seen,
  // 41 is refused and 42 can be taken.
  if (p.sequence > sequenceLimit)
    return "sequence " + std::to_string(p.sequence) + " from " + p.from.Text() +
           " is more than a day ahead of this board's clock (at most " + std::to_string(sequenceLimit) + ")";
  if (p.sequence <= state.Seen(p.from))
    return "sequence " + std::to_string(p.sequence) + " from " + p.from.Text() + " is not newer than " +
           std::to_string(state.Seen(p.from)) + " (a replay or an old copy)";
  return "";
}

// The public key a packet's signature is checked under: the one listed for the sender it
// names. nullptr (and why) when this board takes no such packet from it.
const PublicKey* Inbound::SenderKey(std::string_view bytes, PacketKind wanted, std::string& why) const {
  std::optional<PacketHead> head = ReadPacketHead(bytes, why);
  if (!head) return nullptr;
  if (head->kind != wanted)
    why = wanted == PacketKind::Table ? "standings are taken only by the hub" : "a table is taken only by members";
  else if (set_.IsHub() && !set_.IsMember(head->from))
    why = "from " + head->from.Text() + ", which is not a listed member";
  else if (!set_.IsHub() && head->from != *set_.hub)
    why = "from " + head->from.Text() + ", not from the hub " + set_.hub->Text();
  else if (const PublicKey* key = set_.KeyOf(head->from))
    return key;
  else
    why = "no public key is listed for " + head->from.Text();
  return nullptr;
}

// Why the rejected folder cannot take a file; empty when it can.
std::string Inbound::RejectedFolderProblem() const {
  try {
    MakeFolders(set_.rejected);
  } catch (const LeagueError& e) {
    // Returned as text, so that Refuse can still log the packet and leave it where it is.
    return e.what();
  }
  struct stat st{};
  if (stat(set_.rejected.c_str(), &st) != 0) return ErrnoText(set_.rejected);
  // MakeFolders lets an existing plain file pass, so this test is needed. stat follows links, so a
  // link to a folder will do.
  if (!S_ISDIR(st.st_mode)) return set_.rejected + ": not a folder";
  if (access(set_.rejected.c_str(), W_OK | X_OK) != 0) return ErrnoText(set_.rejected);
  return "";
}

std::string Inbound::MoveToRejected(const std::string& path, const std::string& name, std::string& target) const {
  target = set_.rejected + "/" + name;
  struct stat st{};
  // rename would silently replace a file of that name, so a free one is sought: with p and p.1
  // there, the target is p.2. lstat counts a dangling link as taken.
  for (int n = 1; lstat(target.c_str(), &st) == 0; ++n) target = set_.rejected + "/" + name + "." + std::to_string(n);
  if (rename(path.c_str(), target.c_str()) == 0) return "";
  const int err = errno;
  if (err == EXDEV) {
    // Another file system: copy, then remove.
    std::error_code ec;
    std::filesystem::copy_file(path, target, ec);
    if (!ec) {
      // If the original cannot go, the copy is taken back, or every later run would add one more
      // under a new number.
      if (unlink(path.c_str()) != 0) {
        const int gone = errno;
        unlink(target.c_str());
        CannotRemove(path, gone);
      }
      return "";
    }
    unlink(target.c_str());
    return target + ": " + ec.message();
  }
  if (access(set_.inbound.c_str(), W_OK | X_OK) != 0) CannotRemove(path, errno);
  errno = err;
  return ErrnoText(target);
}

// When the rejected folder is the trouble, the file stays, the refusal is still logged, and the
// next run meets the packet again. When the inbound will not let the file go, CannotRemove throws
// through here before the refusal is logged.
void Inbound::Refuse(const std::string& path, const std::string& name, const std::string& why) const {
  std::string problem = RejectedFolderProblem();
  if (problem.empty()) {
    std::string target;
    problem = MoveToRejected(path, name, target);
    if (problem.empty()) {
      log_.Tell("refused " + name + " (moved to " + target + "): " + why);
      return;
    }
  }
  log_.Tell("refused " + name + " (left in the inbound: " + problem + "): " + why);
}

// A file already gone counts as removed. The first other failure throws, leaving the paths after
// it untouched.
void Inbound::RemoveTaken() const {
  for (const std::string& path : taken_)
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      throw LeagueError(ErrnoText(path) + " (taken, but it cannot be removed from the inbound)");
}

}  // namespace kv
