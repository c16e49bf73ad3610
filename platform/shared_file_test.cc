#include "platform/shared_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/door_error.h"
#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

class SharedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path().string();
  }
  void TearDown() override {
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(P(name), std::ios::binary) << content;
  }
  std::string Get(const std::string& name) const {
    std::ifstream f(P(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
  }
  ScopedTempDir tmp_{"kv_shared"};
  std::string dir_;
};

// The error number an action throws, 0 when it throws none.
int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DoorError& e) {
    return e.Number();
  }
  return 0;
}

// Runs body in a child process and returns its exit status.
int InChild(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// The child's answer: 0 when the open worked, else its error number.
int OpenInChild(const std::string& path, Access access, Share share) {
  return InChild([&] { return ErrorOf([&] { SharedFile f(path, access, share); }); });
}

TEST(NativePathTest, BackslashesSeparateDirectories) {
  EXPECT_EQ(NativePath("C:\\BBS\\DOOR.SYS"), "C:/BBS/DOOR.SYS");
  EXPECT_EQ(NativePath("/srv/bbs/node1\\"), "/srv/bbs/node1/");
  EXPECT_EQ(NativePath("KESTOVAN.DAT"), "KESTOVAN.DAT");
  EXPECT_EQ(NativePath(""), "");
}

TEST(ErrorNumberTest, ErrnoValuesHaveStableNumbers) {
  struct {
    int err, number;
  } table[] = {
      {ENOENT, 53}, {ENOTDIR, 76},  {ENAMETOOLONG, 64}, {EINVAL, 64}, {ELOOP, 64},
      {EACCES, 70}, {EPERM, 70},    {EROFS, 70},        {EAGAIN, 70}, {ETXTBSY, 70},
      {ENOSPC, 61}, {EDQUOT, 61},   {EFBIG, 61},        {EIO, 71},    {ENXIO, 71},
      {EBADF, 52},  {EEXIST, 58},   {EMFILE, 67},       {ENFILE, 67}, {EXDEV, 74},
      {ENOMEM, 7},  {EISDIR, 75},   {EBUSY, 75},
  };
  for (const auto& row : table) EXPECT_EQ(ErrorNumberFromErrno(row.err), row.number) << row.err;
}

TEST_F(SharedFileTest, AccessModes) {
  {
    SharedFile f(P("W.TXT"), Access::Write, Share::None);
    f.Append("first");
  }
  EXPECT_EQ(Get("W.TXT"), "first");
  {
    SharedFile f(P("W.TXT"), Access::Write, Share::None);  // emptied
    f.Append("2nd");
  }
  EXPECT_EQ(Get("W.TXT"), "2nd");
  {
    SharedFile f(P("W.TXT"), Access::Append, Share::None);
    f.Append("+more");
    f.WriteAt(0, "X", 1);  // O_APPEND: still to the end
  }
  EXPECT_EQ(Get("W.TXT"), "2nd+moreX");
  {
    SharedFile f(P("W.TXT"), Access::ReadWrite, Share::None);  // kept
    f.WriteAt(1, "ND", 2);
    EXPECT_EQ(f.ReadAll(), "2ND+moreX");
    EXPECT_EQ(f.Length(), 9);
  }
  {
    SharedFile f(P("NEW.DAT"), Access::ReadWrite, Share::DenyNone);  // created empty
    EXPECT_EQ(f.Length(), 0);
    f.WriteAt(10, "z", 1);  // beyond the end: the gap reads as zeros
    EXPECT_EQ(f.ReadAll(), std::string(10, '\0') + "z");
  }
  SharedFile r(P("W.TXT"), Access::Read, Share::DenyNone);
  char buf[16];
  EXPECT_EQ(r.ReadAt(5, buf, sizeof buf), 4u);  // short at the end
  EXPECT_EQ(std::string(buf, 4), "oreX");
  EXPECT_EQ(r.ReadAt(100, buf, sizeof buf), 0u);
  EXPECT_EQ(ErrorOf([&] { r.WriteAt(0, "x", 1); }), 52);  // opened for reading only
}

TEST_F(SharedFileTest, OpenFailuresHaveTheirNumbers) {
  Put("FILE", "x");
  mkdir(P("DIR").c_str(), 0755);
  struct {
    std::string path;
    Access access;
    int number;
  } table[] = {
      {P("MISSING.DAT"), Access::Read, 53},
      {P("NODIR/KESTOVAN.DAT"), Access::Read, 76},
      {P("NODIR/KESTOVAN.DAT"), Access::ReadWrite, 76},
      {P("NODIR/KESTOVAN.LOG"), Access::Append, 76},
      {P("FILE/KESTOVAN.DAT"), Access::Read, 76},
      {P("FILE/KESTOVAN.DAT"), Access::Write, 76},
      {"", Access::Read, 64},
      {P(std::string(300, 'N')), Access::ReadWrite, 64},
      {P("DIR"), Access::Read, 75},
      {P("DIR"), Access::ReadWrite, 75},
  };
  for (const auto& row : table) {
    for (Share share : {Share::None, Share::DenyNone, Share::DenyWrite}) {
      EXPECT_EQ(ErrorOf([&] { SharedFile f(row.path, row.access, share); }), row.number)
          << row.path;
    }
  }
  EXPECT_FALSE(FileExists(P("NODIR/KESTOVAN.DAT")));
}

TEST_F(SharedFileTest, BackslashPaths) {
  mkdir(P("NODE1").c_str(), 0755);
  std::string dos = dir_ + "\\NODE1\\DOOR.SYS";
  {
    SharedFile f(dos, Access::Write, Share::None);
    f.Append("COM1:\r\n");
  }
  EXPECT_EQ(Get("NODE1/DOOR.SYS"), "COM1:\r\n");
  EXPECT_TRUE(FileExists(dos));
  RenameFile(dos, dir_ + "\\NODE1\\DOOR.OLD");
  EXPECT_TRUE(FileExists(P("NODE1/DOOR.OLD")));
  ReplaceFile(dir_ + "\\NODE1\\BULL.TXT", "b");
  EXPECT_EQ(Get("NODE1/BULL.TXT"), "b");
  EXPECT_TRUE(CreateExclusive(dir_ + "\\NODE1\\M.TMP", ""));
  RemoveFile(dir_ + "\\NODE1\\DOOR.OLD");
  EXPECT_FALSE(FileExists(P("NODE1/DOOR.OLD")));
}

TEST_F(SharedFileTest, DenyWriteShutsOutOtherProcessesAtOnce) {
  Put("KESTOVAN.CHP", "champion");
  SharedFile held(P("KESTOVAN.CHP"), Access::ReadWrite, Share::DenyWrite);
  EXPECT_EQ(OpenInChild(P("KESTOVAN.CHP"), Access::Read, Share::DenyNone), 70);
  EXPECT_EQ(OpenInChild(P("KESTOVAN.CHP"), Access::ReadWrite, Share::DenyNone), 70);
  EXPECT_EQ(OpenInChild(P("KESTOVAN.CHP"), Access::ReadWrite, Share::DenyWrite), 70);
  // A refused Write open must not have emptied the file on its way.
  EXPECT_EQ(OpenInChild(P("KESTOVAN.CHP"), Access::Write, Share::DenyNone), 70);
  EXPECT_EQ(held.ReadAll(), "champion");
  // An open without a sharing clause is not checked (single-node operation).
  EXPECT_EQ(OpenInChild(P("KESTOVAN.CHP"), Access::Read, Share::None), 0);
  held.Close();
  EXPECT_EQ(OpenInChild(P("KESTOVAN.CHP"), Access::Read, Share::DenyNone), 0);
}

TEST_F(SharedFileTest, SharedOpensCoexist) {
  SharedFile held(P("KESTOVAN.DAT"), Access::ReadWrite, Share::DenyNone);
  EXPECT_EQ(OpenInChild(P("KESTOVAN.DAT"), Access::ReadWrite, Share::DenyNone), 0);
  EXPECT_EQ(OpenInChild(P("KESTOVAN.DAT"), Access::Read, Share::DenyNone), 0);
  EXPECT_EQ(OpenInChild(P("KESTOVAN.DAT"), Access::Append, Share::DenyNone), 0);
  // ...but not with one that denies writing.
  EXPECT_EQ(OpenInChild(P("KESTOVAN.DAT"), Access::Append, Share::DenyWrite), 70);
  // The data bytes stay free: another process's byte locks on them do not meet ours.
  int rc = InChild([&] {
    int fd = open(P("KESTOVAN.DAT").c_str(), O_RDWR);
    struct flock l{};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 1 << 20;
    return fcntl(fd, F_OFD_SETLK, &l) == 0 ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(SharedFileTest, SharingHoldsWithinOneProcessToo) {
  SharedFile a(P("KESTOVAN.LOG"), Access::Append, Share::DenyWrite);
  EXPECT_EQ(ErrorOf([&] { SharedFile b(P("KESTOVAN.LOG"), Access::Append, Share::DenyWrite); }),
            70);
  a.Close();
  EXPECT_EQ(ErrorOf([&] { SharedFile b(P("KESTOVAN.LOG"), Access::Append, Share::DenyWrite); }),
            0);
}

TEST_F(SharedFileTest, MovedFileKeepsItsLock) {
  SharedFile a(P("KESTOVAN.CHP"), Access::ReadWrite, Share::DenyWrite);
  SharedFile b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(OpenInChild(P("KESTOVAN.CHP"), Access::Read, Share::DenyNone), 70);
  SharedFile c;
  c = std::move(b);
  EXPECT_EQ(OpenInChild(P("KESTOVAN.CHP"), Access::Read, Share::DenyNone), 70);
  c.Close();
  c.Close();  // twice is harmless
  EXPECT_EQ(OpenInChild(P("KESTOVAN.CHP"), Access::Read, Share::DenyNone), 0);
}

// True once /proc/locks shows a process waiting for a lock on the file.
bool SomeoneWaitsFor(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

TEST_F(SharedFileTest, LockGuardSerialisesProcesses) {
  std::string path = P("KESTOVAN.DAT");
  SharedFile mine(path, Access::ReadWrite, Share::DenyNone);
  mine.LockGuard();
  mine.Append("P1");
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = ErrorOf([&] {
      SharedFile theirs(path, Access::ReadWrite, Share::DenyNone);  // the share lock is free
      theirs.LockGuard();
      std::string seen = theirs.ReadAll();
      theirs.Append(seen == "P1P2" ? "C" : "?");
      theirs.UnlockGuard();
    });
    _exit(rc);
  }
  // Wait until the child is really blocked in LockGuard, then finish our part.
  bool waiting = false;
  for (int i = 0; i < 1000 && !waiting; ++i) {
    waiting = SomeoneWaitsFor(path);
    if (!waiting) usleep(10000);
  }
  EXPECT_TRUE(waiting);
  mine.Append("P2");
  mine.UnlockGuard();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(mine.ReadAll(), "P1P2C");
  // The guard is released by Close as well.
  mine.LockGuard();
  mine.Close();
  EXPECT_EQ(InChild([&] {
              return ErrorOf([&] {
                SharedFile f(path, Access::ReadWrite, Share::None);
                f.LockGuard();
              });
            }),
            0);
}

TEST_F(SharedFileTest, GuardNeedsWriteAccess) {
  Put("KESTOVAN.CFG", "x");
  SharedFile f(P("KESTOVAN.CFG"), Access::Read, Share::None);
  EXPECT_EQ(ErrorOf([&] { f.LockGuard(); }), 52);
}

TEST_F(SharedFileTest, ClosedFileOperationsAreErrors) {
  SharedFile f;
  char c;
  EXPECT_EQ(ErrorOf([&] { f.Length(); }), 52);
  EXPECT_EQ(ErrorOf([&] { f.ReadAt(0, &c, 1); }), 52);
  EXPECT_EQ(ErrorOf([&] { f.Append("x"); }), 52);
  EXPECT_EQ(ErrorOf([&] { f.Close(); }), 0);
  SharedFile g(P("A"), Access::ReadWrite, Share::None);
  EXPECT_EQ(ErrorOf([&] { g.ReadAt(-1, &c, 1); }), 5);
}

TEST_F(SharedFileTest, RemoveFile) {
  Put("KESTOVAN.TMP", "x");
  RemoveFile(P("KESTOVAN.TMP"));
  EXPECT_FALSE(FileExists(P("KESTOVAN.TMP")));
  RemoveFile(P("KESTOVAN.TMP"));  // already gone: fine
  RemoveFile(P("NODIR/KESTOVAN.TMP"));
  EXPECT_EQ(ErrorOf([&] { RemoveFile(""); }), 64);
}

TEST_F(SharedFileTest, RenameNeverReplaces) {
  Put("KESTOVAN.CHP", "new");
  Put("KESTOVAN.OLD", "old");
  EXPECT_EQ(ErrorOf([&] { RenameFile(P("KESTOVAN.CHP"), P("KESTOVAN.OLD")); }), 58);
  EXPECT_EQ(Get("KESTOVAN.CHP"), "new");
  EXPECT_EQ(Get("KESTOVAN.OLD"), "old");
  RemoveFile(P("KESTOVAN.OLD"));
  RenameFile(P("KESTOVAN.CHP"), P("KESTOVAN.OLD"));
  EXPECT_FALSE(FileExists(P("KESTOVAN.CHP")));
  EXPECT_EQ(Get("KESTOVAN.OLD"), "new");
  EXPECT_EQ(ErrorOf([&] { RenameFile(P("KESTOVAN.CHP"), P("X")); }), 53);
  EXPECT_EQ(ErrorOf([&] { RenameFile(P("KESTOVAN.OLD"), P("NODIR/X")); }), 76);
  EXPECT_EQ(ErrorOf([&] { RenameFile(P("NODIR/X"), P("Y")); }), 76);
}

TEST_F(SharedFileTest, CreateExclusiveOnlyOnce) {
  EXPECT_TRUE(CreateExclusive(P("KESTOVAN.TMP"), "Temp File For Multi-Node Maintenance.\r\n"));
  EXPECT_FALSE(CreateExclusive(P("KESTOVAN.TMP"), "other"));
  EXPECT_EQ(Get("KESTOVAN.TMP"), "Temp File For Multi-Node Maintenance.\r\n");
  EXPECT_EQ(ErrorOf([&] { CreateExclusive(P("NODIR/KESTOVAN.TMP"), "x"); }), 76);
  // Of several processes trying at once, exactly one creates it.
  RemoveFile(P("KESTOVAN.TMP"));
  std::vector<pid_t> kids;
  for (int i = 0; i < 6; ++i) {
    pid_t pid = fork();
    if (pid == 0) _exit(CreateExclusive(P("KESTOVAN.TMP"), std::to_string(i)) ? 1 : 0);
    kids.push_back(pid);
  }
  int created = 0;
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    created += WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  }
  EXPECT_EQ(created, 1);
}

TEST_F(SharedFileTest, ReplaceFileIsWholeAndLeavesNoTemporary) {
  ReplaceFile(P("KESTOVAN.BUL"), "first\r\n");
  EXPECT_EQ(Get("KESTOVAN.BUL"), "first\r\n");
  struct stat st{};
  stat(P("KESTOVAN.BUL").c_str(), &st);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // not mkstemp's 0600
  chmod(P("KESTOVAN.BUL").c_str(), 0640);
  // A reader that has the old file open keeps reading the old file.
  SharedFile reader(P("KESTOVAN.BUL"), Access::Read, Share::DenyNone);
  ReplaceFile(P("KESTOVAN.BUL"), "second, longer\r\n");
  EXPECT_EQ(reader.ReadAll(), "first\r\n");
  EXPECT_EQ(Get("KESTOVAN.BUL"), "second, longer\r\n");
  stat(P("KESTOVAN.BUL").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ReplaceFile(P("EMPTY"), "");
  EXPECT_EQ(Get("EMPTY"), "");
  EXPECT_EQ(ErrorOf([&] { ReplaceFile(P("NODIR/B"), "x"); }), 76);
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"EMPTY", "KESTOVAN.BUL"}));
}

TEST_F(SharedFileTest, ReplaceThroughASymbolicLinkKeepsTheLink) {
  mkdir(P("bbs").c_str(), 0755);
  Put("bbs/bulletin.txt", "old");
  ASSERT_EQ(symlink(P("bbs/bulletin.txt").c_str(), P("BULL.TXT").c_str()), 0);
  ReplaceFile(P("BULL.TXT"), "new");
  struct stat st{};
  lstat(P("BULL.TXT").c_str(), &st);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get("bbs/bulletin.txt"), "new");
}

