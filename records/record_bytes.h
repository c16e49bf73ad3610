// Little-endian fields and blank-padded code page 437 text inside fixed-length records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::record_bytes {

// Writes exactly width bytes and no terminator: longer text is cut, shorter text filled up with
// blanks.
inline void PutText(uint8_t* at, std::string_view text, size_t width) {
  for (size_t i = 0; i < width; ++i) at[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

inline std::string GetText(const uint8_t* at, size_t width) {
  return std::string(reinterpret_cast<const char*>(at), width);
}

inline void PutInt16(uint8_t* at, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  at[0] = static_cast<uint8_t>(u);
  at[1] = static_cast<uint8_t>(u >> 8);
}

inline int16_t GetInt16(const uint8_t* at) {
  // Joined as unsigned first, then reinterpreted: FE FF gives 0xFFFE, which reads as -2.
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

}  // namespace kv::record_bytes
