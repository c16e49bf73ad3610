/*
 * Drops packet files into a temporary inbound, reads them through Inbound and checks three
 * outcomes: what comes back, what the sysop is told and where each file ends up. The fixture is a
 * member board of league KPL that knows its hub's public key. Inbound keeps references to
 * settings_ and log_, so a test may change the settings first and the next Read goes by them.
 * Refusals show up in told_, which gathers the log's report lines.
 */
#include "league/league_inbound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "league/league_files.h"
#include "league/testing/league_test.h"
#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Neither the hub nor a listed member in these tests, so a packet from this address fails on its
// sender even under a good signature.
const FtnAddress kStranger{21, 3, 102, 0};
// 2026-03-15 12:00:00 UTC. The sequence limit is worked out from this fixed moment, so the results
// do not depend on the real clock.
constexpr int64_t kNow = 1773576000;

// A member's inbound ("in") and rejected folder ("rej") in a folder of its own.
class InboundTest : public LeagueTest {
 protected:
  void SetUp() override {
    fs::create_directories("in");
    settings_.league = "KPL";
    settings_.address = kMember;
    settings_.hub = kHub;
    settings_.keys[kHub] = {hubKey_.Public()};
    settings_.inbound = "in";
    // Only named here, not made: the first refusal has to create it, and one test puts a plain
    // file in its place.
    settings_.rejected = "rej";
  }

  // A packet that passes the checks once it is signed with the right key; each test then spoils
  // one thing. It carries no signature until EncodePacket is given a key.
  LeaguePacket Packet(PacketKind kind, uint64_t sequence, const FtnAddress& from = kHub) {
    LeaguePacket p;
    p.kind = kind;
    p.league = "KPL";
    p.from = from;
    p.month = MonthOf(2026, 3);
    p.sequence = sequence;
    p.created = 1;
    // Standings also carry limits and the sending board, listed under the same address as the
    // packet's sender.
    if (kind == PacketKind::Standings) {
      p.limits = BoardLimits{10, 0};
      p.boards = {{from, "Board"}};
    }
    return p;
  }
  void Put(const std::string& name, const std::string& bytes) { std::ofstream("in/" + name, std::ios::binary) << bytes; }
  // Asks for tables, as a member does; the hub test calls inbound_.Read itself because it wants
  // standings.
  std::vector<Incoming> Read() { return inbound_.Read(PacketKind::Table, state_, SequenceLimit(kNow)); }

  ScopedTempDir dir_{"kv_inbound"};
  // Makes "in" and "rej" resolve inside the temporary folder. It needs dir_ built before it, and
  // is destroyed before dir_ because members go in reverse order.
  ScopedCurrentDir here_{dir_.Path()};
  SigningKey hubKey_ = NewKey(), otherKey_ = NewKey();
  LeagueSettings settings_;
  // Starts with no sequence seen from the hub, so numbers as low as 5 or 7 count as new.
  LeagueState state_;
  LeagueLog log_{kNow, report_, "KESTOVAN.LGL"};
  Inbound inbound_{settings_, log_};
};

TEST_F(InboundTest, TheHubsTablesAreTakenOldestFirstAndLeaveOnlyWhenTheRunCloses) {
  const std::string newer = EncodePacket(Packet(PacketKind::Table, 20), hubKey_);
  Put("kpl-21-3-100-20.lgt", newer);
  // Put second and in capitals: the name still matches the league, and sequence 7 must come out
  // ahead of 20.
  Put("KPL-21-3-100-7.LGT", EncodePacket(Packet(PacketKind::Table, 7), hubKey_));
  Put("kpl-21-3-100-9.lgt.part", "half a packet");  // still coming in
  Put("kpl-21-3-100-9.hr", "half a packet");
  // A name without the league's prefix is passed over, not refused, which is why told_ stays empty
  // below.
  Put("other-21-3-100-1.lgt", "not the league's");
  std::vector<Incoming> in = Read();
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].packet.sequence, 7u);
  EXPECT_EQ(in[1].packet.sequence, 20u);
  EXPECT_EQ(in[1].bytes, newer);
  EXPECT_EQ(in[1].path, "in/kpl-21-3-100-20.lgt");
  EXPECT_EQ(told_, "");
  // Take only notes the path. The file must outlive it until RemoveTaken, so a run that stops in
  // between still finds the packet next time.
  inbound_.Take(in[1]);
  EXPECT_TRUE(fs::exists("in/kpl-21-3-100-20.lgt"));
  inbound_.RemoveTaken();
  EXPECT_FALSE(fs::exists("in/kpl-21-3-100-20.lgt"));
  EXPECT_TRUE(fs::exists("in/KPL-21-3-100-7.LGT")) << "not taken";
  EXPECT_TRUE(fs::exists("in/kpl-21-3-100-9.hr"));
  EXPECT_TRUE(fs::exists("in/other-21-3-100-1.lgt"));
}

