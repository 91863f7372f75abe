// The compression module, loaded from an installed driver folder, against
// jbigkit: every plane it writes must decode with jbigkit's decoder (the BIH
// prepended) to exactly the bitmap that went in, whatever the feed; its
// adaptive-template moves must follow T.82's rules and leave planes no
// bigger than jbigkit's own encoder makes them with the same options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
#include <jbig85.h>
}

#include "InstalledDriverTest.h"
#include "JbigCompressModule.h"
#include "SamplePagePlanes.h"
#include "platform/WinModule.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A bitmap of MSB-first lines, 1 = black.
struct Bitmap {
  std::uint32_t width = 0, height = 0;
  std::size_t stride = 0;
  Bytes bits;

  Bitmap(std::uint32_t w, std::uint32_t h) : width(w), height(h), stride((w + 7) / 8), bits(stride * h, 0) {}
  void Set(std::uint32_t x, std::uint32_t y) { bits[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); }
  void Fill(std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1 && y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) Set(x, y);
  }
  const std::uint8_t* Line(std::uint32_t y) const { return bits.data() + y * stride; }
  bool LineWhite(std::uint32_t y) const {
    return std::all_of(Line(y), Line(y) + stride, [](std::uint8_t b) { return b == 0; });
  }
};

Bytes MakeBih(std::uint32_t xd, std::uint32_t yd, std::uint32_t l0 = 256, std::uint8_t options = 0x48,
             std::uint8_t mx = 16) {
  Bytes b(20, 0);
  b[2] = 1;
  for (int i = 0; i < 4; ++i) {
    b[4 + i] = static_cast<std::uint8_t>(xd >> (24 - 8 * i));
    b[8 + i] = static_cast<std::uint8_t>(yd >> (24 - 8 * i));
    b[12 + i] = static_cast<std::uint8_t>(l0 >> (24 - 8 * i));
  }
  b[16] = mx;
  b[19] = options;
  return b;
}

// jbigkit's full decoder on BIH + data: the image, or empty with the error.
struct Decoded {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0, height = 0;
  Bytes bits;
};

Decoded DecodeWithJbigkit(const Bytes& bih, const Bytes& data) {
  Bytes bie(bih);
  bie.insert(bie.end(), data.begin(), data.end());
  jbg_dec_state d;
  jbg_dec_init(&d);
  std::size_t used = 0;
  int rc = jbg_dec_in(&d, bie.data(), bie.size(), &used);
  Decoded out;
  if (rc != JBG_EOK) {
    out.error = jbg_strerror(rc);
  } else {
    out.ok = true;
    out.width = static_cast<std::uint32_t>(jbg_dec_getwidth(&d));
    out.height = static_cast<std::uint32_t>(jbg_dec_getheight(&d));
    const unsigned char* img = jbg_dec_getimage(&d, 0);
    out.bits.assign(img, img + jbg_dec_getsize(&d));
  }
  jbg_dec_free(&d);
  return out;
}

// jbigkit's streaming T.85 decoder, which takes one ATMOVE a stripe at the
// most: the image, or empty with the error.
Decoded DecodeWithJbigkit85(const Bytes& bih, const Bytes& data) {
  Bytes bie(bih);
  bie.insert(bie.end(), data.begin(), data.end());
  const std::uint32_t width = static_cast<std::uint32_t>(bih[4]) << 24 | bih[5] << 16 | bih[6] << 8 | bih[7];
  Bytes lines(3 * ((width + 7) / 8));
  Decoded out;
  jbg85_dec_state d;
  jbg85_dec_init(
      &d, lines.data(), lines.size(),
      [](const jbg85_dec_state*, unsigned char* start, std::size_t len, unsigned long, void* file) {
        auto* bits = static_cast<Bytes*>(file);
        bits->insert(bits->end(), start, start + len);
        return 0;
      },
      &out.bits);
  std::size_t used = 0;
  int rc = jbg85_dec_in(&d, bie.data(), bie.size(), &used);
  if (rc == JBG_EAGAIN) rc = jbg85_dec_end(&d);
  out.ok = rc == JBG_EOK;
  if (!out.ok) out.error = jbg85_strerror(rc);
  out.width = static_cast<std::uint32_t>(jbg85_dec_getwidth(&d));
  out.height = static_cast<std::uint32_t>(jbg85_dec_getheight(&d));
  return out;
}

