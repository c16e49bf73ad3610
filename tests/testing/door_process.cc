/*
 * Runs a program as a child on pseudo terminals or a socket pair, so that a test can type to it,
 * read its screens and await its end. The constructor opens the lines, forks and execs, then
 * starts one reader thread that feeds the child's output into two terminal emulators under mu_.
 * Waits on the test's side sleep on cv_ and watch two counters: generation_ grows when output
 * arrives, idlePasses_ when a poll finds nothing. While the reader runs, it alone closes the
 * caller's descriptor; the destructor ends the child and joins the reader before it closes the
 * rest.
 */
#include "tests/testing/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kv::e2e {
namespace {

using Clock = std::chrono::steady_clock;
// Also the length of one idle pass: waiting for two passes means roughly 50 to 100 ms of silence
// on both lines.
constexpr int kReaderPollMs = 50;

// Reads errno itself, so call it directly after the failed call, before anything else can change
// errno.
std::runtime_error SysError(const std::string& what) {
  return std::runtime_error(what + ": " + strerror(errno));
}

// A factor for slow machines: "2.5" turns 10 s into 25 s. atof gives 0 for text that is no number,
// so "abc", "0" and "-2" all fall back to 1.0.
double TimeoutScale() {
  const char* env = getenv("KV_E2E_TIMEOUT_SCALE");
  if (!env || !*env) return 1.0;
  double scale = atof(env);
  return scale > 0 ? scale : 1.0;
}

std::string Tail(const std::string& text, size_t n) {
  return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

// The backslash is escaped too (as \x5C), so that an escape in the message cannot be mistaken for
// text the program sent. The unsigned cast keeps bytes from 128 up from turning negative where
// char is signed.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b >= 32 && b < 127 && b != '\\') {
      out += c;
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

}  // namespace

// The slave can be opened only after grantpt and unlockpt. O_NOCTTY keeps either end from becoming
// the test runner's controlling terminal.
void OpenPty(int& master, int& slave, std::string& path, bool raw) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) throw SysError("posix_openpt");
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    throw SysError("pty setup");
  }
  path = name;
  slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw SysError("open " + path);
  winsize ws{};
  ws.ws_row = VirtualTerminal::kRows;
  ws.ws_col = VirtualTerminal::kCols;
  ioctl(master, TIOCSWINSZ, &ws);
  // Raw mode turns off echo, line editing and newline translation, so bytes pass through the line
  // unchanged.
  if (raw) {
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  // WriteAll needs EAGAIN from a full line to keep to its deadline. The slave is a separate open
  // file and stays blocking, as a program expects of its terminal.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

namespace {

// libfaketime creates /dev/shm/faketime_shm_<pid> and the semaphore sem.faketime_sem_<pid>
// exclusively, ends the program with status 1 when they exist already, and removes them at a
// normal exit only: a program killed earlier under the same process id left them behind.
// Only async-signal-safe calls: this runs before exec too.
void RemoveFakeTimeSegment(pid_t pid) {
  // The digits come out last first (4711 is stored as 1174) and are copied backwards below. This
  // is done by hand because snprintf is not async-signal-safe.
  char digits[24];
  size_t n = 0;
  for (long v = pid; v > 0 && n < sizeof digits; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  for (const char* prefix : {"/dev/shm/faketime_shm_", "/dev/shm/sem.faketime_sem_"}) {
    char path[64];
    size_t at = 0;
    while (prefix[at] != '\0' && at + 1 < sizeof path) {
      path[at] = prefix[at];
      ++at;
    }
    for (size_t i = n; i > 0 && at + 1 < sizeof path; --i) path[at++] = digits[i - 1];
    path[at] = '\0';
    unlink(path);
  }
}

}  // namespace

// Closes every descriptor from 3 up except the given ones (only async-signal-safe calls:
// this runs between fork and exec).
#ifndef SYS_close_range
#define SYS_close_range 436
#endif
void CloseFrom3Except(int keepA, int keepB) {
  // With 5 and 9 to keep, the ranges closed are 3-4, 6-8 and 10 upwards. An unused slot is -1: it
  // sorts first and is skipped as below 3. Two equal numbers work too, since the second is then
  // below first.
  int keep[2] = {std::min(keepA, keepB), std::max(keepA, keepB)};
  unsigned first = 3;
  bool rangeWorks = true;
  for (int k : keep) {
    if (k < static_cast<int>(first)) continue;
    if (static_cast<unsigned>(k) > first && syscall(SYS_close_range, first, k - 1, 0) != 0) rangeWorks = false;
    first = k + 1;
  }
  if (syscall(SYS_close_range, first, ~0U, 0) != 0) rangeWorks = false;
  if (rangeWorks) return;
  // The way for kernels that lack close_range or refuse it. Closing a number that is not open
  // merely fails, so going over ranges already closed does no harm.
  for (int fd = 3; fd < 4096; ++fd) {
    if (fd != keepA && fd != keepB) close(fd);
  }
}

Timeout Scaled(Timeout t) { return Timeout(static_cast<int64_t>(static_cast<double>(t.count()) * TimeoutScale())); }

Timeout DefaultTimeout() { return Scaled(Timeout(10000)); }

// Slows the fake clock by the factor that stretches the timeouts, so about as much fake time
// passes within a scaled wait on any machine. Speed 60 gives x60 at scale 1 and x20 at scale 3;
// the rate never drops below 2.
std::string FastClock(int speed) {
  const double scale = static_cast<double>(Scaled(Timeout(1000)).count()) / 1000.0;
  const int rate = std::max(2, static_cast<int>(speed / scale));
  return std::string(kFakeStart) + " x" + std::to_string(rate);
}

fs::path KestovanBinary() { return BinaryDir() / "kestovan"; }

// LeakSanitizer cannot work in a process that is already being traced. detect_leaks=0 goes last
// because a later option overrides an earlier one. The pair is an option of strace itself, so it
// has to be added before the traced program's name.
void NoLeakCheckUnderStrace(std::vector<std::string>& args) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = asan && *asan ? std::string(asan) + ":detect_leaks=0" : "detect_leaks=0";
  args.insert(args.end(), {"-E", "ASAN_OPTIONS=" + options});
}

// timedOut is asked first because WaitExit returns a fresh status with nothing else set in that
// case. A status with no field set reads as not started.
std::string ExitStatus::Describe() const {
  if (timedOut) return "still running";
  if (exited) return "exited with status " + std::to_string(code);
  if (signal) return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return "not started";
}

// GoogleTest finds this by argument-dependent lookup and prints the text in failed expectations
// instead of the raw bytes.
void PrintTo(const ExitStatus& s, std::ostream* os) { *os << s.Describe(); }

DoorProcess::DoorProcess(GameDir& dir, DoorOptions options)
    : dir_(dir),
      options_(std::move(options)),
      caller_(options_.callerUtf8 ? VirtualTerminal::Encoding::Utf8 : VirtualTerminal::Encoding::Cp437),
      console_(VirtualTerminal::Encoding::Utf8) {
  caller_.SetTelnet(options_.telnet);
  // Terminals answer queries such as the cursor position report, as real ones do; the
  // reader sends the answers once it has let go of the lock.
  caller_.SetReplyHandler([this](std::string_view r) { callerReplies_.append(r); });
  console_.SetReplyHandler([this](std::string_view r) { consoleReplies_.append(r); });
  // The order matters: Spawn needs the lines open, and the reader starts last, when nothing after
  // it can throw and leave a running thread behind.
  try {
    OpenTerminals();
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw SysError("pipe2");
    Spawn();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the descriptors are
    // closed here.
    CloseDescriptors();
    throw;
  }
  reader_ = std::thread([this] { ReaderLoop(); });
}

// Must not run beside the reader, which polls these descriptors: it is called before that thread
// starts or after it is joined. Each one is set to -1, so a second call does nothing.
void DoorProcess::CloseDescriptors() {
  for (int* fd : {&callerSlave_, &consoleMaster_, &consoleSlave_, &childSocket_, &wakePipe_[0], &wakePipe_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  int caller = callerFd_.exchange(-1);
  if (caller >= 0) close(caller);
}

void RemoveClockFilesOfEndedProcesses() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
    const std::string name = entry.path().filename().string();
    std::string pid;
    for (const char* prefix : {"faketime_shm_", "sem.faketime_sem_"})
      if (name.starts_with(prefix)) pid = name.substr(std::string_view(prefix).size());
    // At most 9 digits, so that stol and the cast to pid_t cannot overflow.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
    // Signal 0 sends nothing and only tests whether the process exists. ESRCH alone means it is
    // gone; EPERM would mean a live process of another user, whose files must stay.
    if (kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH) fs::remove(entry.path(), ec);
  }
}

// The child is killed and reaped first, then the reader is stopped, and the descriptors go last.
// Closing them before the join would leave the reader polling closed numbers, which may already
// belong to something else.
DoorProcess::~DoorProcess() {
  if (pid_ > 0 && !CheckExit()) {
    // The child called setsid, so its pid is also its group's id, and the negative number reaches
    // the processes it started in that group as well.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    reaped_ = true;
    if (!options_.fakeTime.empty()) RemoveFakeTimeSegment(pid_);
  }
  RemoveClockFilesOfEndedProcesses();
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  // Makes the reader's poll return at once rather than after its 50 ms.
  if (wakePipe_[1] >= 0) (void)!write(wakePipe_[1], "s", 1);
  if (reader_.joinable()) reader_.join();
  CloseDescriptors();
}

void DoorProcess::OpenTerminals() {
  OpenPty(consoleMaster_, consoleSlave_, consoleSlavePath_, false);
  if (options_.consoleRows != VirtualTerminal::kRows || options_.consoleCols != VirtualTerminal::kCols) {
    // The terminal emulator stays 80 x 25: what the program draws past the size it was told
    // would show there.
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options_.consoleRows);
    ws.ws_col = static_cast<unsigned short>(options_.consoleCols);
    ioctl(consoleMaster_, TIOCSWINSZ, &ws);
  }
  switch (options_.line) {
    case LineKind::Fossil:
    case LineKind::Uart: {
      // callerFd_ is atomic and cannot be bound to OpenPty's int reference, hence the local.
      int master = -1;
      OpenPty(master, callerSlave_, callerSlavePath_, options_.rawCallerLine);
      callerFd_ = master;
      // This child is not handed the descriptor: its stdio is the console or /dev/null, and the
      // rest is closed before exec. It has to learn the line's path from its configuration.
      if (options_.line == LineKind::Uart && dir_.Exists("KESTOVAN.CFG")) dir_.SetConfigLine(1, callerSlavePath_);
      break;
    }
    case LineKind::Socket: {
      int sv[2];
      // SOCK_SEQPACKET keeps the borders between writes, so one read on our side is one packet; a
      // stream may join or split them.
      const int type = options_.packets ? SOCK_SEQPACKET : SOCK_STREAM;
      if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, sv) != 0) throw SysError("socketpair");
      // One MiB for a whole packet. That packet_ is not empty is also how the reader knows it is
      // in packet mode.
      if (options_.packets) packet_.resize(1 << 20);
      fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
      callerFd_ = sv[0];
      childSocket_ = sv[1];
      break;
    }
    case LineKind::Local:
      break;
  }
}

