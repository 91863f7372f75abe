// Text: the host's FontObject (the built-in font, or an outline face from
// the glyph source) and StringObject, the STROBJ and FONTOBJ services, and
// EngTextOut.
//
// EngTextOut paints the opaque rectangle with the opaque brush (copy), then
// ORs every glyph bitmap into a 1-bpp mask over the text and paints the
// foreground brush through it with the foreground mix (ROP4 0xAA00 | mix),
// leaving the pixels between glyphs alone. On a device surface both steps
// are DrvBitBlt calls.
#include "CallFailure.h"
#include "EngineText.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <utility>

#include "EngineRaster.h"
#include "Glyphs.h"

namespace platform::engine {

// One cached glyph: the GLYPHBITS record built in storage, and the GLYPHDATA whose gdf.pgb points
// into that record, which FONTOBJ_cGetGlyphs hands to drivers.
struct GlyphEntry {
  std::vector<std::uint32_t> storage;  // the GLYPHBITS record, DWORD-aligned
  GLYPHDATA data{};
  // storage is made of 32-bit words, so the record starts DWORD-aligned. The pointer stays valid
  // until storage is reassigned.
  GLYPHBITS* Bits() { return reinterpret_cast<GLYPHBITS*>(storage.data()); }
};

// Host-side state of a font. The address of fo is its registry key, which leads a driver's FONTOBJ
// pointer back here.
struct FontState {
  FONTOBJ fo{};
  // Used by the built-in font only: each font pixel becomes a scale-by-scale block.
  int scale = 1;
  std::shared_ptr<glyphs::SizedFont> outline;  // null: the built-in font
  // Glyph cache keyed by handle. Entries are held by unique_ptr, so pointers to them stay valid
  // while the font lives, even as the map grows.
  std::map<HGLYPH, std::unique_ptr<GlyphEntry>> glyphs;

  GlyphEntry* Glyph(HGLYPH hg);
  GlyphEntry* BuiltInGlyph(HGLYPH hg);
  GlyphEntry* OutlineGlyph(HGLYPH hg);
};

struct StringState {
  STROBJ so{};
  // Owned copy of the UTF-16 text; so.pwszOrg points at it.
  std::u16string text;
  std::vector<GLYPHPOS> glyphs;
  // Each glyph's pgdf points at its entry here. The vector is sized once, so those pointers stay
  // put.
  std::vector<GLYPHDEF> defs;
  // Enumeration cursor for STROBJ_bEnum, reset by STROBJ_vEnumStart.
  std::size_t next = 0;
  // Glyphs handed out per STROBJ_bEnum call; 0 hands out all remaining glyphs at once.
  ULONG batch = 0;
};

namespace {

// These registries map a FONTOBJ or STROBJ address to its host state and are built on first use.
Registry<FontState>& Fonts() {
  static Registry<FontState> registry;
  return registry;
}
Registry<StringState>& Strings() {
  static Registry<StringState> registry;
  return registry;
}

// Each font made here takes a different iUniq, starting at 1.
std::atomic<ULONG> g_nextFontUniq{1};

// True for handles in [kFontFirst, kFontFirst + kFontGlyphs), the characters the built-in font has
// bitmaps for.
bool InFont(HGLYPH hg) { return hg >= kFontFirst && hg < static_cast<HGLYPH>(kFontFirst + kFontGlyphs); }

// A glyph as the text output uses it: its bitmap and its character origin.
struct PlacedGlyph {
  const GLYPHBITS* bits;
  POINTL origin;
};

// Gathers each glyph's bitmap and character origin in string order. It fails when enumeration
// errors or a bitmap cannot be found.
bool CollectGlyphs(STROBJ* pstro, FONTOBJ* pfo, std::vector<PlacedGlyph>& out) {
  std::vector<GLYPHPOS> positions;
  if (pstro->pgp != nullptr) {
    // A string with a glyph array gives it whole, and cGlyphs is taken as the array's length.
    positions.assign(pstro->pgp, pstro->pgp + pstro->cGlyphs);
  } else {
    // Without an array, batches are read from the start and appended until the enumeration reports
    // no more.
    STROBJ_vEnumStart(pstro);
    for (;;) {
      ULONG count = 0;
      GLYPHPOS* batch = nullptr;
      BOOL more = STROBJ_bEnum(pstro, &count, &batch);
      if (more == static_cast<BOOL>(DDI_ERROR)) return false;
      if (batch != nullptr) positions.insert(positions.end(), batch, batch + count);
      if (!more) break;
    }
  }
  // Fixed pitch: the first origin and the increment place every glyph.
  LONG stepX = 0, stepY = 0;
  if (pstro->ulCharInc != 0) {
    LONG inc = static_cast<LONG>(pstro->ulCharInc);
    if (pstro->flAccel & SO_REVERSED) inc = -inc;
    stepX = (pstro->flAccel & SO_VERTICAL) ? 0 : inc;
    stepY = (pstro->flAccel & SO_VERTICAL) ? inc : 0;
  }
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const GLYPHPOS& pos = positions[i];
    const GLYPHBITS* bits = nullptr;
    // A bitmap in the GLYPHDEF is used as given. Otherwise the font is asked for the glyph's bits,
    // and a font that cannot supply them fails the whole text.
    if (pos.pgdf != nullptr && pos.pgdf->pgb != nullptr) {
      bits = pos.pgdf->pgb;
    } else {
      HGLYPH hg = pos.hg;
      PVOID data = nullptr;
      if (pfo == nullptr || FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, &data) != 1) return false;
      bits = static_cast<GLYPHDATA*>(data)->gdf.pgb;
    }
    POINTL origin = pos.ptl;
    // Glyph 0 keeps its own position. Example: with the first origin at (10, 20) and an increment
    // of 8, glyph 3 goes to (34, 20); with SO_REVERSED it goes to (-14, 20), and with SO_VERTICAL
    // to (10, 44).
    if (pstro->ulCharInc != 0 && i > 0)
      origin = {positions[0].ptl.x + stepX * static_cast<LONG>(i), positions[0].ptl.y + stepY * static_cast<LONG>(i)};
    out.push_back({bits, origin});
  }
  return true;
}

