// Streaming T.82 (JBIG) encoder for one bi-level plane: a single layer with
// the two-line template, optional typical prediction (TPBON), SDNORM stripe
// ends and adaptive-template moves within the header's MX. Output goes out
// one stripe at a time as a chunk list, without the BIH (the caller carries
// the header itself).
//
// The AT pixel is placed per stripe: the stripe's lines (or its first lines,
// for very large stripes) are held until it is known where a pixel of the
// current line predicts best, and an ATMOVE for line 0 of the stripe opens
// its data when that place changes. So there is at most one move per stripe,
// always before the stripe's coded data, as streaming T.85 decoders require.
//
// Written for speed on printer planes: the coder state is kept in registers
// for a whole line, and runs of white pixels in a white neighbourhood are
// coded in bulk while the interval stays above the renormalisation bound
// (the probability state only changes on renormalisation, so this is the
// exact result of coding them one by one).
#pragma once

#include <cstdint>
#include <vector>

#include "JbigCompressModule.h"

namespace ktrv::jbig {

// The header fields the encoder needs.
struct PlaneHeader {
  std::uint32_t width = 0;   // XD
  std::uint32_t height = 0;  // YD
  std::uint32_t stripe = 0;  // L0
  std::uint8_t maxAtShift = 0;
  std::uint8_t options = 0;
};

constexpr std::uint8_t kOptionTwoLineTemplate = 0x40;  // LRLTWO
constexpr std::uint8_t kOptionVariableLength = 0x20;   // VLENGTH
constexpr std::uint8_t kOptionTypicalPrediction = 0x08;  // TPBON
// NOTE: wider lines or larger stripes are refused, to bound a stripe's buffer.
constexpr std::uint32_t kMaxWidth = 1u << 20;
constexpr std::uint64_t kMaxStripeBytes = 256u << 20;

// Reads a 20-byte BIH. False when it is outside what this encoder writes:
// DL 0, D 0, P 1, XD and YD and L0 nonzero, MY 0, order 0, options LRLTWO
// with or without TPBON.
bool ParsePlaneHeader(const BYTE* bih, PlaneHeader& out);

// Writes a 20-byte BIH for the header (big-endian words).
void WritePlaneHeader(const PlaneHeader& header, BYTE* bih);

class PlaneEncoder {
 public:
  PlaneEncoder() = default;
  PlaneEncoder(const PlaneEncoder&) = delete;
  PlaneEncoder& operator=(const PlaneEncoder&) = delete;
  ~PlaneEncoder();

  // False when the header is invalid or memory is short.
  bool Open(const PlaneHeader& header, JbigOutputCallbackFn callback, void* context);
  // Takes up to `count` lines `stride` bytes apart (a stripe's first lines
  // wait until its AT offset is chosen, at the latest until the stripe is
  // complete); lines past YD are dropped. Returns the lines taken, or -1
  // once the output has failed.
  long long Encode(const BYTE* lines, std::size_t stride, std::uint32_t count);
  // Pads with white lines up to YD. Returns a JBIGLIB_END_ value.
  int Finish();

  std::uint32_t Width() const { return m_header.width; }
  std::uint32_t LinesEncoded() const { return m_line; }
  std::uint64_t LinesDropped() const { return m_dropped; }
  bool Failed() const { return m_failed; }
  // The AT offset in use (0: the template's own pixel) and the moves made.
  unsigned AtOffset() const { return m_tx; }
  std::uint32_t AtMoves() const { return m_atMoves; }

 private:
  struct Coder {
    std::uint32_t a, c;
    std::uint32_t stacked;  // 0xFF bytes held back until a carry is settled
    int shift;              // bits until the next byte is ready
    int held;               // last byte not yet written, -1 when none
  };

  BYTE* Slot(std::uint32_t i) { return m_slots.data() + i * m_span + kSlotMargin; }
  const BYTE* Slot(std::uint32_t i) const { return m_slots.data() + i * m_span + kSlotMargin; }
  void TakeLine(const BYTE* source);
  void CodeHeldLines();
  // Pixel counts by context for the AT offset estimate.
  struct Counts {
    std::vector<std::uint32_t> totals;  // 1,024: nine context bits and the pixel
    std::vector<std::uint64_t> lanes;   // per total, 16-bit lanes by candidate
  };
  void ChooseAtOffset();
  void CountContexts(const BYTE* prev, const BYTE* cur, std::uint32_t pixels, Counts& counts) const;
  void CountLineEnd(const BYTE* prev, const BYTE* cur, Counts& counts) const;
  void CandidateBits(float scale, float* bits, float* contexts) const;
  void CodeLine(const BYTE* prev, const BYTE* cur);
  template <bool kMoved>
  void CodeLinePixels(const BYTE* prev, const BYTE* cur);
  void EndStripe();
  void ByteOut(Coder& k);
  void Flush(Coder& k);
  void Put(BYTE b) {
    if (m_out == m_outEnd) NextChunk();
    *m_out++ = b;
  }
  void NextChunk();
  void ResetOutput();

  // Line slots: zero bytes before and after each line and the line padded
  // to whole 64-bit words, so that neither the template nor the offset
  // statistics read outside them. Slot 0 holds the line above slot 1.
  static constexpr std::size_t kSlotMargin = 8;

  PlaneHeader m_header;
  JbigOutputCallbackFn m_callback = nullptr;
  void* m_context = nullptr;
  std::size_t m_lineBytes = 0;
  std::size_t m_lineWords = 0;
  std::size_t m_span = 0;
  BYTE m_lastMask = 0xFF;
  std::vector<BYTE> m_slots;
  std::uint32_t m_lookahead = 1;  // lines held before the stripe's AT offset is chosen
  std::uint32_t m_held = 0;       // lines in slots 1..m_held, not coded yet
  bool m_chosen = false;          // the current stripe's AT offset is settled
  std::vector<BYTE> m_white;
  bool m_prevWhite = true;

  unsigned m_tx = 0;                // AT offset in use
  unsigned m_maxTx = 0;             // largest offset tried (0: no moves)
  std::uint32_t m_atMoves = 0;
  // The held lines the offset estimate reads, and its counts.
  std::vector<std::uint32_t> m_busyLines;
  Counts m_sampled;
  Counts m_lineEnds;

  Coder m_coder{};
  BYTE m_states[1024] = {};  // per context: bit 7 the more probable symbol, bits 0-6 the state
  bool m_prevTypical = false;

  std::uint32_t m_line = 0;          // lines taken so far
  std::uint32_t m_coded = 0;         // lines coded so far
  std::uint32_t m_stripeLine = 0;    // lines coded in the current stripe
  bool m_stripeInk = false;
  std::uint64_t m_dropped = 0;
  bool m_failed = false;

  std::vector<JbigOutputChunk*> m_chunks;  // grows, reused stripe after stripe
  std::size_t m_chunk = 0;                 // chunk being filled
  BYTE* m_out = nullptr;
  BYTE* m_outEnd = nullptr;
  std::uint64_t m_stripeBytes = 0;  // bytes of earlier chunks of this stripe
  BYTE m_discard[64];               // takes the bytes after an allocation failure
};

}  // namespace ktrv::jbig
