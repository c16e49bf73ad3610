/*
 * Drives WaitForInput with real pipes, signals and the monotonic clock, checking which source it
 * names, which events it reports and how long it blocks. Bytes put into a pipe are not read back,
 * so that descriptor stays ready for the waits after it. The signal cases run in a forked child,
 * whose exit status brings the verdict back: 0 when all held, otherwise the number of the check
 * that failed.
 */
#include "platform/wait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/clock.h"
#include "platform/signals.h"

namespace kv {
namespace {

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    r = p[0];
    w = p[1];
  }
  // An end set to -1 was closed by the test itself and is skipped here.
  ~Pipe() {
    if (r >= 0) close(r);
    if (w >= 0) close(w);
  }
  void Put() { EXPECT_EQ(write(w, "k", 1), 1); }
};

// A child killed by a signal gives 100 plus its number (SIGALRM, 14, gives 114), apart from the
// small codes the bodies return.
int InChild(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(WaitTest, TellsWhichSourceWoke) {
  Pipe keyboard, line;
  EXPECT_EQ(WaitForInput(keyboard.r, line.r, 0).reason, WakeReason::Timeout);
  keyboard.Put();
  EXPECT_EQ(WaitForInput(keyboard.r, line.r, 10).reason, WakeReason::Keyboard);
  // The keyboard's unread byte would win again, so -1 takes it out of the poll.
  EXPECT_EQ(WaitForInput(-1, line.r, 0.01).reason, WakeReason::Timeout);
  line.Put();
  EXPECT_EQ(WaitForInput(-1, line.r, 10).reason, WakeReason::Line);
  EXPECT_EQ(WaitForInput(-1, -1, 0.01).reason, WakeReason::Timeout);
}

TEST(WaitTest, AnswersWhatEachDescriptorHas) {
  Pipe keyboard, line;
  line.Put();
  const WakeUp woke = WaitForInput(keyboard.r, line.r, 10);
  EXPECT_EQ(woke.reason, WakeReason::Line);
  EXPECT_EQ(woke.keyboardEvents, 0);
  EXPECT_TRUE(woke.lineEvents & POLLIN);
  keyboard.Put();
  // Keyboard ranks before line in the reason, yet the line's events are still filled in.
  const WakeUp both = WaitForInput(keyboard.r, line.r, 10);
  EXPECT_EQ(both.reason, WakeReason::Keyboard);
  EXPECT_TRUE(both.keyboardEvents & POLLIN);
  EXPECT_TRUE(both.lineEvents & POLLIN);
  const WakeUp none = WaitForInput(-1, -1, 0);
  EXPECT_EQ(none.reason, WakeReason::Timeout);
  EXPECT_EQ(none.keyboardEvents | none.lineEvents, 0);
}

TEST(WaitTest, TimeoutIsNeverCutShort) {
  Pipe keyboard;
  double start = MonotonicSeconds();
  EXPECT_EQ(WaitForInput(keyboard.r, -1, 0.03).reason, WakeReason::Timeout);
  EXPECT_GE(MonotonicSeconds() - start, 0.03);
}

TEST(WaitTest, ClosedWriterWakesAsLine) {
  Pipe line;
  // With its only writer gone the pipe reports POLLHUP, which poll delivers unasked.
  close(line.w);
  line.w = -1;
  EXPECT_EQ(WaitForInput(-1, line.r, 10).reason, WakeReason::Line);
}

void Ignore(int) {}

TEST(WaitTest, OtherSignalsDoNotEndTheWait) {
  int rc = InChild([] {
    struct sigaction sa{};
    sa.sa_handler = Ignore;  // no SA_RESTART: poll sees EINTR
    sigaction(SIGALRM, &sa, nullptr);
    // An alarm every 5 ms interrupts the 0.1 s wait about 20 times; restarting the full timeout
    // each time would never finish.
    itimerval every{{0, 5000}, {0, 5000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    Pipe keyboard;
    double start = MonotonicSeconds();
    WakeReason why = WaitForInput(keyboard.r, -1, 0.1).reason;
    double waited = MonotonicSeconds() - start;
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    if (why != WakeReason::Timeout) return 1;
    return waited >= 0.1 ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
}

TEST(WaitTest, HangupWakesOnceAndStaysNoted) {
  int rc = InChild([] {
    // Must precede the fork: SIGHUP's default action would kill this process.
    InstallSignalHandlers();
    Pipe keyboard;
    pid_t parent = getpid();
    pid_t killer = fork();
    if (killer == 0) {
      usleep(20000);
      kill(parent, SIGHUP);
      _exit(0);
    }
    WakeReason why = WaitForInput(keyboard.r, -1, -1).reason;  // no limit: only the signal ends it
    waitpid(killer, nullptr, 0);
    if (why != WakeReason::Hangup) return 1;
    if (!HangupReceived()) return 2;
    // Reported once: a later pause really pauses.
    if (WaitForInput(keyboard.r, -1, 0.01).reason != WakeReason::Timeout) return 3;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace kv
