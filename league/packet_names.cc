/*
 * Turns a sender's address into the dashed text used in packet file names and back again, and
 * sorts file names by their start and ending. Reading an address back ends by writing it out
 * again, so each address has one accepted spelling. The name tests lower both the name and the
 * league before comparing, so letter case never decides.
 */
#include "league/packet_names.h"

namespace kv {
namespace {

std::string Lower(std::string_view t) {
  std::string out(t);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? c + 32 : c;
  return out;
}

bool EndsWith(const std::string& lower, std::string_view end) {
  // Strictly longer: a bare ".tmp" with nothing before it does not match.
  return lower.size() > end.size() && lower.compare(lower.size() - end.size(), std::string::npos, end) == 0;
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
    // Five digits at most keep std::stoi from overflowing; an empty part, as in "21--3", would
    // make it throw.
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    parts[n++] = std::stoi(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (n < 3) return std::nullopt;
  std::string text = std::to_string(parts[0]) + ":" + std::to_string(parts[1]) + "/" + std::to_string(parts[2]);
  if (n == 4) text += "." + std::to_string(parts[3]);
  std::optional<FtnAddress> a = ParseFtnAddress(text);
  // Refuses "021-3-100" and "21-3-101-0", and also "21-3-100-4-5": the loop stops after four
  // parts, and "21-3-100-4" is not the name given.
  if (!a || DashedAddress(*a) != name) return std::nullopt;
  return a;
}

std::string PacketStem(std::string_view league, const FtnAddress& sender) {
  return Lower(league) + "-" + DashedAddress(sender) + "-";
}

bool IsLeagueName(std::string_view name, std::string_view league) {
  const std::string prefix = Lower(league) + "-";
  return name.size() > prefix.size() && Lower(name.substr(0, prefix.size())) == prefix;
}

bool IsPacketName(std::string_view name, std::string_view league) {
  const std::string lower = Lower(name);
  return lower.rfind(Lower(league) + "-", 0) == 0 && (EndsWith(lower, ".lgs") || EndsWith(lower, ".lgt"));
}

bool IsPartialName(std::string_view name) {
  const std::string lower = Lower(name);
  for (std::string_view end : {".hr", ".dt", ".bsy", ".tmp", ".part", ".partial"})
    if (EndsWith(lower, end)) return true;
  return false;
}

}  // namespace kv
