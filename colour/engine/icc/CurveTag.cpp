/*
 * Reads, writes and evaluates two tone-curve tag types: a 'curv' table of 16-bit entries (a single
 * gamma when it has one entry) and a 'para' parametric function of type 0 to 4. Both read from an
 * ICC_SourceSpan at fixed offsets after an 8-byte type header, then map float values in place,
 * forward or inverted, one strided channel at a time. SetEntries classifies a table's inner
 * entries as rising, falling or neither, and the inverse uses that shape to choose a binary search
 * over a linear scan. ICC_supCurve owns at most one curve of either kind and forwards calls
 * through m_active.
 */
#include "CurveTag.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "ColorConversion.h"
#include "IccSignature.h"
#include "ProfileSource.h"

namespace {

// NaN is never an integer here, because floor(NaN) == NaN is false, so a NaN exponent also turns a
// negative base into 0.
bool IsInteger(double exponent) { return std::floor(exponent) == exponent; }

// x^g in single precision with negative bases of non-integer powers taken as 0.
float PowF(float base, float exponent) {
  // Example: PowF(-0.5f, 2.2f) gives 0, while PowF(-0.5f, 2.0f) keeps the base and gives 0.25.
  if (std::isnan(base) || (base < 0.0f && !IsInteger(exponent))) base = 0.0f;
  return std::pow(base, exponent);
}

double PowD(double base, double exponent) {
  if (std::isnan(base) || (base < 0.0 && !IsInteger(exponent))) base = 0.0;
  return std::pow(base, exponent);
}

// Applies f to count values. With a stride of 0 or less, AdvanceByStride leaves the pointer where
// it is, so the same value is transformed count times.
template <class Function>
void ForEachValue(float* values, int count, int stride, Function f) {
  for (int i = 0; i < count; ++i) {
    *values = f(*values);
    values = AdvanceByStride(values, stride);
  }
}

// Parameter count for each 'para' function type 0..4, taken in the order g, a, b, c, d, e, f; type
// 3, for example, reads five.
constexpr int kParameterCounts[5] = {1, 3, 4, 5, 7};

}  // namespace

// Base.

ICC_ttpBase::~ICC_ttpBase() = default;

// The type signature goes at byte 0 and the reserved word at byte 4, both big-endian. The return
// value is the 8 bytes written, so the type's own data starts at offset 8.
uint32_t ICC_ttpBase::WriteTypeHeader(uint8_t* out) const {
  WriteBigEndian32(m_typeSignature, out);
  WriteBigEndian32(m_reserved, out + 4);
  return 8;
}

// Returns 0 only when every byte reached the file and close succeeded. A size of 0 writes nothing
// but still creates or truncates the file.
int ICC_ttpBase::WriteBytesToFile(const char* path, const uint8_t* bytes, uint32_t size) {
  if (path == nullptr || path[0] == '\0') return 1;
  const int handle = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle < 0) return 1;
  int result = 0;
  // write may store fewer bytes than asked, so the loop resumes after them and retries on EINTR.
  // It treats 0 bytes written as failure, so it cannot spin.
  while (size > 0) {
    const ssize_t put = ::write(handle, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      result = 1;
      break;
    }
    bytes += put;
    size -= uint32_t(put);
  }
  // A failed close fails the call even when every write succeeded.
  if (::close(handle) != 0) result = 1;
  return result;
}

int ICC_ttpBase::WriteSerializedToFile(const char* path) {
  uint32_t size = 0;
  uint8_t* bytes = Serialize(&size);
  if (bytes == nullptr) return 1;
  const int result = WriteBytesToFile(path, bytes, size);
  // Serialize allocates from the CMS heap, so the buffer is released with CMS_HeapFree whether or
  // not the write succeeded.
  CMS_HeapFree(bytes);
  return result;
}

// 'curv'.

ICC_ttpCurve::~ICC_ttpCurve() { CMS_HeapFree(m_entries); }

void ICC_ttpCurve::Clear() {
  CMS_HeapFree(m_entries);
  m_entries = nullptr;
  m_count = 0;
  m_gamma = 0.0f;
  m_innerShape = Shape::kOther;
}

