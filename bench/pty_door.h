// The real program on two pseudo-terminals, driven from one thread without a reader
// thread in between, so that the benchmarks can time a byte from the moment it is written
// to the moment the answer can be read. Screens are kept with the end-to-end harness's
// VirtualTerminal, fed only when nothing is being timed.
//
//   Fossil: the caller's pty slave is stdin/stdout; the console pty is KESTOVAN_CONSOLE.
//   Uart:   configuration line 1 is the caller's pty slave path; the console pty is
//           stdin/stdout.
//   Pipe:   FOSSIL on two pipes (a BBS that relays the door); console as for Fossil.
//   Socket, Tcp: DOOR32.SYS with a telnet socket on descriptor 5 (a Unix socket pair, or a
//           loopback TCP connection with TCP_NODELAY as BBS packages set it); the console
//           pty is stdin/stdout. The game directory needs the DOOR32.SYS drop file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_stats.h"
#include "tests/testing/game_dir.h"
#include "tests/testing/virtual_terminal.h"

namespace kv::bench {

enum class LineKind { Pty, Pipe, Socket, Tcp };

struct PtyDoorOptions {
  bool uart = false;  // with LineKind::Pty
  LineKind line = LineKind::Pty;
  std::vector<std::string> wrapper;  // runs the program under this command (e.g. strace)
  std::vector<std::string> args;  // command-line words, e.g. {"FOSSIL"}
  std::string fakeTime;           // libfaketime FAKETIME value; empty: the real clock
  std::vector<std::pair<std::string, std::string>> env;
  bool console = true;  // FOSSIL: name the console pty in KESTOVAN_CONSOLE
};

// Processor time of a process: clock ticks from /proc/<pid>/stat and nanoseconds on the
// processor from /proc/<pid>/schedstat (finer than the ticks).
struct CpuTime {
  int64_t ticks = 0;  // utime + stime
  int64_t runNs = 0;
};
CpuTime ReadCpuTime(pid_t pid);
int64_t TicksPerSecond();
// A field of /proc/<pid>/status in kB (VmHWM, VmRSS...); -1 when missing.
int64_t StatusKb(pid_t pid, const std::string& field);

// The floor under every key echo: round trips of one byte through a pseudo-terminal to a
// minimal process that writes back what it reads, with the same gap between keys.
Samples PtyEchoFloor(int keys);

class PtyDoor {
 public:
  PtyDoor(e2e::GameDir& dir, PtyDoorOptions options);
  ~PtyDoor();
  PtyDoor(const PtyDoor&) = delete;
  PtyDoor& operator=(const PtyDoor&) = delete;

  pid_t Pid() const { return pid_; }
  // Monotonic time just before fork, and when the caller's first byte was read (0: none yet).
  double SpawnTime() const { return spawnTime_; }
  double FirstCallerByteTime() const { return firstCallerByte_; }

  void SendCaller(std::string_view bytes);
  // Reads whatever both terminals have for up to `seconds`; returns early when done()
  // holds (checked after every read). False on timeout or when the program has ended.
  bool Pump(double seconds, const std::function<bool()>& done = {});
  bool WaitForText(std::string_view text, double seconds = 20);
  bool WaitForTextAt(int row, int col, std::string_view text, double seconds = 20);

  // Timing path: waits until the caller's raw stream has grown to hold `want` after
  // offset `from` and returns the monotonic time at which its last byte was read; 0 on
  // timeout. Only the caller's line is read meanwhile.
  double WaitCallerBytes(size_t from, std::string_view want, double seconds = 5);
  // When the first caller byte of the last WaitCallerBytes arrived.
  double FirstByteAfter() const { return firstAfter_; }

  const std::string& CallerRaw() const { return callerRaw_; }
  // The program's end of the caller's line as strace -y names it ("/dev/pts/3",
  // "pipe:[123]", "socket:[456]"), and the console's.
  const std::string& LineName() const { return lineName_; }
  const std::string& ConsolePath() const { return consolePath_; }
  // Tcp: the program's end of the connection (a copy kept here for TCP_INFO), else -1.
  int ProgramSocket() const { return programSocket_; }
  size_t ConsoleByteCount() const { return consoleBytes_; }
  std::string CallerRow(int row) const { return caller_.RowText(row); }
  bool CallerContains(std::string_view text) const;
  std::string Dump() const;

  // Waits for the program to end; its exit code, or -1 (killed / still running).
  int WaitExit(double seconds = 20);
  bool Running();
  void Kill(int sig);

 private:
  void Spawn(e2e::GameDir& dir);
  // Non-blocking read of one descriptor into the raw logs; false at end of stream.
  bool ReadCaller();
  bool ReadConsole();
  void FeedPendingConsole();
  // Feeds both screens what was read and not yet shown; sends the terminals' answers.
  void CatchUpScreens();
  void FlushReplies();

  PtyDoorOptions options_;
  e2e::VirtualTerminal caller_{e2e::VirtualTerminal::Encoding::Cp437};
  e2e::VirtualTerminal console_{e2e::VirtualTerminal::Encoding::Utf8};
  int callerMaster_ = -1, callerSlave_ = -1;
  int callerWrite_ = -1;  // where the caller's keys go (the pty master, a pipe, the socket)
  int childIn_ = -1, childOut_ = -1;  // Pipe: the program's stdin and stdout
  int childSocket_ = -1;              // Socket, Tcp: descriptor 5 of the program
  int programSocket_ = -1;
  std::string lineName_;
  int consoleMaster_ = -1, consoleSlave_ = -1;
  std::string callerPath_, consolePath_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exitCode_ = -1;
  double spawnTime_ = 0;
  double firstCallerByte_ = 0;
  double firstAfter_ = 0;
  std::string callerRaw_;
  size_t callerShown_ = 0;  // bytes of callerRaw_ fed to caller_
  std::string consolePending_;
  size_t consoleBytes_ = 0;
  std::string callerReplies_, consoleReplies_;
  bool callerOpen_ = true, consoleOpen_ = true;
};

}  // namespace kv::bench
