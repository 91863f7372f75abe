// The dialog parameter of the exported DialogDm_FreeSize, filled by its
// caller and read back on OK. A caller outside the driver fills the same
// record, so its layout is fixed: four 16-bit words, then the sheet's
// context at offset 8 in both the 64-bit and the 32-bit build.
#pragma once

#include <cstddef>
#include <cstdint>

struct SheetContext;

struct FreeSizeRequest {
  std::int16_t width;          // 0.1 mm
  std::int16_t length;         // 0.1 mm
  std::int16_t feedDirection;  // 0 or 1 (radio 1941 or 1942)
  std::int16_t unit;           // 0 millimetres, 1 inches
  SheetContext* context;
};
static_assert(offsetof(FreeSizeRequest, width) == 0 && offsetof(FreeSizeRequest, length) == 2 &&
              offsetof(FreeSizeRequest, feedDirection) == 4 && offsetof(FreeSizeRequest, unit) == 6);
static_assert(offsetof(FreeSizeRequest, context) == 8);
static_assert(sizeof(FreeSizeRequest) == 8 + sizeof(void*));
