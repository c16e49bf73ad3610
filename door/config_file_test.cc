/*
 * Tests the configuration reader from the bottom up: line splitting, the session lines, the port
 * text and the daily settings from strings in memory, then both file readers on real files. Most
 * cases start from one valid fourteen-line configuration and change only the lines they are about.
 * Environment values come from a map, except in the test of the default lookup. The file tests run
 * inside a temporary directory with a session that names the file there, and they expect a stop at
 * start-up to arrive as a ProgramExit exception.
 */
#include "door/config_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "door/session_end.h"
#include "platform/door_error.h"
#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A configuration as the setup form writes it.
std::vector<std::string> BaseConfig() {
  // Index n holds line n + 1 of the file. Multi-node operation is off, so a test of substitution
  // has to change index 1. The daily values 20, 3 and 15 all differ from the defaults 10, 0 and
  // 31, so a setting that was never read shows up.
  return {"2",
          "N",
          "Harbour Lights BBS",
          "Mark Jones",
          "DOOR.SYS",
          "C:\\WC30\\WCWORK\\NODE1\\",
          "LOG",
          "C:\\WC30\\BULLETIN\\KESTOVAN.ASC",
          "C:\\WC30\\BULLETIN\\KESTOVAN.ANS",
          "Wildcat",
          "Play a hand or two!",
          "20",
          "3",
          "15"};
}

