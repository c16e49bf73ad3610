// Broken files from outside the program, read the way the program reads them: drop files,
// the configuration file, the screen library, the title pictures and the instructions.
// Every one must end in a stop with its stage screen, an error report, or a sane session;
// never in a crash, a hang, or a changed file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/config_file.h"
#include "door/drop_file.h"
#include "door/door_session.h"
#include "door/error_trap.h"
#include "door/library_screen.h"
#include "door/screen_library.h"
#include "door/session_end.h"
#include "door/session_startup.h"
#include "door/testing/fake_line.h"
#include "door/text_files.h"
#include "platform/door_error.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/file_bytes.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Blanks removed at both ends and a-z upper-cased, as start-up leaves a caller's name.
std::string TrimmedUpper(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::string out = text.substr(first, text.find_last_not_of(' ') - first + 1);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Int32Le(int32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return b;
}

std::string Entry(int32_t position, int32_t length) {
  return Int32Le(position) + Int32Le(length) + std::string(kScreenLabelSize, ' ');
}

// A library whose screen k reads "SCREEN k", so that the screen shown can be told from
// the console.
constexpr int kScreens = 32;
std::string ScreenName(int k) { return "SCREEN " + std::to_string(k); }
std::string TestLibrary() {
  std::string dir, body;
  for (int k = 1; k <= kScreens; ++k) {
    const std::string text = ScreenName(k);
    dir += Entry(kScreens * kScreenEntrySize + 1 + static_cast<int32_t>(body.size()),
                 static_cast<int32_t>(text.size()));
    body += text;
  }
  return dir + body;
}

std::string ConsoleText(const Console& c) {
  std::string out;
  for (int row = 1; row <= Console::kRows; ++row) {
    for (int col = 1; col <= Console::kCols; ++col) out.push_back(static_cast<char>(c.At(row, col).ch));
    out.push_back('\n');
  }
  return out;
}

bool Shows(const Console& c, const std::string& text) {
  return ConsoleText(c).find(text) != std::string::npos;
}

// Pseudo-random bytes, the same on every run.
std::string Noise(size_t n, uint32_t seed, const std::set<char>& without = {}) {
  std::string out;
  out.reserve(n);
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1664525u + 1013904223u;
    const char c = static_cast<char>(x >> 24);
    if (!without.count(c)) out.push_back(c);
  }
  return out;
}

std::string Lines(size_t count, const std::string& each, const std::string& end = "\r\n") {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += each + end;
  return out;
}

std::string AllBytes(int times) {
  std::string out;
  for (int t = 0; t < times; ++t) {
    for (int b = 0; b < 256; ++b) out.push_back(static_cast<char>(b));
  }
  return out;
}

// A pseudo-terminal standing in for the caller's serial line.
struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    path = ptsname(master);
    slave = open(path.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// The files of the game directory, with their bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) out[e.path().filename().string()] = FileBytes(e.path());
  }
  return out;
}

// A session's start-up: a stop (with the stage it stopped at) or a session ready to go on.
struct Outcome {
  bool stopped = false;
  ErrorStage stage = ErrorStage::None;
  bool escaped = false;  // an error left the start-up instead of a stop
  std::unique_ptr<DoorSession> s;
};

class GameDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path().string();
    old_ = fs::current_path();
    fs::current_path(dir_);  // stops and reports leave their records in the current directory
    WriteFile(dir_ / "KESTOVAN.SLB", TestLibrary());
  }
  void TearDown() override {
    fs::current_path(old_);
  }

  fs::path Cfg() const { return dir_ / "KESTOVAN.CFG"; }
  std::string ErrFile() const {
    return fs::exists(dir_ / "KESTOVAN.ERR") ? FileBytes(dir_ / "KESTOVAN.ERR") : std::string();
  }
  void ForgetErrors() { fs::remove(dir_ / "KESTOVAN.ERR"); }

  // The 14 configuration lines for a drop file in the game directory, the caller's line
  // on the pseudo-terminal.
  std::vector<std::string> ConfigLines(const std::string& dropName) const {
    return {pty_.path,    "N",          "Harbour Lights BBS", "Mark Jones", dropName,
            dir_.string() + "/", "NOLOG", "/tmp/b.asc",       "/tmp/b.ans", "Synchronet",
            "Good luck!", "20",         "3",                  "15"};
  }
  void WriteConfig(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    WriteFile(Cfg(), text);
  }

  Outcome RunStartUp(const std::string& commandLine = "") {
    Outcome o;
    o.s = std::make_unique<DoorSession>();
    o.s->config.fileName = Cfg().string();
    o.s->config.commandLine = commandLine;
    // As the top of the program does: an error that reaches it goes to the error trap.
    try {
      try {
        o.s->errorStage = ErrorStage::Configuration;
        ReadConfigFile(*o.s);
        OpenSession(*o.s, ParseCommandLine(commandLine));
      } catch (const DoorError& e) {
        o.escaped = true;
        o.stage = o.s->errorStage;
        RetryOrStop(*o.s, e);
        ReportError(*o.s, e.Number());
      }
    } catch (const ProgramExit&) {
      o.stopped = true;
      if (!o.escaped) o.stage = o.s->errorStage;
    }
    return o;
  }

  // What every session that got through start-up must look like, whatever the files said.
  void ExpectSane(const DoorSession& s) {
    EXPECT_GE(s.time.secondsLeft, -5);
    EXPECT_LE(s.time.secondsLeft, 99 * 60 - 5);
    EXPECT_EQ(s.caller.name, TrimmedUpper(s.caller.name));
    EXPECT_LE(s.caller.name.size(), 2 * kMaxTextLineLength + 1);
    EXPECT_EQ(s.caller.name.find('\n'), std::string::npos);
    EXPECT_EQ(s.caller.baudText.find('\n'), std::string::npos);
    EXPECT_LE(s.caller.baudText.size(), kMaxTextLineLength);
    EXPECT_TRUE(s.display.graphicsMode == GraphicsMode::Plain || s.display.graphicsMode == GraphicsMode::Colour);
    EXPECT_EQ(s.errorStage, ErrorStage::StartUp);
    if (s.display.localMode) {
      EXPECT_EQ(s.caller.baudText, "Local");
      EXPECT_FALSE(s.line.open);
    } else {
      EXPECT_TRUE(s.line.open);
      EXPECT_NE(s.line.port, nullptr);
    }
  }
  // A stop shows the screen of its stage; the error file gets its one line, nothing more.
  void ExpectStageStop(const Outcome& o, ErrorStage stage) {
    ASSERT_TRUE(o.stopped);
    EXPECT_EQ(o.stage, stage);
    EXPECT_TRUE(Shows(o.s->display.console, ScreenName(StageScreen(stage)))) << ConsoleText(o.s->display.console);
    ExpectOnlyStopNote(*o.s, stage == ErrorStage::Usage ? kExitUsage : kExitStartupStop);
    EXPECT_FALSE(o.s->line.open);
  }
  // A stop's one line for the sysop: its exit status, and the same line in the error file
  // with the time it happened, and no error report.
  void ExpectOnlyStopNote(const DoorSession& s, int status) {
    EXPECT_EQ(s.exitStatus, status);
    EXPECT_TRUE(s.stopNote.starts_with("kestovan: ")) << s.stopNote;
    const std::string err = ErrFile();
    ASSERT_TRUE(err.starts_with(s.stopNote + " on ")) << err;
    EXPECT_TRUE(std::regex_match(err.substr(s.stopNote.size()),
                                 std::regex(R"( on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d\r\n)")))
        << err;
  }
  static void CloseLineOf(Outcome& o) {
    if (o.s && o.s->line.port && o.s->line.open) o.s->line.port->Close();
  }

  ScopedTempDir tmp_{"kv_bad_input"};
  fs::path dir_, old_;
  Pty pty_;
  FakeClock clock_;
};

// ---------------------------------------------------------------- drop files

