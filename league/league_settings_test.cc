#include "league/league_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/testing/test_name.h"

namespace kv {
namespace {

const char kMember[] =
    "# Harbour Light's league settings\n"
    "league        kpl                       # the league's name\n"
    "key           /etc/kestovan/kpl.pem\n"
    "address       21:3/101\n"
    "board         Harbour Light BBS\n"
    "hub           21:3/100   Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\n"
    "outbound      /var/spool/ftn/outbound\n"
    "inbound       /var/spool/ftn/inbound\n"
    "bulletin-asc  /bbs/text/league.asc\n"
    "bulletin-ans  /bbs/text/league.ans\n";

TEST(LeagueSettingsTest, AMembersFileGivesEverySetting) {
  SettingsResult r = ParseLeagueSettings(kMember);
  ASSERT_TRUE(r.settings) << r.error;
  const LeagueSettings& s = *r.settings;
  EXPECT_EQ(s.league, "KPL");
  EXPECT_EQ(s.keyFile, "/etc/kestovan/kpl.pem");
  EXPECT_EQ(s.address.Text(), "21:3/101");
  EXPECT_EQ(s.board, "Harbour Light BBS");
  ASSERT_TRUE(s.hub);
  EXPECT_EQ(s.hub->Text(), "21:3/100");
  ASSERT_TRUE(s.KeyOf(*s.hub));
  EXPECT_EQ(s.KeyOf(*s.hub)->Word(), "Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=");
  EXPECT_FALSE(s.KeyOf(s.address));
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
      "league KPL\r\nkey k\r\naddress 21:3/100\r\nboard Hub#1 BBS  # comment\r\n"
      "member 21:3/101 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\r\n"
      "member 21:3/102.7   mHqnOJ/WG4ROjfdWyXmVuovkFwexnZg5PCh+ZdJwkys=  # the point\r\n"
      "outbound o\r\ninbound i\r\ngrace 0\r\nrejected /var/spool/ftn/refused\r\n");
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_TRUE(r.settings->IsHub());
  EXPECT_EQ(r.settings->board, "Hub#1 BBS");  // "#" without a blank before it is no comment
  ASSERT_EQ(r.settings->members.size(), 2u);
  EXPECT_EQ(r.settings->members[1].Text(), "21:3/102.7");
  EXPECT_EQ(r.settings->KeyOf(r.settings->members[1])->Word(), "mHqnOJ/WG4ROjfdWyXmVuovkFwexnZg5PCh+ZdJwkys=");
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
                      BadLine{"member 21:3/99999", "member \"21:3/99999\" is no FTN address (zone:net/node[.point])"},
                      BadLine{"hub 21:3/100 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=", "\"hub\" is set twice"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return TestNameOf(info.param.line); });

// A hub or member line of earlier versions (the address alone, the league's shared key
// elsewhere) and keys that are no public key: the message names the line.
TEST(LeagueSettingsTest, EveryHubAndMemberLineNeedsAPublicKey) {
  std::string member(kMember);
  const std::string hubLine = "hub           21:3/100   Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\n";
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"hub 21:3/100\n",
       "KESTOVAN.LGE line 6: \"hub 21:3/100\" has no public key: every board now signs with a key of its own, and "
       "the shared key of earlier versions is gone; write \"hub ADDRESS PUBLICKEY\" with the key word that board's "
       "\"kestovan LEAGUE KEYGEN\" printed"},
      {"hub 21:3/100 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYA=\n",
       "KESTOVAN.LGE line 6: hub 21:3/100: \"Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYA=\" is no public key (44 "
       "characters of base64, as \"kestovan LEAGUE KEYGEN\" prints it)"},
      {"hub 21:3/100 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs= extra\n",
       "KESTOVAN.LGE line 6: hub 21:3/100: \"extra\" is no public key (44 "
       "characters of base64, as \"kestovan LEAGUE KEYGEN\" prints it)"},
      {"hub 21:3/100 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs= Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs= "
       "mHqnOJ/WG4ROjfdWyXmVuovkFwexnZg5PCh+ZdJwkys=\n",
       "KESTOVAN.LGE line 6: hub 21:3/100: at most two public keys (the new and the old)"},
      {"hub 21:3/100 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs= limits 15 2\n",
       "KESTOVAN.LGE line 6: \"limits\" belongs on the hub's member lines: a member's hub holds its limits"},
  };
  for (const auto& c : cases) {
    std::string text = member;
    text.replace(text.find(hubLine), hubLine.size(), c.line);
    SettingsResult r = ParseLeagueSettings(text);
    EXPECT_FALSE(r.settings) << c.line;
    EXPECT_EQ(r.error, c.error);
  }
  SettingsResult hub = ParseLeagueSettings("league K\nkey k\naddress 21:3/100\nboard b\nmember 21:3/7\n");
  EXPECT_EQ(hub.error.rfind("KESTOVAN.LGE line 5: \"member 21:3/7\" has no public key", 0), 0u) << hub.error;
  for (const char* limits : {"limits 9 0", "limits 31 0", "limits 15 32", "limits 15", "limits 15 2 1", "limits x 2"}) {
    SettingsResult bad = ParseLeagueSettings(std::string("league K\nkey k\naddress 21:3/100\nboard b\nmember 21:3/7 "
                                                         "Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs= ") +
                                             limits + "\noutbound o\ninbound i\n");
    EXPECT_EQ(bad.error,
              "KESTOVAN.LGE line 5: member 21:3/7: \"limits H E\" takes the member's hands per day (10 to 30) and "
              "extra days a day (0 to 31)")
        << limits;
  }
}

