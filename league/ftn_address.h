// FTN addresses (zone:net/node[.point]) and where the binkley-style outbound keeps the files
// of one address.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct FtnAddress {
  int zone = 0, net = 0, node = 0, point = 0;

  // "21:3/101" or "21:3/101.4"; a point of 0 is left out.
  std::string Text() const;
  auto operator<=>(const FtnAddress&) const = default;
};

// Zone 1-32767, net 0-32767 and node 0-32767 as FTN mailers take them, point 0-32767.
// No value for anything else (a domain "@fidonet" included: one league is one network).
std::optional<FtnAddress> ParseFtnAddress(std::string_view text);

// Where the outbound keeps the flow files of `to`: the folder and the base name (net and
// node in four hex digits each, "00030065"). Other zones than `ownZone` live in
// outbound.zzz (three hex digits); a point has its own folder NNNNnnnn.pnt.
struct BsoPlace {
  std::string folder;
  std::string base;
};
BsoPlace BsoPlaceFor(const std::string& outbound, int ownZone, const FtnAddress& to);

}  // namespace kv
