#include "web/web_data.h"

#include "league/league_bulletins.h"
#include "scores/ranking.h"
#include "web/web_text.h"

namespace kv {
namespace {

std::string Text(std::string_view cp437) { return JsonString(Cp437ToUtf8Text(cp437)); }

// "score_units": the score in its smallest unit (points x 10,000), exact; "score_text":
// the whole points as the bulletins show them.
void Score(std::string& out, FixedPoints score) {
  out += "\"score_units\":" + std::to_string(score.raw) + ",\"score_text\":" + JsonString(ScoreText(score));
}

void Board(std::string& out, const WebBoard& b) {
  out += "{\"address\":" + JsonString(b.address) + ",\"name\":" + Text(b.name) + "}";
}

void Champion(std::string& out, const std::optional<WebChampion>& c) {
  if (!c) {
    out += "null";
    return;
  }
  out += "{\"name\":" + Text(c->name) + ",";
  Score(out, c->score);
  if (c->month) out += ",\"month\":" + JsonString(MonthText(*c->month));
  if (c->board) {
    out += ",\"board\":";
    Board(out, *c->board);
  }
  out += "}";
}

}  // namespace

std::string BuildWebData(const WebStandings& w) {
  std::string out;
  out.reserve(256 + w.players.size() * 140);
  out += "{\"format\":" + JsonString(kWebDataFormat);
  out += ",\"kind\":" + JsonString(w.league ? "league" : "board");
  out += ",\"title\":" + Text(w.title);
  if (w.league) out += ",\"league\":" + JsonString(w.leagueName);
  out += ",\"month\":" + (w.month ? JsonString(MonthText(*w.month)) : std::string("null"));
  out += ",\"month_name\":" + (w.month ? JsonString(LeagueMonthName(*w.month)) : std::string("null"));
  out += ",\"written\":" + JsonString(w.written.iso);
  out += ",\"champions\":{\"all_time\":";
  Champion(out, w.allTime);
  out += ",\"last_month\":";
  Champion(out, w.lastMonth);
  out += "}";
  if (w.league) {
    out += ",\"boards\":[";
    for (size_t i = 0; i < w.boards.size(); ++i) {
      if (i) out += ",";
      Board(out, w.boards[i]);
    }
    out += "],\"history\":[";
    for (size_t i = 0; i < w.history.size(); ++i) {
      if (i) out += ",";
      Champion(out, w.history[i]);
    }
    out += "]";
  }
  out += ",\"players\":[";
  for (size_t i = 0; i < w.players.size(); ++i) {
    const WebPlayer& p = w.players[i];
    out += i ? ",\n" : "\n";
    out += "{\"rank\":" + std::to_string(p.rank) + ",\"name\":" + Text(p.name) + ",";
    Score(out, p.score);
    out += ",\"days\":" + std::to_string(p.days) + ",\"hands\":" + std::to_string(p.hands);
    if (p.board) {
      out += ",\"board\":";
      Board(out, *p.board);
    } else {
      out += ",\"last_played\":" + Text(p.lastPlayed);
    }
    out += "}";
  }
  out += "\n]}\n";
  return out;
}

}  // namespace kv