TEST_F(SharedFileTest, ReplaceInAFolderThatOnlyTheFileMayBeWrittenIn) {
  chmod(dir_.c_str(), 0755);  // mkdtemp's 0700 would keep the other user out entirely
  mkdir(P("text").c_str(), 0755);
  Put("text/BULL.ANS", "old");
  chmod(P("text/BULL.ANS").c_str(), 0666);
  chmod(P("text").c_str(), 0555);
  int rc = InChild([&] {
    if (geteuid() == 0 && setuid(65534) != 0) return 9;  // root may write anywhere
    return ErrorOf([&] { ReplaceFile(P("text/BULL.ANS"), "new bulletin"); });
  });
  chmod(P("text").c_str(), 0755);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Get("text/BULL.ANS"), "new bulletin");
  // Neither writable: a clear error, and the old file untouched.
  chmod(P("text/BULL.ANS").c_str(), 0644);
  chmod(P("text").c_str(), 0555);
  rc = InChild([&] {
    if (geteuid() == 0 && setuid(65534) != 0) return 9;
    return ErrorOf([&] { ReplaceFile(P("text/BULL.ANS"), "x"); });
  });
  chmod(P("text").c_str(), 0755);
  EXPECT_EQ(rc, 70);
  EXPECT_EQ(Get("text/BULL.ANS"), "new bulletin");
}

