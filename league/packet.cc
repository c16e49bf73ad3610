#include "league/packet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <tuple>

namespace kv {
namespace {

constexpr std::string_view kMagic = "KESTOVAN LEAGUE ";
constexpr std::string_view kVersion = "1";
constexpr size_t kHmacHexLength = 64;
constexpr int64_t kMaxScoreRaw = 1'000'000'000'000'000LL;  // 10^11 points, far past any real score
constexpr int kMaxHands = 1'000'000;

const char kHexDigits[] = "0123456789abcdef";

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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  if (text.empty() || text.size() > 20) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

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

void AppendChampion(std::string& out, std::string_view tag, const LeagueChampion& c) {
  out += std::string(tag) + " " + MonthText(c.month) + " " + c.board.Text() + " " + std::to_string(c.score.raw) + " ";
  AppendEscaped(out, c.name);
  out += '\n';
}

struct Parser {
  std::string error;

  bool Fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }

  bool Row(std::string_view line, LeagueRow& r) {
    auto f = Fields(line, 6);
    if (f.size() != 6) return Fail("a player line has too few fields");
    auto board = ParseFtnAddress(f[1]);
    if (!board) return Fail("a player line has a bad board address");
    r.board = *board;
    if (!ParseNumber(f[2], r.score.raw) || r.score.raw > kMaxScoreRaw || r.score.raw < -kMaxScoreRaw)
      return Fail("a player line has a bad score");
    if (!ParseNumber(f[3], r.days) || r.days < 0 || r.days > 31) return Fail("a player line has a bad day count");
    if (!ParseNumber(f[4], r.hands) || r.hands < 0 || r.hands > kMaxHands) return Fail("a player line has a bad hand count");
    r.name = RemoteName(f[5]);
    if (r.name.empty()) return Fail("a player line has no name");
    return true;
  }

  bool Champion(std::string_view line, std::optional<LeagueChampion>& out) {
    if (out) return Fail("a champion is given twice");
    auto f = Fields(line, 5);
    LeagueChampion c;
    std::optional<LeagueMonth> month;
    std::optional<FtnAddress> board;
    if (f.size() != 5 || !(month = ParseMonth(f[1])) || !(board = ParseFtnAddress(f[2])) ||
        !ParseNumber(f[3], c.score.raw) || c.score.raw > kMaxScoreRaw || c.score.raw < -kMaxScoreRaw)
      return Fail("a champion line is damaged");
    c.month = *month;
    c.board = *board;
    c.name = RemoteName(f[4]);
    if (c.name.empty()) return Fail("a champion line has no name");
    out = c;
    return true;
  }

  bool Parse(std::string_view text, LeaguePacket& p) {
    size_t start = 0;
    bool first = true, ended = false;
    bool haveLeague = false, haveKind = false, haveFrom = false, haveMonth = false, haveSequence = false,
         haveCreated = false;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) return Fail("the last line has no end");
      std::string_view line = text.substr(start, end - start);
      start = end + 1;
      if (ended) return Fail("lines after the end line");
      if (first) {
        first = false;
        if (line.substr(0, kMagic.size()) != kMagic) return Fail("not a league packet");
        if (line.substr(kMagic.size()) != kVersion)
          return Fail("packet version " + RemoteName(line.substr(kMagic.size())) + " is not known here");
        continue;
      }
      size_t gap = line.find(' ');
      std::string_view tag = line.substr(0, gap);
      std::string_view value = gap == std::string_view::npos ? std::string_view() : line.substr(gap + 1);
      auto once = [&](bool& have) {
        if (have) return Fail("\"" + std::string(tag) + "\" is given twice");
        have = true;
        return true;
      };
      if (tag == "player") {
        if (p.rows.size() >= kMaxTablePlayers) return Fail("too many players");
        if (!Row(line, p.rows.emplace_back())) return false;
      } else if (tag == "late") {
        if (!p.closing) return Fail("a late player without a closing month");
        if (p.closingRows.size() >= kMaxTablePlayers) return Fail("too many players");
        if (!Row(line, p.closingRows.emplace_back())) return false;
      } else if (tag == "board") {
        if (p.boards.size() >= kMaxLeagueBoards) return Fail("too many boards");
        auto f = Fields(value, 2);
        auto a = ParseFtnAddress(f[0]);
        if (f.size() != 2 || !a) return Fail("a board line is damaged");
        std::string name = RemoteName(f[1]);
        if (name.empty()) return Fail("a board line has no name");
        p.boards.push_back({*a, name});
      } else if (tag == "league") {
        if (!once(haveLeague)) return false;
        if (value.empty() || value.size() > 8) return Fail("a bad league name");
        p.league = std::string(value);
      } else if (tag == "kind") {
        if (!once(haveKind)) return false;
        if (value == "standings") p.kind = PacketKind::Standings;
        else if (value == "table") p.kind = PacketKind::Table;
        else return Fail("an unknown kind of packet");
      } else if (tag == "from") {
        if (!once(haveFrom)) return false;
        auto a = ParseFtnAddress(value);
        if (!a) return Fail("a bad sender address");
        p.from = *a;
      } else if (tag == "month") {
        if (!once(haveMonth)) return false;
        auto m = ParseMonth(value);
        if (!m) return Fail("a bad month");
        p.month = *m;
      } else if (tag == "sequence") {
        if (!once(haveSequence)) return false;
        if (!ParseNumber(value, p.sequence) || p.sequence == 0) return Fail("a bad sequence number");
      } else if (tag == "created") {
        if (!once(haveCreated)) return false;
        if (!ParseNumber(value, p.created)) return Fail("a bad creation time");
      } else if (tag == "closing") {
        if (p.closing) return Fail("\"closing\" is given twice");
        auto m = ParseMonth(value);
        if (!m) return Fail("a bad closing month");
        p.closing = *m;
      } else if (tag == "champion") {
        if (!Champion(line, p.champion)) return false;
      } else if (tag == "alltime") {
        if (!Champion(line, p.allTime)) return false;
      } else if (tag == "end" && value.empty()) {
        ended = true;
      } else {
        return Fail("an unknown line \"" + RemoteName(tag) + "\"");
      }
    }
    if (first) return Fail("an empty packet");
    if (!ended) return Fail("truncated (no end line)");
    if (!haveLeague || !haveKind || !haveFrom || !haveMonth || !haveSequence || !haveCreated)
      return Fail("a header line is missing");
    if (p.kind == PacketKind::Standings) {
      if (p.rows.size() > kMaxStandingsPlayers) return Fail("too many players for one board");
      if (p.closing || p.champion || p.allTime) return Fail("table lines in a board's standings");
      if (p.boards.size() != 1 || p.boards[0].address != p.from) return Fail("the board line is not the sender's");
      for (const LeagueRow& r : p.rows)
        if (r.board != p.from) return Fail("a player of another board in a board's standings");
    }
    return true;
  }
};

