/*
 * Writes league packets as lines of text and reads them back under strict rules. EncodeUnsigned
 * makes the text and EncodePacket adds a signature line; DecodePacket checks size, header and
 * signature before it parses the signed part, while DecodeUnsigned parses without checking a
 * signature. The Parser finds the handler of each line by its tag in kLineRules, fills the packet
 * as it goes, and leaves to Whole the rules that need all lines. The month arithmetic and the row
 * order that the merge relies on live here too.
 */
#include "league/packet.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace kv {
namespace {

// The trailing space belongs to the magic, so what follows it on the line is the bare version.
constexpr std::string_view kMagic = "KESTOVAN LEAGUE ";
constexpr std::string_view kSignatureTag = "signature ";
// "signature " + base64 of 64 bytes + line end.
constexpr size_t kSignatureLineLength = 10 + 88 + 1;
constexpr std::string_view kVersion1Refusal =
    "version 1 packet: signed with the shared key of earlier versions, which proves nothing about its sender; "
    "the board that sent it must update and re-key (a key of its own, see docs/league-packets.md)";
// The bound applies to the raw value, at ten thousand raw units to a point, and on both sides of
// zero.
constexpr int64_t kMaxScoreRaw = 1'000'000'000'000'000LL;  // 10^11 points, far past any real score
constexpr int kMaxHands = 1'000'000;

const char kHexDigits[] = "0123456789abcdef";

// A space separates fields, a line end separates lines and '%' starts an escape, so none of them
// may stand in a name as itself. "A B%" is written "A%20B%25".
bool NeedsEscape(unsigned char c) { return c <= 0x20 || c == '%' || c >= 0x7f; }

void AppendEscaped(std::string& out, std::string_view text) {
  // Read as unsigned char, a byte of 0x80 or more stays positive and gives valid indexes into the
  // digits.
  for (unsigned char c : text) {
    if (NeedsEscape(c)) {
      out += '%';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole text must be one number: "12x", "+5" and an overflowing value fail. No 64-bit number
// needs more than 20 characters. After a failure out may already be changed ("12x" leaves 12), so
// callers must drop it.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  if (text.empty() || text.size() > 20) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// Splits at the first max - 1 spaces and leaves the rest whole in the last field: "a b c" with max
// 2 gives "a" and "b c". There is at least one field, even for an empty line, so f[0] can be read
// before the count is checked. The fields are views into the line.
std::vector<std::string_view> Fields(std::string_view line, size_t max) {
  std::vector<std::string_view> f;
  while (!line.empty() && f.size() + 1 < max) {
    size_t gap = line.find(' ');
    if (gap == std::string_view::npos) break;
    f.push_back(line.substr(0, gap));
    line.remove_prefix(gap + 1);
  }
  f.push_back(line);
  return f;
}

// The field order must match the indexes in Parser::Row. The score goes out as its raw integer, so
// no rounding occurs on the way.
void AppendRow(std::string& out, std::string_view tag, const LeagueRow& r) {
  out += tag;
  out += ' ';
  out += r.board.Text();
  out += ' ';
  out += std::to_string(r.score.raw);
  out += ' ';
  out += std::to_string(r.days);
  out += ' ';
  out += std::to_string(r.hands);
  out += ' ';
  AppendEscaped(out, r.name);
  out += '\n';
}

// Parser::ChampionLine reads the fields in this order: tag, month, board, raw score, name.
void AppendChampion(std::string& out, std::string_view tag, const LeagueChampion& c) {
  out += std::string(tag) + " " + MonthText(c.month) + " " + c.board.Text() + " " + std::to_string(c.score.raw) + " ";
  AppendEscaped(out, c.name);
  out += '\n';
}

// Reads one packet; its flags are not reset, so each packet needs a new Parser. Handlers return
// false through Fail, and the first false ends the parse.
struct Parser {
  std::string error;

  // Keeps the first reason, and returns false so that a caller can fail and return in one
  // statement.
  bool Fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }

  // Fills r field by field, so after a failure r is half set; that does no harm, as Decode then
  // hands out no packet.
  bool Row(std::string_view line, LeagueRow& r) {
    auto f = Fields(line, 6);
    if (f.size() != 6) return Fail("a player line has too few fields");
    auto board = ParseFtnAddress(f[1]);
    if (!board) return Fail("a player line has a bad board address");
    r.board = *board;
    // A score may be below zero, so the bound is checked on both sides.
    if (!ParseNumber(f[2], r.score.raw) || r.score.raw > kMaxScoreRaw || r.score.raw < -kMaxScoreRaw)
      return Fail("a player line has a bad score");
    if (!ParseNumber(f[3], r.days) || r.days < 0 || r.days > 31) return Fail("a player line has a bad day count");
    if (!ParseNumber(f[4], r.hands) || r.hands < 0 || r.hands > kMaxHands) return Fail("a player line has a bad hand count");
    r.name = RemoteName(f[5]);
    if (r.name.empty()) return Fail("a player line has no name");
    return true;
  }

  // The count is tested first, so the later conditions can index f. The two assignments inside the
  // condition keep the parsed month and board for use below it.
  bool ChampionLine(std::string_view line, LeagueChampion& c) {
    auto f = Fields(line, 5);
    std::optional<LeagueMonth> month;
    std::optional<FtnAddress> board;
    if (f.size() != 5 || !(month = ParseMonth(f[1])) || !(board = ParseFtnAddress(f[2])) ||
        !ParseNumber(f[3], c.score.raw) || c.score.raw > kMaxScoreRaw || c.score.raw < -kMaxScoreRaw)
      return Fail("a champion line is damaged");
    c.month = *month;
    c.board = *board;
    c.name = RemoteName(f[4]);
    if (c.name.empty()) return Fail("a champion line has no name");
    return true;
  }

  // A second champion line is refused here, not by the rule table. The line is read into a local
  // first, so out is set from a complete line or not at all.
  bool Champion(std::string_view line, std::optional<LeagueChampion>& out) {
    if (out) return Fail("a champion is given twice");
    LeagueChampion c;
    if (!ChampionLine(line, c)) return false;
    out = c;
    return true;
  }

  // Keeps the list as LeagueMerge::Close needs it: bounded, with months strictly rising. After
  // 2026-03 both 2026-03 and 2026-02 are refused.
  bool History(std::string_view line, std::vector<LeagueChampion>& out) {
    if (out.size() >= kMaxLeagueHistory) return Fail("too many months of champions");
    LeagueChampion c;
    if (!ChampionLine(line, c)) return false;
    if (!out.empty() && c.month <= out.back().month) return Fail("the champions' months are not oldest first");
    out.push_back(c);
    return true;
  }

  bool Limits(std::string_view value, std::optional<BoardLimits>& out) {
    if (out) return Fail("\"limits\" is given twice");
    auto f = Fields(value, 2);
    BoardLimits l;
    if (f.size() != 2 || !ParseNumber(f[0], l.handsPerDay) || !ParseNumber(f[1], l.extraDays) ||
        l.handsPerDay < 10 || l.handsPerDay > 30 || l.extraDays < 0 || l.extraDays > 31)
      return Fail("a bad limits line");
    out = l;
    return true;
  }

  // The first line: the magic and a version this board reads.
  bool Version(std::string_view line, bool takeVersion1) {
    if (line.substr(0, kMagic.size()) != kMagic) return Fail("not a league packet");
    const std::string_view version = line.substr(kMagic.size());
    // Set before any other line is read, because Line and Whole loosen their rules for version 1.
    version1 = version == "1";
    if (version1 && !takeVersion1) return Fail(std::string(kVersion1Refusal));
    if (version != "2" && !version1) return Fail("packet version " + RemoteName(version) + " is not known here");
    return true;
  }

  // The handlers of the lines after the first, by tag: each takes the whole line and the
  // text after its tag.
  using Take = bool (Parser::*)(std::string_view line, std::string_view value, LeaguePacket& p);
  struct LineRule {
    std::string_view tag;
    bool once;           // a second line of the tag is refused
    bool sinceVersion2;  // unknown in version 1
    Take take;
  };
  // Defined after the struct; Line takes the first rule that matches.
  static const LineRule kLineRules[];
  // Tags that Whole requires. Each must have once set in kLineRules, since no other tags are
  // recorded in given.
  static constexpr std::string_view kHeaderTags[] = {"league", "kind", "from", "month", "sequence", "created"};

  bool Player(std::string_view line, std::string_view, LeaguePacket& p) {
    if (p.rows.size() >= kMaxTablePlayers) return Fail("too many players");
    // The row is appended first and filled in place, which spares a copy.
    return Row(line, p.rows.emplace_back());
  }
  bool Late(std::string_view line, std::string_view, LeaguePacket& p) {
    // The closing line must therefore come before the late rows, the order in which EncodeUnsigned
    // writes them.
    if (!p.closing) return Fail("a late player without a closing month");
    if (p.closingRows.size() >= kMaxTablePlayers) return Fail("too many players");
    return Row(line, p.closingRows.emplace_back());
  }
  // Without a space the value is one field, which the count check below refuses.
  bool Board(std::string_view, std::string_view value, LeaguePacket& p) {
    if (p.boards.size() >= kMaxLeagueBoards) return Fail("too many boards");
    auto f = Fields(value, 2);
    auto a = ParseFtnAddress(f[0]);
    if (f.size() != 2 || !a) return Fail("a board line is damaged");
    std::string name = RemoteName(f[1]);
    if (name.empty()) return Fail("a board line has no name");
    p.boards.push_back({*a, name});
    return true;
  }
  // The name is 1 to 8 bytes taken as they stand, matching EncodeUnsigned, which writes it without
  // escapes.
  bool League(std::string_view, std::string_view value, LeaguePacket& p) {
    if (value.empty() || value.size() > 8) return Fail("a bad league name");
    p.league = std::string(value);
    return true;
  }
  bool Kind(std::string_view, std::string_view value, LeaguePacket& p) {
    if (value == "standings") p.kind = PacketKind::Standings;
    else if (value == "table") p.kind = PacketKind::Table;
    else return Fail("an unknown kind of packet");
    return true;
  }
  bool From(std::string_view, std::string_view value, LeaguePacket& p) {
    auto a = ParseFtnAddress(value);
    if (!a) return Fail("a bad sender address");
    p.from = *a;
    return true;
  }
  bool Month(std::string_view, std::string_view value, LeaguePacket& p) {
    auto m = ParseMonth(value);
    if (!m) return Fail("a bad month");
    p.month = *m;
    return true;
  }
  // Zero is refused, so a packet must be given a sequence number before it is encoded.
  bool Sequence(std::string_view, std::string_view value, LeaguePacket& p) {
    if (!ParseNumber(value, p.sequence) || p.sequence == 0) return Fail("a bad sequence number");
    return true;
  }
  bool Created(std::string_view, std::string_view value, LeaguePacket& p) {
    if (!ParseNumber(value, p.created)) return Fail("a bad creation time");
    return true;
  }
  bool Closing(std::string_view, std::string_view value, LeaguePacket& p) {
    auto m = ParseMonth(value);
    if (!m) return Fail("a bad closing month");
    p.closing = *m;
    return true;
  }
  bool MonthChampion(std::string_view line, std::string_view, LeaguePacket& p) { return Champion(line, p.champion); }
  bool AllTimeChampion(std::string_view line, std::string_view, LeaguePacket& p) { return Champion(line, p.allTime); }
  bool PastChampion(std::string_view line, std::string_view, LeaguePacket& p) { return History(line, p.history); }
  bool BoardLimitsLine(std::string_view, std::string_view value, LeaguePacket& p) { return Limits(value, p.limits); }
  // Parse refuses whatever follows once ended is set, so a second end line needs no check of its
  // own.
  bool End(std::string_view, std::string_view value, LeaguePacket&) {
    if (!value.empty()) return Fail("an unknown line \"end\"");
    ended = true;
    return true;
  }

  // A line after the first.
  bool Line(std::string_view line, int lineNumber, LeaguePacket& p);

  bool Given(std::string_view tag) const { return std::find(given.begin(), given.end(), tag) != given.end(); }

  // What the whole packet must hold, once every line is read.
  bool Whole(const LeaguePacket& p) {
    // Checked at the end because version 1 does not fix the order of its header lines.
    for (std::string_view tag : kHeaderTags)
      if (!Given(tag)) return Fail("a header line is missing");
    if (p.kind == PacketKind::Standings) {
      // While rows were read the larger bound of a table applied; a single board has its own.
      if (p.rows.size() > kMaxStandingsPlayers) return Fail("too many players for one board");
      if (p.closing || p.champion || p.allTime || !p.history.empty())
        return Fail("table lines in a board's standings");
      if (!p.limits && !version1) return Fail("no limits line in a board's standings");
      // One board line, with the sender's address, and rows of that address alone: a board can
      // report for no other board.
      if (p.boards.size() != 1 || p.boards[0].address != p.from) return Fail("the board line is not the sender's");
      for (const LeagueRow& r : p.rows)
        if (r.board != p.from) return Fail("a player of another board in a board's standings");
    } else if (p.limits) {
      return Fail("a board's limits in a table");
    }
    return true;
  }

  // version 2, or 1 for a file of earlier versions that this board wrote itself.
  bool Parse(std::string_view text, LeaguePacket& p, bool takeVersion1) {
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // A last line without its line end counts as cut off, even when its text is complete.
      if (end == std::string_view::npos) return Fail("the last line has no end");
      std::string_view line = text.substr(start, end - start);
      start = end + 1;
      ++lineNumber;
      // Tested before the line is looked at, so even a blank line after the end line is refused.
      if (ended) return Fail("lines after the end line");
      if (!(lineNumber == 1 ? Version(line, takeVersion1) : Line(line, lineNumber, p))) return false;
    }
    if (lineNumber == 0) return Fail("an empty packet");
    if (!ended) return Fail("truncated (no end line)");
    return Whole(p);
  }

  bool version1 = false;
  bool ended = false;
  std::vector<std::string_view> given;  // the tags of the lines given once
};

// Tags with once unset may repeat (player, late, board, history) or are guarded elsewhere:
// champion and alltime by Champion, end by Parse. A new tag needs a rule here and a matching line
// in EncodeUnsigned, or packets written here would be refused on reading.
const Parser::LineRule Parser::kLineRules[] = {
    {"player", false, false, &Parser::Player},
    {"late", false, false, &Parser::Late},
    {"board", false, false, &Parser::Board},
    {"league", true, false, &Parser::League},
    {"kind", true, false, &Parser::Kind},
    {"from", true, false, &Parser::From},
    {"month", true, false, &Parser::Month},
    {"sequence", true, false, &Parser::Sequence},
    {"created", true, false, &Parser::Created},
    {"closing", true, false, &Parser::Closing},
    {"champion", false, false, &Parser::MonthChampion},
    {"alltime", false, false, &Parser::AllTimeChampion},
    {"history", false, true, &Parser::PastChampion},
    {"limits", true, true, &Parser::BoardLimitsLine},
    {"end", false, false, &Parser::End},
};

// Finds the rule of the line's tag, applies the rules common to all tags, then calls the handler.
// A tag without a rule is an error, not skipped.
bool Parser::Line(std::string_view line, int lineNumber, LeaguePacket& p) {
  size_t gap = line.find(' ');
  // Without a space gap is npos, and substr then gives the whole line as the tag, as for "end".
  std::string_view tag = line.substr(0, gap);
  // The sender comes first, so that its key can be picked before the rest is read.
  static constexpr std::string_view kHead[] = {"league", "kind", "from"};
  if (!version1 && lineNumber <= 4 && tag != kHead[lineNumber - 2])
    return Fail("line " + std::to_string(lineNumber) + " is not the \"" + std::string(kHead[lineNumber - 2]) +
                "\" line");
  std::string_view value = gap == std::string_view::npos ? std::string_view() : line.substr(gap + 1);
  for (const LineRule& rule : kLineRules) {
    // In a version 1 packet a newer tag such as "history" matches no rule and ends as an unknown
    // line.
    if (rule.tag != tag || (rule.sinceVersion2 && version1)) continue;
    if (rule.once) {
      if (Given(tag)) return Fail("\"" + std::string(tag) + "\" is given twice");
      // rule.tag views a string literal, so the record does not depend on the packet's text.
      given.push_back(rule.tag);
    }
    return (this->*rule.take)(line, value, p);
  }
  return Fail("an unknown line \"" + RemoteName(tag) + "\"");
}

// The packet is moved into the result after the whole parse has passed; on failure the result
// holds a reason and no packet.
DecodeResult Decode(std::string_view text, bool takeVersion1) {
  DecodeResult r;
  LeaguePacket p;
  Parser parser;
  if (!parser.Parse(text, p, takeVersion1)) {
    r.error = parser.error;
    return r;
  }
  r.packet = std::move(p);
  return r;
}

}  // namespace

// Counts months from year 0, so consecutive months differ by 1 even across a year's end. March
// 2026 is 2026 * 12 + 2 = 24314; December 2026 is 24323, and 24324 is January 2027.
LeagueMonth MonthOf(int year, int month) { return year * 12 + (month - 1); }
int MonthYear(LeagueMonth m) { return m / 12; }
int MonthNumber(LeagueMonth m) { return m % 12 + 1; }

std::string MonthText(LeagueMonth m) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d", MonthYear(m), MonthNumber(m));
  return buf;
}

