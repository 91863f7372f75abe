// The bundled sample page: a photo-like landscape (smooth sky, sun glow,
// shaded hills, a little grain), colour bars with a grey wedge and ramp, and
// fine lines (line groups of one pixel at several spacings and a fan of
// thin lines), drawn at any size so the same page serves the README's run
// command and the whole-page benchmark. Deterministic: the same size always
// gives the same pixels.
#pragma once

#include "PngImage.h"

namespace ktrvprint {

// Null-sized (width or height below 16) gives an empty image.
RgbImage DrawSamplePage(int width, int height);

}  // namespace ktrvprint
