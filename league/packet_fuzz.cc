// Any bytes as a league packet, signed with a key of the fuzzer's so that the parser behind
// the signature is reached, and as league settings: nothing crashes, every name that comes
// out is printable ASCII of at most 30 characters, the bounds hold, and a packet that is
// taken comes back the same from its own encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "league/league_settings.h"
#include "league/packet.h"
#include "league/plausibility.h"
#include "league/signing.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckName(const std::string& name) {
  Check(!name.empty() && name.size() <= kv::kLeagueNameWidth);
  for (char c : name) Check(c >= 0x20 && c < 0x7f);
}

const kv::SigningKey& Key() {
  static const kv::SigningKey key = [] {
    std::string error;
    kv::SigningKey k = kv::SigningKey::Generate(error);
    Check(k.Valid());
    return k;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)kv::ParseLeagueSettings(input);
  (void)kv::DecodeUnsigned(input);
  std::string why;
  (void)kv::ReadPacketHead(input, why);
  const std::string text(input);
  // Signed as its version signs: version 3 names the key's number, and its standings sign
  // their statement (the first ten lines) only.
  std::string signedText;
  if (text.rfind("KESTOVAN LEAGUE 3\n", 0) == 0) {
    size_t statement = 0;
    for (int line = 0; line < 10 && statement != std::string::npos; ++line) {
      statement = text.find('\n', statement);
      if (statement != std::string::npos) ++statement;
    }
    const bool standings = text.find("\nkind standings\n") != std::string::npos && statement != std::string::npos;
    const std::string_view part = standings ? std::string_view(text).substr(0, statement) : std::string_view(text);
    signedText = text + "signature " + kv::KeyNumber(Key().Public()) + " " + kv::Base64(Key().Sign(part)) + "\n";
  } else {
    signedText = text + "signature " + kv::Base64(Key().Sign(text)) + "\n";
  }
  kv::DecodeResult d = kv::DecodePacket(signedText, Key().Public());
  Check(d.packet.has_value() != !d.error.empty());
  if (!d.packet) return 0;
  const kv::LeaguePacket& p = *d.packet;
  Check(p.rows.size() <= kv::kMaxTablePlayers && p.closingRows.size() <= kv::kMaxTablePlayers);
  Check(p.boards.size() <= kv::kMaxLeagueBoards);
  Check(p.history.size() <= kv::kMaxLeagueHistory);
  Check(p.kind == kv::PacketKind::Standings ? p.limits.has_value() : !p.limits.has_value());
  for (const auto& r : p.rows) CheckName(r.name);
  for (const auto& r : p.closingRows) CheckName(r.name);
  for (const auto& b : p.boards) CheckName(b.name);
  for (const auto& c : p.history) CheckName(c.name);
  if (p.champion) CheckName(p.champion->name);
  if (p.kind == kv::PacketKind::Standings)
    (void)kv::ImplausibleStandings(p, kv::MonthSoFarAt(p.month, p.month, 15));
  kv::DecodeResult again = kv::DecodePacket(kv::EncodePacket(p, Key()), Key().Public());
  Check(again.packet.has_value() && *again.packet == p);
  return 0;
}
