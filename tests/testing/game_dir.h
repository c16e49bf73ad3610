// A game directory of its own for one test: the installation files, a KESTOVAN.CFG, drop
// files as BBS packages write them, and readers for what the program leaves behind.
//
// Layout under a fresh temporary root (removed at the end unless KV_E2E_KEEP is set and
// the test failed):
//   <root>/game/            the game directory, the program's current directory
//   <root>/bbs/node1/       where the drop file goes (configuration line 6)
//   <root>/bbs/bulletins/   the two bulletins (configuration lines 8 and 9)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::e2e {

namespace fs = std::filesystem;

// The fourteen configuration lines, named; Lines() gives them in file order.
struct Config {
  std::string comPort = "1";
  std::string multiNode = "N";
  std::string bbsName = "The Kestovan Test BBS";
  std::string sysopName = "Sam Sysop";
  std::string dropFileName = "DOOR.SYS";
  std::string dropFilePath;  // GameDir::DefaultConfig fills these three paths
  std::string log = "LOG";
  std::string asciiBulletin;
  std::string ansiBulletin;
  std::string bbsSoftware = "Wildcat";
  std::string comment = "Two cards, three sharks and a monthly crown";
  std::string handsPerDay = "10";
  std::string extraDays = "3";
  std::string aheadStartDay = "31";

  std::vector<std::string> Lines() const;
};

// The caller a drop file describes. Every layout takes what it carries from here.
struct Caller {
  std::string firstName = "John";
  std::string lastName = "Smith";
  std::string alias = "Cardshark";
  std::string city = "Springfield, IL";
  std::string phone = "217-555-0142";
  int minutesLeft = 60;
  bool local = false;
  bool ansi = true;
  std::string connectRate = "38400";
  int node = 1;
  int securityLevel = 50;
  int userNumber = 42;

  std::string FullName() const { return firstName + " " + lastName; }
};

// Drop files, one element per line (index 0 is line 1). Change a line with SetLine.
std::vector<std::string> DoorSysLines(const Caller& c = {});      // 52 lines
std::vector<std::string> DorinfoLines(const Caller& c = {});      // 13 lines
std::vector<std::string> ChainTxtLines(const Caller& c = {});     // 31 lines
std::vector<std::string> CallinfoLines(const Caller& c = {});     // 36 lines
std::vector<std::string> SfdoorsLines(const Caller& c = {});      // 32 lines
// commType 0 local, 1 serial, 2 telnet; handle: the inherited descriptor's number.
std::vector<std::string> Door32Lines(const Caller& c = {}, int commType = 2, int handle = 5);
// Sets line n (1-based), growing the list with empty lines when needed.
void SetLine(std::vector<std::string>& lines, int n, std::string text);

// One 87-byte record of KESTOVAN.DAT.
struct DatRecord {
  std::string name;           // blank padding removed
  int64_t scoreRaw = 0;       // points x 10,000
  int16_t daysPlayed = 0;
  int16_t handsLeft = 0;
  int16_t handsPlayed = 0;
  int16_t extraDaysToday = 0;
  std::string lastPlayed;     // "mm-dd-yyyy"
  std::string dayMarks = std::string(31, 'O');

  static constexpr size_t kSize = 87;
  static DatRecord Decode(std::string_view bytes87);
  std::string Encode() const;
  double Points() const { return static_cast<double>(scoreRaw) / 10000.0; }
  bool operator==(const DatRecord&) const = default;
};

// The 90-byte record of KESTOVAN.CHP.
struct ChpRecord {
  std::string monthChampName;
  int64_t monthChampScoreRaw = 0;
  std::string gameMonthDate;
  int16_t reserved = 0;
  std::string allTimeName;
  int64_t allTimeScoreRaw = 0;
  int16_t lastCheckDay = 0;

  static constexpr size_t kSize = 90;
  static ChpRecord Decode(std::string_view bytes90);
  std::string Encode() const;
  bool operator==(const ChpRecord&) const = default;
};

// Where the build put the programs and the installation files (KV_BINARY_DIR from the
// environment, else the build's own), and the source tree (KV_SOURCE_DIR likewise).
fs::path BinaryDir();
fs::path SourceDir();

