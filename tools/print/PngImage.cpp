#include "PngImage.h"

#include <sys/stat.h>

#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ktrvprint {

namespace {

struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

std::string PngMessage(const png_image& image) {
  return image.message[0] ? std::string(image.message) : std::string("damaged or not a PNG file");
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// A folder or an empty file named as an image, said as such (the reader
// would only report a read error).
bool CheckImageFile(const std::string& path, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "it is a folder, not a file";
    return false;
  }
  if (st.st_size == 0) {
    error = "the file is empty";
    return false;
  }
  return true;
}

// Opens the file and reads its header into `image`; checks the size limits.
bool BeginRead(const std::string& path, File& file, png_image& image, std::string& error) {
  // libpng reports a missing file only as "file not found"; the system's
  // own reason is clearer (permission, a folder, ...).
  if (!CheckImageFile(path, error)) return false;
  file.reset(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file.get())) {
    error = PngMessage(image);
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide ||
      static_cast<std::uint64_t>(image.width) * image.height > kMaxImagePixels) {
    error = "image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels is larger than the print command takes";
    return false;
  }
  // Without an alpha channel in the output format libpng composites any
  // transparency on the background given: white paper.
  image.format = PNG_FORMAT_RGB;
  return true;
}

// The pixels, `stride` bytes (8-bit components) from row to row.
bool FinishRead(png_image& image, png_bytep rows, std::size_t stride, std::string& error) {
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, rows, static_cast<png_int_32>(stride), nullptr)) {
    error = PngMessage(image);
    return false;
  }
  return true;
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The resolution of a pHYs chunk ahead of the image data, in dots per inch;
// 0 when the file states none (or only an aspect ratio).
void ReadResolution(FILE* file, PngHeader& header) {
  if (std::fseek(file, 8, SEEK_SET) != 0) return;
  unsigned char head[8];
  for (int chunks = 0; chunks < 64 && std::fread(head, 1, sizeof head, file) == sizeof head; ++chunks) {
    const std::uint32_t length = BigEndian32(head);
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || length > 0x7FFFFFFF) return;
    if (std::memcmp(head + 4, "pHYs", 4) == 0 && length == 9) {
      unsigned char data[9];
      if (std::fread(data, 1, sizeof data, file) != sizeof data || data[8] != 1) return;  // unit 1: metres
      header.dpiX = BigEndian32(data) * 0.0254;
      header.dpiY = BigEndian32(data + 4) * 0.0254;
      return;
    }
    if (std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) return;  // data and CRC
  }
}

}  // namespace

bool LoadPng(const std::string& path, RgbImage& out, std::string& error) {
  File file(nullptr, &std::fclose);
  png_image image{};
  ImageGuard guard{&image};
  if (!BeginRead(path, file, image, error)) return false;
  RgbImage result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.rgb.resize(result.Stride() * image.height);
  if (!FinishRead(image, result.rgb.data(), result.Stride(), error)) return false;
  out = std::move(result);
  return true;
}

bool ReadPngHeader(const std::string& path, PngHeader& header, std::string& error) {
  File file(nullptr, &std::fclose);
  png_image image{};
  ImageGuard guard{&image};
  if (!BeginRead(path, file, image, error)) return false;
  header.width = static_cast<int>(image.width);
  header.height = static_cast<int>(image.height);
  ReadResolution(file.get(), header);
  return true;
}

bool DecodePngInto(const std::string& path, int width, int height, std::uint8_t* rows, std::size_t stride,
                   std::string& error) {
  if (!rows || width <= 0 || height <= 0 || stride < static_cast<std::size_t>(width) * 3) {
    error = "no room for the picture";
    return false;
  }
  File file(nullptr, &std::fclose);
  png_image image{};
  ImageGuard guard{&image};
  if (!BeginRead(path, file, image, error)) return false;
  if (image.width != static_cast<png_uint_32>(width) || image.height != static_cast<png_uint_32>(height)) {
    error = "the file changed while the job was printing";
    return false;
  }
  return FinishRead(image, rows, stride, error);
}

