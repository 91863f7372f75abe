#include "RotationKernels.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace rotation {

namespace {

// Output coordinates [begin, end).
struct Span {
  int64_t begin;
  int64_t end;
  bool Holds(int64_t u) const { return u >= begin && u < end; }
  bool Empty() const { return begin >= end; }
};

// The output coordinates u in [0, count) whose source coordinate lies in
// [lo, hi). The maps are monotonic, so that is one span, and the output
// pixels with a readable source form one rectangle.
Span ValidSpan(AxisMap map, int64_t lo, int64_t hi, int64_t count) {
  int64_t begin, end;
  if (map.step > 0) {
    begin = lo - map.origin;
    end = hi - map.origin;
  } else {
    begin = map.origin - hi + 1;
    end = map.origin - lo + 1;
  }
  begin = std::max<int64_t>(begin, 0);
  end = std::min<int64_t>(end, count);
  if (end < begin) end = begin;
  return {begin, end};
}

int64_t SourceAt(AxisMap map, int64_t u) { return map.origin + map.step * u; }

const uint8_t* SourceRow(const SourceView& s, int64_t y) { return s.scan0 + static_cast<ptrdiff_t>(y) * s.stride; }
uint8_t* TargetRow(const TargetView& t, int64_t r) { return t.scan0 + static_cast<ptrdiff_t>(r) * t.stride; }

// ---- Sub-byte pixels ---------------------------------------------------------------

template <int kBits>
constexpr int kPerByte = 8 / kBits;

// A byte's pixels in the opposite order.
template <int kBits>
constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> table{};
  constexpr int n = 8 / kBits;
  constexpr unsigned mask = (1u << kBits) - 1;
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (int i = 0; i < n; ++i) r |= ((v >> (kBits * i)) & mask) << (kBits * (n - 1 - i));
    table[v] = static_cast<uint8_t>(r);
  }
  return table;
}

template <int kBits>
constexpr std::array<uint8_t, 256> kReverse = MakeReverseTable<kBits>();

template <int kBits>
inline unsigned PixelAt(const uint8_t* row, int64_t x) {
  const int shift = 8 - kBits * (1 + static_cast<int>(x % kPerByte<kBits>));
  return (row[x / kPerByte<kBits>] >> shift) & ((1u << kBits) - 1);
}

// One byte of pixels from source pixel `first` on (the first in the high
// bits); pixels outside [lo, hi) read 0. Reads only bytes that hold pixels
// inside [lo, hi).
template <int kBits>
inline uint8_t ByteAt(const uint8_t* row, int64_t first, int64_t lo, int64_t hi) {
  constexpr int n = kPerByte<kBits>;
  if (first >= lo && first + n <= hi) {
    const int64_t bit = first * kBits;
    const int64_t index = bit >> 3;
    const int shift = static_cast<int>(bit & 7);
    unsigned v = static_cast<unsigned>(row[index]) << shift;
    // With a shift the last pixel lies in the next byte, which is inside.
    if (shift) v |= row[index + 1] >> (8 - shift);
    return static_cast<uint8_t>(v);
  }
  unsigned v = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t x = first + i;
    if (x >= lo && x < hi) v |= PixelAt<kBits>(row, x) << (8 - kBits * (i + 1));
  }
  return static_cast<uint8_t>(v);
}

// The pixels of a byte starting at output pixel c0 that lie in [begin, end).
template <int kBits>
inline uint8_t ColumnMask(int64_t c0, Span valid) {
  constexpr int n = kPerByte<kBits>;
  const int64_t a = std::clamp<int64_t>(valid.begin - c0, 0, n);
  const int64_t b = std::clamp<int64_t>(valid.end - c0, 0, n);
  if (b <= a) return 0;
  const unsigned high = 0xFFu >> (kBits * a);
  const unsigned low = 0xFFu >> (kBits * b);
  return static_cast<uint8_t>(high & ~low);
}

// The byte of pixels for output pixels c0 .. c0 + n - 1 along a source row,
// whose source columns follow `map`.
template <int kBits>
inline uint8_t MappedByte(const uint8_t* row, AxisMap map, int64_t c0, int64_t lo, int64_t hi) {
  constexpr int n = kPerByte<kBits>;
  if (map.step > 0) return ByteAt<kBits>(row, map.origin + c0, lo, hi);
  return kReverse<kBits>[ByteAt<kBits>(row, map.origin - c0 - (n - 1), lo, hi)];
}

