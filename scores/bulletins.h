// The two score bulletins that the BBS shows its callers: the champions and the month's
// ten best players, once with ANSI colours and once as plain text.
#pragma once

#include <functional>
#include <string>

#include "door/door_session.h"
#include "records/champion_record.h"
#include "records/score_file.h"
#include "scores/ranking.h"

namespace kv {

// Called by WriteBulletins with what the bulletins are made from, while the score file is
// still locked: others that show the same month elsewhere (the web files) see the same data.
using AlsoFromBulletins =
    std::function<void(DoorSession& s, const ChampionRecord& champion, SharedFile& scores, const PlayerRanking& ranking)>;

// Rewrites both bulletins (none when either configured path is empty), then calls alsoWrite
// when given. The champion file's record is read afresh into champion first.
void WriteBulletins(DoorSession& s, const PlayerFiles& files, ChampionRecord& champion,
                    const AlsoFromBulletins& alsoWrite = {});

struct BulletinTexts {
  std::string ansi;
  std::string plain;
};
// The bulletins' contents for these champions and the records the ranking points at, best
// first (at most ten of them are used).
BulletinTexts BuildBulletins(const ChampionRecord& champion, const std::vector<PlayerRecord>& best);

// The columns of one standings row as the bulletins write them, each padded to its width:
// rank, name, total score, last played, days played.
struct BulletinRow {
  std::string rank, name, score, last, days;
};
BulletinRow MakeBulletinRow(int rank, const PlayerRecord& r);

}  // namespace kv
