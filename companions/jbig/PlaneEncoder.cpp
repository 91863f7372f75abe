#include "PlaneEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace ktrv::jbig {
namespace {

// The probability estimation table of T.82 (Table 24): LPS size, next state
// after an MPS, next state after an LPS, and whether an LPS swaps the sense
// of the more probable symbol.
struct ProbabilityState {
  std::uint16_t lpsSize;
  std::uint8_t nextMps;
  std::uint8_t nextLps;
  bool swap;
};

constexpr ProbabilityState kStates[113] = {
    {0x5a1d, 1, 1, true},     {0x2586, 2, 14, false},   {0x1114, 3, 16, false},   {0x080b, 4, 18, false},
    {0x03d8, 5, 20, false},   {0x01da, 6, 23, false},   {0x00e5, 7, 25, false},   {0x006f, 8, 28, false},
    {0x0036, 9, 30, false},   {0x001a, 10, 33, false},  {0x000d, 11, 35, false},  {0x0006, 12, 9, false},
    {0x0003, 13, 10, false},  {0x0001, 13, 12, false},  {0x5a7f, 15, 15, true},   {0x3f25, 16, 36, false},
    {0x2cf2, 17, 38, false},  {0x207c, 18, 39, false},  {0x17b9, 19, 40, false},  {0x1182, 20, 42, false},
    {0x0cef, 21, 43, false},  {0x09a1, 22, 45, false},  {0x072f, 23, 46, false},  {0x055c, 24, 48, false},
    {0x0406, 25, 49, false},  {0x0303, 26, 51, false},  {0x0240, 27, 52, false},  {0x01b1, 28, 54, false},
    {0x0144, 29, 56, false},  {0x00f5, 30, 57, false},  {0x00b7, 31, 59, false},  {0x008a, 32, 60, false},
    {0x0068, 33, 62, false},  {0x004e, 34, 63, false},  {0x003b, 35, 32, false},  {0x002c, 9, 33, false},
    {0x5ae1, 37, 37, true},   {0x484c, 38, 64, false},  {0x3a0d, 39, 65, false},  {0x2ef1, 40, 67, false},
    {0x261f, 41, 68, false},  {0x1f33, 42, 69, false},  {0x19a8, 43, 70, false},  {0x1518, 44, 72, false},
    {0x1177, 45, 73, false},  {0x0e74, 46, 74, false},  {0x0bfb, 47, 75, false},  {0x09f8, 48, 77, false},
    {0x0861, 49, 78, false},  {0x0706, 50, 79, false},  {0x05cd, 51, 48, false},  {0x04de, 52, 50, false},
    {0x040f, 53, 50, false},  {0x0363, 54, 51, false},  {0x02d4, 55, 52, false},  {0x025c, 56, 53, false},
    {0x01f8, 57, 54, false},  {0x01a4, 58, 55, false},  {0x0160, 59, 56, false},  {0x0125, 60, 57, false},
    {0x00f6, 61, 58, false},  {0x00cb, 62, 59, false},  {0x00ab, 63, 61, false},  {0x008f, 32, 61, false},
    {0x5b12, 65, 65, true},   {0x4d04, 66, 80, false},  {0x412c, 67, 81, false},  {0x37d8, 68, 82, false},
    {0x2fe8, 69, 83, false},  {0x293c, 70, 84, false},  {0x2379, 71, 86, false},  {0x1edf, 72, 87, false},
    {0x1aa9, 73, 87, false},  {0x174e, 74, 72, false},  {0x1424, 75, 72, false},  {0x119c, 76, 74, false},
    {0x0f6b, 77, 74, false},  {0x0d51, 78, 75, false},  {0x0bb6, 79, 77, false},  {0x0a40, 48, 77, false},
    {0x5832, 81, 80, true},   {0x4d1c, 82, 88, false},  {0x438e, 83, 89, false},  {0x3bdd, 84, 90, false},
    {0x34ee, 85, 91, false},  {0x2eae, 86, 92, false},  {0x299a, 87, 93, false},  {0x2516, 71, 86, false},
    {0x5570, 89, 88, true},   {0x4ca9, 90, 95, false},  {0x44d9, 91, 96, false},  {0x3e22, 92, 97, false},
    {0x3824, 93, 99, false},  {0x32b4, 94, 99, false},  {0x2e17, 86, 93, false},  {0x56a8, 96, 95, true},
    {0x4f46, 97, 101, false}, {0x47e5, 98, 102, false}, {0x41cf, 99, 103, false}, {0x3c3d, 100, 104, false},
    {0x375e, 93, 99, false},  {0x5231, 102, 105, false}, {0x4c0f, 103, 106, false}, {0x4639, 104, 107, false},
    {0x415e, 99, 103, false}, {0x5627, 106, 105, true}, {0x50e7, 107, 108, false}, {0x4b85, 103, 109, false},
    {0x5597, 109, 110, false}, {0x504f, 107, 111, false}, {0x5a10, 111, 110, true}, {0x5522, 109, 112, false},
    {0x59eb, 111, 112, true},
};

// The same table indexed by a context's state byte (bit 7 = MPS), so that
// the coder needs one lookup per step.
struct StepTables {
  std::array<std::uint32_t, 256> lpsSize{};
  std::array<std::uint8_t, 256> afterMps{};
  std::array<std::uint8_t, 256> afterLps{};
};

constexpr StepTables MakeStepTables() {
  StepTables t;
  for (unsigned s = 0; s < 256; ++s) {
    const ProbabilityState& p = kStates[(s & 0x7F) < 113 ? (s & 0x7F) : 0];
    unsigned mps = s & 0x80;
    t.lpsSize[s] = p.lpsSize;
    t.afterMps[s] = static_cast<std::uint8_t>(mps | p.nextMps);
    t.afterLps[s] = static_cast<std::uint8_t>((p.swap ? mps ^ 0x80 : mps) | p.nextLps);
  }
  return t;
}
constexpr StepTables kStep = MakeStepTables();

// Context of the typical-prediction pseudo pixel with the two-line template.
constexpr unsigned kTypicalContext = 0x195;
constexpr BYTE kMarkerEscape = 0xFF;
constexpr BYTE kMarkerStuff = 0x00;
constexpr BYTE kMarkerStripeEnd = 0x02;  // SDNORM
constexpr BYTE kMarkerAtMove = 0x06;     // ATMOVE

// AT offsets: 0 keeps the template's own pixel (x + 2 on the line above);
// with the two-line template a moved pixel lies 5 to MX pixels left on the
// current line (1 to 4 are in the template already). Offsets past 32 are
// not tried: halftone periods of printer screens are shorter.
constexpr unsigned kMinOffset = 5;
constexpr unsigned kMaxOffsetTried = 32;
// NOTE: a stripe's lines are held up to this many bytes before its AT offset
// is chosen; a larger stripe is judged by its first lines.
constexpr std::size_t kLookaheadBytes = 4u << 20;
// The offset is judged on this many lines of the stripe that carry ink, and
// on at most this many pixels (the counters are 16 bits wide).
constexpr std::uint32_t kSampleLines = 4;
constexpr std::uint32_t kSamplePixels = 0xFFFF;
// What a move costs beyond the coded data: the marker segment, and about a
// byte per context in use while the contexts re-learn their statistics.
constexpr float kMoveBits = 64.0f;
constexpr float kRelearnBitsPerContext = 8.0f;

std::uint32_t Word(const BYTE* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void PutWord(BYTE* p, std::uint32_t v) {
  p[0] = BYTE(v >> 24);
  p[1] = BYTE(v >> 16);
  p[2] = BYTE(v >> 8);
  p[3] = BYTE(v);
}

// True when a line slot (whole 64-bit words, zero past the line) is white.
bool SlotWhite(const BYTE* p, std::size_t words) {
  std::uint64_t any = 0;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t w;
    std::memcpy(&w, p + 8 * i, 8);
    any |= w;
  }
  return any == 0;
}

// log2 within 1e-5, for the offset estimate's code lengths.
float FastLog2(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const float exponent = static_cast<float>(static_cast<int>(bits >> 23) - 127);
  bits = (bits & 0x007FFFFFu) | 0x3F800000u;  // mantissa in [1, 2)
  float m;
  std::memcpy(&m, &bits, 4);
  // log2(m) on [1, 2), a polynomial fit in (m - 1).
  const float t = m - 1.0f;
  return exponent + t * (1.4425449f + t * (-0.7181452f + t * (0.4575485f + t * (-0.2779042f + t * (0.1217970f + t * -0.0258411f)))));
}

// Bits an adaptive binary coder needs, about, for one context that sees
// n0 zeros and n1 ones: the counts' entropy, and half a bit per doubling of
// the context's use for learning its probability.
float CellBits(float n0, float n1) {
  const float n = n0 + n1;
  float bits = 0.5f * FastLog2(n + 1.0f);
  if (n0 > 0 && n1 > 0) bits += n * FastLog2(n) - n0 * FastLog2(n0) - n1 * FastLog2(n1);
  return bits;
}

// Four bits to four 16-bit lanes: adding Lanes[m] to a word counts, lane by
// lane, which of four candidate pixels are black.
struct LaneTable {
  std::uint64_t lanes[16];
  constexpr LaneTable() : lanes() {
    for (unsigned m = 0; m < 16; ++m)
      for (unsigned k = 0; k < 4; ++k)
        if (m >> k & 1) lanes[m] |= std::uint64_t(1) << (16 * k);
  }
};
constexpr LaneTable kLanes;

}  // namespace