template <int kBits>
void StraightSubByte(const SourceView& s, AxisMap rows, AxisMap columns, const TargetView& t) {
  constexpr int n = kPerByte<kBits>;
  const Span rv = ValidSpan(rows, s.top, s.bottom, t.rows);
  const Span cv = ValidSpan(columns, s.left, s.right, t.columns);
  const int64_t firstByte = cv.begin / n;
  const int64_t endByte = cv.Empty() ? firstByte : (cv.end + n - 1) / n;
  for (int64_t r = 0; r < t.rows; ++r) {
    uint8_t* out = TargetRow(t, r);
    if (!rv.Holds(r) || cv.Empty()) {
      std::memset(out, 0, static_cast<size_t>(t.rowBytes));
      continue;
    }
    const uint8_t* in = SourceRow(s, SourceAt(rows, r));
    std::memset(out, 0, static_cast<size_t>(firstByte));
    for (int64_t ob = firstByte; ob < endByte; ++ob) {
      const int64_t c0 = ob * n;
      uint8_t v = MappedByte<kBits>(in, columns, c0, s.left, s.right);
      if (c0 < cv.begin || c0 + n > cv.end) v &= ColumnMask<kBits>(c0, cv);
      out[ob] = v;
    }
    std::memset(out + endByte, 0, static_cast<size_t>(t.rowBytes - endByte));
  }
}

