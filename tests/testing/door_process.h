// Runs the door (or any program) the way a BBS does, with a real terminal emulator on each
// end: the caller's line and the sysop's console are pseudo-terminals (or, for DOOR32.SYS,
// a socket) whose output a reader thread feeds into two VirtualTerminals and raw logs.
//
//   GameDir dir;
//   dir.WriteConfig();
//   dir.WriteDoorSys();
//   DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
//   ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key"));
//   door.SendCaller(" ");
//
// Wiring by LineKind:
//   Fossil  caller's pty slave on stdin/stdout (its controlling terminal); console pty named
//           by KESTOVAN_CONSOLE.
//   Uart    configuration line 1 is rewritten to the caller's pty slave path; console pty on
//           stdin/stdout (and in KESTOVAN_CONSOLE).
//   Socket  one end of a socketpair inherited as descriptor kSocketFd (write the drop file
//           with GameDir::WriteDoor32); console as for Uart.
//   Local   no caller line; console pty on stdin/stdout (and in KESTOVAN_CONSOLE).
// DoorOptions::stdioNull puts /dev/null on stdin/stdout instead of the console.
// stderr goes to <root>/child-stderr.log; a failed wait shows its tail with both screens.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/fake_time_library.h"
#include "tests/testing/cp437_glyphs.h"
#include "tests/testing/game_dir.h"
#include "tests/testing/virtual_terminal.h"

