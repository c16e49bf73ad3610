#include "league/league_outbound.h"

#include <dirent.h>

#include <cstring>

#include "league/bso.h"
#include "league/league_files.h"
#include "league/league_paths.h"

namespace kv {
namespace {

std::string Lower(std::string t) {
  for (char& c : t) c = c >= 'A' && c <= 'Z' ? c + 32 : c;
  return t;
}

}  // namespace

std::string DashedAddress(const FtnAddress& a) {
  std::string t = std::to_string(a.zone) + "-" + std::to_string(a.net) + "-" + std::to_string(a.node);
  if (a.point != 0) t += "-" + std::to_string(a.point);
  return t;
}

std::optional<FtnAddress> FromDashedAddress(const std::string& name) {
  int parts[4] = {0, 0, 0, 0};
  int n = 0;
  size_t start = 0;
  while (n < 4) {
    size_t end = name.find('-', start);
    std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    parts[n++] = std::stoi(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (n < 3) return std::nullopt;
  std::string text = std::to_string(parts[0]) + ":" + std::to_string(parts[1]) + "/" + std::to_string(parts[2]);
  if (n == 4) text += "." + std::to_string(parts[3]);
  std::optional<FtnAddress> a = ParseFtnAddress(text);
  if (!a || DashedAddress(*a) != name) return std::nullopt;
  return a;
}

std::vector<FtnAddress> Outbound::Peers() const {
  if (set_.IsHub()) return set_.members;
  return {*set_.hub};
}

void Outbound::RequireWritable() const {
  for (const FtnAddress& to : Peers()) RequireWritableOutbound(set_.outbound, set_.address.zone, to);
}

bool Outbound::IsOwnPacket(const std::string& name) const {
  const std::string lower = Lower(name), prefix = Lower(set_.league) + "-";
  auto endsWith = [&](const char* end) {
    return lower.size() > std::strlen(end) && lower.compare(lower.size() - std::strlen(end), std::string::npos, end) == 0;
  };
  return lower.rfind(prefix, 0) == 0 && (endsWith(".lgs") || endsWith(".lgt"));
}

void Outbound::RemoveUnlistedPackets() const {
  DIR* dir = opendir(kLeagueOutFolder);
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
  closedir(dir);
  for (const std::string& name : names) {
    std::optional<FtnAddress> to = FromDashedAddress(name);
    if (!to) continue;
    RemoveUnlisted(set_.outbound, set_.address.zone, *to, std::string(kLeagueOutFolder) + "/" + name,
                   [this](const std::string& n) { return IsOwnPacket(n); });
  }
}

std::string Outbound::PacketStem() const { return Lower(set_.league) + "-" + DashedAddress(set_.address) + "-"; }

std::string Outbound::Staged(const FtnAddress& to, const std::string& name) const {
  const std::string folder = std::string(kLeagueOutFolder) + "/" + DashedAddress(to);
  MakeFolders(folder);
  return folder + "/" + name;
}

bool Outbound::Send(const FtnAddress& to, const std::string& stem, uint64_t sequence, const std::string& extension,
                    const std::string& content, const std::string& what) const {
  Attach a = AttachFile(set_.outbound, set_.address.zone, to, Staged(to, stem + std::to_string(sequence) + extension),
                        content, Staged(to, stem));
  if (a.result == AttachResult::Busy) {
    log_.Tell(to.Text() + " is busy (" + a.busyFlag + "): " + what + " waits for the next run");
    return false;
  }
  log_.Note("attached " + what + " for " + to.Text());
  return true;
}

}  // namespace kv
