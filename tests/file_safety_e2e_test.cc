// The game's files against bad luck and other local users, through the real program: links
// planted at the bulletins' names, a monthly rollover killed at each of its steps, a champion
// file with a month that cannot be read, a game directory that may not be written, a full
// disk, and a bulletin folder that only the files in it may be written in.
//
// Mounting (a small or read-only tmpfs) needs root; those tests are skipped where it is not
// allowed. Killing the rollover at a step uses strace's fault injection: the program gets
// SIGKILL on entering the system call on the file that begins the next step.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

constexpr int64_t kPoint = 10000;
constexpr const char* kFastStart = "@2026-03-15 14:05:00 x10";

Timeout Long() { return Scaled(Timeout(30000)); }

DatRecord Record(const std::string& name, int points, const std::string& lastPlayed, int16_t handsLeft = 0) {
  DatRecord r;
  r.name = name;
  r.scoreRaw = points * kPoint;
  r.daysPlayed = 3;
  r.handsLeft = handsLeft;
  r.handsPlayed = static_cast<int16_t>(10 - handsLeft);
  r.lastPlayed = lastPlayed;
  r.dayMarks = "OOOOOOOOOOOOOOOOOOOOOOOOXXXOOOO";
  return r;
}

ChpRecord Champion(const std::string& gameMonthDate, int lastCheckDay) {
  ChpRecord c;
  c.monthChampName = "FEBRUARY BEST";
  c.monthChampScoreRaw = 900 * kPoint;
  c.gameMonthDate = gameMonthDate;
  c.allTimeName = "EVER BEST";
  c.allTimeScoreRaw = 4000 * kPoint;
  c.lastCheckDay = static_cast<int16_t>(lastCheckDay);
  return c;
}

// The game directory moved onto a tmpfs of its own (size in KiB), unmounted at the end.
// Empty reason: mounted; else why it could not be.
class TmpfsGameDir {
 public:
  TmpfsGameDir(GameDir& dir, int kib) : path_(dir.Path()) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(path_)) files[e.path().filename().string()] = dir.ReadFile(e.path());
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
    if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    for (const auto& [name, bytes] : files) dir.WriteFile(name, bytes);
  }
  ~TmpfsGameDir() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  const std::string& Reason() const { return reason_; }
  bool MakeReadOnly() {
    return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills every free block, so that the next block any file needs is not there.
  void Fill() {
    int fd = open((path_ / "FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string block(4096, 'f');
    for (size_t size = block.size(); size > 0; size /= 2) {
      while (fd >= 0 && write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    if (fd >= 0) close(fd);
  }

 private:
  fs::path path_;
  bool mounted_ = false;
  std::string reason_;
};

class FileSafetyE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built yet";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    // The title picture only costs time here.
    fs::remove(dir.File("KESTOVAN.ANS"));
    fs::remove(dir.File("KESTOVAN.ASC"));
    cfg = dir.DefaultConfig();
    dir.WriteConfig(cfg);
    dir.WriteDoorSys();
  }

  std::unique_ptr<DoorProcess> Start(const std::string& fakeTime = kFastStart, DoorOptions options = {}) {
    options.args = options.args.empty() ? std::vector<std::string>{"FOSSIL"} : options.args;
    options.fakeTime = fakeTime;
    return std::make_unique<DoorProcess>(dir, options);
  }

  std::vector<std::string> SetAsideFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
      const std::string name = e.path().filename().string();
      if (name.size() == 12 && name.rfind("KESTOVAN.M", 0) == 0) out.push_back(name);
    }
    return out;
  }

  GameDir dir;
  Config cfg;
};

