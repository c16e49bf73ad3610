#include "league/bso.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>
#include <vector>

#include "league/league_files.h"
#include "platform/door_error.h"
#include "platform/plain_file.h"
#include "platform/whole_file.h"

namespace kv {
namespace {

// Whether a flag found in place may be taken over (see the header).
bool StaleFlag(const std::string& path) {
  PlainOpen f = OpenPlainFile(path, O_RDONLY);
  if (f.missing) return true;
  if (f.fd < 0) throw LeagueError(f.error);
  char text[64] = {};
  ssize_t n = read(f.fd, text, sizeof text - 1);
  struct stat st{};
  fstat(f.fd, &st);
  close(f.fd);
  long long pid = 0;
  bool digits = false;
  for (ssize_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9' && pid < 1'000'000'000) {
      pid = pid * 10 + (c - '0');
      digits = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (digits) break;
    } else {
      digits = false;
      break;
    }
  }
  if (digits && pid > 0) return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  return std::time(nullptr) - st.st_mtime > kStaleFlagSeconds;
}

// A node's busy flag, made with this run's pid. Release removes it; every way out of the
// functions below calls it (the destructor only backs that up).
class BusyFlag {
 public:
  explicit BusyFlag(std::string path) : path_(std::move(path)) {
    const std::string pid = std::to_string(getpid()) + "\n";
    if (CreateHolding(path_, pid)) {
      held_ = true;
      return;
    }
    if (!StaleFlag(path_)) return;
    unlink(path_.c_str());  // taken over: made again at once, exclusively as ever
    held_ = CreateHolding(path_, pid);
  }
  ~BusyFlag() { Release(); }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  bool Held() const { return held_; }
  void Release() {
    if (held_) unlink(path_.c_str());
    held_ = false;
  }

 private:
  std::string path_;
  bool held_ = false;
};

std::vector<std::string> Lines(std::string_view flow) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < flow.size()) {
    size_t end = flow.find('\n', start);
    if (end == std::string_view::npos) end = flow.size();
    std::string_view l = flow.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    out.emplace_back(l);
    start = end + 1;
  }
  return out;
}

// The path of a flow line without the mailer's mark in front ("^" delete, "#" truncate,
// "~" or "!" skip, "-" or "@" keep).
std::string ListedPath(const std::string& line) {
  if (!line.empty() && std::string_view("^#~!-@").find(line[0]) != std::string_view::npos) return line.substr(1);
  return line;
}

// A "^" line naming one of the run's own older copies: exactly `prefix` (an absolute path
// in the run's folder) then digits, a dot and letters; no other folder, no "..".
bool OwnOlderCopy(const std::string& line, const std::string& prefix) {
  if (line.size() <= prefix.size() + 1 || line[0] != '^' || line.compare(1, prefix.size(), prefix) != 0) return false;
  const std::string rest = line.substr(1 + prefix.size());
  size_t i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  if (i == 0 || i >= rest.size() || rest[i] != '.' || i + 1 == rest.size()) return false;
  for (size_t j = i + 1; j < rest.size(); ++j)
    if (!(rest[j] >= 'a' && rest[j] <= 'z')) return false;
  return true;
}

void AppendLine(const std::string& flowPath, const std::optional<std::string>& flow, const std::string& line) {
  // A flow file left without its last line end still gets this line on a line of its own.
  std::string text = (flow && !flow->empty() && flow->back() != '\n') ? "\n" + line + "\n" : line + "\n";
  try {
    AppendToFile(flowPath, text, {.links = Links::Refuse, .sync = true});
  } catch (const DoorError& e) {
    throw LeagueError(e.what());
  }
}

AttachResult AttachHeld(const BsoPlace& place, const std::string& stagedPath, std::string_view content,
                        const std::string& supersedes) {
  const std::string staged = AbsolutePath(stagedPath);
  WriteFileAtomically(staged, content);
  const std::string flowPath = place.folder + "/" + place.base + ".flo";
  const std::string line = "^" + staged;
  std::optional<std::string> flow = ReadWholeFile(flowPath, 4 * 1024 * 1024);
  if (flow && !supersedes.empty()) {
    const std::string prefix = AbsolutePath(supersedes);
    std::string kept;
    bool dropped = false;
    for (const std::string& l : Lines(*flow)) {
      if (l != line && OwnOlderCopy(l, prefix)) {
        struct stat st{};
        if (lstat(l.c_str() + 1, &st) == 0 && S_ISREG(st.st_mode)) unlink(l.c_str() + 1);
        dropped = true;
      } else {
        kept += l + "\n";
      }
    }
    if (dropped) {
      WriteFileAtomically(flowPath, kept);
      flow = kept;
    }
  }
  if (flow) {
    for (const std::string& l : Lines(*flow))
      if (l == line) return AttachResult::AlreadyListed;
  }
  AppendLine(flowPath, flow, line);
  return AttachResult::Attached;
}

}  // namespace