// The copy is built before Clear, so an allocation failure leaves the curve unchanged; with count
// 0, m_entries stays null. Example: a single entry 563 gives gamma 563 / 256 = 2.19921875.
int ICC_ttpCurve::SetEntries(const uint16_t* entries, uint32_t count, bool bigEndian) {
  uint16_t* copy = nullptr;
  if (count > 0) {
    copy = static_cast<uint16_t*>(CMS_HeapAllocate(size_t(count) * 2));
    if (copy == nullptr) return 1;
    for (uint32_t i = 0; i < count; ++i) copy[i] = bigEndian ? ReadBigEndian16(&entries[i]) : entries[i];
  }
  Clear();
  m_entries = copy;
  m_count = count;
  if (count == 1) m_gamma = float(copy[0]) / 256.0f;
  // Only adjacent pairs among entries 1..count-2 are compared, because the inverse searches just
  // those. With three entries there is no pair to compare and the shape is kRising. Runs of equal
  // entries pass both tests and count as rising.
  if (count >= 3) {
    bool rising = true;
    bool falling = true;
    for (uint32_t j = 1; j + 2 < count; ++j) {
      rising = rising && copy[j] <= copy[j + 1];
      falling = falling && copy[j] >= copy[j + 1];
    }
    m_innerShape = rising ? Shape::kRising : (falling ? Shape::kFalling : Shape::kOther);
  }
  return 0;
}

// Layout: signature, reserved word at 4, entry count at 8, then big-endian 16-bit entries from 12.
// Every failure returns 0 before anything in the object is replaced.
uint32_t ICC_ttpCurve::Read(const ICC_SourceSpan& source) {
  uint32_t reserved = 0;
  uint32_t count = 0;
  if (PeekBigEndian32(source) != kIccSigCurve || !source.ReadU32(4, &reserved) || !source.ReadU32(8, &count))
    return 0;
  // kMaxEntries bounds the stack buffer raw to 40,000 bytes, and Contains rejects a count whose
  // entries would run past the span.
  if (count > kMaxEntries || !source.Contains(12, uint64_t(count) * 2)) return 0;
  uint16_t raw[kMaxEntries];
  if (count > 0 && !source.Read(12, raw, uint64_t(count) * 2)) return 0;
  if (SetEntries(raw, count, true) != 0) return 0;
  m_typeSignature = kIccSigCurve;
  m_reserved = reserved;
  // Example: 256 entries give 12 + 512 = 524 bytes.
  m_tagSize = 12 + 2 * count;
  return m_tagSize;
}

// The caller owns the returned buffer and frees it with CMS_HeapFree. The layout mirrors Read:
// header, count at 8, entries from 12.
uint8_t* ICC_ttpCurve::Serialize(uint32_t* size) {
  const uint32_t bytes = 12 + 2 * m_count;
  uint8_t* out = static_cast<uint8_t*>(CMS_HeapAllocateZeroed(bytes));
  if (out == nullptr) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  WriteTypeHeader(out);
  WriteBigEndian32(m_count, out + 8);
  for (uint32_t i = 0; i < m_count; ++i) WriteBigEndian16(m_entries[i], out + 12 + 2 * i);
  if (size != nullptr) *size = bytes;
  return out;
}

int ICC_ttpCurve::WriteFile(const char* path) { return WriteSerializedToFile(path); }

// With no entries the values are left untouched and 0 is returned. With one entry each value
// becomes x^gamma.
int ICC_ttpCurve::Evaluate(float* values, int count, int stride) {
  if (m_count == 0) return 0;
  if (m_count == 1) {
    const float gamma = m_gamma;
    ForEachValue(values, count, stride, [gamma](float x) { return PowF(x, gamma); });
    return 0;
  }
  const uint16_t* e = m_entries;
  const uint32_t m = m_count - 1;
  ForEachValue(values, count, stride, [e, m](float x) {
    // Linear interpolation over m segments. Example: entries {0, 32768, 65535} and x = 0.25 give p
    // = 0.5, i = 0, t = 0.5, so the result is 16384 / 65535, about 0.25.
    const float p = float(m) * x;
    uint32_t i;
    float t;
    // At or above 1 the last segment is used with t = 1, which gives e[m] / 65535 without reading
    // past the table.
    if (p >= float(m)) {
      i = m - 1;
      t = 1.0f;
    } else if (!(p >= 0.0f)) {  // negative or NaN
      i = 0;
      t = 0.0f;
    } else {
      i = uint32_t(p);
      t = p - float(i);
    }
    return (float(e[i]) + float(int(e[i + 1]) - int(e[i])) * t) / 65535.0f;
  });
  return 0;
}

