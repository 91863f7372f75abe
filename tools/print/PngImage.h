// Page images for the print command: PNG files read and written through
// libpng's simplified API, always as 8-bit R, G, B rows (grey, palette and
// 16-bit files converted; transparency composited on white paper).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ktrvprint {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top-down rows of width x 3 bytes, no padding
  std::size_t Stride() const { return static_cast<std::size_t>(width) * 3; }
};

// NOTE: larger images are refused before any pixel buffer is allocated; a
// page at 1200 dpi on A3 is well within it.
constexpr int kMaxImageSide = 32768;
constexpr std::uint64_t kMaxImagePixels = 200ull * 1000 * 1000;

// Reads a PNG file. False with `error` set for a missing or unreadable file,
// one that is not a PNG, a damaged one, or one larger than the limits above.
bool LoadPng(const std::string& path, RgbImage& image, std::string& error);

// What a PNG file's header says, read without its pixels.
struct PngHeader {
  int width = 0, height = 0;
  double dpiX = 0, dpiY = 0;  // from its pHYs chunk; 0 when it states none
};
// False with `error` set as LoadPng's.
bool ReadPngHeader(const std::string& path, PngHeader& header, std::string& error);
// Decodes the file's pixels once, row by row, straight into `rows`: a
// picture of `width` x `height` (the file's size, as its header said) in
// 8-bit R, G, B, top-down, `stride` bytes apart (at least width x 3), such
// as the host's image a page draws. No other copy of the picture is made.
// False with `error` set as LoadPng's (a file that changed since its header
// was read included).
bool DecodePngInto(const std::string& path, int width, int height, std::uint8_t* rows, std::size_t stride,
                   std::string& error);
// A PNG file's rows read in order, a strip at a time, without the whole
// picture in memory: for the files whose rows are the form the host draws
// as they are (8-bit R, G, B, not interlaced, no transparency, sRGB or no
// stated gamma), the same bytes DecodePngInto gives.
class PngRowReader {
 public:
  PngRowReader();
  ~PngRowReader();
  PngRowReader(const PngRowReader&) = delete;
  PngRowReader& operator=(const PngRowReader&) = delete;

  // Opens the file and reads its header. False with `error` set as
  // LoadPng's; true with Streams() false for a file of another form.
  bool Open(const std::string& path, std::string& error);
  bool Streams() const;
  int Width() const;
  int Height() const;
  // Rows [first, first + count) into `rows`, `stride` bytes apart. Reading
  // goes on from the last row read; rows before it go back to the nearest
  // place kept above them (see KeepPlacesEvery), else read the file again
  // from its start. False with `error` set for a damaged file.
  bool ReadRows(int first, int count, std::uint8_t* rows, std::size_t stride, std::string& error);
  // Keeps the reading state (about 100 KB each, 64 at most: the step grows
  // on tall pictures) at rows first, first + rows, ... as the reading
  // passes them, so that a walk up the page reads each strip about twice
  // in all rather than the file again from its start.
  void KeepPlacesEvery(int first, int rows);

  struct State;  // the reading state, PngImage.cpp's own

 private:
  bool Start(std::string& error);
  std::string m_path;
  std::unique_ptr<State> m_state;
};

// Writes an 8-bit RGB PNG. False with `error` set when it cannot.
bool SavePng(const std::string& path, const RgbImage& image, std::string& error);

}  // namespace ktrvprint
