#include "tests/testing/game_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::e2e {
namespace {

TEST(GameDirTest, WritesTheFourteenConfigurationLinesWithCrLf) {
  GameDir dir(GameDir::Install::No);
  Config cfg = dir.DefaultConfig();
  cfg.handsPerDay = "12";
  dir.WriteConfig(cfg);
  const std::string text = dir.ReadFile("KESTOVAN.CFG");
  // The 24 characters are two 3-byte lines and the first 18 characters of the third.
  EXPECT_EQ(text.substr(0, 24), "1\r\nN\r\nThe Kestovan Test ");
  auto lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[4], "DOOR.SYS");
  EXPECT_EQ(lines[5], dir.DropDir().string() + "/");
  EXPECT_EQ(lines[6], "LOG");
  EXPECT_EQ(lines[11], "12");
  // Adding 2 per line reproduces the file size only if each line, the last included, ends in CR
  // LF; a lone LF would make the file shorter.
  EXPECT_EQ(text.size(), [&] {
    size_t n = 0;
    for (const auto& l : lines) n += l.size() + 2;
    return n;
  }());
}

TEST(GameDirTest, SetConfigLineKeepsTheOtherLinesAndTheirEnds) {
  GameDir dir(GameDir::Install::No);
  // LF is not the default line end, so finding it again below shows that SetConfigLine reused the
  // remembered one.
  dir.WriteConfigLines({"1", "N", "BBS"}, "\n");
  dir.SetConfigLine(1, "/dev/pts/99");
  EXPECT_EQ(dir.ReadFile("KESTOVAN.CFG"), "/dev/pts/99\nN\nBBS\n");
  dir.SetConfigLine(5, "DOOR.SYS");
  EXPECT_EQ(dir.ReadFile("KESTOVAN.CFG"), "/dev/pts/99\nN\nBBS\n\nDOOR.SYS\n");
}

TEST(GameDirTest, DoorSysIsAFullRealisticFile) {
  GameDir dir(GameDir::Install::No);
  Caller c;
  c.minutesLeft = 45;
  dir.WriteDoorSys(c);
  // The absolute path is needed, since a relative name would be looked up in the game directory.
  const std::string text = dir.ReadFile(dir.DropDir() / "DOOR.SYS");
  auto lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(text.find('\n'), text.find('\r') + 1);  // CR LF
  EXPECT_EQ(lines[0], "COM1:");
  EXPECT_EQ(lines[1], "38400");
  EXPECT_EQ(lines[9], "John Smith");
  // 45 minutes times 60.
  EXPECT_EQ(lines[17], "2700");
  EXPECT_EQ(lines[18], "45");
  EXPECT_EQ(lines[19], "GR");
  EXPECT_EQ(lines[35], "Cardshark");

  c.local = true;
  c.ansi = false;
  auto local = DoorSysLines(c);
  EXPECT_EQ(local[0], "COM0:");
  EXPECT_EQ(local[19], "NG");
}