// A member line may name a second key (a board changing its key) and the member's own limits.
TEST(LeagueSettingsTest, AMemberLineMayNameASecondKeyAndTheMembersLimits) {
  SettingsResult r = ParseLeagueSettings(
      "league K\nkey k\naddress 21:3/100\nboard b\noutbound o\ninbound i\n"
      "member 21:3/7 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs= mHqnOJ/WG4ROjfdWyXmVuovkFwexnZg5PCh+ZdJwkys= "
      "limits 15 2\nmember 21:3/8 mHqnOJ/WG4ROjfdWyXmVuovkFwexnZg5PCh+ZdJwkys=\n");
  ASSERT_TRUE(r.settings) << r.error;
  const LeagueSettings& s = *r.settings;
  const FtnAddress seven = s.members[0], eight = s.members[1];
  ASSERT_EQ(s.KeysOf(seven).size(), 2u);
  EXPECT_EQ(s.KeyOf(seven)->Word(), "Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=");
  EXPECT_EQ(s.KeysOf(seven)[1].Word(), "mHqnOJ/WG4ROjfdWyXmVuovkFwexnZg5PCh+ZdJwkys=");
  EXPECT_EQ(s.LimitsOf(seven, BoardLimits{10, 0}), (BoardLimits{15, 2}));
  EXPECT_EQ(s.LimitsOf(eight, BoardLimits{10, 0}), (BoardLimits{10, 0})) << "the hub's own";
  EXPECT_EQ(s.KeysOf(eight).size(), 1u);
}

struct BadFile {
  const char* name;  // the case's name in ctest
  const char* text;
  const char* error;
};

void PrintTo(const BadFile& b, std::ostream* os) { *os << b.name; }

class LeagueSettingsBadFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(LeagueSettingsBadFileTest, TheMessageSaysWhatIsWrong) {
  SettingsResult r = ParseLeagueSettings(GetParam().text);
  EXPECT_FALSE(r.settings);
  EXPECT_EQ(r.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LeagueSettingsBadFileTest,
    ::testing::Values(
        BadFile{"league name too long", "league TOOLONGNAME\n", "KESTOVAN.LGE line 1: the league's name must be 1 to 8 letters or digits"},
        BadFile{"board name too long", "\n\nboard 0123456789012345678901234567890\n",
                "KESTOVAN.LGE line 3: the board's name is longer than 30 characters"},
        BadFile{"no league line", "address 21:3/100\nkey k\nboard b\nhub 21:3/1 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\noutbound o\ninbound i\n",
                "KESTOVAN.LGE: no \"league\" line"},
        BadFile{"no key line", "league K\naddress 21:3/100\nboard b\nhub 21:3/1 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\noutbound o\ninbound i\n", "KESTOVAN.LGE: no \"key\" line"},
        BadFile{"neither hub nor members", "league K\nkey k\naddress 21:3/100\nboard b\noutbound o\ninbound i\n",
                "KESTOVAN.LGE: no \"hub\" line (a member) and no \"member\" lines (the hub)"},
        BadFile{"both hub and members", "league K\nkey k\naddress 21:3/100\nboard b\nhub 21:3/1 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\nmember 21:3/2 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\noutbound o\ninbound i\n",
                "KESTOVAN.LGE: a board has either a \"hub\" line (a member) or \"member\" lines (the hub), not both"},
        BadFile{"hub is this board", "league K\nkey k\naddress 21:3/100\nboard b\nhub 21:3/100 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\noutbound o\ninbound i\n",
                "KESTOVAN.LGE: the hub is this board's own address"},
        BadFile{"member is this board", "league K\nkey k\naddress 21:3/100\nboard b\nmember 21:3/100 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\noutbound o\ninbound i\n",
                "KESTOVAN.LGE: the hub lists its own address as a member"},
        BadFile{"member listed twice", "league K\nkey k\naddress 21:3/100\nboard b\nmember 21:3/7 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\nmember 21:3/7 Yda7cGSTIAofQaG065sRwKRkJS6AbiUNzAF/CS6VYAs=\n",
                "KESTOVAN.LGE line 6: member 21:3/7 is listed twice"}),
    [](const auto& info) { return TestNameOf(info.param.name); });

// This board's private key file: the cases the league run refuses, each named with the
// file and why, never with any of the key.
class LeagueKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  void Write(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
  }
  std::string dir_ = ::testing::TempDir() + "league_key_test." + std::to_string(getpid());
};

