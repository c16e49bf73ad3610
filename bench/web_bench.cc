// The web files beside the bulletins at the largest month: 32,767 players in the score
// file. Times what a visit's end spends on both bulletins, and on both bulletins with the
// web page and JSON data of KESTOVAN.WEB (the goal: at most 20 ms more), in single-node and
// multi-node operation; then the league's page and data for a table of 100,000 players.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "bench/bench_stats.h"
#include "door/door_session.h"
#include "league/packet.h"
#include "platform/testing/file_bytes.h"
#include "records/score_file.h"
#include "scores/bulletins.h"
#include "web/web_files.h"

namespace kv::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 21;

// n records with distinct names (some a page must escape), scores with many ties.
std::string MakeScoreFile(int n) {
  std::mt19937 rng(2026);
  std::string bytes;
  bytes.reserve(static_cast<size_t>(n) * PlayerRecord::kSize);
  for (int i = 1; i <= n; ++i) {
    PlayerRecord r;
    r.name = PadField((i % 7 == 0 ? "<Caller> \"No.\" " : "J\x94rg Caller ") + std::to_string(i), 30);
    r.score = FixedPoints{static_cast<int64_t>(rng() % 50000000)};
    r.daysPlayed = static_cast<int16_t>(1 + rng() % 19);
    r.handsPlayed = 10;
    r.lastPlayed = "03-" + std::to_string(10 + rng() % 19) + "-2026";
    r.dayMarks = std::string(31, 'O');
    auto b = r.Encode();
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
}

Samples Measure(const std::function<void()>& op) {
  Samples s;
  for (int i = 0; i < kRuns; ++i) {
    double t0 = Now();
    op();
    s.Add(Now() - t0);
  }
  return s;
}

void RunBoard(bool multiNode) {
  PlayerFiles files;
  DoorSession s;
  s.display.localMode = true;
  s.config.multiNode = multiNode;
  s.config.bbsName = "Benchmark BBS";
  s.config.asciiBulletinPath = "KVPOKER.ASC";
  s.config.ansiBulletinPath = "KVPOKER.ANS";
  ChampionRecord c;
  c.monthChampName = PadField("February Best", 30);
  c.monthChampScore = FixedPoints::FromPoints(900);
  c.gameMonthDate = "03-01-2026";
  c.allTimeName = PadField("Ever Best", 30);
  c.allTimeScore = FixedPoints::FromPoints(4000);
  c.lastCheckDay = 20;
  auto cb = c.Encode();
  WriteBytes(files.championFile, std::string(reinterpret_cast<const char*>(cb.data()), cb.size()));
  WriteBytes(files.scoreFile, MakeScoreFile(kMaxPlayers));
  WriteBytes("KESTOVAN.WEB", "page scores.html\ndata scores.json\n");

  std::printf("%s operation, %d players\n", multiNode ? "multi-node" : "single-node", kMaxPlayers);
  ChampionRecord champion;
  const Samples bulletins = Measure([&] { WriteBulletins(s, files, champion); });
  // As a visit ends with KESTOVAN.WEB set: the bulletins hand their reading to the web files.
  const Samples both = Measure([&] { WriteBulletins(s, files, champion, BoardWebBesideBulletins(s, 10)); });
  ReportSamples("both bulletins", bulletins, 1e3, "ms");
  ReportSamples("both bulletins with the web page and data", both, 1e3, "ms");
  Report("added by the web page and data (difference of the medians)", (both.Median() - bulletins.Median()) * 1e3,
         "ms", 20);
  std::printf("    page %ju bytes, data %ju bytes\n", static_cast<uintmax_t>(fs::file_size("scores.html")),
              static_cast<uintmax_t>(fs::file_size("scores.json")));
}

void RunLeague() {
  LeaguePacket t;
  t.kind = PacketKind::Table;
  t.league = "KPL";
  t.month = MonthOf(2026, 3);
  for (int b = 0; b < 100; ++b) t.boards.push_back({FtnAddress{21, 3, 100 + b, 0}, "Board Number " + std::to_string(b)});
  std::mt19937 rng(7);
  for (size_t i = 0; i < kMaxTablePlayers; ++i)
    t.rows.push_back({t.boards[i % 100].address, "PLAYER " + std::to_string(i),
                      FixedPoints{static_cast<int64_t>(kMaxTablePlayers - i) * 10000}, 3, 30});
  WriteBytes("KESTOVAN.WEB", "league-page league.html\nleague-data league.json\n");
  std::printf("league table, %zu players on 100 boards\n", t.rows.size());
  ReportSamples("league page and data",
                Measure([&] { WriteLeagueWebFiles(t, true, [](const std::string& line) { std::printf("    %s\n", line.c_str()); }); }),
                1e3, "ms");
  std::printf("    data %ju bytes\n", static_cast<uintmax_t>(fs::file_size("league.json")));
}

}  // namespace
}  // namespace kv::bench

int main() {
  using namespace kv::bench;
  Banner("web: page and data beside the bulletins");
  char tmpl[] = "/tmp/kv_bench_web_XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) {
    std::perror("kv_bench_web");
    return 1;
  }
  int status = 0;
  try {
    RunBoard(false);
    RunBoard(true);
    RunLeague();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web_bench: %s\n", e.what());
    status = 1;
  }
  std::filesystem::remove_all(tmpl);
  return status;
}
