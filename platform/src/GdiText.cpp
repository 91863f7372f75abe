// GDI text: fonts from the glyph source, metrics, extents, glyph placement,
// ExtTextOutW (opaque box, clipping, glyph indices, turned text, paths) and
// font enumeration.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CallFailure.h"
#include "Gdi.h"
#include "platform/WinBase.h"
#include "platform/WinString.h"

namespace platform::gdi {

// Turns a LOGFONTW into a glyph request and opens it. The face name stops at the first NUL or at
// LF_FACESIZE, and a zero weight means FW_NORMAL. emPixels receives the em size finally used.
std::shared_ptr<glyphs::SizedFont> OpenLogFont(const LOGFONTW& log, int& emPixels) {
  glyphs::FontRequest r;
  r.faceName = std::u16string(log.lfFaceName, std::find(log.lfFaceName, log.lfFaceName + LF_FACESIZE, u'\0'));
  r.weight = log.lfWeight ? log.lfWeight : FW_NORMAL;
  r.italic = log.lfItalic != 0;
  // Pitch and family share the byte: the low two bits are the pitch and the high nibble is the
  // family. FF_MODERN counts as fixed pitch even without FIXED_PITCH.
  r.fixedPitch = (log.lfPitchAndFamily & 3) == FIXED_PITCH || (log.lfPitchAndFamily & 0xF0) == FF_MODERN;
  r.serif = (log.lfPitchAndFamily & 0xF0) == FF_ROMAN;
  r.escapement = log.lfEscapement;
  // Negative: the em in pixels; positive: the cell (ascent + descent); 0: a 16-pixel cell.
  const LONG cell = log.lfHeight == 0 ? 16 : log.lfHeight;
  // Either sign is clamped to at most 2048 pixels. For a positive cell this is only a first guess
  // at the em.
  r.emPixels = cell < 0 ? static_cast<int>(std::min<LONG>(-cell, 2048)) : static_cast<int>(std::min<LONG>(cell, 2048));
  auto font = glyphs::OpenFont(r);
  // A positive height asks for ascent plus descent, so the em is scaled by cell/height and the
  // font reopened. For example, cell 20 with ascent 17 and descent 5 at em 20 gives
  // round(20·20/22) = 18. The reopened font is not checked again.
  if (cell > 0) {
    const int height = font->Ascent() + font->Descent();
    if (height > 0 && height != cell) {
      r.emPixels = std::max(1, static_cast<int>(std::lround(static_cast<double>(cell) * r.emPixels / height)));
      font = glyphs::OpenFont(r);
    }
  }
  emPixels = r.emPixels;
  return font;
}

}  // namespace platform::gdi

using namespace platform::gdi;
namespace glyphs = platform::glyphs;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Returning a lock_guard by value depends on C++17 guaranteed copy elision, because lock_guard can
// be neither copied nor moved.
std::lock_guard<std::recursive_mutex> Guard() { return std::lock_guard<std::recursive_mutex>(Lock()); }

// Only an unknown handle sets ERROR_INVALID_HANDLE; callers that fail for other reasons leave the
// last error alone.
DcObject* Dc(HDC dc) {
  DcObject* d = FindDc(dc);
  if (!d) SetLastError(ERROR_INVALID_HANDLE);
  return d;
}

// One glyph to draw and the pen advance that follows it, in pixels.
struct Placed {
  std::uint32_t glyph;
  int advance;
};

