/*
 * Writes and reads the league's text packets, and defines the digests and signatures that tie a
 * board's players to its key. For reading, the header gives version and kind, the signature line
 * at the end is checked against the keys the caller passes, and then the parser reads the text
 * line by line and checks it as a whole. In version 3 a board signs just the ten lines of its
 * statement, whose last line holds a chained digest of its players. Because of that chain a table
 * can drop a board's worst players and keep one digest in their place, and the board's signature
 * still verifies. The text built for signing and the text rebuilt for checking must agree byte for
 * byte, so a change to a line's layout breaks signatures already made.
 */
#include "league/packet.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

namespace kv {
namespace {

constexpr std::string_view kMagic = "KESTOVAN LEAGUE ";
constexpr std::string_view kSignatureTag = "signature ";
// "signature " + base64 of 64 bytes + line end (version 2); with the key number and a blank
// before the base64 (version 3).
constexpr size_t kSignatureLineLength2 = 10 + 88 + 1;
constexpr size_t kSignatureLineLength = 10 + kKeyNumberLength + 1 + 88 + 1;
// The lines of a board's statement, the first ten of its standings (version 3).
constexpr int kStatementLines = 10;
// Ends the chain of row digests: it takes the place behind the last row where the digest of the
// following rows would stand, and has the same 32 bytes as a SHA-256 digest.
const std::string kNoRest(32, '\0');
constexpr std::string_view kVersion1Refusal =
    "version 1 packet: signed with the shared key of earlier versions, which proves nothing about its sender; "
    "the board that sent it must update and re-key (a key of its own, see docs/league-packets.md)";
constexpr int64_t kMaxScoreRaw = 1'000'000'000'000'000LL;  // 10^11 points, far past any real score
constexpr int kMaxHands = 1'000'000;

const char kHexDigits[] = "0123456789abcdef";

// Blanks part the fields and line ends part the lines, so neither may stand bare in a name. The
// percent sign is escaped as well, so that reading an escape back has one meaning: "Al B%" is
// written "Al%20B%25".
bool NeedsEscape(unsigned char c) { return c <= 0x20 || c == '%' || c >= 0x7f; }

void AppendEscaped(std::string& out, std::string_view text) {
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

// Reading takes both cases of hex letters, while AppendEscaped writes lower case. Returns -1 for
// other characters, which RemoteName uses to tell an escape from a plain percent sign.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  // Twenty characters hold the largest unsigned 64-bit number as well as the smallest signed one
  // with its minus. The text must be used up to its end, so "12x", a leading blank and a value too
  // large for the type fail.
  if (text.empty() || text.size() > 20) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// Splits at single blanks into at most max fields; the last one keeps whatever is left, blanks
// included, so "a b c d" with max 3 gives "a", "b" and "c d". Two blanks in a row make an empty
// field, and an empty line gives one empty field, so f[0] exists for callers even before they
// check the count.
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

// RowLink hashes this line as it stands, so its order of fields, blanks and line end are part of
// what boards have signed. The name comes last and is escaped.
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

// Days and hands are not written here. They travel on the champion's proof line and are put back
// by AttachProofs.
void AppendChampion(std::string& out, std::string_view tag, const LeagueChampion& c) {
  out += std::string(tag) + " " + MonthText(c.month) + " " + c.board.Text() + " " + std::to_string(c.score.raw) + " ";
  AppendEscaped(out, c.name);
  out += '\n';
}

// "ADDRESS MONTH SEQUENCE CREATED H E COUNT DIGEST KEY SIGNATURE REST NAME".
void AppendSignatureFields(std::string& out, const BoardSignature& g) {
  // An empty rest is written as "-" so that the line keeps its twelve fields; SignatureFields
  // turns it back into an empty string.
  out += g.board.Text() + " " + MonthText(g.month) + " " + std::to_string(g.sequence) + " " +
         std::to_string(g.created) + " " + std::to_string(g.limits.handsPerDay) + " " +
         std::to_string(g.limits.extraDays) + " " + std::to_string(g.count) + " " + HexText(g.digest) + " " +
         g.key.Word() + " " + Base64(g.signature) + " " + (g.rest.empty() ? std::string("-") : HexText(g.rest)) + " ";
  AppendEscaped(out, g.boardName);
  out += '\n';
}

// The fields of a standings' statement (no key, no signature, no rest).
BoardSignature StatementOf(const LeaguePacket& p) {
  // Signing, encoding and Statement3 all build the statement through here, so that both ends
  // derive the same text from the same packet. Key, signature and rest stay unset: a board's own
  // standings carry their full list of players, so the digest is taken over the whole of it.
  BoardSignature g;
  g.board = p.from;
  g.month = p.month;
  g.sequence = p.sequence;
  g.created = p.created;
  g.limits = p.limits.value_or(BoardLimits{});
  g.boardName = p.boards.empty() ? std::string() : p.boards.front().name;
  g.count = p.rows.size();
  g.digest = RowsDigest(p.rows);
  return g;
}

// The end of the first n lines of text (after their LF); npos when it has fewer.
size_t EndOfLines(std::string_view text, int n) {
  // The result is a length as well as a position: substr(0, result) is the first n lines with
  // their line ends. For "a\nb\nc\n" and n = 2 it is 4.
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) return std::string_view::npos;
    at = lf + 1;
  }
  return at;
}

// Fills a LeaguePacket from the text without its signature line. Parse cuts the lines, Version
// takes the first, Line hands the others to the handler of their tag, and Whole checks what can be
// judged only at the end. A failure stops the parse at once and leaves the packet half filled, so
// Decode hands out the error instead. One Parser serves one text, since its members keep what
// earlier lines gave.
struct Parser {
  std::string error;

