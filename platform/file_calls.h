// The system calls under the file layer (shared_file for the share locks, whole_file for
// whole-file replaces and bounded reads): retried on EINTR, failures thrown as DoorError
// with the program's error numbers and the system's own words ("path: reason").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// Paths from configuration files: "\" becomes "/".
std::string NativePath(std::string_view path);
// The folder of a path: "." for a bare name, "/" at the root.
std::string ParentOf(const std::string& path);
bool DirectoryExists(const std::string& dir);
// A path checked for an empty name or a NUL (error 64) and made native ("\" becomes "/").
std::string CheckedPath(const std::string& path);
// "path: the system's words", and for a permission error whose permission is missing
// where: "(user nobody may not enter the folder /srv/bbs/doors)".
std::string FileErrorText(const std::string& path, int err);
// A missing file is 53, unless a directory on its way is missing: 76.
[[noreturn]] void FailWithErrno(const std::string& path, int err);
[[noreturn]] void FailWithNumber(int number, const std::string& path, const std::string& why);

int OpenRetrying(const std::string& path, int flags, mode_t mode);
// Sets (F_WRLCK) or clears (F_UNLCK) an open-file-description lock on len bytes from start
// (len 0: to the end of the file, however far it grows) without waiting; the lock is this
// descriptor's until it closes. Returns 0 or an errno value (EAGAIN or EACCES: another open
// of the file holds some of those bytes).
int SetOfdLock(int fd, short type, int64_t start, int64_t len);
// Reads up to size bytes at offset, until the end of the file; returns 0 or an errno value,
// got the number of bytes read.
int ReadFully(int fd, int64_t offset, char* p, size_t size, size_t& got);
// Writes all bytes at the end (offset < 0) or at offset; returns 0 or an errno value.
// written, when given, gets the number of bytes that did reach the file.
int WriteFully(int fd, const char* p, size_t size, int64_t offset, size_t* written = nullptr);
// Renames from to to, never replacing anything at to (EEXIST then); on a file system without
// such a rename, after a look at to. Returns 0 or an errno value.
int RenameNoReplace(const std::string& from, const std::string& to);
// The mode a new file gets from open(..., 0666) under the process's umask.
mode_t NewFileMode();

}  // namespace kv
