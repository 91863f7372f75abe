// The built-in font's metrics and glyph rows (internal).
#pragma once

#include <cstdint>

namespace platform::engine {

constexpr int kFontFirst = 0x20;  // first character
constexpr int kFontGlyphs = 95;   // ' ' to '~'
constexpr int kFontWidth = 5;     // glyph pixels across
constexpr int kFontHeight = 9;    // glyph rows
constexpr int kFontAscent = 7;    // rows above the baseline
constexpr int kFontAdvance = 6;   // cell width

extern const std::uint8_t kFontBits[kFontGlyphs][kFontHeight];

}  // namespace platform::engine
