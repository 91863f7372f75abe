// Playing a call onto a target follows GDI's banding rules: coordinates
// move by -origin (the band origin), the clip is the caller's clip cut to
// what the target shows, and a call that shows nothing there never reaches
// the driver. A call goes to the driver's hook when the surface hooks it,
// else to the engine, which breaks calls on device surfaces down into the
// driver's blits itself.
#include "DrawingCalls.h"

#include <algorithm>
#include <climits>

namespace ktrvhost {

using platform::engine::BrushObject;
using platform::engine::ClipObject;
using platform::engine::FontObject;
using platform::engine::PathObject;
using platform::engine::Region;
using platform::engine::StringObject;
using platform::engine::XlateObject;

namespace {

// A MIX holds the background mix in its high byte and the foreground mix in its low byte; here
// both are R2_COPYPEN.
constexpr MIX kCopyPen = (R2_COPYPEN << 8) | R2_COPYPEN;
// The foreground and background ROP3 are both 0xCC (source copy), so this is SRCCOPY with no
// pattern and no destination.
constexpr ROP4 kSourceCopy = 0xCCCC;

// A drawing hook: the surface's flag that routes the call to it, and its index.
struct HookRoute {
  FLONG flag;
  ULONG index;
};
constexpr HookRoute kBitBltRoute{HOOK_BITBLT, INDEX_DrvBitBlt};
constexpr HookRoute kCopyBitsRoute{HOOK_COPYBITS, INDEX_DrvCopyBits};
constexpr HookRoute kStretchBltRoute{HOOK_STRETCHBLT, INDEX_DrvStretchBlt};
constexpr HookRoute kStretchBltRopRoute{HOOK_STRETCHBLTROP, INDEX_DrvStretchBltROP};
constexpr HookRoute kTextOutRoute{HOOK_TEXTOUT, INDEX_DrvTextOut};
constexpr HookRoute kFillPathRoute{HOOK_FILLPATH, INDEX_DrvFillPath};
constexpr HookRoute kStrokePathRoute{HOOK_STROKEPATH, INDEX_DrvStrokePath};
constexpr HookRoute kPaintRoute{HOOK_PAINT, INDEX_DrvPaint};

// The driver's function when the surface hooks the call and the driver has one.
template <class F>
F Route(const PlayTarget& target, HookRoute route) {
  // A null result sends the caller to the engine's function. This happens when the surface does
  // not hook the call or when there is no device, such as a plain bitmap.
  if ((target.hooks & route.flag) == 0 || target.device == nullptr) return nullptr;
  return reinterpret_cast<F>(target.device->Hook(route.index));
}

// Moves a page rectangle into band coordinates. For example, {100,200,300,400} with band origin
// {0,256} becomes {100,-56,300,144}.
RECTL Offset(const RECTL& r, POINTL by) { return {r.left - by.x, r.top - by.y, r.right - by.x, r.bottom - by.y}; }
// Swaps the edges so that left <= right and top <= bottom. For example, {10,5,2,8} becomes
// {2,5,10,8}.
RECTL Ordered(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}
// Disjoint inputs give an inverted rectangle. The callers use this only after ClipFor has found an
// overlap.
RECTL Intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
POINTL Negate(POINTL p) { return {-p.x, -p.y}; }

// The clip of one play of a call.
struct PlayClip {
  // Get() assumes `object` is engaged, which ClipFor makes sure of for every PlayClip it returns.
  std::optional<ClipObject> object;
  Region region;  // surface coordinates
  RECTL bounds{};
  CLIPOBJ* Get() const { return object->Get(); }
};

// Null when nothing of `pageBounds` is visible on the target. DC_TRIVIAL when
// nothing of the call is cut away; otherwise the visible part as DC_RECT or
// DC_COMPLEX.
std::optional<PlayClip> ClipFor(const PlayTarget& target, const RECTL& pageBounds, const std::optional<Region>& clip) {
  // Example: pageBounds {0,0,100,50}, origin {0,32} and visible {0,0,w,32} give bounds
  // {0,-32,100,18}. The visible part is {0,0,100,18}, which is not `whole`, so a non-trivial clip
  // is built.
  RECTL bounds = Offset(Ordered(pageBounds), target.origin);
  Region whole(bounds);
  Region visible = whole.Intersect(Region(target.visible));
  // The caller's clip is in page coordinates, so it is moved by -origin just as the bounds are.
  if (clip) visible = visible.Intersect(clip->Offset(-target.origin.x, -target.origin.y));
  if (visible.IsEmpty()) return std::nullopt;
  PlayClip out;
  out.bounds = visible.Bounds();
  // Only when nothing is cut away does the driver get a trivial clip over the call's own bounds.
  if (visible == whole)
    out.object.emplace(ClipObject::Trivial(bounds));
  else
    out.object.emplace(visible);
  out.region = std::move(visible);
  return out;
}

// Solid is the result both for Kind::Solid and for any kind not listed.
BrushObject NewBrush(const BrushDesc& desc) {
  switch (desc.kind) {
    case Brush::Kind::Hatch:
      return BrushObject::Hatch(desc.hatchStyle, desc.color, desc.backColor);
    case Brush::Kind::Pattern:
      // The pattern image must be present; its colour translation is optional.
      return BrushObject::Pattern(desc.pattern->Surface(), desc.patternXlate ? desc.patternXlate->Get() : nullptr);
    case Brush::Kind::Solid:
      break;
  }
  return BrushObject::Solid(desc.color);
}

// A fresh brush per play, realised (through the driver) for the target.
BrushObject MakeBrush(const BrushDesc& desc, SURFOBJ* target) {
  BrushObject brush = NewBrush(desc);
  // The brush is realised for this play's surface, so the same BrushDesc can serve surfaces of
  // different formats.
  brush.SetTarget(target);
  return brush;
}

// The path moved by -shift (pixels).
PathObject BuildPath(const Path& path, POINTL shift) {
  PathObject out;
  // LTOFX turns whole pixels into FIX (28.4 fixed point), after the shift in pixels.
  auto fix = [&](POINTL p) { return POINTFIX{LTOFX(p.x - shift.x), LTOFX(p.y - shift.y)}; };
  for (const Path::Step& step : path.Steps()) {
    switch (step.op) {
      case Path::Op::Move:
        out.MoveTo(fix(step.points[0]));
        break;
      case Path::Op::Line:
        out.LineTo(fix(step.points[0]));
        break;
      case Path::Op::Bezier:
        out.BezierTo(fix(step.points[0]), fix(step.points[1]), fix(step.points[2]));
        break;
      case Path::Op::Close:
        out.CloseFigure();
        break;
      case Path::Op::Rectangle:
        // Rectangles are shifted in whole pixels because AddRectangle takes a RECTL, not FIX
        // points.
        out.AddRectangle(Offset(RECTL{step.points[0].x, step.points[0].y, step.points[1].x, step.points[1].y}, shift));
        break;
    }
  }
  return out;
}

// Points are pixel centres: the pixels they reach lie within their extremes.
RECTL PathBounds(const Path& path) {
  // The rectangle starts inverted, so the first add() sets it outright; if nothing is added it
  // stays inverted, which the return below detects.
  RECTL r{INT_MAX, INT_MAX, INT_MIN, INT_MIN};  // LONG is 32 bits
  auto add = [&](const RECTL& b) {
    r = {std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right), std::max(r.bottom, b.bottom)};
  };
  for (const Path::Step& step : path.Steps()) {
    if (step.op == Path::Op::Rectangle) {
      add(Ordered(RECTL{step.points[0].x, step.points[0].y, step.points[1].x, step.points[1].y}));
      continue;
    }
    // Each point reaches its own pixel. For example, points (0,0) and (9,4) give {0,0,10,5}.
    for (POINTL p : step.points) add(RECTL{p.x, p.y, p.x + 1, p.y + 1});
  }
  // An empty path gives an empty rectangle, which ClipFor then finds invisible.
  return r.left > r.right ? RECTL{0, 0, 0, 0} : r;
}

class BlitCall : public DrawCall {
 public:
  BlitCall(const RECTL& target, ImagePtr image, POINTL source, ROP4 rop4, std::shared_ptr<XlateObject> xlate,
           std::optional<BrushDesc> brush)
      : m_target(Ordered(target)),
        m_image(std::move(image)),
        m_source(source),
        m_rop4(rop4),
        m_xlate(std::move(xlate)),
        m_brush(std::move(brush)) {}

