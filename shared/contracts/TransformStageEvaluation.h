// Contract owner: KTRVCMSC (colour/engine); bound by the colour module KTRVCMSU, which evaluates blocks with it.
// Evaluating the stages of a colour transform block: the one routine the
// colour engine fills its corner caches with and a consumer converts pixels
// with. Integer arithmetic only: each input value picks a grid cell by shift
// and mask, the cell is cut into simplices (six tetrahedra for three inputs,
// twenty-four for four) and the output is the simplex interpolation
//
//     out = (sum of (E(v_m+1) - E(v_m)) x w_m + (E(v_0) << s)) >> s
//
// over the vertices taken in order of decreasing fraction w. Every partial
// sum is a weighted mean of entries times 2^s, so 32 bits always suffice.
//
// Pixels: 8-bit pixels are 4 bytes, 16-bit pixels four u16 (8 bytes); the
// fourth value is ignored for three inputs and written 0 for three outputs.
//
// Nothing here trusts the pointers stored inside a block: the views are made
// from the block's sizes after the whole layout has been checked, so a block
// that passes CheckTransformBlock can be read without leaving it.
//
// Header-only and free of the engine's own code, so that a consumer module
// includes it as part of the block's contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ColorTransformBlock.h"

namespace ktrv::transform {

// The most stages a block made by the engine has (source, target, destination).
inline constexpr uint32_t kMaxViewStages = 3;

// Field offsets of the block and of a stage record.
inline constexpr uint64_t kBlockTotalSize = offsetof(ColorTransformBlock, totalSize);
inline constexpr uint64_t kBlockStageCount = offsetof(ColorTransformBlock, stageCount);
inline constexpr uint64_t kStageLutBytes = offsetof(TransformStage, lutBytes);
inline constexpr uint64_t kStageBytesPerEntry = offsetof(TransformStage, bytesPerEntry);
inline constexpr uint64_t kStageInputs = offsetof(TransformStage, inputChannels);
inline constexpr uint64_t kStageOutputs = offsetof(TransformStage, outputChannels);
inline constexpr uint64_t kStageGrid = offsetof(TransformStage, gridPoints);
inline constexpr uint64_t kStageInputSpace = offsetof(TransformStage, inputSpace);
inline constexpr uint64_t kStageOutputSpace = offsetof(TransformStage, outputSpace);
inline constexpr uint64_t kStageVertexOffsets = offsetof(TransformStage, vertexOffset);
inline constexpr uint64_t kStageCornerCacheBytes = offsetof(TransformStage, cornerCacheBytes);

inline uint32_t LoadU32(const void* bytes, uint64_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(bytes) + offset, sizeof v);
  return v;
}

inline constexpr uint64_t StageOffset(uint32_t index, uint64_t field) {
  return TRANSFORM_HEADER_BYTES + uint64_t(TRANSFORM_STAGE_BYTES) * index + field;
}

// The table bytes of a stage of these dimensions: bytesPerEntry x 4 x grid^inputs.
inline constexpr uint64_t StageTableBytes(uint32_t bytesPerEntry, uint32_t inputs, uint32_t grid) {
  uint64_t nodes = 1;
  for (uint32_t i = 0; i < inputs; ++i) nodes *= grid;
  return uint64_t(bytesPerEntry) * 4u * nodes;
}

// Whether a stage record describes a table the kernels can read: 1- or 2-byte
// entries, 3 or 4 inputs and outputs, 17 or 33 grid points, lutBytes to match
// and a corner cache of 0, 40, 60 or 80 bytes. A stage without a table
// (lutBytes 0, as in the identity block) passes on its cache size alone.
inline bool CheckStageRecord(const void* block, uint32_t index) {
  const uint32_t lutBytes = LoadU32(block, StageOffset(index, kStageLutBytes));
  const uint32_t cache = LoadU32(block, StageOffset(index, kStageCornerCacheBytes));
  if (cache != 0 && cache != 40 && cache != 60 && cache != 80) return false;
  if (lutBytes == 0) return true;
  const uint32_t bpe = LoadU32(block, StageOffset(index, kStageBytesPerEntry));
  const uint32_t inputs = LoadU32(block, StageOffset(index, kStageInputs));
  const uint32_t outputs = LoadU32(block, StageOffset(index, kStageOutputs));
  const uint32_t grid = LoadU32(block, StageOffset(index, kStageGrid));
  if ((bpe != 1 && bpe != 2) || (inputs != 3 && inputs != 4) || (outputs != 3 && outputs != 4)) return false;
  if (grid != 17 && grid != 33) return false;
  return lutBytes == StageTableBytes(bpe, inputs, grid);
}