// The pointers lead into the given strings, so these must stay alive and unchanged until execve.
// The null at the end is what execve stops at.
std::vector<char*> ExecList(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (auto& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

// Settings are laid over each other in a map, so each name comes out once: the runner's
// environment without its terminal and clock, then terminal, clock, unset and set. It allocates
// and may throw, so it has to run before the fork.
std::vector<std::string> ChildEnvironment(const ChildEnv& c) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    size_t eq = kv.find('=');
    if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  for (auto it = env.begin(); it != env.end();) {
    // Nothing of the test runner's own terminal or clock leaks into the child.
    if (it->first.rfind("FAKETIME", 0) == 0 || it->first == "KESTOVAN_CONSOLE" || it->first == "NO_COLOR" ||
        it->first == "COLUMNS" || it->first == "LINES" || it->first == "TERM" ||
        (!c.keepRunnerPreload && it->first == "LD_PRELOAD")) {
      it = env.erase(it);
    } else {
      ++it;
    }
  }
  if (!c.term.empty()) env["TERM"] = c.term;
  if (!c.console.empty()) env["KESTOVAN_CONSOLE"] = c.console;
  if (!c.fakeTime.empty()) {
    std::string lib = FakeTimeLibrary();
    if (lib.empty()) throw std::runtime_error("libfaketime not found (install faketime or set KV_LIBFAKETIME)");
    // libfaketime goes in front of a preload that was kept from the runner.
    env["LD_PRELOAD"] = env.count("LD_PRELOAD") ? lib + ":" + env["LD_PRELOAD"] : lib;
    env["FAKETIME"] = c.fakeTime;
    // Processes the program starts carry on with its fake clock instead of beginning again at the
    // start time.
    env["FAKETIME_DONT_RESET"] = "1";
    env["FAKETIME_NO_CACHE"] = "1";
    // A sanitizer build would refuse to start with another library preloaded first.
    std::string& asan = env["ASAN_OPTIONS"];
    // Options already there are kept: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  }
  // The test's own wishes come last and win even over the clock's variables. A name in both lists
  // ends up set.
  for (const auto& name : c.unset) env.erase(name);
  for (const auto& [name, value] : c.set) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// Returns once the program has been started and throws when that fails, so a test sees a missing
// binary or folder as an error with its errno, not as a silent early exit.
void DoorProcess::Spawn() {
  const fs::path program = options_.program.empty() ? KestovanBinary() : options_.program;

  // Everything the child needs is prepared here: after fork only async-signal-safe calls.
  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), options_.args.begin(), options_.args.end());
  std::vector<std::string> envStrings = ChildEnvironment({.term = options_.term,
                                                          .console = options_.consoleEnv ? consoleSlavePath_ : "",
                                                          .fakeTime = options_.fakeTime,
                                                          .unset = options_.unsetEnv,
                                                          .set = options_.env});

  std::vector<char*> argv = ExecList(argStrings), envp = ExecList(envStrings);

  const std::string cwd = dir_.Path().string();
  const std::string errPath = (dir_.Root() / "child-stderr.log").string();
  int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (errFd < 0) throw SysError("open " + errPath);
  // On a FOSSIL line the caller's terminal is the program's stdin and stdout; on the others these
  // are the console, or /dev/null when asked for.
  int stdioFd = options_.line == LineKind::Fossil ? callerSlave_ : consoleSlave_;
  int nullFd = -1;
  if (options_.line != LineKind::Fossil && options_.stdioNull) {
    nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) throw SysError("open /dev/null");
    stdioFd = nullFd;
  }
  // Tells the parent how the start went. It is opened close-on-exec so that a successful execve
  // ends it and the parent reads 0 bytes; a failed step in the child writes its errno instead.
  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) throw SysError("pipe2");

  pid_t pid = fork();
  if (pid < 0) throw SysError("fork");
  if (pid == 0) {
    // Blocked and ignored signals survive an exec, so the mask and the handlers are both reset;
    // otherwise the program would inherit the test runner's. sigaction refuses SIGKILL and
    // SIGSTOP, which does not matter here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    // Only a session leader without a terminal can take one with TIOCSCTTY below. The new process
    // group is also what the destructor kills.
    setsid();
    // dup2 clears close-on-exec on the copy, so 0, 1 and 2 stay open in the program although their
    // sources do not.
    dup2(stdioFd, 0);
    dup2(stdioFd, 1);
    dup2(errFd, 2);
    if (stdioFd != nullFd) ioctl(0, TIOCSCTTY, 0);  // the line (FOSSIL) or the console
    int report = execPipe[1];
    if (report == kSocketFd) report = dup(report);
    if (childSocket_ >= 0) {
      // dup2 onto the same number does nothing and would leave close-on-exec set, so the program
      // would find its socket closed. In that case the flag is cleared directly.
      if (childSocket_ == kSocketFd) {
        fcntl(kSocketFd, F_SETFD, 0);
      } else {
        dup2(childSocket_, kSocketFd);
      }
    }
    if (chdir(cwd.c_str()) != 0) {
      int e = errno;
      (void)!write(report, &e, sizeof e);
      // _exit skips the test runner's exit handlers and its buffered output, which the fork
      // copied.
      _exit(127);
    }
    CloseFrom3Except(childSocket_ >= 0 ? kSocketFd : -1, report);
    // The child's pid is first known here, and leftovers under that number must be gone before
    // libfaketime loads in the exec.
    if (!options_.fakeTime.empty()) RemoveFakeTimeSegment(getpid());
    execve(argv[0], argv.data(), envp.data());
    int e = errno;
    (void)!write(report, &e, sizeof e);
    _exit(127);
  }
  pid_ = pid;
  // While the parent held this end, the read below would never see the pipe end.
  close(execPipe[1]);
  close(errFd);
  if (nullFd >= 0) close(nullFd);
  // Only the child may hold its end of the socket, or the reader would not notice when the program
  // closes it.
  if (childSocket_ >= 0) {
    close(childSocket_);
    childSocket_ = -1;
  }
  int childErrno = 0;
  ssize_t n;
  do {
    n = read(execPipe[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  close(execPipe[0]);
  if (n > 0) {
    int st = 0;
    // The child is already on its way out through _exit, so this wait is short; without it a
    // zombie would remain.
    waitpid(pid_, &st, 0);
    reaped_ = true;
    throw std::runtime_error("cannot start " + program.string() + ": " + strerror(childErrno));
  }
}

// Polls without the lock, then takes mu_ to feed the terminals and change the counters. Terminal
// answers are sent after unlocking, since WriteAll may wait for the whole default timeout and
// would hold up the tests.
void DoorProcess::ReaderLoop() {
  char buf[4096];
  for (;;) {
    pollfd fds[3];
    int n = 0;
    int caller = callerFd_.load();
    fds[n++] = {wakePipe_[0], POLLIN, 0};
    fds[n++] = {consoleMaster_, POLLIN, 0};
    if (caller >= 0) fds[n++] = {caller, POLLIN, 0};
    int ready = poll(fds, n, kReaderPollMs);
    std::string toCaller, toConsole;
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (stop_) return;
      // Counts only passes in which neither line nor the wake pipe had anything; WaitUntil and
      // WaitExit take two of them as proof that the last output is in.
      if (ready == 0) {
        ++idlePasses_;
        cv_.notify_all();
        continue;
      }
      // After a failed poll, such as one a signal interrupted, revents says nothing and must not
      // be read.
      if (ready < 0) continue;
      if (fds[0].revents) {
        // Empties the pipe, which does not block. The bytes carry no meaning: stop_ and
        // hangupRequested_ say what is wanted.
        while (read(wakePipe_[0], buf, sizeof buf) > 0) {
        }
        if (hangupRequested_ && !callerClosed_) {
          if (caller >= 0) {
            if (options_.line == LineKind::Socket) shutdown(caller, SHUT_RDWR);
            close(caller);
          }
          callerFd_ = -1;
          caller = -1;
          callerClosed_ = true;
          cv_.notify_all();
        }
      }
      bool got = false;
      for (int i = 1; i < n; ++i) {
        if (!fds[i].revents) continue;
        // A hangup handled above has closed the caller's descriptor and set caller to -1, but fds
        // still holds the old number, which must not be read.
        if (fds[i].fd != consoleMaster_ && fds[i].fd != caller) continue;
        // A packet is read whole: what does not fit the buffer would be dropped.
        const bool packet = !packet_.empty() && fds[i].fd == caller;
        char* into = packet ? packet_.data() : buf;
        ssize_t r = read(fds[i].fd, into, packet ? packet_.size() : sizeof buf);
        if (r > 0) {
          if (packet) ++callerPackets_;
          (fds[i].fd == consoleMaster_ ? console_ : caller_).Feed(std::string_view(into, r));
          got = true;
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          // The far end is gone for good (the child closed its socket, or a hung-up pty).
          if (fds[i].fd == caller) {
            if (options_.line == LineKind::Socket) shutdown(caller, SHUT_RDWR);
            callerClosed_ = true;
            callerFd_ = -1;
            close(caller);
          } else {
            // Keep the console master; stop polling only until more data could come.
            lock.unlock();
            // A hung-up terminal is ready at once on every poll, so without this pause the loop
            // would spin. The lock is released so that tests can go on meanwhile.
            poll(nullptr, 0, kReaderPollMs);
            lock.lock();
          }
        }
      }
      if (got) {
        ++generation_;
        cv_.notify_all();
      }
      // Takes the answers while the lock is held, so that they can be sent below without it.
      toCaller.swap(callerReplies_);
      toConsole.swap(consoleReplies_);
    }
    if (!toCaller.empty() && callerFd_.load() >= 0) WriteAll(callerFd_.load(), toCaller, options_.line == LineKind::Socket);
    if (!toConsole.empty()) WriteAll(consoleMaster_, toConsole, false);
  }
}

// Goes on after partial writes until everything is out. The deadline covers the whole call and is
// looked at when the line is full; progress does not extend it. A failure is recorded in the
// running test and the rest of the bytes is dropped.
void DoorProcess::WriteAll(int fd, std::string_view bytes, bool socket) {
  auto deadline = Clock::now() + DefaultTimeout();
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a closed far end gives EPIPE; otherwise SIGPIPE would end the test runner.
    ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    ADD_FAILURE() << "could not send " << bytes.size() << " bytes to the program: "
                  << (n < 0 ? strerror(errno) : "nothing written");
    return;
  }
}

