#include "league/league_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "league/packet.h"
#include "league/signing.h"
#include "league/standings.h"
#include "league/testing/league_test.h"
#include "records/rollover_lock.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A game directory of a league board as the current folder, with one player of March.
class LeagueRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder. A
    // folder left under the same id by a killed test is cleared first.
    root_ = fs::path(::testing::TempDir()) / ("league-run-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "in");
    fs::create_directories(root_ / "out");
    old_ = fs::current_path();
    // The league run opens its own files by bare name, so the scratch folder has to be the current
    // one before anything is written or run.
    fs::current_path(root_);
    ChampionRecord c;
    c.monthChampName = "No Champ";
    c.allTimeName = "Nobody";
    c.lastCheckDay = 15;
    WriteMarchChampion(c);
    WriteMarchPlayers({{"JOHN SMITH", 250}});
  }
  // Steps out of the folder before deleting it, so that the process never stands in a directory
  // that is gone.
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(root_);
  }

  // This board as the hub (21:3/100) or as its member 21:3/101, each with its own key.
  void Settings(bool hub) {
    std::string error;
    const SigningKey& own = hub ? hubKey_ : memberKey_;
    WriteBytes(root_ / "own.pem", own.Pem(error));
    // The mode that KEYGEN gives a key file, set here whatever the umask of the test process made
    // of it.
    chmod((root_ / "own.pem").c_str(), 0600);
    std::string s = "league KPL\nkey " + (root_ / "own.pem").string() + "\nboard Test Board\n" +
                    "outbound " + (root_ / "out").string() + "\ninbound " + (root_ / "in").string() + "\n";
    // Each side knows the other by its public word alone. The files are written from the keys as
    // they are now, so a test that replaces a key must call Settings() again before the next run
    // sees it.
    s += hub ? "address 21:3/100\nmember 21:3/101 " + memberKey_.Public().Word() + "\n"
             : "address 21:3/101\nhub 21:3/100 " + hubKey_.Public().Word() + "\n";
    WriteBytes("KESTOVAN.LGE", s);
  }

  // Year and month stay March 2026; just the day and the hour move the clock. Run() gives
  // 1773576000 + 0 + 12 * 3600 = 1773619200 seconds, and Run(15, 13) is 3600 more. The report is
  // cleared first, so a test sees the messages of its latest run alone.
  int Run(int day = 15, int hour = 12) {
    LeagueClock c;
    c.year = 2026;
    c.month = 3;
    c.day = day;
    c.unixSeconds = 1773576000 + (day - 15) * 86400 + hour * 3600;
    report_.clear();
    return RunLeague(
        c, [this](const std::string& t) { report_ += t + "\n"; },
        [this](const LeaguePacket& table, bool changed) { tables_.push_back({table.sequence, changed}); });
  }

  // The hub's table of March, sequence 77, with its one player (signed by the hub's key).
  LeaguePacket HubTable() const {
    LeaguePacket t;
    t.kind = PacketKind::Table;
    t.league = "KPL";
    t.from = *ParseFtnAddress("21:3/100");
    t.month = MonthOf(2026, 3);
    t.sequence = 77;
    t.boards = {{t.from, "Hub"}};
    t.rows = {{t.from, "HUB ONE", FixedPoints::FromPoints(5), 1, 1}};
    SignBoardsRows(t, [this](const FtnAddress&) -> const SigningKey& { return hubKey_; });
    return t;
  }
  std::string MemberPacket(uint64_t sequence, const char* player, LeagueMonth month = MonthOf(2026, 3)) {
    LeaguePacket p;
    p.league = "KPL";
    p.from = *ParseFtnAddress("21:3/101");
    p.month = month;
    p.sequence = sequence;
    p.created = 1;
    p.limits = BoardLimits{10, 0};
    p.boards = {{p.from, "Member"}};
    p.rows = {{p.from, player, FixedPoints::FromPoints(100), 1, 10}};
    return EncodePacket(p, memberKey_);
  }

  // Made anew for each test, as gtest builds a fresh fixture each time, and kept over all the runs
  // within it.
  SigningKey hubKey_ = NewKey(), memberKey_ = NewKey();
  fs::path root_, old_;
  std::string report_;
  std::vector<std::pair<uint64_t, bool>> tables_;  // what the run told of: sequence, changed
};

