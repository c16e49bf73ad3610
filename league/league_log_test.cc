/*
 * Writes lines through LeagueLog into a file in a temporary folder, then compares the whole file
 * and the sysop's text in told_ with what is expected. The clock is a fixed number of seconds and
 * the time zone is forced to UTC, so the stamps can be compared exactly. The later tests make the
 * log unwritable and check that the run is not held up.
 */
#include "league/league_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "league/testing/league_test.h"
#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

// The log's lines in local time: the tests run in UTC.
class LeagueLogTest : public LeagueTest {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer getenv returned. An unset TZ
    // is kept apart from an empty one, so that TearDown can restore either.
    oldTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    // localtime_r, which makes the stamps, is not required to look at TZ again by itself; tzset
    // makes the change take effect.
    tzset();
  }
  void TearDown() override {
    if (oldTz_) setenv("TZ", oldTz_->c_str(), 1);
    else unsetenv("TZ");
    // Puts the old zone back in force for tests that run later in the same process.
    tzset();
  }

  std::optional<std::string> oldTz_;
  ScopedTempDir dir_{"kv_league_log"};
};

TEST_F(LeagueLogTest, EveryLineIsStampedAndOnlyWhatTheSysopMustKnowIsToldToo) {
  const LeagueLog log(1773576000, report_, dir_.File("KESTOVAN.LGL"));
  log.Note("attached the standings of 2026-03 (1 player) for 21:3/100");
  log.Tell("21:3/100 is busy (out/00030064.bsy): the standings wait for the next run");
  // Both lines reach the file, but only the one given to Tell reaches told_, with its prefix and
  // no stamp.
  EXPECT_EQ(FileBytes(dir_.File("KESTOVAN.LGL")),
            "2026-03-15 12:00:00 attached the standings of 2026-03 (1 player) for 21:3/100\n"
            "2026-03-15 12:00:00 21:3/100 is busy (out/00030064.bsy): the standings wait for the next run\n");
  EXPECT_EQ(told_, "kestovan LEAGUE: 21:3/100 is busy (out/00030064.bsy): the standings wait for the next run\n");
}

TEST_F(LeagueLogTest, TextFromOutsideCannotForgeALine) {
  const LeagueLog log(1773576000, report_, dir_.File("KESTOVAN.LGL"));
  // The newline would start a second, genuine-looking entry and the escape byte could drive a
  // terminal. Both must come out as visible text, \x0a and \x1b, within a single line.
  log.Note("refused kpl-\n2026-03-15 12:00:00 took\x1b[2J.lgs");
  EXPECT_EQ(FileBytes(dir_.File("KESTOVAN.LGL")), "2026-03-15 12:00:00 refused kpl-\\x0a2026-03-15 12:00:00 took\\x1b[2J.lgs\n");
}

TEST_F(LeagueLogTest, ALogThatCannotBeWrittenHoldsUpNothing) {
  mkdir(dir_.File("KESTOVAN.LGL").c_str(), 0755);  // a folder at the log's name
  const LeagueLog log(1773576000, report_, dir_.File("KESTOVAN.LGL"));
  log.Tell("wrote the league table");
  // Tell reports before it appends, so the sysop has the line although the append fails. That
  // failure adds nothing here: only the refusal over hard links is reported.
  EXPECT_EQ(told_, "kestovan LEAGUE: wrote the league table\n");
}

// A log with a second name is another file: not written, and told once, naming it.
TEST_F(LeagueLogTest, ALogWithASecondNameIsNotWrittenAndToldOnce) {
  WriteFileBytes(dir_.File("other"), "someone else's\n");
  ASSERT_EQ(link(dir_.File("other").c_str(), dir_.File("KESTOVAN.LGL").c_str()), 0);
  const LeagueLog log(1773576000, report_, dir_.File("KESTOVAN.LGL"));
  log.Note("one");
  // Refused like the first, but refusalTold_ is already set, so told_ holds one message for the
  // two notes.
  log.Note("two");
  EXPECT_EQ(FileBytes(dir_.File("other")), "someone else's\n");
  EXPECT_EQ(told_, "kestovan LEAGUE: " + dir_.File("KESTOVAN.LGL") +
                       ": has other names (hard links), not written (the league log)\n");
}

}  // namespace
}  // namespace kv