  // Returns false so that a check can end with "return Fail(...)". The first reason is kept.
  bool Fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }

  bool Row(std::string_view line, LeagueRow& r) {
    // Tag, address, score, days, hands and name. The limit of six leaves bare blanks inside the
    // name field.
    auto f = Fields(line, 6);
    if (f.size() != 6) return Fail("a player line has too few fields");
    auto board = ParseFtnAddress(f[1]);
    if (!board) return Fail("a player line has a bad board address");
    r.board = *board;
    // Scores can be below zero, so the bound holds on both sides.
    if (!ParseNumber(f[2], r.score.raw) || r.score.raw > kMaxScoreRaw || r.score.raw < -kMaxScoreRaw)
      return Fail("a player line has a bad score");
    if (!ParseNumber(f[3], r.days) || r.days < 0 || r.days > 31) return Fail("a player line has a bad day count");
    if (!ParseNumber(f[4], r.hands) || r.hands < 0 || r.hands > kMaxHands) return Fail("a player line has a bad hand count");
    r.name = RemoteName(f[5]);
    if (r.name.empty()) return Fail("a player line has no name");
    return true;
  }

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

  bool Champion(std::string_view line, std::optional<LeagueChampion>& out) {
    // The optional itself shows whether the line has come before, which is why the rules for
    // "champion" and "alltime" are not marked as once.
    if (out) return Fail("a champion is given twice");
    LeagueChampion c;
    if (!ChampionLine(line, c)) return false;
    out = c;
    return true;
  }

  bool History(std::string_view line, std::vector<LeagueChampion>& out) {
    if (out.size() >= kMaxLeagueHistory) return Fail("too many months of champions");
    LeagueChampion c;
    if (!ChampionLine(line, c)) return false;
    // The months must rise strictly, so a repeated month is refused too. LeagueMerge::Close relies
    // on this order: it compares a new champion with the last entry and drops the oldest from the
    // front.
    if (!out.empty() && c.month <= out.back().month) return Fail("the champions' months are not oldest first");
    out.push_back(c);
    return true;
  }

  bool Limits(std::string_view value, std::optional<BoardLimits>& out) {
    if (out) return Fail("\"limits\" is given twice");
    auto f = Fields(value, 2);
    BoardLimits l;
    // SignatureFields checks the same ranges for the limits inside a signature. They must be
    // changed together, or a board's standings could be taken while the table that carries its
    // signature is refused.
    if (f.size() != 2 || !ParseNumber(f[0], l.handsPerDay) || !ParseNumber(f[1], l.extraDays) ||
        l.handsPerDay < 10 || l.handsPerDay > 30 || l.extraDays < 0 || l.extraDays > 31)
      return Fail("a bad limits line");
    out = l;
    return true;
  }

  // The first line: the magic and a version this board reads.
  bool Version(std::string_view line, bool takeVersion1, LeaguePacket& p) {
    if (line.substr(0, kMagic.size()) != kMagic) return Fail("not a league packet");
    const std::string_view version = line.substr(kMagic.size());
    // Set before the refusal below, and read again by Line and Whole, which ask less of a version
    // 1 file: no fixed order of the header lines and no limits line.
    version1 = version == "1";
    if (version1 && !takeVersion1) return Fail(std::string(kVersion1Refusal));
    if (version != "2" && version != "3" && !version1)
      return Fail("packet version " + RemoteName(version) + " is not known here");
    // From here on this number decides which tags are known and whether the strict layout of
    // version 3 standings applies.
    p.version = version1 ? 1 : version[0] - '0';
    return true;
  }

