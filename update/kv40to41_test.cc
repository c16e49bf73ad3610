/*
 * Checks the conversion of an 88-byte record into a 90-byte one from three sides: the pure record
 * function, the whole run inside the test process, and the built program started through a shell.
 * Input is put together by hand from padded text and little-endian numbers, so the old layout is
 * spelled out here independently of the record class. Runs inside the process get file paths in a
 * temporary directory and string streams in place of the terminal. The checks then compare exit
 * status, messages and the bytes of the files left behind, because a refused run must leave the
 * champion file as it was.
 */
#include "update/kv40to41.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "records/champion_record.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/file_bytes.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

using TempDir = ScopedTempDir;

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the converter opens it. Empty bytes still create a file, which the length 0 case needs.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The result has exactly width characters: "No Champ" at width 30 gains 22 spaces, and longer text
// would be cut.
std::string Padded(const std::string& text, size_t width) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

// Lowest byte first: 0x0102030405060708 gives 08 07 06 05 04 03 02 01. Shifting the unsigned value
// keeps the sign of a negative score out of the shift.
std::string Le64(int64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
  return out;
}

// The braces make a string of exactly two characters even when both are zero; -2 gives FE FF.
std::string Le16(int16_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((static_cast<uint16_t>(v) >> 8) & 0xff)};
}

// A version 4.0 champion record, built from its layout.
std::string OldRecord(const std::string& monthName, int64_t monthRaw, const std::string& date,
                      const std::string& allTimeName, int64_t allTimeRaw, int16_t checkDay) {
  // 30 + 8 + 10 + 30 + 8 + 2 = 88. The date is the one text not padded, so callers must pass
  // exactly ten characters.
  std::string r = Padded(monthName, 30) + Le64(monthRaw) + date + Padded(allTimeName, 30) + Le64(allTimeRaw) +
                  Le16(checkDay);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_EQ(r.size(), kOldChampionSize);
  return r;
}

const char kBanner[] = "Kestovan Poker v4.0 to 4.1 update utility.\n\n";

struct RunResult {
  int status;
  std::string output;
  std::string errors;  // what went to standard error
};

// With clearScreen false the output starts directly with kBanner. Calling this again on the same
// directory continues from the files the previous run left.
RunResult RunIn(const TempDir& dir) {
  std::ostringstream out, err;
  UpdateFiles files{dir.File("KESTOVAN.CHP"), dir.File("KESTOVAN.OLD"), dir.File("KESTOVAN.ERR")};
  int status = RunUpdate(out, files, false, &err);
  return {status, out.str(), err.str()};
}

TEST(Kv40To41, ConvertsTheExampleRecord) {
  TempDir dir;
  const std::string old = OldRecord("No Champ", 0, "05-01-1993", "Nobody", 0, 7);
  WriteFile(dir.File("KESTOVAN.CHP"), old);

  RunResult run = RunIn(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, std::string(kBanner) +
                            "Renaming KESTOVAN.CHP to KESTOVAN.OLD\n\n"
                            "Updating KESTOVAN.CHP v4.0 to v4.1\n\n"
                            "File conversion complete...\n");

  EXPECT_EQ(FileBytes(dir.File("KESTOVAN.OLD")), old);
  const std::string converted = FileBytes(dir.File("KESTOVAN.CHP"));
  // Fatal, because the substr calls below throw past the end of a shorter string and Decode reads
  // through a bare pointer.
  ASSERT_EQ(converted.size(), 90u);
  EXPECT_EQ(converted.substr(0, 30), Padded("No Champ", 30));
  EXPECT_EQ(converted.substr(30, 8), Le64(0));
  EXPECT_EQ(converted.substr(38, 10), "05-01-1993");
  // The inserted pair sits at 48, so the all-time name moves from 48 to 50, its score from 78 to
  // 80 and the check day from 86 to 88.
  EXPECT_EQ(converted.substr(48, 2), Le16(0));
  EXPECT_EQ(converted.substr(50, 30), Padded("Nobody", 30));
  EXPECT_EQ(converted.substr(80, 8), Le64(0));
  EXPECT_EQ(converted.substr(88, 2), Le16(7));

  // The offsets written out above and the record class's own decoder must agree on the same bytes.
  ChampionRecord r = ChampionRecord::Decode(reinterpret_cast<const uint8_t*>(converted.data()));
  EXPECT_EQ(r.gameMonthDate, "05-01-1993");
  EXPECT_EQ(r.reserved, 0);
  EXPECT_EQ(r.lastCheckDay, 7);
}

