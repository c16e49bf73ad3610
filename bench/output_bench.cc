// What the caller's line carries, in write calls: the real program plays a whole visit on
// each kind of line a BBS hands it, under strace, which logs every write and send with the
// descriptor's name (-y). Counted for each part of the visit: write calls and bytes on the
// caller's line and on the sysop's console, and on a loopback TCP connection the data
// segments the door's end sent (TCP_INFO). Key echo latency is session_bench's "echo".
// Usage: output_bench [pty] [pipe] [socket] [tcp] [serial]   (none: all of them)
#include <linux/tcp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/pty_door.h"
#include "platform/testing/file_bytes.h"
#include "tests/testing/door_process.h"
#include "tests/testing/game_dir.h"

namespace kv::bench {
namespace {

namespace fs = std::filesystem;

// WaitForText looks for this text and the next one. kPromptEnd is searched for in the raw bytes
// instead, so it has to carry its colour sequence.
constexpr const char* kGreeting = "Press Any Key to continue";
constexpr const char* kMenu = "] Quit Before Playing";
// The end of the wager prompt as it is sent (its words go in several colours).
constexpr const char* kPromptEnd = "Wager\x1b[1;33m:";

// Either a running total or the difference of two. The fields are unsigned, so the right side of a
// subtraction must be the earlier reading.
struct Count {
  size_t calls = 0;
  size_t bytes = 0;
  Count operator-(const Count& o) const { return {calls - o.calls, bytes - o.bytes}; }
};

// Reads strace's log as it grows and sums the write calls per descriptor name.
class WriteLog {
 public:
  explicit WriteLog(std::string path) : path_(std::move(path)) {}

  // Everything logged so far, by the name strace -y gives the descriptor.
  const std::map<std::string, Count>& Read() {
    const std::string chunk = FileBytesFrom(path_, offset_);
    offset_ += chunk.size();
    // strace may still be in the middle of a line. If the log so far ends in "a\nbc", "a" is taken
    // now and "bc" stays in partial_ until a later read brings its newline.
    partial_ += chunk;
    size_t start = 0;
    for (size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
      Take(std::string_view(partial_).substr(start, nl - start));
    }
    // Erased only after the loop, because Take is handed views into partial_. With no newline
    // found, start is 0 and everything is kept.
    partial_.erase(0, start);
    return totals_;
  }

  // Reads the log again on each call, so the answer is current. A descriptor not yet written to
  // counts as zero.
  Count Of(const std::string& name) {
    const auto& t = Read();
    auto it = t.find(name);
    return it == t.end() ? Count{} : it->second;
  }

 private:
  // write(1</dev/pts/3>, ""..., 4798) = 4798
  void Take(std::string_view line) {
    // The line above gives the name /dev/pts/3, one call and 4798 bytes. A search that starts at
    // npos finds nothing, so a missing part carries through to the one check below.
    size_t open = line.find("(");
    size_t lt = line.find('<', open);
    size_t gt = line.find(">,", lt);
    size_t eq = line.rfind(" = ");
    if (open == std::string_view::npos || lt == std::string_view::npos || gt == std::string_view::npos ||
        eq == std::string_view::npos) {
      return;
    }
    Count& c = totals_[std::string(line.substr(lt + 1, gt - lt - 1))];
    ++c.calls;
    // A failed call ends in "= -1" and an error name. It still counts as a call but adds no bytes.
    long n = std::atol(std::string(line.substr(eq + 3)).c_str());
    if (n > 0) c.bytes += static_cast<size_t>(n);
  }