DecodeResult Decode(std::string_view text) {
  DecodeResult r;
  LeaguePacket p;
  Parser parser;
  if (!parser.Parse(text, p)) {
    r.error = parser.error;
    return r;
  }
  r.packet = std::move(p);
  return r;
}

}  // namespace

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
  if (text.size() != 7 || text[4] != '-' || !ParseNumber(text.substr(0, 4), year) ||
      !ParseNumber(text.substr(5, 2), month) || year < 1980 || month < 1 || month > 12)
    return std::nullopt;
  return MonthOf(year, month);
}

bool LeagueOrder(const LeagueRow& a, const LeagueRow& b) {
  if (a.score != b.score) return a.score > b.score;
  return std::tie(a.name, a.board) < std::tie(b.name, b.board);
}

std::string RemoteName(std::string_view raw) {
  std::string out;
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

std::string HmacHex(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHexDigits[mac[i] >> 4];
    hex += kHexDigits[mac[i] & 15];
  }
  OPENSSL_cleanse(mac, sizeof mac);
  return hex;
}

std::string EncodePacket(const LeaguePacket& p, std::string_view key) {
  std::string out;
  out.reserve(256 + (p.rows.size() + p.closingRows.size()) * 48);
  out += std::string(kMagic) + std::string(kVersion) + "\n";
  out += "league " + p.league + "\n";
  out += p.kind == PacketKind::Table ? "kind table\n" : "kind standings\n";
  out += "from " + p.from.Text() + "\n";
  out += "month " + MonthText(p.month) + "\n";
  out += "sequence " + std::to_string(p.sequence) + "\n";
  out += "created " + std::to_string(p.created) + "\n";
  for (const LeagueBoard& b : p.boards) {
    out += "board " + b.address.Text() + " ";
    AppendEscaped(out, b.name);
    out += '\n';
  }
  for (const LeagueRow& r : p.rows) AppendRow(out, "player", r);
  if (p.closing) {
    out += "closing " + MonthText(*p.closing) + "\n";
    for (const LeagueRow& r : p.closingRows) AppendRow(out, "late", r);
  }
  if (p.champion) AppendChampion(out, "champion", *p.champion);
  if (p.allTime) AppendChampion(out, "alltime", *p.allTime);
  out += "end\n";
  const std::string mac = HmacHex(key, out);
  out += "hmac " + mac + "\n";
  return out;
}

DecodeResult DecodePacket(std::string_view bytes, std::string_view key) {
  DecodeResult r;
  if (bytes.size() > kMaxPacketBytes) {
    r.error = "larger than " + std::to_string(kMaxPacketBytes) + " bytes";
    return r;
  }
  constexpr size_t kTail = 5 + kHmacHexLength + 1;  // "hmac " digits "\n"
  const size_t at = bytes.size() >= kTail ? bytes.size() - kTail : 0;
  if (bytes.size() < kTail + 1 || bytes.back() != '\n' || bytes[at - 1] != '\n' ||
      bytes.substr(at, 5) != "hmac ") {
    r.error = "truncated or damaged (no signature line at the end)";
    return r;
  }
  const std::string_view signedPart = bytes.substr(0, at);
  const std::string expected = HmacHex(key, signedPart);
  if (CRYPTO_memcmp(expected.data(), bytes.data() + at + 5, kHmacHexLength) != 0) {
    r.error = "bad signature (another key, or changed on the way)";
    return r;
  }
  return Decode(signedPart);
}

DecodeResult DecodeUnsigned(std::string_view bytes) {
  if (bytes.size() > kMaxPacketBytes) return {std::nullopt, "too large"};
  size_t at = bytes.rfind("\nhmac ");
  return Decode(at == std::string_view::npos ? bytes : bytes.substr(0, at + 1));
}

}  // namespace kv