  // "ADDRESS MONTH SEQUENCE CREATED H E COUNT DIGEST KEY SIGNATURE REST NAME" from f[at].
  bool SignatureFields(const std::vector<std::string_view>& f, size_t at, BoardSignature& g) {
    // The twelve fields start behind what the line has in front: at 1 after the tag of a "signed"
    // line, 13 fields in all, and at 3 after the tag, days and hands of a "proof" line, 15 in all.
    if (f.size() != at + 12) return Fail("a board's signature is damaged");
    const std::optional<FtnAddress> board = ParseFtnAddress(f[at]);
    const std::optional<LeagueMonth> month = ParseMonth(f[at + 1]);
    const std::optional<std::string> digest = FromHex(f[at + 7]);
    const std::optional<PublicKey> key = ParsePublicKeyWord(f[at + 8]);
    const std::optional<std::string> signature = FromBase64(f[at + 9]);
    const std::optional<std::string> rest = f[at + 10] == "-" ? std::optional<std::string>("") : FromHex(f[at + 10]);
    // Digest, signature and rest are encoded again and compared with the text, so a value has one
    // accepted spelling: upper-case hex is refused although FromHex may read it. A sequence of 0
    // is refused here as in the header.
    if (!board || !month || !ParseNumber(f[at + 2], g.sequence) || g.sequence == 0 || !ParseNumber(f[at + 3], g.created) ||
        !ParseNumber(f[at + 4], g.limits.handsPerDay) || !ParseNumber(f[at + 5], g.limits.extraDays) ||
        g.limits.handsPerDay < 10 || g.limits.handsPerDay > 30 || g.limits.extraDays < 0 || g.limits.extraDays > 31 ||
        !ParseNumber(f[at + 6], g.count) || g.count > kMaxStandingsPlayers || !digest || digest->size() != 32 ||
        HexText(*digest) != f[at + 7] || !key || !signature || signature->size() != kSignatureBytes ||
        Base64(*signature) != f[at + 9] || !rest || (!rest->empty() && (rest->size() != 32 || HexText(*rest) != f[at + 10])))
      return Fail("a board's signature is damaged");
    g.board = *board;
    g.month = *month;
    g.digest = *digest;
    g.key = *key;
    g.signature = *signature;
    g.rest = *rest;
    g.boardName = RemoteName(f[at + 11]);
    if (g.boardName.empty()) return Fail("a board's signature has no board name");
    return true;
  }

  // The handlers of the lines after the first, by tag: each takes the whole line and the
  // text after its tag.
  using Take = bool (Parser::*)(std::string_view line, std::string_view value, LeaguePacket& p);
  // One tag's rule. A tag newer than the packet's version is treated like an unknown one, so
  // "rows" in a version 2 packet is an error and is not silently skipped.
  struct LineRule {
    std::string_view tag;
    bool once;   // a second line of the tag is refused
    int since;   // the first version that knows it
    Take take;
  };
  static const LineRule kLineRules[];
  static constexpr std::string_view kHeaderTags[] = {"league", "kind", "from", "month", "sequence", "created"};

  bool Player(std::string_view line, std::string_view, LeaguePacket& p) {
    // The bound is checked before the row is added, so the list cannot grow past it whatever the
    // text holds. The row is parsed in place; if that fails, the whole packet is dropped with it.
    if (p.rows.size() >= kMaxTablePlayers) return Fail("too many players");
    return Row(line, p.rows.emplace_back());
  }
  bool Late(std::string_view line, std::string_view, LeaguePacket& p) {
    // The "closing" line has to come before the late players, which is the order EncodeUnsigned
    // writes them in.
    if (!p.closing) return Fail("a late player without a closing month");
    if (p.closingRows.size() >= kMaxTablePlayers) return Fail("too many players");
    return Row(line, p.closingRows.emplace_back());
  }
  bool Board(std::string_view, std::string_view value, LeaguePacket& p) {
    if (p.boards.size() >= kMaxLeagueBoards) return Fail("too many boards");
    auto f = Fields(value, 2);
    auto a = ParseFtnAddress(f[0]);
    // Fields gives at least one field, so f[0] above can be read before the count is checked. A
    // line with an address and nothing after it fails here for having one field.
    if (f.size() != 2 || !a) return Fail("a board line is damaged");
    std::string name = RemoteName(f[1]);
    if (name.empty()) return Fail("a board line has no name");
    p.boards.push_back({*a, name});
    return true;
  }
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
  bool RowsLine(std::string_view, std::string_view value, LeaguePacket&) {
    // The count and digest are just stored. The players follow this line, so the comparison waits
    // for Statement3.
    auto f = Fields(value, 2);
    std::optional<std::string> digest;
    if (f.size() != 2 || !ParseNumber(f[0], rowsCount) || !(digest = FromHex(f[1])) || digest->size() != 32 ||
        HexText(*digest) != f[1])
      return Fail("a bad rows line");
    rowsDigest = *digest;
    return true;
  }
  bool Signed(std::string_view line, std::string_view, LeaguePacket& p) {
    // A board can have two signatures in a table, one for the current month and one for the
    // closing month.
    if (p.signatures.size() >= 2 * kMaxLeagueBoards) return Fail("too many boards' signatures");
    return SignatureFields(Fields(line, 13), 1, p.signatures.emplace_back());
  }
  bool Proof(std::string_view line, std::string_view, LeaguePacket&) {
    // Room for one proof for each month of the history, and one each for the last and the all-time
    // champion. The entry made below holds days, hands and signature without a name or score;
    // AttachProofs finds the champion it belongs to.
    if (proofs.size() >= kMaxLeagueHistory + 2) return Fail("too many champions' proofs");
    auto f = Fields(line, 15);
    LeagueChampion c;
    BoardSignature g;
    if (f.size() != 15 || !ParseNumber(f[1], c.days) || c.days < 0 || c.days > 31 || !ParseNumber(f[2], c.hands) ||
        c.hands < 0 || c.hands > kMaxHands)
      return Fail("a champion's proof is damaged");
    if (!SignatureFields(f, 3, g)) return false;
    c.proof = g;
    proofs.push_back(c);
    return true;
  }
  bool End(std::string_view, std::string_view value, LeaguePacket&) {
    if (!value.empty()) return Fail("an unknown line \"end\"");
    // Parse refuses a line that comes after this, and a text that stops without it.
    ended = true;
    return true;
  }

