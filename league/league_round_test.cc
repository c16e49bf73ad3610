/*
 * Runs whole league rounds, a member's and the hub's, against real files in a temporary game
 * directory and checks what each leaves on disk, in the state and in the result. The fixture
 * builds settings, signed packets and a closing month's copy, and its round helper picks the hub's
 * or the member's side from the settings. State, clock and lock outlive a round within a test, so
 * a second round with the same clock shows that nothing new means nothing sent. The state is held
 * in memory, not written to its file.
 */
#include "league/league_round.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "league/league_files.h"
#include "league/league_paths.h"
#include "league/testing/league_test.h"
#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A folder not made yet counts as 0, so a test can ask before anything was staged. The empty
// braces are the end iterator, and entries of every kind are counted, not just plain files.
size_t FilesIn(const fs::path& folder) {
  return fs::exists(folder) ? static_cast<size_t>(std::distance(fs::directory_iterator(folder), {})) : 0;
}

// A board's game directory on 15 March 2026 with one player, its inbound and outbound; a
// round is run on a state of the test's own, as the league run would.
class LeagueRoundTest : public LeagueTest {
 protected:
  void SetUp() override {
    fs::create_directories("in");
    fs::create_directories("out");
    WriteMarchChampion();
    WriteMarchPlayers({{"JOHN SMITH", 250}});
    now_.year = 2026;
    now_.month = 3;
    now_.day = 15;
    // Noon UTC of the same day, so the clock's date fields and its seconds agree. Sequence numbers
    // come from this value in milliseconds, which is why the tests expect 1773576000000.
    now_.unixSeconds = 1773576000;
  }

  LeagueSettings Settings(bool hub) {
    LeagueSettings s;
    s.league = "KPL";
    s.board = hub ? "Hub Board" : "Member Board";
    s.outbound = (dir_.Path() / "out").string();
    s.inbound = "in";
    s.address = hub ? kHub : kMember;
    // Each side lists only the other's public key, which is what the packets it receives are
    // verified with; its own private key is handed over in Round().
    if (hub) {
      s.members = {kMember};
      s.keys[kMember] = {memberKey_.Public()};
    } else {
      s.hub = kHub;
      s.keys[kHub] = {hubKey_.Public()};
    }
    return s;
  }

  // Builds log, inbound and outbound afresh for each round, as a run does, while state_ carries
  // over. Taken packets leave the inbound only at RemoveTaken(), after the round has returned.
  RoundResult Round(const LeagueSettings& settings, bool removeTaken = true) {
    const LeagueLog log(now_.unixSeconds, report_, kLeagueLogFile);
    const Outbound outbound(settings, log);
    Inbound inbound(settings, log);
    // The round holds references, so everything named here must outlive the call. The hook is left
    // out and stays empty.
    LeagueRound round{settings, settings.IsHub() ? hubKey_ : memberKey_, now_, state_, log, inbound, outbound, lock_,
                      BoardLimits{10, 0}};
    RoundResult result = settings.IsHub() ? HubRound(round) : MemberRound(round);
    if (removeTaken) inbound.RemoveTaken();
    return result;
  }

