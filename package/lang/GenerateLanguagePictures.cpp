// ktrv-langpictures: draws the pictures of the dialog module (page pictures
// of the layout preview, the printers with their paper sources, the Device
// Options page's printers, the duplex pictures, the logos, the Job Options
// page's quality and orientation pictures, the conflict dialog's warning,
// the Colour page's sample, slider icons and black finishes, the font
// substitution dialog's pictures) into BMP files, and the resource script lines that carry
// them. The paper-source pictures are drawn from the same polygons the
// region-select control is given, through the same GDI client, so trays and
// regions meet pixel for pixel. Magenta (0xFF00FF) is the transparent colour.
//
//   ktrv-langpictures OUTPUT_FOLDER
//
// writes into a folder that stands OUTPUT_FOLDER/*.bmp and OUTPUT_FOLDER/Pictures.rci, and the
// interface DLL's document sheet icon OUTPUT_FOLDER/SheetIcon.ico.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Cli.h"
#include "PaperSourceTables.h"
#include "platform/WinGdi.h"
#include "platform/WinUser.h"

namespace {

constexpr COLORREF kMagenta = 0xFF00FF;

// A picture being drawn: a 24-bit bitmap selected into a memory DC.
class Canvas {
 public:
  Canvas(int width, int height, COLORREF background) : m_width(width), m_height(height) {
    HDC screen = GetDC(nullptr);
    m_dc = CreateCompatibleDC(screen);
    m_bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    m_old = SelectObject(m_dc, m_bitmap);
    Fill(0, 0, width, height, background);
  }
  ~Canvas() {
    SelectObject(m_dc, m_old);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  HDC dc() const { return m_dc; }

  void Fill(int l, int t, int r, int b, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT rect{l, t, r, b};
    FillRect(m_dc, &rect, brush);
    DeleteObject(brush);
  }
  void Frame(int l, int t, int r, int b, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT rect{l, t, r, b};
    FrameRect(m_dc, &rect, brush);
    DeleteObject(brush);
  }
  void Polygon(const std::vector<POINT>& points, COLORREF fill, COLORREF outline) {
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, outline);
    HGDIOBJ oldBrush = SelectObject(m_dc, brush), oldPen = SelectObject(m_dc, pen);
    ::Polygon(m_dc, points.data(), static_cast<int>(points.size()));
    SelectObject(m_dc, oldPen);
    SelectObject(m_dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }
  // The pixels of a region (as the control's PtInRegion sees them).
  void Region(const std::vector<POINT>& points, COLORREF colour) {
    HRGN region = CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRgn(m_dc, region, brush);
    DeleteObject(brush);
    DeleteObject(region);
  }
  void Line(int x0, int y0, int x1, int y1, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(m_dc, pen);
    MoveToEx(m_dc, x0, y0, nullptr);
    LineTo(m_dc, x1, y1);
    SelectObject(m_dc, old);
    DeleteObject(pen);
  }

  // The rows bottom-up as 24-bit pixels (B, G, R), each row padded to 4 bytes.
  std::vector<unsigned char> Pixels() const {
    const int stride = (m_width * 3 + 3) & ~3;
    std::vector<unsigned char> bits(static_cast<std::size_t>(stride) * m_height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m_width;
    info.bmiHeader.biHeight = m_height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    GetDIBits(m_dc, m_bitmap, 0, static_cast<UINT>(m_height), bits.data(), &info, DIB_RGB_COLORS);
    return bits;
  }
  int width() const { return m_width; }
  int height() const { return m_height; }

 private:
  int m_width, m_height;
  HDC m_dc;
  HBITMAP m_bitmap;
  HGDIOBJ m_old;
};

void Put16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& out, unsigned v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The bytes into the file at `path`, whole; false with the cause said.
bool WriteWhole(const std::string& path, const void* bytes, std::size_t size) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file && std::fwrite(bytes, 1, size, file) == size;
  int cause = errno;
  if (file && std::fclose(file) != 0 && written) written = false, cause = errno;
  if (written) return true;
  std::fprintf(stderr, "ktrv-langpictures: cannot write %s: %s\n", path.c_str(),
               cause ? std::strerror(cause) : "the file was written short");
  return false;
}

// Writes the canvas as a BMP file of `bits` per pixel (4 or 8 with a
// palette of the colours used, 24 without).
bool WriteBmp(const Canvas& canvas, int bits, const std::string& path) {
  const std::vector<unsigned char> rgb = canvas.Pixels();
  const int w = canvas.width(), h = canvas.height(), rgbStride = (w * 3 + 3) & ~3;
  std::vector<unsigned> palette;
  std::map<unsigned, int> index;
  std::vector<unsigned char> pixels;
  if (bits == 24) {
    pixels = rgb;
  } else {
    const int stride = ((w * bits + 31) / 32) * 4;
    pixels.assign(static_cast<std::size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = &rgb[static_cast<std::size_t>(y) * rgbStride + x * 3];
        const unsigned colour = p[0] | (p[1] << 8) | (p[2] << 16);
        auto it = index.find(colour);
        if (it == index.end()) {
          if (palette.size() >= (1u << bits)) {
            std::fprintf(stderr, "ktrv-langpictures: %s: more than %u colours\n", path.c_str(), 1u << bits);
            return false;
          }
          it = index.emplace(colour, static_cast<int>(palette.size())).first;
          palette.push_back(colour);
        }
        unsigned char& byte = pixels[static_cast<std::size_t>(y) * stride + x * bits / 8];
        if (bits == 8) byte = static_cast<unsigned char>(it->second);
        else byte |= static_cast<unsigned char>(it->second << ((x & 1) ? 0 : 4));
      }
    }
  }
  std::vector<unsigned char> out;
  const unsigned offset = 14 + 40 + static_cast<unsigned>(palette.size()) * 4;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + static_cast<unsigned>(pixels.size()));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, static_cast<unsigned>(w));
  Put32(out, static_cast<unsigned>(h));
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(bits));
  Put32(out, 0);
  Put32(out, static_cast<unsigned>(pixels.size()));
  Put32(out, 3780);
  Put32(out, 3780);
  Put32(out, static_cast<unsigned>(palette.size()));
  Put32(out, 0);
  for (unsigned c : palette) Put32(out, c);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return WriteWhole(path, out.data(), out.size());
}

