// Files written and read whole. A replace writes a temporary file in the same folder,
// flushes it to the disk and renames it over the old name, so that a reader (another node,
// the BBS, the mailer) and a crash alike find the old file or the new one, never a part.
// A bounded read looks at a file's size before it reads a byte, so that a stray huge file
// (or a link, a FIFO, a device, a folder) planted at a name is refused, not read.
// Every path may use "\" as well as "/" between directories (see shared_file.h), except
// ReadBoundedFile's, which is taken as given.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/shared_file.h"

namespace kv {

// Keeps the permissions of the file it replaces. Where the folder may not be written but
// the file may, the file is rewritten in place instead (over the old content, then cut to
// length). Through a symbolic link the file it names is replaced; a directory or device
// there is error 75. Other failures throw DoorError with their error numbers.
void ReplaceFile(const std::string& path, std::string_view content);

struct ReplaceResult {
  std::string refused;   // why nothing was written ("is a symbolic link"); empty when written
  bool inPlace = false;  // the folder was not writable: the file was rewritten in place
};
// The same for a file at a name others may plant things at (a bulletin in a folder that
// every user may write): never written through a symbolic link or onto anything but a
// regular file. Such a name is refused, not an error.
ReplaceResult ReplaceRegularFile(const std::string& path, std::string_view content);

// Creates a file that must not exist yet (O_EXCL) with the whole content, flushed to the
// disk; a file left half written is removed. Returns 0 or the errno of the failure (EEXIST:
// the name was taken), for callers that report the system's own words.
int WriteNewFile(const std::string& path, std::string_view content, mode_t mode);

// At most cap bytes of an open file from its start; truncated, when given, tells whether
// there was more.
std::string ReadUpTo(const SharedFile& file, size_t cap, bool* truncated = nullptr);

// Replaces a plain file that one program alone writes (the league's table, state and
// bulletins) as ReplaceFile does, with two things more: anything but a plain file at the name
// is refused (in platform/plain_file.h's words, never followed or waited on), and the
// temporary, named tempPrefix and six more characters in the same folder, is held locked
// (an open-file-description lock) until it is renamed, so that RemoveUnheldTemporaries can
// tell one that a killed writer left from one at work. A new file gets what the umask
// allows, a replaced one keeps its permissions. Failures throw DoorError ("path: reason").
void ReplacePlainFile(const std::string& path, std::string_view content, std::string_view tempPrefix);
// Creates path holding content when nothing is at that name (false when something is): a
// locked temporary linked into place, so that nobody ever finds the file empty or half
// written (on a file system without hard links: made exclusively, then written).
bool CreatePlainFile(const std::string& path, std::string_view content, std::string_view tempPrefix);
// Removes the temporaries of folder whose names start with tempPrefix and that no writer
// holds locked.
void RemoveUnheldTemporaries(const std::string& folder, std::string_view tempPrefix);

struct BoundedRead {
  enum class Outcome { Read, Missing, NotAFile, TooLarge };
  Outcome outcome = Outcome::Read;
  std::string bytes;  // the whole file, when Read
  std::string error;  // what is at the name instead, when NotAFile (platform/plain_file.h)
};
// A whole plain file of at most cap bytes, opened as platform/plain_file.h opens one (no
// symbolic link at its name followed, no FIFO or device waited on). Its size is checked
// before it is read; a name that does not exist (nor a folder on its way) is Missing. Other
// failures throw DoorError ("path: reason").
BoundedRead ReadBoundedFile(const std::string& path, size_t cap);

}  // namespace kv
