// GDI objects: the handle table, stock objects, device contexts, selection,
// state, bitmaps and device-independent pixels, palettes and region objects.
#include <algorithm>
#include <cstring>
#include <map>

#include "CallFailure.h"
#include "Gdi.h"
#include "platform/PrinterDcHost.h"
#include "platform/WinBase.h"
#include "platform/UiHost.h"
#include "platform/WinString.h"

namespace platform::gdi {

namespace {

// Holds every live GDI object, keyed by its handle value, along with the handle counter and the
// stock handles. The stock array is indexed by the stock-object constant and sized
// DEFAULT_GUI_FONT + 1, so every index GetStockObject accepts is in range. Slots that
// MakeStockObjects does not fill stay null.
struct Table {
  std::map<ULONG_PTR, std::shared_ptr<Object>> objects;
  // AddObject adds 4 before each use, so the first handle is 0x40000004 and every handle is a
  // multiple of 4. The counter only grows, so the value of a deleted handle is not handed out
  // again while the counter does not wrap.
  ULONG_PTR next = 0x40000000;
  HGDIOBJ stock[DEFAULT_GUI_FONT + 1] = {};
  HGDIOBJ defaultBitmap = nullptr;
};

// The table is allocated with new and never destroyed, so GDI calls made while static objects are
// being torn down still find a valid table.
Table& TheTable() {
  static auto* table = new Table;  // lives for the process
  return *table;
}

ULONG_PTR Key(HGDIOBJ h) { return reinterpret_cast<ULONG_PTR>(h); }

// Setting the stock flag has several effects. LiveObjectCount skips the object, DeleteObject
// returns TRUE without erasing it, and SelectObject lets a stock bitmap be selected in more than
// one DC.
HGDIOBJ AddStock(std::shared_ptr<Object> o) {
  o->stock = true;
  return AddObject(std::move(o));
}

// Builds the stock objects on the first call. The WHITE_BRUSH slot doubles as the "already built"
// flag: once it is non-null, later calls return at once. The callers in this file reach it through
// Stocked with the GDI lock held.
void MakeStockObjects(Table& t) {
  if (t.stock[WHITE_BRUSH]) return;
  auto brush = [&](int style, COLORREF c) {
    auto b = std::make_shared<BrushObject>();
    b->style = style;
    b->color = c;
    return AddStock(b);
  };
  auto pen = [&](int style, COLORREF c) {
    auto p = std::make_shared<PenObject>();
    p->style = style;
    p->color = c;
    return AddStock(p);
  };
  // The height is stored in lfHeight as given, so DEFAULT_GUI_FONT keeps its negative -11.
  // OpenLogFont turns the filled LOGFONT into the sized font and reports its em size in emPixels.
  auto font = [&](const char16_t* face, LONG height, BYTE pitch) {
    auto f = std::make_shared<FontObject>();
    f->log.lfHeight = height;
    f->log.lfWeight = FW_NORMAL;
    f->log.lfPitchAndFamily = pitch;
    platform::CopyText(f->log.lfFaceName, LF_FACESIZE, face);
    f->sized = OpenLogFont(f->log, f->emPixels);
    return AddStock(f);
  };
  // Each slot index is the stock constant itself, so GetStockObject(which) can return
  // t.stock[which] without any lookup.
  t.stock[WHITE_BRUSH] = brush(BS_SOLID, RGB(255, 255, 255));
  t.stock[LTGRAY_BRUSH] = brush(BS_SOLID, RGB(192, 192, 192));
  t.stock[GRAY_BRUSH] = brush(BS_SOLID, RGB(128, 128, 128));
  t.stock[DKGRAY_BRUSH] = brush(BS_SOLID, RGB(64, 64, 64));
  t.stock[BLACK_BRUSH] = brush(BS_SOLID, RGB(0, 0, 0));
  t.stock[NULL_BRUSH] = brush(BS_NULL, 0);
  t.stock[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
  t.stock[BLACK_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
  t.stock[NULL_PEN] = pen(PS_NULL, 0);
  t.stock[OEM_FIXED_FONT] = font(u"Terminal", 12, FIXED_PITCH | FF_MODERN);
  t.stock[ANSI_FIXED_FONT] = font(u"Courier", 13, FIXED_PITCH | FF_MODERN);
  t.stock[ANSI_VAR_FONT] = font(u"MS Sans Serif", 13, VARIABLE_PITCH | FF_SWISS);
  t.stock[SYSTEM_FONT] = font(u"System", 16, VARIABLE_PITCH | FF_SWISS);
  // DEVICE_DEFAULT_FONT gets its own object and its own handle, even though its parameters match
  // SYSTEM_FONT.
  t.stock[DEVICE_DEFAULT_FONT] = font(u"System", 16, VARIABLE_PITCH | FF_SWISS);
  t.stock[SYSTEM_FIXED_FONT] = font(u"Fixedsys", 15, FIXED_PITCH | FF_MODERN);
  t.stock[DEFAULT_GUI_FONT] = font(u"MS Shell Dlg", -11, VARIABLE_PITCH | FF_SWISS);
  {
    // The default palette: the 20 static colours.
    static const BYTE kColors[20][3] = {
        {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
        {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
        {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
        {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    // Because the default palette is stock, SetPaletteEntries refuses to change it and
    // RealizePalette treats it as having nothing to realise.
    auto p = std::make_shared<PaletteObject>();
    for (const auto& c : kColors) p->entries.push_back({c[0], c[1], c[2], 0});
    t.stock[DEFAULT_PALETTE] = AddStock(p);
  }
  {
    // The default bitmap is 1x1 at 1 bit per pixel and has no stock slot. Every new memory DC
    // starts with it selected and draws on this surface until the caller selects a real bitmap.
    auto b = std::make_shared<BitmapObject>();
    b->surface = Surface::Make(1, 1, 1);
    t.defaultBitmap = AddStock(b);
  }
}

Table& Stocked() {
  Table& t = TheTable();
  MakeStockObjects(t);
  return t;
}

// Selection counts. Every handle stored in a DcState, whether current or saved, holds one count.
// DeleteObject refuses a non-stock object whose count is above zero. Unknown and null handles are
// ignored, so the null bitmap of a window DC costs nothing.
void Hold(HGDIOBJ h) {
  if (auto o = Find(h)) ++o->selections;
}
void Unhold(HGDIOBJ h) {
  if (auto o = Find(h)) --o->selections;
}
// Five handle fields are counted. The clip region is stored in the state by value, not by handle,
// so it takes no count.
void HoldState(const DcState& s) {
  for (HGDIOBJ h : {s.pen, s.brush, s.font, s.bitmap, s.palette}) Hold(h);
}
void UnholdState(const DcState& s) {
  for (HGDIOBJ h : {s.pen, s.brush, s.font, s.bitmap, s.palette}) Unhold(h);
}

// Overwrites the state with defaults without releasing any handles it held, so it is only meant
// for a fresh DcState. Each default handle is then held, so a later UnholdState on the same state
// balances exactly.
void InitState(DcState& s, bool memory) {
  Table& t = Stocked();
  s = DcState{};
  s.pen = t.stock[BLACK_PEN];
  s.brush = t.stock[WHITE_BRUSH];
  s.font = t.stock[SYSTEM_FONT];
  s.palette = t.stock[DEFAULT_PALETTE];
  s.bitmap = memory ? t.defaultBitmap : nullptr;
  HoldState(s);
}

// The surface a memory DC draws on: its bitmap's.
void Retarget(DcObject& dc) {
  // A non-memory DC keeps the surface it was created on; only a memory DC follows its selected
  // bitmap.
  if (!dc.memory) return;
  auto* bitmap = FindAs<BitmapObject>(dc.state.bitmap, Kind::Bitmap);
  // If the bitmap handle no longer resolves to a bitmap, the target becomes null. EffectiveClip
  // then returns an empty region for this DC.
  dc.target = bitmap ? bitmap->surface : nullptr;
}

}  // namespace

// Negative sizes are clamped to 0, and every depth other than 1 becomes 24. Monochrome rows are
// padded to 16-bit words: width 20 gives (35 / 16) * 2 = 4 bytes. 24-bit rows are padded to 4
// bytes: width 5 gives 15 bytes, rounded to 16.
std::shared_ptr<Surface> Surface::Make(int width, int height, int bpp) {
  auto s = std::make_shared<Surface>();
  s->width = std::max(width, 0);
  s->height = std::max(height, 0);
  s->bpp = bpp == 1 ? 1 : 24;
  s->stride = s->bpp == 1 ? ((s->width + 15) / 16) * 2 : ((s->width * 3 + 3) / 4) * 4;
  s->bits.assign(static_cast<std::size_t>(s->stride) * s->height, s->bpp == 1 ? 0 : 0);
  return s;
}

// The lock is recursive because public entry points that hold it call others that lock again. For
// example, CreateDIBitmap calls CreateCompatibleBitmap, which calls CreateBitmap, and ClipWithRect
// calls CreateRectRgn, ExtSelectClipRgn and DeleteObject.
std::recursive_mutex& Lock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Takes no lock; callers hold it. The returned shared_ptr keeps the object alive while the caller
// uses it, even if the table entry is erased in the meantime. Unknown and null handles give
// nullptr.
std::shared_ptr<Object> Find(HGDIOBJ handle) {
  Table& t = TheTable();
  auto it = t.objects.find(Key(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

// Takes no lock; callers hold it. The returned handle is the key itself, cast to a pointer type,
// so Key(handle) finds the entry again.
HGDIOBJ AddObject(std::shared_ptr<Object> object) {
  Table& t = TheTable();
  t.next += 4;
  t.objects.emplace(t.next, std::move(object));
  return reinterpret_cast<HGDIOBJ>(t.next);
}

DcObject* FindDc(HDC dc) { return FindAs<DcObject>(dc, Kind::Dc); }

// Stock objects are not counted, so the result is the number of objects and DCs callers have
// created and not yet deleted.
std::size_t LiveObjectCount() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  std::size_t n = 0;
  for (const auto& [key, o] : TheTable().objects)
    if (!o->stock) ++n;
  return n;
}

// Wraps an existing surface. origin is where the DC's point 0,0 sits on that surface, and clip
// further limits drawing. Because memory stays false, Retarget never replaces this target, and the
// state starts with no bitmap.
HDC CreateSurfaceDc(std::shared_ptr<Surface> surface, POINT origin, const Region& clip, HWND window) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto dc = std::make_shared<DcObject>();
  dc->target = std::move(surface);
  dc->origin = origin;
  dc->baseClip = clip;
  dc->window = window;
  InitState(dc->state, false);
  return static_cast<HDC>(AddObject(dc));
}

// Deletion goes through DeleteDC, so the counts held by the DC's current and saved states are
// released.
void DeleteSurfaceDc(HDC dc) { DeleteDC(dc); }

// Works in surface coordinates. It starts from the surface bounds, intersects the base clip, and
// then intersects the DC clip shifted by origin, because state.clip is kept relative to the DC
// origin. With origin (10,20), a clip of (0,0,5,5) covers (10,20,15,25) on the surface.
Region EffectiveClip(const DcObject& dc) {
  if (!dc.target) return Region();
  Region r(dc.target->Bounds());
  if (dc.baseClip) r = r.Intersect(*dc.baseClip);
  if (dc.state.clip) r = r.Intersect(dc.state.clip->Offset(dc.origin.x, dc.origin.y));
  return r;
}

PaletteObject* CurrentPalette(DcObject& dc) { return FindAs<PaletteObject>(dc.state.palette, Kind::Palette); }

// A top byte of 0x01 marks a PALETTEINDEX value, whose low 16 bits index the current palette.
// 0x01000003 gives entry 3. A missing palette or an index past the end gives black. For any other
// top byte, only the low 24 bits are kept.
COLORREF ResolveColor(const DcObject& dc, COLORREF color) {
  if ((color >> 24) == 0x01) {
    auto* pal = FindAs<PaletteObject>(dc.state.palette, Kind::Palette);
    const WORD index = static_cast<WORD>(color & 0xFFFF);
    if (pal && index < pal->entries.size()) {
      const PALETTEENTRY& e = pal->entries[index];
      return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    return 0;
  }
  return color & 0xFFFFFF;
}

// Monochrome targets get RgbToMono. On a palette display, display surfaces first snap the colour
// to the nearest system-palette colour, so drawing only shows realised colours.
std::uint32_t PixelOf(const DcObject& dc, COLORREF color) {
  COLORREF c = ResolveColor(dc, color);
  if (dc.target && dc.target->bpp == 1) return RgbToMono(c);
  if (dc.target && dc.target->display && PaletteDisplay()) c = NearestSystemColor(c);
  return RgbToPixel(c);
}

namespace {

// Models a 256-entry hardware palette. Entries 0-9 and 246-255 hold fixed colours, and
// RealizePalette fills entries from 10 upward. on selects palette-display mode.
struct SystemPalette {
  bool on = false;
  PALETTEENTRY entries[256] = {};
  int used = 0;  // entries 10 .. 10 + used - 1 hold realised colours

  void Reset() {
    // The 20 static colours at both ends; the rest black until realised.
    static const BYTE kLow[10][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                                     {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
    static const BYTE kHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                                      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
    // Clearing every entry and setting used to 0 drops every colour realised earlier.
    for (auto& e : entries) e = PALETTEENTRY{0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) {
      entries[i] = {kLow[i][0], kLow[i][1], kLow[i][2], 0};
      entries[246 + i] = {kHigh[i][0], kHigh[i][1], kHigh[i][2], 0};
    }
    used = 0;
  }
  // Searches only the fixed and realised entries. The unused middle slots are black and would
  // otherwise match black. Returns the first matching index, or -1.
  int Find(COLORREF c) const {
    for (int i = 0; i < 256; ++i) {
      if (i >= 10 + used && i < 246) continue;
      if (RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue) == c) return i;
    }
    return -1;
  }
};

// Built once on first use and leaked like the table. Reset runs first, so the fixed colours are
// present even before SetPaletteDisplay is called.
SystemPalette& System() {
  static SystemPalette* p = [] {
    auto* s = new SystemPalette;
    s->Reset();
    return s;
  }();
  return *p;
}

}  // namespace

bool PaletteDisplay() { return System().on; }

// Picks the entry with the smallest squared RGB distance over the same entries Find searches.
// Against (130,0,0), the entry (128,0,0) scores 4. The strict < keeps the lowest index on ties.
COLORREF NearestSystemColor(COLORREF c) {
  const SystemPalette& p = System();
  long best = -1;
  COLORREF out = 0;
  for (int i = 0; i < 256; ++i) {
    if (i >= 10 + p.used && i < 246) continue;
    const PALETTEENTRY& e = p.entries[i];
    const long dr = e.peRed - GetRValue(c), dg = e.peGreen - GetGValue(c), db = e.peBlue - GetBValue(c);
    const long d = dr * dr + dg * dg + db * db;
    if (best < 0 || d < best) best = d, out = RGB(e.peRed, e.peGreen, e.peBlue);
  }
  return out;
}

}  // namespace platform::gdi

namespace platform {
// Switching the mode either way resets the system palette, discarding realised colours.
void SetPaletteDisplay(bool on) {
  std::lock_guard<std::recursive_mutex> g(gdi::Lock());
  gdi::System().on = on;
  gdi::System().Reset();
}
}  // namespace platform

namespace platform::gdi {

// Each returns null when the state's handle no longer resolves to an object of that kind.
PenObject* CurrentPen(DcObject& dc) { return FindAs<PenObject>(dc.state.pen, Kind::Pen); }
BrushObject* CurrentBrush(DcObject& dc) { return FindAs<BrushObject>(dc.state.brush, Kind::Brush); }
FontObject* CurrentFont(DcObject& dc) { return FindAs<FontObject>(dc.state.font, Kind::Font); }

}  // namespace platform::gdi

using namespace platform::gdi;

namespace {

// Returning a lock_guard by value works because C++17 guarantees copy elision. The lock is held
// until the caller's guard variable goes out of scope.
std::lock_guard<std::recursive_mutex> Guard() { return std::lock_guard<std::recursive_mutex>(Lock()); }

// Lets any object type be added by converting shared_ptr<T> to the base shared_ptr that AddObject
// takes.
template <class T>
HGDIOBJ Add(std::shared_ptr<T> o) {
  return AddObject(std::move(o));
}

// Sets ERROR_INVALID_HANDLE on failure. FindDc leaves the last error alone, so the public
// functions that must report bad handles use this one.
DcObject* Dc(HDC dc) {
  DcObject* d = FindDc(dc);
  if (!d) SetLastError(ERROR_INVALID_HANDLE);
  return d;
}

// Classifies a region by its rectangle count: none gives NULLREGION, exactly one gives
// SIMPLEREGION, more gives COMPLEXREGION.
int RegionType(const Region& r) {
  if (r.IsEmpty()) return NULLREGION;
  return r.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Rows of a DIB as pixel colours; false for formats not read.
struct DibReader {
  const BITMAPINFOHEADER* header = nullptr;
  const RGBQUAD* colors = nullptr;
  std::size_t colorCount = 0;
  // Red, green and blue masks, used only for 16- and 32-bit pixels.
  DWORD masks[3] = {0, 0, 0};
  const BYTE* bits = nullptr;
  LONG width = 0, height = 0;
  bool topDown = false;
  int bpp = 0;
  std::size_t stride = 0;

  // A negative biHeight means rows are stored top row first. height keeps the absolute value.
  bool Open(const BITMAPINFO* info, const void* data, UINT usage) {
    if (!info || !data || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return false;
    header = &info->bmiHeader;
    width = header->biWidth;
    height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    topDown = header->biHeight < 0;
    bpp = header->biBitCount;
    // A zero or negative size, or one above 65536, is refused before any stride is computed.
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    const BYTE* after = reinterpret_cast<const BYTE*>(info) + header->biSize;
    // With BI_BITFIELDS, the three masks are read from the three DWORDs that follow the header.
    if (header->biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32)) {
      std::memcpy(masks, after, sizeof(masks));
    } else if (header->biCompression != BI_RGB) {
      return false;
    } else if (bpp == 16) {
      // Plain 16-bit DIBs use five bits per channel; plain 32-bit DIBs use one byte per channel.
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 32) {
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    if (bpp <= 8) {
      // biClrUsed, when nonzero, is capped at 2^bpp: an 8-bit DIB claiming 300 colours gets 256.
      // The colour table starts right after the header.
      colorCount = header->biClrUsed ? std::min<std::size_t>(header->biClrUsed, 1u << bpp) : (1u << bpp);
      colors = reinterpret_cast<const RGBQUAD*>(after);
      // Only colour tables of RGB values are read; any other usage fails for indexed formats.
      if (usage != DIB_RGB_COLORS) return false;
    }
    bits = static_cast<const BYTE*>(data);
    // Rows are DWORD-aligned. Ten 4-bit pixels take 40 bits, giving (71 / 32) * 4 = 8 bytes.
    stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    return true;
  }
  // Shifts the field down to the mask's lowest set bit and scales it to 0-255 by the shifted
  // mask's maximum. With mask 0x7C00: shift 10, max 31, and a field of 16 gives 16 * 255 / 31 =
  // 131.
  static std::uint32_t Channel(DWORD value, DWORD mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    DWORD max = mask >> shift;
    return static_cast<std::uint32_t>(((value & mask) >> shift) * 255 / max);
  }
  // The colour of pixel x of buffer row `row` (rows in storage order).
  COLORREF Pixel(LONG x, LONG row) const {
    // row is a buffer row in storage order. This method never flips; callers map between image
    // rows and storage rows.
    const BYTE* rowBits = bits + stride * static_cast<std::size_t>(row);
    const BYTE* row_ = rowBits;
    std::uint32_t index = 0;
    switch (bpp) {
      // Pixels are packed from the most significant end. At 1 bit, x = 9 reads bit 6 of byte 1. At
      // 4 bits, even x reads the high nibble.
      case 1: index = (row_[x >> 3] >> (7 - (x & 7))) & 1; break;
      case 4: index = (row_[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
      case 8: index = row_[x]; break;
      case 16: {
        DWORD v = row_[2 * x] | (row_[2 * x + 1] << 8);
        return RGB(Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]));
      }
      // 24-bit pixels are stored blue, green, red.
      case 24: return RGB(row_[3 * x + 2], row_[3 * x + 1], row_[3 * x]);
      case 32: {
        DWORD v = row_[4 * x] | (row_[4 * x + 1] << 8) | (row_[4 * x + 2] << 16) | (static_cast<DWORD>(row_[4 * x + 3]) << 24);
        return RGB(Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]));
      }
    }
    // Indices past the colour table read as black.
    if (index >= colorCount) return 0;
    return RGB(colors[index].rgbRed, colors[index].rgbGreen, colors[index].rgbBlue);
  }
};

// Writes `lines` scan lines starting at scan line `start` (the buffer holds
// them in storage order) into the surface; returns the lines written.
int PutDibRows(Surface& s, const BITMAPINFO* info, const void* bits, UINT start, UINT lines, UINT usage) {
  DibReader dib;
  if (!dib.Open(info, bits, usage)) return 0;
  int written = 0;
  // A colour table read once: each index's pixel in the surface's format.
  std::uint32_t table[256] = {};
  // Fast path for indexed DIBs into 24-bit surfaces. Every index is converted to a surface pixel
  // once. Indices past the colour table map to the pixel for black. Monochrome surfaces and deeper
  // DIBs go through Pixel for each pixel.
  const bool indexed = dib.bpp <= 8 && s.bpp == 24;
  if (indexed)
    for (std::size_t i = 0; i < (std::size_t{1} << dib.bpp); ++i) {
      const COLORREF c = i < dib.colorCount ? RGB(dib.colors[i].rgbRed, dib.colors[i].rgbGreen, dib.colors[i].rgbBlue) : 0;
      table[i] = RgbToPixel(c);
    }
  for (UINT i = 0; i < lines; ++i) {
    // Scans count from the DIB's first stored row. For a bottom-up DIB of height 4 with start 1,
    // the first buffer row lands on surface row 2. Buffer row i holds scan start + i.
    const LONG scan = static_cast<LONG>(start + i);
    // Stops at the DIB's last scan. Rows falling outside the surface are skipped and not counted
    // as written.
    if (scan >= dib.height) break;
    const LONG y = dib.topDown ? scan : dib.height - 1 - scan;
    if (y < 0 || y >= s.height) continue;
    if (indexed) {
      const BYTE* in = dib.bits + dib.stride * i;
      std::uint8_t* out = s.bits.data() + static_cast<std::ptrdiff_t>(y) * s.stride;
      const int bpp = dib.bpp, perByte = 8 / bpp;
      const unsigned valueMask = (1u << bpp) - 1;
      for (LONG x = 0; x < std::min<LONG>(dib.width, s.width); ++x, out += 3) {
        std::uint32_t v;
        if (bpp == 8) {
          v = table[in[x]];
        } else {
          // Bit shift for packed pixels. At 4 bits, x = 3 gives (2 - 1 - 1) * 4 = 0, which is the
          // low nibble. At 1 bit, x = 0 gives 7.
          const unsigned shift = static_cast<unsigned>((perByte - 1 - x % perByte) * bpp);
          v = table[(in[x / perByte] >> shift) & valueMask];
        }
        // Stores the low three bytes of the pixel value, low byte first, three bytes per pixel.
        out[0] = static_cast<std::uint8_t>(v);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v >> 16);
      }
      ++written;
      continue;
    }
    // Copies only as far as the narrower of the DIB and the surface.
    for (LONG x = 0; x < std::min<LONG>(dib.width, s.width); ++x) {
      COLORREF c = dib.Pixel(x, static_cast<LONG>(i));
      s.Set(x, y, s.bpp == 1 ? RgbToMono(c) : RgbToPixel(c));
    }
    ++written;
  }
  return written;
}

}  // namespace

// ---- Device contexts --------------------------------------------------------------------

HDC CreateCompatibleDC(HDC reference) try {
  auto g = Guard();
  // A null reference is accepted. A non-null one must be a known DC, but its depth is not copied:
  // the new DC always starts on the 1x1 monochrome default bitmap.
  if (reference && !FindDc(reference)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto dc = std::make_shared<DcObject>();
  dc->memory = true;
  InitState(dc->state, true);
  // Points the target at the default bitmap's surface.
  Retarget(*dc);
  return static_cast<HDC>(Add(dc));
} catch (...) {
  return platform::FailedCall(HDC{});
}

BOOL DeleteDC(HDC dc) try {
  BOOL printerDc = FALSE;
  // Printer DCs are handled first. DeletePrinterDc reports whether it owned the handle and puts
  // the result in printerDc.
  if (platform::DeletePrinterDc(dc, &printerDc)) return printerDc;
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return FALSE;
  // Releases the counts of the current state and every saved state, so the objects they held can
  // be deleted afterwards. The objects themselves are not deleted here.
  UnholdState(d->state);
  for (const DcState& s : d->saved) UnholdState(s);
  TheTable().objects.erase(Key(dc));
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

int SaveDC(HDC dc) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return 0;
  // The saved copy is a second reference to the same handles, so it takes its own counts. The
  // result is the new depth, 1 for the first save.
  d->saved.push_back(d->state);
  HoldState(d->state);
  return static_cast<int>(d->saved.size());
} catch (...) {
  return platform::FailedCall(int{});
}

BOOL RestoreDC(HDC dc, int saved) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return FALSE;
  const int n = static_cast<int>(d->saved.size());
  // Negative values count back from the latest save. With three saves, -1 means level 3 and -2
  // means level 2.
  const int level = saved < 0 ? n + 1 + saved : saved;
  if (level < 1 || level > n) return FALSE;
  UnholdState(d->state);
  // The saved state at the chosen level becomes current and passes its counts on. Saves above that
  // level are released and dropped.
  d->state = d->saved[static_cast<std::size_t>(level - 1)];
  for (int i = n - 1; i >= level; --i) UnholdState(d->saved[static_cast<std::size_t>(i)]);
  d->saved.resize(static_cast<std::size_t>(level - 1));
  // The restored state may hold a different bitmap, so the target is recomputed.
  Retarget(*d);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

int GetDeviceCaps(HDC dc, int index) try {
  auto g = Guard();
  DcObject* d = FindDc(dc);
  // A missing DC, or a DC without a target, answers as a 24-bit display with a 1024x768 screen.
  const int bpp = d && d->target ? d->target->bpp : 24;
  // A palette display answers as an 8-bit device for its DCs and the bitmaps made for them.
  const bool palette = PaletteDisplay() && (!d || !d->target || d->target->display);
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Only memory DCs report their bitmap's size; other DCs report 1024x768.
    case HORZRES: return d && d->memory && d->target ? d->target->width : 1024;
    case VERTRES: return d && d->memory && d->target ? d->target->height : 768;
    case BITSPIXEL: return palette && bpp == 24 ? 8 : bpp;
    case PLANES: return 1;
    // NUMCOLORS is 2 for monochrome and -1 for deeper surfaces.
    case NUMCOLORS: return bpp == 1 ? 2 : -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB | (palette ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return palette ? 256 : 0;
    case NUMRESERVED: return 20;
    // COLORRES is 18 on a palette display and 24 otherwise.
    case COLORRES: return palette ? 18 : 24;
    default: return 0;
  }
} catch (...) {
  return platform::FailedCall(int{});
}

HGDIOBJ GetStockObject(int which) try {
  auto g = Guard();
  Table& t = Stocked();
  // Stock objects are built before the range check. In-range constants that MakeStockObjects never
  // fills return null.
  if (which < 0 || which > DEFAULT_GUI_FONT) return nullptr;
  return t.stock[which];
} catch (...) {
  return platform::FailedCall(HGDIOBJ{});
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  auto o = Find(object);
  if (!d || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case Kind::Pen: slot = &d->state.pen; break;
    case Kind::Brush: slot = &d->state.brush; break;
    case Kind::Font: slot = &d->state.font; break;
    case Kind::Region: {
      // A region is copied into the state by value, so later changes to the region object, or its
      // deletion, do not affect the DC. The region type is returned in place of a previous handle.
      d->state.clip = static_cast<RegionObject*>(o.get())->region;
      return reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(RegionType(*d->state.clip)));
    }
    case Kind::Bitmap: {
      // Bitmaps go only into memory DCs. Other kinds, palettes included, fall to the default case
      // and return null.
      if (!d->memory) return nullptr;
      auto* bitmap = static_cast<BitmapObject*>(o.get());
      // A non-stock bitmap with a count above zero that is not this DC's current bitmap is
      // refused. Counts held by this DC's own saved states also make this check refuse it.
      if (!o->stock && o->selections > 0 && d->state.bitmap != object) return nullptr;
      if (d->target && bitmap->surface->bpp != 1 && bitmap->surface->bpp != 24) return nullptr;
      slot = &d->state.bitmap;
      break;
    }
    default:
      return nullptr;
  }
  HGDIOBJ previous = *slot;
  // Selections are logged before the same-object check, so re-selecting the current object is
  // recorded too.
  if (Recording()) {
    if (o->kind == Kind::Pen) {
      auto* p = static_cast<PenObject*>(o.get());
      Record("SelectObject pen %d %d 0x%06X", p->style, p->width, unsigned(p->color));
    } else if (o->kind == Kind::Brush) {
      auto* b = static_cast<BrushObject*>(o.get());
      Record("SelectObject brush %d 0x%06X", b->style, unsigned(b->color));
    }
  }
  // Re-selecting the current object changes nothing and takes no extra count.
  if (previous == object) return previous;
  // The new object is counted before the old one is released.
  ++o->selections;
  Unhold(previous);
  *slot = object;
  // A memory DC then draws on the newly selected bitmap.
  Retarget(*d);
  return previous;
} catch (...) {
  return platform::FailedCall(HGDIOBJ{});
}

// Returns handles without touching any counts. OBJ_BITMAP gives null for non-memory DCs.
HGDIOBJ GetCurrentObject(HDC dc, UINT type) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_PEN: return d->state.pen;
    case OBJ_BRUSH: return d->state.brush;
    case OBJ_FONT: return d->state.font;
    case OBJ_BITMAP: return d->state.bitmap;
    case OBJ_PAL: return d->state.palette;
    default: return nullptr;
  }
} catch (...) {
  return platform::FailedCall(HGDIOBJ{});
}

BOOL DeleteObject(HGDIOBJ object) try {
  auto g = Guard();
  auto o = Find(object);
  // DC handles must be deleted with DeleteDC, so they are refused here as invalid handles.
  if (!o || o->kind == Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Deleting a stock object reports success but leaves it in place.
  if (o->stock) return TRUE;
  // An object counted by any DC state, current or saved, is not deleted. FALSE is returned without
  // setting a last error.
  if (o->selections > 0) return FALSE;
  // Erasing drops only the table's reference. A pattern brush keeps its own surface copy, so it is
  // not affected.
  TheTable().objects.erase(Key(object));
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

int GetObjectW(HGDIOBJ object, int bytes, LPVOID out) try {
  auto g = Guard();
  auto o = Find(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null buffer asks for the size. A buffer smaller than the structure gets 0 and nothing is
  // written.
  auto copy = [&](const void* data, int size) {
    if (!out) return size;
    if (bytes < size) return 0;
    std::memcpy(out, data, static_cast<std::size_t>(size));
    return size;
  };
  switch (o->kind) {
    case Kind::Bitmap: {
      const Surface& s = *static_cast<BitmapObject*>(o.get())->surface;
      BITMAP bm{};
      bm.bmWidth = s.width;
      bm.bmHeight = s.height;
      // For 24-bit bitmaps, the row width is rounded up to an even number of bytes: width 5 gives
      // 15, rounded to 16. Monochrome bitmaps report their surface stride.
      bm.bmWidthBytes = s.bpp == 1 ? s.stride : ((s.width * 3 + 1) / 2) * 2;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(s.bpp);
      return copy(&bm, sizeof(bm));
    }
    case Kind::Pen: {
      auto* p = static_cast<PenObject*>(o.get());
      // The pen width goes in lopnWidth.x; y is left at 0.
      LOGPEN lp{static_cast<UINT>(p->style), {p->width, 0}, p->color};
      return copy(&lp, sizeof(lp));
    }
    case Kind::Brush: {
      auto* b = static_cast<BrushObject*>(o.get());
      LOGBRUSH lb{static_cast<UINT>(b->style), b->color, static_cast<ULONG_PTR>(b->hatch)};
      return copy(&lb, sizeof(lb));
    }
    case Kind::Font: return copy(&static_cast<FontObject*>(o.get())->log, sizeof(LOGFONTW));
    case Kind::Palette: {
      // A palette reports only its entry count, as a WORD.
      WORD n = static_cast<WORD>(static_cast<PaletteObject*>(o.get())->entries.size());
      return copy(&n, sizeof(n));
    }
    // Regions and DCs have no GetObjectW form and return 0.
    default: return 0;
  }
} catch (...) {
  return platform::FailedCall(int{});
}

DWORD GetObjectType(HGDIOBJ object) try {
  auto g = Guard();
  auto o = Find(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Font: return OBJ_FONT;
    case Kind::Region: return OBJ_REGION;
    case Kind::Palette: return OBJ_PAL;
    // Memory DCs report OBJ_MEMDC; surface DCs report OBJ_DC.
    case Kind::Dc: return static_cast<DcObject*>(o.get())->memory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
} catch (...) {
  return platform::FailedCall(DWORD{});
}

// ---- State -----------------------------------------------------------------------------------

#define KTRV_DC_FIELD(Setter, Getter, Type, field, fail)   \
  Type Setter(HDC dc, Type value) {                         \
    auto g = Guard();                                       \
    DcObject* d = Dc(dc);                                   \
    if (!d) return fail;                                    \
    Type previous = d->state.field;                         \
    d->state.field = value;                                 \
    return previous;                                        \
  }                                                         \
  Type Getter(HDC dc) {                                     \
    auto g = Guard();                                       \
    DcObject* d = Dc(dc);                                   \
    return d ? d->state.field : fail;                       \
  }

// Each macro use generates a setter that returns the previous value and a getter. Both return the
// fail value, with ERROR_INVALID_HANDLE set, for a bad DC. The value itself is stored without
// checking.
KTRV_DC_FIELD(SetTextColor, GetTextColor, COLORREF, textColor, CLR_INVALID)
KTRV_DC_FIELD(SetBkColor, GetBkColor, COLORREF, bkColor, CLR_INVALID)
int SetStretchBltMode(HDC dc, int mode) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return 0;
  Record("SetStretchBltMode %d", mode);
  // The swap leaves the old mode in mode, which is then returned as the previous mode.
  std::swap(d->state.stretchMode, mode);
  return mode;
} catch (...) {
  return platform::FailedCall(int{});
}
int GetStretchBltMode(HDC dc) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  return d ? d->state.stretchMode : 0;
} catch (...) {
  return platform::FailedCall(int{});
}
// SetTextAlign and GetTextAlign signal a bad DC with GDI_ERROR rather than CLR_INVALID.
KTRV_DC_FIELD(SetTextAlign, GetTextAlign, UINT, textAlign, GDI_ERROR)
#undef KTRV_DC_FIELD

int SetBkMode(HDC dc, int mode) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  // Any mode other than TRANSPARENT or OPAQUE returns 0, the same result as a bad DC.
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  std::swap(d->state.bkMode, mode);
  return mode;
} catch (...) {
  return platform::FailedCall(int{});
}
int GetBkMode(HDC dc) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  return d ? d->state.bkMode : 0;
} catch (...) {
  return platform::FailedCall(int{});
}
int SetROP2(HDC dc, int rop2) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  // Only codes from R2_BLACK through R2_WHITE are accepted.
  if (!d || rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  Record("SetROP2 %d", rop2);
  std::swap(d->state.rop2, rop2);
  return rop2;
} catch (...) {
  return platform::FailedCall(int{});
}
int GetROP2(HDC dc) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  return d ? d->state.rop2 : 0;
} catch (...) {
  return platform::FailedCall(int{});
}
int SetPolyFillMode(HDC dc, int mode) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  // Only ALTERNATE and WINDING are accepted.
  if (!d || (mode != ALTERNATE && mode != WINDING)) return 0;
  std::swap(d->state.polyFill, mode);
  return mode;
} catch (...) {
  return platform::FailedCall(int{});
}
int GetPolyFillMode(HDC dc) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  return d ? d->state.polyFill : 0;
} catch (...) {
  return platform::FailedCall(int{});
}

namespace {
// The pointer to member picks which POINT field of the state to change. previous receives the old
// value before the change. In offset mode the arguments are added: (5,5) offset by (2,-1) becomes
// (7,4).
BOOL SetPoint(HDC dc, POINT DcState::*field, int x, int y, POINT* previous, bool offset) {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return FALSE;
  POINT& p = d->state.*field;
  if (previous) *previous = p;
  p = offset ? POINT{p.x + x, p.y + y} : POINT{x, y};
  return TRUE;
}
}  // namespace

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) try {
  return SetPoint(dc, &DcState::brushOrg, x, y, previous, false);
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) try {
  return SetPoint(dc, &DcState::viewportOrg, x, y, previous, false);
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) try {
  return SetPoint(dc, &DcState::viewportOrg, dx, dy, previous, true);
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL GetViewportOrgEx(HDC dc, POINT* out) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d || !out) return FALSE;
  *out = d->state.viewportOrg;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL GetCurrentPositionEx(HDC dc, POINT* out) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d || !out) return FALSE;
  *out = d->state.position;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
// Returns TRUE at once; no queue of pending operations is kept here.
BOOL GdiFlush() { return TRUE; }

// ---- Pens, brushes, bitmaps -------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) try {
  auto g = Guard();
  // Styles outside PS_SOLID through PS_INSIDEFRAME fail with ERROR_INVALID_PARAMETER.
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<PenObject>();
  p->width = std::max(width, 1);
  // A width below 1 becomes 1. Wide pens cannot be dashed: CreatePen(PS_DOT, 3, c) makes a solid
  // pen of width 3.
  p->style = (p->width > 1 && style >= PS_DASH && style <= PS_DASHDOTDOT) ? PS_SOLID : style;
  p->color = color;
  return static_cast<HPEN>(Add(p));
} catch (...) {
  return platform::FailedCall(HPEN{});
}

HPEN CreatePenIndirect(const LOGPEN* pen) try {
  if (!pen) return nullptr;
  // Only the x member of lopnWidth is used as the width.
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
} catch (...) {
  return platform::FailedCall(HPEN{});
}

HBRUSH CreateSolidBrush(COLORREF color) try {
  auto g = Guard();
  auto b = std::make_shared<BrushObject>();
  b->color = color;
  return static_cast<HBRUSH>(Add(b));
} catch (...) {
  return platform::FailedCall(HBRUSH{});
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) try {
  auto g = Guard();
  // Hatch styles outside HS_HORIZONTAL through HS_DIAGCROSS return null.
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  auto b = std::make_shared<BrushObject>();
  b->style = BS_HATCHED;
  b->hatch = hatch;
  b->color = color;
  return static_cast<HBRUSH>(Add(b));
} catch (...) {
  return platform::FailedCall(HBRUSH{});
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) try {
  auto g = Guard();
  auto* source = FindAs<BitmapObject>(bitmap, Kind::Bitmap);
  if (!source) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto b = std::make_shared<BrushObject>();
  b->style = BS_PATTERN;
  // The bitmap's surface is copied. Later drawing into the bitmap, or deleting it, does not change
  // the brush.
  b->pattern = std::make_shared<Surface>(*source->surface);
  return static_cast<HBRUSH>(Add(b));
} catch (...) {
  return platform::FailedCall(HBRUSH{});
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) try {
  if (!brush) return nullptr;
  switch (brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(brush->lbColor);
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
    // For BS_PATTERN, lbHatch carries the bitmap handle.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_NULL: {
      // This branch adds an object directly, so it takes the lock itself. The other branches lock
      // inside the function they call.
      auto g = Guard();
      auto b = std::make_shared<BrushObject>();
      b->style = BS_NULL;
      return static_cast<HBRUSH>(Add(b));
    }
    default: return nullptr;
  }
} catch (...) {
  return platform::FailedCall(HBRUSH{});
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) try {
  auto g = Guard();
  // Zero sizes are accepted; only planes equal to 1 is allowed.
  if (width < 0 || height < 0 || width > 32767 || height > 32767 || planes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<BitmapObject>();
  // Zero sizes still produce a 1x1 bitmap. Every depth other than 1 is stored as 24 bits.
  b->surface = Surface::Make(std::max(width, 1), std::max(height, 1), bitsPerPixel == 1 ? 1 : 24);
  // Bits are ignored when either size is zero.
  if (bits && width > 0 && height > 0) {
    Surface& s = *b->surface;
    const auto* src = static_cast<const BYTE*>(bits);
    if (s.bpp == 1) {
      // Monochrome input is copied byte for byte over the whole surface. The caller's rows must
      // therefore use the same 16-bit-aligned stride as the surface.
      std::memcpy(s.bits.data(), src, s.bits.size());
    } else {
      // Rows of the caller's depth, word-aligned (24 or 32 bits a pixel read).
      const int inBpp = bitsPerPixel == 32 ? 32 : 24;
      // Input rows are word-aligned: three 24-bit pixels take 9 bytes, padded to 10, while three
      // 32-bit pixels take 12.
      const std::size_t inStride = ((static_cast<std::size_t>(width) * inBpp / 8 + 1) / 2) * 2;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const BYTE* p = src + y * inStride + static_cast<std::size_t>(x) * (inBpp / 8);
          // Only the first three bytes of each input pixel are read, so the fourth byte of 32-bit
          // input is ignored.
          s.Set(x, y, p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16));
        }
    }
  }
  return static_cast<HBITMAP>(Add(b));
} catch (...) {
  return platform::FailedCall(HBITMAP{});
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) try {
  auto g = Guard();
  int bpp = 24;
  bool display = true;
  DcObject* d = FindDc(dc);
  // A null DC means a 24-bit display bitmap. A non-null DC must be known.
  if (dc && !d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The DC's current depth is followed. A memory DC still holding the monochrome default bitmap
  // therefore yields monochrome bitmaps.
  if (d && d->target) bpp = d->target->bpp, display = d->target->display;
  HBITMAP bitmap = CreateBitmap(width, height, 1, static_cast<UINT>(bpp), nullptr);
  // Only 24-bit bitmaps compatible with a display surface are marked as display surfaces, so
  // drawing into them snaps colours on a palette display.
  if (auto* b = FindAs<BitmapObject>(bitmap, Kind::Bitmap)) b->surface->display = display && bpp == 24;
  return bitmap;
} catch (...) {
  return platform::FailedCall(HBITMAP{});
}

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) try {
  auto g = Guard();
  auto* b = FindAs<BitmapObject>(bitmap, Kind::Bitmap);
  // Stock bitmaps are refused, which keeps the default bitmap shared by new memory DCs unchanged.
  // The HDC argument is not used.
  if (!b || b->stock) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return PutDibRows(*b->surface, info, bits, start, lines, usage);
} catch (...) {
  return platform::FailedCall(int{});
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT) try {
  auto g = Guard();
  auto* b = FindAs<BitmapObject>(bitmap, Kind::Bitmap);
  if (!b || !info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const Surface& s = *b->surface;
  BITMAPINFOHEADER& h = info->bmiHeader;
  // With no buffer, only the header is filled in and the height returned. A 10-pixel-wide 24-bit
  // bitmap of height 2 reports (271 / 32) * 4 * 2 = 64 bytes.
  if (!bits) {
    h.biWidth = s.width;
    h.biHeight = s.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(s.bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(((s.width * s.bpp + 31) / 32) * 4 * s.height);
    return static_cast<int>(s.height);
  }
  // Pixels are only written out as 24- or 32-bit values; other requested depths return 0.
  if (h.biBitCount != 24 && h.biBitCount != 32) return 0;
  const bool topDown = h.biHeight < 0;
  const LONG height = topDown ? -h.biHeight : h.biHeight;
  const std::size_t stride = ((static_cast<std::size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  int done = 0;
  for (UINT i = 0; i < lines; ++i) {
    const LONG scan = static_cast<LONG>(start + i);
    // Row order follows the caller's header: a positive height means scan 0 is the bitmap's bottom
    // row.
    const LONG y = topDown ? scan : height - 1 - scan;
    // Out-of-range scans are skipped and not counted in the result.
    if (scan >= height || y < 0 || y >= s.height) continue;
    BYTE* row = static_cast<BYTE*>(bits) + stride * i;
    for (LONG x = 0; x < std::min<LONG>(h.biWidth, s.width); ++x) {
      std::uint32_t v = s.Get(x, y);
      // Monochrome pixels come out as black or white.
      if (s.bpp == 1) v = v ? 0xFFFFFF : 0;
      BYTE* p = row + static_cast<std::size_t>(x) * (h.biBitCount / 8);
      p[0] = static_cast<BYTE>(v);
      p[1] = static_cast<BYTE>(v >> 8);
      p[2] = static_cast<BYTE>(v >> 16);
      // The fourth byte of 32-bit output is always 0.
      if (h.biBitCount == 32) p[3] = 0;
    }
    ++done;
  }
  return done;
} catch (...) {
  return platform::FailedCall(int{});
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) try {
  if (!header) return nullptr;
  // The bitmap's depth follows the DC, not the header. Only the absolute height of the header is
  // used.
  const LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, header->biWidth, height);
  // With CBM_INIT, every row is loaded starting at scan 0. The count SetDIBits returns is not
  // checked.
  if (bitmap && (init & CBM_INIT)) SetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits, info, usage);
  return bitmap;
} catch (...) {
  return platform::FailedCall(HBITMAP{});
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  DibReader dib;
  if (!d || !d->target || !dib.Open(info, bits, usage)) return 0;
  const Region clip = EffectiveClip(*d);
  for (DWORD r = 0; r < height; ++r) {
    // r counts rows down from the top of the destination rectangle. srcY is the matching row of
    // the DIB image.
    const LONG srcY = ySrc + static_cast<LONG>(r);  // rows from the DIB's top
    // The image row is converted to storage order. In a bottom-up DIB of height 10, image row 0 is
    // scan 9.
    const LONG scan = dib.topDown ? srcY : dib.height - 1 - srcY;
    // Only scans from startScan to startScan + lines - 1 are present in the buffer. Rows outside
    // that band, or outside the DIB, are skipped.
    if (srcY < 0 || srcY >= dib.height || scan < static_cast<LONG>(startScan) ||
        scan >= static_cast<LONG>(startScan + lines))
      continue;
    for (DWORD c = 0; c < width; ++c) {
      const LONG sx = xSrc + static_cast<LONG>(c);
      if (sx < 0 || sx >= dib.width) continue;
      POINT p = ToSurface(*d, xDest + static_cast<LONG>(c), yDest + static_cast<LONG>(r));
      // Each pixel is tested against the effective clip after ToSurface maps it to surface
      // coordinates.
      if (!clip.Contains(p.x, p.y)) continue;
      // Buffer row scan - startScan holds this scan. Colours are converted straight to surface
      // pixels, without palette snapping.
      COLORREF colour = dib.Pixel(sx, scan - static_cast<LONG>(startScan));
      d->target->Set(p.x, p.y, d->target->bpp == 1 ? RgbToMono(colour) : RgbToPixel(colour));
    }
  }
  // On success, lines is returned whether or not any pixel was drawn.
  return static_cast<int>(lines);
} catch (...) {
  return platform::FailedCall(int{});
}

// ---- Palettes ---------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* palette) try {
  auto g = Guard();
  // Only version 0x300 with at least one entry is accepted. The entries, flags included, are
  // copied.
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<PaletteObject>();
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return static_cast<HPALETTE>(Add(p));
} catch (...) {
  return platform::FailedCall(HPALETTE{});
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  auto* p = FindAs<PaletteObject>(palette, Kind::Palette);
  if (!d || !p) return nullptr;
  // The background flag is stored even when the same palette is selected again.
  d->state.paletteBackground = forceBackground != FALSE;
  HGDIOBJ previous = d->state.palette;
  if (previous != palette) {
    // Counts work as in SelectObject: the new palette is held before the old one is released, and
    // re-selecting the current palette takes no count.
    ++p->selections;
    Unhold(previous);
    d->state.palette = palette;
  }
  return static_cast<HPALETTE>(previous);
} catch (...) {
  return platform::FailedCall(HPALETTE{});
}

UINT RealizePalette(HDC dc) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return GDI_ERROR;
  auto* p = CurrentPalette(*d);
  SystemPalette& system = System();
  const bool displayDc = !d->target || d->target->display;
  // Returns 0 when palette display is off, when the palette is missing or stock, when the target
  // is not a display surface, or when the palette was selected for the background.
  if (!system.on || !p || p->stock || !displayDc || d->state.paletteBackground) return 0;
  // In the foreground, colours the system palette lacks take its free entries.
  UINT changed = 0;
  for (const PALETTEENTRY& e : p->entries) {
    const COLORREF c = RGB(e.peRed, e.peGreen, e.peBlue);
    // An entry already present in the system palette is skipped unless it is flagged PC_RESERVED,
    // which always takes a new slot. A duplicate within the same palette is found once its first
    // copy has been added.
    if (!(e.peFlags & PC_RESERVED) && system.Find(c) >= 0) continue;
    // At most 236 colours fit, in slots 10 through 245. Realised colours stay until
    // SetPaletteDisplay resets them.
    if (system.used >= 236) break;
    system.entries[10 + system.used++] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, e.peFlags};
    ++changed;
  }
  return changed;
} catch (...) {
  return platform::FailedCall(UINT{});
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY out) try {
  auto g = Guard();
  auto* p = FindAs<PaletteObject>(palette, Kind::Palette);
  if (!p) return 0;
  // A null buffer returns the palette's entry count.
  if (!out) return static_cast<UINT>(p->entries.size());
  UINT n = 0;
  // Copies up to count entries, stopping at the end of the palette; a start past the end copies
  // none.
  for (; n < count && start + n < p->entries.size(); ++n) out[n] = p->entries[start + n];
  return n;
} catch (...) {
  return platform::FailedCall(UINT{});
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) try {
  auto g = Guard();
  auto* p = FindAs<PaletteObject>(palette, Kind::Palette);
  // Stock palettes are refused. Entries can be replaced but never appended, so the palette keeps
  // its size.
  if (!p || !entries || p->stock) return 0;
  UINT n = 0;
  for (; n < count && start + n < p->entries.size(); ++n) p->entries[start + n] = entries[n];
  return n;
} catch (...) {
  return platform::FailedCall(UINT{});
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) try {
  auto g = Guard();
  auto* p = FindAs<PaletteObject>(palette, Kind::Palette);
  if (!p || p->entries.empty()) return CLR_INVALID;
  // Returns the index with the smallest squared RGB distance, keeping the first on ties. Against
  // (130,0,0), an entry of (128,0,0) scores 4.
  UINT best = 0;
  long bestDistance = -1;
  for (UINT i = 0; i < p->entries.size(); ++i) {
    const PALETTEENTRY& e = p->entries[i];
    long dr = e.peRed - GetRValue(color), dg = e.peGreen - GetGValue(color), db = e.peBlue - GetBValue(color);
    long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
  }
  return best;
} catch (...) {
  return platform::FailedCall(UINT(0xFFFFFFFF));
}

