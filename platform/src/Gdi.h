// The GDI client's objects (internal): the handle table, surfaces, device
// contexts and the pixel routines every drawing call ends in.
//
// A surface is a 1-bpp or 24-bpp pixel array. Pixel values: 24 bpp
// 0x00RRGGBB (bytes B, G, R in memory), 1 bpp 0 or 1 (1 is white). A DC
// draws on a surface through an origin (its device point (0, 0) on the
// surface) and a clip kept in surface coordinates. All GDI calls hold one
// process-wide recursive lock; they never call back into other code.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Glyphs.h"
#include "platform/EngineHost.h"
#include "platform/WinGdi.h"

namespace platform::gdi {

using engine::Region;

struct Surface {
  int width = 0;
  int height = 0;
  int bpp = 24;     // 1 or 24
  bool display = false;  // a window's surface or a bitmap compatible with the display
  int stride = 0;   // bytes per row: even for 1 bpp (a DDB's word alignment), width * 3 rounded to 4 for 24
  std::vector<std::uint8_t> bits;

  static std::shared_ptr<Surface> Make(int width, int height, int bpp);
  std::uint32_t Get(int x, int y) const {
    const std::uint8_t* row = bits.data() + static_cast<std::ptrdiff_t>(y) * stride;
    if (bpp == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    const std::uint8_t* p = row + x * 3;
    return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
  }
  void Set(int x, int y, std::uint32_t v) {
    std::uint8_t* row = bits.data() + static_cast<std::ptrdiff_t>(y) * stride;
    if (bpp == 1) {
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<std::uint8_t>((v & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      return;
    }
    std::uint8_t* p = row + x * 3;
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
  }
  RECTL Bounds() const { return {0, 0, width, height}; }
};

// COLORREF <-> 24-bpp pixel value.
inline std::uint32_t RgbToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF PixelToRgb(std::uint32_t v) { return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF); }
// The nearer of black (0) and white (1).
inline std::uint32_t RgbToMono(COLORREF c) {
  const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  const int toBlack = r * r + g * g + b * b;
  const int toWhite = (255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b);
  return toWhite < toBlack ? 1u : 0u;
}

// dst bits from the ROP3 truth table over pattern, source and destination bits.
inline std::uint32_t Rop3(std::uint8_t rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  switch (rop) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x55: return ~d;
    case 0xBB: return d | ~s;
    case 0x5A: return p ^ d;
    case 0xA0: return p & d;
    default: break;
  }
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((rop >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}

enum class Kind { Pen, Brush, Bitmap, Font, Region, Palette, Dc };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
  int selections = 0;  // DCs that hold it selected
};

struct PenObject : Object {
  PenObject() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct BrushObject : Object {
  BrushObject() : Object(Kind::Brush) {}
  int style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  std::shared_ptr<Surface> pattern;  // a copy of the bitmap (BS_PATTERN)
};

struct BitmapObject : Object {
  BitmapObject() : Object(Kind::Bitmap) {}
  std::shared_ptr<Surface> surface;
};

struct FontObject : Object {
  FontObject() : Object(Kind::Font) {}
  LOGFONTW log{};
  std::shared_ptr<glyphs::SizedFont> sized;
  int emPixels = 13;
};

struct RegionObject : Object {
  RegionObject() : Object(Kind::Region) {}
  Region region;
};

struct PaletteObject : Object {
  PaletteObject() : Object(Kind::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct PathFigure {
  std::vector<POINTFIX> points;
  bool closed = false;
};

struct DcState {
  HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr, bitmap = nullptr, palette = nullptr;
  bool paletteBackground = false;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int polyFill = ALTERNATE;
  int stretchMode = BLACKONWHITE;
  UINT textAlign = TA_LEFT | TA_TOP;
  POINT brushOrg{0, 0};
  POINT viewportOrg{0, 0};
  POINT position{0, 0};
  std::optional<Region> clip;  // device coordinates
};

struct DcObject : Object {
  DcObject() : Object(Kind::Dc) {}
  bool memory = false;
  HWND window = nullptr;
  std::shared_ptr<Surface> target;  // the selected bitmap's surface for a memory DC
  POINT origin{0, 0};               // device (0, 0) on the surface
  std::optional<Region> baseClip;   // surface coordinates; none: the whole surface
  DcState state;
  std::vector<DcState> saved;
  bool inPath = false;
  bool pathDone = false;
  std::vector<PathFigure> path;
};

std::recursive_mutex& Lock();
// The live object of a handle, of a kind (null when it is not one).
std::shared_ptr<Object> Find(HGDIOBJ handle);
template <class T>
T* FindAs(HGDIOBJ handle, Kind kind) {
  auto o = Find(handle);
  return o && o->kind == kind ? static_cast<T*>(o.get()) : nullptr;
}
HGDIOBJ AddObject(std::shared_ptr<Object> object);
DcObject* FindDc(HDC dc);

// Window DCs (the window layer makes them): draw on `surface` with device
// (0, 0) at `origin`, clipped to `clip` (surface coordinates).
HDC CreateSurfaceDc(std::shared_ptr<Surface> surface, POINT origin, const Region& clip, HWND window);
// Frees a DC made by CreateSurfaceDc (ReleaseDC, EndPaint).
void DeleteSurfaceDc(HDC dc);

// The effective clip of a DC in surface coordinates.
Region EffectiveClip(const DcObject& dc);
// Logical to surface coordinates.
inline POINT ToSurface(const DcObject& dc, LONG x, LONG y) {
  return {x + dc.state.viewportOrg.x + dc.origin.x, y + dc.state.viewportOrg.y + dc.origin.y};
}
// A colour as a pixel value of the DC's surface (PALETTEINDEX through the
// selected palette; monochrome surfaces take the nearer of black and white).
std::uint32_t PixelOf(const DcObject& dc, COLORREF color);
COLORREF ResolveColor(const DcObject& dc, COLORREF color);

// Paints the pixels of `area` (surface coordinates, clipped here) with the
// brush through the binary raster operation.
void PaintWithBrush(DcObject& dc, const Region& area, const BrushObject& brush, int rop2);
// Paints `area` with one colour through the binary raster operation.
void PaintWithColor(DcObject& dc, const Region& area, COLORREF color, int rop2);
// The pixels a pen draws along a polyline (surface coordinates): `on` the
// pen's own, `gaps` the gaps of a styled pen.
void PenPixels(const PenObject& pen, const std::vector<POINT>& points, bool closed, Region& on, Region& gaps);
// Draws a pen along polylines of surface points.
void StrokeLines(DcObject& dc, const std::vector<std::vector<POINT>>& lines, bool closed);
// The region inside closed figures of surface points.
Region FillArea(const std::vector<std::vector<POINT>>& figures, bool winding, const RECTL& bounds);

// Objects a DC holds (default objects when none was selected).
PenObject* CurrentPen(DcObject& dc);
BrushObject* CurrentBrush(DcObject& dc);
FontObject* CurrentFont(DcObject& dc);
PaletteObject* CurrentPalette(DcObject& dc);

// The font a LOGFONTW asks for.
std::shared_ptr<glyphs::SizedFont> OpenLogFont(const LOGFONTW& log, int& emPixels);

// The display's palette mode (platform::SetPaletteDisplay): the system
// palette a palette display shows, and the nearest colour on it.
bool PaletteDisplay();
COLORREF NearestSystemColor(COLORREF color);

// Number of live objects that are not stock objects (leak checks).
std::size_t LiveObjectCount();

// The call record (platform::RecordGdiCalls): one printf-formatted line per
// call while it is on.
bool Recording();
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "(x,y) (x,y) ..."
std::string PointList(const POINT* points, int count);

}  // namespace platform::gdi
