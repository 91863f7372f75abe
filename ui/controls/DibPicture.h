// Pictures of the bitmap and region-select controls: packed device-
// independent bitmaps of a language module read as untrusted data (the
// modules can be replaced), their palettes with the optional recolouring,
// and the magenta transparency mask.
#pragma once

#include <cstdint>

#include "platform/Win32.h"
#include "platform/WinGdi.h"

inline constexpr COLORREF kTransparentMagenta = 0xFF00FF;

// A packed DIB whose every part lies inside the resource.
struct PackedDib {
  const BITMAPINFOHEADER* header;
  const RGBQUAD* colours;   // the colour table as stored
  UINT colourCount;         // its entries
  const BYTE* pixels;
  LONG width;
  LONG height;              // rows, whatever the direction
};

// Checks a packed DIB (40-byte or larger header, 1/4/8/16/24/32 bits,
// BI_RGB or BI_BITFIELDS for 16/32, colour table and whole rows inside
// `size`); false for anything else.
bool ReadPackedDib(const void* data, DWORD size, PackedDib* out);

// Finds, loads and locks an RT_BITMAP resource and reads it; the resource
// handle is returned for release with FreeResource.
bool LoadPackedDib(HMODULE module, LPARAM id, HGLOBAL* resource, PackedDib* out);

// The recolour parameters: offsets red, green, blue (-255..255), contrasts
// red, green, blue (-128..128), saturation shift in percentage points.
struct RecolourParams {
  std::int16_t offset[3];
  std::int16_t contrast[3];
  std::int16_t saturation;
};
static_assert(sizeof(RecolourParams) == 14);

// Gain (percent) and bias (hundredths) of one channel.
void ChannelGainBias(int contrast, int offset, int* gain, int* bias);
// One colour through the recolouring (channels 0..255).
void RecolourColour(const RecolourParams& params, BYTE* red, BYTE* green, BYTE* blue);

// The palette of a DIB's colour table (recoloured with `params` when given):
// as many entries as the table holds, at most 256; null for a picture
// without a colour table (16, 24 and 32 bits per pixel without one).
HPALETTE CreateDibPalette(const PackedDib& dib, const RecolourParams* params);

// The picture as a bitmap compatible with `reference`: header, colour table
// (the palette's entries in its place when there is a palette) and rows.
HBITMAP DibToBitmap(HDC reference, const PackedDib& dib, HPALETTE palette);

// A 1-bit mask that is 1 where the picture is magenta (or, with
// `fromWhite`, where the image copy is white) and an image copy in which
// the magenta pixels are white.
struct MaskedPicture {
  HBITMAP mask;
  HBITMAP image;
};
MaskedPicture MakeMagentaMask(HDC reference, HBITMAP picture, int width, int height, bool fromWhite);
void DeleteMaskedPicture(MaskedPicture& picture);
