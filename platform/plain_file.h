// Opening a file that must be a plain file: never waiting in open() on a FIFO or a device
// that nobody serves, and never through a symbolic link at its own name unless asked to.
// Anything else at the name is an error that says what was found there. Every file the
// programs open by name passes here (shared_file and whole_file open through it).
#pragma once

#include <sys/types.h>

#include <string>

namespace kv {

// Whether a symbolic link at the name itself is followed (the file it names must then be
// a plain file) or refused. Links in the folders on the way are always followed.
enum class Links { Follow, Refuse };

struct PlainOpen {
  int fd = -1;            // blocking again, close-on-exec; -1 on failure
  bool missing = false;   // nothing at the name (and O_CREAT not asked for)
  bool notPlain = false;  // something other than a plain file is at the name
  int err = 0;            // the errno value of the failure
  std::string error;      // "path: what is wrong" when fd is -1
};

// flags as for open(2) (O_CREAT with mode creates a missing file; the umask applies).
PlainOpen OpenPlainFile(const std::string& path, int flags, mode_t mode = 0666, Links links = Links::Refuse);

// Empty when nothing or a plain file is at path, else "path: what is there instead".
std::string NotPlainFile(const std::string& path, Links links = Links::Refuse);

}  // namespace kv
