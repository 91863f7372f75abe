// Entry points of the colour module. Nothing crosses them but results: a bad
// call, a refused handle, a broken block or no memory comes back as null, 0
// or FALSE, and is counted in the statistics. Each runs behind the module
// boundary, so that no exception reaches the graphics DLL.
#include <memory>
#include <type_traits>

#include "Boundary.h"
#include "ColourConversion.h"
#include "ColourModuleContract.h"
#include "StretchConverter.h"
#include "TransformRegistry.h"

using ktrv::colour::TransformRegistry;

static_assert(std::is_same_v<decltype(&CopyColorTransformMToH), CopyColorTransformMToHFn>);
static_assert(std::is_same_v<decltype(&FreeColorTransform), FreeColorTransformFn>);
static_assert(std::is_same_v<decltype(&TranslateColors), TranslateColorsFn>);
static_assert(std::is_same_v<decltype(&TranslateStretchRGBBitmapToBinary), TranslateStretchRGBBitmapToBinaryFn>);
static_assert(
    std::is_same_v<decltype(&TranslateStretchRGBBitmapToGrayBinary), TranslateStretchRGBBitmapToGrayBinaryFn>);
static_assert(std::is_same_v<decltype(&TranslateStretchRGBBitmapToBinarySC), TranslateStretchRGBBitmapToBinarySCFn>);
static_assert(std::is_same_v<decltype(&TranslateRGBBitmapBits), UnusedColorEntryFn>);
static_assert(std::is_same_v<decltype(&GetColourModuleStatistics), GetColourModuleStatisticsFn>);

namespace {

// A 16-bit component to 8 bits, exact for the 8-bit value x 0x101 the
// graphics DLL sends and rounded for any other.
uint8_t To8(uint16_t word) { return static_cast<uint8_t>((static_cast<unsigned>(word) + 128u) / 257u); }

uint16_t To16(uint8_t value) { return static_cast<uint16_t>(value * 0x101u); }

DWORD Stretch(ktrv::colour::InkModel model, ColorTransformHandle transform,
              const ktrv::colour::StretchRequest& request) {
  TransformRegistry& registry = TransformRegistry::Instance();
  DWORD result = 0;
  try {
    std::shared_ptr<const ktrv::colour::BlockSeparation> separation;
    if (registry.Usable(transform, &separation)) {
      ktrv::colour::StretchRequest withBlock = request;
      withBlock.separation = separation.get();
      result = ktrv::colour::ConvertStretch(model, withBlock);
    }
  } catch (...) {
    // Counted as a failed conversion; the caller learns why.
    SetLastError(ktrv::ErrorOfCurrentException());
    result = 0;
  }
  registry.CountConversion(result != 0);
  return result;
}

DWORD UnusedEntry() {
  TransformRegistry::Instance().CountUnusedEntryCall();
  return 0;
}

}  // namespace

KTRV_EXPORT ColorTransformHandle CopyColorTransformMToH(PVOID block) {
  return ktrv::AtBoundary(ColorTransformHandle{}, [&] { return TransformRegistry::Instance().Make(block); });
}

// A handle that cannot be released is handed back, as a refused one is.
KTRV_EXPORT ColorTransformHandle FreeColorTransform(ColorTransformHandle transform) {
  return ktrv::AtBoundary(transform, [&] { return TransformRegistry::Instance().Release(transform); });
}

namespace {

BOOL TranslateColorWords(ColorTransformHandle transform, const ColorWords* inColors, DWORD count, DWORD inType,
                         ColorWords* outColors, DWORD outType) {
  TransformRegistry& registry = TransformRegistry::Instance();
  std::shared_ptr<const ktrv::colour::BlockSeparation> separation;
  if (!inColors || !outColors || inType != COLOR_WORDS_RGB ||
      (outType != COLOR_WORDS_CMYK && outType != COLOR_WORDS_CMYK_SET2) || !registry.Usable(transform, &separation)) {
    registry.CountFailure();
    return FALSE;
  }
  // Both output types take the block's separation (or the fixed one). Each
  // record is read whole before it is written, so the two arrays may be one.
  try {
    ktrv::colour::BlockSeparation::Scratch scratch;
    for (DWORD i = 0; i < count; ++i) {
      ktrv::colour::Rgb rgb{To8(inColors[i].value[0]), To8(inColors[i].value[1]), To8(inColors[i].value[2])};
      uint8_t inks[4];
      if (separation) {
        separation->Convert(&rgb, 1, inks, scratch);
      } else {
        const ktrv::colour::Cmyk cmyk = ktrv::colour::RgbToCmyk(rgb);
        inks[0] = cmyk.c, inks[1] = cmyk.m, inks[2] = cmyk.y, inks[3] = cmyk.k;
      }
      outColors[i] = ColorWords{{To16(inks[0]), To16(inks[1]), To16(inks[2]), To16(inks[3])}};
    }
  } catch (...) {
    registry.CountFailure();
    return FALSE;
  }
  return TRUE;
}

}  // namespace