  // A line after the first.
  bool Line(std::string_view line, int lineNumber, LeaguePacket& p);

  bool Given(std::string_view tag) const { return std::find(given.begin(), given.end(), tag) != given.end(); }

  // What the whole packet must hold, once every line is read.
  bool Whole(LeaguePacket& p) {
    // The tags in this list are marked as once in the rules, so Given knows them. Tags that may
    // repeat are not recorded there.
    for (std::string_view tag : kHeaderTags)
      if (!Given(tag)) return Fail("a header line is missing");
    if (p.kind == PacketKind::Standings) {
      if (p.rows.size() > kMaxStandingsPlayers) return Fail("too many players for one board");
      if (p.closing || p.champion || p.allTime || !p.history.empty())
        return Fail("table lines in a board's standings");
      if (!p.limits && !version1) return Fail("no limits line in a board's standings");
      if (p.boards.size() != 1 || p.boards[0].address != p.from) return Fail("the board line is not the sender's");
      for (const LeagueRow& r : p.rows)
        if (r.board != p.from) return Fail("a player of another board in a board's standings");
      if (p.version >= 3 && !Statement3(p)) return false;
    } else if (p.limits) {
      return Fail("a board's limits in a table");
    } else if (Given("rows")) {
      return Fail("a rows line in a table");
    } else if (!AttachProofs(p)) {
      return false;
    }
    return true;
  }

  // Standings of version 3: the rows line names the players given, best first.
  bool Statement3(LeaguePacket& p) {
    // This check ties the unsigned player lines to the signed statement: count and digest must be
    // those of the players that were read. A changed, added or missing player therefore fails here
    // even though the signature covers only the first ten lines.
    if (!Given("rows")) return Fail("no rows line in a board's standings");
    if (rowsCount != p.rows.size()) return Fail("the rows line counts another number of players");
    // LeagueOrder is false for two equal rows, so a row given twice is refused as well as a wrong
    // order.
    for (size_t i = 1; i < p.rows.size(); ++i)
      if (!LeagueOrder(p.rows[i - 1], p.rows[i])) return Fail("the players are not best first");
    // Key and signature are still unset in this entry; DecodeVersion3 fills them in once the
    // packet is decoded. After DecodeUnsigned they stay unset.
    BoardSignature g = StatementOf(p);
    if (g.digest != rowsDigest) return Fail("the rows line's digest is not that of the players");
    p.signatures = {std::move(g)};
    return true;
  }

  // Each proof belongs to the champions of its month and board.
  bool AttachProofs(LeaguePacket& p) {
    // One proof can serve several entries. If March's winner is the last champion, the all-time
    // champion and in the history, the single proof line fills in days, hands and signature in all
    // three. A proof that matches none is an error.
    for (const LeagueChampion& proof : proofs) {
      bool used = false;
      auto attach = [&](LeagueChampion& c) {
        if (c.month != proof.proof->month || c.board != proof.proof->board) return;
        c.days = proof.days;
        c.hands = proof.hands;
        c.proof = proof.proof;
        used = true;
      };
      if (p.champion) attach(*p.champion);
      if (p.allTime) attach(*p.allTime);
      for (LeagueChampion& c : p.history) attach(c);
      if (!used) return Fail("a proof of no champion");
    }
    return true;
  }

  // version 2, or 1 for a file of earlier versions that this board wrote itself.
  bool Parse(std::string_view text, LeaguePacket& p, bool takeVersion1) {
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // The last line needs its line end too, so text cut off inside a line is noticed.
      if (end == std::string_view::npos) return Fail("the last line has no end");
      std::string_view line = text.substr(start, end - start);
      start = end + 1;
      ++lineNumber;
      if (ended) return Fail("lines after the end line");
      if (!(lineNumber == 1 ? Version(line, takeVersion1, p) : Line(line, lineNumber, p))) return false;
    }
    if (lineNumber == 0) return Fail("an empty packet");
    if (!ended) return Fail("truncated (no end line)");
    return Whole(p);
  }

  bool version1 = false;
  bool ended = false;
  std::vector<std::string_view> given;  // the tags of the lines given once
  uint64_t rowsCount = 0;               // standings of version 3: their rows line
  std::string rowsDigest;
  std::vector<LeagueChampion> proofs;   // a table of version 3: its champions' proofs
};

// Line searches this table by tag. Where once is false, either the tag may repeat, or a second one
// is refused elsewhere: "champion" and "alltime" by Champion, "end" by Parse. A new kind of line
// needs its first version here, and a matching writer in EncodeUnsigned.
const Parser::LineRule Parser::kLineRules[] = {
    {"player", false, 1, &Parser::Player},
    {"late", false, 1, &Parser::Late},
    {"board", false, 1, &Parser::Board},
    {"league", true, 1, &Parser::League},
    {"kind", true, 1, &Parser::Kind},
    {"from", true, 1, &Parser::From},
    {"month", true, 1, &Parser::Month},
    {"sequence", true, 1, &Parser::Sequence},
    {"created", true, 1, &Parser::Created},
    {"closing", true, 1, &Parser::Closing},
    {"champion", false, 1, &Parser::MonthChampion},
    {"alltime", false, 1, &Parser::AllTimeChampion},
    {"history", false, 2, &Parser::PastChampion},
    {"limits", true, 2, &Parser::BoardLimitsLine},
    {"rows", true, 3, &Parser::RowsLine},
    {"signed", false, 3, &Parser::Signed},
    {"proof", false, 3, &Parser::Proof},
    {"end", false, 1, &Parser::End},
};

