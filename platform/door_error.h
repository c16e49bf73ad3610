// A run-time error with its number, thrown to the program's one error trap.
#pragma once

#include <stdexcept>
#include <string>

namespace kv {

// Error numbers, after the classic run-time error numbers. File failures map to them by
// errno (ErrorNumberFromErrno): ENOENT 53 (76 when a directory of the path is missing),
// ENOTDIR 76, ENAMETOOLONG / EINVAL / ELOOP / an empty name 64, EACCES / EPERM / EROFS /
// ETXTBSY / EAGAIN (a sharing conflict) 70, ENOSPC / EDQUOT / EFBIG 61, EIO / ENXIO / ENODEV 71,
// EBADF 52, EEXIST 58, EMFILE / ENFILE 67, EXDEV 74, ENOMEM 7, anything else 75.
enum ErrorNumber : int {
  kErrIllegalFunction = 5,
  kErrOutOfMemory = 7,
  kErrBadFileNumber = 52,
  kErrFileNotFound = 53,
  kErrCommIo = 57,
  kErrFileExists = 58,
  kErrDiskFull = 61,
  kErrInputPastEnd = 62,
  kErrBadFileName = 64,
  kErrTooManyFiles = 67,
  kErrPermissionDenied = 70,
  kErrDiskNotReady = 71,
  kErrRenameAcrossDisks = 74,
  kErrFileAccess = 75,
  kErrPathNotFound = 76,
  kErrBadData = 100,  // a data file whose contents cannot be used
  kErrFossil = 255,
};

class DoorError : public std::runtime_error {
 public:
  // sharingConflict: the file is held by another process (a lock), the one failure that
  // waiting can cure. A permission or read-only error carries the same number 70 but not this.
  DoorError(int number, const std::string& what, bool sharingConflict = false)
      : std::runtime_error(what), number_(number), sharingConflict_(sharingConflict) {}
  int Number() const { return number_; }
  bool SharingConflict() const { return sharingConflict_; }

 private:
  int number_;
  bool sharingConflict_;
};

// The error number for an errno value of a failed file operation.
int ErrorNumberFromErrno(int err);

}  // namespace kv