bool ParsePlaneHeader(const BYTE* bih, PlaneHeader& out) {
  if (!bih) return false;
  PlaneHeader h;
  h.width = Word(bih + 4);
  h.height = Word(bih + 8);
  h.stripe = Word(bih + 12);
  h.maxAtShift = bih[16];
  h.options = bih[19];
  if (bih[0] != 0 || bih[1] != 0 || bih[2] != 1 || bih[3] != 0) return false;
  if (h.width == 0 || h.width > kMaxWidth || h.height == 0 || h.stripe == 0) return false;
  if (h.maxAtShift > 127 || bih[17] != 0 || bih[18] != 0) return false;
  if ((h.options & ~kOptionTypicalPrediction) != kOptionTwoLineTemplate) return false;
  std::uint64_t stripeBytes = std::uint64_t(std::min(h.stripe, h.height)) * ((h.width + 7) / 8);
  if (stripeBytes > kMaxStripeBytes) return false;
  out = h;
  return true;
}

void WritePlaneHeader(const PlaneHeader& header, BYTE* bih) {
  bih[0] = 0;
  bih[1] = 0;
  bih[2] = 1;
  bih[3] = 0;
  PutWord(bih + 4, header.width);
  PutWord(bih + 8, header.height);
  PutWord(bih + 12, header.stripe);
  bih[16] = header.maxAtShift;
  bih[17] = 0;
  bih[18] = 0;
  bih[19] = header.options;
}

