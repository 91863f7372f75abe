// DEVMODE layout conversion. Every read and write is bounded twice: by the
// sizes a record declares and by the bytes its buffer really holds.
#include "ConvertDevmode.h"

#include <algorithm>
#include <cstring>

#include "DriverDevmode.h"

namespace {

constexpr std::size_t kHeaderBytes = offsetof(DEVMODEW, dmFields);
// The stamp's four version words, behind a record's own public part.
constexpr std::size_t kStampOffset = offsetof(PrivateDevmode, DataFileVersions);
constexpr std::size_t kStampBytes = 4 * sizeof(WORD);

// The header words, read and written byte-wise: the records may sit at any
// address of a caller's buffer.
struct Header {
  WORD specVersion, driverVersion, size, driverExtra;
};

Header ReadHeader(const DEVMODEW* dm) {
  Header h;
  std::memcpy(&h, reinterpret_cast<const BYTE*>(dm) + offsetof(DEVMODEW, dmSpecVersion), sizeof h);
  return h;
}

void WriteHeader(DEVMODEW* dm, const Header& h) {
  std::memcpy(reinterpret_cast<BYTE*>(dm) + offsetof(DEVMODEW, dmSpecVersion), &h, sizeof h);
}
// These checks make the four header words contiguous and in Header's order, so a single memcpy
// reads or writes all of them.
static_assert(offsetof(DEVMODEW, dmDriverVersion) == offsetof(DEVMODEW, dmSpecVersion) + 2);
static_assert(offsetof(DEVMODEW, dmSize) == offsetof(DEVMODEW, dmSpecVersion) + 4);
static_assert(offsetof(DEVMODEW, dmDriverExtra) == offsetof(DEVMODEW, dmSpecVersion) + 6);

// Only the three known public sizes have a version here. 0 means the caller must use the record's
// own dmSpecVersion.
WORD SpecVersionOfSize(WORD size) {
  switch (size) {
    case DEVMODEW_SIZE_320:
      return DM_SPECVERSION_320;
    case DEVMODEW_SIZE_400:
      return DM_SPECVERSION_400;
    case DEVMODEW_SIZE_401:
      return DM_SPECVERSION;
    default:
      return 0;
  }
}

}  // namespace

long CopyDevmodeBySize(const DEVMODEW* source, std::size_t sourceBytes, DEVMODEW* target, std::size_t targetBytes) {
  if (!source || !target || sourceBytes < kHeaderBytes || targetBytes < kHeaderBytes) return -1;
  const Header s = ReadHeader(source);
  const Header t = ReadHeader(target);
  // The source must have a known public size or a nonzero dmSpecVersion of its own.
  if (SpecVersionOfSize(s.size) == 0 && s.specVersion == 0) return -1;
  WORD specVersion = SpecVersionOfSize(t.size);
  if (specVersion == 0) specVersion = t.specVersion;
  if (specVersion == 0) return -1;

  // As far as the buffers really reach.
  const std::size_t sourcePublic = std::min<std::size_t>(s.size, sourceBytes);
  // sourcePublic never exceeds sourceBytes, so this subtraction cannot wrap. Example: dmSize 220,
  // dmDriverExtra 1644 and a 1000-byte buffer give 220 public and 780 private bytes.
  const std::size_t sourcePrivate = std::min<std::size_t>(s.driverExtra, sourceBytes - sourcePublic);
  const std::size_t targetPublic = std::min<std::size_t>(t.size, targetBytes);
  const std::size_t targetPrivate = std::min<std::size_t>(t.driverExtra, targetBytes - targetPublic);

  const std::size_t publicBytes = std::min(sourcePublic, targetPublic);
  // These public bytes include the header words, which is why the target's header is rewritten
  // right after.
  std::memmove(target, source, publicBytes);
  WriteHeader(target, Header{specVersion, t.driverVersion, t.size, t.driverExtra});
  const std::size_t privateBytes = std::min(sourcePrivate, targetPrivate);
  // Each private part starts at its record's own dmSize. When t.size lies beyond targetBytes,
  // targetPrivate is 0 and nothing is written there.
  if (privateBytes > 0)
    std::memmove(reinterpret_cast<BYTE*>(target) + t.size, reinterpret_cast<const BYTE*>(source) + s.size,
                 privateBytes);
  return static_cast<long>(publicBytes + privateBytes);
}

