#include "PngImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if KTRV_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "CommandFailure.h"
#include "HostFile.h"
#include "platform/RegularFile.h"

namespace ktrvprint {

namespace {

struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

// A file that ends before or inside its first 8 bytes: cut short when
// what it has is the start of PNG's signature, else not a PNG file at all.
std::string ShortFileFailure(int fd, off_t size) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char head[8] = {};
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got >= 0 && std::memcmp(head, kSignature, static_cast<std::size_t>(got)) != 0) return "not a PNG file";
  return "damaged PNG file: it is cut short (it ends after " + std::to_string(size) + " bytes)";
}

// The chunk name libpng puts ahead of a chunk's error ("gAM[00]: ..."):
// four letters, each other byte as [XX]. Its length, 0 when there is none.
std::size_t ChunkNameLength(const std::string& message) {
  const auto alpha = [&](std::size_t i) {
    return i < message.size() && ((message[i] >= 'A' && message[i] <= 'Z') || (message[i] >= 'a' && message[i] <= 'z'));
  };
  const auto hex = [&](std::size_t i) { return i < message.size() && std::isxdigit(static_cast<unsigned char>(message[i])); };
  std::size_t at = 0;
  for (int letter = 0; letter < 4; ++letter) {
    if (alpha(at)) {
      ++at;
    } else if (at + 3 < message.size() && message[at] == '[' && hex(at + 1) && hex(at + 2) && message[at + 3] == ']') {
      at += 4;
    } else {
      return 0;
    }
  }
  return message.compare(at, 2, ": ") == 0 ? at : 0;
}

// libpng's message in the command's own words. The bare "Read Error" it
// gives when the file has fewer bytes than it needs is said as what it is, a
// file cut short (or one the system could not read); a chunk's error names
// the chunk.
std::string PngFailure(const char* message, FILE* file) {
  const std::string text = message ? message : "";
  if (file && text == "Read Error") {
    if (std::ferror(file)) return "the file could not be read to its end (an input/output error)";
    struct stat st {};
    if (::fstat(::fileno(file), &st) == 0) {
      if (st.st_size < 8) return ShortFileFailure(::fileno(file), st.st_size);
      return "damaged PNG file: it is cut short (it ends after " + std::to_string(st.st_size) + " bytes)";
    }
    return "damaged PNG file: it is cut short";
  }
  if (text.empty()) return "damaged or not a PNG file";
  if (text == "Not a PNG file") return "not a PNG file";
  if (text == "Out of memory" || text == "out of memory") return "no memory to read the file";
  if (text.rfind("damaged PNG file", 0) == 0) return text;
  if (const std::size_t name = ChunkNameLength(text)) {
    const std::string chunk = text.substr(0, name), what = text.substr(name + 2);
    if (what == "invalid chunk type") return "damaged PNG file: a chunk has an invalid type (" + chunk + ")";
    if (what == "CRC error") return "damaged PNG file: a CRC error in its " + chunk + " chunk";
    return "damaged PNG file: its " + chunk + " chunk is damaged (" + what + ")";
  }
  // Any other of libpng's findings, its first letter as in a sentence.
  std::string said = text;
  if (said.size() > 1 && said[0] >= 'A' && said[0] <= 'Z' && said[1] >= 'a' && said[1] <= 'z') said[0] += 'a' - 'A';
  return "damaged PNG file: " + said;
}

std::string PngMessage(const png_image& image, FILE* file = nullptr) { return PngFailure(image.message, file); }

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The image file open for reading; a folder, a FIFO or an empty file named
// as an image is said as such (the reader would only report a read error),
// and a FIFO is never waited on.
File OpenImageFile(const std::string& path, std::string& error) {
  File file(nullptr, &std::fclose);
  const int fd = platform::OpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) {
    error = ktrvtools::OpenFailure(errno);
    return file;
  }
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  if (!statted || st.st_size == 0) {
    error = statted ? "the file is empty" : std::strerror(errno);
    ::close(fd);
    return file;
  }
  file.reset(::fdopen(fd, "rb"));
  if (!file) {
    error = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

// Opens the file and reads its header into `image`; checks the size limits.
bool BeginRead(const std::string& path, File& file, png_image& image, std::string& error) {
  // libpng reports a missing file only as "file not found"; the system's
  // own reason is clearer (permission, a folder, ...).
  file = OpenImageFile(path, error);
  if (!file) return false;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file.get())) {
    error = PngMessage(image, file.get());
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
  // A PNG's samples are sRGB-encoded unless its gAMA, sRGB, iCCP or cHRM
  // chunks say otherwise, 16-bit ones too: libpng would otherwise take the
  // 16-bit samples of a file without those chunks as linear, and the
  // picture would print at another tone than the same picture at 8 bits.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  return true;
}

