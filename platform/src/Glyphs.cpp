// The glyph source over FreeType; see Glyphs.h.
#include "Glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <tuple>
#include <unordered_map>

#include "EngineText.h"
#include "platform/WinString.h"

namespace platform::glyphs {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string FontDirectory() {
  const char* env = std::getenv("KTRV_FONT_DIR");
  return env && *env ? env : "/usr/share/fonts/truetype/dejavu";
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

enum class Family { Sans, Mono, Serif };

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

Family FamilyOf(const FontRequest& r) {
  std::u16string name = Lower(r.faceName);
  auto has = [&](const char16_t* part) { return name.find(part) != std::u16string::npos; };
  if (r.fixedPitch || has(u"mono") || has(u"courier") || has(u"consol") || has(u"fixed") || has(u"terminal"))
    return Family::Mono;
  if (has(u"sans")) return Family::Sans;
  if (r.serif || has(u"serif") || has(u"times") || has(u"roman") || has(u"georgia")) return Family::Serif;
  return Family::Sans;
}

// The face file for a family and style, falling back to the upright face.
std::string FaceFile(Family family, bool bold, bool italic) {
  const char* base = family == Family::Mono ? "DejaVuSansMono" : family == Family::Serif ? "DejaVuSerif" : "DejaVuSans";
  const char* slant = family == Family::Serif ? "Italic" : "Oblique";
  std::string dir = FontDirectory() + "/";
  std::vector<std::string> names;
  if (bold && italic) names.push_back(std::string(base) + "-Bold" + slant);
  if (bold) names.push_back(std::string(base) + "-Bold");
  if (italic) names.push_back(std::string(base) + "-" + slant);
  names.push_back(base);
  for (const std::string& n : names)
    if (FileExists(dir + n + ".ttf")) return dir + n + ".ttf";
  return {};
}

std::u16string FamilyName(Family family) {
  return family == Family::Mono ? u"DejaVu Sans Mono" : family == Family::Serif ? u"DejaVu Serif" : u"DejaVu Sans";
}

// ---- FreeType faces ----------------------------------------------------------------

std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

class FreeTypeFont : public SizedFont {
 public:
  FreeTypeFont(FT_Face face, std::u16string name, int em, int escapement) : m_face(face), m_name(std::move(name)) {
    FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(em));
    const FT_Size_Metrics& m = m_face->size->metrics;
    m_ascent = static_cast<int>((m.ascender + 63) >> 6);
    m_descent = static_cast<int>((-m.descender + 63) >> 6);
    m_maxWidth = static_cast<int>((m.max_advance + 63) >> 6);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
    if (os2 && m_face->units_per_EM)
      m_average = static_cast<int>(std::lround(static_cast<double>(os2->xAvgCharWidth) * em / m_face->units_per_EM));
    else
      m_average = std::max(1, Advance(GlyphIndex(U'x')));
    const double angle = escapement / 10.0 * kPi / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    m_matrix.xx = static_cast<FT_Fixed>(std::lround(c * 65536.0));
    m_matrix.xy = static_cast<FT_Fixed>(std::lround(-s * 65536.0));
    m_matrix.yx = static_cast<FT_Fixed>(std::lround(s * 65536.0));
    m_matrix.yy = static_cast<FT_Fixed>(std::lround(c * 65536.0));
  }
  ~FreeTypeFont() override {
    std::lock_guard<std::mutex> g(LibraryLock());
    FT_Done_Face(m_face);
  }

  int Ascent() const override { return m_ascent; }
  int Descent() const override { return m_descent; }
  int AverageWidth() const override { return m_average; }
  int MaxWidth() const override { return m_maxWidth; }
  std::u16string FaceName() const override { return m_name; }
  bool IsOutline() const override { return true; }
  bool IsFixedPitch() const override { return FT_IS_FIXED_WIDTH(m_face) != 0; }

  std::uint32_t GlyphIndex(char32_t c) const override {
    std::lock_guard<std::mutex> g(LibraryLock());
    return FT_Get_Char_Index(m_face, c);
  }

  // Advances and images are kept per glyph: hinting a glyph again for
  // every string measured or drawn was most of the cost of a dialog's text.
  int Advance(std::uint32_t glyph) const override {
    {
      std::lock_guard<std::mutex> g(m_cacheLock);
      if (glyph < kDirect) {
        if (m_advanceKnown[glyph]) return m_advances[glyph];
      } else if (auto it = m_moreAdvances.find(glyph); it != m_moreAdvances.end()) {
        return it->second;
      }
    }
    const int advance = LoadAdvance(glyph);
    std::lock_guard<std::mutex> g(m_cacheLock);
    if (glyph < kDirect) {
      m_advances[glyph] = advance;
      m_advanceKnown[glyph] = true;
    } else {
      if (m_moreAdvances.size() >= kMaxKept) m_moreAdvances.clear();
      m_moreAdvances.emplace(glyph, advance);
    }
    return advance;
  }