namespace detail {

inline bool CheckLayout(const void* block, uint64_t availableBytes, bool records) {
  if (block == nullptr || availableBytes < TRANSFORM_HEADER_BYTES) return false;
  const uint64_t totalSize = LoadU32(block, kBlockTotalSize);
  const uint64_t stageCount = LoadU32(block, kBlockStageCount);
  if (totalSize > availableBytes || stageCount == 0) return false;
  uint64_t sum = TRANSFORM_FIXED_BYTES + uint64_t(TRANSFORM_STAGE_BYTES) * stageCount;
  if (sum > totalSize) return false;  // the stage array lies inside the block
  for (uint32_t i = 0; i < stageCount; ++i) {
    if (records && !CheckStageRecord(block, i)) return false;
    sum += LoadU32(block, StageOffset(i, kStageLutBytes));
    sum += LoadU32(block, StageOffset(i, kStageCornerCacheBytes));
    if (sum > totalSize) return false;
  }
  return sum == totalSize;
}

}  // namespace detail

// Whether the block's sizes add up within `availableBytes`: a header, at
// least one stage whose array lies inside the block, and totalSize equal to
// TRANSFORM_FIXED_BYTES + 128 x stageCount + all table and cache bytes. What
// re-basing needs. Overflow-safe for any field values.
inline bool CheckTransformBlockSizes(const void* block, uint64_t availableBytes) {
  return detail::CheckLayout(block, availableBytes, false);
}

// The sizes, and every stage record sound (CheckStageRecord): what reading
// the stages needs.
inline bool CheckTransformBlock(const void* block, uint64_t availableBytes) {
  return detail::CheckLayout(block, availableBytes, true);
}

// One stage ready for evaluation.
struct StageView {
  const uint8_t* lut = nullptr;  // null: the stage has no table
  uint32_t bytesPerEntry = 0;    // 1 or 2: also the output width
  uint32_t inputs = 0;           // 3 or 4
  uint32_t outputs = 0;          // 3 or 4
  uint32_t grid = 0;             // 17 or 33
  uint32_t inputSpace = 0;
  uint32_t outputSpace = 0;
  int32_t vertex[16] = {};  // entry offset of cell vertex k (bit j = axis j); vertex[0] = 0
  int32_t step[4] = {};     // entry offset of one cell along each axis
  uint8_t* cornerCache = nullptr;
  uint32_t cornerCacheBytes = 0;
};

// Cell shift of an input width (8 or 16 bits) on a grid of 17 or 33 points.
inline constexpr int CellShift(int inputBits, uint32_t grid) {
  return (inputBits == 8 ? 4 : 12) - (grid == 33 ? 1 : 0);
}

struct TransformView {
  uint32_t stageCount = 0;
  StageView stages[kMaxViewStages];
};

// The views of a block that passes CheckTransformBlock and has at most
// kMaxViewStages stages; table and cache addresses come from the sizes.
inline bool MakeTransformView(void* block, uint64_t availableBytes, TransformView* view) {
  if (!CheckTransformBlock(block, availableBytes)) return false;
  const uint32_t stageCount = LoadU32(block, kBlockStageCount);
  if (stageCount > kMaxViewStages) return false;
  uint8_t* bytes = static_cast<uint8_t*>(block);
  const uint64_t tables = TRANSFORM_HEADER_BYTES + uint64_t(TRANSFORM_STAGE_BYTES) * stageCount;
  uint64_t lutAt = tables;
  uint64_t allLuts = 0;
  for (uint32_t i = 0; i < stageCount; ++i) allLuts += LoadU32(block, StageOffset(i, kStageLutBytes));
  uint64_t cacheAt = tables + allLuts;
  view->stageCount = stageCount;
  for (uint32_t i = 0; i < stageCount; ++i) {
    StageView& s = view->stages[i];
    s = StageView{};
    const uint32_t lutBytes = LoadU32(block, StageOffset(i, kStageLutBytes));
    s.cornerCacheBytes = LoadU32(block, StageOffset(i, kStageCornerCacheBytes));
    s.cornerCache = s.cornerCacheBytes != 0 ? bytes + cacheAt : nullptr;
    cacheAt += s.cornerCacheBytes;
    s.inputSpace = LoadU32(block, StageOffset(i, kStageInputSpace));
    s.outputSpace = LoadU32(block, StageOffset(i, kStageOutputSpace));
    if (lutBytes == 0) continue;
    s.lut = bytes + lutAt;
    lutAt += lutBytes;
    s.bytesPerEntry = LoadU32(block, StageOffset(i, kStageBytesPerEntry));
    s.inputs = LoadU32(block, StageOffset(i, kStageInputs));
    s.outputs = LoadU32(block, StageOffset(i, kStageOutputs));
    s.grid = LoadU32(block, StageOffset(i, kStageGrid));
    // The steps follow from the grid; the stored vertex offsets must agree.
    int32_t step = 4;
    for (int axis = int(s.inputs) - 1; axis >= 0; --axis) {
      s.step[axis] = step;
      step *= int32_t(s.grid);
    }
    for (int k = 1; k < 16; ++k) {
      int32_t sum = 0;
      for (int axis = 0; axis < 4; ++axis) {
        if (k & (1 << axis)) sum += s.step[axis];
      }
      const int32_t stored = int32_t(LoadU32(block, StageOffset(i, kStageVertexOffsets + 4u * unsigned(k - 1))));
      if (k < (1 << s.inputs) && stored != sum) return false;
      s.vertex[k] = k < (1 << s.inputs) ? sum : 0;
    }
  }
  return true;
}

