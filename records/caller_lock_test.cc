/*
 * Exercises the per-caller lock on a real lock file, first inside one process and then across a
 * fork, and after that the name rules the lock rests on. Separate ByteLock objects stand in for
 * separate nodes, all going through LockCaller with the same file.
 */
#include "records/caller_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "door/testing/temp_game_dir.h"
#include "platform/shared_file.h"

namespace kv {
namespace {

TEST(CallerLock, OneHolderPerRecordName) {
  TempGameDir dir;
  const std::string file = (dir.dir / "KESTOVAN.LCK").string();
  DoorSession s;
  ByteLock first, second, other;
  ASSERT_TRUE(LockCaller(s, file, "JOHN SMITH", first));
  // The same record, however the name is written: taken (open file descriptions meet even
  // inside one process, as two nodes do).
  EXPECT_FALSE(LockCaller(s, file, "john smith   ", second));
  // "JOHN SMITH" and 20 blanks fill the 30 characters kept, so "THE SECOND" is cut off and the
  // trimmed name picks the same byte.
  EXPECT_FALSE(LockCaller(s, file, "JOHN SMITH" + std::string(20, ' ') + "THE SECOND", second));
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(LockCaller(s, file, "JOHN SMITHS", other));
  first.Release();
  EXPECT_TRUE(LockCaller(s, file, "JOHN SMITH", second));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);  // the file never grows
}

TEST(CallerLock, ANodeThatDiesLeavesNoLock) {
  TempGameDir dir;
  const std::string file = (dir.dir / "KESTOVAN.LCK").string();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DoorSession s;
    ByteLock lock;
    // _exit keeps the child from running destructors and exit handlers copied from the parent.
    if (!LockCaller(s, file, "ANNA", lock)) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();  // killed while holding it
    _exit(0);
  }
  char c;
  // Blocks until the child reports that it holds the lock, so the refusal below cannot race with
  // it.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  DoorSession s;
  ByteLock lock;
  EXPECT_FALSE(LockCaller(s, file, "ANNA", lock));
  kill(pid, SIGKILL);
  // Once reaped, the child has had its descriptors closed by the kernel, which frees the lock.
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(LockCaller(s, file, "ANNA", lock));
  close(ready[0]);
  close(ready[1]);
}

TEST(CallerLock, NamesCutToAShorterName) {
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {"JOHN SMITH", false},
      {std::string(30, 'A'), false},
      {std::string(29, 'A') + " ", false},  // 30 characters are kept whole
      {std::string(31, 'A'), false},        // kept under its 30 characters, a name of its own
      {"JOHN SMITH" + std::string(20, ' ') + "X", true},
      {std::string(29, 'A') + " B", true},
      {std::string(28, 'A') + " BB", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameCutToAnother(c.name), c.refused) << "[" << c.name << "]";
  }
  // The x is character 36, past the cut.
  EXPECT_EQ(RecordName("john smith" + std::string(25, ' ') + "x"), "JOHN SMITH");
  EXPECT_EQ(CallerLockOffset("john smith "), CallerLockOffset("JOHN SMITH"));
  EXPECT_NE(CallerLockOffset("JOHN SMITH"), CallerLockOffset("JOHN SMITHS"));
  EXPECT_LT(CallerLockOffset("JOHN SMITH"), SharedFile::kShareLockOffset);
}

}  // namespace
}  // namespace kv