  GlyphImage Render(std::uint32_t glyph) const override {
    {
      std::lock_guard<std::mutex> g(m_cacheLock);
      if (auto it = m_images.find(glyph); it != m_images.end()) return it->second;
    }
    GlyphImage out = LoadImage(glyph);
    std::lock_guard<std::mutex> g(m_cacheLock);
    if (m_images.size() >= kMaxKept) m_images.clear();
    m_images.emplace(glyph, out);
    return out;
  }

  std::vector<std::vector<POINTFIX>> Outline(std::uint32_t glyph) const override {
    std::vector<std::vector<POINTFIX>> figures;
    std::lock_guard<std::mutex> g(LibraryLock());
    FT_Set_Transform(m_face, &m_matrix, nullptr);
    int error = FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
    FT_Set_Transform(m_face, nullptr, nullptr);
    if (error != 0 || m_face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return figures;
    struct Walk {
      std::vector<std::vector<POINTFIX>>* figures;
      FT_Vector last{};
      // 26.6, y up -> 28.4, y down, pixel centres on integers.
      static POINTFIX Fix(double x, double y) {
        return {static_cast<FIX>(std::lround(x / 4.0 - 8.0)), static_cast<FIX>(std::lround(-y / 4.0 - 8.0))};
      }
      void Add(double x, double y) { figures->back().push_back(Fix(x, y)); }
    } walk{&figures, {}};
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) -> int {
      auto* w = static_cast<Walk*>(user);
      w->figures->emplace_back();
      w->Add(static_cast<double>(to->x), static_cast<double>(to->y));
      w->last = *to;
      return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) -> int {
      auto* w = static_cast<Walk*>(user);
      w->Add(static_cast<double>(to->x), static_cast<double>(to->y));
      w->last = *to;
      return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) -> int {
      auto* w = static_cast<Walk*>(user);
      constexpr int kSteps = 8;
      for (int i = 1; i <= kSteps; ++i) {
        double t = static_cast<double>(i) / kSteps, u = 1 - t;
        w->Add(u * u * w->last.x + 2 * u * t * c->x + t * t * to->x, u * u * w->last.y + 2 * u * t * c->y + t * t * to->y);
      }
      w->last = *to;
      return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) -> int {
      auto* w = static_cast<Walk*>(user);
      constexpr int kSteps = 10;
      for (int i = 1; i <= kSteps; ++i) {
        double t = static_cast<double>(i) / kSteps, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
        w->Add(a * w->last.x + b * c1->x + cc * c2->x + d * to->x, a * w->last.y + b * c1->y + cc * c2->y + d * to->y);
      }
      w->last = *to;
      return 0;
    };
    FT_Outline_Decompose(&m_face->glyph->outline, &funcs, &walk);
    return figures;
  }

 private:
  int LoadAdvance(std::uint32_t glyph) const {
    std::lock_guard<std::mutex> g(LibraryLock());
    FT_Set_Transform(m_face, nullptr, nullptr);
    if (FT_Load_Glyph(m_face, glyph, FT_LOAD_TARGET_MONO) != 0) return 0;
    return static_cast<int>((m_face->glyph->advance.x + 32) >> 6);
  }

  GlyphImage LoadImage(std::uint32_t glyph) const {
    GlyphImage out;
    std::lock_guard<std::mutex> g(LibraryLock());
    FT_Set_Transform(m_face, &m_matrix, nullptr);
    if (FT_Load_Glyph(m_face, glyph, FT_LOAD_TARGET_MONO) != 0 ||
        FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_MONO) != 0) {
      FT_Set_Transform(m_face, nullptr, nullptr);
      return out;
    }
    const FT_Bitmap& b = m_face->glyph->bitmap;
    out.left = m_face->glyph->bitmap_left;
    out.top = -m_face->glyph->bitmap_top;
    out.width = static_cast<int>(b.width);
    out.height = static_cast<int>(b.rows);
    out.bits.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (int y = 0; y < out.height; ++y) {
      const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
      for (int x = 0; x < out.width; ++x) {
        bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] >= 128;
        out.bits[static_cast<std::size_t>(y) * out.width + x] = on ? 1 : 0;
      }
    }
    FT_Set_Transform(m_face, nullptr, nullptr);
    return out;
  }

  FT_Face m_face;
  std::u16string m_name;
  mutable FT_Matrix m_matrix{};
  int m_ascent = 0, m_descent = 0, m_average = 0, m_maxWidth = 0;
  // Glyph indices below kDirect index the advance table; beyond, and for
  // images, maps that start afresh once they hold kMaxKept glyphs.
  static constexpr std::uint32_t kDirect = 256;
  static constexpr std::size_t kMaxKept = 4096;
  mutable std::mutex m_cacheLock;
  mutable int m_advances[kDirect] = {};
  mutable bool m_advanceKnown[kDirect] = {};
  mutable std::unordered_map<std::uint32_t, int> m_moreAdvances;
  mutable std::unordered_map<std::uint32_t, GlyphImage> m_images;
};

