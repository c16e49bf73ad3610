// The month's standings: every record of the score file ranked by score, best first, and
// the texts that the score card and the bulletins build their lines from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_session.h"
#include "platform/shared_file.h"
#include "records/champion_record.h"
#include "poker/fixed_points.h"

namespace kv {

struct RankEntry {
  int recordNumber = 0;  // from 1
  FixedPoints score;
  bool operator==(const RankEntry&) const = default;
};
using PlayerRanking = std::vector<RankEntry>;

// Records in a score file of this length: the length / 87 rounded to the nearest whole
// number (a record cut short at the end counts when more than half of it is there), at
// most 32,767.
int ScoreRecordCount(int64_t length);
// Reads the records of the open score file one at a time, in file order, and sorts them
// by descending score; equal scores keep file order.
PlayerRanking RankPlayers(DoorSession& s, SharedFile& scoreFile);

// Whole points with a comma between groups of three digits ("-" in front when negative).
std::string ScoreText(FixedPoints score);
// 40 - length / 2, rounded to the nearest whole number with halves to the even one.
int CentredStart(int length);
// Where a champion line starts: the name (trimmed) and score between the fixed pieces,
// 27 characters of them on the all-time line and 30 on last month's.
int ChampionLineStart(std::string_view name, FixedPoints score, bool allTime);
// " 1.    " for ranks 1 to 9, "10.    " from 10 on.
std::string RankText(int rank);
// The day of a "mm-dd-yyyy" date with its ordinal suffix, right-aligned in 13 characters
// (days 1 to 31); a date without a day shows today's.
std::string LastPlayedText(std::string_view lastPlayed);
// Blanks in front up to width; a longer text is kept whole.
std::string RightAlign(std::string_view text, size_t width);

}  // namespace kv