bool Parser::Line(std::string_view line, int lineNumber, LeaguePacket& p) {
  size_t gap = line.find(' ');
  std::string_view tag = line.substr(0, gap);
  // The sender comes first, so that its key can be picked before the rest is read.
  static constexpr std::string_view kHead[] = {"league", "kind", "from"};
  if (!version1 && lineNumber <= 4 && tag != kHead[lineNumber - 2])
    return Fail("line " + std::to_string(lineNumber) + " is not the \"" + std::string(kHead[lineNumber - 2]) +
                "\" line");
  // A board's statement is its standings' first ten lines, in one order; then its players.
  static constexpr std::string_view kStatement[] = {"month", "sequence", "created", "limits", "board", "rows"};
  if (p.version >= 3 && p.kind == PacketKind::Standings && lineNumber > 4) {
    if (lineNumber <= kStatementLines && tag != kStatement[lineNumber - 5])
      return Fail("line " + std::to_string(lineNumber) + " is not the \"" + std::string(kStatement[lineNumber - 5]) +
                  "\" line");
    if (lineNumber > kStatementLines && tag != "player" && tag != "end")
      return Fail("a line \"" + RemoteName(tag) + "\" among a board's players");
  }
  std::string_view value = gap == std::string_view::npos ? std::string_view() : line.substr(gap + 1);
  for (const LineRule& rule : kLineRules) {
    // A rule that is too new is passed over, and the tag ends up in the refusal below the loop.
    if (rule.tag != tag || rule.since > std::max(p.version, 1)) continue;
    if (rule.once) {
      if (Given(tag)) return Fail("\"" + std::string(tag) + "\" is given twice");
      given.push_back(rule.tag);
    }
    return (this->*rule.take)(line, value, p);
  }
  return Fail("an unknown line \"" + RemoteName(tag) + "\"");
}

// The packet is handed over after the whole parse has succeeded; otherwise the result holds the
// reason and no packet.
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

// Months are counted in one row, so that adding 1 crosses the year: 2023-12 is 2023 * 12 + 11 =
// 24287, and 24288 divides back into 2024 with remainder 0, which is 2024-01.
LeagueMonth MonthOf(int year, int month) { return year * 12 + (month - 1); }
int MonthYear(LeagueMonth m) { return m / 12; }
int MonthNumber(LeagueMonth m) { return m % 12 + 1; }

std::string MonthText(LeagueMonth m) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d", MonthYear(m), MonthNumber(m));
  return buf;
}

std::optional<LeagueMonth> ParseMonth(std::string_view text) {
  int year = 0, month = 0;
  // The shape is fixed at seven characters, so "2024-3" is refused and a month has one spelling.
  if (text.size() != 7 || text[4] != '-' || !ParseNumber(text.substr(0, 4), year) ||
      !ParseNumber(text.substr(5, 2), month) || year < 1980 || month < 1 || month > 12)
    return std::nullopt;
  return MonthOf(year, month);
}

bool LeagueOrder(const LeagueRow& a, const LeagueRow& b) {
  // Equal scores are settled by name and then by board, so that boards sorting the same rows get
  // the same order. The row digests depend on that order. Rows equal in score, name and board
  // compare as neither before the other.
  if (a.score != b.score) return a.score > b.score;
  return std::tie(a.name, a.board) < std::tie(b.name, b.board);
}

std::string RemoteName(std::string_view raw) {
  std::string out;
  // The width counts decoded characters, so "%20" uses up one place. The result is plain printable
  // ASCII: "%0A" becomes "?", and a percent sign without two hex digits behind it stays as it is.
  // Blanks at both ends are cut last, so a name of blanks alone comes back empty, and the callers
  // that need a name refuse it.
  for (size_t i = 0; i < raw.size() && out.size() < kLeagueNameWidth; ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '%' && i + 2 < raw.size() + 0 && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
      c = static_cast<unsigned char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
      i += 2;
    }
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  size_t a = out.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return out.substr(a, out.find_last_not_of(' ') - a + 1);
}

std::string RowLink(const LeagueRow& row, std::string_view next) {
  // The tag is "player" even for rows that a table lists as "late", so a board's signature stays
  // good when its month becomes the closing one.
  std::string line;
  AppendRow(line, "player", row);
  line += next;
  return Sha256(line);
}

std::string RowsDigest(const std::vector<LeagueRow>& rows, std::string_view rest) {
  // The chain is built from the last row to the first: A, B, C give link(A, link(B, link(C,
  // end))). The digest of B and C is thus a value inside that of all three, and A with that value
  // as the rest gives the same result as the full list.
  std::string digest = rest.empty() ? kNoRest : std::string(rest);
  for (size_t i = rows.size(); i-- > 0;) digest = RowLink(rows[i], digest);
  return digest;
}