bool SavePng(const std::string& path, const RgbImage& in, std::string& error) {
  if (in.width <= 0 || in.height <= 0 || in.rgb.size() < in.Stride() * static_cast<std::size_t>(in.height)) {
    error = "no image to write";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(in.width);
  image.height = static_cast<png_uint_32>(in.height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, in.rgb.data(), static_cast<png_int_32>(in.Stride()),
                               nullptr)) {
    error = PngMessage(image);
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace ktrvprint

namespace ktrvprint {

// libpng's own interface reports errors by longjmp: the functions that call
// it hold nothing with a destructor between setjmp and the calls.
struct PngRowReader::State {
  File file{nullptr, &std::fclose};
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[200] = {};
  int width = 0, height = 0;
  bool streams = false;
  int next = 0;  // the next row the file gives
  ~State() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

namespace {

void RowReaderError(png_structp png, png_const_charp text) {
  auto* message = static_cast<char*>(png_get_error_ptr(png));
  std::snprintf(message, 200, "%s", text ? text : "damaged PNG file");
  png_longjmp(png, 1);
}

void RowReaderWarning(png_structp, png_const_charp) {}

// libpng's header read; false (with the message set) when it fails.
bool ReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

bool ReadRowsInto(png_structp png, std::uint8_t* rows, std::size_t stride, int count) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int i = 0; i < count; ++i) png_read_row(png, rows + static_cast<std::size_t>(i) * stride, nullptr);
  return true;
}

}  // namespace

PngRowReader::PngRowReader() = default;
PngRowReader::~PngRowReader() = default;

bool PngRowReader::Open(const std::string& path, std::string& error) {
  m_path = path;
  return Start(error);
}

bool PngRowReader::Start(std::string& error) {
  m_state.reset();
  if (!CheckImageFile(m_path, error)) return false;
  auto state = std::make_unique<State>();
  state->file.reset(std::fopen(m_path.c_str(), "rb"));
  if (!state->file) {
    error = std::strerror(errno);
    return false;
  }
  unsigned char signature[8];
  if (std::fread(signature, 1, sizeof signature, state->file.get()) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    error = "damaged or not a PNG file";
    return false;
  }
  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state->message, &RowReaderError, &RowReaderWarning);
  if (state->png) state->info = png_create_info_struct(state->png);
  if (!state->png || !state->info) {
    error = "no memory to read the file";
    return false;
  }
  png_init_io(state->png, state->file.get());
  png_set_sig_bytes(state->png, sizeof signature);
  png_set_user_limits(state->png, kMaxImageSide, kMaxImageSide);
  if (!ReadInfo(state->png, state->info)) {
    error = state->message[0] ? state->message : "damaged or not a PNG file";
    return false;
  }
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(state->png, state->info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  if (static_cast<std::uint64_t>(width) * height > kMaxImagePixels) {
    error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is larger than the print command takes";
    return false;
  }
  state->width = static_cast<int>(width);
  state->height = static_cast<int>(height);
  // The rows are the host's form as they are only without any conversion:
  // a gamma other than sRGB's would be converted by DecodePngInto.
  double gamma = 0;
  const bool srgbGamma = png_get_valid(state->png, state->info, PNG_INFO_sRGB) ||
                         !png_get_valid(state->png, state->info, PNG_INFO_gAMA) ||
                         (png_get_gAMA(state->png, state->info, &gamma) && std::fabs(gamma - 0.45455) < 0.001);
  state->streams = depth == 8 && colourType == PNG_COLOR_TYPE_RGB && interlace == PNG_INTERLACE_NONE &&
                   !png_get_valid(state->png, state->info, PNG_INFO_tRNS) && srgbGamma;
  m_state = std::move(state);
  return true;
}

bool PngRowReader::Streams() const { return m_state && m_state->streams; }
int PngRowReader::Width() const { return m_state ? m_state->width : 0; }
int PngRowReader::Height() const { return m_state ? m_state->height : 0; }
int PngRowReader::NextRow() const { return m_state ? m_state->next : 0; }

bool PngRowReader::ReadRows(int first, int count, std::uint8_t* rows, std::size_t stride, std::string& error) {
  if (!Streams() || first < 0 || count < 0 || first + count > m_state->height ||
      stride < static_cast<std::size_t>(m_state->width) * 3) {
    error = "rows out of the picture";
    return false;
  }
  if (first < m_state->next) {
    const int width = m_state->width, height = m_state->height;
    if (!Start(error)) return false;
    if (!Streams() || m_state->width != width || m_state->height != height) {
      error = "the file changed while the job was printing";
      return false;
    }
  }
  State& s = *m_state;
  // Rows before the strip are read and dropped, through its own first row.
  while (s.next < first) {
    if (!ReadRowsInto(s.png, rows, stride, 1)) break;
    ++s.next;
  }
  if (s.next == first && ReadRowsInto(s.png, rows, stride, count)) {
    s.next += count;
    return true;
  }
  error = s.message[0] ? s.message : "damaged PNG file";
  s.next = s.height + 1;  // read again from the start next time
  return false;
}

}  // namespace ktrvprint