TEST(Kv40To41, MovesEveryByteOfTheFields) {
  // Distinct bytes everywhere, scores with all eight bytes in use and a negative check day:
  // each field must land whole at its new place.
  std::string old = OldRecord("TOP \x8e\x99 PLAYER", 0x0102030405060708, "12-31-1999", "ALL TIME \xe1",
                              -0x0a0b0c0d0e0f1011, -2);
  auto out = ConvertChampionRecord(reinterpret_cast<const uint8_t*>(old.data()));
  std::string got(out.begin(), out.end());
  EXPECT_EQ(got.substr(0, 48), old.substr(0, 48));
  EXPECT_EQ(got.substr(48, 2), std::string(2, '\0'));
  // 48 bytes in place, 2 inserted and 40 moved up account for all 90.
  EXPECT_EQ(got.substr(50, 40), old.substr(48, 40));

  ChampionRecord r = ChampionRecord::Decode(out.data());
  EXPECT_EQ(r.monthChampScore.raw, 0x0102030405060708);
  EXPECT_EQ(r.allTimeScore.raw, -0x0a0b0c0d0e0f1011);
  EXPECT_EQ(r.lastCheckDay, -2);
}

TEST(Kv40To41, WithoutAChampionFileCreatesNothing) {
  TempDir dir;
  RunResult run = RunIn(dir);
  EXPECT_EQ(run.status, 1);
  // The existence check stops the run before the file is read, so the "Nothing was changed." line
  // of the later refusals does not appear.
  EXPECT_EQ(run.output, std::string(kBanner) + "KESTOVAN.CHP file not found.\nProgram Aborted...\n");
  // Only the stop's line, in the error file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(dir.File("KESTOVAN.ERR")));
}

// Every stop names what failed and the file on standard error, and keeps the same line,
// dated, in KESTOVAN.ERR; a conversion that works writes neither.
TEST(Kv40To41, StopsNameTheirFileOnStandardErrorAndInTheErrorFile) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    std::string line;  // after the directory's path is put in for {}
  };
  const std::string good = OldRecord("No Champ", 0, "05-01-1993", "Nobody", 0, 7);
  const Case cases[] = {
      {"no champion file", [](const TempDir&) {}, "kv40to41: {}/KESTOVAN.CHP not found; nothing to convert"},
      {"a backup already there",
       [&](const TempDir& d) {
         // The champion file is a good one, so the backup alone can be the reason for the stop.
         WriteFile(d.File("KESTOVAN.CHP"), good);
         WriteFile(d.File("KESTOVAN.OLD"), good);
       },
       "kv40to41: {}/KESTOVAN.OLD already exists (an earlier conversion?); nothing changed"},
      {"a file too short", [&](const TempDir& d) { WriteFile(d.File("KESTOVAN.CHP"), good.substr(0, 10)); },
       "kv40to41: {}/KESTOVAN.CHP holds 10 bytes, a version 4.0 champion file holds 88; nothing changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case: the error file is appended to, so a line from an earlier case
    // would break the match below.
    TempDir dir;
    c.prepare(dir);
    RunResult run = RunIn(dir);
    std::string line = c.line;
    line.replace(line.find("{}"), 2, dir.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, line + "\n");
    const std::string err = FileBytes(dir.File("KESTOVAN.ERR"));
    ASSERT_TRUE(err.starts_with(line + " on ")) << err;
    // The clock varies, so only the shape is checked, as in " on 03-01-2026 at 14:05:09" and CR
    // LF. regex_match must cover the whole remainder, which also proves that the file holds a
    // single line.
    EXPECT_TRUE(std::regex_match(err.substr(line.size()), std::regex(R"( on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d\r\n)")))
        << err;
  }
  TempDir dir;
  WriteFile(dir.File("KESTOVAN.CHP"), good);
  RunResult run = RunIn(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_FALSE(fs::exists(dir.File("KESTOVAN.ERR")));
}

TEST(Kv40To41, SecondRunStopsAtTheBackupAndChangesNothing) {
  TempDir dir;
  const std::string old = OldRecord("JOHN DOE", 1234560000, "04-02-1993", "JANE ROE", 99990000, 2);
  WriteFile(dir.File("KESTOVAN.CHP"), old);
  ASSERT_EQ(RunIn(dir).status, 0);
  const std::string converted = FileBytes(dir.File("KESTOVAN.CHP"));

  // The champion file now has 90 bytes and would be refused for its size too, but the backup is
  // checked first and decides the message.
  RunResult second = RunIn(dir);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.output, std::string(kBanner) +
                               "KESTOVAN.OLD already exists.\n\n"
                               "Remove or Rename file and try again...\n"
                               "Program Aborting...\n");
  EXPECT_EQ(FileBytes(dir.File("KESTOVAN.CHP")), converted);
  EXPECT_EQ(FileBytes(dir.File("KESTOVAN.OLD")), old);
}

