// CRC-32 (the reflected polynomial 0xEDB88320), as the caches that the
// colour engine and the settings model write check their contents with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ktrv {

// The CRC-32 of one run, continuing `crc`.
inline uint32_t Crc32(uint32_t crc, const uint8_t* bytes, std::size_t size) noexcept {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace ktrv
