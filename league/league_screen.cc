#include "league/league_screen.h"

#include <unistd.h>

#include <cstdio>

#include "door/colour.h"
#include "door/input.h"
#include "door/output.h"
#include "door/text.h"
#include "league/league_bulletins.h"
#include "league/league_files.h"
#include "league/league_paths.h"
#include "league/league_state.h"
#include "scores/score_card.h"

namespace kv {
namespace {

// Fills screen rows 10 to 19, between the rule on row 9 and the one on row 20.
constexpr int kPageRows = 10;
constexpr char kOwnRowLead[] = " >> ";
// The arrow takes the place of the blank lead, so it needs the same length or the caller's columns
// would shift.
static_assert(sizeof kOwnRowLead == sizeof kLeagueRowLead);

// A title of 29 characters starts at column (80 - 29) / 2 = 25. Text of 80 or more starts at
// column 1, which also keeps the unsigned subtraction from wrapping.
void Centred(DoorSession& s, int row, int fg, const std::string& text) {
  const int col = text.size() < 80 ? static_cast<int>((80 - text.size()) / 2) : 1;
  PrintAt(s, row, col, fg, kSameColour, text);
}

void DrawFrame(DoorSession& s, const LeagueSettings& settings, const std::optional<LeaguePacket>& table) {
  ApplyColors(s, kClearScreen, kBlack);  // clears the screen to black
  std::string title = "- Kestovan Poker League " + settings.league;
  if (table) title += ", " + LeagueMonthName(table->month);
  Centred(s, 1, kWhite, title + " -");
  PrintAt(s, 2, 2, kRed, kSameColour, Repeat('\xDF', 78));
  if (table) Centred(s, 3, kYellow, AllTimeChampionText(*table));
  PrintAt(s, 4, 5, kRed, kSameColour, Repeat('\xC4', 70));
  if (table) Centred(s, 5, kYellow, MonthChampionText(*table));
  PrintAt(s, 6, 2, kRed, kSameColour, Repeat('\xCD', 78));
  PrintAt(s, 7, 1, kYellow, kSameColour, kLeagueHeader1);
  PrintAt(s, 8, 1, kSameColour, kSameColour, kLeagueHeader2);
  PrintAt(s, 9, 2, kRed, kSameColour, Repeat('\xCD', 78));
  PrintAt(s, 20, 2, kRed, kSameColour, Repeat('\xDF', 78));
}

void ShowRow(DoorSession& s, int row, const LeaguePacket& table, size_t rank, const LeagueRow& r, bool own) {
  LeagueRowColumns c = LeagueRowParts(table, rank, r);
  if (own) {
    // The caller's own line: an arrow in the lead, yellow on blue.
    c.lead = kOwnRowLead;
    PrintAt(s, row, 1, kYellow, kBlue, c.Text());
    // The other prints keep the background they find, so the blue has to be ended here.
    ApplyColors(s, kSameColour, kBlack);
    return;
  }
  PrintAt(s, row, 1, kWhite, kSameColour, c.lead + c.rank);
  PrintHere(s, kLightCyan, kSameColour, c.name);
  PrintHere(s, kLightMagenta, kSameColour, c.board);
  PrintHere(s, kWhite, kSameColour, c.score);
  PrintHere(s, kLightRed, kSameColour, c.days);
  PrintHere(s, kYellow, kSameColour, c.hands);
}

}  // namespace

std::optional<LeagueSettings> LoadLeagueForGame() {
  const std::string file(kLeagueSettingsFile);
  if (access(file.c_str(), F_OK) != 0) return std::nullopt;
  SettingsResult r = LoadLeagueSettings(file);
  if (!r.settings) std::fprintf(stderr, "kestovan: no league in this game: %s\n", r.error.c_str());
  return r.settings;
}

namespace {

// The keys this board checks a table by, as far as the game may know them: its settings'
// (the hub's key on a member, the members' on the hub) and its own public key, which the
// league run keeps in KESTOVAN.LGS (the game never reads the private key).
TableCheckKeys GameCheckKeys(const LeagueSettings& settings) {
  TableCheckKeys keys;
  keys.own = settings.address;
  keys.listed = settings.keys;
  try {
    if (std::optional<std::string> state = ReadWholeFile(kLeagueStateFile, kMaxStateBytes)) {
      const LeagueState st = ParseLeagueState(*state);
      if (auto it = st.keys.find(keys.own); it != st.keys.end()) keys.ownKeys = {it->second};
      if (st.formerOwnKey && !keys.ownKeys.empty()) keys.ownKeys.push_back(*st.formerOwnKey);
    }
  } catch (const LeagueError&) {
    // Without the state, this board's own rows are checked by the key the table names.
  }
  return keys;
}

}  // namespace

std::optional<CheckedTable> ReadCheckedLeagueTable(const LeagueSettings& settings) {
  try {
    std::optional<std::string> bytes = ReadWholeFile(kLeagueTableFile, kMaxPacketBytes);
    if (!bytes) return std::nullopt;
    std::optional<LeaguePacket> table = DecodeUnsigned(*bytes).packet;
    if (!table) return std::nullopt;
    return CheckTable(*table, GameCheckKeys(settings));
  } catch (const LeagueError&) {
    return std::nullopt;
  }
}

std::optional<LeaguePacket> ReadLeagueTable() {
  SettingsResult settings = LoadLeagueSettings(kLeagueSettingsFile);
  std::optional<CheckedTable> checked = ReadCheckedLeagueTable(settings.settings.value_or(LeagueSettings{}));
  if (!checked) return std::nullopt;
  return std::move(checked->table);
}

void ShowLeagueTable(DoorSession& s, const LeagueSettings& settings, const std::string& callerName) {
  const std::optional<CheckedTable> checked = ReadCheckedLeagueTable(settings);
  std::optional<LeaguePacket> table;
  if (checked) table = checked->table;
  DrawFrame(s, settings, table);
  // Under the table: what could not be checked, and what this board did not send.
  if (checked && checked->unchecked)
    PrintAt(s, 22, 2, kLightRed, kSameColour, "Unchecked: the hub has not been updated, no row could be checked.");
  if (checked && checked->ownDiffers)
    PrintAt(s, 23, 2, kLightRed, kSameColour,
            "The hub's table shows this board's rows otherwise than this board sent them.");
  if (!table) {
    // The hub makes the table itself; a member waits for the hub's.
    PrintAt(s, 10, 4, kWhite, kSameColour,
            settings.IsHub() ? "This board is the league's hub: its first league run makes the table."
                             : "The league table has not come from the hub yet.");
  } else {
    const std::string me = RemoteName(UpperCase(TrimRight(callerName)));
    const size_t n = table->rows.size();
    int pageLine = 0;
    for (size_t i = 1; i <= n; ++i) {
      const LeagueRow& r = table->rows[i - 1];
      ShowRow(s, 9 + ++pageLine, *table, i, r, r.board == settings.address && r.name == me);
      if (i % kPageRows == 0 && i != n) {
        if (!AskNextPage(s)) return;
        pageLine = 0;
      }
    }
  }
  PrintAt(s, 21, 26, kWhite, kSameColour, "Press any key to continue...");
  GetKey(s, KeyFilter::Any);
  PrintAt(s, 21, 26, kSameColour, kSameColour, std::string(28, ' '));
}

}  // namespace kv
