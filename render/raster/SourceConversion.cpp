/*
 * Turns GDI source bitmaps into 24-bit RGB rows or private copies. ReadSourceRowsRGB checks the
 * surface, the rectangle and the output size, then packs a RowsRequest and passes it to ReadRows.
 * ReadRows picks a depth-specific reader from kReaders. ConvertSourceBitmap creates and locks an
 * engine bitmap, then fills it either through ReadSourceRowsRGB or by copying rows, and
 * ReleaseConvertedSource undoes both steps.
 */
#include "SourceConversion.h"

#include <cstdlib>
#include <cstring>

namespace {

struct FormatDepth {
  ULONG format;
  ULONG bits;
};

// Only these six formats have a depth; FormatBitsPerPixel returns 0 for any other, and callers
// treat 0 as unreadable.
constexpr FormatDepth kFormatDepths[] = {
    {BMF_1BPP, 1}, {BMF_4BPP, 4}, {BMF_8BPP, 8}, {BMF_16BPP, 16}, {BMF_24BPP, 24}, {BMF_32BPP, 32},
};

inline void Store3(uint8_t* out, ULONG v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
}

// With a negative stride (a bottom-up bitmap), r + 1 lies below r in memory, so the same formula
// serves both row orders.
inline const uint8_t* RowOf(const sourcerows::RowsRequest& q, int64_t r) {
  return q.scan0 + static_cast<ptrdiff_t>(q.y + r) * q.stride;
}
inline uint8_t* OutRowOf(const sourcerows::RowsRequest& q, int64_t r) {
  return q.output + static_cast<size_t>(r) * q.outputStride;
}

// Translation of runs: neighbouring pixels of an image repeat their colour
// far more often than not.
class RunTranslator {
 public:
  explicit RunTranslator(XLATEOBJ* xlate) : m_xlate(xlate) {}
  // Caches only the last value, so a run such as A A A B B costs two XLATEOBJ_iXlate calls, while
  // A B A costs three.
  ULONG operator()(ULONG v) {
    if (!m_valid || v != m_key) {
      m_key = v;
      m_value = XLATEOBJ_iXlate(m_xlate, v);
      m_valid = true;
    }
    return m_value;
  }

 private:
  XLATEOBJ* m_xlate;
  bool m_valid = false;
  ULONG m_key = 0;
  ULONG m_value = 0;
};

// A null or trivial translation object means values are stored unchanged.
bool Translates(const XLATEOBJ* xlate) { return xlate && !(xlate->flXlate & XO_TRIVIAL); }

template <int kBits>
void ReadIndexed(const sourcerows::RowsRequest& q) {
  // Builds a table of every index up front, 2, 16 or 256 entries, so no per-pixel translation call
  // is made.
  constexpr int kEntries = 1 << kBits;
  ULONG lut[kEntries];
  for (int i = 0; i < kEntries; ++i)
    lut[i] = Translates(q.xlate) ? XLATEOBJ_iXlate(q.xlate, static_cast<ULONG>(i)) : static_cast<ULONG>(i);
  for (int64_t r = 0; r < q.rows; ++r) {
    const uint8_t* in = RowOf(q, r);
    uint8_t* out = OutRowOf(q, r);
    for (int64_t i = 0; i < q.columns; ++i, out += 3) {
      const int64_t x = q.x + i;
      unsigned index;
      if constexpr (kBits == 8) {
        index = in[x];
      } else {
        constexpr int kPerByte = 8 / kBits;
        // The shift is 8 - kBits * (1 + x % kPerByte). For 4 bits, even x shifts by 4 (high
        // nibble) and odd x by 0; for 1 bit, x % 8 == 0 shifts by 7, the most significant bit.
        index = (in[x / kPerByte] >> (8 - kBits * (1 + x % kPerByte))) & (kEntries - 1);
      }
      Store3(out, lut[index]);
    }
  }
}

template <int kBytes>
void ReadWords(const sourcerows::RowsRequest& q) {
  const bool translate = Translates(q.xlate);
  RunTranslator translator(q.xlate);
  for (int64_t r = 0; r < q.rows; ++r) {
    const uint8_t* in = RowOf(q, r) + q.x * kBytes;
    uint8_t* out = OutRowOf(q, r);
    // Untranslated 24-bit pixels are already byte triples in output order, so the row is copied
    // whole.
    if (kBytes == 3 && !translate) {
      std::memcpy(out, in, static_cast<size_t>(3 * q.columns));
      continue;
    }
    for (int64_t i = 0; i < q.columns; ++i, in += kBytes, out += 3) {
      ULONG v = 0;
      // Assembles the word low byte first; only the three low bytes reach the output.
      for (int b = 0; b < kBytes; ++b) v |= static_cast<ULONG>(in[b]) << (8 * b);
      Store3(out, translate ? translator(v) : v);
    }
  }
}

using RowReader = void (*)(const sourcerows::RowsRequest&);

struct ReaderEntry {
  int bits;
  RowReader read;
};

constexpr ReaderEntry kReaders[] = {
    {1, ReadIndexed<1>}, {4, ReadIndexed<4>}, {8, ReadIndexed<8>},
    {16, ReadWords<2>},  {24, ReadWords<3>},  {32, ReadWords<4>},
};

}  // namespace

