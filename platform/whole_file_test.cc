#include "platform/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "platform/testing/file_layer_test.h"

namespace kv {
namespace {

using WholeFileTest = FileLayerTest;

TEST_F(WholeFileTest, WriteNewFileOnlyOnce) {
  EXPECT_EQ(WriteNewFile(P("KESTOVAN.TMP"), "Temp File For Multi-Node Maintenance.\r\n", 0666), 0);
  EXPECT_EQ(WriteNewFile(P("KESTOVAN.TMP"), "other", 0666), EEXIST);
  EXPECT_EQ(Get("KESTOVAN.TMP"), "Temp File For Multi-Node Maintenance.\r\n");
  EXPECT_EQ(WriteNewFile(P("NODIR/KESTOVAN.TMP"), "x", 0666), ENOENT);
  // Of several processes trying at once, exactly one creates it.
  RemoveFile(P("KESTOVAN.TMP"));
  std::vector<pid_t> kids;
  for (int i = 0; i < 6; ++i) {
    pid_t pid = fork();
    if (pid == 0) _exit(WriteNewFile(P("KESTOVAN.TMP"), std::to_string(i), 0666) == 0 ? 1 : 0);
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

TEST_F(WholeFileTest, ReplaceFileIsWholeAndLeavesNoTemporary) {
  ReplaceFile(P("KESTOVAN.BUL"), "first\r\n");
  EXPECT_EQ(Get("KESTOVAN.BUL"), "first\r\n");
  struct stat st{};
  stat(P("KESTOVAN.BUL").c_str(), &st);
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  mode_t mask = umask(0);
  umask(mask);
  // With a umask of 022 this expects 0644, as for a file made by an ordinary open.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // not mkstemp's 0600
  chmod(P("KESTOVAN.BUL").c_str(), 0640);
  // A reader that has the old file open keeps reading the old file.
  SharedFile reader(P("KESTOVAN.BUL"), Access::Read, Share::DenyNone);
  ReplaceFile(P("KESTOVAN.BUL"), "second, longer\r\n");
  // This holds only if the replacement puts a new file at the name; writing into the old one would
  // show the reader the second text.
  EXPECT_EQ(reader.ReadAll(), "first\r\n");
  EXPECT_EQ(Get("KESTOVAN.BUL"), "second, longer\r\n");
  stat(P("KESTOVAN.BUL").c_str(), &st);
  // The mode set by chmod above is carried over to the new file instead of being worked out from
  // the umask again.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ReplaceFile(P("EMPTY"), "");
  EXPECT_EQ(Get("EMPTY"), "");
  EXPECT_EQ(ErrorOf([&] { ReplaceFile(P("NODIR/B"), "x"); }), 76);
  // The whole folder is listed, so a temporary left by any replacement above, under whatever name,
  // would show up as an extra entry. Sorting makes the check independent of the listing's order.
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"EMPTY", "KESTOVAN.BUL"}));
}

TEST_F(WholeFileTest, ReplaceThroughASymbolicLinkKeepsTheLink) {
  mkdir(P("bbs").c_str(), 0755);
  Put("bbs/bulletin.txt", "old");
  ASSERT_EQ(symlink(P("bbs/bulletin.txt").c_str(), P("BULL.TXT").c_str()), 0);
  ReplaceFile(P("BULL.TXT"), "new");
  struct stat st{};
  // lstat looks at the link itself; stat would follow it and report the bulletin, hiding a link
  // that had been replaced by a file.
  lstat(P("BULL.TXT").c_str(), &st);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get("bbs/bulletin.txt"), "new");
}

