#include "league/league_state.h"

#include <algorithm>
#include <cstdio>

#include "league/league_files.h"
#include "league/league_paths.h"
#include "league/signing.h"

namespace kv {

std::string LeagueState::Text() const {
  std::string out = "last " + std::to_string(lastSequence) + "\n";
  for (const auto& [a, seq] : seen) out += "seen " + a.Text() + " " + std::to_string(seq) + "\n";
  for (const auto& [what, digest] : sent) out += "sent " + what + " " + digest + "\n";
  for (const auto& [a, key] : keys) out += "key " + a.Text() + " " + key.Word() + "\n";
  if (formerOwnKey) out += "former " + formerOwnKey->Word() + "\n";
  return out;
}

uint64_t LeagueState::Seen(const FtnAddress& from) const {
  auto it = seen.find(from);
  return it == seen.end() ? 0 : it->second;
}

void LeagueState::See(const FtnAddress& from, uint64_t sequence) { seen[from] = std::max(Seen(from), sequence); }

std::string LeagueState::SentDigest(const std::string& what) const {
  auto it = sent.find(what);
  return it == sent.end() ? "" : it->second;
}

uint64_t LeagueState::NextSequence(int64_t unixSeconds) {
  lastSequence = std::max<uint64_t>(lastSequence + 1, static_cast<uint64_t>(unixSeconds) * 1000);
  return lastSequence;
}

std::vector<std::pair<FtnAddress, uint64_t>> LeagueState::ForgetSequencesAhead(int64_t unixSeconds) {
  std::vector<std::pair<FtnAddress, uint64_t>> forgotten;
  const uint64_t limit = SequenceLimit(unixSeconds);
  for (auto it = seen.begin(); it != seen.end();) {
    if (it->second <= limit) {
      ++it;
      continue;
    }
    forgotten.emplace_back(*it);
    it = seen.erase(it);
  }
  if (lastSequence > limit) lastSequence = 0;
  return forgotten;
}

void LeagueState::ForgetMonthsBefore(LeagueMonth month) {
  for (auto it = sent.begin(); it != sent.end();) {
    std::optional<LeagueMonth> m;
    if (it->first.rfind("standings:", 0) == 0) m = ParseMonth(it->first.substr(10));
    if (m && *m + 2 < month) it = sent.erase(it);
    else ++it;
  }
}

LeagueState ParseLeagueState(const std::string& text) {
  LeagueState s;
  size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (line.empty()) continue;
    char tag[16] = {}, a[64] = {}, b[80] = {};
    unsigned long long n = 0;
    bool ok = false;
    if (std::sscanf(line.c_str(), "%15s", tag) == 1) {
      std::string t = tag;
      if (t == "last") ok = std::sscanf(line.c_str(), "last %llu", &n) == 1, s.lastSequence = n;
      else if (t == "seen" && std::sscanf(line.c_str(), "seen %63s %llu", a, &n) == 2) {
        auto addr = ParseFtnAddress(a);
        ok = addr.has_value();
        if (ok) s.seen[*addr] = n;
      } else if (t == "sent" && std::sscanf(line.c_str(), "sent %63s %79s", a, b) == 2) {
        s.sent[a] = b;
        ok = true;
      } else if (t == "former" && std::sscanf(line.c_str(), "former %79s", b) == 1) {
        s.formerOwnKey = ParsePublicKeyWord(b);
        ok = s.formerOwnKey.has_value();
      } else if (t == "key" && std::sscanf(line.c_str(), "key %63s %79s", a, b) == 2) {
        auto addr = ParseFtnAddress(a);
        auto key = ParsePublicKeyWord(b);
        ok = addr && key;
        if (ok) s.keys[*addr] = *key;
      }
    }
    if (!ok) throw LeagueError(std::string(kLeagueStateFile) + " line " + std::to_string(lineNumber) + " is damaged");
  }
  return s;
}

uint64_t SequenceLimit(int64_t unixSeconds) {
  return static_cast<uint64_t>(std::max<int64_t>(0, unixSeconds)) * 1000 + kSequenceAheadMs;
}

std::string ContentDigest(LeaguePacket p) {
  p.sequence = 0;
  p.created = 0;
  return Sha256Hex(EncodeUnsigned(p));
}

}  // namespace kv