// How a failure is told from a conflict with another process: 1 for a sharing conflict,
// 2 for any other error, 0 for none.
int ConflictOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DoorError& e) {
    return e.SharingConflict() ? 1 : 2;
  }
  return 0;
}

TEST_F(SharedFileTest, OnlyALockHeldByAnotherProcessIsASharingConflict) {
  chmod(dir_.c_str(), 0755);
  Put("KESTOVAN.DAT", "scores");
  chmod(P("KESTOVAN.DAT").c_str(), 0444);
  mkdir(P("ro").c_str(), 0555);
  int rc = InChild([&] {
    if (geteuid() == 0 && setuid(65534) != 0) return 9;
    // Permission denied on the file, and on the folder a new file would go into.
    int a = ConflictOf([&] { SharedFile f(P("KESTOVAN.DAT"), Access::ReadWrite, Share::DenyNone); });
    int b = ConflictOf([&] { SharedFile f(P("ro/KESTOVAN.LOG"), Access::Append, Share::DenyWrite); });
    int c = ErrorOf([&] { SharedFile f(P("KESTOVAN.DAT"), Access::ReadWrite, Share::DenyNone); });
    return a * 10 + b + (c == 70 ? 0 : 50);
  });
  EXPECT_EQ(rc, 22);  // both other errors, with the number 70 all the same
  chmod(P("KESTOVAN.DAT").c_str(), 0644);
  SharedFile held(P("KESTOVAN.DAT"), Access::ReadWrite, Share::DenyWrite);
  EXPECT_EQ(InChild([&] { return ConflictOf([&] { SharedFile f(P("KESTOVAN.DAT"), Access::Read, Share::DenyNone); }); }), 1);
}