// Writes the canvas as an icon file of one 32-bit image, magenta pixels
// transparent (alpha 0 and set in the mask).
bool WriteIcon(const Canvas& canvas, const std::string& path) {
  const std::vector<unsigned char> rgb = canvas.Pixels();
  const int w = canvas.width(), h = canvas.height(), rgbStride = (w * 3 + 3) & ~3;
  const int maskStride = ((w + 31) / 32) * 4;
  std::vector<unsigned char> pixels, mask(static_cast<std::size_t>(maskStride) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = &rgb[static_cast<std::size_t>(y) * rgbStride + x * 3];
      const bool clear = p[0] == 0xFF && p[1] == 0x00 && p[2] == 0xFF;
      const unsigned char bgra[4] = {p[0], p[1], p[2], 0xFF};
      for (unsigned char v : bgra) pixels.push_back(clear ? 0 : v);
      if (clear) mask[static_cast<std::size_t>(y) * maskStride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
  }
  const unsigned imageSize = 40 + static_cast<unsigned>(pixels.size() + mask.size());
  std::vector<unsigned char> out;
  Put16(out, 0), Put16(out, 1), Put16(out, 1);  // an icon file of one image
  out.push_back(static_cast<unsigned char>(w)), out.push_back(static_cast<unsigned char>(h));
  out.push_back(0), out.push_back(0);
  Put16(out, 1), Put16(out, 32), Put32(out, imageSize), Put32(out, 22);
  Put32(out, 40), Put32(out, static_cast<unsigned>(w)), Put32(out, static_cast<unsigned>(2 * h));
  Put16(out, 1), Put16(out, 32), Put32(out, 0), Put32(out, static_cast<unsigned>(pixels.size() + mask.size()));
  Put32(out, 0), Put32(out, 0), Put32(out, 0), Put32(out, 0);
  out.insert(out.end(), pixels.begin(), pixels.end());
  out.insert(out.end(), mask.begin(), mask.end());
  return WriteWhole(path, out.data(), out.size());
}

// The document sheet's icon (the interface DLL's icon group 13): a printer
// with a sheet coming out.
void DrawSheetIcon(Canvas& c) {
  c.Polygon({{8, 2}, {23, 2}, {23, 12}, {8, 12}}, 0xFFFFFF, 0x404040);
  for (int y = 5; y < 11; y += 2) c.Line(10, y, 21, y, 0x909090);
  c.Polygon({{2, 11}, {29, 11}, {29, 25}, {2, 25}}, 0xD0D0D0, 0x303030);
  c.Fill(6, 18, 26, 22, 0x606060);
  c.Fill(24, 13, 27, 15, 0x30A030);
  c.Polygon({{5, 25}, {26, 25}, {26, 29}, {5, 29}}, 0xA0A0A0, 0x303030);
}

// ---- Page pictures of the layout preview (340-379) ------------------------------------------

// 34x colour first pages, 35x monochrome first pages, 36x and 37x the
// other pages; an odd last digit is a landscape page.
void DrawPage(Canvas& c, int id) {
  const bool colour = (id / 10) % 2 == 0;  // 34x and 36x
  const bool first = id < 360;
  const int w = c.width(), h = c.height();
  const COLORREF ink = colour ? 0x7F4020 : 0x404040;
  const COLORREF accent = colour ? (first ? 0x2080E0 : 0x30A050) : 0x909090;
  c.Frame(0, 0, w, h, 0xA0A0A0);
  if (first) c.Fill(3, 3, w - 3, 3 + h / 6, ink);
  const int top = first ? 5 + h / 6 : 4;
  for (int y = top + 1; y < h - h / 3; y += 4) c.Line(4, y, w - 4 - (y % 3) * 3, y, 0xB0B0B0);
  c.Fill(4, h - h / 3 + 1, w / 2, h - 4, accent);
  c.Fill(w / 2 + 2, h - h / 3 + 1, w - 4, h - 4, colour ? 0x20C0F0 : 0xC8C8C8);
}

// ---- The printers with their paper sources -------------------------------------------------

std::vector<POINT> Points(const papersource::Polygon& p) {
  std::vector<POINT> out;
  for (int i = 0; i < p.count; ++i) out.push_back({p.points[i].x, p.points[i].y});
  return out;
}

void DrawPrinter(Canvas& c, papersource::Group group, int code) {
  const int regions = papersource::RegionCount(code);
  // The body around every tray the picture can show.
  LONG l = 1000, t = 1000, r = 0, b = 0;
  for (int k = 2; k <= 5; ++k) {
    for (int variant : {0, 8}) {
      const papersource::Polygon p = papersource::RegionOf(group, variant, k);
      for (int i = 0; i < p.count; ++i) {
        l = std::min<LONG>(l, p.points[i].x), t = std::min<LONG>(t, p.points[i].y);
        r = std::max<LONG>(r, p.points[i].x), b = std::max<LONG>(b, p.points[i].y);
      }
    }
  }
  l = std::max<LONG>(l - 4, 0), t = std::max<LONG>(t - 8, 0);
  r = std::min<LONG>(r + 4, c.width() - 2), b = std::min<LONG>(b + 3, c.height() - 2);
  c.Polygon({{l, t}, {r, t}, {r, b}, {l, b}}, 0xE4E4E4, 0x505050);
  c.Fill(l + 6, t + 2, r - 6, t + 6, 0x707070);  // the output tray
  const COLORREF trays[4] = {0xF8F8F8, 0xD8ECF8, 0xD8F0D8, 0xF0E0D0};
  for (int k = 2; k <= regions; ++k) {
    const std::vector<POINT> p = Points(papersource::RegionOf(group, code, k));
    c.Region(p, trays[k - 2]);
    std::vector<POINT> closed = p;
    closed.push_back(p.front());
    HPEN pen = CreatePen(PS_SOLID, 1, 0x303030);
    HGDIOBJ old = SelectObject(c.dc(), pen);
    Polyline(c.dc(), closed.data(), static_cast<int>(closed.size()));
    SelectObject(c.dc(), old);
    DeleteObject(pen);
  }
}

// The Device Options page's printer with `trays` paper trays (1..6) and,
// with `option`, the tray option of the SourceOption word's 0x100 bit (a
// feeder at its side): the group's manual-feed tray and first trays, each
// further tray a copy of the one above it one tray lower, the whole scaled
// down to the canvas when it would not fit.
void DrawTrayPrinter(Canvas& c, papersource::Group group, int trays, bool option) {
  std::vector<std::vector<POINT>> parts;
  parts.push_back(Points(papersource::RegionOf(group, 0, 2)));
  parts.push_back(Points(papersource::RegionOf(group, 0, 3)));
  for (int k = 4; k <= trays + 2; ++k) {
    const papersource::Polygon own = papersource::RegionOf(group, 0, k);
    if (k <= 5 && own.count > 0) {
      parts.push_back(Points(own));
      continue;
    }
    // One tray lower than the tray above, by the step between the two above.
    const std::vector<POINT>& above = parts[parts.size() - 1];
    const std::vector<POINT>& twoAbove = parts[parts.size() - 2];
    const LONG step = above.front().y - twoAbove.front().y;
    std::vector<POINT> lower = above;
    for (POINT& p : lower) p.y += step;
    parts.push_back(lower);
  }
  LONG l = 1000, t = 1000, r = 0, b = 0;
  for (const auto& part : parts)
    for (const POINT& p : part) l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
  l = std::max<LONG>(l - 4, option ? 26 : 0), t = std::max<LONG>(t - 8, 0), r += 4, b += 3;
  // Fit into the canvas, keeping the picture's proportions.
  const double scale = std::min({1.0, double(c.width() - 2) / double(r + 1), double(c.height() - 2) / double(b + 1)});
  const auto fit = [scale](std::vector<POINT> points) {
    for (POINT& p : points) p = {LONG(p.x * scale + 0.5), LONG(p.y * scale + 0.5)};
    return points;
  };
  c.Polygon(fit({{l, t}, {r, t}, {r, b}, {l, b}}), 0xE4E4E4, 0x505050);
  const std::vector<POINT> output = fit({{l + 6, t + 2}, {r - 6, t + 6}});
  c.Fill(output[0].x, output[0].y, output[1].x, output[1].y, 0x707070);
  if (option) {
    const LONG mid = (t + b) / 2;
    c.Polygon(fit({{l - 24, mid}, {l, mid}, {l, b}, {l - 24, b}}), 0xD8E4F0, 0x505050);
  }
  const COLORREF colours[2] = {0xF8F8F8, 0xD8ECF8};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::vector<POINT> p = fit(parts[i]);
    c.Polygon(p, colours[i == 0 ? 0 : 1], 0x303030);
  }
}

