// Streaming T.82 (JBIG) encoder for one bi-level plane: a single layer with
// the two-line template, optional typical prediction (TPBON), SDNORM stripe
// ends and no adaptive-template moves. Output goes out one stripe at a time
// as a chunk list, without the BIH (the caller carries the header itself).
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
  // Encodes up to `count` lines `stride` bytes apart; lines past YD are
  // dropped. Returns the lines taken, or -1 once the output has failed.
  long long Encode(const BYTE* lines, std::size_t stride, std::uint32_t count);
  // Pads with white lines up to YD. Returns a JBIGLIB_END_ value.
  int Finish();

  std::uint32_t Width() const { return m_header.width; }
  std::uint32_t LinesEncoded() const { return m_line; }
  std::uint64_t LinesDropped() const { return m_dropped; }
  bool Failed() const { return m_failed; }

 private:
  struct Coder {
    std::uint32_t a, c;
    std::uint32_t stacked;  // 0xFF bytes held back until a carry is settled
    int shift;              // bits until the next byte is ready
    int held;               // last byte not yet written, -1 when none
  };

  void EncodeLine(const BYTE* source);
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

  PlaneHeader m_header;
  JbigOutputCallbackFn m_callback = nullptr;
  void* m_context = nullptr;
  std::size_t m_lineBytes = 0;
  BYTE m_lastMask = 0xFF;
  // Two line buffers with one white byte before and two after each line, so
  // the template never reads outside them.
  std::vector<BYTE> m_lines;
  BYTE* m_prev = nullptr;
  BYTE* m_cur = nullptr;
  std::vector<BYTE> m_white;
  bool m_prevWhite = true;

  Coder m_coder{};
  BYTE m_states[1024] = {};  // per context: bit 7 the more probable symbol, bits 0-6 the state
  bool m_prevTypical = false;

  std::uint32_t m_line = 0;          // lines coded so far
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