struct DropLayoutCase {
  const char* name;     // the configured name
  const char* fixture;  // a real file of that layout
};
const DropLayoutCase kLayouts[] = {
    {"DOOR.SYS", "DOOR.SYS"},         {"CALLINFO.BBS", "CALLINFO.BBS"}, {"SFDOORS.DAT", "SFDOORS.DAT"},
    {"CHAIN.TXT", "CHAIN.TXT"},       {"DORINFO1.DEF", "DORINFO1.DEF"}, {"DOOR32.SYS", "door32.sys"},
};

class DropFileTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    ASSERT_GE(pty_.slave, 0) << "no pseudo-terminal";
  }
  std::string Fixture(const DropLayoutCase& layout) {
    std::string text = FileBytes(fs::path(KV_SOURCE_DIR) / "door" / "testing" / "dropfiles" / layout.fixture);
    if (std::string(layout.name) == "DOOR32.SYS") {
      // Line 2 is the caller's descriptor: here the pseudo-terminal, open in this process.
      std::vector<std::string> lines = SplitTextLines(text, 100).lines;
      lines[1] = std::to_string(pty_.slave);
      text.clear();
      for (const auto& l : lines) text += l + "\r\n";
    }
    return text;
  }
  // Reads `bytes` as the drop file of `layout`; checks that nothing in the game directory
  // changed but the error file.
  // True when the bytes hold no caller's name for the layout, or stop before a line the
  // layout reads: such a drop file is refused at the reading stage.
  static bool Unusable(const DropLayoutCase& layout, const std::string& bytes) {
    TextLines lines = SplitTextLines(bytes, 1000);
    DropFileInfo info = ParseDropFile(DropLayoutForName(layout.name), lines.lines, false);
    return (Trim(PrintableName(info.callerName)).empty() || !info.complete) && lines.lines.size() <= 60;
  }

  Outcome ReadDrop(const DropLayoutCase& layout, const std::string& bytes) {
    WriteConfig(ConfigLines(layout.name));
    WriteFile(dir_ / layout.name, bytes);
    auto before = Snapshot(dir_);
    Outcome o = RunStartUp();
    auto after = Snapshot(dir_);
    before.erase("KESTOVAN.ERR");
    after.erase("KESTOVAN.ERR");
    EXPECT_EQ(before, after) << "a file of the game directory changed";
    return o;
  }
};

TEST_F(DropFileTest, BrokenFilesOfEveryLayout) {
  enum Expect { kSane, kStageFour };
  struct Case {
    const char* what;
    std::string bytes;
    Expect expect;
  };
  const std::set<char> kNoEnds = {'\n', '\x1a'};
  const Case cases[] = {
      {"empty", "", kSane},
      {"only line ends", Lines(8, ""), kSane},
      {"one line without an end", "x", kSane},
      {"sixty lines", Lines(60, "JOHN"), kSane},
      {"sixty-one lines", Lines(61, "JOHN"), kStageFour},
      {"sixty lines and a last one without an end", Lines(60, "JOHN") + "X", kStageFour},
      {"lines of NUL bytes", Lines(40, std::string(3, '\0')), kSane},
      {"noise without an end-of-file mark", Noise(4000, 7, {'\x1a'}), kSane},
      {"every byte value", AllBytes(3), kSane},
      {"one huge line below the size cap", std::string(60000, 'A'), kSane},
      {"huge lines", Lines(5, std::string(10000, 'b')), kSane},
      {"larger than any drop file", std::string(70000, 'A'), kStageFour},
      {"huge numbers", Lines(52, "99999999999999999999999999999"), kSane},
      {"huge negative numbers", Lines(52, "-99999999999999999999999999999"), kSane},
      {"huge exponents", Lines(52, "1E999999999"), kSane},
      {"fractions and blanks", Lines(52, " 2 9 . 5 "), kSane},
      {"CR line ends only", Lines(52, "COM0:", "\r"), kSane},
      {"an end-of-file mark on the first line", "\x1a" + Lines(52, "JOHN"), kSane},
      {"noise lines", [&] {
         std::string t;
         for (int i = 0; i < 52; ++i) t += Noise(30, 100 + i, kNoEnds) + "\r\n";
         return t;
       }(), kSane},
  };
  for (const DropLayoutCase& layout : kLayouts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout.name) + ": " + c.what);
      Outcome o = ReadDrop(layout, c.bytes);
      const bool door32 = std::string(layout.name) == "DOOR32.SYS";
      if (c.expect == kStageFour || Unusable(layout, c.bytes)) {
        ExpectStageStop(o, ErrorStage::DropFileRead);
      } else if (o.stopped && (door32 || o.s->display.localMode)) {
        // A comm type or descriptor that is no line of ours stops after the time limit, and
        // so does a local caller with no terminal to play at (the test has none).
        ExpectStageStop(o, ErrorStage::StartUp);
      } else {
        ASSERT_FALSE(o.stopped) << "stopped at stage " << static_cast<int>(o.stage) << "\n" << ConsoleText(o.s->display.console);
        ExpectSane(*o.s);
        EXPECT_EQ(ErrFile(), "");
      }
      CloseLineOf(o);
      ForgetErrors();
    }
  }
}