UINT GetSystemPaletteEntries(HDC, UINT start, UINT count, LPPALETTEENTRY out) try {
  auto g = Guard();
  const SystemPalette& system = System();
  // Returns 0 when palette display is off. A null buffer returns 256, the full size.
  if (!system.on) return 0;
  if (!out) return 256;
  UINT n = 0;
  for (; n < count && start + n < 256; ++n) out[n] = system.entries[start + n];
  return n;
} catch (...) {
  return platform::FailedCall(UINT{});
}

COLORREF GetNearestColor(HDC dc, COLORREF color) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return CLR_INVALID;
  COLORREF c = ResolveColor(*d, color);
  // Monochrome targets answer black or white, according to RgbToMono.
  if (d->target && d->target->bpp == 1) return RgbToMono(c) ? RGB(255, 255, 255) : 0;
  // On a palette display, display targets answer the nearest system-palette colour; other targets
  // answer the resolved colour unchanged.
  if (PaletteDisplay() && (!d->target || d->target->display)) return NearestSystemColor(c);
  return c;
} catch (...) {
  return platform::FailedCall(COLORREF(0xFFFFFFFF));
}

// ---- Region objects ----------------------------------------------------------------------------

namespace {
RegionObject* Rgn(HRGN region) {
  auto* r = FindAs<RegionObject>(region, Kind::Region);
  // Sets ERROR_INVALID_HANDLE when the handle is not a region.
  if (!r) SetLastError(ERROR_INVALID_HANDLE);
  return r;
}
HRGN AddRegion(Region region) {
  auto r = std::make_shared<RegionObject>();
  r->region = std::move(region);
  return static_cast<HRGN>(Add(r));
}
// Swapped corners are put in order: (10,5,2,8) becomes (2,5,10,8).
RECTL Ordered(int l, int t, int r, int b) { return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}; }
}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) try {
  auto g = Guard();
  return AddRegion(Region(Ordered(left, top, right, bottom)));
} catch (...) {
  return platform::FailedCall(HRGN{});
}

