// Entry points of the compression module. Nothing crosses them but results:
// bad calls and allocation failures come back as null or the documented
// result codes, behind the module boundary.
#include <memory>
#include <new>
#include <type_traits>

#include "Boundary.h"
#include "JbigCompressModule.h"
#include "PlaneEncoder.h"

struct JbigEncoder {
  ktrv::jbig::PlaneEncoder plane;
};

static_assert(std::is_same_v<decltype(&JBIGlibInitEncode), JBIGlibInitEncodeFn>);
static_assert(std::is_same_v<decltype(&JBIGlibDoEncode), JBIGlibDoEncodeFn>);
static_assert(std::is_same_v<decltype(&JBIGlibEndEncode), JBIGlibEndEncodeFn>);

namespace {

JbigEncoderHandle InitEncode(const BYTE* bih, BYTE planeParameter, JbigOutputCallbackFn callback, void* context,
                             int mode) {
  (void)planeParameter;  // the printer's concern, not the coder's
  ktrv::jbig::PlaneHeader header;
  if (mode != JBIGLIB_MODE || !callback || !ktrv::jbig::ParsePlaneHeader(bih, header)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::unique_ptr<JbigEncoder> encoder(new JbigEncoder);
  if (!encoder->plane.Open(header, callback, context)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return encoder.release();
}

int DoEncode(JbigEncoderHandle encoder, const BYTE* lines, DWORD stride, DWORD count, int mode) {
  if (!encoder || mode != JBIGLIB_MODE || count > 0x7FFFFFFFu) return -1;
  if (count == 0) return 0;
  if (!lines || stride < (encoder->plane.Width() + 7) / 8) return -1;
  const long long done = encoder->plane.Encode(lines, stride, count);
  // The coder itself fails only when it cannot get memory for its output.
  if (done < 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return static_cast<int>(done);
}

int EndEncode(JbigEncoder& encoder, int mode) {
  if (mode != JBIGLIB_MODE) return JBIGLIB_END_FAILED;
  const int result = encoder.plane.Finish();
  if (result == JBIGLIB_END_FAILED) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return result;
}

}  // namespace

KTRV_EXPORT JbigEncoderHandle JBIGlibInitEncode(const BYTE* bih, BYTE planeParameter, JbigOutputCallbackFn callback,
                                                void* context, int mode) {
  return ktrv::Guarded<InitEncode>::Call(bih, planeParameter, callback, context, mode);
}

KTRV_EXPORT int JBIGlibDoEncode(JbigEncoderHandle encoder, const BYTE* lines, DWORD stride, DWORD count, int mode) {
  return ktrv::AtBoundary(-1, [&] { return DoEncode(encoder, lines, stride, count, mode); });
}

KTRV_EXPORT int JBIGlibEndEncode(JbigEncoderHandle encoder, int mode) {
  if (!encoder) return JBIGLIB_END_FAILED;
  // The encoder is freed whatever the mode or the outcome, so that a
  // caller's mistake or a failed finish does not leak it.
  std::unique_ptr<JbigEncoder> owned(encoder);
  return ktrv::AtBoundary(JBIGLIB_END_FAILED, [&] { return EndEncode(*owned, mode); });
}
