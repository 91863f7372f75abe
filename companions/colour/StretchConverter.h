// The stretch converters' work, behind the entry points: a source DIB
// rectangle stretched onto a destination rectangle of a plane set, converted
// to ink and screened plane by plane, written only inside the clip rectangle.
#pragma once

#include "BlockSeparation.h"
#include "ColourModuleContract.h"

namespace ktrv::colour {

enum class InkModel {
  Colour,  // C, M, Y and K through the request's block separation, else RgbToCmyk; four-plane sets
  Gray,    // K alone through RgbToGrayInk, one- or four-plane sets (K used)
};

struct StretchRequest {
  const void* srcBits;
  const BITMAPINFOHEADER* srcInfo;
  const RECTL* srcRect;
  const RECTL* dstRect;
  const PlaneSetDesc* planeSet;
  const RECTL* clipRect;
  const HalftoneScreenSet* screens;
  // The transform block's separation, or null for the fixed one.
  const BlockSeparation* separation = nullptr;
};

// Returns 0 when the request is refused (a null argument, a source the
// module cannot read, a plane set or a used plane's screen that cannot be
// written safely, no memory); else CONVERT_RESULT_DONE with the ink bit of
// every plane that received ink. Nothing is written when the request is
// refused.
DWORD ConvertStretch(InkModel model, const StretchRequest& request);

}  // namespace ktrv::colour