  RECTL Bounds() const override { return m_target; }
  void ReleaseImages() const override { m_image->Release(); }

  bool Play(const PlayTarget& t) const override {
    // A call that shows nothing on this target counts as played.
    auto clip = ClipFor(t, m_target, this->clip);
    if (!clip) return true;
    // GDI hands the driver only the part of the target the clip leaves,
    // with the source point moved along.
    RECTL whole = Offset(m_target, t.origin);
    RECTL cut = Intersect(whole, clip->bounds);
    // The source point moves by as much as the clip cut off the target. For example, a target left
    // of 100 and a clip left of 120 move source.x on by 20.
    POINTL source{m_source.x + (cut.left - whole.left), m_source.y + (cut.top - whole.top)};
    // The brush origin is the page's (0,0) in surface coordinates, so patterns line up across
    // bands.
    POINTL brushOrigin = Negate(t.origin);
    std::optional<BrushObject> brush;
    // A brush is made only when the ROP reads a pattern; with no BrushDesc given, the default one
    // is used.
    if (RopUsesPattern(m_rop4)) brush.emplace(MakeBrush(m_brush.value_or(BrushDesc{}), t.so));
    BRUSHOBJ* pbo = brush ? brush->Get() : nullptr;
    // The image is realised before its surface is taken, and a failure there fails the play.
    if (!m_image->Realize()) return false;
    SURFOBJ* src = m_image->Surface();
    XLATEOBJ* xlo = m_xlate ? m_xlate->Get() : nullptr;
    // For a source copy the order is DrvCopyBits, then DrvBitBlt, then the engine; other ROPs skip
    // the first step.
    if (m_rop4 == kSourceCopy) {
      if (auto copy = Route<PFN_DrvCopyBits>(t, kCopyBitsRoute))
        return copy(t.so, src, clip->Get(), xlo, &cut, &source);
    }
    if (auto blt = Route<PFN_DrvBitBlt>(t, kBitBltRoute))
      return blt(t.so, src, nullptr, clip->Get(), xlo, &cut, &source, nullptr, pbo, &brushOrigin, m_rop4);
    if (m_rop4 == kSourceCopy) return EngCopyBits(t.so, src, clip->Get(), xlo, &cut, &source);
    return EngBitBlt(t.so, src, nullptr, clip->Get(), xlo, &cut, &source, nullptr, pbo, &brushOrigin, m_rop4);
  }

