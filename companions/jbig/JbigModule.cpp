// Entry points of the compression module. Nothing crosses them but results:
// bad calls and allocation failures come back as null or the documented
// result codes.
#include <new>
#include <type_traits>

#include "JbigCompressModule.h"
#include "PlaneEncoder.h"

struct JbigEncoder {
  ktrv::jbig::PlaneEncoder plane;
};

static_assert(std::is_same_v<decltype(&JBIGlibInitEncode), JBIGlibInitEncodeFn>);
static_assert(std::is_same_v<decltype(&JBIGlibDoEncode), JBIGlibDoEncodeFn>);
static_assert(std::is_same_v<decltype(&JBIGlibEndEncode), JBIGlibEndEncodeFn>);

KTRV_EXPORT JbigEncoderHandle JBIGlibInitEncode(const BYTE* bih, BYTE planeParameter, JbigOutputCallbackFn callback,
                                                void* context, int mode) {
  (void)planeParameter;  // the printer's concern, not the coder's
  ktrv::jbig::PlaneHeader header;
  if (mode != JBIGLIB_MODE || !callback || !ktrv::jbig::ParsePlaneHeader(bih, header)) return nullptr;
  JbigEncoder* encoder = new (std::nothrow) JbigEncoder;
  if (!encoder) return nullptr;
  if (!encoder->plane.Open(header, callback, context)) {
    delete encoder;
    return nullptr;
  }
  return encoder;
}

KTRV_EXPORT int JBIGlibDoEncode(JbigEncoderHandle encoder, const BYTE* lines, DWORD stride, DWORD count, int mode) {
  if (!encoder || mode != JBIGLIB_MODE || count > 0x7FFFFFFFu) return -1;
  if (count == 0) return 0;
  if (!lines || stride < (encoder->plane.Width() + 7) / 8) return -1;
  return static_cast<int>(encoder->plane.Encode(lines, stride, count));
}

KTRV_EXPORT int JBIGlibEndEncode(JbigEncoderHandle encoder, int mode) {
  if (!encoder) return JBIGLIB_END_FAILED;
  // The encoder is freed whatever the mode, so that a caller's mistake
  // does not leak it.
  int result = mode == JBIGLIB_MODE ? encoder->plane.Finish() : JBIGLIB_END_FAILED;
  delete encoder;
  return result;
}