TEST_F(DropFileTest, TruncatedAtEveryLength) {
  for (const DropLayoutCase& layout : kLayouts) {
    const std::string full = Fixture(layout);
    const bool door32 = std::string(layout.name) == "DOOR32.SYS";
    for (size_t n = 0; n <= full.size(); ++n) {
      SCOPED_TRACE(std::string(layout.name) + " cut to " + std::to_string(n) + " bytes");
      Outcome o = ReadDrop(layout, full.substr(0, n));
      if (Unusable(layout, full.substr(0, n))) {
        ExpectStageStop(o, ErrorStage::DropFileRead);
      } else if (door32 && o.stopped) {
        ExpectStageStop(o, ErrorStage::StartUp);
      } else {
        ASSERT_FALSE(o.stopped) << "stopped at stage " << static_cast<int>(o.stage);
        ExpectSane(*o.s);
      }
      CloseLineOf(o);
      ForgetErrors();
    }
    // The whole file is a caller on the line.
    Outcome o = ReadDrop(layout, full);
    ASSERT_FALSE(o.stopped);
    EXPECT_EQ(o.s->caller.name.substr(0, 4), "JOHN");
    EXPECT_TRUE(o.s->line.open);
    CloseLineOf(o);
  }
}

TEST_F(DropFileTest, DropFileThatIsADirectoryStopsAtStageFour) {
  WriteConfig(ConfigLines("DOOR.SYS"));
  fs::create_directory(dir_ / "DOOR.SYS");
  Outcome o = RunStartUp();
  // Either it is not found as a file or it cannot be read: a stop, with its screen.
  ASSERT_TRUE(o.stopped);
  EXPECT_TRUE(o.stage == ErrorStage::DropFileMissing || o.stage == ErrorStage::DropFileRead) << static_cast<int>(o.stage);
  EXPECT_TRUE(Shows(o.s->display.console, ScreenName(StageScreen(o.stage))));
}

// ---------------------------------------------------------------- configuration file

class ConfigBadInputTest : public GameDirTest {};

