// Engine objects behind the DDI records (internal). The services receive
// bare record pointers, and a driver may hand in copies it made itself
// (SURFOBJ copies above all), so each kind of object is found through a
// registry that maps the record's address to its state; a record that is not
// registered is read only through its public fields.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/EngineHost.h"
#include "platform/WinDdi.h"

namespace platform::engine {

template <class State>
class Registry {
 public:
  void Add(const void* key, State* state) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_map[key] = state;
  }
  void Remove(const void* key) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_map.erase(key);
  }
  State* Find(const void* key) const {
    if (key == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : it->second;
  }
  std::size_t Size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_map.size();
  }

 private:
  mutable std::mutex m_lock;
  std::unordered_map<const void*, State*> m_map;
};

// ---- Surfaces ----------------------------------------------------------------------
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

struct SurfaceState {
  SURFOBJ so{};
  std::unique_ptr<std::uint8_t, FreeDeleter> bits;  // engine-allocated bits
  FLONG hooks = 0;
  bool banding = false;
  int locks = 0;
  bool deleted = false;  // freed at the last unlock
};

// The live surface of a handle (null for unknown or deleted ones). The
// pointer stays valid until the surface is deleted and unlocked.
SurfaceState* FindSurface(HSURF hsurf);

// ---- Devices ----------------------------------------------------------------------
constexpr ULONG kHookSlots = 128;

struct DeviceState {
  std::array<PFN, kHookSlots> hooks{};
  DHPDEV pdev = nullptr;
  LONG styleX = 1;
  LONG styleY = 1;
  LONG styleDen = 1;
};

// A copy of the device's state; false for an unknown handle.
bool FindDevice(HDEV hdev, DeviceState& out);

// ---- Palettes ------------------------------------------------------------------------
// How pixel values of one palette read as colours. Colours are 0x00BBGGRR.
struct PaletteData {
  ULONG mode = PAL_RGB;
  std::vector<ULONG> colors;     // PAL_INDEXED
  std::array<ULONG, 3> masks{};  // PAL_BITFIELDS: red, green, blue
  std::array<int, 3> shifts{};
  std::array<int, 3> widths{};

  // Builds the derived fields; false for an unusable mode or mask.
  bool Prepare();
  ULONG ToRgb(ULONG value) const;
  // The value of the colour; the nearest entry (lowest index on ties) for
  // an indexed palette.
  ULONG FromRgb(ULONG rgb) const;
  bool SameAs(const PaletteData& other) const;
  // The red, green and blue masks of a bit-field, RGB or BGR palette.
  bool BitFields(ULONG out[3]) const;
};

// A copy of the palette's data; false for an unknown handle.
bool FindPalette(HPALETTE hpal, PaletteData& out);

// ---- Colour translation --------------------------------------------------------------
enum class XlateKind { Trivial, Table, Palettes };

struct XlateState {
  XLATEOBJ xo{};
  XlateKind kind = XlateKind::Trivial;
  std::vector<ULONG> table;
  bool hasPalettes = false;
  PaletteData source;
  PaletteData destination;
};
XlateState* FindXlate(const XLATEOBJ* pxlo);

// ---- Clip objects ----------------------------------------------------------------------
struct ClipState {
  CLIPOBJ co{};
  Region region;                 // DC_COMPLEX and DC_RECT
  std::vector<RECTL> enumRects;  // the enumeration in progress
  std::size_t enumNext = 0;
  bool enumStarted = false;
};
ClipState* FindClip(const CLIPOBJ* pco);
// A registered clip object over the region (DC_RECT or DC_COMPLEX); the
// caller deletes it with DeleteClipState.
ClipState* NewClipState(const Region& region);
ClipState* NewTrivialClipState(const RECTL& bounds);
void DeleteClipState(ClipState* state);

// ---- Brushes ---------------------------------------------------------------------------
enum class BrushKind { Solid, Pattern };

struct BrushState {
  BRUSHOBJ bo{};
  BrushKind kind = BrushKind::Solid;
  ULONG color = 0;  // solid colour
  SURFOBJ* pattern = nullptr;
  XLATEOBJ* xlate = nullptr;
  SURFOBJ* mask = nullptr;
  ULONG iHatch = HS_DDI_MAX;
  SURFOBJ* target = nullptr;
  std::vector<std::unique_ptr<std::uint8_t, FreeDeleter>> realizations;  // BRUSHOBJ_pvAllocRbrush
  HSURF ownPattern = nullptr;                                            // hatch bitmaps made by the engine
  std::optional<XlateObject> ownXlate;
  int realizeCalls = 0;
  bool realizing = false;
};
BrushState* FindBrush(const BRUSHOBJ* pbo);

}  // namespace platform::engine