 private:
  RECTL m_target;
  ImagePtr m_image;
  POINTL m_source;
  ROP4 m_rop4;
  std::shared_ptr<XlateObject> m_xlate;
  std::optional<BrushDesc> m_brush;
};

class StretchCall : public DrawCall {
 public:
  StretchCall(const RECTL& target, ImagePtr image, const RECTL& source, ROP4 rop4, std::shared_ptr<XlateObject> xlate,
              std::optional<BrushDesc> brush)
      : m_target(target),
        m_image(std::move(image)),
        m_source(source),
        m_rop4(rop4),
        m_xlate(std::move(xlate)),
        m_brush(std::move(brush)) {}

  // Only Bounds is ordered: m_target keeps its edge order, so a mirrored stretch keeps its
  // direction.
  RECTL Bounds() const override { return Ordered(m_target); }
  void ReleaseImages() const override { m_image->Release(); }

  bool Play(const PlayTarget& t) const override {
    auto clip = ClipFor(t, m_target, this->clip);
    if (!clip) return true;
    // The whole target goes with the clip: cutting it would change the scale.
    RECTL target = Offset(m_target, t.origin);
    RECTL source = m_source;
    POINTL origin = Negate(t.origin);
    // A neutral adjustment: gammas of 10000 (1.0), reference black 0, reference white 10000, and
    // no contrast, brightness, colourfulness or tint.
    COLORADJUSTMENT adjust{sizeof(COLORADJUSTMENT), 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
    if (!m_image->Realize()) return false;
    SURFOBJ* src = m_image->Surface();
    XLATEOBJ* xlo = m_xlate ? m_xlate->Get() : nullptr;
    // DrvStretchBlt takes no brush or ROP, so only a source copy goes through it; other ROPs use
    // the ROP variants below.
    if (m_rop4 == kSourceCopy) {
      if (auto stretch = Route<PFN_DrvStretchBlt>(t, kStretchBltRoute))
        return stretch(t.so, src, nullptr, clip->Get(), xlo, &adjust, &origin, &target, &source, nullptr, COLORONCOLOR);
      return EngStretchBlt(t.so, src, nullptr, clip->Get(), xlo, &adjust, &origin, &target, &source, nullptr,
                           COLORONCOLOR);
    }
    std::optional<BrushObject> brush;
    if (RopUsesPattern(m_rop4)) brush.emplace(MakeBrush(m_brush.value_or(BrushDesc{}), t.so));
    BRUSHOBJ* pbo = brush ? brush->Get() : nullptr;
    if (auto stretch = Route<PFN_DrvStretchBltROP>(t, kStretchBltRopRoute))
      return stretch(t.so, src, nullptr, clip->Get(), xlo, &adjust, &origin, &target, &source, nullptr, COLORONCOLOR,
                     pbo, m_rop4);
    return EngStretchBltROP(t.so, src, nullptr, clip->Get(), xlo, &adjust, &origin, &target, &source, nullptr,
                            COLORONCOLOR, pbo, m_rop4);
  }

 private:
  RECTL m_target;
  ImagePtr m_image;
  RECTL m_source;
  ROP4 m_rop4;
  std::shared_ptr<XlateObject> m_xlate;
  std::optional<BrushDesc> m_brush;
};

class FillCall : public DrawCall {
 public:
  FillCall(const RECTL& rect, BrushDesc brush, ROP4 rop4)
      : m_rect(Ordered(rect)), m_brush(std::move(brush)), m_rop4(rop4) {}