// Each layout at its full length, with the lines the start-up reads.
TEST(GameDirTest, EveryDropFileLayoutCarriesTheCaller) {
  Caller c;
  // 29 minutes show up as "29" in the layouts that count minutes and as "1740" in CHAIN.TXT, which
  // counts seconds.
  c.minutesLeft = 29;
  struct Case {
    const char* layout;
    std::vector<std::string> lines;
    size_t count;
    std::vector<std::pair<int, std::string>> fields;  // line number, text
  } cases[] = {
      {"DORINFO1.DEF", DorinfoLines(c), 13, {{4, "COM1"}, {5, "38400 BAUD,N,8,1"}, {7, "JOHN"}, {8, "SMITH"}, {10, "1"}, {12, "29"}}},
      {"CHAIN.TXT", ChainTxtLines(c), 31, {{2, "Cardshark"}, {3, "John Smith"}, {14, "1"}, {16, "1740"}, {20, "38400"}}},
      {"CALLINFO.BBS", CallinfoLines(c), 36, {{1, "JOHN SMITH"}, {2, "6"}, {5, "29"}, {6, "COLOR"}, {28, "REMOTE"}}},
      {"SFDOORS.DAT", SfdoorsLines(c), 32, {{2, "John Smith"}, {5, "38400"}, {7, "29"}, {10, "TRUE"}}},
      {"door32.sys", Door32Lines(c, 2, 7), 11, {{1, "2"}, {2, "7"}, {6, "John Smith"}, {9, "29"}, {10, "1"}}},
  };
  for (const auto& k : cases) {
    // Stops the test on a wrong length, so that the indexing below stays in range.
    ASSERT_EQ(k.lines.size(), k.count) << k.layout;
    for (const auto& [n, text] : k.fields) EXPECT_EQ(k.lines[n - 1], text) << k.layout << " line " << n;
  }

  // The cases above hold lists already built, so changing c affects only the calls that follow.
  c.local = true;
  c.ansi = false;
  EXPECT_EQ(DorinfoLines(c)[3], "COM0");
  EXPECT_EQ(DorinfoLines(c)[9], "0");
  EXPECT_EQ(ChainTxtLines(c)[19], "KB");
  EXPECT_EQ(CallinfoLines(c)[27], "LOCAL");
  // connectRate is still "38400" here; being local takes precedence over it.
  EXPECT_EQ(CallinfoLines(c)[1], "5");
  EXPECT_EQ(SfdoorsLines(c)[4], "0");
  EXPECT_EQ(SfdoorsLines(c)[9], "FALSE");
}

TEST(GameDirTest, DropFilesGoWhereTheConfigurationSays) {
  GameDir dir(GameDir::Install::No);
  auto lines = DoorSysLines();
  SetLine(lines, 20, "RIP");
  dir.WriteDropFile("DOOR.SYS", lines, "\n");
  const std::string text = dir.ReadFile(dir.DropDir() / "DOOR.SYS");
  // No CR anywhere shows that the eol argument replaced the default.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(SplitLines(text)[19], "RIP");
  dir.WriteDorinfo({}, "DORINFO3.DEF");
  EXPECT_TRUE(dir.Exists(dir.DropDir() / "DORINFO3.DEF"));
  EXPECT_FALSE(dir.Exists("DOOR.SYS"));  // not in the game directory
}

