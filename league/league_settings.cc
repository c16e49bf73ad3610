/*
 * Turns the text of a league settings file into a LeagueSettings, or into one error message. The
 * file is read whole and split into lines; each line goes by its name to a handler, which checks
 * the value and stores it in a Reading. Once the lines are taken, the file is judged as a whole
 * for missing or contradictory settings. The first problem found ends the work, and settings are
 * handed out when there was none. The lookups on LeagueSettings then answer from the maps the hub
 * and member lines filled.
 */
#include "league/league_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "league/league_files.h"
#include "league/packet.h"
#include "league/setting_lines.h"

namespace kv {
namespace {

constexpr size_t kMaxSettingsBytes = 64 * 1024;

// Only space and tab part words; any other character, a carriage return included, stays in its
// word.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads a whole small file; false with the reason in error. A plain file only (a link, FIFO
// or device at the name is refused without waiting on it).
bool ReadSmallFile(const std::string& path, size_t cap, std::string& out, std::string& error) {
  try {
    std::optional<std::string> text = ReadWholeFile(path, cap);
    // An absent file comes back as an empty optional, not as an exception, so its message is made
    // here; other failures arrive as LeagueError with their own text.
    if (!text) {
      error = path + ": " + std::strerror(ENOENT);
      return false;
    }
    out = std::move(*text);
    return true;
  } catch (const LeagueError& e) {
    error = e.what();
    return false;
  }
}

// The settings read so far.
struct Reading {
  LeagueSettings s;
  // The address field holds a value even when no line set it, so this flag is what tells a missing
  // address line.
  bool haveAddress = false;
};

// A line's handler takes its value into the settings; it returns why the line is refused,
// or "" when it is taken.
using LineHandler = std::string (*)(Reading& r, std::string_view value);

std::string NoAddress(const char* what, std::string_view text) {
  return std::string(what) + " \"" + std::string(text) + "\" is no FTN address (zone:net/node[.point])";
}

// The words of a value split at blanks.
std::vector<std::string_view> Words(std::string_view value) {
  // The words are views into the caller's text and must not outlive it.
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && IsBlank(value[i])) ++i;
    const size_t start = i;
    while (i < value.size() && !IsBlank(value[i])) ++i;
    // After trailing blanks start equals the text's end, and this test keeps an empty word out.
    if (i > start) words.push_back(value.substr(start, i - start));
  }
  return words;
}

