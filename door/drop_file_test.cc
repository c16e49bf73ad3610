/*
 * Checks the drop file reader against one sample file for each layout. The samples are split into
 * lines, altered by line number where a case needs it, and parsed; the results are compared field
 * by field. Further tests cover the choice of layout by name, the rate codes, files that stop
 * early and texts cut at every byte. The expected names, minutes and rates come from the samples'
 * own content, so changing a sample means changing the tables here too.
 */
#include "door/drop_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "door/config_file.h"
#include "platform/testing/file_bytes.h"

namespace kv {
namespace {

// Uses EXPECT rather than ASSERT because gtest's fatal checks work only in functions that return
// void. A missing or empty sample is therefore reported by name, and the test goes on with empty
// text.
std::string FixtureText(const std::string& name) {
  const std::string text = FileBytes(std::string(KV_SOURCE_DIR) + "/door/testing/dropfiles/" + name);
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

// Takes its argument by value, so the caller's text is left alone. Every CR is removed, not just
// those before an LF.
std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// A sample and the number of lines it must split into.
struct Fixture {
  const char* name;
  size_t lineCount;
};
// All counts are below kMaxDropFileLines (60), so the splitter has no reason to stop early. Each
// count also exceeds the last line its layout needs, which leaves room for the tests that shorten
// the file.
const Fixture kFixtures[] = {{"DOOR.SYS", 52},    {"DORINFO1.DEF", 13}, {"CHAIN.TXT", 31},
                             {"CALLINFO.BBS", 36}, {"SFDOORS.DAT", 32},  {"door32.sys", 12}};

// Guards the samples themselves: the other tests rely on their full length. Comparing the two
// splits shows that a CR before the line end does not stay in the text, where it would break exact
// matches such as "COM0:".
TEST(DropFileFixtures, AreFullLengthInBothLineEnds) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string crlf = FixtureText(f.name);
    const TextLines a = SplitTextLines(crlf, kMaxDropFileLines);
    const TextLines b = SplitTextLines(WithoutCr(crlf), kMaxDropFileLines);
    EXPECT_EQ(a.lines.size(), f.lineCount);
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_FALSE(a.more);
  }
}

TEST(DropLayoutForName, Names) {
  struct Case {
    const char* name;
    DropLayout layout;
  };
  // Covers both letter cases, the DORINFO prefix with no digit, one digit and two, and near
  // misses. A trailing blank or a letter in front gives Unknown, because the name is neither
  // trimmed nor searched.
  const Case cases[] = {
      {"DOOR.SYS", DropLayout::DoorSys},      {"door.sys", DropLayout::DoorSys},
      {"CALLINFO.BBS", DropLayout::CallInfo}, {"SFDOORS.DAT", DropLayout::SfDoors},
      {"CHAIN.TXT", DropLayout::ChainTxt},    {"DORINFO1.DEF", DropLayout::DorInfo},
      {"DORINFO.DEF", DropLayout::DorInfo},   {"dorinfo12.def", DropLayout::DorInfo},
      {"DORINFO", DropLayout::DorInfo},       {"DOOR32.SYS", DropLayout::Door32},
      {"door32.sys", DropLayout::Door32},     {"USERINFO.DAT", DropLayout::Unknown},
      {"DOOR.SYS ", DropLayout::Unknown},     {"", DropLayout::Unknown},
      {"XDORINFO1.DEF", DropLayout::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(DropLayoutForName(c.name), c.layout) << c.name;
}

// One table for all layouts: a fixture, the lines changed for the case, and what the
// start-up takes from it.
struct Case {
  const char* what;
  const char* fixture;
  // Pairs of line number, counted from 1 as in the layout table, and the text that replaces that
  // line.
  std::vector<std::pair<size_t, std::string>> changes;
  bool alias;
  // From here on, the expected fields. The name is compared before any trimming or upper-casing by
  // the start-up, so it keeps the sample's own letter case.
  std::string name;
  int64_t minutes;
  bool colour, rip, local;
  std::string rate;
};

// Changes are made after splitting, so the new values need no line end and are the same for both
// forms of the text. A number past the end pads the file with empty lines first. Line numbers must
// be at least 1, since n - 1 is used as the index.
std::vector<std::string> LinesOf(const std::string& text, const Case& c) {
  std::vector<std::string> lines = SplitTextLines(text, kMaxDropFileLines).lines;
  for (const auto& [n, value] : c.changes) {
    if (lines.size() < n) lines.resize(n);
    lines[n - 1] = value;
  }
  return lines;
}

TEST(ParseDropFile, EveryLayout) {
  // The minutes show the number rules: "12.5" becomes 12, so this half goes to the even number;
  // "1E300" stops at INT64_MAX instead of overflowing; "-20" becomes 0. For CHAIN.TXT, 1799
  // seconds are 29 minutes, 1800 are 30 and 59 are 0, so a part of a minute is dropped, not
  // rounded up.
  const Case cases[] = {
      // DOOR.SYS
      {"DOOR.SYS as written", "DOOR.SYS", {}, false, "John Smith", 59, true, false, false, "28800"},
      {"DOOR.SYS with ALIAS", "DOOR.SYS", {}, true, "Johnny", 59, true, false, false, "28800"},
      {"DOOR.SYS with ALIAS and an empty line 36", "DOOR.SYS", {{36, ""}}, true, "John Smith", 59, true, false,
       false, "28800"},
      {"DOOR.SYS with ALIAS and a blank line 36", "DOOR.SYS", {{36, "   "}}, true, "John Smith", 59, true,
       false, false, "28800"},
      {"DOOR.SYS COM0: is local whatever line 2 says", "DOOR.SYS", {{1, "COM0:"}, {2, "14400"}}, false,
       "John Smith", 59, true, false, true, "14400"},
      {"DOOR.SYS com0: is not local", "DOOR.SYS", {{1, "com0:"}}, false, "John Smith", 59, true, false, false,
       "28800"},
      {"DOOR.SYS RIP", "DOOR.SYS", {{20, "RIP"}}, false, "John Smith", 59, true, true, false, "28800"},
      {"DOOR.SYS NG", "DOOR.SYS", {{20, "NG"}}, false, "John Smith", 59, false, false, false, "28800"},
      {"DOOR.SYS 7E", "DOOR.SYS", {{20, "7E"}}, false, "John Smith", 59, false, false, false, "28800"},
      {"DOOR.SYS gr is exact", "DOOR.SYS", {{20, "gr"}}, false, "John Smith", 59, false, false, false, "28800"},
      {"DOOR.SYS 150 minutes", "DOOR.SYS", {{19, "150"}}, false, "John Smith", 150, true, false, false, "28800"},
      {"DOOR.SYS rate trimmed", "DOOR.SYS", {{2, " 2400 "}}, false, "John Smith", 59, true, false, false, "2400"},
      {"DOOR.SYS minutes rounded", "DOOR.SYS", {{19, "12.5"}}, false, "John Smith", 12, true, false, false,
       "28800"},
      {"DOOR.SYS negative minutes", "DOOR.SYS", {{19, "-20"}}, false, "John Smith", 0, true, false, false,
       "28800"},
      {"DOOR.SYS huge minutes", "DOOR.SYS", {{19, "1E300"}}, false, "John Smith", INT64_MAX, true, false, false,
       "28800"},
      // DORINFOx.DEF
      {"DORINFO1.DEF as written", "DORINFO1.DEF", {}, false, "john smith", 47, true, false, false, "19200"},
      {"DORINFO1.DEF names trimmed and joined", "DORINFO1.DEF", {{7, "  john "}, {8, " smith  "}}, false,
       "john smith", 47, true, false, false, "19200"},
      {"DORINFO1.DEF no graphics", "DORINFO1.DEF", {{10, "0"}}, false, "john smith", 47, false, false, false,
       "19200"},
      {"DORINFO1.DEF graphics 2", "DORINFO1.DEF", {{10, "2"}}, false, "john smith", 47, true, false, false,
       "19200"},
      {"DORINFO1.DEF local", "DORINFO1.DEF", {{4, "COM0"}, {5, "0 BAUD,N,8,1"}}, false, "john smith", 47, true,
       false, true, "0"},
      {"DORINFO1.DEF rate without BAUD", "DORINFO1.DEF", {{5, "2400"}}, false, "john smith", 47, true, false,
       false, "2400"},
      {"DORINFO1.DEF rate after a blank", "DORINFO1.DEF", {{5, " 2400 BAUD"}}, false, "john smith", 47, true,
       false, false, "2400"},
      {"DORINFO1.DEF ALIAS changes nothing", "DORINFO1.DEF", {}, true, "john smith", 47, true, false, false,
       "19200"},
      // CHAIN.TXT
      {"CHAIN.TXT as written: 1799 seconds", "CHAIN.TXT", {}, false, "John Smith", 29, true, false, false,
       "19200"},
      {"CHAIN.TXT with ALIAS", "CHAIN.TXT", {}, true, "Johnny", 29, true, false, false, "19200"},
      {"CHAIN.TXT with ALIAS and no alias", "CHAIN.TXT", {{2, " "}}, true, "John Smith", 29, true, false, false,
       "19200"},
      {"CHAIN.TXT 1800 seconds", "CHAIN.TXT", {{16, "1800"}}, false, "John Smith", 30, true, false, false,
       "19200"},
      {"CHAIN.TXT 59 seconds", "CHAIN.TXT", {{16, "59"}}, false, "John Smith", 0, true, false, false, "19200"},
      {"CHAIN.TXT negative seconds", "CHAIN.TXT", {{16, "-61"}}, false, "John Smith", 0, true, false, false,
       "19200"},
      {"CHAIN.TXT local", "CHAIN.TXT", {{20, "KB"}}, false, "John Smith", 29, true, false, true, "KB"},
      {"CHAIN.TXT no ANSI", "CHAIN.TXT", {{14, "0"}}, false, "John Smith", 29, false, false, false, "19200"},
      // CALLINFO.BBS
      {"CALLINFO.BBS as written", "CALLINFO.BBS", {}, false, "JOHN SMITH", 45, true, false, false, "9600"},
      {"CALLINFO.BBS mono", "CALLINFO.BBS", {{6, "MONO"}}, false, "JOHN SMITH", 45, false, false, false, "9600"},
      {"CALLINFO.BBS local", "CALLINFO.BBS", {{28, "LOCAL"}, {2, "5"}}, false, "JOHN SMITH", 45, true, false,
       true, "LOCAL"},
      {"CALLINFO.BBS unknown rate code", "CALLINFO.BBS", {{2, "9"}}, false, "JOHN SMITH", 45, true, false, false,
       ""},
      // SFDOORS.DAT
      {"SFDOORS.DAT as written", "SFDOORS.DAT", {}, false, "JOHN SMITH", 38, true, false, false, "14400"},
      {"SFDOORS.DAT true in any case", "SFDOORS.DAT", {{10, " true "}}, false, "JOHN SMITH", 38, true, false,
       false, "14400"},
      {"SFDOORS.DAT no ANSI", "SFDOORS.DAT", {{10, "FALSE"}}, false, "JOHN SMITH", 38, false, false, false,
       "14400"},
      {"SFDOORS.DAT local", "SFDOORS.DAT", {{5, "0"}}, false, "JOHN SMITH", 38, true, false, true, "0"},
      // DOOR32.SYS
      {"door32.sys as written", "door32.sys", {}, false, "John Smith", 53, true, false, false, "38400"},
      {"door32.sys with ALIAS", "door32.sys", {}, true, "Johnny", 53, true, false, false, "38400"},
      {"door32.sys ASCII", "door32.sys", {{10, "0"}}, false, "John Smith", 53, false, false, false, "38400"},
      {"door32.sys RIP emulation is colour", "door32.sys", {{10, "3"}}, false, "John Smith", 53, true, false,
       false, "38400"},
      {"door32.sys local", "door32.sys", {{1, "0"}}, false, "John Smith", 53, true, false, true, "38400"},
  };
  for (const auto& c : cases) {
    // Each case runs on both line ends, so a stray CR would show up as a wrong field.
    for (bool crlf : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : " (LF)"));
      std::string text = FixtureText(c.fixture);
      if (!crlf) text = WithoutCr(text);
      // The layout comes from the sample's name, so the lower-case door32.sys also exercises the
      // upper-casing on the way.
      const DropFileInfo d = ParseDropFile(DropLayoutForName(c.fixture), LinesOf(text, c), c.alias);
      EXPECT_EQ(d.callerName, c.name);
      EXPECT_EQ(d.minutesLeft, c.minutes);
      EXPECT_EQ(d.colour, c.colour);
      EXPECT_EQ(d.ripGraphics, c.rip);
      EXPECT_EQ(d.local, c.local);
      EXPECT_EQ(d.connectRate, c.rate);
    }
  }
}

TEST(ParseDropFile, Door32CommTypeAndHandle) {
  const std::vector<std::string> lines = SplitTextLines(FixtureText("door32.sys"), kMaxDropFileLines).lines;
  const DropFileInfo d = ParseDropFile(DropLayout::Door32, lines, false);
  EXPECT_EQ(d.commType, 2);
  EXPECT_EQ(d.handle, 5);
}

TEST(ParseDropFile, CallInfoRateCodes) {
  const char* expected[] = {"2400", "300", "1200", "9600", "19200", "LOCAL", "38400", "57400"};
  // The code is the index into the table, so the order of the entries matters. The two checks
  // after the loop take the values just outside the range.
  for (int code = 0; code < 8; ++code) EXPECT_EQ(CallInfoRate(code), expected[code]);
  EXPECT_EQ(CallInfoRate(-1), "");
  EXPECT_EQ(CallInfoRate(8), "");
}

TEST(ParseDropFile, MissingLinesReadAsEmpty) {
  // A DOOR.SYS cut after line 31, as some packages write it: no alias line at all.
  std::vector<std::string> lines = SplitTextLines(FixtureText("DOOR.SYS"), kMaxDropFileLines).lines;
  lines.resize(31);
  EXPECT_EQ(ParseDropFile(DropLayout::DoorSys, lines, true).callerName, "John Smith");
  // With no lines at all, the text comparisons fail and the numbers read as 0, so colour and local
  // stay false. The rate is the exception, as code 0 has a text of its own.
  const DropFileInfo empty = ParseDropFile(DropLayout::CallInfo, {}, false);
  EXPECT_EQ(empty.callerName, "");
  EXPECT_EQ(empty.minutesLeft, 0);
  EXPECT_FALSE(empty.colour);
  EXPECT_FALSE(empty.local);
  EXPECT_EQ(empty.connectRate, "2400");  // an empty code line reads as code 0
}

TEST(ParseDropFile, AFileCutBeforeALineItReadsIsIncomplete) {
  // The lines that end a layout's reading: one line fewer and the file is incomplete (an
  // SFDOORS.DAT of two lines once read as a local caller).
  const struct {
    const char* name;
    DropLayout layout;
    size_t lastRead;
  } cases[] = {{"DOOR.SYS", DropLayout::DoorSys, 20},     {"CALLINFO.BBS", DropLayout::CallInfo, 28},
               {"SFDOORS.DAT", DropLayout::SfDoors, 10},  {"CHAIN.TXT", DropLayout::ChainTxt, 20},
               {"DORINFO1.DEF", DropLayout::DorInfo, 12}, {"door32.sys", DropLayout::Door32, 10}};
  // Each file is tried whole, cut to exactly the last needed line, one line shorter, and empty.
  // For DOOR.SYS that is 52, 20, 19 and 0 lines, and the flag must change between 20 and 19. The
  // whole and empty files run with ALIAS on, which must not alter the result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesNeeded(c.layout), c.lastRead);
    std::vector<std::string> lines = SplitTextLines(FixtureText(c.name), kMaxDropFileLines).lines;
    EXPECT_TRUE(ParseDropFile(c.layout, lines, true).complete);
    lines.resize(c.lastRead);
    EXPECT_TRUE(ParseDropFile(c.layout, lines, false).complete);
    lines.resize(c.lastRead - 1);
    EXPECT_FALSE(ParseDropFile(c.layout, lines, false).complete);
    EXPECT_FALSE(ParseDropFile(c.layout, {}, true).complete);
  }
  // A line that is there and holds the local marker is still a local caller.
  std::vector<std::string> sf = SplitTextLines(FixtureText("SFDOORS.DAT"), kMaxDropFileLines).lines;
  sf[4] = "0";
  EXPECT_TRUE(ParseDropFile(DropLayout::SfDoors, sf, false).local);
}

TEST(ParseDropFile, TruncatedAtEveryLength) {
  for (const auto& f : kFixtures) {
    const std::string text = FixtureText(f.name);
    // Runs from the empty text to the whole one, both included, so cuts also fall inside a number
    // or between CR and LF.
    for (size_t n = 0; n <= text.size(); ++n) {
      const std::vector<std::string> lines = SplitTextLines(text.substr(0, n), kMaxDropFileLines).lines;
      // Every layout reads every sample, not just its own, so number fields also meet names and
      // other words. Unknown is left out, as it reads no lines.
      for (DropLayout layout : {DropLayout::DoorSys, DropLayout::CallInfo, DropLayout::SfDoors,
                                DropLayout::ChainTxt, DropLayout::DorInfo, DropLayout::Door32}) {
        for (bool alias : {false, true}) {
          const DropFileInfo d = ParseDropFile(layout, lines, alias);
          // ASSERT ends the test at the first failure; otherwise one fault could print a message
          // for each cut, layout and alias setting. The message names the sample and the cut
          // length, which is enough to repeat the case.
          ASSERT_GE(d.minutesLeft, 0) << f.name << " cut at " << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kv
