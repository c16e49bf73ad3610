#include "league/league_screen.h"

#include <unistd.h>

#include <cstdio>

#include "door/input.h"
#include "door/output.h"
#include "door/text.h"
#include "league/league_bulletins.h"
#include "league/league_files.h"
#include "league/league_run.h"

namespace kv {
namespace {

constexpr int kPageRows = 10;

void Centred(DoorSession& s, int row, int fg, const std::string& text) {
  const int col = text.size() < 80 ? static_cast<int>((80 - text.size()) / 2) : 1;
  PrintAt(s, row, col, fg, -1, text);
}

void DrawFrame(DoorSession& s, const LeagueSettings& settings, const std::optional<LeaguePacket>& table) {
  ApplyColors(s, 16, 0);  // clears the screen to black
  std::string title = "- Kestovan Poker League " + settings.league;
  if (table) title += ", " + LeagueMonthName(table->month);
  Centred(s, 1, 15, title + " -");
  PrintAt(s, 2, 2, 4, -1, Repeat('\xDF', 78));
  if (table) Centred(s, 3, 14, AllTimeChampionText(*table));
  PrintAt(s, 4, 5, 4, -1, Repeat('\xC4', 70));
  if (table) Centred(s, 5, 14, MonthChampionText(*table));
  PrintAt(s, 6, 2, 4, -1, Repeat('\xCD', 78));
  PrintAt(s, 7, 1, 14, -1, kLeagueHeader1);
  PrintAt(s, 8, 1, -1, -1, kLeagueHeader2);
  PrintAt(s, 9, 2, 4, -1, Repeat('\xCD', 78));
  PrintAt(s, 20, 2, 4, -1, Repeat('\xDF', 78));
}

void ShowRow(DoorSession& s, int row, const LeaguePacket& table, size_t rank, const LeagueRow& r, bool own) {
  const std::string text = LeagueRowText(table, rank, r);
  if (own) {
    // The caller's own line: an arrow before the rank, yellow on blue.
    PrintAt(s, row, 1, 14, 1, " >>" + text.substr(3));
    ApplyColors(s, -1, 0);
    return;
  }
  PrintAt(s, row, 1, 15, -1, text.substr(0, 11));
  PrintHere(s, 11, -1, text.substr(11, 21));
  PrintHere(s, 13, -1, text.substr(32, 17));
  PrintHere(s, 15, -1, text.substr(49, 14));
  PrintHere(s, 12, -1, text.substr(63, 8));
  PrintHere(s, 14, -1, text.substr(71));
}

bool NextPage(DoorSession& s) {
  PrintAt(s, 21, 26, 14, -1, "*** ");
  PrintHere(s, 15, -1, "[ ]ontinue   [ ]bort ");
  PrintHere(s, 14, -1, "***");
  PrintAt(s, 21, 31, -1, -1, "C");
  PrintAt(s, 21, 44, -1, -1, "A");
  GetKey(s, 0);
  if (s.lastInput == "A" || s.lastInput == "a") return false;
  PrintAt(s, 21, 26, -1, -1, std::string(28, ' '));
  ClearRows(s, 10, 1, 19);
  return true;
}

}  // namespace

std::optional<LeagueSettings> LoadLeagueForGame() {
  const std::string file(kLeagueSettingsFile);
  if (access(file.c_str(), F_OK) != 0) return std::nullopt;
  SettingsResult r = LoadLeagueSettings(file);
  if (!r.settings) std::fprintf(stderr, "kestovan: no league in this game: %s\n", r.error.c_str());
  return r.settings;
}

std::optional<LeaguePacket> ReadLeagueTable() {
  try {
    std::optional<std::string> bytes = ReadWholeFile(kLeagueTableFile, kMaxPacketBytes);
    if (!bytes) return std::nullopt;
    return DecodeUnsigned(*bytes).packet;
  } catch (const LeagueError&) {
    return std::nullopt;
  }
}

void ShowLeagueTable(DoorSession& s, const LeagueSettings& settings, const std::string& callerName) {
  const std::optional<LeaguePacket> table = ReadLeagueTable();
  DrawFrame(s, settings, table);
  if (!table) {
    PrintAt(s, 10, 4, 15, -1, "The league table has not come from the hub yet.");
  } else {
    const std::string me = PrintableName(UpperCase(TrimRight(callerName)));
    const size_t n = table->rows.size();
    int pageLine = 0;
    for (size_t i = 1; i <= n; ++i) {
      const LeagueRow& r = table->rows[i - 1];
      ShowRow(s, 9 + ++pageLine, *table, i, r, r.board == settings.address && r.name == me);
      if (i % kPageRows == 0 && i != n) {
        if (!NextPage(s)) return;
        pageLine = 0;
      }
    }
  }
  PrintAt(s, 21, 26, 15, -1, "Press any key to continue...");
  GetKey(s, 0);
  PrintAt(s, 21, 26, -1, -1, std::string(28, ' '));
}

}  // namespace kv
