// The real program as a caller meets it, on pseudo-terminals:
//   idle     a remote (FOSSIL) session waiting at the main menu: processor time used
//   echo     a key typed into the wager field until its echo arrives (type, then erase),
//            and its ratio to a bare pty's round trip measured in the same run
//   calls    system calls at the wager prompt (strace -f): per key typed or erased, and
//            per idle second, with the calls that make them up
//   startup  UART mode: from fork/exec to the first byte of the greeting on the line
//   visit    a whole visit: bytes sent for the greeting, title, table, each hand and the
//            score card, what they take at 2,400 bps, and the session's peak memory
// Usage: session_bench [idle] [echo] [calls] [startup] [visit]   (none: all of them)
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "bench/bench_stats.h"
#include "bench/pty_door.h"
#include "platform/testing/file_bytes.h"
#include "tests/testing/door_process.h"
#include "tests/testing/game_dir.h"

namespace kv::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGreeting = "Press Any Key to continue";
constexpr const char* kMenu = "] Quit Before Playing";
constexpr const char* kPrompt = "Enter Command Or Wager:";

int Env(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// A game directory for one caller; without the title pictures when `title` is false
// (their five-second pause only costs time where the title is not measured).
void Prepare(e2e::GameDir& dir, bool title) {
  dir.WriteConfig();
  dir.WriteDoorSys();
  if (!title) {
    fs::remove(dir.File("KESTOVAN.ANS"));
    fs::remove(dir.File("KESTOVAN.ASC"));
  }
}

bool Fail(PtyDoor& door, const std::string& what) {
  std::fprintf(stderr, "  failed: %s\n%s", what.c_str(), door.Dump().c_str());
  return false;
}

// From the start to the main menu.
bool ToMenu(PtyDoor& door) {
  if (!door.WaitForText(kGreeting, 20)) return Fail(door, "no greeting");
  door.SendCaller(" ");
  if (!door.WaitForText(kMenu, 30)) return Fail(door, "no main menu");
  return true;
}

// --- idle ---

bool Idle() {
  std::printf("idle: FOSSIL session at the main menu for 10 s\n");
  const int runs = Env("KV_BENCH_IDLE_RUNS", 3);
  Samples cpuMs, tickMs, wakeups;
  for (int run = 0; run < runs; ++run) {
    e2e::GameDir dir;
    Prepare(dir, false);
    PtyDoor door(dir, {.args = {"FOSSIL"}});
    if (!ToMenu(door)) return false;
    door.Pump(1.0);  // let the menu settle
    const CpuTime before = ReadCpuTime(door.Pid());
    const int64_t switchesBefore = StatusKb(door.Pid(), "voluntary_ctxt_switches");
    door.Pump(10.0);
    const CpuTime after = ReadCpuTime(door.Pid());
    const int64_t switchesAfter = StatusKb(door.Pid(), "voluntary_ctxt_switches");
    if (!door.Running()) return Fail(door, "the session ended while idle");
    cpuMs.Add(static_cast<double>(after.runNs - before.runNs) / 1e6);
    tickMs.Add(static_cast<double>(after.ticks - before.ticks) * 1000.0 / static_cast<double>(TicksPerSecond()));
    wakeups.Add(static_cast<double>(switchesAfter - switchesBefore));
  }
  ReportSamples("processor time in 10 s (schedstat)", cpuMs, 1, "ms", 20);
  ReportSamples("utime+stime in 10 s (/proc stat ticks)", tickMs, 1, "ms", 20);
  ReportSamples("wake-ups in 10 s", wakeups, 1, "");
  return true;
}

// --- echo ---

// At the wager prompt: what the program sends for a typed "1" and for the backspace that
// takes it back. False (the failure told) when the wager field does not echo.
bool LearnEcho(PtyDoor& door, std::string& typed, std::string& erased) {
  size_t from = door.CallerRaw().size();
  door.SendCaller("1");
  door.Pump(0.3);
  typed = door.CallerRaw().substr(from);
  from = door.CallerRaw().size();
  door.SendCaller("\b");
  door.Pump(0.3);
  erased = door.CallerRaw().substr(from);
  if (typed.empty() || typed.back() != '1' || erased.empty()) return Fail(door, "no echo in the wager field");
  return true;
}

// One session's echo times; `console` false leaves the sysop's console in memory only.
bool EchoRun(int pairs, bool console, Samples& all) {
  e2e::GameDir dir;
  Prepare(dir, false);
  PtyDoor door(dir, {.args = {"FOSSIL"}, .console = console});
  if (!ToMenu(door)) return false;
  door.SendCaller("1");
  if (!door.WaitForText(kPrompt, 30)) return Fail(door, "no wager prompt");
  door.Pump(0.5);

  // What the program answers to each key, learnt once.
  std::string typed, erased;
  if (!LearnEcho(door, typed, erased)) return false;
  size_t from = 0;

  Samples type, erase, typeFirst;
  const CpuTime cpuBefore = ReadCpuTime(door.Pid());
  for (int i = 0; i < pairs; ++i) {
    for (int k = 0; k < 2; ++k) {
      const bool isType = k == 0;
      from = door.CallerRaw().size();
      const double t0 = Now();
      door.SendCaller(isType ? "1" : "\b");
      const double t1 = door.WaitCallerBytes(from, isType ? typed : erased, 2.0);
      if (t1 == 0) return Fail(door, "an echo did not come");
      (isType ? type : erase).Add(t1 - t0);
      if (isType) typeFirst.Add(door.FirstByteAfter() - t0);
      all.Add(t1 - t0);
      door.Pump(0.002);  // a short gap, as between a caller's keys; the console drains
    }
  }
  const CpuTime cpuAfter = ReadCpuTime(door.Pid());
  if (console) {
    ReportSamples("typed key: first echo byte", typeFirst, 1e6, "us");
    ReportSamples("typed key: whole echo (" + std::to_string(typed.size()) + " bytes)", type, 1e6, "us");
    ReportSamples("erase: whole echo (" + std::to_string(erased.size()) + " bytes)", erase, 1e6, "us");
    ReportSamples("all keys", all, 1e6, "us", 100);
    Report("all keys, 99th percentile", all.Percentile(99) * 1e6, "us", 1000);
    Report("all keys, 99.9th percentile", all.Percentile(99.9) * 1e6, "us");
  } else {
    ReportSamples("all keys, no sysop console shown", all, 1e6, "us");
    Report("all keys, no sysop console, 99th percentile", all.Percentile(99) * 1e6, "us");
  }
  // What the program itself spends on a key, its console refresh included.
  Report(std::string("program's processor time per key") + (console ? "" : ", no console"),
         static_cast<double>(cpuAfter.runNs - cpuBefore.runNs) / 1e3 / (2.0 * pairs), "us");
  return true;
}

bool Echo() {
  const int pairs = Env("KV_BENCH_ECHO_PAIRS", 1000);
  std::printf("echo: wager field, %d keys typed and %d erased, FOSSIL line\n", pairs, pairs);
  const Samples floor = PtyEchoFloor(2 * pairs);
  ReportSamples("floor: pty round trip to a bare echo process", floor, 1e6, "us");
  Report("floor, 99th percentile", floor.Percentile(99) * 1e6, "us");
  // With the sysop's console shown (the usual case), then without it, which shows what
  // the console's refresh after each echo costs the caller.
  Samples shown, hidden;
  if (!EchoRun(pairs, true, shown) || !EchoRun(pairs, false, hidden)) return false;
  // The floor was measured minutes ago on the same machine under the same load.
  if (floor.Median() > 0) {
    Report("echo / bare pty round trip (medians)", shown.Median() / floor.Median(), "x", 1.3);
    Report("echo / bare pty round trip, no console (medians)", hidden.Median() / floor.Median(), "x", 1.3);
  }
  return true;
}

// --- system calls ---

// Counts the lines of strace's log by system call, from where the last Take stopped.
class CallLog {
 public:
  explicit CallLog(std::string path) : path_(std::move(path)) {}

  std::map<std::string, size_t> Take() {
    const std::string chunk = FileBytesFrom(path_, offset_);
    offset_ += chunk.size();
    partial_ += chunk;
    std::map<std::string, size_t> calls;
    size_t start = 0;
    for (size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
      // "1234  poll([{fd=0, events=POLLIN}], 1, 0) = 0 (Timeout)"; resumed halves of a call
      // ("<... poll resumed>") are not counted again.
      std::string_view line = std::string_view(partial_).substr(start, nl - start);
      size_t name = line.find_first_not_of("0123456789 ");
      if (name == std::string_view::npos || line[name] == '<' || line[name] == '+' || line[name] == '-') continue;
      size_t paren = line.find('(', name);
      if (paren == std::string_view::npos) continue;
      ++calls[std::string(line.substr(name, paren - name))];
    }
    partial_.erase(0, start);
    return calls;
  }

 private:
  std::string path_;
  size_t offset_ = 0;
  std::string partial_;
};

size_t Total(const std::map<std::string, size_t>& calls) {
  size_t n = 0;
  for (const auto& [name, count] : calls) n += count;
  return n;
}

void ReportCalls(const std::string& what, const std::map<std::string, size_t>& calls, double per) {
  std::printf("  %-44s %7.2f", what.c_str(), static_cast<double>(Total(calls)) / per);
  const char* sep = "  (";
  for (const auto& [name, count] : calls) {
    std::printf("%s%s %.2f", sep, name.c_str(), static_cast<double>(count) / per);
    sep = ", ";
  }
  std::printf("%s\n", Total(calls) ? ")" : "");
  std::fflush(stdout);
}

std::string FindStrace() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return "";
}

