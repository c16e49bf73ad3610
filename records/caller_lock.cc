#include "records/caller_lock.h"

#include "door/error_trap.h"
#include "door/text.h"
#include "platform/shared_file.h"

namespace kv {

namespace {

constexpr size_t kNameWidth = 30;

}  // namespace

std::string RecordName(std::string_view callerName) {
  return UpperCase(TrimRight(callerName.substr(0, std::min(callerName.size(), kNameWidth))));
}

int64_t CallerLockOffset(std::string_view callerName) {
  // FNV-1a: two names meeting on one byte (one chance in about 2^62 per pair) would only
  // keep one of them out while the other plays.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : RecordName(callerName)) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return static_cast<int64_t>(h % static_cast<uint64_t>(SharedFile::kShareLockOffset));
}

bool LockCaller(DoorSession& s, const std::string& lockFile, std::string_view callerName, ByteLock& lock) {
  const int64_t offset = CallerLockOffset(callerName);
  const bool taken = WithRetry(s, [&] { return lock.TryLock(lockFile, offset); });
  ResetRetries(s);
  return taken;
}

bool NameCutToAnother(std::string_view callerName) {
  return callerName.size() > kNameWidth && callerName[kNameWidth - 1] == ' ';
}

}  // namespace kv
