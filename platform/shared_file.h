// Files with DOS sharing modes, made real across processes with open-file-description
// locks: a shared open holds a shared lock, an open that denies others holds an exclusive
// one. A conflicting open fails at once with error 70. Errors are thrown as DoorError with
// the program's error numbers (53 file not found, 76 path not found, 64 bad file name,
// 70 permission denied, others as listed in platform/door_error.h).
//
// The sharing lock covers one byte far beyond any data (kShareLockOffset) and the guard
// lock the byte after it, so neither ever meets the other or the records themselves.
// Like DOS sharing, the locks also hold between two opens in the same process.
// Every path may use "\" as well as "/" between directories. Files written or read whole
// (replaces, new files, bounded reads) are in whole_file.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_calls.h"  // NativePath
#include "platform/plain_file.h"  // Links

namespace kv {

enum class Access { Read, Write, ReadWrite, Append };
enum class Share { None, DenyNone, DenyWrite };

class SharedFile {
 public:
  static constexpr int64_t kShareLockOffset = 0x7FFF000000000000;

  SharedFile() = default;
  // Read: the file must exist. Write: created or emptied. ReadWrite: created when missing
  // (random access). Append: created when missing, writes go to the end.
  // Share::None takes no lock, DenyNone a shared lock, DenyWrite an exclusive lock.
  // Write empties the file only once its lock is held. Only a plain file is opened (a FIFO,
  // device or folder at the name is error 75, named in platform/plain_file.h's words, and
  // never waited on); a symbolic link at the name is followed unless links says Refuse.
  SharedFile(const std::string& path, Access access, Share share, Links links = Links::Follow);
  ~SharedFile();
  SharedFile(SharedFile&& other) noexcept;
  SharedFile& operator=(SharedFile&& other) noexcept;
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // True when path names the very file this one has open (not a newer file of that name).
  bool SameFileAs(const std::string& path) const;
  int64_t Length() const;
  // True when the open file has a second name (a hard link).
  bool HasOtherNames() const;
  // Reads up to size bytes at offset; returns the number read (short at end of file).
  size_t ReadAt(int64_t offset, void* data, size_t size) const;
  void WriteAt(int64_t offset, const void* data, size_t size);
  void Append(std::string_view bytes);
  std::string ReadAll() const;
  // Flushes what was written to the disk (an append that must outlast a crash: a flow file).
  void Sync();
  // Reports a failure of the close itself (the destructor does not).
  void Close();

  // A short exclusive lock of a guard region apart from the sharing lock, held across
  // processes until Unlock or Close (blocks while another process holds it, until a hang-up
  // signal; after one, a guard still held is error 70 as a sharing conflict). Needs a file
  // opened for writing (Write, ReadWrite or Append).
  void LockGuard();
  void UnlockGuard();

 private:
  int fd_ = -1;
  std::string path_;
};

// True when something is at the name (through links): a file, or a folder, FIFO or device,
// which the opens then refuse, naming it.
bool FileExists(const std::string& path);
// True when a folder on the way to path may not be entered: whether the file is there
// cannot be told (FileExists says false).
bool AccessDenied(const std::string& path);
// Throws DoorError like the opens do; a missing file is no error for RemoveFile.
void RemoveFile(const std::string& path);
// As DOS does, never replaces an existing file: that is error 58.
void RenameFile(const std::string& from, const std::string& to);
// Creates the file only when it does not exist (false when it already does), and it
// appears already held by holder with an exclusive (deny-write) lock, so that another
// process can tell a file whose creator still runs from one left behind.
bool CreateExclusiveLocked(const std::string& path, std::string_view content, SharedFile& holder);
// True when anything at all has this name (a file, a directory, a dangling link).
bool PathExists(const std::string& path);
// True for a regular file (through links), not a directory, device or FIFO.
bool RegularFileExists(const std::string& path);

}  // namespace kv