TEST_F(ConfigBadInputTest, BrokenFilesStopAtStageTwoOrStartSanely) {
  enum Expect { kStageTwo, kStarts, kStageThree };
  auto lines = [](std::function<void(std::vector<std::string>&)> change) {
    std::vector<std::string> l = {"2",          "N",          "Harbour Lights BBS", "Mark Jones", "DOOR.SYS",
                                  "/bbs/node1/", "LOG",       "/tmp/b.asc",         "/tmp/b.ans", "Synchronet",
                                  "Good luck!", "20",         "3",                  "15"};
    change(l);
    std::string text;
    for (const auto& x : l) text += x + "\r\n";
    return text;
  };
  const std::set<char> kNoEnds = {'\n', '\x1a'};
  struct Case {
    const char* what;
    std::string bytes;
    Expect expect;
  };
  const Case cases[] = {
      {"empty", "", kStageTwo},
      {"one line", "2\r\n", kStageTwo},
      {"ten lines", lines([](auto& l) { l.resize(10); }), kStageTwo},
      {"eleven lines", lines([](auto& l) { l.resize(11); }), kStarts},
      {"eleven empty lines", Lines(11, ""), kStarts},
      {"lines of NUL bytes", Lines(14, std::string(5, '\0')), kStarts},
      {"an end-of-file mark after line three", lines([](auto& l) { l[3] = "\x1a"; }), kStageTwo},
      {"noise without line ends", Noise(100000, 3, kNoEnds), kStageTwo},
      {"noise lines", [&] {
         std::string t;
         for (int i = 0; i < 14; ++i) t += Noise(40, 50 + i, kNoEnds) + "\n";
         return t;
       }(), kStarts},
      {"every byte value", AllBytes(4), kStageTwo},
      {"multi-node, unclosed % in line 1", lines([](auto& l) { l[1] = "Y"; l[0] = "%ZEBPORTID"; }), kStageTwo},
      {"multi-node, unclosed % in line 6", lines([](auto& l) { l[1] = "Y"; l[5] = "/bbs/%NODE/"; }), kStageTwo},
      {"multi-node, a lone %", lines([](auto& l) { l[1] = "Y"; l[5] = "%"; }), kStageTwo},
      {"multi-node, %% names no variable", lines([](auto& l) { l[1] = "Y"; l[0] = "%%"; l[5] = "/a/%%/"; }), kStarts},
      {"single node, % is plain text", lines([](auto& l) { l[0] = "%ZEBPORTID"; l[5] = "/bbs/%NODE/"; }), kStarts},
      {"a comment of a thousand characters", lines([](auto& l) { l[10] = std::string(1000, 'c'); }), kStarts},
      {"a line of megabytes", lines([](auto& l) { l[2] = std::string(1 << 20, 'B'); }), kStageTwo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Cfg(), c.bytes);
    for (const char* words : {"LOCAL", ""}) {
      SCOPED_TRACE(*words ? "local" : "remote");
      Outcome o = RunStartUp(words);
      if (c.expect == kStageTwo) {
        ExpectStageStop(o, ErrorStage::Configuration);
      } else if (*words) {
        ASSERT_FALSE(o.stopped) << "stopped at stage " << static_cast<int>(o.stage);
        ExpectSane(*o.s);
        EXPECT_LE(o.s->config.commentLine.size(), kMaxCommentLength);
      } else {
        // Remote: the configured drop file is nowhere, which is the next stop.
        ExpectStageStop(o, ErrorStage::DropFileMissing);
      }
      EXPECT_EQ(FileBytes(Cfg()), c.bytes) << "the configuration file changed";
      ForgetErrors();
    }
  }
}

// Lines 12-14 are read once start-up is done; a file too short for them is a run-time
// error, reported and recorded.
TEST_F(ConfigBadInputTest, DailySettingsOfAShortFileAreReported) {
  std::string text;
  for (int i = 1; i <= 13; ++i) text += (i == 2 ? std::string("N") : std::to_string(i)) + "\r\n";
  WriteFile(Cfg(), text);
  DoorSession s;
  s.config.fileName = Cfg().string();
  s.errorStage = ErrorStage::None;
  try {
    ReadDailySettings(s);
    FAIL() << "thirteen lines were accepted";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.Number(), kErrInputPastEnd);
    EXPECT_THROW(RetryOrStop(s, e), ProgramExit);
  }
  EXPECT_NE(ErrFile().find(" ERROR 62 on "), std::string::npos) << ErrFile();
  EXPECT_TRUE(Shows(s.display.console, "Unexplainable Error"));
}

TEST_F(ConfigBadInputTest, DailySettingsOfEveryTruncation) {
  std::string full;
  const char* values[] = {"2", "N", "B", "S", "DOOR.SYS", "/d/", "LOG", "/a", "/b", "W", "C", "25", "4", "12"};
  for (const char* v : values) full += std::string(v) + "\r\n";
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    WriteFile(Cfg(), full.substr(0, n));
    DoorSession s;
    s.config.fileName = Cfg().string();
    const size_t lines = SplitTextLines(full.substr(0, n), 20).lines.size();
    if (lines < 14) {
      EXPECT_THROW(ReadDailySettings(s), DoorError);
      continue;
    }
    const DailySettings d = ReadDailySettings(s);
    EXPECT_EQ(d.handsPerDay, 25);
    EXPECT_EQ(d.extraDaysAllowed, 4);
    // The last line cut to "1" is day 1; whole, it is day 12.
    EXPECT_TRUE(d.aheadStartDay == 1 || d.aheadStartDay == 12) << d.aheadStartDay;
  }
}

