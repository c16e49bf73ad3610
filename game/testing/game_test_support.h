// A game session for tests: a caller on a scripted line, data files in a directory of the
// test's own, a fixed "today", and random numbers the test hands out.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "door/door_session.h"
#include "door/output.h"
#include "game/game_flow.h"
#include "game/game_session.h"
#include "game/hand_loop.h"
#include "game/testing/scripted_line.h"
#include "platform/testing/fake_clock.h"
#include "records/player_record.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/file_bytes.h"

namespace kv::testing_support {

// r that gives position p of 52.
inline double AtPosition(int p) { return (p - 1 + 0.5) / 52.0; }
// r that gives the draw d (1-3) of a computer player's decision.
inline double DrawOf(int d) { return (d - 1 + 0.5) / 3.0; }

// Random numbers in the order the game asks for them.
class RandomScript {
 public:
  // A shuffle of 104 exchanges: the given ones first, then exchanges of 51 and 52 (which
  // leave the first eight cards, the hands, as the given exchanges made them).
  void Shuffle(std::vector<std::pair<int, int>> swaps = {}) {
    for (int t = 0; t < 104; ++t) {
      std::pair<int, int> xy = t < static_cast<int>(swaps.size()) ? swaps[static_cast<size_t>(t)] : std::pair{51, 52};
      values_.push_back(AtPosition(xy.first));
      values_.push_back(AtPosition(xy.second));
    }
  }
  // The three decisions of seats 2, 3, 4 (1 or 3 folds a weak hand, 2 keeps it in).
  void Draws(int d2, int d3, int d4) {
    values_.push_back(DrawOf(d2));
    values_.push_back(DrawOf(d3));
    values_.push_back(DrawOf(d4));
  }
  double Next() {
    if (values_.empty()) {
      ADD_FAILURE() << "the game asked for more random numbers than the test gave";
      return 0.5;
    }
    double v = values_.front();
    values_.pop_front();
    return v;
  }
  size_t Left() const { return values_.size(); }

 private:
  std::deque<double> values_;
};

inline PlayerRecord Record(const std::string& name, int64_t points, int16_t daysPlayed, int16_t handsLeft,
                           int16_t handsPlayed, int16_t extraDaysToday, const std::string& lastPlayed,
                           const std::string& dayMarks) {
  PlayerRecord r;
  r.name = name;
  r.score = FixedPoints::FromPoints(points);
  r.daysPlayed = daysPlayed;
  r.handsLeft = handsLeft;
  r.handsPlayed = handsPlayed;
  r.extraDaysToday = extraDaysToday;
  r.lastPlayed = lastPlayed;
  r.dayMarks = dayMarks;
  return r;
}

// Marks for days 1-31: "X" for the days listed, "O" for the rest.
inline std::string Marks(std::initializer_list<int> played) {
  std::string m(31, 'O');
  for (int d : played) m[static_cast<size_t>(d - 1)] = 'X';
  return m;
}

struct GameTest : ::testing::Test {
  ScopedTempDir temp{"kv_game"};
  std::filesystem::path dir = temp.Path();
  FakeClock clock;
  DoorSession s;
  GameSession g;
  ScriptedLine* line = nullptr;
  RandomScript random;

