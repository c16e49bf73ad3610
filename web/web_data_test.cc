/*
 * Tests the JSON and HTML writers against each other's common input: a small board and a small
 * league whose names hold markup, quotes and code page 437 bytes. A strict JSON reader written
 * here checks the syntax and gives back the decoded strings, independently of the writer under
 * test. Whole outputs are compared with golden files, and further tests vary scores, champions and
 * player counts, then search the finished text for what must or must not be there. The chart tests
 * read the bars back out of the page as numbers.
 */
#include "web/web_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "league/ftn_address.h"
#include "web/web_page.h"
#include "web/web_text.h"

namespace kv {
namespace {

// A strict JSON reader (RFC 8259) over valid UTF-8: whether the text is one value, and
// every string in it (keys too), decoded.
class Json {
 public:
  explicit Json(std::string_view text) : t_(text) {}
  // Good for one call on each reader: at_ is not set back and strings_ keeps growing, so a second
  // call would start at the end of the text.
  bool Valid() {
    Blanks();
    if (!Value()) return false;
    Blanks();
    return at_ == t_.size() || Fail("text after the value");
  }
  const std::string& Error() const { return error_; }
  const std::vector<std::string>& Strings() const { return strings_; }

 private:
  bool Fail(const std::string& why) {
    // The first failure is the innermost one and is kept. When a value fails inside an object, the
    // later "bad member" does not replace the more exact reason and position.
    if (error_.empty()) error_ = why + " at byte " + std::to_string(at_);
    return false;
  }
  void Blanks() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\r' || t_[at_] == '\t')) ++at_;
  }
  // A false here is not yet an error: nothing but blanks has been passed, and the caller decides
  // whether the missing character matters.
  bool Take(char c) {
    Blanks();
    if (at_ < t_.size() && t_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    // Near the end substr gives a shorter piece, which differs from the word, so a cut "tru" fails
    // without reading past the text.
    if (t_.substr(at_, w.size()) != w) return Fail("bad word");
    at_ += w.size();
    return true;
  }
  bool Value() {
    Blanks();
    if (at_ >= t_.size()) return Fail("no value");
    const char c = t_[at_];
    if (c == '{') return Object();
    if (c == '[') return Array();
    if (c == '"') return String();
    if (c == 't') return Word("true");
    if (c == 'f') return Word("false");
    if (c == 'n') return Word("null");
    return Number();
  }
  bool Object() {
    ++at_;
    if (Take('}')) return true;
    // After a comma another member is required. In {"a":1,} the loop comes round, finds a brace
    // where a key must start, and fails; Array refuses [1,] in the same way through Value.
    do {
      Blanks();
      if (!String() || !Take(':') || !Value()) return Fail("bad member");
    } while (Take(','));
    return Take('}') || Fail("object not closed");
  }
  bool Array() {
    ++at_;
    if (Take(']')) return true;
    do {
      if (!Value()) return false;
    } while (Take(','));
    return Take(']') || Fail("array not closed");
  }
  bool Number() {
    const size_t start = at_;
    if (at_ < t_.size() && t_[at_] == '-') ++at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
      return at_ > from;
    };
    // A leading zero stands alone. For 01 the zero is taken and the 1 is left over, which then
    // fails in the caller as an unclosed array or object or as text after the value.
    if (at_ < t_.size() && t_[at_] == '0') ++at_;
    else if (!digits()) return Fail("bad number");
    // The comma operator steps past the point before digits() runs, so 1. with nothing behind it
    // is refused.
    if (at_ < t_.size() && t_[at_] == '.' && (++at_, !digits())) return Fail("bad fraction");
    if (at_ < t_.size() && (t_[at_] == 'e' || t_[at_] == 'E')) {
      ++at_;
      if (at_ < t_.size() && (t_[at_] == '+' || t_[at_] == '-')) ++at_;
      if (!digits()) return Fail("bad exponent");
    }
    return at_ > start;
  }
  // Three bytes are enough: four hex digits reach at most FFFF, and String refuses surrogates
  // before calling this. For example F6 gives C0 | 3 = C3 and 80 | 36 = B6.
  static void Utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool String() {
    if (at_ >= t_.size() || t_[at_] != '"') return Fail("no string");
    ++at_;
    std::string s;
    while (at_ < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[at_]);
      if (c == '"') {
        ++at_;
        // Stored at the closing quote, so the list follows the order of the text, with a key ahead
        // of its value.
        strings_.push_back(std::move(s));
        return true;
      }
      if (c < 0x20) return Fail("a raw control character in a string");
      if (c == '\\') {
        if (++at_ >= t_.size()) return Fail("cut escape");
        const char e = t_[at_++];
        const char* simple = "\"\\/bfnrt";
        const char* meant = "\"\\/\b\f\n\r\t";
        // The two tables run in step, so the position found in simple picks the character in
        // meant. strchr also finds the terminating zero of its table, so without the test of e a
        // NUL byte after a backslash would pass as an escape.
        if (const char* p = std::strchr(simple, e); p && e) {
          s += meant[p - simple];
        } else if (e == 'u') {
          if (at_ + 4 > t_.size()) return Fail("cut \\u");
          const std::string hex(t_.substr(at_, 4));
          // Checked before strtoul, which by itself would accept blanks or a sign and stop quietly
          // at the first wrong character.
          if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return Fail("bad \\u");
          at_ += 4;
          const auto cp = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
          if (cp >= 0xD800 && cp <= 0xDFFF) return Fail("a surrogate (the writer never needs one)");
          Utf8(s, cp);
        } else {
          return Fail("bad escape");
        }
        continue;
      }
      // One UTF-8 sequence, shortest form.
      size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      // n is 0 for a byte that cannot begin a sequence, such as a lone continuation byte. C0 and
      // C1 could begin nothing but two-byte forms of characters below 80: C1 81 would be another
      // spelling of A. The length test comes before the loop below, which reads up to n - 1 bytes
      // ahead.
      if (n == 0 || (n == 2 && c < 0xC2) || at_ + n > t_.size()) return Fail("bad UTF-8");
      for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(t_[at_ + i]) & 0xC0) != 0x80) return Fail("bad UTF-8");
      s.append(t_.substr(at_, n));
      at_ += n;
    }
    return Fail("string not closed");
  }

  // A view, not a copy: the text must outlive the reader, so the tests keep it in a named string.
  std::string_view t_;
  size_t at_ = 0;
  std::string error_;
  std::vector<std::string> strings_;
};

