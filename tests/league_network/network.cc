#include "tests/league_network/network.h"

#include <signal.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "platform/testing/file_bytes.h"

namespace kv::netbed {
namespace {

std::string Mac(int host) {
  char mac[18];
  snprintf(mac, sizeof mac, "02:4b:50:00:00:%02x", host + 1);
  return mac;
}

}  // namespace

BoardNetwork::BoardNetwork(fs::path folder) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  Ip({"link", "add", "kvbridge", "type", "bridge"});
  Ip({"link", "set", "kvbridge", "up"});
}

BoardNetwork::~BoardNetwork() {
  filters_.clear();  // kills each wirefilter with its group
  for (int host : delayed_) {
    std::istringstream pid(FileBytes(folder_ / ("switch" + std::to_string(host) + ".pid")));
    pid_t p = 0;
    if (pid >> p && p > 1) kill(p, SIGKILL);
  }
  // Best effort: the bed's namespaces go when it ends in any case.
  for (int host : hosts_) {
    try {
      Ip({"netns", "del", Namespace(host)});
    } catch (const std::exception&) {
    }
  }
  for (int host : delayed_)
    for (const char* kind : {"kvd", "kva", "kvt"}) {
      try {
        Ip({"link", "del", kind + std::to_string(host)});
      } catch (const std::exception&) {
      }
    }
  try {
    Ip({"link", "del", "kvbridge"});
  } catch (const std::exception&) {
  }
}

void BoardNetwork::Ip(const std::vector<std::string>& args, const std::string& netns) {
  Launch l{.argv = {"/usr/sbin/ip"}, .env = Environment()};
  if (!netns.empty()) l.argv.insert(l.argv.end(), {"-n", netns});
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  RunOrThrow(l);
}

void BoardNetwork::Nft(int host, const std::string& name, const std::string& rules) {
  const fs::path file = folder_ / (name + std::to_string(host) + ".nft");
  WriteFileBytes(file, rules);
  RunOrThrow({.argv = {"/usr/sbin/nft", "-f", file.string()}, .netns = Namespace(host), .env = Environment()});
}

void BoardNetwork::AddHost(int host, const LinkShape& shape) {
  const std::string ns = Namespace(host), outer = "kvv" + std::to_string(host);
  Ip({"netns", "add", ns});
  hosts_.push_back(host);
  Ip({"link", "add", outer, "type", "veth", "peer", "name", "eth0", "netns", ns});
  Ip({"link", "set", "eth0", "address", Mac(host)}, ns);
  Ip({"addr", "add", Address(host) + "/24", "dev", "eth0"}, ns);
  Ip({"link", "set", "eth0", "up"}, ns);
  Ip({"link", "set", "lo", "up"}, ns);
  // A call to a host that is cut off fails after 7 s (two SYNs more) instead of the two
  // minutes of the default: binkd's connect-timeout does not shorten a connect here.
  RunOrThrow(
      {.argv = {"/bin/sh", "-c", "echo 2 >/proc/sys/net/ipv4/tcp_syn_retries"}, .netns = ns, .env = Environment()});
  if (shape.delayMs > 0 || shape.bytesPerSecond > 0) {
    Delay(host, shape);
  } else {
    Ip({"link", "set", outer, "master", "kvbridge"});
  }
  Ip({"link", "set", outer, "up"});
  if (host != 0) {
    Ip({"neigh", "replace", Address(0), "lladdr", Mac(0), "dev", "eth0", "nud", "permanent"}, ns);
    Ip({"neigh", "replace", Address(host), "lladdr", Mac(host), "dev", "eth0", "nud", "permanent"}, Namespace(0));
  }
  if (shape.lossPercent > 0) {
    const std::string drop = "numgen random mod 100 < " + std::to_string(shape.lossPercent) + " drop\n";
    Nft(host, "loss",
        "table inet kvloss {\n"
        "  chain in { type filter hook input priority 0; policy accept; " + drop + "  }\n"
        "  chain out { type filter hook output priority 0; policy accept; " + drop + "  }\n"
        "}\n");
  }
}

// The recipe for delay on a kernel without netem: the board's veth on a bridge of its own
// with tap A, vde_switch (a hub) on tap A, wirefilter between that switch and tap B, and tap
// B on the main bridge.
void BoardNetwork::Delay(int host, const LinkShape& shape) {
  const std::string n = std::to_string(host), bridge = "kvd" + n, a = "kva" + n, b = "kvt" + n;
  delayed_.push_back(host);
  Ip({"link", "add", bridge, "type", "bridge"});
  Ip({"link", "set", bridge, "up"});
  Ip({"link", "set", "kvv" + n, "master", bridge});
  Ip({"tuntap", "add", "dev", a, "mode", "tap"});
  Ip({"tuntap", "add", "dev", b, "mode", "tap"});
  Ip({"link", "set", a, "master", bridge});
  Ip({"link", "set", b, "master", "kvbridge"});
  Ip({"link", "set", a, "up"});
  Ip({"link", "set", b, "up"});
  const fs::path sock = folder_ / ("switch" + n);
  RunOrThrow({.argv = {"/usr/bin/vde_switch", "--daemon", "--hub", "--tap", a, "--sock", sock.string(), "--pidfile",
                       (folder_ / ("switch" + n + ".pid")).string()},
              .env = Environment(), .output = folder_ / ("switch" + n + ".log")});
  if (!fs::exists(sock / "ctl")) throw std::runtime_error("vde_switch made no " + (sock / "ctl").string());
  std::string filter = "exec /usr/bin/wirefilter -v " + sock.string() + ":tap://" + b;
  if (shape.delayMs > 0) filter += " -d " + std::to_string(shape.delayMs) + "+" + std::to_string(shape.jitterMs);
  if (shape.bytesPerSecond > 0) filter += " -b " + std::to_string(shape.bytesPerSecond);
  // wirefilter ends at the end of its standard input: it reads a pipe that stays open.
  filters_.push_back(std::make_unique<Child>(Launch{.argv = {"/bin/sh", "-c", "sleep infinity | " + filter},
                                                    .env = Environment(),
                                                    .output = folder_ / ("filter" + n + ".log")}));
}

void BoardNetwork::Cut(int host, bool cut) {
  if (!cut) {
    RunOrThrow({.argv = {"/usr/sbin/nft", "delete", "table", "inet", "kvcut"}, .netns = Namespace(host),
                .env = Environment()});
    return;
  }
  Nft(host, "cut",
      "table inet kvcut {\n"
      "  chain in { type filter hook input priority -10; policy accept; ip saddr 10.27.0.0/24 drop; }\n"
      "  chain out { type filter hook output priority -10; policy accept; ip daddr 10.27.0.0/24 drop; }\n"
      "}\n");
}

}  // namespace kv::netbed