  void SetUp() override {
    auto owned = std::make_unique<ScriptedLine>();
    line = owned.get();
    line->clock = &clock;
    s.clock = &clock;
    s.line.port = std::move(owned);
    s.line.open = true;
    s.display.localMode = false;
    s.sessionPhase = SessionPhase::Play;
    s.caller.name = "JOHN SMITH";
    s.config.dataBaseName = (dir / "KESTOVAN").string();
    s.config.bbsName = "Test BBS";
    s.config.bbsSoftware = "Wildcat";
    s.time.gameTimeRow = 13;
    s.time.gameTimeCol = 19;
    s.time.timeLeftRow = 14;
    s.time.timeLeftCol = 19;
    int32_t now = static_cast<int32_t>(DaySeconds(s));
    s.time.sessionStart = now;
    s.time.sessionEnd = now + 50 * 60;
    s.time.secondsLeft = 50 * 60;

    g.files.scoreFile = (dir / "KESTOVAN.DAT").string();
    g.files.championFile = (dir / "KESTOVAN.CHP").string();
    g.files.markerFile = (dir / "KESTOVAN.TMP").string();
    g.missedDaysAvailable = 0;
    g.aheadDaysAvailable = 0;
    g.extraDaysThisSession = 0;
    g.cameFromPlayedToday = false;
    g.redrawOnly = false;
    g.lastHandFolded = false;
    g.handsPerDay = 10;
    g.extraDaysAllowed = 2;
    g.aheadStartDay = g.aheadStartDayConfigured = 20;
    SetToday(2026, 3, 10);
    g.random.Replace([this] { return random.Next(); });
    g.player = Record("JOHN SMITH", 200, 1, 10, 0, 0, "03-10-2026", Marks({10}));
    g.currentRecordNumber = 1;
  }

  void SetToday(int year, int month, int day) {
    g.today = LocalTime{year, month, day, 14, 5, 0, 14 * 3600 + 5 * 60};
    g.todayDay = static_cast<int16_t>(day);
    g.playingDay = g.todayDay;
  }

  // Text on the local console from (row, col).
  std::string Text(int row, int col, int length) const {
    std::string t;
    for (int c = col; c < col + length && c <= 80; ++c) t.push_back(static_cast<char>(s.display.console.At(row, c).ch));
    return t;
  }
  bool Shows(int row, int col, const std::string& text) const {
    return Text(row, col, static_cast<int>(text.size())) == text;
  }
  int Fg(int row, int col) const { return s.display.console.At(row, col).attr & 15; }
  int Bg(int row, int col) const { return (s.display.console.At(row, col).attr >> 4) & 7; }

  // The answer once the screen shows text at a place.
  void WhenShown(int row, int col, const std::string& text, const std::string& bytes) {
    line->When(text + " at " + std::to_string(row) + "," + std::to_string(col),
               [this, row, col, text] { return Shows(row, col, text); }, bytes);
  }
  // The answer to the command prompt of hand number `hand`.
  void AtPrompt(int hand, const std::string& bytes) {
    std::string number = (hand < 10 ? "0" : "") + std::to_string(hand);
    line->When("the prompt of hand " + number,
               [this, number] { return Shows(16, 19, number) && Text(21, 37, 44).find("Enter Command Or Wager:") != std::string::npos; },
               bytes);
  }

  // Runs screens from `first` to the end of the session; false when the script stalled.
  void Run(Screen first) {
    try {
      RunScreens(s, g, first);
    } catch (const ScriptStalled& e) {
      ADD_FAILURE() << e.what() << "\n" << ScreenDump();
    }
  }

  std::string ScreenDump() const {
    std::string out;
    for (int r = 1; r <= 23; ++r) out += Text(r, 1, 80) + "\n";
    return out;
  }

  void WriteRecords(const std::vector<PlayerRecord>& records) {
    std::ofstream f(g.files.scoreFile, std::ios::binary | std::ios::trunc);
    for (const auto& r : records) {
      auto b = r.Encode();
      f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
  }
  std::string FileBytes(const std::string& path) const { return kv::FileBytes(path); }
  std::vector<PlayerRecord> ReadRecords() const {
    std::string bytes = FileBytes(g.files.scoreFile);
    std::vector<PlayerRecord> out;
    for (size_t at = 0; at + PlayerRecord::kSize <= bytes.size(); at += PlayerRecord::kSize) {
      out.push_back(PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    }
    return out;
  }
  bool Exists(const std::string& path) const { return std::filesystem::exists(path); }
};

}  // namespace kv::testing_support
