// The record files are little-endian DOS layouts and the league's packets text: whatever the
// machine's byte order, one play leaves the same bytes. scripts/test-arch.sh s390x runs the
// first test here with the build machine's build and with the big-endian one, on the same
// keys, compares what both left byte for byte, and runs the second test of each build on the
// other's files. Both are tests only where KV_BYTE_ORDER_DIR is set.
//   KV_BYTE_ORDER_DIR    where the first test leaves its files (the second: its own work)
//   KV_BYTE_ORDER_KEYS   a folder of keys to use (hub.pem, member.pem); else they are made
//   KV_BYTE_ORDER_OTHER  the other build's KV_BYTE_ORDER_DIR, for the second test
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "league/packet.h"
#include "league/signing.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/test_if_set.h"
#include "records/champion_record.h"
#include "records/player_record.h"
#include "tests/testing/door_process.h"
#include "tests/testing/piped_run.h"

namespace kv::e2e {
namespace {

constexpr int64_t kPoint = 10000;
const char* const kDatMarch = "KESTOVAN.DAT.march";

fs::path Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? fs::path(v) : fs::path();
}

// March's players, with numbers that fill every byte of their fields: a score below zero with
// points to four places, one of 15 digits, counts past one byte.
std::vector<DatRecord> MarchPlayers() {
  DatRecord a, b, c;
  a.name = "ALICE ANDERS";
  a.scoreRaw = 300 * kPoint + 1234;
  a.daysPlayed = 300;
  a.handsLeft = 7;
  a.handsPlayed = 2993;
  a.lastPlayed = "03-30-2026";
  a.dayMarks = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXO";
  b.name = "BOB BAKER";
  b.scoreRaw = -4567 * kPoint - 8901;
  b.daysPlayed = 2;
  b.handsPlayed = 20;
  b.lastPlayed = "03-02-2026";
  b.dayMarks = "XXOOOOOOOOOOOOOOOOOOOOOOOOOOOOO";
  c.name = "CAROL CHEN";
  c.scoreRaw = 999'999'999'000'000 + 12345;  // near the most a league packet carries
  c.daysPlayed = 31;
  c.handsPlayed = 310;
  c.lastPlayed = "03-31-2026";
  c.dayMarks = std::string(31, 'X');
  return {a, b, c};
}

std::string PublicWord(const fs::path& keyFile) {
  KeyResult k = LoadLeagueKey(keyFile.string());
  EXPECT_EQ(k.error, "") << keyFile;
  return k.key.Public().Word();
}

// The member's league settings in dir, with the keys of keys/ (made there when missing).
void WriteMemberLeague(GameDir& dir, const fs::path& keys) {
  for (const char* name : {"hub.pem", "member.pem"}) {
    if (fs::exists(keys / name)) continue;
    PipedRun run = RunPiped(dir, {.args = {"LEAGUE", "KEYGEN", (keys / name).string()}});
    ASSERT_TRUE(run.status.Exited(0)) << run.out << run.err;
  }
  fs::create_directories(dir.Root() / "in");
  fs::create_directories(dir.Root() / "out");
  dir.WriteFile("KESTOVAN.LGE", "league        KPL\nkey           " + (keys / "member.pem").string() +
                                    "\naddress       21:3/101\nboard         Lighthouse BBS\n"
                                    "outbound      " + (dir.Root() / "out").string() + "\n"
                                    "inbound       " + (dir.Root() / "in").string() + "\n"
                                    "hub           21:3/100 " + PublicWord(keys / "hub.pem") + "\n");
}

// The packets the league run left for the hub, by name.
std::map<std::string, std::string> Staged(const GameDir& dir) {
  std::map<std::string, std::string> out;
  const fs::path folder = dir.File("KESTOVAN.LGO/21-3-100");
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = FileBytes(e.path());
  return out;
}

// The league run on a clock that stands still, so that the packet's time is the same on
// every machine however long the run takes.
PipedRun LeagueRun(const GameDir& dir, const std::string& when) {
  return RunPiped(dir, {.args = {"LEAGUE"},
                        .env = {{"LD_PRELOAD", FakeTimeLibrary()}, {"FAKETIME", when},
                                {"FAKETIME_DONT_RESET", "1"}, {"FAKETIME_NO_CACHE", "1"}},
                        .timeout = Scaled(Timeout(60000))});
}

class GameFor : public GameDir {
 public:
  GameFor() {
    fs::remove(File("KESTOVAN.ANS"));
    fs::remove(File("KESTOVAN.ASC"));
    WriteConfig();
    WriteDoorSys();
  }
};

// The last visit of March and a league run (March's standings go to the hub), the first visit
// of April (the rollover: the champion file crowns March's best) and the next league run
// (March's closing standings and April's).
void OnePlayLeavesItsFiles() {
  ASSERT_FALSE(FakeTimeLibrary().empty()) << "libfaketime is needed";
  const fs::path out = Env("KV_BYTE_ORDER_DIR");
  fs::create_directories(out);
  const fs::path keys = Env("KV_BYTE_ORDER_KEYS").empty() ? out : Env("KV_BYTE_ORDER_KEYS");
  GameFor dir;
  ASSERT_NO_FATAL_FAILURE(WriteMemberLeague(dir, keys));
  ChpRecord march;
  march.monthChampName = "FEBRUARY BEST";
  march.monthChampScoreRaw = 900 * kPoint;
  march.gameMonthDate = "03-01-2026";
  march.allTimeName = "EVER BEST";
  march.allTimeScoreRaw = -5 * kPoint;
  march.lastCheckDay = 30;
  dir.WriteChp(march);
  dir.WriteDat(MarchPlayers());
  {
    DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = "@2026-03-31 21:00:00 x10"});
    ASSERT_TRUE(VisitTheTableAndQuit(door));
  }
  fs::copy_file(dir.File("KESTOVAN.DAT"), out / kDatMarch, fs::copy_options::overwrite_existing);
  PipedRun marchRun = LeagueRun(dir, "2026-03-31 22:00:00");
  ASSERT_TRUE(marchRun.status.Exited(0)) << marchRun.out << marchRun.err;
  const auto marchPackets = Staged(dir);
  ASSERT_FALSE(marchPackets.empty()) << marchRun.out << marchRun.err;
  {
    DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = "@2026-04-01 09:00:00 x10"});
    ASSERT_TRUE(VisitTheTableAndQuit(door));
  }
  // The game directory as the league run finds it, for the other machine's program.
  fs::remove_all(out / "game");
  fs::copy(dir.Path(), out / "game", fs::copy_options::recursive);
  PipedRun run = LeagueRun(dir, "2026-04-01 09:30:00");
  ASSERT_TRUE(run.status.Exited(0)) << run.out << run.err;
  const auto staged = Staged(dir);
  ASSERT_FALSE(staged.empty()) << run.out << run.err;
  fs::remove_all(out / "packets");
  fs::remove_all(out / "packets-march");
  fs::create_directories(out / "packets");
  fs::create_directories(out / "packets-march");
  for (const auto& [name, bytes] : staged) dir.WriteFile(out / "packets" / name, bytes);
  for (const auto& [name, bytes] : marchPackets) dir.WriteFile(out / "packets-march" / name, bytes);
  for (const char* name : {"KESTOVAN.DAT", "KESTOVAN.CHP"}) {
    fs::copy_file(dir.File(name), out / name, fs::copy_options::overwrite_existing);
  }
}

