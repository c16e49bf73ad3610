/*
 * Turns an open score file into record numbers in order of score, and formats the figures shown
 * with them. RankPlayers gets the record count from the file length, reads one score per slot and
 * sorts. The result holds no names, so whoever needs more of a record reads it again by its
 * number.
 */
#include "scores/ranking.h"

#include <algorithm>

#include "door/calendar.h"
#include "door/error_trap.h"
#include "door/output.h"
#include "records/player_record.h"
#include "records/score_file.h"

namespace kv {

int ScoreRecordCount(int64_t length) {
  if (length <= 0) return 0;
  const int64_t size = static_cast<int64_t>(PlayerRecord::kSize);
  // Half a record, 43 of 87 bytes, is added before the division: 130 gives 173 / 87 = 1 and 131
  // gives 174 / 87 = 2. The cap is applied in 64 bits, so the cast to int cannot overflow.
  return static_cast<int>(std::min<int64_t>((length + size / 2) / size, kMaxPlayers));
}

PlayerRanking RankPlayers(DoorSession& s, SharedFile& scoreFile) {
  const int n = ScoreRecordCount(WithRetry(s, [&] { return scoreFile.Length(); }));
  PlayerRanking ranking;
  ranking.reserve(static_cast<size_t>(n));
  PlayerSlotReader reader(s, scoreFile);
  for (int i = 1; i <= n; ++i) ranking.push_back({i, SlotScore(reader.Bytes(i))});
  std::stable_sort(ranking.begin(), ranking.end(),
                   [](const RankEntry& a, const RankEntry& b) { return a.score > b.score; });
  return ranking;
}

std::string ScoreText(FixedPoints score) {
  int64_t whole = score.WholePoints();
  if (whole < 0) return "-" + FormatThousands(std::to_string(-whole));
  return FormatThousands(std::to_string(whole));
}

int CentredStart(int length) {
  const int twice = 80 - length;  // twice the exact start
  if (twice % 2 == 0) return twice / 2;
  // For length 85, twice is -5 and the shift gives -3, where division would give -2. As -3 is odd,
  // the result moves up to the even -2.
  const int below = twice >> 1;  // rounds down, negative values included
  return below % 2 == 0 ? below : below + 1;
}

int ChampionLineStart(std::string_view name, FixedPoints score, bool allTime) {
  const int fixed = allTime ? 27 : 30;
  return CentredStart(static_cast<int>(Trim(name).size() + ScoreText(score).size()) + fixed);
}

std::string RankText(int rank) { return (rank >= 1 && rank <= 9 ? " " : "") + std::to_string(rank) + ".    "; }

std::string LastPlayedText(std::string_view lastPlayed) {
  std::string day = OrdinalDay(DateDay(lastPlayed));
  return std::string(day.size() == 3 ? 10 : 9, ' ') + day;
}

std::string RightAlign(std::string_view text, size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out += text;
  return out;
}

}  // namespace kv
