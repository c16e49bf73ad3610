// Any bytes as a league packet, signed with the right key so that the parser behind the
// signature is reached, and as league settings: nothing crashes, every name that comes out
// is printable ASCII of at most 30 characters, the bounds hold, and a packet that is taken
// comes back the same from its own encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "league/league_settings.h"
#include "league/packet.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckName(const std::string& name) {
  Check(!name.empty() && name.size() <= kv::kLeagueNameWidth);
  for (char c : name) Check(c >= 0x20 && c < 0x7f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string key = "the fuzzing league key";
  (void)kv::ParseLeagueSettings(input);
  (void)kv::DecodeUnsigned(input);
  const std::string text(input);
  const std::string signedText = text + "hmac " + kv::HmacHex(key, text) + "\n";
  kv::DecodeResult d = kv::DecodePacket(signedText, key);
  Check(d.packet.has_value() != !d.error.empty());
  if (!d.packet) return 0;
  const kv::LeaguePacket& p = *d.packet;
  Check(p.rows.size() <= kv::kMaxTablePlayers && p.closingRows.size() <= kv::kMaxTablePlayers);
  Check(p.boards.size() <= kv::kMaxLeagueBoards);
  for (const auto& r : p.rows) CheckName(r.name);
  for (const auto& r : p.closingRows) CheckName(r.name);
  for (const auto& b : p.boards) CheckName(b.name);
  if (p.champion) CheckName(p.champion->name);
  kv::DecodeResult again = kv::DecodePacket(kv::EncodePacket(p, key), key);
  Check(again.packet.has_value() && *again.packet == p);
  return 0;
}