TEST_F(FileSafetyE2eTest, LinksPlantedAtTheBulletinNamesLeaveTheirTargetsUntouched) {
  dir.WriteChp(Champion("03-01-2026", 15));
  dir.WriteDat({Record("ALICE ANDERS", 300, "03-14-2026")});
  const fs::path other = dir.Root() / "root-only.txt";
  dir.WriteFile(other, "a file of someone else's\n");
  // Another local user links the plain bulletin to the champion file and the ANSI one to a
  // file of theirs (or of root's).
  fs::create_symlink(dir.File("KESTOVAN.CHP"), cfg.asciiBulletin);
  fs::create_symlink(other, cfg.ansiBulletin);

  auto door = Start();
  ASSERT_TRUE(VisitTheTableAndQuit(*door));
  EXPECT_EQ(dir.ReadFile(other), "a file of someone else's\n");
  std::optional<ChpRecord> chp = dir.ReadChp();
  ASSERT_TRUE(chp.has_value());
  EXPECT_EQ(dir.ReadFile("KESTOVAN.CHP").size(), ChpRecord::kSize);
  EXPECT_EQ(chp->gameMonthDate, "03-01-2026");
  EXPECT_EQ(chp->monthChampName, "FEBRUARY BEST");
  EXPECT_TRUE(fs::is_symlink(cfg.asciiBulletin));
  EXPECT_TRUE(fs::is_symlink(cfg.ansiBulletin));
  // One line for each on standard error and in the log; the visit's entry is whole.
  const std::string err = door->Stderr();
  EXPECT_NE(err.find("bulletin not written: " + cfg.asciiBulletin + " is a symbolic link"), std::string::npos) << err;
  EXPECT_NE(err.find("bulletin not written: " + cfg.ansiBulletin + " is a symbolic link"), std::string::npos) << err;
  const std::vector<std::string> log = dir.ReadLogLines();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "bulletin not written: " + cfg.ansiBulletin + " is a symbolic link");
  EXPECT_EQ(log[1], "bulletin not written: " + cfg.asciiBulletin + " is a symbolic link");
  EXPECT_EQ(log[2], std::string(58, '='));
  EXPECT_NE(log[4].find("Normal Exit"), std::string::npos);
  // The scores are all there for the next day.
  EXPECT_EQ(dir.ReadDat().size(), 2u);

  // With the links gone the bulletins are written as usual.
  fs::remove(cfg.asciiBulletin);
  fs::remove(cfg.ansiBulletin);
  auto again = Start();
  ASSERT_TRUE(VisitTheTableAndQuit(*again));
  EXPECT_NE(dir.ReadFile(cfg.asciiBulletin).find("JOHN SMITH"), std::string::npos);
  EXPECT_EQ(again->Stderr().find("bulletin"), std::string::npos);
}

