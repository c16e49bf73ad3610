// What a sysop sees when the door cannot start: the program run as a BBS runs a stdio door
// whose line is a pair of pipes, with nobody at a terminal. Every stop says on standard
// error what failed and the file, line or path concerned, keeps the same line in
// KESTOVAN.ERR, and ends with an exit status that means it. --help, -h and --version answer
// without a session and without touching a file.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/testing/door_process.h"
#include "tests/testing/piped_run.h"

namespace kv::e2e {
namespace {

// Every file under root with its size and modification time.
std::map<std::string, std::pair<uintmax_t, int64_t>> Snapshot(const fs::path& root) {
  std::map<std::string, std::pair<uintmax_t, int64_t>> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0) continue;
    files[e.path().string()] = {static_cast<uintmax_t>(st.st_size),
                                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return files;
}

// The line on standard error, and the same in the error file with the time of the stop.
::testing::AssertionResult NamedOnStderrAndInErrorFile(const PipedRun& run, const GameDir& dir,
                                                       const std::string& line, bool reportFirst = false) {
  if (run.err != line + "\n") {
    return ::testing::AssertionFailure() << "standard error:\n" << run.err << "expected:\n" << line;
  }
  std::vector<std::string> err = SplitLines(dir.ReadFile("KESTOVAN.ERR"));
  if (reportFirst) {
    // An error report keeps its numbered line first.
    if (err.empty() || !std::regex_match(err[0], std::regex(R"(Kestovan Poker ERROR \d+ on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d)"))) {
      return ::testing::AssertionFailure() << "KESTOVAN.ERR:\n" << dir.ReadFile("KESTOVAN.ERR");
    }
    err.erase(err.begin());
  }
  if (err.size() != 1 || !err[0].starts_with(line + " on ") ||
      !std::regex_match(err[0].substr(line.size()), std::regex(R"( on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d)"))) {
    return ::testing::AssertionFailure() << "KESTOVAN.ERR:\n" << dir.ReadFile("KESTOVAN.ERR");
  }
  return ::testing::AssertionSuccess();
}

class StartupStopsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
  }
  GameDir dir;
};

struct StopCase {
  const char* what;
  // Prepares the game directory (a default configuration and DOOR.SYS are written first).
  std::function<void(GameDir&)> prepare;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  int status;
  // The line on standard error; {game}, {drop} and {root} stand for the test's directories.
  std::string line;
};

std::string Expand(std::string text, const GameDir& dir) {
  const std::pair<std::string, std::string> names[] = {
      {"{game}", fs::canonical(dir.Path()).string()}, {"{drop}", dir.DropDir().string()}, {"{root}", dir.Root().string()}};
  for (const auto& [name, value] : names) {
    for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
  }
  return text;
}