// ORs the part of a glyph inside `box` into the mask whose pixel (0, 0) is
// box's top-left corner.
void DrawGlyph(const PlacedGlyph& glyph, const RECTL& box, const Bitmap& mask) {
  const GLYPHBITS* g = glyph.bits;
  // The glyph bitmap's top-left corner is the character origin plus ptlOrigin.
  LONG left = glyph.origin.x + g->ptlOrigin.x, top = glyph.origin.y + g->ptlOrigin.y;
  RECTL rect = IntersectRect(RECTL{left, top, left + g->sizlBitmap.cx, top + g->sizlBitmap.cy}, box);
  if (IsEmptyRect(rect)) return;
  // Glyph rows are (cx + 7) / 8 bytes with no DWORD padding, matching NewGlyphBits.
  std::size_t rowBytes = static_cast<std::size_t>((g->sizlBitmap.cx + 7) / 8);
  for (LONG y = rect.top; y < rect.bottom; ++y) {
    const BYTE* src = g->aj + static_cast<std::size_t>(y - top) * rowBytes;
    std::uint8_t* dst = mask.Row(y - box.top);
    for (LONG x = rect.left; x < rect.right; ++x) {
      LONG gx = x - left, mx = x - box.left;
      // Both bitmaps are MSB-first. Example: glyph column 10 is bit 5 of byte 1, and mask column 3
      // is 0x10 in byte 0. Bits are only ORed in, so overlapping glyphs merge.
      if ((src[gx >> 3] >> (7 - (gx & 7))) & 1) dst[mx >> 3] |= static_cast<std::uint8_t>(0x80 >> (mx & 7));
    }
  }
}

}  // namespace

// Returns the cached entry, or builds one from the outline face or the built-in bitmaps, and the
// builder caches it. A null result is not cached, so an unknown glyph is tried again, and fails
// again, on every request.
GlyphEntry* FontState::Glyph(HGLYPH hg) {
  auto it = glyphs.find(hg);
  if (it != glyphs.end()) return it->second.get();
  GlyphEntry* entry = outline ? OutlineGlyph(hg) : BuiltInGlyph(hg);
  return entry;
}

namespace {

// A GLYPHBITS record of rows of (cx + 7) / 8 bytes, DWORD-aligned.
GLYPHBITS* NewGlyphBits(GlyphEntry& entry, LONG width, LONG height) {
  std::size_t rowBytes = static_cast<std::size_t>((width + 7) / 8);
  // Header up to aj plus the rows, with at least one byte of pixels, rounded up to whole words and
  // zeroed. Example: 10 by 3 pixels makes 2-byte rows, so 6 bytes of pixels follow the header.
  std::size_t bytes = offsetof(GLYPHBITS, aj) + std::max<std::size_t>(rowBytes * static_cast<std::size_t>(height), 1);
  entry.storage.assign((bytes + 3) / 4, 0);
  GLYPHBITS* bits = entry.Bits();
  bits->sizlBitmap = {width, height};
  return bits;
}

}  // namespace