HRGN CreateRectRgnIndirect(const RECT* rect) try {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
} catch (...) {
  return platform::FailedCall(HRGN{});
}

HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode) try {
  auto g = Guard();
  // Needs points, counts, a positive polygon count, and ALTERNATE or WINDING.
  if (!points || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::vector<POINT>> figures;
  RECTL bounds{0, 0, 0, 0};
  bool first = true;
  for (int i = 0; i < polygons; ++i) {
    // A negative count fails the whole call with null.
    if (counts[i] < 0) return nullptr;
    std::vector<POINT> figure(points, points + counts[i]);
    points += counts[i];
    for (const POINT& p : figure) {
      // Bounds treat each point as a one-pixel cell, so right and bottom are one past the largest
      // coordinate. The points (0,0), (4,0) and (0,3) give (0,0,5,4).
      if (first) bounds = {p.x, p.y, p.x + 1, p.y + 1}, first = false;
      bounds.left = std::min(bounds.left, p.x), bounds.top = std::min(bounds.top, p.y);
      bounds.right = std::max(bounds.right, p.x + 1), bounds.bottom = std::max(bounds.bottom, p.y + 1);
    }
    // Figures with fewer than three points still move the point cursor forward and widen the
    // bounds, but they are not filled.
    if (figure.size() >= 3) figures.push_back(std::move(figure));
  }
  return AddRegion(FillArea(figures, fillMode == WINDING, bounds));
} catch (...) {
  return platform::FailedCall(HRGN{});
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) try {
  if (Recording() && points && count > 0) Record("CreatePolygonRgn %d %s", fillMode, PointList(points, count).c_str());
  // The single count is passed by address, as a one-element counts array.
  return CreatePolyPolygonRgn(points, &count, 1, fillMode);
} catch (...) {
  return platform::FailedCall(HRGN{});
}

int CombineRgn(HRGN target, HRGN a, HRGN b, int mode) try {
  auto g = Guard();
  RegionObject* t = Rgn(target);
  RegionObject* ra = Rgn(a);
  // RGN_COPY uses only a and never looks up b.
  RegionObject* rb = mode == RGN_COPY ? ra : Rgn(b);
  if (!t || !ra || !rb) return ERROR;
  switch (mode) {
    // Each result is built as a new Region before it is assigned, so target may be the same handle
    // as a or b.
    case RGN_AND: t->region = ra->region.Intersect(rb->region); break;
    case RGN_OR: t->region = ra->region.Union(rb->region); break;
    // XOR is built as (a - b) united with (b - a).
    case RGN_XOR: t->region = ra->region.Subtract(rb->region).Union(rb->region.Subtract(ra->region)); break;
    case RGN_DIFF: t->region = ra->region.Subtract(rb->region); break;
    case RGN_COPY: t->region = ra->region; break;
    default: return ERROR;
  }
  return RegionType(t->region);
} catch (...) {
  return platform::FailedCall(int{});
}

int OffsetRgn(HRGN region, int dx, int dy) try {
  auto g = Guard();
  RegionObject* r = Rgn(region);
  if (!r) return ERROR;
  r->region = r->region.Offset(dx, dy);
  return RegionType(r->region);
} catch (...) {
  return platform::FailedCall(int{});
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) try {
  auto g = Guard();
  RegionObject* r = Rgn(region);
  if (!r) return FALSE;
  r->region = Region(Ordered(left, top, right, bottom));
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL PtInRegion(HRGN region, int x, int y) try {
  auto g = Guard();
  RegionObject* r = Rgn(region);
  // A bad handle gives FALSE, with the last error set by Rgn.
  return r && r->region.Contains(x, y);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL RectInRegion(HRGN region, const RECT* rect) try {
  auto g = Guard();
  RegionObject* r = Rgn(region);
  if (!r || !rect) return FALSE;
  // TRUE when any part of the rectangle overlaps the region; the corners are put in order first.
  return !r->region.Intersect(Region(Ordered(rect->left, rect->top, rect->right, rect->bottom))).IsEmpty();
} catch (...) {
  return platform::FailedCall(FALSE);
}

int GetRgnBox(HRGN region, LPRECT out) try {
  auto g = Guard();
  RegionObject* r = Rgn(region);
  if (!r || !out) return ERROR;
  *out = r->region.Bounds();
  return RegionType(r->region);
} catch (...) {
  return platform::FailedCall(int{});
}

BOOL EqualRgn(HRGN a, HRGN b) try {
  auto g = Guard();
  RegionObject* ra = Rgn(a);
  RegionObject* rb = Rgn(b);
  // Compares the two regions with Region's == operator.
  return ra && rb && ra->region == rb->region;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- Clipping ---------------------------------------------------------------------------------------

int ExtSelectClipRgn(HDC dc, HRGN region, int mode) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return ERROR;
  // A null region is valid only with RGN_COPY. It removes the clip, leaving the whole target, and
  // reports SIMPLEREGION.
  if (!region) {
    if (mode != RGN_COPY) return ERROR;
    Record("SelectClipRgn null");
    d->state.clip.reset();
    return SIMPLEREGION;
  }
  RegionObject* r = Rgn(region);
  if (!r) return ERROR;
  if (Recording()) {
    const RECTL box = r->region.Bounds();
    if (mode == RGN_COPY)
      Record("SelectClipRgn %d %d %d %d", int(box.left), int(box.top), int(box.right), int(box.bottom));
    else
      Record("ExtSelectClipRgn %d %d %d %d mode %d", int(box.left), int(box.top), int(box.right), int(box.bottom), mode);
  }
  // Device coordinates; without a clip region the whole surface counts.
  Region current = d->state.clip ? *d->state.clip
                                 : (d->target ? Region(d->target->Bounds()).Offset(-d->origin.x, -d->origin.y) : Region());
  // The stored clip is a copy, in coordinates relative to the DC origin. With no clip yet, the
  // target bounds shifted into those coordinates stand in, so RGN_DIFF on an unclipped DC carves
  // from the whole surface. The result is the type of the effective clip.
  switch (mode) {
    case RGN_COPY: d->state.clip = r->region; break;
    case RGN_AND: d->state.clip = current.Intersect(r->region); break;
    case RGN_OR: d->state.clip = current.Union(r->region); break;
    case RGN_DIFF: d->state.clip = current.Subtract(r->region); break;
    case RGN_XOR: d->state.clip = current.Subtract(r->region).Union(r->region.Subtract(current)); break;
    default: return ERROR;
  }
  return RegionType(EffectiveClip(*d));
} catch (...) {
  return platform::FailedCall(int{});
}

int SelectClipRgn(HDC dc, HRGN region) { return ExtSelectClipRgn(dc, region, RGN_COPY); }

namespace {
// Combines the clip region with a rectangle in logical coordinates.
int ClipWithRect(HDC dc, int left, int top, int right, int bottom, int mode) {
  // The rectangle is shifted by the viewport origin into the coordinates the clip is kept in. A
  // viewport origin of (10,0) turns (0,0,5,5) into (10,0,15,5).
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return ERROR;
  const POINT o = d->state.viewportOrg;
  HRGN r = CreateRectRgn(left + o.x, top + o.y, right + o.x, bottom + o.y);
  const int type = ExtSelectClipRgn(dc, r, mode);
  // The temporary region can be deleted at once because ExtSelectClipRgn copies its value.
  DeleteObject(r);
  return type;
}
}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) try {
  return ClipWithRect(dc, left, top, right, bottom, RGN_AND);
} catch (...) {
  return platform::FailedCall(int{});
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) try {
  return ClipWithRect(dc, left, top, right, bottom, RGN_DIFF);
} catch (...) {
  return platform::FailedCall(int{});
}

int GetClipBox(HDC dc, LPRECT out) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d || !out) return ERROR;
  Region clip = EffectiveClip(*d);
  RECTL b = clip.Bounds();
  // The clip's bounds are mapped back to logical coordinates by removing both the DC origin and
  // the viewport origin. With both at (10,0), a surface box of (10,0,30,20) reports (-10,0,10,20).
  const LONG dx = d->origin.x + d->state.viewportOrg.x, dy = d->origin.y + d->state.viewportOrg.y;
  *out = clip.IsEmpty() ? RECTL{0, 0, 0, 0} : RECTL{b.left - dx, b.top - dy, b.right - dx, b.bottom - dy};
  return RegionType(clip);
} catch (...) {
  return platform::FailedCall(int{});
}

int GetClipRgn(HDC dc, HRGN out) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  RegionObject* r = Rgn(out);
  if (!d || !r) return -1;
  // Returns 0 when no clip is set, leaving out unchanged, and 1 after copying the clip. Bad
  // handles return -1.
  if (!d->state.clip) return 0;
  r->region = *d->state.clip;
  return 1;
} catch (...) {
  return platform::FailedCall(int{});
}
