/*
 * Turns RT_BITMAP resources into drawable bitmaps. ReadPackedDib bounds-checks a packed DIB and
 * describes it with pointers into the data, and LoadPackedDib finds and locks the resource and
 * runs that check. CreateDibPalette builds a palette from the colour table, optionally passed
 * through RecolourColour. DibToBitmap uploads the rows using that palette's colours in place of
 * the table, and MakeMagentaMask splits a bitmap into a transparency mask and an image. A
 * PackedDib points into the resource data rather than holding copies.
 */
#include "DibPicture.h"

#include <algorithm>
#include <vector>

namespace {

// Rows are padded to whole 32-bit words, in 64-bit arithmetic so width times bits cannot overflow.
// For example, width 10 at 4 bits gives (40 + 31) / 32 = 2 words, or 8 bytes.
std::uint64_t RowBytes(LONG width, WORD bits) { return ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4; }

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

bool ReadPackedDib(const void* data, DWORD size, PackedDib* out) {
  if (!data || size < sizeof(BITMAPINFOHEADER)) return false;
  const auto* h = static_cast<const BITMAPINFOHEADER*>(data);
  // INT32_MIN is refused because negating it overflows; any other negative height is a top-down
  // picture.
  if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > size || h->biPlanes != 1 || h->biWidth <= 0 ||
      h->biHeight == 0 || h->biHeight == INT32_MIN)
    return false;
  const WORD bits = h->biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  std::uint64_t offset = h->biSize;
  if (h->biCompression == BI_BITFIELDS && (bits == 16 || bits == 32)) {
    // With a 40-byte header, the three 4-byte masks follow the header; larger headers contain
    // them.
    if (h->biSize == sizeof(BITMAPINFOHEADER)) offset += 12;  // the three masks follow a plain header
  } else if (h->biCompression != BI_RGB) {
    return false;
  }
  // The colour table: what the header says, else a full table for 8 bits
  // and fewer; none for more bits unless the header names one.
  // More colours than the depth can index (or than any palette holds) is
  // no picture of ours.
  const std::uint64_t entries = h->biClrUsed ? h->biClrUsed : (bits <= 8 ? (1u << bits) : 0);
  // For example, 4 bits with biClrUsed 20, or 24 bits with biClrUsed 300, is refused.
  if ((bits <= 8 && entries > (1u << bits)) || entries > 256) return false;
  const std::uint64_t tableEnd = offset + entries * 4;
  const LONG rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  const std::uint64_t pixelBytes = RowBytes(h->biWidth, bits) * static_cast<std::uint64_t>(rows);
  // tableEnd is checked first, so size - tableEnd cannot wrap and the pixel check needs no
  // addition that could overflow.
  if (tableEnd > size || pixelBytes > size - tableEnd) return false;
  const auto* base = static_cast<const BYTE*>(data);
  *out = {h, reinterpret_cast<const RGBQUAD*>(base + offset), static_cast<UINT>(entries), base + tableEnd, h->biWidth,
          rows};
  return true;
}

bool LoadPackedDib(HMODULE module, LPARAM id, HGLOBAL* resource, PackedDib* out) {
  *resource = nullptr;
  if (!module) return false;
  // Only the low word of the id names the resource.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(LOWORD(id)), RT_BITMAP);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  // The resource is freed on failure, so the caller receives a null handle.
  if (!data || !ReadPackedDib(data, SizeofResource(module, found), out)) {
    if (loaded) FreeResource(loaded);
    return false;
  }
  *resource = loaded;
  return true;
}