// Takes each name through the conversion to UTF-8 and the quoting, then decodes the result with
// the reader above. Comparing the decoded string, not the literal, leaves the writer free in how
// it escapes a character.
TEST(JsonStringTest, HostileNamesGiveValidJsonThatReadsBackAsTheNameShown) {
  // Names as a score file may hold them (code page 437 bytes), and what a reader of the
  // data must get back: the glyphs the page shows.
  struct Case {
    std::string cp437;
    std::string utf8;
  };
  // The NUL row gives its length, 6, because a plain literal would end at the zero byte. The TAB
  // row breaks its literal before CR, since the C would otherwise be read as one more hex digit of
  // \x99.
  const Case cases[] = {
      {"<script>alert(1)</script>", "<script>alert(1)</script>"},
      {"BOB \"THE \\ KNIFE\"", "BOB \"THE \\ KNIFE\""},
      {"</script><!--", "</script><!--"},
      {"J\x94RG M\x81LLER", "J\xC3\xB6RG M\xC3\xBCLLER"},
      {"\xC9\xCD\xBB \xDB\xB0", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\x88\xE2\x96\x91"},
      {std::string("NUL\0IN", 6), "NUL IN"},
      {"BELL\x07 ESC\x1b[2J", "BELL\xE2\x80\xA2 ESC\xE2\x86\x90[2J"},
      {"TAB\tLF\nCR\r", "TAB\xE2\x97\x8BLF\xE2\x97\x99" "CR\xE2\x99\xAA"},
      {"DEL\x7F", "DEL\xE2\x8C\x82"},
      {"\xFF\xFE\xFD", "\xC2\xA0\xE2\x96\xA0\xC2\xB2"},
      {"\\u0041 \\\"", "\\u0041 \\\""},
  };
  for (const Case& c : cases) {
    const std::string literal = JsonString(Cp437ToUtf8Text(c.cp437));
    Json j(literal);
    ASSERT_TRUE(j.Valid()) << literal << ": " << j.Error();
    // The literal is one JSON value, so it must yield one string, and index 0 is the whole name.
    ASSERT_EQ(j.Strings().size(), 1u);
    EXPECT_EQ(j.Strings()[0], c.utf8) << literal;
  }
}

// Here JsonString gets the control characters directly, without the code page step that turns them
// into glyphs, so they must come back as themselves.
TEST(JsonStringTest, ControlCharactersOfTextAreEscaped) {
  const std::string all = [] {
    std::string s;
    // Starts at 1, so the zero byte is not covered here. DEL, the quote and the backslash are
    // added after the 31 control characters.
    for (int c = 1; c < 0x20; ++c) s += static_cast<char>(c);
    return s + "\x7f\"\\";
  }();
  const std::string literal = JsonString(all);
  // The outer quotes are cut off, and what is between them may hold no raw byte below 0x20.
  for (char c : literal.substr(1, literal.size() - 2)) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << literal;
  Json j(literal);
  ASSERT_TRUE(j.Valid()) << j.Error();
  EXPECT_EQ(j.Strings()[0], all);
}

// Read as binary so that line ends count in the comparison. A file that cannot be opened gives an
// empty string, which then differs from the output.
std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/web/testing/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// KV_UPDATE_GOLDEN=1 rewrites the expected files from what the writers make now.
void ExpectGolden(const std::string& name, const std::string& made) {
  // Any value of the variable counts, even an empty one. The stream is a temporary, closed at the
  // end of its statement, so the comparison below reads the file just written.
  if (std::getenv("KV_UPDATE_GOLDEN")) {
    std::ofstream(std::string(KV_SOURCE_DIR) + "/web/testing/" + name, std::ios::binary) << made;
  }
  EXPECT_EQ(made, ReadGolden(name)) << name << " differs; look at the change and set KV_UPDATE_GOLDEN=1";
}

// A fixed time, so the golden files do not depend on the clock.
const WebTime kWritten{"2026-03-15T14:05:00+01:00", "15 March 2026 14:05"};

// raw is in units of a ten-thousandth of a point: 25000 is 2.5 points and -15000 is -1.5.
PlayerRecord Player(const std::string& name, int64_t raw, int16_t days, int16_t hands, const std::string& last) {
  PlayerRecord r;
  r.name = name;
  r.score = FixedPoints{raw};
  r.daysPlayed = days;
  r.handsPlayed = hands;
  r.lastPlayed = last;
  return r;
}

// Builds the board from encoded records, as they lie in a score file, so the decoding of names and
// numbers is exercised too.
WebStandings Board() {
  ChampionRecord c;
  c.allTimeName = "EVER & EVER";
  c.allTimeScore = FixedPoints::FromPoints(12345);
  c.monthChampName = "";
  c.gameMonthDate = "03-01-2026";
  // In the file: NEG, the hostile name, JöRG; ranked best first.
  const std::vector<PlayerRecord> file = {Player("NEG", -15000, 2, 0, "03-03-2026"),
                                          Player("<script>alert(1)</script>", 52104999, 3, 4, "03-14-2026"),
                                          Player("J\x94RG", 25000, 1, 10, "03-02-2026")};
  std::string bytes;
  for (const PlayerRecord& r : file) {
    const auto b = r.Encode();
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  // The first number of each pair is the record's place in the file, counted from 1. Record 2
  // leads with 5,210.4999 points, then record 3 with 2.5, and record 1 is last with -1.5. A mix-up
  // of rank and place would show as the wrong name beside a score.
  const PlayerRanking ranking = {{2, file[1].score}, {3, file[2].score}, {1, file[0].score}};
  return BoardWebStandings("Night \"Owl\" <BBS>", c, bytes, ranking, 10, kWritten);
}

// STRAY plays at 21:3/109, an address that is not in the table's list of boards, so the output
// must cope with a player whose board has no name. The champion is also the newest entry of the
// history.
WebStandings League() {
  LeaguePacket t;
  t.kind = PacketKind::Table;
  t.league = "KPL";
  t.month = MonthOf(2026, 3);
  const FtnAddress hub = *ParseFtnAddress("21:3/100"), member = *ParseFtnAddress("21:3/101");
  t.boards = {{hub, "Harbour & Hub of the North"}, {member, "Lighthouse BBS"}};
  t.rows = {{member, "ANN", FixedPoints::FromPoints(3120), 3, 30},
            {hub, "</title><script>x()</script>", FixedPoints{15005000}, 2, 12},
            {*ParseFtnAddress("21:3/109"), "STRAY", FixedPoints::FromPoints(7), 1, 1}};
  t.champion = LeagueChampion{MonthOf(2026, 2), hub, "BOB", FixedPoints::FromPoints(999)};
  t.history = {{MonthOf(2026, 1), member, "ANN", FixedPoints::FromPoints(400)}, *t.champion};
  return LeagueWebStandings("Lighthouse", t, kWritten);
}

TEST(WebWritersTest, TheBoardsDataAndPageAreAsExpected) {
  const WebStandings w = Board();
  const std::string data = BuildWebData(w);
  Json j(data);
  // Checked apart from the golden file, because a golden file rewritten from a faulty writer would
  // match it. EXPECT lets the comparison go on, so one run shows both results.
  EXPECT_TRUE(j.Valid()) << j.Error();
  ExpectGolden("board.json", data);
  ExpectGolden("board.html", BuildWebPage(w));
}

TEST(WebWritersTest, TheLeaguesDataAndPageAreAsExpected) {
  const WebStandings w = League();
  const std::string data = BuildWebData(w);
  Json j(data);
  EXPECT_TRUE(j.Valid()) << j.Error();
  ExpectGolden("league.json", data);
  ExpectGolden("league.html", BuildWebPage(w));
}

// Shows that the words for nobody do not decide the matter alone: with a score of 0 they give
// null, but with 10000 units, one point, the same words are written as a champion's name.
TEST(WebWritersTest, ABoardWithoutChampionsYetHasNullChampionsInItsData) {
  // A new champion file's words for nobody yet; the page shows them as the bulletins do.
  struct Case {
    std::string monthName, allTimeName;
    int64_t score;
    const char* champions;
  };
  const Case cases[] = {
      {"No Champ", "Nobody", 0, "\"champions\":{\"all_time\":null,\"last_month\":null}"},
      {"", "", 0, "\"champions\":{\"all_time\":null,\"last_month\":null}"},
      {"No Champ", "Nobody", 10000,
       "\"champions\":{\"all_time\":{\"name\":\"Nobody\",\"score_units\":10000,\"score_text\":\"1\"},"
       "\"last_month\":{\"name\":\"No Champ\",\"score_units\":10000,\"score_text\":\"1\"}}"},
  };
  for (const Case& c : cases) {
    ChampionRecord champion;
    // The names are padded to 30 characters, so the expected text also proves that the padding is
    // gone from the data.
    champion.monthChampName = PadField(c.monthName, 30);
    champion.monthChampScore = FixedPoints{c.score};
    champion.allTimeName = PadField(c.allTimeName, 30);
    champion.allTimeScore = FixedPoints{c.score};
    champion.gameMonthDate = "03-01-2026";
    const WebStandings w = BoardWebStandings("BBS", champion, {}, {}, 10, kWritten);
    const std::string data = BuildWebData(w);
    EXPECT_NE(data.find(c.champions), std::string::npos) << data;
    EXPECT_TRUE(Json(data).Valid());
    // The row with empty names has nothing to look for in the page.
    if (!c.monthName.empty()) {
      EXPECT_NE(BuildWebPage(w).find("<span class=\"c11\">" + c.allTimeName + "</span>"), std::string::npos);
    }
  }
}

TEST(WebWritersTest, ScoresAreExactInTheirSmallestUnitBesideTheShownText) {
  struct Case {
    int64_t raw;
    const char* text;
  };
  const Case cases[] = {{0, "0"},
                        {5000, "0"},  // halves go to the even whole point, as on the bulletins
                        {15000, "2"},
                        {-15000, "-2"},
                        {12345678901234, "1,234,567,890"},
                        {INT64_MAX, "922,337,203,685,478"},
                        {INT64_MIN, "-922,337,203,685,478"}};
  // The ends of the 64-bit range show that rounding does not overflow: INT64_MAX is
  // 922,337,203,685,477.5807 points and rounds up to a final 478, and INT64_MIN mirrors it below
  // zero.
  for (const Case& c : cases) {
    WebStandings w = Board();
    w.players.resize(1);
    w.players[0].score = FixedPoints{c.raw};
    const std::string data = BuildWebData(w);
    // The search runs over both keys at once, so the exact number and its text must stand side by
    // side in the same entry.
    EXPECT_NE(data.find("\"score_units\":" + std::to_string(c.raw) + ",\"score_text\":\"" + c.text + "\""),
              std::string::npos)
        << c.raw;
    EXPECT_TRUE(Json(data).Valid());
  }
}

// Both fixtures carry markup in their names. Neither page may contain a script tag at all, so a
// single match is enough to fail.
TEST(WebWritersTest, NoOutsideTextReachesThePageUnescaped) {
  for (const WebStandings& w : {Board(), League()}) {
    const std::string page = BuildWebPage(w);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("</title><"), std::string::npos);
    EXPECT_EQ(page.find("\"Owl\""), std::string::npos);
    EXPECT_EQ(page.find("http"), std::string::npos);  // nothing from elsewhere
    // One <title> of the page, one of each chart.
    size_t titles = 0;
    for (size_t at = page.find("<title>"); at != std::string::npos; at = page.find("<title>", at + 1)) ++titles;
    // A board's page has one chart and a league's has two, the top players and the history.
    EXPECT_EQ(titles, w.league ? 3u : 2u);
  }
}

TEST(WebWritersTest, TheChartHasABarForEachOfTheTopTen) {
  // None, one, and counts at and around the limit, then many more than the chart can show.
  for (size_t players : {0u, 1u, 10u, 11u, 500u}) {
    WebStandings w = Board();
    w.players.resize(players);
    for (size_t i = 0; i < players; ++i) {
      w.players[i].rank = static_cast<int>(i + 1);
      // Scores fall by one from 1000, so even the 500th player, with 501 points, has a score above
      // zero and the order agrees with the ranks.
      w.players[i].score = FixedPoints::FromPoints(1000 - static_cast<int64_t>(i));
    }
    const std::string page = BuildWebPage(w);
    size_t bars = 0;
    for (size_t at = page.find("class=\"bar "); at != std::string::npos; at = page.find("class=\"bar ", at + 1)) ++bars;
    EXPECT_EQ(bars, std::min<size_t>(players, kWebChartPlayers)) << players;
  }
}

struct ChartBar {
  double x, width;
};

// The bars of the page's chart of class cssClass ("top", "history"), in their order.
std::vector<ChartBar> ChartBars(const std::string& page, const std::string& cssClass) {
  std::vector<ChartBar> bars;
  const size_t chart = page.find("<svg class=\"chart " + cssClass + "\"");
  if (chart == std::string::npos) return bars;
  const size_t end = page.find("</svg>", chart);
  // The search stops at this chart's closing tag, so bars of a later chart are not counted. When
  // no bar is left, find gives npos, which also ends the loop.
  for (size_t at = page.find("<rect class=\"bar ", chart); at < end; at = page.find("<rect class=\"bar ", at + 1)) {
    auto number = [&](const std::string& attribute) {
      // Looks from the start of this bar for the attribute, skips its name and the two characters
      // =", and strtod stops at the closing quote: width="12.5" gives 12.5.
      return std::strtod(page.c_str() + page.find(attribute + "=\"", at) + attribute.size() + 2, nullptr);
    };
    bars.push_back({number("x"), number("width")});
  }
  return bars;
}

TEST(WebWritersTest, ChartBarsStayInsideTheChartWhateverTheScores) {
  // A damaged or hand-edited score file may hold any 64-bit score. Each bar lies inside the
  // chart's 480 units; the best score reaches the right edge when it is above zero, the worst
  // the left edge when it is below.
  const std::vector<std::vector<int64_t>> cases = {
      {INT64_MAX, INT64_MIN},
      {INT64_MAX, 0, INT64_MIN},
      {INT64_MAX, INT64_MAX - 1},
      {INT64_MIN + 1, INT64_MIN},
      {2459565876501004040, -8391460049216894069},
      {0, 0},
      {50000, -15000},
      {-15000, -30000},
  };
  // Scores are listed best first, so front is the best and back the worst. INT64_MAX less
  // INT64_MIN does not fit in 64 signed bits, nor does the difference of the two long mixed
  // values. INT64_MAX and the score one below it become the same number as doubles. With two zeros
  // neither edge is tested.
  for (const std::vector<int64_t>& scores : cases) {
    WebStandings board = Board();
    WebStandings league = League();
    board.players.clear();
    league.history.clear();
    for (size_t i = 0; i < scores.size(); ++i) {
      WebPlayer p;
      p.rank = static_cast<int>(i + 1);
      p.name = "P" + std::to_string(i + 1);
      p.score = FixedPoints{scores[i]};
      board.players.push_back(p);
      // The same scores go into the league's history, so both charts must hold the same bounds.
      league.history.push_back({"C" + std::to_string(i + 1), FixedPoints{scores[i]}, MonthOf(2026, 1), 0});
    }
    const std::string where = ::testing::PrintToString(scores);
    for (const auto& [page, chart] : {std::pair{BuildWebPage(board), "top"}, {BuildWebPage(league), "history"}}) {
      const std::vector<ChartBar> bars = ChartBars(page, chart);
      ASSERT_EQ(bars.size(), scores.size()) << where;
      for (const ChartBar& b : bars) {
        EXPECT_GE(b.x, 0) << where;
        // Even a zero score, or one tiny beside the others, keeps a bar at least 2 units wide.
        EXPECT_GE(b.width, 2) << where;
        // The 0.05 leaves room for rounding in the two numbers read from the page's text.
        EXPECT_LE(b.x + b.width, 480.05) << where;
      }
      if (scores.front() > 0) {
        EXPECT_NEAR(bars.front().x + bars.front().width, 480, 0.05) << where;
      }
      if (scores.back() < 0) {
        EXPECT_NEAR(bars.back().x, 0, 0.05) << where;
      }
    }
  }
}

}  // namespace
}  // namespace kv