namespace detail {

template <class Entry>
inline int32_t Entry_(const uint8_t* lut, int32_t at) {
  if constexpr (sizeof(Entry) == 1) {
    return lut[at];
  } else {
    uint16_t v;
    std::memcpy(&v, lut + 2 * size_t(at), 2);
    return v;
  }
}

// One pixel, the formula as it stands: `in` holds the stage's inputs (In:
// uint8_t or uint16_t), `out` receives four values of the entry type. The
// reference the fast form is checked against.
template <class In, class Entry, int Inputs, int Outputs>
inline void EvaluatePixelReference(const StageView& s, int shift, const In* in, Entry* out) {
  constexpr int32_t kMaxIn = sizeof(In) == 1 ? 255 : 65535;
  const int32_t mask = (1 << shift) - 1;
  int32_t base = 0;
  int32_t f[4];
  for (int j = 0; j < Inputs; ++j) {
    const int32_t v = in[j];
    base += (v >> shift) * s.step[j];
    // The largest input lies on the last node: the last cell at fraction 2^s.
    f[j] = (v & mask) + (v == kMaxIn ? 1 : 0);
  }
  int32_t w[4];
  int32_t m[4];  // cumulative vertex masks
  if constexpr (Inputs == 3) {
    int a, b, c;  // axes by decreasing fraction
    if (f[0] >= f[1] && f[1] >= f[2]) {
      a = 0, b = 1, c = 2;
    } else if (f[0] >= f[2] && f[2] >= f[1]) {
      a = 0, b = 2, c = 1;
    } else if (f[1] >= f[0] && f[0] >= f[2]) {
      a = 1, b = 0, c = 2;
    } else if (f[1] >= f[2] && f[2] >= f[0]) {
      a = 1, b = 2, c = 0;
    } else if (f[2] >= f[0] && f[0] >= f[1]) {
      a = 2, b = 0, c = 1;
    } else {
      a = 2, b = 1, c = 0;
    }
    w[0] = f[a], w[1] = f[b], w[2] = f[c];
    m[0] = 1 << a, m[1] = m[0] | (1 << b), m[2] = 7;
  } else {
    int order[4] = {0, 1, 2, 3};
    // Insertion sort, largest fraction first; ties keep axis order.
    for (int i = 1; i < 4; ++i) {
      const int axis = order[i];
      int k = i;
      while (k > 0 && f[order[k - 1]] < f[axis]) {
        order[k] = order[k - 1];
        --k;
      }
      order[k] = axis;
    }
    int32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      w[i] = f[order[i]];
      bits |= 1 << order[i];
      m[i] = bits;
    }
  }
  const uint8_t* lut = s.lut;
  for (int o = 0; o < Outputs; ++o) {
    const int32_t e0 = Entry_<Entry>(lut, base + o);
    int32_t sum = e0 << shift;
    int32_t previous = e0;
    for (int i = 0; i < Inputs; ++i) {
      const int32_t e = Entry_<Entry>(lut, base + s.vertex[m[i]] + o);
      sum += (e - previous) * w[i];
      previous = e;
    }
    out[o] = Entry(sum >> shift);
  }
  if constexpr (Outputs == 3) out[3] = 0;
}