// ---- Duplex pictures and the logo -------------------------------------------------------------

void DrawDuplex(Canvas& c, int id) {
  // 120 one-sided, 121 long edge, 122 short edge.
  c.Polygon({{4, 3}, {20, 3}, {20, 26}, {4, 26}}, 0xFFFFFF, 0x404040);
  for (int y = 7; y < 24; y += 4) c.Line(7, y, 17, y, 0x909090);
  if (id == 121) c.Polygon({{12, 8}, {28, 8}, {28, 31}, {12, 31}}, 0xF0F0F0, 0x404040);
  if (id == 122) c.Polygon({{9, 14}, {31, 14}, {31, 30}, {9, 30}}, 0xF0F0F0, 0x404040);
}

// 330 and 1 the older logo (the pages' and the About dialog's), 331 and 4
// the newer one.
void DrawLogo(Canvas& c, int id) {
  const bool older = id == 330 || id == 1;
  const COLORREF a = older ? 0xA05010 : 0x2060C0, b = older ? 0x20A0E0 : 0x40B040;
  // Three letter blocks on a rounded plate, magenta around it.
  c.Polygon({{2, 4}, {61, 4}, {61, 27}, {2, 27}}, 0xFFFFFF, a);
  c.Fill(8, 9, 20, 12, a), c.Fill(14, 12, 17, 19, a), c.Fill(8, 19, 20, 22, a);
  c.Fill(25, 9, 37, 12, b), c.Fill(25, 14, 35, 17, b), c.Fill(25, 19, 37, 22, b), c.Fill(25, 9, 28, 22, b);
  c.Fill(42, 9, 45, 16, a), c.Fill(52, 9, 55, 16, a), c.Fill(45, 16, 52, 22, a);
}

