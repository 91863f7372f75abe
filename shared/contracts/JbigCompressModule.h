// Contract owner: the JBIG compression module (KTRVSQMU.DLL; stand-in in companions/jbig); bound by KTRV_UM.
// Contract of the JBIG compression module (file name from the printer data
// value CompressModule3, KTRVSQMU.DLL by default): the three entry points the
// graphics DLL binds by name, the output chunk list it reads in its callback,
// and the results. The module's policy (callbacks per stripe, no BIH in the
// output, short and long feeds, the size of a white stripe) is written down
// in companions/jbig/README.md.
#pragma once

#include <cstddef>

#include "platform/WinTypes.h"

extern "C" {

// One link of the output list handed to the callback. Owned by the module and
// valid only during the callback.
struct JbigOutputChunk {
  BYTE data[2048];
  DWORD used;             // bytes of data in use
  JbigOutputChunk* next;  // next link, or null
};
static_assert(offsetof(JbigOutputChunk, used) == 2048, "used count follows the data");
static_assert(offsetof(JbigOutputChunk, next) == KTRV_BY_WIDTH(2056, 2052), "next pointer follows the count");

// Receives one piece of T.82 data: the list, its total byte count, and the
// context given to JBIGlibInitEncode.
typedef void (*JbigOutputCallbackFn)(JbigOutputChunk* first, DWORD total, void* context);

typedef struct JbigEncoder* JbigEncoderHandle;

// The only mode the entry points accept (their last argument).
#define JBIGLIB_MODE 1

// Results of JBIGlibEndEncode.
#define JBIGLIB_END_FAILED 0     // no encoder, or output could not be buffered: the plane is incomplete
#define JBIGLIB_END_COMPLETE 1   // exactly YD lines were fed
#define JBIGLIB_END_PADDED 2     // fewer lines were fed; white lines completed the plane
#define JBIGLIB_END_TRUNCATED 3  // lines beyond YD were fed and dropped

// bih: the 20-byte T.82 header (DL 0, D 0, P 1, XD, YD, L0, MX, MY 0, order 0,
// options LRLTWO with or without TPBON). planeParameter is accepted and not
// used. Returns the encoder, or null for a header outside that set, a null
// callback, a mode other than JBIGLIB_MODE, or no memory.
typedef JbigEncoderHandle (*JBIGlibInitEncodeFn)(const BYTE* bih, BYTE planeParameter, JbigOutputCallbackFn callback,
                                                 void* context, int mode);
// Encodes `count` lines of (XD + 7) / 8 bytes each, `stride` bytes apart,
// most significant bit leftmost, 1 = black. The callback runs once for each
// stripe completed. Returns the number of lines taken (lines past YD are
// dropped), or -1 for a bad call (null encoder or lines, stride shorter than
// a line, wrong mode) or an encoder whose output failed.
typedef int (*JBIGlibDoEncodeFn)(JbigEncoderHandle encoder, const BYTE* lines, DWORD stride, DWORD count, int mode);
// Completes the plane (white lines up to YD, each completed stripe through
// the callback) and frees the encoder. Returns a JBIGLIB_END_ value.
typedef int (*JBIGlibEndEncodeFn)(JbigEncoderHandle encoder, int mode);

JbigEncoderHandle JBIGlibInitEncode(const BYTE* bih, BYTE planeParameter, JbigOutputCallbackFn callback, void* context,
                                    int mode);
int JBIGlibDoEncode(JbigEncoderHandle encoder, const BYTE* lines, DWORD stride, DWORD count, int mode);
int JBIGlibEndEncode(JbigEncoderHandle encoder, int mode);

}  // extern "C"