// The result is used as (gain * c + bias) / 100. Contrast 0 gives identity. Contrast -64 gives
// gain 50 and bias 6400, mapping 0 to 64 and 255 to 191. Contrast 64 gives gain 200 and bias
// -12800, so 64 goes to 0 and 192 clamps to 255. Contrast 128 makes every value 128. The offset
// adds 100 hundredths per step.
void ChannelGainBias(int contrast, int offset, int* gain, int* bias) {
  const int k = Clamp(contrast, -128, 128);
  int g, b;
  if (k < 0) {
    g = (k + 128) * 100 / 128;
    b = -100 * k;
  } else if (k == 128) {
    g = 0;
    b = 12800;
  } else {
    g = 12800 / (128 - k);
    b = -k * g;
  }
  *gain = g;
  *bias = b + 100 * Clamp(offset, -255, 255);
}

// The saturation shift goes through HSV: V is the largest channel, saturation is in percent and
// hue is in degrees. The per-channel gain and bias then apply in every case.
void RecolourColour(const RecolourParams& params, BYTE* red, BYTE* green, BYTE* blue) {
  int c[3] = {*red, *green, *blue};
  const int s = params.saturation;
  if (s != 0) {
    const int r = c[0], g = c[1], b = c[2];
    const int V = std::max({r, g, b}), low = std::min({r, g, b});
    int saturation = 0, hue = 0;
    // Black and grey keep saturation 0 and hue 0. The +360, +480 and +600 keep the hue positive
    // before it wraps below 360.
    if (V != 0 && !(r == g && g == b)) {
      saturation = (V - low) * 100 / V;
      if (r == V) hue = (g - b) * 60 / (V - low) + 360;
      if (g == V) hue = (b - r) * 60 / (V - low) + 480;
      if (b == V) hue = (r - g) * 60 / (V - low) + 600;
      if (hue >= 360) hue -= 360;
    }
    int S = saturation + s;
    if (S > 100) S = 100;
    // A shift to zero or below turns the colour into the grey of its value V.
    if (S <= 0) {
      c[0] = c[1] = c[2] = V;
    } else {
      // Pure red (255, 0, 0) with a shift of -50 gives hue 0 and S 50, so p is 127, t is 127 and
      // the result is (255, 127, 127).
      const int sector = hue >= 360 ? 0 : hue / 60;
      const int f = hue * 100 / 60 - sector * 100;
      const int p = (100 - S) * V / 100;
      const int q = (100 - S * f / 100) * V / 100;
      const int t = (100 - (100 - f) * S / 100) * V / 100;
      const int table[6][3] = {{V, t, p}, {q, V, p}, {p, V, t}, {p, q, V}, {t, p, V}, {V, p, q}};
      for (int i = 0; i < 3; ++i) c[i] = table[sector][i];
    }
  }
  for (int i = 0; i < 3; ++i) {
    int gain, bias;
    ChannelGainBias(params.contrast[i], params.offset[i], &gain, &bias);
    c[i] = Clamp((gain * c[i] + bias) / 100, 0, 255);
  }
  *red = static_cast<BYTE>(c[0]), *green = static_cast<BYTE>(c[1]), *blue = static_cast<BYTE>(c[2]);
}