  std::string path_;
  size_t offset_ = 0;
  std::string partial_;
  std::map<std::string, Count> totals_;
};

// The kernel's running count for the connection. It is 0 for a negative descriptor or when the
// query fails.
uint64_t DataSegmentsOut(int fd) {
  if (fd < 0) return 0;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  return info.tcpi_data_segs_out;
}

// Used in two ways: Visit keeps the running totals of the latest mark in one, and in its list
// stores what each part added.
struct Stage {
  std::string name;
  Count line, console;
  uint64_t segments = 0;
  size_t received = 0;  // bytes the caller's end read
};

struct Kind {
  const char* word;
  const char* what;
  LineKind line;
  // Tells the two kinds on a pseudo-terminal apart: when set, Visit leaves out the FOSSIL argument
  // and turns on the door's UART option.
  bool uart;
};

const Kind kKinds[] = {
    {"pty", "FOSSIL on a pseudo-terminal", LineKind::Pty, false},
    {"pipe", "FOSSIL on two pipes", LineKind::Pipe, false},
    {"socket", "DOOR32.SYS telnet on a Unix socket", LineKind::Socket, false},
    {"tcp", "DOOR32.SYS telnet on loopback TCP (TCP_NODELAY)", LineKind::Tcp, false},
    {"serial", "UART mode (a pty stands in for the serial device)", LineKind::Pty, true},
};

// Returns false so that a failed step can report itself and end Visit in one statement.
bool Fail(PtyDoor& door, const std::string& what) {
  std::fprintf(stderr, "  failed: %s\n%s", what.c_str(), door.Dump().c_str());
  return false;
}

bool Visit(const Kind& kind, const std::string& strace) {
  const int hands = 5;
  std::printf("%s: %s\n", kind.word, kind.what);
  e2e::GameDir dir;
  dir.WriteConfig();
  dir.WriteDoorSys();
  if (kind.line == LineKind::Socket || kind.line == LineKind::Tcp) {
    dir.SetConfigLine(5, "DOOR32.SYS");
    dir.WriteDoor32();
  }
  const std::string log = (dir.Root() / "writes.strace").string();
  PtyDoorOptions o;
  o.uart = kind.uart;
  o.line = kind.line;
  if (!kind.uart && (kind.line == LineKind::Pty || kind.line == LineKind::Pipe)) o.args = {"FOSSIL"};
  o.fakeTime = std::string(e2e::kFakeStart) + " x10";
  // With -s 0 the written data stays out of the log, so the caller's text cannot upset Take's
  // search for separators. signal=none keeps signal lines out.
  o.wrapper = {strace, "-qq", "-y", "-s", "0", "-e", "trace=write,writev,sendto,sendmsg,pwrite64",
               "-e", "signal=none", "-o", log};
  PtyDoor door(dir, o);
  WriteLog writes(log);

  std::vector<Stage> stages;
  Stage last;
  // Closes one part of the visit: if the line stood at 12 calls at the last mark and stands at 20
  // now, this part gets 8. Call it only when the program waits for a key or has ended, or output
  // of the next part is counted here.
  auto mark = [&](const std::string& name) {
    door.Pump(0.3);  // the program waits; strace's last lines reach its log
    Stage now;
    now.line = writes.Of(door.LineName());
    now.console = writes.Of(door.ConsolePath());
    now.segments = DataSegmentsOut(door.ProgramSocket());
    now.received = door.CallerRaw().size();
    stages.push_back({name, now.line - last.line, now.console - last.console, now.segments - last.segments,
                      now.received - last.received});
    last = now;
  };
  // Only bytes from this offset on count, so a prompt sent earlier cannot satisfy the wait.
  auto promptAfter = [&](size_t from) {
    return door.Pump(30, [&] { return door.CallerRaw().find(kPromptEnd, from) != std::string::npos; });
  };

  if (!door.WaitForText(kGreeting, 30)) return Fail(door, "no greeting");
  mark("greeting");
  door.SendCaller(" ");
  if (!door.WaitForText(kMenu, 30)) return Fail(door, "no main menu");
  mark("title and main menu");
  // Taken before the key is sent. Afterwards the prompt might already have arrived, and the search
  // would start behind it.
  size_t from = door.CallerRaw().size();
  door.SendCaller("1");
  if (!promptAfter(from)) return Fail(door, "no wager prompt");
  mark("table, shuffle and first deal");
  // Sent without Enter, so that the echo is measured alone; the "\r" below completes the command.
  door.SendCaller("r");
  mark("a key's echo");
  from = door.CallerRaw().size();
  door.SendCaller("\r");
  if (!promptAfter(from)) return Fail(door, "no prompt after the redraw");
  mark("one table redraw (R at the prompt)");
  for (int hand = 1; hand <= hands; ++hand) {
    door.SendCaller("1\r");
    if (!door.WaitForText("Press Any Key...", 30)) return Fail(door, "no result of hand " + std::to_string(hand));
    // Takes in what still arrives with the result, so that the offset lies behind it.
    door.Pump(0.1);
    from = door.CallerRaw().size();
    door.SendCaller(" ");
    if (!promptAfter(from)) return Fail(door, "no prompt after hand " + std::to_string(hand));
  }
  mark(std::to_string(hands) + " hands of 1 point");
  door.SendCaller("q\r");
  if (!door.WaitForText("Quit Game [Y]es / [N]o", 20)) return Fail(door, "no quit question");
  door.SendCaller("y");
  if (!door.WaitForText("View Score Board [Y]es / [N]o", 20)) return Fail(door, "no score board question");
  door.SendCaller("y");
  if (!door.WaitForText("Press any key to continue...", 20)) return Fail(door, "no score card");
  door.SendCaller(" ");
  // Waiting for the end first lets the last mark include what the program writes while closing.
  const int code = door.WaitExit(30);
  if (code != 0) return Fail(door, "the visit ended with status " + std::to_string(code));
  mark("score card and goodbye");

  Stage total;
  total.name = "whole visit";
  for (const Stage& s : stages) {
    total.line.calls += s.line.calls;
    total.line.bytes += s.line.bytes;
    total.console.calls += s.console.calls;
    total.console.bytes += s.console.bytes;
    total.segments += s.segments;
    total.received += s.received;
  }
  stages.push_back(total);
  const bool tcp = kind.line == LineKind::Tcp;
  std::printf("  %-36s %8s %8s %8s %9s %8s\n", "part of the visit", "writes", "bytes", tcp ? "segments" : "", "console",
              "c.bytes");
  for (const Stage& s : stages) {
    std::printf("  %-36s %8zu %8zu %8s %9zu %8zu\n", s.name.c_str(), s.line.calls, s.line.bytes,
                tcp ? std::to_string(s.segments).c_str() : "", s.console.calls, s.console.bytes);
  }
  // Two independent counts of the same traffic, one from each end. A difference is only noted and
  // does not fail the visit.
  if (total.line.bytes != total.received) {
    std::printf("  note: the caller's end read %zu bytes, strace counted %zu\n", total.received, total.line.bytes);
  }
  std::fflush(stdout);
  return true;
}

// Gives the first path that can be executed, or an empty string, which main takes as not
// installed.
std::string FindStrace() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return "";
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
  using namespace kv::bench;
  // Writing to a door that has already gone then returns an error instead of killing the
  // benchmark.
  signal(SIGPIPE, SIG_IGN);
  std::set<std::string> want;
  // As a set, a word given twice runs its kind once, and the order is that of kKinds.
  for (int i = 1; i < argc; ++i) want.insert(argv[i]);
  if (!std::filesystem::exists(kv::e2e::KestovanBinary())) {
    std::fprintf(stderr, "output_bench: %s is not built\n", kv::e2e::KestovanBinary().c_str());
    return 1;
  }
  const std::string strace = FindStrace();
  if (strace.empty()) {
    std::fprintf(stderr, "output_bench: strace is not installed (scripts/install-deps.sh)\n");
    return 1;
  }
  Banner("output: write calls on each kind of caller's line, a whole visit");
  bool ok = true;
  try {
    for (const Kind& k : kKinds) {
      // Visit stands left of the && so that the remaining kinds still run after one has failed.
      if (want.empty() || want.count(k.word)) ok = Visit(k, strace) && ok;
    }
  } catch (const std::exception& e) {
    // Unlike a failed visit, an exception ends the whole run, and the kinds not yet played are
    // skipped.
    std::fprintf(stderr, "output_bench: %s\n", e.what());
    return 1;
  }
  return ok ? 0 : 1;
}
