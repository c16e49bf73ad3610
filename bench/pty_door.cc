/*
 * Starts a program on a pty, pipe or socket line plus a console pty, then plays the caller from
 * one thread. The constructor opens the line and ends by spawning, so the descriptors, path and
 * line name are all set before the fork. Reading only appends to logs; CatchUpScreens later feeds
 * those bytes to the two terminals and sends the answers they queue. Pump does this on every turn,
 * while WaitCallerBytes skips it to keep timings clean and leaves the backlog to the next Pump.
 * PtyEchoFloor stands apart and times a bare pty round trip.
 */
#include "bench/pty_door.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "bench/bench_stats.h"
#include "platform/testing/file_bytes.h"
#include "tests/testing/door_process.h"

namespace kv::bench {
namespace {

// Reads errno, so call it straight after the failing call, before a close or other cleanup can
// overwrite it.
std::runtime_error SysError(const std::string& what) { return std::runtime_error(what + ": " + strerror(errno)); }

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// What strace -y prints for a pipe or socket descriptor.
std::string InodeName(const char* kind, int fd) {
  struct stat st {};
  fstat(fd, &st);
  return std::string(kind) + ":[" + std::to_string(st.st_ino) + "]";
}

// A loopback TCP connection: the far end (the caller's) and the door's end, with
// TCP_NODELAY set on the door's end as BBS packages do.
void TcpPair(int& caller, int& door) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) throw SysError("socket");
  // The zeroed port lets the kernel choose a free one; getsockname then writes it back into addr
  // for the connect below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw SysError("listen on loopback");
  }
  caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // One thread can connect before it accepts, because the kernel completes the handshake while the
  // connection waits in the listen queue.
  if (caller < 0 || connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw SysError("connect");
  door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (door < 0) throw SysError("accept");
  close(listener);
  int on = 1;
  setsockopt(door, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The caller's end gets it too, so that a single typed byte is not held back until earlier data
  // is acknowledged.
  setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

int64_t TicksPerSecond() { return sysconf(_SC_CLK_TCK); }

CpuTime ReadCpuTime(pid_t pid) {
  CpuTime t;
  const std::string stat = FileBytes("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold blanks and parentheses: fields count from the last ")".
  size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    // Skips the parenthesis and the blank after it: in "7 (a) b) S 1" the last ")" is at index 7,
    // so reading starts at index 9 with "S", which is field 3.
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    // Fields 3.. follow; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i == 14 || i == 15) t.ticks += std::stoll(field);
    }
  }
  std::istringstream sched(FileBytes("/proc/" + std::to_string(pid) + "/schedstat"));
  sched >> t.runNs;
  return t;
}

int64_t StatusKb(pid_t pid, const std::string& field) {
  std::istringstream in(FileBytes("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    // The colon makes the whole name match, not just a prefix. atoll skips the blanks and stops at
    // the unit, so "VmHWM:   5120 kB" gives 5120; lines without a unit, such as counters, work as
    // well.
    if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
  }
  return -1;
}

PtyDoor::PtyDoor(e2e::GameDir& dir, PtyDoorOptions options) : options_(std::move(options)) {
  // The handlers only queue the answers, as they run inside Feed; FlushReplies sends them
  // afterwards. They hold this, so the object must stay where it was built.
  caller_.SetReplyHandler([this](std::string_view r) { callerReplies_.append(r); });
  console_.SetReplyHandler([this](std::string_view r) { consoleReplies_.append(r); });
  caller_.SetTelnet(options_.line == LineKind::Socket || options_.line == LineKind::Tcp);
  e2e::OpenPty(consoleMaster_, consoleSlave_, consolePath_, false);
  switch (options_.line) {
    case LineKind::Pty:
      e2e::OpenPty(callerMaster_, callerSlave_, callerPath_, true);
      // In UART mode the program finds the caller's pty through its configuration, so the line
      // must be written before Spawn.
      if (options_.uart) dir.SetConfigLine(1, callerPath_);
      callerWrite_ = callerMaster_;
      lineName_ = callerPath_;
      break;
    case LineKind::Pipe: {
      int toDoor[2], fromDoor[2];
      if (pipe2(toDoor, O_CLOEXEC) != 0 || pipe2(fromDoor, O_CLOEXEC) != 0) throw SysError("pipe2");
      childIn_ = toDoor[0];
      callerWrite_ = toDoor[1];
      callerMaster_ = fromDoor[0];
      childOut_ = fromDoor[1];
      // Only our ends become non-blocking; the program's ends are separate open files and keep
      // blocking as usual.
      SetNonBlocking(callerMaster_);
      SetNonBlocking(callerWrite_);
      // Has to be taken now, since Spawn closes childOut_ here.
      lineName_ = InodeName("pipe", childOut_);
      break;
    }
    case LineKind::Socket:
    case LineKind::Tcp: {
      int sv[2];
      if (options_.line == LineKind::Socket) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw SysError("socketpair");
      } else {
        TcpPair(sv[0], sv[1]);
        // The same descriptor number as childSocket_, not a duplicate, so it must be closed only
        // once; Spawn and the destructor rely on this.
        programSocket_ = sv[1];
      }
      callerMaster_ = callerWrite_ = sv[0];
      childSocket_ = sv[1];
      SetNonBlocking(callerMaster_);
      lineName_ = InodeName("socket", childSocket_);
      break;
    }
  }
  Spawn(dir);
}

