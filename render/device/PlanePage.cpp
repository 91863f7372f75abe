#include "PlanePage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "Overlay.h"
#include "PageLayout.h"
#include "PageStream.h"

namespace {

constexpr uint32_t kBlockLines = 256;
constexpr uint32_t kTwoBitBlockLines = kBlockLines / 4;  // two-bit lines per block of line quads
constexpr uint32_t kPlaneCodes[4] = {kPlaneCodeC, kPlaneCodeM, kPlaneCodeY, kPlaneCodeK};

// ---- Pure black -----------------------------------------------------------------------

inline uint32_t LoadRaw(const BYTE* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
inline uint32_t LoadWord(const BYTE* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}
inline void StoreWord(BYTE* at, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(at, &v, 4);
}

// All-ink pixels of one word from the four planes' bits: one bit per pixel,
// or for two-bit pixels the low bit of each full-level pair.
template <int kBits>
inline uint32_t AllInk(uint32_t inked) {
  if constexpr (kBits == 1) return inked;
  return inked & (inked >> 1) & 0x55555555u;
}

template <int kBits>
inline uint32_t AllInkAt(const BYTE* c, const BYTE* m, const BYTE* y, const BYTE* k, std::size_t at) {
  return AllInk<kBits>(LoadWord(c + at) & LoadWord(m + at) & LoadWord(y + at) & LoadWord(k + at));
}

// The same for the four bytes at `at`, bytes at or past `end` counting as
// without ink.
template <int kBits>
inline uint32_t AllInkClipped(const BYTE* c, const BYTE* m, const BYTE* y, const BYTE* k, std::size_t at,
                              std::size_t end) {
  if (at + 4 <= end) return AllInkAt<kBits>(c, m, y, k, at);
  uint32_t inked = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const BYTE b = at + i < end ? c[at + i] & m[at + i] & y[at + i] & k[at + i] : 0;
    inked |= static_cast<uint32_t>(b) << (24 - 8 * i);
  }
  return AllInk<kBits>(inked);
}

template <int kBits>
void ApplyPureBlack(const PDEV* pdev, BYTE* c, BYTE* m, BYTE* y, const BYTE* k, std::size_t n) {
  if (!pdev || !c || !m || !y || !k) return;
  constexpr int s = kBits;  // shift from one pixel to the next
  constexpr uint32_t kFirst = kBits == 1 ? 1u << 31 : 1u << 30;  // leftmost pixel of a word
  constexpr uint32_t kLast = 1u;                                  // rightmost pixel
  const std::size_t line = pdev->planeBytesPerLine;
  const std::size_t words = n / 4;
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t at = 4 * w;
    // Most words hold no all-ink pixel: test them before any byte swap.
    if ((LoadRaw(c + at) & LoadRaw(m + at) & LoadRaw(y + at) & LoadRaw(k + at)) == 0) continue;
    const uint32_t a = AllInkAt<kBits>(c, m, y, k, at);
    if (a == 0) continue;

    const uint32_t below = line && at + line < n ? a & AllInkClipped<kBits>(c, m, y, k, at + line, n) : 0;

    uint32_t runs = 0;
    if (a & (a << s)) {
      const uint32_t start = a & ~(a >> s);
      const uint32_t single = start & ~(a << s);
      const uint32_t twoLeft = start & (a << s) & ~(a << 2 * s);
      uint32_t removed = (single & ~kLast) | (twoLeft & ~(kLast << s));
      // A run of one or two that reaches the word's end goes on into the
      // next word; in the area's last word it stays.
      if ((single & kLast) || (twoLeft & (kLast << s))) {
        if (w + 1 < words) {
          const uint32_t next = AllInkAt<kBits>(c, m, y, k, at + 4);
          if ((single & kLast) && !((next & kFirst) && (next & (kFirst >> s)))) removed |= kLast;
          if ((twoLeft & (kLast << s)) && !(next & kFirst)) removed |= kLast << s;
        }
      }
      runs = a & ~removed;
    }
    uint32_t strip = runs | below;
    if (strip == 0) continue;
    if constexpr (kBits == 2) strip |= strip << 1;
    StoreWord(c + at, LoadWord(c + at) & ~strip);
    StoreWord(m + at, LoadWord(m + at) & ~strip);
    StoreWord(y + at, LoadWord(y + at) & ~strip);
  }
  for (std::size_t at = 4 * words; at < n; ++at) {
    uint32_t strip = AllInk<kBits>(c[at] & m[at] & y[at] & k[at]);
    if constexpr (kBits == 2) strip |= strip << 1;
    c[at] = static_cast<BYTE>(c[at] & ~strip);
    m[at] = static_cast<BYTE>(m[at] & ~strip);
    y[at] = static_cast<BYTE>(y[at] & ~strip);
  }
}

