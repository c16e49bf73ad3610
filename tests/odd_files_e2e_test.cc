// Anything but a plain file at a name the programs read or write, through the real programs:
// a FIFO that nobody writes to, a folder, and a device (a symbolic link to /dev/zero, which
// any user may make where a device node needs root). Each is refused at once with a line
// naming it, and left as it was; nothing waits on it. And a hang-up signal ends a program
// wherever it waits, with the usual closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shared_file.h"
#include "platform/testing/file_bytes.h"
#include "tests/testing/door_process.h"
#include "tests/testing/piped_run.h"

namespace kv::e2e {
namespace {

using ::testing::HasSubstr;

enum class Kind { Fifo, Folder, Device };
constexpr Kind kKinds[] = {Kind::Fifo, Kind::Folder, Kind::Device};

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Fifo: return "a FIFO";
    case Kind::Folder: return "a folder";
    case Kind::Device: return "a device";
  }
  return "";
}
void PrintTo(Kind k, std::ostream* os) { *os << KindName(k); }

// What the file layer calls it.
const char* LayerWords(Kind k) {
  switch (k) {
    case Kind::Fifo: return ": a FIFO, not a plain file";
    case Kind::Folder: return ": a directory, not a plain file";
    case Kind::Device: return ": a device, not a plain file";
  }
  return "";
}

// What the bulletins and web pages, never written through a link, call it.
const char* RegularFileWords(Kind k) { return k == Kind::Device ? " is a symbolic link" : " is not a regular file"; }

void Plant(const fs::path& path, Kind k) {
  fs::remove(path);
  switch (k) {
    case Kind::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path; break;
    case Kind::Folder: fs::create_directory(path); break;
    case Kind::Device: fs::create_symlink("/dev/zero", path); break;
  }
}

// Still what was planted: nothing replaced it, nothing was written into it.
bool StillPlanted(const fs::path& path, Kind k) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return false;
  switch (k) {
    case Kind::Fifo: return S_ISFIFO(st.st_mode);
    case Kind::Folder: return S_ISDIR(st.st_mode) && fs::is_empty(path);
    case Kind::Device: return S_ISLNK(st.st_mode) && fs::read_symlink(path) == "/dev/zero";
  }
  return false;
}

// The shortest visit, as far as the program lets it go: each step's key once its text
// shows, until the program ends by itself.
ExitStatus VisitAsFarAsItGoes(DoorProcess& door) {
  const Timeout wait = Scaled(Timeout(30000));
  const std::pair<const char*, const char*> steps[] = {
      {"Press Any Key to continue", " "},    {"] Quit Before Playing", "1"}, {"Enter Command Or Wager:", "Q\r"},
      {"Quit Game [Y]es / [N]o", "Y"},       {"View Score Board [Y]es / [N]o", "N"},
  };
  for (const auto& [text, key] : steps) {
    const bool shown = door.WaitUntil([&] { return door.Contains(Screen::Caller, text) || !door.Running(); },
                                      text, wait);
    if (!shown || !door.Running()) break;
    door.SendCaller(key);
  }
  return door.WaitExit(wait);
}

class OddFilesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  }

  // A game directory ready for a visit: configuration, drop file, both records, web page set.
  static void Prepare(GameDir& dir) {
    const Config cfg = dir.DefaultConfig();
    dir.WriteConfig(cfg);
    dir.WriteDoorSys();
    ChpRecord c;
    c.gameMonthDate = "03-01-2026";
    c.lastCheckDay = 15;
    dir.WriteChp(c);
    DatRecord r;
    r.name = "ALICE ANDERS";
    r.scoreRaw = 3000000;
    r.lastPlayed = "03-14-2026";
    dir.WriteDat({r});
    dir.WriteFile("KESTOVAN.WEB", "page " + (dir.Root() / "scores.html").string() + "\n");
  }
};

// Every name a visit reads or writes, with what the visit does about an odd file there.
struct VisitName {
  const char* name;
  std::function<fs::path(const GameDir&)> path;
  int status;      // the visit's exit status
  bool bulletin;   // told in the bulletins' words (never through a link)
};

