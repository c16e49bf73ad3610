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

// Flushes a file to the disk; 0 or an errno value.
int SyncFile(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL ? 0 : errno;  // a file system that cannot sync has nothing to flush
  }
  return 0;
}

// Writes all of content to a new descriptor and flushes it to the disk; 0 or an errno value.
int WriteAndSync(int fd, std::string_view content) {
  int err = WriteFully(fd, content.data(), content.size(), -1);
  return err != 0 ? err : SyncFile(fd);
}

// The rename reaches the disk with its folder; nothing to report when the folder cannot sync.
void SyncFolder(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// An open-file-description lock on the whole file: held until the descriptor closes, by
// this process alone. Without locks (some network file systems) a killed writer's
// temporaries are only left, never taken from a live one.
bool LockWhole(int fd) { return SetOfdLock(fd, F_WRLCK, 0, 0) == 0; }

// A temporary of a replace, named prefix and a few characters more, in the folder of the
// file it replaces; held locked until its descriptor closes.
struct Temporary {
  std::string name;
  int fd = -1;
};

// A named temporary (mkostemp), locked and given mode; fd -1 and errno on failure.
Temporary MakeNamedTemporary(const std::string& prefix, mode_t mode) {
  std::string pattern = prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  LockWhole(fd);
  fchmod(fd, mode);  // mkstemp makes 0600; others (the BBS, the mailer) may need to read it
  return {name.data(), fd};
}

// Writes content, flushed to the disk, into a new temporary of dir. An unnamed file
// (O_TMPFILE) gets its name only once it is complete, so a writer killed while it writes
// leaves nothing behind in the folder; where the file system has none (or there is no
// /proc to name it through), a named temporary is made. 0, or the errno of a failure that
// left nothing behind.
int WriteTemporary(const std::string& dir, const std::string& prefix, mode_t mode, std::string_view content,
                   Temporary& t) {
  if (int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); fd >= 0) {
    LockWhole(fd);
    fchmod(fd, mode);
    if (int err = WriteAndSync(fd, content); err != 0) {
      close(fd);
      return err;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    static unsigned counter = 0;
    int err = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = prefix + std::to_string(getpid()) + "-" + std::to_string(++counter);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        t = {std::move(name), fd};
        return 0;
      }
      err = errno;
      if (err != EEXIST) break;
    }
    close(fd);
    if (err != ENOENT) return err;  // ENOENT: no /proc, so a named temporary instead
  }
  t = MakeNamedTemporary(prefix, mode);
  if (t.fd < 0) return errno;
  if (int err = WriteAndSync(t.fd, content); err != 0) {
    close(t.fd);
    unlink(t.name.c_str());
    return err;
  }
  return 0;
}

// Rewrites an existing file in place: over the old content first, the length cut only
// afterwards, so that a reader never finds it empty. Never through a link, never onto
// anything but a regular file (a FIFO planted there must not block the open either).
ReplaceResult RewriteInPlace(const std::string& target, std::string_view content) {
  ReplaceResult out;
  PlainOpen f = OpenPlainFile(target, O_WRONLY, 0666, Links::Refuse);
  if (f.notPlain) {
    out.refused = f.err == ELOOP ? "is a symbolic link" : "is not a regular file";
    return out;
  }
  if (f.fd < 0) FailWithErrno(target, f.err);
  struct stat st{};
  // A second name (a hard link planted there) would be written too: another file's data.
  if (fstat(f.fd, &st) != 0 || st.st_nlink > 1) {
    close(f.fd);
    out.refused = "has other names (hard links)";
    return out;
  }
  int err = WriteFully(f.fd, content.data(), content.size(), 0);
  if (err == 0 && ftruncate(f.fd, static_cast<off_t>(content.size())) != 0) err = errno;
  if (close(f.fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) FailWithErrno(target, err);
  out.inPlace = true;
  return out;
}

}  // namespace