bool Calls() {
  const int pairs = Env("KV_BENCH_CALLS_PAIRS", 100);
  const double idleSeconds = Env("KV_BENCH_CALLS_IDLE", 10);
  std::printf("calls: system calls at the wager prompt under strace -f, FOSSIL line, sysop console shown\n");
  const std::string strace = FindStrace();
  if (strace.empty()) {
    std::fprintf(stderr, "  strace is not installed (scripts/install-deps.sh)\n");
    return false;
  }
  e2e::GameDir dir;
  Prepare(dir, false);
  const std::string log = (dir.Root() / "calls.strace").string();
  PtyDoor door(dir, {.wrapper = {strace, "-qq", "-f", "-s", "0", "-e", "signal=none", "-o", log},
                     .args = {"FOSSIL"}});
  CallLog calls(log);
  if (!ToMenu(door)) return false;
  door.SendCaller("1");
  if (!door.WaitForText(kPrompt, 30)) return Fail(door, "no wager prompt");
  door.Pump(1.0);
  // What the program answers to each key, learnt once.
  std::string typed, erased;
  if (!LearnEcho(door, typed, erased)) return false;
  size_t from = 0;
  door.Pump(0.5);
  calls.Take();

  // Keys as a caller types them: each one waits for its echo, a short gap between them.
  const double keysStart = Now();
  for (int i = 0; i < pairs; ++i) {
    for (int k = 0; k < 2; ++k) {
      from = door.CallerRaw().size();
      door.SendCaller(k == 0 ? "1" : "\b");
      if (door.WaitCallerBytes(from, k == 0 ? typed : erased, 2.0) == 0) return Fail(door, "an echo did not come");
      door.Pump(0.002);
    }
  }
  door.Pump(0.3);  // strace's last lines reach its log
  const double keysSeconds = Now() - keysStart;
  const auto keyCalls = calls.Take();

  door.Pump(idleSeconds);
  const auto idleCalls = calls.Take();
  if (!door.Running()) return Fail(door, "the session ended at the prompt");

  ReportCalls("per key (type or erase, " + std::to_string(2 * pairs) + " keys)", keyCalls, 2.0 * pairs);
  ReportCalls("per idle second (" + std::to_string(static_cast<int>(idleSeconds)) + " s)", idleCalls,
              idleSeconds);
  std::printf("  (the keys took %.2f s; their figure includes that many idle seconds' calls)\n", keysSeconds);
  return true;
}