TEST_F(LeagueRunTest, AMemberSendsItsStandingsOnceAndAgainOnlyWhenTheyChange) {
  Settings(false);
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  const fs::path folder = root_ / "KESTOVAN.LGO" / "21-3-100";
  ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  const fs::path staged = fs::directory_iterator(folder)->path();
  EXPECT_EQ(staged.filename().string().rfind("kpl-21-3-101-2026-03-", 0), 0u) << staged;
  // The flow file is named after the hub's net and node in hex, four digits each: net 3 is 0003
  // and node 100 is 0064. The leading ^ tells the mailer to delete the packet once it is sent.
  EXPECT_EQ(FileBytes(root_ / "out" / "00030064.flo"), "^" + staged.string() + "\n");
  const std::string first = FileBytes(staged);
  // Scores travel in ten-thousandths of a point: 250 points are written as 2500000.
  EXPECT_THAT(first, HasSubstr("player 21:3/101 2500000 2 14 JOHN%20SMITH\n"));  // one full day of 10, then 4
  EXPECT_EQ(report_, "");

  // Times are compared, not contents: a file rewritten with the same bytes would pass a comparison
  // of contents, yet the second run must not write at all.
  const auto stateTime = fs::last_write_time("KESTOVAN.LGS");
  const auto stagedTime = fs::last_write_time(staged);
  ASSERT_EQ(Run(15, 13), kLeagueOk);
  EXPECT_EQ(fs::last_write_time("KESTOVAN.LGS"), stateTime);
  EXPECT_EQ(fs::last_write_time(staged), stagedTime);

  // Changed and not sent yet: the newer packet, under a name of its own, replaces the older
  // one in the list and on the disk.
  WriteMarchPlayers({{"JOHN SMITH", 260}});
  ASSERT_EQ(Run(15, 14), kLeagueOk);
  ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  const fs::path newer = fs::directory_iterator(folder)->path();
  EXPECT_NE(newer, staged);
  const std::string second = FileBytes(newer);
  EXPECT_THAT(second, HasSubstr("player 21:3/101 2600000"));
  // The newer packet needs the higher sequence, or a hub that had already taken the first would
  // refuse it as an old copy.
  EXPECT_GT(DecodePacket(second, memberKey_.Public()).packet->sequence,
            DecodePacket(first, memberKey_.Public()).packet->sequence);
  EXPECT_THAT(second, HasSubstr("\nlimits 10 0\n"));
  EXPECT_EQ(FileBytes(root_ / "out" / "00030064.flo"), "^" + newer.string() + "\n");
}

// Lines 12 and 13 of KESTOVAN.CFG as the game reads them (its own parser), for the limits
// that standings carry.
TEST_F(LeagueRunTest, TheBoardsLimitsAreReadAsTheGameReadsThem) {
  // Halves go to the even neighbour: 13.5 becomes 14 but 2.5 becomes 2. Exponents and blanks
  // around the number are read, so 1.5E1 is 15. A word in place of the hands gives 10, and values
  // out of range are brought to the nearest bound: -2 to 0, 99 hands to 30, 40 extra to 31.
  const struct {
    const char* hands;
    const char* extra;
    BoardLimits limits;
  } cases[] = {
      {"13.5", "3", {14, 3}}, {"1.5E1", "0", {15, 0}}, {" 12 ", "2.5", {12, 2}},
      {"abc", "-2", {10, 0}}, {"99", "40", {30, 31}},
  };
  for (const auto& c : cases) {
    std::string cfg;
    // The two settings are found by their position alone, so the lines before them have to be
    // there, with filler as their text.
    for (int line = 1; line <= 14; ++line)
      cfg += std::string(line == 12 ? c.hands : line == 13 ? c.extra : line == 14 ? "31" : "x") + "\r\n";
    WriteBytes("KESTOVAN.CFG", cfg);
    EXPECT_EQ(ConfiguredLimits(), c.limits) << c.hands << " / " << c.extra;
  }
  WriteBytes("KESTOVAN.CFG", "1\n2\n");
  EXPECT_EQ(ConfiguredLimits(), BoardLimits{});
}

// Names a packet cannot tell apart ("J\x94RG" and "J\x81RG" both read "J?RG") would have
// the hub refuse the board's standings for a name given twice: only the better is sent.
TEST_F(LeagueRunTest, RecordsWhoseNamesReadTheSameAreSentOnceWithTheBetterScore) {
  Settings(false);
  WriteMarchPlayers({{"J\x94RG", 210}, {"J\x81RG", 240}, {"ANN", 220}});
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  const fs::path staged = fs::directory_iterator(root_ / "KESTOVAN.LGO" / "21-3-100")->path();
  // The member signs what it sends, so its own public key is the one that opens the packet.
  DecodeResult d = DecodePacket(FileBytes(staged), memberKey_.Public());
  ASSERT_TRUE(d.packet) << d.error;
  // Three records become two rows: 240 stands for both names that read J?RG, and the 210 is
  // dropped.
  ASSERT_EQ(d.packet->rows.size(), 2u);
  EXPECT_EQ(d.packet->rows[0].name, "J?RG");
  EXPECT_EQ(d.packet->rows[0].score, FixedPoints::FromPoints(240));
  EXPECT_EQ(d.packet->rows[1].name, "ANN");
}