// At most two digits are let through, so stoi cannot overflow. A number out of range is still
// written to out before false is returned; the caller must then not use it.
bool SmallNumber(std::string_view word, int low, int high, int& out) {
  if (word.empty() || word.size() > 2 || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::stoi(std::string(word));
  return out >= low && out <= high;
}

// "hub" and "member": the board's address, its public key (a second one during a change of
// keys: docs/league-packets.md) and, on the hub, "limits H E" for a member that plays by
// other limits than the hub's own.
std::string Peer(Reading& r, const char* what, std::string_view value, FtnAddress& out) {
  const std::vector<std::string_view> words = Words(value);
  const std::optional<FtnAddress> a = ParseFtnAddress(words.empty() ? value : words[0]);
  if (!a) return NoAddress(what, words.empty() ? value : words[0]);
  // Words from the second on are keys until "limits" or the end. Their order is kept, and KeyOf
  // later returns the first, so the new key belongs before the old.
  size_t at = 1;
  std::vector<PublicKey> keys;
  for (; at < words.size() && words[at] != "limits"; ++at) {
    const std::optional<PublicKey> k = ParsePublicKeyWord(words[at]);
    if (!k)
      return std::string(what) + " " + a->Text() + ": \"" + std::string(words[at]) +
             "\" is no public key (44 characters of base64, as \"kestovan LEAGUE KEYGEN\" prints it)";
    if (keys.size() == 2) return std::string(what) + " " + a->Text() + ": at most two public keys (the new and the old)";
    keys.push_back(*k);
  }
  if (keys.empty())
    return std::string("\"") + what + " " + a->Text() +
           "\" has no public key: every board now signs with a key of its own, and the shared key of earlier "
           "versions is gone; write \"" + what + " ADDRESS PUBLICKEY\" with the key word that board's "
           "\"kestovan LEAGUE KEYGEN\" printed";
  if (at < words.size()) {
    BoardLimits l;
    // The view makes this a comparison of characters; comparing the bare pointers would not be.
    if (std::string_view(what) != "member")
      return "\"limits\" belongs on the hub's member lines: a member's hub holds its limits";
    // In "ADDRESS KEY limits 20 5" the word "limits" is at index 2, so exactly 2 + 3 = 5 words are
    // expected; a missing number or a word too many is refused.
    if (words.size() != at + 3 || !SmallNumber(words[at + 1], 10, 30, l.handsPerDay) ||
        !SmallNumber(words[at + 2], 0, 31, l.extraDays))
      return std::string(what) + " " + a->Text() +
             ": \"limits H E\" takes the member's hands per day (10 to 30) and extra days a day (0 to 31)";
    r.s.limits[*a] = l;
  }
  // Keys and limits are stored before MemberLine looks for a duplicate, so a repeated member
  // overwrites the earlier entry. That never gets out, since the error makes ParseLeagueSettings
  // drop the whole Reading.
  r.s.keys[*a] = keys;
  out = *a;
  return "";
}

std::string LeagueLine(Reading& r, std::string_view value) {
  if (value.size() > 8 || !std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      }))
    return "the league's name must be 1 to 8 letters or digits";
  r.s.league = std::string(value);
  // The check above left only ASCII letters and digits, so taking 32 off a small letter gives its
  // capital: "kpl" becomes "KPL".
  for (char& c : r.s.league) c = c >= 'a' && c <= 'z' ? c - 32 : c;
  return "";
}

std::string AddressLine(Reading& r, std::string_view value) {
  const std::optional<FtnAddress> a = ParseFtnAddress(value);
  if (!a) return NoAddress("address", value);
  r.s.address = *a;
  r.haveAddress = true;
  return "";
}

std::string BoardLine(Reading& r, std::string_view value) {
  if (value.size() > 30) return "the board's name is longer than 30 characters";
  r.s.board = std::string(value);
  return "";
}

std::string HubLine(Reading& r, std::string_view value) {
  FtnAddress a;
  if (std::string why = Peer(r, "hub", value, a); !why.empty()) return why;
  r.s.hub = a;
  return "";
}

std::string MemberLine(Reading& r, std::string_view value) {
  FtnAddress a;
  if (std::string why = Peer(r, "member", value, a); !why.empty()) return why;
  if (r.s.IsMember(a)) return "member " + a.Text() + " is listed twice";
  // The added one is the hub, which takes a place among the table's boards too. With
  // kMaxLeagueBoards - 1 members already listed, the next is refused.
  if (r.s.members.size() + 1 >= kMaxLeagueBoards)
    return "more than " + std::to_string(kMaxLeagueBoards - 1) + " members (a table names at most " +
           std::to_string(kMaxLeagueBoards) + " boards)";
  r.s.members.push_back(a);
  return "";
}

std::string GraceLine(Reading& r, std::string_view value) {
  if (value.size() > 2 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoi(std::string(value)) > 27)
    return "grace must be a number of days from 0 to 27";
  r.s.graceDays = std::stoi(std::string(value));
  return "";
}

// A line naming a file or folder: taken as it is.
template <std::string LeagueSettings::*field>
std::string PathLine(Reading& r, std::string_view value) {
  // With the field as a template argument, each use in the handler table is a plain function that
  // fits LineHandler. Whether the path exists is not checked here.
  r.s.*field = std::string(value);
  return "";
}

struct SettingHandler {
  std::string_view name;
  LineHandler take;
};

