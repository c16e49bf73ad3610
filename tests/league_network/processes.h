// The programs of the network test bed: each started in a board's network namespace (or in
// the bed's own), in a process group of its own, with the environment it is given and its
// output appended to a file; waited for through a pidfd, beside folders watched with inotify,
// so that a round waits for what happens and never for a fixed time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/testing/door_process.h"

namespace kv::netbed {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Launch {
  std::vector<std::string> argv;   // argv[0] is the program's path
  fs::path cwd = "/";
  std::string netns;               // a name of /run/netns; empty: the bed's own namespace
  std::vector<std::string> env;    // "NAME=value", the whole environment
  fs::path output;                 // standard output and error appended here; empty: /dev/null
};

class Child {
 public:
  // Throws std::runtime_error when it cannot be started.
  explicit Child(const Launch& launch);
  ~Child();  // a child still running is killed with its group, and reaped
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  int Fd() const { return pidfd_; }  // readable once the child has ended
  bool Running() const { return !status_; }
  // Reaps the child when it has ended; its status from then on.
  const std::optional<e2e::ExitStatus>& Poll();
  // Waits until it ends, at most until the deadline (then kills the group).
  e2e::ExitStatus Wait(Clock::time_point deadline);
  void KillGroup(int signal) const;
  double Seconds() const;  // from the start to the end (or to now)

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<e2e::ExitStatus> status_;
  Clock::time_point started_, ended_;
};

// Runs a program to its end (at most two minutes, times KV_E2E_TIMEOUT_SCALE); throws when
// it fails, with its output.
void RunOrThrow(const Launch& launch);

// Folders watched for files being created or written, and children, waited for together.
class Waiter {
 public:
  Waiter();
  ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  void Watch(const fs::path& folder);
  // Returns when one of the children has ended, a watched folder changed, or at the
  // deadline (false then).
  bool Wait(const std::vector<const Child*>& children, Clock::time_point deadline);

 private:
  int inotify_ = -1;
};

// Every "NAME=value" of the test runner's environment as the harness passes it on, with
// these set in addition.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set = {});

}  // namespace kv::netbed
