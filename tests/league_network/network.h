// The boards' network, inside the bed's own network namespace: one bridge, and each board in
// a network namespace of its own on it (eth0 10.27.0.N/24 with a fixed MAC, ARP entries
// fixed between each member and the hub). A board's link can be
// - delayed and limited in bandwidth: its veth goes to a bridge of its own with a tap A that
//   vde_switch serves, and wirefilter carries the frames between that switch and a tap B on
//   the main bridge, with a delay (and jitter) and a byte rate both ways;
// - lossy: nftables in the board's namespace drops a share of its packets both ways;
// - cut off: nftables there drops every packet to and from the other boards.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/league_network/processes.h"

namespace kv::netbed {

struct LinkShape {
  int delayMs = 0;      // each way; 0 with bytesPerSecond 0: straight onto the bridge
  int jitterMs = 0;
  int bytesPerSecond = 0;
  int lossPercent = 0;  // of the packets each way
};

class BoardNetwork {
 public:
  // folder: for the switches' sockets, the filters' logs and the rule files.
  explicit BoardNetwork(fs::path folder);
  ~BoardNetwork();  // stops the switches and filters, removes the namespaces and links
  BoardNetwork(const BoardNetwork&) = delete;
  BoardNetwork& operator=(const BoardNetwork&) = delete;

  // Host 0 (the hub) first, then the members.
  void AddHost(int host, const LinkShape& shape);
  // Cuts the host off from every other (true) or joins it again (false).
  void Cut(int host, bool cut);

  static std::string Namespace(int host) { return "board" + std::to_string(host); }
  static std::string Address(int host) { return "10.27.0." + std::to_string(host + 1); }

 private:
  void Ip(const std::vector<std::string>& args, const std::string& netns = "");
  void Nft(int host, const std::string& name, const std::string& rules);
  void Delay(int host, const LinkShape& shape);

  fs::path folder_;
  std::vector<int> hosts_;
  std::vector<int> delayed_;
  std::vector<std::unique_ptr<Child>> filters_;
};

}  // namespace kv::netbed
