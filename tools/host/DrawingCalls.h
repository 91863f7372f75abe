// The host's drawing calls as GDI keeps them for a page: each call holds
// its arguments in page coordinates and can be played any number of times
// onto a target, the whole page once or one band at a time (internal).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Drawing.h"
#include "platform/EngineHost.h"

namespace ktrvhost {

// Where a call is played: the DC's surface as GDI draws on it for one band
// (or for the whole page), with page point `origin` at the surface's (0, 0)
// and only `visible` (surface coordinates) drawable.
struct PlayTarget {
  SURFOBJ* so = nullptr;
  FLONG hooks = 0;  // the surface's HOOK_* flags
  const platform::engine::Device* device = nullptr;
  FLONG graphicsCaps = 0;  // DEVINFO flGraphicsCaps
  POINTL origin{0, 0};
  RECTL visible{0, 0, 0, 0};
  bool fillPathNeedsCaps = true;
};

// A brush in device colours, ready to be made into a BRUSHOBJ per play.
struct BrushDesc {
  Brush::Kind kind = Brush::Kind::Solid;
  ULONG color = 0;  // device colours
  ULONG backColor = 0;
  ULONG hatchStyle = 0;
  ImagePtr pattern;
  std::shared_ptr<platform::engine::XlateObject> patternXlate;
};

class DrawCall {
 public:
  virtual ~DrawCall() = default;
  // The pixels the call may touch, in page coordinates.
  virtual RECTL Bounds() const = 0;
  // False when the driver's hook or the engine reports a failure; a call
  // with nothing visible on the target succeeds without any hook.
  virtual bool Play(const PlayTarget& target) const = 0;
  // Lets go of the pixels of a deferred source image (Image::Release).
  virtual void ReleaseImages() const {}

  std::optional<platform::engine::Region> clip;  // the caller's clip, page coordinates
};

// `xlate` translates the image's pixels into device colours; `brush` is the
// pattern of ROPs that use one.
std::unique_ptr<DrawCall> MakeBlitCall(const RECTL& target, ImagePtr image, POINTL source, ROP4 rop4,
                                       std::shared_ptr<platform::engine::XlateObject> xlate,
                                       std::optional<BrushDesc> brush);
// `target` may be mirrored (right < left or bottom < top).
std::unique_ptr<DrawCall> MakeStretchCall(const RECTL& target, ImagePtr image, const RECTL& source, ROP4 rop4,
                                          std::shared_ptr<platform::engine::XlateObject> xlate,
                                          std::optional<BrushDesc> brush);
std::unique_ptr<DrawCall> MakeFillCall(const RECTL& rect, BrushDesc brush, ROP4 rop4);
// `font` is the built-in font at some scale or an outline font; the call
// keeps it alive.
std::unique_ptr<DrawCall> MakeTextCall(POINTL origin, std::u16string text,
                                       std::shared_ptr<platform::engine::FontObject> font, ULONG foreColor,
                                       std::optional<ULONG> backColor);
std::unique_ptr<DrawCall> MakeFillPathCall(Path path, BrushDesc brush, FLONG fillMode);
std::unique_ptr<DrawCall> MakeStrokeCall(Path path, ULONG color, std::vector<LONG> style, MIX mix);
// DrvStrokeAndFillPath where the surface hooks it and the fill mode is
// offered; when the driver declines, GDI fills (as MakeFillPathCall) and
// then strokes (as MakeStrokeCall) itself.
std::unique_ptr<DrawCall> MakeStrokeAndFillCall(Path path, BrushDesc brush, FLONG fillMode, ULONG penColor,
                                                std::vector<LONG> style, MIX penMix);

// Whether either ROP3 of the ROP4 reads the pattern (brush).
bool RopUsesPattern(ROP4 rop4);

// The pixels a path encloses under the fill mode, within `area` (surface
// coordinates), with the path moved by -shift: what GDI paints when it
// fills a path itself.
platform::engine::Region PathRegion(const Path& path, POINTL shift, FLONG fillMode, const RECTL& area);

}  // namespace ktrvhost
