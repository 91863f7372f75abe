// Colour translation objects: XLATEOBJ services, the host's XlateObject and
// the run translator of the raster core.
//
// Three forms exist. Trivial objects (XO_TRIVIAL, unique id 1) map every
// value to itself; table objects (XO_TABLE) map an index through pulXlate;
// palette objects read a value as a colour through the source palette and
// write it through the destination palette (nearest entry for an indexed
// destination). A translation from an indexed palette is always a table.
#include <atomic>
#include <utility>

#include "CallFailure.h"
#include "EngineObjects.h"
#include "EngineRaster.h"

namespace platform::engine {
namespace {

Registry<XlateState>& Xlates() {
  static Registry<XlateState> registry;
  return registry;
}

std::atomic<ULONG> g_nextUniq{2};

XlateState* NewXlate() {
  auto* state = new XlateState;
  Xlates().Add(&state->xo, state);
  return state;
}

void Finish(XlateState* state) {
  XLATEOBJ& xo = state->xo;
  switch (state->kind) {
    case XlateKind::Trivial:
      xo.iUniq = 1;
      xo.flXlate = XO_TRIVIAL;
      break;
    case XlateKind::Table:
      xo.iUniq = g_nextUniq++;
      xo.flXlate = XO_TABLE;
      xo.cEntries = static_cast<ULONG>(state->table.size());
      xo.pulXlate = state->table.data();
      break;
    case XlateKind::Palettes:
      xo.iUniq = g_nextUniq++;
      xo.flXlate = 0;
      break;
  }
  if (state->hasPalettes) {
    xo.iSrcType = static_cast<USHORT>(state->source.mode);
    xo.iDstType = static_cast<USHORT>(state->destination.mode);
  }
}

ULONG Translate(const XlateState& state, ULONG value) {
  switch (state.kind) {
    case XlateKind::Trivial:
      return value;
    case XlateKind::Table:
      return value < state.table.size() ? state.table[value] : 0;
    case XlateKind::Palettes:
      return state.destination.FromRgb(state.source.ToRgb(value));
  }
  return value;
}

}  // namespace

XlateState* FindXlate(const XLATEOBJ* pxlo) { return Xlates().Find(pxlo); }

// ---- Host objects -----------------------------------------------------------------------
XlateObject XlateObject::Trivial() {
  XlateObject object;
  object.m_state = NewXlate();
  Finish(object.m_state);
  return object;
}

XlateObject XlateObject::Table(std::span<const ULONG> table) {
  XlateObject object;
  object.m_state = NewXlate();
  object.m_state->kind = XlateKind::Table;
  object.m_state->table.assign(table.begin(), table.end());
  Finish(object.m_state);
  return object;
}

XlateObject::XlateObject(HPALETTE source, HPALETTE destination) {
  m_state = NewXlate();
  XlateState& s = *m_state;
  if (FindPalette(source, s.source) && FindPalette(destination, s.destination)) {
    s.hasPalettes = true;
    if (s.source.SameAs(s.destination)) {
      s.kind = XlateKind::Trivial;
    } else if (s.source.mode == PAL_INDEXED) {
      s.kind = XlateKind::Table;
      for (ULONG c : s.source.colors) s.table.push_back(s.destination.FromRgb(c));
    } else {
      s.kind = XlateKind::Palettes;
    }
  }
  Finish(m_state);
}

XlateObject::XlateObject(XlateObject&& other) noexcept : m_state(other.m_state) { other.m_state = nullptr; }

XlateObject& XlateObject::operator=(XlateObject&& other) noexcept {
  std::swap(m_state, other.m_state);
  return *this;
}

XlateObject::~XlateObject() {
  if (m_state == nullptr) return;
  Xlates().Remove(&m_state->xo);
  delete m_state;
  m_state = nullptr;
}

XLATEOBJ* XlateObject::Get() const { return m_state ? &m_state->xo : nullptr; }

// ---- Run translator ----------------------------------------------------------------------
Translator::Translator(XLATEOBJ* pxlo) {
  if (pxlo == nullptr) return;
  if (XlateState* state = FindXlate(pxlo)) {
    switch (state->kind) {
      case XlateKind::Trivial:
        return;
      case XlateKind::Table:
        m_kind = Kind::Table;
        m_table = state->table.data();
        m_count = static_cast<ULONG>(state->table.size());
        return;
      case XlateKind::Palettes: {
        m_kind = Kind::Palettes;
        m_source = &state->source;
        m_destination = &state->destination;
        // DIB rows (blue first) into device colours (red first) and back.
        ULONG from = m_source->mode, to = m_destination->mode;
        if ((from == PAL_BGR && to == PAL_RGB) || (from == PAL_RGB && to == PAL_BGR)) m_kind = Kind::SwapRedBlue;
        return;
      }
    }
  }
  // A record the engine did not make: its public fields decide.
  if (pxlo->flXlate & XO_TRIVIAL) return;
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate != nullptr) {
    m_kind = Kind::Table;
    m_table = pxlo->pulXlate;
    m_count = pxlo->cEntries;
    return;
  }
  m_kind = Kind::Foreign;
  m_foreign = pxlo;
}

