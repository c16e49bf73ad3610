/*
 * Parses an address from left to right, each helper taking its piece off the front of the same
 * view, so the order of calls is the grammar. The other direction writes the address as text or
 * turns it into an outbound folder and base name in lower-case hex.
 */
#include "league/ftn_address.h"

#include <cstdio>

namespace kv {
namespace {

// A decimal number of at most five digits, taken off the front of text.
std::optional<int> TakeNumber(std::string_view& text, int max) {
  // Up to six digits are read so that a sixth can be refused; the value still fits an int. Leading
  // zeros count as digits, and text is unchanged on failure.
  size_t n = 0;
  int value = 0;
  while (n < text.size() && n < 6 && text[n] >= '0' && text[n] <= '9') value = value * 10 + (text[n++] - '0');
  if (n == 0 || n > 5 || value > max) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

std::string Hex(int value, int digits) {
  char buf[16];
  // The width is a minimum: 2 in three digits gives 002, and 32767 gives 7fff.
  std::snprintf(buf, sizeof buf, "%0*x", digits, value);
  return buf;
}

}  // namespace

std::string FtnAddress::Text() const {
  std::string t = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) t += "." + std::to_string(point);
  return t;
}

std::optional<FtnAddress> ParseFtnAddress(std::string_view text) {
  FtnAddress a;
  auto zone = TakeNumber(text, 32767);
  // Zone 0 is refused; net and node may be 0.
  if (!zone || *zone == 0 || !TakeChar(text, ':')) return std::nullopt;
  auto net = TakeNumber(text, 32767);
  if (!net || !TakeChar(text, '/')) return std::nullopt;
  auto node = TakeNumber(text, 32767);
  if (!node) return std::nullopt;
  a.zone = *zone;
  a.net = *net;
  a.node = *node;
  if (TakeChar(text, '.')) {
    auto point = TakeNumber(text, 32767);
    if (!point) return std::nullopt;
    a.point = *point;
  }
  if (!text.empty()) return std::nullopt;
  return a;
}

BsoPlace BsoPlaceFor(const std::string& outbound, int ownZone, const FtnAddress& to) {
  std::string folder = outbound;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Trailing slashes are gone by now, so "/spool/out/" gives "/spool/out.002" and not
  // "/spool/out/.002".
  if (to.zone != ownZone) folder += "." + Hex(to.zone, 3);
  std::string netNode = Hex(to.net, 4) + Hex(to.node, 4);
  if (to.point != 0) return {folder + "/" + netNode + ".pnt", Hex(to.point, 8)};
  return {folder, netNode};
}

}  // namespace kv
