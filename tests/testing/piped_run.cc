/*
 * Starts a child on three pipes and serves them all from one poll loop, so neither side stalls on
 * a full pipe while the other waits. Arguments, environment and directory are prepared before the
 * fork, leaving the child only descriptor setup, chdir and exec. The loop ends when both outputs
 * reach their end or the deadline passes; then the remaining descriptors are closed, the child is
 * reaped and its status decoded.
 */
#include "tests/testing/piped_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kv::e2e {
namespace {

std::runtime_error SysError(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

PipedRun RunPiped(const GameDir& dir, const PipedOptions& options) {
  const fs::path program = options.program.empty() ? KestovanBinary() : options.program;
  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> envStrings = ChildEnvironment({.set = options.env});
  std::vector<char*> argv = ExecList(argStrings), envp = ExecList(envStrings);
  const std::string cwd = dir.Path().string();

  int in[2], out[2], err[2];
  // Close-on-exec drops the original ends at execve; the dup2 copies on 0, 1 and 2 don't inherit
  // the flag and stay open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw SysError("pipe2");
  const pid_t pid = fork();
  if (pid < 0) throw SysError("fork");
  if (pid == 0) {
    setsid();  // no controlling terminal: as a BBS's door process
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    CloseFrom3Except(-1, -1);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held these write ends, reading out and err would never give end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Writing to a child that has stopped reading then fails with EPIPE instead of killing the test
  // process; the setting is process-wide.
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  PipedRun run;
  std::string_view input = options.input;
  int inFd = in[1];
  int heldInput = -1;  // written out, kept open for a program that reads on
  auto inputDone = [&] {
    if (options.closeInput) {
      close(inFd);
    } else {
      heldInput = inFd;
    }
    inFd = -1;
  };
  if (input.empty()) inputDone();
  int fds[2] = {out[0], err[0]};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (fds[0] >= 0 || fds[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      run.status.timedOut = true;
      break;
    }
    // poll skips negative descriptors and zeroes their revents, so finished streams can keep their
    // slots.
    pollfd p[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (poll(p, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || !p[i].revents) continue;
      char buf[4096];
      const ssize_t n = read(fds[i], buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
    if (inFd >= 0 && p[2].revents) {
      const ssize_t n = write(inFd, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<size_t>(n));
      // A short write leaves the rest for the next round: 60 of 100 bytes taken leaves 40. Errors
      // such as EPIPE end the input early.
      if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) inputDone();
    }
  }
  // Closing heldInput before waitpid gives a child still reading its end of file.
  for (int fd : {fds[0], fds[1], inFd, heldInput}) {
    if (fd >= 0) close(fd);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (!run.status.timedOut) {
    if (WIFEXITED(st)) {
      run.status.exited = true;
      run.status.code = WEXITSTATUS(st);
      if (run.status.code == 127 || run.status.code == 126) {
        // exec or chdir failed in the child; the program itself never uses these.
        throw std::runtime_error("cannot start " + program.string() + " in " + cwd);
      }
    } else if (WIFSIGNALED(st)) {
      run.status.signal = WTERMSIG(st);
    }
  }
  RemoveClockFilesOfEndedProcesses();
  run.err = WithoutUnconfinedNotes(std::move(run.err));
  return run;
}

}  // namespace kv::e2e
