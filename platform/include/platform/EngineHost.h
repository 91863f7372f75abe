// The GDI side of the display-driver engine: what a host tool and the tests
// use to play GDI toward a graphics DLL. It registers the driver's hook table
// as a device, builds the engine objects GDI hands to the hooks (clip
// regions, colour translations, brushes, paths, strings with a built-in
// bitmap font) and controls the engine (abort, call log). Driver code never
// uses this header; it sees only the DDI objects through WinDdi.h.
//
// The objects below own their DDI records; a record stays valid while its
// object lives. None of them is thread-safe; GDI serialises the calls of one
// device the same way.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinDdi.h"

namespace platform::engine {

// ---- Regions --------------------------------------------------------------------
// A set of pixels kept as y-x banded rectangles: bands top to bottom, each
// band one run of rows whose rectangles run left to right without touching;
// two neighbouring bands never hold the same rectangles.
class Region {
 public:
  Region() = default;
  explicit Region(const RECTL& rect);
  // The union of any rectangles (overlapping or empty ones are fine).
  static Region FromRects(std::span<const RECTL> rects);

  bool IsEmpty() const { return m_rects.empty(); }
  // The smallest rectangle holding the region ({0,0,0,0} when empty).
  RECTL Bounds() const;
  // The banded rectangles, top-down, left to right in each band.
  const std::vector<RECTL>& Rects() const { return m_rects; }
  bool Contains(LONG x, LONG y) const;

  Region Union(const Region& other) const;
  Region Intersect(const Region& other) const;
  Region Subtract(const Region& other) const;
  Region Offset(LONG dx, LONG dy) const;
  bool operator==(const Region& other) const;

 private:
  friend struct RegionAccess;
  std::vector<RECTL> m_rects;
};

// ---- Devices ----------------------------------------------------------------------
struct DeviceState;

// The engine's side of a driver's PDEV: the hook table of DrvEnableDriver and
// the driver's PDEV handle. Its handle is the HDEV given to DrvEnablePDEV and
// DrvCompletePDEV; surfaces associated with it break engine calls down into
// its hooks.
class Device {
 public:
  explicit Device(const DRVENABLEDATA& driver);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  HDEV Handle() const { return m_handle; }
  void SetPdev(DHPDEV dhpdev);
  DHPDEV Pdev() const;
  // The style advance of cosmetic lines, from GDIINFO (xStyleStep,
  // yStyleStep, denStyleStep); 1, 1, 1 until set.
  void SetStyleSteps(LONG x, LONG y, LONG den);
  // The driver's function for a DDI index, or null.
  PFN Hook(ULONG index) const;

 private:
  HDEV m_handle = nullptr;
};

// ---- Clip objects ------------------------------------------------------------------
struct ClipState;

class ClipObject {
 public:
  // DC_TRIVIAL: nothing is clipped; rclBounds reports `bounds` (the extent of
  // the drawing), as drivers read it even then.
  static ClipObject Trivial(const RECTL& bounds);
  // DC_RECT for one rectangle, DC_COMPLEX otherwise (an empty region is
  // DC_COMPLEX with no rectangles).
  explicit ClipObject(const Region& region);
  ClipObject(ClipObject&& other) noexcept;
  ClipObject& operator=(ClipObject&& other) noexcept;
  ~ClipObject();

  CLIPOBJ* Get() const;
  const Region& GetRegion() const;

 private:
  ClipObject() = default;
  ClipState* m_state = nullptr;
};

// ---- Colour translation ------------------------------------------------------------
struct XlateState;

class XlateObject {
 public:
  // XO_TRIVIAL, unique id 1: every colour maps to itself.
  static XlateObject Trivial();
  // XO_TABLE: index i maps to table[i].
  static XlateObject Table(std::span<const ULONG> table);
  // From the source palette to the destination palette: trivial when both
  // read colours alike, a table when the source is indexed, otherwise
  // translated colour by colour (the palettes are copied).
  XlateObject(HPALETTE source, HPALETTE destination);
  XlateObject(XlateObject&& other) noexcept;
  XlateObject& operator=(XlateObject&& other) noexcept;
  ~XlateObject();

  XLATEOBJ* Get() const;

 private:
  XlateObject() = default;
  XlateState* m_state = nullptr;
};

// ---- Brushes ---------------------------------------------------------------------------
struct BrushState;

class BrushObject {
 public:
  // A solid device colour (0x00BBGGRR). Realised with iHatch
  // RB_DITHERCOLOR | colour and no pattern.
  static BrushObject Solid(ULONG deviceColor);
  // A pattern brush (iSolidColor 0xFFFFFFFF): the pattern bitmap, its
  // translation into device colours and an optional 1-bpp mask of the same
  // size stay owned by the caller. Realised with iHatch HS_DDI_MAX.
  static BrushObject Pattern(SURFOBJ* pattern, XLATEOBJ* xlate, SURFOBJ* mask = nullptr);
  // An 8x8 hatch brush (HS_HORIZONTAL .. HS_DIAGCROSS): a 1-bpp pattern whose
  // set bits are the hatch lines, a two-entry table {back, fore} and the
  // same bits as its mask.
  static BrushObject Hatch(ULONG style, ULONG foreColor, ULONG backColor);
  BrushObject(BrushObject&& other) noexcept;
  BrushObject& operator=(BrushObject&& other) noexcept;
  ~BrushObject();

  // The surface BRUSHOBJ_pvGetRbrush realises the brush for.
  void SetTarget(SURFOBJ* target);
  BRUSHOBJ* Get() const;
  // Calls of the driver's DrvRealizeBrush so far.
  int RealizeCalls() const;

