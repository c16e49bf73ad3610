// KESTOVAN.LGE: the league settings of a board, one setting a line ("name  value", "#" at
// the start of a line or after a blank starts a comment). Absent: the board is in no
// league. The private key itself is never in this file, only the name of the file holding
// it; the public keys of the other boards are (one word each, see league/signing.h):
//
//   key     /etc/kestovan/kpl.pem                 this board's own private key
//   hub     21:3/100 PUBLICKEY                    on a member: the hub and its public key
//   member  21:3/101 PUBLICKEY [limits 15 2]      on the hub: one line per member
//   (a second PUBLICKEY after the first: a board changing its key, both taken meanwhile)
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/ftn_address.h"
#include "league/league_paths.h"
#include "league/packet.h"
#include "league/signing.h"

namespace kv {

inline constexpr int kDefaultGraceDays = 2;

struct LeagueSettings {
  std::string league;                 // 1 to 8 letters or digits, upper-cased
  std::string keyFile;
  FtnAddress address;
  std::string board;                  // printable, at most 30 characters
  std::optional<FtnAddress> hub;      // a member's hub; none on the hub itself
  std::vector<FtnAddress> members;    // the hub's members; none on a member
  std::string outbound, inbound;
  std::string bulletinAsc, bulletinAns;  // either empty: no league bulletins
  std::string rejected = "KESTOVAN.REJ";  // where refused packets are moved
  int graceDays = kDefaultGraceDays;  // days of a new month the hub waits before closing the old
  // The hub's keys on a member, every member's on the hub: the first word of the line, and
  // a second one while a board changes its key.
  std::map<FtnAddress, std::vector<PublicKey>> keys;
  // On the hub: a member's limits named on its member line ("limits H E"); every other member
  // plays by the hub's own (its KESTOVAN.CFG lines 12 and 13).
  std::map<FtnAddress, BoardLimits> limits;

  bool IsHub() const { return !hub; }
  bool IsMember(const FtnAddress& a) const;
  // The public key listed first for a board; nullptr when none is.
  const PublicKey* KeyOf(const FtnAddress& a) const;
  // Every public key listed for a board (one, or two during a change of keys).
  std::vector<PublicKey> KeysOf(const FtnAddress& a) const;
  // The limits the hub holds for a member: its member line's, else `own`.
  BoardLimits LimitsOf(const FtnAddress& a, const BoardLimits& own) const;
};

struct SettingsResult {
  std::optional<LeagueSettings> settings;
  std::string error;  // "KESTOVAN.LGE line 4: ..." when settings is empty
};

SettingsResult ParseLeagueSettings(std::string_view text, std::string_view fileName = kLeagueSettingsFile);
// Reads and parses the file; a file that cannot be read is an error naming it.
SettingsResult LoadLeagueSettings(const std::string& path);

}  // namespace kv