PtyDoor::~PtyDoor() {
  if (pid_ > 0 && !reaped_) {
    // The child calls setsid, so its process group has its own pid and this also reaches what a
    // wrapper started. The second kill covers a child that has not got as far as setsid.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  // For a pty or socket both names hold one descriptor, which the loop below closes.
  if (callerWrite_ != callerMaster_ && callerWrite_ >= 0) close(callerWrite_);
  for (int fd : {callerMaster_, callerSlave_, consoleMaster_, consoleSlave_, childIn_, childOut_, childSocket_,
                 programSocket_}) {
    if (fd >= 0) close(fd);
  }
}

void PtyDoor::Spawn(e2e::GameDir& dir) {
  const std::string program = e2e::KestovanBinary().string();
  // The wrapper comes first and so becomes argv[0]: {"/usr/bin/strace", "-f"} with args {"FOSSIL"}
  // runs strace -f program FOSSIL. execve does not search PATH, so a wrapper needs its full path.
  std::vector<std::string> argStrings = options_.wrapper;
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), options_.args.begin(), options_.args.end());
  // Without a console the program keeps it in memory only (sysop's screen not shown).
  std::vector<std::string> envStrings = e2e::ChildEnvironment({.term = "xterm",
                                                               .console = options_.console ? consolePath_ : "",
                                                               .fakeTime = options_.fakeTime,
                                                               .keepRunnerPreload = false,
                                                               .set = options_.env});
  std::vector<char*> argv = e2e::ExecList(argStrings), envp = e2e::ExecList(envStrings);

  const std::string cwd = dir.Path().string();
  const std::string errPath = (dir.Root() / "child-stderr.log").string();
  int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (errFd < 0) throw SysError("open " + errPath);
  const bool fossilPty = options_.line == LineKind::Pty && !options_.uart;
  // Pipe uses its two pipe ends and a FOSSIL pty uses the caller's slave for both directions.
  // UART, Socket and Tcp leave stdin and stdout to the console, as their caller arrives by another
  // way.
  const int inFd = options_.line == LineKind::Pipe ? childIn_ : fossilPty ? callerSlave_ : consoleSlave_;
  const int outFd = options_.line == LineKind::Pipe ? childOut_ : inFd;
  constexpr int kSocketFd = 5;

  // Taken after the lists and the log file are ready, so that start-up times do not include
  // preparing them.
  spawnTime_ = Now();
  pid_t pid = fork();
  if (pid < 0) throw SysError("fork");
  if (pid == 0) {
    // A blocked signal mask survives execve, so the program would otherwise inherit ours.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Must precede TIOCSCTTY, which only a session leader without a controlling terminal may use.
    // On a pipe that ioctl fails, and the result is ignored.
    setsid();
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    ioctl(0, TIOCSCTTY, 0);
    if (childSocket_ >= 0) {
      // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
      // cleared by hand; in the other case the copy starts without it. This comes after
      // descriptors 0 to 2 are filled, because 5 may be the number of inFd or errFd.
      if (childSocket_ == kSocketFd) {
        fcntl(kSocketFd, F_SETFD, 0);
      } else {
        dup2(childSocket_, kSocketFd);
      }
    }
    if (chdir(cwd.c_str()) != 0) _exit(127);
    e2e::CloseFrom3Except(childSocket_ >= 0 ? kSocketFd : -1, -1);
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the parent's exit handlers and stdio buffers, which the fork copied.
    _exit(127);
  }
  pid_ = pid;
  close(errFd);
  // The program's ends are its own now (the TCP one is kept for TCP_INFO).
  for (int* fd : {&childIn_, &childOut_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (childSocket_ >= 0 && childSocket_ != programSocket_) close(childSocket_);
  // Clearing it keeps the destructor from closing the number again. With Tcp our kept copy holds
  // the connection open after the program exits, so its end is noticed through Running.
  childSocket_ = -1;
}

void PtyDoor::SendCaller(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(callerWrite_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full line is waited on in slices of 100 ms and retried without an overall limit; errors
      // other than EINTR drop the rest of the bytes.
      if (errno == EAGAIN) {
        pollfd p{callerWrite_, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    done += static_cast<size_t>(n);
  }
}

bool PtyDoor::ReadCaller() {
  char buf[8192];
  for (;;) {
    // Reads until EAGAIN, so the descriptor has to be non-blocking or the call would hang once the
    // line is drained.
    ssize_t n = read(callerMaster_, buf, sizeof buf);
    if (n > 0) {
      // Must be tested before the append, as an empty log is what marks the first byte.
      if (callerRaw_.empty()) firstCallerByte_ = Now();
      callerRaw_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    callerOpen_ = false;  // EIO: every slave descriptor has closed
    return false;
  }
}

bool PtyDoor::ReadConsole() {
  char buf[8192];
  for (;;) {
    ssize_t n = read(consoleMaster_, buf, sizeof buf);
    if (n > 0) {
      consoleBytes_ += static_cast<size_t>(n);
      // Only stored here; drawing the screen is left to FeedPendingConsole.
      consolePending_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    consoleOpen_ = false;
    break;
  }
  return consoleOpen_;
}

void PtyDoor::FeedPendingConsole() {
  if (consolePending_.empty()) return;
  console_.Feed(consolePending_);
  consolePending_.clear();
}

void PtyDoor::FlushReplies() {
  if (!callerReplies_.empty()) {
    std::string r;
    // Empties the queue before sending, so no answer goes out twice.
    r.swap(callerReplies_);
    SendCaller(r);
  }
  if (!consoleReplies_.empty()) {
    std::string r;
    r.swap(consoleReplies_);
    size_t done = 0;
    while (done < r.size()) {
      ssize_t n = write(consoleMaster_, r.data() + done, r.size() - done);
      // Unlike SendCaller this does not wait: what the console pty will not take at once is
      // dropped.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
}

bool PtyDoor::Running() {
  // A reaped pid can be given to another process, so it is never waited on or signalled again.
  if (reaped_) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    exitCode_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return false;
  }
  return true;
}

void PtyDoor::CatchUpScreens() {
  FeedPendingConsole();
  // With 120 bytes logged and 100 shown, only the last 20 are fed. The log itself stays whole,
  // because callers keep offsets into it.
  if (callerShown_ < callerRaw_.size()) {
    caller_.Feed(std::string_view(callerRaw_).substr(callerShown_));
    callerShown_ = callerRaw_.size();
  }
  FlushReplies();
}

bool PtyDoor::Pump(double seconds, const std::function<bool()>& done) {
  const double end = Now() + seconds;
  // Shows what an earlier WaitCallerBytes left unfed, so done() can hold before anything new is
  // read.
  CatchUpScreens();
  for (;;) {
    if (done && done()) return true;
    const double left = end - Now();
    if (left <= 0) return false;
    pollfd fds[2] = {{callerMaster_, POLLIN, 0}, {consoleMaster_, POLLIN, 0}};
    // Slices run from 1 to 50 ms: 3 s left gives 50, and 0.4 ms left rounds to 0 and is raised to
    // 1, so poll does not spin.
    int r = poll(fds, 2, std::max(1, std::min(50, static_cast<int>(left * 1000))));
    if (r < 0 && errno != EINTR) return false;
    if (fds[0].revents) ReadCaller();
    if (fds[1].revents) ReadConsole();
    CatchUpScreens();
    // The exit is checked only after a quiet poll, so that the program's last output is read
    // first. done() gets a final say, which lets WaitExit succeed here.
    if (r == 0 && !Running()) return done && done();
  }
}

bool PtyDoor::CallerContains(std::string_view text) const {
  for (int row = 1; row <= e2e::VirtualTerminal::kRows; ++row) {
    // Rows are searched one at a time, so text that wraps onto the next row is not found.
    if (caller_.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool PtyDoor::WaitForText(std::string_view text, double seconds) {
  return Pump(seconds, [&] { return CallerContains(text); });
}

bool PtyDoor::WaitForTextAt(int row, int col, std::string_view text, double seconds) {
  // Columns count from 1: column 5 compares from index 4.
  return Pump(seconds, [&] { return caller_.RowText(row).compare(static_cast<size_t>(col - 1), text.size(), text) == 0; });
}

double PtyDoor::WaitCallerBytes(size_t from, std::string_view want, double seconds) {
  const double end = Now() + seconds;
  // Bytes past the offset may have been read already; their arrival time is unknown, so the time
  // of this call stands in.
  firstAfter_ = callerRaw_.size() > from ? Now() : 0;
  // The length test spares a search that cannot succeed: from offset 100, three wanted bytes are
  // not looked for until the log holds 103.
  auto complete = [&] { return callerRaw_.size() >= from + want.size() && callerRaw_.find(want, from) != std::string::npos; };
  for (;;) {
    if (complete()) return Now();
    const double left = end - Now();
    if (left <= 0) return 0;
    // Only the caller's line is watched here: reading the console meanwhile would add our
    // own work to the time measured. Its bytes wait in the pty until the next Pump.
    pollfd p{callerMaster_, POLLIN, 0};
    int r = poll(&p, 1, std::max(1, std::min(100, static_cast<int>(left * 1000))));
    if (r < 0 && errno != EINTR) return 0;
    if (p.revents) {
      ReadCaller();
      if (firstAfter_ == 0 && callerRaw_.size() > from) firstAfter_ = Now();
      if (complete()) return Now();
    }
    if (r == 0 && !Running()) return 0;
  }
}

std::string PtyDoor::Dump() const {
  return caller_.Dump("caller") + console_.Dump("console");
}

int PtyDoor::WaitExit(double seconds) {
  // Running itself reaps the child, so exitCode_ is set by the time Pump returns true.
  Pump(seconds, [&] { return !Running(); });
  return reaped_ ? exitCode_ : -1;
}

void PtyDoor::Kill(int sig) {
  // Goes to the started process alone, which is the wrapper if there is one; the destructor
  // signals the group instead.
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

}  // namespace kv::bench

namespace kv::bench {

Samples PtyEchoFloor(int keys) {
  int master = -1, slave = -1;
  std::string path;
  e2e::OpenPty(master, slave, path, true);
  pid_t pid = fork();
  if (pid < 0) throw SysError("fork");
  if (pid == 0) {
    // A master kept open in the child would hide the parent's closing of the pty from it.
    close(master);
    char buf[256];
    for (;;) {
      pollfd p{slave, POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) _exit(1);
      ssize_t n = read(slave, buf, sizeof buf);
      if (n <= 0) _exit(0);
      if (write(slave, buf, static_cast<size_t>(n)) != n) _exit(1);
    }
  }
  close(slave);
  Samples s;
  for (int i = 0; i < keys; ++i) {
    char c = 'x', back = 0;
    const double t0 = Now();
    if (write(master, &c, 1) != 1) break;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      poll(&p, 1, 1000);
      if (read(master, &back, 1) == 1) break;
    }
    s.Add(Now() - t0);
    // The same short gap as between the program's keys.
    pollfd none{-1, 0, 0};
    // poll ignores a negative descriptor, so this is a plain 2 ms sleep, outside the timed span.
    poll(&none, 1, 2);
  }
  // The child echoes in an endless loop, so it is killed, then reaped to leave no zombie.
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  close(master);
  return s;
}

}  // namespace kv::bench