// jbigkit's own streaming encoder with the same options (AT moves up to
// `mx`), BIH removed, cut into stripes at each SDNORM it writes.
std::vector<Bytes> EncodeWithJbigkit(const Bitmap& img, int mx = 0) {
  struct Sink {
    Bytes all;
  } sink;
  jbg85_enc_state s;
  jbg85_enc_init(&s, img.width, img.height,
                 [](unsigned char* p, std::size_t n, void* f) {
                   auto* k = static_cast<Sink*>(f);
                   k->all.insert(k->all.end(), p, p + n);
                 },
                 &sink);
  jbg85_enc_options(&s, 0x48, 256, mx);
  Bytes copy(img.bits);
  for (std::uint32_t y = 0; y < img.height; ++y)
    jbg85_enc_lineout(&s, copy.data() + y * img.stride, y ? copy.data() + (y - 1) * img.stride : nullptr,
                      y > 1 ? copy.data() + (y - 2) * img.stride : nullptr);
  std::vector<Bytes> stripes;
  Bytes cur;
  // The stream's markers are SDNORM and ATMOVE (whose 6 bytes hold no
  // 0xFF here); FF 00 is stuffing.
  for (std::size_t i = 20; i < sink.all.size(); ++i) {
    cur.push_back(sink.all[i]);
    if (sink.all[i] == 0xFF && i + 1 < sink.all.size()) {
      cur.push_back(sink.all[++i]);
      if (cur.back() == 0x02) stripes.push_back(std::move(cur)), cur.clear();
    }
  }
  return stripes;
}

// What the module hands its callback, piece by piece.
struct Capture {
  std::vector<Bytes> pieces;
  int calls = 0;
  bool listConsistent = true;

  Bytes All() const {
    Bytes all;
    for (auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  static void Callback(JbigOutputChunk* first, DWORD total, void* context) {
    auto* self = static_cast<Capture*>(context);
    ++self->calls;
    Bytes piece;
    for (JbigOutputChunk* c = first; c; c = c->next) {
      // Every link but the last is full.
      if (c->used > sizeof c->data || (c->next && c->used != sizeof c->data)) self->listConsistent = false;
      piece.insert(piece.end(), c->data, c->data + std::min<std::size_t>(c->used, sizeof c->data));
    }
    if (piece.size() != total) self->listConsistent = false;
    self->pieces.push_back(std::move(piece));
  }
};

class JbigCompanion : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    if (HasFatalFailure()) return;
    m_module = LoadLibraryW(DriverFile(u"KTRVSQMU.DLL").c_str());
    ASSERT_NE(m_module, nullptr);
    m_init = Proc<JBIGlibInitEncodeFn>("JBIGlibInitEncode");
    m_do = Proc<JBIGlibDoEncodeFn>("JBIGlibDoEncode");
    m_end = Proc<JBIGlibEndEncodeFn>("JBIGlibEndEncode");
    ASSERT_TRUE(m_init && m_do && m_end);
  }
  void TearDown() override {
    if (m_module) FreeLibrary(m_module);
    InstalledDriverTest::TearDown();
  }
  template <class F>
  F Proc(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
  }