// Compare-exchange of two sort keys, larger first, without branches.
inline void KeyOrder(int32_t& a, int32_t& b) {
  const int32_t hi = a > b ? a : b, lo = a > b ? b : a;
  a = hi, b = lo;
}

// The same pixel in the form the machine does fastest. The sum is taken as
// sum of E(v_k) x c_k with c_0 = 2^s - w_0, c_k = w_(k-1) - w_k and
// c_n = w_(n-1): the formula's terms regrouped, so the result is the same to
// the bit. The vertices are ordered by sorting keys (fraction << 4 | axis
// bit) without branches (equal fractions give a zero coefficient, so their
// order does not matter), and with SSE2 all four outputs are summed at once,
// two vertices per multiply-add: the entries biased by 32768 fit 16 bits
// signed, and the bias comes back as 32768 x 2^s.
template <class In, class Entry, int Inputs, int Outputs>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void EvaluatePixel(const StageView& s, int shift, const In* in, Entry* out) {
  constexpr int32_t kMaxIn = sizeof(In) == 1 ? 255 : 65535;
  const int32_t mask = (1 << shift) - 1;
  int32_t base = 0;
  int32_t key[4];
  for (int j = 0; j < Inputs; ++j) {
    const int32_t v = in[j];
    base += (v >> shift) * s.step[j];
    key[j] = (((v & mask) + (v == kMaxIn ? 1 : 0)) << 4) | (1 << j);
  }
  if constexpr (Inputs == 3) {
    KeyOrder(key[0], key[1]);
    KeyOrder(key[1], key[2]);
    KeyOrder(key[0], key[1]);
  } else {
    KeyOrder(key[0], key[1]);
    KeyOrder(key[2], key[3]);
    KeyOrder(key[0], key[2]);
    KeyOrder(key[1], key[3]);
    KeyOrder(key[1], key[2]);
  }
  // Vertices and coefficients, v_0 = the cell's base.
  int32_t at[5];
  int32_t c[5];
  at[0] = base;
  int32_t bits = 0, previous = 1 << shift;
  for (int i = 0; i < Inputs; ++i) {
    const int32_t w = key[i] >> 4;
    bits |= key[i] & 15;
    at[i + 1] = base + s.vertex[bits];
    c[i] = previous - w;
    previous = w;
  }
  c[Inputs] = previous;
  const uint8_t* lut = s.lut;
#if defined(__SSE2__)
  const auto load = [&](int32_t entry) {
    if constexpr (sizeof(Entry) == 1) {
      int32_t four;
      std::memcpy(&four, lut + entry, 4);
      return _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128());
    } else {
      return _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lut + 2 * size_t(entry))),
                           _mm_set1_epi16(short(0x8000)));
    }
  };
  // Entries of 8 bits need no bias; 16-bit ones are biased to fit.
  constexpr int32_t kBias = sizeof(Entry) == 1 ? 0 : 32768;
  __m128i sum = _mm_set1_epi32(kBias << shift);
  for (int k = 0; k <= Inputs; k += 2) {
    const __m128i e0 = load(at[k]);
    const __m128i e1 = k + 1 <= Inputs ? load(at[k + 1]) : _mm_setzero_si128();
    const int32_t c1 = k + 1 <= Inputs ? c[k + 1] : 0;
    const __m128i pair = _mm_set1_epi32(int32_t(uint32_t(c[k]) | (uint32_t(c1) << 16)));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(e0, e1), pair));
  }
  sum = _mm_sra_epi32(sum, _mm_cvtsi32_si128(shift));
  if constexpr (Outputs == 3) sum = _mm_and_si128(sum, _mm_set_epi32(0, -1, -1, -1));
  if constexpr (sizeof(Entry) == 1) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, sum), _mm_setzero_si128());
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &four, 4);
  } else {
    // 0..65535 through signed 16 bits: less 32768, packed, the sign bit back.
    const __m128i words = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(sum, _mm_set1_epi32(32768)), sum),
                                        _mm_set1_epi16(short(0x8000)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), words);
    if constexpr (Outputs == 3) out[3] = 0;
  }
#else
  for (int o = 0; o < Outputs; ++o) {
    int32_t sum = 0;
    for (int k = 0; k <= Inputs; ++k) sum += Entry_<Entry>(lut, at[k] + o) * c[k];
    out[o] = Entry(sum >> shift);
  }
  if constexpr (Outputs == 3) out[3] = 0;
