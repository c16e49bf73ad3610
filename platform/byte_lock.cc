/*
 * Holds the lock by holding the file open: the lock belongs to the open file description, so
 * closing fd_ is what lets go of the byte.
 */
#include "platform/byte_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/door_error.h"
#include "platform/file_calls.h"
#include "platform/plain_file.h"
#include "platform/shared_file.h"

namespace kv {

ByteLock::~ByteLock() { Release(); }

bool ByteLock::TryLock(const std::string& path, int64_t offset) {
  // An earlier lock of this object goes first, even when the new attempt then fails.
  Release();
  const std::string native = NativePath(path);
  const PlainOpen opened = OpenPlainFile(native, O_RDWR | O_CREAT, 0666, Links::Follow);
  if (opened.notPlain) throw DoorError(kErrFileAccess, opened.error);
  if (opened.fd < 0) throw DoorError(ErrorNumberFromErrno(opened.err), FileErrorText(native, opened.err));
  const int fd = opened.fd;
  if (const int err = SetOfdLock(fd, F_WRLCK, offset, 1); err != 0) {
    close(fd);
    // Another open holds the byte: an answer, not an error.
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
