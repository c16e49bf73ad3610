#include "scores/bulletins.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "door/activity_log.h"
#include "door/error_trap.h"
#include "door/output.h"
#include "platform/shared_file.h"
#include "platform/whole_file.h"
#include "scores/ranking.h"

namespace kv {

namespace {

constexpr size_t kTopPlayers = 10;
const std::string kEsc = "\x1b";
const std::string kCrLf = "\r\n";

std::string Sgr(std::string_view codes) { return kEsc + "[" + std::string(codes) + "m"; }

const char kHeader1[] = "    Rank            Players                   Total         Last         Days ";
const char kHeader2[] = "     ##              Name                     Score        Played       Played";

// One champion line: pieces with the colour each is written in.
void ChampionLine(BulletinTexts& out, std::string_view label, const std::string& name, FixedPoints score,
                  bool allTime) {
  const std::string lead(static_cast<size_t>(std::max(0, ChampionLineStart(name, score, allTime))), ' ');
  const std::string trimmed = Trim(name);
  const std::string points = ScoreText(score);
  out.ansi += lead + Sgr("1;33") + std::string(label) + Sgr("1;31") + "is " + Sgr("1;36") + trimmed + Sgr("1;31") +
              " with " + Sgr("1;36") + points + kCrLf;
  out.plain += lead + std::string(label) + "is " + trimmed + " with " + points + kCrLf;
}

// A rule in dark red; the plain file has the characters alone.
void Rule(BulletinTexts& out, std::string_view indent, char ch, int count) {
  out.ansi += Sgr("0;31") + std::string(indent) + Repeat(ch, count) + kCrLf;
  out.plain += std::string(indent) + Repeat(ch, count) + kCrLf;
}

}  // namespace

BulletinRow MakeBulletinRow(int rank, const PlayerRecord& r) {
  return {"    " + RankText(rank), PadField(r.name, 21), RightAlign(ScoreText(r.score), 19), LastPlayedText(r.lastPlayed),
          RightAlign(std::to_string(r.daysPlayed), 12)};
}

BulletinTexts BuildBulletins(const ChampionRecord& champion, const std::vector<PlayerRecord>& best) {
  BulletinTexts out;
  const std::string title = "Kestovan Poker Score Card ";
  const std::string indent(25, ' ');

  out.ansi += kEsc + "[2J" + kCrLf;
  out.plain += "\x0c" + kCrLf;
  out.ansi += indent + Sgr("1;31") + "- " + Sgr("1;37") + title + Sgr("1;31") + "-" + kCrLf;
  out.plain += indent + "- " + title + "-" + kCrLf;
  Rule(out, "", '\xDF', 79);
  ChampionLine(out, "All Time Champion ", champion.allTimeName, champion.allTimeScore, true);
  Rule(out, "     ", '\xC4', 70);
  ChampionLine(out, "Last Months Champion ", champion.monthChampName, champion.monthChampScore, false);
  Rule(out, "", '\xCD', 79);
  out.ansi += Sgr("1;33") + kHeader1 + kCrLf;
  out.plain += kHeader1 + kCrLf;
  out.ansi += Sgr("1;33") + kHeader2 + kCrLf;
  out.plain += kHeader2 + kCrLf;
  Rule(out, "", '\xCD', 79);

  const size_t k = std::min(best.size(), kTopPlayers);
  for (size_t i = 0; i < k; ++i) {
    const BulletinRow row = MakeBulletinRow(static_cast<int>(i + 1), best[i]);
    out.ansi += Sgr("1;37") + row.rank + Sgr("1;36") + row.name + Sgr("1;37") + row.score + Sgr("1;32") + row.last +
                Sgr("1;33") + row.days + kCrLf;
    out.plain += row.rank + row.name + row.score + row.last + row.days + kCrLf;
  }
  Rule(out, "", '\xDF', 79);
  out.ansi += Sgr("0") + kCrLf;
  return out;
}

namespace {

// Both bulletins from the ranking, each replaced whole.
void WriteBulletinFiles(DoorSession& s, SharedFile& scores, const PlayerRanking& ranking,
                        const ChampionRecord& champion) {
  std::vector<PlayerRecord> best;
  for (size_t i = 0; i < ranking.size() && i < kTopPlayers; ++i) {
    best.push_back(ReadPlayerSlot(s, scores, ranking[i].recordNumber));
  }

  // Written aside and renamed into place: a BBS showing a bulletin at this moment sees
  // the old one or the new one, never half of one.
  // A bulletin folder may be one every local user can write in: a link or anything but a
  // regular file planted at a bulletin's name is left alone, and the game goes on.
  const BulletinTexts texts = BuildBulletins(champion, best);
  bool toldInPlace = false;
  for (const auto& bulletin : {std::pair{NativePath(s.config.ansiBulletinPath), &texts.ansi},
                                std::pair{NativePath(s.config.asciiBulletinPath), &texts.plain}}) {
    const std::string& path = bulletin.first;
    const ReplaceResult r = WithRetry(s, [&] { return ReplaceRegularFile(path, *bulletin.second); });
    if (!r.refused.empty()) LogProblem(s, "bulletin not written: " + path + " " + r.refused);
    if (r.inPlace && !toldInPlace) {
      toldInPlace = true;
      std::fprintf(stderr, "kestovan: the bulletin folder of %s is not writable; bulletins are rewritten in place\n",
                   path.c_str());
    }
  }
}

}  // namespace

void WriteBulletins(DoorSession& s, const PlayerFiles& files, ChampionRecord& champion,
                    const AlsoFromBulletins& alsoWrite) {
  const bool bulletins = !s.config.asciiBulletinPath.empty() && !s.config.ansiBulletinPath.empty();
  if (!bulletins && !alsoWrite) return;

  SharedFile scores = OpenScoreFile(s, files);
  // Held from the reading to the renaming, so that bulletins are written in the order their
  // data was read: of nodes ending at the same moment, the one that writes last has seen
  // every save made before it.
  WithRetry(s, [&] { scores.LockGuard(); });
  // A champion file that has gone missing keeps the champions in memory.
  if (FileExists(files.championFile)) champion = ReadChampion(s, files);
  const PlayerRanking ranking = RankPlayers(s, scores);
  if (bulletins) WriteBulletinFiles(s, scores, ranking, champion);
  if (alsoWrite) alsoWrite(s, champion, scores, ranking);
  WithRetry(s, [&] { scores.UnlockGuard(); });
  CloseDataFile(s, scores);
}

}  // namespace kv
