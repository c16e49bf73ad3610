#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kv {

namespace {

constexpr int kMaxHooks = 4;
// The fatal handler runs here, so a stack overflow still restores the terminal.
alignas(16) char altStack[64 * 1024];

volatile sig_atomic_t hangup = 0;
volatile sig_atomic_t blockingCall = 0;
volatile sig_atomic_t dying = 0;
int pipeRead = -1;
int pipeWrite = -1;
// Written by the program, read by handlers: plain atomics of pointers are lock-free.
std::atomic<void (*)()> terminalHook{nullptr};
std::atomic<void (*)()> extraHooks[kMaxHooks];

void OnHangup(int) {
  int saved = errno;
  hangup = 1;
  if (blockingCall) alarm(1);  // interrupts a blocking call that began just after this signal
  if (pipeWrite >= 0) {
    char b = 1;
    (void)!write(pipeWrite, &b, 1);  // a full pipe already wakes the poll
  }
  errno = saved;
}

// Only there to interrupt a blocking call (see BlockingCall).
void OnAlarm(int) {}

void RunRestoreHooks() {
  if (auto hook = terminalHook.load()) hook();
  for (auto& slot : extraHooks) {
    if (auto hook = slot.load()) hook();
  }
}

void OnFatal(int sig) {
  if (!dying) {
    dying = 1;
    RunRestoreHooks();
  }
  // Die of the same signal, so the parent sees why.
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void Catch(int sig, void (*handler)(int), int flags) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  if (pipeRead < 0) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      pipeRead = fds[0];
      pipeWrite = fds[1];
    }
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
  }
  // Without SA_RESTART: a call that waits (a lock another process holds, a read of a line)
  // ends with EINTR, and every such wait looks at the flag before it waits again, so the
  // signal ends it wherever the program waits. INT and QUIT too: whoever sends them wants
  // the node back, and the visit is kept as for a BBS shutting down rather than lost.
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) Catch(sig, OnHangup, 0);
  Catch(SIGALRM, OnAlarm, 0);
  Catch(SIGPIPE, SIG_IGN, 0);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    Catch(sig, OnFatal, SA_ONSTACK);
  }
}

bool HangupReceived() { return hangup != 0; }

int HangupFd() { return pipeRead; }

void DrainHangupFd() {
  if (pipeRead < 0) return;
  char buf[64];
  while (read(pipeRead, buf, sizeof buf) > 0) {
  }
}

BlockingCall::BlockingCall() { blockingCall = 1; }

BlockingCall::~BlockingCall() {
  blockingCall = 0;
  alarm(0);
}

void SetTerminalRestoreHook(void (*hook)()) { terminalHook.store(hook); }

void AddRestoreHook(void (*hook)()) {
  if (!hook) return;
  for (auto& slot : extraHooks) {
    if (slot.load() == hook) return;
  }
  for (auto& slot : extraHooks) {
    void (*empty)() = nullptr;
    if (slot.compare_exchange_strong(empty, hook)) return;
  }
}

}  // namespace kv
