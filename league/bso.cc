#include "league/bso.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "league/league_files.h"

namespace kv {
namespace {

// Holds a node's busy flag for the life of the object.
class BusyFlag {
 public:
  explicit BusyFlag(std::string path) : path_(std::move(path)) {
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) return;
      throw LeagueError(ErrnoText(path_));
    }
    std::string pid = std::to_string(getpid()) + "\n";
    if (write(fd, pid.data(), pid.size()) < 0) {
      // The flag's presence is what counts; its text is only a hint for the sysop.
    }
    close(fd);
    held_ = true;
  }
  ~BusyFlag() {
    if (held_) unlink(path_.c_str());
  }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  bool Held() const { return held_; }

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
  const std::string staged = AbsolutePath(stagedPath);
  WriteFileAtomically(staged, content);
  const std::string flowPath = place.folder + "/" + place.base + ".flo";
  const std::string line = "^" + staged;
  std::optional<std::string> flow = ReadWholeFile(flowPath, 4 * 1024 * 1024);
  if (flow && !supersedes.empty()) {
    const std::string old = "^" + AbsolutePath(supersedes);
    std::string kept;
    bool dropped = false;
    for (const std::string& l : Lines(*flow)) {
      if (l.rfind(old, 0) == 0 && l != line) {
        unlink(l.c_str() + 1);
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
    for (const std::string& l : Lines(*flow)) {
      if (l == line) {
        a.result = AttachResult::AlreadyListed;
        return a;
      }
    }
  }
  int fd = open(flowPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw LeagueError(ErrnoText(flowPath));
  // A flow file left without its last line end still gets this line on a line of its own.
  std::string text = (flow && !flow->empty() && flow->back() != '\n') ? "\n" + line + "\n" : line + "\n";
  ssize_t n = write(fd, text.data(), text.size());
  int err = n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
  if (err == 0 && fsync(fd) != 0) err = errno;
  close(fd);
  if (err != 0) {
    errno = err;
    throw LeagueError(ErrnoText(flowPath));
  }
  return a;
}

}  // namespace kv