// Sends the bytes as they stand, without telnet or character conversion. With no line the test
// fails but carries on.
void DoorProcess::SendCaller(std::string_view bytes) {
  int fd = callerFd_.load();
  if (fd < 0) {
    ADD_FAILURE() << "SendCaller: there is no caller line (" << (callerClosed_ ? "hung up" : "local") << ")";
    return;
  }
  WriteAll(fd, bytes, options_.line == LineKind::Socket);
}

void DoorProcess::SendSysop(std::string_view bytes) { WriteAll(consoleMaster_, bytes, false); }

// Asks without blocking and reaps the child at most once: after that its pid may belong to another
// process, so reaped_ guards every later wait and kill. The reader thread never calls this, hence
// no lock.
bool DoorProcess::CheckExit() {
  if (reaped_) return true;
  if (pid_ <= 0) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r != pid_) return false;
  reaped_ = true;
  status_ = {};
  if (WIFEXITED(st)) {
    status_.exited = true;
    status_.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    status_.signal = WTERMSIG(st);
    if (!options_.fakeTime.empty()) RemoveFakeTimeSegment(pid_);  // killed: it could not remove it
  }
  return true;
}

bool DoorProcess::Running() { return !CheckExit(); }

::testing::AssertionResult DoorProcess::WaitUntil(const std::function<bool()>& done, std::string_view what,
                                                  Timeout timeout) {
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  bool exitSeen = false;
  uint64_t idleAtExit = 0;
  for (;;) {
    uint64_t gen, idle;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The counters are read before the condition is checked. Output that comes during the check
      // then differs from gen, and the wait below returns at once instead of missing it.
      gen = generation_;
      idle = idlePasses_;
    }
    // Called without mu_, because conditions such as the one in WaitForBytes lock it themselves.
    if (done()) return ::testing::AssertionSuccess();
    if (!exitSeen && CheckExit()) {
      exitSeen = true;
      // The pass under way at the exit may have begun before it, so two more are needed: with 7
      // seen here, the wait gives up at 9.
      idleAtExit = idle;
    }
    // Once the program has ended and its last bytes are in, nothing more can come.
    if (exitSeen && idle >= idleAtExit + 2) {
      if (done()) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "the program ended (" << status_.Describe() << ") before " << what
                                           << "\n" << Dump();
    }
    auto now = Clock::now();
    if (now >= deadline) {
      return ::testing::AssertionFailure()
             << "no " << what << " after "
             << std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() << " ms\n" << Dump();
    }
    // Sleeps 50 ms at most, since neither the program's exit nor a condition that depends on time
    // signals cv_.
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(kReaderPollMs)),
                   [&] { return generation_ != gen || idlePasses_ != idle; });
  }
}