namespace kv::e2e {

using kv::FakeTimeLibrary;  // platform/testing/fake_time_library.h

// An 80 x 25 pseudo-terminal; the master does not block. raw: the slave in raw mode.
void OpenPty(int& master, int& slave, std::string& path, bool raw);
// Closes every descriptor from 3 up except the given ones (-1 keeps none). Only
// async-signal-safe calls: it runs between fork and exec.
void CloseFrom3Except(int keepA, int keepB);

enum class Screen { Caller, Console };
enum class LineKind { Fossil, Uart, Socket, Local };

using Timeout = std::chrono::milliseconds;
// 10 seconds, times KV_E2E_TIMEOUT_SCALE when set (slow machines, sanitizer builds).
Timeout DefaultTimeout();
// Scales a timeout by KV_E2E_TIMEOUT_SCALE.
Timeout Scaled(Timeout t);

// The usual fake start of a test visit (libfaketime syntax: absolute, clock running).
inline constexpr const char* kFakeStart = "@2026-03-15 14:05:00";
// The usual fake start with the clock running `speed` times too fast, for visits whose
// pauses are long; slower on machines that ask for longer timeouts, so that a test's steps
// keep their pace.
std::string FastClock(int speed = 10);
// The program under test: KV_BINARY_DIR/kestovan.
fs::path KestovanBinary();
// LeakSanitizer cannot work under ptrace: strace arguments (-E) that run a sanitizer build's
// program without it (every other check of the sanitizers stays on).
void NoLeakCheckUnderStrace(std::vector<std::string>& args);

// The environment of the program as the harness and the benchmarks start it: the runner's
// own, without anything of its terminal or clock, then these settings.
struct ChildEnv {
  std::string term;               // TERM; empty: none
  std::string console;            // KESTOVAN_CONSOLE; empty: none
  std::string fakeTime;           // FAKETIME with libfaketime preloaded; empty: the real clock
  bool keepRunnerPreload = true;  // the runner's LD_PRELOAD stays after libfaketime
  std::vector<std::string> unset;
  std::vector<std::pair<std::string, std::string>> set;
};
// "NAME=value" strings; throws when fakeTime is asked for and libfaketime is missing.
std::vector<std::string> ChildEnvironment(const ChildEnv& c);
// libfaketime keeps each process's clock in two files of /dev/shm named with its pid, which
// it removes as the process ends; a confined program may not, and a killed one cannot, and a
// later program given the same pid may then fail to start. Removes those of every process
// that no longer exists, as scripts/clear-stale-faketime.sh does before a suite, after
// each run of the harness.
void RemoveClockFilesOfEndedProcesses();
// The null-terminated pointer list that execve takes, pointing into strings (which must
// outlive it and not change).
std::vector<char*> ExecList(std::vector<std::string>& strings);

struct DoorOptions {
  LineKind line = LineKind::Fossil;
  std::vector<std::string> args;  // command-line words
  // libfaketime FAKETIME value, e.g. kFakeStart or "@2026-03-15 23:50:00 x60"; empty: none.
  std::string fakeTime;
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  std::vector<std::string> unsetEnv;                     // removed in the child
  fs::path program;       // empty: KestovanBinary()
  bool callerUtf8 = false;  // the caller's terminal reads UTF-8 instead of code page 437
  bool telnet = false;      // Socket: telnet commands are not shown on the caller's screen
  bool packets = false;     // Socket: SOCK_SEQPACKET, so that every write arrives as one packet
  bool rawCallerLine = true;  // the caller's pty starts in raw mode, as a BBS hands it over
  bool consoleEnv = true;     // set KESTOVAN_CONSOLE
  // Uart, Socket, Local: stdin/stdout are /dev/null instead of the console (a door started
  // without a terminal; only KESTOVAN_CONSOLE, if set, leads to the console).
  bool stdioNull = false;
  std::string term = "xterm";  // TERM of the child; empty: unset
  // The size the console's pty reports (the emulator reading it stays 80 x 25).
  int consoleRows = 25, consoleCols = 80;
};

struct ExitStatus {
  bool timedOut = false;  // still running when the wait ended
  bool exited = false;    // ended by exit(); code holds the status
  int code = -1;
  int signal = 0;         // ended by this signal
  bool Exited(int c) const { return exited && code == c; }
  std::string Describe() const;
};
void PrintTo(const ExitStatus& s, std::ostream* os);

// Keys as an xterm sends them (the sysop's console) and as ANSI terminals send them.
namespace keys {
inline constexpr std::string_view kF1 = "\x1bOP", kF2 = "\x1bOQ", kF3 = "\x1bOR", kF4 = "\x1bOS";
inline constexpr std::string_view kF5 = "\x1b[15~", kF6 = "\x1b[17~", kF7 = "\x1b[18~";
inline constexpr std::string_view kF8 = "\x1b[19~", kF9 = "\x1b[20~", kF10 = "\x1b[21~";
inline constexpr std::string_view kEsc = "\x1b", kEnter = "\r", kBackspace = "\x7f", kTab = "\t";
inline constexpr std::string_view kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
inline constexpr std::string_view kHome = "\x1b[H", kEnd = "\x1b[F", kPgUp = "\x1b[5~", kPgDn = "\x1b[6~";
inline constexpr std::string_view kInsert = "\x1b[2~", kDelete = "\x1b[3~";
inline constexpr std::string_view kCtrlLeft = "\x1b[1;5D", kCtrlRight = "\x1b[1;5C", kCtrlEnd = "\x1b[1;5F";
inline constexpr std::string_view kCtrlF4 = "\x1b[1;5S", kCtrlF7 = "\x1b[18;5~", kAltF1 = "\x1b[1;3P";
inline constexpr std::string_view kAltK = "\x1bk";
}  // namespace keys

class DoorProcess {
 public:
  static constexpr int kSocketFd = 5;

  // Starts the program in dir.Path(). Throws std::runtime_error when it cannot be started.
  explicit DoorProcess(GameDir& dir, DoorOptions options = {});
  // Kills a program still running (its whole process group) and stops the reader.
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Keys: bytes as they are (the caller's in code page 437, the sysop's as xterm sends them).
  void SendCaller(std::string_view bytes);
  void SendSysop(std::string_view bytes);

  // Waits until the text (code page 437 bytes) is on the screen anywhere, or at row/col.
  ::testing::AssertionResult WaitForText(Screen screen, std::string_view text, Timeout timeout = DefaultTimeout());
  ::testing::AssertionResult WaitForTextAt(Screen screen, int row, int col, std::string_view text,
                                           Timeout timeout = DefaultTimeout());
  // Waits until the text is nowhere on the screen.
  ::testing::AssertionResult WaitForTextGone(Screen screen, std::string_view text, Timeout timeout = DefaultTimeout());
  // Waits until the raw stream, from byte offset `from` on, holds these bytes.
  ::testing::AssertionResult WaitForBytes(Screen screen, std::string_view bytes, size_t from = 0,
                                          Timeout timeout = DefaultTimeout());
  // Waits until done() holds; done may call any reader below.
  ::testing::AssertionResult WaitUntil(const std::function<bool()>& done, std::string_view what,
                                       Timeout timeout = DefaultTimeout());
  // Waits until neither stream has sent anything for `quiet`.
  ::testing::AssertionResult Settle(Timeout quiet = Timeout(300), Timeout timeout = DefaultTimeout());