// What the other machine's program wrote, read here: the records hold March's players and
// April's caller, the champion file March's best, the packets verify under the member's key
// and carry March's scores; and this machine's league run, on the other's game directory,
// writes the other's packets byte for byte.
void ReadsTheOtherMachinesFiles() {
  const fs::path other = Env("KV_BYTE_ORDER_OTHER");
  const fs::path keys = Env("KV_BYTE_ORDER_KEYS").empty() ? other : Env("KV_BYTE_ORDER_KEYS");
  ASSERT_FALSE(other.empty()) << "KV_BYTE_ORDER_OTHER names the other build's files";

  const std::string marchDat = FileBytes(other / kDatMarch);
  ASSERT_EQ(marchDat.size(), 4 * PlayerRecord::kSize);
  const std::vector<DatRecord> players = MarchPlayers();
  for (size_t i = 0; i < players.size(); ++i) {
    const PlayerRecord r = PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(marchDat.data()) + i * 87);
    EXPECT_EQ(r.score.raw, players[i].scoreRaw) << players[i].name;
    EXPECT_EQ(r.daysPlayed, players[i].daysPlayed) << players[i].name;
    EXPECT_EQ(r.handsPlayed, players[i].handsPlayed) << players[i].name;
  }
  const std::string april = FileBytes(other / "KESTOVAN.DAT");
  ASSERT_EQ(april.size(), PlayerRecord::kSize);
  const PlayerRecord john = PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(april.data()));
  EXPECT_EQ(john.score.raw, 200 * kPoint);
  EXPECT_EQ(john.daysPlayed, 1);
  const std::string chpBytes = FileBytes(other / "KESTOVAN.CHP");
  ASSERT_EQ(chpBytes.size(), ChampionRecord::kSize);
  const ChampionRecord chp = ChampionRecord::Decode(reinterpret_cast<const uint8_t*>(chpBytes.data()));
  EXPECT_EQ(chp.monthChampScore.raw, players[2].scoreRaw);
  EXPECT_EQ(chp.lastCheckDay, 1);

  KeyResult member = LoadLeagueKey((keys / "member.pem").string());
  ASSERT_EQ(member.error, "");
  auto packetsIn = [](const fs::path& folder) {
    std::map<std::string, std::string> packets;
    for (const auto& e : fs::directory_iterator(folder)) packets[e.path().filename().string()] = FileBytes(e.path());
    return packets;
  };
  const auto packets = packetsIn(other / "packets");
  ASSERT_FALSE(packets.empty());
  // Every score of March's players, from March's standings or the closing ones.
  std::map<std::string, int64_t> scores;
  for (const auto& [name, bytes] : packetsIn(other / "packets-march")) {
    DecodeResult d = DecodePacket(bytes, member.key.Public());
    ASSERT_TRUE(d.packet.has_value()) << name << ": " << d.error;
    for (const LeagueRow& row : d.packet->rows) scores[row.name] = row.score.raw;
  }
  for (const auto& [name, bytes] : packets) {
    DecodeResult d = DecodePacket(bytes, member.key.Public());
    ASSERT_TRUE(d.packet.has_value()) << name << ": " << d.error;
    for (const LeagueRow& row : d.packet->closingRows) EXPECT_EQ(scores[row.name], row.score.raw) << row.name;
  }
  for (const DatRecord& p : players) {
    if (scores.count(p.name)) {
      EXPECT_EQ(scores[p.name], p.scoreRaw) << p.name;
    }
  }
  EXPECT_EQ(scores["BOB BAKER"], players[1].scoreRaw);

  GameDir dir(GameDir::Install::No);
  fs::copy(other / "game", dir.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_NO_FATAL_FAILURE(WriteMemberLeague(dir, keys));
  PipedRun run = LeagueRun(dir, "2026-04-01 09:30:00");
  ASSERT_TRUE(run.status.Exited(0)) << run.out << run.err;
  const auto staged = Staged(dir);
  ASSERT_FALSE(staged.empty()) << run.out << run.err;
  for (const auto& [name, bytes] : staged) {
    ASSERT_TRUE(packets.count(name)) << name;
    EXPECT_EQ(bytes, packets.at(name)) << name;
  }
}

[[maybe_unused]] const bool kWrites = RegisterTestIfSet("KV_BYTE_ORDER_DIR", "ByteOrderE2eTest", "OnePlayLeavesItsFiles",
                                                        OnePlayLeavesItsFiles, __FILE__, __LINE__);
[[maybe_unused]] const bool kReads = RegisterTestIfSet("KV_BYTE_ORDER_OTHER", "ByteOrderE2eTest",
                                                       "ReadsTheOtherMachinesFiles", ReadsTheOtherMachinesFiles,
                                                       __FILE__, __LINE__);

}  // namespace
}  // namespace kv::e2e