TEST_F(LeagueRunTest, ASecondRunAtTheSameTimeLeavesTheWorkToTheFirst) {
  Settings(false);
  // Held through a second LockFile in this same process, so the test also needs a lock that
  // belongs to the open file: one owned by the process would not keep the run out. The pointer
  // lets the lock go in the middle of the test.
  auto first = std::make_unique<LockFile>("KESTOVAN.LGK");
  ASSERT_TRUE(first->TryLock(kLeagueRunLockByte));
  // Finding another run at work counts as done, so a scheduler sees no failure.
  EXPECT_EQ(Run(), kLeagueOk);
  EXPECT_THAT(report_, HasSubstr("another league run is at work in this folder"));
  EXPECT_FALSE(fs::exists(root_ / "out" / "00030064.flo"));
  first.reset();
  EXPECT_EQ(Run(), kLeagueOk);
  EXPECT_TRUE(fs::exists(root_ / "out" / "00030064.flo"));
}

TEST_F(LeagueRunTest, ABusyHubOutboundIsSkippedAndCaughtUpOnTheNextRun) {
  Settings(false);
  // The busy file has the same hex name as the flow file it guards. The process id in it is this
  // test's own, and so that of a live process.
  WriteBytes(root_ / "out" / "00030064.bsy", std::to_string(getpid()) + "\n");  // a mailer at work
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  EXPECT_THAT(report_, HasSubstr("21:3/100 is busy (" + (root_ / "out" / "00030064.bsy").string() + ")"));
  EXPECT_FALSE(fs::exists(root_ / "out" / "00030064.flo"));
  fs::remove(root_ / "out" / "00030064.bsy");
  // The standings have not changed since the first run, so they go out now only if the skipped
  // send was not recorded as made.
  ASSERT_EQ(Run(15, 13), kLeagueOk);
  EXPECT_TRUE(fs::exists(root_ / "out" / "00030064.flo"));
}

TEST_F(LeagueRunTest, TheHubTakesAPacketOnceAndRefusesTheSameAgain) {
  Settings(true);
  WriteBytes(root_ / "in" / "kpl-21-3-101-2026-03.lgs", MemberPacket(5000, "MEMBER ONE"));
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  const std::string table = FileBytes("KESTOVAN.LGT");
  EXPECT_THAT(table, HasSubstr("MEMBER%20ONE"));
  EXPECT_THAT(table, HasSubstr("JOHN%20SMITH"));
  EXPECT_FALSE(fs::exists(root_ / "in" / "kpl-21-3-101-2026-03.lgs"));
  // Node 101 is 0065 in hex: the table goes to the member, not to the hub's own address.
  EXPECT_TRUE(fs::exists(root_ / "out" / "00030065.flo"));

  // The very same packet once more. An equal sequence is refused like a lower one: 5000 is not
  // newer than 5000.
  WriteBytes(root_ / "in" / "kpl-21-3-101-2026-03.lgs", MemberPacket(5000, "MEMBER ONE"));
  ASSERT_EQ(Run(15, 13), kLeagueOk);
  EXPECT_THAT(report_, HasSubstr("refused kpl-21-3-101-2026-03.lgs (moved to KESTOVAN.REJ/kpl-21-3-101-2026-03.lgs): "
                                 "sequence 5000 from 21:3/101 is not newer than 5000 (a replay or an old copy)"));
  EXPECT_EQ(FileBytes("KESTOVAN.LGT"), table);
  // A second refused copy of the same name is kept beside the first.
  WriteBytes(root_ / "in" / "kpl-21-3-101-2026-03.lgs", MemberPacket(4000, "OLDER"));
  ASSERT_EQ(Run(15, 14), kLeagueOk);
  // The first refused copy already has the plain name in the reject folder, so this one gets .1
  // added and neither is lost.
  EXPECT_TRUE(fs::exists(root_ / "KESTOVAN.REJ" / "kpl-21-3-101-2026-03.lgs.1"));
  EXPECT_EQ(FileBytes("KESTOVAN.LGT"), table);
}

