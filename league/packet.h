// League packets: a member's standings of a month, sent to the hub, and the hub's merged
// league table, sent to every member (and kept by every board as its league table).
//
// A packet is versioned ASCII text, one record a line, fields split by one blank; names
// are one field with every byte at or below the blank, "%" and every byte from 127 up
// written as %XX. The last line is the HMAC-SHA256 of every byte before it under the
// league's key:
//
//   KESTOVAN LEAGUE 1
//   league KPL
//   kind standings                      (or: table)
//   from 21:3/101
//   month 2026-12
//   sequence 1798200000000
//   created 1798200000                  (seconds since 1970, UTC)
//   board 21:3/101 Harbour%20Light%20BBS
//   player 21:3/101 2150000 3 45 JOE%20BLOGGS    (board, score x 10,000, days, hands, name)
//   closing 2026-11                     (table only: last month, still open for late packets)
//   late 21:3/101 1990000 30 450 ANN    (a player of the closing month)
//   champion 2026-11 21:3/102 3120000 ANN        (table only: last closed month's champion)
//   alltime 2026-10 21:3/100 4000000 BOB
//   end
//   hmac 64-hex-digits
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/ftn_address.h"
#include "poker/fixed_points.h"

namespace kv {

inline constexpr size_t kMaxPacketBytes = 16 * 1024 * 1024;
// A board's standings come from one score file; a table holds at most this many players
// (the best of them when more are known).
inline constexpr size_t kMaxStandingsPlayers = 32767;
inline constexpr size_t kMaxTablePlayers = 100000;
inline constexpr size_t kMaxLeagueBoards = 4096;
inline constexpr size_t kLeagueNameWidth = 30;

// A month as yyyy * 12 + (mm - 1), so that months count on across years.
using LeagueMonth = int;
LeagueMonth MonthOf(int year, int month);
std::string MonthText(LeagueMonth m);           // "2026-12"
std::optional<LeagueMonth> ParseMonth(std::string_view text);
int MonthYear(LeagueMonth m);
int MonthNumber(LeagueMonth m);                 // 1 to 12

struct LeagueRow {
  FtnAddress board;
  std::string name;  // printable ASCII only, at most 30 characters
  FixedPoints score;
  int days = 0;
  int hands = 0;
  bool operator==(const LeagueRow&) const = default;
};

// The table's order: higher score first; equal scores by name, then by board address, so
// that every board lists the same table the same way whatever order packets came in.
bool LeagueOrder(const LeagueRow& a, const LeagueRow& b);

struct LeagueBoard {
  FtnAddress address;
  std::string name;
  bool operator==(const LeagueBoard&) const = default;
};

struct LeagueChampion {
  LeagueMonth month = 0;
  FtnAddress board;
  std::string name;
  FixedPoints score;
  bool operator==(const LeagueChampion&) const = default;
};

enum class PacketKind { Standings, Table };

struct LeaguePacket {
  PacketKind kind = PacketKind::Standings;
  std::string league;
  FtnAddress from;
  LeagueMonth month = 0;
  uint64_t sequence = 0;
  int64_t created = 0;
  std::vector<LeagueBoard> boards;
  std::vector<LeagueRow> rows;
  std::optional<LeagueMonth> closing;
  std::vector<LeagueRow> closingRows;
  std::optional<LeagueChampion> champion, allTime;
  bool operator==(const LeaguePacket&) const = default;
};

// The packet's text, signed.
std::string EncodePacket(const LeaguePacket& packet, std::string_view key);

struct DecodeResult {
  std::optional<LeaguePacket> packet;
  std::string error;  // why it was refused, for the sysop's log
};
// Checks the signature before anything else is read, then the layout and every field.
DecodeResult DecodePacket(std::string_view bytes, std::string_view key);
// The same without the signature check, for a file this board wrote itself (the game
// reads its league table without the key).
DecodeResult DecodeUnsigned(std::string_view bytes);

// A remote name as it may be shown: %XX undone, every byte that is not printable ASCII
// becomes "?", cut to 30 characters, blanks at both ends removed.
std::string RemoteName(std::string_view raw);

// Hex HMAC-SHA256 of data under key (OpenSSL).
std::string HmacHex(std::string_view key, std::string_view data);

}  // namespace kv