 private:
  BrushObject() = default;
  BrushState* m_state = nullptr;
};

// ---- Paths -------------------------------------------------------------------------------
struct PathState;

// Figures of lines and Béziers in 28.4 device coordinates.
class PathObject {
 public:
  PathObject();
  PathObject(PathObject&& other) noexcept;
  PathObject& operator=(PathObject&& other) noexcept;
  ~PathObject();

  void MoveTo(POINTFIX point);
  void LineTo(POINTFIX point);
  void BezierTo(POINTFIX control1, POINTFIX control2, POINTFIX end);
  // Closes the open figure (PD_CLOSEFIGURE on its last record).
  void CloseFigure();
  // A closed figure around the pixels of a rectangle (right and bottom
  // exclusive), or through pixel centres.
  void AddRectangle(const RECTL& rect);
  void AddPolygon(std::span<const POINTL> pixels);
  // Turns every Bézier into lines, as GDI does for a driver without
  // GCAPS_BEZIERS.
  void Flatten();

  PATHOBJ* Get() const;

 private:
  PathState* m_state = nullptr;
};

// ---- Fonts and strings ----------------------------------------------------------------------
struct FontState;
struct StringState;

// A font realised for the device. The engine's built-in bitmap font has 5x9
// glyphs (7 rows above the baseline, 2 below) in a 6-pixel cell for the
// printable ASCII characters, each pixel drawn as scale x scale device
// pixels; its glyph handles are the characters. An outline font comes from a
// font file read with FreeType at a size in pixels per em, rendered without
// anti-aliasing; its glyph handles are the face's glyph indices (0 is the
// face's missing-glyph shape), and its metrics are whole pixels as GDI gives
// them for a device font realisation.
class FontObject {
 public:
  explicit FontObject(int scale = 1);
  // Invalid (Get() null) when the file cannot be read as a scalable face or
  // emPixels lies outside 1..2048.
  static FontObject FromFile(const std::string& path, int emPixels);
  FontObject(FontObject&& other) noexcept;
  FontObject& operator=(FontObject&& other) noexcept;
  ~FontObject();

  FONTOBJ* Get() const;
  bool IsOutline() const;
  // Every glyph advances by Advance().
  bool IsFixedPitch() const;
  LONG Advance() const;  // the built-in font's cell; an outline font's average advance
  LONG Ascent() const;   // rows above the baseline
  LONG Descent() const;  // rows below it
  // The glyph handle of a character: the built-in font gives '?' for a
  // character it lacks, an outline face its missing glyph (0).
  HGLYPH GlyphOf(char32_t c) const;
  // Pixels from a glyph's origin to the next one's.
  LONG AdvanceOf(HGLYPH hg) const;

 private:
  FontObject(std::nullptr_t) {}
  FontState* m_state = nullptr;
};

struct StringOptions {
  bool enumerateOnly = false;  // pgp null: the glyphs come only from STROBJ_bEnum
  ULONG batch = 0;             // glyphs per STROBJ_bEnum batch; 0: all at once
  bool fixedPitch = false;     // built-in font: ulCharInc set to its advance
};

class StringObject {
 public:
  // The characters of `text` (UTF-16; a surrogate pair is one character)
  // from the baseline point `origin`, each advancing by its glyph's
  // advance. flAccel is SO_HORIZONTAL, with SO_FLAG_DEFAULT_PLACEMENT for an
  // outline font; ulCharInc is the advance for a fixed-pitch outline font
  // (and for the built-in one with options.fixedPitch), else 0. rclBkGround
  // holds the cell box (from the origin to the last advance, ascent to
  // descent) and every glyph's bitmap. The font must outlive the string: the
  // glyph positions point at its bitmaps.
  StringObject(const FontObject& font, std::u16string_view text, POINTL origin, const StringOptions& options = {});
  StringObject(StringObject&& other) noexcept;
  StringObject& operator=(StringObject&& other) noexcept;
  ~StringObject();

  STROBJ* Get() const;

 private:
  StringState* m_state = nullptr;
};

// ---- Raster operations -----------------------------------------------------------------------
// R2_* code (1..16) to the ROP3 that applies it to the brush pattern.
BYTE Rop2ToRop3(ULONG rop2);
// The ROP4 of a MIX: the foreground ROP2 (low byte) in the low byte, the
// background ROP2 in the high byte.
ROP4 MixToRop4(MIX mix);

// ---- Control ------------------------------------------------------------------------------------
// EngCheckAbort answers TRUE from the nth call from now on (1 = the next);
// 0 switches that off.
void SetAbortAfterChecks(long n);
// The order CD_ANY enumerations of complex clips take (CD_RIGHTDOWN,
// CD_LEFTDOWN, CD_RIGHTUP or CD_LEFTUP; CD_RIGHTDOWN until set), so that
// tests can walk a clip in each order a real engine may choose.
void SetClipAnyOrder(ULONG direction);
// Calls of EngCheckAbort since the last SetAbortAfterChecks.
long AbortCheckCount();

// One engine drawing call as the call log records it.
struct EngineCall {
  std::string function;  // "EngBitBlt", ...
  SURFOBJ* target = nullptr;
  SURFOBJ* source = nullptr;
  ULONG rop4 = 0;  // the ROP4; the MIX for paths, paint and text; the colour of an erase
  RECTL rect{};    // the target rectangle when the call has one
};
// Starts recording the engine's drawing calls; with drawNothing they only
// report TRUE and draw nothing (a routing test needs no pixels).
void StartCallLog(bool drawNothing = false);
// Stops recording and returns the calls recorded.
std::vector<EngineCall> TakeCallLog();

// Engine state, for tests and the host.
bool IsBandingSurface(HSURF hsurf);
FLONG SurfaceHooks(HSURF hsurf);
std::size_t LiveSurfaceCount();
std::size_t LivePaletteCount();

}  // namespace platform::engine