// The end follows the last line too; a test that wants that line left open cuts it off afterwards.
std::string Join(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// The lambda holds its own copy of the map, so the lookup outlives the argument. A missing name
// gives an empty string, as ProcessEnvironment gives for an unset variable.
EnvLookup FakeEnv(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

// ---------------------------------------------------------------- line splitting

struct SplitCase {
  // Printed through SCOPED_TRACE, so a failure names its row.
  const char* name;
  std::string text;
  size_t maxLines;
  std::vector<std::string> lines;
  bool more;
};

TEST(SplitTextLines, Table) {
  // Two texts are written as adjacent literals because a hex escape takes in every hex digit that
  // follows: in "\x1ab" the b would become part of the escape instead of the next character. The
  // last three rows fix what more means: it is set when text remains after the limit, even if that
  // text is just an empty line.
  const SplitCase cases[] = {
      {"empty text", "", 14, {}, false},
      {"CR LF", "a\r\nb\r\n", 14, {"a", "b"}, false},
      {"LF only", "a\nb\n", 14, {"a", "b"}, false},
      {"mixed ends", "a\r\nb\nc\r\n", 14, {"a", "b", "c"}, false},
      {"last line without end", "a\r\nb", 14, {"a", "b"}, false},
      {"empty lines count", "\r\n\r\nx\r\n", 14, {"", "", "x"}, false},
      {"Ctrl-Z at the end", "a\r\nb\r\n\x1a", 14, {"a", "b"}, false},
      {"Ctrl-Z ends the text", "a\r\n\x1a"
                               "b\r\n",
       14, {"a"}, false},
      {"Ctrl-Z inside a line", "ab\x1a"
                               "cd\r\n",
       14, {"ab"}, false},
      {"lone CR stays in the line", "a\rb\r\n", 14, {"a\rb"}, false},
      {"CR CR LF keeps one CR", "a\r\r\n", 14, {"a\r"}, false},
      {"blanks are kept", "  a  \r\n", 14, {"  a  "}, false},
      {"more lines than asked", "1\n2\n3\n", 2, {"1", "2"}, true},
      {"exactly as many as asked", "1\n2\n", 2, {"1", "2"}, false},
      {"an empty line after the limit counts", "1\n2\n\n", 2, {"1", "2"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TextLines got = SplitTextLines(c.text, c.maxLines);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.more, c.more);
  }
}

TEST(SplitTextLines, CapsLongLinesWithoutStartingNewOnes) {
  // The first 4096 bytes of the long line are kept and the other 95904 dropped. The second entry
  // must be the file's real second line, not the rest of the first.
  const std::string text = std::string(100000, 'x') + "\r\nnext\r\n";
  const TextLines got = SplitTextLines(text, 14);
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[0], std::string(kMaxTextLineLength, 'x'));
  EXPECT_EQ(got.lines[1], "next");
}

TEST(TextHelpers, TrimUpperAndPaths) {
  EXPECT_EQ(Trim("  Y  "), "Y");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\tY"), "\tY");  // only blanks are trimmed
  // The byte 0x82 lies outside ASCII and has to come through unchanged.
  EXPECT_EQ(UpperCase("door32.sys \x82"), "DOOR32.SYS \x82");
  EXPECT_TRUE(StartsWithNoCase("&h3F8", "&H"));
  // A text shorter than the prefix cannot match, even though its one character does.
  EXPECT_FALSE(StartsWithNoCase("&", "&H"));
  EXPECT_EQ(HostPath("C:\\BBS\\NODE3\\DOOR.SYS"), "C:/BBS/NODE3/DOOR.SYS");
  EXPECT_EQ(HostPath("/srv/bbs/node3/door.sys"), "/srv/bbs/node3/door.sys");
}

// ---------------------------------------------------------------- lines 1-11

TEST(ApplyConfigLines, FillsTheSession) {
  DoorSession s;
  // With multi-node operation off the lookup is not called, so an empty environment is enough.
  ASSERT_EQ(ApplyConfigLines(s, BaseConfig(), FakeEnv({})), ConfigStatus::Ok);
  EXPECT_EQ(s.config.comPort, "2");
  EXPECT_FALSE(s.config.multiNode);
  EXPECT_EQ(s.config.bbsName, "Harbour Lights BBS");
  EXPECT_EQ(s.config.sysopName, "Mark Jones");
  EXPECT_EQ(s.config.dropFileName, "DOOR.SYS");
  // The backslashes stay as the file has them; ApplyConfigLines only joins and trims.
  EXPECT_EQ(s.config.dropFilePath, "C:\\WC30\\WCWORK\\NODE1\\DOOR.SYS");
  EXPECT_TRUE(s.config.logEnabled);
  EXPECT_EQ(s.config.asciiBulletinPath, "C:\\WC30\\BULLETIN\\KESTOVAN.ASC");
  EXPECT_EQ(s.config.ansiBulletinPath, "C:\\WC30\\BULLETIN\\KESTOVAN.ANS");
  EXPECT_EQ(s.config.bbsSoftware, "Wildcat");
  EXPECT_EQ(s.config.commentLine, "Play a hand or two!");
  EXPECT_EQ(s.caller.nodeText, "");
}

TEST(ApplyConfigLines, FlagsAndTrimming) {
  struct Case {
    int line;  // 1-based
    std::string text;
    bool multiNode;
    bool logEnabled;
  };
  // A flag needs the whole trimmed line to match, without regard to case. "YES" therefore leaves
  // multi-node off, and "LOGGING" leaves the log off although it begins with LOG.
  const Case cases[] = {
      {2, "Y", true, true},      {2, "y", true, true},   {2, " Y ", true, true},
      {2, "N", false, true},     {2, "YES", false, true}, {2, "", false, true},
      {7, "log", false, true},   {7, " Log ", false, true}, {7, "NOLOG", false, false},
      {7, "LOGGING", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " \"" + c.text + "\"");
    auto lines = BaseConfig();
    lines[c.line - 1] = c.text;
    DoorSession s;
    ASSERT_EQ(ApplyConfigLines(s, lines, FakeEnv({})), ConfigStatus::Ok);
    // Both flags are compared in every row, so a change to one line is also seen to leave the
    // other flag alone.
    EXPECT_EQ(s.config.multiNode, c.multiNode);
    EXPECT_EQ(s.config.logEnabled, c.logEnabled);
  }
}

TEST(ApplyConfigLines, EveryLineIsTrimmed) {
  auto lines = BaseConfig();
  lines[2] = "   Harbour Lights BBS   ";
  lines[4] = " DOOR.SYS ";
  lines[5] = "  /srv/bbs/node1/";
  DoorSession s;
  ASSERT_EQ(ApplyConfigLines(s, lines, FakeEnv({})), ConfigStatus::Ok);
  EXPECT_EQ(s.config.bbsName, "Harbour Lights BBS");
  EXPECT_EQ(s.config.dropFilePath, "/srv/bbs/node1/DOOR.SYS");
}

TEST(ApplyConfigLines, CommentIsCutToFifty) {
  auto lines = BaseConfig();
  const std::string sixty = "123456789 123456789 123456789 123456789 123456789 123456789 ";
  // All 60 characters go in, the last of them a blank that trimming removes before the cut.
  lines[10] = sixty.substr(0, 60);
  DoorSession s;
  ASSERT_EQ(ApplyConfigLines(s, lines, FakeEnv({})), ConfigStatus::Ok);
  // The cut comes after the trimming, so the blank that is now the fiftieth character stays at the
  // end of the comment.
  EXPECT_EQ(s.config.commentLine, sixty.substr(0, 50));
}

TEST(ApplyConfigLines, TooFewLines) {
  auto lines = BaseConfig();
  lines.resize(10);
  DoorSession s;
  EXPECT_EQ(ApplyConfigLines(s, lines, FakeEnv({})), ConfigStatus::TooFewLines);
  lines = BaseConfig();
  lines.resize(11);
  EXPECT_EQ(ApplyConfigLines(s, lines, FakeEnv({})), ConfigStatus::Ok);
}

// One substitution case: the four lines it changes, the variables that are set, and the outcome.
// The three expected texts mean something only when the status is Ok.
struct EnvCase {
  const char* name;
  std::string line1, line2, line5, line6;
  std::map<std::string, std::string> env;
  ConfigStatus status;
  std::string comPort, dropFilePath, nodeText;
};

TEST(ApplyConfigLines, EnvironmentSubstitution) {
  const EnvCase cases[] = {
      {"node directory, multi-node", "2", "Y", "DOOR.SYS", "C:\\BBS\\NODE%ZEBNODEID%\\", {{"ZEBNODEID", "3"}},
       ConfigStatus::Ok, "2", "C:\\BBS\\NODE3\\DOOR.SYS", "3"},
      {"node directory, single node: left alone", "2", "N", "DOOR.SYS", "C:\\BBS\\NODE%ZEBNODEID%\\",
       {{"ZEBNODEID", "3"}}, ConfigStatus::Ok, "2", "C:\\BBS\\NODE%ZEBNODEID%\\DOOR.SYS", ""},
      {"value is trimmed", "2", "Y", "DOOR.SYS", "/bbs/node%N%/", {{"N", "  7 "}}, ConfigStatus::Ok, "2",
       "/bbs/node7/DOOR.SYS", "7"},
      {"unset variable leaves the text", "2", "Y", "DOOR.SYS", "/bbs/node%N%/", {}, ConfigStatus::Ok, "2",
       "/bbs/node%N%/DOOR.SYS", ""},
      {"blank variable leaves the text", "2", "Y", "DOOR.SYS", "/bbs/node%N%/", {{"N", "   "}},
       ConfigStatus::Ok, "2", "/bbs/node%N%/DOOR.SYS", ""},
      {"only the first part is replaced", "2", "Y", "DOOR.SYS", "/%A%/%A%/", {{"A", "x"}}, ConfigStatus::Ok, "2",
       "/x/%A%/DOOR.SYS", "x"},
      {"port from the environment", "%ZEBPORTID%", "Y", "DOOR.SYS", "/bbs/", {{"ZEBPORTID", " 3 "}},
       ConfigStatus::Ok, "3", "/bbs/DOOR.SYS", ""},
      {"port value replaces the whole line", "COM%P%/4", "Y", "DOOR.SYS", "/bbs/", {{"P", "&H2F8/3"}},
       ConfigStatus::Ok, "&H2F8/3", "/bbs/DOOR.SYS", ""},
      {"port, single node: kept", "%ZEBPORTID%", "N", "DOOR.SYS", "/bbs/", {{"ZEBPORTID", "3"}},
       ConfigStatus::Ok, "%ZEBPORTID%", "/bbs/DOOR.SYS", ""},
      {"unclosed % in line 1", "%ZEBPORTID", "Y", "DOOR.SYS", "/bbs/", {}, ConfigStatus::UnclosedPercent, "", "",
       ""},
      {"unclosed % in the path", "2", "Y", "DOOR.SYS", "/bbs/node%N/", {{"N", "3"}},
       ConfigStatus::UnclosedPercent, "", "", ""},
      {"unclosed % in the name", "2", "Y", "DOOR%.SYS", "/bbs/", {}, ConfigStatus::UnclosedPercent, "", "", ""},
      {"unclosed %, single node: no check", "%ZEBPORTID", "N", "DOOR.SYS", "/bbs/node%N/", {}, ConfigStatus::Ok,
       "%ZEBPORTID", "/bbs/node%N/DOOR.SYS", ""},
      {"the joined name is what counts", "2", "Y", "%.SYS", "/bbs/%N", {{"N", "1"}}, ConfigStatus::Ok, "2",
       "/bbs/1.SYS", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = BaseConfig();
    lines[0] = c.line1;
    lines[1] = c.line2;
    lines[4] = c.line5;
    lines[5] = c.line6;
    DoorSession s;
    ASSERT_EQ(ApplyConfigLines(s, lines, FakeEnv(c.env)), c.status);
    // After UnclosedPercent the session is already partly filled, so it is not compared with the
    // row's empty texts.
    if (c.status != ConfigStatus::Ok) continue;
    EXPECT_EQ(s.config.comPort, c.comPort);
    EXPECT_EQ(s.config.dropFilePath, c.dropFilePath);
    EXPECT_EQ(s.caller.nodeText, c.nodeText);
  }
}

// ---------------------------------------------------------------- line 1

TEST(PortSetting, Table) {
  struct Case {
    std::string text;
    int64_t port, interrupt;
    std::string device;
  };
  // A "/" inside the text separates port and interrupt, while one at the start makes the whole
  // text a device and leaves both numbers 0. The long row of F digits stops at 0x7FFFFFFF instead
  // of overflowing. "&H" without digits, a variable left in place and a negative number all read
  // as 0.
  const Case cases[] = {
      {"2", 2, 0, ""},
      {"2/5", 2, 5, ""},
      {" 4 ", 4, 0, ""},
      {"&H2F8/3", 0x2F8, 3, ""},
      {"&h3f8/4", 0x3F8, 4, ""},
      {"&H3E8", 0x3E8, 0, ""},
      {"1016/4", 1016, 4, ""},
      {"&H", 0, 0, ""},
      {"&HZZ", 0, 0, ""},
      {"&HFFFFFFFFFFFFFFFFFFFF", 0x7FFFFFFF, 0, ""},
      {"%ZEBPORTID%", 0, 0, ""},
      {"-1", 0, 0, ""},
      {"", 0, 0, ""},
      {"/dev/ttyUSB0", 0, 0, "/dev/ttyUSB0"},
      {" /dev/ttyS1 ", 0, 0, "/dev/ttyS1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    const PortSetting p = ParsePortSetting(c.text);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.interrupt, c.interrupt);
    EXPECT_EQ(p.device, c.device);
  }
}

// ---------------------------------------------------------------- lines 12-14

TEST(DailySettings, Limits) {
  struct Case {
    std::string hands, extra, ahead;
    int16_t handsPerDay, extraDaysAllowed, aheadStartDay;
  };
  // The three settings treat bad values differently. Hands are moved to the nearer limit, so 5
  // gives 10 and 45 gives 30. Extra days are held only to the 16-bit range, so -3 stays and 100000
  // gives 32767. A start day outside 1 to 31 becomes 31, whether it was 0 or 40. Rounding comes
  // before these limits: "30.5" gives 30, which is still a valid day.
  const Case cases[] = {
      {"20", "3", "15", 20, 3, 15},
      {"5", "1", "1", 10, 1, 1},
      {"45", "0", "31", 30, 0, 31},
      {"12.6", "2", "0", 13, 2, 31},
      {"30", "2", "40", 30, 2, 31},
      {"31", "-3", "32", 30, -3, 31},
      {"10.5", "1.5", "2.5", 10, 2, 2},  // halves go to the even neighbour
      {"11.5", "0.5", "30.5", 12, 0, 30},
      {"", "", "", 10, 0, 31},
      {"many", "some", "later", 10, 0, 31},
      {" 1E1 ", "100000", "-5", 10, 32767, 31},
      {"99999999999999999999", "-99999999999999999999", "1", 30, -32768, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hands + " / " + c.extra + " / " + c.ahead);
    auto lines = BaseConfig();
    lines[11] = c.hands;
    lines[12] = c.extra;
    lines[13] = c.ahead;
    const DailySettings d = ParseDailySettings(lines);
    EXPECT_EQ(d.handsPerDay, c.handsPerDay);
    EXPECT_EQ(d.extraDaysAllowed, c.extraDaysAllowed);
    EXPECT_EQ(d.aheadStartDay, c.aheadStartDay);
  }
}

TEST(DailySettings, ShortFileIsInputPastEnd) {
  auto lines = BaseConfig();
  // The first pass empties the list and later ones grow it again with empty strings. That is
  // enough here, since the count is checked before any line is read.
  for (size_t n = 0; n < 14; ++n) {
    lines.resize(n);
    try {
      ParseDailySettings(lines);
      // Records the failure without leaving the loop, so the remaining lengths are still tried.
      ADD_FAILURE() << n << " lines were accepted";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.Number(), kErrInputPastEnd);
    }
  }
}

// ---------------------------------------------------------------- from files

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path();
    old_ = fs::current_path();
    fs::current_path(dir_);  // a stop may leave a record of itself in the current directory
    s_.config.fileName = (dir_ / "KESTOVAN.CFG").string();
    // A stop shows its screen from the library in the game directory.
    const fs::path slb = fs::path(KV_BINARY_DIR) / "KESTOVAN.SLB";
    haveScreens_ = fs::exists(slb);
    if (haveScreens_) fs::copy_file(slb, dir_ / "KESTOVAN.SLB");
  }
  void NeedScreens() {
    if (!haveScreens_) GTEST_SKIP() << "KESTOVAN.SLB is not built";
  }
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow, and before the temporary directory's owner is destroyed.
  void TearDown() override {
    fs::current_path(old_);
  }
  // Binary mode lets CR LF and Ctrl-Z reach the file unaltered. The unnamed stream closes at the
  // end of the statement, so the bytes are in place before a reader opens the file, and a second
  // call replaces the earlier contents.
  void Write(const std::string& bytes) {
    std::ofstream(s_.config.fileName, std::ios::binary) << bytes;
  }
  ScopedTempDir tmp_{"kv_config"};
  fs::path dir_, old_;
  DoorSession s_;
  bool haveScreens_ = false;
};

TEST_F(ConfigFileTest, ReadsBothHalvesWithEitherLineEnd) {
  for (const char* end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    Write(Join(BaseConfig(), end) + "\x1a");
    // A new session for each line end, so the second pass cannot succeed on values left by the
    // first.
    DoorSession s;
    s.config.fileName = s_.config.fileName;
    ReadConfigFile(s, FakeEnv({}));
    EXPECT_EQ(s.config.bbsName, "Harbour Lights BBS");
    EXPECT_EQ(s.config.commentLine, "Play a hand or two!");
    // This opens the file a second time, using the name and the multi-node flag in the session.
    const DailySettings d = ReadDailySettings(s);
    EXPECT_EQ(d.handsPerDay, 20);
    EXPECT_EQ(d.extraDaysAllowed, 3);
    EXPECT_EQ(d.aheadStartDay, 15);
    EXPECT_EQ(s.retryCount, 0);
  }
}

TEST_F(ConfigFileTest, LastLineWithoutLineEnd) {
  std::string text = Join(BaseConfig());
  // Takes off the final CR LF, leaving "15" as the last bytes of the file.
  text.resize(text.size() - 2);
  Write(text);
  ReadConfigFile(s_, FakeEnv({}));
  EXPECT_EQ(ReadDailySettings(s_).aheadStartDay, 15);
}

TEST_F(ConfigFileTest, ElevenLinesStartButTheDailySettingsFail) {
  auto lines = BaseConfig();
  // Eleven lines satisfy start-up, so the shortage first shows when the daily settings are read.
  lines.resize(11);
  Write(Join(lines));
  ReadConfigFile(s_, FakeEnv({}));
  EXPECT_EQ(s_.config.bbsSoftware, "Wildcat");
  try {
    ReadDailySettings(s_);
    FAIL() << "no error for a file of 11 lines";
  } catch (const DoorError& e) {
    // The number has to survive the rethrow that puts the file name in front of the message.
    EXPECT_EQ(e.Number(), kErrInputPastEnd);
  }
}

TEST_F(ConfigFileTest, ShortFileStopsAtStageTwo) {
  NeedScreens();
  auto lines = BaseConfig();
  lines.resize(10);
  Write(Join(lines));
  s_.errorStage = ErrorStage::Configuration;
  EXPECT_THROW(ReadConfigFile(s_, FakeEnv({})), ProgramExit);
  // The stop must leave the stage as the caller set it.
  EXPECT_EQ(s_.errorStage, ErrorStage::Configuration);
}

TEST_F(ConfigFileTest, UnclosedPercentStopsAtStageTwo) {
  NeedScreens();
  auto lines = BaseConfig();
  lines[1] = "Y";
  lines[5] = "/bbs/node%ZEBNODEID/";
  Write(Join(lines));
  s_.errorStage = ErrorStage::Configuration;
  EXPECT_THROW(ReadConfigFile(s_, FakeEnv({})), ProgramExit);
  EXPECT_EQ(s_.errorStage, ErrorStage::Configuration);
}

TEST_F(ConfigFileTest, RealEnvironmentIsTheDefault) {
  auto lines = BaseConfig();
  lines[1] = "Y";
  lines[5] = "/bbs/node%KV_TEST_NODE%/";
  Write(Join(lines));
  setenv("KV_TEST_NODE", "5", 1);
  // Called without a lookup, so the default ProcessEnvironment reads the variable set above.
  ReadConfigFile(s_);
  // The session holds its own copy of the value by now, so the variable can go before the checks.
  unsetenv("KV_TEST_NODE");
  EXPECT_EQ(s_.config.dropFilePath, "/bbs/node5/DOOR.SYS");
  EXPECT_EQ(s_.caller.nodeText, "5");
}

TEST_F(ConfigFileTest, HugeBinaryFileIsReadOnlyUpToTheCap) {
  NeedScreens();
  // Lines 1-14 first, then a megabyte of noise without a line end.
  std::string text = Join(BaseConfig());
  std::string noise(1 << 20, '\0');
  // The remainder plus 1 runs from 1 to 251, so the noise holds no zero byte.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 131) % 251 + 1);
  for (char& c : noise) {
    // A line feed would split the noise into lines, and a Ctrl-Z would end the text early. Lone
    // CRs may stay, as they do not end a line.
    if (c == '\n' || c == '\x1a') c = 'x';
  }
  Write(text + noise);
  ReadConfigFile(s_, FakeEnv({}));
  // The fourteen real lines lie well within the first 65536 bytes, so both reads find them
  // whatever follows.
  EXPECT_EQ(ReadDailySettings(s_).handsPerDay, 20);

  // A first line of a megabyte leaves the file with too few lines within the cap.
  Write(noise + "\r\n" + text);
  s_.errorStage = ErrorStage::Configuration;
  // The bytes read up to the cap hold no line feed, so they split into one line where eleven are
  // needed.
  EXPECT_THROW(ReadConfigFile(s_, FakeEnv({})), ProgramExit);
}

TEST_F(ConfigFileTest, TruncatedAtEveryLength) {
  const std::string text = Join(BaseConfig());
  // Tries each cut from the empty file to the whole one, including those between a CR and its LF.
  for (size_t n = 0; n <= text.size(); ++n) {
    const TextLines lines = SplitTextLines(text.substr(0, n), kConfigAllLines);
    DoorSession s;
    const ConfigStatus status = ApplyConfigLines(s, lines.lines, FakeEnv({}));
    EXPECT_EQ(status == ConfigStatus::Ok, lines.lines.size() >= 11) << n;
    if (lines.lines.size() < 14) {
      EXPECT_THROW(ParseDailySettings(lines.lines), DoorError) << n;
    } else {
      EXPECT_EQ(ParseDailySettings(lines.lines).handsPerDay, 20) << n;
    }
  }
}

TEST_F(ConfigFileTest, UnreadableFileGoesToTheErrorTrap) {
  NeedScreens();
  // The name exists but cannot be read as a file, so the failure comes from the file steps and not
  // from the parsing.
  fs::create_directories(s_.config.fileName);  // a directory where the file should be
  s_.errorStage = ErrorStage::Configuration;
  EXPECT_THROW(ReadConfigFile(s_, FakeEnv({})), ProgramExit);
}

}  // namespace
}  // namespace kv