// March's scores, and the first start of April is killed as it enters each step of the
// rollover. The next start finishes that rollover: April begins with no one but its own
// caller, and March's top scorer is last month's champion. In multi-node operation the
// marker adds a last step after them.
TEST_F(FileSafetyE2eTest, ARolloverKilledAtAnyStepIsFinishedByTheNextStart) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  struct KillPoint {
    bool multiNode;
    const char* step;
    const char* syscall;  // the first of these calls on this file begins the step
    const char* file;
    bool datLeft;   // KESTOVAN.DAT still there after the kill
    bool setAside;  // KESTOVAN.M03 there after the kill
    bool crowned;   // the champion record already holds April
  } points[] = {
      {false, "setting the scores aside", "renameat2", "KESTOVAN.DAT", true, false, false},
      {false, "crowning the champion", "pwrite64", "KESTOVAN.CHP", false, true, false},
      {false, "clearing the set-aside scores", "unlink", "KESTOVAN.M03", false, true, true},
      {true, "setting the scores aside", "renameat2", "KESTOVAN.DAT", true, false, false},
      {true, "crowning the champion", "pwrite64", "KESTOVAN.CHP", false, true, false},
      {true, "clearing the set-aside scores", "unlink", "KESTOVAN.M03", false, true, true},
      {true, "removing the marker", "unlink", "KESTOVAN.TMP", false, false, true},
  };
  for (const KillPoint& p : points) {
    SCOPED_TRACE(std::string(p.multiNode ? "multi-node, " : "") + p.step);
    cfg.multiNode = p.multiNode ? "Y" : "N";
    dir.WriteConfig(cfg);
    dir.WriteChp(Champion("03-01-2026", 31));
    dir.WriteDat({Record("ALICE ANDERS", 300, "03-30-2026"), Record("BOB BAKER", 950, "03-31-2026"),
                  Record("CAROL CHEN", 950, "03-29-2026")});
    // -P: only the calls on that file (a name relative to the game directory, where strace
    // starts too).
    const std::string inject = std::string("inject=") + p.syscall + ":signal=SIGKILL:when=1";
    DoorOptions killed{.args = {"-f", "-o", "/dev/null", "-P", p.file, "-e", "trace=" + std::string(p.syscall), "-e",
                                inject, KestovanBinary().string(), "FOSSIL"},
                       .program = "/usr/bin/strace"};
    auto first = Start("@2026-04-02 09:00:00 x10", killed);
    ASSERT_TRUE(first->WaitForText(Screen::Caller, "Press Any Key to continue", Long()));
    first->SendCaller(" ");
    ExitStatus status = first->WaitExit(Long());
    EXPECT_EQ(status.signal, SIGKILL) << status.Describe();
    EXPECT_EQ(dir.Exists("KESTOVAN.DAT"), p.datLeft);
    EXPECT_EQ(dir.Exists("KESTOVAN.M03"), p.setAside);
    EXPECT_EQ(dir.ReadChp()->gameMonthDate.substr(0, 2), p.crowned ? "04" : "03");
    EXPECT_EQ(dir.Exists("KESTOVAN.TMP"), p.multiNode);

    // The same day's next start, by another caller.
    auto next = Start("@2026-04-02 09:30:00 x10");
    ASSERT_TRUE(VisitTheTableAndQuit(*next));
    std::optional<ChpRecord> chp = dir.ReadChp();
    ASSERT_TRUE(chp.has_value());
    EXPECT_EQ(chp->monthChampName, "BOB BAKER");  // equal top scores: the lower slot
    EXPECT_EQ(chp->monthChampScoreRaw, 950 * kPoint);
    EXPECT_EQ(chp->gameMonthDate.substr(0, 2), "04");
    EXPECT_EQ(chp->lastCheckDay, 2);
    EXPECT_EQ(chp->allTimeName, "EVER BEST");
    const std::vector<DatRecord> april = dir.ReadDat();
    ASSERT_EQ(april.size(), 1u);
    EXPECT_EQ(april[0].name, "JOHN SMITH");
    EXPECT_EQ(april[0].scoreRaw, 200 * kPoint);
    EXPECT_EQ(april[0].daysPlayed, 1);
    EXPECT_TRUE(SetAsideFiles().empty());
    if (p.multiNode && !p.setAside && p.crowned) {
      // The work was done: the same day's starts stop at the day gate, and the next day's
      // first check takes the marker nobody holds over.
      auto nextDay = Start("@2026-04-03 09:00:00 x10");
      ASSERT_TRUE(VisitTheTableAndQuit(*nextDay));
      EXPECT_EQ(dir.ReadChp()->monthChampName, "BOB BAKER");
      EXPECT_EQ(dir.ReadDat().size(), 1u);
    }
    EXPECT_FALSE(dir.Exists("KESTOVAN.TMP"));
    fs::remove(dir.File("KESTOVAN.DAT"));
  }
}

TEST_F(FileSafetyE2eTest, AMonthThatCannotBeReadDeletesNothing) {
  std::string noise(ChpRecord::kSize, '\0');
  uint32_t x = 17;
  for (char& c : noise) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  ASSERT_FALSE(noise[38] >= '0' && noise[38] <= '1' && noise[39] >= '0' && noise[39] <= '9');
  const ChpRecord damaged = Champion("xx-01-2026", 14);
  for (const std::string& chp : {damaged.Encode(), noise}) {
    SCOPED_TRACE(chp == noise ? "90 random bytes" : "xx-01-2026");
    const std::vector<DatRecord> scores = {Record("ALICE ANDERS", 300, "03-14-2026"),
                                           Record("BOB BAKER", 950, "03-13-2026")};
    dir.WriteDat(scores);
    dir.WriteFile("KESTOVAN.CHP", chp);
    auto door = Start();
    ASSERT_TRUE(VisitTheTableAndQuit(*door));
    std::vector<DatRecord> after = dir.ReadDat();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], scores[0]);
    EXPECT_EQ(after[1], scores[1]);
    EXPECT_EQ(after[2].name, "JOHN SMITH");
    // The month is taken for this one, and the file is whole again.
    EXPECT_EQ(dir.ReadChp()->gameMonthDate, "03-01-2026");
    EXPECT_EQ(dir.ReadChp()->lastCheckDay, 15);
    EXPECT_TRUE(SetAsideFiles().empty());
  }
}