  RECTL Bounds() const override { return m_rect; }

  bool Play(const PlayTarget& t) const override {
    auto clip = ClipFor(t, m_rect, this->clip);
    if (!clip) return true;
    // As in BlitCall, the driver gets only the rectangle the clip leaves.
    RECTL cut = Intersect(Offset(m_rect, t.origin), clip->bounds);
    POINTL brushOrigin = Negate(t.origin);
    BrushObject brush = MakeBrush(m_brush, t.so);
    // A fill has no source and no translation: only the brush and the ROP decide the pixels.
    if (auto blt = Route<PFN_DrvBitBlt>(t, kBitBltRoute))
      return blt(t.so, nullptr, nullptr, clip->Get(), nullptr, &cut, nullptr, nullptr, brush.Get(), &brushOrigin,
                 m_rop4);
    return EngBitBlt(t.so, nullptr, nullptr, clip->Get(), nullptr, &cut, nullptr, nullptr, brush.Get(), &brushOrigin,
                     m_rop4);
  }

 private:
  RECTL m_rect;
  BrushDesc m_brush;
  ROP4 m_rop4;
};

class TextCall : public DrawCall {
 public:
  TextCall(POINTL origin, std::u16string text, std::shared_ptr<FontObject> font, ULONG foreColor,
           std::optional<ULONG> backColor)
      : m_origin(origin), m_text(std::move(text)), m_font(std::move(font)), m_fore(foreColor), m_back(backColor) {
    // The string is laid out at its page origin only to measure it; each play lays it out again at
    // the band's origin.
    StringObject string(*m_font, m_text, m_origin);
    m_bounds = string.Get()->rclBkGround;
  }

  // The string's background box, which holds every glyph.
  RECTL Bounds() const override { return m_bounds; }

  bool Play(const PlayTarget& t) const override {
    // Empty text is a no-op that succeeds, before any clip or brush is made.
    if (m_text.empty()) return true;
    auto clip = ClipFor(t, Bounds(), this->clip);
    if (!clip) return true;
    StringObject string(*m_font, m_text, POINTL{m_origin.x - t.origin.x, m_origin.y - t.origin.y});
    RECTL opaque = string.Get()->rclBkGround;
    BrushObject fore = MakeBrush(BrushDesc{Brush::Kind::Solid, m_fore}, t.so);
    std::optional<BrushObject> back;
    if (m_back) back.emplace(MakeBrush(BrushDesc{Brush::Kind::Solid, *m_back}, t.so));
    // Without a back colour, the opaque rectangle and brush are null, so only the glyphs are
    // drawn.
    RECTL* prclOpaque = back ? &opaque : nullptr;
    BRUSHOBJ* pboOpaque = back ? back->Get() : nullptr;
    POINTL brushOrigin = Negate(t.origin);
    if (auto text = Route<PFN_DrvTextOut>(t, kTextOutRoute))
      return text(t.so, string.Get(), m_font->Get(), clip->Get(), nullptr, prclOpaque, fore.Get(), pboOpaque,
                  &brushOrigin, kCopyPen);
    return EngTextOut(t.so, string.Get(), m_font->Get(), clip->Get(), nullptr, prclOpaque, fore.Get(), pboOpaque,
                      &brushOrigin, kCopyPen);
  }

