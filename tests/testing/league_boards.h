// The boards of a league for a test: each board's own private key, made as a sysop makes it
// (`kestovan LEAGUE KEYGEN FILE`), and each board's KESTOVAN.LGE naming the others' public
// keys. Board 0 is the hub: it lists every other board as a member; the others name it as
// their hub.
#pragma once

#include <string>
#include <vector>

#include "tests/testing/game_dir.h"

namespace kv::e2e {

struct LeagueBoard {
  GameDir* dir = nullptr;   // KEYGEN runs here; the key goes to dir->Root()/keyName
  std::string address;      // "21:3/100"
  std::string name;         // the board's name in the table
  std::string extra;        // further setting lines (outbound, inbound, bulletins, ...)
  bool writeSettings = true;  // false: only the key (a board of the league not under test)
  std::string keyName = "league.pem";
  // Filled in:
  fs::path keyFile;
  std::string publicKey;    // the word KEYGEN printed last
};

// Makes the keys and writes the settings; an ADD_FAILURE when a key cannot be made.
void WriteLeagueBoards(std::vector<LeagueBoard>& boards);

}  // namespace kv::e2e