const std::vector<VisitName>& VisitNames() {
  static const std::vector<VisitName> names = {
      {"KESTOVAN.CFG", [](const GameDir& d) { return d.File("KESTOVAN.CFG"); }, 1, false},
      {"DOOR.SYS", [](const GameDir& d) { return d.DropDir() / "DOOR.SYS"; }, 1, false},
      {"KESTOVAN.SLB", [](const GameDir& d) { return d.File("KESTOVAN.SLB"); }, 3, false},
      {"KESTOVAN.ANS", [](const GameDir& d) { return d.File("KESTOVAN.ANS"); }, 3, false},
      {"KESTOVAN.DAT", [](const GameDir& d) { return d.File("KESTOVAN.DAT"); }, 3, false},
      {"KESTOVAN.CHP", [](const GameDir& d) { return d.File("KESTOVAN.CHP"); }, 3, false},
      {"KESTOVAN.LCK", [](const GameDir& d) { return d.File("KESTOVAN.LCK"); }, 3, false},
      {"KESTOVAN.LOG", [](const GameDir& d) { return d.File("KESTOVAN.LOG"); }, 3, false},
      {"KESTOVAN.WEB", [](const GameDir& d) { return d.File("KESTOVAN.WEB"); }, 0, false},
      {"KVPOKER.ASC", [](const GameDir& d) { return d.BulletinDir() / "KVPOKER.ASC"; }, 0, true},
      {"KVPOKER.ANS", [](const GameDir& d) { return d.BulletinDir() / "KVPOKER.ANS"; }, 0, true},
      {"scores.html", [](const GameDir& d) { return d.Root() / "scores.html"; }, 0, true},
  };
  return names;
}

// One kind of odd file at a time, so that the kinds' visits run side by side.
class OddFileAtEveryNameE2eTest : public OddFilesE2eTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(OddFileAtEveryNameE2eTest, AVisitRefusesAnythingButAPlainFileAtEveryNameAndWaitsOnNone) {
  const Kind k = GetParam();
  for (const VisitName& n : VisitNames()) {
    SCOPED_TRACE(std::string(KindName(k)) + " at " + n.name);
    GameDir dir;
    Prepare(dir);
    const fs::path path = n.path(dir);
    Plant(path, k);
    DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = std::string(kFakeStart) + " x10"});
    const ExitStatus status = VisitAsFarAsItGoes(door);
    EXPECT_TRUE(status.Exited(n.status)) << status.Describe() << "\n" << door.Dump();
    const std::string words = n.bulletin ? path.filename().string() + RegularFileWords(k)
                                         : path.filename().string() + LayerWords(k);
    EXPECT_THAT(door.Stderr(), HasSubstr(words));
    EXPECT_TRUE(StillPlanted(path, k));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddFileAtEveryNameE2eTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param == Kind::Fifo     ? "Fifo"
                                              : info.param == Kind::Folder ? "Folder"
                                                                           : "Device");
                         });

// The log with a second name (a hard link another user planted to a file of theirs): the
// visit's lines never reach that file; the refusal names the log.
TEST_F(OddFilesE2eTest, ALogWithASecondNameIsNotWrittenInto) {
  GameDir dir;
  Prepare(dir);
  const fs::path other = dir.Root() / "someone-elses.txt";
  dir.WriteFile(other, "someone else's\n");
  fs::remove(dir.File("KESTOVAN.LOG"));
  fs::create_hard_link(other, dir.File("KESTOVAN.LOG"));
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = std::string(kFakeStart) + " x10"});
  const ExitStatus status = VisitAsFarAsItGoes(door);
  EXPECT_TRUE(status.Exited(3)) << status.Describe() << "\n" << door.Dump();
  EXPECT_THAT(door.Stderr(), HasSubstr("KESTOVAN.LOG: has other names (hard links), not written"));
  EXPECT_EQ(dir.ReadFile(other), "someone else's\n");
}