// ---- Quality and orientation pictures ----------------------------------------------------

// 20 draft .. 23 high: a disc on a sheet, drawn in ever smaller blocks and
// deeper colours, so that a finer quality looks smoother.
void DrawQuality(Canvas& c, int id) {
  const int level = id - 20;
  const int block = level == 0 ? 6 : level == 1 ? 4 : level == 2 ? 2 : 1;
  const COLORREF colours[4] = {0xD8B8A0, 0xC08850, 0xA85820, 0x902800};
  c.Polygon({{1, 1}, {28, 1}, {28, 28}, {1, 28}}, 0xFFFFFF, 0x404040);
  // Each pixel takes the colour of its block's centre.
  const int centre = 14, r2 = 110;  // radius about 10.5
  auto cell = [&](int v) {
    const int k = (v - centre + block * 100 + block / 2) / block - 100;
    return centre + k * block;
  };
  for (int y = 3; y < 26; ++y) {
    for (int x = 3; x < 26; ++x) {
      const int mx = cell(x) - centre, my = cell(y) - centre;
      if (mx * mx + my * my <= r2) c.Fill(x, y, x + 1, y + 1, colours[level]);
    }
  }
}

// 130 portrait, 131 and 132 the two landscape turns, 133 portrait turned
// upside down: a sheet with a large letter A whose top is the page's top.
void DrawOrientation(Canvas& c, int id) {
  const int turn = id == 130 ? 0 : id == 131 ? 1 : id == 132 ? 3 : 2;  // quarter turns anticlockwise
  auto at = [turn](std::vector<POINT> points) {
    for (POINT& p : points) {
      const LONG x = p.x, y = p.y;
      if (turn == 1) p = {y, 34 - x};
      else if (turn == 2) p = {34 - x, 34 - y};
      else if (turn == 3) p = {34 - y, x};
    }
    return points;
  };
  c.Polygon(at({{7, 2}, {27, 2}, {27, 32}, {7, 32}}), 0xFFFFFF, 0x404040);
  c.Polygon(at({{11, 27}, {16, 8}, {18, 8}, {23, 27}, {20, 27}, {19, 22}, {15, 22}, {14, 27}}), 0x7F4020, 0x7F4020);
  c.Polygon(at({{16, 18}, {17, 13}, {18, 18}}), 0xFFFFFF, 0xFFFFFF);
}