GlyphEntry* FontState::BuiltInGlyph(HGLYPH hg) {
  // Characters outside the font have no glyph.
  if (!InFont(hg)) return nullptr;
  auto entry = std::make_unique<GlyphEntry>();
  // The bitmap is the font cell times scale. Pixel (x, y) reads font row y / scale and column x /
  // scale, so scale 2 doubles every pixel in both directions.
  LONG width = kFontWidth * scale, height = kFontHeight * scale;
  std::size_t rowBytes = static_cast<std::size_t>((width + 7) / 8);
  GLYPHBITS* bits = NewGlyphBits(*entry, width, height);
  // The cell's top lies kFontAscent * scale pixels above the character origin on the baseline.
  bits->ptlOrigin = {0, -kFontAscent * scale};
  const std::uint8_t* rows = kFontBits[hg - kFontFirst];
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = bits->aj + static_cast<std::size_t>(y) * rowBytes;
    for (LONG x = 0; x < width; ++x)
      if ((rows[y / scale] >> (kFontWidth - 1 - x / scale)) & 1) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
  }
  GLYPHDATA& d = entry->data;
  d.gdf.pgb = bits;
  d.hg = hg;
  // LTOFX gives GLYPHDATA's 28.4 fixed-point values. The advance is also stored in ptqD.x, with
  // the pixel count in its high 32 bits.
  d.fxD = LTOFX(kFontAdvance * scale);
  d.fxA = 0;
  d.fxAB = LTOFX(width);
  d.fxInkTop = LTOFX(kFontAscent * scale);
  // Ink bottom is negative because it lies below the baseline, by the descent.
  d.fxInkBottom = -LTOFX((kFontHeight - kFontAscent) * scale);
  d.rclInk = {0, -kFontAscent * scale, width, (kFontHeight - kFontAscent) * scale};
  d.ptqD.x.QuadPart = static_cast<LONGLONG>(kFontAdvance * scale) << 32;
  GlyphEntry* result = entry.get();
  glyphs[hg] = std::move(entry);
  return result;
}

// An outline glyph as GDI hands a device its bitmap: the black box only
// (an empty glyph such as a space is one clear pixel at the origin),
// ptlOrigin its top-left corner relative to the character origin.
GlyphEntry* FontState::OutlineGlyph(HGLYPH hg) {
  if (hg >= 0x10000000u) return nullptr;  // glyph indices of a face are far smaller
  glyphs::GlyphImage image = outline->Render(hg);
  const LONG advance = outline->Advance(hg);
  // A glyph with no ink, such as a space, becomes one clear pixel, so every glyph has a bitmap.
  // Its advance still comes from the face.
  if (image.width <= 0 || image.height <= 0) {
    image = glyphs::GlyphImage{};
    image.width = image.height = 1;
    image.bits.assign(1, 0);
  }
  auto entry = std::make_unique<GlyphEntry>();
  GLYPHBITS* bits = NewGlyphBits(*entry, image.width, image.height);
  // image.left and image.top place the black box relative to the character origin; a negative top
  // lies above the baseline.
  bits->ptlOrigin = {image.left, image.top};
  std::size_t rowBytes = static_cast<std::size_t>((image.width + 7) / 8);
  for (int y = 0; y < image.height; ++y) {
    BYTE* row = bits->aj + static_cast<std::size_t>(y) * rowBytes;
    // image.bits holds one value per pixel, row by row, and any nonzero value sets the pixel.
    for (int x = 0; x < image.width; ++x)
      if (image.bits[static_cast<std::size_t>(y) * image.width + x]) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
  }
  GLYPHDATA& d = entry->data;
  d.gdf.pgb = bits;
  d.hg = hg;
  d.fxD = LTOFX(advance);
  d.fxA = LTOFX(image.left);
  d.fxAB = LTOFX(image.left + image.width);
  // Ink extents are measured upward from the baseline. Example: top -7 with height 10 gives an ink
  // top of 7 pixels and an ink bottom of -3.
  d.fxInkTop = LTOFX(-image.top);
  d.fxInkBottom = LTOFX(-(image.top + image.height));
  d.rclInk = {image.left, image.top, image.left + image.width, image.top + image.height};
  d.ptqD.x.QuadPart = static_cast<LONGLONG>(advance) << 32;
  GlyphEntry* result = entry.get();
  glyphs[hg] = std::move(entry);
  return result;
}

