/*
 * Runs AttachFile against a real folder tree under the test temp folder and compares the bytes it
 * leaves on disk. A fixture makes an empty outbound folder for each test, and the tests then look
 * at the staged file, the node's flow file and its busy flag. Expected names are worked out from
 * the address in hex, so they also pin down the outbound's layout. The staging folder is not part
 * of the fixture: a test makes it before it attaches.
 */
#include "league/bso.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "league/league_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so a comparison with non-empty text also proves that
// the file exists.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BsoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes running at the same time apart; the removal that follows clears
    // what a killed process with the same pid left.
    root_ = fs::path(::testing::TempDir()) / ("bso-test-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "out");
  }
  void TearDown() override { fs::remove_all(root_); }
  // Own zone is 21 and the staged path is the same on each call, so a second call replaces the
  // first file. The address is dereferenced unchecked and must parse.
  Attach AttachTo(const char* to, const char* content) {
    return AttachFile((root_ / "out").string(), 21, *ParseFtnAddress(to), (root_ / "stage" / "kpl.lgs").string(),
                      content);
  }
  fs::path root_;
};

TEST_F(BsoTest, TheFileIsListedForDeletionAfterSendingAndTheBusyFlagIsGoneAfter) {
  fs::create_directories(root_ / "stage");
  EXPECT_EQ(AttachTo("21:3/100", "one").result, AttachResult::Attached);
  // Net 3 is 0003 and node 100 is 0064 in hex, hence 00030064.
  EXPECT_EQ(Read(root_ / "out" / "00030064.flo"), "^" + (root_ / "stage" / "kpl.lgs").string() + "\n");
  EXPECT_EQ(Read(root_ / "stage" / "kpl.lgs"), "one");
  EXPECT_FALSE(fs::exists(root_ / "out" / "00030064.bsy"));
  // Not sent yet: the newer copy replaces the file, the list keeps one line.
  EXPECT_EQ(AttachTo("21:3/100", "two").result, AttachResult::AlreadyListed);
  EXPECT_EQ(Read(root_ / "out" / "00030064.flo"), "^" + (root_ / "stage" / "kpl.lgs").string() + "\n");
  EXPECT_EQ(Read(root_ / "stage" / "kpl.lgs"), "two");
}

TEST_F(BsoTest, ANewerCopyTakesTheOlderOnesPlaceAndOtherLinesStay) {
  fs::create_directories(root_ / "stage");
  const std::string out = (root_ / "out").string();
  const fs::path older = root_ / "stage" / "kpl-21-3-101-5.lgs", newer = root_ / "stage" / "kpl-21-3-101-6.lgs";
  const fs::path other = root_ / "stage" / "kpl-21-3-101-2026-02-1.lgs";
  // After this prefix the older name leaves "5.lgs", a number and an extension, so it is
  // superseded. The other name leaves "2026-02-1.lgs", which is not of that form, so it stays.
  const std::string prefix = (root_ / "stage" / "kpl-21-3-101-").string();
  AttachFile(out, 21, *ParseFtnAddress("21:3/100"), other.string(), "february", prefix + "2026-02-");
  AttachFile(out, 21, *ParseFtnAddress("21:3/100"), older.string(), "five", prefix);
  std::ofstream(root_ / "out" / "00030064.flo", std::ios::app) << "^/var/spool/ftn/mail.pkt\n";
  EXPECT_EQ(AttachFile(out, 21, *ParseFtnAddress("21:3/100"), newer.string(), "six", prefix).result,
            AttachResult::Attached);
  // The older line goes from the middle and the new one is added at the end; the lines between
  // keep their order.
  EXPECT_EQ(Read(root_ / "out" / "00030064.flo"),
            "^" + other.string() + "\n^/var/spool/ftn/mail.pkt\n^" + newer.string() + "\n");
  EXPECT_FALSE(fs::exists(older));
  EXPECT_EQ(Read(newer), "six");
  EXPECT_EQ(Read(other), "february");
}

TEST_F(BsoTest, AFlowFileOfOtherMailKeepsItsLines) {
  fs::create_directories(root_ / "stage");
  // The attach has to end this line first, or the two entries would run together as one path.
  std::ofstream(root_ / "out" / "00030064.flo") << "#/var/spool/ftn/mail.pkt";  // no line end
  AttachTo("21:3/100", "x");
  EXPECT_EQ(Read(root_ / "out" / "00030064.flo"),
            "#/var/spool/ftn/mail.pkt\n^" + (root_ / "stage" / "kpl.lgs").string() + "\n");
}

// A flow file with a second name (a hard link another user planted to a file of theirs, or
// of the mailer's) is refused, naming it: nothing is written into the other file.
TEST_F(BsoTest, AFlowFileWithASecondNameIsRefused) {
  fs::create_directories(root_ / "stage");
  std::ofstream(root_ / "other") << "someone else's\n";
  fs::create_hard_link(root_ / "other", root_ / "out" / "00030064.flo");
  try {
    AttachTo("21:3/100", "x");
    ADD_FAILURE() << "attached through a second name";
  } catch (const LeagueError& e) {
    EXPECT_EQ(std::string(e.what()), (root_ / "out" / "00030064.flo").string() + ": has other names (hard links), not written");
  }
  EXPECT_EQ(Read(root_ / "other"), "someone else's\n");
  // The flag is released on the throwing path too, otherwise the node would stay busy after a
  // refusal.
  EXPECT_FALSE(fs::exists(root_ / "out" / "00030064.bsy"));
}

TEST_F(BsoTest, ABusyNodeIsLeftAlone) {
  fs::create_directories(root_ / "stage");
  // A flag of a process that runs (this one).
  const std::string holder = std::to_string(getpid()) + "\n";
  std::ofstream(root_ / "out" / "00030064.bsy") << holder;
  Attach a = AttachTo("21:3/100", "x");
  EXPECT_EQ(a.result, AttachResult::Busy);
  EXPECT_EQ(a.busyFlag, (root_ / "out" / "00030064.bsy").string());
  EXPECT_FALSE(fs::exists(root_ / "out" / "00030064.flo"));
  EXPECT_FALSE(fs::exists(root_ / "stage" / "kpl.lgs"));
  EXPECT_EQ(Read(root_ / "out" / "00030064.bsy"), holder);  // the holder's flag stays
}

TEST_F(BsoTest, OtherZonesAndPointsHaveTheirOwnFolders) {
  fs::create_directories(root_ / "stage");
  AttachTo("2:5020/1042", "x");
  // Zone 2 is not the own zone 21, hence the suffix .002; 5020 is 139c and 1042 is 0412 in hex.
  EXPECT_TRUE(fs::exists(root_ / "out.002" / "139c0412.flo"));
  // Inside the point's folder the base name is the point number alone, in eight hex digits.
  AttachTo("21:3/100.5", "x");
  EXPECT_TRUE(fs::exists(root_ / "out" / "00030064.pnt" / "00000005.flo"));
}

}  // namespace
}  // namespace kv
