// What a member shows of the hub's table: only the rows that their own board signed. The hub
// signs the table, but a hub can alter a member's row, invent a player for a board or crown
// anyone; so every board's rows carry that board's signature over what it sent (its
// statement: league/packet.h BoardSignature), and a member takes a board's rows only when
// they verify under the key the table names for that board, and under the key its own
// settings list where they list one (the hub's key on a member, each member's on the hub, its
// own key for its own rows). A champion is shown only with its board's signature proving it.
// A table of version 2 (from a hub not yet updated) carries no such signatures: it is shown
// as it is, marked unchecked.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "league/packet.h"

namespace kv {

// The keys a table's rows are checked against besides the ones it names.
struct TableCheckKeys {
  FtnAddress own;                                       // this board
  std::vector<PublicKey> ownKeys;                       // its own public key (and the one before
                                                        // a change of keys), when known
  std::map<FtnAddress, std::vector<PublicKey>> listed;  // the keys its settings list
};

struct CheckedTable {
  LeaguePacket table;                 // the rows and champions that verified
  bool unchecked = false;             // version 2: nothing in it could be checked
  bool ownDiffers = false;            // this board's rows are not as this board signed them
  std::vector<std::string> problems;  // a line for each board's rows and each champion left out
};

CheckedTable CheckTable(const LeaguePacket& table, const TableCheckKeys& keys);

// The text shown and logged when this board's own rows are not as it sent them.
inline constexpr char kOwnRowsDiffer[] = "the hub's table shows this board's rows otherwise than this board sent them";

}  // namespace kv
