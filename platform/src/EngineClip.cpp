// Clip objects: the host's ClipObject, EngCreateClip, and the rectangle
// enumeration of CLIPOBJ_cEnumStart/CLIPOBJ_bEnum.
//
// The enumeration is the region's banded list put in the requested order:
// CD_RIGHTDOWN as stored, CD_LEFTDOWN with each band reversed, CD_RIGHTUP
// with the bands reversed, CD_LEFTUP with both; CD_ANY as SetClipAnyOrder
// chose (as stored until then). A trivial or
// rectangular clip enumerates its bounds.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "CallFailure.h"
#include "EngineObjects.h"
#include "EngineRaster.h"

namespace platform::engine {
namespace {

// Rectangles handed out per CLIPOBJ_bEnum call at most.
constexpr ULONG kEnumBatch = 50;

Registry<ClipState>& Clips() {
  static Registry<ClipState> registry;
  return registry;
}

std::atomic<ULONG> g_nextClipUniq{1};
std::atomic<ULONG> g_anyOrder{CD_RIGHTDOWN};

ClipState* NewState() {
  auto* state = new ClipState;
  state->co.iUniq = g_nextClipUniq++;
  state->co.iMode = TC_RECTANGLES;
  Clips().Add(&state->co, state);
  return state;
}

void SetRegion(ClipState* state, const Region& region) {
  state->region = region;
  std::size_t n = region.Rects().size();
  if (n == 1) {
    state->co.iDComplexity = DC_RECT;
    state->co.iFComplexity = FC_RECT;
  } else {
    state->co.iDComplexity = DC_COMPLEX;
    state->co.iFComplexity = n <= 4 ? FC_RECT4 : FC_COMPLEX;
  }
  state->co.rclBounds = region.Bounds();
}

// Puts banded rectangles in the order of the direction code.
void Order(std::vector<RECTL>& rects, ULONG direction) {
  if (direction == CD_ANY) direction = g_anyOrder;
  bool reverseBands = direction == CD_RIGHTUP || direction == CD_LEFTUP;
  bool reverseInBand = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
  if (reverseBands) std::reverse(rects.begin(), rects.end());
  // After a full reverse each band runs right to left; undo that for CD_RIGHTUP.
  if (reverseInBand != reverseBands) {
    std::size_t i = 0;
    while (i < rects.size()) {
      std::size_t e = i;
      while (e < rects.size() && rects[e].top == rects[i].top) ++e;
      std::reverse(rects.begin() + static_cast<std::ptrdiff_t>(i), rects.begin() + static_cast<std::ptrdiff_t>(e));
      i = e;
    }
  }
}

void StartEnumeration(ClipState* state, BOOL all, ULONG direction) {
  std::vector<RECTL>& rects = state->enumRects;
  rects.clear();
  const CLIPOBJ& co = state->co;
  if (co.iDComplexity == DC_COMPLEX) {
    for (const RECTL& r : state->region.Rects()) {
      RECTL cut = all ? r : IntersectRect(r, co.rclBounds);
      if (!IsEmptyRect(cut)) rects.push_back(cut);
    }
    Order(rects, direction);
  } else if (!IsEmptyRect(co.rclBounds)) {
    rects.push_back(co.rclBounds);
  }
  state->enumNext = 0;
  state->enumStarted = true;
}

}  // namespace

ClipState* FindClip(const CLIPOBJ* pco) { return Clips().Find(pco); }

void SetClipAnyOrder(ULONG direction) { g_anyOrder = direction <= CD_LEFTUP ? direction : CD_RIGHTDOWN; }

ClipState* NewClipState(const Region& region) {
  ClipState* state = NewState();
  SetRegion(state, region);
  return state;
}

ClipState* NewTrivialClipState(const RECTL& bounds) {
  ClipState* state = NewState();
  state->co.iDComplexity = DC_TRIVIAL;
  state->co.iFComplexity = FC_RECT;
  state->co.rclBounds = bounds;
  return state;
}

void DeleteClipState(ClipState* state) {
  if (state == nullptr) return;
  Clips().Remove(&state->co);
  delete state;
}

bool ClipShapeOf(CLIPOBJ* pco, ClipShape& out) {
  out = ClipShape{};
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) return true;
  if (pco->iDComplexity == DC_RECT) {
    out.kind = ClipShape::Rect;
    out.rect = pco->rclBounds;
    return true;
  }
  ClipState* state = FindClip(pco);
  if (state == nullptr) return false;
  out.kind = ClipShape::Complex;
  out.region = &state->region;
  return true;
}