Attach AttachFile(const std::string& outbound, int ownZone, const FtnAddress& to, const std::string& stagedPath,
                  std::string_view content, const std::string& supersedes) {
  const BsoPlace place = BsoPlaceFor(outbound, ownZone, to);
  MakeFolders(place.folder);
  Attach a;
  a.busyFlag = place.folder + "/" + place.base + ".bsy";
  BusyFlag busy(a.busyFlag);
  if (!busy.Held()) {
    a.result = AttachResult::Busy;
    return a;
  }
  try {
    a.result = AttachHeld(place, stagedPath, content, supersedes);
  } catch (...) {
    busy.Release();
    throw;
  }
  busy.Release();
  return a;
}

namespace {

// The names in the folder open as dir, all of them.
std::vector<std::string> Names(int dir) {
  std::vector<std::string> names;
  // A description of its own: a dup would share (and move) dir's place in the listing.
  const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  if (DIR* d = fdopendir(listing)) {
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  } else {
    close(listing);
  }
  return names;
}

// The staged packets (plain files, by name) in the folder that the flow file does not list.
std::vector<std::string> Unlisted(const std::string& flowPath, const std::string& folder, int dir,
                                  const std::function<bool(const std::string&)>& isPacket) {
  std::set<std::string> listed;
  if (std::optional<std::string> flow = ReadWholeFile(flowPath, 4 * 1024 * 1024))
    for (const std::string& l : Lines(*flow)) listed.insert(ListedPath(l));
  std::vector<std::string> out;
  for (const std::string& name : Names(dir)) {
    struct stat st{};
    if (isPacket(name) && listed.count(folder + "/" + name) == 0 &&
        fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      out.push_back(name);
  }
  return out;
}

bool HasTemporary(int dir) {
  for (const std::string& name : Names(dir))
    if (name.rfind(kTemporaryPrefix, 0) == 0) return true;
  return false;
}

}  // namespace

AttachResult RemoveUnlisted(const std::string& outbound, int ownZone, const FtnAddress& to,
                            const std::string& stagedFolder, int stagedDir,
                            const std::function<bool(const std::string&)>& isPacket, const RemovedHook& removed) {
  const BsoPlace place = BsoPlaceFor(outbound, ownZone, to);
  const int nodeDir = open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nodeDir < 0) return AttachResult::Attached;  // nothing was ever listed
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{nodeDir};
  const std::string folder = AbsolutePath(stagedFolder);
  const std::string flowPath = place.folder + "/" + place.base + ".flo";
  // Looked at first without the flag: a run with nothing to clean touches nothing.
  if (Unlisted(flowPath, folder, stagedDir, isPacket).empty() && !HasTemporary(stagedDir) && !HasTemporary(nodeDir))
    return AttachResult::Attached;
  BusyFlag busy(place.folder + "/" + place.base + ".bsy");
  if (!busy.Held()) return AttachResult::Busy;
  try {
    for (const std::string& name : Unlisted(flowPath, folder, stagedDir, isPacket))
      if (unlinkat(stagedDir, name.c_str(), 0) == 0 && removed) removed(stagedFolder + "/" + name);
    RemoveLeftTemporariesAt(stagedDir, stagedFolder, removed);
    RemoveLeftTemporariesAt(nodeDir, place.folder, removed);
  } catch (...) {
    busy.Release();
    throw;
  }
  busy.Release();
  return AttachResult::Attached;
}

void RequireWritableOutbound(const std::string& outbound, int ownZone, const FtnAddress& to) {
  // The folder itself, or the first of its parents that is there (the rest is made when
  // the first packet goes out).
  std::string folder = BsoPlaceFor(outbound, ownZone, to).folder;
  struct stat st{};
  while (stat(folder.c_str(), &st) != 0 && errno == ENOENT && folder.find('/') != std::string::npos && folder != "/")
    folder = folder.substr(0, std::max<size_t>(folder.find_last_of('/'), 1));
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    throw LeagueError(ErrnoText(folder) + " (the outbound cannot be written: nothing was changed)");
}

}  // namespace kv
