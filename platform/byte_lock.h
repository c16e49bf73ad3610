// An exclusive open-file-description lock on one byte of a file, held until Release or the
// object's end. The kernel drops it when the process ends, however it ends, so a node that
// dies never leaves it behind. Locks on other bytes of the same file do not meet it.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

class ByteLock {
 public:
  ByteLock() = default;
  ~ByteLock();
  ByteLock(const ByteLock&) = delete;
  ByteLock& operator=(const ByteLock&) = delete;

  // Opens path (created empty when missing; it never grows) and takes the lock on the byte
  // at offset without waiting. False when another open of the file holds that byte. Throws
  // DoorError when the file cannot be opened.
  bool TryLock(const std::string& path, int64_t offset);
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace kv