ULONG FormatBitsPerPixel(ULONG iBitmapFormat) {
  for (const FormatDepth& entry : kFormatDepths)
    if (entry.format == iBitmapFormat) return entry.bits;
  return 0;
}

bool HasReadableBits(const SURFOBJ* surface, ULONG bitsPerPixel) {
  if (!surface || !surface->pvScan0 || bitsPerPixel == 0) return false;
  if (surface->sizlBitmap.cx <= 0 || surface->sizlBitmap.cy <= 0) return false;
  // The absolute value is used because bottom-up bitmaps have a negative lDelta; the row must fit
  // in the stride either way.
  const uint64_t stride = static_cast<uint64_t>(std::llabs(static_cast<long long>(surface->lDelta)));
  return stride >= PackedRowBytes(static_cast<uint64_t>(surface->sizlBitmap.cx), bitsPerPixel);
}

BOOL ReadSourceRowsRGB(SURFOBJ* source, BYTE* output, SIZE_T outputBytes, XLATEOBJ* xlate, POINTL origin,
                       ULONG bitsPerPixel, SIZEL size) {
  if (!source || bitsPerPixel == 0 || FormatBitsPerPixel(source->iBitmapFormat) != bitsPerPixel) return FALSE;
  if (!HasReadableBits(source, bitsPerPixel)) return FALSE;
  // Negative sizes or origins are rejected before the sums below, which then only need checking
  // against the far edges.
  if (size.cx < 0 || size.cy < 0 || origin.x < 0 || origin.y < 0) return FALSE;
  if (size.cx == 0 || size.cy == 0) return TRUE;
  if (static_cast<int64_t>(origin.x) + size.cx > source->sizlBitmap.cx ||
      static_cast<int64_t>(origin.y) + size.cy > source->sizlBitmap.cy)
    return FALSE;
  const uint64_t stride = RgbRowBytes(static_cast<uint64_t>(size.cx));
  // The last row is not padded. For example, cx = 5 and cy = 2 give a stride of 16 and need 16 +
  // 15 = 31 bytes.
  const uint64_t needed = (static_cast<uint64_t>(size.cy) - 1) * stride + 3 * static_cast<uint64_t>(size.cx);
  if (!output || needed > outputBytes) return FALSE;
  const sourcerows::RowsRequest request{static_cast<const uint8_t*>(source->pvScan0),
                                        source->lDelta,
                                        static_cast<int>(bitsPerPixel),
                                        origin.x,
                                        origin.y,
                                        size.cx,
                                        size.cy,
                                        xlate,
                                        output,
                                        static_cast<size_t>(stride)};
  return sourcerows::ReadRows(request) ? TRUE : FALSE;
}

