// Files written and read whole, and lines appended: the one replace, the one append and the
// one bounded read of every program.
//
// The replace writes a temporary file in the same folder, flushes it to the disk and renames
// it over the old name, so that a reader (another node, the BBS, the mailer) and a crash alike
// find the old file or the new one, never a part. The append writes at the end in one piece
// and cuts a write the disk cut short back to where it began. The bounded read looks at a
// file's size before it reads a byte, so that a stray huge file planted at a name is refused,
// not read. All of them open only plain files (platform/plain_file.h: a FIFO, a device or a
// folder at the name is refused, never waited on), and every failure names the file.
// Every path may use "\" as well as "/" between directories (see shared_file.h), except
// ReadBoundedFile's, which is taken as given.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/plain_file.h"
#include "platform/shared_file.h"

namespace kv {

struct ReplaceResult {
  std::string refused;   // why nothing was written ("is a symbolic link"); empty when written
  bool inPlace = false;  // the folder was not writable: the file was rewritten in place
};

// How the one replace treats the name it writes.
struct ReplaceRules {
  // Follow: through a symbolic link the file it names is replaced. Refuse: a link at the
  // name is refused ("is a symbolic link"), never written through.
  Links links = Links::Follow;
  // Where the folder may not be written but the file may, rewrite the file in place (over
  // the old content, then cut to length); never a file with a second name (a hard link).
  bool inPlace = true;
  // The temporary's name begins so, and the temporary is held locked (an open-file-description
  // lock) until it is renamed, so that RemoveUnheldTemporaries can tell one that a killed
  // writer left from one at work. Empty: "." and the file's name and ".".
  std::string_view tempPrefix = {};
};

// The one replace. A new file gets what the umask allows, a replaced one keeps its
// permissions. Anything but a regular file at the name is refused ("is not a regular file").
// A refusal is returned, not thrown; other failures throw DoorError with their numbers.
ReplaceResult Replace(const std::string& path, std::string_view content, const ReplaceRules& rules);

// The replace of the setup form and the screen compiler: through a link, and a refusal is
// error 75 ("path: is not a regular file").
void ReplaceFile(const std::string& path, std::string_view content);
// The replace of a file at a name others may plant things at (a bulletin, a web page, in a
// folder every user may write): never through a symbolic link, a refusal returned.
ReplaceResult ReplaceRegularFile(const std::string& path, std::string_view content);
// The replace of a plain file one program alone writes (the league's table, state and
// bulletins): anything but a plain file at the name is error 75 in platform/plain_file.h's
// words, no rewriting in place, the temporary locked and named tempPrefix + six characters.
void ReplacePlainFile(const std::string& path, std::string_view content, std::string_view tempPrefix);

// Creates a file that must not exist yet (O_EXCL, never through a link) with the whole
// content, flushed to the disk; a file left half written is removed. Returns 0 or the errno
// of the failure (EEXIST: the name was taken), for callers that report the system's own words.
int WriteNewFile(const std::string& path, std::string_view content, mode_t mode);
// Copies the plain file at from (never through a link at its name) to a new file name of the
// folder open as dir (O_EXCL, never through a link), flushed to the disk. Returns 0 or the
// errno of the failure (EEXIST: the name was taken), with nothing left at name on a failure.
int CopyToNewFileAt(const std::string& from, int dir, const std::string& name);
// Creates path holding content when nothing is at that name (false when something is): a
// locked temporary linked into place, so that nobody ever finds the file empty or half
// written (on a file system without hard links: made exclusively, then written).
bool CreatePlainFile(const std::string& path, std::string_view content, std::string_view tempPrefix);
// Removes the temporaries of folder whose names start with tempPrefix and that no writer
// holds locked.
void RemoveUnheldTemporaries(const std::string& folder, std::string_view tempPrefix);

// How the one append treats the file it writes to.
struct AppendRules {
  Links links = Links::Follow;  // Refuse: a symbolic link at the name is refused
  Share share = Share::None;    // the sharing lock held while the bytes are written
  bool sync = false;            // flushed to the disk before the append returns
};
// The one append: the bytes in one write at the end of the file (created when missing), a
// write the disk cut short cut back to where it began. A file with a second name (a hard
// link, so another file's lines) is refused after opening, error 75 ("path: has other names
// (hard links), not written"). Failures throw DoorError naming the file.
void AppendToFile(const std::string& path, std::string_view bytes, const AppendRules& rules = {});
inline constexpr std::string_view kOtherNamesRefusal = "has other names (hard links), not written";

// At most cap bytes of an open file from its start; truncated, when given, tells whether
// there was more. The read loop under every whole-file read.
std::string ReadUpTo(const SharedFile& file, size_t cap, bool* truncated = nullptr);

struct BoundedRead {
  enum class Outcome { Read, Missing, NotAFile, TooLarge };
  Outcome outcome = Outcome::Read;
  std::string bytes;  // the whole file, when Read
  std::string error;  // what is at the name instead, when NotAFile (platform/plain_file.h)
  mode_t mode = 0;    // the file's permission bits, when it was opened
};
// The one bounded read: a whole plain file of at most cap bytes, its size checked before it
// is read. A symbolic link at the name is refused unless links says Follow; a name that does
// not exist (nor a folder on its way) is Missing. Other failures throw DoorError
// ("path: reason").
BoundedRead ReadBoundedFile(const std::string& path, size_t cap, Links links = Links::Refuse);

}  // namespace kv
