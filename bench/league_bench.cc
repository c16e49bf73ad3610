// The league at scale: the hub merging the standings of 10, 100 and 500 boards of 100
// players each, a member importing the table those boards make (up to 50,000 players), each
// next to the time it takes only to read the same bytes from disk; and a league run that
// finds nothing new, which must write no file (mtimes and inodes of every file compared);
// and the Ed25519 signatures alone: signing and verifying 500 standings packets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "league/league_bulletins.h"
#include "league/league_files.h"
#include "league/league_run.h"
#include "league/merge.h"
#include "league/packet.h"
#include "league/signing.h"
#include "league/table_check.h"
#include "platform/testing/file_bytes.h"
#include "platform/whole_file.h"
#include "records/champion_record.h"
#include "records/player_record.h"

namespace kv::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kPlayersPerBoard = 100;
// An odd count makes the median one of the measured runs: the fifth smallest of nine.
constexpr int kRuns = 9;

// Gives each index its own address, a thousand to a net: board 0 is 21:3/1, board 999 is 21:3/1000
// and board 1000 starts the next net at 21:4/1.
FtnAddress Board(int i) { return FtnAddress{21, 3 + i / 1000, i % 1000 + 1, 0}; }

// One key for every board of the benchmark: the cost of a signature does not depend on
// whose key it is.
const SigningKey& Key() {
  // Generated on the first call and kept for the whole process, so whatever is signed here
  // verifies against the same public key. The first call happens while packets are being prepared,
  // outside the timed spans.
  static const SigningKey key = [] {
    std::string error;
    return SigningKey::Generate(error);
  }();
  return key;
}

LeaguePacket StandingsOf(int board) {
  LeaguePacket p;
  p.league = "KPL";
  p.from = Board(board);
  p.month = MonthOf(2026, 3);
  p.sequence = 1000 + static_cast<uint64_t>(board);
  p.created = 1773576000;
  p.limits = BoardLimits{10, 0};
  p.boards = {{p.from, "Board number " + std::to_string(board)}};
  for (int i = 0; i < kPlayersPerBoard; ++i)
    p.rows.push_back({p.from, "PLAYER " + std::to_string(board) + " " + std::to_string(i),
                      FixedPoints::FromPoints(200 + (board * 7919 + i * 104729) % 5000), 1 + i % 31, 10 * (1 + i % 31)});
  // Best first, as a board sends them.
  std::sort(p.rows.begin(), p.rows.end(), LeagueOrder);
  return p;
}

std::string Standings(int board) { return EncodePacket(StandingsOf(board), Key()); }

// The signatures alone, over the bytes of 500 standings packets of 100 players each.
void Signatures() {
  constexpr int kPackets = 500;
  std::vector<std::string> bodies;
  size_t bytes = 0;
  for (int b = 0; b < kPackets; ++b) {
    // The bodies are encoded before the clock starts, so the loops below time signing and
    // verifying without the encoding.
    bodies.push_back(EncodeUnsigned(StandingsOf(b)));
    bytes += bodies.back().size();
  }
  std::vector<std::string> signatures(bodies.size());
  Samples sign, verify;
  // Added up over all runs, so it can reach 9 x 500 = 4500, not just 500.
  int bad = 0;
  for (int run = 0; run < kRuns; ++run) {
    double t0 = Now();
    for (size_t i = 0; i < bodies.size(); ++i) signatures[i] = Key().Sign(bodies[i]);
    double t1 = Now();
    // Checks the signatures made in this same run, so signing has to come first; t1 both ends the
    // signing time and starts the verifying time.
    for (size_t i = 0; i < bodies.size(); ++i) bad += VerifySignature(Key().Public(), bodies[i], signatures[i]) ? 0 : 1;
    double t2 = Now();
    sign.Add(t1 - t0);
    verify.Add(t2 - t1);
  }
  std::printf("\nEd25519 over %d packets of %d players (%zu bytes):\n", kPackets, kPlayersPerBoard, bytes);
  // Each sample covers all 500 packets: 0.025 s prints as 25.000 ms, which is 0.05 ms per packet.
  ReportSamples("  sign 500 packets", sign, 1e3, "ms");
  ReportSamples("  verify 500 packets", verify, 1e3, "ms");
  std::printf("  signatures that did not verify: %d\n", bad);
}