// The pixels, `stride` bytes (8-bit components) from row to row.
bool FinishRead(png_image& image, FILE* file, png_bytep rows, std::size_t stride, std::string& error) {
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, rows, static_cast<png_int_32>(stride), nullptr)) {
    error = PngMessage(image, file);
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
  if (!FinishRead(image, file.get(), result.rgb.data(), result.Stride(), error)) return false;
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
  return FinishRead(image, file.get(), rows, stride, error);
}

bool SavePng(const std::string& path, const RgbImage& in, std::string& error) {
  if (in.width <= 0 || in.height <= 0 || in.rgb.size() < in.Stride() * static_cast<std::size_t>(in.height)) {
    error = "no image to write";
    return false;
  }
  // What stands at the path, or is missing on the way, is named: libpng
  // says only that it could not write.
  error = ktrvcli::HostFileProblem(path);
  if (!error.empty()) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(in.width);
  image.height = static_cast<png_uint_32>(in.height);
  image.format = PNG_FORMAT_RGB;
  errno = 0;
  if (!png_image_write_to_file(&image, path.c_str(), 0, in.rgb.data(), static_cast<png_int_32>(in.Stride()),
                               nullptr)) {
    // The system's cause (no right to write, a full disk) where there is one.
    const int cause = errno;
    error = cause ? std::string(std::strerror(cause))
                  : std::string(image.message[0] ? image.message : "it cannot be written");
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace ktrvprint

namespace ktrvprint {

namespace {

// The image data's deflate stream, inflated a piece at a time, with copies
// of its state to go back to. ISA-L's inflater where the build has it
// (about three times zlib's speed), else zlib's. Neither checks the
// stream's Adler-32: every chunk's CRC is checked instead, as libpng's
// PNG_IGNORE_ADLER32 option does.
enum class Inflated { kMore, kEnd, kError };

#if KTRV_HAVE_ISAL
class Inflater {
 public:
  using Copy = std::unique_ptr<inflate_state>;
  Inflater() : m_state(std::make_unique<inflate_state>()) {
    isal_inflate_init(m_state.get());
    m_state->crc_flag = ISAL_DEFLATE;
  }
  bool Ready() const { return true; }
  Inflated Run(const std::uint8_t*& in, std::size_t& inLeft, std::uint8_t*& out, std::size_t& outLeft) {
    inflate_state& s = *m_state;
    s.next_in = const_cast<std::uint8_t*>(in);
    s.avail_in = static_cast<std::uint32_t>(inLeft);
    s.next_out = out;
    s.avail_out = static_cast<std::uint32_t>(outLeft);
    const int result = isal_inflate(&s);
    in = s.next_in;
    inLeft = s.avail_in;
    out = s.next_out;
    outLeft = s.avail_out;
    if (result != ISAL_DECOMP_OK) return Inflated::kError;
    return s.block_state == ISAL_BLOCK_FINISH ? Inflated::kEnd : Inflated::kMore;
  }
  // The state is plain data (its history included): a copy resumes it.
  Copy Save() const { return Copy(new (std::nothrow) inflate_state(*m_state)); }
  bool Restore(const Copy& copy) {
    *m_state = *copy;
    return true;
  }

 private:
  std::unique_ptr<inflate_state> m_state;
};
#else
class Inflater {
 public:
  struct End {
    void operator()(z_stream* z) const {
      inflateEnd(z);
      delete z;
    }
  };
  using Copy = std::unique_ptr<z_stream, End>;
  Inflater() { m_ready = inflateInit2(&m_z, -15) == Z_OK; }
  ~Inflater() {
    if (m_ready) inflateEnd(&m_z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool Ready() const { return m_ready; }
  Inflated Run(const std::uint8_t*& in, std::size_t& inLeft, std::uint8_t*& out, std::size_t& outLeft) {
    m_z.next_in = const_cast<Bytef*>(in);
    m_z.avail_in = static_cast<uInt>(inLeft);
    m_z.next_out = out;
    m_z.avail_out = static_cast<uInt>(outLeft);
    const int result = inflate(&m_z, Z_NO_FLUSH);
    in = m_z.next_in;
    inLeft = m_z.avail_in;
    out = m_z.next_out;
    outLeft = m_z.avail_out;
    if (result == Z_STREAM_END) return Inflated::kEnd;
    return result == Z_OK || result == Z_BUF_ERROR ? Inflated::kMore : Inflated::kError;
  }
  Copy Save() {
    std::unique_ptr<z_stream> copy(new (std::nothrow) z_stream{});
    if (!copy || inflateCopy(copy.get(), &m_z) != Z_OK) return nullptr;
    return Copy(copy.release());
  }
  bool Restore(const Copy& copy) {
    if (m_ready) inflateEnd(&m_z);
    m_ready = inflateCopy(&m_z, copy.get()) == Z_OK;
    return m_ready;
  }

 private:
  z_stream m_z{};
  bool m_ready = false;
};
#endif

// Where the image data is read next: the IDAT chunk being read and how much
// of it has been inflated.
struct DataPlace {
  std::uint64_t data = 0;    // the chunk's data in the file
  std::uint32_t length = 0;  // its length
  std::uint32_t used = 0;    // bytes of it inflated
  std::uint32_t crc = 0;     // of its type and the bytes used
  bool past = false;         // every IDAT chunk read (the inflater may still hold output)
};

#if defined(__SSE2__)
__m128i Load4(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(static_cast<int>(v));
}
void Store4(std::uint8_t* p, __m128i v) {
  const auto x = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
  std::memcpy(p, &x, 4);
}
#endif

// PNG's reconstruction of a filtered row of 3-byte pixels, over the row
// above it (zeros above the first row).
bool Unfilter(int filter, const std::uint8_t* raw, const std::uint8_t* above, std::uint8_t* out, std::size_t bytes) {
  switch (filter) {
    case 0:
      std::memcpy(out, raw, bytes);
      return true;
    case 1:
      for (std::size_t i = 0; i < bytes && i < 3; ++i) out[i] = raw[i];
      for (std::size_t i = 3; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(raw[i] + out[i - 3]);
      return true;
    case 2: {
      std::size_t i = 0;
#if defined(__SSE2__)
      for (; i + 16 <= bytes; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i))));
#endif
      for (; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(raw[i] + above[i]);
      return true;
    }
    case 3: {
      std::size_t i = 0;
#if defined(__SSE2__)
      // A pixel at a time, its last one apart (4 bytes are moved). In
      // complements the rounded-down average is SSE2's rounded-up one:
      // ~out = avg(~left, ~above) - raw, two steps from pixel to pixel.
      const __m128i ones = _mm_set1_epi8(-1);
      __m128i notLeft = ones;
      for (; i + 3 < bytes; i += 3) {
        notLeft = _mm_sub_epi8(_mm_avg_epu8(notLeft, _mm_xor_si128(Load4(above + i), ones)), Load4(raw + i));
        Store4(out + i, _mm_xor_si128(notLeft, ones));
      }
#endif
      for (; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(raw[i] + (((i >= 3 ? out[i - 3] : 0) + above[i]) >> 1));
      return true;
    }
    case 4:
      for (std::size_t i = 0; i < bytes && i < 3; ++i) out[i] = static_cast<std::uint8_t>(raw[i] + above[i]);
      for (std::size_t i = 3; i < bytes; ++i) {
        const int a = out[i - 3], b = above[i], c = above[i - 3];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = static_cast<std::uint8_t>(raw[i] + predictor);
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

// The file's header is checked by libpng; its image data (8-bit RGB rows,
// not interlaced) is read here: chunk by chunk with their CRCs checked,
// inflated, and the rows' filters undone. Copies of the reading state taken
// at rows of the walk's strips let a strip above the last one read be read
// again without reading the file from its start.
struct PngRowReader::State {
  struct Place {
    int row = 0;
    DataPlace at;
    Inflater::Copy inflater;
    std::vector<std::uint8_t> above;  // the row before `row`
  };

  int fd = -1;
  int width = 0, height = 0;
  bool streams = false;
  std::size_t rowBytes = 0;

  std::unique_ptr<Inflater> inflater;
  DataPlace at;
  bool begun = false;  // the zlib header read
  bool ended = false;  // the deflate stream's end was met
  std::vector<std::uint8_t> input;
  const std::uint8_t* in = nullptr;
  std::size_t inLeft = 0;
  std::vector<std::uint8_t> filtered;  // rows as inflated, filter byte first
  std::vector<std::uint8_t> above;     // the row before `next` (zeros above the first)
  std::vector<std::uint8_t> scratch;   // rows read and dropped
  int next = 0;                        // the next row the data gives

  int placeFirst = 0, placeStep = 0;  // rows where the reading state is kept
  std::vector<Place> places;          // by row

  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

constexpr std::size_t kInputBytes = 64 * 1024;
constexpr int kBatchRows = 16;
constexpr std::size_t kMostPlaces = 64;

using ReaderState = PngRowReader::State;

bool ReadAt(int fd, std::uint64_t offset, void* bytes, std::size_t count) {
  auto* p = static_cast<std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t got = ::pread(fd, p, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

// The chunk whose header is at `offset` as the data to read, when it is an
// IDAT chunk.
bool EnterChunk(const ReaderState& s, std::uint64_t offset, DataPlace& at, std::string& error) {
  std::uint8_t head[8];
  if (!ReadAt(s.fd, offset, head, sizeof head)) {
    error = "damaged PNG file: its image data ends early";
    return false;
  }
  const std::uint32_t length = BigEndian32(head);
  if (std::memcmp(head + 4, "IDAT", 4) != 0) {
    at.past = true;
    return true;
  }
  if (length > 0x7FFFFFFFu) {
    error = "damaged PNG file: a chunk of its image data is too long";
    return false;
  }
  at.data = offset + 8;
  at.length = length;
  at.used = 0;
  at.crc = static_cast<std::uint32_t>(crc32(0, head + 4, 4));
  return true;
}

// More of the image data into the input; the next chunk once one is used
// up, after its CRC is checked. Past the last chunk the input stays empty.
bool Refill(ReaderState& s, std::string& error) {
  while (s.inLeft == 0 && !s.at.past) {
    if (s.at.used < s.at.length) {
      // What the file has of it: a file cut short gives its rows up to the cut.
      const std::size_t count = std::min<std::size_t>(kInputBytes, s.at.length - s.at.used);
      ssize_t got;
      do {
        got = ::pread(s.fd, s.input.data(), count, static_cast<off_t>(s.at.data + s.at.used));
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        error = "damaged PNG file: its image data ends early";
        return false;
      }
      s.in = s.input.data();
      s.inLeft = static_cast<std::size_t>(got);
      return true;
    }
    std::uint8_t crc[4];
    if (!ReadAt(s.fd, s.at.data + s.at.length, crc, sizeof crc)) {
      error = "damaged PNG file: its image data ends early";
      return false;
    }
    if (BigEndian32(crc) != s.at.crc) {
      error = "damaged PNG file: a CRC error in its image data";
      return false;
    }
    if (!EnterChunk(s, s.at.data + s.at.length + 4, s.at, error)) return false;
  }
  return true;
}

// Bytes of the input taken by the inflater.
void Use(ReaderState& s, const std::uint8_t* from, std::size_t count) {
  s.at.crc = static_cast<std::uint32_t>(crc32(s.at.crc, from, static_cast<uInt>(count)));
  s.at.used += static_cast<std::uint32_t>(count);
}

// The zlib stream's two header bytes, read before the deflate data.
bool ReadStreamHeader(ReaderState& s, std::string& error) {
  std::uint8_t header[2];
  for (std::uint8_t& byte : header) {
    if (!Refill(s, error)) return false;
    if (s.inLeft == 0) {
      error = "damaged PNG file: it has no image data";
      return false;
    }
    byte = *s.in;
    Use(s, s.in, 1);
    ++s.in;
    --s.inLeft;
  }
  if ((header[0] & 0x0F) != 8 || (header[0] >> 4) > 7 || (header[0] << 8 | header[1]) % 31 != 0 ||
      (header[1] & 0x20) != 0) {
    error = "damaged PNG file: its image data is not a deflate stream";
    return false;
  }
  return true;
}

// The next `count` filtered rows into s.filtered.
bool Inflate(ReaderState& s, int count, std::string& error) {
  std::uint8_t* out = s.filtered.data();
  std::size_t outLeft = static_cast<std::size_t>(count) * (s.rowBytes + 1);
  while (outLeft > 0) {
    if (s.ended) {
      error = "damaged PNG file: its image data ends early";
      return false;
    }
    if (s.inLeft == 0 && !Refill(s, error)) return false;
    const std::uint8_t* from = s.in;
    const std::size_t wanted = outLeft;
    const Inflated result = s.inflater->Run(s.in, s.inLeft, out, outLeft);
    Use(s, from, static_cast<std::size_t>(s.in - from));
    if (result == Inflated::kError) {
      error = "damaged PNG file: its image data cannot be inflated";
      return false;
    }
    if (result == Inflated::kEnd) {
      s.ended = true;
    } else if (s.in == from && outLeft == wanted) {
      error = s.inLeft > 0 ? "damaged PNG file: its image data cannot be inflated"
                           : "damaged PNG file: its image data ends early";
      return false;
    }
  }
  return true;
}

void KeepPlace(ReaderState& s) {
  if (s.placeStep <= 0 || s.next < s.placeFirst || (s.next - s.placeFirst) % s.placeStep != 0) return;
  if (!s.places.empty() && s.places.back().row >= s.next) return;
  if (s.places.size() >= kMostPlaces) return;
  ReaderState::Place place;
  place.row = s.next;
  place.at = s.at;
  place.inflater = s.inflater->Save();
  if (!place.inflater) return;  // no memory: that strip is read from further up
  place.above = s.above;
  // The input still held is read again from the file.
  s.places.push_back(std::move(place));
}

}  // namespace

PngRowReader::PngRowReader() = default;
PngRowReader::~PngRowReader() = default;

bool PngRowReader::Open(const std::string& path, std::string& error) {
  m_path = path;
  return Start(error);
}

namespace {

void RowReaderError(png_structp png, png_const_charp text) {
  auto* message = static_cast<char*>(png_get_error_ptr(png));
  std::snprintf(message, 200, "%s", text ? text : "damaged PNG file");
  png_longjmp(png, 1);
}

void RowReaderWarning(png_structp, png_const_charp) {}

struct HeaderRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[200] = {};
  ~HeaderRead() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// libpng's header read; false (with the message set) when it fails. libpng
// reports errors by longjmp: nothing with a destructor is held here.
bool ReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

}  // namespace

bool PngRowReader::Start(std::string& error) {
  m_state.reset();
  File file = OpenImageFile(m_path, error);
  if (!file) return false;
  unsigned char signature[8];
  if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature) {
    error = PngFailure("Read Error", file.get());
    return false;
  }
  if (png_sig_cmp(signature, 0, sizeof signature) != 0) {
    error = "not a PNG file";
    return false;
  }
  HeaderRead read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, read.message, &RowReaderError, &RowReaderWarning);
  if (read.png) read.info = png_create_info_struct(read.png);
  if (!read.png || !read.info) {
    error = "no memory to read the file";
    return false;
  }
  png_init_io(read.png, file.get());
  png_set_sig_bytes(read.png, sizeof signature);
  // libpng takes any size the format allows (it would call one past its own
  // limits invalid data); the size is judged below, as LoadPng judges it.
  png_set_user_limits(read.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  if (!ReadInfo(read.png, read.info)) {
    error = PngFailure(read.message, file.get());
    return false;
  }
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(read.png, read.info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  if (width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<std::uint64_t>(width) * height > kMaxImagePixels) {
    error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is larger than the print command takes";
    return false;
  }
  auto state = std::make_unique<State>();
  state->width = static_cast<int>(width);
  state->height = static_cast<int>(height);
  // The rows are the host's form as they are only without any conversion:
  // a gamma other than sRGB's would be converted by DecodePngInto.
  double gamma = 0;
  const bool srgbGamma = png_get_valid(read.png, read.info, PNG_INFO_sRGB) ||
                         !png_get_valid(read.png, read.info, PNG_INFO_gAMA) ||
                         (png_get_gAMA(read.png, read.info, &gamma) && std::fabs(gamma - 0.45455) < 0.001);
  state->streams = depth == 8 && colourType == PNG_COLOR_TYPE_RGB && interlace == PNG_INTERLACE_NONE &&
                   !png_get_valid(read.png, read.info, PNG_INFO_tRNS) && srgbGamma;
  if (state->streams) {
    // The first IDAT chunk: libpng has read the chunks before it.
    state->fd = platform::OpenRegularFile(m_path.c_str(), O_RDONLY);
    std::uint64_t offset = 8;
    std::uint8_t head[8];
    for (;;) {
      if (state->fd < 0 || !ReadAt(state->fd, offset, head, sizeof head)) {
        error = "damaged PNG file: it has no image data";
        return false;
      }
      if (std::memcmp(head + 4, "IDAT", 4) == 0) break;
      offset += std::uint64_t{BigEndian32(head)} + 12;
    }
    state->rowBytes = static_cast<std::size_t>(state->width) * 3;
    state->input.resize(kInputBytes);
    state->filtered.resize(kBatchRows * (state->rowBytes + 1));
    state->above.assign(state->rowBytes, 0);
    state->inflater = std::make_unique<Inflater>();
    if (!state->inflater->Ready() || !EnterChunk(*state, offset, state->at, error)) {
      if (error.empty()) error = "no memory to read the file";
      return false;
    }
  }
  m_state = std::move(state);
  return true;
}

bool PngRowReader::Streams() const { return m_state && m_state->streams; }
int PngRowReader::Width() const { return m_state ? m_state->width : 0; }
int PngRowReader::Height() const { return m_state ? m_state->height : 0; }

void PngRowReader::KeepPlacesEvery(int first, int rows) {
  if (!m_state) return;
  m_state->placeFirst = first;
  m_state->placeStep = rows;
  // Within the number of places kept.
  const int strips = rows > 0 ? (m_state->height - first + rows - 1) / rows : 0;
  const int most = static_cast<int>(kMostPlaces);
  if (strips > most) m_state->placeStep = rows * ((strips + most - 1) / most);
}

bool PngRowReader::ReadRows(int first, int count, std::uint8_t* rows, std::size_t stride, std::string& error) {
  if (!Streams() || first < 0 || count < 0 || first + count > m_state->height ||
      stride < static_cast<std::size_t>(m_state->width) * 3) {
    error = "rows out of the picture";
    return false;
  }
  State& s = *m_state;
  if (first < s.next) {
    // Back to the last place kept at or above the first row, else the start.
    const State::Place* place = nullptr;
    for (const State::Place& p : s.places)
      if (p.row <= first) place = &p;
    if (place) {
      if (!s.inflater->Restore(place->inflater)) {
        error = "no memory to read the file";
        s.next = s.height + 1;
        return false;
      }
      s.at = place->at;
      s.above = place->above;
      s.next = place->row;
      s.ended = false;
      s.inLeft = 0;
    } else {
      const int width = s.width, height = s.height, placeFirst = s.placeFirst, placeStep = s.placeStep;
      if (!Start(error)) return false;
      if (!Streams() || m_state->width != width || m_state->height != height) {
        error = "the file changed while the job was printing";
        return false;
      }
      m_state->placeFirst = placeFirst;
      m_state->placeStep = placeStep;
    }
  }
  State& r = *m_state;
  if (!r.begun) {
    if (!ReadStreamHeader(r, error)) {
      r.next = r.height + 1;
      return false;
    }
    r.begun = true;
  }
  const std::size_t bytes = r.rowBytes;
  // Rows before the strip are read and dropped.
  while (r.next < first + count) {
    KeepPlace(r);
    const bool keep = r.next >= first;
    int batch = std::min(kBatchRows, (keep ? first + count : first) - r.next);
    if (r.placeStep > 0) {
      // A batch ends where a place is to be kept.
      const int from = r.next - r.placeFirst;
      const int toPlace = from < 0 ? -from : r.placeStep - from % r.placeStep;
      batch = std::min(batch, toPlace);
    }
    if (!Inflate(r, batch, error)) {
      r.next = r.height + 1;  // read again from the start next time
      return false;
    }
    std::uint8_t* out = nullptr;
    if (!keep && r.scratch.size() < bytes * kBatchRows) r.scratch.resize(bytes * kBatchRows);
    const std::uint8_t* above = r.above.data();
    for (int i = 0; i < batch; ++i) {
      const std::uint8_t* raw = r.filtered.data() + static_cast<std::size_t>(i) * (bytes + 1);
      out = keep ? rows + static_cast<std::size_t>(r.next + i - first) * stride
                 : r.scratch.data() + static_cast<std::size_t>(i) * bytes;
      if (!Unfilter(raw[0], raw + 1, above, out, bytes)) {
        error = "damaged PNG file: a row has an unknown filter";
        r.next = r.height + 1;
        return false;
      }
      above = out;
    }
    std::memcpy(r.above.data(), out, bytes);
    r.next += batch;
  }
  return true;
}

}  // namespace ktrvprint
