/*
 * Runs the command-line parser over a table of inputs, plus one separate case for the text after
 * SETUP. A row names only the fields that should differ from their defaults, so it also checks
 * that no other word was seen. The rows set words found inside longer ones against words that must
 * stand alone between blanks.
 */
#include "door/command_line.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// One input and the whole result expected of it. The defaults equal those of CommandWords, so a
// field left out of a row is expected unset or empty.
struct Case {
  const char* commandLine;
  bool setup = false;
  const char* setupFile = "";
  bool edit = false, local = false, usage = false, fossil = false, split = false, alias = false, utf8 = false;
  bool league = false;
  bool keygen = false;
  const char* keygenFile = "";
  bool web = false;
};

TEST(ParseCommandLine, Table) {
  // KEYGEN counts only beside LEAGUE, so "KEYGEN key.pem" expects nothing at all. "? LOCAL" loses
  // the usage request because other text stands beside the question mark.
  const Case cases[] = {
      {.commandLine = ""},
      {.commandLine = "LOCAL", .local = true},
      {.commandLine = "local fossil", .local = true, .fossil = true},
      {.commandLine = "Local Split Alias", .local = true, .split = true, .alias = true},
      {.commandLine = "?", .usage = true},
      {.commandLine = " ? ", .usage = true},
      {.commandLine = "? LOCAL", .local = true},
      {.commandLine = "FOSSIL ?", .fossil = true},
      {.commandLine = "SETUP", .setup = true},
      {.commandLine = "setup  Other.cfg ", .setup = true, .setupFile = "Other.cfg"},
      {.commandLine = "SETUP /srv/bbs/node2/KESTOVAN.CFG", .setup = true,
       .setupFile = "/srv/bbs/node2/KESTOVAN.CFG"},
      {.commandLine = "EDIT", .edit = true},
      {.commandLine = "edit local", .edit = true, .local = true},
      {.commandLine = "FOSSIL UTF8", .fossil = true, .utf8 = true},
      {.commandLine = "utf8", .utf8 = true},
      {.commandLine = "league", .league = true},
      {.commandLine = "LEAGUE KEYGEN /etc/kestovan/Board.pem ", .league = true, .keygen = true,
       .keygenFile = "/etc/kestovan/Board.pem"},
      {.commandLine = "league keygen", .league = true, .keygen = true},
      {.commandLine = "KEYGEN key.pem"},
      {.commandLine = "WEB", .web = true},
      {.commandLine = "web local", .local = true, .web = true},
      // The words this port added are whole words only: a path holding them is no word.
      {.commandLine = "FOSSIL /srv/web/league/", .fossil = true},
      {.commandLine = "WEBSITE LEAGUES"},
      {.commandLine = "LEAGUE KEYGEN /var/web/key.pem WEB", .league = true, .keygen = true,
       .keygenFile = "/var/web/key.pem WEB"},
      // Words are found inside others, as the DOS versions found them.
      {.commandLine = "LOCALX", .local = true},
      {.commandLine = "/local", .local = true},
      {.commandLine = "NOFOSSIL", .fossil = true},
      {.commandLine = "SPLITALIAS", .split = true, .alias = true},
      {.commandLine = "LOCA L", },
      {.commandLine = "UTF-8"},
  };
  for (const auto& c : cases) {
    // The quotes make blanks at either end visible in a failure message, as in " ? ".
    SCOPED_TRACE(std::string("\"") + c.commandLine + "\"");
    const CommandWords w = ParseCommandLine(c.commandLine);
    EXPECT_EQ(w.setup, c.setup);
    EXPECT_EQ(w.setupFile, c.setupFile);
    EXPECT_EQ(w.edit, c.edit);
    EXPECT_EQ(w.local, c.local);
    EXPECT_EQ(w.usage, c.usage);
    EXPECT_EQ(w.fossil, c.fossil);
    EXPECT_EQ(w.split, c.split);
    EXPECT_EQ(w.alias, c.alias);
    EXPECT_EQ(w.utf8, c.utf8);
    EXPECT_EQ(w.league, c.league);
    EXPECT_EQ(w.keygen, c.keygen);
    EXPECT_EQ(w.keygenFile, c.keygenFile);
    EXPECT_EQ(w.web, c.web);
  }
}

// LOCAL stands before SETUP and stays out of the name, while FOSSIL goes in: the name starts five
// characters past the place where SETUP was found, and trimming takes the blank between.
TEST(ParseCommandLine, SetupFileIsEverythingAfterTheWord) {
  // The file name is the rest of the line, so further words become part of it.
  const CommandWords w = ParseCommandLine("LOCAL SETUP my.cfg FOSSIL");
  EXPECT_TRUE(w.setup);
  EXPECT_EQ(w.setupFile, "my.cfg FOSSIL");
}

}  // namespace
}  // namespace kv