// Written whole and flushed to the disk, so that a cold read can drop its pages.
void WriteFile(const fs::path& p, const std::string& bytes) { ReplaceFile(p.string(), bytes); }

// Reads a file; cold: its pages are dropped from the page cache first (this file's only).
std::string ReadFile(const fs::path& p, bool cold) {
  int fd = open(p.c_str(), O_RDONLY);
  // A length of 0 means up to the end of the file.
  if (cold) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  struct stat st{};
  fstat(fd, &st);
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // A read may return fewer bytes than asked for, so the loop continues from where the last one
  // stopped.
  while (got < out.size()) {
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return out;
}

// The starting table for the hub's merge and the incoming table of the quiet run; its league and
// month are those StandingsOf puts in the packets.
LeaguePacket EmptyTable() {
  LeaguePacket t;
  t.kind = PacketKind::Table;
  t.league = "KPL";
  t.from = FtnAddress{21, 3, 100, 0};
  t.month = MonthOf(2026, 3);
  return t;
}

void HubAndMember(const fs::path& dir, int boards) {
  std::vector<fs::path> files;
  size_t bytes = 0;
  for (int b = 0; b < boards; ++b) {
    files.push_back(dir / ("kpl-" + std::to_string(b) + ".lgs"));
    std::string packet = Standings(b);
    bytes += packet.size();
    WriteFile(files.back(), packet);
  }
  Samples readWarm, readCold, merge;
  std::string table;
  for (int run = 0; run < kRuns; ++run) {
    double t0 = Now();
    for (const fs::path& f : files) (void)ReadFile(f, true);
    double t1 = Now();
    std::vector<std::string> packets;
    packets.reserve(files.size());
    for (const fs::path& f : files) packets.push_back(ReadFile(f, false));
    double t2 = Now();
    // The hub's work on them: verify and decode each, replace the board's rows, write the table.
    LeagueMerge m(EmptyTable());
    for (const std::string& p : packets) m.Apply(*DecodePacket(p, Key().Public()).packet);
    LeaguePacket t = m.Table();
    t.sequence = 1;
    table = EncodePacket(t, Key());
    double t3 = Now();
    readCold.Add(t1 - t0);
    readWarm.Add(t2 - t1);
    merge.Add(t3 - t2);
  }
  std::printf("\n%d boards x %d players (%zu bytes of packets, table of %zu bytes):\n", boards, kPlayersPerBoard,
              bytes, table.size());
  ReportSamples("  hub: read the packets from disk (pages dropped first)", readCold, 1e3, "ms");
  ReportSamples("  hub: read the packets (page cache)", readWarm, 1e3, "ms");
  ReportSamples("  hub: verify, decode, merge, encode the table", merge, 1e3, "ms");

  const fs::path tableFile = dir / "kpl-table.lgt";
  WriteFile(tableFile, table);
  Samples tReadCold, tReadWarm, import, keep;
  for (int run = 0; run < kRuns; ++run) {
    double t0 = Now();
    (void)ReadFile(tableFile, true);
    double t1 = Now();
    std::string got = ReadFile(tableFile, false);
    double t2 = Now();
    // The member's work: verify and decode, check every board's rows under its signature,
    // keep the table atomically, write both bulletins.
    DecodeResult d = DecodePacket(got, Key().Public());
    const CheckedTable checked = CheckTable(*d.packet, TableCheckKeys{});
    if (!checked.problems.empty()) std::printf("  a board's rows did not verify: %s\n", checked.problems[0].c_str());
    LeagueBulletins b = BuildLeagueBulletins(checked.table);
    double t3 = Now();
    WriteFileAtomically((dir / "KESTOVAN.LGT").string(), got);
    WriteFileAtomically((dir / "league.ans").string(), b.ansi);
    WriteFileAtomically((dir / "league.asc").string(), b.plain);
    double t4 = Now();
    tReadCold.Add(t1 - t0);
    tReadWarm.Add(t2 - t1);
    import.Add(t3 - t2);
    keep.Add(t4 - t3);
  }
  std::printf("  member: a table of %d players\n", boards * kPlayersPerBoard);
  ReportSamples("  member: read the table from disk (pages dropped first)", tReadCold, 1e3, "ms");
  ReportSamples("  member: read the table (page cache)", tReadWarm, 1e3, "ms");
  ReportSamples("  member: verify, decode, check each board's rows, build the bulletins", import, 1e3, "ms");
  ReportSamples("  member: write table and bulletins (temp, fsync, rename)", keep, 1e3, "ms");
  for (const fs::path& f : files) fs::remove(f);
}

// Two signs of a write: replacing a file by rename gives it another inode, while writing in place
// keeps the inode but moves the modification time.
struct FileMark {
  ino_t inode;
  timespec mtime;
};

std::map<std::string, FileMark> Marks(const fs::path& dir) {
  std::map<std::string, FileMark> out;
  // Subdirectories are recorded too, so a temporary file created and deleted inside one shows up
  // through that directory's own modification time.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st{};
    if (lstat(e.path().c_str(), &st) == 0) out[e.path().string()] = {st.st_ino, st.st_mtim};
  }
  return out;
}