// ---- Two-bit split ----------------------------------------------------------------------

// Entry [0] (low bits) and [1] (high bits) of a byte of pixels p0..p3, packed
// into bits 7..4; the second source byte of an output byte is shifted into
// bits 3..0.
constexpr std::array<std::array<BYTE, 2>, 256> MakeSplitTable() {
  std::array<std::array<BYTE, 2>, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int low = 0, high = 0;
    for (int i = 0; i < 4; ++i) {
      low |= ((b >> (6 - 2 * i)) & 1) << (7 - i);
      high |= ((b >> (7 - 2 * i)) & 1) << (7 - i);
    }
    t[b] = {static_cast<BYTE>(low), static_cast<BYTE>(high)};
  }
  return t;
}
constexpr auto kSplitTable = MakeSplitTable();

// ---- Page output ------------------------------------------------------------------------

bool Doubled(const PDEV* pdev) {
  return (pdev->resolutionFlags & (kResolution600x1200 | kResolutionDoubled300)) != 0;
}
bool TwoBit(const PDEV* pdev) { return (pdev->resolutionFlags & kResolutionTwoBit) != 0; }

// The block buffers the split lines are built in: the job's own when they
// hold a block of lines quads, else a work block of this page's.
class SplitBuffers {
 public:
  SplitBuffers(PDEV* pdev, std::size_t bytes) {
    for (uint32_t plane = 0; plane < 4; ++plane) {
      PlaneBlockBuffer& own = pdev->blocks[plane];
      const std::size_t held =
          own.capacity ? own.capacity : static_cast<std::size_t>(kBlockLines + 1) * pdev->planeBytesPerLine;
      if (own.base && held >= bytes) {
        m_buffers[plane] = &own;
        continue;
      }
      m_work[plane].base = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes));
      m_work[plane].cursor = m_work[plane].base;
      m_work[plane].capacity = static_cast<uint32_t>(bytes);
      m_buffers[plane] = &m_work[plane];
      if (!m_work[plane].base) m_failed = true;
    }
  }
  ~SplitBuffers() {
    for (PlaneBlockBuffer& b : m_work)
      if (b.base) GlobalFree(b.base);
  }
  SplitBuffers(const SplitBuffers&) = delete;
  SplitBuffers& operator=(const SplitBuffers&) = delete;

  bool Failed() const { return m_failed; }
  PlaneBlockBuffer* operator[](uint32_t plane) { return m_buffers[plane]; }

 private:
  PlaneBlockBuffer* m_buffers[4] = {};
  PlaneBlockBuffer m_work[4] = {};
  bool m_failed = false;
};

// A block straight over lines of a page plane (its bytes are zeroed once
// written, as the page's are at its end anyway).
PlaneBlockBuffer PlaneChunk(BYTE* at, std::size_t bytes) {
  return PlaneBlockBuffer{at, at + bytes, static_cast<uint32_t>(bytes), static_cast<uint32_t>(bytes)};
}

bool WriteTwoBitBlocks(PDEV* pdev, uint32_t lines, uint32_t firstPlane, bool raw, bool pureBlack) {
  const uint32_t bpl = pdev->planeBytesPerLine;
  BYTE** planes = pdev->planes.plane;
  SplitBuffers buffers(pdev, static_cast<std::size_t>(kBlockLines) * bpl);
  if (buffers.Failed()) return false;
  for (uint32_t top = 0; top < lines; top += kTwoBitBlockLines) {
    const uint32_t count = std::min(kTwoBitBlockLines, lines - top);
    const std::size_t at = static_cast<std::size_t>(top) * bpl;
    if (raw && pureBlack)
      ApplyPureBlack2Bit(pdev, planes[kPlaneC] + at, planes[kPlaneM] + at, planes[kPlaneY] + at, planes[kPlaneK] + at,
                         static_cast<std::size_t>(count) * bpl);
    for (uint32_t plane = firstPlane; plane <= kPlaneK; ++plane) {
      PlaneBlockBuffer* block = buffers[plane];
      SplitTwoBitLines(planes[plane] + at, bpl, count, block->base, bpl);
      block->filled = kBlockLines * bpl;
      pdev->blockLineCount = kBlockLines;
      if (!WritePlaneBlock(pdev, kPlaneCodes[plane], block)) return false;
    }
  }
  return true;
}