// Takes exactly "YYYY-MM" from 1980 on. ParseNumber lets a minus sign through, but the range
// checks then refuse it, as in "2026--1".
std::optional<LeagueMonth> ParseMonth(std::string_view text) {
  int year = 0, month = 0;
  if (text.size() != 7 || text[4] != '-' || !ParseNumber(text.substr(0, 4), year) ||
      !ParseNumber(text.substr(5, 2), month) || year < 1980 || month < 1 || month > 12)
    return std::nullopt;
  return MonthOf(year, month);
}

// Best score first, then name, then board. With ties settled this way, std::sort gives one order
// for the same players however they arrived, and the front row is the month's champion.
bool LeagueOrder(const LeagueRow& a, const LeagueRow& b) {
  if (a.score != b.score) return a.score > b.score;
  return std::tie(a.name, a.board) < std::tie(b.name, b.board);
}

// Turns text from a packet into a printable name: escapes are decoded, other bytes become '?', and
// outer spaces go. "A%20B%07" gives "A B?". The width is applied before trimming, so leading
// spaces use it up. Nothing but spaces gives "", which the parser's name checks refuse.
std::string RemoteName(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size() && out.size() < kLeagueNameWidth; ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    // Both digits must be present and valid; otherwise the '%' is kept as an ordinary character,
    // as in "%4".
    if (c == '%' && i + 2 < raw.size() + 0 && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
      c = static_cast<unsigned char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
      i += 2;
    }
    // Decoded bytes pass this test too, so "%0A" becomes '?' and not a line end.
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  size_t a = out.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return out.substr(a, out.find_last_not_of(' ') - a + 1);
}

