#include "league/league_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/testing/test_name.h"

namespace kv {
namespace {

const char kMember[] =
    "# Harbour Light's league settings\n"
    "league        kpl                       # the league's name\n"
    "key           /etc/kestovan/kpl.key\n"
    "address       21:3/101\n"
    "board         Harbour Light BBS\n"
    "hub           21:3/100\n"
    "outbound      /var/spool/ftn/outbound\n"
    "inbound       /var/spool/ftn/inbound\n"
    "bulletin-asc  /bbs/text/league.asc\n"
    "bulletin-ans  /bbs/text/league.ans\n";

TEST(LeagueSettingsTest, AMembersFileGivesEverySetting) {
  SettingsResult r = ParseLeagueSettings(kMember);
  ASSERT_TRUE(r.settings) << r.error;
  const LeagueSettings& s = *r.settings;
  EXPECT_EQ(s.league, "KPL");
  EXPECT_EQ(s.keyFile, "/etc/kestovan/kpl.key");
  EXPECT_EQ(s.address.Text(), "21:3/101");
  EXPECT_EQ(s.board, "Harbour Light BBS");
  ASSERT_TRUE(s.hub);
  EXPECT_EQ(s.hub->Text(), "21:3/100");
  EXPECT_FALSE(s.IsHub());
  EXPECT_EQ(s.outbound, "/var/spool/ftn/outbound");
  EXPECT_EQ(s.inbound, "/var/spool/ftn/inbound");
  EXPECT_EQ(s.bulletinAsc, "/bbs/text/league.asc");
  EXPECT_EQ(s.bulletinAns, "/bbs/text/league.ans");
  EXPECT_EQ(s.rejected, "KESTOVAN.REJ");
  EXPECT_EQ(s.graceDays, 2);
}

TEST(LeagueSettingsTest, AHubListsItsMembersAndTakesCrLfAndPoints) {
  SettingsResult r = ParseLeagueSettings(
      "league KPL\r\nkey k\r\naddress 21:3/100\r\nboard Hub#1 BBS  # comment\r\nmember 21:3/101\r\nmember 21:3/102.7\r\n"
      "outbound o\r\ninbound i\r\ngrace 0\r\nrejected /var/spool/ftn/refused\r\n");
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_TRUE(r.settings->IsHub());
  EXPECT_EQ(r.settings->board, "Hub#1 BBS");  // "#" without a blank before it is no comment
  ASSERT_EQ(r.settings->members.size(), 2u);
  EXPECT_EQ(r.settings->members[1].Text(), "21:3/102.7");
  EXPECT_EQ(r.settings->graceDays, 0);
  EXPECT_EQ(r.settings->rejected, "/var/spool/ftn/refused");
}

struct BadLine {
  const char* line;   // appended to a member's settings, as line 11
  const char* error;  // what the message says after "KESTOVAN.LGE line 11: "
};

void PrintTo(const BadLine& b, std::ostream* os) { *os << ::testing::PrintToString(std::string(b.line)); }

class LeagueSettingsBadLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(LeagueSettingsBadLineTest, TheMessageNamesTheLine) {
  SettingsResult r = ParseLeagueSettings(std::string(kMember) + GetParam().line + "\n");
  EXPECT_FALSE(r.settings);
  EXPECT_EQ(r.error, std::string("KESTOVAN.LGE line 11: ") + GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LeagueSettingsBadLineTest,
    ::testing::Values(BadLine{"colour blue", "unknown setting \"colour\""},
                      BadLine{"league KPL", "\"league\" is set twice"},
                      BadLine{"inbound", "\"inbound\" has no value"},
                      BadLine{"grace   # none", "\"grace\" has no value"},
                      BadLine{"grace 28", "grace must be a number of days from 0 to 27"},
                      BadLine{"grace -1", "grace must be a number of days from 0 to 27"},
                      BadLine{"rejected a\x1b[2Jb", "\"rejected\" holds a control character"},
                      BadLine{"member 21:3", "member \"21:3\" is no FTN address (zone:net/node[.point])"},
                      BadLine{"member 21:3/100@fidonet", "member \"21:3/100@fidonet\" is no FTN address (zone:net/node[.point])"},
                      BadLine{"member 0:3/100", "member \"0:3/100\" is no FTN address (zone:net/node[.point])"},
                      BadLine{"member 21:3/99999", "member \"21:3/99999\" is no FTN address (zone:net/node[.point])"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return TestNameOf(info.param.line); });

struct BadFile {
  const char* text;
  const char* error;
};

// Shown (and in ctest named) by the message.
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.error; }

class LeagueSettingsBadFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(LeagueSettingsBadFileTest, TheMessageSaysWhatIsWrong) {
  SettingsResult r = ParseLeagueSettings(GetParam().text);
  EXPECT_FALSE(r.settings);
  EXPECT_EQ(r.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LeagueSettingsBadFileTest,
    ::testing::Values(
        BadFile{"league TOOLONGNAME\n", "KESTOVAN.LGE line 1: the league's name must be 1 to 8 letters or digits"},
        BadFile{"\n\nboard 0123456789012345678901234567890\n",
                "KESTOVAN.LGE line 3: the board's name is longer than 30 characters"},
        BadFile{"address 21:3/100\nkey k\nboard b\nhub 21:3/1\noutbound o\ninbound i\n",
                "KESTOVAN.LGE: no \"league\" line"},
        BadFile{"league K\naddress 21:3/100\nboard b\nhub 21:3/1\noutbound o\ninbound i\n", "KESTOVAN.LGE: no \"key\" line"},
        BadFile{"league K\nkey k\naddress 21:3/100\nboard b\noutbound o\ninbound i\n",
                "KESTOVAN.LGE: no \"hub\" line (a member) and no \"member\" lines (the hub)"},
        BadFile{"league K\nkey k\naddress 21:3/100\nboard b\nhub 21:3/1\nmember 21:3/2\noutbound o\ninbound i\n",
                "KESTOVAN.LGE: a board has either a \"hub\" line (a member) or \"member\" lines (the hub), not both"},
        BadFile{"league K\nkey k\naddress 21:3/100\nboard b\nhub 21:3/100\noutbound o\ninbound i\n",
                "KESTOVAN.LGE: the hub is this board's own address"},
        BadFile{"league K\nkey k\naddress 21:3/100\nboard b\nmember 21:3/100\noutbound o\ninbound i\n",
                "KESTOVAN.LGE: the hub lists its own address as a member"},
        BadFile{"league K\nkey k\naddress 21:3/100\nboard b\nmember 21:3/7\nmember 21:3/7\n",
                "KESTOVAN.LGE line 6: member 21:3/7 is listed twice"}));

class LeagueKeyTest : public ::testing::Test {
 protected:
  void Write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_ = ::testing::TempDir() + "league_key_test." + std::to_string(getpid()) + ".key";
};

TEST_F(LeagueKeyTest, TheKeyIsTheFileWithoutItsLineEnd) {
  Write("0123456789abcdef-secret\r\n");
  KeyResult k = LoadLeagueKey(path_);
  EXPECT_EQ(k.error, "");
  EXPECT_EQ(k.key, "0123456789abcdef-secret");
}

TEST_F(LeagueKeyTest, AShortKeyIsRefusedWithoutShowingIt) {
  Write("tiny-secret\n");
  KeyResult k = LoadLeagueKey(path_);
  EXPECT_EQ(k.key, "");
  EXPECT_EQ(k.error, "key file " + path_ + ": the key must be 16 to 4096 bytes long");
  EXPECT_EQ(k.error.find("tiny"), std::string::npos);
}

TEST_F(LeagueKeyTest, AMissingKeyFileIsNamed) {
  KeyResult k = LoadLeagueKey(path_ + ".missing");
  EXPECT_EQ(k.error, "key file " + path_ + ".missing: No such file or directory");
}

}  // namespace
}  // namespace kv
