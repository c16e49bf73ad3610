#include "platform/byte_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/door_error.h"
#include "platform/shared_file.h"

namespace kv {

ByteLock::~ByteLock() { Release(); }

bool ByteLock::TryLock(const std::string& path, int64_t offset) {
  Release();
  const std::string native = NativePath(path);
  int fd;
  do {
    fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    throw DoorError(ErrorNumberFromErrno(err), FileErrorText(native, err));
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    const int err = errno;
    close(fd);
    if (err == EAGAIN || err == EACCES) return false;
    throw DoorError(ErrorNumberFromErrno(err), FileErrorText(native, err));
  }
  fd_ = fd;
  return true;
}

void ByteLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace kv