std::string EncodeUnsigned(const LeaguePacket& p) {
  std::string out;
  // An estimate that saves regrowth; a longer text still fits, as the string grows.
  out.reserve(256 + (p.rows.size() + p.closingRows.size()) * 48);
  out += std::string(kMagic) + "2\n";
  out += "league " + p.league + "\n";
  out += p.kind == PacketKind::Table ? "kind table\n" : "kind standings\n";
  out += "from " + p.from.Text() + "\n";
  out += "month " + MonthText(p.month) + "\n";
  out += "sequence " + std::to_string(p.sequence) + "\n";
  out += "created " + std::to_string(p.created) + "\n";
  if (p.limits)
    out += "limits " + std::to_string(p.limits->handsPerDay) + " " + std::to_string(p.limits->extraDays) + "\n";
  for (const LeagueBoard& b : p.boards) {
    out += "board " + b.address.Text() + " ";
    AppendEscaped(out, b.name);
    out += '\n';
  }
  for (const LeagueRow& r : p.rows) AppendRow(out, "player", r);
  // Late rows go out under a closing line or not at all, since the parser refuses them without
  // one.
  if (p.closing) {
    out += "closing " + MonthText(*p.closing) + "\n";
    for (const LeagueRow& r : p.closingRows) AppendRow(out, "late", r);
  }
  if (p.champion) AppendChampion(out, "champion", *p.champion);
  if (p.allTime) AppendChampion(out, "alltime", *p.allTime);
  for (const LeagueChampion& c : p.history) AppendChampion(out, "history", c);
  out += "end\n";
  return out;
}

