// The lock that keeps the game's monthly rollover and the league run apart. The league run
// reads a board's score file, champion file and closing standings (KESTOVAN.LGF); between
// two steps of a rollover those belong to different months, and a run that read them then
// would send the closing month without its players. So both hold one byte of the league's
// lock file (KESTOVAN.LGK) while they work on these files: the rollover from setting the
// scores aside to crowning the champion (milliseconds), the league run only while it reads
// them and while it deletes KESTOVAN.LGF. Neither holds it for long, and each waits for the
// other only a short while (see the callers).
//
// The league run holds another byte of the same file for the whole run, so that two league
// runs never work at once; the rollover never touches that one. Open-file-description locks:
// a holder that is killed frees both at once.
#pragma once

#include <string>

namespace kv {

inline constexpr int kLeagueRunLockByte = 0;
inline constexpr int kRolloverLockByte = 1;

class LockFile {
 public:
  LockFile() = default;
  // Opens path, creating it when missing, without following a symbolic link and without
  // blocking on a FIFO. Throws std::runtime_error naming the file when anything but a plain
  // file is there or it cannot be opened.
  explicit LockFile(const std::string& path);
  ~LockFile();
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // An exclusive lock of that byte, at once: false while another holds it. A file system
  // without locks grants every lock.
  bool TryLock(int byte);
  // TryLock again every 50 milliseconds, at most for that many.
  bool LockWithin(int byte, int milliseconds);
  void Unlock(int byte);

 private:
  int fd_ = -1;
};

}  // namespace kv