bool WriteOneBitBlocks(PDEV* pdev, uint32_t lines, uint32_t firstPlane, bool raw, bool pureBlack) {
  const std::size_t bpl = pdev->planeBytesPerLine;
  BYTE** planes = pdev->planes.plane;
  if (!raw) {
    // The encoder takes the whole page plane in one call.
    pdev->blockLineCount = lines;
    for (uint32_t plane = firstPlane; plane <= kPlaneK; ++plane) {
      PlaneBlockBuffer block = PlaneChunk(planes[plane], lines * bpl);
      if (!WritePlaneBlock(pdev, kPlaneCodes[plane], &block)) return false;
    }
    return true;
  }
  for (uint32_t top = 0; top < lines; top += kBlockLines) {
    const uint32_t count = std::min(kBlockLines, lines - top);
    const std::size_t at = top * bpl, bytes = count * bpl;
    if (pureBlack)
      ApplyPureBlack1Bit(pdev, planes[kPlaneC] + at, planes[kPlaneM] + at, planes[kPlaneY] + at, planes[kPlaneK] + at,
                         bytes);
    // Every block carries 256 lines; lines past the page's end are white.
    pdev->blockLineCount = kBlockLines;
    for (uint32_t plane = firstPlane; plane <= kPlaneK; ++plane) {
      PlaneBlockBuffer block = PlaneChunk(planes[plane] + at, bytes);
      if (!WritePlaneBlock(pdev, kPlaneCodes[plane], &block)) return false;
    }
  }
  return true;
}

}  // namespace

uint32_t PlanePageLines(const PDEV* pdev) { return Doubled(pdev) ? 2 * pdev->planeHeight : pdev->planeHeight; }

BOOL IsBlankPage(const PDEV* pdev, const BYTE* c, const BYTE* m, const BYTE* y, const BYTE* k, std::size_t n) {
  if (!pdev) return FALSE;
  const BYTE* planes[4] = {c, m, y, k};
  for (int plane = 0; plane < 4; ++plane) {
    if (!(pdev->inkMask & (0x2u << plane)) || !planes[plane]) continue;
    const BYTE* p = planes[plane];
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t v;
      std::memcpy(&v, p + i, 8);
      if (v) return FALSE;
    }
    for (; i < n; ++i)
      if (p[i]) return FALSE;
  }
  return TRUE;
}

void ApplyPureBlack1Bit(const PDEV* pdev, BYTE* c, BYTE* m, BYTE* y, const BYTE* k, std::size_t n) {
  ApplyPureBlack<1>(pdev, c, m, y, k, n);
}

void ApplyPureBlack2Bit(const PDEV* pdev, BYTE* c, BYTE* m, BYTE* y, const BYTE* k, std::size_t n) {
  ApplyPureBlack<2>(pdev, c, m, y, k, n);
}

void SplitTwoBitLines(const BYTE* source, uint32_t bytesPerLine, uint32_t lines, BYTE* destination, uint32_t stride) {
  const uint32_t out = bytesPerLine / 2;
  for (uint32_t line = 0; line < lines; ++line) {
    const BYTE* s = source + static_cast<std::size_t>(line) * bytesPerLine;
    BYTE* low = destination + static_cast<std::size_t>(4 * line) * stride;
    BYTE* high = low + stride;
    for (uint32_t i = 0; i < out; ++i) {
      const auto& a = kSplitTable[s[2 * i]];
      const auto& b = kSplitTable[s[2 * i + 1]];
      low[i] = static_cast<BYTE>(a[0] | (b[0] >> 4));
      high[i] = static_cast<BYTE>(a[1] | (b[1] >> 4));
    }
  }
}