  LeaguePacket Table(uint64_t sequence) {
    LeaguePacket t;
    t.kind = PacketKind::Table;
    t.league = "KPL";
    t.from = kHub;
    t.month = MonthOf(2026, 3);
    t.sequence = sequence;
    t.created = 1;
    t.boards = {{kHub, "Hub Board"}};
    t.rows = {{kHub, "ANN", FixedPoints::FromPoints(300), 2, 20}};
    // Signs the rows as they stand, so they must be complete by now. The packet's own signature is
    // added separately by EncodePacket().
    SignBoardsRows(t, [this](const FtnAddress&) -> const SigningKey& { return hubKey_; });
    return t;
  }
  LeaguePacket MemberStandings(uint64_t sequence, LeagueMonth month = MonthOf(2026, 3)) {
    LeaguePacket p;
    p.league = "KPL";
    p.from = kMember;
    p.month = month;
    p.sequence = sequence;
    p.created = 1;
    // Must equal the limits Round() gives the hub, 10 hands a day and 0 extra days, because the
    // hub refuses standings declared under others.
    p.limits = BoardLimits{10, 0};
    p.boards = {{kMember, "Member Board"}};
    p.rows = {{kMember, "BOB", FixedPoints::FromPoints(220), 1, 10}};
    return p;
  }
  void WriteClosingCopy(const FtnAddress& board) {
    LeaguePacket p = MemberStandings(1, MonthOf(2026, 2));
    p.from = board;
    p.boards = {{board, "Board"}};
    // February 2026 has 28 days, and 28 days at 10 hands give 280, the most that limits of 10 and
    // 0 allow.
    p.rows = {{board, "EVE", FixedPoints::FromPoints(400), 28, 280}};
    WriteBytes(kClosingStandingsFile, EncodeUnsigned(p));
  }

  // Declaration order matters: the directory exists before it becomes the current one, and lock_
  // is opened after that. Destruction runs in reverse, so the lock is closed and the old folder
  // restored before the directory goes.
  ScopedTempDir dir_{"kv_league_round"};
  ScopedCurrentDir here_{dir_.Path()};
  SigningKey hubKey_ = NewKey(), memberKey_ = NewKey();
  LeagueClock now_;
  LeagueState state_;
  LockFile lock_{kLeagueLockFile};
};

TEST_F(LeagueRoundTest, AMemberTakesTheHubsTableAndSendsItsStandingsOncePerChange) {
  const LeagueSettings settings = Settings(false);
  const std::string table = EncodePacket(Table(1773570000000), hubKey_);
  WriteBytes("in/kpl-21-3-100-1773570000000.lgt", table);
  const RoundResult result = Round(settings);
  EXPECT_EQ(FileBytes(kLeagueTableFile), table) << "the bytes verified are the bytes kept";
  EXPECT_EQ(state_.Seen(kHub), 1773570000000u);
  EXPECT_FALSE(fs::exists("in/kpl-21-3-100-1773570000000.lgt"));
  EXPECT_FALSE(state_.SentDigest("standings:2026-03").empty());
  EXPECT_EQ(state_.lastSequence, 1773576000000u);
  EXPECT_EQ(FilesIn("KESTOVAN.LGO/21-3-100"), 1u);
  // The flow file is named by net and node in hexadecimal, four digits each: 3/100 gives 0003 and
  // 0064.
  EXPECT_THAT(FileBytes("out/00030064.flo"), HasSubstr("/KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-03-1773576000000.lgs\n"));
  EXPECT_FALSE(result.closingMonthDelivered);
  EXPECT_EQ(told_, "");

  // The whole state is compared as text, so even a sequence number used up without sending would
  // show.
  const std::string before = state_.Text();
  Round(settings);
  EXPECT_EQ(state_.Text(), before) << "nothing new: nothing sent";
  EXPECT_EQ(FilesIn("KESTOVAN.LGO/21-3-100"), 1u);
}

TEST_F(LeagueRoundTest, AMembersClosingMonthIsDeliveredOnlyOnceItWaitsForTheHub) {
  const LeagueSettings settings = Settings(false);
  WriteClosingCopy(kMember);
  WriteBytes("out/00030064.bsy", std::to_string(getpid()) + "\n");  // the mailer is at work with the hub
  RoundResult result = Round(settings);
  EXPECT_EQ(result.own.closingMonth, MonthOf(2026, 2));
  EXPECT_FALSE(result.closingMonthDelivered);
  // CloseRun() deletes the closing month's copy on this answer; false keeps it for the next run.
  // Round() does not delete it, so the second round finds it again.
  EXPECT_FALSE(ClosingStandingsDone(result.own, result.closingMonthDelivered));
  // Nothing may be recorded as sent while the hub is busy, or the next round would take the
  // standings as delivered and skip them.
  EXPECT_TRUE(state_.sent.empty());
  EXPECT_THAT(told_, HasSubstr("21:3/100 is busy ("));

  fs::remove("out/00030064.bsy");
  result = Round(settings);
  EXPECT_TRUE(result.closingMonthDelivered);
  EXPECT_TRUE(ClosingStandingsDone(result.own, result.closingMonthDelivered));
  EXPECT_EQ(FilesIn("KESTOVAN.LGO/21-3-100"), 2u) << "the closing month's standings and this month's";
}

