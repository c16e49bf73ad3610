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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view t) {
  while (!t.empty() && (IsBlank(t.front()) || t.front() == '\r')) t.remove_prefix(1);
  while (!t.empty() && (IsBlank(t.back()) || t.back() == '\r')) t.remove_suffix(1);
  return t;
}

// Reads a whole small file; false with the reason in error. A plain file only (a link, FIFO
// or device at the name is refused without waiting on it).
bool ReadSmallFile(const std::string& path, size_t cap, std::string& out, std::string& error) {
  try {
    std::optional<std::string> text = ReadWholeFile(path, cap);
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

}  // namespace

bool LeagueSettings::IsMember(const FtnAddress& a) const {
  return std::find(members.begin(), members.end(), a) != members.end();
}

const PublicKey* LeagueSettings::KeyOf(const FtnAddress& a) const {
  auto it = keys.find(a);
  return it == keys.end() ? nullptr : &it->second;
}

SettingsResult ParseLeagueSettings(std::string_view text, std::string_view fileName) {
  LeagueSettings s;
  SettingsResult result;
  int lineNumber = 0;
  auto fail = [&](const std::string& why) {
    result.error = SettingLineError(fileName, lineNumber, why);
    return result;
  };
  bool haveAddress = false;
  SettingLines lines = ReadSettingLines(text, fileName, {"member"});
  for (const SettingLine& line : lines.lines) {
    lineNumber = line.number;
    const std::string& name = line.name;
    const std::string_view value = line.value;
    auto address = [&](const char* what, std::string_view text) -> std::optional<FtnAddress> {
      auto a = ParseFtnAddress(text);
      if (!a) fail(std::string(what) + " \"" + std::string(text) + "\" is no FTN address (zone:net/node[.point])");
      return a;
    };
    // "hub" and "member": the board's address and its public key.
    auto peer = [&](const char* what) -> std::optional<FtnAddress> {
      size_t blank = 0;
      while (blank < value.size() && !IsBlank(value[blank])) ++blank;
      const std::string_view word = TrimBlanks(value.substr(blank));
      auto a = address(what, value.substr(0, blank));
      if (!a) return a;
      if (word.empty()) {
        fail(std::string("\"") + what + " " + a->Text() +
             "\" has no public key: every board now signs with a key of its own, and the shared key of earlier "
             "versions is gone; write \"" + what + " ADDRESS PUBLICKEY\" with the key word that board's "
             "\"kestovan LEAGUE KEYGEN\" printed");
        return std::nullopt;
      }
      auto k = ParsePublicKeyWord(word);
      if (!k) {
        fail(std::string(what) + " " + a->Text() + ": \"" + std::string(word) +
             "\" is no public key (44 characters of base64, as \"kestovan LEAGUE KEYGEN\" prints it)");
        return std::nullopt;
      }
      s.keys[*a] = *k;
      return a;
    };
    if (name == "league") {
      if (value.size() > 8 || !std::all_of(value.begin(), value.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
          }))
        return fail("the league's name must be 1 to 8 letters or digits");
      s.league = std::string(value);
      for (char& c : s.league) c = c >= 'a' && c <= 'z' ? c - 32 : c;
    } else if (name == "key") {
      s.keyFile = std::string(value);
    } else if (name == "address") {
      auto a = address("address", value);
      if (!a) return result;
      s.address = *a;
      haveAddress = true;
    } else if (name == "board") {
      if (value.size() > 30) return fail("the board's name is longer than 30 characters");
      s.board = std::string(value);
    } else if (name == "hub") {
      auto a = peer("hub");
      if (!a) return result;
      s.hub = *a;
    } else if (name == "member") {
      auto a = peer("member");
      if (!a) return result;
      if (s.IsMember(*a)) return fail("member " + a->Text() + " is listed twice");
      if (s.members.size() + 1 >= kMaxLeagueBoards)
        return fail("more than " + std::to_string(kMaxLeagueBoards - 1) + " members (a table names at most " +
                    std::to_string(kMaxLeagueBoards) + " boards)");
      s.members.push_back(*a);
    } else if (name == "outbound") {
      s.outbound = std::string(value);
    } else if (name == "inbound") {
      s.inbound = std::string(value);
    } else if (name == "bulletin-asc") {
      s.bulletinAsc = std::string(value);
    } else if (name == "bulletin-ans") {
      s.bulletinAns = std::string(value);
    } else if (name == "rejected") {
      s.rejected = std::string(value);
    } else if (name == "grace") {
      if (value.size() > 2 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          std::stoi(std::string(value)) > 27)
        return fail("grace must be a number of days from 0 to 27");
      s.graceDays = std::stoi(std::string(value));
    } else {
      return fail("unknown setting \"" + name + "\"");
    }
  }
  if (!lines.error.empty()) {
    result.error = std::move(lines.error);
    return result;
  }
  lineNumber = 0;
  auto missing = [&](const char* what) {
    result.error = std::string(fileName) + ": no \"" + what + "\" line";
    return result;
  };
  if (s.league.empty()) return missing("league");
  if (s.keyFile.empty()) return missing("key");
  if (!haveAddress) return missing("address");
  if (s.board.empty()) return missing("board");
  if (s.outbound.empty()) return missing("outbound");
  if (s.inbound.empty()) return missing("inbound");
  auto whole = [&](const std::string& why) {
    result.error = std::string(fileName) + ": " + why;
    return result;
  };
  if (s.hub && !s.members.empty()) return whole("a board has either a \"hub\" line (a member) or \"member\" lines (the hub), not both");
  if (!s.hub && s.members.empty()) return whole("no \"hub\" line (a member) and no \"member\" lines (the hub)");
  if (s.hub && *s.hub == s.address) return whole("the hub is this board's own address");
  if (s.IsMember(s.address)) return whole("the hub lists its own address as a member");
  result.settings = std::move(s);
  return result;
}

SettingsResult LoadLeagueSettings(const std::string& path) {
  std::string text, error;
  if (!ReadSmallFile(path, kMaxSettingsBytes, text, error)) return {std::nullopt, error};
  return ParseLeagueSettings(text, path);
}

}  // namespace kv