::testing::AssertionResult DoorProcess::WaitForText(Screen screen, std::string_view text, Timeout timeout) {
  // The text is code page 437, one byte per cell, and is turned into UTF-8 for the message alone.
  // The message is a temporary that lives until WaitUntil returns, so passing it as a view is
  // fine.
  return WaitUntil([&] { return Contains(screen, text); },
                   "\"" + Cp437ToUtf8Text(text) + "\" on the " + (screen == Screen::Caller ? "caller's" : "console") +
                       " screen",
                   timeout);
}

::testing::AssertionResult DoorProcess::WaitForTextAt(Screen screen, int row, int col, std::string_view text,
                                                      Timeout timeout) {
  return WaitUntil(
      [&] {
        std::string line = RowText(screen, row);
        // Rows and columns count from 1. Text that would run past the row never matches: 4
        // characters at column 78 need 77 + 4 = 81 of 80.
        return col >= 1 && static_cast<size_t>(col - 1) + text.size() <= line.size() &&
               line.compare(col - 1, text.size(), text) == 0;
      },
      "\"" + Cp437ToUtf8Text(text) + "\" at row " + std::to_string(row) + ", column " + std::to_string(col) +
          " of the " + (screen == Screen::Caller ? "caller's" : "console") + " screen",
      timeout);
}

