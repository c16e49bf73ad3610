// The names league packets travel under, in the outbound and the inbound:
//
//   kpl-21-3-101-2026-03-1773576000000.lgs   a member's standings of a month
//   kpl-21-3-100-1773576000000.lgt           the hub's table
//
// the league's name in lower case, the sender as DashedAddress writes it, the month for
// standings, the sequence number. Names are compared in any letter case: a mailer may
// change it on the way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "league/ftn_address.h"

namespace kv {

// "21-3-101" or "21-3-101-4": the sender in a packet's name, and a peer's folder in
// KESTOVAN.LGO.
std::string DashedAddress(const FtnAddress& a);
// The address of such a name; none for another name.
std::optional<FtnAddress> FromDashedAddress(const std::string& name);

// "kpl-21-3-101-": the start of every packet name of that board.
std::string PacketStem(std::string_view league, const FtnAddress& sender);
// A name starting with "<league>-" (and more after it).
bool IsLeagueName(std::string_view name, std::string_view league);
// A league name ending in .lgs or .lgt: a packet a league run makes.
bool IsPacketName(std::string_view name, std::string_view league);
// A name mailers give a file while it is still coming in (.hr, .dt, .bsy, .tmp, .part,
// .partial).
bool IsPartialName(std::string_view name);

}  // namespace kv