// ---- Host objects --------------------------------------------------------------------------------
FontObject::FontObject(int scale) : m_state(new FontState) {
  // A scale below 1 is treated as 1.
  m_state->scale = scale < 1 ? 1 : scale;
  FONTOBJ& fo = m_state->fo;
  fo.iUniq = g_nextFontUniq++;
  fo.iFace = 1;
  fo.cxMax = static_cast<ULONG>(kFontWidth * m_state->scale);
  fo.flFontType = FO_TYPE_RASTER;
  fo.sizLogResPpi = {96, 96};
  // Registered by the FONTOBJ address, so FONTOBJ_cGetGlyphs and StringObject can find this state
  // from fo.
  Fonts().Add(&m_state->fo, m_state);
}

FontObject FontObject::FromFile(const std::string& path, int emPixels) {
  // The object starts empty. If the file does not open it is returned that way, so Get gives null
  // and the metrics give 0.
  FontObject font(nullptr);
  std::shared_ptr<glyphs::SizedFont> outline = glyphs::OpenFontFile(path, emPixels);
  if (!outline) return font;
  font.m_state = new FontState;
  font.m_state->outline = std::move(outline);
  FONTOBJ& fo = font.m_state->fo;
  fo.iUniq = g_nextFontUniq++;
  fo.iFace = 1;
  // cxMax is at least 1 even when the face reports no width.
  fo.cxMax = static_cast<ULONG>(std::max(1, font.m_state->outline->MaxWidth()));
  fo.flFontType = FO_TYPE_TRUETYPE;
  fo.sizLogResPpi = {96, 96};
  // ulStyleSize carries the requested em size in pixels.
  fo.ulStyleSize = static_cast<ULONG>(emPixels);
  Fonts().Add(&fo, font.m_state);
  return font;
}

// The moved-from object is left empty, so its destructor does nothing.
FontObject::FontObject(FontObject&& other) noexcept : m_state(other.m_state) { other.m_state = nullptr; }

FontObject& FontObject::operator=(FontObject&& other) noexcept {
  // Swapping hands this object's old state to other, whose destructor unregisters and frees it.
  std::swap(m_state, other.m_state);
  return *this;
}

FontObject::~FontObject() {
  if (m_state == nullptr) return;
  // The state is unregistered before the delete, so no lookup can find freed state.
  Fonts().Remove(&m_state->fo);
  delete m_state;
}

FONTOBJ* FontObject::Get() const { return m_state ? &m_state->fo : nullptr; }
bool FontObject::IsOutline() const { return m_state && m_state->outline; }
// Empty objects and the built-in font report fixed pitch.
bool FontObject::IsFixedPitch() const { return !m_state || !m_state->outline || m_state->outline->IsFixedPitch(); }
LONG FontObject::Advance() const {
  if (!m_state) return 0;
  return m_state->outline ? m_state->outline->AverageWidth() : kFontAdvance * m_state->scale;
}
LONG FontObject::Ascent() const {
  if (!m_state) return 0;
  return m_state->outline ? m_state->outline->Ascent() : kFontAscent * m_state->scale;
}
LONG FontObject::Descent() const {
  if (!m_state) return 0;
  return m_state->outline ? m_state->outline->Descent() : (kFontHeight - kFontAscent) * m_state->scale;
}
HGLYPH FontObject::GlyphOf(char32_t c) const {
  if (m_state && m_state->outline) return m_state->outline->GlyphIndex(c);
  // With the built-in font, characters that have no bitmap show as '?'.
  return InFont(static_cast<HGLYPH>(c)) ? static_cast<HGLYPH>(c) : u'?';
}
LONG FontObject::AdvanceOf(HGLYPH hg) const {
  if (!m_state) return 0;
  if (!m_state->outline) return kFontAdvance * m_state->scale;
  // Outline advances come from the built glyph, so this call may render and cache it. A glyph that
  // cannot be built advances 0.
  GlyphEntry* entry = m_state->Glyph(hg);
  return entry ? FXTOL(entry->data.fxD) : 0;
}