PlaneEncoder::~PlaneEncoder() {
  for (JbigOutputChunk* c : m_chunks) delete c;
}

bool PlaneEncoder::Open(const PlaneHeader& header, JbigOutputCallbackFn callback, void* context) {
  if (!callback || header.width == 0 || header.width > kMaxWidth || header.height == 0 || header.stripe == 0)
    return false;
  m_header = header;
  m_callback = callback;
  m_context = context;
  m_lineBytes = (header.width + 7) / 8;
  m_lineWords = (m_lineBytes + 7) / 8;
  m_span = kSlotMargin + m_lineWords * 8 + kSlotMargin;
  m_lastMask = static_cast<BYTE>(0xFF << ((8 - header.width % 8) % 8));
  m_maxTx = header.maxAtShift >= kMinOffset ? std::min<unsigned>(header.maxAtShift, kMaxOffsetTried) : 0;
  m_lookahead = 1;
  if (m_maxTx) {
    const std::uint32_t stripe = std::min(header.stripe, header.height);
    m_lookahead = static_cast<std::uint32_t>(std::clamp<std::size_t>(kLookaheadBytes / m_span, 1, stripe));
  }
  try {
    m_slots.assign((m_lookahead + 1) * m_span, 0);
    if (m_maxTx) {
      m_busyLines.assign(m_lookahead, 0);
      for (Counts* counts : {&m_sampled, &m_lineEnds}) {
        counts->totals.assign(1024, 0);
        counts->lanes.assign(1024 * ((m_maxTx - kMinOffset + 2 + 3) / 4), 0);
      }
    }
    m_white.assign(m_lineBytes, 0);
    m_chunks.reserve(8);
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_coder = Coder{0x10000, 0, 0, 11, -1};
  ResetOutput();
  return !m_failed;
}

void PlaneEncoder::ResetOutput() {
  m_chunk = 0;
  m_stripeBytes = 0;
  if (m_chunks.empty()) {
    JbigOutputChunk* first = new (std::nothrow) JbigOutputChunk;
    if (!first) {
      m_failed = true;
      m_out = m_discard;
      m_outEnd = m_discard + sizeof m_discard;
      return;
    }
    m_chunks.push_back(first);
  }
  m_out = m_chunks[0]->data;
  m_outEnd = m_out + sizeof m_chunks[0]->data;
}

void PlaneEncoder::NextChunk() {
  if (m_failed) {
    m_out = m_discard;
    return;
  }
  JbigOutputChunk* full = m_chunks[m_chunk];
  full->used = static_cast<DWORD>(m_out - full->data);
  m_stripeBytes += full->used;
  ++m_chunk;
  if (m_chunk == m_chunks.size()) {
    JbigOutputChunk* fresh = new (std::nothrow) JbigOutputChunk;
    bool stored = false;
    if (fresh) {
      try {
        m_chunks.push_back(fresh);
        stored = true;
      } catch (const std::bad_alloc&) {
        delete fresh;
      }
    }
    if (!stored) {
      m_failed = true;
      m_out = m_discard;
      m_outEnd = m_discard + sizeof m_discard;
      return;
    }
  }
  m_out = m_chunks[m_chunk]->data;
  m_outEnd = m_out + sizeof m_chunks[m_chunk]->data;
}

// T.82 BYTEOUT: a byte leaves the C register; 0xFF bytes wait until it is
// known whether a carry reaches them.
inline void PlaneEncoder::ByteOut(Coder& k) {
  std::uint32_t temp = k.c >> 19;
  if (temp > 0xFF) {
    if (k.held >= 0) {
      Put(static_cast<BYTE>(k.held + 1));
      if (k.held + 1 == kMarkerEscape) Put(kMarkerStuff);
    }
    for (; k.stacked; --k.stacked) Put(0x00);
    k.held = static_cast<int>(temp & 0xFF);
  } else if (temp == 0xFF) {
    ++k.stacked;
  } else {
    if (k.held >= 0) Put(static_cast<BYTE>(k.held));
    for (; k.stacked; --k.stacked) {
      Put(kMarkerEscape);
      Put(kMarkerStuff);
    }
    k.held = static_cast<int>(temp);
  }
  k.c &= 0x7FFFF;
  k.shift = 8;
}

// T.82 FLUSH: the value in the final interval with the most trailing zero
// bits, written without the zero bytes at its end (the decoder supplies
// those itself).
void PlaneEncoder::Flush(Coder& k) {
  std::uint32_t temp = (k.a - 1 + k.c) & 0xFFFF0000u;
  k.c = temp < k.c ? temp + 0x8000 : temp;
  k.c <<= k.shift;
  if (k.c & 0xF8000000u) {
    if (k.held >= 0) {
      Put(static_cast<BYTE>(k.held + 1));
      if (k.held + 1 == kMarkerEscape) Put(kMarkerStuff);
    }
    if (k.c & 0x7FFF800u)
      for (; k.stacked; --k.stacked) Put(0x00);
  } else {
    if (k.held >= 0) Put(static_cast<BYTE>(k.held));
    for (; k.stacked; --k.stacked) {
      Put(kMarkerEscape);
      Put(kMarkerStuff);
    }
  }
  if (k.c & 0x7FFF800u) {
    BYTE b = static_cast<BYTE>((k.c >> 19) & 0xFF);
    Put(b);
    if (b == kMarkerEscape) Put(kMarkerStuff);
    if (k.c & 0x7F800u) {
      b = static_cast<BYTE>((k.c >> 11) & 0xFF);
      Put(b);
      if (b == kMarkerEscape) Put(kMarkerStuff);
    }
  }
  k = Coder{0x10000, 0, 0, 11, -1};
}

#define KTRV_JBIG_RENORMALIZE(k)            \
  do {                                      \
    (k).a <<= 1;                            \
    (k).c <<= 1;                            \
    if (--(k).shift == 0) ByteOut(k);       \
  } while ((k).a < 0x8000)

// Codes one binary decision in context state `st` (T.82 ENCODE with
// conditional exchange).
#define KTRV_JBIG_CODE(k, st, pix)                          \
  do {                                                      \
    unsigned s_ = (st);                                     \
    std::uint32_t q_ = kStep.lpsSize[s_];                   \
    (k).a -= q_;                                            \
    if ((pix) == (s_ >> 7)) {                               \
      if ((k).a >= 0x8000) break;                           \
      if ((k).a < q_) {                                     \
        (k).c += (k).a;                                     \
        (k).a = q_;                                         \
      }                                                     \
      (st) = kStep.afterMps[s_];                            \
    } else {                                                \
      if ((k).a >= q_) {                                    \
        (k).c += (k).a;                                     \
        (k).a = q_;                                         \
      }                                                     \
      (st) = kStep.afterLps[s_];                            \
    }                                                       \
    KTRV_JBIG_RENORMALIZE(k);                               \
  } while (0)

// Codes one pixel, bit b of `bits`, of the line whose above-line window and
// coded pixels are `above` and `history`.
#define KTRV_JBIG_PIXEL(b)                                                                          \
  do {                                                                                              \
    const unsigned pix_ = (bits >> (7 - (b))) & 1;                                                  \
    unsigned cx_ = ((above >> (13 - (b))) & aboveBits) << 4 | static_cast<unsigned>(history & 0xF); \
    if (kMoved && (history & atBit)) cx_ |= 0x10;                                                   \
    KTRV_JBIG_CODE(k, states[cx_], pix_);                                                           \
    history = history << 1 | pix_;                                                                  \
  } while (0)

// Codes the pixels of one line with the two-line template: six pixels of
// the line above (x-3 .. x+2) in context bits 9..4 and the four coded
// pixels before x in bits 3..0. With the AT pixel moved, bit 4 is the pixel
// m_tx to the left on the current line instead of x+2 above.
template <bool kMoved>
void PlaneEncoder::CodeLinePixels(const BYTE* prev, const BYTE* cur) {
  Coder k = m_coder;
  BYTE* states = m_states;
  std::uint64_t history = 0;  // coded pixels of this line, x-1 in bit 0
  const std::uint32_t aboveBits = kMoved ? 0x3E : 0x3F;
  const std::uint64_t atBit = kMoved ? std::uint64_t(1) << (m_tx - 1) : 0;
  // History bits a white byte needs clear to stay in context 0.
  const std::uint64_t quiet = kMoved ? (atBit << 1) - 1 : 0xF;
  const std::size_t whole = m_header.width / 8;
  for (std::size_t i = 0; i < whole; ++i) {
    const std::uint32_t above = std::uint32_t(prev[i - 1]) << 16 | std::uint32_t(prev[i]) << 8 | prev[i + 1];
    const unsigned bits = cur[i];
    if (bits == 0 && (above & 0x7FFC0u) == 0 && (history & quiet) == 0) {
      // Eight white pixels in context 0: when white is the more probable
      // symbol and the interval stays normalised, only A changes.
      const unsigned s = states[0];
      const std::uint32_t q8 = kStep.lpsSize[s] * 8;
      if (!(s & 0x80) && k.a >= 0x8000 + q8) {
        k.a -= q8;
        history = 0;
        continue;
      }
    }
    KTRV_JBIG_PIXEL(0);
    KTRV_JBIG_PIXEL(1);
    KTRV_JBIG_PIXEL(2);
    KTRV_JBIG_PIXEL(3);
    KTRV_JBIG_PIXEL(4);
    KTRV_JBIG_PIXEL(5);
    KTRV_JBIG_PIXEL(6);
    KTRV_JBIG_PIXEL(7);
  }
  if (const unsigned count = m_header.width % 8) {
    const std::uint32_t above = std::uint32_t(prev[whole - 1]) << 16 | std::uint32_t(prev[whole]) << 8 | prev[whole + 1];
    const unsigned bits = cur[whole];
    for (unsigned b = 0; b < count; ++b) KTRV_JBIG_PIXEL(b);
  }
  m_coder = k;
}

#undef KTRV_JBIG_PIXEL

// Takes one line into the next slot. The stripe's first lines wait there
// until its AT offset is chosen; after that each line is coded at once.
void PlaneEncoder::TakeLine(const BYTE* source) {
  BYTE* slot = Slot(1 + m_held);
  std::memcpy(slot, source, m_lineBytes);
  slot[m_lineBytes - 1] &= m_lastMask;
  ++m_held;
  ++m_line;
  if (!m_chosen) {
    const bool stripeEnds = m_stripeLine + m_held == m_header.stripe || m_coded + m_held == m_header.height;
    if (m_held < m_lookahead && !stripeEnds) return;
    ChooseAtOffset();
    m_chosen = true;
  }
  CodeHeldLines();
}

void PlaneEncoder::CodeHeldLines() {
  for (std::uint32_t j = 1; j <= m_held; ++j) CodeLine(Slot(j - 1), Slot(j));
  if (m_held) std::memcpy(Slot(0), Slot(m_held), m_lineBytes);
  m_held = 0;
}

// Counts, over the first `pixels` pixels of a line, each pixel by its
// context without bit 4 (nine bits and the pixel: Counts::totals) and, for
// every candidate AT place, whether that place is black (a 16-bit lane per
// candidate in Counts::lanes: bit c of the candidate mask is offset 5 + c,
// the last bit the template's own pixel x+2 above). White bytes in a white
// neighbourhood count in context 0 alone.
void PlaneEncoder::CountContexts(const BYTE* prev, const BYTE* cur, std::uint32_t pixels, Counts& counts) const {
  const unsigned candidates = m_maxTx - kMinOffset + 2;
  const unsigned words = (candidates + 3) / 4;
  const unsigned ownBit = candidates - 1;
  const std::uint64_t offsetMask = (std::uint64_t(1) << (candidates - 1)) - 1;
  const std::uint64_t quiet = (std::uint64_t(1) << m_maxTx) - 1;
  std::uint32_t* totals = counts.totals.data();
  std::uint64_t* lanes = counts.lanes.data();
  std::uint64_t history = 0;
  for (std::uint32_t x = 0; x < pixels; x += 8) {
    const std::size_t i = x / 8;
    const std::uint32_t above = std::uint32_t(prev[i - 1]) << 16 | std::uint32_t(prev[i]) << 8 | prev[i + 1];
    const unsigned bits = cur[i];
    const unsigned count = std::min<std::uint32_t>(8, pixels - x);
    if (bits == 0 && (above & 0x7FFC0u) == 0 && (history & quiet) == 0) {
      totals[0] += count;
      history = 0;
      continue;
    }
    for (unsigned b = 0; b < count; ++b) {
      const unsigned pix = (bits >> (7 - b)) & 1;
      const std::uint32_t window = above >> (13 - b);
      const unsigned cell = ((window & 0x3E) << 3 | static_cast<unsigned>(history & 0xF)) << 1 | pix;
      std::uint64_t mask = (history >> (kMinOffset - 1) & offsetMask) | std::uint64_t(window & 1) << ownBit;
      ++totals[cell];
      for (std::uint64_t* lane = lanes + cell * words; mask; mask >>= 4) *lane++ += kLanes.lanes[mask & 15];
      history = history << 1 | pix;
    }
  }
}

// Counts the line's last two pixels, whose above-line pixels x+1 and x+2
// lie outside the plane: the template's own pixels cannot follow a pattern
// there while a pixel to the left can, on every line.
void PlaneEncoder::CountLineEnd(const BYTE* prev, const BYTE* cur, Counts& counts) const {
  const unsigned candidates = m_maxTx - kMinOffset + 2;
  const unsigned words = (candidates + 3) / 4;
  // Pixels outside the line read as white: the slots' margins and padding.
  auto pixel = [](const BYTE* line, std::int64_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1u; };
  const std::int64_t width = m_header.width;
  for (std::int64_t x = std::max<std::int64_t>(0, width - 2); x < width; ++x) {
    unsigned base = 0;
    for (std::int64_t a = x - 3; a <= x + 1; ++a) base = base << 1 | pixel(prev, a);
    for (std::int64_t h = x - 4; h < x; ++h) base = base << 1 | pixel(cur, h);
    const unsigned cell = base << 1 | pixel(cur, x);
    std::uint64_t mask = std::uint64_t(pixel(prev, x + 2)) << (candidates - 1);
    for (unsigned t = kMinOffset; t <= m_maxTx; ++t) mask |= std::uint64_t(pixel(cur, x - t)) << (t - kMinOffset);
    ++counts.totals[cell];
    for (std::uint64_t* lane = &counts.lanes[cell * words]; mask; mask >>= 4) *lane++ += kLanes.lanes[mask & 15];
  }
}

// Bits an adaptive coder would need, about, for the stripe's coded pixels
// with each candidate as context bit 4: the sampled counts stand for
// `scale` times as many pixels, the line ends for themselves, in the same
// contexts. Also the contexts each candidate puts to use.
void PlaneEncoder::CandidateBits(float scale, float* bits, float* contexts) const {
  const unsigned candidates = m_maxTx - kMinOffset + 2;
  const unsigned words = (candidates + 3) / 4;
  auto lane = [&](const Counts& counts, unsigned cell, unsigned c) {
    return static_cast<std::uint32_t>(counts.lanes[cell * words + c / 4] >> (16 * (c % 4))) & 0xFFFF;
  };
  for (unsigned cell = 0; cell < 1024; cell += 2) {
    const std::uint32_t sampledWhite = m_sampled.totals[cell], sampledBlack = m_sampled.totals[cell + 1];
    const std::uint32_t endWhite = m_lineEnds.totals[cell], endBlack = m_lineEnds.totals[cell + 1];
    if (!(sampledWhite | sampledBlack | endWhite | endBlack)) continue;
    for (unsigned c = 0; c < candidates; ++c) {
      // Pixels whose candidate place is black, by the pixel's value.
      const std::uint32_t sw1 = lane(m_sampled, cell, c), sb1 = lane(m_sampled, cell + 1, c);
      const std::uint32_t ew1 = lane(m_lineEnds, cell, c), eb1 = lane(m_lineEnds, cell + 1, c);
      const float placeBlack[2] = {scale * static_cast<float>(sw1) + static_cast<float>(ew1),
                                   scale * static_cast<float>(sb1) + static_cast<float>(eb1)};
      const float placeWhite[2] = {scale * static_cast<float>(sampledWhite - sw1) + static_cast<float>(endWhite - ew1),
                                   scale * static_cast<float>(sampledBlack - sb1) + static_cast<float>(endBlack - eb1)};
      for (const float* n : {placeBlack, placeWhite}) {
        if (n[0] + n[1] == 0) continue;
        bits[c] += CellBits(n[0], n[1]);
        contexts[c] += 1;
      }
    }
  }
}

// Chooses the AT offset for the stripe whose first lines are held. Each
// candidate place, the template's own pixel and 5..m_maxTx to the left, is
// judged by the bits an adaptive coder would need for the stripe's lines
// with ink, with that place as context bit 4 (estimated from a few of those
// lines and the ends of all of them). A move also costs its marker segment
// and re-learning in every context in use, so the offset in use is kept
// unless another one saves more than that. A move opens the stripe's data
// with ATMOVE (YAT 0, tY 0).
void PlaneEncoder::ChooseAtOffset() {
  if (!m_maxTx || m_failed) return;
  const bool tpbon = (m_header.options & kOptionTypicalPrediction) != 0;
  std::uint32_t busy = 0;
  for (std::uint32_t j = 1; j <= m_held; ++j) {
    if (tpbon && std::memcmp(Slot(j - 1), Slot(j), m_lineBytes) == 0) continue;  // typical: not coded
    if (!SlotWhite(Slot(j), m_lineWords)) m_busyLines[busy++] = j;
  }
  if (!busy) return;  // a white stripe keeps the offset, and stays three bytes

  // A few lines with ink, but for their last two pixels, stand for all the
  // stripe's lines with ink; the last two pixels of every such line count
  // as themselves.
  for (Counts* counts : {&m_sampled, &m_lineEnds}) {
    std::fill(counts->totals.begin(), counts->totals.end(), 0);
    std::fill(counts->lanes.begin(), counts->lanes.end(), 0);
  }
  const std::uint32_t body = m_header.width > 2 ? m_header.width - 2 : 0;
  const std::uint32_t lines = std::min({busy, kSampleLines, std::max<std::uint32_t>(1, kSamplePixels / std::max(body, 1u))});
  for (std::uint32_t q = 0; q < lines; ++q) {
    const std::uint32_t j = m_busyLines[(2 * q + 1) * busy / (2 * lines)];
    CountContexts(Slot(j - 1), Slot(j), std::min(body, kSamplePixels), m_sampled);
  }
  for (std::uint32_t q = 0; q < busy && q < kSamplePixels / 2; ++q)
    CountLineEnd(Slot(m_busyLines[q] - 1), Slot(m_busyLines[q]), m_lineEnds);

  const unsigned candidates = m_maxTx - kMinOffset + 2;
  float bits[kMaxOffsetTried + 2] = {};
  float contexts[kMaxOffsetTried + 2] = {};
  CandidateBits(static_cast<float>(busy) / static_cast<float>(lines), bits, contexts);
  const unsigned current = m_tx ? m_tx - kMinOffset : candidates - 1;
  unsigned best = current;
  float bestBits = bits[current];
  for (unsigned c = 0; c < candidates; ++c) {
    const float cost = bits[c] + kMoveBits + kRelearnBitsPerContext * contexts[c];
    if (c != current && cost < bestBits) {
      best = c;
      bestBits = cost;
    }
  }
  if (best == current) return;
  const unsigned tx = best == candidates - 1 ? 0 : best + kMinOffset;
  const BYTE segment[8] = {kMarkerEscape, kMarkerAtMove, 0, 0, 0, 0, static_cast<BYTE>(tx), 0};
  for (BYTE b : segment) Put(b);
  m_tx = tx;
  ++m_atMoves;
}

void PlaneEncoder::CodeLine(const BYTE* prev, const BYTE* cur) {
  bool typical = std::memcmp(cur, prev, m_lineBytes) == 0;
  bool white = typical ? m_prevWhite : SlotWhite(cur, m_lineWords);
  if (m_header.options & kOptionTypicalPrediction) {
    Coder k = m_coder;
    const unsigned pix = typical == m_prevTypical ? 1u : 0u;
    KTRV_JBIG_CODE(k, m_states[kTypicalContext], pix);
    m_coder = k;
    m_prevTypical = typical;
  } else {
    typical = false;
  }
  if (!typical) {
    if (m_tx)
      CodeLinePixels<true>(prev, cur);
    else
      CodeLinePixels<false>(prev, cur);
  }
  m_stripeInk = m_stripeInk || !white;
  m_prevWhite = white;
  ++m_coded;
  if (++m_stripeLine == m_header.stripe || m_coded == m_header.height) EndStripe();
}

// Ends the stripe with SDNORM and hands it out. A white stripe comes out as
// exactly three bytes and a stripe with ink never does, so that a receiver
// can tell blank pages by piece size; the zero byte added for that is one
// the decoder would supply anyway.
void PlaneEncoder::EndStripe() {
  Flush(m_coder);
  const bool ink = m_stripeInk;
  m_stripeLine = 0;
  m_stripeInk = false;
  m_chosen = false;
  if (m_failed) return;
  const std::uint64_t data = m_stripeBytes + static_cast<std::uint64_t>(m_out - m_chunks[m_chunk]->data);
  if ((data == 0 && !ink) || (data == 1 && ink)) Put(0x00);
  Put(kMarkerEscape);
  Put(kMarkerStripeEnd);
  if (m_failed) return;
  JbigOutputChunk* last = m_chunks[m_chunk];
  last->used = static_cast<DWORD>(m_out - last->data);
  std::uint64_t total = m_stripeBytes + last->used;
  for (std::size_t i = 0; i < m_chunk; ++i) m_chunks[i]->next = m_chunks[i + 1];
  last->next = nullptr;
  if (total > 0xFFFFFFFFu) {
    m_failed = true;
  } else {
    m_callback(m_chunks[0], static_cast<DWORD>(total), m_context);
  }
  ResetOutput();
}

long long PlaneEncoder::Encode(const BYTE* lines, std::size_t stride, std::uint32_t count) {
  if (m_failed) return -1;
  std::uint32_t room = m_header.height - m_line;
  std::uint32_t take = count < room ? count : room;
  for (std::uint32_t i = 0; i < take && !m_failed; ++i) TakeLine(lines + std::size_t(i) * stride);
  m_dropped += count - take;
  return m_failed ? -1 : static_cast<long long>(take);
}

int PlaneEncoder::Finish() {
  bool padded = false;
  while (m_line < m_header.height && !m_failed) {
    TakeLine(m_white.data());
    padded = true;
  }
  if (m_failed) return JBIGLIB_END_FAILED;
  if (m_dropped) return JBIGLIB_END_TRUNCATED;
  return padded ? JBIGLIB_END_PADDED : JBIGLIB_END_COMPLETE;
}

}  // namespace ktrv::jbig
