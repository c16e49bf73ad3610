// What the web page and the JSON data show, taken from the game's own texts: the rows of
// the plain bulletin (or the league bulletin) with every player of the standings beside
// them. Texts are still code page 437 bytes here; the writers turn them into UTF-8.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/packet.h"
#include "records/champion_record.h"
#include "poker/fixed_points.h"
#include "records/player_record.h"
#include "scores/ranking.h"

namespace kv {

struct WebTime {
  std::string iso;    // "2026-12-25T22:50:03+01:00", local time with its offset
  std::string shown;  // "25 December 2026 22:50"
};
// The local time of t.
WebTime MakeWebTime(std::time_t t);

struct WebBoard {
  std::string address;  // "21:3/100"
  std::string name;     // the address when the table names no such board
  bool named = true;    // listed among the table's boards
};

struct WebChampion {
  std::string name;
  FixedPoints score;
  std::optional<LeagueMonth> month;  // the league's champions name their month
  int board = -1;                    // and their board: an index into WebStandings::boards
  // A new champion file's words for nobody yet ("No Champ", "Nobody", with 0 points): the
  // page shows them as the bulletins do; the data says null.
  bool nobodyYet = false;
};

struct WebPlayer {
  int rank = 0;  // from 1, the standings' order
  std::string name;
  FixedPoints score;
  int days = 0;
  int hands = 0;
  int board = -1;          // a league's players: an index into WebStandings::boards
};

struct WebStandings {
  bool league = false;
  std::string leagueName;            // "KPL"
  std::string title;                 // the board's title (its BBS's name unless set)
  std::string heading;               // the bulletin's title line
  std::optional<LeagueMonth> month;  // the month of the standings
  std::string monthLine;             // "December 2026" or "December 2026, 3 boards"
  // The champion lines of the bulletin, best first: the all-time champion, then last
  // month's. Label and value apart, so the page can colour them.
  std::optional<WebChampion> allTime, lastMonth;
  std::string allTimeLabel, lastMonthLabel;  // "All Time Champion", "League Champion of November 2026"
  std::vector<std::string> columns;            // the bulletin's column names, two lines each
  std::vector<bool> rightAligned;              // the columns of figures
  // The bulletin's rows, column by column, padded; a league's board column holds the
  // board's whole name (the bulletin cuts it at 16 characters).
  std::vector<std::vector<std::string>> rows;
  std::vector<WebPlayer> players;              // every player, best first (rows[i] is players[i])
  std::vector<WebBoard> boards;  // a league's boards in the table's order, then those it does not name
  std::vector<WebChampion> history;            // a league's past monthly champions, oldest first
  WebTime written;
};

// A board's month: the champions and every record of the score file (its bytes, 87 a
// record) in the ranking's order; the first ten are the bulletin's rows.
WebStandings BoardWebStandings(const std::string& title, const ChampionRecord& champion, std::string_view scoreBytes,
                               const PlayerRanking& ranking, int handsPerDay, const WebTime& written);
// The league's table as the league bulletins show it.
WebStandings LeagueWebStandings(const std::string& title, const LeaguePacket& table, const WebTime& written);

}  // namespace kv
