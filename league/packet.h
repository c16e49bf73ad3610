// League packets: a member's standings of a month, sent to the hub, and the hub's merged
// league table, sent to every member (and kept by every board as its league table).
//
// A packet is versioned ASCII text, one record a line, fields split by one blank; names
// are one field with every byte at or below the blank, "%" and every byte from 127 up
// written as %XX. The last line is the sender's Ed25519 signature, in base64, of every byte
// before it. docs/league-packets.md gives the whole layout:
//
//   KESTOVAN LEAGUE 2
//   league KPL
//   kind standings                      (or: table)
//   from 21:3/101
//   month 2026-12
//   sequence 1798200000000
//   created 1798200000                  (seconds since 1970, UTC)
//   limits 10 0                         (standings only: hands per day, extra days a day)
//   board 21:3/101 Harbour%20Light%20BBS
//   player 21:3/101 2150000 3 45 JOE%20BLOGGS    (board, score x 10,000, days, hands, name)
//   closing 2026-11                     (table only: last month, still open for late packets)
//   late 21:3/101 1990000 30 450 ANN    (a player of the closing month)
//   champion 2026-11 21:3/102 3120000 ANN        (table only: last closed month's champion)
//   alltime 2026-10 21:3/100 4000000 BOB
//   history 2026-10 21:3/100 4000000 BOB         (table only: every crowned month, oldest first)
//   end
//   signature 88-base64-characters
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/ftn_address.h"
#include "league/signing.h"
#include "poker/fixed_points.h"

