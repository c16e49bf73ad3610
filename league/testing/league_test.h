// What the league's unit tests share: a hub (21:3/100) and its member (21:3/101), a new
// signing key, a board's game directory of March 2026, and a fixture that gathers every line
// the league tells the sysop.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "league/ftn_address.h"
#include "league/packet.h"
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

// The hub's table of KPL for March 2026 (sequence 7) naming the hub "Harbour Hub BBS" and its
// member "Lighthouse BBS", with no rows yet.
inline LeaguePacket MarchTable() {
  LeaguePacket t;
  t.kind = PacketKind::Table;
  t.league = "KPL";
  t.from = kHub;
  t.month = MonthOf(2026, 3);
  t.sequence = 7;
  t.boards = {{kHub, "Harbour Hub BBS"}, {kMember, "Lighthouse BBS"}};
  return t;
}

// Every board's rows of a table (the month's and the closing month's), and its champions,
// signed by that board's key as an honest hub carries them: a table every member shows whole.
inline void SignBoardsRows(LeaguePacket& t, const std::function<const SigningKey&(const FtnAddress&)>& keyOf) {
  t.version = kPacketVersion;
  t.signatures.clear();
  // Names as a receiver reads them (every byte a packet cannot show is "?").
  t = *DecodeUnsigned(EncodeUnsigned(t)).packet;
  auto sign = [&](const FtnAddress& board, LeagueMonth month, const std::vector<LeagueRow>& rows) {
    LeaguePacket s;
    s.league = t.league;
    s.from = board;
    s.month = month;
    s.sequence = 1;
    s.limits = BoardLimits{};
    s.boards = {{board, "Board " + board.Text()}};
    s.rows = rows;
    return SignStandings(s, keyOf(board));
  };
  for (const bool closing : {false, true}) {
    if (closing && !t.closing) continue;
    std::map<FtnAddress, std::vector<LeagueRow>> byBoard;
    for (const LeagueRow& r : closing ? t.closingRows : t.rows) byBoard[r.board].push_back(r);
    for (const auto& [board, rows] : byBoard) t.signatures.push_back(sign(board, closing ? *t.closing : t.month, rows));
  }
  auto prove = [&](LeagueChampion& c) {
    c.proof = sign(c.board, c.month, {{c.board, c.name, c.score, c.days, c.hands}});
  };
  if (t.champion) prove(*t.champion);
  if (t.allTime) prove(*t.allTime);
  for (LeagueChampion& c : t.history) prove(c);
}

// A league test: what the sysop is told lands in told_, one line each, through report_.
class LeagueTest : public ::testing::Test {
 protected:
  std::string told_;
  std::function<void(const std::string&)> report_ = [this](const std::string& t) { told_ += t + "\n"; };
};

}  // namespace kv