TEST_F(InboundTest, EveryPacketNotForThisBoardIsRefusedNamingWhy) {
  // With 100 already seen, the cases numbered 200 are new enough and fail only for the reason they
  // name. The replay uses 100 itself, showing that an equal number is refused too.
  state_.See(kHub, 100);
  LeaguePacket otherLeague = Packet(PacketKind::Table, 200);
  otherLeague.league = "XYZ";
  const struct {
    const char* what;
    std::string bytes;
    std::string why;
  } cases[] = {
      {"not a packet", "one\ntwo\nthree\nfour\n", "not a league packet"},
      {"another key", EncodePacket(Packet(PacketKind::Table, 200), otherKey_),
       "signed with another key of this board (a key change?): key number " + KeyNumber(otherKey_.Public()) +
           ", where the settings list key number " + KeyNumber(hubKey_.Public())},
      {"a changed byte", [&] {
         std::string bytes = EncodePacket(Packet(PacketKind::Table, 200), hubKey_);
         // Flips the lowest bit of the first character after "month " (six characters long). The
         // length stays the same and the key is the hub's, so only the signature can give the
         // change away.
         bytes[bytes.find("month ") + 6] ^= 1;
         return bytes;
       }(), "bad signature"},
      {"another sender", EncodePacket(Packet(PacketKind::Table, 200, kStranger), hubKey_),
       "from 21:3/102, not from the hub 21:3/100"},
      {"standings at a member", EncodePacket(Packet(PacketKind::Standings, 200), hubKey_),
       "standings are taken only by the hub"},
      {"another league", EncodePacket(otherLeague, hubKey_), "a packet of league XYZ, not of KPL"},
      {"a replay", EncodePacket(Packet(PacketKind::Table, 100), hubKey_), "sequence 100 from 21:3/100 is not newer than 100"},
      {"ahead of the clock", EncodePacket(Packet(PacketKind::Table, SequenceLimit(kNow) + 1), hubKey_),
       "is more than a day ahead of this board's clock"},
  };
  // The cases share one file name on purpose. Each refusal must clear the inbound for the next Put
  // and find a free name in the rejected folder.
  for (const auto& c : cases) {
    told_.clear();
    Put("kpl-x.lgt", c.bytes);
    EXPECT_TRUE(Read().empty()) << c.what;
    EXPECT_THAT(told_, HasSubstr(c.why)) << c.what;
    EXPECT_FALSE(fs::exists("in/kpl-x.lgt")) << c.what;
  }
  // Each refused copy kept under a name of its own.
  EXPECT_TRUE(fs::exists("rej/kpl-x.lgt"));
  // Eight cases: the first takes the plain name and the other seven get .1 to .7, so this is the
  // last one, refused for its sequence.
  EXPECT_TRUE(fs::exists("rej/kpl-x.lgt.7"));
  EXPECT_THAT(told_, HasSubstr("refused kpl-x.lgt (moved to rej/kpl-x.lgt.7): sequence "));
}

TEST_F(InboundTest, ARejectedFolderThatCannotTakeAPacketLeavesItInTheInbound) {
  // The folder cannot be made while a file holds its name, so the move fails and the refused
  // packet has to stay where it is.
  std::ofstream("rej") << "a plain file at the rejected folder's name";
  Put("kpl-x.lgt", "one\ntwo\nthree\nfour\n");
  Put("kpl-y.lgt", EncodePacket(Packet(PacketKind::Table, 5), hubKey_));
  const std::vector<Incoming> in = Read();
  ASSERT_EQ(in.size(), 1u) << "the good packet behind it is taken";
  EXPECT_EQ(in[0].name, "kpl-y.lgt");
  EXPECT_TRUE(fs::exists("in/kpl-x.lgt"));
  EXPECT_THAT(told_, HasSubstr("refused kpl-x.lgt (left in the inbound: "));
  // Checked apart from the start of the line because the text between the two is the reason the
  // move failed, which the test does not pin down.
  EXPECT_THAT(told_, HasSubstr("): not a league packet"));
}

TEST_F(InboundTest, AHubTakesStandingsOnlyFromListedMembersUnderTheirKeys) {
  SigningKey memberKey = NewKey();
  // Turns the fixture's board into the hub: its own address, no hub above it, and the one member's
  // key in place of the hub's.
  settings_.address = kHub;
  settings_.hub.reset();
  settings_.members = {kMember};
  settings_.keys = {{kMember, {memberKey.Public()}}};
  Put("kpl-a.lgs", EncodePacket(Packet(PacketKind::Standings, 3, kMember), memberKey));
  // Signed with a key the settings do list, but sent from an address they do not: a known key does
  // not let in an unlisted sender.
  Put("kpl-b.lgs", EncodePacket(Packet(PacketKind::Standings, 4, kStranger), memberKey));
  Put("kpl-c.lgt", EncodePacket(Packet(PacketKind::Table, 5, kMember), memberKey));
  const std::vector<Incoming> in = inbound_.Read(PacketKind::Standings, state_, SequenceLimit(kNow));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].packet.from, kMember);
  EXPECT_THAT(told_, HasSubstr("refused kpl-b.lgs (moved to rej/kpl-b.lgs): from 21:3/102, which is not a listed member"));
  EXPECT_THAT(told_, HasSubstr("refused kpl-c.lgt (moved to rej/kpl-c.lgt): a table is taken only by members"));
}

TEST_F(InboundTest, NoInboundYetIsNoPacket) {
  settings_.inbound = "missing";
  // A folder that is not there counts as empty, whereas a plain file at its name, tried next, is
  // an error that stops the run.
  EXPECT_TRUE(Read().empty());
  std::ofstream("plain") << "x";
  settings_.inbound = "plain";
  EXPECT_THROW(Read(), LeagueError);
}

}  // namespace
}  // namespace kv
