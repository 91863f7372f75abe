// One pixel value of a bitmap row at 1/4/8/16/24/32 bits per pixel, bytes
// low first, the leftmost pixel in the high bits of a byte; 0 for any other
// depth. The caller keeps x inside the row.
#pragma once

#include <cstdint>

#include "platform/WinDdi.h"

inline uint32_t ReadRowPixel(const BYTE* row, ULONG bits, int64_t x) {
  switch (bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
      return (x & 1) ? row[x >> 1] & 0xFu : row[x >> 1] >> 4;
    case 8:
      return row[x];
    case 16:
      return row[2 * x] | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
    case 24:
      return row[3 * x] | (static_cast<uint32_t>(row[3 * x + 1]) << 8) | (static_cast<uint32_t>(row[3 * x + 2]) << 16);
    case 32:
      return row[4 * x] | (static_cast<uint32_t>(row[4 * x + 1]) << 8) |
             (static_cast<uint32_t>(row[4 * x + 2]) << 16) | (static_cast<uint32_t>(row[4 * x + 3]) << 24);
  }
  return 0;
}
