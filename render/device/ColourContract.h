// What the graphics DLL takes from the colour engine and hands to the colour
// module: transform blocks (opaque here), tone curves, and the module
// bindings that hold the transforms made from the blocks.
//
// A transform block arrives by escape as a run of bytes whose first u32 is
// the block's own size. The DLL never reads past that word: it keeps a copy
// of exactly the bytes the escape carried, at an address of its own, and
// hands the copy to the colour module unchanged. The block must stay
// allocated while a transform handle made from it lives, so a block and the
// handles made from it always move together (TransformSlots and
// ColorModuleBinding travel as one when a job moves to a new PDEV).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ColourModuleContract.h"
#include "JbigCompressModule.h"
#include "platform/Win32.h"

// ---- Tone curves --------------------------------------------------------------------
// Four 256-byte curves, C, M, Y, K: entry k is the output level for input
// level k; the curves rise (never fall).
inline constexpr std::size_t kGammaCurveBytes = 256;
inline constexpr std::size_t kGammaResourceBytes = 4 * kGammaCurveBytes;

struct GammaResource {
  uint8_t curves[4][kGammaCurveBytes];
};
static_assert(sizeof(GammaResource) == kGammaResourceBytes);

// Takes `bytes` bytes of a received block: a shorter block is extended with
// zeros, bytes beyond 1,024 are ignored.
void CopyGammaResource(GammaResource* out, const void* bytes, std::size_t count);

// ---- Transform blocks -----------------------------------------------------------------
// The twelve stored blocks: regular 0..2, first-page 0..2, alternate
// regular 0..2, alternate first-page 0..2.
inline constexpr int kTransformSlotCount = 12;

struct TransformBlockCopy {
  BYTE* bytes;  // global memory block, or null
  uint32_t size;
};

struct TransformSlots {
  TransformBlockCopy slots[kTransformSlotCount];
};

// A block may be handed on only when the bytes received hold at least its
// size word and the size it claims for itself.
bool TransformBlockFits(const void* bytes, std::size_t count);
// A new global block holding `count` bytes (null for none, for a block that
// does not fit, or without memory).
BYTE* CopyTransformBlock(const void* bytes, std::size_t count);
// Frees the twelve copies and clears the slots.
void FreeTransformBlocks(TransformSlots* slots);

// ---- Module bindings ------------------------------------------------------------------
// The entry points take the types of the modules' contract headers; the
// ones the DLL resolves but never calls are kept as plain addresses.
inline constexpr int kTransformHandleCount = 6;  // 0..2 colour engine, 3..5 alternate engine

struct ColorModuleBinding {
  HMODULE module;
  CopyColorTransformMToHFn CopyColorTransformMToH;
  FreeColorTransformFn FreeColorTransform;
  TranslateColorsFn TranslateColors;
  UnusedColorEntryFn TranslateRGBBitmapToBinary;
  UnusedColorEntryFn TranslateRGBBitmapBits;
  TranslateStretchRGBBitmapToBinaryFn TranslateStretchRGBBitmapToBinary;
  TranslateStretchRGBBitmapToGrayBinaryFn TranslateStretchRGBBitmapToGrayBinary;
  ColorTransformHandle transforms[kTransformHandleCount];
};

struct VuzedIvoriBinding {
  HMODULE module;
  UnusedColorEntryFn TranslateRGBBitmapToBinarySC;
  UnusedColorEntryFn TranslateRGBBitmapBitsSC;
  TranslateStretchRGBBitmapToBinarySCFn TranslateStretchRGBBitmapToBinarySC;
  UnusedColorEntryFn TranslateRGBBitmapBitsToCMYK;  // the colour module's optional converter
};

struct CompressModuleBinding {
  HMODULE module;
  JBIGlibInitEncodeFn JBIGlibInitEncode;
  JBIGlibDoEncodeFn JBIGlibDoEncode;
  JBIGlibEndEncodeFn JBIGlibEndEncode;
};
