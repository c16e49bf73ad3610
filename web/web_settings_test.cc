/*
 * Checks the settings parser on text in memory and the loader on real names in a temporary folder.
 * The parser's cases cover the syntax, texts that set nothing and the exact error for several
 * kinds of bad line. The loader's cases put good and bad files, a folder, a FIFO and a link to a
 * device at the settings path, or nothing at all.
 */
#include "web/web_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

// The text mixes blanks, a tab, an upper-case DATA and trailing comments. ParseWebSettings
// compares with lower-case names, so DATA reaches the data field only if the reader has folded it.
TEST(WebSettingsTest, EverySettingInTheLeagueFilesSyntax) {
  const WebSettingsResult r = ParseWebSettings(
      "# the board's scores on its web site\r\n"
      "page         /var/www/bbs/scores.html   # this board's month\r\n"
      "\r\n"
      "DATA\t/var/www/bbs/scores.json\r\n"
      "league-page  /var/www/bbs/league.html\r\n"
      "league-data  /var/www/bbs/league.json\r\n"
      "title        Harbour Light BBS#1   # its name\r\n");
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_EQ(r.settings->page, "/var/www/bbs/scores.html");
  EXPECT_EQ(r.settings->data, "/var/www/bbs/scores.json");
  EXPECT_EQ(r.settings->leaguePage, "/var/www/bbs/league.html");
  EXPECT_EQ(r.settings->leagueData, "/var/www/bbs/league.json");
  EXPECT_EQ(r.settings->title, "Harbour Light BBS#1");  // "#" after no blank is no comment
}

// The settings are present but empty here, unlike those of a missing file, which are not there at
// all.
TEST(WebSettingsTest, AnEmptyFileSetsNothing) {
  for (const char* text : {"", "\n\n", "# nothing yet\n"}) {
    const WebSettingsResult r = ParseWebSettings(text);
    ASSERT_TRUE(r.settings) << text;
    EXPECT_TRUE(r.settings->page.empty() && r.settings->data.empty() && r.settings->title.empty());
  }
}

TEST(WebSettingsTest, EveryErrorNamesItsLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"page a.html\ncolour amber\n", "KESTOVAN.WEB line 2: unknown setting \"colour\""},
      {"page a.html\n\npage b.html\n", "KESTOVAN.WEB line 3: \"page\" is set twice"},
      {"page\n", "KESTOVAN.WEB line 1: \"page\" has no value"},
      {"# title\ntitle   # only a comment\n", "KESTOVAN.WEB line 2: \"title\" has no value"},
      {"data a.json\ntitle Bad\x1b[2J\n", "KESTOVAN.WEB line 2: \"title\" holds a control character"},
      {"title Caf\x82\n", "KESTOVAN.WEB line 1: \"title\" holds a control character"},
      {"title " + std::string(81, 'T') + "\n", "KESTOVAN.WEB line 1: the title is longer than 80 characters"},
      // The first bad line is the one named, whichever rule it breaks.
      {"colour amber\npage\n", "KESTOVAN.WEB line 1: unknown setting \"colour\""},
  };
  for (const Case& c : cases) {
    const WebSettingsResult r = ParseWebSettings(c.text);
    EXPECT_FALSE(r.settings) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
}

TEST(WebSettingsTest, NoFileIsNoErrorAndAnUnreadableOneNamesItself) {
  ScopedTempDir dir;
  const std::string path = dir.File("KESTOVAN.WEB");
  WebSettingsResult r = LoadWebSettings(path);
  EXPECT_FALSE(r.settings);
  EXPECT_EQ(r.error, "");

  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // load.
  std::ofstream(path) << "page /srv/www/scores.html\ntitle  Night Owl\n";
  r = LoadWebSettings(path);
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_EQ(r.settings->page, "/srv/www/scores.html");

  std::ofstream(path) << "page x\nbogus y\n";
  r = LoadWebSettings(path);
  EXPECT_EQ(r.error, path + " line 2: unknown setting \"bogus\"");

  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  r = LoadWebSettings(path);
  EXPECT_FALSE(r.settings);
  EXPECT_EQ(r.error.rfind(path + ": ", 0), 0u) << r.error;
}

// Read without waiting: a FIFO (or a folder, or a device) at the name is refused at once,
// naming it, so that it can hold neither a visit's closing nor `kestovan WEB`.
TEST(WebSettingsTest, AnythingButAPlainFileIsRefusedWithoutWaiting) {
  ScopedTempDir dir;
  const std::string path = dir.File("KESTOVAN.WEB");
  // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  WebSettingsResult r = LoadWebSettings(path);
  EXPECT_FALSE(r.settings);
  EXPECT_EQ(r.error, path + ": a FIFO, not a plain file");
  std::filesystem::remove(path);
  // The loader follows links, so it meets the device behind the name; /dev/zero has no end to read
  // to.
  std::filesystem::create_symlink("/dev/zero", path);
  r = LoadWebSettings(path);
  EXPECT_EQ(r.error, path + ": a device, not a plain file");
}

}  // namespace
}  // namespace kv
