// The league bulletins and the texts shared with the league screen: the league's table in
// the look of the game's score bulletins, with a column for each player's board.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "league/packet.h"

namespace kv {

inline constexpr size_t kLeagueBulletinPlayers = 20;

struct LeagueBulletins {
  std::string ansi;
  std::string plain;
};
LeagueBulletins BuildLeagueBulletins(const LeaguePacket& table);

// Told of the table wherever the run writes the league bulletins (changed: a new table;
// otherwise only missing files are written), also when no bulletins are set: the web files.
using LeagueTableHook = std::function<void(const LeaguePacket& table, bool changed)>;

// "December 2026".
std::string LeagueMonthName(LeagueMonth m);
// The board's name as the table lists it, its address when the table has no name for it.
std::string BoardName(const LeaguePacket& table, const FtnAddress& board);
// "League Champion of November 2026 is ANN of Harbour Light BBS with 312", or the text for
// no champion yet; the same for the all-time champion.
std::string MonthChampionText(const LeaguePacket& table);
std::string AllTimeChampionText(const LeaguePacket& table);
// A ranking row's columns: a lead of four blanks (where the league screen marks the
// caller's own line), rank (7), name (21), a blank and the board (17), score (14), days (8),
// hands (8). A score too wide for its column (from ten billion points on) takes what it
// needs from the board's, with one blank kept before it.
struct LeagueRowColumns {
  std::string lead, rank, name, board, score, days, hands;

  // The columns joined: 79 characters.
  std::string Text() const { return lead + rank + name + board + score + days + hands; }
};
inline constexpr char kLeagueRowLead[] = "    ";
LeagueRowColumns LeagueRowParts(const LeaguePacket& table, size_t rank, const LeagueRow& row);
extern const char kLeagueHeader1[];
extern const char kLeagueHeader2[];

}  // namespace kv