// Square blocks of one byte per row, transposed inside a word. Row i of the
// block is byte i from the top of the word; the element at row i, column j
// trades places with the one at row j, column i.
inline uint64_t TransposeBlock1(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

inline uint64_t TransposeBlock2(uint64_t x) {
  uint64_t t = (x ^ (x >> 6)) & 0x00CC00CCull;
  x ^= t ^ (t << 6);
  t = (x ^ (x >> 12)) & 0x0000F0F0ull;
  x ^= t ^ (t << 12);
  return x;
}

inline uint64_t TransposeBlock4(uint64_t x) {
  const uint64_t top = (x >> 8) & 0xFF, bottom = x & 0xFF;
  return ((top & 0xF0) | (bottom >> 4)) << 8 | ((top & 0x0F) << 4) | (bottom & 0x0F);
}

template <int kBits>
inline uint64_t TransposeBlock(uint64_t x) {
  if constexpr (kBits == 1) return TransposeBlock1(x);
  if constexpr (kBits == 2) return TransposeBlock2(x);
  return TransposeBlock4(x);
}

// Output rows run along source columns: a block of n output rows and one
// output byte (n pixels) gathers one byte from each of n source rows.
template <int kBits>
void TransposedSubByte(const SourceView& s, AxisMap rows, AxisMap columns, const TargetView& t) {
  constexpr int n = kPerByte<kBits>;
  const Span rv = ValidSpan(columns, s.left, s.right, t.rows);
  const Span cv = ValidSpan(rows, s.top, s.bottom, t.columns);
  const int64_t firstByte = cv.begin / n;
  const int64_t endByte = cv.Empty() ? firstByte : (cv.end + n - 1) / n;
  for (int64_t r0 = 0; r0 < t.rows; r0 += n) {
    const int count = static_cast<int>(std::min<int64_t>(n, t.rows - r0));
    if (r0 + n <= rv.begin || r0 >= rv.end || cv.Empty()) {
      for (int k = 0; k < count; ++k) std::memset(TargetRow(t, r0 + k), 0, static_cast<size_t>(t.rowBytes));
      continue;
    }
    for (int k = 0; k < count; ++k) {
      uint8_t* out = TargetRow(t, r0 + k);
      std::memset(out, 0, static_cast<size_t>(firstByte));
      std::memset(out + endByte, 0, static_cast<size_t>(t.rowBytes - endByte));
    }
    for (int64_t ob = firstByte; ob < endByte; ++ob) {
      const int64_t c0 = ob * n;
      uint64_t x = 0;
      for (int c = 0; c < n; ++c) {
        if (!cv.Holds(c0 + c)) continue;
        const uint8_t* in = SourceRow(s, SourceAt(rows, c0 + c));
        x |= static_cast<uint64_t>(MappedByte<kBits>(in, columns, r0, s.left, s.right)) << (8 * (n - 1 - c));
      }
      x = TransposeBlock<kBits>(x);
      for (int k = 0; k < count; ++k) TargetRow(t, r0 + k)[ob] = static_cast<uint8_t>(x >> (8 * (n - 1 - k)));
    }
  }
}

// ---- Byte-sized pixels ---------------------------------------------------------------

template <int kBytes>
inline void CopyPixel(uint8_t* to, const uint8_t* from) {
  std::memcpy(to, from, kBytes);
}

// Zeroes what lies outside the valid rectangle, row by row.
void ClearOutside(const TargetView& t, Span rv, Span cv, int bytesPerPixel) {
  for (int64_t r = 0; r < t.rows; ++r) {
    uint8_t* out = TargetRow(t, r);
    if (!rv.Holds(r) || cv.Empty()) {
      std::memset(out, 0, static_cast<size_t>(t.rowBytes));
      continue;
    }
    std::memset(out, 0, static_cast<size_t>(cv.begin * bytesPerPixel));
    const int64_t end = cv.end * bytesPerPixel;
    std::memset(out + end, 0, static_cast<size_t>(t.rowBytes - end));
  }
}

template <int kBytes>
void StraightBytes(const SourceView& s, AxisMap rows, AxisMap columns, const TargetView& t) {
  const Span rv = ValidSpan(rows, s.top, s.bottom, t.rows);
  const Span cv = ValidSpan(columns, s.left, s.right, t.columns);
  ClearOutside(t, rv, cv, kBytes);
  if (cv.Empty()) return;
  for (int64_t r = rv.begin; r < rv.end; ++r) {
    const uint8_t* in = SourceRow(s, SourceAt(rows, r));
    uint8_t* out = TargetRow(t, r);
    if (columns.step > 0) {
      std::memcpy(out + cv.begin * kBytes, in + SourceAt(columns, cv.begin) * kBytes,
                  static_cast<size_t>((cv.end - cv.begin) * kBytes));
    } else {
      for (int64_t c = cv.begin; c < cv.end; ++c)
        CopyPixel<kBytes>(out + c * kBytes, in + SourceAt(columns, c) * kBytes);
    }
  }
}

// Square tiles: each source row of a tile is read along its kTile
// neighbouring pixels into kTile output rows, and a tile's source and output
// bytes both stay in the first-level cache.
template <int kBytes>
void TransposedBytes(const SourceView& s, AxisMap rows, AxisMap columns, const TargetView& t) {
  constexpr int kTile = 32;
  const Span rv = ValidSpan(columns, s.left, s.right, t.rows);
  const Span cv = ValidSpan(rows, s.top, s.bottom, t.columns);
  ClearOutside(t, rv, cv, kBytes);
  if (cv.Empty()) return;
  const uint8_t* ins[kTile];
  for (int64_t r0 = rv.begin; r0 < rv.end; r0 += kTile) {
    const int count = static_cast<int>(std::min<int64_t>(kTile, rv.end - r0));
    const int64_t firstColumn = SourceAt(columns, r0);
    for (int64_t c0 = cv.begin; c0 < cv.end; c0 += kTile) {
      const int n = static_cast<int>(std::min<int64_t>(kTile, cv.end - c0));
      for (int i = 0; i < n; ++i) ins[i] = SourceRow(s, SourceAt(rows, c0 + i)) + firstColumn * kBytes;
      for (int k = 0; k < count; ++k) {
        uint8_t* out = TargetRow(t, r0 + k) + c0 * kBytes;
        const ptrdiff_t offset = static_cast<ptrdiff_t>(columns.step) * k * kBytes;
        for (int i = 0; i < n; ++i) CopyPixel<kBytes>(out + i * kBytes, ins[i] + offset);
      }
    }
  }
}

using Kernel = void (*)(const SourceView&, AxisMap, AxisMap, const TargetView&);

struct KernelEntry {
  int bitsPerPixel;
  Kernel straight;
  Kernel transposed;
};

constexpr KernelEntry kKernels[] = {
    {1, StraightSubByte<1>, TransposedSubByte<1>}, {2, StraightSubByte<2>, TransposedSubByte<2>},
    {4, StraightSubByte<4>, TransposedSubByte<4>}, {8, StraightBytes<1>, TransposedBytes<1>},
    {16, StraightBytes<2>, TransposedBytes<2>},    {24, StraightBytes<3>, TransposedBytes<3>},
    {32, StraightBytes<4>, TransposedBytes<4>},
};

const KernelEntry* FindKernel(int bitsPerPixel) {
  for (const KernelEntry& entry : kKernels)
    if (entry.bitsPerPixel == bitsPerPixel) return &entry;
  return nullptr;
}

// ---- Reference ------------------------------------------------------------------------------

uint32_t ReadPixel(int bits, const uint8_t* row, int64_t x) {
  if (bits < 8) {
    const int64_t bit = x * bits;
    return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
  }
  uint32_t v = 0;
  for (int i = 0; i < bits / 8; ++i) v |= static_cast<uint32_t>(row[x * (bits / 8) + i]) << (8 * i);
  return v;
}

void WritePixel(int bits, uint8_t* row, int64_t x, uint32_t v) {
  if (bits < 8) {
    const int64_t bit = x * bits;
    const int shift = static_cast<int>(8 - bits - (bit & 7));
    const unsigned mask = ((1u << bits) - 1) << shift;
    row[bit >> 3] = static_cast<uint8_t>((row[bit >> 3] & ~mask) | ((v << shift) & mask));
    return;
  }
  for (int i = 0; i < bits / 8; ++i) row[x * (bits / 8) + i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr std::array<uint16_t, 256> MakeWidenTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned w = 0;
    for (int i = 0; i < 8; ++i)
      if (v & (1u << i)) w |= 3u << (2 * i);
    table[v] = static_cast<uint16_t>(w);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kWiden = MakeWidenTable();

}  // namespace

bool IsKernelDepth(int bitsPerPixel) { return FindKernel(bitsPerPixel) != nullptr; }

bool MapPixels(int bitsPerPixel, Turn turn, const SourceView& source, AxisMap rows, AxisMap columns,
               const TargetView& target) {
  const KernelEntry* entry = FindKernel(bitsPerPixel);
  if (!entry) return false;
  (turn == Turn::kStraight ? entry->straight : entry->transposed)(source, rows, columns, target);
  return true;
}

bool MapPixelsReference(int bitsPerPixel, Turn turn, const SourceView& source, AxisMap rows, AxisMap columns,
                        const TargetView& target) {
  if (!IsKernelDepth(bitsPerPixel)) return false;
  for (int64_t r = 0; r < target.rows; ++r) {
    uint8_t* out = TargetRow(target, r);
    std::memset(out, 0, static_cast<size_t>(target.rowBytes));
    for (int64_t c = 0; c < target.columns; ++c) {
      const int64_t y = SourceAt(rows, turn == Turn::kStraight ? r : c);
      const int64_t x = SourceAt(columns, turn == Turn::kStraight ? c : r);
      if (y < source.top || y >= source.bottom || x < source.left || x >= source.right) continue;
      WritePixel(bitsPerPixel, out, c, ReadPixel(bitsPerPixel, SourceRow(source, y), x));
    }
  }
  return true;
}

void WidenBitsInPlace(uint8_t* row, size_t narrowBytes) {
  // From the end, so that no byte is overwritten before it is read.
  for (size_t i = narrowBytes; i-- > 0;) {
    const uint16_t w = kWiden[row[i]];
    row[2 * i] = static_cast<uint8_t>(w >> 8);
    row[2 * i + 1] = static_cast<uint8_t>(w);
  }
}

void WidenBitsReference(const uint8_t* narrow, size_t narrowBytes, uint8_t* wide) {
  std::memset(wide, 0, 2 * narrowBytes);
  for (size_t x = 0; x < 8 * narrowBytes; ++x)
    if (narrow[x / 8] & (0x80 >> (x % 8))) wide[x / 4] |= static_cast<uint8_t>(0xC0 >> (2 * (x % 4)));
}

}  // namespace rotation