void QuietRun(const fs::path& root) {
  const fs::path game = root / "quiet";
  fs::create_directories(game / "in");
  fs::create_directories(game / "out");
  const fs::path old = fs::current_path();
  fs::current_path(game);
  std::string error;
  WriteFileBytes("kpl.pem", Key().Pem(error));
  chmod("kpl.pem", 0600);
  WriteFileBytes("KESTOVAN.LGE", "league KPL\nkey kpl.pem\naddress 21:3/101\nboard Quiet BBS\nhub 21:3/100 " +
                                     Key().Public().Word() +
                                     "\noutbound out\ninbound in\nbulletin-asc league.asc\nbulletin-ans league.ans\n");
  ChampionRecord c;
  c.monthChampName = "No Champ";
  c.gameMonthDate = "03-01-2026";
  c.allTimeName = "Nobody";
  auto cb = c.Encode();
  WriteFileBytes("KESTOVAN.CHP", std::string(cb.begin(), cb.end()));
  std::string dat;
  for (int i = 0; i < 1000; ++i) {
    PlayerRecord r;
    r.name = "CALLER " + std::to_string(i);
    r.score = FixedPoints::FromPoints(200 + i);
    r.daysPlayed = 3;
    r.lastPlayed = "03-15-2026";
    r.dayMarks = std::string(31, 'O');
    auto b = r.Encode();
    dat.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  WriteFileBytes("KESTOVAN.DAT", dat);
  // The hub's table, as it would come in.
  LeaguePacket t = EmptyTable();
  t.sequence = 5;
  t.boards = {{FtnAddress{21, 3, 101, 0}, "Quiet BBS"}};
  WriteFileBytes("in/kpl-21-3-100.lgt", EncodePacket(t, Key()));

  LeagueClock clock;
  clock.year = 2026;
  clock.month = 3;
  clock.day = 15;
  clock.unixSeconds = 1773576000;
  auto quiet = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
  RunLeague(clock, quiet);  // takes the table, sends the standings
  const auto before = Marks(game);
  Samples runs;
  for (int i = 0; i < kRuns; ++i) {
    clock.unixSeconds += 60;
    double t0 = Now();
    RunLeague(clock, quiet);
    runs.Add(Now() - t0);
  }
  const auto after = Marks(game);
  int rewritten = 0;
  for (const auto& [path, mark] : before) {
    auto it = after.find(path);
    if (it == after.end() || it->second.inode != mark.inode || it->second.mtime.tv_sec != mark.mtime.tv_sec ||
        it->second.mtime.tv_nsec != mark.mtime.tv_nsec) {
      ++rewritten;
      std::printf("  changed: %s\n", path.c_str());
    }
  }
  for (const auto& [path, mark] : after)
    if (!before.count(path)) {
      ++rewritten;
      std::printf("  new: %s\n", path.c_str());
    }
  fs::current_path(old);
  std::printf("\nA member's league run with nothing new (1,000 players of its own, %zu files in its folders):\n",
              before.size());
  ReportSamples("  one run", runs, 1e3, "ms");
  std::printf("  files rewritten, added or removed over %d runs: %d\n", kRuns, rewritten);
}

}  // namespace
}  // namespace kv::bench

int main() {
  using namespace kv::bench;
  Banner("League: hub merge, member import, a run with nothing new, signatures");
  // The process id keeps two benchmarks running at the same time out of each other's files.
  const fs::path root = fs::temp_directory_path() / ("kv-league-bench-" + std::to_string(getpid()));
  fs::create_directories(root);
  for (int boards : {10, 100, 500}) HubAndMember(root, boards);
  QuietRun(root);
  Signatures();
  fs::remove_all(root);
  return 0;
}
