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
#include "platform/testing/file_layer_test.h"
#include "platform/whole_file.h"

namespace kv {
namespace {

using SharedFileTest = FileLayerTest;

// The child's answer: 0 when the open worked, else its error number.
int OpenInChild(const std::string& path, Access access, Share share) {
  return InChild([&] { return ErrorOf([&] { SharedFile f(path, access, share); }); });
}

// Only the separators change: the drive letter and colon stay, a trailing backslash becomes a
// trailing slash, and an empty path stays empty.
TEST(NativePathTest, BackslashesSeparateDirectories) {
  EXPECT_EQ(NativePath("C:\\BBS\\DOOR.SYS"), "C:/BBS/DOOR.SYS");
  EXPECT_EQ(NativePath("/srv/bbs/node1\\"), "/srv/bbs/node1/");
  EXPECT_EQ(NativePath("KESTOVAN.DAT"), "KESTOVAN.DAT");
  EXPECT_EQ(NativePath(""), "");
}

// Several errno values share one number, so a number alone does not tell the cause: EACCES and
// EAGAIN both give 70.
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

// The blocks build on one another through W.TXT, so their order matters. Each block closes its
// file before Get reads it or the next block opens it.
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
    // Bytes 1 and 2 of "2nd+moreX" are overwritten in place, so the length stays 3 + 5 + 1 = 9.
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
  // Nine bytes less offset 5 leaves four, although the buffer has room for 16.
  EXPECT_EQ(r.ReadAt(5, buf, sizeof buf), 4u);  // short at the end
  EXPECT_EQ(std::string(buf, 4), "oreX");
  EXPECT_EQ(r.ReadAt(100, buf, sizeof buf), 0u);
  EXPECT_EQ(ErrorOf([&] { r.WriteAt(0, "x", 1); }), 52);  // opened for reading only
}

// A missing file and a missing folder both come from the system as ENOENT, which alone maps to 53,
// so the 76 for NODIR shows that the open tells the two apart. FILE is a plain file used as a
// folder, which gives ENOTDIR instead. The name of 300 letters is longer than the 255 bytes a
// Linux file system commonly allows. A read-only open() of a directory succeeds on Linux, so its
// 75 needs more than the errno of that call.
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
    // The number must not depend on the sharing mode, so a bad path never looks like a lock
    // conflict or the reverse.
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
  // The same open that gave 70 above must now work, which shows that the lock caused the refusal
  // and that Close gives it up.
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
    // Zeroing the struct matters: open-file-description locks require l_pid to be 0.
    struct flock l{};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    // Covers the first 1,048,576 bytes, where records would lie. A lock may reach past the end of
    // the file, so it does not matter that the file is still empty.
    l.l_len = 1 << 20;
    // F_OFD_SETLK does not wait, so a clash with the parent's sharing lock would show as 1 and not
    // as a hang.
    return fcntl(fd, F_OFD_SETLK, &l) == 0 ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}

// Classic fcntl locks belong to the process and would let the second open through. These belong to
// the open file description, so two opens in one process conflict.
TEST_F(SharedFileTest, SharingHoldsWithinOneProcessToo) {
  SharedFile a(P("KESTOVAN.LOG"), Access::Append, Share::DenyWrite);
  EXPECT_EQ(ErrorOf([&] { SharedFile b(P("KESTOVAN.LOG"), Access::Append, Share::DenyWrite); }),
            70);
  a.Close();
  EXPECT_EQ(ErrorOf([&] { SharedFile b(P("KESTOVAN.LOG"), Access::Append, Share::DenyWrite); }),
            0);
}

// The descriptor carries the lock, so a move must hand it over without closing it. The moved-from
// object has to end up closed, or its destructor would close a descriptor that now belongs to
// another object.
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
  // A lock line names its file as major:minor:inode followed by a space. The colon in front and
  // the space behind keep inode 123 from matching 5123 or 1234.
  std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // The kernel marks a waiting request with "->"; a line without it is a lock already held.
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

TEST_F(SharedFileTest, LockGuardSerialisesProcesses) {
  std::string path = P("KESTOVAN.DAT");
  SharedFile mine(path, Access::ReadWrite, Share::DenyNone);
  mine.LockGuard();
  mine.Append("P1");
  // Empties the stdio buffers before the fork, so the child does not start with a copy of pending
  // output.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = ErrorOf([&] {
      SharedFile theirs(path, Access::ReadWrite, Share::DenyNone);  // the share lock is free
      theirs.LockGuard();
      std::string seen = theirs.ReadAll();
      // The child's letter records what it saw under the guard. Blocked until the parent is done,
      // it reads "P1P2" and adds "C"; let in too early, it would read "P1" and add "?".
      theirs.Append(seen == "P1P2" ? "C" : "?");
      theirs.UnlockGuard();
    });
    // _exit leaves at once, so the child never runs the rest of the test program or the parent's
    // cleanup.
    _exit(rc);
  }
  // Wait until the child is really blocked in LockGuard, then finish our part.
  bool waiting = false;
  // Waits at most 1000 times 10 ms, about ten seconds.
  for (int i = 0; i < 1000 && !waiting; ++i) {
    waiting = SomeoneWaitsFor(path);
    if (!waiting) usleep(10000);
  }
  // EXPECT and not ASSERT: on a failure the lines below must still release the guard and reap the
  // child.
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
  // Share::None keeps the sharing lock out of this check. LockGuard waits for its lock, so a guard
  // still held would make the child hang and not return a number.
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
  // An exclusive fcntl lock needs a descriptor open for writing; otherwise the system answers
  // EBADF, number 52.
  EXPECT_EQ(ErrorOf([&] { f.LockGuard(); }), 52);
}