namespace sourcerows {

bool ReadRows(const RowsRequest& request) {
  for (const ReaderEntry& entry : kReaders) {
    if (entry.bits != request.bitsPerPixel) continue;
    entry.read(request);
    return true;
  }
  return false;
}

bool ReadRowsReference(const RowsRequest& q) {
  const int bits = q.bitsPerPixel;
  // Unlike ReadRows, this path translates through any non-null xlate, including a trivial one.
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  for (int64_t r = 0; r < q.rows; ++r) {
    const uint8_t* in = RowOf(q, r);
    uint8_t* out = OutRowOf(q, r);
    for (int64_t i = 0; i < q.columns; ++i) {
      const int64_t x = q.x + i;
      ULONG v = 0;
      if (bits < 8) {
        const int64_t bit = x * bits;
        // Counts bits from the row start, most significant bit first; for 4 bits, x = 3 gives bit
        // 12, byte 1, shift 0.
        v = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      } else {
        for (int b = 0; b < bits / 8; ++b) v |= static_cast<ULONG>(in[x * (bits / 8) + b]) << (8 * b);
      }
      if (q.xlate) v = XLATEOBJ_iXlate(q.xlate, v);
      Store3(out + 3 * i, v);
    }
  }
  return true;
}

}  // namespace sourcerows

void ReleaseConvertedSource(ConvertedSource* copy) {
  if (!copy) return;
  // Unlocks the surface before deleting its handle, then resets the struct, so a second call finds
  // nothing to free.
  if (copy->surface) EngUnlockSurface(copy->surface);
  if (copy->handle) EngDeleteSurface(copy->handle);
  *copy = ConvertedSource{};
}

BOOL ConvertSourceBitmap(SURFOBJ* source, XLATEOBJ* xlate, ConvertedSource* out) {
  if (!out) return FALSE;
  *out = ConvertedSource{};
  if (!source || source->iType != STYPE_BITMAP) return FALSE;
  const ULONG bits = FormatBitsPerPixel(source->iBitmapFormat);
  // 1-bpp sources are refused here even though the row readers handle them.
  if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return FALSE;
  if (!HasReadableBits(source, bits)) return FALSE;
  const bool expand = bits <= 8;
  const ULONG format = expand ? BMF_24BPP : source->iBitmapFormat;
  const uint64_t stride = RowBytes32(static_cast<uint64_t>(source->sizlBitmap.cx), expand ? 24 : bits);
  // The stride is passed to EngCreateBitmap as a LONG, so a larger value could not be represented.
  if (stride > 0x7FFFFFFF) return FALSE;
  HBITMAP bitmap = EngCreateBitmap(source->sizlBitmap, static_cast<LONG>(stride), format, BMF_TOPDOWN, nullptr);
  if (!bitmap) return FALSE;
  out->handle = reinterpret_cast<HSURF>(bitmap);
  out->surface = EngLockSurface(out->handle);
  if (!out->surface || !out->surface->pvScan0) {
    ReleaseConvertedSource(out);
    return FALSE;
  }
  SURFOBJ* copy = out->surface;
  if (expand) {
    // Rows of RgbRowBytes are what the 24-bpp copy's rows are.
    const uint64_t bytes = (static_cast<uint64_t>(copy->sizlBitmap.cy) - 1) * RgbRowBytes(copy->sizlBitmap.cx) +
                           3 * static_cast<uint64_t>(copy->sizlBitmap.cx);
    // ReadSourceRowsRGB writes rows RgbRowBytes apart, so the copy is filled only when the
    // engine's stride matches that distance.
    if (copy->lDelta != static_cast<LONG>(RgbRowBytes(copy->sizlBitmap.cx)) ||
        !ReadSourceRowsRGB(source, static_cast<BYTE*>(copy->pvScan0), static_cast<SIZE_T>(bytes), xlate,
                           POINTL{0, 0}, bits, source->sizlBitmap)) {
      ReleaseConvertedSource(out);
      return FALSE;
    }
    out->translated = true;
    return TRUE;
  }
  // Copies only the packed pixel bytes of each row, each side stepping by its own stride;
  // translated stays false, so the caller still applies xlate.
  const std::size_t rowBytes = static_cast<std::size_t>(PackedRowBytes(static_cast<uint64_t>(source->sizlBitmap.cx), bits));
  for (LONG y = 0; y < source->sizlBitmap.cy; ++y)
    std::memcpy(static_cast<BYTE*>(copy->pvScan0) + static_cast<ptrdiff_t>(y) * copy->lDelta,
                static_cast<const BYTE*>(source->pvScan0) + static_cast<ptrdiff_t>(y) * source->lDelta, rowBytes);
  return TRUE;
}