 private:
  POINTL m_origin;
  std::u16string m_text;
  std::shared_ptr<FontObject> m_font;
  ULONG m_fore;
  std::optional<ULONG> m_back;
  RECTL m_bounds{};
};

class FillPathCall : public DrawCall {
 public:
  FillPathCall(Path path, BrushDesc brush, FLONG fillMode)
      : m_path(std::move(path)), m_brush(std::move(brush)), m_fillMode(fillMode) {}

  RECTL Bounds() const override { return PathBounds(m_path); }
  const Path& GetPath() const { return m_path; }
  const BrushDesc& FillBrush() const { return m_brush; }
  FLONG FillMode() const { return m_fillMode; }

  bool Play(const PlayTarget& t) const override {
    auto clip = ClipFor(t, Bounds(), this->clip);
    if (!clip) return true;
    POINTL brushOrigin = Negate(t.origin);
    BrushObject brush = MakeBrush(m_brush, t.so);
    // GDI offers the driver only fills its capabilities say it can do.
    FLONG needed = m_fillMode == FP_WINDINGMODE ? GCAPS_WINDINGFILL : GCAPS_ALTERNATEFILL;
    bool offered = !t.fillPathNeedsCaps || (t.graphicsCaps & needed) != 0;
    auto fill = Route<PFN_DrvFillPath>(t, kFillPathRoute);
    if (fill != nullptr && offered) {
      PathObject path = BuildPath(m_path, t.origin);
      // Without GCAPS_BEZIERS the path is flattened into lines before the driver sees it.
      if ((t.graphicsCaps & GCAPS_BEZIERS) == 0) path.Flatten();
      BOOL result = fill(t.so, path.Get(), clip->Get(), brush.Get(), &brushOrigin, kCopyPen, m_fillMode);
      if (result == TRUE) return true;
      // FALSE is a refusal and falls through to the engine's fill; any value other than TRUE or
      // FALSE is a failure and ends the play.
      if (result != FALSE) return false;  // DDI_ERROR: a failure, not a refusal
    }
    // GDI fills the path itself: the enclosed pixels become a region that
    // is painted with the brush.
    Region area = PathRegion(m_path, t.origin, m_fillMode, clip->bounds).Intersect(clip->region);
    if (area.IsEmpty()) return true;
    ClipObject paintClip(area);
    if (auto paint = Route<PFN_DrvPaint>(t, kPaintRoute))
      return paint(t.so, paintClip.Get(), brush.Get(), &brushOrigin, kCopyPen);
    return EngPaint(t.so, paintClip.Get(), brush.Get(), &brushOrigin, kCopyPen);
  }

 private:
  Path m_path;
  BrushDesc m_brush;
  FLONG m_fillMode;
};

// A one-pixel cosmetic pen's line attributes, styled when it has dashes;
// the style array they point at lives with them.
struct PenLine {
  // Dash lengths go into the `l` member of FLOAT_LONG, as the style array of a cosmetic pen
  // expects.
  std::vector<FLOAT_LONG> style;
  LINEATTRS attrs{};
  explicit PenLine(const std::vector<LONG>& dashes) : style(dashes.size()) {
    for (std::size_t i = 0; i < dashes.size(); ++i) style[i].l = dashes[i];
    attrs.elWidth.l = 1;
    if (!style.empty()) {
      // LA_STYLED is set only when there are dashes; otherwise the line is solid, with a width of
      // one pixel.
      attrs.fl = LA_STYLED;
      attrs.cstyle = static_cast<ULONG>(style.size());
      attrs.pstyle = style.data();
    }
  }
  // attrs.pstyle points into this object's own vector, so a copy would point at the original's
  // storage.
  PenLine(const PenLine&) = delete;
  PenLine& operator=(const PenLine&) = delete;
};

class StrokeCall : public DrawCall {
 public:
  StrokeCall(Path path, ULONG color, std::vector<LONG> style, MIX mix)
      : m_path(std::move(path)), m_color(color), m_style(std::move(style)), m_mix(mix) {}

  RECTL Bounds() const override { return PathBounds(m_path); }
  ULONG Color() const { return m_color; }
  const std::vector<LONG>& Style() const { return m_style; }

