/*
 * Checks which names OpenPlainFile opens and which it refuses, and that NotPlainFile reports the
 * same finding without handing back a descriptor. Real files, FIFOs, links and folders are made in
 * a temporary folder, next to the system's own devices. The first test uses the default link
 * handling, which refuses; the second asks for links to be followed.
 */
#include "platform/plain_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// What may be found at a name, and what opening it as a plain file says. Nothing waits: a
// FIFO nobody writes to, or a device, is refused at once.
TEST(PlainFileTest, AnythingButAPlainFileIsNamedAndNeverFollowedOrWaitedOn) {
  ScopedTempDir tmp{"kv_plain_file"};
  const fs::path dir = tmp.Path();
  // The temporary stream closes at the end of the statement, so the text is on file before
  // anything opens it.
  std::ofstream(dir / "target") << "the target\n";
  const struct {
    const char* what;
    std::function<std::string()> make;  // the path
    const char* says;                   // empty: opened
  } cases[] = {
      {"a plain file", [&] { return (dir / "target").string(); }, ""},
      {"a FIFO", [&] {
         mkfifo((dir / "fifo").c_str(), 0644);
         return (dir / "fifo").string();
       }, ": a FIFO, not a plain file"},
      {"a symbolic link to a plain file", [&] {
         fs::create_symlink(dir / "target", dir / "link");
         return (dir / "link").string();
       }, ": a symbolic link, which is not followed"},
      {"a folder", [&] {
         fs::create_directory(dir / "folder");
         return (dir / "folder").string();
       }, ": a directory, not a plain file"},
      {"a device", [] { return std::string("/dev/null"); }, ": a device, not a plain file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made once per case, outside the flags loop: create_symlink throws when the name already
    // exists.
    const std::string path = c.make();
    // The flags fail differently underneath: open(2) takes a folder read-only but gives EISDIR for
    // writing. The message must be the same either way.
    for (int flags : {O_RDONLY, O_RDWR | O_CREAT, O_WRONLY | O_APPEND}) {
      if (std::string(c.what) == "a device" && flags != O_RDONLY) continue;
      PlainOpen f = OpenPlainFile(path, flags);
      if (*c.says == '\0') {
        ASSERT_GE(f.fd, 0) << f.error;
        EXPECT_EQ(fcntl(f.fd, F_GETFL) & O_NONBLOCK, 0);  // blocking again
        close(f.fd);
      } else {
        EXPECT_EQ(f.fd, -1);
        EXPECT_EQ(f.error, path + c.says);
      }
    }
    EXPECT_EQ(NotPlainFile(path), *c.says ? path + c.says : "");
  }
  // Without O_CREAT an absent name is reported as missing, while NotPlainFile has no objection to
  // it.
  PlainOpen missing = OpenPlainFile((dir / "nothing").string(), O_RDONLY);
  EXPECT_TRUE(missing.missing);
  EXPECT_EQ(NotPlainFile((dir / "nothing").string()), "");
}

// Asked to follow a link at the name, the file it names must be a plain file all the same.
TEST(PlainFileTest, AFollowedLinkMustNameAPlainFile) {
  ScopedTempDir tmp{"kv_plain_file"};
  const fs::path dir = tmp.Path();
  std::ofstream(dir / "target") << "the target\n";
  fs::create_symlink(dir / "target", dir / "to-target");
  fs::create_symlink("/dev/zero", dir / "to-zero");
  mkfifo((dir / "fifo").c_str(), 0644);
  fs::create_symlink(dir / "fifo", dir / "to-fifo");
  PlainOpen f = OpenPlainFile((dir / "to-target").string(), O_RDONLY, 0666, Links::Follow);
  ASSERT_GE(f.fd, 0) << f.error;
  close(f.fd);
  const std::pair<const char*, const char*> refused[] = {{"to-zero", ": a device, not a plain file"},
                                                         {"to-fifo", ": a FIFO, not a plain file"}};
  for (const auto& [name, says] : refused) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    // Nobody reads the FIFO, so a blocking open for writing would hang and a non-blocking one
    // fails with ENXIO; the error must still name the FIFO.
    for (int flags : {O_RDONLY, O_WRONLY | O_APPEND | O_CREAT}) {
      f = OpenPlainFile(path, flags, 0666, Links::Follow);
      EXPECT_EQ(f.fd, -1);
      EXPECT_TRUE(f.notPlain);
      // The message starts with the link's own path, not its target's: "to-zero" is named, not
      // /dev/zero.
      EXPECT_EQ(f.error, path + says);
    }
    EXPECT_EQ(NotPlainFile(path, Links::Follow), path + says);
  }
}

}  // namespace
}  // namespace kv