// ---- The built-in font -----------------------------------------------------------------

class BuiltInFont : public SizedFont {
 public:
  explicit BuiltInFont(int em) : m_scale(std::max(1, (em + 4) / 9)) {}
  int Ascent() const override { return engine::kFontAscent * m_scale; }
  int Descent() const override { return (engine::kFontHeight - engine::kFontAscent) * m_scale; }
  int AverageWidth() const override { return engine::kFontAdvance * m_scale; }
  int MaxWidth() const override { return engine::kFontAdvance * m_scale; }
  std::u16string FaceName() const override { return u"System"; }
  bool IsOutline() const override { return false; }
  bool IsFixedPitch() const override { return true; }
  std::uint32_t GlyphIndex(char32_t c) const override {
    return c >= static_cast<char32_t>(engine::kFontFirst) && c < static_cast<char32_t>(engine::kFontFirst + engine::kFontGlyphs)
               ? static_cast<std::uint32_t>(c - engine::kFontFirst + 1)
               : 0;
  }
  int Advance(std::uint32_t) const override { return engine::kFontAdvance * m_scale; }
  GlyphImage Render(std::uint32_t glyph) const override {
    GlyphImage out;
    int index = glyph == 0 ? '?' - engine::kFontFirst : static_cast<int>(glyph) - 1;
    if (index < 0 || index >= engine::kFontGlyphs) return out;
    out.left = 0;
    out.top = -Ascent();
    out.width = engine::kFontWidth * m_scale;
    out.height = engine::kFontHeight * m_scale;
    out.bits.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        out.bits[static_cast<std::size_t>(y) * out.width + x] =
            (engine::kFontBits[index][y / m_scale] >> (engine::kFontWidth - 1 - x / m_scale)) & 1;
    return out;
  }
  std::vector<std::vector<POINTFIX>> Outline(std::uint32_t glyph) const override {
    std::vector<std::vector<POINTFIX>> figures;
    GlyphImage image = Render(glyph);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        if (!image.bits[static_cast<std::size_t>(y) * image.width + x]) continue;
        FIX l = (image.left + x) * 16 - 8, t = (image.top + y) * 16 - 8;
        figures.push_back({{l, t}, {l + 16, t}, {l + 16, t + 16}, {l, t + 16}});
      }
    return figures;
  }

 private:
  int m_scale;
};

using CacheKey = std::tuple<std::string, int, int>;

}  // namespace

std::shared_ptr<SizedFont> OpenFont(const FontRequest& request) {
  const int em = std::clamp(request.emPixels, 1, 2048);
  const Family family = FamilyOf(request);
  const std::string file = FaceFile(family, request.weight >= 600, request.italic);
  const int escapement = ((request.escapement % 3600) + 3600) % 3600;
  static std::mutex cacheLock;
  static std::map<CacheKey, std::weak_ptr<SizedFont>> cache;
  CacheKey key{file, em, escapement};
  std::lock_guard<std::mutex> g(cacheLock);
  if (auto found = cache[key].lock()) return found;
  std::shared_ptr<SizedFont> font;
  if (!file.empty()) {
    FT_Face face = nullptr;
    {
      std::lock_guard<std::mutex> lib(LibraryLock());
      if (Library() && FT_New_Face(Library(), file.c_str(), 0, &face) != 0) face = nullptr;
    }
    if (face) font = std::make_shared<FreeTypeFont>(face, FamilyName(family), em, escapement);
  }
  if (!font) font = std::make_shared<BuiltInFont>(em);
  cache[key] = font;
  return font;
}

std::shared_ptr<SizedFont> OpenFontFile(const std::string& path, int emPixels) {
  if (emPixels < 1 || emPixels > 2048 || !FileExists(path)) return nullptr;
  static std::mutex cacheLock;
  static std::map<CacheKey, std::weak_ptr<SizedFont>> cache;
  CacheKey key{path, emPixels, 0};
  std::lock_guard<std::mutex> g(cacheLock);
  if (auto found = cache[key].lock()) return found;
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> lib(LibraryLock());
    if (!Library() || FT_New_Face(Library(), path.c_str(), 0, &face) != 0) face = nullptr;
    // Bitmap-only faces cannot be sized freely.
    if (face && !FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      face = nullptr;
    }
  }
  if (!face) return nullptr;
  std::u16string name;
  for (const char* c = face->family_name ? face->family_name : ""; *c; ++c) name.push_back(static_cast<unsigned char>(*c));
  auto font = std::make_shared<FreeTypeFont>(face, std::move(name), emPixels, 0);
  cache[key] = font;
  return font;
}

std::vector<FamilyInfo> Families() {
  std::vector<FamilyInfo> out;
  for (Family f : {Family::Sans, Family::Mono, Family::Serif}) {
    std::string file = FaceFile(f, false, false);
    if (!file.empty()) out.push_back({FamilyName(f), f == Family::Mono, f == Family::Serif});
  }
  return out;
}

}  // namespace platform::glyphs
