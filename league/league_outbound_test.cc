/*
 * Sends packets through Outbound in a temporary game folder, then looks at the staged files, the
 * mailer's flow file, the log and the sysop's text. The fixture is a member board whose one peer
 * is its hub. Outbound keeps references to settings_ and log_, so tests can change the settings
 * after it is built. Other tests leave stray files, symbolic links or an unusable outbound in the
 * way and check that nothing foreign is touched.
 */
#include "league/league_outbound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "league/league_files.h"
#include "league/testing/league_test.h"
#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A member's outbound ("out") and its staged packets in a folder of its own.
class OutboundTest : public LeagueTest {
 protected:
  void SetUp() override {
    fs::create_directories("out");
    settings_.league = "KPL";
    settings_.address = kMember;
    settings_.hub = kHub;
    settings_.outbound = (dir_.Path() / "out").string();
  }

  ScopedTempDir dir_{"kv_outbound"};
  // KESTOVAN.LGO and the log are relative names, so the current folder must be the temporary one
  // before anything is sent.
  ScopedCurrentDir here_{dir_.Path()};
  LeagueSettings settings_;
  LeagueLog log_{1773576000, report_, "KESTOVAN.LGL"};
  Outbound outbound_{settings_, log_};
};

TEST_F(OutboundTest, APacketIsStagedUnderItsPeerAndListedForTheMailer) {
  // The league's name in small letters, then this board's address with dashes: 21:3/101 gives
  // 21-3-101.
  EXPECT_EQ(outbound_.PacketStem(), "kpl-21-3-101-");
  ASSERT_EQ(outbound_.Peers(), std::vector<FtnAddress>{kHub});
  // This stem also holds the month, so a later send replaces only unsent standings of the same
  // month.
  ASSERT_TRUE(outbound_.Send(kHub, "kpl-21-3-101-2026-03-", 5, ".lgs", "five", "the standings of 2026-03"));
  EXPECT_EQ(FileBytes("KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-03-5.lgs"), "five");
  // The flow file is named after the peer's net and node in hex, four digits each: 3 is 0003 and
  // 100 is 0064. The path in it is absolute though the packet was staged under a relative one, and
  // the ^ asks the mailer to delete the file once it is sent.
  EXPECT_EQ(FileBytes("out/00030064.flo"), "^" + (dir_.Path() / "KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-03-5.lgs").string() + "\n");
  EXPECT_THAT(FileBytes("KESTOVAN.LGL"), HasSubstr("attached the standings of 2026-03 for 21:3/100\n"));
  EXPECT_EQ(told_, "");
  // A newer copy takes the unsent one's place.
  ASSERT_TRUE(outbound_.Send(kHub, "kpl-21-3-101-2026-03-", 6, ".lgs", "six", "the standings of 2026-03"));
  EXPECT_FALSE(fs::exists("KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-03-5.lgs"));
  // Comparing the whole file shows that the line for packet 5 is gone too; a leftover would point
  // the mailer at a deleted file.
  EXPECT_EQ(FileBytes("out/00030064.flo"), "^" + (dir_.Path() / "KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-03-6.lgs").string() + "\n");
}

TEST_F(OutboundTest, ABusyPeerWaitsForTheNextRunAndTheSysopIsTold) {
  std::ofstream("out/00030064.bsy") << getpid() << "\n";  // a live process holds the flag
  // False is the normal answer for a busy node, not an error: the caller can go on and try again
  // in a later run.
  EXPECT_FALSE(outbound_.Send(kHub, "kpl-21-3-101-", 7, ".lgs", "seven", "the standings of 2026-03"));
  EXPECT_FALSE(fs::exists("out/00030064.flo"));
  EXPECT_THAT(told_, HasSubstr("kestovan LEAGUE: 21:3/100 is busy ("));
  EXPECT_THAT(told_, HasSubstr("): the standings of 2026-03 waits for the next run"));
}

