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

int StatAs(const std::string& path, Links links, struct stat& st) {
  return links == Links::Follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
}

}  // namespace

PlainOpen OpenPlainFile(const std::string& path, int flags, mode_t mode, Links links) {
  PlainOpen r;
  // Without blocking: a FIFO or a device opens at once (or fails), and fstat tells.
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
  int fd;
  do {
    fd = open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    r.err = err;
    struct stat st{};
    if (err == ENOENT) {
      r.missing = true;
    } else if (StatAs(path, links, st) == 0 && !S_ISREG(st.st_mode)) {
      // ELOOP (a link refused), EISDIR, ENXIO (a FIFO without a reader, a socket), ...
      r.notPlain = true;
      r.error = WhatIsThere(path, st.st_mode);
      return r;
    }
    r.error = FileErrorText(path, err);
    return r;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    r.notPlain = true;
    r.error = WhatIsThere(path, st.st_mode);
    close(fd);
    return r;
  }
  // Plain files never block anyway; writes and reads behave as usual from here.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  r.fd = fd;
  return r;
}

std::string NotPlainFile(const std::string& path, Links links) {
  struct stat st{};
  if (StatAs(path, links, st) != 0) return errno == ENOENT ? "" : path + ": " + std::strerror(errno);
  return S_ISREG(st.st_mode) ? "" : WhatIsThere(path, st.st_mode);
}

}  // namespace kv
