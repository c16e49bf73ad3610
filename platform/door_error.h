// A run-time error with its number, thrown to the program's one error trap.
#pragma once

#include <stdexcept>
#include <string>

namespace kv {

// Error numbers. The first six are the classic ones; the rest are this program's own.
enum ErrorNumber : int {
  kErrIllegalFunction = 5,
  kErrBadFileNumber = 52,
  kErrFileNotFound = 53,
  kErrCommIo = 57,
  kErrDiskFull = 61,
  kErrInputPastEnd = 62,
  kErrBadFileName = 64,
  kErrPermissionDenied = 70,
  kErrDiskNotReady = 71,
  kErrFileAccess = 75,
  kErrPathNotFound = 76,
  kErrBadData = 100,  // a data file whose contents cannot be used
  kErrFossil = 255,
};

class DoorError : public std::runtime_error {
 public:
  DoorError(int number, const std::string& what) : std::runtime_error(what), number_(number) {}
  int Number() const { return number_; }

 private:
  int number_;
};

// The error number for an errno value of a failed file operation.
int ErrorNumberFromErrno(int err);

}  // namespace kv
