#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_calls.h"

namespace kv {
namespace {

std::string WhatIsThere(const std::string& path, mode_t mode) {
  if (S_ISLNK(mode)) return path + ": a symbolic link, which is not followed";
  if (S_ISDIR(mode)) return path + ": a directory, not a plain file";
  if (S_ISFIFO(mode)) return path + ": a FIFO, not a plain file";
  if (S_ISSOCK(mode)) return path + ": a socket, not a plain file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return path + ": a device, not a plain file";
  return path + ": not a plain file";
}

}  // namespace

PlainOpen OpenPlainFile(const std::string& path, int flags, mode_t mode) {
  PlainOpen r;
  int fd;
  do {
    fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    r.err = err;
    struct stat st{};
    if (err == ENOENT) r.missing = true;
    if ((err == ELOOP || err == EISDIR || err == ENXIO || err == EWOULDBLOCK) && lstat(path.c_str(), &st) == 0)
      r.error = WhatIsThere(path, st.st_mode);
    else
      r.error = FileErrorText(path, err);
    return r;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    r.error = WhatIsThere(path, st.st_mode);
    close(fd);
    return r;
  }
  // Plain files never block anyway; writes and reads behave as usual from here.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  r.fd = fd;
  return r;
}

std::string NotPlainFile(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : path + ": " + std::strerror(errno);
  return S_ISREG(st.st_mode) ? "" : WhatIsThere(path, st.st_mode);
}

}  // namespace kv
