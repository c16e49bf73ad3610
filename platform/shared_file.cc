#include "platform/shared_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/door_error.h"

namespace kv {

namespace {

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool DirectoryExists(const std::string& dir) {
  struct stat st{};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file is 53, unless a directory on its way is missing: 76.
int NumberFor(const std::string& path, int err) {
  if (err == ENOENT && !DirectoryExists(ParentOf(path))) return kErrPathNotFound;
  return ErrorNumberFromErrno(err);
}

// The user this process runs as, the one the sysop must give the permission to.
std::string UserName() {
  const uid_t uid = geteuid();
  if (const passwd* pw = getpwuid(uid); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

bool MayNot(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0 && errno == EACCES;
}

// A folder as the sysop can find it: relative ones below the current directory.
std::string FolderShown(const std::string& dir) {
  if (dir.starts_with('/')) return dir;
  std::vector<char> buf(PATH_MAX + 1);
  if (!getcwd(buf.data(), buf.size())) return dir;
  const std::string cwd(buf.data());
  return dir == "." ? cwd : cwd + "/" + (dir.starts_with("./") ? dir.substr(2) : dir);
}

// Why this process was refused path: the first folder on the way it may not enter, the
// file's own permissions, or a folder it may not write in; empty when none of them shows.
std::string DeniedCause(const std::string& path) {
  std::vector<std::string> folders;  // from the file's folder up
  for (std::string d = ParentOf(path);; d = ParentOf(d)) {
    folders.push_back(d);
    if (d == "/" || d == ".") break;
  }
  const std::string who = "user " + UserName() + " may not ";
  for (auto d = folders.rbegin(); d != folders.rend(); ++d) {
    if (MayNot(*d, X_OK)) return who + "enter the folder " + FolderShown(*d);
  }
  if (faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0) {
    if (MayNot(path, R_OK)) return who + "read it";
    if (MayNot(path, W_OK)) return who + "write it";
  }
  if (MayNot(folders.front(), W_OK)) return who + "write in the folder " + FolderShown(folders.front());
  return {};
}

[[noreturn]] void Fail(const std::string& path, int err) { throw DoorError(NumberFor(path, err), FileErrorText(path, err)); }

[[noreturn]] void FailNumber(int number, const std::string& path, const std::string& why) {
  throw DoorError(number, path + ": " + why);
}

std::string Checked(const std::string& path) {
  if (path.empty()) throw DoorError(kErrBadFileName, "empty file name");
  if (path.find('\0') != std::string::npos) FailNumber(kErrBadFileName, "?", "bad file name");
  return NativePath(path);
}

// File systems without locks act like DOS without its sharing support: opens just work.
bool LocksUnsupported(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all bytes at the end (offset < 0) or at offset; returns 0 or an errno value.
// written, when given, gets the number of bytes that did reach the file.
int WriteFully(int fd, const char* p, size_t size, int64_t offset, size_t* written = nullptr) {
  if (written) *written = 0;
  while (size > 0) {
    ssize_t n = offset < 0 ? write(fd, p, size) : pwrite(fd, p, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    p += n;
    size -= static_cast<size_t>(n);
    if (written) *written += static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
  return 0;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// A permission error says whose permission is missing where: the user a BBS runs its doors
// as is often not the one who set up the folders.
std::string FileErrorText(const std::string& path, int err) {
  std::string why = path + ": " + std::strerror(err);
  if (err == EACCES) {
    if (const std::string cause = DeniedCause(path); !cause.empty()) why += " (" + cause + ")";
  }
  return why;
}

std::string NativePath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

SharedFile::SharedFile(const std::string& path, Access access, Share share) {
  std::string native = Checked(path);
  // A shared lock needs read access and an exclusive one write access on the descriptor.
  bool lockReads = share == Share::DenyNone;
  bool lockWrites = share == Share::DenyWrite;
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::Read: flags |= lockWrites ? O_RDWR : O_RDONLY; break;
    case Access::Write: flags |= (lockReads ? O_RDWR : O_WRONLY) | O_CREAT; break;
    case Access::ReadWrite: flags |= O_RDWR | O_CREAT; break;
    case Access::Append: flags |= (lockReads ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
  }
  int fd = OpenRetrying(native, flags, 0666);
  if (fd < 0) Fail(native, errno);
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    Fail(native, EISDIR);
  }
  if (share != Share::None) {
    struct flock lock{};
    lock.l_type = lockReads ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockOffset;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      int err = errno;
      if (!LocksUnsupported(err)) {
        close(fd);
        if (err == EAGAIN || err == EACCES) {
          throw DoorError(kErrPermissionDenied, native + ": Permission denied (in use by another program)", true);
        }
        Fail(native, err);
      }
    }
  }
  // Emptied only now: an open refused above must not have destroyed another's file.
  if (access == Access::Write && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    Fail(native, err);
  }
  fd_ = fd;
  path_ = native;
}

SharedFile::~SharedFile() {
  if (fd_ >= 0) close(fd_);
}

SharedFile::SharedFile(SharedFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

int64_t SharedFile::Length() const {
  if (fd_ < 0) FailNumber(kErrBadFileNumber, path_, "file not open");
  struct stat st{};
  if (fstat(fd_, &st) != 0) Fail(path_, errno);
  return st.st_size;
}

size_t SharedFile::ReadAt(int64_t offset, void* data, size_t size) const {
  if (fd_ < 0) FailNumber(kErrBadFileNumber, path_, "file not open");
  if (offset < 0) FailNumber(kErrIllegalFunction, path_, "negative position");
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd_, p + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(path_, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void SharedFile::WriteAt(int64_t offset, const void* data, size_t size) {
  if (fd_ < 0) FailNumber(kErrBadFileNumber, path_, "file not open");
  if (offset < 0) FailNumber(kErrIllegalFunction, path_, "negative position");
  if (int err = WriteFully(fd_, static_cast<const char*>(data), size, offset)) Fail(path_, err);
}

void SharedFile::Append(std::string_view bytes) {
  if (fd_ < 0) FailNumber(kErrBadFileNumber, path_, "file not open");
  int err;
  size_t written = 0;
  int64_t end = -1;  // where this write's bytes end, once known
  if (fcntl(fd_, F_GETFL) & O_APPEND) {
    err = WriteFully(fd_, bytes.data(), bytes.size(), -1, &written);  // the kernel finds the end
    if (err && written > 0) end = lseek(fd_, 0, SEEK_CUR);
  } else {
    const int64_t start = Length();
    err = WriteFully(fd_, bytes.data(), bytes.size(), start, &written);
    end = start + static_cast<int64_t>(written);
  }
  if (err && written > 0 && end >= static_cast<int64_t>(written)) {
    // A short append (a full disk) is cut back to where it started, so that the next
    // entry does not continue half a line. Only while the file still ends with these
    // bytes: another writer's entry after them stays.
    struct stat st{};
    if (fstat(fd_, &st) == 0 && st.st_size == end) {
      if (ftruncate(fd_, end - static_cast<int64_t>(written)) != 0) {
        // Nothing more to do: the failure of the write is reported below.
      }
    }
  }
  if (err) Fail(path_, err);
}

std::string SharedFile::ReadAll() const {
  std::string out;
  int64_t length = Length();
  out.resize(length > 0 ? static_cast<size_t>(length) : 0);
  size_t got = ReadAt(0, out.data(), out.size());
  out.resize(got);
  // The file may have grown since its length was read.
  char chunk[65536];
  for (;;) {
    size_t n = ReadAt(static_cast<int64_t>(out.size()), chunk, sizeof chunk);
    if (n == 0) break;
    out.append(chunk, n);
  }
  return out;
}

void SharedFile::Sync() {
  if (fd_ < 0) FailNumber(kErrBadFileNumber, path_, "file not open");
  if (fdatasync(fd_) != 0 && errno != EINVAL) Fail(path_, errno);
}

void SharedFile::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close reports an error; never close twice.
  if (close(fd) != 0 && errno != EINTR) Fail(path_, errno);
}

void SharedFile::LockGuard() {
  if (fd_ < 0) FailNumber(kErrBadFileNumber, path_, "file not open");
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareLockOffset + 1;
  lock.l_len = 1;
  while (fcntl(fd_, F_OFD_SETLKW, &lock) != 0) {
    if (errno == EINTR) continue;
    if (LocksUnsupported(errno)) return;
    Fail(path_, errno);
  }
}

void SharedFile::UnlockGuard() {
  if (fd_ < 0) return;
  struct flock lock{};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareLockOffset + 1;
  lock.l_len = 1;
  fcntl(fd_, F_OFD_SETLK, &lock);  // nothing to do about a failed unlock; Close frees it too
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st{};
  return stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void RemoveFile(const std::string& path) {
  std::string native = Checked(path);
  if (unlink(native.c_str()) != 0 && errno != ENOENT) Fail(native, errno);
}

void RenameFile(const std::string& from, const std::string& to) {
  std::string src = Checked(from);
  std::string dst = Checked(to);
  int r = renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: look first.
    struct stat st{};
    if (lstat(dst.c_str(), &st) == 0) {
      errno = EEXIST;
    } else {
      r = rename(src.c_str(), dst.c_str());
    }
  }
  if (r == 0) return;
  int err = errno;
  if (err == ENOENT) {
    bool dirs = DirectoryExists(ParentOf(src)) && DirectoryExists(ParentOf(dst));
    FailNumber(dirs ? kErrFileNotFound : kErrPathNotFound, src, std::strerror(err));
  }
  if (err == EEXIST) FailNumber(kErrFileExists, dst, "File already exists");
  Fail(src, err);
}

bool CreateExclusive(const std::string& path, std::string_view content) {
  std::string native = Checked(path);
  int fd = OpenRetrying(native, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    Fail(native, errno);
  }
  int err = WriteFully(fd, content.data(), content.size(), -1);
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    unlink(native.c_str());  // a half-written file would stand for a finished one
    Fail(native, err);
  }
  return true;
}

bool SharedFile::SameFileAs(const std::string& path) const {
  struct stat mine{}, named{};
  if (fd_ < 0 || fstat(fd_, &mine) != 0) return false;
  if (stat(NativePath(path).c_str(), &named) != 0) return false;
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool CreateExclusiveLocked(const std::string& path, std::string_view content, SharedFile& holder) {
  std::string native = Checked(path);
  // Written and locked under a name of its own first, then linked to its real name, which
  // fails when that exists: the file is never visible unlocked or half written.
  static unsigned counter = 0;
  std::string temp = native + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".new";
  SharedFile f(temp, Access::Write, Share::DenyWrite);
  try {
    f.Append(content);
  } catch (...) {
    unlink(temp.c_str());
    throw;
  }
  int rc = link(temp.c_str(), native.c_str());
  int err = errno;
  unlink(temp.c_str());
  if (rc != 0) {
    if (err == EEXIST) return false;
    Fail(native, err);
  }
  holder = std::move(f);
  return true;
}

// Writes content into an O_TMPFILE file of dir, links it under a temporary name and renames it
// over target. No value: the file system has no unnamed files (the caller then falls back).
static std::optional<int> ReplaceThroughUnnamedFile(const std::string& dir, const std::string& name,
                                             const std::string& target, mode_t mode, std::string_view content) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return std::nullopt;
  fchmod(fd, mode);
  int err = WriteFully(fd, content.data(), content.size(), -1);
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
  return err;
}

namespace {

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
    Fail(target, errno);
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
  if (err != 0) Fail(target, err);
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
    if (*err != 0) Fail(target, *err);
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
    Fail(target, err);
  }
  fchmod(fd, mode);  // mkstemp makes 0600; others (the BBS) may need to read it
  int err = WriteFully(fd, content.data(), content.size(), -1);
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && rename(temp.data(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.data());
    Fail(target, err);
  }
  return out;
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view content) {
  ReplaceResult r = Replace(Checked(path), content, true);
  if (!r.refused.empty()) FailNumber(kErrFileAccess, NativePath(path), r.refused);
}

ReplaceResult ReplaceRegularFile(const std::string& path, std::string_view content) {
  return Replace(Checked(path), content, false);
}

bool AccessDenied(const std::string& path) {
  if (path.empty()) return false;
  struct stat st{};
  return stat(NativePath(path).c_str(), &st) != 0 && errno == EACCES;
}

bool RegularFileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st{};
  return stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st{};
  return lstat(NativePath(path).c_str(), &st) == 0;
}

}  // namespace kv