::testing::AssertionResult DoorProcess::WaitForTextGone(Screen screen, std::string_view text, Timeout timeout) {
  // Succeeds at once when the text is not there yet, so wait for it to appear before waiting for
  // it to go.
  return WaitUntil([&] { return !Contains(screen, text); },
                   "end of \"" + Cp437ToUtf8Text(text) + "\" on the " +
                       (screen == Screen::Caller ? "caller's" : "console") + " screen",
                   timeout);
}

::testing::AssertionResult DoorProcess::WaitForBytes(Screen screen, std::string_view bytes, size_t from,
                                                     Timeout timeout) {
  // Searches everything received since the start, from offset from onwards. Taking ByteCount
  // before an action and passing it here leaves out earlier matches.
  auto result = WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mu_);
        const std::string& raw = Term(screen).Raw();
        return from <= raw.size() && raw.find(bytes, from) != std::string::npos;
      },
      "bytes \"" + Printable(bytes) + "\" from the program to the " + (screen == Screen::Caller ? "caller" : "console"),
      timeout);
  if (!result) {
    std::lock_guard<std::mutex> lock(mu_);
    const std::string& raw = Term(screen).Raw();
    // The min keeps substr from throwing when from lies beyond what has arrived.
    result << "\nraw stream from byte " << from << ": \"" << Tail(Printable(raw.substr(std::min(from, raw.size()))), 2000)
           << "\"";
  }
  return result;
}

