// Many nodes of one BBS playing at once on one game directory (configuration line 2 "Y"):
// every node runs the same scripted visit (greeting, menu, one hand, quit, no score board)
// for a caller of its own, all started together. Prints the total time, each visit's
// time against a visit alone, whether anything was lost, and the sharing retries: a
// second round runs every node under strace and counts the opens refused by another
// node's lock, each of which costs the game a one-second retry.
// Usage: nodes_bench [nodes]   (default 32)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "platform/testing/file_bytes.h"
#include "tests/testing/door_process.h"

namespace kv::bench {
namespace {

namespace fs = std::filesystem;
using e2e::DoorOptions;
using e2e::DoorProcess;
using e2e::Screen;
using e2e::Timeout;

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

e2e::Caller CallerOf(int node) {
  e2e::Caller c;
  c.firstName = "Player";
  c.lastName = "Node" + TwoDigits(node);
  c.node = node;
  return c;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::toupper(ch); });
  return s;
}

// Today on the real clock, as the game reads it.
std::tm Today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// A game directory whose maintenance already ran today, so that the visits meet in the
// score file, the champion file, the log and the bulletins, not in the day's first check.
void Prepare(e2e::GameDir& dir, int nodes) {
  fs::remove(dir.File("KESTOVAN.ANS"));
  fs::remove(dir.File("KESTOVAN.ASC"));
  e2e::Config cfg = dir.DefaultConfig();
  cfg.multiNode = "Y";
  cfg.dropFilePath = (dir.Root() / "bbs").string() + "/node%NODE%/";
  dir.WriteConfig(cfg);
  for (int n = 1; n <= nodes; ++n) {
    const fs::path drop = dir.Root() / "bbs" / ("node" + std::to_string(n));
    fs::create_directories(drop);
    dir.WriteDropFile("DOOR.SYS", e2e::DoorSysLines(CallerOf(n)), "\r\n", drop);
  }
  const std::tm tm = Today();
  e2e::ChpRecord c;
  c.monthChampName = "No Champ";
  c.gameMonthDate = TwoDigits(tm.tm_mon + 1) + "-01-" + std::to_string(tm.tm_year + 1900);
  c.allTimeName = "Nobody";
  c.lastCheckDay = static_cast<int16_t>(tm.tm_mday);
  dir.WriteChp(c);
}

struct NodeResult {
  bool ok = false;
  double seconds = 0;
  std::string failure;
};

// The scripted visit of one node.
NodeResult RunVisit(e2e::GameDir& dir, int node, const fs::path& traceFile) {
  NodeResult result;
  const Timeout busy(120000);
  DoorOptions opt{.args = {"FOSSIL"}, .env = {{"NODE", std::to_string(node)}}};
  if (!traceFile.empty()) {
    opt.program = "/usr/bin/strace";
    opt.args = {"-f", "-qq", "-e", "trace=openat,fcntl", "-o", traceFile.string(),
                e2e::KestovanBinary().string(), "FOSSIL"};
  }
  const double t0 = Now();
  auto fail = [&](DoorProcess& door, const std::string& what) {
    result.failure = "node " + std::to_string(node) + ": " + what + "\n" + door.Dump();
    return result;
  };
  DoorProcess door(dir, opt);
  // In the hour before midnight a multi-node visit is cut to end at midnight: the greeting
  // then asks whether to play the shorter time instead of waiting for a key, and the node
  // takes it.
  constexpr std::string_view kTimeQuestion = "Play with the shorter time?";
  if (!door.WaitUntil([&] { return door.Contains(Screen::Caller, "Press Any Key to continue") ||
                                   door.Contains(Screen::Caller, kTimeQuestion); },
                      "the greeting", busy)) {
    return fail(door, "no greeting");
  }
  door.SendCaller(door.Contains(Screen::Caller, kTimeQuestion) ? "Y" : " ");
  if (!door.WaitForText(Screen::Caller, "] Quit Before Playing", busy)) return fail(door, "no menu");
  door.SendCaller("1");
  if (!door.WaitForText(Screen::Caller, "Enter Command Or Wager:", busy)) return fail(door, "no prompt");
  door.SendCaller("1\r");
  if (!door.WaitForText(Screen::Caller, "Press Any Key...", busy)) return fail(door, "no result");
  door.SendCaller(" ");
  if (!door.WaitUntil([&] { return door.RowText(Screen::Caller, 16).substr(18, 2) == "02" &&
                                   door.Contains(Screen::Caller, "Enter Command Or Wager:"); },
                      "the second hand's prompt", busy)) {
    return fail(door, "no second hand");
  }
  door.SendCaller("Q\r");
  if (!door.WaitForText(Screen::Caller, "Quit Game [Y]es / [N]o", busy)) return fail(door, "no quit question");
  door.SendCaller("Y");
  if (!door.WaitForText(Screen::Caller, "View Score Board [Y]es / [N]o", busy)) return fail(door, "no score board question");
  door.SendCaller("N");
  if (!door.Exits(0, busy)) return fail(door, "did not end with status 0");
  result.seconds = Now() - t0;
  result.ok = true;
  return result;
}

