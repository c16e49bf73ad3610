/*
 * Runs a whole score league on one machine, a hub and its members each in a network namespace of
 * its own, and checks that every board ends up with the same table. The bed keeps the true scores
 * in memory, writes them to the boards' score files and, round by round, has the members run the
 * league program, poll the hub and run it again, while slow links, absent boards, a killed mailer
 * and a restarted one disturb them. When the scores have stopped changing, the tables must match
 * the memory. The logs are then counted for packets lost or taken twice, and all is torn down.
 */
#include "tests/league_network/league_bed.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "platform/testing/file_bytes.h"
#include "platform/whole_file.h"
#include "tests/league_network/network.h"
#include "tests/league_network/processes.h"
#include "tests/testing/game_dir.h"
#include "tests/testing/league_boards.h"

namespace kv::netbed {
namespace {

using e2e::DatRecord;
using e2e::GameDir;
using e2e::Scaled;
using e2e::Timeout;

// The plan of the rounds.
constexpr int kCutFrom = 2, kCutTo = 4;    // member 6 cut off
// Both ends of this range count, as in the one above, so a member in the Down role misses rounds
// 4, 5 and 6 and comes back in round 7, the last round in which scores change.
constexpr int kDownFrom = 4, kDownTo = 6;  // member 7 down, one day a round: three days
// The two faults need a round each, so rounds 4 to 7 give four chances for both to strike.
constexpr int kFaultsFrom = 4;             // member 1's binkd killed, then the hub's restarted
constexpr int kLastChange = 7;             // no score file changes after this round
// The hub's closing run comes after the members' polls, so its newest table reaches them in the
// next round at the earliest. The rounds after the last change are there for that and for the
// backlog of boards that were away.
constexpr int kMaxRounds = kLastChange + 16;
constexpr int kRoundSeconds = 300;         // bounds, times KV_E2E_TIMEOUT_SCALE: a round
constexpr int kBedSeconds = 1200;          // all rounds
// At the Slow role's 16000 bytes a second, 70 KB take more than four seconds, and kUnderWay is
// reached after about one. That leaves time to kill or restart a mailer in the middle of the
// transfer.
constexpr int kBigBoardPlayers = 1500;     // member 1: standings of about 70 KB
constexpr size_t kUnderWay = 16 * 1024;    // bytes received that show a transfer under way
constexpr int kStartDay = 10;              // 2026-03-10 08:00 UTC, round 1
constexpr const char* kBinkd = "/usr/sbin/binkd";

enum class Role { Plain, Slow, Delayed, Lossy, CutOff, Down };

// Roles repeat every ten members, so 11 and 21 are slow like 1, and 17 and 27 go down with 7. A
// bed of fewer than six members has no board that is cut off, and one of fewer than seven has none
// that goes down.
Role RoleOf(int member) {
  switch (member % 10) {
    case 1: return Role::Slow;
    case 2: case 3: return Role::Delayed;
    case 4: case 5: return Role::Lossy;
    case 6: return Role::CutOff;
    case 7: return Role::Down;
    default: return Role::Plain;
  }
}

// CutOff and Down get an unshaped link here, because their trouble comes and goes by round and is
// applied by ApplyLinks.
LinkShape ShapeOf(Role role) {
  switch (role) {
    case Role::Slow: return {.delayMs = 30, .jitterMs = 10, .bytesPerSecond = 16000};
    case Role::Delayed: return {.delayMs = 80, .jitterMs = 40};
    case Role::Lossy: return {.lossPercent = 8};
    default: return {};
  }
}

// The round's time on the hub's clock: an hour a round, a day a round while member 7 is
// down, then two hours a round.
int64_t RoundTime(int round) {
  // Three spans add up, each held at its limit outside its own rounds. Round 3 is 10:00 on the
  // 10th (two early hours), round 4 is 10:00 on the 11th, round 6 is 10:00 on the 13th and round 7
  // is 12:00 that day. The last possible round, 23, is 20:00 on the 14th, so the whole bed stays
  // within March, which the log checks rely on.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = kStartDay;
  t.tm_hour = 8;
  const int64_t start = timegm(&t);
  const int early = std::min(round, kDownFrom - 1) - 1;
  const int days = std::clamp(round - (kDownFrom - 1), 0, kDownTo - kDownFrom + 1);
  const int late = std::max(round - kDownTo, 0);
  return start + early * 3600 + days * 86400 + late * 7200;
}

std::string TimeText(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

std::string ReadText(const fs::path& file) { return FileBytes(file); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Matches do not overlap, as each search starts behind the last match. The text looked for must
// not be empty, or the search would never move on.
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The last lines of a text.
std::string Tail(const std::string& text, size_t lines) {
  // One newline more than the lines wanted is looked for, because the text normally ends with one.
  // For "a\nb\nc\n" and one line, the first search finds the final newline, the second the one
  // before "c", and "c\n" is returned. A text with too few lines comes back whole.
  size_t start = text.size();
  for (size_t n = 0; n <= lines; ++n) {
    if (start == 0) return text;
    start = text.rfind('\n', start - 1);
    if (start == std::string::npos) return text;
  }
  return text.substr(start + 1);
}

// A row of a table as this bed compares it: the board, the name, the score, the days.
using Row = std::tuple<std::string, std::string, int64_t, int>;

// Turns %XX back into its byte, so "%41" becomes "A". A percent sign without two characters after
// it is copied as it stands, and one followed by something that is not hexadecimal makes stoi
// throw, which ends the bed with a problem.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '%' && i + 2 < field.size()) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The month's players of a table as docs/league-packets.md lays it out.
std::vector<Row> TableRows(const std::string& table) {
  std::vector<Row> rows;
  for (const std::string& line : Lines(table)) {
    // Other lines of the table are passed over, and 7 is the length of "player ". The fields are
    // split at white space, so a name with spaces must be escaped in the table. A row that does
    // not parse is dropped and then shows up as lacking in Missing.
    if (line.rfind("player ", 0) != 0) continue;
    std::istringstream f(line.substr(7));
    std::string board, name;
    int64_t score = 0;
    int days = 0, hands = 0;
    if (f >> board >> score >> days >> hands >> name) rows.emplace_back(board, Unescape(name), score, days);
  }
  // Sorted because the rows are compared as whole lists and go through set_difference, which needs
  // sorted input.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// One board of the league and its place on disk. The vector players is the bed's own record of the
// scores: the score file is written from it and Expected reads it, so a change to one without the
// other would make a right table look wrong. The board owns its game folder, so it can be moved
// but not copied.
struct Board {
  int host = 0;  // 0: the hub; members 1 up
  Role role = Role::Plain;
  std::string address, name, password;
  int skewSeconds = 0;
  std::unique_ptr<GameDir> dir;
  std::vector<DatRecord> players;

  fs::path Ftn() const { return dir->Root() / "ftn"; }
  fs::path Inbound() const { return Ftn() / "inb"; }
  fs::path Outbound() const { return Ftn() / "outb"; }
  fs::path Temp() const { return Ftn() / "inb-temp"; }
  fs::path ClockFile() const { return dir->Root() / "clock"; }
  fs::path BinkdConfig() const { return Ftn() / "binkd.cfg"; }
  fs::path BinkdOutput() const { return Ftn() / "log" / "binkd.out"; }
  fs::path LeagueOutput() const { return dir->Root() / "league.out"; }
  std::string Ns() const { return BoardNetwork::Namespace(host); }
  std::string Log() const { return dir->ReadFile("KESTOVAN.LGL"); }
  std::string Table() const { return dir->ReadFile("KESTOVAN.LGT"); }
};

// A program of a board, on the board's clock: libfaketime reads the offset from the board's
// clock file (rounds move it on; a running binkd sees the change within a second).
Launch BoardLaunch(const Board& b, std::vector<std::string> argv, const fs::path& cwd, const fs::path& output) {
  // A sanitizer build would refuse to start with another library preloaded first.
  const char* asan = getenv("ASAN_OPTIONS");
  // The caller's own options are kept in front, joined by a colon. The bed's option comes last so
  // that it wins over an earlier setting of the same name.
  const std::string asanOptions =
      std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  // Each program runs in its board's namespace and reads its board's clock file, which must
  // therefore exist before the first launch. TZ is UTC so that a board's local day is the day
  // RoundTime reckons with.
  return {.argv = std::move(argv), .cwd = cwd, .netns = b.Ns(),
          .env = Environment({{"LD_PRELOAD", e2e::FakeTimeLibrary()},
                              {"FAKETIME_TIMESTAMP_FILE", b.ClockFile().string()},
                              {"FAKETIME_CACHE_DURATION", "1"},
                              {"FAKETIME_DONT_RESET", "1"},
                              {"ASAN_OPTIONS", asanOptions},
                              {"TZ", "UTC"}}),
          .output = output};
}

// What a member does at each tick of its scheduler (docs/league.md, Scheduling).
enum class Step { League, Poll };
// The first run can attach fresh standings for the poll to carry in the same round, and the last
// run takes what the poll brought back.
constexpr Step kMemberTick[] = {Step::League, Step::Poll, Step::League};

// A member's way through kMemberTick in one round: next is the index of the step to start, step is
// the one that running carries out. The board pointer leads into the bed's list of boards, which
// must not change while a chain exists.
struct Chain {
  Board* board = nullptr;
  size_t next = 0;
  std::unique_ptr<Child> running;
  Step step = Step::League;
};

// A file of a folder that grew by at least kUnderWay bytes since the snapshot: a transfer
// under way.
class GrowthWatch {
 public:
  // The sizes are taken at construction, so a watch must be made before the transfers it is meant
  // to see.
  explicit GrowthWatch(fs::path folder) : folder_(std::move(folder)) { sizes_ = Sizes(); }
  // A file that was not there before counts from 0 and fires at 16384 bytes. A partial file left
  // at 20000 bytes fires only at 36384, so leftovers of an earlier session are not taken for a new
  // transfer.
  std::optional<std::string> Grown() const {
    for (const auto& [name, size] : Sizes()) {
      auto was = sizes_.find(name);
      const uintmax_t before = was == sizes_.end() ? 0 : was->second;
      if (size >= before + kUnderWay)
        return name + " at " + std::to_string(size) + " bytes (" + std::to_string(before) + " at the round's start)";
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, uintmax_t> Sizes() const {
    std::map<std::string, uintmax_t> out;
    // Errors are swallowed because a mailer may rename or remove files while the folder is read. A
    // file whose size cannot be had is left out.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_, ec))
      if (e.is_regular_file(ec)) {
        const uintmax_t size = e.file_size(ec);
        if (!ec) out[e.path().filename().string()] = size;
      }
    return out;
  }
  fs::path folder_;
  std::map<std::string, uintmax_t> sizes_;
};

class Bed {
 public:
  explicit Bed(const BedOptions& options) : options_(options) {}

  // Set-up, the rounds and the log checks share one try block, so an exception becomes a problem
  // in the result and the clean-up below still runs.
  BedResult Run() {
    const auto start = Clock::now();
    try {
      SetUp();
      figures_.setupSeconds = Since(start);
      const auto roundsStart = Clock::now();
      end_ = roundsStart + Scaled(Timeout(kBedSeconds * 1000));
      for (int round = 1; round <= kMaxRounds; ++round) {
        const auto roundStart = Clock::now();
        RunRound(round);
        figures_.rounds = round;
        figures_.roundSeconds.push_back(Since(roundStart));
        const std::string missing = Missing();
        Progress(round, missing);
        // Round 8 is the first that can count as converged. A complete table before that proves
        // nothing yet, since scores still change and member 7 may have been away. This test comes
        // before the one for time, so a round that completes the tables late still counts.
        if (round > kLastChange && round > kDownTo && missing.empty()) {
          figures_.convergedRound = round;
          figures_.convergeSeconds = Since(roundsStart);
          break;
        }
        if (round == kMaxRounds || Clock::now() >= end_) {
          problems_.push_back("not every table was complete after " + std::to_string(round) + " rounds" +
                              (round < kMaxRounds ? " (the bed's time was up)" : "") + ": " + missing);
          break;
        }
      }
      CheckNothingLostOrTakenTwice();
    } catch (const std::exception& e) {
      problems_.push_back(std::string("the bed stopped: ") + e.what());
    }
    BedResult result;
    // The diagnostics read the boards' folders, which TearDown removes, so they have to be
    // gathered first.
    if (!problems_.empty()) result.diagnostics = Diagnostics();
    TearDown();
    figures_.wallSeconds = Since(start);
    figures_.members = options_.members;
    figures_.lastChangeRound = kLastChange;
    result.figures = figures_;
    result.problems = problems_;
    return result;
  }

 private:
  static double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

  Board& Hub() { return boards_.front(); }

  void SetUp() {
    network_ = std::make_unique<BoardNetwork>(fs::temp_directory_path() / "network");
    std::mt19937 random(std::random_device{}());
    // The hub must be first: Hub() takes the front of the list, and host 0 stands for the hub
    // throughout. Addresses follow the host number, so the hub is 21:3/100 and member 7 is
    // 21:3/107.
    for (int host = 0; host <= options_.members; ++host) {
      Board b;
      b.host = host;
      b.role = host == 0 ? Role::Plain : RoleOf(host);
      b.address = "21:3/" + std::to_string(100 + host);
      char name[32];
      snprintf(name, sizeof name, host == 0 ? "Hub Harbour BBS" : "Member %02d BBS", host);
      b.name = name;
      char password[33];
      snprintf(password, sizeof password, "%08x%08x%08x%08x", static_cast<unsigned>(random()),
               static_cast<unsigned>(random()), static_cast<unsigned>(random()), static_cast<unsigned>(random()));
      b.password = password;
      // A few minutes apart, and never quite the same.
      b.skewSeconds = host == 0 ? 0 : ((host * 7) % 13 - 6) * 60 + host;
      b.dir = std::make_unique<GameDir>();
      boards_.push_back(std::move(b));
    }
    // A second loop, because the hub's binkd configuration lists the address and password of every
    // member, so all boards must be in the list before the first one is written.
    for (Board& b : boards_) {
      for (const char* d : {"inb", "inb-unsecure", "inb-temp", "outb", "log", "lib"})
        fs::create_directories(b.Ftn() / d);
      b.dir->WriteConfig();  // 10 hands a day, 3 extra days
      e2e::ChpRecord champion;
      champion.monthChampName = "No Champ";
      champion.gameMonthDate = "03-01-2026";
      champion.allTimeName = "Nobody";
      champion.lastCheckDay = kStartDay;
      b.dir->WriteChp(champion);
      WriteBinkdConfig(b);
      network_->AddHost(b.host, ShapeOf(b.role));
    }
    std::vector<e2e::LeagueBoard> league;
    for (Board& b : boards_)
      league.push_back({.dir = b.dir.get(), .address = b.address, .name = b.name,
                        .extra = "outbound      " + b.Outbound().string() + "\n"
                                 "inbound       " + b.Inbound().string() + "\n"
                                 "bulletin-asc  " + (b.dir->BulletinDir() / "league.asc").string() + "\n"
                                 "bulletin-ans  " + (b.dir->BulletinDir() / "league.ans").string() + "\n"});
    e2e::WriteLeagueBoards(league);
    // The keys are checked here so that a missing one stops the set-up with the board's address
    // instead of surfacing later as refused packets or tables that never complete.
    for (const e2e::LeagueBoard& l : league)
      if (l.publicKey.empty()) throw std::runtime_error("no key for " + l.address);
    // The clocks come before the mailer, which reads its clock file from the moment it starts.
    SetClocks(RoundTime(1));
    StartHubMailer();
  }

  // The example configuration of docs/league.md with the board's folders, address, name and
  // session passwords.
  void WriteBinkdConfig(const Board& b) {
    const bool hub = b.host == 0;
    std::string text = ReadText(e2e::SourceDir() / "examples" / (hub ? "binkd-hub.cfg" : "binkd-member.cfg"));
    if (text.empty()) throw std::runtime_error("examples/binkd-*.cfg not found");
    std::string out;
    for (std::string line : Lines(text)) {
      // The example's own nodes are dropped, and the bed's nodes are added at the end.
      if (line.rfind("node ", 0) == 0) continue;
      if (line.rfind("address ", 0) == 0) line = "address " + b.address + "@fidonet";
      if (line.rfind("sysname ", 0) == 0) line = "sysname \"" + b.name + "\"";
      for (const auto& [from, to] : {std::pair<std::string, fs::path>{"/var/spool/ftn", b.Ftn()},
                                     {"/var/log/binkd", b.Ftn() / "log"}, {"/var/lib/ftn", b.Ftn() / "lib"}})
        for (size_t at = line.find(from); at != std::string::npos; at = line.find(from))
          line.replace(at, from.size(), to.string());
      out += line + "\n";
    }
    // Both ends of a link get the member's password, as a session needs the same one on either
    // side. The hub has "-" in place of a host for its members, so it never calls them: a member's
    // poll carries the traffic both ways.
    if (hub) {
      for (const Board& m : boards_)
        if (m.host != 0) out += "node " + m.address + "@fidonet - " + m.password + "\n";
    } else {
      out += "node " + boards_.front().address + "@fidonet " + BoardNetwork::Address(0) + ":24554 " + b.password + "\n";
    }
    b.dir->WriteFile(b.BinkdConfig(), out);
  }

  // The file holds an offset from real time, so a board's clock runs on by itself within a round
  // and is set anew at the next one. If real time is 1000 seconds past hubTime, a board with a
  // skew of 61 gets "-939". A positive offset needs its plus sign, which to_string does not write.
  void SetClocks(int64_t hubTime) {
    const int64_t now = time(nullptr);
    for (const Board& b : boards_) {
      const int64_t offset = hubTime + b.skewSeconds - now;
      ReplaceFile(b.ClockFile().string(), (offset >= 0 ? "+" : "") + std::to_string(offset) + "\n");
    }
  }

  // Starts the hub's binkd and waits until it listens (its log says so).
  void StartHubMailer() {
    // The lines of earlier starts are counted first, so that a restart waits for a line of its own
    // and not for one left by the mailer before it. This relies on the output being appended to
    // across starts.
    const size_t listening = CountOf(ReadText(Hub().BinkdOutput()), "servmgr listen on");
    hubMailer_ = std::make_unique<Child>(
        BoardLaunch(Hub(), {kBinkd, "-s", Hub().BinkdConfig().string()}, Hub().Ftn(), Hub().BinkdOutput()));
    Waiter w;
    w.Watch(Hub().Ftn() / "log");
    const auto deadline = Clock::now() + Scaled(Timeout(60000));
    while (CountOf(ReadText(Hub().BinkdOutput()), "servmgr listen on") == listening) {
      if (!hubMailer_->Running() || !w.Wait({hubMailer_.get()}, deadline) || hubMailer_->Poll())
        throw std::runtime_error("the hub's binkd does not listen: " + Tail(ReadText(Hub().BinkdOutput()), 10));
    }
  }

  // The changes of a round's callers, straight into the score files.
  void ChangeScores(int round) {
    // In round 1 every board gets its players: 1500 for member 1, two to five for the others.
    // Later, boards whose number is even or odd like the round's change, by a new player in rounds
    // 3 and 6 and by a higher score otherwise.
    if (round > kLastChange) return;
    for (Board& b : boards_) {
      if (Down(b, round) && round != kDownFrom) continue;  // nobody calls a board that is down...
      // ...but its last callers played just before it went down, and no league run sent it.
      const bool big = b.host == 1;
      bool changed = false;
      if (round == 1) {
        const int n = big ? kBigBoardPlayers : 2 + b.host % 4;
        for (int i = 0; i < n; ++i) b.players.push_back(Player(b, i, round));
        // From kFaultsFrom on, member 1 changes in every round whatever its number. Without a
        // fresh large packet there would be no transfer for the faults to strike.
        changed = true;
      } else if (big && round >= kFaultsFrom) {
        b.players[0].scoreRaw += 10000;  // a new packet to send, as big as the last
        // In round 4 member 7 would be passed over, since 7 + 4 is odd, so Down forces its change.
        // The fifth of its players gains 8 * 10000 * 4 = 320000, which can reach the hub in round
        // 7 at the earliest.
        changed = true;
      } else if ((b.host + round) % 2 == 0 || Down(b, round)) {
        if (round % 3 == 0) b.players.push_back(Player(b, static_cast<int>(b.players.size()), round));
        else b.players[round % b.players.size()].scoreRaw += (b.host + 1) * 10000LL * round;
        changed = true;
      }
      if (changed) b.dir->WriteDat(b.players);
    }
  }

  // The score depends only on the board, the index and the round, so it is the same in every run.
  // For member 1, index 0, round 1 it is (500 + 37 * 31 + 1) * 10000 = 16480000. Hands played
  // range from 5 to 10, and with hands left they make up the 10 a day of the configuration. Names
  // stay unique because callers pass the next free index.
  static DatRecord Player(const Board& b, int i, int round) {
    char name[32];
    snprintf(name, sizeof name, "B%02d PLAYER %04d", b.host, i);
    DatRecord r;
    r.name = name;
    r.scoreRaw = (500 + 37 * ((b.host * 31 + i * 7) % 400) + round) * 10000LL;
    r.daysPlayed = 1;
    r.handsPlayed = static_cast<int16_t>(5 + (i + b.host) % 6);
    r.handsLeft = static_cast<int16_t>(10 - r.handsPlayed);
    r.lastPlayed = "03-" + std::to_string(kStartDay) + "-2026";
    return r;
  }

  static bool Down(const Board& b, int round) { return b.role == Role::Down && round >= kDownFrom && round <= kDownTo; }
  // A member that is down has its link cut as well. One that is only cut off still runs its
  // programs, and its polls fail to reach the hub.
  static bool CutOff(const Board& b, int round) {
    return (b.role == Role::CutOff && round >= kCutFrom && round <= kCutTo) || Down(b, round);
  }

  void ApplyLinks(int round) {
    for (Board& b : boards_) {
      const bool cut = CutOff(b, round);
      // The link is touched only when its state differs from the round before: member 6 is cut in
      // round 2 and joined again in round 5. This needs the rounds to run one after another
      // without a gap.
      if (cut != CutOff(b, round - 1)) network_->Cut(b.host, cut);
    }
  }

  std::unique_ptr<Child> StartStep(Board& b, Step step) {
    if (step == Step::League)
      return std::make_unique<Child>(
          BoardLaunch(b, {e2e::KestovanBinary().string(), "LEAGUE"}, b.dir->Path(), b.LeagueOutput()));
    return std::make_unique<Child>(BoardLaunch(b, {kBinkd, "-p", "-P", Hub().address, b.BinkdConfig().string()},
                                               b.Ftn(), b.Ftn() / "log" / "poll.out"));
  }

  // To be called only once Poll has reported an end, as its result is dereferenced. The exit of a
  // poll is not judged, because polls over cut or lossy links and the one killed on purpose are
  // expected to fail. The status is read from the child, so the child is let go last.
  void Ended(Chain& c, int round) {
    const e2e::ExitStatus& s = *c.running->Poll();
    if (c.step == Step::League && !s.Exited(0))
      problems_.push_back("round " + std::to_string(round) + ": the league run of " + c.board->address + " " +
                          s.Describe() + ": " + Tail(ReadText(c.board->LeagueOutput()), 5));
    c.running.reset();
  }

  // A fault armed for a round: when a folder shows a transfer under way, the action.
  struct Fault {
    // Emptied when the fault has fired, so that it acts at most once in a round.
    std::unique_ptr<GrowthWatch> watch;
    std::function<void(const std::string&)> action;
  };

  void RunRound(int round) {
    // Clocks, links and scores are set before any program of the round starts, so every run sees
    // the round's state from its beginning.
    SetClocks(RoundTime(round));
    ApplyLinks(round);
    ChangeScores(round);
    const auto deadline = std::min(end_, Clock::now() + Scaled(Timeout(kRoundSeconds * 1000)));
    std::vector<Chain> chains;
    for (Board& b : boards_)
      if (b.host != 0 && !Down(b, round)) chains.push_back({.board = &b});
    Waiter waiter;
    // The list of chains must be complete by now: a fault keeps a pointer to member 1's chain, and
    // a later push_back could move it.
    std::vector<Fault> faults = ArmFaults(round, chains, waiter);
    // The hub's own timer fires once while the members call: its run meets its binkd's
    // sessions at the busy flags.
    std::unique_ptr<Child> hubTimer;
    bool hubTimerFired = false;
    // Each pass collects the children that have ended, starts the next step of their chains, fires
    // the faults that are due and waits for something to happen. The members advance
    // independently, so one slow poll does not hold up the others.
    for (;;) {
      std::vector<const Child*> running;
      bool calling = false;
      for (Chain& c : chains) {
        if (c.running && c.running->Poll()) Ended(c, round);
        if (!c.running && c.next < std::size(kMemberTick)) {
          c.step = kMemberTick[c.next++];
          c.running = StartStep(*c.board, c.step);
        }
        if (c.running) running.push_back(c.running.get());
        calling = calling || (c.running && c.step == Step::Poll);
      }
      if (hubTimer && hubTimer->Poll()) {
        HubRunEnded(*hubTimer->Poll(), round, " (while the members called)");
        hubTimer.reset();
      }
      // The first poll of any member sets off the hub's run, so the two overlap.
      if (!hubTimerFired && calling) {
        hubTimer = StartHubRun();
        hubTimerFired = true;
      }
      if (hubTimer) running.push_back(hubTimer.get());
      if (running.empty()) break;
      for (Fault& f : faults)
        if (f.watch)
          if (std::optional<std::string> seen = f.watch->Grown()) {
            // The watch goes first, so the fault is spent even if its action finds nothing to do.
            // An action may kill a child but must not destroy its Child object, because the list
            // running still points to it for the wait below. The next pass collects it.
            f.watch.reset();
            f.action(*seen);
          }
      if (!waiter.Wait(running, deadline)) {
        problems_.push_back("round " + std::to_string(round) + ": the members' runs and polls did not end in time");
        // The unfinished chains are given up, but the bed goes on: the rounds that follow may
        // still complete the tables, while the problem stays on record.
        for (Chain& c : chains) c.running.reset();
        hubTimer.reset();
        break;
      }
    }
    // The hub's mailer is not among the children waited for above, so its unexpected end is
    // noticed here.
    if (hubMailer_->Poll())
      throw std::runtime_error("the hub's binkd ended: " + Tail(ReadText(Hub().BinkdOutput()), 10));
    // And once more when every member is done: the run whose time is the round's figure.
    std::unique_ptr<Child> hub = StartHubRun();
    HubRunEnded(hub->Wait(Clock::now() + Scaled(Timeout(120000))), round, "");
    figures_.hubRunSeconds.push_back(hub->Seconds());
  }

  std::unique_ptr<Child> StartHubRun() {
    return std::make_unique<Child>(
        BoardLaunch(Hub(), {e2e::KestovanBinary().string(), "LEAGUE"}, Hub().dir->Path(), Hub().LeagueOutput()));
  }

  void HubRunEnded(const e2e::ExitStatus& s, int round, const std::string& when) {
    if (!s.Exited(0))
      problems_.push_back("round " + std::to_string(round) + ": the hub's league run" + when + " " + s.Describe() +
                          ": " + Tail(ReadText(Hub().LeagueOutput()), 5));
  }

  // Member 1's binkd is killed while it sends its standings; in a later round the hub's
  // binkd is restarted while they come in again. Each waits for a transfer under way, and
  // is armed again in the next round when that member's poll had ended first.
  std::vector<Fault> ArmFaults(int round, std::vector<Chain>& chains, Waiter& waiter) {
    // Which fault to arm is decided once, at the start of the round. So the restart cannot follow
    // the kill within one round: with the kill in round 4, the restart comes in round 5 at the
    // earliest.
    std::vector<Fault> faults;
    if (round < kFaultsFrom || round > kLastChange || options_.members < 1) return faults;
    Chain* big = nullptr;
    for (Chain& c : chains)
      if (c.board->host == 1) big = &c;
    if (!big) return faults;
    // Faults are checked only when the round's wait returns, so the folder that grows must be
    // among the things it watches.
    waiter.Watch(Hub().Temp());
    auto what = [round](const std::string& seen) {
      return "round " + std::to_string(round) + ", the hub's temp-inbound holding " + seen;
    };
    if (figures_.killedMidTransfer.empty()) {
      faults.push_back({std::make_unique<GrowthWatch>(Hub().Temp()), [this, big, what](const std::string& seen) {
                          // The poll may have ended between the growth and this call. Then nothing
                          // is recorded, and the empty figure lets the next round try again.
                          if (!big->running || big->step != Step::Poll) return;
                          big->running->KillGroup(SIGKILL);
                          figures_.killedMidTransfer = what(seen);
                        }});
    } else if (figures_.hubRestarted.empty()) {
      faults.push_back({std::make_unique<GrowthWatch>(Hub().Temp()), [this, what](const std::string& seen) {
                          hubMailer_->KillGroup(SIGTERM);  // as a restart of its service does
                          // The old mailer must be gone before the new one starts, since both
                          // listen on the same port.
                          hubMailer_->Wait(Clock::now() + Scaled(Timeout(60000)));
                          StartHubMailer();
                          figures_.hubRestarted = what(seen);
                        }});
    }
    return faults;
  }

  // Every board's players belong in the table, the hub's own included. The rows come from memory
  // and not from the score files, sorted the same way as those of TableRows.
  std::vector<Row> Expected() const {
    std::vector<Row> rows;
    for (const Board& b : boards_)
      for (const DatRecord& p : b.players) rows.emplace_back(b.address, p.name, p.scoreRaw, p.daysPlayed);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Which boards' tables lack or differ from the standings every score file holds; empty
  // when every table is complete and every member's is the hub's, byte for byte.
  std::string Missing(size_t most = 10) const {
    const std::vector<Row> expected = Expected();
    const std::string hubTable = boards_.front().Table();
    std::string out;
    size_t incomplete = 0;
    for (const Board& b : boards_) {
      const std::string table = b.Table();
      const std::vector<Row> rows = TableRows(table);
      // The right rows are not enough: a member may hold a table that differs from the hub's last
      // one only outside the player rows, and that counts as incomplete too.
      if (rows == expected && table == hubTable) continue;
      // Boards past the limit are still counted but not described, so the limit shortens the text
      // and never makes the result empty.
      if (++incomplete > most) continue;
      std::set<std::string> behind;
      std::vector<Row> lacking, extra;
      // A changed score that has not arrived shows up on both sides, once as the lacking new row
      // and once as an extra old one.
      std::set_difference(expected.begin(), expected.end(), rows.begin(), rows.end(), std::back_inserter(lacking));
      std::set_difference(rows.begin(), rows.end(), expected.begin(), expected.end(), std::back_inserter(extra));
      for (const Row& r : lacking) behind.insert(std::get<0>(r));
      out += (out.empty() ? "" : "; ") + b.address + " lacks " + std::to_string(lacking.size()) + " rows";
      if (!behind.empty()) out += " (of " + std::to_string(behind.size()) + " boards, first " + *behind.begin() + ")";
      if (!extra.empty()) out += " and holds " + std::to_string(extra.size()) + " others";
      if (rows == expected) out += ", all rows right but not the hub's last table";
    }
    if (incomplete > most) out += "; and " + std::to_string(incomplete - most) + " tables more";
    return out;
  }

  void Progress(int round, const std::string& missing) {
    if (!options_.progress) return;
    int complete = 0;
    const std::vector<Row> expected = Expected();
    // This counts tables with the right rows only, so it can show all of them complete while
    // Missing still reports one that is not the hub's last.
    for (const Board& b : boards_) complete += TableRows(b.Table()) == expected;
    char line[256];
    // The figures of this round must have been added already, since the last entry of each list is
    // printed.
    snprintf(line, sizeof line,
             "round %2d (%s on the hub's clock): %5.1f s, the hub's league run %.3f s, %d of %zu tables complete\n",
             round, TimeText(RoundTime(round)).c_str(), figures_.roundSeconds.back(), figures_.hubRunSeconds.back(),
             complete, boards_.size());
    if (!missing.empty() && round >= kLastChange) *options_.progress << "  " << Missing(3) << "\n";
    *options_.progress << line << std::flush;
  }

  // The name every packet of a board starts with: kpl-21-3-101-.
  static std::string PacketStem(const Board& b) {
    std::string stem = "kpl-" + b.address + "-";
    std::replace(stem.begin(), stem.end(), ':', '-');
    std::replace(stem.begin(), stem.end(), '/', '-');
    return stem;
  }

  // Every packet is taken at most once: each standings packet the hub's binkd received was
  // taken once or refused as a copy, and no board took more packets of a kind from another
  // than that board attached for it; the only packets refused are copies a mailer delivered
  // again; nothing is left in an inbound.
  void CheckNothingLostOrTakenTwice() {
    const std::string hubLog = Hub().Log();
    const std::string hubMailerLog = ReadText(Hub().Ftn() / "log" / "binkd.log");
    figures_.busyAtTheHub = static_cast<int>(CountOf(hubLog, " is busy ("));
    // Every transfer logs the offset it started from, so those that did not start at 0 are the
    // resumed ones.
    figures_.resumedTransfers =
        static_cast<int>(CountOf(hubMailerLog, " byte(s), off ") - CountOf(hubMailerLog, " byte(s), off 0)"));
    for (const Board& b : boards_) {
      const std::string log = b.Log();
      for (const std::string& line : Lines(log)) {
        const size_t at = line.find(" refused ");
        if (at == std::string::npos) continue;
        if (line.find("(a replay or an old copy)") != std::string::npos) ++figures_.refusedCopies;
        else problems_.push_back(b.address + " refused a packet that was no copy: " + line.substr(at + 1));
      }
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(b.Inbound(), ec))
        if (e.path().filename().string().rfind("kpl-", 0) == 0)
          problems_.push_back(b.address + ": " + e.path().filename().string() + " is left in the inbound");
      if (b.host == 0) continue;
      const size_t attached = CountOf(log, "attached the standings of ");
      // The newline closes the address, so that it cannot match the beginning of a longer one.
      const size_t taken = CountOf(hubLog, ") from " + b.address + "\n");
      const size_t tablesAttached = CountOf(hubLog, "attached the league table of 2026-03 for " + b.address + "\n");
      const size_t tablesTaken = CountOf(log, "took the league table of ");
      figures_.standingsAttached += static_cast<int>(attached);
      figures_.standingsTaken += static_cast<int>(taken);
      figures_.tablesAttached += static_cast<int>(tablesAttached);
      figures_.tablesTaken += static_cast<int>(tablesTaken);
      // Attaching more than the hub took is allowed. Taking more would mean a packet counted
      // twice, and taking none means that the board never got through.
      if (taken > attached || taken == 0)
        problems_.push_back("the hub took " + std::to_string(taken) + " standings from " + b.address +
                            ", which attached " + std::to_string(attached));
      const size_t received = CountOf(hubMailerLog, "rcvd: " + PacketStem(b));
      const size_t refused = CountOf(hubLog, "refused " + PacketStem(b));
      figures_.standingsReceived += static_cast<int>(received);
      // This must balance exactly: with five received, four taken and one refused is right, while
      // four taken and none refused means a packet vanished at the hub. For the tables below, only
      // an excess is a problem.
      if (received != taken + refused)
        problems_.push_back("the hub's binkd received " + std::to_string(received) + " standings from " + b.address +
                            ", of which the hub took " + std::to_string(taken) + " and refused " +
                            std::to_string(refused));
      const size_t tablesReceived = CountOf(ReadText(b.Ftn() / "log" / "binkd.log"), "rcvd: " + PacketStem(Hub()));
      if (tablesTaken + CountOf(log, "refused " + PacketStem(Hub())) > tablesReceived)
        problems_.push_back(b.address + " took or refused more tables than its binkd received (" +
                            std::to_string(tablesReceived) + ")");
      if (tablesTaken > tablesAttached || tablesTaken == 0)
        problems_.push_back(b.address + " took " + std::to_string(tablesTaken) + " tables, the hub attached " +
                            std::to_string(tablesAttached) + " for it");
    }
    // Without these two checks a bed whose faults never struck would pass without having tested
    // recovery.
    if (options_.members >= 1) {
      if (figures_.killedMidTransfer.empty()) problems_.push_back("member 1's binkd was never killed mid-transfer");
      if (figures_.hubRestarted.empty()) problems_.push_back("the hub's binkd was never restarted mid-session");
    }
  }

  // Member 1 gets more of its mailer's log because the kill and the resumed transfers happen
  // there. The names in the outbound show what a board still had to send.
  std::string Diagnostics() const {
    std::string out;
    for (const Board& b : boards_) {
      out += "== " + b.address + " (" + b.name + ") KESTOVAN.LGL, last lines:\n" + Tail(b.Log(), 12);
      out += "== its league runs' output, last lines:\n" + Tail(ReadText(b.LeagueOutput()), 6);
      out += "== its binkd log, last lines:\n" + Tail(ReadText(b.Ftn() / "log" / "binkd.log"), b.host == 1 ? 40 : 8);
      std::error_code ec;
      out += "== its outbound:";
      for (const auto& e : fs::directory_iterator(b.Outbound(), ec)) out += " " + e.path().filename().string();
      out += "\n";
    }
    return out;
  }

  void TearDown() {
    // The mailer is stopped first, while its folder and its namespace still exist. There is none
    // when the set-up failed before starting it.
    if (hubMailer_) {
      hubMailer_->KillGroup(SIGTERM);
      hubMailer_->Wait(Clock::now() + Scaled(Timeout(30000)));
      hubMailer_.reset();
    }
    boards_.clear();  // each GameDir removes its folder
    network_.reset();
  }

  BedOptions options_;
  std::unique_ptr<BoardNetwork> network_;
  std::vector<Board> boards_;
  std::unique_ptr<Child> hubMailer_;
  BedFigures figures_;
  std::vector<std::string> problems_;
  Clock::time_point end_;  // no round starts after it, and the members' part of none goes past it
};

std::string Seconds(double s) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.1f s", s);
  return buf;
}

}  // namespace

BedResult RunLeagueBed(const BedOptions& options) {
  // A number out of range is the caller's mistake and throws, while failures during the set-up or
  // the rounds come back as problems in the result.
  if (options.members < 1 || options.members > 30) throw std::invalid_argument("1 to 30 members");
  Bed bed(options);
  return bed.Run();
}

std::string DescribeFigures(const BedFigures& f) {
  std::ostringstream out;
  out << "a hub and " << f.members << " members: ";
  // Round 0 stands for never converged, as rounds are counted from 1.
  if (f.convergedRound)
    out << "every table complete after round " << f.convergedRound << " (the last change in round " << f.lastChangeRound
        << "), " << Seconds(f.convergeSeconds) << " from the first round\n";
  else
    out << "not converged after " << f.rounds << " rounds\n";
  // A copy, so that sorting it for the median leaves the figures in the order of the rounds. With
  // an even number of runs the upper of the two middle values is given: of four, the third
  // smallest.
  std::vector<double> hub = f.hubRunSeconds;
  if (!hub.empty()) {
    out << "the hub's league run per round:";
    for (double s : hub) {
      char buf[16];
      snprintf(buf, sizeof buf, " %.3f", s);
      out << buf;
    }
    std::sort(hub.begin(), hub.end());
    char buf[96];
    snprintf(buf, sizeof buf, " s (median %.3f s, most %.3f s)\n", hub[hub.size() / 2], hub.back());
    out << buf;
  }
  out << "rounds:";
  for (double s : f.roundSeconds) out << " " << Seconds(s);
  out << "\nset-up " << Seconds(f.setupSeconds) << ", wall time " << Seconds(f.wallSeconds) << "\n";
  out << "member 1's binkd killed mid-transfer: " << (f.killedMidTransfer.empty() ? "never" : f.killedMidTransfer)
      << "\n";
  out << "the hub's binkd restarted mid-session: " << (f.hubRestarted.empty() ? "never" : f.hubRestarted) << "\n";
  out << "standings attached " << f.standingsAttached << ", received by the hub's binkd " << f.standingsReceived
      << ", taken by the hub " << f.standingsTaken << "; tables attached "
      << f.tablesAttached << ", taken " << f.tablesTaken << "; copies refused as old " << f.refusedCopies
      << "; transfers to the hub resumed where they were cut " << f.resumedTransfers << "\n"
      << "tables that waited at the hub for a member's busy flag (its binkd in session) " << f.busyAtTheHub << "\n";
  return out.str();
}

}  // namespace kv::netbed