TEST_F(OutboundTest, OnlyTheRunsOwnPacketsNeverListedAreCleanedAway) {
  // A real send makes the peer's folder and lists packet 8, giving the cleanup a packet it must
  // keep.
  ASSERT_TRUE(outbound_.Send(kHub, "kpl-21-3-101-", 8, ".lgs", "listed", "the standings"));
  fs::create_directories("KESTOVAN.LGO/21-3-100");
  fs::create_directories("KESTOVAN.LGO/not-an-address");
  for (const char* name : {"KESTOVAN.LGO/21-3-100/kpl-21-3-101-9.lgs", "KESTOVAN.LGO/21-3-100/notes.txt",
                           "KESTOVAN.LGO/not-an-address/kpl-1.lgs"})
    std::ofstream(name) << "x";
  // Of the stray files only packet 9 meets every condition: it lies in a peer's folder, has a
  // packet name of this league and is in no flow file.
  outbound_.RemoveUnlistedPackets();
  EXPECT_FALSE(fs::exists("KESTOVAN.LGO/21-3-100/kpl-21-3-101-9.lgs")) << "staged by a killed run, never listed";
  EXPECT_TRUE(fs::exists("KESTOVAN.LGO/21-3-100/kpl-21-3-101-8.lgs")) << "listed";
  EXPECT_TRUE(fs::exists("KESTOVAN.LGO/21-3-100/notes.txt")) << "not a packet of the run";
  EXPECT_TRUE(fs::exists("KESTOVAN.LGO/not-an-address/kpl-1.lgs")) << "not a peer's folder";
}

// A link at the packets' folder or at a peer's folder is never written through nor cleaned
// through: the send stops naming it, and what the link points at stays as it was.
TEST_F(OutboundTest, ALinkAtAPacketFolderIsNeverFollowed) {
  fs::create_directories("elsewhere");
  std::ofstream("elsewhere/kpl-21-3-101-9.lgs") << "not ours";
  // Tries the link at both levels, since each folder on the way is opened and checked separately.
  for (const char* link : {"KESTOVAN.LGO", "KESTOVAN.LGO/21-3-100"}) {
    SCOPED_TRACE(link);
    // Removes a link left by the previous pass without touching what it points at.
    fs::remove_all("KESTOVAN.LGO");
    if (std::string(link) != "KESTOVAN.LGO") fs::create_directory("KESTOVAN.LGO");
    // The target is absolute because a relative one would be looked up from the link's own folder,
    // which differs between the two passes.
    fs::create_directory_symlink(fs::absolute("elsewhere"), link);
    try {
      // Staged checks both folders while Send's arguments are being worked out, so it throws
      // before AttachFile is entered.
      outbound_.Send(kHub, "kpl-21-3-101-", 10, ".lgs", "ten", "the standings");
      ADD_FAILURE() << "sent through a link";
    } catch (const LeagueError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(link) + ": not a folder (a symbolic link, which is not followed)");
    }
    EXPECT_THROW(outbound_.RemoveUnlistedPackets(), LeagueError);
    // Still one entry: neither the send nor the cleanup added or removed anything behind the link.
    EXPECT_EQ(std::distance(fs::directory_iterator("elsewhere"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists("elsewhere/kpl-21-3-101-9.lgs"));
  }
}

TEST_F(OutboundTest, AnOutboundThatCannotBeWrittenStopsTheRunBeforeItChangesAnything) {
  std::ofstream("plain") << "x";
  settings_.outbound = (dir_.Path() / "plain").string();
  EXPECT_THROW(outbound_.RequireWritable(), LeagueError);
  // Without a hub the peers are the members, and there are none. The check loops over peers, so
  // the same unusable outbound now passes.
  settings_.hub.reset();
  settings_.members = {};
  EXPECT_NO_THROW(outbound_.RequireWritable()) << "a hub without members sends nothing";
}

}  // namespace
}  // namespace kv