// Sharing violations in the traces: opens whose lock another node held, by file.
std::map<std::string, int> RefusedLocks(const fs::path& dir) {
  std::map<std::string, int> byFile;
  static const std::regex opened("^(\\d+) +openat\\([^\"]*\"([^\"]*)\".*\\) = (\\d+)$");
  static const std::regex refused("^(\\d+) +fcntl\\((\\d+), F_OFD_SETLK,.*= -1 (EAGAIN|EACCES)");
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::map<std::string, std::string> names;  // "pid fd" -> path
    std::istringstream in(FileBytes(entry.path()));
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_search(line, m, opened)) {
        names[m[1].str() + " " + m[3].str()] = fs::path(m[2].str()).filename().string();
      } else if (std::regex_search(line, m, refused)) {
        auto it = names.find(m[1].str() + " " + m[2].str());
        ++byFile[it == names.end() ? "?" : it->second];
      }
    }
  }
  return byFile;
}

struct RoundResult {
  bool ok = true;
  double total = 0;
  Samples visits;
  std::string findings;
};

RoundResult RunRound(int nodes, bool traced) {
  RoundResult round;
  e2e::GameDir dir;
  Prepare(dir, nodes);
  const fs::path traces = dir.Root() / "traces";
  fs::create_directories(traces);
  std::vector<NodeResult> results(static_cast<size_t>(nodes));
  std::vector<std::thread> threads;
  const double t0 = Now();
  for (int n = 1; n <= nodes; ++n) {
    threads.emplace_back([&, n] {
      try {
        results[static_cast<size_t>(n - 1)] =
            RunVisit(dir, n, traced ? traces / ("node" + TwoDigits(n) + ".trace") : fs::path());
      } catch (const std::exception& e) {
        results[static_cast<size_t>(n - 1)].failure = "node " + std::to_string(n) + ": " + e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  round.total = Now() - t0;

  std::ostringstream f;
  for (const auto& r : results) {
    if (r.ok) {
      round.visits.Add(r.seconds);
    } else {
      round.ok = false;
      f << "    " << r.failure << "\n";
    }
  }
  // Nothing lost: one record per caller, each as the visit left it.
  const std::vector<e2e::DatRecord> dat = dir.ReadDat();
  std::set<std::string> names;
  for (const auto& r : dat) {
    names.insert(r.name);
    if (r.daysPlayed != 1 || r.handsPlayed < 1) f << "    record of " << r.name << " looks wrong\n";
  }
  int missing = 0;
  for (int n = 1; n <= nodes; ++n) missing += names.count(Upper(CallerOf(n).FullName())) ? 0 : 1;
  const bool exact = dat.size() == static_cast<size_t>(nodes) && dir.DatSize() == dat.size() * e2e::DatRecord::kSize;
  std::printf("    records: %zu of %d (%d missing, file %ju bytes)%s\n", dat.size(), nodes, missing,
              static_cast<uintmax_t>(dir.DatSize()), exact && missing == 0 ? ", nothing lost" : "");
  if (!exact || missing) round.ok = false;
  const std::string log = dir.ReadLog();
  int ins = 0, outs = 0;
  for (const auto& line : e2e::SplitLines(log)) {
    ins += line.rfind("IN: ", 0) == 0;
    outs += line.rfind("OUT: ", 0) == 0;
  }
  std::printf("    log entries: %d in, %d out\n", ins, outs);
  if (ins != nodes || outs != nodes) round.ok = false;
  const std::string plain = dir.ReadFile(dir.BulletinDir() / "KVPOKER.ASC");
  const size_t lines = e2e::SplitLines(plain).size();
  const size_t want = 11 + static_cast<size_t>(std::min(nodes, 10));
  std::printf("    plain bulletin: %zu lines (%zu expected)\n", lines, want);
  if (lines != want) round.ok = false;
  if (traced) {
    int refused = 0;
    std::string detail;
    for (const auto& [file, n] : RefusedLocks(traces)) {
      refused += n;
      detail += (detail.empty() ? "" : ", ") + file + " " + std::to_string(n);
    }
    std::printf("    sharing retries (opens refused by another node's lock): %d%s%s%s\n", refused,
                detail.empty() ? "" : " (", detail.c_str(), detail.empty() ? "" : ")");
  }
  round.findings = f.str();
  return round;
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
  using namespace kv::bench;
  const int nodes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 32;
  if (!fs::exists(kv::e2e::KestovanBinary())) {
    std::fprintf(stderr, "nodes_bench: %s is not built\n", kv::e2e::KestovanBinary().c_str());
    return 1;
  }
  Banner("nodes: " + std::to_string(nodes) + " nodes at once on one game directory");
  bool ok = true;
  double solo = 0;
  auto run = [&](const char* title, int n, bool traced) {
    std::printf("  %s\n", title);
    RoundResult r = RunRound(n, traced);
    std::printf("    total %.2f s; visits: median %.2f s, min %.2f, max %.2f\n", r.total, r.visits.Median(),
                r.visits.Min(), r.visits.Max());
    if (solo > 0 && n > 1) {
      // A retry waits a whole second: visits that long beyond a visit alone waited for one.
      int slowed = 0;
      long extra = 0;
      for (double visit : r.visits.Values()) {
        const double over = visit - solo;
        if (over >= 0.5) {
          ++slowed;
          extra += std::lround(over);
        }
      }
      std::printf("    visits slowed by half a second or more: %d (about %ld s of waiting in all)\n", slowed, extra);
    }
    if (!r.ok) {
      std::printf("    FAILED\n%s", r.findings.c_str());
      ok = false;
    }
    std::fflush(stdout);
    return r;
  };
  solo = run("one node alone (the same visit, for comparison)", 1, false).visits.Median();
  run("all nodes at once", nodes, false);
  if (fs::exists("/usr/bin/strace")) {
    run("all nodes at once, each under strace (slower; counts the retries)", nodes, true);
  } else {
    std::printf("  (strace is not installed: retries are not counted)\n");
  }
  return ok ? 0 : 1;
}