// The other programs, each at the files it reads: the setup form, the data editor,
// `kestovan WEB` and kv40to41 end at once, naming the file, and leave it as it was.
TEST_F(OddFilesE2eTest, EveryOtherProgramRefusesAnythingButAPlainFileAtOnce) {
  struct Program {
    const char* what;
    std::vector<std::string> args;
    const char* name;
    bool piped;  // no terminal (a cron job's way); else on the sysop's console
    int status;
  };
  const Program programs[] = {
      {"the setup form", {"SETUP"}, "KESTOVAN.CFG", false, 3},
      {"the data editor", {"EDIT"}, "KESTOVAN.DAT", false, 3},
      {"kestovan WEB", {"WEB"}, "KESTOVAN.WEB", true, 1},
      {"kestovan WEB", {"WEB"}, "KESTOVAN.DAT", true, 1},
      {"kv40to41", {}, "KESTOVAN.CHP", true, 1},
  };
  for (const Program& p : programs) {
    for (Kind k : kKinds) {
      SCOPED_TRACE(std::string(p.what) + ", " + KindName(k) + " at " + p.name);
      GameDir dir;
      Prepare(dir);
      Plant(dir.File(p.name), k);
      ExitStatus status;
      std::string err;
      if (p.piped) {
        const fs::path program = p.args.empty() ? KestovanBinary().parent_path() / "kv40to41" : fs::path();
        const PipedRun run = RunPiped(dir, {.args = p.args, .program = program});
        status = run.status;
        err = run.err;
      } else {
        DoorProcess door(dir, {.line = LineKind::Local, .args = p.args});
        status = door.WaitExit(Scaled(Timeout(30000)));
        err = door.Stderr();
      }
      EXPECT_TRUE(status.Exited(p.status)) << status.Describe() << "\n" << err;
      EXPECT_THAT(err, HasSubstr(std::string(p.name) + LayerWords(k)));
      EXPECT_TRUE(StillPlanted(dir.File(p.name), k));
    }
  }
}

// The names above are all the names a visit opens: a visit followed by strace opens no other.
TEST_F(OddFilesE2eTest, TheNamesAboveAreEveryNameAVisitOpens) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  GameDir dir;
  Prepare(dir);
  const fs::path trace = dir.Root() / "trace";
  std::vector<std::string> args = {"-f", "-qq", "-o", trace.string(), "-e", "trace=open,openat,creat",
                                   "-E", "LD_PRELOAD=" + FakeTimeLibrary(), "-E", "FAKETIME=" + std::string(kFakeStart)};
  NoLeakCheckUnderStrace(args);
  args.insert(args.end(), {KestovanBinary().string(), "FOSSIL"});
  DoorProcess door(dir, {.args = args, .program = "/usr/bin/strace"});
  ASSERT_TRUE(VisitTheTableAndQuit(door));
  std::ifstream in(trace);
  std::vector<std::string> known;
  for (const VisitName& n : VisitNames()) known.push_back(fs::weakly_canonical(n.path(dir)).string());
  std::string line;
  int opened = 0;
  while (std::getline(in, line)) {
    const size_t q = line.find('"');
    // Folders (listed, given to the confinement, or holding an unnamed file) open no file.
    const bool folder = line.find("O_DIRECTORY") != std::string::npos || line.find("O_TMPFILE") != std::string::npos ||
                        line.find("O_PATH") != std::string::npos;
    if (q == std::string::npos || folder) continue;
    const std::string name = line.substr(q + 1, line.find('"', q + 1) - q - 1);
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(name.starts_with('/') ? fs::path(name) : dir.Path() / name, ec);
    const std::string rel = fs::relative(full, fs::weakly_canonical(dir.Root()), ec).string();
    if (ec || rel.empty() || rel.starts_with("..") || full.filename().string().starts_with(".")) continue;  // outside, temporaries
    ++opened;
    EXPECT_NE(std::find(known.begin(), known.end(), full.string()), known.end()) << rel << " is not in the table";
  }
  EXPECT_GT(opened, 0);
}

// The score file's guard held by another program, as a node holds it while it saves.
class GuardHold {
 public:
  explicit GuardHold(const fs::path& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = SharedFile::kShareLockOffset + 1;
    lock.l_len = 1;
    if (fd_ < 0 || fcntl(fd_, F_OFD_SETLK, &lock) != 0) throw std::runtime_error("cannot hold " + path.string());
    struct stat st{};
    fstat(fd_, &st);
    inode_ = ":" + std::to_string(st.st_ino) + " ";
  }
  ~GuardHold() { Release(); }
  GuardHold(const GuardHold&) = delete;
  GuardHold& operator=(const GuardHold&) = delete;
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // True once another open of the file waits for a lock on it (a waiter in /proc/locks).
  bool Awaited() const {
    std::istringstream locks(FileBytes("/proc/locks"));
    std::string line;
    while (std::getline(locks, line))
      if (line.find("->") != std::string::npos && line.find(inode_) != std::string::npos) return true;
    return false;
  }