std::uint32_t Translator::One(std::uint32_t value) const {
  switch (m_kind) {
    case Kind::Identity:
      return value;
    case Kind::Table:
      return value < m_count ? m_table[value] : 0;
    case Kind::SwapRedBlue:
      return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
    case Kind::Palettes: {
      ULONG rgb = m_source->ToRgb(value);
      if (m_destination->mode != PAL_INDEXED) return m_destination->FromRgb(rgb);
      // The nearest-colour search is slow; remember recent answers.
      std::size_t slot = (rgb * 2654435761u) >> 24;
      if (m_cacheUsed[slot] && m_cacheKey[slot] == rgb) return m_cacheValue[slot];
      std::uint32_t result = m_destination->FromRgb(rgb);
      m_cacheUsed[slot] = true;
      m_cacheKey[slot] = rgb;
      m_cacheValue[slot] = result;
      return result;
    }
    case Kind::Foreign:
      return XLATEOBJ_iXlate(m_foreign, value);
  }
  return value;
}

void Translator::Apply(std::uint32_t* values, std::size_t count) const {
  switch (m_kind) {
    case Kind::Identity:
      return;
    case Kind::Table:
      for (std::size_t i = 0; i < count; ++i) values[i] = values[i] < m_count ? m_table[values[i]] : 0;
      return;
    case Kind::SwapRedBlue:
      for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v = values[i];
        values[i] = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
      }
      return;
    default:
      for (std::size_t i = 0; i < count; ++i) values[i] = One(values[i]);
      return;
  }
}

}  // namespace platform::engine

using namespace platform::engine;

ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) try {
  if (pxlo == nullptr) return iColor;
  if (XlateState* state = FindXlate(pxlo)) return Translate(*state, iColor);
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate != nullptr)
    return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
  return iColor;
} catch (...) {
  return platform::FailedCall(ULONG{});
}

ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) try {
  XlateState* state = FindXlate(pxlo);
  if (state == nullptr || !state->hasPalettes) return 0;
  const PaletteData* palette = nullptr;
  bool bitFields = false;
  switch (iPal) {
    case XO_SRCPALETTE:
      palette = &state->source;
      break;
    case XO_DESTPALETTE:
      palette = &state->destination;
      break;
    case XO_SRCBITFIELDS:
      palette = &state->source;
      bitFields = true;
      break;
    case XO_DESTBITFIELDS:
      palette = &state->destination;
      bitFields = true;
      break;
    default:
      return 0;
  }
  if (bitFields) {
    ULONG masks[3];
    if (!palette->BitFields(masks)) return 0;
    if (pPal == nullptr) return 3;
    if (cPal < 3) return 0;
    for (int i = 0; i < 3; ++i) pPal[i] = masks[i];
    return 3;
  }
  if (palette->mode != PAL_INDEXED) return 0;
  ULONG count = static_cast<ULONG>(palette->colors.size());
  if (pPal == nullptr) return count;
  ULONG n = cPal < count ? cPal : count;
  for (ULONG i = 0; i < n; ++i) pPal[i] = palette->colors[i];
  return n;
} catch (...) {
  return platform::FailedCall(ULONG{});
}

ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo) try {
  if (pxlo == nullptr || !(pxlo->flXlate & XO_TABLE)) return nullptr;
  return pxlo->pulXlate;
} catch (...) {
  return platform::FailedCall(static_cast<ULONG*>(nullptr));
}
