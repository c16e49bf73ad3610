// Opening a file that must be a plain file: never through a symbolic link at its own name,
// never waiting in open() on a FIFO or a device that nobody serves. Anything else at the
// name is an error that says what was found there.
#pragma once

#include <sys/types.h>

#include <string>

namespace kv {

struct PlainOpen {
  int fd = -1;           // blocking again, close-on-exec; -1 on failure
  bool missing = false;  // nothing at the name (and O_CREAT not asked for)
  int err = 0;           // the errno value of the failure
  std::string error;     // "path: what is wrong" when fd is -1
};

// flags as for open(2) (O_CREAT with mode creates a missing file; the umask applies).
PlainOpen OpenPlainFile(const std::string& path, int flags, mode_t mode = 0666);

// Empty when nothing or a plain file is at path, else "path: what is there instead".
std::string NotPlainFile(const std::string& path);

}  // namespace kv