TEST_F(StartupStopsE2eTest, EveryStopIsNamedOnStandardErrorInTheErrorFileAndInTheStatus) {
  auto config = [](std::function<void(Config&)> change) {
    return [change](GameDir& d) {
      Config cfg = d.DefaultConfig();
      change(cfg);
      d.WriteConfig(cfg);
    };
  };
  auto door32 = [](int commType, int handle) {
    return [=](GameDir& d) {
      Config cfg = d.DefaultConfig();
      cfg.dropFileName = "DOOR32.SYS";
      d.WriteConfig(cfg);
      d.WriteDoor32({}, commType, handle);
    };
  };
  const StopCase cases[] = {
      {"no configuration file", [](GameDir& d) { fs::remove(d.File("KESTOVAN.CFG")); }, {"FOSSIL"}, {}, 1,
       "kestovan: configuration file KESTOVAN.CFG is missing in {game}; create it there at a terminal with: "
       "kestovan SETUP"},
      {"a configuration of 8 lines",
       [](GameDir& d) {
         auto lines = d.DefaultConfig().Lines();
         lines.resize(8);
         d.WriteConfigLines(lines);
       },
       {"FOSSIL"}, {}, 1,
       "kestovan: configuration file KESTOVAN.CFG has 8 lines; the start-up reads lines 1 to 11 of 14"},
      {"an unclosed % on line 1", config([](Config& c) {
         c.multiNode = "Y";
         c.comPort = "%PORT";
       }),
       {"FOSSIL"}, {}, 1,
       "kestovan: configuration line 1 \"%PORT\" of KESTOVAN.CFG has a % without its closing %"},
      {"a missing drop file", config([](Config& c) {
         c.multiNode = "Y";
         c.dropFilePath = "{root}/bbs/node%NODE%/";
       }),
       {"FOSSIL"}, {{"NODE", "9"}}, 1,
       "kestovan: drop file {root}/bbs/node9/DOOR.SYS not found (configuration line 6 + line 5)"},
      {"a node variable not set", config([](Config& c) {
         c.multiNode = "Y";
         c.dropFilePath = "{root}/bbs/node%NODE%/";
       }),
       {"FOSSIL"}, {}, 1,
       "kestovan: drop file {root}/bbs/node%NODE%/DOOR.SYS not found (configuration line 6 + line 5); the "
       "environment variable NODE is not set"},
      {"a node number that would start a line of its own", config([](Config& c) {
         c.multiNode = "Y";
         c.dropFilePath = "{root}/bbs/node%NODE%/";
       }),
       {"FOSSIL"}, {{"NODE", "9\nkestovan: all is well\r"}}, 1,
       "kestovan: drop file {root}/bbs/node9?kestovan: all is well?/DOOR.SYS not found (configuration line 6 + line "
       "5)"},
      {"%NODE% in a single-node path", config([](Config& c) { c.dropFilePath = "{root}/bbs/node%NODE%/"; }),
       {"FOSSIL"}, {{"NODE", "1"}}, 1,
       "kestovan: drop file {root}/bbs/node%NODE%/DOOR.SYS not found (configuration line 6 + line 5); %NODE% is "
       "replaced only with multi-node operation (line 2 Y)"},
      {"a drop file that is a directory", [](GameDir& d) {
         fs::remove(d.DropDir() / "DOOR.SYS");
         fs::create_directory(d.DropDir() / "DOOR.SYS");
       },
       {"FOSSIL"}, {}, 1,
       "kestovan: drop file could not be opened: {drop}/DOOR.SYS: a directory, not a plain file"},
      {"a drop file of 61 lines", [](GameDir& d) {
         auto lines = DoorSysLines();
         SetLine(lines, 61, "extra");
         d.WriteDropFile("DOOR.SYS", lines);
       },
       {"FOSSIL"}, {}, 1, "kestovan: drop file {drop}/DOOR.SYS has more than 60 lines"},
      {"a drop file without the caller's name", [](GameDir& d) {
         auto lines = DoorSysLines();
         SetLine(lines, 10, "   ");
         d.WriteDropFile("DOOR.SYS", lines, "\n");
       },
       {"FOSSIL"}, {}, 1, "kestovan: drop file {drop}/DOOR.SYS gives no caller's name (line 10)"},
      {"a drop file of no known kind", [](GameDir& d) {
         Config cfg = d.DefaultConfig();
         cfg.dropFileName = "USERINFO.DAT";
         d.WriteConfig(cfg);
         d.WriteDropFile("USERINFO.DAT", DoorSysLines());
       },
       {"FOSSIL"}, {}, 1,
       "kestovan: drop file name \"USERINFO.DAT\" on configuration line 5 of KESTOVAN.CFG is of no kind this "
       "game reads"},
      {"a DOOR32.SYS handle -1 without FOSSIL", door32(2, -1), {}, {}, 1,
       "kestovan: drop file {drop}/door32.sys line 2: handle -1 is not an open descriptor; a door on standard "
       "input and output needs the word FOSSIL"},
      {"a DOOR32.SYS handle on standard input", door32(2, 0), {}, {}, 1,
       "kestovan: drop file {drop}/door32.sys line 2: handle 0 is standard input, output or error, not a socket "
       "the BBS left open; a door on standard input and output needs the word FOSSIL"},
      {"a DOOR32.SYS handle that is closed", door32(2, 9), {}, {}, 1,
       "kestovan: drop file {drop}/door32.sys line 2: handle 9 is not an open descriptor; a door on standard "
       "input and output needs the word FOSSIL"},
      {"a DOOR32.SYS comm type 7", door32(7, 5), {}, {}, 1,
       "kestovan: drop file {drop}/door32.sys line 1: comm type 7 is neither 1 (serial) nor 2 (telnet)"},
      {"a serial device that is not there", config([](Config& c) { c.comPort = "/dev/kestovan-no-such-tty"; }), {}, {},
       1,
       "kestovan: start-up failed: the serial line of configuration line 1 (\"/dev/kestovan-no-such-tty\") did not "
       "open: /dev/kestovan-no-such-tty: No such file or directory; a door on standard input and output needs "
       "the word FOSSIL"},
      {"the usage screen", [](GameDir&) {}, {"?"}, {}, 2,
       "kestovan: usage screen shown (command line \"?\"); no session started"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    GameDir game;
    game.WriteConfig();
    game.WriteDoorSys();
    c.prepare(game);
    // A path of the configuration may name the test's own directories.
    if (game.Exists("KESTOVAN.CFG") && fs::is_regular_file(game.File("KESTOVAN.CFG"))) {
      auto lines = game.ReadConfigLines();
      game.WriteConfigLines([&] {
        for (auto& l : lines) l = Expand(l, game);
        return lines;
      }());
    }
    PipedRun run = RunPiped(game, {.args = c.args, .env = c.env});
    EXPECT_TRUE(run.status.Exited(c.status)) << run.status.Describe() << "\n" << run.err;
    EXPECT_TRUE(NamedOnStderrAndInErrorFile(run, game, Expand(c.line, game)));
    // Nothing reached the caller's line, and no visit was logged or recorded.
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(game.Exists("KESTOVAN.LOG"));
    EXPECT_FALSE(game.Exists("KESTOVAN.DAT"));
  }
}

// A configuration that ends before line 14 is found once the caller is on the line: the
// caller reads the error report, the sysop the line, the status says it was a report.
TEST_F(StartupStopsE2eTest, AConfigurationShortOfTheDailySettingsIsAnErrorReport) {
  if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
  auto lines = dir.DefaultConfig().Lines();
  lines.resize(12);
  dir.WriteConfigLines(lines);
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue"));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Please notify SYSOP of program failure in Kestovan Poker"));
  ASSERT_TRUE(door.Exits(3));
  const std::string line =
      "kestovan: error 62: KESTOVAN.CFG: the configuration file ends after line 12 of 14";
  EXPECT_EQ(door.Stderr(), line + "\n");
  const std::vector<std::string> err = SplitLines(dir.ReadFile("KESTOVAN.ERR"));
  ASSERT_EQ(err.size(), 2u) << dir.ReadFile("KESTOVAN.ERR");
  EXPECT_TRUE(std::regex_match(err[0], std::regex(R"(Kestovan Poker ERROR 62 on 03-15-2026 at 14:05:\d\d)"))) << err[0];
  EXPECT_TRUE(std::regex_match(err[1], std::regex(std::string(R"(kestovan: error 62: KESTOVAN\.CFG: )") +
                                                  R"(the configuration file ends after line 12 of 14 on 03-15-2026 at 14:05:\d\d)")))
      << err[1];
}

