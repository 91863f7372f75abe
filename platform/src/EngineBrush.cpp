// Brushes: the host's BrushObject, the BRUSHOBJ services and the brush as a
// pixel source of the raster core.
//
// BRUSHOBJ_pvGetRbrush realises a brush through the driver's DrvRealizeBrush,
// found in the hook table of the device the brush's target surface belongs
// to. The memory the driver takes with BRUSHOBJ_pvAllocRbrush belongs to the
// brush and lives as long as it does.
#include <cstring>
#include <utility>

#include "CallFailure.h"
#include "EngineObjects.h"
#include "EngineRaster.h"
#include "platform/Control.h"

namespace platform::engine {
namespace {

Registry<BrushState>& Brushes() {
  static Registry<BrushState> registry;
  return registry;
}

BrushState* NewBrush() {
  auto* state = new BrushState;
  Brushes().Add(&state->bo, state);
  return state;
}

// Rows of the 8x8 hatch patterns, top row first, leftmost pixel in bit 7.
void HatchRows(ULONG style, std::uint8_t rows[8]) {
  for (int r = 0; r < 8; ++r) {
    std::uint8_t horizontal = r == 0 ? 0xFF : 0x00;
    std::uint8_t vertical = 0x80;
    std::uint8_t forward = static_cast<std::uint8_t>(0x80 >> r);   // top-left to bottom-right
    std::uint8_t backward = static_cast<std::uint8_t>(0x01 << r);  // bottom-left to top-right
    switch (style) {
      case HS_HORIZONTAL:
        rows[r] = horizontal;
        break;
      case HS_VERTICAL:
        rows[r] = vertical;
        break;
      case HS_FDIAGONAL:
        rows[r] = forward;
        break;
      case HS_BDIAGONAL:
        rows[r] = backward;
        break;
      case HS_CROSS:
        rows[r] = horizontal | vertical;
        break;
      default:
        rows[r] = forward | backward;
        break;
    }
  }
}

HDEV DeviceOfSurface(SURFOBJ* pso) {
  if (pso == nullptr) return nullptr;
  if (pso->hdev != nullptr) return pso->hdev;
  SurfaceState* state = FindSurface(pso->hsurf);
  return state ? state->so.hdev : nullptr;
}

LONG Wrap(LONG value, LONG period) {
  LONG m = value % period;
  return m < 0 ? m + period : m;
}

}  // namespace

BrushState* FindBrush(const BRUSHOBJ* pbo) { return Brushes().Find(pbo); }

// ---- Host objects --------------------------------------------------------------------------
BrushObject BrushObject::Solid(ULONG deviceColor) {
  BrushObject object;
  object.m_state = NewBrush();
  object.m_state->kind = BrushKind::Solid;
  object.m_state->color = deviceColor;
  object.m_state->bo.iSolidColor = deviceColor;
  return object;
}

BrushObject BrushObject::Pattern(SURFOBJ* pattern, XLATEOBJ* xlate, SURFOBJ* mask) {
  BrushObject object;
  BrushState* s = object.m_state = NewBrush();
  s->kind = BrushKind::Pattern;
  s->bo.iSolidColor = 0xFFFFFFFF;
  s->pattern = pattern;
  s->xlate = xlate;
  s->mask = mask;
  s->iHatch = HS_DDI_MAX;
  return object;
}

BrushObject BrushObject::Hatch(ULONG style, ULONG foreColor, ULONG backColor) {
  BrushObject object;
  BrushState* s = object.m_state = NewBrush();
  s->kind = BrushKind::Pattern;
  s->bo.iSolidColor = 0xFFFFFFFF;
  s->iHatch = style < HS_DDI_MAX ? style : HS_DIAGCROSS;
  HSURF bitmap = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr));
  if (bitmap != nullptr) {
    s->ownPattern = bitmap;
    s->pattern = EngLockSurface(bitmap);
    std::uint8_t rows[8];
    HatchRows(s->iHatch, rows);
    auto* scan = static_cast<std::uint8_t*>(s->pattern->pvScan0);
    for (int r = 0; r < 8; ++r) scan[r * s->pattern->lDelta] = rows[r];
    s->mask = s->pattern;
  }
  ULONG table[2] = {backColor, foreColor};
  s->ownXlate = XlateObject::Table(table);
  s->xlate = s->ownXlate->Get();
  return object;
}

BrushObject::BrushObject(BrushObject&& other) noexcept : m_state(other.m_state) { other.m_state = nullptr; }

BrushObject& BrushObject::operator=(BrushObject&& other) noexcept {
  std::swap(m_state, other.m_state);
  return *this;
}

BrushObject::~BrushObject() {
  if (m_state == nullptr) return;
  Brushes().Remove(&m_state->bo);
  if (m_state->ownPattern != nullptr) {
    EngUnlockSurface(m_state->pattern);
    EngDeleteSurface(m_state->ownPattern);
  }
  delete m_state;
}

void BrushObject::SetTarget(SURFOBJ* target) { m_state->target = target; }