 private:
  int fd_;
  std::string inode_;
};

// A hang-up signal while the visit waits for the score file's guard (another program holds
// it): the wait ends and the visit ends as for a lost carrier, whether the guard is freed a
// moment later (the caller's record is then made and saved) or stays held (nothing of the
// caller's is written). Either way the log shows "Carrier Dropped".
TEST_F(OddFilesE2eTest, AHangUpSignalEndsAVisitWaitingForTheScoreFilesGuard) {
  for (int sig : {SIGTERM, SIGHUP}) {
    for (bool freed : {true, false}) {
      SCOPED_TRACE(std::string(sig == SIGTERM ? "SIGTERM, " : "SIGHUP, ") + (freed ? "freed" : "held on"));
      GameDir dir;
      Prepare(dir);
      DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = std::string(kFakeStart) + " x10"});
      ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue", Scaled(Timeout(30000))));
      door.SendCaller(" ");
      ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing", Scaled(Timeout(30000))));
      {
        GuardHold hold(dir.File("KESTOVAN.DAT"));
        door.SendCaller("1");
        ASSERT_TRUE(door.WaitUntil([&] { return hold.Awaited(); }, "the visit waits for the guard"));
        door.Kill(sig);
        if (freed) hold.Release();
        ASSERT_TRUE(door.Exits(0));
      }
      const std::vector<std::string> log = SplitLines(dir.ReadLog());
      ASSERT_FALSE(log.empty());
      EXPECT_TRUE(log.back().ends_with(" Carrier Dropped")) << dir.ReadLog();
      EXPECT_FALSE(dir.Exists("KESTOVAN.ERR")) << dir.ReadFile("KESTOVAN.ERR");
      const std::vector<DatRecord> records = dir.ReadDat();
      ASSERT_EQ(records.size(), freed ? 2u : 1u);
      EXPECT_EQ(records[0].name, "ALICE ANDERS");
      if (freed) {
        EXPECT_EQ(records[1].name, "JOHN SMITH");
      }
    }
  }
}

// The other programs that may wait: `kestovan WEB` for the score file's guard, the setup form
// and the data editor for a key. A hang-up signal ends each of them.
TEST_F(OddFilesE2eTest, AHangUpSignalEndsEveryProgramWhereItWaits) {
  struct Waiting {
    const char* what;
    std::vector<std::string> args;
    const char* waitsFor;  // on the console; empty: the guard
    int status;
  };
  const Waiting cases[] = {
      {"kestovan WEB at the guard", {"WEB"}, "", 1},
      {"the setup form at a key", {"SETUP"}, "Enter the name of your Bulletin Board System.", 0},
      {"the data editor at a key", {"EDIT"}, "ALICE ANDERS", 0},
  };
  for (const Waiting& c : cases) {
    for (int sig : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.what) + (sig == SIGTERM ? ", SIGTERM" : ", SIGHUP"));
      GameDir dir;
      Prepare(dir);
      std::optional<GuardHold> hold;
      if (!*c.waitsFor) hold.emplace(dir.File("KESTOVAN.DAT"));
      DoorProcess p(dir, {.line = LineKind::Local, .args = c.args});
      if (hold) {
        ASSERT_TRUE(p.WaitUntil([&] { return hold->Awaited(); }, "the program waits for the guard"));
      } else {
        ASSERT_TRUE(p.WaitForText(Screen::Console, c.waitsFor));
      }
      p.Kill(sig);
      const ExitStatus status = p.WaitExit();
      EXPECT_TRUE(status.Exited(c.status)) << status.Describe() << "\n" << p.Dump();
      if (hold) {
        EXPECT_THAT(p.Stderr(), HasSubstr("KESTOVAN.DAT"));
      }
    }
  }
}

}  // namespace
}  // namespace kv::e2e