TEST_F(ConfigBadInputTest, DailySettingsOutOfRangeAreClamped) {
  struct Case {
    std::string hands, extra, ahead;
    int16_t wantHands, wantExtra, wantAhead;
  };
  const Case cases[] = {
      {"99999999999999999999", "99999999999999999999", "99999999999999999999", 30, 32767, 31},
      {"-99999999999999999999", "-99999999999999999999", "-99999999999999999999", 10, -32768, 31},
      {"1E999999", "1D3", "3E1", 30, 1000, 30},
      {std::string("\0\0", 2), "garbage", "", 10, 0, 31},
      {"29.5", "2.5", "31.5", 30, 2, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hands);
    std::string text;
    for (int i = 1; i <= 11; ++i) text += "x\r\n";
    text += c.hands + "\r\n" + c.extra + "\r\n" + c.ahead + "\r\n";
    WriteFile(Cfg(), text);
    DoorSession s;
    s.config.fileName = Cfg().string();
    const DailySettings d = ReadDailySettings(s);
    EXPECT_EQ(d.handsPerDay, c.wantHands);
    EXPECT_EQ(d.extraDaysAllowed, c.wantExtra);
    EXPECT_EQ(d.aheadStartDay, c.wantAhead);
  }
}

// ---------------------------------------------------------------- screen library

class ScreenLibraryBadInputTest : public GameDirTest {
 protected:
  // A library of `count` entries: those given, the rest empty.
  static std::string Directory(const std::map<int, std::string>& entries, int count) {
    std::string dir;
    for (int k = 1; k <= count; ++k) {
      auto it = entries.find(k);
      dir += it == entries.end() ? Entry(0, 0) : it->second;
    }
    return dir;
  }
  // The broken libraries, each with a broken entry for screen 13.
  static std::vector<std::pair<std::string, std::string>> BrokenLibraries() {
    const int n = 32;
    const int32_t end = n * kScreenEntrySize;  // the directory's size
    const std::string text = "SCREEN 13";
    auto with = [&](const std::string& entry13, const std::string& body = "") {
      return Directory({{13, entry13}}, n) + body;
    };
    return {
        {"an empty file", ""},
        {"a file shorter than one entry", std::string(27, '\0')},
        {"a directory that ends before the entry", Directory({}, 12) + std::string(20, ' ')},
        {"a text past the end of the file", with(Entry(end + 1, 100), text)},
        {"a text that starts past the end", with(Entry(end + 1000, 5), text)},
        {"a negative length", with(Entry(end + 1, -1), text)},
        {"the most negative length", with(Entry(end + 1, INT32_MIN), text)},
        {"a huge length", with(Entry(end + 1, INT32_MAX), text)},
        {"a negative position", with(Entry(-5, 9), text)},
        {"position 0", with(Entry(0, 9), text)},
        {"the most negative position", with(Entry(INT32_MIN, 9), text)},
        {"the largest position and length", with(Entry(INT32_MAX, INT32_MAX), text)},
        {"a text cut short", with(Entry(end + 1, 9), text.substr(0, 4))},
    };
  }
};

TEST_F(ScreenLibraryBadInputTest, BrokenLibrariesAreReadErrors) {
  for (const auto& [what, bytes] : BrokenLibraries()) {
    SCOPED_TRACE(what);
    WriteFile(dir_ / "KESTOVAN.SLB", bytes);
    try {
      SharedFile f("KESTOVAN.SLB", Access::Read, Share::None);
      ReadScreenText(f, 13);
      ADD_FAILURE() << "read as good";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.Number(), kErrBadData);
    }
    try {
      ScreenTextIn(bytes, 13);
      ADD_FAILURE() << "read as good from memory";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.Number(), kErrBadData);
    }
  }
}