  bool Play(const PlayTarget& t) const override {
    auto clip = ClipFor(t, Bounds(), this->clip);
    if (!clip) return true;
    PathObject path = BuildPath(m_path, t.origin);
    // Without GCAPS_BEZIERS the driver sees only lines.
    if ((t.graphicsCaps & GCAPS_BEZIERS) == 0) path.Flatten();
    PenLine line(m_style);
    POINTL brushOrigin = Negate(t.origin);
    BrushObject pen = MakeBrush(BrushDesc{Brush::Kind::Solid, m_color}, t.so);
    if (auto stroke = Route<PFN_DrvStrokePath>(t, kStrokePathRoute)) {
      BOOL result = stroke(t.so, path.Get(), clip->Get(), nullptr, pen.Get(), &brushOrigin, &line.attrs, m_mix);
      if (result == TRUE) return true;
      if (result != FALSE) return false;
      // After a refusal the driver may have moved the style state, so it is reset before the
      // engine draws.
      line.attrs.elStyleState.l = 0;  // the engine starts the style afresh
    }
    return EngStrokePath(t.so, path.Get(), clip->Get(), nullptr, pen.Get(), &brushOrigin, &line.attrs, m_mix);
  }

 private:
  Path m_path;
  ULONG m_color;
  std::vector<LONG> m_style;
  MIX m_mix;
};

class StrokeAndFillCall : public DrawCall {
 public:
  StrokeAndFillCall(Path path, BrushDesc brush, FLONG fillMode, ULONG penColor, std::vector<LONG> style, MIX penMix)
      : m_fill(path, std::move(brush), fillMode), m_stroke(std::move(path), penColor, std::move(style), penMix) {}

  RECTL Bounds() const override { return m_fill.Bounds(); }

  bool Play(const PlayTarget& t) const override {
    auto clip = ClipFor(t, Bounds(), this->clip);
    if (!clip) return true;
    // The same capability test as in FillPathCall decides whether the combined hook is offered.
    FLONG needed = m_fill.FillMode() == FP_WINDINGMODE ? GCAPS_WINDINGFILL : GCAPS_ALTERNATEFILL;
    bool offered = !t.fillPathNeedsCaps || (t.graphicsCaps & needed) != 0;
    auto both = reinterpret_cast<PFN_DrvStrokeAndFillPath>(
        (t.hooks & HOOK_STROKEANDFILLPATH) && t.device ? t.device->Hook(INDEX_DrvStrokeAndFillPath) : nullptr);
    if (both != nullptr && offered) {
      PathObject path = BuildPath(m_fill.GetPath(), t.origin);
      if ((t.graphicsCaps & GCAPS_BEZIERS) == 0) path.Flatten();
      PenLine line(m_stroke.Style());
      POINTL brushOrigin = Negate(t.origin);
      BrushObject fill = MakeBrush(m_fill.FillBrush(), t.so);
      BrushObject pen = MakeBrush(BrushDesc{Brush::Kind::Solid, m_stroke.Color()}, t.so);
      BOOL result = both(t.so, path.Get(), clip->Get(), nullptr, pen.Get(), &line.attrs, fill.Get(), &brushOrigin, kCopyPen,
                         m_fill.FillMode());
      if (result == TRUE) return true;
      if (result != FALSE) return false;
    }
    // GDI does the two halves itself: the fill, then the outline over it.
    FillPathCall fillHalf = m_fill;
    StrokeCall strokeHalf = m_stroke;
    fillHalf.clip = this->clip;
    strokeHalf.clip = this->clip;
    // The stroke is drawn only after the fill succeeds, and it goes over the fill.
    return fillHalf.Play(t) && strokeHalf.Play(t);
  }

