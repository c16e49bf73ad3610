#include "platform/wait.h"

#include <poll.h>

#include <cerrno>
#include <climits>
#include <cmath>

#include "platform/clock.h"
#include "platform/signals.h"

namespace kv {

namespace {

// Milliseconds for poll, rounded up: waking a little early would only make the caller
// poll again at once.
int TimeoutMs(double seconds) {
  if (seconds < 0) return -1;
  double ms = std::ceil(seconds * 1000.0);
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

WakeUp WaitForInput(int keyboardFd, int lineFd, double timeoutSeconds) {
  pollfd fds[3] = {
      {HangupFd(), POLLIN, 0},
      {keyboardFd, POLLIN, 0},
      {lineFd, POLLIN, 0},
  };
  bool forever = timeoutSeconds < 0 || std::isnan(timeoutSeconds);
  double deadline = forever ? 0 : MonotonicSeconds() + timeoutSeconds;
  for (;;) {
    int ms = forever ? -1 : TimeoutMs(deadline - MonotonicSeconds());
    if (ms < 0 && !forever) ms = 0;
    int n = poll(fds, 3, ms);
    if (n < 0) {
      if (errno == EINTR) continue;  // the hang-up pipe tells whether it mattered
      return {};
    }
    if (n == 0) return {};
    // Hang-up, error and closed descriptors count as ready: the read that follows finds out.
    WakeUp woke{WakeReason::Timeout, fds[1].revents, fds[2].revents};
    if (fds[0].revents) {
      DrainHangupFd();  // reported once; HangupReceived() stays true
      woke.reason = WakeReason::Hangup;
    } else if (fds[1].revents) {
      woke.reason = WakeReason::Keyboard;
    } else if (fds[2].revents) {
      woke.reason = WakeReason::Line;
    }
    if (woke.reason != WakeReason::Timeout) return woke;
  }
}

}  // namespace kv