// --- start-up ---

std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

bool Startup() {
  const int runs = Env("KV_BENCH_STARTUP_RUNS", 50);
  std::printf("startup: UART mode on a pty (line 1 = the pty's path), %d starts\n", runs);
  e2e::GameDir dir;
  Prepare(dir, true);
  Samples first, greeting, hwm;
  for (int run = 0; run < runs; ++run) {
    PtyDoor door(dir, {.uart = true});
    if (!door.Pump(5, [&] { return door.FirstCallerByteTime() > 0; })) return Fail(door, "nothing on the line");
    first.Add(door.FirstCallerByteTime() - door.SpawnTime());
    if (!door.WaitForText(kGreeting, 10)) return Fail(door, "no greeting");
    greeting.Add(Now() - door.SpawnTime());
    if (run == 0) std::printf("  first bytes on the line: %s\n", Printable(door.CallerRaw().substr(0, 48)).c_str());
    hwm.Add(static_cast<double>(StatusKb(door.Pid(), "VmHWM")));
    door.Kill(SIGKILL);
    door.WaitExit(5);
  }
  ReportSamples("fork/exec to the first byte on the line", first, 1e3, "ms", 5);
  ReportSamples("fork/exec to the greeting on the screen", greeting, 1e3, "ms");
  ReportSamples("peak memory at the greeting (VmHWM)", hwm, 1.0 / 1024, "MB");
  return true;
}