TEST(Kv40To41, ConvertsOnlyTheFirstRecord) {
  TempDir dir;
  // 176 bytes are two whole records, so the size check passes. Record "C" survives only in the
  // backup.
  const std::string old = OldRecord("A", 1, "01-01-1994", "B", 2, 3) + OldRecord("C", 4, "02-01-1994", "D", 5, 6);
  WriteFile(dir.File("KESTOVAN.CHP"), old);
  ASSERT_EQ(RunIn(dir).status, 0);
  EXPECT_EQ(FileBytes(dir.File("KESTOVAN.CHP")).size(), 90u);
  EXPECT_EQ(FileBytes(dir.File("KESTOVAN.OLD")), old);
}

// Only whole 88-byte records are a version 4.0 file: anything else (cut short, the 90 bytes
// of a file in the 4.1 layout already, a record and a bit) is refused before anything changes.
TEST(Kv40To41, AFileOfAnyOtherLengthIsRefusedAndLeftAsItWas) {
  const std::string full = OldRecord("No Champ", 0, "05-01-1993", "Nobody", 0, 7);
  std::vector<size_t> lengths;
  // Lengths 0 to 87. Zero is a multiple of 88, so the empty file is caught by the minimum size and
  // not by the remainder.
  for (size_t len = 0; len < kOldChampionSize; ++len) lengths.push_back(len);
  // 90 is left out because it has its own message, and 176 because it is valid; their neighbours
  // are here. 200000 goes past the read limit.
  for (size_t len : {89, 91, 100, 175, 177, 200000}) lengths.push_back(len);
  for (size_t len : lengths) {
    SCOPED_TRACE("length " + std::to_string(len));
    TempDir dir;
    std::string bytes = full;
    while (bytes.size() < len) bytes += full;
    // Whole records are repeated and then cut: 177 takes three copies, 264 bytes, and keeps two
    // records and one byte.
    bytes.resize(len);
    WriteFile(dir.File("KESTOVAN.CHP"), bytes);
    RunResult run = RunIn(dir);
    EXPECT_EQ(run.status, 1);
    // Above the limit the message gives the limit instead of the size. The number repeats
    // kMaxOldFileBytes, which is private to the converter, so the two must change together.
    const std::string held = len > 65536 ? "more than 65536 bytes" : std::to_string(len) + " bytes";
    EXPECT_EQ(run.output, std::string(kBanner) + "KESTOVAN.CHP holds " + held +
                              ": a version 4.0 KESTOVAN.CHP holds 88.\n"
                              "Nothing was changed.\n"
                              "Program Aborted...\n");
    EXPECT_EQ(FileBytes(dir.File("KESTOVAN.CHP")), bytes);
    EXPECT_FALSE(fs::exists(dir.File("KESTOVAN.OLD")));
  }
}

// The file every visit of this version writes (90 bytes) is said to be converted already:
// converting it again would move its fields by two bytes.
TEST(Kv40To41, AFileInTheNewLayoutIsRefusedAsConvertedAlready) {
  TempDir dir;
  ChampionRecord c;
  c.monthChampName = "JOHN DOE";
  c.gameMonthDate = "03-01-2026";
  c.allTimeName = "MARY JONES";
  c.allTimeScore.raw = 1234560000;
  c.lastCheckDay = 14;
  const auto encoded = c.Encode();
  const std::string bytes(encoded.begin(), encoded.end());
  WriteFile(dir.File("KESTOVAN.CHP"), bytes);
  RunResult run = RunIn(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, std::string(kBanner) +
                            "KESTOVAN.CHP holds 90 bytes: it is in the version 4.1 layout already.\n"
                            "Nothing was changed.\n"
                            "Program Aborted...\n");
  // The screen shows the bare file name, while the error line carries the full path.
  EXPECT_EQ(run.errors, "kv40to41: " + dir.File("KESTOVAN.CHP") +
                            " holds 90 bytes, the version 4.1 layout: it is converted already; nothing changed\n");
  EXPECT_EQ(FileBytes(dir.File("KESTOVAN.CHP")), bytes);
  EXPECT_FALSE(fs::exists(dir.File("KESTOVAN.OLD")));
}

