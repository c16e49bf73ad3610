// The score file at its largest: 32,767 records, the most a month can hold. Times the
// library calls a visit makes on it (the lookup of a new caller, the score card's ranking,
// both bulletins, the monthly rollover) in single-node and multi-node operation.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "bench/bench_stats.h"
#include "door/door_session.h"
#include "platform/shared_file.h"
#include "platform/testing/file_bytes.h"
#include "records/monthly_maintenance.h"
#include "records/score_file.h"
#include "scores/bulletins.h"
#include "scores/ranking.h"

namespace kv::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 21;

LocalTime Today() {
  LocalTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 20;
  t.hour = 14;
  return t;
}

std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

// n records with distinct names, scores spread widely (many ties) and March dates.
std::string MakeScoreFile(int n) {
  std::mt19937 rng(1993);
  std::string bytes;
  bytes.reserve(static_cast<size_t>(n) * PlayerRecord::kSize);
  for (int i = 1; i <= n; ++i) {
    PlayerRecord r;
    r.name = PadField("Caller Number " + std::to_string(i), 30);
    r.score = FixedPoints::FromPoints(static_cast<int64_t>(rng() % 5000));
    r.daysPlayed = static_cast<int16_t>(1 + rng() % 19);
    r.handsLeft = 0;
    r.handsPlayed = 10;
    r.extraDaysToday = 0;
    int day = 1 + static_cast<int>(rng() % 19);
    r.lastPlayed = "03-" + TwoDigits(day) + "-2026";
    r.dayMarks = std::string(31, 'O');
    r.dayMarks[static_cast<size_t>(day - 1)] = 'X';
    auto b = r.Encode();
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
}

ChampionRecord Champions(const std::string& gameMonthDate, int lastCheckDay) {
  ChampionRecord c;
  c.monthChampName = PadField("February Best", 30);
  c.monthChampScore = FixedPoints::FromPoints(900);
  c.gameMonthDate = gameMonthDate;
  c.reserved = 0;
  c.allTimeName = PadField("Ever Best", 30);
  c.allTimeScore = FixedPoints::FromPoints(4000);
  c.lastCheckDay = static_cast<int16_t>(lastCheckDay);
  return c;
}

void WriteChampion(const std::string& path, const ChampionRecord& c) {
  auto b = c.Encode();
  WriteBytes(path, std::string(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Writes the file out and drops its pages from the cache (this file only).
void DropFromCache(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// Runs prepare() untimed and op() timed, kRuns times.
Samples Measure(const std::function<void()>& prepare, const std::function<void()>& op) {
  Samples s;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    double t0 = Now();
    op();
    s.Add(Now() - t0);
  }
  return s;
}

void RunAll(const std::string& dir, bool multiNode) {
  PlayerFiles files;
  files.scoreFile = dir + "/KESTOVAN.DAT";
  files.championFile = dir + "/KESTOVAN.CHP";
  files.markerFile = dir + "/KESTOVAN.TMP";
  DoorSession s;
  s.display.localMode = true;
  s.config.multiNode = multiNode;
  s.config.asciiBulletinPath = dir + "/KVPOKER.ASC";
  s.config.ansiBulletinPath = dir + "/KVPOKER.ANS";

  const std::string full = MakeScoreFile(kMaxPlayers);
  const size_t allButOne = static_cast<size_t>(kMaxPlayers - 1) * PlayerRecord::kSize;
  const LocalTime today = Today();
  std::printf("%s operation, %d records (%zu bytes)\n", multiNode ? "multi-node" : "single-node", kMaxPlayers,
              full.size());

  // A caller new this month: the whole file is read, then the record appended as the last
  // slot a month can hold.
  WriteBytes(files.scoreFile, full.substr(0, allButOne));
  ReportSamples("new caller (scan 32,766 + append)",
                Measure([&] { (void)truncate(files.scoreFile.c_str(), static_cast<off_t>(allButOne)); },
                        [&] {
                          PlayerLookup l = FindOrCreatePlayer(s, files, "Somebody New", today, 10);
                          if (l.recordNumber != kMaxPlayers) std::printf("    unexpected slot %d\n", l.recordNumber);
                        }),
                1e3, "ms", 10);

  // The caller in the last slot, back on a new day: the scan finds the record last.
  WriteBytes(files.scoreFile, full);
  ReportSamples("caller in the last slot (scan 32,767 + write)",
                Measure([] {},
                        [&] {
                          PlayerLookup l = FindOrCreatePlayer(
                              s, files, "caller number " + std::to_string(kMaxPlayers), today, 10);
                          if (l.recordNumber != kMaxPlayers) std::printf("    unexpected slot %d\n", l.recordNumber);
                        }),
                1e3, "ms");

  // The same scan with the file out of the page cache, as after a night without callers.
  ReportSamples("caller in the last slot, file not cached",
                Measure([&] { DropFromCache(files.scoreFile); },
                        [&] {
                          PlayerLookup l = FindOrCreatePlayer(
                              s, files, "caller number " + std::to_string(kMaxPlayers), today, 10);
                          if (l.recordNumber != kMaxPlayers) std::printf("    unexpected slot %d\n", l.recordNumber);
                        }),
                1e3, "ms");

  ReportSamples("score card ranking (open, rank, close)", Measure([] {},
                                                                   [&] {
                                                                     SharedFile f = OpenScoreFile(s, files);
                                                                     PlayerRanking r = RankPlayers(s, f);
                                                                     CloseDataFile(s, f);
                                                                     if (r.size() != kMaxPlayers) {
                                                                       std::printf("    unexpected size %zu\n", r.size());
                                                                     }
                                                                   }),
                1e3, "ms", 10);

  WriteChampion(files.championFile, Champions("03-01-2026", 20));
  ChampionRecord champion;
  ReportSamples("both bulletins", Measure([] {}, [&] { WriteBulletins(s, files, champion); }), 1e3, "ms", 15);

  // The first start-up of April after a full March: crown the champion, drop the file.
  LocalTime april = today;
  april.month = 4;
  april.day = 2;
  ReportSamples("monthly rollover",
                Measure(
                    [&] {
                      WriteBytes(files.scoreFile, full);
                      WriteChampion(files.championFile, Champions("03-01-2026", 31));
                      ::sync();
                    },
                    [&] {
                      if (!MonthlyMaintenance(s, files, april, champion)) std::printf("    maintenance gave up\n");
                    }),
                1e3, "ms", 10);
  if (fs::exists(files.scoreFile)) std::printf("    the rollover left the score file\n");
  fs::remove(files.markerFile);
}

}  // namespace
}  // namespace kv::bench

int main() {
  using namespace kv::bench;
  Banner("records: largest score file");
  char tmpl[] = "/tmp/kv_bench_records_XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  try {
    RunAll(dir, false);
    RunAll(dir, true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "records_bench: %s\n", e.what());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