BRUSHOBJ* BrushObject::Get() const { return m_state ? &m_state->bo : nullptr; }

int BrushObject::RealizeCalls() const { return m_state->realizeCalls; }

// ---- Pixel source ------------------------------------------------------------------------------
bool BrushSource::Load(BRUSHOBJ* pbo, int bpp) {
  if (pbo == nullptr) return false;
  // The solid colour is read afresh on every call: drivers may rewrite it.
  if (pbo->iSolidColor != 0xFFFFFFFF) {
    m_solid = true;
    m_value = pbo->iSolidColor & PixelMask(bpp);
    return true;
  }
  BrushState* state = FindBrush(pbo);
  Bitmap pattern;
  if (state == nullptr || state->kind != BrushKind::Pattern || !BitmapOf(state->pattern, pattern)) return false;
  m_solid = false;
  m_width = pattern.width;
  m_height = pattern.height;
  m_pattern.resize(static_cast<std::size_t>(m_width) * m_height);
  Translator xlate(state->xlate);
  for (LONG y = 0; y < m_height; ++y) {
    std::uint32_t* row = m_pattern.data() + static_cast<std::size_t>(y) * m_width;
    ReadPixels(pattern, 0, y, static_cast<std::size_t>(m_width), row);
    xlate.Apply(row, static_cast<std::size_t>(m_width));
    for (LONG x = 0; x < m_width; ++x) row[x] &= PixelMask(bpp);
  }
  Bitmap mask;
  m_mask.clear();
  if (state->mask != nullptr && BitmapOf(state->mask, mask) && mask.bpp == 1) {
    m_mask.resize(m_pattern.size());
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(mask.width));
    for (LONG y = 0; y < m_height; ++y) {
      ReadPixels(mask, 0, y % mask.height, bits.size(), bits.data());
      for (LONG x = 0; x < m_width; ++x)
        m_mask[static_cast<std::size_t>(y) * m_width + x] = static_cast<std::uint8_t>(bits[x % mask.width]);
    }
  }
  return true;
}

void BrushSource::Row(LONG x, LONG y, std::size_t count, POINTL org, std::uint32_t* out) const {
  if (m_solid) {
    for (std::size_t i = 0; i < count; ++i) out[i] = m_value;
    return;
  }
  const std::uint32_t* row = m_pattern.data() + static_cast<std::size_t>(Wrap(y - org.y, m_height)) * m_width;
  LONG px = Wrap(x - org.x, m_width);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = row[px];
    if (++px == m_width) px = 0;
  }
}

void BrushSource::MaskRow(LONG x, LONG y, std::size_t count, POINTL org, std::uint32_t* out) const {
  const std::uint8_t* row = m_mask.data() + static_cast<std::size_t>(Wrap(y - org.y, m_height)) * m_width;
  LONG px = Wrap(x - org.x, m_width);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = row[px];
    if (++px == m_width) px = 0;
  }
}

}  // namespace platform::engine

using namespace platform::engine;

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) try {
  BrushState* state = FindBrush(pbo);
  if (state == nullptr || platform::TakeFault("BRUSHOBJ_pvAllocRbrush") != 0) return nullptr;
  std::unique_ptr<std::uint8_t, FreeDeleter> block(static_cast<std::uint8_t*>(std::calloc(cj ? cj : 1, 1)));
  if (block == nullptr) return nullptr;
  state->realizations.push_back(std::move(block));  // a list that cannot grow frees the block
  pbo->pvRbrush = state->realizations.back().get();
  return pbo->pvRbrush;
} catch (...) {
  return platform::FailedCall(PVOID{});
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) try {
  if (pbo == nullptr) return nullptr;
  if (pbo->pvRbrush != nullptr) return pbo->pvRbrush;
  BrushState* state = FindBrush(pbo);
  // A realisation asking for itself gets nothing rather than a second call.
  if (state == nullptr || state->realizing || state->target == nullptr) return nullptr;
  DeviceState device;
  if (!FindDevice(DeviceOfSurface(state->target), device)) return nullptr;
  auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(device.hooks[INDEX_DrvRealizeBrush]);
  if (realize == nullptr) return nullptr;
  ULONG iHatch = state->kind == BrushKind::Solid ? (RB_DITHERCOLOR | (state->color & 0x00FFFFFF)) : state->iHatch;
  state->realizing = true;
  ++state->realizeCalls;
  BOOL ok = realize(pbo, state->target, state->pattern, state->mask, state->xlate, iHatch);
  state->realizing = false;
  if (!ok) pbo->pvRbrush = nullptr;
  return pbo->pvRbrush;
} catch (...) {
  return platform::FailedCall(PVOID{});
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) try {
  if (pbo == nullptr) return 0xFFFFFFFF;
  BrushState* state = FindBrush(pbo);
  if (state != nullptr && state->kind == BrushKind::Solid) return state->color & 0x00FFFFFF;
  return pbo->iSolidColor;
} catch (...) {
  return platform::FailedCall(ULONG{});
}