#endif
}

template <class In, class Entry, int Inputs, int Outputs>
void EvaluateRunKernel(const StageView& stage, const void* input, void* output, size_t count) {
  // The stage's geometry kept close for the whole run.
  const StageView s = stage;
  const int shift = CellShift(sizeof(In) * 8, s.grid);
  const In* in = static_cast<const In*>(input);
  Entry* out = static_cast<Entry*>(output);
  // The whole input of a pixel as one word, to compare with the previous.
  using Word = std::conditional_t<sizeof(In) == 1, uint32_t, uint64_t>;
  Word last = 0;
  bool haveLast = false;
  for (size_t i = 0; i < count; ++i, in += 4, out += 4) {
    Word now;
    std::memcpy(&now, in, sizeof now);
    // Equal to the previous input (as it was before an in-place write):
    // the previous output stands.
    if (haveLast && now == last) {
      std::memcpy(out, out - 4, 4 * sizeof(Entry));
      continue;
    }
    last = now;
    haveLast = true;
    In pixel[4];
    std::memcpy(pixel, &now, sizeof pixel);
    EvaluatePixel<In, Entry, Inputs, Outputs>(s, shift, pixel, out);
  }
}

}  // namespace detail

// A run of `count` pixels through one stage; input and output may be the same
// buffer when their widths are equal.
using StageRunKernel = void (*)(const StageView& stage, const void* input, void* output, size_t count);

// The kernel for a stage with table and an input width of 8 or 16 bits: one
// per combination of input width, entry width, input and output count,
// chosen once for a run. Null for a stage without a table or another width.
inline StageRunKernel SelectStageKernel(const StageView& s, int inputBits) {
  using detail::EvaluateRunKernel;
  if (s.lut == nullptr || (inputBits != 8 && inputBits != 16)) return nullptr;
  const int key = (inputBits == 16 ? 8 : 0) | (s.bytesPerEntry == 2 ? 4 : 0) | (s.inputs == 4 ? 2 : 0) |
                  (s.outputs == 4 ? 1 : 0);
  switch (key) {
    case 0: return &EvaluateRunKernel<uint8_t, uint8_t, 3, 3>;
    case 1: return &EvaluateRunKernel<uint8_t, uint8_t, 3, 4>;
    case 2: return &EvaluateRunKernel<uint8_t, uint8_t, 4, 3>;
    case 3: return &EvaluateRunKernel<uint8_t, uint8_t, 4, 4>;
    case 4: return &EvaluateRunKernel<uint8_t, uint16_t, 3, 3>;
    case 5: return &EvaluateRunKernel<uint8_t, uint16_t, 3, 4>;
    case 6: return &EvaluateRunKernel<uint8_t, uint16_t, 4, 3>;
    case 7: return &EvaluateRunKernel<uint8_t, uint16_t, 4, 4>;
    case 8: return &EvaluateRunKernel<uint16_t, uint8_t, 3, 3>;
    case 9: return &EvaluateRunKernel<uint16_t, uint8_t, 3, 4>;
    case 10: return &EvaluateRunKernel<uint16_t, uint8_t, 4, 3>;
    case 11: return &EvaluateRunKernel<uint16_t, uint8_t, 4, 4>;
    case 12: return &EvaluateRunKernel<uint16_t, uint16_t, 3, 3>;
    case 13: return &EvaluateRunKernel<uint16_t, uint16_t, 3, 4>;
    case 14: return &EvaluateRunKernel<uint16_t, uint16_t, 4, 3>;
    default: return &EvaluateRunKernel<uint16_t, uint16_t, 4, 4>;
  }
}

// Whether the stages of a view chain from 8-bit input to 8-bit output: the
// first stage takes 8-bit pixels, each later one the previous stage's
// 16-bit output with as many channels, and the last writes 8-bit entries.
inline bool ViewChainsFrom8Bit(const TransformView& view) {
  if (view.stageCount == 0) return false;
  for (uint32_t i = 0; i < view.stageCount; ++i) {
    const StageView& s = view.stages[i];
    if (s.lut == nullptr) return false;
    if (i > 0 && (view.stages[i - 1].bytesPerEntry != 2 || view.stages[i - 1].outputs != s.inputs)) return false;
  }
  return view.stages[view.stageCount - 1].bytesPerEntry == 1;
}

}  // namespace ktrv::transform