StringObject::StringObject(const FontObject& font, std::u16string_view text, POINTL origin,
                           const StringOptions& options)
    : m_state(new StringState) {
  StringState& s = *m_state;
  // fs is null for an empty FontObject, and then every glyph gets null bits.
  FontState* fs = Fonts().Find(font.Get());
  s.text.assign(text);
  s.batch = options.batch;
  // Characters: a surrogate pair is one.
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Example: the pair D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired
    // surrogate stays a character of its own.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    chars.push_back(c);
  }
  // Both vectors are sized before filling, so each pgdf pointer into defs stays valid.
  s.glyphs.resize(chars.size());
  s.defs.resize(chars.size());
  const bool outline = font.IsOutline();
  LONG x = origin.x;
  // The background starts as the band from ascent to descent at the origin and grows to take in
  // every glyph bitmap.
  RECTL box{origin.x, origin.y - font.Ascent(), origin.x, origin.y + font.Descent()};
  for (std::size_t i = 0; i < chars.size(); ++i) {
    HGLYPH hg = font.GlyphOf(chars[i]);
    GlyphEntry* entry = fs ? fs->Glyph(hg) : nullptr;
    s.defs[i].pgb = entry ? entry->Bits() : nullptr;
    s.glyphs[i].hg = hg;
    s.glyphs[i].pgdf = &s.defs[i];
    // Each glyph sits on the baseline at the pen position, which then advances by that glyph's own
    // advance.
    s.glyphs[i].ptl = {x, origin.y};
    if (entry != nullptr) {
      const GLYPHBITS* g = entry->Bits();
      RECTL r{x + g->ptlOrigin.x, origin.y + g->ptlOrigin.y, 0, 0};
      r.right = r.left + g->sizlBitmap.cx;
      r.bottom = r.top + g->sizlBitmap.cy;
      box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
             std::max(box.bottom, r.bottom)};
    }
    x += font.AdvanceOf(hg);
  }
  // The box reaches at least the final pen position, so trailing spaces are covered.
  box.right = std::max(box.right, x);
  STROBJ& so = s.so;
  so.cGlyphs = static_cast<ULONG>(chars.size());
  so.flAccel = SO_HORIZONTAL | (outline ? SO_FLAG_DEFAULT_PLACEMENT : 0);
  const bool fixed = outline ? font.IsFixedPitch() : options.fixedPitch;
  // For fixed pitch, ulCharInc is the first glyph's advance, which CollectGlyphs uses to place
  // every later glyph. Proportional text reports 0.
  so.ulCharInc = fixed && !chars.empty() ? static_cast<ULONG>(font.AdvanceOf(s.glyphs[0].hg)) : 0;
  // Outline text uses the measured box. Built-in text uses one cell per character, from the ascent
  // to the descent.
  so.rclBkGround = outline ? box
                           : RECTL{origin.x, origin.y - font.Ascent(), origin.x + font.Advance() * static_cast<LONG>(chars.size()),
                                   origin.y + font.Descent()};
  // With enumerateOnly, pgp is null and the glyphs are reachable only through STROBJ_bEnum.
  so.pgp = options.enumerateOnly ? nullptr : s.glyphs.data();
  so.pwszOrg = s.text.data();
  Strings().Add(&s.so, m_state);
}

StringObject::StringObject(StringObject&& other) noexcept : m_state(other.m_state) { other.m_state = nullptr; }

StringObject& StringObject::operator=(StringObject&& other) noexcept {
  std::swap(m_state, other.m_state);
  return *this;
}

StringObject::~StringObject() {
  if (m_state == nullptr) return;
  Strings().Remove(&m_state->so);
  delete m_state;
}

STROBJ* StringObject::Get() const { return m_state ? &m_state->so : nullptr; }

}  // namespace platform::engine

using namespace platform::engine;

VOID STROBJ_vEnumStart(STROBJ* pstro) try {
  // Strings that the engine did not make are ignored.
  if (StringState* state = Strings().Find(pstro)) state->next = 0;
} catch (...) {
  platform::FailedCall();
}

BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) try {
  // Missing arguments give DDI_ERROR. Otherwise both outputs are cleared before any other step.
  if (pc == nullptr || ppgpos == nullptr || pstro == nullptr) return static_cast<BOOL>(DDI_ERROR);
  *pc = 0;
  *ppgpos = nullptr;
  StringState* state = Strings().Find(pstro);
  if (state == nullptr) {
    // A string the engine did not make can only give what it holds.
    if (pstro->pgp == nullptr) return static_cast<BOOL>(DDI_ERROR);
    *pc = pstro->cGlyphs;
    *ppgpos = pstro->pgp;
    // FALSE here means nothing further remains to enumerate.
    return FALSE;
  }
  // next never passes the glyph count, so this subtraction does not wrap.
  std::size_t remaining = state->glyphs.size() - state->next;
  // Example: 5 glyphs with batch 2 give 2 (TRUE), then 2 (TRUE), then 1 (FALSE). A further call
  // gives 0 glyphs, a null pointer and FALSE.
  std::size_t n = state->batch != 0 ? std::min<std::size_t>(state->batch, remaining) : remaining;
  *pc = static_cast<ULONG>(n);
  *ppgpos = n ? state->glyphs.data() + state->next : nullptr;
  state->next += n;
  return state->next < state->glyphs.size() ? TRUE : FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) try {
  FontState* state = Fonts().Find(pfo);
  // Only FO_GLYPHBITS is served, and only for the first handle in phg. The return value is the
  // number of glyphs supplied.
  if (state == nullptr || iMode != FO_GLYPHBITS || cGlyph < 1 || phg == nullptr || ppvGlyph == nullptr) return 0;
  GlyphEntry* entry = state->Glyph(*phg);
  // The pointer given out is the cached GLYPHDATA, valid while the font object lives.
  if (entry == nullptr) return 0;
  *ppvGlyph = &entry->data;
  return 1;
} catch (...) {
  return platform::FailedCall(ULONG{});
}

BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL*, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) try {
  // When the call logger takes the call, nothing is drawn and it counts as done.
  if (LogEngineCall("EngTextOut", pso, nullptr, mix, pstro ? &pstro->rclBkGround : nullptr)) return TRUE;
  ClipShape clip;
  // A clip that cannot be read fails the call before anything is painted.
  if (pso == nullptr || pstro == nullptr || !ClipShapeOf(pco, clip)) return FALSE;
  POINTL org = pptlOrg ? *pptlOrg : POINTL{0, 0};
  // The opaque rectangle is painted first, by pattern copy through the same clip, so the glyphs
  // land on top of it. Painting it needs both the rectangle and its brush.
  if (prclOpaque != nullptr && pboOpaque != nullptr &&
      !BrushBlit(pso, nullptr, POINTL{0, 0}, pco, *prclOpaque, pboOpaque, org, 0xF0F0))
    return FALSE;

  std::vector<PlacedGlyph> glyphs;
  if (!CollectGlyphs(pstro, pfo, glyphs)) return FALSE;
  // The mask covers every glyph, cut to the surface and the clip.
  RECTL box{0, 0, 0, 0};
  // Takes the union of the glyph bitmap rectangles, skipping empty ones so that a zero-sized glyph
  // does not pull the box toward it.
  for (const PlacedGlyph& g : glyphs) {
    RECTL r{g.origin.x + g.bits->ptlOrigin.x, g.origin.y + g.bits->ptlOrigin.y, 0, 0};
    r.right = r.left + g.bits->sizlBitmap.cx;
    r.bottom = r.top + g.bits->sizlBitmap.cy;
    if (IsEmptyRect(r)) continue;
    box = IsEmptyRect(box) ? r
                           : RECTL{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                                   std::max(box.bottom, r.bottom)};
  }
  box = IntersectRect(box, RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy});
  if (clip.kind == ClipShape::Rect) box = IntersectRect(box, clip.rect);
  // A complex clip narrows the box only to its bounds; pco itself is passed on to the final blit.
  if (clip.kind == ClipShape::Complex) box = IntersectRect(box, clip.region->Bounds());
  // No text is visible, yet the opaque rectangle may already be painted, so the call succeeds.
  if (IsEmptyRect(box)) return TRUE;

  // A 1-bpp mask exactly as large as the box, with its pixel (0, 0) at the box's top-left corner.
  TempBitmap mask(BMF_1BPP, box.right - box.left, box.bottom - box.top, pso);
  Bitmap maskBits;
  if (!mask || !BitmapOf(mask.Get(), maskBits)) return FALSE;
  for (const PlacedGlyph& g : glyphs) DrawGlyph(g, box, maskBits);
  // The high byte 0xAA leaves the destination wherever a mask bit is clear. The low byte applies
  // the mix's ROP2, as a ROP3, where a glyph bit is set.
  ROP4 rop4 = 0xAA00u | Rop2ToRop3(mix & 0xFF);
  return BrushBlit(pso, mask.Get(), POINTL{0, 0}, pco, box, pboFore, org, rop4);
} catch (...) {
  return platform::FailedCall(FALSE);
}