// --- a whole visit ---

double Seconds2400(size_t bytes) { return static_cast<double>(bytes) * 10.0 / 2400.0; }

void LineFigure(const std::string& what, size_t bytes) {
  std::printf("  %-44s %8zu bytes  %7.2f s at 2,400 bps\n", what.c_str(), bytes, Seconds2400(bytes));
  std::fflush(stdout);
}

bool Visit() {
  const int hands = 5;
  std::printf("visit: FOSSIL, clock at %s ten times fast, title shown, %d hands, score card\n", e2e::kFakeStart,
              hands);
  e2e::GameDir dir;
  Prepare(dir, true);
  PtyDoor door(dir, {.args = {"FOSSIL"}, .fakeTime = std::string(e2e::kFakeStart) + " x10"});
  int64_t hwmKb = 0;
  auto peak = [&] { hwmKb = std::max(hwmKb, StatusKb(door.Pid(), "VmHWM")); };

  if (!door.WaitForText(kGreeting, 20)) return Fail(door, "no greeting");
  door.Pump(0.2);
  const size_t atGreeting = door.CallerRaw().size();
  door.SendCaller(" ");
  if (!door.WaitForText(kMenu, 30)) return Fail(door, "no main menu");
  door.Pump(0.2);
  const size_t atMenu = door.CallerRaw().size();
  peak();

  door.SendCaller("1");
  if (!door.WaitForText(kPrompt, 30)) return Fail(door, "no wager prompt");
  door.Pump(0.2);
  const size_t atPrompt = door.CallerRaw().size();
  const size_t dealing = door.CallerRaw().find("Dealing", atMenu);
  peak();

  Samples handBytes;
  for (int hand = 1; hand <= hands; ++hand) {
    const size_t start = door.CallerRaw().size();
    door.SendCaller("1\r");
    if (!door.WaitForText("Press Any Key...", 30)) return Fail(door, "no result of hand " + std::to_string(hand));
    door.Pump(0.1);
    door.SendCaller(" ");
    // The next hand's prompt: its hand number on row 16 and the prompt on row 21.
    const std::string next = (hand + 1 < 10 ? "0" : "") + std::to_string(hand + 1);
    if (!door.Pump(30, [&] {
          return door.CallerRow(16).substr(18, 2) == next && door.CallerRow(21).find(kPrompt) != std::string::npos;
        })) {
      return Fail(door, "no prompt after hand " + std::to_string(hand));
    }
    door.Pump(0.2);
    handBytes.Add(static_cast<double>(door.CallerRaw().size() - start));
    peak();
  }

  door.SendCaller("q\r");
  if (!door.WaitForText("Quit Game [Y]es / [N]o", 20)) return Fail(door, "no quit question");
  door.SendCaller("y");
  if (!door.WaitForText("View Score Board [Y]es / [N]o", 20)) return Fail(door, "no score board question");
  door.Pump(0.2);
  const size_t atQuestion = door.CallerRaw().size();
  door.SendCaller("y");
  if (!door.WaitForText("Press any key to continue...", 20)) return Fail(door, "no score card");
  door.Pump(0.2);
  const size_t atCard = door.CallerRaw().size();
  peak();
  door.SendCaller(" ");
  const int code = door.WaitExit(30);
  if (code != 0) return Fail(door, "the visit ended with status " + std::to_string(code));
  const size_t total = door.CallerRaw().size();
  if (const char* save = std::getenv("KV_BENCH_SAVE_VISIT")) {
    // The caller's raw stream, for a closer look at where the bytes go.
    std::FILE* f = std::fopen(save, "wb");
    if (f) {
      std::fwrite(door.CallerRaw().data(), 1, total, f);
      std::fclose(f);
      std::printf("  caller's stream saved to %s (menu ends at %zu, table at %zu, prompt at %zu)\n", save, atMenu,
                  dealing, atPrompt);
    }
  }

  LineFigure("greeting", atGreeting);
  LineFigure("title and main menu", atMenu - atGreeting);
  if (dealing != std::string::npos) {
    LineFigure("table (menu key to \"Dealing\")", dealing - atMenu);
    LineFigure("first deal (\"Dealing\" to the prompt)", atPrompt - dealing);
  }
  LineFigure("table and first deal together", atPrompt - atMenu);
  std::printf("  %-44s %8.0f bytes  %7.2f s at 2,400 bps  (median of %zu; min %.0f, max %.0f)\n",
              "one whole hand (wager to the next prompt)", handBytes.Median(),
              Seconds2400(static_cast<size_t>(handBytes.Median())), handBytes.Size(), handBytes.Min(), handBytes.Max());
  LineFigure("score card", atCard - atQuestion);
  LineFigure("whole visit", total);
  Report("peak memory of the visit (VmHWM)", static_cast<double>(hwmKb) / 1024.0, "MB", 8);
  return true;
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
  using namespace kv::bench;
  std::set<std::string> want;
  for (int i = 1; i < argc; ++i) want.insert(argv[i]);
  auto on = [&](const char* name) { return want.empty() || want.count(name) > 0; };
  if (!fs::exists(kv::e2e::KestovanBinary())) {
    std::fprintf(stderr, "session_bench: %s is not built\n", kv::e2e::KestovanBinary().c_str());
    return 1;
  }
  Banner("session: the real program on pseudo-terminals");
  bool ok = true;
  try {
    if (on("idle")) ok = Idle() && ok;
    if (on("echo")) ok = Echo() && ok;
    if (on("calls")) ok = Calls() && ok;
    if (on("startup")) ok = Startup() && ok;
    if (on("visit")) ok = Visit() && ok;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "session_bench: %s\n", e.what());
    return 1;
  }
  return ok ? 0 : 1;
}
