/*
 * Starts programs with fork and execve, each leading its own process group, and tells when they
 * end through a pidfd that poll can wait on. A Child holds its exit status only once waitpid has
 * reaped it, and that one field decides whether the group may still be signalled. RunOrThrow uses
 * a Child for a single command, while Waiter polls the pidfds of several beside one inotify
 * descriptor and leaves the reaping to Child::Poll.
 */
#include "tests/league_network/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/testing/file_bytes.h"

namespace kv::netbed {
namespace {

int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Exit code 3 gives exited with code 3; death by SIGKILL leaves exited unset and gives signal 9.
e2e::ExitStatus StatusOf(int raw) {
  e2e::ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

}  // namespace

Child::Child(const Launch& launch) {
  std::vector<std::string> argv = launch.argv, env = launch.env;
  std::vector<char*> args = e2e::ExecList(argv), envp = e2e::ExecList(env);
  const std::string ns = launch.netns.empty() ? "" : "/run/netns/" + launch.netns;
  const std::string out = launch.output.empty() ? "/dev/null" : launch.output.string();
  started_ = Clock::now();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + strerror(errno));
  if (pid_ == 0) {
    setpgid(0, 0);
    // An ignored signal stays ignored across execve, so the program gets the default back whatever
    // the test runner had set.
    signal(SIGPIPE, SIG_DFL);
    // Past the fork a failure cannot be thrown to the caller: it shows as exit status 125
    // (namespace), 126 (files or folder) or 127 (execve).
    if (!ns.empty()) {
      int fd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(125);
    }
    int null = open("/dev/null", O_RDONLY);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null < 0 || fd < 0 || chdir(launch.cwd.c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    e2e::CloseFrom3Except(-1, -1);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  setpgid(pid_, pid_);  // also here, so that a kill of the group never misses it
  pidfd_ = PidFd(pid_);
  if (pidfd_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error(std::string("pidfd_open: ") + strerror(errno));
  }
}

Child::~Child() {
  if (!status_) {
    KillGroup(SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
  }
  close(pidfd_);
}

const std::optional<e2e::ExitStatus>& Child::Poll() {
  if (status_) return status_;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) != pid_) return status_;
  status_ = StatusOf(raw);
  ended_ = Clock::now();
  return status_;
}

// Polls before it looks at the deadline, so a child that has already ended keeps its real status
// even when the deadline is past.
e2e::ExitStatus Child::Wait(Clock::time_point deadline) {
  while (!Poll()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      KillGroup(SIGKILL);
      int raw = 0;
      waitpid(pid_, &raw, 0);
      status_ = StatusOf(raw);
      status_->timedOut = true;
      ended_ = Clock::now();
      break;
    }
    pollfd p{pidfd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
  }
  return *status_;
}

void Child::KillGroup(int signal) const {
  // Once reaped, the number may belong to another process, so nothing is sent then.
  if (!status_) kill(-pid_, signal);
}

double Child::Seconds() const {
  return std::chrono::duration<double>((status_ ? ended_ : Clock::now()) - started_).count();
}

void RunOrThrow(const Launch& launch) {
  Launch l = launch;
  // Without a file the output would go to /dev/null and be lacking in the exception. Old content
  // is removed because Child appends.
  if (l.output.empty()) l.output = fs::temp_directory_path() / ".command-output";
  std::error_code ec;
  fs::remove(l.output, ec);
  Child c(l);
  const e2e::ExitStatus s = c.Wait(Clock::now() + e2e::Scaled(e2e::Timeout(120000)));
  if (s.Exited(0)) return;
  const std::string text = FileBytes(l.output);
  std::string command;
  for (const std::string& a : launch.argv) command += (command.empty() ? "" : " ") + a;
  throw std::runtime_error(command + (launch.netns.empty() ? "" : " (in " + launch.netns + ")") + ": " +
                           s.Describe() + ": " + text);
}

Waiter::Waiter() : inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (inotify_ < 0) throw std::runtime_error(std::string("inotify_init1: ") + strerror(errno));
}

Waiter::~Waiter() { close(inotify_); }

void Waiter::Watch(const fs::path& folder) {
  if (inotify_add_watch(inotify_, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
    throw std::runtime_error("inotify_add_watch " + folder.string() + ": " + strerror(errno));
}

bool Waiter::Wait(const std::vector<const Child*>& children, Clock::time_point deadline) {
  std::vector<pollfd> fds{{inotify_, POLLIN, 0}};
  for (const Child* c : children) fds.push_back({c->Fd(), POLLIN, 0});
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  const int n = poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 60000)));
  // Unread events would make the next poll return at once. They are dropped unseen, so the caller
  // must look at the folders itself.
  if (fds[0].revents & POLLIN) {
    char buf[8192];
    while (read(inotify_, buf, sizeof buf) > 0) {
    }
  }
  // One poll lasts at most 60 s: with a deadline 90 s away and nothing happening, this returns
  // true after 60, so callers must check again what they wait for.
  return n > 0 || Clock::now() < deadline;
}

std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set) {
  return e2e::ChildEnvironment({.set = set});
}

}  // namespace kv::netbed