KTRV_EXPORT BOOL TranslateColors(ColorTransformHandle transform, const ColorWords* inColors, DWORD count, DWORD inType,
                                 ColorWords* outColors, DWORD outType) {
  return ktrv::Guarded<TranslateColorWords>::Call(transform, inColors, count, inType, outColors, outType);
}

KTRV_EXPORT DWORD TranslateStretchRGBBitmapToBinary(ColorTransformHandle transform, const void* srcBits,
                                                    const BITMAPINFOHEADER* srcInfo, const RECTL* srcRect,
                                                    const RECTL* dstRect, const PlaneSetDesc* planeSet,
                                                    const RECTL* clipRect, const HalftoneScreenSet* screens,
                                                    DWORD reserved) {
  (void)reserved;  // always 0
  return ktrv::AtBoundary(DWORD{0}, [&] {
    return Stretch(ktrv::colour::InkModel::Colour, transform,
                   {srcBits, srcInfo, srcRect, dstRect, planeSet, clipRect, screens});
  });
}

KTRV_EXPORT DWORD TranslateStretchRGBBitmapToGrayBinary(ColorTransformHandle transform, const void* srcBits,
                                                        const BITMAPINFOHEADER* srcInfo, const RECTL* srcRect,
                                                        const RECTL* dstRect, const PlaneSetDesc* planeSet,
                                                        const RECTL* clipRect, const HalftoneScreenSet* screens,
                                                        DWORD reserved) {
  (void)reserved;
  return ktrv::AtBoundary(DWORD{0}, [&] {
    return Stretch(ktrv::colour::InkModel::Gray, transform,
                   {srcBits, srcInfo, srcRect, dstRect, planeSet, clipRect, screens});
  });
}

KTRV_EXPORT DWORD TranslateStretchRGBBitmapToBinarySC(ColorTransformHandle transform, const void* srcBits,
                                                      const BITMAPINFOHEADER* srcInfo, const RECTL* srcRect,
                                                      const RECTL* dstRect, const PlaneSetDesc* planeSet,
                                                      const RECTL* clipRect, const HalftoneScreenSet* screens,
                                                      DWORD reserved, HMODULE vuzedIvori) {
  // The VuzedIvori module is only passed through; this module converts
  // without it.
  (void)reserved;
  (void)vuzedIvori;
  return ktrv::AtBoundary(DWORD{0}, [&] {
    return Stretch(ktrv::colour::InkModel::Colour, transform,
                   {srcBits, srcInfo, srcRect, dstRect, planeSet, clipRect, screens});
  });
}

KTRV_EXPORT DWORD TranslateRGBBitmapBits() { return ktrv::Guarded<UnusedEntry>::Call(); }
KTRV_EXPORT DWORD TranslateRGBBitmapToBinary() { return ktrv::Guarded<UnusedEntry>::Call(); }
KTRV_EXPORT DWORD TranslateRGBBitmapBitsToCMYK() { return ktrv::Guarded<UnusedEntry>::Call(); }
KTRV_EXPORT DWORD TranslateRGBBitmapBitsSC() { return ktrv::Guarded<UnusedEntry>::Call(); }
KTRV_EXPORT DWORD TranslateRGBBitmapToBinarySC() { return ktrv::Guarded<UnusedEntry>::Call(); }

KTRV_EXPORT BOOL GetColourModuleStatistics(ColourModuleStatistics* out, BOOL reset) {
  return ktrv::AtBoundary(FALSE,
                          [&] { return TransformRegistry::Instance().Statistics(out, reset != FALSE) ? TRUE : FALSE; });
}
