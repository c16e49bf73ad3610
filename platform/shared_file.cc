#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/door_error.h"
#include "platform/file_calls.h"
#include "platform/plain_file.h"
#include "platform/signals.h"

namespace kv {

namespace {

// File systems without locks act like DOS without its sharing support: opens just work.
bool LocksUnsupported(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

}  // namespace

SharedFile::SharedFile(const std::string& path, Access access, Share share, Links links) {
  std::string native = CheckedPath(path);
  // A shared lock needs read access and an exclusive one write access on the descriptor.
  bool lockReads = share == Share::DenyNone;
  bool lockWrites = share == Share::DenyWrite;
  int flags = 0;
  switch (access) {
    case Access::Read: flags |= lockWrites ? O_RDWR : O_RDONLY; break;
    case Access::Write: flags |= (lockReads ? O_RDWR : O_WRONLY) | O_CREAT; break;
    case Access::ReadWrite: flags |= O_RDWR | O_CREAT; break;
    case Access::Append: flags |= (lockReads ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
  }
  // A plain file only: a FIFO, device or folder at the name is refused, never waited on.
  PlainOpen opened = OpenPlainFile(native, flags, 0666, links);
  if (opened.notPlain) throw DoorError(kErrFileAccess, opened.error);
  if (opened.fd < 0) FailWithErrno(native, opened.err);
  const int fd = opened.fd;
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
        FailWithErrno(native, err);
      }
    }
  }
  // Emptied only now: an open refused above must not have destroyed another's file.
  if (access == Access::Write && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    FailWithErrno(native, err);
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
  if (fd_ < 0) FailWithNumber(kErrBadFileNumber, path_, "file not open");
  struct stat st{};
  if (fstat(fd_, &st) != 0) FailWithErrno(path_, errno);
  return st.st_size;
}

size_t SharedFile::ReadAt(int64_t offset, void* data, size_t size) const {
  if (fd_ < 0) FailWithNumber(kErrBadFileNumber, path_, "file not open");
  if (offset < 0) FailWithNumber(kErrIllegalFunction, path_, "negative position");
  size_t got = 0;
  if (int err = ReadFully(fd_, offset, static_cast<char*>(data), size, got)) FailWithErrno(path_, err);
  return got;
}

bool SharedFile::HasOtherNames() const {
  struct stat st{};
  return fd_ >= 0 && fstat(fd_, &st) == 0 && st.st_nlink > 1;
}

void SharedFile::WriteAt(int64_t offset, const void* data, size_t size) {
  if (fd_ < 0) FailWithNumber(kErrBadFileNumber, path_, "file not open");
  if (offset < 0) FailWithNumber(kErrIllegalFunction, path_, "negative position");
  if (int err = WriteFully(fd_, static_cast<const char*>(data), size, offset)) FailWithErrno(path_, err);
}

void SharedFile::Append(std::string_view bytes) {
  if (fd_ < 0) FailWithNumber(kErrBadFileNumber, path_, "file not open");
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
  if (err) FailWithErrno(path_, err);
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
  if (fd_ < 0) FailWithNumber(kErrBadFileNumber, path_, "file not open");
  if (fdatasync(fd_) != 0 && errno != EINVAL) FailWithErrno(path_, errno);
}

void SharedFile::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close reports an error; never close twice.
  if (close(fd) != 0 && errno != EINTR) FailWithErrno(path_, errno);
}

void SharedFile::LockGuard() {
  if (fd_ < 0) FailWithNumber(kErrBadFileNumber, path_, "file not open");
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareLockOffset + 1;
  lock.l_len = 1;
  // Waits while another process holds it, until a hang-up signal: from then on the guard is
  // only tried, and one still held is a sharing conflict that the caller's retries decide.
  // A signal just before the wait begins still ends it (BlockingCall).
  const BlockingCall wait;
  while (fcntl(fd_, HangupReceived() ? F_OFD_SETLK : F_OFD_SETLKW, &lock) != 0) {
    if (errno == EINTR) continue;
    if (LocksUnsupported(errno)) return;
    if (errno == EAGAIN || errno == EACCES)
      throw DoorError(kErrPermissionDenied, path_ + ": Permission denied (in use by another program)", true);
    FailWithErrno(path_, errno);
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
  return stat(NativePath(path).c_str(), &st) == 0;
}

void RemoveFile(const std::string& path) {
  std::string native = CheckedPath(path);
  if (unlink(native.c_str()) != 0 && errno != ENOENT) FailWithErrno(native, errno);
}

void RenameFile(const std::string& from, const std::string& to) {
  std::string src = CheckedPath(from);
  std::string dst = CheckedPath(to);
  const int err = RenameNoReplace(src, dst);
  if (err == 0) return;
  if (err == ENOENT) {
    bool dirs = DirectoryExists(ParentOf(src)) && DirectoryExists(ParentOf(dst));
    FailWithNumber(dirs ? kErrFileNotFound : kErrPathNotFound, src, std::strerror(err));
  }
  if (err == EEXIST) FailWithNumber(kErrFileExists, dst, "File already exists");
  FailWithErrno(src, err);
}

bool SharedFile::SameFileAs(const std::string& path) const {
  struct stat mine{}, named{};
  if (fd_ < 0 || fstat(fd_, &mine) != 0) return false;
  if (stat(NativePath(path).c_str(), &named) != 0) return false;
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool CreateExclusiveLocked(const std::string& path, std::string_view content, SharedFile& holder) {
  std::string native = CheckedPath(path);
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
    FailWithErrno(native, err);
  }
  holder = std::move(f);
  return true;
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