// y is scaled to 0..65535, with NaN and negatives going to 0. A segment k..k+1 is then chosen and
// d is interpolated inside it. The result is k plus that fraction, divided by n - 1, and is not
// clamped to 0..1. With two entries the only segment is 0..1.
float ICC_ttpCurve::InverseOne(float y, bool search) const {
  const uint16_t* e = m_entries;
  const uint32_t n = m_count;
  double d = double(y) * 65535.0;
  if (!(d > 0.0)) d = 0.0;
  if (d > 65535.0) d = 65535.0;
  uint32_t k = 0;
  if (n > 2) {
    // The first inner entry nearest to d. On monotone tables a binary search
    // finds the same entry as the scan: the distances fall, then rise, and
    // the first of a run of equal entries is where its run starts.
    uint32_t j = 1;
    if (search && m_innerShape != Shape::kOther) {
      const bool rising = m_innerShape == Shape::kRising;
      auto reached = [rising, d](uint16_t v) { return rising ? double(v) >= d : double(v) <= d; };
      auto firstReaching = [&](uint32_t lo, uint32_t hi, auto test) {  // first in [lo, hi) passing, else hi
        while (lo < hi) {
          const uint32_t mid = lo + (hi - lo) / 2;
          if (test(e[mid])) {
            hi = mid;
          } else {
            lo = mid + 1;
          }
        }
        return lo;
      };
      const uint32_t end = n - 1;  // inner entries are 1..n-2
      // after is the first inner entry that reaches d, or end when none does.
      const uint32_t after = firstReaching(1, end, reached);
      if (after == 1) {
        j = 1;
      } else {
        const uint16_t beforeValue = e[after - 1];
        // e[after - 1] is the last inner entry short of d, and before is the first entry of its
        // run of equal values. Ties in distance go to before, matching the scan, whose strict <
        // keeps the earliest minimum.
        const uint32_t before = firstReaching(1, end, [rising, beforeValue](uint16_t v) {
          return rising ? v >= beforeValue : v <= beforeValue;
        });
        j = (after == end || std::fabs(d - e[before]) <= std::fabs(d - e[after])) ? before : after;
      }
    } else {
      double best = std::fabs(d - e[1]);
      for (uint32_t i = 2; i + 1 < n; ++i) {
        const double distance = std::fabs(d - e[i]);
        if (distance < best) {
          best = distance;
          j = i;
        }
      }
    }
    // The segment extends toward whichever neighbour of j is strictly closer to d, and otherwise
    // to the left. Example: entries {0, 32768, 65535} and y = 0.25 give d = 16383.75 and j = 1;
    // e[0] is closer, so k = 0 and x = 16383.75 / 32768, a result of about 0.25.
    k = std::fabs(d - e[j + 1]) < std::fabs(d - e[j - 1]) ? j : j - 1;
  }
  const double diff = double(e[k + 1]) - double(e[k]);
  // A flat segment cannot be divided by, so the raw difference is added instead.
  const double x = diff != 0.0 ? double(k) + (d - e[k]) / diff : double(k) + (d - e[k]);
  return float(x / double(n - 1));
}

// One entry inverts the gamma as y^(1/gamma), computed in double. Longer tables use the
// shape-guided search.
int ICC_ttpCurve::EvaluateInverse(float* values, int count, int stride) {
  if (m_count == 0) return 0;
  if (m_count == 1) {
    const double exponent = 1.0 / double(m_gamma);
    ForEachValue(values, count, stride, [exponent](float y) { return float(PowD(y, exponent)); });
    return 0;
  }
  ForEachValue(values, count, stride, [this](float y) { return InverseOne(y, true); });
  return 0;
}

// Unlike EvaluateInverse, fewer than two entries, including the gamma form, leave the values
// untouched.
void ICC_ttpCurve::EvaluateInverseByScan(float* values, int count, int stride) const {
  if (m_count < 2) return;
  ForEachValue(values, count, stride, [this](float y) { return InverseOne(y, false); });
}

// Entries are taken in host byte order. A negative size, or a nonzero size with no data, clears
// the curve and fails. m_reserved is kept.
int ICC_ttpCurve::SetFromVector(const ICC_UINT16Vector& vector) {
  const int32_t size = vector.GetSize();
  if (size < 0 || (size > 0 && vector.GetData() == nullptr) ||
      SetEntries(vector.GetData(), uint32_t(size), false) != 0) {
    Clear();
    return 1;
  }
  m_typeSignature = kIccSigCurve;
  m_tagSize = 12 + 2 * m_count;
  return 0;
}