::testing::AssertionResult DoorProcess::Settle(Timeout quiet, Timeout timeout) {
  // Succeeds after a stretch of quiet with no output; each arrival starts the stretch again. It
  // fails as soon as a full stretch no longer fits: with quiet 300 and timeout 1000, output at 750
  // fails then, as 1050 is too late.
  const auto deadline = Clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    uint64_t gen = generation_;
    auto until = Clock::now() + quiet;
    if (until > deadline) {
      return ::testing::AssertionFailure() << "the program kept sending for " << timeout.count() << " ms\n"
                                           << DumpLocked();
    }
    if (!cv_.wait_until(lock, until, [&] { return generation_ != gen; })) return ::testing::AssertionSuccess();
  }
}

// The reader changes the screens under mu_, so this and the getters below lock it and return
// copies.
CellInfo DoorProcess::Cell(Screen screen, int row, int col) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Term(screen).Cell(row, col);
}

CursorInfo DoorProcess::Cursor(Screen screen) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Term(screen).Cursor();
}

std::string DoorProcess::RowText(Screen screen, int row) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Term(screen).RowText(row);
}

// Gives the topmost match, counted from 1, so text at the start of a row is in column 1. Text that
// wraps onto the next row is not found.
std::optional<std::pair<int, int>> DoorProcess::Find(Screen screen, std::string_view text) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (int row = 1; row <= VirtualTerminal::kRows; ++row) {
    size_t at = Term(screen).RowText(row).find(text);
    if (at != std::string::npos) return std::make_pair(row, static_cast<int>(at) + 1);
  }
  return std::nullopt;
}

