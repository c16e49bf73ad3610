/*
 * Locks single bytes of a file through a descriptor that one LockFile owns. Closing it, on
 * destruction or when another is moved in, also gives up its locks; a moved-from object is left
 * with -1, so no descriptor is closed twice.
 */
#include "records/rollover_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/file_calls.h"
#include "platform/plain_file.h"

namespace kv {
namespace {

bool SetLock(int fd, int byte, short type) {
  const int err = SetOfdLock(fd, type, byte, 1);
  // No locks on this file system: nothing to wait for.
  return err == 0 || err == ENOLCK || err == EINVAL || err == EOPNOTSUPP;
}

}  // namespace

LockFile::LockFile(const std::string& path) {
  PlainOpen f = OpenPlainFile(path, O_RDWR | O_CREAT, 0666);
  if (f.fd < 0) throw std::runtime_error(f.error);
  fd_ = f.fd;
}

LockFile::~LockFile() {
  if (fd_ >= 0) close(fd_);
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  // Without this test, moving an object onto itself would close its own descriptor.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool LockFile::TryLock(int byte) { return SetLock(fd_, byte, F_WRLCK); }

bool LockFile::LockWithin(int byte, int milliseconds) {
  // Tries first and sleeps after, so 0 milliseconds still means one try, and 100 means tries after
  // 0, 50 and 100.
  for (int waited = 0;; waited += 50) {
    if (TryLock(byte)) return true;
    if (waited >= milliseconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void LockFile::Unlock(int byte) { SetLock(fd_, byte, F_UNLCK); }

}  // namespace kv