// 294, the settings-conflict dialog's warning: a yellow triangle with a
// black exclamation mark.
void DrawWarning(Canvas& c) {
  c.Polygon({{14, 1}, {15, 1}, {28, 27}, {28, 28}, {1, 28}, {1, 27}}, 0x00D0FF, 0x202020);
  c.Fill(13, 9, 17, 20, 0x101010);
  c.Fill(13, 22, 17, 26, 0x101010);
}

// ---- The Colour page's slider icons and black-finish pictures -------------------------------

// The icons beside the darkness and contrast sliders, a disc of 14 x 14:
// 15 light and 16 dark; 17 and 18 low and high contrast in grey, 24 and 25
// in colour (each half of the disc its own colour).
void DrawSliderIcon(Canvas& c, int id) {
  struct Halves {
    COLORREF left, right;
  };
  const Halves halves = id == 15   ? Halves{0xF0F0F0, 0xF0F0F0}
                        : id == 16 ? Halves{0x202020, 0x202020}
                        : id == 17 ? Halves{0xA8A8A8, 0x888888}
                        : id == 18 ? Halves{0xFFFFFF, 0x000000}
                        : id == 24 ? Halves{0xA8A8D0, 0xD0A8A8}
                                   : Halves{0x0000E0, 0xE00000};
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 14; ++x) {
      const int d = (2 * x - 13) * (2 * x - 13) + (2 * y - 13) * (2 * y - 13);  // (2r)^2 about the centre
      if (d > 169) continue;
      c.Fill(x, y, x + 1, y + 1, d > 121 ? 0x404040 : x < 7 ? halves.left : halves.right);
    }
  }
}