int DoorProcess::Bells(Screen screen) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Term(screen).Bells();
}

::testing::AssertionResult DoorProcess::CompareRows(int first, int last) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::ostringstream diff;
  int differing = 0;
  for (int row = first; row <= last; ++row) {
    std::vector<std::string> cells;
    std::string marks(VirtualTerminal::kCols, ' ');
    for (int col = 1; col <= VirtualTerminal::kCols; ++col) {
      CellInfo a = caller_.Cell(row, col), b = console_.Cell(row, col);
      // A space and code 255 look alike and show no foreground, so for two blanks only the
      // background has to agree.
      const bool blank = (a.ch == ' ' || a.ch == 255) && (b.ch == ' ' || b.ch == 255);
      if (blank ? a.bg == b.bg : a == b) continue;
      marks[col - 1] = '^';
      // Details are listed for the first 8 differing cells of a row. The ninth adds the dots and
      // makes the size 9, so nothing follows; marks still shows them all.
      if (cells.size() < 8) {
        char line[160];
        snprintf(line, sizeof line, "    col %2d: caller '%s' %d on %d, console '%s' %d on %d\n", col,
                 GlyphUtf8(a.ch).c_str(), a.fg, a.bg, GlyphUtf8(b.ch).c_str(), b.fg, b.bg);
        cells.emplace_back(line);
      } else if (cells.size() == 8) {
        cells.emplace_back("    ...\n");
      }
    }
    if (cells.empty()) continue;
    ++differing;
    diff << "  row " << row << ":\n    caller : |" << Cp437ToUtf8Text(caller_.RowText(row)) << "|\n    console: |"
         << Cp437ToUtf8Text(console_.RowText(row)) << "|\n              " << marks << "\n";
    for (const auto& c : cells) diff << c;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the caller's screen and the console differ on " << differing
                                       << " of rows " << first << "-" << last << ":\n"
                                       << diff.str();
}

std::string DoorProcess::Bytes(Screen screen) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Term(screen).Raw();
}

size_t DoorProcess::CallerPackets() const {
  std::lock_guard<std::mutex> lock(mu_);
  return callerPackets_;
}

size_t DoorProcess::ByteCount(Screen screen) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Term(screen).Raw().size();
}

// The caller must hold mu_, which is not recursive: Dump would deadlock there. The state is that
// of the last CheckExit, so a program that has just ended may still read as running.
std::string DoorProcess::DumpLocked() const {
  std::string out = caller_.Dump("caller's screen") + console_.Dump("console");
  out += "program: " + (reaped_ ? status_.Describe() : std::string("running")) + "\n";
  std::string err = Stderr();
  if (!err.empty()) out += "stderr:\n" + Tail(err, 3000) + "\n";
  return out;
}