  // Encodes `img` with YD = img.height, feeding `chunks` lines per call
  // (0 = all at once; negative = random sizes from that seed).
  Capture Encode(const Bitmap& img, int chunks, int* endResult = nullptr, std::uint8_t mx = 16) {
    Capture cap;
    Bytes bih = MakeBih(img.width, img.height, 256, 0x48, mx);
    JbigEncoderHandle enc = m_init(bih.data(), 13, &Capture::Callback, &cap, JBIGLIB_MODE);
    EXPECT_NE(enc, nullptr);
    if (!enc) return cap;
    std::mt19937 rng(static_cast<unsigned>(-chunks));
    for (std::uint32_t y = 0; y < img.height;) {
      std::uint32_t n = img.height - y;
      if (chunks > 0) n = std::min<std::uint32_t>(n, chunks);
      if (chunks < 0) n = std::min<std::uint32_t>(n, 1 + rng() % 300);
      EXPECT_EQ(m_do(enc, img.Line(y), static_cast<DWORD>(img.stride), n, JBIGLIB_MODE), static_cast<int>(n));
      y += n;
    }
    int end = m_end(enc, JBIGLIB_MODE);
    if (endResult) *endResult = end;
    return cap;
  }

  HMODULE m_module = nullptr;
  JBIGlibInitEncodeFn m_init = nullptr;
  JBIGlibDoEncodeFn m_do = nullptr;
  JBIGlibEndEncodeFn m_end = nullptr;
};

// Pictures that stress the coder and the stripe handling, and halftone
// screens whose period an AT pixel can catch: a clustered dot and a
// diagonal line screen repeating every 16 pixels along a line, a 16 x 16
// dispersed-dot tile, and a page
// whose period changes (the 16-pixel dot, a white band, then a 6-pixel dot).
enum class Picture { White, Dot, BlackStripe, AcrossStripes, Noise, Text, Halftone, Dot16, Line16, Tile16, Periods };

// A tone ramp (darker to the right and down) through a screen of `period`
// pixels: clustered dots, or lines at 45 degrees.
bool Screened(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, double period, bool lines) {
  const double tone = 0.15 + 0.7 * (x + y) / static_cast<double>(w + h);
  const double px = std::cos(2 * M_PI * x / period), py = std::cos(2 * M_PI * y / period);
  const double threshold = lines ? 0.5 * (1 - std::cos(2 * M_PI * (x + y) / period)) : 0.25 * (2 - px - py);
  return tone > threshold;
}

Bitmap Draw(Picture p, std::uint32_t w, std::uint32_t h) {
  Bitmap img(w, h);
  std::mt19937 rng(w * 131 + h);
  switch (p) {
    case Picture::White:
      break;
    case Picture::Dot:
      img.Set(w / 2, h / 2);
      break;
    case Picture::BlackStripe:
      img.Fill(256, 512);
      break;
    case Picture::AcrossStripes:
      // A diagonal bar and a block across every stripe seam.
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = y % w; x < std::min(w, y % w + 9); ++x) img.Set(x, y);
        if (y % 256 >= 250 || y % 256 < 6)
          for (std::uint32_t x = w / 3; x < std::min(w, w / 3 + 20); ++x) img.Set(x, y);
      }
      break;
    case Picture::Noise:
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
          if (rng() % 5 == 0) img.Set(x, y);
      break;
    case Picture::Text:
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
          if ((y % 40) < 24 && (x % 14) < 9 && ((x * 7 + y * 3) % 11) < 4) img.Set(x, y);
      break;
    case Picture::Halftone:
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          int level = static_cast<int>((x * 255) / w);
          int threshold = static_cast<int>(((x % 8) * 8 + (y % 8)) * 4);
          if (level > threshold) img.Set(x, y);
        }
      break;
    case Picture::Dot16:
    case Picture::Line16:
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
          if (Screened(x, y, w, h, 16, p == Picture::Line16)) img.Set(x, y);
      break;
    case Picture::Tile16: {
      std::uint8_t tile[256];
      for (int i = 0; i < 256; ++i) tile[i] = static_cast<std::uint8_t>(i);
      std::shuffle(tile, tile + 256, rng);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
          if ((x + y) * 230 / (w + h) + 10 > tile[(y % 16) * 16 + x % 16]) img.Set(x, y);
      break;
    }
    case Picture::Periods:
      for (std::uint32_t y = 0; y < h; ++y) {
        if (y >= h * 2 / 5 && y < h * 3 / 5) continue;
        for (std::uint32_t x = 0; x < w; ++x)
          if (Screened(x, y, w, h, y < h / 2 ? 16 : 6, false)) img.Set(x, y);
      }
      break;
  }
  return img;
}