std::string EncodePacket(const LeaguePacket& p, const SigningKey& key) {
  std::string out = EncodeUnsigned(p);
  // The right side is computed in full before it is appended, so the signature covers the text up
  // to and including "end" and its line end.
  out += std::string(kSignatureTag) + Base64(key.Sign(out)) + "\n";
  return out;
}

// Reads the first four lines without checking any signature, so that the key can be chosen by
// sender. Until DecodePacket has verified the bytes, the kind and sender are no more than a claim.
std::optional<PacketHead> ReadPacketHead(std::string_view bytes, std::string& error) {
  std::string_view lines[4];
  size_t start = 0;
  for (std::string_view& line : lines) {
    const size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) {
      // Text without a single line end may be a cut packet or something else entirely; the magic
      // decides which reason is given.
      error = start == 0 && bytes.substr(0, kMagic.size()) != kMagic ? "not a league packet"
                                                                      : "truncated or damaged (no header)";
      return std::nullopt;
    }
    line = bytes.substr(start, end - start);
    start = end + 1;
  }
  if (lines[0].substr(0, kMagic.size()) != kMagic) {
    error = "not a league packet";
    return std::nullopt;
  }
  const std::string_view version = lines[0].substr(kMagic.size());
  if (version == "1") {
    error = kVersion1Refusal;
    return std::nullopt;
  }
  if (version != "2") {
    error = "packet version " + RemoteName(version) + " is not known here";
    return std::nullopt;
  }
  PacketHead head;
  std::optional<FtnAddress> from;
  // The sender is parsed last in the condition, so from is set whenever the check passes.
  if (lines[1].substr(0, 7) != "league " || (lines[2] != "kind standings" && lines[2] != "kind table") ||
      lines[3].substr(0, 5) != "from " || !(from = ParseFtnAddress(lines[3].substr(5)))) {
    error = "a damaged header (league, kind and sender on lines 2 to 4)";
    return std::nullopt;
  }
  head.kind = lines[2] == "kind table" ? PacketKind::Table : PacketKind::Standings;
  head.from = *from;
  return head;
}