TEST_F(FileSafetyE2eTest, AChampionFileThatIsADirectoryStopsBeforeDeletingAnything) {
  const std::vector<DatRecord> scores = {Record("ALICE ANDERS", 300, "03-14-2026")};
  dir.WriteDat(scores);
  fs::create_directory(dir.File("KESTOVAN.CHP"));
  auto door = Start();
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Press Any Key to continue", Long()));
  door->SendCaller(" ");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Please notify SYSOP of program failure", Long()));
  door->WaitExit(Long());
  EXPECT_EQ(dir.ReadDat(), scores);
  EXPECT_NE(dir.ReadFile("KESTOVAN.ERR").find("Kestovan Poker ERROR 75 on 03-15-2026"), std::string::npos);
  EXPECT_NE(door->Stderr().find("error 75: KESTOVAN.CHP: a directory, not a plain file"), std::string::npos)
      << door->Stderr();
}

// A read-only game directory in multi-node operation: no 25 sharing retries, the failure at
// once, with the file's name on standard error.
TEST_F(FileSafetyE2eTest, AReadOnlyGameDirectoryFailsAtOnceNamingTheFile) {
  cfg.multiNode = "Y";
  dir.WriteConfig(cfg);
  dir.WriteChp(Champion("03-01-2026", 15));
  TmpfsGameDir tmpfs(dir, 1024);
  if (!tmpfs.Reason().empty()) GTEST_SKIP() << tmpfs.Reason();
  ASSERT_TRUE(tmpfs.MakeReadOnly());
  // A clock at the wall clock's pace: 25 retries would be 25 seconds.
  auto door = Start(kFakeStart);
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Press Any Key to continue", Long()));
  door->SendCaller(" ");
  // The first file the visit must write (the caller's lock, before the menu) fails.
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Permission denied", Timeout(8000)));
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Please notify SYSOP of program failure", Timeout(3000)));
  door->WaitExit(Long());
  const std::string err = door->Stderr();
  EXPECT_TRUE(std::regex_search(err, std::regex("error 70: KESTOVAN\\.[A-Z]{3}: Read-only file system"))) << err;
  // The error file cannot be written either: said there too.
  EXPECT_NE(err.find("KESTOVAN.ERR: Read-only file system"), std::string::npos) << err;
  EXPECT_EQ(err.find("sharing retries"), std::string::npos) << err;
}