TEST_F(LeagueRunTest, StandingsOfTheNextMonthWaitForTheHubsClockAndLaterOnesAreRefused) {
  Settings(true);
  // One month ahead of the hub's March, so the packet stays in the inbound until April is the
  // hub's month too. The 2027 packet below is a year ahead and is moved out at once.
  WriteBytes(root_ / "in" / "kpl-april.lgs", MemberPacket(5000, "EARLY", MonthOf(2026, 4)));
  WriteBytes(root_ / "in" / "kpl-2027.lgs", MemberPacket(5001, "WRONG CLOCK", MonthOf(2027, 3)));
  ASSERT_EQ(Run(), kLeagueOk);
  EXPECT_TRUE(fs::exists(root_ / "in" / "kpl-april.lgs"));
  EXPECT_THAT(report_, HasSubstr("refused kpl-2027.lgs"));
  EXPECT_THAT(report_, HasSubstr("standings of 2027-03, ahead of the hub's month 2026-03 (a clock is wrong)"));
  EXPECT_THAT(FileBytes("KESTOVAN.LGT"), HasSubstr("month 2026-03\n"));
  EXPECT_THAT(FileBytes("KESTOVAN.LGT"), ::testing::Not(HasSubstr("EARLY")));
}

TEST_F(LeagueRunTest, FilesTheMailerIsStillReceivingAreLeftAlone) {
  Settings(true);
  const std::string packet = MemberPacket(5000, "MEMBER ONE");
  // A packet cut off at 40 bytes would be refused if it were read. The empty report and the absent
  // reject folder below show that names with these endings are passed over before their contents
  // count.
  WriteBytes(root_ / "in" / "kpl-21-3-101-2026-03.lgs.hr", packet.substr(0, 40));
  WriteBytes(root_ / "in" / "0badf00d.dt", packet.substr(0, 40));
  ASSERT_EQ(Run(), kLeagueOk);
  EXPECT_EQ(report_, "");
  EXPECT_TRUE(fs::exists(root_ / "in" / "kpl-21-3-101-2026-03.lgs.hr"));
  EXPECT_TRUE(fs::exists(root_ / "in" / "0badf00d.dt"));
  EXPECT_FALSE(fs::exists(root_ / "KESTOVAN.REJ"));
}

TEST_F(LeagueRunTest, ADamagedTableStopsTheHubAndIsLeftAsItIs) {
  Settings(true);
  ASSERT_EQ(Run(), kLeagueOk);
  std::string table = FileBytes("KESTOVAN.LGT");
  // Flips one bit in the middle: the length stays the same, and the signature no longer fits the
  // text.
  table[table.size() / 2] ^= 1;
  WriteBytes("KESTOVAN.LGT", table);
  WriteBytes(root_ / "in" / "kpl-21-3-101-2026-03.lgs", MemberPacket(5000, "MEMBER ONE"));
  // The error is thrown before CloseRun(), which is what takes packets out of the inbound; that is
  // why the member's packet is still there below.
  EXPECT_EQ(Run(15, 13), kLeagueFailed);
  EXPECT_THAT(report_, HasSubstr("KESTOVAN.LGT cannot be used (bad signature"));
  EXPECT_EQ(FileBytes("KESTOVAN.LGT"), table);
  EXPECT_TRUE(fs::exists(root_ / "in" / "kpl-21-3-101-2026-03.lgs"));  // kept for the next run
}

TEST_F(LeagueRunTest, AHubWithANewKeyTakesItsTableOnceItsSignatureIsRemoved) {
  Settings(true);
  WriteMarchPlayers({{"KEPT PLAYER", 300}});
  ASSERT_EQ(Run(), kLeagueOk);
  hubKey_ = NewKey();
  Settings(true);
  EXPECT_EQ(Run(15, 13), kLeagueFailed);
  EXPECT_THAT(report_, HasSubstr("KESTOVAN.LGT cannot be used (signed with another key of this board (a key change?): "
                                 "key number "));
  EXPECT_THAT(report_, HasSubstr("); it was left as it is (after a new key of this hub: remove the table's last line, "
                                 "its signature, and the next run signs it anew)"));
  std::string table = FileBytes("KESTOVAN.LGT");
  table.erase(table.rfind("signature "));
  WriteBytes("KESTOVAN.LGT", table);
  ASSERT_EQ(Run(15, 14), kLeagueOk) << report_;
  EXPECT_THAT(report_, HasSubstr("KESTOVAN.LGT has no signature: taken as this hub's own, signed anew"));
  DecodeResult d = DecodePacket(FileBytes("KESTOVAN.LGT"), hubKey_.Public());
  ASSERT_TRUE(d.packet) << d.error;
  EXPECT_EQ(d.packet->rows.at(0).name, "KEPT PLAYER");
}