// 292 black built from all four inks (a coloured fringe under the black bar),
// 293 black from black ink alone, on a sheet.
void DrawBlackFinish(Canvas& c, int id) {
  c.Polygon({{4, 1}, {35, 1}, {35, 28}, {4, 28}}, 0xFFFFFF, 0x404040);
  if (id == 292) {
    c.Fill(8, 9, 32, 21, 0xFFFF00);  // cyan
    c.Fill(9, 10, 32, 21, 0xE000E0);  // magenta (not the transparent 0xFF00FF)
    c.Fill(10, 11, 32, 21, 0x00FFFF);  // yellow
    c.Fill(11, 12, 32, 21, 0x101010);
  } else {
    c.Fill(8, 9, 32, 21, 0x000000);
  }
}

// ---- The Colour page's sample and the font-substitution pictures ----------------------------

// The Colour page's sample (the page recolours it through its palette): 200
// in colour, 210 in grey, 221 in vivid colour. A sky that darkens upwards, a
// sun, two hills and a red ball, in a few dozen colours.
void DrawColourSample(Canvas& c, int id) {
  const auto tone = [id](int r, int g, int b) -> COLORREF {
    if (id == 210) {
      const int grey = (r * 30 + g * 59 + b * 11) / 100;
      r = g = b = grey;
    } else if (id == 221) {
      const int mean = (r + g + b) / 3;
      const auto push = [mean](int v) { return std::clamp(mean + (v - mean) * 3 / 2, 0, 255); };
      r = push(r), g = push(g), b = push(b);
    }
    return static_cast<COLORREF>(r | (g << 8) | (b << 16));
  };
  const int w = c.width(), h = c.height();
  for (int y = 0; y < h; y += 2) c.Fill(0, y, w, y + 2, tone(std::min(90 + y * 3, 255), std::min(150 + y * 2, 255), 230));
  c.Polygon({{w - 20, 6}, {w - 8, 6}, {w - 8, 18}, {w - 20, 18}}, tone(250, 210, 60), tone(240, 170, 40));
  c.Polygon({{0, h / 2 + 4}, {w / 3, h / 2 - 8}, {w * 2 / 3, h / 2 + 2}, {w, h / 2 - 4}, {w, h}, {0, h}},
            tone(70, 150, 60), tone(40, 110, 40));
  c.Polygon({{0, h * 3 / 4}, {w / 2, h * 2 / 3}, {w, h * 3 / 4 + 4}, {w, h}, {0, h}}, tone(140, 110, 70),
            tone(110, 80, 50));
  c.Polygon({{12, h - 20}, {26, h - 20}, {26, h - 6}, {12, h - 6}}, tone(210, 40, 40), tone(150, 20, 20));
  c.Fill(16, h - 17, 20, h - 13, tone(245, 170, 170));
}

