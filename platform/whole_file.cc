#include "platform/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/door_error.h"
#include "platform/file_calls.h"
#include "platform/plain_file.h"

namespace kv {

namespace {

// Writes all of content to a new descriptor and flushes it to the disk; 0 or an errno value.
int WriteAndSync(int fd, std::string_view content) {
  int err = WriteFully(fd, content.data(), content.size(), -1);
  while (err == 0 && fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL) err = errno;  // a file system that cannot sync has nothing to flush
    break;
  }
  return err;
}

// The rename reaches the disk with its folder; nothing to report when the folder cannot sync.
void SyncFolder(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Writes content into an O_TMPFILE file of dir, links it under a temporary name and renames it
// over target. No value: the file system has no unnamed files (the caller then falls back).
std::optional<int> ReplaceThroughUnnamedFile(const std::string& dir, const std::string& name,
                                             const std::string& target, mode_t mode, std::string_view content) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return std::nullopt;
  fchmod(fd, mode);
  int err = WriteAndSync(fd, content);
  std::string temp;
  if (err == 0) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp = dir + "/." + name + "." + std::to_string(getpid()) + "-" + std::to_string(++counter);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      err = errno;
      temp.clear();
      if (err != EEXIST) break;
    }
    if (!temp.empty()) err = 0;
  }
  close(fd);
  if (err == 0 && rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    unlink(temp.c_str());
  }
  if (err == ENOENT && temp.empty()) return std::nullopt;  // no /proc: use a named temporary file
  if (err == 0) SyncFolder(dir);
  return err;
}

// Rewrites an existing file in place: over the old content first, the length cut only
// afterwards, so that a reader never finds it empty. Never through a link, never onto
// anything but a regular file (a FIFO planted there must not block the open either).
ReplaceResult RewriteInPlace(const std::string& target, std::string_view content) {
  ReplaceResult out;
  int fd = OpenRetrying(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP) {
      out.refused = "is a symbolic link";
      return out;
    }
    FailWithErrno(target, errno);
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    out.refused = "is not a regular file";
    return out;
  }
  // A second name (a hard link planted there) would be written too: another file's data.
  if (st.st_nlink > 1) {
    close(fd);
    out.refused = "has other names (hard links)";
    return out;
  }
  int err = WriteFully(fd, content.data(), content.size(), 0);
  if (err == 0 && ftruncate(fd, static_cast<off_t>(content.size())) != 0) err = errno;
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) FailWithErrno(target, err);
  out.inPlace = true;
  return out;
}

ReplaceResult Replace(std::string target, std::string_view content, bool followLinks) {
  ReplaceResult out;
  struct stat st{};
  bool exists = lstat(target.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    if (!followLinks) {
      out.refused = "is a symbolic link";
      return out;
    }
    // Through a symbolic link the file it names is replaced, as a plain write would do.
    if (char* real = realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    exists = stat(target.c_str(), &st) == 0;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    out.refused = "is not a regular file";
    return out;
  }
  mode_t mode = exists ? (st.st_mode & 07777) : NewFileMode();
  std::string dir = ParentOf(target);
  size_t slash = target.find_last_of('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // An unnamed file gets its name only when it is complete, so a process killed while it
  // writes leaves nothing behind in the folder. The rename replaces the name itself: a
  // link planted there meanwhile is replaced, never what it points to.
  if (std::optional<int> err = ReplaceThroughUnnamedFile(dir, name, target, mode, content)) {
    if (*err != 0) FailWithErrno(target, *err);
    return out;
  }
  std::string pattern = dir + "/." + name + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // A file we may write in a directory we may not (a BBS's text folder): write in place.
    if ((err == EACCES || err == EPERM || err == EROFS) && exists && access(target.c_str(), W_OK) == 0) {
      return RewriteInPlace(target, content);
    }
    FailWithErrno(target, err);
  }
  fchmod(fd, mode);  // mkstemp makes 0600; others (the BBS) may need to read it
  int err = WriteAndSync(fd, content);
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && rename(temp.data(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.data());
    FailWithErrno(target, err);
  }
  SyncFolder(dir);
  return out;
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view content) {
  ReplaceResult r = Replace(CheckedPath(path), content, true);
  if (!r.refused.empty()) FailWithNumber(kErrFileAccess, NativePath(path), r.refused);
}

ReplaceResult ReplaceRegularFile(const std::string& path, std::string_view content) {
  return Replace(CheckedPath(path), content, false);
}

int WriteNewFile(const std::string& path, std::string_view content, mode_t mode) {
  int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int err = WriteAndSync(fd, content);
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) unlink(path.c_str());  // a half-written file would stand for a finished one
  return err;
}