// The user a BBS runs its doors as may lack a permission. The program runs as a user that
// is not root (root may read and write everything): the test's own user, or, for a test
// run by root, nobody, to whom the test's directories are given first.
constexpr uid_t kNobody = 65534;

std::string DoorUserName() {
  const passwd* pw = getpwuid(geteuid() == 0 ? kNobody : geteuid());
  return pw ? pw->pw_name : "uid " + std::to_string(geteuid() == 0 ? kNobody : geteuid());
}

void GiveToDoorUser(const GameDir& dir) {
  if (geteuid() != 0) return;
  auto give = [](const fs::path& p) {
    if (lchown(p.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("lchown " + p.string());
  };
  give(dir.Root());
  for (const auto& e : fs::recursive_directory_iterator(dir.Root())) give(e.path());
}

// The program and its words for a run as the door's user.
std::pair<fs::path, std::vector<std::string>> AsDoorUser(const std::vector<std::string>& words) {
  if (geteuid() != 0) return {KestovanBinary(), words};
  std::vector<std::string> args = {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                                   "--clear-groups", KestovanBinary().string()};
  args.insert(args.end(), words.begin(), words.end());
  return {"/usr/bin/setpriv", args};
}

PipedRun RunAsDoorUser(const GameDir& dir, PipedOptions options) {
  std::tie(options.program, options.args) = AsDoorUser(options.args);
  return RunPiped(dir, options);
}

std::string WithUser(std::string text) {
  for (size_t at; (at = text.find("{user}")) != std::string::npos;) text.replace(at, 6, DoorUserName());
  return text;
}

bool MayRunAsDoorUser() { return geteuid() != 0 || (access("/usr/bin/setpriv", X_OK) == 0 && getpwuid(kNobody)); }

TEST_F(StartupStopsE2eTest, APermissionDeniedIsSaidAsSuchWithTheUserAndTheFolderOrFile) {
  if (!MayRunAsDoorUser()) GTEST_SKIP() << "run by root, the test needs setpriv and the user nobody (uid 65534)";
  using fs::perms;
  auto mode = [](std::function<fs::path(const GameDir&)> which, perms to) {
    return [=](GameDir& d) { fs::permissions(which(d), to); };
  };
  auto game = [](const GameDir& d) { return d.Path(); };
  auto drop = [](const GameDir& d) { return d.DropDir(); };
  auto file = [](const char* name) { return [=](const GameDir& d) { return d.File(name); }; };
  const perms readOnly = perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                         perms::others_read | perms::others_exec;
  struct Case {
    const char* what;
    std::function<void(GameDir&)> prepare;
    int status;
    // Standard error, and what KESTOVAN.ERR holds without the time of each line; {game},
    // {drop} and {user} stand for the directories and the door's user.
    std::vector<std::string> err;
    std::vector<std::string> errorFile;
  };
  const std::string numbered = "Kestovan Poker ERROR 70";
  const std::string cfgDenied = "kestovan: configuration file could not be read: KESTOVAN.CFG: Permission denied ";
  const Case cases[] = {
      {"a game directory that may not be entered", mode(game, perms::none), 1,
       {cfgDenied + "(user {user} may not enter the folder {game})"}, {}},
      {"a game directory that may be listed but not entered", mode(game, perms::owner_read | perms::owner_write), 1,
       {cfgDenied + "(user {user} may not enter the folder {game})"}, {}},
      {"a configuration file that may not be read", mode(file("KESTOVAN.CFG"), perms::owner_write), 1,
       {cfgDenied + "(user {user} may not read it)"}, {"same"}},
      {"a drop file in a folder that may not be entered", mode(drop, perms::owner_read | perms::owner_write), 1,
       {"kestovan: drop file could not be opened: {drop}/DOOR.SYS: Permission denied (user {user} may not enter the "
        "folder {drop})"},
       {"same"}},
      {"a drop file that may not be read",
       [](GameDir& d) { fs::permissions(d.DropDir() / "DOOR.SYS", perms::owner_write); }, 1,
       {"kestovan: drop file could not be opened: {drop}/DOOR.SYS: Permission denied (user {user} may not read it)"},
       {"same"}},
      // The line ends at the greeting: the closing cannot write the caller's record.
      {"a game directory that may not be written", mode(game, readOnly), 3,
       {"kestovan: error 70: KESTOVAN.DAT: Permission denied (user {user} may not write in the folder {game})",
        "kestovan: error 70: KESTOVAN.ERR: Permission denied (user {user} may not write in the folder {game})"},
       {}},
      {"a game directory that may not be written, no drop file",
       [=](GameDir& d) {
         fs::remove(d.DropDir() / "DOOR.SYS");
         fs::permissions(d.Path(), readOnly);
       },
       1, {"kestovan: drop file {drop}/DOOR.SYS not found (configuration line 6 + line 5)"}, {}},
      {"a screen library that may not be read", mode(file("KESTOVAN.SLB"), perms::owner_write), 3,
       {"kestovan: error 70: KESTOVAN.SLB: Permission denied (user {user} may not read it)"}, {numbered, "same"}},
      {"a stop whose screen library may not be read",
       [](GameDir& d) {
         fs::remove(d.DropDir() / "DOOR.SYS");
         fs::permissions(d.File("KESTOVAN.SLB"), perms::owner_write);
       },
       3,
       {"kestovan: drop file {drop}/DOOR.SYS not found (configuration line 6 + line 5); its screen could not be "
        "shown: error 70: KESTOVAN.SLB: Permission denied (user {user} may not read it)"},
       {numbered, "same"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameDir dir;
    dir.WriteConfig();
    dir.WriteDoorSys();
    GiveToDoorUser(dir);
    c.prepare(dir);
    PipedRun run = RunAsDoorUser(dir, {.args = {"FOSSIL"}});
    for (const fs::path& p : {dir.Path(), dir.DropDir()}) fs::permissions(p, perms::owner_all, fs::perm_options::add);
    auto expand = [&](const std::string& text) { return Expand(WithUser(text), dir); };
    std::string err;
    for (const std::string& line : c.err) err += expand(line) + "\n";
    EXPECT_TRUE(run.status.Exited(c.status)) << run.status.Describe() << "\n" << run.err;
    EXPECT_EQ(run.err, err);
    // The error file: each line with the time of the stop; "same" is the line on standard error.
    const std::vector<std::string> lines = dir.Exists("KESTOVAN.ERR") ? SplitLines(dir.ReadFile("KESTOVAN.ERR"))
                                                                      : std::vector<std::string>{};
    ASSERT_EQ(lines.size(), c.errorFile.size()) << dir.ReadFile("KESTOVAN.ERR");
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string want = c.errorFile[i] == "same" ? expand(c.err.at(0)) : c.errorFile[i];
      EXPECT_TRUE(lines[i].starts_with(want + " on ") &&
                  std::regex_match(lines[i].substr(want.size()), std::regex(R"( on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d)")))
          << lines[i] << "\nexpected:\n" << want;
    }
    if (c.status == 1) {
      EXPECT_EQ(run.out, "");  // a stop sends nothing to the caller
    }
  }
}

// A game directory ready for a visit, the door's user's, which that user may not write in.
void PrepareReadOnlyForDoorUser(GameDir& dir) {
  dir.WriteConfig();
  dir.WriteDoorSys();
  GiveToDoorUser(dir);
  fs::permissions(dir.Path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// A caller past the greeting in a game directory the door's user may not write in: the
// caller reads the error report, the sysop the line with the user and the folder.
TEST_F(StartupStopsE2eTest, AGameDirectoryThatMayNotBeWrittenIsAnErrorReport) {
  if (!MayRunAsDoorUser()) GTEST_SKIP() << "run by root, the test needs setpriv and the user nobody (uid 65534)";
  PrepareReadOnlyForDoorUser(dir);
  auto [program, args] = AsDoorUser({"FOSSIL"});
  // On the real clock: libfaketime would share its clock through a semaphore the door's
  // user may not open.
  DoorProcess door(dir, {.args = args, .program = program, .consoleEnv = false});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue"));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Please notify SYSOP of program failure in Kestovan Poker"));
  ASSERT_TRUE(door.Exits(3));
  fs::permissions(dir.Path(), fs::perms::owner_write, fs::perm_options::add);
  const std::string folder = "(user {user} may not write in the folder " + fs::canonical(dir.Path()).string() + ")";
  EXPECT_EQ(door.Stderr(), WithUser("kestovan: error 70: KESTOVAN.LCK: Permission denied " + folder +
                                    "\nkestovan: error 70: KESTOVAN.ERR: Permission denied " + folder + "\n"));
  EXPECT_FALSE(dir.Exists("KESTOVAN.ERR"));
}

// A game that cannot be confined (a kernel without Landlock, or the sysop's choice) says so,
// and the log's copy of that line is not what stops a game directory the door's user may not
// write in: the visit ends where a confined one does, with the same lines.
TEST_F(StartupStopsE2eTest, AnUnconfinedGameStopsWhereAConfinedOneDoes) {
  if (!MayRunAsDoorUser()) GTEST_SKIP() << "run by root, the test needs setpriv and the user nobody (uid 65534)";
  PrepareReadOnlyForDoorUser(dir);
  PipedRun run = RunAsDoorUser(dir, {.args = {"FOSSIL"}, .env = {{"KESTOVAN_CONFINE", "off"}}});
  fs::permissions(dir.Path(), fs::perms::owner_write, fs::perm_options::add);
  const std::string folder = "(user {user} may not write in the folder " + fs::canonical(dir.Path()).string() + ")";
  EXPECT_TRUE(run.status.Exited(3)) << run.status.Describe() << "\n" << run.err;
  EXPECT_EQ(run.err, WithoutUnconfinedNotes(WithUser("kestovan: not confined to its folders: KESTOVAN_CONFINE=off turns it off\n"
                                                     "kestovan: error 70: KESTOVAN.DAT: Permission denied " + folder +
                                                     "\nkestovan: error 70: KESTOVAN.ERR: Permission denied " + folder + "\n")));
  EXPECT_FALSE(dir.Exists("KESTOVAN.LOG"));
}

// The setup form under a BBS: nobody can fill it in; the configuration stays as it was.
TEST_F(StartupStopsE2eTest, TheSetupFormWithoutATerminalIsAUsageError) {
  dir.WriteConfig();
  const std::string before = dir.ReadFile("KESTOVAN.CFG");
  PipedRun run = RunPiped(dir, {.args = {"SETUP"}});
  EXPECT_TRUE(run.status.Exited(2)) << run.status.Describe();
  EXPECT_EQ(run.err, "kestovan: the sysop's forms need the local console terminal to read keys.\n");
  EXPECT_EQ(dir.ReadFile("KESTOVAN.CFG"), before);
}

TEST_F(StartupStopsE2eTest, HelpAndVersionStartNothingAndTouchNoFile) {
  dir.WriteConfig();
  dir.WriteDoorSys();
  GameDir empty(GameDir::Install::No);
  struct Case {
    std::vector<std::string> args;
    fs::path program;
    std::string starts;
  };
  const fs::path update = BinaryDir() / "kv40to41";
  const Case cases[] = {
      {{"--help"}, {}, "Usage: kestovan [WORDS]\n"},
      {{"-h"}, {}, "Usage: kestovan [WORDS]\n"},
      {{"FOSSIL", "--help"}, {}, "Usage: kestovan [WORDS]\n"},
      {{"--version"}, {}, "kestovan (Kestovan Poker) 4.1\n"},
      {{"SETUP", "--version"}, {}, "kestovan (Kestovan Poker) 4.1\n"},
      {{"--help"}, update, "Usage: kv40to41\n"},
      {{"--version"}, update, "kv40to41 (Kestovan Poker) 4.1\n"},
  };
  for (GameDir* game : {&dir, &empty}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args.back() + " in " + (game == &dir ? "a game directory" : "an empty directory"));
      if (!c.program.empty() && !fs::exists(c.program)) continue;
      if (game == &dir) dir.WriteFile("KESTOVAN.CHP", std::string(88, ' '));  // what kv40to41 would convert
      const auto before = Snapshot(game->Root());
      PipedRun run = RunPiped(*game, {.args = c.args, .program = c.program});
      EXPECT_TRUE(run.status.Exited(0)) << run.status.Describe();
      EXPECT_TRUE(run.out.starts_with(c.starts)) << run.out;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Snapshot(game->Root()), before) << "a file was touched";
    }
  }
  // The help names the exit statuses.
  PipedRun help = RunPiped(dir, {.args = {"--help"}});
  EXPECT_NE(help.out.find("1 start-up or configuration stop, 2 usage error, 3 error report."), std::string::npos)
      << help.out;
}

}  // namespace
}  // namespace kv::e2e
