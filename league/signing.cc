#include "league/signing.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/door_error.h"
#include "platform/whole_file.h"

namespace kv {

struct SigningKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
  // The signing key holding pkey (its own from here on), its public half read out; an
  // invalid key and libcrypto's reason when that cannot be read.
  static SigningKey Holding(EVP_PKEY* pkey, std::string& error);
};

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

// libcrypto's reason for the last failure, and its queue emptied.
std::string CryptoError() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "libcrypto failed";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// An encrypted key file would make libcrypto ask for a passphrase on the terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

bool RawPublic(EVP_PKEY* pkey, PublicKey& out) {
  size_t length = out.raw.size();
  return EVP_PKEY_get_raw_public_key(pkey, out.raw.data(), &length) == 1 && length == out.raw.size();
}

}  // namespace

SigningKey SigningKey::Key::Holding(EVP_PKEY* raw, std::string& error) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(raw);
  SigningKey k;
  if (!RawPublic(pkey.get(), k.public_)) {
    error = CryptoError();
    return k;
  }
  k.key_ = std::make_unique<Key>();
  k.key_->pkey = pkey.release();
  return k;
}

std::string PublicKey::Word() const {
  return Base64(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

std::optional<PublicKey> ParsePublicKeyWord(std::string_view word) {
  if (word.size() != kPublicKeyWordLength) return std::nullopt;
  std::optional<std::string> bytes = FromBase64(word);
  if (!bytes || bytes->size() != kPublicKeyBytes) return std::nullopt;
  PublicKey k;
  std::memcpy(k.raw.data(), bytes->data(), kPublicKeyBytes);
  // One word for one key: the unused bits of the last character must be zero.
  if (k.Word() != word) return std::nullopt;
  return k;
}

SigningKey::SigningKey() = default;
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

std::string SigningKey::Sign(std::string_view data) const {
  if (!key_) throw std::runtime_error("no signing key");
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  unsigned char sig[kSignatureBytes];
  size_t length = sizeof sig;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
      length != kSignatureBytes)
    throw std::runtime_error("signing failed: " + CryptoError());
  return std::string(reinterpret_cast<const char*>(sig), length);
}

SigningKey SigningKey::FromPem(std::string_view pem, std::string& error) {
  SigningKey k;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    error = CryptoError();
    return k;
  }
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!pkey) {
    ERR_clear_error();
    error = "holds no PEM private key without a passphrase";
    return k;
  }
  if (EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) {
    error = "holds a private key that is not Ed25519";
    return k;
  }
  return Key::Holding(pkey.release(), error);
}

SigningKey SigningKey::Generate(std::string& error) {
  SigningKey k;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1 || !raw) {
    EVP_PKEY_free(raw);
    error = "no key was made: " + CryptoError();
    return k;
  }
  return Key::Holding(raw, error);
}

std::string SigningKey::Pem(std::string& error) const {
  if (!key_) {
    error = "no key";
    return "";
  }
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_->pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    error = CryptoError();
    return "";
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0 || !data) {
    error = CryptoError();
    return "";
  }
  std::string pem(data, static_cast<size_t>(length));
  OPENSSL_cleanse(data, static_cast<size_t>(length));
  return pem;
}

bool VerifySignature(const PublicKey& key, std::string_view data, std::string_view signature) {
  if (signature.size() != kSignatureBytes) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.raw.data(), key.raw.size()));
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  const bool ok = pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                   signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                                   data.size()) == 1;
  if (!ok) ERR_clear_error();
  return ok;
}

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  if (n < 0) throw std::runtime_error("base64 failed");
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> FromBase64(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > (1u << 30)) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/';
    // "=" only as the last one or two characters.
    const bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    if (!letter && !pad) return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
  // EVP_DecodeBlock keeps the bytes the padding stands for.
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  out.resize(out.size() - pad);
  return out;
}

std::string Sha256(std::string_view data) {
  // Fetched once, and one context a thread: a table's digests hash every player's line.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  thread_local const std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!sha256 || !ctx || EVP_DigestInit_ex2(ctx.get(), sha256, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), md, &length) != 1 ||
      length != 32)
    throw std::runtime_error("SHA-256 failed: " + CryptoError());
  return std::string(reinterpret_cast<const char*>(md), length);
}

std::string HexText(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

std::optional<std::string> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string Sha256Hex(std::string_view data) { return HexText(Sha256(data)); }

std::string KeyNumber(const PublicKey& key) {
  return HexText(Sha256(std::string_view(reinterpret_cast<const char*>(key.raw.data()), key.raw.size())).substr(0, 8));
}

KeyResult LoadLeagueKey(const std::string& path) {
  KeyResult r;
  const std::string what = "key file " + path + ": ";
  // A plain file only: a FIFO at the key's name must not hold the run.
  BoundedRead read;
  try {
    read = ReadBoundedFile(path, kMaxKeyFileBytes, Links::Follow);
  } catch (const DoorError& e) {
    r.error = "key file " + std::string(e.what());
    return r;
  }
  struct Cleanser {
    std::string& bytes;
    ~Cleanser() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  } cleanser{read.bytes};
  switch (read.outcome) {
    case BoundedRead::Outcome::Missing: r.error = what + std::strerror(ENOENT); return r;
    case BoundedRead::Outcome::NotAFile: r.error = what + "not a plain file"; return r;
    case BoundedRead::Outcome::TooLarge:
      r.error = what + "larger than " + std::to_string(kMaxKeyFileBytes) + " bytes, so no key file";
      return r;
    case BoundedRead::Outcome::Read: break;
  }
  if ((read.mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(read.mode & 07777));
    r.error = what + "group or others may use it (mode " + mode +
              "): a private key is for the league run's user only (chmod 600 " + path + ")";
    return r;
  }
  const std::string_view pem = read.bytes;
  std::string why;
  r.key = SigningKey::FromPem(pem, why);
  if (!r.key.Valid()) {
    r.error = what + why;
    if (pem.find("-----BEGIN") == std::string_view::npos)
      r.error += " (the league's shared key of earlier versions is no longer used: make this board's own key "
                 "with \"kestovan LEAGUE KEYGEN FILE\")";
  }
  return r;
}

KeygenResult MakeLeagueKeyFile(const std::string& path) {
  KeygenResult r;
  std::string why;
  SigningKey key = SigningKey::Generate(why);
  if (!key.Valid()) {
    r.error = why;
    return r;
  }
  std::string pem = key.Pem(why);
  if (pem.empty()) {
    r.error = why;
    return r;
  }
  // Made only where nothing is (never through a link), for the league run's user alone.
  const int err = WriteNewFile(path, pem, 0600);
  OPENSSL_cleanse(pem.data(), pem.size());
  if (err != 0) {
    r.error = path + ": " + (err == EEXIST ? std::string("a file of that name exists; it was left as it is")
                                           : std::string(std::strerror(err)));
    return r;
  }
  r.publicWord = key.Public().Word();
  return r;
}

}  // namespace kv