std::string ReadUpTo(const SharedFile& file, size_t cap, bool* truncated) {
  std::string data(cap + 1, '\0');
  size_t got = 0;
  while (got < data.size()) {
    const size_t n = file.ReadAt(static_cast<int64_t>(got), data.data() + got, data.size() - got);
    if (n == 0) break;
    got += n;
  }
  if (truncated) *truncated = got > cap;
  data.resize(std::min(got, cap));
  return data;
}

BoundedRead ReadBoundedFile(const std::string& path, size_t cap) {
  BoundedRead out;
  // A plain file only: no link at the name followed, no FIFO or device waited on.
  PlainOpen f = OpenPlainFile(path, O_RDONLY | O_NOCTTY);
  if (f.missing) {
    out.outcome = BoundedRead::Outcome::Missing;
    return out;
  }
  if (f.fd < 0) {
    if (std::string what = NotPlainFile(path); !what.empty()) {
      out.outcome = BoundedRead::Outcome::NotAFile;
      out.error = what;
      return out;
    }
    throw DoorError(ErrorNumberFromErrno(f.err), f.error);
  }
  const int fd = f.fd;
  struct stat st{};
  fstat(fd, &st);
  if (static_cast<size_t>(st.st_size) > cap) {
    close(fd);
    out.outcome = BoundedRead::Outcome::TooLarge;
    return out;
  }
  out.bytes.assign(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < out.bytes.size()) {
    ssize_t n = read(fd, out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      FailWithErrno(path, err);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out.bytes.resize(got);
  return out;
}

namespace {

// An open-file-description lock on the whole file: held until the descriptor closes, by
// this process alone. Without locks (some network file systems) a killed writer's
// temporaries are only left, never taken from a live one.
bool LockWhole(int fd) { return SetOfdLock(fd, F_WRLCK, 0, 0) == 0; }

// A new temporary of path's folder, named prefix + six characters, locked and given mode.
struct Temporary {
  std::string name;
  int fd = -1;
};
Temporary MakeLockedTemporary(const std::string& path, std::string_view prefix, mode_t mode) {
  std::string pattern = ParentOf(path) + "/" + std::string(prefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) FailWithErrno(path, errno);
  LockWhole(fd);
  fchmod(fd, mode);
  return {name.data(), fd};
}

// Closes and removes a temporary, then throws path's failure err.
[[noreturn]] void DropTemporary(const Temporary& t, const std::string& path, int err) {
  close(t.fd);
  unlink(t.name.c_str());
  FailWithErrno(path, err);
}

}  // namespace

void ReplacePlainFile(const std::string& path, std::string_view content, std::string_view tempPrefix) {
  if (std::string why = NotPlainFile(path); !why.empty()) throw DoorError(kErrFileAccess, why);
  struct stat st{};
  // Others (the BBS, the mailer) read what replaces the old file as they read the old one.
  const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : NewFileMode();
  const Temporary t = MakeLockedTemporary(path, tempPrefix, mode);
  if (int err = WriteAndSync(t.fd, content); err != 0) DropTemporary(t, path, err);
  if (rename(t.name.c_str(), path.c_str()) != 0) DropTemporary(t, path, errno);
  close(t.fd);
  SyncFolder(ParentOf(path));
}

bool CreatePlainFile(const std::string& path, std::string_view content, std::string_view tempPrefix) {
  const Temporary t = MakeLockedTemporary(path, tempPrefix, NewFileMode());
  if (int err = WriteFully(t.fd, content.data(), content.size(), -1); err != 0) DropTemporary(t, path, err);
  const int linked = link(t.name.c_str(), path.c_str());
  const int err = errno;
  unlink(t.name.c_str());
  close(t.fd);
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  if (err != EPERM && err != EOPNOTSUPP && err != EMLINK) FailWithErrno(path, err);
  // A file system without hard links: made exclusively, then written.
  PlainOpen f = OpenPlainFile(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (f.fd < 0) {
    if (f.err == EEXIST) return false;
    throw DoorError(ErrorNumberFromErrno(f.err), f.error);
  }
  const int written = WriteFully(f.fd, content.data(), content.size(), -1);
  close(f.fd);
  if (written != 0) FailWithErrno(path, written);
  return true;
}

void RemoveUnheldTemporaries(const std::string& folder, std::string_view tempPrefix) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (std::string_view(e->d_name).starts_with(tempPrefix)) names.push_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    PlainOpen f = OpenPlainFile(path, O_RDWR);
    if (f.fd < 0) continue;
    if (LockWhole(f.fd)) unlink(path.c_str());
    close(f.fd);
  }
}

}  // namespace kv