TEST_F(LeagueRoundTest, TheHubMergesItsMembersAndItsOwnStandingsAndSendsTheTableOncePerChange) {
  const LeagueSettings settings = Settings(true);
  WriteBytes("in/kpl-21-3-101-2026-03-5.lgs", EncodePacket(MemberStandings(5), memberKey_));
  RoundResult result = Round(settings);
  const DecodeResult table = DecodePacket(FileBytes(kLeagueTableFile), hubKey_.Public());
  ASSERT_TRUE(table.packet) << table.error;
  ASSERT_EQ(table.packet->rows.size(), 2u);
  // Higher score first: 250 points before BOB's 220.
  EXPECT_EQ(table.packet->rows[0].name, "JOHN SMITH");
  EXPECT_EQ(table.packet->rows[1].name, "BOB");
  EXPECT_EQ(state_.Seen(kMember), 5u);
  EXPECT_FALSE(fs::exists("in/kpl-21-3-101-2026-03-5.lgs"));
  // The member's digest equals that of the table held, which marks this very table as sent to it.
  EXPECT_EQ(state_.SentDigest("table"), state_.SentDigest("table:21:3/101"));
  EXPECT_THAT(FileBytes("out/00030065.flo"), HasSubstr("/KESTOVAN.LGO/21-3-101/kpl-21-3-100-"));
  EXPECT_FALSE(result.closingMonthDelivered);

  const std::string held = FileBytes(kLeagueTableFile);
  const std::string before = state_.Text();
  Round(settings);
  EXPECT_EQ(FileBytes(kLeagueTableFile), held) << "nothing new: the table stays as it is";
  EXPECT_EQ(state_.Text(), before);
  EXPECT_EQ(FilesIn("KESTOVAN.LGO/21-3-101"), 1u);
}

TEST_F(LeagueRoundTest, TheHubRefusesStandingsPlayCannotGiveAndKeepsItsOwnClosingMonth) {
  const LeagueSettings settings = Settings(true);
  LeaguePacket tooMany = MemberStandings(6);
  tooMany.rows[0].days = 20;  // more days than the 15 of March so far
  WriteBytes("in/kpl-21-3-101-2026-03-6.lgs", EncodePacket(tooMany, memberKey_));
  LeaguePacket february = Table(1);
  february.month = MonthOf(2026, 2);
  // With no rows in the held table, February's champion can come only from the closing copy.
  february.rows.clear();
  WriteBytes(kLeagueTableFile, EncodePacket(february, hubKey_));
  WriteClosingCopy(kHub);
  const RoundResult result = Round(settings);
  EXPECT_THAT(told_, HasSubstr("refused kpl-21-3-101-2026-03-6.lgs (moved to KESTOVAN.REJ/kpl-21-3-101-2026-03-6.lgs): "
                               "standings that play cannot give: "));
  EXPECT_TRUE(result.closingMonthDelivered) << "the hub's own closing month is in its table";
  const DecodeResult table = DecodePacket(FileBytes(kLeagueTableFile), hubKey_.Public());
  ASSERT_TRUE(table.packet) << table.error;
  // February closed, its grace days over: the closing copy's best is its champion.
  ASSERT_TRUE(table.packet->champion);
  EXPECT_EQ(table.packet->champion->month, MonthOf(2026, 2));
  EXPECT_EQ(table.packet->champion->name, "EVE");
  // Sending the same number again would be refused as not newer, so a corrected packet needs a
  // higher one.
  EXPECT_EQ(state_.Seen(kMember), 6u) << "a refused packet's number is used up";
}

}  // namespace
}  // namespace kv
