#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kv {
namespace {

// The hang-up flag is for the whole process: every test here runs in a child.
int InChild(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The deliberate crashes must not leave core files behind.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A timeout of 0 asks for the state at this moment without waiting.
  return poll(&p, 1, 0) == 1;
}

TEST(SignalsTest, HangupTerminateInterruptAndQuitAreNotedAndWakeAPoll) {
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    int rc = InChild([sig] {
      InstallSignalHandlers();
      InstallSignalHandlers();  // twice is harmless
      if (HangupReceived() || HangupFd() < 0 || Readable(HangupFd())) return 1;
      // raise returns only after the handler has run, so the flag and the pipe can be checked at
      // once.
      raise(sig);
      if (!HangupReceived()) return 2;
      if (!Readable(HangupFd())) return 3;
      DrainHangupFd();
      if (Readable(HangupFd()) || !HangupReceived()) return 4;
      return 0;
    });
    EXPECT_EQ(rc, 0) << "signal " << sig;
  }
}

TEST(SignalsTest, BrokenPipeIsAnErrorNotDeath) {
  int rc = InChild([] {
    InstallSignalHandlers();
    int p[2];
    if (pipe(p) != 0) return 9;
    close(p[0]);
    // With the read end closed, the default SIGPIPE would kill the child, and rc would be 128 + 13
    // = 141.
    return write(p[1], "x", 1) < 0 && errno == EPIPE ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}

// Global because a hook is a plain function pointer and cannot capture the descriptor.
int restorePipe = -1;
void WriteR() { (void)!write(restorePipe, "R", 1); }
void WriteX() { (void)!write(restorePipe, "X", 1); }

TEST(SignalsTest, FatalSignalsRestoreTheTerminalThenKill) {
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int rc = InChild([&] {
      close(p[0]);
      restorePipe = p[1];
      InstallSignalHandlers();
      SetTerminalRestoreHook(WriteR);
      AddRestoreHook(WriteX);
      AddRestoreHook(WriteX);  // once only
      raise(sig);
      return 0;  // not reached
    });
    // The parent's write end must go before the read, or a child that wrote nothing would leave
    // the read waiting forever.
    close(p[1]);
    char buf[8] = {};
    ssize_t n = read(p[0], buf, sizeof buf);
    close(p[0]);
    EXPECT_EQ(rc, 128 + sig) << "signal " << sig;
    // The terminal hook comes first; a hook stored twice would give "RXX".
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "RX") << "signal " << sig;
  }
}

int Deeper(int n) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(n);
  // Adding pad[0] after the call keeps each frame in use, so the recursion cannot become a loop.
  return n < (1 << 30) ? Deeper(n + 1) + pad[0] : 0;  // runs out of stack long before
}

TEST(SignalsTest, StackOverflowStillRestores) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int rc = InChild([&] {
    close(p[0]);
    restorePipe = p[1];
    InstallSignalHandlers();
    SetTerminalRestoreHook(WriteR);
    // At 4096 bytes or more a frame, 1 MiB lasts for fewer than 256 calls. The handler can then
    // run only on its alternate stack.
    rlimit small{1 << 20, 1 << 20};
    setrlimit(RLIMIT_STACK, &small);
    return Deeper(0);
  });
  close(p[1]);
  char buf[4] = {};
  ssize_t n = read(p[0], buf, sizeof buf);
  close(p[0]);
  EXPECT_EQ(rc, 128 + SIGSEGV);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "R");
}

TEST(SignalsTest, NoHookIsFine) {
  int rc = InChild([] {
    InstallSignalHandlers();
    raise(SIGABRT);
    return 0;
  });
  // Empty hook slots are skipped, and the child still dies of the signal raised.
  EXPECT_EQ(rc, 128 + SIGABRT);
}

// A hang-up signal that comes after the program last looked but before its blocking call
// began (here: before a read of a pipe that nobody writes to) still ends that call.
TEST(SignalsTest, AHangUpJustBeforeABlockingCallStillInterruptsIt) {
  for (int sig : {SIGHUP, SIGTERM}) {
    int rc = InChild([sig] {
      InstallSignalHandlers();
      int p[2];
      if (pipe(p) != 0) return 9;
      const BlockingCall blocking;
      raise(sig);
      char c;
      const ssize_t n = read(p[0], &c, 1);  // blocks until the alarm interrupts it
      return n < 0 && errno == EINTR && HangupReceived() ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << "signal " << sig;
  }
}

}  // namespace
}  // namespace kv