// 113 TrueType printed as outlines (a smooth letter), 114 as bitmaps (the
// same letter in coarse blocks).
void DrawFontPicture(Canvas& c, int id) {
  c.Polygon({{1, 1}, {54, 1}, {54, 38}, {1, 38}}, 0xFFFFFF, 0x404040);
  const std::vector<POINT> letter = {{14, 33}, {25, 6}, {30, 6}, {41, 33}, {35, 33}, {32, 25}, {23, 25}, {20, 33}};
  if (id == 113) {
    c.Polygon(letter, 0x202020, 0x202020);
    c.Polygon({{24, 21}, {27, 12}, {31, 21}}, 0xFFFFFF, 0xFFFFFF);
    return;
  }
  for (int y = 6; y < 34; y += 4) {
    for (int x = 12; x < 44; x += 4) {
      HRGN shape = CreatePolygonRgn(letter.data(), static_cast<int>(letter.size()), WINDING);
      HRGN hole = CreatePolygonRgn(std::vector<POINT>{{24, 21}, {27, 12}, {31, 21}}.data(), 3, WINDING);
      const bool ink = PtInRegion(shape, x + 2, y + 2) && !PtInRegion(hole, x + 2, y + 2);
      DeleteObject(hole);
      DeleteObject(shape);
      if (ink) c.Fill(x, y, x + 4, y + 4, 0x202020);
    }
  }
}

struct Picture {
  int id;
  std::string file;
};

}  // namespace

