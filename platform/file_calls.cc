#include "platform/file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/confinement.h"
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

namespace {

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
  const std::string who = "user " + UserNameForMessages() + " may not ";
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

}  // namespace

// A permission error says whose permission is missing where: the user a BBS runs its doors
// as is often not the one who set up the folders.
std::string FileErrorText(const std::string& path, int err) {
  std::string why = path + ": " + std::strerror(err);
  if (err == EACCES) {
    if (const std::string cause = DeniedCause(path); !cause.empty()) {
      why += " (" + cause + ")";
    } else if (const std::string refusal = ConfinementRefusal(err); !refusal.empty()) {
      why += " (" + refusal + ")";
    }
  }
  return why;
}

void FailWithErrno(const std::string& path, int err) {
  int number = err == ENOENT && !DirectoryExists(ParentOf(path)) ? kErrPathNotFound : ErrorNumberFromErrno(err);
  throw DoorError(number, FileErrorText(path, err));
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

int SetOfdLock(int fd, short type, int64_t start, int64_t len) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = len;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int ReadFully(int fd, int64_t offset, char* p, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, p + got, size - got, offset + static_cast<int64_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return 0;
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

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: look first.
  struct stat st{};
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace kv
