/*
 * Exercises a session's start-up against real files, sockets, pseudo-terminals and child
 * processes, and the pieces of it that can be called alone. The StartupTest fixture makes a game
 * directory, into which a test writes a configuration and usually a drop file before StartSession
 * reads the one and then opens the session from the other. Results are read from the DoorSession
 * afterwards; a stop shows as ProgramExit, with errorStage telling how far the start-up came.
 * Tests that replace or close standard input and output run in a forked child and report through
 * its exit code. GreetingTest skips the opening and sets the caller's data by hand, so that
 * GreetCaller can be played against typed keys on a fake line.
 */
#include "door/session_startup.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "door/config_file.h"
#include "door/session_end.h"
#include "door/testing/fake_line.h"
#include "door/testing/fake_line_session.h"
#include "platform/console_renderer.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/file_bytes.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The fourteen lines of a configuration in file order. Tests change them by index: 0 is the port
// or device path, 1 is "Y" for multi-node operation, which turns on the replacing of %NAME% in the
// other lines.
std::vector<std::string> BaseConfig(const std::string& dropDir, const std::string& dropName) {
  return {"2",          "N",       "Harbour Lights BBS",  "Mark Jones", dropName, dropDir, "NOLOG",
          "/tmp/x.asc", "/tmp/x.ans", "Synchronet",     "Good luck!", "20",     "3",     "15"};
}

// A console keyboard, as KESTOVAN_CONSOLE gives one: a pseudo-terminal open for the whole
// test program, above the standard descriptors (which a test may have closed).
int ConsoleKeyboard() {
  // F_DUPFD_CLOEXEC gives the lowest free number from 10 up, so the result cannot land on 0-2 even
  // when those are closed. A failed open passes through as -1, since both calls merely fail on it.
  auto above = [](int fd) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
  };
  // The static initialiser runs once, so later calls get the same descriptor, or the same -1 when
  // the pseudo-terminal could not be made.
  static const int fd = [&] {
    const int master = above(posix_openpt(O_RDWR | O_NOCTTY));
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    // The master stays open and is not returned: closing it would hang up the terminal side that
    // the sessions use as their keyboard. O_NOCTTY keeps that side from becoming the test
    // program's controlling terminal.
    return above(open(ptsname(master), O_RDWR | O_NOCTTY));
  }();
  return fd;
}

// A session's start-up as the program runs it when the command line asks for no form: the
// configuration, then the session (the drop file or LOCAL, the line). The sysop has a
// console to play a local session at.
void StartSession(DoorSession& s) {
  // Set before the read, because a stop inside ReadConfigFile is reported under the stage that
  // stands here; the two stage-two tests check for it.
  s.errorStage = ErrorStage::Configuration;
  ReadConfigFile(s);
  // A keyboard that a test has already set is kept. A test that needs a session without any
  // console must call ReadConfigFile and OpenSession itself, as
  // ALocalCallerWithoutATerminalIsNeverWaitedFor does.
  if (s.display.keyboardFd < 0) s.display.keyboardFd = ConsoleKeyboard();
  OpenSession(s, ParseCommandLine(s.config.commandLine));
}

// Rows and columns count from 1. The colours are left out, so a blank in any attribute compares
// equal to ' '; tests that care about colour look at the cell itself.
std::string RowText(const Console& c, int row, int col, int len) {
  std::string out;
  for (int i = 0; i < len; ++i) out.push_back(static_cast<char>(c.At(row, col + i).ch));
  return out;
}

// Environment variables set for one test and put back afterwards.
class ScopedEnv {
 public:
  // A null value removes the variable for the test. The old value is copied into a string first,
  // because setenv may invalidate the pointer that getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    // Kept apart from the value, so that a variable that was set but empty is put back as empty
    // and not removed.
    had_ = getenv(name) != nullptr;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Every test runs in a game directory of its own: stops and reports write their records
// into the current directory.
class StartupTest : public ::testing::Test {
 protected:
  // The order matters: the old directory is noted before it is left, and the screen library is
  // copied last because the copy goes into dir_. fileName is a full path and so does not depend on
  // the current directory.
  void SetUp() override {
    s.clock = &clock;
    dir_ = tmp_.Path().string();
    old_ = fs::current_path();
    fs::current_path(dir_);
    s.config.fileName = (dir_ / "KESTOVAN.CFG").string();
    haveScreens_ = HaveScreenLibrary();
  }
  // Goes back before the fixture is destroyed, since tmp_ then goes away and the process should
  // not be left standing in a removed directory.
  void TearDown() override {
    fs::current_path(old_);
  }

  void WriteConfig(std::vector<std::string> lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the start-up that follows sees all of it. An earlier configuration is replaced.
    std::ofstream(s.config.fileName, std::ios::binary) << text;
  }
  void WriteConfigFor(const std::string& dropName, const std::string& commandLine = "") {
    // The directory line ends in a slash because the drop file's path is the directory and the
    // name put together: ".../NODE3/" and "DOOR.SYS" give ".../NODE3/DOOR.SYS".
    WriteConfig(BaseConfig(dir_.string() + "/", dropName));
    // Reaches the fixture's own session alone; a test that starts another DoorSession has to give
    // that one its command line too.
    s.config.commandLine = commandLine;
  }
  // A fixture drop file with some lines changed, written under `name`.
  void WriteDropFile(const std::string& fixture, const std::string& name,
                     std::vector<std::pair<size_t, std::string>> changes = {}, const fs::path& where = {}) {
    const std::string text =
        FileBytes(fs::path(KV_SOURCE_DIR) / "door" / "testing" / "dropfiles" / fixture);
    std::vector<std::string> lines = SplitTextLines(text, 100).lines;
    for (const auto& [n, value] : changes) {
      // Changes are numbered from 1 like the lines of the layouts. A number past the end lengthens
      // the file with empty lines: {61, "one too many"} makes a file of 61 lines.
      if (lines.size() < n) lines.resize(n);
      lines[n - 1] = value;
    }
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    std::ofstream((where.empty() ? dir_ : where) / name, std::ios::binary) << out;
  }
  // Runs a session's start-up to a stop and returns the stage it stopped at.
  ErrorStage StopStage() {
    if (!haveScreens_) {
      ADD_FAILURE() << "KESTOVAN.SLB is not built; a stop needs its screens";
      return ErrorStage::None;
    }
    // A start-up that returns normally fails the test and yields None. Another exception, such as
    // SessionEnd, is not caught here and fails the test by itself.
    try {
      StartSession(s);
    } catch (const ProgramExit&) {
      return s.errorStage;
    }
    ADD_FAILURE() << "start-up did not stop";
    return ErrorStage::None;
  }
  // Copies the built library beside the configuration, because a stop shows its screens from the
  // game directory. When it is not built, tests that need it fail in StopStage or are skipped in
  // GreetingTest.
  bool HaveScreenLibrary() {
    const fs::path slb = fs::path(KV_BINARY_DIR) / "KESTOVAN.SLB";
    if (!fs::exists(slb)) return false;
    fs::copy_file(slb, dir_ / "KESTOVAN.SLB", fs::copy_options::overwrite_existing);
    return true;
  }