// After start-up a screen that cannot be read is a run-time error: reported and recorded.
TEST_F(ScreenLibraryBadInputTest, BrokenLibraryDuringTheGameIsReported) {
  for (const auto& [what, bytes] : BrokenLibraries()) {
    SCOPED_TRACE(what);
    WriteFile(dir_ / "KESTOVAN.SLB", bytes);
    DoorSession s;
    s.errorStage = ErrorStage::None;
    EXPECT_THROW(ShowScreen(s, 13, false), ProgramExit);
    EXPECT_TRUE(Shows(s.display.console, "Unexplainable Error"));
    EXPECT_NE(ErrFile().find(" ERROR 100 on "), std::string::npos) << ErrFile();
    EXPECT_EQ(FileBytes(dir_ / "KESTOVAN.SLB"), bytes);
    ForgetErrors();
  }
}

// A stop during start-up whose own screen cannot be read still ends the program with the
// plain error report, instead of trying the same screen again and again.
TEST_F(ScreenLibraryBadInputTest, StopWithABrokenLibraryEndsInTheReport) {
  WriteFile(Cfg(), "2\r\nN\r\n");  // too short: the stop of stage 2
  std::vector<std::pair<std::string, std::string>> libraries = BrokenLibraries();
  libraries.push_back({"no library at all", ""});
  for (const auto& [what, bytes] : libraries) {
    SCOPED_TRACE(what);
    if (what == "no library at all") {
      fs::remove(dir_ / "KESTOVAN.SLB");
    } else {
      WriteFile(dir_ / "KESTOVAN.SLB", bytes);
    }
    Outcome o = RunStartUp("LOCAL");
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(ErrFile().find(" ERROR "), std::string::npos) << ErrFile();
    ForgetErrors();
  }
}

TEST_F(ScreenLibraryBadInputTest, StageScreenFromEveryTruncationOfTheLibrary) {
  const std::string full = TestLibrary();
  WriteFile(Cfg(), "2\r\nN\r\n");  // too short: the stop of stage 2 shows screen 13
  const ScreenEntry e13 = DecodeScreenEntry(std::string_view(full).substr(12 * kScreenEntrySize, kScreenEntrySize));
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    WriteFile(dir_ / "KESTOVAN.SLB", full.substr(0, n));
    Outcome o = RunStartUp("LOCAL");
    ASSERT_TRUE(o.stopped);
    const bool whole = n >= static_cast<size_t>(e13.position - 1 + e13.length);
    if (whole) {
      EXPECT_EQ(o.stage, ErrorStage::Configuration);
      EXPECT_TRUE(Shows(o.s->display.console, "SCREEN 13"));
      ExpectOnlyStopNote(*o.s, kExitStartupStop);
    } else {
      EXPECT_NE(ErrFile().find(" ERROR 100 on "), std::string::npos) << ErrFile();
    }
    ForgetErrors();
  }
}

// ---------------------------------------------------------------- title and instructions

// A caller who keeps pressing "x": every other read finds the key, so a flush ends and an
// abortable pause ends at once.
class PressingLine : public FakeLine {
 public:
  bool HasByte() override { return !incoming.empty() || reads_ % 2 == 1; }
  int ReadByte() override {
    if (!incoming.empty()) return FakeLine::ReadByte();
    return reads_++ % 2 == 1 ? 'x' : -1;
  }

 private:
  int reads_ = 0;
};

class TextFileBadInputTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    s_.clock = &clock_;
    auto l = std::make_unique<PressingLine>();
    line_ = l.get();
    s_.line.port = std::move(l);
    s_.line.open = true;
    s_.display.localMode = false;
    s_.display.graphicsMode = GraphicsMode::Colour;
    SetTimeLimit(s_, 60);
    // The status rows hold something of their own, which no file may touch.
    for (int row = 24; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) s_.display.console.Set(row, col, Cell{'#', 0x1F});
    }
  }
  // The minutes left, at row 24 from column 77, are the status line's own to update.
  bool StatusRowsIntact() const {
    for (int row = 24; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        if (row == 24 && col >= 77) continue;
        if (!(s_.display.console.At(row, col) == Cell{'#', 0x1F})) return false;
      }
    }
    return true;
  }
  void ExpectConsoleInRange() {
    EXPECT_GE(s_.display.console.CursorRow(), 1);
    EXPECT_LE(s_.display.console.CursorRow(), Console::kRows);
    EXPECT_GE(s_.display.console.CursorCol(), 1);
    EXPECT_LE(s_.display.console.CursorCol(), Console::kCols);
    EXPECT_EQ(s_.display.console.WindowTop(), 1);
    EXPECT_EQ(s_.display.console.WindowBottom(), 23);
  }

  DoorSession s_;
  PressingLine* line_ = nullptr;
};

