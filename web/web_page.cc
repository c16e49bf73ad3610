#include "web/web_page.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "door/colour.h"
#include "door/text.h"
#include "league/league_bulletins.h"
#include "scores/ranking.h"
#include "web/web_text.h"

namespace kv {
namespace {

// The VGA text palette, colour 0 to 15; classes cN (text), fN (SVG fill) and bN (swatch).
const char* const kVga[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                              "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                              "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
// The boards' colours on the league's charts, in the table's order of boards.
const int kBoardColours[] = {kLightCyan, kLightMagenta, kLightGreen, kYellow, kLightBlue, kLightRed,
                             kCyan,      kMagenta,      kGreen,      kBrown,  kWhite,     kLightGrey};
// Used to wrap round when a league has more boards than there are colours.
constexpr size_t kBoardColourCount = sizeof kBoardColours / sizeof kBoardColours[0];

// The bulletins' columns, in the same colours: rank, name, score, last played, days.
const int kBoardColumnColours[] = {kWhite, kLightCyan, kWhite, kLightGreen, kYellow};
// The league bulletin's: rank, name, board, score, days, hands.
const int kLeagueColumnColours[] = {kWhite, kLightCyan, kLightMagenta, kWhite, kLightGreen, kYellow};

const char kStyle[] =
    ":root{color-scheme:dark}"
    "*{box-sizing:border-box}"
    "html{background:#000}"
    "body{margin:0;background:#000;color:#aaaaaa;"
    "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",\"Cascadia Mono\",Menlo,Consolas,\"Courier New\",monospace;"
    "font-size:16px;line-height:1.3;padding:24px 12px}"
    ".screen{max-width:82ch;margin:0 auto}"
    "p{margin:.25em 0}"
    "h1,h2{font-size:inherit;font-weight:normal;margin:0;text-align:center}"
    "h1{font-weight:bold}"
    "h2{margin:1.4em 0 .5em}"
    ".centre{text-align:center}"
    ".rule{white-space:pre;overflow:hidden;line-height:1.05}"
    ".indent{padding-left:5ch}"
    ".scroll{overflow-x:auto;scrollbar-color:#aa0000 #000000}"
    "table{border-collapse:collapse;margin:.2em auto}"
    // The figures keep their lines; where the table would be wider than the screen, names and
    // boards wrap, at a blank where they can.
    "th,td{padding:.08em .45em;white-space:pre;text-align:left}"
    "td{white-space:pre-wrap;overflow-wrap:anywhere}td.right{white-space:pre}"
    "th{font-weight:normal;vertical-align:bottom}"
    ".right{text-align:right}"
    "svg{display:block;width:100%;max-width:640px;height:auto;margin:0 auto}"
    "svg text{font-family:inherit;font-size:12px}"
    ".legend{list-style:none;padding:0;margin:.6em 0;display:flex;flex-wrap:wrap;gap:.3em 1.4em;"
    "justify-content:center}"
    ".swatch{display:inline-block;width:.9em;height:.9em;margin-right:.5em;vertical-align:-.1em}"
    ".written{margin-top:1.6em}"
    "@media (max-width:640px){body{font-size:13px;padding:14px 6px}th,td{padding:.08em .35em}"
    ".indent{padding-left:0}svg text{font-size:16px}}"
    // A phone: a smaller table, so that every column stays on the screen; rows of wrapped
    // names stand apart by a faint line.
    "@media (max-width:480px){.standings{font-size:12px}th,td{padding:.12em .25em}td{vertical-align:top}"
    ".standings tbody tr+tr td{border-top:1px solid #222}}";

// Takes raw code page 437 and gives text ready for markup. Text already converted or escaped must
// not pass through again, or it would be garbled.
std::string Html(std::string_view cp437) { return EscapeHtml(Cp437ToUtf8Text(cp437)); }

// The html argument goes in as it is, so the caller must have escaped it.
std::string Span(int colour, const std::string& html) {
  return "<span class=\"c" + std::to_string(colour) + "\">" + html + "</span>";
}

// One rule of each kind for every palette entry. For 4 it gives
// .c4{color:#aa0000}.f4{fill:#aa0000}.b4{background:#aa0000}.
std::string Colours() {
  std::string css;
  for (int i = 0; i < 16; ++i) {
    const std::string n = std::to_string(i);
    css += ".c" + n + "{color:" + kVga[i] + "}.f" + n + "{fill:" + kVga[i] + "}.b" + n + "{background:" + kVga[i] + "}";
  }
  return css;
}

// A frame line of the bulletin: count characters of one code page 437 glyph.
std::string Rule(char glyph, int count, bool indent = false) {
  // Each glyph is converted before it is added, so count means characters although each takes
  // several bytes in UTF-8. The line is decoration and is hidden from screen readers.
  std::string line;
  for (int i = 0; i < count; ++i) line += Cp437ToUtf8Text(std::string(1, glyph));
  return std::string("<div class=\"rule c") + std::to_string(kRed) + (indent ? " indent" : "") +
         "\" aria-hidden=\"true\">" + line + "</div>\n";
}

// Null for an index outside the list. The negative test has to come before the cast, which would
// turn -1 into a huge number.
const WebBoard* BoardAt(const WebStandings& w, int board) {
  return board >= 0 && static_cast<size_t>(board) < w.boards.size() ? &w.boards[static_cast<size_t>(board)] : nullptr;
}

// Still code page 437, because ChampionLine joins it to the name and converts both together. Empty
// when the board is not in the list.
std::string BoardText(const WebStandings& w, const WebChampion& c) {
  const WebBoard* b = BoardAt(w, c.board);
  return b ? " of " + b->name : "";
}

std::string ChampionLine(const WebStandings& w, const std::string& label, const std::optional<WebChampion>& c) {
  std::string line = "<p class=\"centre champion\">";
  if (!c) {
    line += Span(kYellow, "No " + Html(label) + " yet");
  } else {
    line += Span(kYellow, Html(label)) + Span(kLightRed, " is ") + Span(kLightCyan, Html(c->name + BoardText(w, *c))) +
            Span(kLightRed, " with ") + Span(kLightCyan, Html(ScoreText(c->score)));
  }
  return line + "</p>\n";
}

// Columns, cells, rightAligned and the colour array are matched by index without a check. A row
// may therefore have no more cells than there are colours, five for a board and six for a league,
// and rightAligned must cover them all.
std::string Table(const WebStandings& w) {
  const int* colours = w.league ? kLeagueColumnColours : kBoardColumnColours;
  std::string out = "<div class=\"scroll\"><table class=\"standings\">\n<thead><tr class=\"c14\">";
  for (size_t i = 0; i < w.columns.size(); ++i) {
    // Two lines, as in the bulletin's two header rows.
    const std::string& name = w.columns[i];
    // Each half is escaped by itself, so that the break between them stays a tag: "A\nB" becomes
    // A<br>B. Without a line end, substr takes the whole name.
    const size_t cut = name.find('\n');
    std::string head = Html(name.substr(0, cut));
    if (cut != std::string::npos) head += "<br>" + Html(name.substr(cut + 1));
    out += std::string("<th") + (w.rightAligned[i] ? " class=\"right\"" : "") + " scope=\"col\">" + head + "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  for (const std::vector<std::string>& row : w.rows) {
    out += "<tr class=\"row\">";
    for (size_t i = 0; i < row.size(); ++i) {
      // Trimmed because the style keeps white space in cells, where padding would widen the column
      // and spoil the alignment.
      out += "<td class=\"c" + std::to_string(colours[i]) + (w.rightAligned[i] ? " right" : "") + "\">" +
             Html(Trim(row[i])) + "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody></table></div>\n";
  return out;
}

// A named board's colour (the table's order of boards); a board the table does not name is
// dark grey.
int BoardColour(const WebStandings& w, int board) {
  const WebBoard* b = BoardAt(w, board);
  if (!b) return kLightCyan;
  // The colours repeat after twelve boards: board 13 gets the same colour as board 1.
  return b->named ? kBoardColours[static_cast<size_t>(board) % kBoardColourCount] : kDarkGrey;
}

// One row of a BarChart. Text escapes both strings on output, so they must not go through Html
// first; colour is a palette number and becomes an fN class.
struct Bar {
  std::string label;  // UTF-8, not yet escaped
  std::string second;  // a second line under the label, with the score; empty: none
  FixedPoints score;
  int colour;
};

// One decimal is enough for chart units. snprintf cuts a longer number rather than overrun the
// buffer.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// The height y is the baseline of the text. With atEnd the text ends at x and grows to the left,
// which keeps a long score inside the right edge. Only utf8 is escaped, so cssClass must be a
// plain class name.
std::string Text(const std::string& cssClass, double x, double y, bool atEnd, const std::string& utf8) {
  return "<text class=\"" + cssClass + "\" x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" +
         (atEnd ? " text-anchor=\"end\"" : "") + ">" + EscapeHtml(utf8) + "</text>";
}

// How far b lies above a (a <= b), exactly: every score may lie anywhere in the 64-bit
// range, and the distance of two of them needs 64 bits without a sign.
uint64_t Distance(int64_t a, int64_t b) { return static_cast<uint64_t>(b) - static_cast<uint64_t>(a); }

// Horizontal bars, one a row: the label and the score above a bar from the zero line. The
// chart is 480 units wide, its text 12 units high (16 on a phone, see the style).
std::string BarChart(const std::string& cssClass, const std::string& caption, const std::vector<Bar>& bars) {
  constexpr double kWidth = 480, kLine = 19, kBarHeight = 12, kGap = 10;
  const bool twoLines = std::any_of(bars.begin(), bars.end(), [](const Bar& b) { return !b.second.empty(); });
  const double row = kLine * (twoLines ? 2 : 1) + kBarHeight + kGap;
  int64_t low = 0, high = 0;
  for (const Bar& b : bars) {
    low = std::min(low, b.score.raw);
    high = std::max(high, b.score.raw);
  }
  const double span = high > low ? static_cast<double>(Distance(low, high)) : 1.0;
  const double zero = kWidth * static_cast<double>(Distance(low, 0)) / span;
  const double height = row * static_cast<double>(bars.size());
  std::string out = "<svg class=\"chart " + cssClass + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) +
                    "\" role=\"img\" aria-label=\"" + EscapeHtml(caption) + "\">\n<title>" + EscapeHtml(caption) +
                    "</title>\n";
  for (size_t i = 0; i < bars.size(); ++i) {
    const Bar& b = bars[i];
    const double top = row * static_cast<double>(i);
    const double end = kWidth * static_cast<double>(Distance(low, b.score.raw)) / span;
    const double width = std::max(std::abs(end - zero), 2.0);
    const double x = std::min(std::min(zero, end), kWidth - width);
    const double scoreLine = top + kLine * (twoLines ? 2 : 1) - 5;
    out += "<g>" + Text("f7", 0, top + kLine - 5, false, b.label);
    if (twoLines) out += Text("f" + std::to_string(b.colour), 0, scoreLine, false, b.second);
    out += Text("f15", kWidth, scoreLine, true, ScoreText(b.score));
    out += "<rect class=\"bar f" + std::to_string(b.colour) + "\" x=\"" + Number(x) + "\" y=\"" +
           Number(top + kLine * (twoLines ? 2 : 1)) + "\" width=\"" + Number(width) + "\" height=\"" +
           Number(kBarHeight) + "\"/></g>\n";
  }
  return out + "</svg>\n";
}

std::string TopChart(const WebStandings& w) {
  // Takes the first players as they stand, so w.players must already be in ranking order.
  const size_t n = std::min(w.players.size(), kWebChartPlayers);
  if (n == 0) return "<p class=\"centre c7\">Nobody has played this month yet.</p>\n";
  std::vector<Bar> bars;
  for (size_t i = 0; i < n; ++i) {
    const WebPlayer& p = w.players[i];
    // A board's own chart picks out its leader in yellow; in a league the colour tells the boards
    // apart instead.
    const int colour = w.league ? BoardColour(w, p.board) : (i == 0 ? kYellow : kLightCyan);
    bars.push_back({std::to_string(p.rank) + ". " + Cp437ToUtf8Text(p.name), "", p.score, colour});
  }
  std::string out = BarChart("top", "The month's top " + std::to_string(n) + " by score", bars);
  if (w.league) {
    // A key for the boards of the chart's bars, in the table's order of boards.
    std::vector<int> shown;
    bool unknown = false;
    for (size_t i = 0; i < n; ++i) {
      const WebBoard* b = BoardAt(w, w.players[i].board);
      if (!b || !b->named) unknown = true;
      else if (std::find(shown.begin(), shown.end(), w.players[i].board) == shown.end()) shown.push_back(w.players[i].board);
    }
    // The boards were gathered in the order of the bars; sorting their indexes restores the
    // table's order.
    std::sort(shown.begin(), shown.end());
    out += "<ul class=\"legend\">";
    // BoardColour is asked again here, so that each swatch matches its board's bars.
    for (int b : shown) {
      out += "<li><span class=\"swatch b" + std::to_string(BoardColour(w, b)) + "\"></span>" +
             Html(w.boards[static_cast<size_t>(b)].name) + "</li>";
    }
    if (unknown) out += "<li><span class=\"swatch b8\"></span>a board the table does not name</li>";
    out += "</ul>\n";
  }
  return out;
}

// Bars keep the order of w.history, with the board's name as the second line. An entry without a
// month shows the name alone.
std::string HistoryChart(const WebStandings& w) {
  if (w.history.empty()) return "<p class=\"centre c7\">No month of the league has closed yet.</p>\n";
  std::vector<Bar> bars;
  for (const WebChampion& c : w.history) {
    const std::string month = c.month ? LeagueMonthName(*c.month) + "  " : "";
    const WebBoard* b = BoardAt(w, c.board);
    bars.push_back({month + Cp437ToUtf8Text(c.name), Cp437ToUtf8Text(b ? b->name : ""), c.score, BoardColour(w, c.board)});
  }
  return BarChart("history", "The league's monthly champions", bars);
}

}  // namespace

std::string BuildWebPage(const WebStandings& w) {
  std::string out;
  out.reserve(16 * 1024);
  // Escaped once here and used twice below, so it must not go through Html again.
  const std::string title = Html(w.title);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta name=\"generator\" content=\"Kestovan Poker\">\n<title>";
  // The separator is added only when there is a title, so an unnamed board shows the heading
  // alone.
  out += (title.empty() ? "" : title + " - ") + Html(w.heading) + "</title>\n<style>" + kStyle + Colours() +
         "</style>\n</head>\n<body>\n<main class=\"screen\">\n";
  out += "<h1>" + Span(kLightRed, "- ") + Span(kWhite, Html(w.heading)) + Span(kLightRed, " -") + "</h1>\n";
  // Title and month line are joined by a middle dot only when both are present; with neither, the
  // paragraph is left out.
  std::string sub = title;
  if (!w.monthLine.empty()) sub += (sub.empty() ? "" : " &#183; ") + Html(w.monthLine);
  if (!sub.empty()) out += "<p class=\"centre c10 month\">" + sub + "</p>\n";
  // The frame glyphs are code page 437 bytes: DF is an upper half block, C4 a single line and CD a
  // double line.
  out += Rule('\xDF', 79);
  out += ChampionLine(w, w.allTimeLabel, w.allTime);
  out += Rule('\xC4', 70, true);
  out += ChampionLine(w, w.lastMonthLabel, w.lastMonth);
  out += Rule('\xCD', 79);
  out += Table(w);
  out += Rule('\xDF', 79);
  out += "<h2 class=\"c14\">The month's top ten</h2>\n" + TopChart(w);
  if (w.league) out += "<h2 class=\"c14\">The league's monthly champions</h2>\n" + HistoryChart(w);
  out += "<p class=\"centre c8 written\">Written <time datetime=\"" + EscapeHtml(w.written.iso) + "\">" +
         EscapeHtml(w.written.shown) + "</time></p>\n</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace kv
