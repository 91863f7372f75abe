// The bitmap control ("ZEVBITMAP_CTL"): a picture aligned in the control,
// an optional caption, push-button behaviour with a themed or classic frame,
// focus rectangle, checked and disabled looks, magenta transparency and the
// recolouring of the picture's colour table.
#pragma once

#include <cstdint>

#include "DibPicture.h"
#include "platform/UxTheme.h"
#include "platform/WinUser.h"

struct BitmapControlState {
  HANDLE bitmap;          // a loaded resource (module set) or a bitmap handle (module null)
  DWORD style;
  std::int32_t checked;
  std::int32_t disabled;
  std::int32_t focused;
  std::int32_t pressed;
  std::int32_t buttonDown;  // mouse captured
  RECT pictureRect;
  std::int32_t srcX, srcY, srcHeight, srcWidth;
  std::int32_t dstX, dstY, dstHeight, dstWidth;
  RECT frameRect;
  RECT marginRect;
  RECT captionClip;
  RECT focusRect;
  std::int32_t captionX, captionY;
  HMODULE module;
  LPARAM resourceId;
  HPALETTE palette;
  RecolourParams recolour;
  HTHEME theme;
  std::int32_t hover;  // leave tracking active
};
static_assert(sizeof(BitmapControlState) == 208);