DecodeResult DecodePacket(std::string_view bytes, const PublicKey& key) {
  DecodeResult r;
  if (bytes.size() > kMaxPacketBytes) {
    r.error = "larger than " + std::to_string(kMaxPacketBytes) + " bytes";
    return r;
  }
  // Run before the signature check, so a foreign file or another version gets its own reason
  // instead of "bad signature".
  if (!ReadPacketHead(bytes, r.error)) return r;
  // The signature line has a fixed length of 99 bytes, so in a packet of 500 bytes it must start
  // at 401. The byte before it must be a line end, and at is 0 when nothing could precede the
  // line.
  const size_t at = bytes.size() >= kSignatureLineLength ? bytes.size() - kSignatureLineLength : 0;
  if (at == 0 || bytes.back() != '\n' || bytes[at - 1] != '\n' || bytes.substr(at, kSignatureTag.size()) != kSignatureTag) {
    r.error = "truncated or damaged (no signature line at the end)";
    return r;
  }
  // Ends with the line end of the last line before the signature, the same bytes that EncodePacket
  // signed.
  const std::string_view signedPart = bytes.substr(0, at);
  // 99 bytes less the 10 of the tag and the line end leave 88 characters.
  const std::string_view word = bytes.substr(at + kSignatureTag.size(), kSignatureLineLength - kSignatureTag.size() - 1);
  // 64 bytes leave a single byte in the last group of three, so its two characters hold 12 bits
  // for 8 and 4 bits are unused. Encoding again and comparing refuses any other spelling of the
  // same signature.
  std::optional<std::string> signature = FromBase64(word);
  // One way only of writing a signature: the unused bits of its last character are zero.
  if (!signature || Base64(*signature) != word || !VerifySignature(key, signedPart, *signature)) {
    r.error = "bad signature (not signed with the key listed for the sender, or changed on the way)";
    return r;
  }
  // The signed part alone is parsed, so nothing outside the signature's cover reaches the packet.
  return Decode(signedPart, false);
}

