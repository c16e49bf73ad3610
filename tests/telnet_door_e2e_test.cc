// The telnet doors of the sysop's guide, run from the files in examples/ that the guide
// includes word for word (tests/check-doc-examples.sh keeps the two the same): socat's
// command line from the example unit with the name prompt of kestovan-telnet-door, reached
// over TCP on 127.0.0.1 by a table of telnet clients; and the telnetd wrapper as root, with
// the two attacks a door's user could try on it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/door_process.h"
#include "tests/testing/free_port.h"
#include "tests/testing/game_dir.h"
#include "tests/testing/virtual_terminal.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteExecutable(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// The example's text with the settings at the head of the file ("NAME=value   # ...") set
// for this test; a setting the example no longer has fails the test.
std::string WithSettings(std::string text, const std::vector<std::pair<std::string, std::string>>& settings) {
  for (const auto& [name, value] : settings) {
    const size_t at = text.find("\n" + name + "=");
    EXPECT_NE(at, std::string::npos) << "the example sets no " << name;
    if (at == std::string::npos) continue;
    const size_t end = text.find_first_of(" \n", at + 1);
    text.replace(at + 1, end - at - 1, name + "=" + value);
  }
  return text;
}

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The node folders of the recipes, in the test's directory, with KESTOVAN.CFG naming them.
fs::path PrepareGameDir(GameDir& dir) {
  const fs::path run = dir.Root() / "run";
  fs::create_directories(run);
  Config cfg = dir.DefaultConfig();
  cfg.multiNode = "Y";
  cfg.dropFileName = "DOOR32.SYS";
  cfg.dropFilePath = (run / "node%NODE%/").string();
  cfg.bbsSoftware = "Telnet";
  dir.WriteConfig(cfg);
  return run;
}

