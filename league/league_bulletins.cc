/*
 * Lays out the league table as one page in two texts, one with ANSI colours and one plain.
 * BuildLeagueBulletins adds each line to both, so a change to one needs the same change to the
 * other or the pages drift apart. The row layout and the champion texts are functions of their
 * own, so other screens can show the same wording and widths.
 */
#include "league/league_bulletins.h"

#include <algorithm>

#include "door/calendar.h"
#include "door/text.h"
#include "scores/ranking.h"

namespace kv {
namespace {

const std::string kEsc = "\x1b";
const std::string kCrLf = "\r\n";

std::string Sgr(std::string_view codes) { return kEsc + "[" + std::string(codes) + "m"; }

// Lines are centred on 79 columns, rounding down: 20 characters get (79 - 20) / 2 = 29 blanks.
// Text of 79 or more gets none, since the unsigned subtraction would wrap.
std::string Centred(const std::string& text) {
  return std::string(text.size() < 79 ? (79 - text.size()) / 2 : 0, ' ') + text;
}

void Rule(LeagueBulletins& out, std::string_view indent, char ch, int count) {
  out.ansi += Sgr("0;31") + std::string(indent) + std::string(static_cast<size_t>(count), ch) + kCrLf;
  out.plain += std::string(indent) + std::string(static_cast<size_t>(count), ch) + kCrLf;
}

std::string ChampionText(const LeaguePacket& t, const std::optional<LeagueChampion>& c, const std::string& label) {
  if (!c) return "No " + label + " yet";
  return label + " is " + c->name + " of " + BoardName(t, c->board) + " with " + ScoreText(c->score);
}

}  // namespace

// The headings are spaced by hand to stand over the columns LeagueRowParts fills, so new widths
// there need new spacing here.
const char kLeagueHeader1[] =
    "    Rank    Players              Board                   Total    Days   Hands";
const char kLeagueHeader2[] =
    "     ##      Name                                        Score  Played  Played";

std::string LeagueMonthName(LeagueMonth m) {
  return MonthName(MonthNumber(m)) + " " + std::to_string(MonthYear(m));
}

std::string BoardName(const LeaguePacket& table, const FtnAddress& board) {
  for (const LeagueBoard& b : table.boards)
    if (b.address == board) return b.name;
  return board.Text();
}

// The month named is the champion's, not the table's own: a table of March can carry the champion
// of February.
std::string MonthChampionText(const LeaguePacket& t) {
  return ChampionText(t, t.champion, t.champion ? "League Champion of " + LeagueMonthName(t.champion->month) : "league champion");
}

std::string AllTimeChampionText(const LeaguePacket& t) {
  return ChampionText(t, t.allTime, t.allTime ? "All Time League Champion" : "all time league champion");
}

LeagueRowColumns LeagueRowParts(const LeaguePacket& table, size_t rank, const LeagueRow& row) {
  LeagueRowColumns c;
  c.lead = kLeagueRowLead;
  c.rank = RightAlign(RankText(static_cast<int>(rank)), 7);
  c.name = PadField(row.name, 21);
  const std::string score = ScoreText(row.score);
  // The score is set before the board because its overflow decides the board's width.
  // 10,000,000,000 has 14 characters, so with its blank the score is 15 wide and the board's text
  // shrinks from 16 to 15, which keeps the two at 31 together. The min below stops the unsigned
  // width from going under zero.
  c.score = score.size() < 14 ? RightAlign(score, 14) : " " + score;
  c.board = " " + PadField(BoardName(table, row.board), 16 - std::min<size_t>(c.score.size() - 14, 16));
  c.days = RightAlign(std::to_string(row.days), 8);
  c.hands = RightAlign(std::to_string(row.hands), 8);
  return c;
}

LeagueBulletins BuildLeagueBulletins(const LeaguePacket& table) {
  LeagueBulletins out;
  const std::string title = "Kestovan Poker League " + table.league + " ";
  // The 3 counts the two dashes and the blank after the first; the title brings its own closing
  // blank.
  const std::string lead((79 - (title.size() + 3)) / 2, ' ');
  out.ansi += kEsc + "[2J" + kCrLf;
  out.plain += "\x0c" + kCrLf;
  out.ansi += lead + Sgr("1;31") + "- " + Sgr("1;37") + title + Sgr("1;31") + "-" + kCrLf;
  out.plain += lead + "- " + title + "-" + kCrLf;
  const std::string month = Centred(LeagueMonthName(table.month) + ", " + std::to_string(table.boards.size()) +
                                    (table.boards.size() == 1 ? " board" : " boards"));
  out.ansi += Sgr("1;32") + month + kCrLf;
  out.plain += month + kCrLf;
  Rule(out, "", '\xDF', 79);
  out.ansi += Sgr("1;33") + Centred(AllTimeChampionText(table)) + kCrLf;
  out.plain += Centred(AllTimeChampionText(table)) + kCrLf;
  Rule(out, "     ", '\xC4', 70);
  out.ansi += Sgr("1;33") + Centred(MonthChampionText(table)) + kCrLf;
  out.plain += Centred(MonthChampionText(table)) + kCrLf;
  Rule(out, "", '\xCD', 79);
  out.ansi += Sgr("1;33") + kLeagueHeader1 + kCrLf + Sgr("1;33") + kLeagueHeader2 + kCrLf;
  out.plain += std::string(kLeagueHeader1) + kCrLf + kLeagueHeader2 + kCrLf;
  Rule(out, "", '\xCD', 79);
  // Rows are printed in the table's order and numbered by position, so they must arrive sorted by
  // rank.
  const size_t k = std::min(table.rows.size(), kLeagueBulletinPlayers);
  for (size_t i = 0; i < k; ++i) {
    const LeagueRowColumns c = LeagueRowParts(table, i + 1, table.rows[i]);
    out.plain += c.Text() + kCrLf;
    // The same columns in colour.
    out.ansi += Sgr("1;37") + c.lead + c.rank + Sgr("1;36") + c.name + Sgr("1;35") + c.board + Sgr("1;37") + c.score +
                Sgr("1;32") + c.days + Sgr("1;33") + c.hands + kCrLf;
  }
  Rule(out, "", '\xDF', 79);
  out.ansi += Sgr("0") + kCrLf;
  return out;
}

}  // namespace kv