// Unless the text holds glyph indices, a high surrogate followed by a low one becomes one code
// point and one entry. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. For
// a pair, the dx advance is read at the low surrogate's index. A lone surrogate is looked up as
// itself.
std::vector<Placed> Layout(const glyphs::SizedFont& font, LPCWSTR text, UINT count, bool glyphIndices, const INT* dx) {
  std::vector<Placed> out;
  for (UINT i = 0; i < count; ++i) {
    char32_t c = text[i];
    if (!glyphIndices && c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    const std::uint32_t glyph = glyphIndices ? static_cast<std::uint32_t>(text[i]) : font.GlyphIndex(c);
    out.push_back({glyph, dx ? dx[i] : font.Advance(glyph)});
  }
  return out;
}

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* font) try {
  auto g = Guard();
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The LOGFONT is copied and its last face character forced to NUL, so OpenLogFont's face scan
  // always stays inside the array.
  auto f = std::make_shared<FontObject>();
  f->log = *font;
  f->log.lfFaceName[LF_FACESIZE - 1] = 0;
  f->sized = OpenLogFont(f->log, f->emPixels);
  return static_cast<HFONT>(AddObject(f));
} catch (...) {
  return platform::FailedCall(HFONT{});
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR faceName) try {
  // The BYTE casts keep only the low 8 bits of each DWORD. OpenLogFont reads neither lfWidth nor
  // lfOrientation.
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (faceName) platform::CopyText(lf.lfFaceName, LF_FACESIZE, std::u16string_view(faceName));
  return CreateFontIndirectW(&lf);
} catch (...) {
  return platform::FailedCall(HFONT{});
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* out) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  FontObject* f = d ? CurrentFont(*d) : nullptr;
  // A null out fails without setting a last error; a bad DC has already set ERROR_INVALID_HANDLE.
  if (!f || !out) return FALSE;
  const glyphs::SizedFont& s = *f->sized;
  *out = TEXTMETRICW{};
  out->tmAscent = s.Ascent();
  out->tmDescent = s.Descent();
  out->tmHeight = out->tmAscent + out->tmDescent;
  // Internal leading is the cell minus the em, floored at 0; ascent 17, descent 5 and em 18 give
  // 4.
  out->tmInternalLeading = std::max<LONG>(0, out->tmHeight - f->emPixels);
  out->tmAveCharWidth = s.AverageWidth();
  out->tmMaxCharWidth = s.MaxWidth();
  out->tmWeight = f->log.lfWeight ? f->log.lfWeight : FW_NORMAL;
  out->tmDigitizedAspectX = out->tmDigitizedAspectY = 96;
  out->tmFirstChar = 0x20;
  out->tmLastChar = 0xFFFC;
  out->tmDefaultChar = 0x1F;
  out->tmBreakChar = 0x20;
  out->tmItalic = f->log.lfItalic;
  out->tmUnderlined = f->log.lfUnderline;
  out->tmStruckOut = f->log.lfStrikeOut;
  // As on the platform, the low bit set means variable pitch.
  out->tmPitchAndFamily = static_cast<BYTE>((f->log.lfPitchAndFamily & 0xF0) | (s.IsOutline() ? 0x04 : 0) |
                                            ((f->log.lfPitchAndFamily & 3) == FIXED_PITCH ? 0 : 1));
  out->tmCharSet = f->log.lfCharSet;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// The width sums the advances after surrogate pairing. The height is always ascent plus descent,
// so count 0 still gives a full-height box with cx 0.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* out) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  FontObject* f = d ? CurrentFont(*d) : nullptr;
  if (!f || !out || count < 0 || (count > 0 && !text)) return FALSE;
  LONG width = 0;
  for (const Placed& p : Layout(*f->sized, text, static_cast<UINT>(count), false, nullptr)) width += p.advance;
  out->cx = width;
  out->cy = f->sized->Ascent() + f->sized->Descent();
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

int GetTextFaceW(HDC dc, int cch, LPWSTR out) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  FontObject* f = d ? CurrentFont(*d) : nullptr;
  if (!f) return 0;
  // The face comes from the font actually opened, which can differ from the requested lfFaceName.
  std::u16string name = f->sized->FaceName();
  // A null buffer asks for the size needed, counting the terminating NUL.
  if (!out) return static_cast<int>(name.size() + 1);
  if (cch <= 0) return 0;
  return static_cast<int>(platform::CopyText(out, static_cast<std::size_t>(cch), name));
} catch (...) {
  return platform::FailedCall(int{});
}

DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int, GCP_RESULTSW* results, DWORD) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  FontObject* f = d ? CurrentFont(*d) : nullptr;
  if (!f || count < 0 || (count > 0 && !text)) return 0;
  std::vector<Placed> placed = Layout(*f->sized, text, static_cast<UINT>(count), false, nullptr);
  LONG width = 0;
  for (const Placed& p : placed) width += p.advance;
  // At most nGlyphs entries are written to each non-null array, and nGlyphs and nMaxFit are then
  // both set to the count written.
  if (results) {
    const UINT room = results->nGlyphs;
    const UINT n = std::min<UINT>(room, static_cast<UINT>(placed.size()));
    for (UINT i = 0; i < n; ++i) {
      if (results->lpGlyphs) results->lpGlyphs[i] = static_cast<WCHAR>(placed[i].glyph);
      if (results->lpDx) results->lpDx[i] = placed[i].advance;
      if (results->lpOutString) results->lpOutString[i] = text[i];
      if (results->lpOrder) results->lpOrder[i] = i;
    }
    results->nGlyphs = n;
    results->nMaxFit = static_cast<int>(n);
  }
  // The width is clamped to 0xFFFF before being packed into the low word, so a width of 70000
  // reports 65535; the high word is ascent plus descent.
  return MAKELONG(std::min<LONG>(width, 0xFFFF), f->sized->Ascent() + f->sized->Descent());
} catch (...) {
  return platform::FailedCall(DWORD{});
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  FontObject* f = d ? CurrentFont(*d) : nullptr;
  if (!f || (count > 0 && !text)) return FALSE;
  // The record is made before TA_UPDATECP replaces x and y, so it shows the caller's coordinates.
  // Glyph-index text is recorded as an empty string.
  if (Recording()) {
    const std::string s = (options & ETO_GLYPH_INDEX) || !text
                              ? std::string()
                              : platform::Utf16ToUtf8(std::u16string_view(text, count));
    if (rect)
      Record("ExtTextOut %d %d opts 0x%X clip %d %d %d %d \"%s\"", x, y, options, int(rect->left), int(rect->top),
             int(rect->right), int(rect->bottom), s.c_str());
    else
      Record("ExtTextOut %d %d opts 0x%X \"%s\"", x, y, options, s.c_str());
  }
  const glyphs::SizedFont& font = *f->sized;
  if (d->state.textAlign & TA_UPDATECP) x = d->state.position.x, y = d->state.position.y;

  // The text in the font's turned frame: along the baseline and down.
  const double angle = (f->log.lfEscapement % 3600) / 10.0 * kPi / 180.0;
  const double ax = std::cos(angle), ay = -std::sin(angle);
  const double nx = std::sin(angle), ny = std::cos(angle);
  std::vector<Placed> placed = Layout(font, text, count, (options & ETO_GLYPH_INDEX) != 0, dx);
  long width = 0;
  for (const Placed& p : placed) width += p.advance;
  const UINT align = d->state.textAlign;
  // TA_CENTER contains the TA_RIGHT bit and TA_BASELINE contains the TA_BOTTOM bit, so the wider
  // masks are tested first. With top alignment the reference point is the cell's top, so the
  // baseline moves down by the ascent.
  double along = (align & TA_CENTER) == TA_CENTER ? -width / 2.0 : (align & TA_RIGHT) ? -static_cast<double>(width) : 0.0;
  double down = (align & TA_BASELINE) == TA_BASELINE ? 0.0 : (align & TA_BOTTOM) ? -font.Descent() : font.Ascent();
  // Only the reference point passes through the DC mapping. The alignment shifts and all later
  // offsets are added in surface pixels.
  const POINT ref = ToSurface(*d, x, y);
  const double baseX = ref.x + along * ax + down * nx, baseY = ref.y + along * ay + down * ny;

  Region clip = EffectiveClip(*d);
  std::optional<Region> box;
  if (rect) {
    POINT a = ToSurface(*d, rect->left, rect->top), b = ToSurface(*d, rect->right, rect->bottom);
    // The box is normalized after mapping so that a flipped mapping or an inverted rect still
    // gives a valid region.
    box = Region(RECTL{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
  }
  // Inside a path nothing is painted: the glyphs become outline figures below.
  if (!d->inPath) {
    // With ETO_OPAQUE and a rect, the whole box takes the background colour and the cell fill in
    // OPAQUE mode is skipped.
    if ((options & ETO_OPAQUE) && box) {
      PaintWithColor(*d, *box, d->state.bkColor, R2_COPYPEN);
    } else if (d->state.bkMode == OPAQUE && width > 0) {
      // The text's cell, turned with the text.
      auto corner = [&](double a, double n) {
        return POINT{static_cast<LONG>(std::lround(baseX + a * ax + n * nx)), static_cast<LONG>(std::lround(baseY + a * ay + n * ny))};
      };
      std::vector<POINT> cell{corner(0, -font.Ascent()), corner(static_cast<double>(width), -font.Ascent()),
                              corner(static_cast<double>(width), font.Descent()), corner(0, font.Descent())};
      // The turned cell becomes a region bounded by the target surface. A DC without a target gets
      // empty bounds.
      Region area = FillArea({cell}, false, d->target ? d->target->Bounds() : RECTL{0, 0, 0, 0});
      if (options & ETO_CLIPPED && box) area = area.Intersect(*box);
      PaintWithColor(*d, area, d->state.bkColor, R2_COPYPEN);
    }
  }
  // Without ETO_CLIPPED the rect only bounds the opaque fill and never limits the glyphs.
  if ((options & ETO_CLIPPED) && box) clip = clip.Intersect(*box);

  const std::uint32_t ink = PixelOf(*d, d->state.textColor);
  long pen = 0;
  for (const Placed& p : placed) {
    // The pen point for each glyph is computed before its advance is added, so each glyph starts
    // where the previous advances end.
    const double px = baseX + pen * ax, py = baseY + pen * ay;
    pen += p.advance;
    if (d->inPath) {
      // FIX coordinates have 4 fractional bits, so the pen point is scaled by 16; px 10.5 becomes
      // 168. Each outline figure is shifted to that origin and closed.
      const FIX ox = static_cast<FIX>(std::lround(px * 16)), oy = static_cast<FIX>(std::lround(py * 16));
      for (auto& figure : font.Outline(p.glyph)) {
        PathFigure pf;
        for (const POINTFIX& q : figure) pf.points.push_back({q.x + ox, q.y + oy});
        pf.closed = true;
        d->path.push_back(std::move(pf));
      }
      continue;
    }
    // Without a target surface nothing is drawn, but the call still succeeds and the current
    // position still moves.
    if (!d->target) continue;
    glyphs::GlyphImage image = font.Render(p.glyph);
    // The bitmap is placed at the rounded pen point plus its own offset. Intersecting the clip
    // with the bitmap's rectangle keeps every bits index inside the image.
    const LONG gx = static_cast<LONG>(std::lround(px)) + image.left, gy = static_cast<LONG>(std::lround(py)) + image.top;
    const Region cut = clip.Intersect(Region(RECTL{gx, gy, gx + image.width, gy + image.height}));
    for (const RECTL& r : cut.Rects())
      for (LONG yy = r.top; yy < r.bottom; ++yy)
        for (LONG xx = r.left; xx < r.right; ++xx)
          if (image.bits[static_cast<std::size_t>(yy - gy) * image.width + (xx - gx)]) d->target->Set(xx, yy, ink);
  }
  // Only x moves, by the total advance in pixels, even when the text is turned.
  if (align & TA_UPDATECP) d->state.position.x += static_cast<LONG>(width);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) try {
  // A negative count is rejected here because the UINT conversion would otherwise turn it into a
  // huge length.
  if (count < 0) return FALSE;
  return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
} catch (...) {
  return platform::FailedCall(FALSE);
}

// The lock is held only to check the DC, so it is not held while the callbacks run. The face match
// ignores case and an empty name matches every family, while other charsets get nothing. The
// result is the last callback value, 1 if no family matches, and a zero return stops the loop.
int EnumFontFamiliesExW(HDC dc, LOGFONTW* logFont, FONTENUMPROCW proc, LPARAM param, DWORD) try {
  if (!proc || !logFont) return 0;
  {
    auto g = Guard();
    if (!FindDc(dc)) return 0;
  }
  std::u16string wanted(logFont->lfFaceName, std::find(logFont->lfFaceName, logFont->lfFaceName + LF_FACESIZE, u'\0'));
  int result = 1;
  for (const platform::glyphs::FamilyInfo& family : platform::glyphs::Families()) {
    if (!wanted.empty() && !platform::EqualsNoCase(wanted, family.name)) continue;
    if (logFont->lfCharSet != DEFAULT_CHARSET && logFont->lfCharSet != ANSI_CHARSET) continue;
    ENUMLOGFONTEXW elf{};
    // A positive lfHeight of 16 is a 16-pixel cell, so OpenLogFont rescales the em to fit it
    // before the metrics are read.
    elf.elfLogFont.lfHeight = 16;
    elf.elfLogFont.lfWeight = FW_NORMAL;
    elf.elfLogFont.lfCharSet = ANSI_CHARSET;
    elf.elfLogFont.lfOutPrecision = 3;  // OUT_STROKE_PRECIS
    elf.elfLogFont.lfClipPrecision = 2;
    elf.elfLogFont.lfQuality = 1;
    elf.elfLogFont.lfPitchAndFamily =
        static_cast<BYTE>((family.fixedPitch ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | (family.serif ? FF_ROMAN : FF_SWISS)));
    platform::CopyText(elf.elfLogFont.lfFaceName, LF_FACESIZE, family.name);
    platform::CopyText(elf.elfFullName, LF_FULLFACESIZE, family.name);
    platform::CopyText(elf.elfStyle, LF_FACESIZE, std::u16string_view(u"Book"));
    platform::CopyText(elf.elfScript, LF_FACESIZE, std::u16string_view(u"Western"));
    int em = 0;
    auto sized = OpenLogFont(elf.elfLogFont, em);
    TEXTMETRICW tm{};
    tm.tmAscent = sized->Ascent();
    tm.tmDescent = sized->Descent();
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmAveCharWidth = sized->AverageWidth();
    tm.tmMaxCharWidth = sized->MaxWidth();
    tm.tmWeight = FW_NORMAL;
    // The metrics byte keeps the family nibble and sets 0x04 for an outline font. The low bit is
    // set only for variable pitch, as in GetTextMetricsW.
    tm.tmPitchAndFamily = static_cast<BYTE>((elf.elfLogFont.lfPitchAndFamily & 0xF0) | 0x04 | (family.fixedPitch ? 0 : 1));
    tm.tmCharSet = ANSI_CHARSET;
    result = proc(&elf.elfLogFont, &tm, TRUETYPE_FONTTYPE, param);
    if (result == 0) break;
  }
  return result;
} catch (...) {
  return platform::FailedCall(int{});
}