int ConvertDevmode(const DEVMODEW* in, std::size_t inBytes, DEVMODEW* out, LONG* size, DWORD mode) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kConvertFailed;
  }
  // A negative *size counts as no room.
  const std::size_t room = *size > 0 ? static_cast<std::size_t>(*size) : 0;
  switch (mode) {
    case CDM_CONVERT: {
      // The output record says which layout it wants; it must fit the buffer
      // it came in.
      if (out && room >= kHeaderBytes) {
        const Header h = ReadHeader(out);
        // Example: an output header of 220 + 1644 needs *size of at least 1864. Only those 1864
        // bytes are passed on as the target buffer.
        const std::size_t needed = std::size_t{h.size} + h.driverExtra;
        if (needed <= room && CopyDevmodeBySize(in, inBytes, out, needed) >= 0) {
          *size = static_cast<LONG>(needed);
          return kConvertDone;
        }
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return kConvertFailed;
    }
    case CDM_CONVERT351:
      if (out && room >= kDevmode351Size) {
        // The header is stamped first, so that CopyDevmodeBySize reads the 3.51 layout from the
        // target: 188 public bytes, version 0x320, the full private size.
        WriteHeader(out, Header{DM_SPECVERSION_320, kDevmodeDriverVersion351, DEVMODEW_SIZE_320,
                                static_cast<WORD>(kPrivateDevmodeSize)});
        if (CopyDevmodeBySize(in, inBytes, out, kDevmode351Size) < 0) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return kConvertFailed;
        }
        *size = static_cast<LONG>(kDevmode351Size);
        return kConvertDone;
      }
      *size = static_cast<LONG>(kDevmode351Size);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return kConvertFailed;
    case CDM_DRIVER_DEFAULT:
      *size = static_cast<LONG>(kDriverDevmodeSize);
      if (out && room >= kDriverDevmodeSize) return kConvertToCaller;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return kConvertFailed;
    default:
      // An unknown mode leaves *size as it was.
      return kConvertToCaller;
  }
}

int WriteOutputDevmode(const DEVMODEW* result, const DEVMODEW* input, DEVMODEW* output, std::size_t outBytes) {
  if (!result || !output || outBytes < kHeaderBytes) return 0;
  const Header r = ReadHeader(result);
  // resultBytes also serves as the result's buffer size, so the result's own declared sizes bound
  // the read.
  const std::size_t resultBytes = std::size_t{r.size} + r.driverExtra;
  if (!input) {
    if (resultBytes > outBytes) return 0;
    std::memmove(output, result, resultBytes);
    return 1;
  }
  const Header in = ReadHeader(input);
  Header layout{};
  // Example: an input of 188 bytes with version 0x320 and a result of 220 give 188 and 0x320. When
  // the sizes are equal, the result's values are taken.
  if (in.size < r.size) {
    layout.size = in.size;
    layout.specVersion = in.specVersion;
  } else {
    layout.size = r.size;
    layout.specVersion = r.specVersion;
  }
  if (in.driverExtra < r.driverExtra) {
    layout.driverExtra = in.driverExtra;
    layout.driverVersion = in.driverVersion;
  } else {
    layout.driverExtra = r.driverExtra;
    layout.driverVersion = r.driverVersion;
  }
  const std::size_t layoutBytes = std::size_t{layout.size} + layout.driverExtra;
  if (layoutBytes > outBytes) return 0;
  // The layout is written first so the copy takes its sizes from the output. For the three known
  // public sizes, CopyDevmodeBySize replaces the spec version with the one that belongs to that
  // size.
  WriteHeader(output, layout);
  // A copy of zero bytes counts as nothing written.
  return CopyDevmodeBySize(result, resultBytes, output, layoutBytes) > 0 ? 1 : 0;
}

bool ReadDevmodeStamp(const DEVMODEW* dm, std::size_t bytes, WORD (&versions)[4]) {
  if (!dm || bytes < kHeaderBytes) return false;
  const Header h = ReadHeader(dm);
  // The private part must reach the end of the stamp: its offset plus 8 bytes.
  if (h.driverExtra < kStampOffset + kStampBytes) return false;
  const std::size_t at = std::size_t{h.size} + kStampOffset;
  // The stamp must also lie within the bytes the buffer really holds, whatever dmSize claims.
  if (at + kStampBytes > bytes) return false;
  std::memcpy(versions, reinterpret_cast<const BYTE*>(dm) + at, kStampBytes);
  return true;
}