// SetEntries rebuilds the entries, gamma and shape in other. The header fields are then copied
// over.
int ICC_ttpCurve::CopyTo(ICC_ttpCurve& other) const {
  if (&other == this) return 0;
  if (other.SetEntries(m_entries, m_count, false) != 0) {
    other.Clear();
    other.m_typeSignature = 0;
    return 1;
  }
  other.m_gamma = m_gamma;
  other.m_typeSignature = m_typeSignature;
  other.m_reserved = m_reserved;
  other.m_tagSize = m_tagSize;
  return 0;
}

// 'para'.

ICC_ttpParaCurve::~ICC_ttpParaCurve() = default;

// The object is marked empty first, so after a failed read Evaluate returns 1. The function type
// is a 16-bit value at offset 8, and the s15Fixed16 parameters start at 12, four bytes each. They
// reach m_parameters only after all have been read, with unused slots zeroed. Example: type 3
// reads five parameters, so the tag size is 12 + 20 = 32.
uint32_t ICC_ttpParaCurve::Read(const ICC_SourceSpan& source) {
  m_functionType = kEmptyType;
  m_parameterCount = 0;
  m_typeSignature = 0;
  uint32_t reserved = 0;
  uint16_t type = 0;
  if (PeekBigEndian32(source) != kIccSigParaCurve || !source.ReadU32(4, &reserved) || !source.ReadU16(8, &type))
    return 0;
  if (type > 4) return 0;
  const int count = kParameterCounts[type];
  float parameters[7] = {};
  for (int i = 0; i < count; ++i) {
    if (!ReadS15Fixed16FromFile(source, 12 + 4 * uint64_t(i), &parameters[i])) return 0;
  }
  std::memcpy(m_parameters, parameters, sizeof m_parameters);
  m_functionType = type;
  m_parameterCount = count;
  m_typeSignature = kIccSigParaCurve;
  m_reserved = reserved;
  m_tagSize = uint32_t(12 + 4 * count);
  return m_tagSize;
}

int ICC_ttpParaCurve::WriteFile(const char* path) { return WriteBytesToFile(path, nullptr, 0); }

uint8_t* ICC_ttpParaCurve::Serialize(uint32_t* size) {
  if (size != nullptr) *size = 0;
  return nullptr;
}

// Forward formulas, computed in float. Type 0 is x^g. Type 1 is (a x + b)^g from x = -b/a upward
// and 0 below. Type 2 adds c on both sides. Type 3 switches to the linear c x below d. Type 4 adds
// e above d and uses c x + f below. Example, type 1 with g = 2, a = 1, b = -0.5: x = 0.3 gives 0,
// and x = 0.75 gives 0.0625.
int ICC_ttpParaCurve::Evaluate(float* values, int count, int stride) {
  const float g = m_parameters[0], a = m_parameters[1], b = m_parameters[2], c = m_parameters[3],
              d = m_parameters[4], e = m_parameters[5], f = m_parameters[6];
  switch (m_functionType) {
    case 0:
      ForEachValue(values, count, stride, [=](float x) { return PowF(x, g); });
      return 0;
    case 1:
      ForEachValue(values, count, stride, [=](float x) { return x >= -b / a ? PowF(a * x + b, g) : 0.0f; });
      return 0;
    case 2:
      ForEachValue(values, count, stride,
                   [=](float x) { return x >= -b / a ? PowF(a * x + b, g) + c : c; });
      return 0;
    case 3:
      ForEachValue(values, count, stride, [=](float x) { return x >= d ? PowF(a * x + b, g) : c * x; });
      return 0;
    case 4:
      ForEachValue(values, count, stride,
                   [=](float x) { return x >= d ? PowF(a * x + b, g) + e : c * x + f; });
      return 0;
    default:
      return 1;
  }
}