TEST_F(WholeFileTest, ReplaceInAFolderThatOnlyTheFileMayBeWrittenIn) {
  chmod(dir_.c_str(), 0755);  // mkdtemp's 0700 would keep the other user out entirely
  mkdir(P("text").c_str(), 0755);
  Put("text/BULL.ANS", "old");
  chmod(P("text/BULL.ANS").c_str(), 0666);
  // Without write permission on the folder no temporary can be made in it and nothing renamed, so
  // the only way left is to write into the file, which its 0666 allows.
  chmod(P("text").c_str(), 0555);
  // The child gives up root for good, which the parent must not do: it still has to change modes
  // and run the later tests. The code 9 keeps a failed setuid apart from the results expected
  // below.
  int rc = InChild([&] {
    if (geteuid() == 0 && setuid(65534) != 0) return 9;  // root may write anywhere
    return ErrorOf([&] { ReplaceFile(P("text/BULL.ANS"), "new bulletin"); });
  });
  // The folder is made writable before the checks, since a user other than root could not delete
  // the file from it otherwise.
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

TEST_F(WholeFileTest, ARegularFileReplacementRefusesLinksAndAnythingButFiles) {
  Put("KESTOVAN.CHP", "champion");
  Put("other", "someone else's");
  mkdir(P("dir").c_str(), 0755);
  // Opening a FIFO for writing waits until a reader comes, and there is none here, so the refusal
  // has to come without such an open.
  mkfifo(P("fifo").c_str(), 0666);
  ASSERT_EQ(symlink(P("KESTOVAN.CHP").c_str(), P("to-chp.asc").c_str()), 0);
  ASSERT_EQ(symlink("other", P("to-other.asc").c_str()), 0);
  // Following this link would create its target, which is why the absence of "nowhere" is checked
  // after the loop.
  ASSERT_EQ(symlink(P("nowhere").c_str(), P("dangling.asc").c_str()), 0);
  ASSERT_EQ(symlink(P("dir").c_str(), P("to-dir.asc").c_str()), 0);
  // The reason shows what was examined: "to-dir.asc" is refused as a link and not as a directory,
  // so the name itself is judged and not what it leads to.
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

// The league's files: written whole with a temporary that is locked while it is written,
// so that one a killed writer left is told from one at work; nothing but a plain file is
// ever written at the name.
TEST_F(WholeFileTest, APlainFileReplacementLocksItsTemporaryAndRefusesAnythingElse) {
  Put("table", "old");
  chmod(P("table").c_str(), 0640);
  // The last argument is the start of the temporary's name, the same text that
  // RemoveUnheldTemporaries is given below to find leftovers.
  ReplacePlainFile(P("table"), "new", ".kv-test.");
  EXPECT_EQ(Get("table"), "new");
  struct stat st{};
  ASSERT_EQ(stat(P("table").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its permissions
  mkfifo(P("fifo").c_str(), 0666);
  mkdir(P("dir").c_str(), 0755);
  ASSERT_EQ(symlink(P("table").c_str(), P("link").c_str()), 0);
  // Here the refusal is error 75, where ReplaceRegularFile returns a reason. The link leads to
  // "table", whose contents are checked afterwards to show that nothing was written through it.
  for (const char* name : {"fifo", "dir", "link"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { ReplacePlainFile(P(name), "x", ".kv-test."); }), 75);
  }
  EXPECT_EQ(Get("table"), "new");

  // Made only where nothing is.
  EXPECT_TRUE(CreatePlainFile(P("flag"), "123\n", ".kv-test."));
  EXPECT_FALSE(CreatePlainFile(P("flag"), "456\n", ".kv-test."));
  EXPECT_EQ(Get("flag"), "123\n");

  // A temporary that a live writer holds stays; one that nobody holds goes.
  Put(".kv-test.left", "killed");
  Put(".kv-test.held", "at work");
  int held = open(P(".kv-test.held").c_str(), O_RDWR);
  // The zeroed fields matter: start and length 0 cover the whole file however long it grows, and
  // this kind of lock requires l_pid to be 0.
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // An F_OFD_SETLK lock belongs to this open file and not to the process, so it conflicts even
  // with another open in the same process. A plain F_SETLK lock would not, and the held file would
  // look free to the call below.
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  Put(".other", "not ours");
  RemoveUnheldTemporaries(dir_, ".kv-test.");
  EXPECT_EQ(access(P(".kv-test.left").c_str(), F_OK), -1);
  EXPECT_EQ(access(P(".kv-test.held").c_str(), F_OK), 0);
  EXPECT_EQ(access(P(".other").c_str(), F_OK), 0);
  // Closing gives up the lock, so the file must stay open until the removal has run and been
  // checked.
  close(held);
}

TEST_F(WholeFileTest, InPlaceRewritingNeverLeavesTheFileEmpty) {
  chmod(dir_.c_str(), 0755);
  mkdir(P("text").c_str(), 0755);
  // The two lengths make the rewrites shrink and grow the file in turn. Emptying it first and then
  // writing would leave a moment with size 0 for the reader to catch.
  const std::string longer(3000, 'L'), shorter(1000, 's');
  Put("text/BULL.ASC", longer);
  chmod(P("text/BULL.ASC").c_str(), 0666);
  ASSERT_EQ(symlink(P("text/BULL.ASC").c_str(), P("link.asc").c_str()), 0);
  // With the folder closed to new names, the unprivileged child below has to rewrite in place.
  chmod(P("text").c_str(), 0555);
  // A reader in another process watches the file all along.
  pid_t reader = fork();
  // This child leaves its loop by itself only on seeing size 0. Ending by the parent's SIGKILL
  // therefore means it never met an empty file.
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
      // Even rounds write the shorter text and odd ones the longer. The last round is 299, so the
      // longer text is what must remain at the end.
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
  // Both names now stand for one file, so writing in place through HARD.ASC would change
  // KESTOVAN.CHP too. The folder is opened just long enough to make the link.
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

TEST_F(WholeFileTest, WriteNewFileNeverTakesAnExistingName) {
  // The result is 0 or an errno value, so the checks below compare it with EEXIST and ENOENT
  // directly.
  EXPECT_EQ(WriteNewFile(P("KESTOVAN.CHP"), std::string(90, 'c'), 0640), 0);
  EXPECT_EQ(Get("KESTOVAN.CHP"), std::string(90, 'c'));
  struct stat st{};
  ASSERT_EQ(stat(P("KESTOVAN.CHP").c_str(), &st), 0);
  // Masks out the permitted bits: 0600 leaves 0 and passes, 0644 leaves 04 and fails.
  EXPECT_EQ(st.st_mode & 0777 & ~0640, 0u);  // never more than asked (the umask may take some)
  EXPECT_EQ(WriteNewFile(P("KESTOVAN.CHP"), "other", 0644), EEXIST);
  EXPECT_EQ(Get("KESTOVAN.CHP"), std::string(90, 'c'));
  EXPECT_EQ(WriteNewFile(P("NODIR/KESTOVAN.CHP"), "x", 0644), ENOENT);
  // A write the disk refuses halfway leaves no half-written file behind.
  int rc = InChild([&] {
    // By default SIGXFSZ kills the process; ignored, it lets the write fail with EFBIG so that the
    // cleanup can run.
    signal(SIGXFSZ, SIG_IGN);
    // Ten of the hundred bytes fit, so the failure comes after part of the file is on disk.
    struct rlimit limit{10, 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 9;
    return WriteNewFile(P("BIG"), std::string(100, 'b'), 0644) == EFBIG ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(PathExists(P("BIG")));
}

TEST_F(WholeFileTest, ABoundedReadLooksAtTheSizeFirst) {
  using Outcome = BoundedRead::Outcome;
  Put("small", "twelve bytes");
  Put("empty", "");
  mkdir(P("dir").c_str(), 0755);
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0666), 0);
  ASSERT_EQ(symlink(P("small").c_str(), P("link").c_str()), 0);
  // The cap is inclusive: twelve bytes pass a cap of 12, and a cap of 11 gives TooLarge with no
  // bytes at all, not a cut text. A missing folder counts as Missing, like a missing file.
  struct Case {
    const char* name;
    size_t cap;
    Outcome outcome;
    const char* bytes;
    const char* error = "";
  } cases[] = {
      {"small", 12, Outcome::Read, "twelve bytes"},  {"small", 11, Outcome::TooLarge, ""},
      {"empty", 0, Outcome::Read, ""},               {"link", 100, Outcome::NotAFile, "", ": a symbolic link, which is not followed"},
      {"missing", 100, Outcome::Missing, ""},        {"nodir/missing", 100, Outcome::Missing, ""},
      {"dir", 100, Outcome::NotAFile, "", ": a directory, not a plain file"},
      {"fifo", 100, Outcome::NotAFile, "", ": a FIFO, not a plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " cap " + std::to_string(c.cap));
    BoundedRead got = ReadBoundedFile(P(c.name), c.cap);
    EXPECT_EQ(got.outcome, c.outcome);
    EXPECT_EQ(got.bytes, c.bytes);
    // An expected error is the path followed by the listed text; a case without one must leave the
    // error empty.
    EXPECT_EQ(got.error, *c.error ? P(c.name) + c.error : "");
  }
  chmod(dir_.c_str(), 0755);
  Put("secret", "x");
  chmod(P("secret").c_str(), 0);
  int rc = InChild([&] {
    // Mode 0 does not stop root from reading, so the child has to become another user to meet the
    // refusal.
    if (geteuid() == 0 && setuid(65534) != 0) return 9;
    return ErrorOf([&] { ReadBoundedFile(P("secret"), 100); });
  });
  EXPECT_EQ(rc, 70);
}

TEST_F(WholeFileTest, ReadUpToTellsWhetherThereWasMore) {
  Put("KESTOVAN.CFG", "0123456789");
  SharedFile file(P("KESTOVAN.CFG"), Access::Read, Share::None);
  struct {
    size_t cap;
    const char* text;
    bool truncated;
  } cases[] = {{0, "", true}, {4, "0123", true}, {10, "0123456789", false}, {64, "0123456789", false}};
  // All cases share one open file, yet each expects text from the first byte, so ReadUpTo must not
  // go on from where the last call stopped. A cap of 10 ends exactly at the end of the file and is
  // not truncated.
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so a call that leaves it unset fails.
    bool truncated = !c.truncated;
    EXPECT_EQ(ReadUpTo(file, c.cap, &truncated), c.text) << c.cap;
    EXPECT_EQ(truncated, c.truncated) << c.cap;
  }
}

// The one append: at the end, in one piece; only ever into a plain file of one name.
TEST_F(WholeFileTest, TheOneAppendAddsAtTheEndAndRefusesASecondNameOrAnythingButAFile) {
  AppendToFile(P("KESTOVAN.LOG"), "one\r\n");
  AppendToFile(P("KESTOVAN.LOG"), "two\r\n", {.links = Links::Follow, .share = Share::DenyWrite, .sync = true});
  EXPECT_EQ(Get("KESTOVAN.LOG"), "one\r\ntwo\r\n");
  // Through a link only when asked to.
  ASSERT_EQ(symlink(P("KESTOVAN.LOG").c_str(), P("link.log").c_str()), 0);
  AppendToFile(P("link.log"), "three\r\n");
  EXPECT_EQ(Get("KESTOVAN.LOG"), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(ErrorOf([&] { AppendToFile(P("link.log"), "x", {.links = Links::Refuse}); }), 75);
  // A second name is another file's: nothing is written to either.
  Put("KESTOVAN.CHP", "champion");
  ASSERT_EQ(link(P("KESTOVAN.CHP").c_str(), P("hard.log").c_str()), 0);
  try {
    AppendToFile(P("hard.log"), "planted\n");
    ADD_FAILURE() << "appended to a file with two names";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.Number(), 75);
    EXPECT_EQ(std::string(e.what()), P("hard.log") + ": has other names (hard links), not written");
  }
  EXPECT_EQ(Get("KESTOVAN.CHP"), "champion");
  // Nothing waits on a FIFO, nothing goes into a folder.
  mkfifo(P("fifo").c_str(), 0666);
  mkdir(P("dir").c_str(), 0755);
  for (const char* name : {"fifo", "dir"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { AppendToFile(P(name), "x"); }), 75);
  }
}

// A copy into a folder open as a descriptor (another file system's): whole and flushed, only
// under a new name, only from a plain file; nothing is left behind when it fails.
TEST_F(WholeFileTest, ACopyToANewFileTakesOnlyAFreeNameAndOnlyAPlainFile) {
  mkdir(P("to").c_str(), 0755);
  const int dir = open(P("to").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const std::string big(200000, 'p');
  Put("packet", big);
  EXPECT_EQ(CopyToNewFileAt(P("packet"), dir, "kpl.lgs"), 0);
  EXPECT_EQ(Get("to/kpl.lgs"), big);
  EXPECT_EQ(CopyToNewFileAt(P("packet"), dir, "kpl.lgs"), EEXIST);
  mkfifo(P("fifo").c_str(), 0666);
  EXPECT_NE(CopyToNewFileAt(P("fifo"), dir, "from-fifo"), 0);
  EXPECT_NE(CopyToNewFileAt(P("missing"), dir, "from-nothing"), 0);
  EXPECT_EQ(access(P("to/from-fifo").c_str(), F_OK), -1);
  EXPECT_EQ(access(P("to/from-nothing").c_str(), F_OK), -1);
  close(dir);
}

}  // namespace
}  // namespace kv
