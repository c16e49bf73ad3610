/*
 * Wraps the platform's file calls for the league run, turning their failures into LeagueErrors
 * that name the file, and adds folder handling and log-text escaping. Whole-file reads and writes
 * go through one adapter that translates the platform's exception; the folder functions call the
 * system directly and build their messages from errno. Writers and the cleanup of leftovers work
 * together through a shared name prefix and a file lock: the prefix marks a temporary, and the
 * lock tells one in use from one left behind.
 */
#include "league/league_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/door_error.h"
#include "platform/file_calls.h"
#include "platform/whole_file.h"

namespace kv {

std::string ErrnoText(const std::string& what) { return FileErrorText(what, errno); }

// A line feed comes out as \x0a and the byte 0xe9 as \xe9. The loop variable is unsigned so that
// bytes from 0x80 up give a valid index into kHex. A backslash is printable and stays as it is.
std::string LogText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// The platform's failures, in the league's words: the run stops naming the file.
template <typename Call>
auto AsLeagueError(Call&& call) {
  // Only DoorError is translated; other exceptions pass through unchanged.
  try {
    return call();
  } catch (const DoorError& e) {
    throw LeagueError(e.what());
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view content) {
  AsLeagueError([&] { ReplacePlainFile(path, content, kTemporaryPrefix); });
}

bool CreateHolding(const std::string& path, std::string_view content) {
  return AsLeagueError([&] { return CreatePlainFile(path, content, kTemporaryPrefix); });
}

void RemoveLeftTemporariesAt(int dir, const std::string& shown, const RemovedHook& removed) {
  // A description of its own: a dup would share (and move) dir's place in the listing.
  const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listing < 0 ? nullptr : fdopendir(listing);
  if (!d) {
    if (listing >= 0) close(listing);
    return;
  }
  // Names are gathered before anything is removed, so that the listing is not changed while
  // readdir walks it.
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::string_view(e->d_name).starts_with(kTemporaryPrefix)) names.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& name : names) {
    // The write lock below needs a descriptor open for writing, hence O_RDWR. O_NONBLOCK keeps a
    // FIFO at such a name from stalling the run.
    const int fd = openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    // The lock is taken before the unlink and kept until close. The hook is tested last, so an
    // empty one still lets the file go.
    struct stat st{};
    // A writer at work holds its temporary locked.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && SetOfdLock(fd, F_WRLCK, 0, 0) == 0 &&
        unlinkat(dir, name.c_str(), 0) == 0 && removed)
      removed(shown + "/" + name);
    close(fd);
  }
}

void RemoveLeftTemporaries(const std::string& folder, const RemovedHook& removed) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  RemoveLeftTemporariesAt(dir, folder, removed);
  close(dir);
}

std::string NotAFolder(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return path + ": not a folder (a symbolic link, which is not followed)";
  return path + ": not a folder";
}

int OpenOwnFolder(const std::string& path) {
  // The caller owns the descriptor and closes it. A link at the name can fail with either ENOTDIR
  // or ELOOP, so both get the same message.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  if (errno == ENOENT) return -1;
  if (errno == ENOTDIR || errno == ELOOP) throw LeagueError(NotAFolder(path));
  throw LeagueError(ErrnoText(path));
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t cap) {
  // Missing is an ordinary answer here; a non-file or a file over the cap stops the caller with an
  // exception.
  BoundedRead r = AsLeagueError([&] { return ReadBoundedFile(path, cap); });
  switch (r.outcome) {
    case BoundedRead::Outcome::Read: return std::move(r.bytes);
    case BoundedRead::Outcome::Missing: return std::nullopt;
    case BoundedRead::Outcome::NotAFile: throw LeagueError(r.error);
    case BoundedRead::Outcome::TooLarge: throw LeagueError(path + ": larger than " + std::to_string(cap) + " bytes");
  }
  return std::nullopt;
}

// Makes each prefix in turn: "/a/b" gives "", skipped, then "/a", then "/a/b". EEXIST is accepted
// whatever holds the name, so a caller that needs a folder there must still open it as one.
void MakeFolders(const std::string& path) {
  std::string sofar;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    sofar = path.substr(0, slash);
    pos = slash + 1;
    if (sofar.empty()) continue;
    if (mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) throw LeagueError(ErrnoText(sofar));
  }
}

// Only joins the strings: "." and ".." parts stay in the result, and nothing is checked on disk.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) throw LeagueError(ErrnoText("the current folder"));
  return std::string(buf) + "/" + path;
}

}  // namespace kv