// Only the score file read-only (a read-only bind mount of it): the error file can be
// written, and gets the failure's line.
TEST_F(FileSafetyE2eTest, AReadOnlyScoreFileIsReportedAtOnceInTheErrorFile) {
  cfg.multiNode = "Y";
  dir.WriteConfig(cfg);
  dir.WriteChp(Champion("03-01-2026", 15));
  dir.WriteDat({Record("ALICE ANDERS", 300, "03-14-2026")});
  const std::string dat = dir.File("KESTOVAN.DAT").string();
  if (mount(dat.c_str(), dat.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{dat};
  ASSERT_EQ(mount(nullptr, dat.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  auto door = Start(kFakeStart);
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Press Any Key to continue", Long()));
  door->SendCaller(" ");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "] Quit Before Playing", Long()));
  door->SendCaller("1");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Permission denied", Timeout(8000)));
  door->WaitExit(Long());
  EXPECT_NE(dir.ReadFile("KESTOVAN.ERR").find("Kestovan Poker ERROR 70 on 03-15-2026 at 14:0"), std::string::npos)
      << dir.ReadFile("KESTOVAN.ERR");
  EXPECT_NE(door->Stderr().find("error 70: KESTOVAN.DAT: Read-only file system"), std::string::npos) << door->Stderr();
  EXPECT_EQ(door->Stderr().find("sharing retries"), std::string::npos);
}

// A disk that fills up as the log entry is appended: the half entry is cut back, and the
// failures are on standard error when even the error file cannot grow.
TEST_F(FileSafetyE2eTest, AFullDiskLeavesTheLogWhole) {
  dir.WriteChp(Champion("03-01-2026", 15));
  // The caller has played today already: the visit writes only in place until the log.
  dir.WriteDat({Record("JOHN SMITH", 250, "03-15-2026", 4)});
  // Entries up to 40 bytes before a page boundary: the next entry needs a new page.
  std::string log;
  while (log.size() < 4096 - 40) log += "previous entry line\r\n";
  log.resize(4096 - 40);
  log.replace(log.size() - 2, 2, "\r\n");
  dir.WriteFile("KESTOVAN.LOG", log);
  TmpfsGameDir tmpfs(dir, 512);
  if (!tmpfs.Reason().empty()) GTEST_SKIP() << tmpfs.Reason();
  tmpfs.Fill();

  auto door = Start();
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Press Any Key to continue", Long()));
  door->SendCaller(" ");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "] Quit Before Playing", Long()));
  door->SendCaller("1");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Enter Command Or Wager:", Long()));
  door->SendCaller("Q\r");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Quit Game [Y]es / [N]o", Long()));
  door->SendCaller("Y");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "View Score Board [Y]es / [N]o", Long()));
  door->SendCaller("N");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Please notify SYSOP of program failure", Long()));
  door->WaitExit(Long());
  EXPECT_EQ(dir.ReadFile("KESTOVAN.LOG"), log);
  EXPECT_FALSE(dir.Exists("KESTOVAN.ERR") && !dir.ReadFile("KESTOVAN.ERR").empty());
  const std::string err = door->Stderr();
  EXPECT_NE(err.find("error 61: KESTOVAN.LOG: No space left on device"), std::string::npos) << err;
  EXPECT_NE(err.find("KESTOVAN.ERR: No space left on device"), std::string::npos) << err;
  // The caller's record was saved before.
  EXPECT_EQ(dir.ReadDat().at(0).name, "JOHN SMITH");
}

// The BBS's text folder may not be written by the door's user, its bulletins may: they are
// rewritten in place, and standard error says once why.
TEST_F(FileSafetyE2eTest, ABulletinFolderThatIsNotWritableGetsItsFilesRewrittenInPlace) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  dir.WriteChp(Champion("03-01-2026", 15));
  dir.WriteFile(cfg.asciiBulletin, std::string(5000, 'o'));
  dir.WriteFile(cfg.ansiBulletin, std::string(5000, 'o'));
  // Everything open to the unprivileged user the door runs as, but the bulletin folder.
  for (const auto& e : fs::recursive_directory_iterator(dir.Root())) {
    fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms::owner_read | fs::perms::owner_write |
                                                                     fs::perms::group_read | fs::perms::group_write |
                                                                     fs::perms::others_read | fs::perms::others_write);
  }
  fs::permissions(dir.Root(), fs::perms::all);
  fs::permissions(dir.BulletinDir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  struct stat before{};
  ASSERT_EQ(stat(cfg.asciiBulletin.c_str(), &before), 0);
  DoorOptions asNobody{.args = {"--reuid=65534", "--regid=65534", "--clear-groups", KestovanBinary().string(), "FOSSIL"},
                       .program = "/usr/bin/setpriv",
                       .consoleEnv = false};
  // On the real clock: libfaketime in setpriv would share its clock through a semaphore
  // that the program, no longer root, may not open.
  auto door = Start("", asNobody);
  ASSERT_TRUE(VisitTheTableAndQuit(*door));
  const std::string plain = dir.ReadFile(cfg.asciiBulletin);
  EXPECT_NE(plain.find("JOHN SMITH"), std::string::npos);
  EXPECT_LT(plain.size(), 5000u);  // cut to its length after the writing
  EXPECT_EQ(plain.find(std::string(10, 'o')), std::string::npos);
  EXPECT_NE(dir.ReadFile(cfg.ansiBulletin).find("JOHN SMITH"), std::string::npos);
  struct stat after{};
  ASSERT_EQ(stat(cfg.asciiBulletin.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  const std::string err = door->Stderr();
  const std::string note = "is not writable; bulletins are rewritten in place";
  EXPECT_NE(err.find(note), std::string::npos) << err;
  EXPECT_EQ(err.find(note), err.rfind(note)) << "said more than once:\n" << err;
}

}  // namespace
}  // namespace kv::e2e
