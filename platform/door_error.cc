/*
 * Turns the errno of a failed file operation into the program's error number, with kErrFileAccess
 * for values not listed.
 */
#include "platform/door_error.h"

#include <cerrno>

namespace kv {

int ErrorNumberFromErrno(int err) {
  switch (err) {
    // This function sees no path, so it cannot tell a missing directory from a missing file;
    // FailWithErrno checks the parent folder and picks 76 itself.
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case ENAMETOOLONG: case EINVAL: case ELOOP: return kErrBadFileName;
    case EACCES: case EPERM: case EROFS: case ETXTBSY: case EAGAIN: return kErrPermissionDenied;
    case ENOSPC: case EDQUOT: case EFBIG: return kErrDiskFull;
    case EIO: case ENXIO: case ENODEV: return kErrDiskNotReady;
    case EBADF: return kErrBadFileNumber;
    case EEXIST: return kErrFileExists;
    case EMFILE: case ENFILE: return kErrTooManyFiles;
    case EXDEV: return kErrRenameAcrossDisks;
    case ENOMEM: return kErrOutOfMemory;
    default: return kErrFileAccess;
  }
}

}  // namespace kv
