#include "league/league_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/door_error.h"
#include "platform/plain_file.h"
#include "platform/whole_file.h"

namespace kv {

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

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

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void LockWhole(int fd) {
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  fcntl(fd, F_OFD_SETLK, &lock);  // without locks, a killed run's temporaries are only left
}

void WriteAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    ssize_t n = write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw LeagueError(ErrnoText(path));
    content.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view content) {
  if (std::string why = NotPlainFile(path); !why.empty()) throw LeagueError(why);
  const std::string folder = FolderOf(path);
  std::string pattern = folder + "/" + kTemporaryPrefix + "XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw LeagueError(ErrnoText(path));
  // Locked while it is a temporary: one that nobody holds was left by a killed run.
  LockWhole(fd);
  struct stat st{};
  // Others (the BBS, the mailer) read what replaces the old file as they read the old one;
  // a new file gets what the umask allows.
  fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : NewFileMode());
  try {
    WriteAll(fd, content, path);
    if (fsync(fd) != 0) throw LeagueError(ErrnoText(path));
  } catch (...) {
    close(fd);
    unlink(temp.data());
    throw;
  }
  if (rename(temp.data(), path.c_str()) != 0) {
    std::string why = ErrnoText(path);
    close(fd);
    unlink(temp.data());
    throw LeagueError(why);
  }
  close(fd);
  // The rename itself reaches the disk with the folder.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

bool CreateHolding(const std::string& path, std::string_view content) {
  const std::string folder = FolderOf(path);
  std::string pattern = folder + "/" + kTemporaryPrefix + "XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw LeagueError(ErrnoText(path));
  LockWhole(fd);
  fchmod(fd, NewFileMode());
  try {
    WriteAll(fd, content, path);
  } catch (...) {
    close(fd);
    unlink(temp.data());
    throw;
  }
  const int linked = link(temp.data(), path.c_str());
  const int err = errno;
  unlink(temp.data());
  close(fd);
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  if (err != EPERM && err != EOPNOTSUPP && err != EMLINK) {
    errno = err;
    throw LeagueError(ErrnoText(path));
  }
  // A file system without hard links: made exclusively, then written.
  PlainOpen f = OpenPlainFile(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (f.fd < 0) {
    if (f.err == EEXIST) return false;
    throw LeagueError(f.error);
  }
  try {
    WriteAll(f.fd, content, path);
  } catch (...) {
    close(f.fd);
    throw;
  }
  close(f.fd);
  return true;
}

void RemoveLeftTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (std::string_view(e->d_name).rfind(kTemporaryPrefix, 0) == 0) names.push_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    PlainOpen f = OpenPlainFile(path, O_RDWR);
    if (f.fd < 0) continue;
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(f.fd, F_OFD_SETLK, &lock) == 0) unlink(path.c_str());
    close(f.fd);
  }
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t cap) {
  try {
    BoundedRead r = ReadBoundedFile(path, cap);
    switch (r.outcome) {
      case BoundedRead::Outcome::Read: return std::move(r.bytes);
      case BoundedRead::Outcome::Missing: return std::nullopt;
      case BoundedRead::Outcome::NotAFile: throw LeagueError(r.error);
      case BoundedRead::Outcome::TooLarge: throw LeagueError(path + ": larger than " + std::to_string(cap) + " bytes");
    }
  } catch (const DoorError& e) {
    throw LeagueError(e.what());
  }
  return std::nullopt;
}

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

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) throw LeagueError(ErrnoText("the current folder"));
  return std::string(buf) + "/" + path;
}

}  // namespace kv