TEST_F(LeagueRunTest, AMemberTakesOnlyTheHubsTable) {
  Settings(false);
  LeaguePacket t = HubTable();
  const std::string taken = EncodePacket(t, hubKey_);
  WriteBytes(root_ / "in" / "kpl-21-3-100.lgt", taken);
  // The hub's name, another board's key.
  t.rows[0].name = "FORGED";
  WriteBytes(root_ / "in" / "kpl-21-3-100-forged.lgt", EncodePacket(t, memberKey_));
  t.from = *ParseFtnAddress("21:3/102");
  WriteBytes(root_ / "in" / "kpl-21-3-102.lgt", EncodePacket(t, hubKey_));
  ASSERT_EQ(Run(), kLeagueOk);
  EXPECT_EQ(FileBytes("KESTOVAN.LGT"), taken);  // the very bytes verified
  EXPECT_THAT(report_, HasSubstr("refused kpl-21-3-102.lgt"));
  EXPECT_THAT(report_, HasSubstr("from 21:3/102, not from the hub 21:3/100"));
  EXPECT_THAT(report_, HasSubstr("refused kpl-21-3-100-forged.lgt (moved to KESTOVAN.REJ/kpl-21-3-100-forged.lgt): "
                                 "signed with another key of this board (a key change?)"));
}

// The web files hear of the table wherever the bulletins are written, with or without
// bulletins set: a new table as changed, the held one on a run with nothing new as not.
TEST_F(LeagueRunTest, TheTableIsToldWhereverTheBulletinsAreWritten) {
  Settings(false);
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  EXPECT_TRUE(tables_.empty());  // no table yet
  LeaguePacket t = HubTable();
  WriteBytes(root_ / "in" / "kpl-21-3-100.lgt", EncodePacket(t, hubKey_));
  ASSERT_EQ(Run(15, 13), kLeagueOk) << report_;
  ASSERT_EQ(Run(15, 14), kLeagueOk) << report_;
  // Run() does not clear tables_, so the list covers all three runs: nothing from the first, then
  // one entry from each of the others.
  EXPECT_EQ(tables_, (std::vector<std::pair<uint64_t, bool>>{{77, true}, {77, false}}));
}

// A sequence number far in the future would make every later packet of its sender look
// old: more than a day ahead of the receiver's clock, it is refused; one that an earlier
// version took is forgotten.
TEST_F(LeagueRunTest, ASequenceMoreThanADayAheadIsRefusedAndTheNextRealPacketTaken) {
  Settings(true);
  // Sequences are measured against the clock in milliseconds: 1773619200 seconds become
  // 1773619200000. A day is 86,400,000 of them.
  const uint64_t now = 1773576000ULL * 1000 + 12 * 3600 * 1000ULL;  // Run()'s clock
  WriteBytes(root_ / "in" / "kpl-a.lgs", MemberPacket(UINT64_MAX, "LOCKOUT"));
  // One past the limit, while kpl-c below lies exactly on it and is taken: the limit itself is
  // still allowed.
  WriteBytes(root_ / "in" / "kpl-b.lgs", MemberPacket(now + 86'400'001, "TOMORROW AND A BIT"));
  ASSERT_EQ(Run(), kLeagueOk);
  EXPECT_THAT(report_, HasSubstr("refused kpl-a.lgs (moved to KESTOVAN.REJ/kpl-a.lgs): sequence 18446744073709551615 "
                                 "from 21:3/101 is more than a day ahead of this board's clock (at most " +
                                 std::to_string(now + 86'400'000) + ")"));
  EXPECT_THAT(report_, HasSubstr("refused kpl-b.lgs"));
  WriteBytes(root_ / "in" / "kpl-c.lgs", MemberPacket(now + 86'400'000, "A DAY AHEAD"));
  ASSERT_EQ(Run(), kLeagueOk);
  EXPECT_THAT(FileBytes("KESTOVAN.LGT"), HasSubstr("A%20DAY%20AHEAD"));

  // A state of an earlier version that took a sequence past the limit.
  std::string state = FileBytes("KESTOVAN.LGS");
  // Replaces everything from the member's entry to the end of the state, so the edited entry
  // becomes its last line.
  state.replace(state.find("seen 21:3/101 "), std::string::npos, "seen 21:3/101 18446744073709551615\n");
  WriteBytes("KESTOVAN.LGS", state);
  // Lower than the day-ahead sequence taken before, so it gets in only because the run forgets the
  // number that the state holds for this sender.
  WriteBytes(root_ / "in" / "kpl-d.lgs", MemberPacket(now + 1, "REAL AGAIN"));
  ASSERT_EQ(Run(15, 13), kLeagueOk);
  EXPECT_THAT(report_, HasSubstr("forgot sequence 18446744073709551615 of 21:3/101: more than a day ahead"));
  EXPECT_THAT(FileBytes("KESTOVAN.LGT"), HasSubstr("REAL%20AGAIN"));
}