const char* Name(Picture p) {
  static const char* names[] = {"white", "dot",    "black-stripe", "across-stripes", "noise",  "text",
                                "halftone", "dot16", "line16",     "tile16",         "periods"};
  return names[static_cast<int>(p)];
}

// The marker segments of one piece (FF 00 stuffing skipped): offset and code.
std::vector<std::pair<std::size_t, int>> Markers(const Bytes& piece) {
  std::vector<std::pair<std::size_t, int>> found;
  for (std::size_t i = 0; i + 1 < piece.size();) {
    if (piece[i] != 0xFF) {
      ++i;
      continue;
    }
    const int code = piece[i + 1];
    if (code != 0x00) found.emplace_back(i, code);
    i += code == 0x06 ? 8 : 2;
  }
  return found;
}

// Checks the AT moves of a plane against T.82's rules for our header (one
// layer, two-line template, MY 0, at most one move per stripe so that
// streaming T.85 decoders take it too): each ATMOVE opens its stripe's
// piece, for line 0 of the stripe, with tX 0 or 5..MX and tY 0; the only
// other marker is the SDNORM that ends the piece. Returns the moves' tX.
std::vector<int> CheckAtMoves(const std::vector<Bytes>& pieces, int mx) {
  std::vector<int> moves;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    SCOPED_TRACE("piece " + std::to_string(k));
    const Bytes& piece = pieces[k];
    for (auto [at, code] : Markers(piece)) {
      if (code == 0x02) {
        EXPECT_EQ(at, piece.size() - 2) << "SDNORM inside the piece";
        continue;
      }
      EXPECT_EQ(code, 0x06) << "unexpected marker at " << at;
      EXPECT_EQ(at, 0u) << "ATMOVE after the stripe's first byte";
      if (code != 0x06 || piece.size() < at + 10) continue;
      EXPECT_EQ((Bytes{piece.begin() + at + 2, piece.begin() + at + 6}), (Bytes{0, 0, 0, 0})) << "YAT";
      const int tx = piece[at + 6];
      EXPECT_TRUE(tx == 0 || (tx >= 5 && tx <= mx)) << "tX " << tx;
      EXPECT_EQ(piece[at + 7], 0) << "tY";
      moves.push_back(tx);
    }
  }
  return moves;
}

std::size_t TotalSize(const std::vector<Bytes>& pieces) {
  std::size_t n = 0;
  for (const Bytes& p : pieces) n += p.size();
  return n;
}

struct Case {
  Picture picture;
  std::uint32_t width, height;
};

TEST_F(JbigCompanion, PlanesDecodeWithJbigkitToTheInputWhateverTheFeed) {
  const Picture pictures[] = {Picture::White, Picture::Dot,      Picture::BlackStripe, Picture::AcrossStripes,
                              Picture::Noise, Picture::Text,     Picture::Halftone,    Picture::Dot16,
                              Picture::Line16, Picture::Tile16, Picture::Periods};
  // Widths off the 32- and 8-pixel grids, heights off the 256-line grid.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1},    {7, 300},  {8, 256},  {31, 257},
                                                           {33, 513}, {100, 255}, {608, 600}, {1001, 700}};
  for (Picture p : pictures) {
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(std::string(Name(p)) + " " + std::to_string(w) + "x" + std::to_string(h));
      Bitmap img = Draw(p, w, h);
      int end = -1;
      Capture whole = Encode(img, 0, &end);
      EXPECT_EQ(end, JBIGLIB_END_COMPLETE);
      EXPECT_TRUE(whole.listConsistent);
      // One callback per stripe.
      EXPECT_EQ(whole.pieces.size(), (h + 255) / 256);

      Decoded d = DecodeWithJbigkit(MakeBih(w, h), whole.All());
      ASSERT_TRUE(d.ok) << d.error;
      EXPECT_EQ(d.width, w);
      EXPECT_EQ(d.height, h);
      EXPECT_EQ(d.bits, img.bits);

      // The feed never changes the bytes.
      for (int chunks : {1, 3, 256, -7}) {
        SCOPED_TRACE("chunks " + std::to_string(chunks));
        Capture part = Encode(img, chunks);
        EXPECT_EQ(part.pieces, whole.pieces);
      }
    }
  }
}