std::string Statement(std::string_view league, const BoardSignature& g) {
  // These must be the first ten lines of version 3 standings byte for byte, in the order
  // Parser::Line demands. Both signing and checking go through this text. The rest is not in it,
  // so cutting a board's rows in a table does not touch what was signed.
  std::string out = std::string(kMagic) + "3\nleague " + std::string(league) + "\nkind standings\nfrom " +
                    g.board.Text() + "\nmonth " + MonthText(g.month) + "\nsequence " + std::to_string(g.sequence) +
                    "\ncreated " + std::to_string(g.created) + "\nlimits " + std::to_string(g.limits.handsPerDay) +
                    " " + std::to_string(g.limits.extraDays) + "\nboard " + g.board.Text() + " ";
  AppendEscaped(out, g.boardName);
  out += "\nrows " + std::to_string(g.count) + " " + HexText(g.digest) + "\n";
  return out;
}

BoardSignature SignStandings(const LeaguePacket& standings, const SigningKey& key) {
  // The signed text is the one EncodePacket signs for version 3 standings, so the result can stand
  // beside the same rows in a table.
  BoardSignature g = StatementOf(standings);
  g.key = key.Public();
  g.signature = key.Sign(Statement(standings.league, g));
  return g;
}

bool VerifyBoardRows(std::string_view league, const BoardSignature& g, const std::vector<LeagueRow>& rows) {
  // With a count of 5, three rows need a rest that stands for the other two, while without a rest
  // all five must be there. The digest is compared before the signature, so rows that do not match
  // cost no signature check.
  if (rows.size() > g.count || (g.rest.empty() && rows.size() != g.count)) return false;
  for (const LeagueRow& r : rows)
    if (r.board != g.board) return false;
  return RowsDigest(rows, g.rest) == g.digest && VerifySignature(g.key, Statement(league, g), g.signature);
}

const BoardSignature* SignatureOf(const LeaguePacket& t, const FtnAddress& board, LeagueMonth month) {
  // The pointer leads into the packet's own list and holds until that list changes. Null means the
  // board has no signature for that month.
  for (const BoardSignature& g : t.signatures)
    if (g.board == board && g.month == month) return &g;
  return nullptr;
}

std::string EncodeUnsigned(const LeaguePacket& p) {
  const bool three = p.version >= 3;
  // Standings of version 3 have a fixed layout, so lines from other fields of the packet, such as
  // champions, are not written here.
  if (three && p.kind == PacketKind::Standings) {
    // The statement, then the players it names.
    std::string out = Statement(p.league, StatementOf(p));
    for (const LeagueRow& r : p.rows) AppendRow(out, "player", r);
    out += "end\n";
    return out;
  }
  std::string out;
  out.reserve(256 + (p.rows.size() + p.closingRows.size()) * 48 + p.signatures.size() * 300);
  out += std::string(kMagic) + (three ? "3\n" : "2\n");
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
  if (three)
    for (const BoardSignature& g : p.signatures) {
      out += "signed ";
      AppendSignatureFields(out, g);
    }
  for (const LeagueRow& r : p.rows) AppendRow(out, "player", r);
  if (p.closing) {
    // Written ahead of the late players because the parser refuses those before it knows the
    // closing month.
    out += "closing " + MonthText(*p.closing) + "\n";
    for (const LeagueRow& r : p.closingRows) AppendRow(out, "late", r);
  }
  if (p.champion) AppendChampion(out, "champion", *p.champion);
  if (p.allTime) AppendChampion(out, "alltime", *p.allTime);
  for (const LeagueChampion& c : p.history) AppendChampion(out, "history", c);
  if (three) {
    // One proof for each crowned month and board.
    std::vector<const LeagueChampion*> proved;
    // Compares month and board, the same pair AttachProofs matches by, so a winner who stands in
    // the history and is also the last champion gets one proof line.
    auto prove = [&](const LeagueChampion& c) {
      if (!c.proof) return;
      for (const LeagueChampion* q : proved)
        if (q->month == c.month && q->board == c.board) return;
      proved.push_back(&c);
      out += "proof " + std::to_string(c.days) + " " + std::to_string(c.hands) + " ";
      AppendSignatureFields(out, *c.proof);
    };
    for (const LeagueChampion& c : p.history) prove(c);
    if (p.champion) prove(*p.champion);
    if (p.allTime) prove(*p.allTime);
  }
  out += "end\n";
  return out;
}

std::string EncodePacket(const LeaguePacket& p, const SigningKey& key) {
  std::string out = EncodeUnsigned(p);
  // Version 2 signs the whole text up to and including the end line, and its signature line does
  // not name the key.
  if (p.version < 3) {
    out += std::string(kSignatureTag) + Base64(key.Sign(out)) + "\n";
    return out;
  }
  // A board signs its statement; the hub signs the whole table.
  const std::string_view signedPart =
      p.kind == PacketKind::Standings ? std::string_view(out).substr(0, EndOfLines(out, kStatementLines)) : out;
  // The signed part can be a view into out, so the signature must be made before the line is
  // appended, which may move the text.
  const std::string signature = Base64(key.Sign(signedPart));
  out += std::string(kSignatureTag) + KeyNumber(key.Public()) + " " + signature + "\n";
  return out;
}