BOOL OutputPlanePage(SURFOBJ* pso) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev) return FALSE;
  if (EngCheckAbort(pso)) {
    WriteAbortPageEnd(pdev);
    return FALSE;
  }
  return WritePlanePage(pdev);
}

BOOL WritePlanePage(PDEV* pdev) {
  if (!pdev) return FALSE;
  const PrivateDevmode& p = pdev->devmode.Private;
  const uint32_t lines = PlanePageLines(pdev);
  const std::size_t pageBytes = static_cast<std::size_t>(lines) * pdev->planeBytesPerLine;
  BYTE** planes = pdev->planes.plane;
  if (!planes[kPlaneK]) return FALSE;

  // 1: a blank N-up sheet is not written at all.
  if (p.UDdwFinishingMode == 0 && pdev->devmode.Public.dmDuplex == DMDUP_SIMPLEX && p.PagesPerSheet > 1 &&
      p.UDBlankPaper_Skip &&
      IsBlankPage(pdev, planes[kPlaneC], planes[kPlaneM], planes[kPlaneY], planes[kPlaneK], pageBytes))
    return TRUE;

  // 3: the K plane set aside for alternate drawing is the page's K again.
  if (planes[kPlaneSetAsideK]) {
    GlobalFree(planes[kPlaneK]);
    planes[kPlaneK] = planes[kPlaneSetAsideK];
    planes[kPlaneSetAsideK] = nullptr;
  }

  // The form, after the blank test (a sheet that holds nothing but the form
  // is as blank as before) and into the K plane that is printed, before the
  // page start: its inks count for the planes the page announces.
  BYTE* merged[4] = {planes[kPlaneC], planes[kPlaneM], planes[kPlaneY], planes[kPlaneK]};
  OverlayPage(pdev, merged);

  // 2: job header when due, page start.
  BOOL headerWritten = FALSE;
  if (!WriteJobHeaderIfDue(pdev, &headerWritten)) return FALSE;
  if (pdev->bandLinesDone == 0 && !StartPageStream(pdev, headerWritten)) return FALSE;

  // 4: cell frames.
  if ((p.NupColumns != 1 || p.NupRows != 1) && p.PageBorderCopy != 0 && !IsBooklet(pdev) && !IsPoster(pdev)) {
    if (TwoBit(pdev))
      DrawCellFrames2Bit(pdev, planes[kPlaneK], pdev->planeBytesPerLine, lines);
    else if (pdev->resolutionFlags & kResolutionDoubled300)
      DrawCellFramesDoubled300(pdev, planes[kPlaneK], pdev->planeBytesPerLine, lines);
    else
      DrawCellFrames(pdev, planes[kPlaneK], pdev->planeBytesPerLine, lines);
  }

  // 5: the planes as blocks.
  const bool colour = IsColourJob(pdev) && (pdev->inkMask & 0xE) && planes[kPlaneC] && planes[kPlaneM] &&
                      planes[kPlaneY];
  const uint32_t firstPlane = colour ? kPlaneC : kPlaneK;
  const bool pureBlack = colour && pdev->blackAsK;
  const bool raw = pdev->compress == 0;
  if (pureBlack && !raw) {
    if (TwoBit(pdev))
      ApplyPureBlack2Bit(pdev, planes[kPlaneC], planes[kPlaneM], planes[kPlaneY], planes[kPlaneK], pageBytes);
    else
      ApplyPureBlack1Bit(pdev, planes[kPlaneC], planes[kPlaneM], planes[kPlaneY], planes[kPlaneK], pageBytes);
  }
  const bool written = TwoBit(pdev) ? WriteTwoBitBlocks(pdev, lines, firstPlane, raw, pureBlack)
                                    : WriteOneBitBlocks(pdev, lines, firstPlane, raw, pureBlack);

  // 6: clean planes for the next page, then the page end.
  pdev->blackAsK = 0;
  pdev->blockLineCount = 0;
  for (uint32_t plane = 0; plane < 4; ++plane)
    if (planes[plane]) std::memset(planes[plane], 0, pageBytes);
  if (!written) return FALSE;
  return FinishPagePlanes(pdev);
}
