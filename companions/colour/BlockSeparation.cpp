#include "BlockSeparation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "ColourConversion.h"

namespace ktrv::colour {

namespace tf = ktrv::transform;

namespace {

constexpr uint32_t kRgbSignature = 0x52474220;  // 'RGB '
// Black tables whose black RGB 0, 0, 0 prints K alone: keep black (0x4),
// and the black-as-K variant (0x1) the job's set-up asks for its graphics
// transform unless graphics black is to print in all four inks.
constexpr uint32_t kKeepBlack = 0x4;
constexpr uint32_t kBlackAsK = 0x1;

bool IsIdentity(const uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

}  // namespace

bool BlockSeparation::KeepsBlack() const {
  return m_threeOutputs && (m_flags & (kKeepBlack | kBlackAsK)) != 0;
}

uint8_t BlockSeparation::GreyInk(Rgb in) const {
  if (KeepsBlack() && in.r == 0 && in.g == 0 && in.b == 0) return 255;
  // The luminance through the brightness and contrast tables.
  return static_cast<uint8_t>(255 - m_tone[255 - RgbToGrayInk(in)]);
}

bool BlockSeparation::Attach(const void* block, uint64_t bytes) {
  // The view only reads; it hands out writable cache pointers, not used here.
  if (!tf::MakeTransformView(const_cast<void*>(block), bytes, &m_view)) return false;
  if (!tf::ViewChainsFrom8Bit(m_view) || m_view.stages[0].inputs != 3) return false;
  int inputBits = 8;
  for (uint32_t i = 0; i < m_view.stageCount; ++i) {
    m_kernels[i] = tf::SelectStageKernel(m_view.stages[i], inputBits);
    if (m_kernels[i] == nullptr) return false;
    inputBits = m_view.stages[i].bytesPerEntry == 1 ? 8 : 16;
  }
  ColorTransformBlock header;
  std::memcpy(&header, block, sizeof header);
  for (int i = 0; i < 256; ++i) m_tone[i] = header.contrastTable[header.brightnessTable[i]];
  m_toneIdentity = IsIdentity(m_tone);
  const tf::StageView& last = m_view.stages[m_view.stageCount - 1];
  m_threeOutputs = last.outputs == 3;
  m_rgbOutput = m_threeOutputs && last.outputSpace == kRgbSignature;
  // Tables count only once black tables were set (colorants 3 or 4).
  m_colorants = header.colorants == 3 || header.colorants == 4 ? header.colorants : 0;
  m_flags = m_colorants != 0 ? header.flags : 0;
  for (int i = 0; i < 256; ++i) {
    const bool tables = m_colorants != 0;
    for (int c = 0; c < 4; ++c) m_colorant[c][i] = tables ? header.colorantTable[c][i] : uint8_t(i);
    m_black[i] = tables ? uint8_t((header.blackCurve[i] + 128u) / 257u) : 0;
    m_limit[i] = tables ? header.inkLimitCurve[i] : uint16_t(4 * 255);
  }
  m_colorantIdentity = true;
  for (int c = 0; c < 4; ++c) m_colorantIdentity = m_colorantIdentity && IsIdentity(m_colorant[c]);
  // Grey output: colours well away from the axis and the primaries still
  // come out with C = M = Y.
  m_greyOutput = false;
  if (m_threeOutputs && !m_rgbOutput) {
    constexpr uint8_t kProbes[4][3] = {{200, 100, 50}, {50, 200, 100}, {100, 50, 200}, {230, 140, 170}};
    Scratch scratch;
    scratch.narrow.assign(4 * 4, 0);
    scratch.wide.resize(8 * 4);
    for (int i = 0; i < 4; ++i) std::memcpy(&scratch.narrow[4 * i], kProbes[i], 3);
    uint8_t out[4 * 4] = {};
    RunStages(4, out, scratch);
    m_greyOutput = true;
    for (int i = 0; i < 4; ++i)
      m_greyOutput = m_greyOutput && out[4 * i] == out[4 * i + 1] && out[4 * i] == out[4 * i + 2];
  }
  return true;
}

namespace {

constexpr std::size_t kFirstSlots = 16384;
constexpr std::size_t kMostSlots = 262144;

inline uint32_t ColourKey(const Rgb& c) {
  return 0x1000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Slot of a key in a table of 2^(32 - shift) slots: the top bits of a
// multiplicative hash.
inline std::size_t Slot(uint32_t key, int shift) { return std::size_t((key * 0x9E3779B1u) >> shift); }

inline int SlotShift(std::size_t slots) { return 32 - std::countr_zero(slots); }

constexpr uint32_t kGenerations = 127;  // 7 bits above the key
constexpr uint32_t kKeyBits = 0x1FFFFFFu;

// Twice the slots, the colours of this generation kept where they fall in
// the larger table.
void Grow(std::vector<uint64_t>& cache, std::vector<uint64_t>& spare, uint32_t generation) {
  spare.assign(2 * cache.size(), 0);
  const int shift = SlotShift(spare.size());
  for (uint64_t entry : cache)
    if (uint32_t(entry >> 57) == generation) spare[Slot(uint32_t(entry >> 32) & kKeyBits, shift)] = entry;
  cache.swap(spare);
}

// Scratches of finished calls, for the next ones to take.
std::mutex g_spareLock;
std::vector<std::unique_ptr<BlockSeparation::Scratch>> g_spares;

}  // namespace

BlockSeparation::ScratchLease::ScratchLease() {
  {
    std::lock_guard<std::mutex> hold(g_spareLock);
    if (!g_spares.empty()) {
      m_scratch = std::move(g_spares.back());
      g_spares.pop_back();
    }
  }
  if (!m_scratch) m_scratch = std::make_unique<Scratch>();
  m_scratch->Forget();
}

BlockSeparation::ScratchLease::~ScratchLease() {
  try {
    std::lock_guard<std::mutex> hold(g_spareLock);
    g_spares.push_back(std::move(m_scratch));
  } catch (...) {
    // Not kept: the next call makes a new one.
  }
}

void BlockSeparation::Convert(const Rgb* in, std::size_t count, uint8_t* cmyk, Scratch& scratch) const {
  if (scratch.cache.empty() || scratch.generation == 0 || scratch.generation > kGenerations) {
    scratch.cache.assign(scratch.cache.empty() ? kFirstSlots : scratch.cache.size(), 0);
    scratch.generation = 1;
  }
  if (scratch.cacheMisses >= scratch.cache.size() / 2 && scratch.cache.size() < kMostSlots) {
    Grow(scratch.cache, scratch.spare, scratch.generation);
    scratch.cacheMisses = 0;
  }
  const uint32_t mark = scratch.generation << 25;
  uint64_t* cache = scratch.cache.data();
  const int shift = SlotShift(scratch.cache.size());
  scratch.missing.clear();
  scratch.missingRgb.clear();
  // Colours not in the cache are gathered into one run (neighbours that
  // repeat one stay neighbours there, for the kernels' run short-cut).
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t key = ColourKey(in[i]);
    const uint64_t entry = cache[Slot(key, shift)];
    if (uint32_t(entry >> 32) == (mark | key)) {
      const uint32_t inks = uint32_t(entry);
      std::memcpy(cmyk + 4 * i, &inks, 4);
    } else {
      scratch.missing.push_back(uint32_t(i));
      scratch.missingRgb.push_back(in[i]);
    }
  }
  const std::size_t misses = scratch.missing.size();
  if (misses == 0) return;
  scratch.cacheMisses += misses;
  if (scratch.missingInks.size() < 4 * misses) scratch.missingInks.resize(4 * misses);
  ConvertRun(scratch.missingRgb.data(), misses, scratch.missingInks.data(), scratch);
  for (std::size_t k = 0; k < misses; ++k) {
    uint32_t inks;
    std::memcpy(&inks, &scratch.missingInks[4 * k], 4);
    const uint32_t key = ColourKey(scratch.missingRgb[k]);
    cache[Slot(key, shift)] = uint64_t(mark | key) << 32 | inks;
    std::memcpy(cmyk + 4 * size_t(scratch.missing[k]), &inks, 4);
  }
}

void BlockSeparation::ConvertRun(const Rgb* in, std::size_t count, uint8_t* cmyk, Scratch& scratch) const {
  if (scratch.narrow.size() < 4 * count) scratch.narrow.resize(4 * count);
  if (scratch.wide.size() < 8 * count) scratch.wide.resize(8 * count);
  uint8_t* pixels = scratch.narrow.data();
  for (std::size_t i = 0; i < count; ++i) {
    pixels[4 * i + 0] = m_tone[in[i].r];
    pixels[4 * i + 1] = m_tone[in[i].g];
    pixels[4 * i + 2] = m_tone[in[i].b];
    pixels[4 * i + 3] = 0;
  }
  RunStages(count, cmyk, scratch);
  Separate(cmyk, in, count);
}

void BlockSeparation::RunStages(std::size_t count, uint8_t* cmyk, Scratch& scratch) const {
  // Each stage over the whole run: a first stage of several writes 16-bit
  // pixels, middle ones work on them in place, the last writes the caller's
  // buffer.
  void* buffer = scratch.narrow.data();
  for (uint32_t s = 0; s < m_view.stageCount; ++s) {
    const bool last = s + 1 == m_view.stageCount;
    void* target = last ? static_cast<void*>(cmyk)
                        : (m_view.stages[s].bytesPerEntry == 2 ? static_cast<void*>(scratch.wide.data()) : buffer);
    m_kernels[s](m_view.stages[s], buffer, target, count);
    buffer = target;
  }
}

void BlockSeparation::Separate(uint8_t* pixels, const Rgb* in, std::size_t count) const {
  const bool keepBlack = m_threeOutputs && (m_flags & (kKeepBlack | kBlackAsK)) != 0;
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + 4 * i;
    int c = p[0], m = p[1], y = p[2], k = p[3];
    if (m_greyOutput) {
      // K alone, the grey converter's level: brushes and bands print alike.
      p[0] = p[1] = p[2] = 0;
      p[3] = GreyInk(in[i]);
      continue;
    }
    if (m_threeOutputs) {
      if (m_rgbOutput) c = 255 - c, m = 255 - m, y = 255 - y;
      k = m_black[std::min({c, m, y})];
      c -= k, m -= k, y -= k;
      if (keepBlack && in[i].r == 0 && in[i].g == 0 && in[i].b == 0) c = m = y = 0, k = 255;
    }
    const int limit = m_limit[k];
    const int colour = c + m + y;
    if (colour + k > limit) {
      const int room = limit > k ? limit - k : 0;
      c = c * room / colour;
      m = m * room / colour;
      y = y * room / colour;
    }
    p[0] = m_colorant[0][c];
    p[1] = m_colorant[1][m];
    p[2] = m_colorant[2][y];
    p[3] = m_colorant[3][k];
  }
}

}  // namespace ktrv::colour