// Inverse per type, computed in double. Type 1 maps y = 0, and type 2 maps y = c, to -b/a, the
// point where the forward curve leaves its floor. Example, type 1 with g = 2, a = 1, b = -0.5: y =
// 0.0625 gives 0.25 + 0.5 = 0.75.
int ICC_ttpParaCurve::EvaluateInverse(float* values, int count, int stride) {
  if (m_functionType > 4) return 1;
  const double g = m_parameters[0], a = m_parameters[1], b = m_parameters[2], c = m_parameters[3],
               d = m_parameters[4], e = m_parameters[5], f = m_parameters[6];
  // A zero exponent has no inverse: values stay as they are, for every type.
  if (g == 0.0) return 0;
  const double r = 1.0 / g;
  switch (m_functionType) {
    case 0:
      ForEachValue(values, count, stride, [=](float y) { return float(PowD(y, r)); });
      break;
    case 1:
      ForEachValue(values, count, stride,
                   [=](float y) { return float(y != 0.0f ? (PowD(y, r) - b) / a : -b / a); });
      break;
    case 2:
      ForEachValue(values, count, stride,
                   [=](float y) { return float(double(y) != c ? (PowD(y - c, r) - b) / a : -b / a); });
      break;
    case 3: {
      // t is the forward value at the break point d. Values from t upward take the power branch,
      // and values below it are divided by the linear slope c.
      const double t = PowD(a * d + b, g);
      ForEachValue(values, count, stride,
                   [=](float y) { return float(y >= t ? (PowD(y, r) - b) / a : y / c); });
      break;
    }
    // Only type 4 reaches here, because the range check above rejected higher types.
    default: {
      const double t = PowD(a * d + b, g) + e;
      ForEachValue(values, count, stride,
                   [=](float y) { return float(y >= t ? (PowD(y - e, r) - b) / a : (y - f) / c); });
      break;
    }
  }
  return 0;
}

// A plain field copy that cannot fail, so it always returns 0.
int ICC_ttpParaCurve::CopyTo(ICC_ttpParaCurve& other) const {
  other.m_functionType = m_functionType;
  other.m_parameterCount = m_parameterCount;
  std::memcpy(other.m_parameters, m_parameters, sizeof m_parameters);
  other.m_typeSignature = m_typeSignature;
  other.m_reserved = m_reserved;
  other.m_tagSize = m_tagSize;
  return 0;
}

// Holder.

ICC_supCurve::~ICC_supCurve() { Clear(); }

// m_active only aliases one of the two owned pointers, so it is reset without a delete.
void ICC_supCurve::Clear() {
  delete m_curve;
  delete m_paraCurve;
  m_curve = nullptr;
  m_paraCurve = nullptr;
  m_active = nullptr;
}

// Clearing first means that an unknown type or a failed read leaves the holder empty and returns
// 0.
uint32_t ICC_supCurve::Read(const ICC_SourceSpan& source) {
  Clear();
  const uint32_t type = PeekBigEndian32(source);
  uint32_t consumed = 0;
  if (type == kIccSigCurve) {
    m_curve = ReadNewTag<ICC_ttpCurve>(source, &consumed);
    m_active = m_curve;
  } else if (type == kIccSigParaCurve) {
    m_paraCurve = ReadNewTag<ICC_ttpParaCurve>(source, &consumed);
    m_active = m_paraCurve;
  }
  return consumed;
}

int ICC_supCurve::SetCurveData(const ICC_UINT16Vector& vector) {
  Clear();
  ICC_ttpCurve* curve = new (std::nothrow) ICC_ttpCurve();
  if (curve == nullptr) return 1;
  if (curve->SetFromVector(vector) != 0) {
    delete curve;
    return 1;
  }
  m_curve = curve;
  m_active = curve;
  return 0;
}

// The self check matters: otherwise other.Clear() would delete this holder's own curve before it
// could be copied.
int ICC_supCurve::CopyTo(ICC_supCurve& other) const {
  if (&other == this) return 0;
  other.Clear();
  if (m_curve != nullptr) {
    ICC_ttpCurve* copy = new (std::nothrow) ICC_ttpCurve();
    if (copy == nullptr) return 1;
    if (m_curve->CopyTo(*copy) != 0) {
      delete copy;
      return 1;
    }
    other.m_curve = copy;
    other.m_active = copy;
  } else if (m_paraCurve != nullptr) {
    ICC_ttpParaCurve* copy = new (std::nothrow) ICC_ttpParaCurve();
    if (copy == nullptr) return 1;
    // Copying a 'para' curve cannot fail, so its result is not checked.
    m_paraCurve->CopyTo(*copy);
    other.m_paraCurve = copy;
    other.m_active = copy;
  }
  return 0;
}

// Dispatches through m_active to whichever curve type is held.
int ICC_supCurve::Evaluate(float* values, int count, int stride) {
  return m_active != nullptr ? m_active->Evaluate(values, count, stride) : 1;
}

int ICC_supCurve::EvaluateInverse(float* values, int count, int stride) {
  return m_active != nullptr ? m_active->EvaluateInverse(values, count, stride) : 1;
}

uint32_t ICC_supCurve::GetHeldTypeSignature() const {
  return m_active != nullptr ? m_active->GetTypeSignature() : 0;
}
