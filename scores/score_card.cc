/*
 * Shows the ranked players ten to a page under a heading that is drawn once. ShowScoreCard saves
 * the caller, draws the frame, ranks the score file, and then fills rows 10 to 19 one record at a
 * time. AskNextPage runs between pages and wipes just those rows and its prompt, so the frame
 * stays. The score file stays open from the ranking to the last row, and both ways out of the loop
 * close it.
 */
#include "scores/score_card.h"

#include "door/input.h"
#include "door/output.h"
#include "scores/ranking.h"

namespace kv {

namespace {

// Fills rows 10 to 19, between the rules on rows 9 and 20; a longer page would overwrite the lower
// rule.
constexpr int kPageRows = 10;

void ChampionLine(DoorSession& s, int row, std::string_view label, const std::string& name, FixedPoints score,
                  bool allTime) {
  // ChampionLineStart counts on the label, "is " and " with " taking 27 characters on the all-time
  // line and 30 on last month's, so rewording one puts the line off centre.
  const int col = std::max(1, ChampionLineStart(name, score, allTime));
  PrintAt(s, row, col, kYellow, kSameColour, label);
  PrintHere(s, kLightRed, kSameColour, "is ");
  PrintHere(s, kLightCyan, kSameColour, Trim(name));
  PrintHere(s, kLightRed, kSameColour, " with ");
  PrintHere(s, kLightCyan, kSameColour, ScoreText(score));
}

void DrawFrame(DoorSession& s, const ChampionRecord& champion) {
  ApplyColors(s, kClearScreen, kBlack);  // clears the screen to black
  PrintAt(s, 1, 26, kWhite, kSameColour, "- Kestovan Poker Score Card -");
  PrintAt(s, 2, 2, kRed, kSameColour, Repeat('\xDF', 78));
  ChampionLine(s, 3, "All Time Champion ", champion.allTimeName, champion.allTimeScore, true);
  PrintAt(s, 4, 5, kRed, kSameColour, Repeat('\xC4', 70));
  ChampionLine(s, 5, "Last Months Champion ", champion.monthChampName, champion.monthChampScore, false);
  PrintAt(s, 6, 2, kRed, kSameColour, Repeat('\xCD', 78));
  PrintAt(s, 7, 4, kYellow, kSameColour, "Rank            Players                   Total         Last         Days ");
  PrintAt(s, 8, 4, kSameColour, kSameColour,
          " ##              Name                     Score        Played       Played");
  PrintAt(s, 9, 2, kRed, kSameColour, Repeat('\xCD', 78));
  PrintAt(s, 20, 2, kSameColour, kSameColour, Repeat('\xDF', 78));
}

// Columns follow from the widths: rank at 4, name at 11, score ending at 50, last day at 63 and
// days at 75.
void ShowRow(DoorSession& s, int row, int rank, const PlayerRecord& r) {
  PrintAt(s, row, 4, kWhite, kSameColour, RankText(rank));
  PrintHere(s, kLightCyan, kSameColour, PadField(r.name, 21));
  PrintHere(s, kWhite, kSameColour, RightAlign(ScoreText(r.score), 19));
  PrintHere(s, kLightRed, kSameColour, LastPlayedText(r.lastPlayed));
  PrintHere(s, kYellow, kSameColour, RightAlign(std::to_string(r.daysPlayed), 12));
}

}  // namespace

bool AskNextPage(DoorSession& s) {
  PrintAt(s, 21, 26, kYellow, kSameColour, "*** ");
  PrintHere(s, kWhite, kSameColour, "[ ]ontinue   [ ]bort ");
  PrintHere(s, kYellow, kSameColour, "***");
  // The letters go into the gaps left in the brackets: the text starts at column 30, so its gaps
  // fall on 31 and 44.
  PrintAt(s, 21, 31, kSameColour, kSameColour, "C");
  PrintAt(s, 21, 44, kSameColour, kSameColour, "A");
  const std::string key = GetKey(s, KeyFilter::Any).text;
  // Any key other than A counts as going on, not just C.
  if (key == "A" || key == "a") return false;
  PrintAt(s, 21, 26, kSameColour, kSameColour, std::string(28, ' '));
  ClearRows(s, 10, 1, 19);
  return true;
}

void ShowScoreCard(DoorSession& s, const PlayerFiles& files, ChampionRecord& champion, const PlayerRecord& current,
                   int currentRecordNumber) {
  // Saved before the ranking is read, so the standings include the caller's present score.
  SavePlayer(s, files, current, currentRecordNumber, champion);
  DrawFrame(s, champion);

  SharedFile scores = OpenScoreFile(s, files);
  const PlayerRanking ranking = RankPlayers(s, scores);
  const int n = static_cast<int>(ranking.size());
  int pageLine = 0;
  for (int i = 1; i <= n; ++i) {
    ++pageLine;
    // Read again for its row: another node may have saved a newer score meanwhile.
    ShowRow(s, 9 + pageLine, i, ReadPlayerSlot(s, scores, ranking[static_cast<size_t>(i - 1)].recordNumber));
    // After the last player the closing prompt takes over: 20 players bring this question after
    // 10, not after 20.
    if (i % kPageRows == 0 && i != n) {
      if (!AskNextPage(s)) {
        CloseDataFile(s, scores);
        return;
      }
      pageLine = 0;
    }
  }
  CloseDataFile(s, scores);
  PrintAt(s, 21, 26, kWhite, kSameColour, "Press any key to continue...");
  GetKey(s, KeyFilter::Any);
  PrintAt(s, 21, 26, kSameColour, kSameColour, std::string(28, ' '));
}

}  // namespace kv