HPALETTE CreateDibPalette(const PackedDib& dib, const RecolourParams* params) {
  // ReadPackedDib already caps the count at 256. A picture without a colour table gets no palette.
  const UINT n = std::min<UINT>(dib.colourCount, 256);
  if (n == 0) return nullptr;
  std::vector<BYTE> block(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
  auto* log = reinterpret_cast<LOGPALETTE*>(block.data());
  log->palVersion = 0x300;
  log->palNumEntries = static_cast<WORD>(n);
  for (UINT i = 0; i < n; ++i) {
    PALETTEENTRY e{dib.colours[i].rgbRed, dib.colours[i].rgbGreen, dib.colours[i].rgbBlue, 0};
    if (params) RecolourColour(*params, &e.peRed, &e.peGreen, &e.peBlue);
    log->palPalEntry[i] = e;
  }
  return CreatePalette(log);
}

HBITMAP DibToBitmap(HDC reference, const PackedDib& dib, HPALETTE palette) {
  // A copy of the header and colour table, the palette's entries in place
  // of the stored colours.
  const UINT entries = dib.colourCount;
  // The header, masks and colour table sit directly before the rows, so this size covers all
  // three. The copy keeps the sign of biHeight, which keeps a top-down picture's direction for
  // SetDIBits.
  const std::size_t tableBytes = reinterpret_cast<const BYTE*>(dib.pixels) - reinterpret_cast<const BYTE*>(dib.header);
  std::vector<BYTE> info(std::max(tableBytes, sizeof(BITMAPINFO)));
  std::copy_n(reinterpret_cast<const BYTE*>(dib.header), tableBytes, info.begin());
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  // Stating the count means SetDIBits reads exactly the entries that were checked.
  header->biClrUsed = entries;
  if (palette && entries) {
    std::vector<PALETTEENTRY> pal(entries);
    const UINT got = GetPaletteEntries(palette, 0, entries, pal.data());
    auto* table = reinterpret_cast<RGBQUAD*>(info.data() + (reinterpret_cast<const BYTE*>(dib.colours) -
                                                          reinterpret_cast<const BYTE*>(dib.header)));
    // PALETTEENTRY stores red first and RGBQUAD stores blue first. Only the entries the palette
    // returned are replaced.
    for (UINT i = 0; i < got; ++i) table[i] = {pal[i].peBlue, pal[i].peGreen, pal[i].peRed, 0};
  }
  HBITMAP bitmap = CreateCompatibleBitmap(reference, dib.width, static_cast<int>(dib.height));
  if (!bitmap) return nullptr;
  if (!SetDIBits(reference, bitmap, 0, static_cast<UINT>(dib.height), dib.pixels,
                 reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS)) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

MaskedPicture MakeMagentaMask(HDC reference, HBITMAP picture, int width, int height, bool fromWhite) {
  // The mask is monochrome and the image is compatible with the reference DC. If any bitmap or DC
  // fails, both bitmaps are deleted and an empty pair is returned.
  MaskedPicture out{CreateBitmap(width, height, 1, 1, nullptr), CreateCompatibleBitmap(reference, width, height)};
  HDC source = CreateCompatibleDC(reference);
  HDC mask = CreateCompatibleDC(reference);
  HDC image = CreateCompatibleDC(reference);
  if (!out.mask || !out.image || !source || !mask || !image) {
    DeleteMaskedPicture(out);
  } else {
    HGDIOBJ oldSource = SelectObject(source, picture);
    HGDIOBJ oldMask = SelectObject(mask, out.mask);
    HGDIOBJ oldImage = SelectObject(image, out.image);
    // Colour to monochrome: the source's background colour becomes 1.
    SetBkColor(source, kTransparentMagenta);
    BitBlt(mask, 0, 0, width, height, source, 0, 0, SRCCOPY);
    BitBlt(image, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // Monochrome to colour: 1 becomes the background (white), 0 the text
    // colour (black); ORed in, the magenta pixels turn white.
    SetTextColor(image, 0);
    SetBkColor(image, 0xFFFFFF);
    BitBlt(image, 0, 0, width, height, mask, 0, 0, SRCPAINT);
    // The mask is rebuilt from the image using the image's white background set above, so
    // originally white pixels also count as transparent.
    if (fromWhite) BitBlt(mask, 0, 0, width, height, image, 0, 0, SRCCOPY);
    SelectObject(image, oldImage);
    SelectObject(mask, oldMask);
    SelectObject(source, oldSource);
  }
  // The DCs are deleted on success and on failure alike, after their bitmaps are deselected.
  if (image) DeleteDC(image);
  if (mask) DeleteDC(mask);
  if (source) DeleteDC(source);
  return out;
}

void DeleteMaskedPicture(MaskedPicture& picture) {
  if (picture.mask) DeleteObject(picture.mask);
  if (picture.image) DeleteObject(picture.image);
  // Resetting the pair makes a second call do nothing.
  picture = {};
}