int main(int argc, char** argv) {
  ktrvcli::Command command("ktrv-langpictures",
                           "Draws the pictures of the dialog module into BMP files in OUTPUT_FOLDER, with the\n"
                           "resource script lines that carry them (Pictures.rci) and the document sheet's icon\n"
                           "(SheetIcon.ico). The build runs it; the folder must stand.",
                           "OUTPUT_FOLDER");
  command.Operands(1, 1);
  command.Example("ktrv-langpictures build/release/pictures");
  std::vector<std::string> operands;
  int exit = 0;
  if (!command.Parse(argc, argv, operands, exit)) return exit;
  const std::string folder = operands[0];
  // Where the files go is looked at before anything is drawn.
  if (const std::string problem = ktrvcli::HostFileProblem(folder + "/Pictures.rci"); !problem.empty())
    return command.Fail("cannot write into " + folder + ": " + problem);
  std::vector<Picture> written;
  auto save = [&](const Canvas& c, int id, int bits) {
    const std::string name = "picture" + std::to_string(id) + ".bmp";
    if (!WriteBmp(c, bits, folder + "/" + name)) return false;
    written.push_back({id, name});
    return true;
  };
  bool ok = true;

  // 119 (no duplex choice) shows one-sided printing, as 120 does.
  for (int id : {119, 120, 121, 122}) {
    Canvas c(34, 34, kMagenta);
    DrawDuplex(c, id == 119 ? 120 : id);
    ok = ok && save(c, id, 24);
  }
  // The printers: each picture id drawn once, with the polygons of the
  // first group that names it, the group of the sample models (any other
  // model id) first, so that their pictures and regions meet.
  std::map<int, bool> drawn;
  for (int n = 0; n < papersource::kGroupCount; ++n) {
    const auto group = static_cast<papersource::Group>((n + papersource::kGroupOther) % papersource::kGroupCount);
    for (int i = 0; i < 6; ++i) {
      for (bool variant : {false, true}) {
        const int code = papersource::kCodes[i];
        const int id = papersource::PictureId(group, code, variant);
        if (id == 0 || papersource::EffectiveCode(group, code) != code || drawn[id]) continue;
        drawn[id] = true;
        Canvas c(138, 130, kMagenta);
        DrawPrinter(c, group, code);
        ok = ok && save(c, id, 8);
      }
    }
  }
  // The Device Options page's printers: picture base + SourceOption + 1,
  // the 0x100 bit taken with the word, up to the most trays of the models
  // of each base (and the word's 0x1 bit toggled on top). Ids the Setup page's paper-source pictures already have
  // are theirs (its regions must meet them): 391, 392 and 321, 322 show one
  // and two trays in both; 393, 394, 324, 325 are the Setup page's
  // manual-feed pictures, shown for three and four trays too.
  const struct {
    int base;
    papersource::Group group;
    int maxTrays;
  } kPrinterBases[] = {{320, papersource::kGroupOther, 5}, {390, papersource::kGroupOther, 5},
                       {400, papersource::kGroup17, 2}, {410, papersource::kGroup17, 2},
                       {430, papersource::kGroup21, 2}, {440, papersource::kGroup24, 3},
                       {451, papersource::kGroup26, 2}};
  for (const auto& base : kPrinterBases) {
    // Check box 2749 toggles the word's 0x1 bit whatever the count, which
    // takes an odd top count one further.
    const int mostTrays = std::max(base.maxTrays, ((base.maxTrays - 1) ^ 1) + 1);
    for (int option : {0, 0x100}) {
      for (int trays = 1; trays <= mostTrays; ++trays) {
        const int id = base.base + option + trays;
        if (drawn[id]) continue;
        drawn[id] = true;
        Canvas c(138, 130, kMagenta);
        DrawTrayPrinter(c, base.group, trays, option != 0);
        ok = ok && save(c, id, 8);
      }
    }
  }
  // Pictures drawn one per id on a transparent canvas, saved at 8 bits.
  auto drawEach = [&](std::initializer_list<int> ids, int width, int height, void (*draw)(Canvas&, int)) {
    for (int id : ids) {
      Canvas c(width, height, kMagenta);
      draw(c, id);
      ok = ok && save(c, id, 8);
    }
  };
  drawEach({330, 331, 1, 4}, 64, 32, DrawLogo);
  for (int id = 340; id <= 379; ++id) {
    const bool landscape = id % 2 == 1;
    Canvas c(landscape ? 50 : 36, landscape ? 36 : 50, 0xFFFFFF);
    DrawPage(c, id);
    ok = ok && save(c, id, (id / 10) % 2 == 0 ? 8 : 4);
  }
  // The overlay dialog's add (290, pointing left into the job's list) and
  // remove (291, pointing right) buttons.
  for (int id : {290, 291}) {
    Canvas c(16, 12, kMagenta);
    if (id == 290) c.Polygon({{1, 6}, {7, 1}, {7, 4}, {14, 4}, {14, 8}, {7, 8}, {7, 11}}, 0x30A030, 0x206020);
    else c.Polygon({{14, 6}, {8, 1}, {8, 4}, {1, 4}, {1, 8}, {8, 8}, {8, 11}}, 0x3030C0, 0x202080);
    ok = ok && save(c, id, 8);
  }
  {
    Canvas c(30, 30, kMagenta);
    DrawWarning(c);
    ok = ok && save(c, 294, 8);
  }
  // The Job Options page's quality (20-23) and orientation (130-133) pictures.
  drawEach({20, 21, 22, 23}, 30, 30, DrawQuality);
  drawEach({130, 131, 132, 133}, 35, 35, DrawOrientation);
  // The Colour page's slider icons (15-18, 24, 25) and black finishes (292, 293).
  drawEach({15, 16, 17, 18, 24, 25}, 14, 14, DrawSliderIcon);
  drawEach({292, 293}, 40, 30, DrawBlackFinish);
  drawEach({200, 210, 221}, 60, 56, DrawColourSample);
  drawEach({113, 114}, 56, 40, DrawFontPicture);
  {
    Canvas c(32, 32, kMagenta);
    DrawSheetIcon(c);
    ok = ok && WriteIcon(c, folder + "/SheetIcon.ico");
  }
  if (!ok) return 1;

  // The script lines: every picture in English; the lowest id also language
  // neutral, which keeps the module one of per-language resources (see
  // README.md).
  std::string rci = "// Generated by ktrv-langpictures: the dialog module's pictures.\n";
  const Picture& lowest = *std::min_element(written.begin(), written.end(),
                                            [](const Picture& a, const Picture& b) { return a.id < b.id; });
  rci += "LANGUAGE 0x00, 0x00\n" + std::to_string(lowest.id) + " BITMAP \"" + lowest.file + "\"\n";
  rci += "LANGUAGE 0x09, 0x01\n";
  for (const Picture& p : written) rci += std::to_string(p.id) + " BITMAP \"" + p.file + "\"\n";
  return WriteWhole(folder + "/Pictures.rci", rci.data(), rci.size()) ? 0 : 1;
}