 private:
  FillPathCall m_fill;
  StrokeCall m_stroke;
};

}  // namespace

bool RopUsesPattern(ROP4 rop4) {
  // In a ROP3, the high nibble is the result where the pattern bit is set and the low nibble where
  // it is clear. Equal nibbles mean the pattern never matters: 0xCC gives false, and 0xF0 gives
  // true.
  ULONG fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
  return (((fore >> 4) ^ fore) & 0x0F) != 0 || (((back >> 4) ^ back) & 0x0F) != 0;
}

Region PathRegion(const Path& path, POINTL shift, FLONG fillMode, const RECTL& area) {
  LONG width = area.right - area.left, height = area.bottom - area.top;
  // An empty or inverted area gives an empty region without making a bitmap.
  if (width <= 0 || height <= 0) return Region();
  // The engine's own fill decides the pixels, on a 1-bpp scratch bitmap
  // over `area`.
  HSURF scratch = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
  if (scratch == nullptr) return Region();
  SURFOBJ* so = EngLockSurface(scratch);
  std::vector<RECTL> runs;
  if (so != nullptr) {
    // Adding the area's top-left to the shift puts `area` at the scratch bitmap's (0,0). For
    // example, shift (0,256) with area top-left (40,300) subtracts (40,556).
    PathObject shifted = BuildPath(path, POINTL{shift.x + area.left, shift.y + area.top});
    ClipObject all = ClipObject::Trivial(RECTL{0, 0, width, height});
    // On a 1-bpp surface, colour index 1 marks a filled pixel.
    BrushObject ink = BrushObject::Solid(1);
    POINTL origin{0, 0};
    if (EngFillPath(so, shifted.Get(), all.Get(), ink.Get(), &origin, kCopyPen, fillMode)) {
      for (LONG y = 0; y < height; ++y) {
        // Rows are lDelta bytes apart, read from the top because the bitmap is top-down.
        const BYTE* row = static_cast<const BYTE*>(so->pvScan0) + static_cast<std::ptrdiff_t>(y) * so->lDelta;
        LONG x = 0;
        // Each pass skips clear bits and then takes one run of set bits. Bit 7 of a byte is its
        // leftmost pixel, so x = 10 reads byte 1, bit 5.
        while (x < width) {
          while (x < width && !((row[x >> 3] >> (7 - (x & 7))) & 1)) ++x;
          LONG start = x;
          while (x < width && ((row[x >> 3] >> (7 - (x & 7))) & 1)) ++x;
          // Each run becomes a one-row rectangle, moved back into the area's coordinates.
          if (x > start) runs.push_back(RECTL{area.left + start, area.top + y, area.left + x, area.top + y + 1});
        }
      }
    }
    // If the fill failed, `runs` stays empty and the region is empty; the surface is unlocked
    // either way before the bitmap is deleted.
    EngUnlockSurface(so);
  }
  EngDeleteSurface(scratch);
  return Region::FromRects(runs);
}

// The factories hand each call back as a DrawCall, so callers hold only the base type and its
// Bounds, Play and clip.
std::unique_ptr<DrawCall> MakeBlitCall(const RECTL& target, ImagePtr image, POINTL source, ROP4 rop4,
                                       std::shared_ptr<XlateObject> xlate, std::optional<BrushDesc> brush) {
  return std::make_unique<BlitCall>(target, std::move(image), source, rop4, std::move(xlate), std::move(brush));
}
std::unique_ptr<DrawCall> MakeStretchCall(const RECTL& target, ImagePtr image, const RECTL& source, ROP4 rop4,
                                          std::shared_ptr<XlateObject> xlate, std::optional<BrushDesc> brush) {
  return std::make_unique<StretchCall>(target, std::move(image), source, rop4, std::move(xlate), std::move(brush));
}
std::unique_ptr<DrawCall> MakeFillCall(const RECTL& rect, BrushDesc brush, ROP4 rop4) {
  return std::make_unique<FillCall>(rect, std::move(brush), rop4);
}
std::unique_ptr<DrawCall> MakeTextCall(POINTL origin, std::u16string text, std::shared_ptr<FontObject> font,
                                       ULONG foreColor, std::optional<ULONG> backColor) {
  return std::make_unique<TextCall>(origin, std::move(text), std::move(font), foreColor, backColor);
}
std::unique_ptr<DrawCall> MakeFillPathCall(Path path, BrushDesc brush, FLONG fillMode) {
  return std::make_unique<FillPathCall>(std::move(path), std::move(brush), fillMode);
}
std::unique_ptr<DrawCall> MakeStrokeCall(Path path, ULONG color, std::vector<LONG> style, MIX mix) {
  return std::make_unique<StrokeCall>(std::move(path), color, std::move(style), mix);
}
std::unique_ptr<DrawCall> MakeStrokeAndFillCall(Path path, BrushDesc brush, FLONG fillMode, ULONG penColor,
                                                std::vector<LONG> style, MIX penMix) {
  return std::make_unique<StrokeAndFillCall>(std::move(path), std::move(brush), fillMode, penColor, std::move(style),
                                             penMix);
}

}  // namespace ktrvhost