// Without AT moves (MX 0) our stripes are jbigkit's, except that a white
// stripe's empty coded data gets one zero byte and a stripe with ink never
// stays at three bytes.
TEST_F(JbigCompanion, StripesMatchJbigkitsEncoderUpToTheBlankRulePadding) {
  for (Picture p : {Picture::White, Picture::Dot, Picture::AcrossStripes, Picture::Text, Picture::Halftone}) {
    for (std::uint32_t h : {1u, 256u, 300u, 1030u}) {
      SCOPED_TRACE(std::string(Name(p)) + " height " + std::to_string(h));
      Bitmap img = Draw(p, 203, h);
      Capture ours = Encode(img, 0, nullptr, 0);
      std::vector<Bytes> theirs = EncodeWithJbigkit(img);
      ASSERT_EQ(ours.pieces.size(), theirs.size());
      for (std::size_t i = 0; i < theirs.size(); ++i) {
        Bytes expected = theirs[i];
        if (expected.size() == 2 || expected.size() == 3) expected.insert(expected.end() - 2, 0x00);
        EXPECT_EQ(ours.pieces[i], expected) << "stripe " << i;
      }
    }
  }
}

// Screens with a 16-pixel period: the AT pixel moves onto the period, the
// moves follow T.82's rules, the planes decode with jbigkit's decoder, and
// they are no bigger than jbigkit's own encoder makes them with the same
// options and AT moves up to 16. Full T.82 decoders and streaming T.85
// ones take them. White stripes never carry a move.
TEST_F(JbigCompanion, AtMovesCatchScreenPeriodsAndNeverLoseToJbigkit) {
  struct Case {
    Picture picture;
    std::vector<int> expected;  // the moves made, in order
  };
  const Case cases[] = {
      {Picture::Dot16, {16}}, {Picture::Line16, {16}}, {Picture::Tile16, {16}}, {Picture::Periods, {16, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.picture));
    const Bitmap img = Draw(c.picture, 1000, 1300);
    const Capture ours = Encode(img, 0);
    EXPECT_EQ(CheckAtMoves(ours.pieces, 16), c.expected);
    const Decoded d = DecodeWithJbigkit(MakeBih(img.width, img.height), ours.All());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.bits, img.bits);
    const Decoded t85 = DecodeWithJbigkit85(MakeBih(img.width, img.height), ours.All());
    ASSERT_TRUE(t85.ok) << t85.error;
    EXPECT_EQ(t85.bits, img.bits);
    const std::vector<Bytes> theirs = EncodeWithJbigkit(img, 16);
    EXPECT_LE(TotalSize(ours.pieces), TotalSize(theirs));
    EXPECT_LT(TotalSize(ours.pieces), TotalSize(EncodeWithJbigkit(img, 0)) * 3 / 4) << "the moves pay";
    for (std::size_t k = 0; k < ours.pieces.size(); ++k) {
      bool white = true;
      for (std::size_t y = 256 * k; y < std::min<std::size_t>(img.height, 256 * (k + 1)); ++y)
        white = white && img.LineWhite(static_cast<std::uint32_t>(y));
      if (white) {
        EXPECT_NE(ours.pieces[k][0], 0xFF) << "white stripe " << k << " opens with a marker";
      }
    }
  }
}

