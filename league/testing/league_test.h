// What the league's unit tests share: a hub (21:3/100) and its member (21:3/101), a new
// signing key, a board's game directory of March 2026, and a fixture that gathers every line
// the league tells the sysop.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "league/ftn_address.h"
#include "league/signing.h"
#include "platform/testing/file_bytes.h"
#include "records/champion_record.h"
#include "records/player_record.h"

namespace kv {

inline const FtnAddress kHub{21, 3, 100, 0};
inline const FtnAddress kMember{21, 3, 101, 0};

inline SigningKey NewKey() {
  std::string error;
  return SigningKey::Generate(error);
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The game directory's month (in the current folder): March 2026.
inline void WriteMarchChampion(ChampionRecord champion = {}) {
  champion.gameMonthDate = "03-01-2026";
  const auto bytes = champion.Encode();
  WriteBytes("KESTOVAN.CHP", std::string(bytes.begin(), bytes.end()));
}

// The game directory's players (in the current folder), each with these points, two days and
// four hands of March, the last on the 15th.
inline void WriteMarchPlayers(const std::vector<std::pair<std::string, int>>& players) {
  std::string dat;
  for (const auto& [name, points] : players) {
    PlayerRecord r;
    r.name = name;
    r.score = FixedPoints::FromPoints(points);
    r.daysPlayed = 2;
    r.handsPlayed = 4;
    r.lastPlayed = "03-15-2026";
    r.dayMarks = std::string(31, 'O');
    const auto bytes = r.Encode();
    dat.append(bytes.begin(), bytes.end());
  }
  WriteBytes("KESTOVAN.DAT", dat);
}

// A league test: what the sysop is told lands in told_, one line each, through report_.
class LeagueTest : public ::testing::Test {
 protected:
  std::string told_;
  std::function<void(const std::string&)> report_ = [this](const std::string& t) { told_ += t + "\n"; };
};

}  // namespace kv