std::string DoorProcess::Dump() const {
  std::lock_guard<std::mutex> lock(mu_);
  return DumpLocked();
}

// Leaves the closing to the reader, which may be polling the descriptor, and returns when it is
// done. On a local or already closed line it does nothing.
void DoorProcess::Hangup() {
  std::unique_lock<std::mutex> lock(mu_);
  if (callerClosed_ || callerFd_.load() < 0) return;
  // Set before the byte is written, so the reader finds the request when it wakes.
  hangupRequested_ = true;
  (void)!write(wakePipe_[1], "h", 1);
  cv_.wait(lock, [&] { return callerClosed_; });
}

// Signals the program alone, not its group, and only while it is not yet reaped.
void DoorProcess::Kill(int signal) {
  if (!CheckExit()) kill(pid_, signal);
}

::testing::AssertionResult DoorProcess::Exits(int code, Timeout timeout) {
  ExitStatus s = WaitExit(timeout);
  if (s.Exited(code)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected the program to exit with status " << code << ", but it "
                                       << (s.timedOut ? "is still running after " + std::to_string(timeout.count()) +
                                                            " ms"
                                                      : s.Describe())
                                       << "\n" << Dump();
}

ExitStatus DoorProcess::WaitExit(Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!CheckExit()) {
    if (Clock::now() >= deadline) {
      // status_ stays untouched and the program keeps running, so a test may wait again.
      ExitStatus s;
      s.timedOut = true;
      return s;
    }
    std::unique_lock<std::mutex> lock(mu_);
    // Nothing signals cv_ when the program ends, so the exit is asked for about every 10 ms.
    cv_.wait_for(lock, std::chrono::milliseconds(10));
  }
  // The last output may still be on its way through the pty: wait for two quiet passes.
  std::unique_lock<std::mutex> lock(mu_);
  uint64_t mark = idlePasses_;
  // Capped at 2 s, scaled, in case processes that outlive the program keep writing; the status is
  // returned either way.
  cv_.wait_until(lock, Clock::now() + Scaled(Timeout(2000)), [&] { return idlePasses_ >= mark + 2; });
  return status_;
}

// Works through our own open slave end, so the modes can be read even after the program has ended.
// A side without a terminal, such as a socket, gives nullopt.
std::optional<termios> DoorProcess::TtyModes(Screen screen) const {
  int fd = screen == Screen::Caller ? callerSlave_ : consoleSlave_;
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) return std::nullopt;
  return t;
}

std::string DoorProcess::Stderr() const { return WithoutUnconfinedNotes(dir_.ReadFile(dir_.Root() / "child-stderr.log")); }

::testing::AssertionResult ToMainMenu(DoorProcess& door) {
  auto greeted = door.WaitForText(Screen::Caller, "Press Any Key to continue");
  if (!greeted) return greeted;
  // A second in the past, so the first check may send a key at once. After that at most one goes
  // out per 250 ms; the condition is checked again with each output, and a key every time would
  // leave spare ones for the menu.
  auto last = Clock::now() - std::chrono::seconds(1);
  return door.WaitUntil(
      [&] {
        if (door.Contains(Screen::Caller, kMenuEntry)) return true;
        if (Clock::now() - last > std::chrono::milliseconds(250)) {
          door.SendCaller(" ");
          last = Clock::now();
        }
        return false;
      },
      "the main menu", Scaled(Timeout(30000)));
}

::testing::AssertionResult VisitTheTableAndQuit(DoorProcess& door) {
  // Applies to each step, not to the whole visit. Every answer waits for its prompt, and the first
  // step that fails is returned with its screens.
  const Timeout wait = Scaled(Timeout(30000));
  if (auto r = door.WaitForText(Screen::Caller, "Press Any Key to continue", wait); !r) return r;
  door.SendCaller(" ");
  if (auto r = door.WaitForText(Screen::Caller, "] Quit Before Playing", wait); !r) return r;
  door.SendCaller("1");
  if (auto r = door.WaitForText(Screen::Caller, "Enter Command Or Wager:", wait); !r) return r;
  door.SendCaller("Q\r");
  if (auto r = door.WaitForText(Screen::Caller, "Quit Game [Y]es / [N]o", wait); !r) return r;
  door.SendCaller("Y");
  if (auto r = door.WaitForText(Screen::Caller, "View Score Board [Y]es / [N]o", wait); !r) return r;
  door.SendCaller("N");
  return door.Exits(0, wait);
}

}  // namespace kv::e2e