// The AT pixel never leaves the window the header declares: no moves below
// MX 5 (the two-line template holds x-1 .. x-4 already), tX within MX above.
TEST_F(JbigCompanion, AtOffsetsStayWithinTheHeadersMx) {
  const Bitmap img = Draw(Picture::Periods, 600, 1300);
  for (int mx : {0, 4, 5, 6, 8, 16, 127}) {
    SCOPED_TRACE("MX " + std::to_string(mx));
    const Capture cap = Encode(img, 0, nullptr, static_cast<std::uint8_t>(mx));
    const std::vector<int> moves = CheckAtMoves(cap.pieces, mx);
    if (mx < 5) {
      EXPECT_TRUE(moves.empty());
    }
    if (mx >= 6) {
      EXPECT_NE(std::find(moves.begin(), moves.end(), 6), moves.end()) << "the 6-pixel period is caught";
    }
    const Decoded d = DecodeWithJbigkit(MakeBih(img.width, img.height, 256, 0x48, static_cast<std::uint8_t>(mx)),
                                        cap.All());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.bits, img.bits);
  }
}

// The sample page's four planes as a job makes them (its screens, the colour
// module) decode with jbigkit to themselves, and together they are no
// bigger than jbigkit makes them with AT moves up to 16.
TEST_F(JbigCompanion, SamplePagePlanesDecodeAndAreNoBiggerThanJbigkits) {
  ktrvtest::SamplePage page;
  ASSERT_EQ(page.error, "");
  ktrvtest::JobScreens screens(page);
  ktrvtest::SamplePlanes planes;
  std::string error;
  ASSERT_TRUE(ktrvtest::ConvertSamplePage(page, screens, planes, error)) << error;
  std::size_t ours = 0, theirs = 0;
  int moves = 0;
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE("plane " + std::string(1, "CMYK"[p]));
    Bitmap img(static_cast<std::uint32_t>(planes.width), static_cast<std::uint32_t>(planes.height));
    img.bits = planes.plane[p];
    const Capture cap = Encode(img, 256);
    moves += static_cast<int>(CheckAtMoves(cap.pieces, 16).size());
    const Decoded d = DecodeWithJbigkit(ktrvtest::JobPlaneBih(img.width, img.height), cap.All());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.bits == img.bits);
    ours += TotalSize(cap.pieces);
    theirs += TotalSize(EncodeWithJbigkit(img, 16));
  }
  EXPECT_GT(moves, 0);
  EXPECT_LE(ours, theirs);
}

// The blank-page rule of the receiver: a page stays blank while every piece
// is exactly three bytes. White stripes are three bytes wherever they are
// on a white plane; any ink anywhere gives a piece of another size.
TEST_F(JbigCompanion, WhiteStripesAreThreeBytesAndInkNeverIs) {
  for (std::uint32_t h : {1u, 2u, 255u, 256u, 257u, 7016u}) {
    SCOPED_TRACE("white height " + std::to_string(h));
    Capture white = Encode(Bitmap(4960, h), 0);
    for (auto& piece : white.pieces) EXPECT_EQ(piece, (Bytes{0x00, 0xFF, 0x02}));
  }
  // A single speck in every position class of a stripe and of a line.
  const std::pair<std::uint32_t, std::uint32_t> specks[] = {{0, 0}, {4959, 0}, {0, 255}, {2480, 256},
                                                          {4959, 767}, {17, 511}, {3, 700}};
  for (auto [x, y] : specks) {
    SCOPED_TRACE("speck at " + std::to_string(x) + "," + std::to_string(y));
    Bitmap img(4960, 768);
    img.Set(x, y);
    Capture cap = Encode(img, 0);
    ASSERT_EQ(cap.pieces.size(), 3u);
    EXPECT_NE(cap.pieces[y / 256].size(), 3u);
    Decoded d = DecodeWithJbigkit(MakeBih(4960, 768), cap.All());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.bits, img.bits);
  }
}