ReplaceResult Replace(const std::string& path, std::string_view content, const ReplaceRules& rules) {
  std::string target = CheckedPath(path);
  ReplaceResult out;
  struct stat st{};
  bool exists = lstat(target.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    if (rules.links == Links::Refuse) {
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
  // Others (the BBS, the mailer) read what replaces the old file as they read the old one.
  const mode_t mode = exists ? (st.st_mode & 07777) : NewFileMode();
  const std::string dir = ParentOf(target);
  const size_t slash = target.find_last_of('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string prefix = dir + "/" + (rules.tempPrefix.empty() ? "." + name + "." : std::string(rules.tempPrefix));
  Temporary t;
  if (int err = WriteTemporary(dir, prefix, mode, content, t); err != 0) {
    // A file we may write in a folder we may not (a BBS's text folder): written in place.
    if (rules.inPlace && (err == EACCES || err == EPERM || err == EROFS) && exists &&
        access(target.c_str(), W_OK) == 0)
      return RewriteInPlace(target, content);
    FailWithErrno(target, err);
  }
  // The rename replaces the name itself: a link planted there meanwhile is replaced, never
  // what it points to.
  if (rename(t.name.c_str(), target.c_str()) != 0) {
    const int err = errno;
    close(t.fd);
    unlink(t.name.c_str());
    FailWithErrno(target, err);
  }
  close(t.fd);
  SyncFolder(dir);
  return out;
}

void ReplaceFile(const std::string& path, std::string_view content) {
  ReplaceResult r = Replace(path, content, ReplaceRules{});
  if (!r.refused.empty()) FailWithNumber(kErrFileAccess, NativePath(path), r.refused);
}

ReplaceResult ReplaceRegularFile(const std::string& path, std::string_view content) {
  ReplaceRules rules;
  rules.links = Links::Refuse;
  return Replace(path, content, rules);
}

void ReplacePlainFile(const std::string& path, std::string_view content, std::string_view tempPrefix) {
  if (std::string why = NotPlainFile(path); !why.empty()) throw DoorError(kErrFileAccess, why);
  ReplaceRules rules;
  rules.links = Links::Refuse;
  rules.inPlace = false;
  rules.tempPrefix = tempPrefix;
  ReplaceResult r = Replace(path, content, rules);
  if (!r.refused.empty()) FailWithNumber(kErrFileAccess, path, r.refused);  // planted since the look
}

int WriteNewFile(const std::string& path, std::string_view content, mode_t mode) {
  int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int err = WriteAndSync(fd, content);
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) unlink(path.c_str());  // a half-written file would stand for a finished one
  return err;
}

int CopyToNewFileAt(const std::string& from, int dir, const std::string& name) {
  PlainOpen source = OpenPlainFile(from, O_RDONLY);
  if (source.fd < 0) return source.err ? source.err : EINVAL;
  const int to = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (to < 0) {
    const int err = errno;
    close(source.fd);
    return err;
  }
  int err = 0;
  std::vector<char> block(65536);
  for (int64_t at = 0;;) {
    size_t got = 0;
    if ((err = ReadFully(source.fd, at, block.data(), block.size(), got)) != 0 || got == 0) break;
    if ((err = WriteFully(to, block.data(), got, -1)) != 0) break;
    at += static_cast<int64_t>(got);
  }
  if (err == 0) err = SyncFile(to);
  close(source.fd);
  if (close(to) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) unlinkat(dir, name.c_str(), 0);
  return err;
}

bool CreatePlainFile(const std::string& path, std::string_view content, std::string_view tempPrefix) {
  const Temporary t = MakeNamedTemporary(ParentOf(path) + "/" + std::string(tempPrefix), NewFileMode());
  if (t.fd < 0) FailWithErrno(path, errno);
  auto drop = [&](int err) {
    close(t.fd);
    unlink(t.name.c_str());
    FailWithErrno(path, err);
  };
  if (int err = WriteFully(t.fd, content.data(), content.size(), -1); err != 0) drop(err);
  const int linked = link(t.name.c_str(), path.c_str());
  const int err = errno;
  unlink(t.name.c_str());
  close(t.fd);
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  if (err != EPERM && err != EOPNOTSUPP && err != EMLINK) FailWithErrno(path, err);
  // A file system without hard links: made exclusively, then written.
  const int written = WriteNewFile(path, content, 0666);
  if (written == EEXIST) return false;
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

void AppendToFile(const std::string& path, std::string_view bytes, const AppendRules& rules) {
  SharedFile f(path, Access::Append, rules.share, rules.links);
  // A second name (a hard link planted there) is another file: its lines are not ours to add.
  if (f.HasOtherNames()) FailWithNumber(kErrFileAccess, NativePath(path), std::string(kOtherNamesRefusal));
  f.Append(bytes);
  if (rules.sync) f.Sync();
  f.Close();
}

std::string ReadUpTo(const SharedFile& file, size_t cap, bool* truncated) {
  std::string data(cap + 1, '\0');
  const size_t got = file.ReadAt(0, data.data(), data.size());
  if (truncated) *truncated = got > cap;
  data.resize(std::min(got, cap));
  return data;
}

BoundedRead ReadBoundedFile(const std::string& path, size_t cap, Links links) {
  BoundedRead out;
  // A plain file only: no FIFO or device waited on, no link at the name followed unless asked.
  PlainOpen f = OpenPlainFile(path, O_RDONLY, 0, links);
  if (f.missing) {
    out.outcome = BoundedRead::Outcome::Missing;
    return out;
  }
  if (f.notPlain) {
    out.outcome = BoundedRead::Outcome::NotAFile;
    out.error = f.error;
    return out;
  }
  if (f.fd < 0) throw DoorError(ErrorNumberFromErrno(f.err), f.error);
  struct stat st{};
  fstat(f.fd, &st);
  out.mode = st.st_mode & 07777;
  if (static_cast<size_t>(st.st_size) > cap) {
    close(f.fd);
    out.outcome = BoundedRead::Outcome::TooLarge;
    return out;
  }
  out.bytes.assign(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  const int err = ReadFully(f.fd, 0, out.bytes.data(), out.bytes.size(), got);
  close(f.fd);
  if (err != 0) FailWithErrno(path, err);
  out.bytes.resize(got);
  return out;
}

}  // namespace kv