TEST_F(SharedFileTest, ClosedFileOperationsAreErrors) {
  SharedFile f;
  char c;
  EXPECT_EQ(ErrorOf([&] { f.Length(); }), 52);
  EXPECT_EQ(ErrorOf([&] { f.ReadAt(0, &c, 1); }), 52);
  EXPECT_EQ(ErrorOf([&] { f.Append("x"); }), 52);
  // Closing a file that was never opened is no error, unlike the other calls on it.
  EXPECT_EQ(ErrorOf([&] { f.Close(); }), 0);
  SharedFile g(P("A"), Access::ReadWrite, Share::None);
  // A negative offset has its own number 5, not the 64 that EINVAL maps to.
  EXPECT_EQ(ErrorOf([&] { g.ReadAt(-1, &c, 1); }), 5);
}

TEST_F(SharedFileTest, RemoveFile) {
  Put("KESTOVAN.TMP", "x");
  RemoveFile(P("KESTOVAN.TMP"));
  EXPECT_FALSE(FileExists(P("KESTOVAN.TMP")));
  RemoveFile(P("KESTOVAN.TMP"));  // already gone: fine
  // A missing folder counts as already gone too, but the empty name below is still an error.
  RemoveFile(P("NODIR/KESTOVAN.TMP"));
  EXPECT_EQ(ErrorOf([&] { RemoveFile(""); }), 64);
}

TEST_F(SharedFileTest, RenameNeverReplaces) {
  Put("KESTOVAN.CHP", "new");
  Put("KESTOVAN.OLD", "old");
  // The system's plain rename() would silently replace the target. Both contents are checked
  // afterwards, as a refused rename must leave each file as it was.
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

// How a failure is told from a conflict with another process: 1 for a sharing conflict,
// 2 for any other error, 0 for none.
int ConflictOf(const std::function<void()>& action) {
  // Both kinds of failure can carry number 70, so SharingConflict() decides and not the number. An
  // exception of another type passes through.
  try {
    action();
  } catch (const DoorError& e) {
    return e.SharingConflict() ? 1 : 2;
  }
  return 0;
}

TEST_F(SharedFileTest, OnlyALockHeldByAnotherProcessIsASharingConflict) {
  // Lets another user pass through the folder, since the child may change to uid 65534 below.
  chmod(dir_.c_str(), 0755);
  Put("KESTOVAN.DAT", "scores");
  chmod(P("KESTOVAN.DAT").c_str(), 0444);
  mkdir(P("ro").c_str(), 0555);
  int rc = InChild([&] {
    // Root is not held back by permission bits, so the child gives up that identity first. This
    // cannot be undone, which is one reason to do it in a child. The 9 reports that the change
    // failed.
    if (geteuid() == 0 && setuid(65534) != 0) return 9;
    // Permission denied on the file, and on the folder a new file would go into.
    int a = ConflictOf([&] { SharedFile f(P("KESTOVAN.DAT"), Access::ReadWrite, Share::DenyNone); });
    int b = ConflictOf([&] { SharedFile f(P("ro/KESTOVAN.LOG"), Access::Append, Share::DenyWrite); });
    int c = ErrorOf([&] { SharedFile f(P("KESTOVAN.DAT"), Access::ReadWrite, Share::DenyNone); });
    // Packs three answers into one exit status: 2 * 10 + 2 + 0 = 22 is expected. A file refusal
    // mistaken for a conflict would give 12, and a number other than 70 would give 72.
    return a * 10 + b + (c == 70 ? 0 : 50);
  });
  EXPECT_EQ(rc, 22);  // both other errors, with the number 70 all the same
  // Gives the owner write permission back, which the ReadWrite open below needs when not run as
  // root.
  chmod(P("KESTOVAN.DAT").c_str(), 0644);
  SharedFile held(P("KESTOVAN.DAT"), Access::ReadWrite, Share::DenyWrite);
  EXPECT_EQ(InChild([&] { return ConflictOf([&] { SharedFile f(P("KESTOVAN.DAT"), Access::Read, Share::DenyNone); }); }), 1);
}

TEST_F(SharedFileTest, AShortAppendIsCutBackToWhereItStarted) {
  // A file size limit makes the kernel write part of the bytes and refuse the rest, as a
  // full disk does.
  Put("KESTOVAN.LOG", std::string(100, 'a'));
  // The second round starts from the same 100 bytes, so it relies on the first having been cut
  // back fully.
  for (Share share : {Share::None, Share::DenyWrite}) {
    int rc = InChild([&] {
      // SIGXFSZ would kill the child by default; ignored, the write fails with EFBIG, number 61.
      signal(SIGXFSZ, SIG_IGN);
      // With 100 bytes present and a limit of 120, only 20 of the 50 new bytes fit. Without the
      // cut the file would stay at 120 bytes. The limit ends with the child.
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

// Anything at the name counts, so that the open that follows refuses it by name rather than
// the name being taken for a missing file.
TEST_F(SharedFileTest, FileExistsIsForAnythingAtTheName) {
  mkdir(P("DIR").c_str(), 0755);
  Put("F", "");
  EXPECT_TRUE(FileExists(P("F")));
  EXPECT_TRUE(FileExists(P("DIR")));
  EXPECT_FALSE(FileExists(P("G")));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace kv
