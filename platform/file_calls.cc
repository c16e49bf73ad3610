#include "platform/file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/door_error.h"

namespace kv {

std::string NativePath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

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

std::string CheckedPath(const std::string& path) {
  if (path.empty()) throw DoorError(kErrBadFileName, "empty file name");
  if (path.find('\0') != std::string::npos) FailWithNumber(kErrBadFileName, "?", "bad file name");
  return NativePath(path);
}

void FailWithErrno(const std::string& path, int err) {
  int number = err == ENOENT && !DirectoryExists(ParentOf(path)) ? kErrPathNotFound : ErrorNumberFromErrno(err);
  throw DoorError(number, path + ": " + std::strerror(err));
}

void FailWithNumber(int number, const std::string& path, const std::string& why) {
  throw DoorError(number, path + ": " + why);
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int WriteFully(int fd, const char* p, size_t size, int64_t offset, size_t* written) {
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

}  // namespace kv