std::optional<PacketHead> ReadPacketHead(std::string_view bytes, std::string& error) {
  // Looks at the first four lines only, so that the sender is known and its keys can be chosen
  // before a signature is checked. Nothing is proven at this point: the address is just what the
  // text claims. A reason is written to error when the result is empty.
  std::string_view lines[4];
  size_t start = 0;
  for (std::string_view& line : lines) {
    const size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) {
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
  if (version != "2" && version != "3") {
    error = "packet version " + RemoteName(version) + " is not known here";
    return std::nullopt;
  }
  PacketHead head;
  head.version = version[0] - '0';
  std::optional<FtnAddress> from;
  if (lines[1].substr(0, 7) != "league " || (lines[2] != "kind standings" && lines[2] != "kind table") ||
      lines[3].substr(0, 5) != "from " || !(from = ParseFtnAddress(lines[3].substr(5)))) {
    error = "a damaged header (league, kind and sender on lines 2 to 4)";
    return std::nullopt;
  }
  head.kind = lines[2] == "kind table" ? PacketKind::Table : PacketKind::Standings;
  head.from = *from;
  return head;
}

namespace {

// "key number 0123456789abcdef" of each key, for a refusal.
std::string KeyNumbers(const std::vector<PublicKey>& keys) {
  std::string out;
  for (const PublicKey& k : keys) out += (out.empty() ? "" : " or ") + KeyNumber(k);
  return out.empty() ? "none" : out;
}

constexpr std::string_view kBadSignature =
    "bad signature (not signed with the key listed for the sender, or changed on the way)";

DecodeResult DecodeVersion2(std::string_view bytes, const std::vector<PublicKey>& keys) {
  DecodeResult r;
  // The signature line has a fixed length and is found by counting back from the end. A packet
  // with nothing in front of that line leaves 0 here and is refused below.
  const size_t at = bytes.size() >= kSignatureLineLength2 ? bytes.size() - kSignatureLineLength2 : 0;
  if (at == 0 || bytes.back() != '\n' || bytes[at - 1] != '\n' || bytes.substr(at, kSignatureTag.size()) != kSignatureTag) {
    r.error = "truncated or damaged (no signature line at the end)";
    return r;
  }
  const std::string_view signedPart = bytes.substr(0, at);
  // The line's 99 bytes less the tag's 10 and the line end leave the 88 characters of base64.
  const std::string_view word = bytes.substr(at + kSignatureTag.size(), kSignatureLineLength2 - kSignatureTag.size() - 1);
  std::optional<std::string> signature = FromBase64(word);
  // One way only of writing a signature: the unused bits of its last character are zero.
  if (signature && Base64(*signature) == word)
    for (const PublicKey& key : keys)
      if (VerifySignature(key, signedPart, *signature)) {
        r = Decode(signedPart, false);
        r.key = key;
        return r;
      }
  r.error = kBadSignature;
  return r;
}

DecodeResult DecodeVersion3(std::string_view bytes, const std::vector<PublicKey>& keys, PacketKind kind) {
  DecodeResult r;
  const size_t at = bytes.size() >= kSignatureLineLength ? bytes.size() - kSignatureLineLength : 0;
  const std::string_view line = bytes.substr(at);
  if (at == 0 || bytes.back() != '\n' || bytes[at - 1] != '\n' || line.substr(0, kSignatureTag.size()) != kSignatureTag ||
      line[kSignatureTag.size() + kKeyNumberLength] != ' ') {
    r.error = "truncated or damaged (no signature line at the end)";
    return r;
  }
  const std::string_view body = bytes.substr(0, at);
  const std::string_view number = line.substr(kSignatureTag.size(), kKeyNumberLength);
  const std::string_view word = line.substr(kSignatureTag.size() + kKeyNumberLength + 1, 88);
  const PublicKey* key = nullptr;
  // The key number on the line picks the key, so a change of keys can be told apart from a damaged
  // packet and gets its own message. The number is a hint; the signature check below decides.
  for (const PublicKey& k : keys)
    if (KeyNumber(k) == number) key = &k;
  if (!key) {
    r.error = "signed with another key of this board (a key change?): key number " + RemoteName(number) +
              ", where the settings list key number " + KeyNumbers(keys);
    return r;
  }
  // A board signs its statement, its standings' first ten lines; the hub its whole table.
  const size_t statementEnd = kind == PacketKind::Standings ? EndOfLines(body, kStatementLines) : body.size();
  std::optional<std::string> signature = FromBase64(word);
  if (statementEnd == std::string_view::npos || !signature || Base64(*signature) != word ||
      !VerifySignature(*key, body.substr(0, statementEnd), *signature)) {
    r.error = kBadSignature;
    return r;
  }
  r = Decode(body, false);
  r.key = *key;
  if (!r.packet || kind != PacketKind::Standings) return r;
  // What a table carries of it must give back the very bytes signed.
  BoardSignature& g = r.packet->signatures.front();
  // Decoding version 3 standings has left exactly one entry here, made by Statement3 without key
  // and signature. With these two set, the hub can pass the entry on in its table.
  g.key = *key;
  g.signature = *signature;
  // A board name sent as "%41l" reads as "Al" and is written again as "Al", so the rebuilt text
  // would differ from the signed one and the signature would fail for members reading the table.
  if (Statement(r.packet->league, g) != body.substr(0, statementEnd)) {
    r.packet.reset();
    r.error = "the statement is not written as the league writes it (names escaped otherwise), so no table could "
              "carry its signature";
  }
  return r;
}

}  // namespace

DecodeResult DecodePacket(std::string_view bytes, const std::vector<PublicKey>& keys) {
  DecodeResult r;
  // The size is checked before the text is looked at, which bounds the work for the steps after
  // it. The header then picks the reader, since the two versions differ in the signature line and
  // in what it covers.
  if (bytes.size() > kMaxPacketBytes) {
    r.error = "larger than " + std::to_string(kMaxPacketBytes) + " bytes";
    return r;
  }
  const std::optional<PacketHead> head = ReadPacketHead(bytes, r.error);
  if (!head) return r;
  return head->version >= 3 ? DecodeVersion3(bytes, keys, head->kind) : DecodeVersion2(bytes, keys);
}

DecodeResult DecodePacket(std::string_view bytes, const PublicKey& key) {
  return DecodePacket(bytes, std::vector<PublicKey>{key});
}

DecodeResult DecodeUnsigned(std::string_view bytes) {
  if (bytes.size() > kMaxPacketBytes) return {std::nullopt, "too large", {}};
  // Version 1 files end in an "hmac" line instead of a signature line. The line is cut off and not
  // checked, so the result says nothing about who wrote the bytes, and its key stays unset;
  // packets from another board go through DecodePacket.
  const bool version1 = bytes.substr(0, kMagic.size() + 2) == std::string(kMagic) + "1\n";
  const std::string_view tail = version1 ? "\nhmac " : "\nsignature ";
  const size_t at = bytes.rfind(tail);
  // The tail counts as a signature line only when its line is the last one of the text. A text
  // without such a line is parsed whole.
  const bool signedAtEnd = at != std::string_view::npos && bytes.find('\n', at + 1) + 1 == bytes.size();
  return Decode(signedAtEnd ? bytes.substr(0, at + 1) : bytes, true);
}

namespace {

// Where each board's signature of a month is, to cut its rows.
using SignatureIndex = std::map<std::pair<FtnAddress, LeagueMonth>, BoardSignature*>;
SignatureIndex IndexSignatures(std::vector<BoardSignature>& signatures) {
  SignatureIndex index;
  // The index points into the vector, so the list must not grow, shrink or be sorted while the
  // index is in use; changing an entry's rest is fine.
  for (BoardSignature& g : signatures) index[{g.board, g.month}] = &g;
  return index;
}

// Cuts the last (worst) row, its digest joining its board's rest; what the table's text
// grows by (less than zero: the row's line goes, and a rest of "-" becomes 64 hex digits).
int64_t PopWorstRow(std::vector<LeagueRow>& rows, std::string_view tag, LeagueMonth month, const SignatureIndex& index) {
  // The row is used by reference until pop_back, so it is removed last. The list must not be
  // empty.
  const LeagueRow& r = rows.back();
  std::string line;
  AppendRow(line, tag, r);
  int64_t growth = -static_cast<int64_t>(line.size());
  if (auto it = index.find({r.board, month}); it != index.end()) {
    BoardSignature& g = *it->second;
    if (g.rest.empty()) growth += 63;
    // Rows go from the worst up, the direction in which RowsDigest builds its chain. Cutting C and
    // then B leaves link(B, link(C, end)), the very rest that A's row needs to reach the signed
    // digest.
    g.rest = RowLink(r, g.rest.empty() ? kNoRest : g.rest);
  }
  rows.pop_back();
  return growth;
}

}  // namespace

void CutRows(std::vector<LeagueRow>& rows, size_t keep, LeagueMonth month, std::vector<BoardSignature>& signatures) {
  // The rows must be sorted best first, because the cut takes them from the back. A board without
  // a signature for the month loses its row with no digest kept.
  const SignatureIndex index = IndexSignatures(signatures);
  while (rows.size() > keep) PopWorstRow(rows, "player", month, index);
}

size_t CutToPacketSize(LeaguePacket& t) {
  // The text is encoded once and the size then carried along by what PopWorstRow returns. It can
  // rise for a moment: the first cut of a board's 40-byte line adds 63 characters of rest and
  // gives +23, the next one of that board -40.
  int64_t size = static_cast<int64_t>(EncodeUnsigned(t).size() + kSignatureLineLength);
  size_t cut = 0;
  const SignatureIndex index = IndexSignatures(t.signatures);
  // Late players of the closing month are given up first; the current month is cut after those
  // have run out.
  for (std::vector<LeagueRow>* rows : {&t.closingRows, &t.rows}) {
    const bool month = rows == &t.rows;
    while (size > static_cast<int64_t>(kMaxPacketBytes) && !rows->empty()) {
      size += PopWorstRow(*rows, month ? "player" : "late", month ? t.month : t.closing.value_or(0), index);
      ++cut;
    }
  }
  return cut;
}

}  // namespace kv