// Reads a packet with or without a signature line and does not verify one, so the result proves
// nothing about the sender. Version 1 is accepted here.
DecodeResult DecodeUnsigned(std::string_view bytes) {
  if (bytes.size() > kMaxPacketBytes) return {std::nullopt, "too large"};
  // The line end is compared too, so a version such as "10" is not taken for 1.
  const bool version1 = bytes.substr(0, kMagic.size() + 2) == std::string(kMagic) + "1\n";
  const std::string_view tail = version1 ? "\nhmac " : "\nsignature ";
  // The search text starts with a line end, so a match is the start of a line and not a word
  // within one.
  const size_t at = bytes.rfind(tail);
  // The matched line must be the last. If it has no line end, find gives npos, npos + 1 wraps to
  // 0, and the comparison fails.
  const bool signedAtEnd = at != std::string_view::npos && bytes.find('\n', at + 1) + 1 == bytes.size();
  // at + 1 keeps the line end before the signature, without which the parser would call the last
  // line unfinished. A signature line elsewhere is left in and refused by the parser.
  return Decode(signedAtEnd ? bytes.substr(0, at + 1) : bytes, true);
}

// Drops rows from the back until the signed packet fits, and returns how many went. The rows must
// be sorted best first, as Table gives them, for the lowest to go. The text is encoded once and
// each dropped line's length is subtracted: at 100 bytes over with lines of 40 bytes, three rows
// go.
size_t CutToPacketSize(LeaguePacket& t) {
  size_t size = EncodeUnsigned(t).size() + kSignatureLineLength;
  size_t cut = 0;
  std::string line;
  // The closing month gives way first; rows of the current month are cut when no late rows are
  // left.
  for (std::vector<LeagueRow>* rows : {&t.closingRows, &t.rows}) {
    // The tag counts towards the length: "player" is two bytes longer than "late".
    const char* tag = rows == &t.rows ? "player" : "late";
    while (size > kMaxPacketBytes && !rows->empty()) {
      line.clear();
      AppendRow(line, tag, rows->back());
      size -= line.size();
      rows->pop_back();
      ++cut;
    }
  }
  return cut;
}

}  // namespace kv
