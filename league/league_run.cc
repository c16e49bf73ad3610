#include "league/league_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "league/bso.h"
#include "league/league_bulletins.h"
#include "league/league_files.h"
#include "league/league_settings.h"
#include "league/merge.h"
#include "league/packet.h"
#include "league/plausibility.h"
#include "league/signing.h"
#include "league/standings.h"
#include "platform/plain_file.h"
#include "records/monthly_maintenance.h"
#include "records/rollover_lock.h"

namespace kv {
namespace {

constexpr size_t kMaxStateBytes = 4 * 1024 * 1024;
// How far ahead of this board's clock a sequence number may be: a day, in the milliseconds
// sequence numbers count (see NextSequence).
constexpr uint64_t kSequenceAheadMs = 86'400'000;

std::string Dashed(const FtnAddress& a) {
  std::string t = std::to_string(a.zone) + "-" + std::to_string(a.net) + "-" + std::to_string(a.node);
  if (a.point != 0) t += "-" + std::to_string(a.point);
  return t;
}

// The address of a folder of KESTOVAN.LGO, named as Dashed makes it.
std::optional<FtnAddress> FromDashed(const std::string& name) {
  int parts[4] = {0, 0, 0, 0};
  int n = 0;
  size_t start = 0;
  while (n < 4) {
    size_t end = name.find('-', start);
    std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    parts[n++] = std::stoi(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (n < 3) return std::nullopt;
  std::string text = std::to_string(parts[0]) + ":" + std::to_string(parts[1]) + "/" + std::to_string(parts[2]);
  if (n == 4) text += "." + std::to_string(parts[3]);
  std::optional<FtnAddress> a = ParseFtnAddress(text);
  if (!a || Dashed(*a) != name) return std::nullopt;
  return a;
}

std::string FolderOfPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// How long a league run waits for the game's rollover to finish its steps.
constexpr int kRolloverWaitMs = 20000;

std::string Players(size_t n) { return std::to_string(n) + (n == 1 ? " player" : " players"); }

std::string Lower(std::string t) {
  for (char& c : t) c = c >= 'A' && c <= 'Z' ? c + 32 : c;
  return t;
}

// What a board remembers between runs: its own last sequence number, the last one seen
// from every sender, and a digest of what it last sent where (so that nothing is sent,
// and no file written, again for the same content).
struct LeagueState {
  uint64_t lastSequence = 0;
  std::map<FtnAddress, uint64_t> seen;
  std::map<std::string, std::string> sent;

  std::string Text() const {
    std::string out = "last " + std::to_string(lastSequence) + "\n";
    for (const auto& [a, seq] : seen) out += "seen " + a.Text() + " " + std::to_string(seq) + "\n";
    for (const auto& [what, digest] : sent) out += "sent " + what + " " + digest + "\n";
    return out;
  }
};

LeagueState ParseState(const std::string& text) {
  LeagueState s;
  size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (line.empty()) continue;
    char tag[16] = {}, a[64] = {}, b[80] = {};
    unsigned long long n = 0;
    bool ok = false;
    if (std::sscanf(line.c_str(), "%15s", tag) == 1) {
      std::string t = tag;
      if (t == "last") ok = std::sscanf(line.c_str(), "last %llu", &n) == 1, s.lastSequence = n;
      else if (t == "seen" && std::sscanf(line.c_str(), "seen %63s %llu", a, &n) == 2) {
        auto addr = ParseFtnAddress(a);
        ok = addr.has_value();
        if (ok) s.seen[*addr] = n;
      } else if (t == "sent" && std::sscanf(line.c_str(), "sent %63s %79s", a, b) == 2) {
        s.sent[a] = b;
        ok = true;
      }
    }
    if (!ok) throw LeagueError(std::string(kLeagueStateFile) + " line " + std::to_string(lineNumber) + " is damaged");
  }
  return s;
}

// The content of a packet without its sequence and time: equal digests, nothing new.
std::string Digest(LeaguePacket p) {
  p.sequence = 0;
  p.created = 0;
  return Sha256Hex(EncodeUnsigned(p));
}

struct Incoming {
  std::string path, name;
  LeaguePacket packet;
  std::string bytes;  // as verified
};

class Run {
 public:
  Run(LeagueSettings settings, SigningKey key, const LeagueClock& now,
      const std::function<void(const std::string&)>& report, const LeagueTableHook& onTable, LockFile& lock)
      : set_(std::move(settings)), key_(std::move(key)), now_(now), report_(report), onTable_(onTable), lock_(lock) {}

  int Go() {
    // A link, FIFO, device or folder at a league name stops the run before anything is read.
    for (const std::string& name : {std::string(kLeagueStateFile), std::string(kLeagueTableFile),
                                    std::string(kClosingStandingsFile), std::string(kLeagueLogFile),
                                    set_.bulletinAsc, set_.bulletinAns})
      if (std::string why = NotPlainFile(name); !name.empty() && !why.empty()) throw LeagueError(why);
    // A run that could not send would change the state for nothing.
    for (const FtnAddress& to : Peers()) RequireWritableOutbound(set_.outbound, set_.address.zone, to);
    CleanAfterKilledRun();
    std::optional<std::string> stateText = ReadWholeFile(kLeagueStateFile, kMaxStateBytes);
    state_ = stateText ? ParseState(*stateText) : LeagueState{};
    const std::string before = state_.Text();
    ForgetSequencesAhead();
    limits_ = ConfiguredLimits();
    if (set_.IsHub()) Hub();
    else Member();
    if (state_.Text() != before || !stateText) WriteFileAtomically(kLeagueStateFile, state_.Text());
    for (const std::string& path : consumed_)
      if (unlink(path.c_str()) != 0 && errno != ENOENT)
        throw LeagueError(ErrnoText(path) + " (taken, but it cannot be removed from the inbound)");
    if (closingSent_ && closingBytes_) RemoveClosingStandings();
    return kLeagueOk;
  }

 private:
  // The boards this one sends to.
  std::vector<FtnAddress> Peers() const {
    if (set_.IsHub()) return set_.members;
    return {*set_.hub};
  }

  bool IsOwnPacket(const std::string& name) const {
    const std::string lower = Lower(name), prefix = Lower(set_.league) + "-";
    auto endsWith = [&](const char* end) {
      return lower.size() > std::strlen(end) && lower.compare(lower.size() - std::strlen(end), std::string::npos, end) == 0;
    };
    return lower.rfind(prefix, 0) == 0 && (endsWith(".lgs") || endsWith(".lgt"));
  }

  // A killed run leaves temporaries beside the files it replaces, and maybe a packet staged
  // but never listed in a flow file: both go. A node whose flag is held waits for a later run.
  void CleanAfterKilledRun() {
    RemoveLeftTemporaries(".");
    for (const std::string& bulletin : {set_.bulletinAsc, set_.bulletinAns})
      if (!bulletin.empty()) RemoveLeftTemporaries(FolderOfPath(bulletin));
    DIR* dir = opendir(kLeagueOutFolder);
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
    closedir(dir);
    for (const std::string& name : names) {
      std::optional<FtnAddress> to = FromDashed(name);
      if (!to) continue;
      RemoveUnlisted(set_.outbound, set_.address.zone, *to, std::string(kLeagueOutFolder) + "/" + name,
                     [this](const std::string& n) { return IsOwnPacket(n); });
    }
  }

  // Deleted only while no rollover is at work, and only when it still holds the standings
  // that were attached: a new rollover's file stays for the next run.
  void RemoveClosingStandings() {
    if (!lock_.LockWithin(kRolloverLockByte, kRolloverWaitMs)) return;  // the next run deletes it
    std::optional<std::string> now = ReadWholeFile(std::string(kClosingStandingsFile), kMaxPacketBytes);
    if (now && *now == *closingBytes_) unlink(std::string(kClosingStandingsFile).c_str());
    lock_.Unlock(kRolloverLockByte);
  }

  void Log(const std::string& text, bool tellSysop) {
    if (tellSysop) report_("kestovan LEAGUE: " + text);
    std::time_t t = static_cast<std::time_t>(now_.unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
    std::string line = stamp + LogText(text) + "\n";
    PlainOpen log = OpenPlainFile(kLeagueLogFile, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (log.fd < 0) return;
    if (write(log.fd, line.data(), line.size()) < 0) {
      // The log is a convenience: the run goes on without it.
    }
    close(log.fd);
  }

  // The highest sequence number taken from anyone: a day ahead of this board's clock. A
  // sender cannot make every later packet of its own (or another's) look old.
  uint64_t SequenceLimit() const { return static_cast<uint64_t>(std::max<int64_t>(0, now_.unixSeconds)) * 1000 + kSequenceAheadMs; }

  // Numbers past the limit, kept by an earlier version that took any: forgotten, so that
  // the sender's real packets are taken again.
  void ForgetSequencesAhead() {
    for (auto it = state_.seen.begin(); it != state_.seen.end();) {
      if (it->second <= SequenceLimit()) {
        ++it;
        continue;
      }
      Log("forgot sequence " + std::to_string(it->second) + " of " + it->first.Text() +
              ": more than a day ahead of this board's clock",
          true);
      it = state_.seen.erase(it);
    }
    if (state_.lastSequence > SequenceLimit()) state_.lastSequence = 0;
  }

  // Milliseconds since 1970, one more than the last when the clock has not moved on.
  uint64_t NextSequence() {
    state_.lastSequence = std::max<uint64_t>(state_.lastSequence + 1, static_cast<uint64_t>(now_.unixSeconds) * 1000);
    return state_.lastSequence;
  }

  LeagueMonth Today() const { return MonthOf(now_.year, now_.month); }

  std::string SentDigest(const std::string& what) const {
    auto it = state_.sent.find(what);
    return it == state_.sent.end() ? "" : it->second;
  }
  uint64_t Seen(const FtnAddress& from) const {
    auto it = state_.seen.find(from);
    return it == state_.seen.end() ? 0 : it->second;
  }

  // Why the rejected folder cannot take a file; empty when it can.
  std::string RejectedFolderProblem() {
    try {
      MakeFolders(set_.rejected);
    } catch (const LeagueError& e) {
      return e.what();
    }
    struct stat st{};
    if (stat(set_.rejected.c_str(), &st) != 0) return ErrnoText(set_.rejected);
    if (!S_ISDIR(st.st_mode)) return set_.rejected + ": not a folder";
    if (access(set_.rejected.c_str(), W_OK | X_OK) != 0) return ErrnoText(set_.rejected);
    return "";
  }

  [[noreturn]] void CannotRemove(const std::string& path, int err) {
    errno = err;
    throw LeagueError(ErrnoText(path) + " (it cannot be removed from the inbound)");
  }

  // Moves a refused packet where the sysop looks, with one line saying why. When the
  // rejected folder cannot take it, it stays in the inbound (the line says so) and the run
  // goes on; a packet that cannot leave the inbound stops the run.
  void Refuse(const std::string& path, const std::string& name, const std::string& why) {
    std::string problem = RejectedFolderProblem();
    if (problem.empty()) {
      std::string target = set_.rejected + "/" + name;
      struct stat st{};
      for (int n = 1; lstat(target.c_str(), &st) == 0; ++n) target = set_.rejected + "/" + name + "." + std::to_string(n);
      if (rename(path.c_str(), target.c_str()) == 0) {
        Log("refused " + name + " (moved to " + target + "): " + why, true);
        return;
      }
      const int err = errno;
      if (err == EXDEV) {
        // Another file system: copy, then remove.
        std::error_code ec;
        std::filesystem::copy_file(path, target, ec);
        if (!ec) {
          if (unlink(path.c_str()) != 0) {
            const int gone = errno;
            unlink(target.c_str());
            CannotRemove(path, gone);
          }
          Log("refused " + name + " (moved to " + target + "): " + why, true);
          return;
        }
        unlink(target.c_str());
        problem = target + ": " + ec.message();
      } else if (access(set_.inbound.c_str(), W_OK | X_OK) != 0) {
        CannotRemove(path, errno);
      } else {
        errno = err;
        problem = ErrnoText(target);
      }
    }
    Log("refused " + name + " (left in the inbound: " + problem + "): " + why, true);
  }

  // The packets for this board in the inbound, checked, oldest first. Files the mailer is
  // still receiving are left alone: binkd gives them other names until they are complete,
  // and a file that changes while it is read waits for the next run.
  std::vector<Incoming> ReadInbound(PacketKind wanted) {
    std::vector<Incoming> out;
    DIR* dir = opendir(set_.inbound.c_str());
    if (!dir) {
      if (errno == ENOENT) return out;
      throw LeagueError(ErrnoText(set_.inbound));
    }
    const std::string prefix = Lower(set_.league) + "-";
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() <= prefix.size() || Lower(name.substr(0, prefix.size())) != prefix) continue;
      // Names mailers give a file while it is still coming in.
      const std::string lower = Lower(name);
      bool partial = false;
      for (const char* end : {".hr", ".dt", ".bsy", ".tmp", ".part", ".partial"})
        partial = partial || (lower.size() > std::strlen(end) && lower.compare(lower.size() - std::strlen(end), std::string::npos, end) == 0);
      if (!partial) names.push_back(name);
    }
    closedir(dir);
    // Packets that cannot leave the inbound would be taken, or refused, again on every run.
    if (!names.empty() && access(set_.inbound.c_str(), W_OK | X_OK) != 0)
      throw LeagueError(ErrnoText(set_.inbound) + " (packets cannot be removed from the inbound)");
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = set_.inbound + "/" + name;
      struct stat before{}, after{};
      if (lstat(path.c_str(), &before) != 0) continue;  // taken by another reader meanwhile
      if (!S_ISREG(before.st_mode)) throw LeagueError(NotPlainFile(path));
      if (static_cast<size_t>(before.st_size) > kMaxPacketBytes) {
        Refuse(path, name, "larger than " + std::to_string(kMaxPacketBytes) + " bytes");
        continue;
      }
      std::optional<std::string> bytes;
      try {
        bytes = ReadWholeFile(path, kMaxPacketBytes);
      } catch (const LeagueError& e) {
        // One file the run may not read holds up nothing else.
        Log(std::string(e.what()) + ": left in the inbound", true);
        continue;
      }
      if (!bytes || lstat(path.c_str(), &after) != 0) continue;
      if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
          after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || bytes->size() != static_cast<size_t>(after.st_size))
        continue;
      std::string why;
      DecodeResult d;
      if (const PublicKey* key = SenderKey(*bytes, wanted, why)) d = DecodePacket(*bytes, *key);
      else d.error = why;
      if (!d.packet) {
        Refuse(path, name, d.error);
        continue;
      }
      const LeaguePacket& p = *d.packet;
      if (p.league != set_.league) why = "a packet of league " + p.league + ", not of " + set_.league;
      else if (p.kind != wanted)
        why = wanted == PacketKind::Table ? "standings are taken only by the hub" : "a table is taken only by members";
      else if (set_.IsHub() && !set_.IsMember(p.from)) why = "from " + p.from.Text() + ", which is not a listed member";
      else if (!set_.IsHub() && p.from != *set_.hub)
        why = "from " + p.from.Text() + ", not from the hub " + set_.hub->Text();
      else if (p.sequence > SequenceLimit())
        why = "sequence " + std::to_string(p.sequence) + " from " + p.from.Text() +
              " is more than a day ahead of this board's clock (at most " + std::to_string(SequenceLimit()) + ")";
      else if (p.sequence <= Seen(p.from))
        why = "sequence " + std::to_string(p.sequence) + " from " + p.from.Text() + " is not newer than " +
              std::to_string(Seen(p.from)) + " (a replay or an old copy)";
      if (!why.empty()) {
        Refuse(path, name, why);
        continue;
      }
      out.push_back({path, name, std::move(*d.packet), std::move(*bytes)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Incoming& a, const Incoming& b) { return a.packet.sequence < b.packet.sequence; });
    return out;
  }

  // The public key a packet's signature is checked under: the one listed for the sender it
  // names. nullptr (and why) when this board takes no such packet from it.
  const PublicKey* SenderKey(std::string_view bytes, PacketKind wanted, std::string& why) const {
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

  void WriteBulletins(const LeaguePacket& table, bool changed) {
    if (onTable_) onTable_(table, changed);
    if (set_.bulletinAsc.empty() || set_.bulletinAns.empty()) return;
    if (!changed && access(set_.bulletinAsc.c_str(), F_OK) == 0 && access(set_.bulletinAns.c_str(), F_OK) == 0) return;
    LeagueBulletins b = BuildLeagueBulletins(table);
    WriteFileAtomically(set_.bulletinAns, b.ansi);
    WriteFileAtomically(set_.bulletinAsc, b.plain);
  }

  std::string Staged(const FtnAddress& to, const std::string& name) {
    const std::string folder = std::string(kLeagueOutFolder) + "/" + Dashed(to);
    MakeFolders(folder);
    return folder + "/" + name;
  }

  // Attaches content to `to` as <stem><sequence><extension>; true once it waits in the
  // outbound. Every packet has a name of its own: binkd takes a file of the same name and
  // size as one already in its inbound for a copy of it, and drops it.
  bool Send(const FtnAddress& to, const std::string& stem, uint64_t sequence, const std::string& extension,
            const std::string& content, const std::string& what) {
    Attach a = AttachFile(set_.outbound, set_.address.zone, to, Staged(to, stem + std::to_string(sequence) + extension),
                          content, Staged(to, stem));
    if (a.result == AttachResult::Busy) {
      Log(to.Text() + " is busy (" + a.busyFlag + "): " + what + " waits for the next run", true);
      return false;
    }
    Log("attached " + what + " for " + to.Text(), false);
    return true;
  }

  // This board's own standings: the closing month's copy the rollover kept, then the score
  // file's month.
  //
  // Read under the rollover lock: between two steps of the game's rollover these files
  // belong to different months. While a rollover is at work, or one was cut short (its
  // set-aside score file is there until the game's next start finishes it), the standings
  // wait for a later run.
  std::vector<LocalStandings> OwnStandings() {
    if (!lock_.LockWithin(kRolloverLockByte, kRolloverWaitMs)) {
      Log("the game's monthly rollover is at work: this board's standings wait for the next run", true);
      return {};
    }
    struct Unlock {
      LockFile& lock;
      ~Unlock() { lock.Unlock(kRolloverLockByte); }
    } unlock{lock_};
    PlayerFiles files;
    for (int month = 1; month <= 12; ++month) {
      const std::string setAside = SetAsideScoreFile(files, month);
      if (access(setAside.c_str(), F_OK) == 0) {
        Log("the game's monthly rollover was cut short (" + setAside +
                " is there): this board's standings wait until the game's next start finishes it",
            true);
        return {};
      }
    }
    std::vector<LocalStandings> out;
    if (std::optional<std::string> closing = ReadWholeFile(std::string(kClosingStandingsFile), kMaxPacketBytes)) {
      closingBytes_ = closing;
      DecodeResult d = DecodeUnsigned(*closing);
      if (d.packet && d.packet->kind == PacketKind::Standings) {
        out.push_back({d.packet->month, d.packet->rows});
        closingMonth_ = d.packet->month;
      } else
        Log(std::string(kClosingStandingsFile) + " is damaged and was left alone: " + d.error, true);
      haveClosing_ = d.packet.has_value();
    }
    if (std::optional<LocalStandings> now = ReadLocalStandings(files, set_.address, limits_.handsPerDay)) {
      // A rollover copy of the same month is older than the score file itself.
      if (!out.empty() && out.front().month == now->month) {
        out.clear();
        closingSent_ = true;
      }
      out.push_back(std::move(*now));
    }
    for (LocalStandings& s : out)
      for (LeagueRow& r : s.rows) r.board = set_.address;
    return out;
  }

  void Member() {
    std::vector<Incoming> tables = ReadInbound(PacketKind::Table);
    if (!tables.empty()) {
      const Incoming& newest = tables.back();
      WriteFileAtomically(kLeagueTableFile, newest.bytes);
      WriteBulletins(newest.packet, true);
      Log("took the league table of " + MonthText(newest.packet.month) + " (" + Players(newest.packet.rows.size()) +
              ") from " + newest.packet.from.Text(),
          false);
      for (const Incoming& in : tables) {
        state_.seen[in.packet.from] = std::max(Seen(in.packet.from), in.packet.sequence);
        consumed_.push_back(in.path);
      }
    } else if (std::optional<std::string> held = ReadWholeFile(kLeagueTableFile, kMaxPacketBytes)) {
      DecodeResult d = DecodeUnsigned(*held);
      if (d.packet) WriteBulletins(*d.packet, false);
    }

    for (const LocalStandings& s : OwnStandings()) {
      LeaguePacket p = StandingsPacket(set_, s, limits_);
      const std::string what = "standings:" + MonthText(s.month);
      const std::string digest = Digest(p);
      bool sent = SentDigest(what) == digest;
      if (!sent) {
        p.sequence = NextSequence();
        p.created = now_.unixSeconds;
        const std::string stem = Lower(set_.league) + "-" + Dashed(set_.address) + "-" + MonthText(s.month) + "-";
        sent = Send(*set_.hub, stem, p.sequence, ".lgs", EncodePacket(p, key_),
                    "the standings of " + MonthText(s.month) + " (" + Players(p.rows.size()) + ")");
        if (sent) state_.sent[what] = digest;
      }
      if (sent && closingMonth_ && s.month == *closingMonth_) closingSent_ = true;
    }
    Forget();
  }

  void Hub() {
    LeaguePacket start;
    std::optional<std::string> held = ReadWholeFile(kLeagueTableFile, kMaxPacketBytes);
    bool unsignedHeld = false;
    if (held) {
      // A table of an earlier version was signed with the shared key, which is gone, and a
      // sysop who gave this hub a new key removes the old signature: this hub's own file is
      // then taken as it is, once, and signed anew below.
      const bool version1 = held->rfind("KESTOVAN LEAGUE 1\n", 0) == 0;
      const bool unsignedTable = version1 || held->find("\nsignature ") == std::string::npos;
      DecodeResult d = unsignedTable ? DecodeUnsigned(*held) : DecodePacket(*held, key_.Public());
      if (!d.packet)
        throw LeagueError(std::string(kLeagueTableFile) + " cannot be used (" + d.error + "); it was left as it is" +
                          (d.error.rfind("bad signature", 0) == 0
                               ? " (after a new key of this hub: remove the table's last line, its signature, and "
                                 "the next run signs it anew)"
                               : ""));
      if (version1) Log(std::string(kLeagueTableFile) + " is a table of version 1: taken as this hub's own, signed anew", true);
      else if (unsignedTable) Log(std::string(kLeagueTableFile) + " has no signature: taken as this hub's own, signed anew", true);
      unsignedHeld = unsignedTable;
      start = std::move(*d.packet);
    } else {
      start.kind = PacketKind::Table;
      start.league = set_.league;
      start.from = set_.address;
      start.month = Today();
    }
    LeagueMerge merge(start);
    merge.RollTo(Today());

    for (const Incoming& in : ReadInbound(PacketKind::Standings)) {
      // A member whose clock is already in the next month: its packet waits in the inbound
      // until the hub's clock gets there. Further ahead, a clock is wrong, and the packet
      // would close the league's month early.
      if (in.packet.month == Today() + 1) continue;
      if (in.packet.month > Today() + 1) {
        Refuse(in.path, in.name, "standings of " + MonthText(in.packet.month) + ", ahead of the hub's month " +
                                     MonthText(Today()) + " (a clock is wrong)");
        continue;
      }
      state_.seen[in.packet.from] = std::max(Seen(in.packet.from), in.packet.sequence);
      const std::string implausible = ImplausibleStandings(in.packet, MonthSoFarAt(in.packet.month, Today(), now_.day));
      if (!implausible.empty()) {
        Refuse(in.path, in.name, "standings that play cannot give: " + implausible);
        continue;
      }
      const std::string why = merge.Apply(in.packet);
      if (!why.empty()) {
        Refuse(in.path, in.name, why);
        continue;
      }
      Log("took the standings of " + MonthText(in.packet.month) + " (" + Players(in.packet.rows.size()) + ") from " + in.packet.from.Text(),
          false);
      consumed_.push_back(in.path);
    }
    // This board's own standings of a month already closed (no caller since) are left out.
    for (const LocalStandings& s : OwnStandings()) {
      const LeaguePacket own = StandingsPacket(set_, s, limits_);
      const std::string implausible = ImplausibleStandings(own, MonthSoFarAt(own.month, Today(), now_.day));
      if (implausible.empty()) merge.Apply(own);
      else Log("this board's own standings of " + MonthText(own.month) + " were left out, play cannot give them: " + implausible, true);
    }
    if (haveClosing_) closingSent_ = true;
    merge.CloseIfDue(Today(), now_.day, set_.graceDays);

    LeaguePacket table = merge.Table();
    // What this hub writes, it and every member can read again.
    if (const size_t cut = CutToPacketSize(table))
      Log("the table is cut by its " + Players(cut) + " of lowest score, to stay within " + std::to_string(kMaxPacketBytes) + " bytes", true);
    const std::string digest = Digest(table);
    const bool changed = SentDigest("table") != digest || !held || unsignedHeld;
    std::string content;
    if (changed) {
      table.sequence = NextSequence();
      table.created = now_.unixSeconds;
      content = EncodePacket(table, key_);
      WriteFileAtomically(kLeagueTableFile, content);
      state_.sent["table"] = digest;
      Log("wrote the league table of " + MonthText(table.month) + " (" + Players(table.rows.size()) + ", " + std::to_string(table.boards.size()) + " boards)",
          false);
    } else {
      table = start;  // as held, with its sequence
      content = *held;
    }
    WriteBulletins(table, changed);
    // Every member gets the table once per change; a busy member gets it on the next run.
    for (const FtnAddress& m : set_.members) {
      const std::string what = "table:" + m.Text();
      if (SentDigest(what) == digest) continue;
      if (Send(m, Lower(set_.league) + "-" + Dashed(set_.address) + "-", table.sequence, ".lgt", content,
               "the league table of " + MonthText(table.month)))
        state_.sent[what] = digest;
    }
    Forget();
  }

  // Digests of months long gone are no use any more.
  void Forget() {
    for (auto it = state_.sent.begin(); it != state_.sent.end();) {
      std::optional<LeagueMonth> m;
      if (it->first.rfind("standings:", 0) == 0) m = ParseMonth(it->first.substr(10));
      if (m && *m + 2 < Today()) it = state_.sent.erase(it);
      else ++it;
    }
  }

  LeagueSettings set_;
  SigningKey key_;
  LeagueClock now_;
  const std::function<void(const std::string&)>& report_;
  const LeagueTableHook& onTable_;
  LockFile& lock_;
  LeagueState state_;
  BoardLimits limits_;
  std::vector<std::string> consumed_;
  bool haveClosing_ = false;
  std::optional<std::string> closingBytes_;  // KESTOVAN.LGF as read
  std::optional<LeagueMonth> closingMonth_;
  bool closingSent_ = false;
};

}  // namespace

LeagueClock LeagueNow() {
  LeagueClock c;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  c.unixSeconds = static_cast<int64_t>(t);
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  return c;
}

int RunLeague(const LeagueClock& now, const std::function<void(const std::string&)>& sysop,
              const LeagueTableHook& onTable) {
  // Names of files, players and boards come from outside: shown as printable text only.
  const std::function<void(const std::string&)> report = [&sysop](const std::string& text) { sysop(LogText(text)); };
  const std::string file(kLeagueSettingsFile);
  if (access(file.c_str(), F_OK) != 0) {
    report("kestovan LEAGUE: no " + file + " in this folder: the board is in no league");
    return kLeagueBadSettings;
  }
  SettingsResult settings = LoadLeagueSettings(file);
  if (!settings.settings) {
    report("kestovan LEAGUE: " + settings.error);
    return kLeagueBadSettings;
  }
  KeyResult key = LoadLeagueKey(settings.settings->keyFile);
  if (!key.error.empty()) {
    report("kestovan LEAGUE: " + key.error);
    return kLeagueBadSettings;
  }
  // Two runs at once (a slow run and the next one of the timer) would hand out the same
  // sequence numbers: the second one leaves the work to the first.
  LockFile lock;
  try {
    lock = LockFile(kLeagueLockFile);
  } catch (const std::exception& e) {
    report(std::string("kestovan LEAGUE: ") + e.what());
    return kLeagueFailed;
  }
  if (!lock.TryLock(kLeagueRunLockByte)) {
    report("kestovan LEAGUE: another league run is at work in this folder; this one leaves it the work");
    return kLeagueOk;
  }
  try {
    Run run(std::move(*settings.settings), std::move(key.key), now, report, onTable, lock);
    return run.Go();
  } catch (const LeagueError& e) {
    report(std::string("kestovan LEAGUE: ") + e.what());
    return kLeagueFailed;
  }
}

int RunLeagueCommand(const LeagueTableHook& onTable) {
  return RunLeague(
      LeagueNow(), [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }, onTable);
}

int RunLeagueKeygen(const std::string& path) {
  if (path.empty()) {
    std::fprintf(stderr, "kestovan LEAGUE KEYGEN: name the file for the new private key: kestovan LEAGUE KEYGEN FILE\n");
    return kLeagueBadSettings;
  }
  const KeygenResult r = MakeLeagueKeyFile(path);
  if (!r.error.empty()) {
    std::fprintf(stderr, "kestovan LEAGUE KEYGEN: %s\n", LogText(r.error).c_str());
    return kLeagueBadSettings;
  }
  std::printf("A new private key is in %s (mode 0600): name it in KESTOVAN.LGE as \"key %s\".\n"
              "Give the public key below to the other sysops of the league: the hub lists it as \"member ADDRESS KEY\"\n"
              "for a member, a member as \"hub ADDRESS KEY\" for the hub.\n%s\n",
              LogText(path).c_str(), LogText(path).c_str(), r.publicWord.c_str());
  return std::fflush(stdout) == 0 ? kLeagueOk : kLeagueFailed;
}

}  // namespace kv