// The text without the lines of a program that says it is not confined to its folders, where
// KV_UNCONFINABLE says why no program can be here (scripts/test-arch.sh: qemu-user has no
// Landlock calls), so that every other test reads what it reads on a machine that confines;
// elsewhere the text as it is.
std::string WithoutUnconfinedNotes(std::string text);

class GameDir {
 public:
  enum class Install { Yes, No };
  // Install::Yes copies whichever installation files exist (KESTOVAN.SLB from the build;
  // KESTOVAN.HPS, .ANS and .ASC from the build, else from data/).
  explicit GameDir(Install install = Install::Yes);
  ~GameDir();
  GameDir(const GameDir&) = delete;
  GameDir& operator=(const GameDir&) = delete;

  const fs::path& Root() const { return root_; }
  const fs::path& Path() const { return game_; }
  const fs::path& DropDir() const { return drop_; }
  const fs::path& BulletinDir() const { return bulletins_; }
  fs::path File(std::string_view name) const { return game_ / name; }
  // Names of the installation files that were copied.
  const std::vector<std::string>& Installed() const { return installed_; }
  // Whether the installation file of that name was copied (KESTOVAN.SLB: the screen library
  // was built).
  bool HasInstalled(std::string_view name) const {
    for (const std::string& f : installed_)
      if (f == name) return true;
    return false;
  }

  // A realistic configuration for this directory: drop file in DropDir(), bulletins in
  // BulletinDir(), log on, 10 hands a day, 3 extra days, play-ahead off.
  Config DefaultConfig() const;
  void WriteConfig(const Config& cfg);
  void WriteConfig() { WriteConfig(DefaultConfig()); }
  // Any lines at all (short or broken files), each followed by eol.
  void WriteConfigLines(const std::vector<std::string>& lines, std::string_view eol = "\r\n");
  // Replaces line n (1-based) of the KESTOVAN.CFG written last; keeps its line ends.
  void SetConfigLine(int n, std::string_view text);
  std::vector<std::string> ReadConfigLines() const;

  // Writes a drop file into DropDir() (or into dir when given).
  void WriteDropFile(std::string_view name, const std::vector<std::string>& lines,
                     std::string_view eol = "\r\n", const fs::path& dir = {});
  void WriteDoorSys(const Caller& c = {}) { WriteDropFile("DOOR.SYS", DoorSysLines(c)); }
  void WriteDorinfo(const Caller& c = {}, std::string_view name = "DORINFO1.DEF") {
    WriteDropFile(name, DorinfoLines(c));
  }
  void WriteChainTxt(const Caller& c = {}) { WriteDropFile("CHAIN.TXT", ChainTxtLines(c)); }
  void WriteCallinfo(const Caller& c = {}) { WriteDropFile("CALLINFO.BBS", CallinfoLines(c)); }
  void WriteSfdoors(const Caller& c = {}) { WriteDropFile("SFDOORS.DAT", SfdoorsLines(c)); }
  void WriteDoor32(const Caller& c = {}, int commType = 2, int handle = 5) {
    WriteDropFile("door32.sys", Door32Lines(c, commType, handle));
  }

  // Files of the game directory (relative names) or anywhere (absolute paths).
  void WriteFile(const fs::path& name, std::string_view bytes);
  std::string ReadFile(const fs::path& name) const;  // empty when missing
  bool Exists(const fs::path& name) const;

  // KESTOVAN.DAT: every whole record (a cut-off tail is left out; see DatSize).
  std::vector<DatRecord> ReadDat() const;
  void WriteDat(const std::vector<DatRecord>& records);
  uintmax_t DatSize() const;
  std::optional<ChpRecord> ReadChp() const;
  void WriteChp(const ChpRecord& record);
  // KESTOVAN.LOG as written, and split at its CR LF line ends.
  std::string ReadLog() const { return WithoutUnconfinedNotes(ReadFile("KESTOVAN.LOG")); }
  // Whether a run wrote anything to the log but the note that it could not be confined.
  bool LoggedAnything() const { return Exists("KESTOVAN.LOG") && !ReadLog().empty(); }
  std::vector<std::string> ReadLogLines() const;

 private:
  fs::path Resolve(const fs::path& name) const { return name.is_absolute() ? name : game_ / name; }

  fs::path root_, game_, drop_, bulletins_;
  std::vector<std::string> installed_;
  std::string configEol_ = "\r\n";
};

// Splits text at CR LF (a lone LF ends a line too); a final line end gives no empty line.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace kv::e2e