  // What the terminals show now (rows and columns from 1).
  CellInfo Cell(Screen screen, int row, int col) const;
  CursorInfo Cursor(Screen screen) const;
  std::string RowText(Screen screen, int row) const;  // 80 code page 437 characters
  // Where the text first appears (row, col), if it does.
  std::optional<std::pair<int, int>> Find(Screen screen, std::string_view text) const;
  bool Contains(Screen screen, std::string_view text) const { return Find(screen, text).has_value(); }
  int Bells(Screen screen) const;
  // Compares characters and colours of the two screens on rows first..last (the foreground
  // of blank cells is not compared: it cannot be seen). The failure lists every difference.
  ::testing::AssertionResult CompareRows(int first = 1, int last = 23) const;
  // Both screens, the exit status and the tail of the child's stderr.
  std::string Dump() const;

  // Raw bytes the program sent so far (caller: to the line; console: to the sysop's tty).
  std::string Bytes(Screen screen) const;
  size_t ByteCount(Screen screen) const;
  // Socket with `packets`: how many writes of the program reached the caller's end so far.
  size_t CallerPackets() const;

  // Closes the caller's end of the line (the modem hangs up).
  void Hangup();
  void Kill(int signal = SIGTERM);
  // Waits for the program to end and for its last output to arrive.
  ExitStatus WaitExit(Timeout timeout = DefaultTimeout());
  // WaitExit, and success only when the program exited with this status.
  ::testing::AssertionResult Exits(int code = 0, Timeout timeout = DefaultTimeout());
  bool Running();
  pid_t Pid() const { return pid_; }
  const std::string& CallerTtyPath() const { return callerSlavePath_; }
  const std::string& ConsoleTtyPath() const { return consoleSlavePath_; }
  // The terminal settings of the console's (or caller's) tty as the program left them.
  std::optional<termios> TtyModes(Screen screen) const;
  std::string Stderr() const;

 private:
  void OpenTerminals();
  void CloseDescriptors();
  void Spawn();
  void ReaderLoop();
  void WriteAll(int fd, std::string_view bytes, bool socket);
  bool CheckExit();  // true once the child was reaped
  const VirtualTerminal& Term(Screen s) const { return s == Screen::Caller ? caller_ : console_; }
  std::string DumpLocked() const;

  GameDir& dir_;
  DoorOptions options_;
  VirtualTerminal caller_;
  VirtualTerminal console_;

  std::atomic<int> callerFd_{-1};  // pty master or the parent's socket end
  int callerSlave_ = -1;
  int consoleMaster_ = -1, consoleSlave_ = -1;
  int childSocket_ = -1;
  std::string callerSlavePath_, consoleSlavePath_;
  int wakePipe_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool reaped_ = false;
  ExitStatus status_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  uint64_t generation_ = 0;   // bumped on every byte that arrives
  uint64_t idlePasses_ = 0;   // bumped when the reader saw nothing for a while
  bool stop_ = false;
  bool hangupRequested_ = false;
  bool callerClosed_ = false;
  std::string callerReplies_, consoleReplies_;
  size_t callerPackets_ = 0;
  std::vector<char> packet_;  // one whole packet of the caller's line
  std::thread reader_;
};

// A line of the main menu, for a test to know the menu is up.
inline constexpr const char* kMenuEntry = "] Quit Before Playing";

// The caller's keys until the main menu shows: one for the greeting's "Press Any Key", then
// more while the title file's pause (which throws keys away first) is still running.
::testing::AssertionResult ToMainMenu(DoorProcess& door);

// The shortest visit that plays: greeting, menu, the table; quit; no score board; the program
// ends with 0. Each step waits up to 30 s (scaled).
::testing::AssertionResult VisitTheTableAndQuit(DoorProcess& door);

}  // namespace kv::e2e
