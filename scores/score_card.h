// The score card: both champions and the month's players ranked by score, ten to a page.
#pragma once

#include "door/door_session.h"
#include "records/champion_record.h"
#include "records/player_record.h"
#include "records/score_file.h"

namespace kv {

// Saves the caller's record first (nothing when currentRecordNumber is 0), then shows the
// card and pages through it; returns after the last page or when the caller aborts. The
// champions shown are those in memory.
void ShowScoreCard(DoorSession& s, const PlayerFiles& files, ChampionRecord& champion, const PlayerRecord& current,
                   int currentRecordNumber);

// The Continue / Abort prompt on row 21 under a page of rows 10 to 19, which it clears when the
// caller goes on; true when the caller chose to go on.
bool AskNextPage(DoorSession& s);

}  // namespace kv