TEST_F(JbigCompanion, ShortFeedIsPaddedWithWhiteAtTheEnd) {
  for (std::uint32_t fed : {0u, 1u, 200u, 256u, 400u}) {
    SCOPED_TRACE("fed " + std::to_string(fed));
    const std::uint32_t yd = 512;
    Bitmap full = Draw(Picture::AcrossStripes, 77, yd);
    Bitmap expected(77, yd);
    std::copy_n(full.bits.begin(), fed * full.stride, expected.bits.begin());
    Capture cap;
    Bytes bih = MakeBih(77, yd);
    JbigEncoderHandle enc = m_init(bih.data(), 0, &Capture::Callback, &cap, JBIGLIB_MODE);
    ASSERT_NE(enc, nullptr);
    if (fed) {
      EXPECT_EQ(m_do(enc, full.Line(0), static_cast<DWORD>(full.stride), fed, JBIGLIB_MODE), int(fed));
    }
    const int callsBeforeEnd = cap.calls;
    EXPECT_EQ(callsBeforeEnd, static_cast<int>(fed / 256));
    EXPECT_EQ(m_end(enc, JBIGLIB_MODE), fed == yd ? JBIGLIB_END_COMPLETE : JBIGLIB_END_PADDED);
    EXPECT_EQ(cap.pieces.size(), 2u);
    Decoded d = DecodeWithJbigkit(bih, cap.All());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.bits, expected.bits);
  }
}

TEST_F(JbigCompanion, LinesBeyondTheHeaderHeightAreDroppedAndReported) {
  Bitmap img = Draw(Picture::Text, 120, 600);
  Bitmap first(120, 300);
  std::copy_n(img.bits.begin(), first.bits.size(), first.bits.begin());
  Capture cap;
  Bytes bih = MakeBih(120, 300);
  JbigEncoderHandle enc = m_init(bih.data(), 0, &Capture::Callback, &cap, JBIGLIB_MODE);
  ASSERT_NE(enc, nullptr);
  EXPECT_EQ(m_do(enc, img.Line(0), static_cast<DWORD>(img.stride), 256, JBIGLIB_MODE), 256);
  EXPECT_EQ(m_do(enc, img.Line(256), static_cast<DWORD>(img.stride), 200, JBIGLIB_MODE), 44);
  EXPECT_EQ(m_do(enc, img.Line(456), static_cast<DWORD>(img.stride), 10, JBIGLIB_MODE), 0);
  EXPECT_EQ(cap.calls, 2);  // the last stripe ended with its last line
  EXPECT_EQ(m_end(enc, JBIGLIB_MODE), JBIGLIB_END_TRUNCATED);
  EXPECT_EQ(cap.calls, 2);
  Decoded d = DecodeWithJbigkit(bih, cap.All());
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.bits, first.bits);
}

// Lines are read with the caller's stride, and bits past XD in a line's last
// byte are not part of the picture.
TEST_F(JbigCompanion, StrideAndBitsPastTheWidthAreRespected) {
  const std::uint32_t w = 21, h = 270;
  Bitmap img = Draw(Picture::Noise, w, h);
  const std::size_t stride = 9;
  Bytes padded(stride * h, 0xFF);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::memcpy(&padded[y * stride], img.Line(y), img.stride);
    padded[y * stride + img.stride - 1] |= 0x07;  // the three bits past pixel 20
  }
  Capture cap;
  Bytes bih = MakeBih(w, h);
  JbigEncoderHandle enc = m_init(bih.data(), 0, &Capture::Callback, &cap, JBIGLIB_MODE);
  ASSERT_NE(enc, nullptr);
  EXPECT_EQ(m_do(enc, padded.data(), static_cast<DWORD>(stride), h, JBIGLIB_MODE), int(h));
  EXPECT_EQ(m_end(enc, JBIGLIB_MODE), JBIGLIB_END_COMPLETE);
  EXPECT_EQ(cap.pieces, Encode(img, 0).pieces);
}

