/*
 * Turns one set of standings, a board's or a league's, into a single JSON object held in one
 * string. BuildWebData fixes the order of the keys and places the commas between them, while
 * JsonOut appends each value to that string through a reference and returns itself so that calls
 * chain. Names and titles are taken as code page 437 bytes; addresses, dates and score texts go
 * through the plain string writer. The players come last, one to a line.
 */
#include "web/web_data.h"

#include <charconv>

#include "league/league_bulletins.h"
#include "scores/ranking.h"
#include "web/web_text.h"

namespace kv {
namespace {

// The data is built by appending to one string: 32,767 players are written after every
// visit, so no piece of it is made on its own.
class JsonOut {
 public:
  JsonOut(std::string& out, const std::vector<WebBoard>& boards) : out_(out), boards_(boards) {}
  JsonOut& Raw(std::string_view text) {
    out_ += text;
    return *this;
  }
  JsonOut& Int(int64_t n) {
    // The longest int64_t is 20 characters, a minus sign and 19 digits, so to_chars has room and
    // its error code is not read.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out_.append(digits, r.ptr);
    return *this;
  }
  JsonOut& Text(std::string_view cp437) {
    AppendJsonCp437(out_, cp437);
    return *this;
  }
  JsonOut& Ascii(std::string_view text) {
    AppendJsonString(out_, text);
    return *this;
  }
  // "score_units": the score in its smallest unit (points x 10,000), exact; "score_text":
  // the whole points as the bulletins show them.
  JsonOut& Score(FixedPoints score) {
    Raw("\"score_units\":").Int(score.raw).Raw(",\"score_text\":");
    return Ascii(ScoreText(score));
  }
  JsonOut& Board(const WebBoard& b) { return Raw("{\"address\":").Ascii(b.address).Raw(",\"name\":").Text(b.name).Raw("}"); }
  // A league's player or champion: its board; nothing on a board's own data.
  JsonOut& BoardOf(int board) {
    // An index outside the list leaves the key out; it does not write null.
    if (board < 0 || static_cast<size_t>(board) >= boards_.size()) return *this;
    return Raw(",\"board\":").Board(boards_[static_cast<size_t>(board)]);
  }
  JsonOut& Month(const std::optional<LeagueMonth>& m) { return m ? Ascii(MonthText(*m)) : Raw("null"); }
  JsonOut& Champion(const std::optional<WebChampion>& c) {
    if (!c || c->nobodyYet) return Raw("null");
    Raw("{\"name\":").Text(c->name).Raw(",").Score(c->score);
    if (c->month) Raw(",\"month\":").Month(c->month);
    BoardOf(c->board);
    return Raw("}");
  }

 private:
  std::string& out_;
  const std::vector<WebBoard>& boards_;
};

}  // namespace

std::string BuildWebData(const WebStandings& w) {
  std::string text;
  // An estimate to save regrowth; longer text still fits.
  text.reserve(512 + w.players.size() * (w.league ? 160 : 120));
  JsonOut out(text, w.boards);
  out.Raw("{\"format\":").Ascii(kWebDataFormat).Raw(",\"kind\":").Ascii(w.league ? "league" : "board");
  out.Raw(",\"title\":").Text(w.title);
  if (w.league) out.Raw(",\"league\":").Ascii(w.leagueName);
  out.Raw(",\"month\":").Month(w.month).Raw(",\"month_name\":");
  if (w.month) out.Ascii(LeagueMonthName(*w.month));
  else out.Raw("null");
  out.Raw(",\"written\":").Ascii(w.written.iso);
  out.Raw(",\"champions\":{\"all_time\":").Champion(w.allTime).Raw(",\"last_month\":").Champion(w.lastMonth).Raw("}");
  if (w.league) {
    out.Raw(",\"boards\":[");
    // The index cannot decide the comma here: if boards_[0] has no name and is skipped, board 1 is
    // the first one written.
    bool first = true;
    for (const WebBoard& b : w.boards) {
      if (!b.named) continue;
      out.Raw(first ? "" : ",").Board(b);
      first = false;
    }
    out.Raw("],\"history\":[");
    for (size_t i = 0; i < w.history.size(); ++i) out.Raw(i ? "," : "").Champion(w.history[i]);
    out.Raw("]");
  }
  out.Raw(",\"players\":[");
  for (size_t i = 0; i < w.players.size(); ++i) {
    const WebPlayer& p = w.players[i];
    // The separator goes before each player, so an empty list still closes as valid JSON.
    out.Raw(i ? ",\n" : "\n").Raw("{\"rank\":").Int(p.rank).Raw(",\"name\":").Text(p.name).Raw(",").Score(p.score);
    out.Raw(",\"days\":").Int(p.days).Raw(",\"hands\":").Int(p.hands);
    if (w.league) out.BoardOf(p.board);
    out.Raw("}");
  }
  out.Raw("\n]}\n");
  return text;
}

}  // namespace kv
