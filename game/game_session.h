// The game's one state record for a run: the daily settings, the day state, the hand-loop
// state, the deck and the seats, the caller's record and the champion record. It lives
// beside the door library's DoorSession from entry to exit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>

#include "league/league_settings.h"
#include "platform/clock.h"
#include "platform/byte_lock.h"
#include "records/champion_record.h"
#include "poker/deck.h"
#include "poker/fixed_points.h"
#include "records/player_record.h"
#include "records/score_file.h"
#include "poker/showdown.h"

namespace kv {

// Uniform numbers in [0, 1). Seeded once from the seconds since midnight; tests replace
// the source with their own numbers.
class GameRandom {
 public:
  void Seed(uint64_t seed) { engine_.seed(seed); }
  void Replace(std::function<double()> source) { source_ = std::move(source); }
  double operator()() { return source_ ? source_() : unit_(engine_); }
  // A callable for the deck and the showdown that draws from this generator.
  RandomUnit Unit() {
    return [this] { return (*this)(); };
  }

 private:
  std::mt19937_64 engine_{0};
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
  std::function<double()> source_;
};

// An aheadStartDay no day of a month reaches: missed days are made up before any day ahead.
inline constexpr int16_t kAheadOff = 32;

struct GameSession {
  GameSession() = default;
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // --- daily settings (configuration lines 12-14) ---
  int16_t handsPerDay = 10;
  int16_t extraDaysAllowed = 0;
  int16_t aheadStartDay = 31;  // kAheadOff turns playing ahead off for one pass of the day gate
  int16_t aheadStartDayConfigured = 31;

  // --- day state ---
  LocalTime today;  // the system date, taken once at start-up
  int16_t todayDay = 0;
  int16_t playingDay = 0;
  bool canPlayToday = false;
  int16_t missedDaysAvailable = 0;
  int16_t aheadDaysAvailable = 0;
  int16_t extraDaysThisSession = 0;
  bool cameFromPlayedToday = false;

  // --- hand loop ---
  bool redrawOnly = false;
  bool lastHandFolded = false;
  FixedPoints wager;
  Deck deck;
  SeatValues seats;
  GameRandom random;

  // --- the caller's record and the files ---
  PlayerRecord player;
  int16_t currentRecordNumber = 0;
  ChampionRecord champion;
  PlayerFiles files;
  ByteLock callerLock;  // held for the visit: the caller plays on no other node meanwhile
  // The board's league; none without KESTOVAN.LGE (the game is then as without leagues).
  std::optional<LeagueSettings> league;
};

}  // namespace kv