// A new setting needs an entry here and, if the league cannot do without it, a test in
// WholeFileProblem.
constexpr SettingHandler kSettingHandlers[] = {
    {"league", LeagueLine},
    {"key", PathLine<&LeagueSettings::keyFile>},
    {"address", AddressLine},
    {"board", BoardLine},
    {"hub", HubLine},
    {"member", MemberLine},
    {"outbound", PathLine<&LeagueSettings::outbound>},
    {"inbound", PathLine<&LeagueSettings::inbound>},
    {"bulletin-asc", PathLine<&LeagueSettings::bulletinAsc>},
    {"bulletin-ans", PathLine<&LeagueSettings::bulletinAns>},
    {"rejected", PathLine<&LeagueSettings::rejected>},
    {"grace", GraceLine},
};

std::string TakeLine(Reading& r, const SettingLine& line) {
  for (const SettingHandler& h : kSettingHandlers)
    if (h.name == line.name) return h.take(r, line.value);
  return "unknown setting \"" + line.name + "\"";
}

// What the whole file lacks or gets wrong; empty when nothing.
std::string WholeFileProblem(const Reading& r) {
  // An empty string counts as a missing line. The bulletin, rejected and grace settings are not
  // asked for, so they may be left out.
  const LeagueSettings& s = r.s;
  auto missing = [](const char* what) { return std::string("no \"") + what + "\" line"; };
  if (s.league.empty()) return missing("league");
  if (s.keyFile.empty()) return missing("key");
  if (!r.haveAddress) return missing("address");
  if (s.board.empty()) return missing("board");
  if (s.outbound.empty()) return missing("outbound");
  if (s.inbound.empty()) return missing("inbound");
  if (s.hub && !s.members.empty()) return "a board has either a \"hub\" line (a member) or \"member\" lines (the hub), not both";
  // Past this test exactly one of hub and members is set, which makes the board either a member or
  // the hub.
  if (!s.hub && s.members.empty()) return "no \"hub\" line (a member) and no \"member\" lines (the hub)";
  if (s.hub && *s.hub == s.address) return "the hub is this board's own address";
  if (s.IsMember(s.address)) return "the hub lists its own address as a member";
  return "";
}

}  // namespace

bool LeagueSettings::IsMember(const FtnAddress& a) const {
  return std::find(members.begin(), members.end(), a) != members.end();
}

// Points into the keys map, so the result is good only while these settings live and that entry is
// unchanged; null when the board has no key.
const PublicKey* LeagueSettings::KeyOf(const FtnAddress& a) const {
  auto it = keys.find(a);
  return it == keys.end() || it->second.empty() ? nullptr : &it->second.front();
}

std::vector<PublicKey> LeagueSettings::KeysOf(const FtnAddress& a) const {
  auto it = keys.find(a);
  return it == keys.end() ? std::vector<PublicKey>{} : it->second;
}

// Only boards whose member line carried "limits" have an entry; the others play by the limits the
// caller passes as own.
BoardLimits LeagueSettings::LimitsOf(const FtnAddress& a, const BoardLimits& own) const {
  auto it = limits.find(a);
  return it == limits.end() ? own : it->second;
}

SettingsResult ParseLeagueSettings(std::string_view text, std::string_view fileName) {
  SettingsResult result;
  Reading r;
  SettingLines lines = ReadSettingLines(text, fileName, {"member"});
  for (const SettingLine& line : lines.lines) {
    if (std::string why = TakeLine(r, line); !why.empty()) {
      result.error = SettingLineError(fileName, line.number, why);
      return result;
    }
  }
  // A handler's complaint about a line already read comes before the reader's own error. Both come
  // before the whole-file check, which could otherwise blame a line as missing when reading had
  // failed.
  if (!lines.error.empty()) {
    result.error = std::move(lines.error);
    return result;
  }
  if (std::string why = WholeFileProblem(r); !why.empty()) {
    result.error = std::string(fileName) + ": " + why;
    return result;
  }
  // The one place that fills settings, so a result with an error has none.
  result.settings = std::move(r.s);
  return result;
}

// The path also serves as the file name in error messages. An absent file is an error here;
// LoadLeagueForGame looks for the file first and so stays silent about it.
SettingsResult LoadLeagueSettings(const std::string& path) {
  std::string text, error;
  if (!ReadSmallFile(path, kMaxSettingsBytes, text, error)) return {std::nullopt, error};
  return ParseLeagueSettings(text, path);
}

}  // namespace kv
