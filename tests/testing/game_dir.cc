/*
 * Builds a throwaway BBS installation for one test and reads back what the program left in it. The
 * constructor makes a fresh root with game, drop-file and bulletin directories and, unless told
 * not to, copies the game's data files in. Tests then write a configuration and a drop file, whose
 * lines come from builders that each turn the same Caller into one format. After a run the score
 * and champion files are decoded from fixed-width little-endian records; the encoders write the
 * same layout, so a test can also plant records beforehand. The destructor removes the tree.
 */
#include "tests/testing/game_dir.h"

#include <cstdlib>
#include "platform/testing/file_bytes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <stdexcept>

#ifndef KV_BINARY_DIR
// Used only when the build defines no path; being relative, it depends on the directory the tests
// start in.
#define KV_BINARY_DIR "build"
#endif
#ifndef KV_SOURCE_DIR
#define KV_SOURCE_DIR "."
#endif

namespace kv::e2e {
namespace {

std::string Upper(std::string s) {
  // The cast to unsigned char matters: code page 437 letters above 127 are negative where char is
  // signed, and toupper is undefined for those.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Gives exactly width bytes: longer text is cut and shorter text gets trailing blanks, so "Ann" at
// width 30 is followed by 27 blanks. The record encoders rely on this exact length.
std::string Padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Strips trailing blanks only; leading and inner ones stay. A field of nothing but blanks gives an
// empty string.
std::string Unpadded(std::string_view field) {
  size_t end = field.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(field.substr(0, end + 1));
}

int64_t LoadLe(std::string_view b, size_t at, size_t n) {
  uint64_t v = 0;
  // Lowest byte first. The step through uint8_t keeps a byte such as 0x80 from being sign-extended
  // and setting all the higher bits.
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  // Two-byte fields are signed: FF FF loads as 65535 and becomes -1 here. Eight-byte fields
  // already fill the whole value and need only the final cast.
  if (n == 2) return static_cast<int16_t>(v);
  return static_cast<int64_t>(v);
}

// The reverse of LoadLe. Only the low n bytes are kept, so -2 in two bytes is stored as FE FF, but
// 70000 would come back as 4464. The string must already reach to at + n.
void StoreLe(std::string& b, size_t at, size_t n, int64_t value) {
  auto v = static_cast<uint64_t>(value);
  for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The connect-rate codes of CALLINFO.BBS line 2.
std::string CallinfoRateCode(const Caller& c) {
  // Comes before the table because a local caller gets this code whatever connectRate holds.
  if (c.local) return "5";
  static const std::pair<const char*, const char*> kCodes[] = {
      {"2400", "0"}, {"300", "1"}, {"1200", "2"}, {"9600", "3"},
      {"19200", "4"}, {"38400", "6"}, {"57400", "7"}};
  for (auto [rate, code] : kCodes) {
    if (c.connectRate == rate) return code;
  }
  // A rate missing from the table, such as "115200", gets the same code as 9600.
  return "3";
}

// Names the temporary directory after the running test, so that a kept one can be recognised.
// Outside a test there is no test info and the label is "harness".
std::string TestLabel() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string label = info ? std::string(info->test_suite_name()) + "." + info->name() : "harness";
  for (char& c : label) {
    // Parameterised tests have slashes in their names, which would act as path separators:
    // "Suite/Game.Plays/0" becomes "Suite_Game.Plays_0".
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
  }
  // Cutting may give two tests the same label; the random suffix from mkdtemp still keeps their
  // directories apart.
  return label.substr(0, 48);
}

}  // namespace

std::vector<std::string> Config::Lines() const {
  return {comPort, multiNode, bbsName, sysopName, dropFileName, dropFilePath, log,
          asciiBulletin, ansiBulletin, bbsSoftware, comment, handsPerDay, extraDays, aheadStartDay};
}

void SetLine(std::vector<std::string>& lines, int n, std::string text) {
  // Checked before the casts below, where zero or a negative number would turn into a huge index.
  if (n < 1) throw std::invalid_argument("line numbers count from 1");
  if (lines.size() < static_cast<size_t>(n)) lines.resize(n);
  lines[n - 1] = std::move(text);
}

std::vector<std::string> DoorSysLines(const Caller& c) {
  const std::string minutes = std::to_string(c.minutesLeft);
  return {
      c.local ? "COM0:" : "COM1:",            // 1 com port
      c.local ? "0" : c.connectRate,          // 2 connect rate
      "8",                                    // 3 data bits
      std::to_string(c.node),                 // 4 node
      c.local ? "0" : "115200",               // 5 DTE rate
      "Y", "N", "Y", "Y",                     // 6-9 screen, printer, page bell, caller alarm
      c.FullName(),                           // 10 caller's name
      c.city,                                 // 11 calling from
      c.phone, c.phone,                       // 12-13 home and data phone
      "TRUMPS",                               // 14 password
      std::to_string(c.securityLevel),        // 15 security level
      "112",                                  // 16 times on
      "03/14/26",                             // 17 last call date
      std::to_string(c.minutesLeft * 60),     // 18 seconds left
      minutes,                                // 19 minutes left
      c.ansi ? "GR" : "NG",                   // 20 graphics
      "24", "N",                              // 21-22 page length, expert
      "1,2,3,4,5,6,7",                        // 23 conferences
      "1",                                    // 24 conference exited from
      "12/31/99",                             // 25 expiry date
      std::to_string(c.userNumber),           // 26 user record number
      "Z",                                    // 27 default protocol
      "3", "17", "0", "9999",                 // 28-31 uploads, downloads, K today, K limit
      "01/01/70",                             // 32 birth date
      "/opt/bbs/data/", "/opt/bbs/gen/",      // 33-34 directories
      "Sam Sysop",                            // 35 sysop's name
      c.alias,                                // 36 alias
      "00:00",                                // 37 event time
      "Y", "N", "Y",                          // 38-40 error correcting, ANSI in NG, locking
      "7", "0",                               // 41-42 default colour, time credits
      "03/14/26", "14:05", "20:31",           // 43-45 scan date, this call, last call
      "9999", "0", "256", "1024",             // 46-49 file limits and totals
      "Likes cards",                          // 50 comment
      "0", "12",                              // 51-52 doors opened, messages left
  };
}

// Both the sysop's and the caller's names are split over two lines, first name then last. The
// caller's is upper-cased but the city is left as given, unlike in CallinfoLines.
std::vector<std::string> DorinfoLines(const Caller& c) {
  return {
      "The Kestovan Test BBS", "Sam", "Sysop",
      c.local ? "COM0" : "COM1",
      (c.local ? std::string("0") : c.connectRate) + " BAUD,N,8,1",
      "0",
      Upper(c.firstName), Upper(c.lastName),
      c.city,
      c.ansi ? "1" : "0",
      std::to_string(c.securityLevel),
      std::to_string(c.minutesLeft),
      "-1",
  };
}

std::vector<std::string> ChainTxtLines(const Caller& c) {
  return {
      std::to_string(c.userNumber),  // 1 user number
      c.alias,                       // 2 alias
      c.FullName(),                  // 3 real name
      "",                            // 4 callsign
      "34", "M", "1250.00",          // 5-7 age, gender, gold
      "03/14/26",                    // 8 last login
      "80", "25",                    // 9-10 columns, rows
      std::to_string(c.securityLevel),
      "0", "0",                      // 12-13 co-sysop, sysop
      c.ansi ? "1" : "0",            // 14 ANSI
      c.local ? "0" : "1",           // 15 remote
      std::to_string(c.minutesLeft * 60),  // 16 seconds left
      "/opt/bbs/gfiles/", "/opt/bbs/data/", "SYSOP.LOG",
      c.local ? "KB" : c.connectRate,      // 20
      c.local ? "0" : "1",                 // 21 com port
      "The Kestovan Test BBS", "Sam Sysop",
      "50700", "120",                // 24-25 logon time, seconds on
      "512", "3", "2048", "17",      // 26-29
      "8N1",                         // 30
      "0",                           // 31
  };
}

std::vector<std::string> CallinfoLines(const Caller& c) {
  return {
      Upper(c.FullName()),            // 1
      CallinfoRateCode(c),            // 2
      Upper(c.city),                  // 3
      std::to_string(c.securityLevel),
      std::to_string(c.minutesLeft),  // 5
      c.ansi ? "COLOR" : "MONO",      // 6
      "TRUMPS",                       // 7 password
      std::to_string(c.userNumber),   // 8
      "12",                           // 9 time on
      "14:05",                        // 10
      "14:05 03/15/26",               // 11
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ",   // 12 conferences
      "0", "0", "999", "999",         // 13-16
      c.phone,                        // 17
      "03/14/26 20:31",               // 18
      "EXPERT", "Zmodem",             // 19-20
      "03/14/26",                     // 21
      "112", "24", "1234",            // 22-24
      "3", "17",                      // 25-26
      "8  { Databits }",              // 27
      c.local ? "LOCAL" : "REMOTE",   // 28
      c.local ? "COM0" : "COM1",      // 29
      "01/01/70",                     // 30
      c.local ? "0" : c.connectRate,  // 31
      "FALSE",                        // 32
      "Normal Connection",            // 33
      "03/15/26 14:05",               // 34
      std::to_string(c.node),         // 35
      "1",                            // 36 door number
  };
}

std::vector<std::string> SfdoorsLines(const Caller& c) {
  return {
      std::to_string(c.userNumber),  // 1
      c.FullName(),                  // 2
      "TRUMPS",                      // 3
      c.firstName,                   // 4
      c.local ? "0" : c.connectRate, // 5
      c.local ? "0" : "1",           // 6 com port
      std::to_string(c.minutesLeft), // 7
      "50700",                       // 8 seconds after midnight at door entry
      "/opt/bbs/",                   // 9
      c.ansi ? "TRUE" : "FALSE",     // 10
      std::to_string(c.securityLevel),
      "3", "17",                     // 12-13
      "90",                          // 14 minutes allowed
      "50400", "0",                  // 15-16
      "FALSE", "FALSE", "FALSE", "0", "0",  // 17-21
      "1", "1",                      // 22-23
      std::to_string(c.node),        // 24
      "50", "0", "10240", "0", "0", "0",  // 25-30
      c.phone,                       // 31
      c.city,                        // 32
  };
}

// commType and handle are written as given and not checked against c.local, which changes only the
// rate line. For a socket door the handle must be the descriptor the child inherits,
// DoorProcess::kSocketFd.
std::vector<std::string> Door32Lines(const Caller& c, int commType, int handle) {
  return {
      std::to_string(commType),
      std::to_string(handle),
      c.local ? "0" : c.connectRate,
      "Mystic BBS 1.12 A48",
      std::to_string(c.userNumber),
      c.FullName(),
      c.alias,
      std::to_string(c.securityLevel),
      std::to_string(c.minutesLeft),
      c.ansi ? "1" : "0",
      std::to_string(c.node),
  };
}

DatRecord DatRecord::Decode(std::string_view b) {
  // LoadLe indexes without a bounds check, so short input has to stop here. Longer input is
  // accepted and the bytes after the first record are ignored.
  if (b.size() < kSize) throw std::invalid_argument("a KESTOVAN.DAT record has 87 bytes");
  DatRecord r;
  r.name = Unpadded(b.substr(0, 30));
  r.scoreRaw = LoadLe(b, 30, 8);
  r.daysPlayed = static_cast<int16_t>(LoadLe(b, 38, 2));
  r.handsLeft = static_cast<int16_t>(LoadLe(b, 40, 2));
  r.handsPlayed = static_cast<int16_t>(LoadLe(b, 42, 2));
  r.extraDaysToday = static_cast<int16_t>(LoadLe(b, 44, 2));
  // The date and the day marks keep their full width, trailing blanks included, so positions in
  // them stay meaningful; only the name is trimmed.
  r.lastPlayed = std::string(b.substr(46, 10));
  r.dayMarks = std::string(b.substr(56, 31));
  return r;
}

std::string DatRecord::Encode() const {
  // Starting at full size lets each field be overwritten in place. Every replace swaps a range for
  // text of equal length; an unpadded "Ann" would shorten the string by 27 bytes and shift all
  // later fields.
  std::string b(kSize, ' ');
  b.replace(0, 30, Padded(name, 30));
  StoreLe(b, 30, 8, scoreRaw);
  StoreLe(b, 38, 2, daysPlayed);
  StoreLe(b, 40, 2, handsLeft);
  StoreLe(b, 42, 2, handsPlayed);
  StoreLe(b, 44, 2, extraDaysToday);
  b.replace(46, 10, Padded(lastPlayed, 10));
  b.replace(56, 31, Padded(dayMarks, 31));
  return b;
}

// Same conventions as DatRecord::Decode: names are trimmed, the date keeps its ten characters, and
// the two-byte numbers are signed. The last field, at 88, ends the 90 bytes.
ChpRecord ChpRecord::Decode(std::string_view b) {
  if (b.size() < kSize) throw std::invalid_argument("a KESTOVAN.CHP record has 90 bytes");
  ChpRecord r;
  r.monthChampName = Unpadded(b.substr(0, 30));
  r.monthChampScoreRaw = LoadLe(b, 30, 8);
  r.gameMonthDate = std::string(b.substr(38, 10));
  r.reserved = static_cast<int16_t>(LoadLe(b, 48, 2));
  r.allTimeName = Unpadded(b.substr(50, 30));
  r.allTimeScoreRaw = LoadLe(b, 80, 8);
  r.lastCheckDay = static_cast<int16_t>(LoadLe(b, 88, 2));
  return r;
}

std::string ChpRecord::Encode() const {
  std::string b(kSize, ' ');
  b.replace(0, 30, Padded(monthChampName, 30));
  StoreLe(b, 30, 8, monthChampScoreRaw);
  b.replace(38, 10, Padded(gameMonthDate, 10));
  StoreLe(b, 48, 2, reserved);
  b.replace(50, 30, Padded(allTimeName, 30));
  StoreLe(b, 80, 8, allTimeScoreRaw);
  StoreLe(b, 88, 2, lastCheckDay);
  return b;
}

// The environment variable wins over the path compiled in, and an empty one counts as unset. It is
// read on every call, so a change during the run takes effect.
fs::path BinaryDir() {
  const char* env = getenv("KV_BINARY_DIR");
  return env && *env ? fs::path(env) : fs::path(KV_BINARY_DIR);
}

fs::path SourceDir() {
  const char* env = getenv("KV_SOURCE_DIR");
  return env && *env ? fs::path(env) : fs::path(KV_SOURCE_DIR);
}

// Accepts LF and CR LF endings, even mixed. A final newline does not add an empty line, but blank
// lines inside the text are kept: "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    // The test end > start keeps an empty line from looking at the byte before it, which for the
    // first line would lie outside the text. Just one carriage return is dropped.
    size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(text.substr(start, cut - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

GameDir::GameDir(Install install) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = (tmp && *tmp ? fs::path(tmp) : fs::path("/tmp")) / ("kv-e2e-" + TestLabel() + "-XXXXXX");
  // mkdtemp writes the chosen name over the six X's, so it needs a writable, null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + strerror(errno));
  root_ = fs::path(buf.data());
  game_ = root_ / "game";
  drop_ = root_ / "bbs" / "node1";
  bulletins_ = root_ / "bbs" / "bulletins";
  fs::create_directories(game_);
  fs::create_directories(drop_);
  fs::create_directories(bulletins_);
  // The directories exist even without an installation; only the copying of game files is skipped.
  if (install == Install::No) return;
  // The screen library is compiled into the build; the text files may be copied there too.
  const fs::path bin = BinaryDir(), data = SourceDir() / "data";
  for (const char* name : {"KESTOVAN.SLB", "KESTOVAN.HPS", "KESTOVAN.ANS", "KESTOVAN.ASC"}) {
    // The build directory is tried first and the first file found wins. A name found in neither
    // place is passed over without an error and is missing from installed_.
    for (const fs::path& from : {bin / name, data / name}) {
      std::error_code ec;
      if (fs::is_regular_file(from, ec)) {
        fs::copy_file(from, game_ / name, fs::copy_options::overwrite_existing);
        installed_.emplace_back(name);
        break;
      }
    }
  }
}

// A DoorProcess holds a reference to its GameDir, so the directory must be declared before the
// door and thus destroyed after it.
GameDir::~GameDir() {
  const bool failed = ::testing::Test::HasFailure();
  const char* keep = getenv("KV_E2E_KEEP");
  // Keeping the tree takes both a failed test and KV_E2E_KEEP set to something other than empty or
  // "0"; passing tests clean up regardless.
  if (failed && keep && *keep && std::string(keep) != "0") {
    std::cerr << "game directory kept at " << root_ << "\n";
    return;
  }
  std::error_code ec;
  // The error code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ec);
}

Config GameDir::DefaultConfig() const {
  Config cfg;
  // Drop path and bulletins point into this test's own tree; the remaining settings keep Config's
  // defaults. The bulletin files are only named here, not created.
  cfg.dropFilePath = drop_.string() + "/";
  cfg.asciiBulletin = (bulletins_ / "KVPOKER.ASC").string();
  cfg.ansiBulletin = (bulletins_ / "KVPOKER.ANS").string();
  return cfg;
}

void GameDir::WriteConfig(const Config& cfg) { WriteConfigLines(cfg.Lines()); }

void GameDir::WriteConfigLines(const std::vector<std::string>& lines, std::string_view eol) {
  std::string text;
  for (const auto& line : lines) text += line + std::string(eol);
  // Remembered because SplitLines discards the endings, and SetConfigLine needs them to rewrite
  // the file in the same style.
  configEol_ = std::string(eol);
  WriteFile("KESTOVAN.CFG", text);
}

// Rewrites the whole file to change one line, so the configuration should have been written first.
// Numbers count from 1 and may lie past the end, as in SetLine.
void GameDir::SetConfigLine(int n, std::string_view text) {
  std::vector<std::string> lines = ReadConfigLines();
  SetLine(lines, n, std::string(text));
  std::string eol = configEol_;
  WriteConfigLines(lines, eol);
}

std::vector<std::string> GameDir::ReadConfigLines() const { return SplitLines(ReadFile("KESTOVAN.CFG")); }

void GameDir::WriteDropFile(std::string_view name, const std::vector<std::string>& lines,
                            std::string_view eol, const fs::path& dir) {
  std::string text;
  for (const auto& line : lines) text += line + std::string(eol);
  // An empty dir means the node's own drop directory.
  WriteFile((dir.empty() ? drop_ : dir) / name, text);
}

void GameDir::WriteFile(const fs::path& name, std::string_view bytes) {
  fs::path path = Resolve(name);
  // Throwing stops the test at the write, before it can go on with a missing or outdated file.
  if (!WriteFileBytes(path, bytes)) throw std::runtime_error("cannot write " + path.string());
}

std::string GameDir::ReadFile(const fs::path& name) const { return FileBytes(Resolve(name)); }

bool GameDir::Exists(const fs::path& name) const {
  std::error_code ec;
  // An error while looking counts as not existing.
  return fs::exists(Resolve(name), ec);
}

std::vector<DatRecord> GameDir::ReadDat() const {
  std::string bytes = ReadFile("KESTOVAN.DAT");
  std::vector<DatRecord> records;
  // A partial record at the end is ignored: 200 bytes give the records at 0 and 87, since a third
  // would need 261. Use DatSize to notice such a remainder.
  for (size_t at = 0; at + DatRecord::kSize <= bytes.size(); at += DatRecord::kSize) {
    records.push_back(DatRecord::Decode(std::string_view(bytes).substr(at, DatRecord::kSize)));
  }
  return records;
}

void GameDir::WriteDat(const std::vector<DatRecord>& records) {
  std::string bytes;
  for (const auto& r : records) bytes += r.Encode();
  WriteFile("KESTOVAN.DAT", bytes);
}

uintmax_t GameDir::DatSize() const {
  std::error_code ec;
  uintmax_t size = fs::file_size(File("KESTOVAN.DAT"), ec);
  // On an error file_size returns the largest possible value, so it is replaced by 0. A missing
  // file therefore looks like an empty one; Exists tells them apart.
  return ec ? 0 : size;
}

std::optional<ChpRecord> GameDir::ReadChp() const {
  std::string bytes = ReadFile("KESTOVAN.CHP");
  // A missing or short champion file is an expected state for a test to ask about, so it gives no
  // value, where Decode would throw.
  if (bytes.size() < ChpRecord::kSize) return std::nullopt;
  return ChpRecord::Decode(bytes);
}

void GameDir::WriteChp(const ChpRecord& record) { WriteFile("KESTOVAN.CHP", record.Encode()); }

std::vector<std::string> GameDir::ReadLogLines() const { return SplitLines(ReadLog()); }

// Drops the notes about missing confinement only when KV_UNCONFINABLE is set and not empty;
// otherwise the text comes back unchanged and an unexpected note stays visible to the test.
std::string WithoutUnconfinedNotes(std::string text) {
  const char* why = std::getenv("KV_UNCONFINABLE");
  if (!why || !*why) return text;
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // The newline belongs to its line, so a dropped note leaves no blank line behind and a last
    // line without a newline is kept as it was.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + at, end - at);
    if (line.find("not confined to its folders: ") == std::string_view::npos) out.append(line);
    at = end;
  }
  return out;
}

}  // namespace kv::e2e