TEST_F(LeagueKeyTest, KeygenMakesAKeyForTheOwnerOnlyThatTheRunReads) {
  const std::string path = Path("board.pem");
  KeygenResult made = MakeLeagueKeyFile(path);
  ASSERT_EQ(made.error, "");
  EXPECT_TRUE(ParsePublicKeyWord(made.publicWord));
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::string pem(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);  // PKCS#8, as openssl genpkey writes it
  KeyResult k = LoadLeagueKey(path);
  ASSERT_EQ(k.error, "");
  EXPECT_EQ(k.key.Public().Word(), made.publicWord);
  // The same name again, or a symlink there, is refused and left as it is.
  EXPECT_EQ(MakeLeagueKeyFile(path).error, path + ": a file of that name exists; it was left as it is");
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("link.pem").c_str()), 0);
  EXPECT_EQ(MakeLeagueKeyFile(Path("link.pem")).error, Path("link.pem") + ": a file of that name exists; it was left as it is");
  EXPECT_FALSE(std::filesystem::exists(Path("elsewhere")));
  std::ifstream again(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), pem);
}

TEST_F(LeagueKeyTest, KeyFilesTheRunRefuses) {
  KeygenResult made = MakeLeagueKeyFile(Path("good.pem"));
  ASSERT_EQ(made.error, "");
  std::ifstream in(Path("good.pem"));
  const std::string pem(std::istreambuf_iterator<char>(in), {});
  Write(Path("open.pem"), pem, 0644);
  Write(Path("group.pem"), pem, 0640);
  Write(Path("shared.key"), "the league's shared secret of old\n", 0600);
  Write(Path("big.pem"), std::string(kMaxKeyFileBytes + 1, 'A'), 0600);
  Write(Path("cut.pem"), pem.substr(0, 40), 0600);
  ASSERT_EQ(mkfifo(Path("fifo.pem").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("folder.pem"));
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {Path("missing.pem"), "No such file or directory"},
      {Path("open.pem"), "group or others may use it (mode 0644): a private key is for the league run's user only "
                         "(chmod 600 " + Path("open.pem") + ")"},
      {Path("group.pem"), "group or others may use it (mode 0640)"},
      {Path("shared.key"), "holds no PEM private key without a passphrase (the league's shared key of earlier "
                           "versions is no longer used: make this board's own key with \"kestovan LEAGUE KEYGEN FILE\")"},
      {Path("big.pem"), "larger than 16384 bytes, so no key file"},
      {Path("cut.pem"), "holds no PEM private key without a passphrase"},
      {"/dev/zero", "not a plain file"},
      {Path("fifo.pem"), "not a plain file"},  // and no wait for a writer
      {Path("folder.pem"), "not a plain file"},
  };
  for (const auto& c : cases) {
    KeyResult k = LoadLeagueKey(c.path);
    EXPECT_FALSE(k.key.Valid()) << c.path;
    EXPECT_EQ(k.error.rfind("key file " + c.path + ": " + c.error, 0), 0u) << k.error;
    EXPECT_EQ(k.error.find("PRIVATE KEY-----"), std::string::npos);
    EXPECT_EQ(k.error.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace kv
