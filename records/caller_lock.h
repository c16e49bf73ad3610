// One caller plays on one node at a time. Every visit holds, from before the caller's
// record is looked up to the end, a lock on one byte of the lock file KESTOVAN.LCK: the byte
// is chosen by the name the record is kept under (its first 30 characters, upper-cased),
// so a second node of the same caller finds it taken. The file stays empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_session.h"
#include "platform/byte_lock.h"

namespace kv {

// The name a record is kept under: the first 30 characters, trailing blanks removed, a-z
// upper-cased.
std::string RecordName(std::string_view callerName);
// The byte of the lock file for that name: a 64-bit hash, kept below the bytes the
// sharing locks use.
int64_t CallerLockOffset(std::string_view callerName);
// Takes the caller's lock (through the error trap's retry). False when another node holds it.
bool LockCaller(DoorSession& s, const std::string& lockFile, std::string_view callerName, ByteLock& lock);
// A name over 30 characters whose first 30 end in a blank would be kept under a shorter
// name, one that another caller may have: such a name cannot be told apart in the scores.
bool NameCutToAnother(std::string_view callerName);

}  // namespace kv