TEST_F(LeagueRunTest, StandingsPlayCannotGiveAreRefusedNamingTheRuleAndThePlayer) {
  Settings(true);
  LeaguePacket p = *DecodePacket(MemberPacket(5000, "HONEST"), memberKey_.Public()).packet;
  p.rows.insert(p.rows.begin(), {p.from, "RICH", FixedPoints::FromPoints(100'000'000'000LL), 1, 10});
  WriteBytes(root_ / "in" / "kpl-rich.lgs", EncodePacket(p, memberKey_));
  ASSERT_EQ(Run(), kLeagueOk);
  EXPECT_THAT(report_, HasSubstr("refused kpl-rich.lgs (moved to KESTOVAN.REJ/kpl-rich.lgs): standings that play "
                                 "cannot give: score: 100,000,000,000 points after 10 hands, more than play allows"));
  EXPECT_THAT(report_, HasSubstr("(player RICH)"));
  EXPECT_THAT(FileBytes("KESTOVAN.LGT"), Not(HasSubstr("HONEST")));
  // The hub's own records go the same way: an edited score is left out.
  WriteMarchPlayers({{"JOHN SMITH", 250}, {"EDITED", -5}});
  ASSERT_EQ(Run(15, 13), kLeagueOk);
  EXPECT_THAT(report_, HasSubstr("this board's own standings of 2026-03 were left out, play cannot give them: score: "
                                 "a negative score, -5 points (player EDITED)"));
}

// The rules bound play by the limits the hub holds: its own KESTOVAN.CFG lines 12 and 13, or
// the member line's; standings that declare others are refused naming both.
TEST_F(LeagueRunTest, StandingsUnderOtherLimitsThanTheHubHoldsAreRefusedNamingBoth) {
  Settings(true);
  LeaguePacket p = *DecodePacket(MemberPacket(5000, "GREEDY"), memberKey_.Public()).packet;
  p.limits = BoardLimits{30, 0};
  p.rows = {{p.from, "GREEDY", FixedPoints::FromPoints(100), 1, 30}};
  WriteBytes(root_ / "in" / "kpl-greedy.lgs", EncodePacket(p, memberKey_));
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  EXPECT_THAT(report_, HasSubstr("refused kpl-greedy.lgs (moved to KESTOVAN.REJ/kpl-greedy.lgs): standings under "
                                 "limits 30 0 (30 hands a day, 0 extra days a day), and the hub holds limits 10 0 "
                                 "(10 hands a day, 0 extra days a day) for 21:3/101 (the hub's own KESTOVAN.CFG "
                                 "lines 12 and 13)"));
  EXPECT_THAT(FileBytes("KESTOVAN.LGT"), Not(HasSubstr("GREEDY")));
  // A member line naming the member's limits: they hold for it instead.
  std::string settings = FileBytes("KESTOVAN.LGE");
  settings.replace(settings.find(memberKey_.Public().Word()), 44, memberKey_.Public().Word() + " limits 30 0");
  WriteBytes("KESTOVAN.LGE", settings);
  p.sequence = 5001;
  WriteBytes(root_ / "in" / "kpl-greedy.lgs", EncodePacket(p, memberKey_));
  ASSERT_EQ(Run(15, 13), kLeagueOk) << report_;
  EXPECT_THAT(FileBytes("KESTOVAN.LGT"), HasSubstr("GREEDY"));
  p.sequence = 5002;
  p.limits = BoardLimits{10, 0};
  p.rows[0].hands = 10;
  WriteBytes(root_ / "in" / "kpl-greedy.lgs", EncodePacket(p, memberKey_));
  ASSERT_EQ(Run(15, 14), kLeagueOk) << report_;
  EXPECT_THAT(report_, HasSubstr("and the hub holds limits 30 0 (30 hands a day, 0 extra days a day) for 21:3/101 "
                                 "(its member line)"));
}

// A board changing its key: the hub takes the old and the new one while both are on the
// member line (the signature's key number says which), and only the listed ones after.
TEST_F(LeagueRunTest, DuringAKeyChangeTheHubTakesTheOldAndTheNewKey) {
  Settings(true);
  SigningKey next = NewKey();
  std::string settings = FileBytes("KESTOVAN.LGE");
  const std::string both = next.Public().Word() + " " + memberKey_.Public().Word();
  settings.replace(settings.find(memberKey_.Public().Word()), 44, both);
  WriteBytes("KESTOVAN.LGE", settings);
  WriteBytes(root_ / "in" / "kpl-old.lgs", MemberPacket(5000, "OLD KEY"));
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  EXPECT_THAT(FileBytes("KESTOVAN.LGT"), HasSubstr("OLD%20KEY"));
  std::swap(memberKey_, next);
  WriteBytes(root_ / "in" / "kpl-new.lgs", MemberPacket(5001, "NEW KEY"));
  ASSERT_EQ(Run(15, 13), kLeagueOk) << report_;
  EXPECT_THAT(FileBytes("KESTOVAN.LGT"), HasSubstr("NEW%20KEY"));
  // The change done, the old word goes: a packet under the old key says what it is.
  settings.replace(settings.find(both), both.size(), memberKey_.Public().Word());
  WriteBytes("KESTOVAN.LGE", settings);
  std::swap(memberKey_, next);
  WriteBytes(root_ / "in" / "kpl-late.lgs", MemberPacket(5002, "OLD AGAIN"));
  ASSERT_EQ(Run(15, 14), kLeagueOk) << report_;
  EXPECT_THAT(report_, HasSubstr("refused kpl-late.lgs (moved to KESTOVAN.REJ/kpl-late.lgs): signed with another key of "
                                 "this board (a key change?): key number " + KeyNumber(memberKey_.Public()) +
                                 ", where the settings list key number " + KeyNumber(next.Public())));
}

// A member that changed its key still owns the rows the hub holds under the old one; rows
// of this board under any other key are not its own, and it says so.
TEST_F(LeagueRunTest, AMembersRowsUnderItsFormerKeyAreStillItsOwn) {
  Settings(false);
  LeaguePacket t = HubTable();
  t.rows.push_back({*ParseFtnAddress("21:3/101"), "MINE", FixedPoints::FromPoints(3), 1, 1});
  auto sign = [&](const SigningKey& mine) {
    SignBoardsRows(t, [&](const FtnAddress& b) -> const SigningKey& { return b == t.from ? hubKey_ : mine; });
  };
  sign(memberKey_);
  WriteBytes(root_ / "in" / "kpl-21-3-100-77.lgt", EncodePacket(t, hubKey_));
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  EXPECT_THAT(report_, Not(HasSubstr("otherwise")));
  const SigningKey former = std::move(memberKey_);
  memberKey_ = NewKey();
  Settings(false);
  t.sequence = 78;
  WriteBytes(root_ / "in" / "kpl-21-3-100-78.lgt", EncodePacket(t, hubKey_));
  ASSERT_EQ(Run(15, 13), kLeagueOk) << report_;
  EXPECT_THAT(report_, Not(HasSubstr("otherwise")));
  EXPECT_THAT(FileBytes("KESTOVAN.LGS"), HasSubstr("former " + former.Public().Word()));
  const SigningKey stranger = NewKey();
  sign(stranger);
  t.sequence = 79;
  WriteBytes(root_ / "in" / "kpl-21-3-100-79.lgt", EncodePacket(t, hubKey_));
  ASSERT_EQ(Run(15, 14), kLeagueOk) << report_;
  EXPECT_THAT(report_, HasSubstr("the hub's table shows this board's rows otherwise than this board sent them"));
}

// Members update before their hub: a member whose hub still sends tables of version 2 sends
// its standings in version 2, and in version 3 from the hub's first table of version 3; an
// updated hub takes standings of version 2, their rows unsigned in its table.
TEST_F(LeagueRunTest, BoardsUpdateOneByOneMembersFirst) {
  Settings(false);
  LeaguePacket old = HubTable();
  old.version = 2;
  old.signatures.clear();
  WriteBytes(root_ / "in" / "kpl-21-3-100-77.lgt", EncodePacket(old, hubKey_));
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  EXPECT_THAT(report_, HasSubstr("the hub's table is of version 2 (the hub is not updated yet): its rows cannot be "
                                 "checked, and the league screen says so"));
  const fs::path folder = root_ / "KESTOVAN.LGO" / "21-3-100";
  auto staged = [&] { return FileBytes(fs::directory_iterator(folder)->path()); };
  EXPECT_EQ(staged().rfind("KESTOVAN LEAGUE 2\n", 0), 0u);
  LeaguePacket updated = HubTable();
  updated.sequence = 78;
  WriteBytes(root_ / "in" / "kpl-21-3-100-78.lgt", EncodePacket(updated, hubKey_));
  ASSERT_EQ(Run(15, 13), kLeagueOk) << report_;
  EXPECT_EQ(staged().rfind("KESTOVAN LEAGUE 3\n", 0), 0u) << "sent again, in version 3";

  // The hub: standings of version 2 from a member not yet updated.
  fs::remove_all(root_ / "KESTOVAN.LGO");
  fs::remove("KESTOVAN.LGS");
  fs::remove("KESTOVAN.LGT");
  Settings(true);
  LeaguePacket p = *DecodePacket(MemberPacket(5000, "NOT UPDATED"), memberKey_.Public()).packet;
  p.version = 2;
  WriteBytes(root_ / "in" / "kpl-v2.lgs", EncodePacket(p, memberKey_));
  ASSERT_EQ(Run(15, 15), kLeagueOk) << report_;
  const LeaguePacket table = *DecodePacket(FileBytes("KESTOVAN.LGT"), hubKey_.Public()).packet;
  EXPECT_EQ(table.version, 3);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_FALSE(SignatureOf(table, p.from, p.month)) << "no signature to carry";
  EXPECT_TRUE(SignatureOf(table, table.from, p.month)) << "the hub signs its own rows";
}

// A member compares its own rows in the hub's table with the standings it sent last: signed
// by it but older, they are logged.
TEST_F(LeagueRunTest, AMemberLogsWhenTheHubShowsOlderStandingsOfItsOwn) {
  Settings(false);
  ASSERT_EQ(Run(), kLeagueOk) << report_;  // sends JOHN SMITH's 250 points
  auto tableShowing = [&](int points, uint64_t sequence) {
    LeaguePacket t = HubTable();
    t.sequence = sequence;
    LeaguePacket mine;
    mine.league = "KPL";
    mine.from = *ParseFtnAddress("21:3/101");
    mine.month = t.month;
    mine.sequence = 5;
    mine.limits = BoardLimits{10, 0};
    mine.boards = {{mine.from, "Test Board"}};
    mine.rows = {{mine.from, "JOHN SMITH", FixedPoints::FromPoints(points), 2, 14}};
    t.rows.push_back(mine.rows[0]);
    std::sort(t.rows.begin(), t.rows.end(), LeagueOrder);
    t.signatures.push_back(SignStandings(mine, memberKey_));
    return EncodePacket(t, hubKey_);
  };
  WriteBytes(root_ / "in" / "kpl-21-3-100-80.lgt", tableShowing(250, 80));
  ASSERT_EQ(Run(15, 13), kLeagueOk) << report_;
  EXPECT_THAT(FileBytes("KESTOVAN.LGL"), Not(HasSubstr("older than those this board sent last")));
  WriteBytes(root_ / "in" / "kpl-21-3-100-81.lgt", tableShowing(240, 81));
  ASSERT_EQ(Run(15, 14), kLeagueOk) << report_;
  EXPECT_THAT(FileBytes("KESTOVAN.LGL"), HasSubstr("the hub's table shows this board's standings of 2026-03 of "
                                                   "sequence 5, older than those this board sent last"));
  EXPECT_EQ(report_, "") << "signed by this board: no warning on standard error";
}

TEST_F(LeagueRunTest, TheHubTakesItsTableOfVersion1AndSignsItAnew) {
  Settings(true);
  WriteBytes("KESTOVAN.LGT",
        "KESTOVAN LEAGUE 1\nleague KPL\nkind table\nfrom 21:3/100\nmonth 2026-03\nsequence 5\ncreated 1\n"
        "board 21:3/100 Hub\nchampion 2026-02 21:3/100 3000000 OLD%20CHAMP\nalltime 2026-01 21:3/100 4000000 BEST\n"
        "end\nhmac " + std::string(64, '0') + "\n");
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  EXPECT_THAT(report_, HasSubstr("KESTOVAN.LGT is a table of version 1: taken as this hub's own, signed anew"));
  DecodeResult d = DecodePacket(FileBytes("KESTOVAN.LGT"), hubKey_.Public());
  ASSERT_TRUE(d.packet) << d.error;
  // The champion line of the old table becomes the one entry of the history, with %20 read back as
  // a space.
  ASSERT_EQ(d.packet->history.size(), 1u);
  EXPECT_EQ(d.packet->history[0].name, "OLD CHAMP");
  EXPECT_EQ(d.packet->allTime->name, "BEST");
  // The table now has the present form, so the second run has nothing to convert and nothing to
  // tell.
  ASSERT_EQ(Run(15, 13), kLeagueOk);
  EXPECT_EQ(report_, "");
}

TEST_F(LeagueRunTest, OutsideNamesReachTheLogAndTheSysopAsPrintableTextOnly) {
  Settings(true);
  // The line break followed by a date and time would start what looks like a log entry of its own
  // if the name were written raw.
  WriteBytes(root_ / "in" / "kpl-\x1b[2J\n2026-03-15 12:00:00 took everything\x07.lgs", "junk");
  ASSERT_EQ(Run(), kLeagueOk);
  EXPECT_THAT(report_, HasSubstr("refused kpl-\\x1b[2J\\x0a2026-03-15 12:00:00 took everything\\x07.lgs"));
  const std::string log = FileBytes("KESTOVAN.LGL");
  // Three entries make three line breaks. A raw one from the file name would make it four.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;  // the refusal, the table written and sent
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace kv