TEST_F(SharedFileTest, AShortAppendIsCutBackToWhereItStarted) {
  // A file size limit makes the kernel write part of the bytes and refuse the rest, as a
  // full disk does.
  Put("KESTOVAN.LOG", std::string(100, 'a'));
  for (Share share : {Share::None, Share::DenyWrite}) {
    int rc = InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit{120, 120};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 9;
      SharedFile log(P("KESTOVAN.LOG"), Access::Append, share);
      int first = ErrorOf([&] { log.Append(std::string(50, 'b')); });
      // A write at an offset (no O_APPEND) is cut back the same way.
      SharedFile random(P("KESTOVAN.LOG"), Access::ReadWrite, Share::None);
      int second = ErrorOf([&] { random.Append(std::string(50, 'c')); });
      return first == 61 && second == 61 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Get("KESTOVAN.LOG"), std::string(100, 'a'));
  }
}

TEST_F(SharedFileTest, ARegularFileReplacementRefusesLinksAndAnythingButFiles) {
  Put("KESTOVAN.CHP", "champion");
  Put("other", "someone else's");
  mkdir(P("dir").c_str(), 0755);
  mkfifo(P("fifo").c_str(), 0666);
  ASSERT_EQ(symlink(P("KESTOVAN.CHP").c_str(), P("to-chp.asc").c_str()), 0);
  ASSERT_EQ(symlink("other", P("to-other.asc").c_str()), 0);
  ASSERT_EQ(symlink(P("nowhere").c_str(), P("dangling.asc").c_str()), 0);
  ASSERT_EQ(symlink(P("dir").c_str(), P("to-dir.asc").c_str()), 0);
  struct {
    const char* name;
    const char* why;
  } refused[] = {
      {"to-chp.asc", "is a symbolic link"},  {"to-other.asc", "is a symbolic link"},
      {"dangling.asc", "is a symbolic link"}, {"to-dir.asc", "is a symbolic link"},
      {"dir", "is not a regular file"},       {"fifo", "is not a regular file"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    ReplaceResult got = ReplaceRegularFile(P(r.name), "bulletin");
    EXPECT_EQ(got.refused, r.why);
  }
  EXPECT_EQ(Get("KESTOVAN.CHP"), "champion");
  EXPECT_EQ(Get("other"), "someone else's");
  EXPECT_FALSE(PathExists(P("nowhere")));
  struct stat st{};
  ASSERT_EQ(lstat(P("to-chp.asc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // A regular file, or none yet, is written as ReplaceFile does.
  EXPECT_EQ(ReplaceRegularFile(P("new.asc"), "one").refused, "");
  EXPECT_EQ(ReplaceRegularFile(P("new.asc"), "two").refused, "");
  EXPECT_EQ(Get("new.asc"), "two");
  // The setup's ReplaceFile still writes through a link; a directory is an error for it.
  EXPECT_EQ(ErrorOf([&] { ReplaceFile(P("dir"), "x"); }), 75);
}

TEST_F(SharedFileTest, InPlaceRewritingNeverLeavesTheFileEmpty) {
  chmod(dir_.c_str(), 0755);
  mkdir(P("text").c_str(), 0755);
  const std::string longer(3000, 'L'), shorter(1000, 's');
  Put("text/BULL.ASC", longer);
  chmod(P("text/BULL.ASC").c_str(), 0666);
  ASSERT_EQ(symlink(P("text/BULL.ASC").c_str(), P("link.asc").c_str()), 0);
  chmod(P("text").c_str(), 0555);
  // A reader in another process watches the file all along.
  pid_t reader = fork();
  if (reader == 0) {
    for (;;) {
      int fd = open(P("text/BULL.ASC").c_str(), O_RDONLY);
      struct stat st{};
      if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size == 0) _exit(1);
      if (fd >= 0) close(fd);
    }
  }
  int rc = InChild([&] {
    if (geteuid() == 0 && setuid(65534) != 0) return 9;
    for (int i = 0; i < 300; ++i) {
      ReplaceResult r = ReplaceRegularFile(P("text/BULL.ASC"), i % 2 ? longer : shorter);
      if (!r.inPlace || !r.refused.empty()) return 2;
    }
    return 0;
  });
  kill(reader, SIGKILL);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the reader found the file empty";
  EXPECT_EQ(Get("text/BULL.ASC"), longer);
  // A file with a second name is someone else's too: refused, not written.
  Put("KESTOVAN.CHP", "champion");
  chmod(P("KESTOVAN.CHP").c_str(), 0666);
  chmod(P("text").c_str(), 0755);
  ASSERT_EQ(link(P("KESTOVAN.CHP").c_str(), P("text/HARD.ASC").c_str()), 0);
  chmod(P("text").c_str(), 0555);
  rc = InChild([&] {
    if (geteuid() == 0 && setuid(65534) != 0) return 9;
    return ReplaceRegularFile(P("text/HARD.ASC"), "bulletin").refused == "has other names (hard links)" ? 0 : 1;
  });
  chmod(P("text").c_str(), 0755);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Get("KESTOVAN.CHP"), "champion");
}

TEST_F(SharedFileTest, FileExistsIsForFilesOnly) {
  mkdir(P("DIR").c_str(), 0755);
  Put("F", "");
  EXPECT_TRUE(FileExists(P("F")));
  EXPECT_FALSE(FileExists(P("DIR")));
  EXPECT_FALSE(FileExists(P("G")));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace kv