std::vector<std::pair<std::string, std::string>> BrokenTexts() {
  const std::string esc = "\x1b";
  return {
      {"one byte", "A"},
      {"only the end-of-file mark", "\x1a"},
      {"22 bytes: all in the tail", std::string(22, 'z') + "\x1a"},
      {"a sequence cut off at the end", "Title" + esc + "[1;3"},
      {"a lone ESC at the end", "Title" + esc},
      {"ESC after ESC", std::string(500, '\x1b') + "[2J"},
      {"huge parameters", esc + "[99999999999999999999;99999999999999999999H" + esc + "[99999999999A" + "x"},
      {"a hundred parameters", esc + "[" + Lines(100, "1", ";") + "m" + esc + "[" + Lines(100, "", ";") + "H"},
      {"a sequence that never ends", esc + "[" + std::string(10000, '1')},
      {"private and unknown sequences", esc + "[?25l" + esc + "[=7h" + esc + "]0;title\x07" + esc + "(B" + esc + "[6n"},
      {"save without restore, restore without save", esc + "[u" + esc + "8" + esc + "[10;10H" + esc + "[s"},
      {"cursor sent below the window", esc + "[25;80H" + std::string(300, '\xdb') + esc + "[99B\n\n\n"},
      {"erases everywhere", esc + "[24;1H" + esc + "[0J" + esc + "[1J" + esc + "[2K" + esc + "[J" + esc + "[9J"},
      {"NUL bytes", std::string(3000, '\0')},
      {"no line ends", std::string(20000, 'Q')},
      {"every byte value", AllBytes(20)},
      {"noise", Noise(30000, 11)},
  };
}

TEST_F(TextFileBadInputTest, BrokenTitlesPlayWithoutHarm) {
  for (const auto& [what, bytes] : BrokenTexts()) {
    SCOPED_TRACE(what);
    WriteFile(dir_ / "KESTOVAN.ANS", bytes);
    line_->Take();
    ShowTitleFile(s_);
    EXPECT_TRUE(StatusRowsIntact());
    ExpectConsoleInRange();
    // The caller gets the picture byte for byte, whatever is in it.
    const std::string shown = TitleTextOf(bytes);
    EXPECT_NE(line_->sent.find(shown), std::string::npos);
    EXPECT_EQ(FileBytes(dir_ / "KESTOVAN.ANS"), bytes);
  }
}

TEST_F(TextFileBadInputTest, BrokenInstructionsPageWithoutHarm) {
  auto texts = BrokenTexts();
  texts.push_back({"centred lines wider than the screen", Lines(40, "~" + std::string(300, 'w'))});
  texts.push_back({"CR line ends only", Lines(40, "text", "\r")});
  texts.push_back({"only centring marks", Lines(40, "~")});
  texts.push_back({"empty", ""});
  for (const auto& [what, bytes] : texts) {
    SCOPED_TRACE(what);
    WriteFile(dir_ / "KESTOVAN.HPS", bytes);
    line_->Take();
    ShowInstructions(s_, 11);
    EXPECT_TRUE(StatusRowsIntact());
    ExpectConsoleInRange();
    EXPECT_TRUE(Shows(s_.display.console, "SCREEN 18") || Shows(s_.display.console, "SCREEN 19") ||
                Shows(s_.display.console, "SCREEN 20"));
    EXPECT_EQ(FileBytes(dir_ / "KESTOVAN.HPS"), bytes);
  }
}

}  // namespace
}  // namespace kv