  ScopedTempDir tmp_{"kv_startup"};
  fs::path dir_, old_;
  bool haveScreens_ = false;
  // Declared before s, which holds a pointer to it, so the clock is destroyed after the session.
  FakeClock clock;
  DoorSession s;
};

// ---------------------------------------------------------------- command line and configuration

TEST_F(StartupTest, LocalWordStartsWithTheSysopsName) {
  WriteConfigFor("DOOR.SYS", "LOCAL");
  StartSession(s);
  EXPECT_TRUE(s.display.localMode);
  EXPECT_EQ(s.caller.name, "MARK JONES");
  EXPECT_EQ(s.caller.baudText, "Local");
  // The sysop gets the longest session, 99 minutes less the 5 seconds that SetTimeLimitAt takes
  // off: 5940 - 5 = 5935. No drop file exists here, so none of this can have come from one.
  EXPECT_EQ(s.time.secondsLeft, 99 * 60 - 5);
  EXPECT_EQ(s.errorStage, ErrorStage::StartUp);
  EXPECT_FALSE(s.line.open);
  EXPECT_EQ(s.line.port, nullptr);
}

TEST_F(StartupTest, CommandWordsSetTheirFlags) {
  struct Case {
    const char* commandLine;
    std::string caller;
    bool fossil, split, alias, utf8;
  };
  // The rows mix upper and lower case because the words are matched in either. ALIAS changes the
  // sysop's name to SYSOP, and a "?" beside LOCAL sets no flag.
  const Case cases[] = {
      {"local alias", "SYSOP", false, false, true, false},
      {"local fossil", "MARK JONES", true, false, false, false},
      {"? LOCAL", "MARK JONES", false, false, false, false},
      {"LOCAL SPLIT UTF8", "MARK JONES", false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    // A new session for each row, so that a flag set by one command line cannot make the next row
    // pass.
    DoorSession fresh;
    fresh.config.fileName = s.config.fileName;
    WriteConfigFor("DOOR.SYS", c.commandLine);
    fresh.config.commandLine = c.commandLine;
    StartSession(fresh);
    EXPECT_TRUE(fresh.display.localMode);
    EXPECT_EQ(fresh.caller.name, c.caller);
    EXPECT_EQ(fresh.line.fossilMode, c.fossil);
    EXPECT_EQ(fresh.caller.splitEffect, c.split);
    EXPECT_EQ(fresh.caller.useAlias, c.alias);
    EXPECT_EQ(fresh.line.utf8Mode, c.utf8);
    EXPECT_FALSE(fresh.line.open);  // FOSSIL is noted, but no line is opened in local mode
  }
}

TEST_F(StartupTest, ShortConfigurationStopsAtStageTwo) {
  auto lines = BaseConfig(dir_.string() + "/", "DOOR.SYS");
  // Ten of the fourteen lines remain, so the reader runs out of lines before it has them all.
  lines.resize(10);
  WriteConfig(lines);
  s.config.commandLine = "LOCAL";
  EXPECT_EQ(StopStage(), ErrorStage::Configuration);
}

TEST_F(StartupTest, UnclosedPercentStopsAtStageTwo) {
  // The percent sign before ZEBNODEID has no partner. The "Y" below is needed for the stop: in
  // single-node operation percent signs are left as they are.
  auto lines = BaseConfig(dir_.string() + "/NODE%ZEBNODEID/", "DOOR.SYS");
  lines[1] = "Y";
  WriteConfig(lines);
  s.config.commandLine = "LOCAL";
  EXPECT_EQ(StopStage(), ErrorStage::Configuration);
}

// ---------------------------------------------------------------- drop files

TEST_F(StartupTest, DoorSysOnComZeroIsLocal) {
  WriteConfigFor("DOOR.SYS");
  WriteDropFile("DOOR.SYS", "DOOR.SYS", {{1, "COM0:"}, {10, "  John Smith  "}});
  StartSession(s);
  EXPECT_TRUE(s.display.localMode);
  EXPECT_EQ(s.caller.baudText, "Local");
  EXPECT_EQ(s.caller.name, "JOHN SMITH");
  EXPECT_EQ(s.display.graphicsMode, GraphicsMode::Colour);
  // The fixture's 59 minutes less 5 seconds, 3535.
  EXPECT_EQ(s.time.secondsLeft, 59 * 60 - 5);
  EXPECT_FALSE(s.line.open);
  EXPECT_EQ(s.errorStage, ErrorStage::StartUp);
}

TEST_F(StartupTest, LocalDropFilesOfEveryLayout) {
  struct Case {
    const char* fixture;
    std::vector<std::pair<size_t, std::string>> changes;
    const char* commandLine;
    std::string caller;
    int32_t secondsLeft;
    GraphicsMode graphicsMode;
    bool rip;
  };
  const Case cases[] = {
      {"DOOR.SYS", {{1, "COM0:"}, {19, "150"}}, "", "JOHN SMITH", 5935, GraphicsMode::Colour, false},
      {"DOOR.SYS", {{1, "COM0:"}, {20, "RIP"}}, "", "JOHN SMITH", 3535, GraphicsMode::Colour, true},
      {"DOOR.SYS", {{1, "COM0:"}, {36, ""}}, "ALIAS", "JOHN SMITH", 3535, GraphicsMode::Colour, false},
      {"DOOR.SYS", {{1, "COM0:"}}, "ALIAS", "JOHNNY", 3535, GraphicsMode::Colour, false},
      {"DORINFO1.DEF", {{4, "COM0"}, {10, "0"}}, "", "JOHN SMITH", 47 * 60 - 5, GraphicsMode::Plain, false},
      {"CHAIN.TXT", {{20, "KB"}}, "", "JOHN SMITH", 29 * 60 - 5, GraphicsMode::Colour, false},
      {"CALLINFO.BBS", {{28, "LOCAL"}}, "", "JOHN SMITH", 45 * 60 - 5, GraphicsMode::Colour, false},
      {"SFDOORS.DAT", {{5, "0"}}, "", "JOHN SMITH", 38 * 60 - 5, GraphicsMode::Colour, false},
      {"door32.sys", {{1, "0"}}, "alias", "JOHNNY", 53 * 60 - 5, GraphicsMode::Colour, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.commandLine);
    DoorSession fresh;
    fresh.config.fileName = s.config.fileName;
    WriteConfigFor(c.fixture);
    fresh.config.commandLine = c.commandLine;
    WriteDropFile(c.fixture, c.fixture, c.changes);
    StartSession(fresh);
    EXPECT_TRUE(fresh.display.localMode);
    EXPECT_EQ(fresh.caller.baudText, "Local");
    EXPECT_EQ(fresh.caller.name, c.caller);
    EXPECT_EQ(fresh.time.secondsLeft, c.secondsLeft);
    EXPECT_EQ(fresh.display.graphicsMode, c.graphicsMode);
    EXPECT_EQ(fresh.caller.ripMode, c.rip);
  }
}

TEST_F(StartupTest, ControlBytesInTheNameBecomeBlanks) {
  // Each control byte becomes one blank and the ends are then trimmed. In the first name the
  // leading escape disappears with the trim and the second leaves the blank before "[1;1H"; the
  // printable rest of a sequence stays. DEL (0x7f) counts as a control byte too.
  const struct {
    std::string name;
    std::string caller;
  } cases[] = {
      {"\x1b[2J\x1b[1;1HMallory", "[2J [1;1HMALLORY"},
      {"\x1b]0;owned\x07John Smith", "]0;OWNED JOHN SMITH"},
      {"MALLORY\rJOHN SMITH", "MALLORY JOHN SMITH"},
      {"John Smith\t", "JOHN SMITH"},
      {"J\bJohn Smith\x7f", "J JOHN SMITH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caller);
    DoorSession fresh;
    fresh.config.fileName = s.config.fileName;
    WriteConfigFor("DOOR.SYS");
    WriteDropFile("DOOR.SYS", "DOOR.SYS", {{1, "COM0:"}, {10, c.name}});
    StartSession(fresh);
    EXPECT_EQ(fresh.caller.name, c.caller);
    EXPECT_TRUE(fresh.caller.nameHadControlCodes);
  }
  // A name of nothing but control bytes is no name.
  WriteConfigFor("DOOR.SYS");
  // Three control bytes become three blanks, and trimming leaves an empty name, which is refused
  // while the drop file is being read.
  WriteDropFile("DOOR.SYS", "DOOR.SYS", {{1, "COM0:"}, {10, "\x1b\x1b\r"}});
  EXPECT_EQ(StopStage(), ErrorStage::DropFileRead);
}

TEST_F(StartupTest, MissingDropFileStopsAtStageThree) {
  WriteConfigFor("DOOR.SYS");
  EXPECT_EQ(StopStage(), ErrorStage::DropFileMissing);
}

TEST_F(StartupTest, SixtyLinesAreReadAndASixtyFirstStops) {
  WriteConfigFor("DOOR.SYS");
  WriteDropFile("DOOR.SYS", "DOOR.SYS", {{1, "COM0:"}, {60, "last"}});
  StartSession(s);
  EXPECT_EQ(s.caller.name, "JOHN SMITH");

  DoorSession again;
  again.config.fileName = s.config.fileName;
  // The file name was copied out of s before this line replaces s. The second start-up thus begins
  // with no flag or caller left from the first.
  s = std::move(again);
  WriteDropFile("DOOR.SYS", "DOOR.SYS", {{1, "COM0:"}, {61, "one too many"}});
  EXPECT_EQ(StopStage(), ErrorStage::DropFileRead);
}

TEST_F(StartupTest, HugeDropFileStopsAtStageFour) {
  WriteConfigFor("DOOR.SYS");
  WriteDropFile("DOOR.SYS", "DOOR.SYS", {{1, "COM0:"}, {52, std::string(kMaxDropFileBytes, 'x')}});
  EXPECT_EQ(StopStage(), ErrorStage::DropFileRead);
}

TEST_F(StartupTest, UnknownLayoutStopsAtStageTen) {
  WriteConfigFor("USERINFO.DAT");
  // The contents are a good DOOR.SYS, so the stop shows that the layout is chosen by the file's
  // name and not guessed from its lines.
  WriteDropFile("DOOR.SYS", "USERINFO.DAT");
  EXPECT_EQ(StopStage(), ErrorStage::DropFileKind);
}

TEST_F(StartupTest, NodeDirectoryFromTheEnvironment) {
  ScopedEnv node("ZEBNODEID", "3");
  fs::create_directories(dir_ / "NODE3");
  // Written into NODE3 and nowhere else, so the caller's name can be read only if %ZEBNODEID%
  // became 3 in the directory line.
  WriteDropFile("DOOR.SYS", "DOOR.SYS", {{1, "COM0:"}}, dir_ / "NODE3");
  auto lines = BaseConfig(dir_.string() + "/NODE%ZEBNODEID%/", "DOOR.SYS");
  lines[1] = "Y";
  WriteConfig(lines);
  StartSession(s);
  EXPECT_EQ(s.caller.nodeText, "3");
  EXPECT_EQ(s.config.dropFilePath, dir_.string() + "/NODE3/DOOR.SYS");
  EXPECT_EQ(s.caller.name, "JOHN SMITH");

  // Single-node operation leaves the name as it is, and no such file exists.
  lines[1] = "N";
  WriteConfig(lines);
  // With "N" the path keeps the literal text NODE%ZEBNODEID%, although the variable is still set
  // to 3.
  DoorSession single;
  single.config.fileName = s.config.fileName;
  s = std::move(single);
  EXPECT_EQ(StopStage(), ErrorStage::DropFileMissing);
}

TEST_F(StartupTest, BackslashPathsAndLetterCase) {
  // The configuration names DOOR32.SYS in a DOS-style path; the BBS wrote door32.sys.
  WriteConfig(BaseConfig(dir_.string() + "\\", "DOOR32.SYS"));
  // Two repairs must both work here: the backslash at the end of the directory has to become a
  // slash, and the capital name has to find the file in small letters.
  WriteDropFile("door32.sys", "door32.sys", {{1, "0"}});
  StartSession(s);
  EXPECT_TRUE(s.display.localMode);
  EXPECT_EQ(s.caller.name, "JOHN SMITH");
}

TEST(FindDropFile, ExactFirstThenAnyCase) {
  ScopedTempDir temp("kv_find");
  const fs::path dir = temp.Path();
  std::ofstream(dir / "door32.sys") << "x";
  EXPECT_EQ(FindDropFile((dir / "door32.sys").string()), (dir / "door32.sys").string());
  // The answer is the name as it stands on disk, not as it was asked for, since the caller goes on
  // to open it.
  EXPECT_EQ(FindDropFile((dir / "DOOR32.SYS").string()), (dir / "door32.sys").string());
  EXPECT_EQ(FindDropFile((dir / "DOOR.SYS").string()), "");
  EXPECT_EQ(FindDropFile((dir / "missing" / "DOOR32.SYS").string()), "");
  EXPECT_EQ(FindDropFile((dir / "NODE%ZEBNODEID%" / "DOOR.SYS").string()), "");
  // A path ending in a slash has no file name to look for, so the directory itself must not be
  // returned although it exists.
  EXPECT_EQ(FindDropFile(dir.string() + "/"), "");
  // Now two files differ in case alone, which needs a file system that tells case apart. For a
  // third spelling the capital one must be chosen, whatever order the directory lists them in.
  std::ofstream(dir / "DOOR32.SYS") << "y";
  EXPECT_EQ(FindDropFile((dir / "Door32.Sys").string()), (dir / "DOOR32.SYS").string());
  fs::remove_all(dir);
}

// ---------------------------------------------------------------- the caller's line

TEST_F(StartupTest, Door32SocketIsTheCallersLine) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  WriteConfigFor("door32.sys");
  WriteDropFile("door32.sys", "door32.sys", {{2, std::to_string(sv[0])}});
  StartSession(s);
  EXPECT_FALSE(s.display.localMode);
  EXPECT_TRUE(s.line.open);
  ASSERT_NE(s.line.port, nullptr);
  EXPECT_EQ(s.caller.baudText, "38400");
  EXPECT_EQ(s.caller.name, "JOHN SMITH");
  // What is sent arrives on the other end (after any negotiation the line starts with).
  s.line.port->Send("hello");
  s.line.port->Flush();
  std::string got;
  // A stream may deliver the bytes in pieces and put negotiation before them, so the loop gathers
  // until the text ends in "hello". The ten-second poll turns a line that sends nothing into a
  // failure instead of a hang.
  while (!got.ends_with("hello")) {
    pollfd p{sv[1], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "received so far: " << got;
    char buf[64];
    const ssize_t n = read(sv[1], buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  // EndProgram closes the line and then leaves by throwing. The session's end of the pair goes
  // with the line, so the test closes just its own.
  EXPECT_THROW(EndProgram(s), ProgramExit);
  EXPECT_FALSE(s.line.open);
  close(sv[1]);
}

TEST_F(StartupTest, Door32HandlesThatAreNotALineStop) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // O_CREAT is needed because no configuration has been written yet. WriteConfig later rewrites
  // the same file in place, and the descriptor remains an open regular file.
  const int file = open(s.config.fileName.c_str(), O_RDONLY | O_CREAT, 0644);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  struct Case {
    std::string commType, handle;
  };
  // Handles 0-2 are the standard descriptors, -4 and 99999 are not open, and 4096000000 does not
  // fit a 32-bit int. The file and the pipe are open but are neither socket nor terminal. In the
  // rows with comm types 3 and -1 the socket is good, so the comm type has to cause the stop.
  const Case cases[] = {
      {"2", "0"}, {"2", "1"}, {"2", "2"}, {"2", "-4"}, {"2", "99999"}, {"2", "4096000000"},
      {"2", std::to_string(file)}, {"2", std::to_string(pipeFds[0])}, {"3", std::to_string(sv[0])},
      {"-1", std::to_string(sv[0])}, {"2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("comm type " + c.commType + " handle " + c.handle);
    DoorSession fresh;
    fresh.config.fileName = s.config.fileName;
    s = std::move(fresh);
    WriteConfigFor("door32.sys");
    WriteDropFile("door32.sys", "door32.sys", {{1, c.commType}, {2, c.handle}});
    // The drop file itself was read without trouble; the stage is that of opening the line, which
    // comes after it.
    EXPECT_EQ(StopStage(), ErrorStage::StartUp);
    EXPECT_FALSE(s.line.open);
  }
  close(file);
  close(pipeFds[0]);
  close(pipeFds[1]);
  close(sv[0]);
  close(sv[1]);
}

TEST(UsableCallerDescriptor, Table) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int pty = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(pty, 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Duplicating and closing gives a number that was just in use and is no longer open. No
  // descriptor may be opened between here and the check, or the number could be handed out again.
  const int closed = dup(pipeFds[0]);
  close(closed);

  DoorSession s;
  EXPECT_TRUE(UsableCallerDescriptor(s, sv[0]));
  EXPECT_TRUE(UsableCallerDescriptor(s, pty));
  EXPECT_FALSE(UsableCallerDescriptor(s, pipeFds[0]));
  EXPECT_FALSE(UsableCallerDescriptor(s, closed));
  EXPECT_FALSE(UsableCallerDescriptor(s, 0));
  EXPECT_FALSE(UsableCallerDescriptor(s, 2));
  EXPECT_FALSE(UsableCallerDescriptor(s, -1));
  // Out of range for an int, which is why the parameter is 64 bits wide: the value must be judged
  // before it is narrowed to a descriptor.
  EXPECT_FALSE(UsableCallerDescriptor(s, int64_t{1} << 40));
  // The same pseudo-terminal was accepted a few lines above; being the console's keyboard is the
  // one thing that changed.
  s.display.keyboardFd = pty;  // never the sysop's own terminal
  EXPECT_FALSE(UsableCallerDescriptor(s, pty));
  for (int fd : {sv[0], sv[1], pty, pipeFds[0], pipeFds[1]}) close(fd);
}

TEST(UsableCallerDescriptor, StandardDescriptorsAreNeverTheLine) {
  // Even when a socket stands on 0-2, those belong to the program, not to a drop file.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (int fd = 0; fd < 3; ++fd) dup2(sv[0], fd);
    DoorSession s;
    int bad = 0;
    for (int fd = 0; fd < 3; ++fd) bad += UsableCallerDescriptor(s, fd);
    // Zero means that 0, 1 and 2 were refused and the same socket under its own number was
    // accepted. Wrong acceptances add 1 each and a refused sv[0] adds 10, so 12 would mean two of
    // the one and the other as well. _exit keeps the child from running the test program's exit
    // handlers.
    _exit(bad + (UsableCallerDescriptor(s, sv[0]) ? 0 : 10));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(StartupTest, UartLineOnADevicePath) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);

  auto lines = BaseConfig(dir_.string() + "/", "DORINFO1.DEF");
  // A path in place of a port number is opened as it stands, so the terminal side plays the serial
  // device. The master stays open until EndProgram, since closing it would hang up the line.
  lines[0] = slave;
  WriteConfig(lines);
  // A line 5 holding the rate alone, as some packages write it.
  WriteDropFile("DORINFO1.DEF", "DORINFO1.DEF", {{5, "2400"}});
  StartSession(s);
  EXPECT_FALSE(s.display.localMode);
  EXPECT_TRUE(s.line.open);
  EXPECT_EQ(s.caller.baudText, "2400");
  EXPECT_EQ(s.caller.name, "JOHN SMITH");
  EXPECT_THROW(EndProgram(s), ProgramExit);
  close(master);
}

TEST_F(StartupTest, UartWithoutAPortStopsAtStageEight) {
  // Single-node operation leaves "%ZEBPORTID%" as it is: no port to open.
  auto lines = BaseConfig(dir_.string() + "/", "DOOR.SYS");
  lines[0] = "%ZEBPORTID%";
  WriteConfig(lines);
  WriteDropFile("DOOR.SYS", "DOOR.SYS");
  EXPECT_EQ(StopStage(), ErrorStage::StartUp);
  EXPECT_FALSE(s.line.open);
}

// FOSSIL mode takes the program's standard input and output, so it runs in a child.
int RunChild(const std::function<int()>& body) {
  // Flushed before the fork so that the child does not hold a copy of text still waiting to be
  // printed.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      // No exception may leave the child's branch: it would carry on into the test framework and
      // run the remaining tests a second time. 98 marks such an escape.
      code = 98;
    }
    // Ends without destructors, so the child does not remove the temporary directory that the
    // parent still uses. Checks made in a child must come back as its code, because the session it
    // changed is a copy.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which no body returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child whose standard input and output are a new pseudo-terminal.
int RunChildAtATerminal(const std::function<int()>& body) {
  // The parent holds the master until the child has ended, or the child's terminal would be hung
  // up under it. -2 means that the terminal could not be made and no child was run.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -2;
  const std::string slave = ptsname(master);
  const int code = RunChild([&] {
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    // Descriptors 0 and 1 alone are replaced; standard error still leads to the test's output, so
    // messages from the child can be seen.
    dup2(fd, 0);
    dup2(fd, 1);
    return body();
  });
  close(master);
  return code;
}

TEST_F(StartupTest, FossilOnStandardInputAndOutput) {
  WriteConfigFor("DOOR.SYS", "FOSSIL");
  WriteDropFile("DOOR.SYS", "DOOR.SYS");
  const int code = RunChildAtATerminal([&] {
    StartSession(s);
    if (!s.line.open || !s.line.fossilMode || s.display.localMode) return 1;
    // The text is compared letter by letter, 25 characters from the top left corner, so a change
    // to the message on the screen has to be made here too.
    if (RowText(s.display.console, 1, 1, 25) != "Using Dectected Fossil...") return 2;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// A stdio door's DOOR32.SYS: comm type 2 and handle -1 (or a local comm type 0) give the
// caller's data, and the line is standard input and output.
TEST_F(StartupTest, FossilTakesOnlyTheCallerFromDoor32) {
  for (const char* commType : {"2", "0"}) {
    SCOPED_TRACE(commType);
    DoorSession fresh;
    fresh.clock = &clock;
    fresh.config.fileName = s.config.fileName;
    WriteConfigFor("DOOR32.SYS", "FOSSIL");
    fresh.config.commandLine = "FOSSIL";
    WriteDropFile("door32.sys", "door32.sys", {{1, commType}, {2, "-1"}});
    const int code = RunChildAtATerminal([&] {
      StartSession(fresh);
      if (!fresh.line.open || fresh.display.localMode) return 1;
      if (fresh.line.port->PollFd() != 0) return 2;
      // Without FOSSIL a comm type of 0 makes the session local, as the local layouts' test shows;
      // here the word has to win.
      if (fresh.caller.name.empty() || fresh.caller.baudText == "Local") return 3;
      return 0;
    });
    EXPECT_EQ(code, 0);
  }
}

// A drop file for a local caller while the program was not started with LOCAL and has no
// terminal on its standard input (a standard I/O door without FOSSIL, a socket door whose
// BBS writes comm type 0): with no console either it stops at once, saying what the drop
// file said and what to change, on standard error and in KESTOVAN.ERR; with a console the
// session is played there and the same line tells.
TEST_F(StartupTest, ALocalCallerWithoutATerminalIsNeverWaitedFor) {
  struct Case {
    const char* fixture;
    std::vector<std::pair<size_t, std::string>> changes;
    const char* commandLine;
    bool console;
    std::string said;  // what the line says the drop file said
    std::string change;
  };
  const std::string fossil = "a door on the BBS's standard input and output needs the word FOSSIL";
  const Case cases[] = {
      {"door32.sys", {{1, "0"}, {2, "-1"}}, "", false, "(line 1 comm type 0)", fossil},
      {"door32.sys", {{1, "0"}, {2, "7"}}, "", false, "(line 1 comm type 0)",
       "line 2's descriptor 7 is a connected socket: a socket door needs comm type 2 (telnet) on line 1"},
      {"DOOR.SYS", {{1, "COM0:"}}, "", false, "(line 1 COM0:)", fossil},
      {"DOOR.SYS", {{1, "COM0:"}}, "FOSSIL", false, "(line 1 COM0:)", "a local session is played at a terminal"},
      {"CHAIN.TXT", {{20, "KB"}}, "", false, "(line 20 KB)", fossil},
      {"door32.sys", {{1, "0"}}, "", true, "(line 1 comm type 0)", "the session is played at the console only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.commandLine + (c.console ? " console" : ""));
    WriteConfigFor(c.fixture, c.commandLine);
    WriteDropFile(c.fixture, c.fixture, c.changes);
    // Removed for each row, so that text found afterwards cannot be left from the row before.
    fs::remove(dir_ / "KESTOVAN.ERR");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const int code = RunChild([&] {
      // /dev/null is not a terminal, which keeps the result the same when the tests themselves are
      // started from one.
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      // Puts the socket on the number that the second row writes into its drop file, closing in
      // the child whatever stood there.
      dup2(sv[0], 7);
      DoorSession fresh;
      fresh.config.fileName = s.config.fileName;
      fresh.config.commandLine = c.commandLine;
      // StartSession would attach a console in every row, so the two steps are called directly
      // here.
      if (c.console) fresh.display.keyboardFd = ConsoleKeyboard();
      try {
        ReadConfigFile(fresh);
        OpenSession(fresh, ParseCommandLine(fresh.config.commandLine));
      } catch (const ProgramExit&) {
        // 10 is the stop the test wants, 11 a stop with another status or stage; below, 20 is a
        // local session without a line and 21 some other outcome.
        return fresh.exitStatus == 1 && fresh.errorStage == ErrorStage::StartUp ? 10 : 11;
      }
      return fresh.display.localMode && !fresh.line.open ? 20 : 21;
    });
    close(sv[0]);
    close(sv[1]);
    EXPECT_EQ(code, c.console ? 20 : 10);
    // Read after the child has ended. The row with a console must leave the record as well,
    // although its session goes on.
    const std::string err = FileBytes(dir_ / "KESTOVAN.ERR");
    EXPECT_NE(err.find("kestovan: drop file " + dir_.string() + "/" + c.fixture + " says the caller is local " +
                       c.said + ", but the program was not started with LOCAL and its standard input is not a terminal"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(c.change), std::string::npos) << err;
  }
}

// Started at a terminal, a local drop file is the sysop's own session, as ever.
TEST_F(StartupTest, ALocalCallerAtATerminalPlaysWithoutANote) {
  WriteConfigFor("DOOR.SYS");
  WriteDropFile("DOOR.SYS", "DOOR.SYS", {{1, "COM0:"}});
  const int code = RunChildAtATerminal([&] {
    StartSession(s);
    return s.display.localMode ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  // The child works in the same directory, so a note it wrote would be visible here.
  EXPECT_FALSE(fs::exists(dir_ / "KESTOVAN.ERR"));
}

TEST_F(StartupTest, FossilThatDoesNotAnswerIsReported) {
  WriteConfigFor("DOOR.SYS", "FOSSIL");
  WriteDropFile("DOOR.SYS", "DOOR.SYS");
  const int code = RunChild([&] {
    // With both descriptors closed FOSSIL has no line to use. The next open may then receive 0 or
    // 1, which is why ConsoleKeyboard moves its descriptors to 10 and above: a terminal on 0 could
    // pass for the caller's line.
    close(0);
    close(1);
    try {
      StartSession(s);
    } catch (const ProgramExit&) {
      // The report has scrolled the messages away; its record stays.
      if (FileBytes("KESTOVAN.ERR").find("Kestovan Poker ERROR 255 on ") != 0) return 1;
      // Each check has a code of its own, so the parent's failure message names the one that
      // failed. The stage is None because this ending is an error report with its own exit status,
      // not one of the numbered stops.
      if (s.errorStage != ErrorStage::None) return 2;
      if (s.exitStatus != kExitErrorReport) return 5;
      if (!s.stopNote.starts_with("kestovan: error 255: with the word FOSSIL, ")) return 6;
      return s.line.open ? 3 : 0;
    }
    return 4;
  });
  EXPECT_EQ(code, 0);
}

// ---------------------------------------------------------------- time limit

TEST(SetTimeLimitAt, Table) {
  struct Case {
    const char* what;
    bool multiNode;
    int64_t minutes;
    double now;
    int32_t secondsLeft, sessionStart, sessionEnd;
    int16_t timeAdjust;
  };
  // Seconds are at most 99 minutes less 5 seconds, and in multi-node operation the end is also cut
  // at 86395. From 84600, 3595 seconds would end at 88195, so 1795 are left. timeAdjust is then
  // the minutes left, not those lost: 1795 / 60 rounds to 30, and in the last row 90 / 60 = 1.5
  // rounds to 2. Without a cut it is 0. INT64_MAX has to be capped before it is multiplied by 60.
  const Case cases[] = {
      {"an afternoon hour", false, 60, 50400, 3595, 50400, 53995, 0},
      {"150 minutes are 99", false, 150, 50400, 5935, 50400, 56335, 0},
      {"multi-node, cut at 23:59:55", true, 60, 84600, 1795, 84600, 86395, 30},
      {"multi-node, no cut needed", true, 60, 50400, 3595, 50400, 53995, 0},
      {"multi-node, exactly to the cut", true, 60, 82800, 3595, 82800, 86395, 0},
      {"single node runs past midnight", false, 60, 84600, 3595, 84600, 88195, 0},
      {"the clock is rounded", false, 10, 50400.6, 595, 50401, 50996, 0},
      {"no minutes", false, 0, 50400, -5, 50400, 50395, 0},
      {"negative minutes are none", false, -30, 50400, -5, 50400, 50395, 0},
      {"huge minutes", true, INT64_MAX, 0, 5935, 0, 5935, 0},
      {"multi-node, half a minute rounds to even", true, 99, 86400 - 5 - 90, 90, 86305, 86395, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DoorSession s;
    s.config.multiNode = c.multiNode;
    // A value no row expects, so the check fails if the function leaves the field alone when
    // nothing is cut.
    s.time.timeAdjustMinutes = 77;
    SetTimeLimitAt(s, c.minutes, c.now);
    EXPECT_EQ(s.errorStage, ErrorStage::StartUp);
    EXPECT_EQ(s.time.secondsLeft, c.secondsLeft);
    EXPECT_EQ(s.time.sessionStart, c.sessionStart);
    EXPECT_EQ(s.time.sessionEnd, c.sessionEnd);
    EXPECT_EQ(s.time.timeAdjustMinutes, c.timeAdjust);
  }
}

// ---------------------------------------------------------------- greeting and questions

class GreetingTest : public StartupTest {
 protected:
  // The base set-up comes first because it finds out whether the screens are there. A skip leaves
  // this function at once and the test's body is not run, so line stays null.
  void SetUp() override {
    StartupTest::SetUp();
    if (!haveScreens_) GTEST_SKIP() << "KESTOVAN.SLB is not built";
    s.caller.name = "JOHN SMITH";
    s.caller.baudText = "2400";
    s.display.graphicsMode = GraphicsMode::Colour;
    s.sessionPhase = SessionPhase::StartUp;
    // Runs after the clock is set and before the tests that overwrite timeAdjustMinutes; the other
    // order would lose their value.
    SetTimeLimit(s, 60);
    line = AttachFakeLine(s);
  }
  // The prompt is 29 characters long and takes columns 26 to 54 of row 23.
  std::string PressAnyKeyRow() { return RowText(s.display.console, 23, 26, 29); }
  FakeLine* line = nullptr;
};

TEST_F(GreetingTest, ColourCallerPressesAnyKey) {
  line->Type("x");
  GreetCaller(s);
  EXPECT_EQ(PressAnyKeyRow(), "* Press Any Key to continue *");
  // The low four bits are the foreground colour. Column 28 is the P of "Press", shown in bright
  // white (15), while the star at 26 and the A of "Any" at 34 are in yellow (14).
  EXPECT_EQ(s.display.console.At(23, 26).attr & 0x0F, 14);
  EXPECT_EQ(s.display.console.At(23, 28).attr & 0x0F, 15);
  EXPECT_EQ(s.display.console.At(23, 34).attr & 0x0F, 14);
  EXPECT_EQ(s.errorStage, ErrorStage::None);
  EXPECT_EQ(s.display.graphicsMode, GraphicsMode::Colour);
  EXPECT_NE(line->sent.find("Press "), std::string::npos);
  EXPECT_FALSE(s.display.keyboardIndicator);
  // The time and date are matched by shape alone, so the test does not depend on when it runs.
  EXPECT_TRUE(std::regex_match(s.logInLine, std::regex(R"(IN: JOHN SMITH \d\d:\d\d \d\d-\d\d-\d{4} 2400 Color)")))
      << s.logInLine;
}

TEST_F(GreetingTest, CallerWithoutAnsiChoosesTheDisplay) {
  struct Case {
    const char* keys;
    GraphicsMode graphicsMode;
  };
  // Either case is accepted, and in "7xM" the 7 and the x are passed over until a valid key comes.
  // The rows share one session and line, so the display mode is put back to Plain before each.
  for (const Case& c : {Case{"c", GraphicsMode::Colour}, Case{"7xM", GraphicsMode::Mono}, Case{"m", GraphicsMode::Mono},
                        Case{"C", GraphicsMode::Colour}}) {
    SCOPED_TRACE(c.keys);
    s.display.graphicsMode = GraphicsMode::Plain;
    line->Type(c.keys);
    GreetCaller(s);
    EXPECT_EQ(s.display.graphicsMode, c.graphicsMode);
    // Nothing is left over, so no key was kept for a later question or thrown away unread.
    EXPECT_TRUE(line->incoming.empty());
    EXPECT_NE(PressAnyKeyRow(), "* Press Any Key to continue *");
    // The IN line says Mono even for callers who choose colour, because it is made before the
    // display question is answered.
    EXPECT_TRUE(s.logInLine.ends_with(" 2400 Mono")) << s.logInLine;
  }
}

TEST_F(GreetingTest, CallerWithoutAnsiMayLeave) {
  s.display.graphicsMode = GraphicsMode::Plain;
  line->Type("qa");
  try {
    GreetCaller(s);
    FAIL() << "the session went on";
  } catch (const SessionEnd& e) {
    EXPECT_EQ(e.reason, ExitReason::NoAnsiAborted);
  }
  // The reason travels in the exception and is also kept in the session, where it can still be
  // found once the exception is gone.
  EXPECT_EQ(s.exitReason, ExitReason::NoAnsiAborted);
}

TEST_F(GreetingTest, ShortenedTimeMustBeAccepted) {
  s.config.multiNode = true;
  s.time.timeAdjustMinutes = 30;
  // The 7 and the q do not answer the question; the y does. No further key is supplied, so a
  // second question would find nothing to read.
  line->Type("7qy");
  GreetCaller(s);
  EXPECT_TRUE(line->incoming.empty());
  // No second question after the time question.
  EXPECT_NE(PressAnyKeyRow(), "* Press Any Key to continue *");
  EXPECT_EQ(s.errorStage, ErrorStage::None);
}

TEST_F(GreetingTest, ShortenedTimeDeclined) {
  s.config.multiNode = true;
  s.time.timeAdjustMinutes = 30;
  line->Type("n");
  try {
    GreetCaller(s);
    FAIL() << "the session went on";
  } catch (const SessionEnd& e) {
    EXPECT_EQ(e.reason, ExitReason::DeclinedTimeAdjustment);
  }
}

TEST_F(GreetingTest, TimeQuestionOnlyInMultiNodeOperation) {
  s.config.multiNode = false;
  s.time.timeAdjustMinutes = 30;
  line->Type("x");
  GreetCaller(s);
  // A leftover adjustment is cleared in single-node operation without being asked about, and the
  // caller goes straight to the usual prompt.
  EXPECT_EQ(s.time.timeAdjustMinutes, 0);
  EXPECT_EQ(PressAnyKeyRow(), "* Press Any Key to continue *");
}

TEST_F(GreetingTest, RipTerminalsGetTheirWindowReset) {
  s.caller.ripMode = true;
  line->Type("x");
  GreetCaller(s);
  // Position 0: the reset must be the first thing sent, ahead of any text of the greeting.
  EXPECT_EQ(line->sent.find("!|w0000270N02|1K|#|#|#\r"), 0u);
}

TEST_F(GreetingTest, SplitEffectClearsTheMiddleRows) {
  s.caller.splitEffect = true;
  line->Type("x");
  GreetCaller(s);
  for (int row = 3; row <= 16; ++row) EXPECT_EQ(RowText(s.display.console, row, 1, 80), std::string(80, ' ')) << row;
}

// Local keys are drained when an input call starts, so the sysop keeps pressing one.
class KeyPresser {
 public:
  explicit KeyPresser(DoorSession& s, char key) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // The read end passes to the session, and this class does not close it. Whoever creates a
    // KeyPresser closes it after the presser is gone, because writing to a pipe without a reader
    // raises SIGPIPE.
    s.display.keyboardFd = fds[0];
    writeFd_ = fds[1];
    thread_ = std::thread([this, key] {
      while (!stop_) {
        (void)!write(writeFd_, &key, 1);
        // Fifty keys a second, so that one arrives soon after an input call has drained the
        // earlier ones.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  // The thread is stopped and joined before the descriptor is closed; otherwise it could write to
  // a closed number, or to another file that had been given the same one.
  ~KeyPresser() {
    stop_ = true;
    thread_.join();
    close(writeFd_);
  }

 private:
  int writeFd_ = -1;
  // Written by the destructor and read by the thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(GreetingTest, LocalMonochromeIsNotAsked) {
  // Takes away the line that the fixture attached, so the member named line must not be used in
  // the rest of this test.
  s.line.port.reset();
  s.line.open = false;
  s.display.localMode = true;
  s.display.localDisplay = LocalDisplay::Mono;
  s.caller.baudText = "Local";
  {
    // "A" answers any key, and would end the session if the display question came.
    KeyPresser presser(s, 'a');
    GreetCaller(s);
  }
  if (s.display.keyboardFd >= 0) close(s.display.keyboardFd);
  // The fixture set Colour; the console's own Mono overrides it, and the display question is not
  // needed.
  EXPECT_EQ(s.display.graphicsMode, GraphicsMode::Mono);
  EXPECT_TRUE(s.display.keyboardIndicator);
  EXPECT_EQ(RowText(s.display.console, 24, 64, 6), "KeyBrd");
  EXPECT_EQ(PressAnyKeyRow(), "* Press Any Key to continue *");
  EXPECT_TRUE(s.logInLine.ends_with(" Local Mono")) << s.logInLine;
}

// ---------------------------------------------------------------- split, close, console

TEST(SplitStep, HalvesMoveApart) {
  Console c;
  for (int row = 1; row <= 25; ++row) {
    // Every cell carries its column as 32 + column, from 33 to 112, so the character found after a
    // step tells where it came from.
    for (int col = 1; col <= 80; ++col) c.Set(row, col, Cell{static_cast<uint8_t>(32 + col), 0x1E});
  }
  SplitStep(c);
  for (int row : {3, 9, 16}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(c.At(row, 1).ch, 32 + 2);
    // Column 39 now holds what was in column 40, and column 42 what was in 41. The old contents of
    // columns 1 and 80 have dropped off the edges.
    EXPECT_EQ(c.At(row, 39).ch, 32 + 40);
    EXPECT_EQ(c.At(row, 40), (Cell{' ', 7}));
    EXPECT_EQ(c.At(row, 41), (Cell{' ', 7}));
    EXPECT_EQ(c.At(row, 42).ch, 32 + 41);
    EXPECT_EQ(c.At(row, 80).ch, 32 + 79);
  }
  for (int row : {1, 2, 17, 25}) EXPECT_EQ(c.At(row, 40).ch, 32 + 40) << row;
  // Forty steps in all. After 39 the cell that began in column 40 stands in column 1, and it takes
  // one more to push it off.
  for (int i = 1; i < 40; ++i) SplitStep(c);
  EXPECT_EQ(RowText(c, 3, 1, 80), std::string(80, ' '));
  EXPECT_EQ(c.At(16, 1), (Cell{' ', 7}));
  EXPECT_EQ(c.At(17, 1).ch, 32 + 1);
}

TEST(EndProgram, ClosesAnOpenLineAndEnds) {
  DoorSession s;
  FakeLine* line = AttachFakeLine(s);
  EXPECT_THROW(EndProgram(s), ProgramExit);
  // The line object is still there to be asked after EndProgram, which closes it but leaves it in
  // the session.
  EXPECT_TRUE(line->closed);
  EXPECT_FALSE(s.line.open);

  DoorSession notOpen;
  FakeLine* idle = AttachFakeLine(notOpen);
  // The open flag decides: a port that is attached but not marked open is not closed.
  notOpen.line.open = false;
  EXPECT_THROW(EndProgram(notOpen), ProgramExit);
  EXPECT_FALSE(idle->closed);
}

TEST(AttachLocalConsole, NamedTerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  ScopedEnv console("KESTOVAN_CONSOLE", ptsname(master));
  // Colour is judged from the environment, so TERM is set to a colour terminal and NO_COLOR
  // removed; the settings of whoever runs the tests would otherwise show through.
  ScopedEnv term("TERM", "xterm-256color");
  ScopedEnv noColor("NO_COLOR", nullptr);
  DoorSession s;
  // Rules out standard input and output as a console, so a renderer can have come from the named
  // terminal alone.
  s.config.commandLine = "FOSSIL";
  AttachLocalConsole(s);
  ASSERT_NE(s.display.renderer, nullptr);
  EXPECT_GE(s.display.keyboardFd, 3);
  EXPECT_EQ(s.display.renderer->Fd(), s.display.keyboardFd);
  EXPECT_EQ(s.display.localDisplay, LocalDisplay::Colour);
  const int fd = s.display.keyboardFd;
  AttachLocalConsole(s);  // once attached, stays as it is
  EXPECT_EQ(s.display.keyboardFd, fd);
  // The renderer writes to this descriptor, so it is detached while the descriptor is still open.
  s.display.renderer->Detach();
  close(fd);
  close(master);
}

TEST(AttachLocalConsole, NoTerminalMeansMemoryOnly) {
  char tmpl[] = "/tmp/kv_console_XXXXXX";
  const int file = mkstemp(tmpl);
  ASSERT_GE(file, 0);
  close(file);
  ScopedEnv term("TERM", "dumb");
  // Three ways to have no terminal: a file that opens but is not one, a path that cannot be
  // opened, and the variable not set, which ScopedEnv does for null.
  for (const char* named : {static_cast<const char*>(tmpl), "/nonexistent/pts/9", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(named ? named : "(unset)");
    ScopedEnv console("KESTOVAN_CONSOLE", named);
    DoorSession s;
    s.config.commandLine = "FOSSIL";  // standard input and output belong to the caller
    AttachLocalConsole(s);
    EXPECT_EQ(s.display.renderer, nullptr);
    EXPECT_EQ(s.display.keyboardFd, -1);
    EXPECT_EQ(s.display.localDisplay, LocalDisplay::Mono);
  }
  unlink(tmpl);
}

}  // namespace
}  // namespace kv