TEST_F(JbigCompanion, HeadersOutsideTheSupportedSetAndBadCallsAreRefused) {
  Capture cap;
  auto variant = [](int offset, std::uint8_t value) {
    Bytes b = MakeBih(64, 64);
    b[offset] = value;
    return b;
  };
  const std::pair<const char*, Bytes> refused[] = {
      {"DL 1", variant(0, 1)},          {"D 1", variant(1, 1)},
      {"P 2", variant(2, 2)},           {"XD 0", MakeBih(0, 64)},
      {"YD 0", MakeBih(64, 0)},         {"L0 0", MakeBih(64, 64, 0)},
      {"MY 1", variant(17, 1)},         {"order 1", variant(18, 1)},
      {"three-line", MakeBih(64, 64, 256, 0x08)}, {"VLENGTH", MakeBih(64, 64, 256, 0x68)},
      {"TPDON", MakeBih(64, 64, 256, 0x4C)},      {"MX 128", variant(16, 128)},
      {"XD too wide", MakeBih(0x00200000, 64)},
  };
  for (auto& [name, bih] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(m_init(bih.data(), 0, &Capture::Callback, &cap, JBIGLIB_MODE), nullptr);
  }
  Bytes good = MakeBih(64, 64);
  EXPECT_EQ(m_init(nullptr, 0, &Capture::Callback, &cap, JBIGLIB_MODE), nullptr);
  EXPECT_EQ(m_init(good.data(), 0, nullptr, &cap, JBIGLIB_MODE), nullptr);
  EXPECT_EQ(m_init(good.data(), 0, &Capture::Callback, &cap, 2), nullptr);

  // Without typical prediction the plane still round-trips.
  Bytes noTp = MakeBih(64, 64, 256, 0x40);
  JbigEncoderHandle plain = m_init(noTp.data(), 0, &Capture::Callback, &cap, JBIGLIB_MODE);
  ASSERT_NE(plain, nullptr);
  Bitmap img = Draw(Picture::Text, 64, 64);
  EXPECT_EQ(m_do(plain, img.Line(0), 8, 64, JBIGLIB_MODE), 64);
  EXPECT_EQ(m_end(plain, JBIGLIB_MODE), JBIGLIB_END_COMPLETE);
  Decoded d = DecodeWithJbigkit(noTp, cap.All());
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.bits, img.bits);

  JbigEncoderHandle enc = m_init(good.data(), 0, &Capture::Callback, &cap, JBIGLIB_MODE);
  ASSERT_NE(enc, nullptr);
  std::uint8_t line[8] = {};
  EXPECT_EQ(m_do(nullptr, line, 8, 1, JBIGLIB_MODE), -1);
  EXPECT_EQ(m_do(enc, nullptr, 8, 1, JBIGLIB_MODE), -1);
  EXPECT_EQ(m_do(enc, line, 7, 1, JBIGLIB_MODE), -1);  // shorter than a line
  EXPECT_EQ(m_do(enc, line, 8, 1, 0), -1);
  EXPECT_EQ(m_do(enc, nullptr, 8, 0, JBIGLIB_MODE), 0);
  EXPECT_EQ(m_end(nullptr, JBIGLIB_MODE), JBIGLIB_END_FAILED);
  EXPECT_EQ(m_end(enc, JBIGLIB_MODE), JBIGLIB_END_PADDED);
}

// Encoders are independent: four planes interleaved block by block, as the
// graphics DLL feeds them, give each plane's own bytes.
TEST_F(JbigCompanion, InterleavedPlanesStaySeparate) {
  const Picture pictures[4] = {Picture::Halftone, Picture::Text, Picture::White, Picture::AcrossStripes};
  Capture caps[4];
  JbigEncoderHandle enc[4];
  std::vector<Bitmap> imgs;
  Bytes bih = MakeBih(640, 700);
  for (int p = 0; p < 4; ++p) {
    imgs.push_back(Draw(pictures[p], 640, 700));
    enc[p] = m_init(bih.data(), static_cast<BYTE>(p), &Capture::Callback, &caps[p], JBIGLIB_MODE);
    ASSERT_NE(enc[p], nullptr);
  }
  for (std::uint32_t y = 0; y < 700; y += 256)
    for (int p = 0; p < 4; ++p)
      m_do(enc[p], imgs[p].Line(y), static_cast<DWORD>(imgs[p].stride), std::min(256u, 700 - y), JBIGLIB_MODE);
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(Name(pictures[p]));
    EXPECT_EQ(m_end(enc[p], JBIGLIB_MODE), JBIGLIB_END_COMPLETE);
    EXPECT_EQ(caps[p].pieces, Encode(imgs[p], 0).pieces);
  }
}

}  // namespace
