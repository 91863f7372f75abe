// The region-select control ("ZEVPAGE_REGION_CTL"): a picture with
// clickable polygon regions over it (on the Setup page the printer and its
// paper sources). A click or the arrow keys select a region; the parent
// hears of it through WM_COMMAND with the 0-based index in lParam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/UxTheme.h"
#include "platform/WinGdi.h"
#include "platform/WinUser.h"

struct RegionSelectState {
  std::int32_t count;     // regions
  std::int32_t selected;  // 1-based, 0 none
  std::int32_t pressed;   // region under the pointer when the button went down
  std::int32_t focused;
  std::int32_t hot;       // the pressed region while the pointer stays in it
  std::int32_t style;     // 0x2 picture at its own size, 0x10 no focus indication
  COLORREF background;    // 0: the button face
  HANDLE bitmap;          // a loaded resource (module set) or a bitmap handle
  LPARAM resourceId;
  HMODULE module;
  HPALETTE palette;
  HTHEME theme;
  BYTE reserved[32];
  HRGN regions[1];        // `count` of them, owned
};
inline constexpr std::size_t kRegionSelectHeader = offsetof(RegionSelectState, regions);
static_assert(kRegionSelectHeader == 104);
// Regions a control takes at most (the block grows by 8 bytes each).
inline constexpr std::int32_t kMaxRegions = 4096;
