// The platform's one glyph source (internal): outline fonts read with
// FreeType from the installed DejaVu faces, with the built-in 5 x 9 bitmap
// font standing in when no face file can be opened. The GDI client draws its
// text from it, and the display-driver engine can take glyphs from it too.
//
// Glyphs are rendered without anti-aliasing (a pixel is set or not), so a
// drawing is exact and the same on every run of one FreeType version.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinDdi.h"

namespace platform::glyphs {

// What a caller asks for; the face is chosen by name and pitch.
struct FontRequest {
  std::u16string faceName;  // "MS Shell Dlg", "Arial", "Courier New", ...
  int emPixels = 13;        // the em square in pixels (at least 1)
  int weight = 400;
  bool italic = false;
  bool fixedPitch = false;
  bool serif = false;
  int escapement = 0;  // tenths of a degree, counter-clockwise
};

struct GlyphImage {
  int left = 0;  // first column, relative to the pen position
  int top = 0;   // first row, relative to the pen position (y down)
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;  // one byte per pixel: 1 set, 0 clear
};

// A face at one size and angle. Thread-safe.
class SizedFont {
 public:
  virtual ~SizedFont() = default;
  // Metrics of the upright font in whole pixels.
  virtual int Ascent() const = 0;
  virtual int Descent() const = 0;
  virtual int AverageWidth() const = 0;
  virtual int MaxWidth() const = 0;
  // The name of the face actually used ("DejaVu Sans").
  virtual std::u16string FaceName() const = 0;
  virtual bool IsOutline() const = 0;
  // Every glyph of the face advances by the same width.
  virtual bool IsFixedPitch() const = 0;
  // Glyph index of a character (0: the face lacks it).
  virtual std::uint32_t GlyphIndex(char32_t c) const = 0;
  // Advance of the upright glyph in whole pixels.
  virtual int Advance(std::uint32_t glyph) const = 0;
  // The turned glyph's pixels, relative to the pen position.
  virtual GlyphImage Render(std::uint32_t glyph) const = 0;
  // The turned glyph's outline as closed figures of 28.4 points, pixel
  // centres on integers, relative to the pen position (y down).
  virtual std::vector<std::vector<POINTFIX>> Outline(std::uint32_t glyph) const = 0;
};

// The font for a request; never null (the built-in font when no face opens).
std::shared_ptr<SizedFont> OpenFont(const FontRequest& request);

// A scalable face read from a font file (TrueType, OpenType, Type 1 ...)
// at `emPixels` (1..2048) pixels per em, upright; null when the file cannot
// be read as a scalable face.
std::shared_ptr<SizedFont> OpenFontFile(const std::string& path, int emPixels);

// The families the source offers: display name and whether fixed pitch.
struct FamilyInfo {
  std::u16string name;
  bool fixedPitch = false;
  bool serif = false;
};
std::vector<FamilyInfo> Families();

}  // namespace platform::glyphs