namespace kv {

inline constexpr size_t kMaxPacketBytes = 16 * 1024 * 1024;
// A board's standings come from one score file; a table holds at most this many players
// (the best of them when more are known).
inline constexpr size_t kMaxStandingsPlayers = 32767;
inline constexpr size_t kMaxTablePlayers = 100000;
inline constexpr size_t kMaxLeagueBoards = 4096;
inline constexpr size_t kLeagueNameWidth = 30;
// The champions a table remembers: the last ten years of months.
inline constexpr size_t kMaxLeagueHistory = 120;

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

// The play settings of the board that sent standings: hands a day (10 to 30) and extra
// (missed or play-ahead) days a caller may play a day (0 to 31).
struct BoardLimits {
  int handsPerDay = 10;
  int extraDays = 0;
  bool operator==(const BoardLimits&) const = default;
};

// A board's signature over its standings of a month (version 3), as the standings carry it,
// as the hub keeps it and as a table carries it beside the board's rows, so that every member
// can check those rows. What the board signs is its statement (Statement below): the header
// of its standings and a digest of its players, best first. The digest is a chain, each
// player's line hashed with the digest of the players after it, so that a table cut by its
// players of lowest score still proves the players it holds: it carries the digest of the
// players cut (`rest`).
struct BoardSignature {
  FtnAddress board;
  LeagueMonth month = 0;
  uint64_t sequence = 0;
  int64_t created = 0;
  BoardLimits limits;
  std::string boardName;  // as signed
  uint64_t count = 0;     // the players signed
  std::string digest;     // 32 bytes: RowsDigest of those players
  PublicKey key;          // the board's public key, as the table names it
  std::string signature;  // 64 bytes, of the statement
  std::string rest;       // 32 bytes, the digest of the players after those held; empty: none cut
  bool operator==(const BoardSignature&) const = default;
};

struct LeagueChampion {
  LeagueMonth month = 0;
  FtnAddress board;
  std::string name;
  FixedPoints score;
  // Version 3: the champion's days and hands, and its board's signature over its final
  // standings of the month, in which the champion is the first player (`rest` then holds the
  // digest of the players after it).
  int days = 0;
  int hands = 0;
  std::optional<BoardSignature> proof = std::nullopt;
  bool operator==(const LeagueChampion&) const = default;
};

enum class PacketKind { Standings, Table };


// The version a board writes; 2 is still read (and written to a hub that has not been
// updated yet), 1 only in a board's own files.
inline constexpr int kPacketVersion = 3;

struct LeaguePacket {
  int version = kPacketVersion;
  PacketKind kind = PacketKind::Standings;
  std::string league;
  FtnAddress from;
  LeagueMonth month = 0;
  uint64_t sequence = 0;
  int64_t created = 0;
  std::optional<BoardLimits> limits;  // standings only (always there)
  std::vector<LeagueBoard> boards;
  std::vector<LeagueRow> rows;
  std::optional<LeagueMonth> closing;
  std::vector<LeagueRow> closingRows;
  std::optional<LeagueChampion> champion, allTime;
  std::vector<LeagueChampion> history;  // table only: each crowned month, oldest first
  // Version 3. Standings: their own statement's signature, once verified. A table: every
  // board's signature over the rows it holds of the month and of the closing month.
  std::vector<BoardSignature> signatures;
  bool operator==(const LeaguePacket&) const = default;
};

// The chain of players' digests: each row's line ("player ADDRESS SCORE DAYS HANDS NAME" and
// its LF, the name written as a packet writes it) hashed with the digest after it, starting
// from `rest` (32 zero bytes when empty), from the last of rows to the first.
std::string RowsDigest(const std::vector<LeagueRow>& rows, std::string_view rest = {});
// The digest of one row followed by `next` (32 bytes).
std::string RowLink(const LeagueRow& row, std::string_view next);
// The text a board signs: its standings' first ten lines (version 3).
std::string Statement(std::string_view league, const BoardSignature& s);
// The signature of standings of version 3 under this board's key (count, digest, key and
// signature set from the packet's rows; no rest).
BoardSignature SignStandings(const LeaguePacket& standings, const SigningKey& key);
// True when the signature verifies under its key, for the rows given (those a table holds,
// best first, followed by the digest of the rest).
bool VerifyBoardRows(std::string_view league, const BoardSignature& s, const std::vector<LeagueRow>& rows);
// The signature of a board for a month in a table; nullptr when none.
const BoardSignature* SignatureOf(const LeaguePacket& table, const FtnAddress& board, LeagueMonth month);

// The packet's text signed with this board's key.
std::string EncodePacket(const LeaguePacket& packet, const SigningKey& key);
// The same text without the signature line, for files this board keeps for itself.
std::string EncodeUnsigned(const LeaguePacket& packet);

struct DecodeResult {
  std::optional<LeaguePacket> packet;
  std::string error;  // why it was refused, for the sysop's log
  PublicKey key;      // the key it verified under
};
// Checks the version and the signature under one of keys (the one its key number names;
// version 2 has none: each is tried) before the body is read, then the layout and every
// field. A version 1 packet (signed with the shared key of earlier versions) is refused; one
// signed with a key the list does not hold says so ("signed with another key of this board
// (a key change?)").
DecodeResult DecodePacket(std::string_view bytes, const std::vector<PublicKey>& keys);
DecodeResult DecodePacket(std::string_view bytes, const PublicKey& key);
// The board a packet says it comes from, and its kind: lines 1 to 4 only, read to pick the
// key its signature is checked under. No value (and why) when those lines are wrong.
struct PacketHead {
  int version = kPacketVersion;
  PacketKind kind = PacketKind::Standings;
  FtnAddress from;
};
std::optional<PacketHead> ReadPacketHead(std::string_view bytes, std::string& error);
// A file this board wrote itself, without a signature check (the game reads its league
// table without this board's key): versions 3 and 2, signed or not, and version 1 as earlier
// versions wrote it.
DecodeResult DecodeUnsigned(std::string_view bytes);

// A table cut until it is no larger than a packet may be: the closing month's worst
// players go first, then the month's; the digests of each board's players cut go into its
// signatures. Returns the players cut.
size_t CutToPacketSize(LeaguePacket& table);
// Cuts rows (of the month `month`, best first) to `keep`, the worst first, the same way.
void CutRows(std::vector<LeagueRow>& rows, size_t keep, LeagueMonth month, std::vector<BoardSignature>& signatures);

// A remote name as it may be shown: %XX undone, every byte that is not printable ASCII
// becomes "?", cut to 30 characters, blanks at both ends removed.
std::string RemoteName(std::string_view raw);

}  // namespace kv
