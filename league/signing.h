// The league's cryptography, through OpenSSL's libcrypto: every board signs what it sends
// with its own Ed25519 private key, and checks what it takes under the public key that its
// settings list for the sender. Digests are plain SHA-256.
//
// A private key is a PEM file (PKCS#8, "-----BEGIN PRIVATE KEY-----", as
// `openssl genpkey -algorithm ed25519` or `kestovan LEAGUE KEYGEN` writes it), readable by
// the league run's user only. A public key is written as one word: the base64 of its 32 raw
// bytes, 44 characters ending in "=".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

inline constexpr size_t kPublicKeyBytes = 32;
inline constexpr size_t kSignatureBytes = 64;
inline constexpr size_t kPublicKeyWordLength = 44;
// A PEM Ed25519 key is about 120 bytes; anything past this is no key file.
inline constexpr size_t kMaxKeyFileBytes = 16 * 1024;

struct PublicKey {
  std::array<uint8_t, kPublicKeyBytes> raw{};
  bool operator==(const PublicKey&) const = default;
  std::string Word() const;  // base64, 44 characters
};
// The public key of a word as Word() writes it; no value for anything else.
std::optional<PublicKey> ParsePublicKeyWord(std::string_view word);

// This board's private key.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;

  bool Valid() const { return key_ != nullptr; }
  const PublicKey& Public() const { return public_; }
  // The 64 bytes of the Ed25519 signature of data. Throws std::runtime_error when
  // libcrypto fails.
  std::string Sign(std::string_view data) const;

  // From PEM text; error says why not (never any of the key).
  static SigningKey FromPem(std::string_view pem, std::string& error);
  // A new random key.
  static SigningKey Generate(std::string& error);
  // The key as PEM PKCS#8 text.
  std::string Pem(std::string& error) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
  PublicKey public_;
};

// True when signature holds the 64 bytes of a signature of data under key.
bool VerifySignature(const PublicKey& key, std::string_view data, std::string_view signature);

// Base64 (RFC 4648, with "=" padding, no line breaks).
std::string Base64(std::string_view bytes);
std::optional<std::string> FromBase64(std::string_view text);

// Hex SHA-256 of data, and its 32 bytes. Throw std::runtime_error when libcrypto fails.
std::string Sha256Hex(std::string_view data);
std::string Sha256(std::string_view data);
// Hex of bytes (lower case), and bytes of hex of either case (no value for anything else).
std::string HexText(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view text);

// A key's number, as every signature names it: the first 8 bytes of the SHA-256 of its 32
// raw bytes, 16 hex digits. A signature under another key of the same board then says so
// instead of passing for a damaged one.
inline constexpr size_t kKeyNumberLength = 16;
std::string KeyNumber(const PublicKey& key);

struct KeyResult {
  SigningKey key;
  std::string error;  // "key file PATH: why"; never holds any of the key
};
// Reads this board's private key: a plain file of at most kMaxKeyFileBytes (its size is
// checked before anything is read; a FIFO or device is refused without waiting on it),
// which neither group nor others may read or write, holding an Ed25519 PEM key.
KeyResult LoadLeagueKey(const std::string& path);

struct KeygenResult {
  std::string publicWord;  // empty on failure
  std::string error;
};
// Makes a new private key at path, mode 0600; an existing file (or a symlink) at path is
// refused and left as it is.
KeygenResult MakeLeagueKeyFile(const std::string& path);

}  // namespace kv