TEST(GameDirTest, ScoreRecordsHaveTheirByteLayout) {
  DatRecord r;
  r.name = "JOHN SMITH";
  r.scoreRaw = 2000000;  // 200 points
  r.daysPlayed = 1;
  r.handsLeft = 10;
  r.handsPlayed = 0;
  r.extraDaysToday = 0;
  r.lastPlayed = "03-15-2026";
  r.dayMarks = std::string(14, 'O') + "X" + std::string(16, 'O');
  const std::string bytes = r.Encode();
  ASSERT_EQ(bytes.size(), 87u);
  EXPECT_EQ(bytes.substr(0, 30), "JOHN SMITH" + std::string(20, ' '));
  // 2000000 is 0x1E8480, stored lowest byte first. The explicit length is needed because the
  // literal contains zero bytes, which would otherwise end the string.
  EXPECT_EQ(bytes.substr(30, 8), std::string("\x80\x84\x1e\x00\x00\x00\x00\x00", 8));
  // Four two-byte counters in a row: 1, 10, 0 and 0.
  EXPECT_EQ(bytes.substr(38, 8), std::string("\x01\x00\x0a\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(bytes.substr(46, 10), "03-15-2026");
  // Fourteen marks precede the X, so it is the fifteenth byte of the field that starts at 56.
  EXPECT_EQ(bytes[56 + 14], 'X');
  EXPECT_EQ(DatRecord::Decode(bytes), r);
  EXPECT_DOUBLE_EQ(r.Points(), 200.0);

  DatRecord negative = r;
  // Negative values check the sign in both widths: eight bytes for the score and two for
  // handsLeft.
  negative.scoreRaw = -15000;
  negative.handsLeft = -1;
  EXPECT_EQ(DatRecord::Decode(negative.Encode()), negative);
}

TEST(GameDirTest, ReadDatLeavesOutACutOffTail) {
  GameDir dir(GameDir::Install::No);
  DatRecord a, b;
  a.name = "ANN";
  b.name = "BOB";
  dir.WriteDat({a, b});
  EXPECT_EQ(dir.DatSize(), 174u);
  // Keeps the first record and 13 bytes of the second.
  dir.WriteFile("KESTOVAN.DAT", dir.ReadFile("KESTOVAN.DAT").substr(0, 100));
  auto records = dir.ReadDat();
  ASSERT_EQ(records.size(), 1u);
  // Only the name is compared, because the empty lastPlayed comes back as ten blanks.
  EXPECT_EQ(records[0].name, "ANN");
}

TEST(GameDirTest, ChampionRecordRoundTrips) {
  GameDir dir(GameDir::Install::No);
  // Nothing has been written yet, so a missing file must give no record.
  EXPECT_FALSE(dir.ReadChp().has_value());
  ChpRecord c;
  c.monthChampName = "ANN";
  c.monthChampScoreRaw = 3500000;
  c.gameMonthDate = "02-28-2026";
  c.allTimeName = "BOB";
  c.allTimeScoreRaw = 9990000;
  c.lastCheckDay = 15;
  dir.WriteChp(c);
  const std::string bytes = dir.ReadFile("KESTOVAN.CHP");
  ASSERT_EQ(bytes.size(), 90u);
  EXPECT_EQ(bytes.substr(38, 10), "02-28-2026");
  EXPECT_EQ(bytes.substr(50, 3), "BOB");
  EXPECT_EQ(bytes.substr(88, 2), std::string("\x0f\x00", 2));
  // Full equality works because gameMonthDate fills its ten characters and needs no padding.
  EXPECT_EQ(dir.ReadChp(), c);
}

TEST(GameDirTest, SplitLinesTakesCrLfAndLf) {
  EXPECT_EQ(SplitLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  // The second CR LF ends an empty line, and nothing follows it.
  EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(SplitLines("").empty());
}

TEST(GameDirTest, EachDirectoryIsNewAndGoesAway) {
  fs::path first;
  {
    // Both have the same test label in their names, so only the suffix from mkdtemp keeps them
    // apart.
    GameDir a(GameDir::Install::No), b(GameDir::Install::No);
    EXPECT_NE(a.Root(), b.Root());
    EXPECT_TRUE(fs::is_directory(a.Path()));
    EXPECT_TRUE(fs::is_directory(a.DropDir()));
    EXPECT_TRUE(fs::is_directory(a.BulletinDir()));
    // Copied out, because the objects are destroyed at the end of this block.
    first = a.Root();
  }
  EXPECT_FALSE(fs::exists(first));
}

TEST(GameDirTest, InstallsTheFilesTheBuildHas) {
  GameDir dir;
  for (const auto& name : dir.Installed()) {
    EXPECT_TRUE(dir.Exists(name)) << name;
    const fs::path built = BinaryDir() / name, source = SourceDir() / "data" / name;
    // Follows the constructor's order, build before data, to compare with the file that was really
    // copied.
    const fs::path from = fs::exists(built) ? built : source;
    EXPECT_EQ(dir.ReadFile(name), dir.ReadFile(from)) << name;
  }
  // Installed() may be empty, and the loop then checks nothing; this still requires the screen
  // library whenever the build has it.
  if (fs::exists(BinaryDir() / "KESTOVAN.SLB")) {
    EXPECT_TRUE(dir.Exists("KESTOVAN.SLB"));
  }
}

}  // namespace
}  // namespace kv::e2e