// One telnet caller: a TCP connection and the ANSI-BBS terminal it feeds.
class TelnetCaller {
 public:
  explicit TelnetCaller(int port) : vt_(VirtualTerminal::Encoding::Cp437) {
    vt_.SetTelnet(true);
    const auto end = std::chrono::steady_clock::now() + Scaled(10s);
    while (std::chrono::steady_clock::now() < end) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return;
      close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(50ms);
    }
  }
  ~TelnetCaller() {
    if (fd_ >= 0) close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }

  void Send(std::string_view bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until done() holds (true), the far end closes or the time is up (false).
  bool ReadUntil(const std::function<bool()>& done, Timeout timeout = DefaultTimeout()) {
    const auto end = std::chrono::steady_clock::now() + Scaled(timeout);
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (closed_ || left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0) {
        closed_ = true;
        endError_ = errno;
      } else if (n == 0) {
        closed_ = true;
        socklen_t len = sizeof endError_;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &endError_, &len);
      } else {
        vt_.Feed(std::string_view(buf, static_cast<size_t>(n)));
      }
    }
    return true;
  }
  bool WaitForText(std::string_view text, Timeout timeout = DefaultTimeout()) {
    return ReadUntil([&] { return Shows(text); }, timeout);
  }
  bool Shows(std::string_view text) const {
    for (int row = 1; row <= VirtualTerminal::kRows; ++row) {
      if (vt_.RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool WaitForClose(Timeout timeout) {
    return ReadUntil([&] { return closed_; }, timeout) || closed_;
  }
  // How the far end closed: 0 for a close, an error such as ECONNRESET for a reset.
  int EndError() const { return endError_; }
  const VirtualTerminal& Screen() const { return vt_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
  int endError_ = 0;
  VirtualTerminal vt_;
};

// socat as the example unit starts it, on a port of the test's and 127.0.0.1 only, running
// the example wrapper with this test's paths and the game of this build.
class SocatDoor {
 public:
  // settings: the example's settings this test changes (GAME, RUN and KESTOVAN are the test's).
  explicit SocatDoor(GameDir& dir, std::vector<std::pair<std::string, std::string>> settings = {}) {
    const fs::path examples = SourceDir() / "examples";
    const fs::path run = PrepareGameDir(dir);
    script_ = dir.Root() / "kestovan-telnet-door";
    settings.insert(settings.begin(), {{"GAME", dir.Path().string()},
                                       {"RUN", run.string()},
                                       {"KESTOVAN", KestovanBinary().string()}});
    WriteExecutable(script_, WithSettings(ReadText(examples / "kestovan-telnet-door"), settings));
    std::string unit = ReadText(examples / "kestovan-telnet.service");
    const size_t at = unit.find("\nExecStart=");
    EXPECT_NE(at, std::string::npos) << "the example unit has no ExecStart";
    std::istringstream line(unit.substr(at + 11, unit.find('\n', at + 1) - at - 11));
    port_ = FreePort();
    std::vector<std::string> words;
    for (std::string w; line >> w;) {
      w = Replaced(w, "TCP-LISTEN:2323,", "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,");
      words.push_back(Replaced(w, "/usr/local/bin/kestovan-telnet-door", script_.string()));
    }
    EXPECT_GE(words.size(), 3u) << "the example unit's ExecStart: " << line.str();
    EXPECT_EQ(words.at(0), "/usr/bin/socat");
    socat_ = std::make_unique<DoorProcess>(
        dir, DoorOptions{.line = LineKind::Local,
                         .args = std::vector<std::string>(words.begin() + 1, words.end()),
                         // The games socat starts inherit the clock, so that no visit is cut
                         // short by midnight.
                         .fakeTime = kFakeStart,
                         .program = words.at(0),
                         .consoleEnv = false,
                         .stdioNull = true});
  }
  int Port() const { return port_; }
  std::string Stderr() const { return socat_->Stderr(); }

 private:
  fs::path script_;
  int port_ = 0;
  std::unique_ptr<DoorProcess> socat_;
};

bool HaveSocat() { return access("/usr/bin/socat", X_OK) == 0; }

// How telnet clients end a line, and what they send first.
struct TelnetClient {
  std::string name;
  std::string opening;  // sent on connecting
  std::string enter;
};

void PrintTo(const TelnetClient& c, std::ostream* os) { *os << c.name; }

// A caller of the table's client, connected to the door and sent its opening, at the name
// prompt.
class SocatRecipeTest : public ::testing::TestWithParam<TelnetClient> {
 protected:
  void SetUp() override {
    if (!HaveSocat()) GTEST_SKIP() << "socat is not installed (scripts/install-deps.sh installs it)";
    door_ = std::make_unique<SocatDoor>(dir);
    caller_ = std::make_unique<TelnetCaller>(door_->Port());
    ASSERT_TRUE(caller_->Connected()) << door_->Stderr();
    caller_->Send(GetParam().opening);
    ASSERT_TRUE(caller_->WaitForText("Your name: ")) << caller_->Screen().Dump("caller");
  }

  GameDir dir;
  std::unique_ptr<SocatDoor> door_;
  std::unique_ptr<TelnetCaller> caller_;
};

// The caller types the name a key at a time, sees it echoed, presses the client's Enter and
// reaches the game's greeting, which waits for a key: Enter's LF or NUL reached no screen.
TEST_P(SocatRecipeTest, EnterEndsTheNameAndTheGreetingWaitsForAKey) {
  const TelnetClient& client = GetParam();
  SocatDoor& door = *door_;
  TelnetCaller& caller = *caller_;
  for (char c : std::string("Dana Moss")) caller.Send(std::string(1, c));
  ASSERT_TRUE(caller.WaitForText("Your name: Dana Moss")) << caller.Screen().Dump("caller");
  caller.Send(client.enter);
  ASSERT_TRUE(caller.WaitForText("Press Any Key", Scaled(20s))) << caller.Screen().Dump("caller") << door.Stderr();
  // The raw stream starts with the wrapper's offer to echo and to suppress go-ahead.
  EXPECT_EQ(caller.Screen().Raw().substr(0, 6), "\xff\xfb\x01\xff\xfb\x03");
  EXPECT_EQ(dir.ReadFile(dir.Root() / "run/node1/DOOR32.SYS"),
            "2\r\n3\r\n38400\r\nKestovan telnet\r\n0\r\nDana Moss\r\nDana Moss\r\n10\r\n60\r\n1\r\n1\r\n");
  caller.ReadUntil([] { return false; }, 1s);
  EXPECT_TRUE(caller.Shows("Press Any Key")) << caller.Screen().Dump("a stray key left the greeting");
  caller.Send(" ");
  EXPECT_TRUE(caller.WaitForText("] Quit Before Playing", Scaled(30s))) << caller.Screen().Dump("caller");
}

// A caller who types ahead (or pastes): the key after the name's Enter is the game's, and
// answers the greeting's "Press Any Key"; only Enter's own LF or NUL is taken with the CR.
TEST_P(SocatRecipeTest, AKeyTypedAfterTheNameReachesTheGame) {
  caller_->Send("Dana Moss" + GetParam().enter + " ");
  EXPECT_TRUE(caller_->WaitForText("] Quit Before Playing", Scaled(30s))) << caller_->Screen().Dump("caller");
}

INSTANTIATE_TEST_SUITE_P(
    Clients, SocatRecipeTest,
    ::testing::Values(TelnetClient{"LoneCr", "", "\r"}, TelnetClient{"CrLf", "", "\r\n"},
                      TelnetClient{"CrNul", "", "\r\0"s}, TelnetClient{"Lf", "", "\n"},
                      // SyncTERM's opening: WILL SGA, DO SGA, WILL BINARY, DO BINARY, DO ECHO.
                      TelnetClient{"SyncTerm", "\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x01"s, "\r"}),
    [](const ::testing::TestParamInfo<TelnetClient>& info) { return info.param.name; });

// What a caller types for a name, and the name the drop file gets.
struct NameCase {
  std::string label;
  std::string typed;
  std::string kept;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class SocatNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SocatNameTest, OnlyPrintableTextReachesTheDropFile) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed (scripts/install-deps.sh installs it)";
  GameDir dir;
  SocatDoor door(dir);
  TelnetCaller caller(door.Port());
  ASSERT_TRUE(caller.Connected());
  ASSERT_TRUE(caller.WaitForText("Your name: "));
  caller.Send(GetParam().typed);
  ASSERT_TRUE(caller.WaitForText("Press Any Key", Scaled(20s))) << caller.Screen().Dump("caller");
  const std::string drop = dir.ReadFile(dir.Root() / "run/node1/DOOR32.SYS");
  EXPECT_NE(drop.find("\r\n0\r\n" + GetParam().kept + "\r\n" + GetParam().kept + "\r\n10\r\n"), std::string::npos)
      << drop;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SocatNameTest,
    ::testing::Values(NameCase{"EscapeAndBell", "\x1b[2JEve\a Ray\r", "[2JEve Ray"},
                      NameCase{"Backspace", "Danx\x7f" "a Mx\boss\r", "Dana Moss"},
                      NameCase{"HighBytesAndNul", "Jo\xe9\x80 \0Li\r\n"s, "Jo Li"},
                      NameCase{"TelnetCommandInside", "Al\xff\xfd\x18" "an\xff\xfa\x18\x01\xff\xf0\r", "Alan"},
                      NameCase{"BlanksAroundAndEmptyFirst", "\r   Kim Lee  \r", "Kim Lee"},
                      // The first key after an Enter that gave no name starts the next one.
                      NameCase{"BlanksThenTheName", "     \rReal One\r", "Real One"},
                      NameCase{"EmptyCrLfThenTheName", "\r\nKim\r\0", "Kim"},
                      NameCase{"CutAt30", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST(SocatDoorTest, AnIdleCallerIsHungUpWithoutAGame) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed (scripts/install-deps.sh installs it)";
  GameDir dir;
  SocatDoor door(dir, {{"WAIT", "1"}});
  TelnetCaller caller(door.Port());
  ASSERT_TRUE(caller.Connected());
  ASSERT_TRUE(caller.WaitForText("Your name: "));
  caller.Send("Dan");
  EXPECT_TRUE(caller.WaitForClose(Scaled(10s))) << caller.Screen().Dump("caller");
  EXPECT_FALSE(fs::exists(dir.Root() / "run/node1/DOOR32.SYS"));
}

// A caller the door cannot take: what stands in the way, and what the caller is told.
struct TurnedAwayCase {
  std::string label;
  enum class Because { NoNodeFolders, AllNodesBusy } because;
  std::string notice;
  std::string log;  // on socat's standard error
};

void PrintTo(const TurnedAwayCase& c, std::ostream* os) { *os << c.label; }

class SocatDoorTurnedAwayTest : public ::testing::TestWithParam<TurnedAwayCase> {};

// The caller's client sends its options at once (SyncTERM's here) and a key after reading
// the notice: the door reads both, so that the connection ends with a close, and the notice
// is never lost to a reset.
TEST_P(SocatDoorTurnedAwayTest, TheCallerReadsTheNoticeAndTheConnectionCloses) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed (scripts/install-deps.sh installs it)";
  const TurnedAwayCase& c = GetParam();
  GameDir dir;
  SocatDoor door(dir, {{"NODES", "2"}});
  std::vector<int> held;  // the nodes' locks, held by other callers' games
  if (c.because == TurnedAwayCase::Because::NoNodeFolders) {
    fs::remove_all(dir.Root() / "run");
  } else {
    for (const char* node : {"node1", "node2"}) {
      fs::create_directories(dir.Root() / "run" / node);
      held.push_back(open((dir.Root() / "run" / node / "lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      ASSERT_GE(held.back(), 0);
      ASSERT_EQ(flock(held.back(), LOCK_EX | LOCK_NB), 0);
    }
  }
  TelnetCaller caller(door.Port());
  ASSERT_TRUE(caller.Connected());
  caller.Send("\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x01"s);
  EXPECT_TRUE(caller.WaitForText(c.notice)) << caller.Screen().Dump("caller") << door.Stderr();
  caller.Send("\r");
  EXPECT_TRUE(caller.WaitForClose(Scaled(20s)));
  EXPECT_EQ(caller.EndError(), 0) << strerror(caller.EndError());
  EXPECT_NE(door.Stderr().find(c.log), std::string::npos) << door.Stderr();
  for (int fd : held) close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, SocatDoorTurnedAwayTest,
    ::testing::Values(TurnedAwayCase{"WithoutTheNodeFoldersParent", TurnedAwayCase::Because::NoNodeFolders,
                                     "The door is closed just now; call again later.",
                                     "run is missing or not writable"},
                      TurnedAwayCase{"AllNodesBusy", TurnedAwayCase::Because::AllNodesBusy,
                                     "All 2 nodes are busy; call again later.", ""}),
    [](const ::testing::TestParamInfo<TurnedAwayCase>& info) { return info.param.label; });

TEST(SocatDoorTest, TwoCallersAtOnceGetTwoNodes) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed (scripts/install-deps.sh installs it)";
  GameDir dir;
  SocatDoor door(dir);
  TelnetCaller first(door.Port());
  ASSERT_TRUE(first.WaitForText("Kestovan Poker, node 1"));
  first.Send("Dana Moss\r");
  ASSERT_TRUE(first.WaitForText("Press Any Key", Scaled(20s)));
  // The first caller's game holds node 1's lock.
  TelnetCaller second(door.Port());
  ASSERT_TRUE(second.WaitForText("Kestovan Poker, node 2")) << second.Screen().Dump("second caller");
  second.Send("Kim Lee\r");
  ASSERT_TRUE(second.WaitForText("Press Any Key", Scaled(20s)));
  EXPECT_NE(dir.ReadFile(dir.Root() / "run/node2/DOOR32.SYS").find("Kim Lee"), std::string::npos);
  // The drop files are the door's user's alone; the game's files follow socat's umask.
  struct stat st {};
  ASSERT_EQ(stat((dir.Root() / "run/node2/DOOR32.SYS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const mode_t mask = umask(0);
  umask(mask);
  second.Send(" ");
  ASSERT_TRUE(second.WaitForText("] Quit Before Playing", Scaled(30s)));
  ASSERT_EQ(stat(dir.File("KESTOVAN.CHP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// Under telnetd the wrapper runs on the caller's pseudo-terminal, whose standard error is
// the caller's screen: its own messages go to the system log (here a logger of the test's,
// first on the PATH), and the caller reads only the notice.
TEST(TelnetDoorOnATerminalTest, TheWrappersMessagesGoToTheSystemLog) {
  GameDir dir;
  const fs::path run = PrepareGameDir(dir);
  fs::remove_all(run);
  const fs::path bin = dir.Root() / "bin";
  fs::create_directories(bin);
  const fs::path logged = dir.Root() / "logged";
  WriteExecutable(bin / "logger", "#!/bin/sh\necho \"$*\" >>" + logged.string() + "\ncat >>" + logged.string() + "\n");
  const fs::path script = dir.Root() / "kestovan-telnet-door";
  WriteExecutable(script, WithSettings(ReadText(SourceDir() / "examples" / "kestovan-telnet-door"),
                                       {{"GAME", dir.Path().string()},
                                        {"RUN", run.string()},
                                        {"KESTOVAN", KestovanBinary().string()}}));
  const char* path = getenv("PATH");
  DoorProcess door(dir, {.line = LineKind::Fossil,
                         .env = {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}},
                         .program = script,
                         .rawCallerLine = false,
                         .consoleEnv = false});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "The door is closed just now; call again later.")) << door.Dump();
  ASSERT_TRUE(door.Exits(0));
  EXPECT_FALSE(door.Contains(Screen::Caller, "not writable")) << door.Dump();
  EXPECT_EQ(door.Stderr(), "");
  EXPECT_EQ(ReadText(logged), "-t kestovan\nkestovan-telnet-door: " + run.string() +
                                  " is missing or not writable (see /etc/tmpfiles.d/kestovan.conf)\n");
}

// --- The telnetd wrapper, as root ---

// A system user made for one test and removed after it.
class ThrowawayUser {
 public:
  ThrowawayUser() : name_("kvdoor" + std::to_string(getpid() % 100000)) {
    const std::string add = "useradd --system --no-create-home --shell /usr/sbin/nologin " + name_;
    if (std::system(add.c_str()) != 0) return;
    if (passwd* pw = getpwnam(name_.c_str())) {
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
  }
  ~ThrowawayUser() {
    if (uid_ >= 0) std::system(("userdel " + name_ + " 2>/dev/null").c_str());
  }
  bool Made() const { return uid_ > 0; }
  const std::string& Name() const { return name_; }
  uid_t Uid() const { return static_cast<uid_t>(uid_); }
  gid_t Gid() const { return static_cast<gid_t>(gid_); }
  // Runs a shell line as this user; its exit status.
  int Run(const std::string& line) const {
    const std::string cmd = "setpriv --reuid=" + name_ + " --regid=" + name_ +
                            " --init-groups --reset-env /bin/sh -c '" + line + "' 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

 private:
  std::string name_;
  int uid_ = -1, gid_ = -1;
};

struct FileState {
  std::string bytes;
  uid_t uid = 0;
  mode_t mode = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return {ReadText(path), st.st_uid, st.st_mode};
}

void PrintTo(const FileState& s, std::ostream* os) {
  *os << "uid " << s.uid << ", mode " << std::oct << s.mode << std::dec << ", " << s.bytes.size() << " bytes";
}

// The ids a process runs with ("Uid:" and "Gid:" of /proc/PID/status: real, effective,
// saved, file system).
std::string Ids(pid_t pid) {
  std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string ids;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0 || line.rfind("Gid:", 0) == 0) ids += line + "\n";
  }
  return ids;
}

// The two examples laid out as the guide installs them, in root-owned folders of the test's,
// with the test's user, paths and game.
class TelnetdWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the telnetd wrapper starts as root; run the tests as root to try it";
    ASSERT_TRUE(user_.Made()) << "useradd failed";
    fs::permissions(dir_.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    run_ = PrepareGameDir(dir_);
    sbin_ = dir_.Root() / "sbin";
    fs::create_directories(sbin_);
    const fs::path examples = SourceDir() / "examples";
    const fs::path script = sbin_ / "kestovan-telnet-door";
    WriteExecutable(script, WithSettings(ReadText(examples / "kestovan-telnet-door"),
                                         {{"GAME", dir_.Path().string()},
                                          {"RUN", run_.string()},
                                          {"KESTOVAN", KestovanBinary().string()}}));
    std::string wrapper = ReadText(examples / "kestovan-telnetd-door");
    ASSERT_NE(wrapper.find("--reuid=kestovan --regid=kestovan"), std::string::npos);
    wrapper = Replaced(wrapper, "--reuid=kestovan --regid=kestovan",
                       "--reuid=" + user_.Name() + " --regid=" + user_.Name());
    ASSERT_NE(wrapper.find("/usr/local/bin/kestovan-telnet-door"), std::string::npos);
    wrapper = Replaced(wrapper, "/usr/local/bin/kestovan-telnet-door", script.string());
    wrapper_ = sbin_ / "kestovan-telnetd-door";
    WriteExecutable(wrapper_, wrapper);
    // The game directory and the node folders belong to the door's user.
    for (const fs::path& p : {dir_.Path(), run_}) {
      ASSERT_EQ(chown(p.c_str(), user_.Uid(), user_.Gid()), 0);
      for (const auto& e : fs::recursive_directory_iterator(p)) {
        ASSERT_EQ(lchown(e.path().c_str(), user_.Uid(), user_.Gid()), 0);
      }
    }
    // A file only root may read or write.
    secret_ = dir_.Root() / "root-only";
    std::ofstream(secret_) << "root's own\n";
    fs::permissions(secret_, fs::perms::owner_read | fs::perms::owner_write);
  }

  // A caller of telnetd: the wrapper run as root on a pseudo-terminal in telnetd's cooked
  // mode, the name typed, the game's greeting reached. The game's ids while it runs. (The
  // wrapper starts the game with a clean environment, so it runs on the real clock: near
  // midnight the greeting is followed by the question about the shorter time.)
  std::string CallerPlays() {
    DoorProcess door(dir_, {.line = LineKind::Fossil, .program = wrapper_, .callerUtf8 = true,
                            .rawCallerLine = false, .consoleEnv = false});
    EXPECT_TRUE(door.WaitForText(Screen::Caller, "Your name: ")) << door.Stderr() << door.Dump();
    door.SendCaller("Dana Moss\r");
    EXPECT_TRUE(door.WaitForText(Screen::Caller, "Welcome to the poker tables of", Scaled(20s)))
        << door.Stderr() << door.Dump();
    const std::string ids = Ids(door.Pid());
    door.Hangup();
    door.WaitExit();
    return ids;
  }

  std::string UserIds() const {
    const std::string u = std::to_string(user_.Uid()), g = std::to_string(user_.Gid());
    return "Uid:\t" + u + "\t" + u + "\t" + u + "\t" + u + "\nGid:\t" + g + "\t" + g + "\t" + g + "\t" + g + "\n";
  }

  ThrowawayUser user_;
  GameDir dir_;
  fs::path run_, sbin_, wrapper_, secret_;
};

TEST_F(TelnetdWrapperTest, TheDoorsUserCannotReplaceTheWrapper) {
  const FileState before = StateOf(wrapper_);
  const std::string evil = "#!/bin/sh\nid -u >" + (dir_.Path() / "ran-as").string() + "\n";
  const std::string w = wrapper_.string(), s = sbin_.string();
  EXPECT_NE(user_.Run("printf \"" + evil + "\" >" + w), 0);
  EXPECT_NE(user_.Run("rm -f " + w), 0);
  EXPECT_NE(user_.Run("cp /bin/true " + s + "/x && mv -f " + s + "/x " + w), 0);
  // What the user may write (the game directory) holds nothing the wrapper runs.
  ASSERT_EQ(user_.Run("cd " + dir_.Path().string() + " && printf \"" + evil + "\" >kestovan-telnetd-door"), 0);
  EXPECT_EQ(StateOf(wrapper_), before);
  EXPECT_EQ(CallerPlays(), UserIds());
  EXPECT_FALSE(fs::exists(dir_.Path() / "ran-as"));
}

TEST_F(TelnetdWrapperTest, ALinkInTheNodeFolderWritesNothingThroughIt) {
  const FileState before = StateOf(secret_);
  const std::string node1 = (run_ / "node1").string();
  ASSERT_EQ(user_.Run("mkdir -p " + node1 + " && ln -s " + secret_.string() + " " + node1 + "/DOOR32.SYS"), 0);
  EXPECT_EQ(CallerPlays(), UserIds());
  EXPECT_EQ(StateOf(secret_), before);
  // The link was replaced by the node's own drop file, the door's user's.
  const fs::path drop = run_ / "node1" / "DOOR32.SYS";
  EXPECT_FALSE(fs::is_symlink(drop));
  EXPECT_EQ(StateOf(drop).uid, user_.Uid());
  EXPECT_NE(ReadText(drop).find("\r\nDana Moss\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kv::e2e