Region ClipRegion(const ClipShape& clip, const RECTL& area) {
  switch (clip.kind) {
    case ClipShape::None:
      return Region(area);
    case ClipShape::Rect:
      return Region(IntersectRect(area, clip.rect));
    case ClipShape::Complex:
      return clip.region->Intersect(Region(area));
  }
  return Region();
}

// ---- Host objects ----------------------------------------------------------------------
ClipObject ClipObject::Trivial(const RECTL& bounds) {
  ClipObject object;
  object.m_state = NewTrivialClipState(bounds);
  return object;
}

ClipObject::ClipObject(const Region& region) : m_state(NewClipState(region)) {}

ClipObject::ClipObject(ClipObject&& other) noexcept : m_state(other.m_state) { other.m_state = nullptr; }

ClipObject& ClipObject::operator=(ClipObject&& other) noexcept {
  std::swap(m_state, other.m_state);
  return *this;
}

ClipObject::~ClipObject() { DeleteClipState(m_state); }

CLIPOBJ* ClipObject::Get() const { return m_state ? &m_state->co : nullptr; }

const Region& ClipObject::GetRegion() const { return m_state->region; }

}  // namespace platform::engine

using namespace platform::engine;

CLIPOBJ* EngCreateClip() try {
  return &NewTrivialClipState(RECTL{0, 0, 0, 0})->co;
} catch (...) {
  return platform::FailedCall(static_cast<CLIPOBJ*>(nullptr));
}

VOID EngDeleteClip(CLIPOBJ* pco) try {
  DeleteClipState(FindClip(pco));
} catch (...) {
  platform::FailedCall();
}

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) try {
  ClipState* state = FindClip(pco);
  if (state == nullptr || iType != CT_RECTANGLES) return 0xFFFFFFFF;
  StartEnumeration(state, bAll, iDirection);
  std::size_t count = state->enumRects.size();
  return (cLimit != 0 && count > cLimit) ? 0xFFFFFFFF : static_cast<ULONG>(count);
} catch (...) {
  return platform::FailedCall(ULONG{});
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) try {
  ClipState* state = FindClip(pco);
  if (state == nullptr || pul == nullptr || cj < sizeof(ULONG)) return FALSE;
  // Without a start the whole region comes left to right, top down.
  if (!state->enumStarted) StartEnumeration(state, FALSE, CD_RIGHTDOWN);
  ULONG capacity = static_cast<ULONG>((cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL));
  if (cj < offsetof(ENUMRECTS, arcl)) capacity = 0;
  std::size_t remaining = state->enumRects.size() - state->enumNext;
  ULONG n = static_cast<ULONG>(std::min<std::size_t>({remaining, capacity, kEnumBatch}));
  // ENUMRECTS is a count followed by as many rectangles as the buffer holds.
  auto* bytes = reinterpret_cast<std::uint8_t*>(pul);
  std::memcpy(bytes, &n, sizeof(n));
  if (n > 0)
    std::memcpy(bytes + offsetof(ENUMRECTS, arcl), state->enumRects.data() + state->enumNext, n * sizeof(RECTL));
  state->enumNext += n;
  // A buffer too small for one rectangle ends the walk rather than loop forever.
  if (n == 0) return FALSE;
  return state->enumNext < state->enumRects.size() ? TRUE : FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