// A FIFO, a folder or a device at the name is refused without waiting on it, naming it.
TEST(Kv40To41, AnythingButAPlainFileIsRefusedWithoutWaiting) {
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a
  // converter that simply read the name would hang here. The device is reached through a link,
  // which the reader follows.
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* says;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, ": a FIFO, not a plain file"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, ": a directory, not a plain file"},
      {"a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, ": a device, not a plain file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir.File("KESTOVAN.CHP"));
    RunResult run = RunIn(dir);
    EXPECT_EQ(run.status, 1);
    // Here the screen text has the full path too, since the reader's own error is shown unchanged.
    EXPECT_EQ(run.output, std::string(kBanner) + dir.File("KESTOVAN.CHP") + c.says +
                              "\nNothing was changed.\nProgram Aborted...\n");
    EXPECT_EQ(run.errors, "kv40to41: " + dir.File("KESTOVAN.CHP") + c.says + "; nothing changed\n");
    EXPECT_FALSE(fs::exists(dir.File("KESTOVAN.OLD")));
  }
}

TEST(Kv40To41, AFailedRenameLeavesTheChampionFile) {
  TempDir dir;
  const std::string old = OldRecord("No Champ", 0, "05-01-1993", "Nobody", 0, 7);
  WriteFile(dir.File("KESTOVAN.CHP"), old);
  std::ostringstream out;
  // The backup's folder does not exist, so the backup counts as absent and the run gets as far as
  // the rename, which then fails.
  UpdateFiles files{dir.File("KESTOVAN.CHP"), dir.File("missing-dir/KESTOVAN.OLD"), dir.File("KESTOVAN.ERR")};
  EXPECT_EQ(RunUpdate(out, files, false), 1);
  // Only the start is compared, because the system's error text follows it.
  EXPECT_NE(out.str().find("Error renaming KESTOVAN.CHP to KESTOVAN.OLD: "), std::string::npos) << out.str();
  EXPECT_TRUE(out.str().ends_with("Program Aborted...\n"));
  EXPECT_EQ(FileBytes(dir.File("KESTOVAN.CHP")), old);
}

TEST(Kv40To41, ClearsTheScreenOnlyWhenAsked) {
  TempDir dir;
  std::ostringstream out;
  // There is no champion file and the status is ignored: the screen is cleared before the first
  // check, so a stopped run shows it as well.
  RunUpdate(out, {dir.File("KESTOVAN.CHP"), dir.File("KESTOVAN.OLD"), dir.File("KESTOVAN.ERR")}, true);
  EXPECT_TRUE(out.str().starts_with(std::string("\x1b[0m\x1b[2J\x1b[H") + kBanner)) << out.str();
}

// The program itself, in its own directory, with its output on a pipe: just the lines.
TEST(Kv40To41, ProgramConvertsInTheCurrentDirectory) {
  // The environment variable takes precedence over the directory compiled in.
  const char* bin = std::getenv("KV_BINARY_DIR");
  std::string program = std::string(bin ? bin : KV_BINARY_DIR) + "/kv40to41";
  if (!fs::exists(program)) GTEST_SKIP() << "no " << program;
  TempDir dir;
  WriteFile(dir.File("KESTOVAN.CHP"), OldRecord("No Champ", 0, "05-01-1993", "Nobody", 0, 7));
  // The program uses bare file names, so it has to start inside the directory. Its own path is
  // resolved after the cd and must therefore be absolute.
  std::string command = "cd '" + dir.Path().string() + "' && '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  // The output has been read to its end, so the child cannot be stuck on a full pipe. pclose waits
  // for it and returns a wait status, from which WEXITSTATUS takes the exit code.
  int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output, std::string(kBanner) +
                        "Renaming KESTOVAN.CHP to KESTOVAN.OLD\n\n"
                        "Updating KESTOVAN.CHP v4.0 to v4.1\n\n"
                        "File conversion complete...\n");
  EXPECT_EQ(FileBytes(dir.File("KESTOVAN.CHP")).size(), 90u);
}

}  // namespace
}  // namespace kv
