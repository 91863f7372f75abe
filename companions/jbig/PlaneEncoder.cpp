#include "PlaneEncoder.h"

#include <algorithm>
#include <array>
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

std::uint32_t Word(const BYTE* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void PutWord(BYTE* p, std::uint32_t v) {
  p[0] = BYTE(v >> 24);
  p[1] = BYTE(v >> 16);
  p[2] = BYTE(v >> 8);
  p[3] = BYTE(v);
}

bool AllZero(const BYTE* p, std::size_t n) {
  BYTE any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= p[i];
  return any == 0;
}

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
  m_lastMask = static_cast<BYTE>(0xFF << ((8 - header.width % 8) % 8));
  const std::size_t span = m_lineBytes + 3;
  try {
    m_lines.assign(2 * span, 0);
    m_white.assign(m_lineBytes, 0);
    m_chunks.reserve(8);
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_prev = m_lines.data() + 1;
  m_cur = m_lines.data() + span + 1;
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

// Codes the pixels of one line with the two-line template: six pixels of
// the line above (x-3 .. x+2) in context bits 9..4 and the four coded
// pixels before x in bits 3..0.
void PlaneEncoder::CodeLinePixels(const BYTE* prev, const BYTE* cur) {
  Coder k = m_coder;
  BYTE* states = m_states;
  std::uint32_t history = 0;
  const std::uint32_t width = m_header.width;
  for (std::size_t i = 0; i < m_lineBytes; ++i) {
    const std::uint32_t above = std::uint32_t(prev[i - 1]) << 16 | std::uint32_t(prev[i]) << 8 | prev[i + 1];
    const unsigned bits = cur[i];
    const std::uint32_t left = static_cast<std::uint32_t>(width - i * 8);
    const unsigned count = left < 8 ? left : 8;
    if (bits == 0 && (above & 0x7FFC0u) == 0 && (history & 0xF) == 0 && count == 8) {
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
    for (unsigned b = 0; b < count; ++b) {
      const unsigned pix = (bits >> (7 - b)) & 1;
      const unsigned cx = ((above >> (13 - b)) & 0x3F) << 4 | (history & 0xF);
      KTRV_JBIG_CODE(k, states[cx], pix);
      history = history << 1 | pix;
    }
  }
  m_coder = k;
}

void PlaneEncoder::EncodeLine(const BYTE* source) {
  std::memcpy(m_cur, source, m_lineBytes);
  m_cur[m_lineBytes - 1] &= m_lastMask;
  bool typical = std::memcmp(m_cur, m_prev, m_lineBytes) == 0;
  bool white = typical ? m_prevWhite : AllZero(m_cur, m_lineBytes);
  if (m_header.options & kOptionTypicalPrediction) {
    Coder k = m_coder;
    const unsigned pix = typical == m_prevTypical ? 1u : 0u;
    KTRV_JBIG_CODE(k, m_states[kTypicalContext], pix);
    m_coder = k;
    m_prevTypical = typical;
  } else {
    typical = false;
  }
  if (!typical) CodeLinePixels(m_prev, m_cur);
  m_stripeInk = m_stripeInk || !white;
  m_prevWhite = white;
  std::swap(m_prev, m_cur);
  ++m_line;
  if (++m_stripeLine == m_header.stripe || m_line == m_header.height) EndStripe();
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
  for (std::uint32_t i = 0; i < take && !m_failed; ++i) EncodeLine(lines + std::size_t(i) * stride);
  m_dropped += count - take;
  return m_failed ? -1 : static_cast<long long>(take);
}

int PlaneEncoder::Finish() {
  bool padded = false;
  while (m_line < m_header.height && !m_failed) {
    EncodeLine(m_white.data());
    padded = true;
  }
  if (m_failed) return JBIGLIB_END_FAILED;
  if (m_dropped) return JBIGLIB_END_TRUNCATED;
  return padded ? JBIGLIB_END_PADDED : JBIGLIB_END_COMPLETE;
}

}  // namespace ktrv::jbig
