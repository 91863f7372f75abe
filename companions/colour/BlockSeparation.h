// How the module separates RGB into C, M, Y and K through a colour transform
// block: the block's own stages, evaluated by the engine's stage kernel
// (TransformStageEvaluation.h), with its tone, black and ink-limit tables.
//
// Per pixel:
// 1. R, G and B through the brightness, then the contrast table.
// 2. Through the stages, one kernel per stage for a whole run.
// 3. Three outputs ('RGB ' taken as 255 - value, else C, M, Y) get black
//    from the black curve T4: K = T4[min(C, M, Y)] / 257, taken out of C, M
//    and Y; with flag 0x4 (keep black) or 0x1 (black as K) the black
//    RGB 0, 0, 0 prints K alone.
//    Four outputs are C, M, Y, K as they are.
// 4. The total C + M + Y + K is kept at or below the ink limit T5[K] by
//    scaling C, M and Y together (K stays).
// 5. Each ink through its colorant table T0-T3.
// A block whose stages give C = M = Y for every colour (built from the
// monochrome model's grey-output tables) separates into K alone, the grey
// converter's level (GreyInk): the luminance through the brightness and
// contrast tables, so a monochrome job's brushes (which hand over the
// luminance as a grey) and bands print a colour alike.
// A block without stage tables (the identity block, or bytes that are no
// sound block) gives no separation; the module then uses its fixed one.
//
// A call keeps the colours it has converted in a cache of its own (by a
// hash of R, G, B, one 8-byte slot a colour): pictures repeat their colours
// far beyond neighbouring pixels, and a colour met again is not taken
// through the stages again. The cache starts at 16,384 slots, which hold a
// drawing's or a smooth picture's colours, and doubles (up to 262,144) each
// time the colours a call lacked since it last grew fill half its slots, as
// a photo's many colours do; the module keeps the tables for later calls. The colours it does not find go through the
// kernels as one run, so what comes out is the same with or without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "SourceBitmap.h"
#include "TransformStageEvaluation.h"

namespace ktrv::colour {

class BlockSeparation {
 public:
  // Reads the block (`bytes` long) the caller keeps and promises to leave
  // unchanged: false when it has no stages a run of 8-bit RGB can go through.
  bool Attach(const void* block, uint64_t bytes);

  // Work buffers of a converter call, grown as needed, and its colour
  // cache. A converter keeps them from call to call (Forget between calls:
  // the colours belong to the call's block), so that a call neither
  // allocates nor touches fresh memory.
  struct Scratch {
    void Forget() {
      ++generation;
      cacheMisses = 0;
    }
    std::vector<uint8_t> narrow;  // 4 bytes a pixel
    std::vector<uint8_t> wide;    // 8 bytes a pixel
    // Slot: the generation (bits 57-63) and key (bit 24 set over R, G, B)
    // in the high half, C, M, Y, K bytes in the low; 0 is empty. Only
    // slots of the current generation count, so forgetting costs nothing;
    // the table is cleared when the generations run out. Its size stays.
    std::vector<uint64_t> cache, spare;  // spare: the next size's table while the cache grows
    uint32_t generation = 0;             // 0: the table is still to be cleared
    std::size_t cacheMisses = 0;         // colours converted since the cache last grew
    std::vector<uint32_t> missing;  // pixel indexes not in the cache
    std::vector<Rgb> missingRgb;
    std::vector<uint8_t> missingInks;
  };
  // `count` pixels into `cmyk` (4 bytes a pixel: C, M, Y, K).
  void Convert(const Rgb* in, std::size_t count, uint8_t* cmyk, Scratch& scratch) const;
  // The same without the cache: every pixel through the stages.
  void ConvertRun(const Rgb* in, std::size_t count, uint8_t* cmyk, Scratch& scratch) const;

  // A Scratch lent for one converter call from those the module keeps (one
  // per call running at a time), its colours forgotten; a new one when the
  // loan cannot be had.
  class ScratchLease {
   public:
    ScratchLease();
    ~ScratchLease();
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    Scratch& Get() { return *m_scratch; }

   private:
    std::unique_ptr<Scratch> m_scratch;
  };

  bool GreyOutput() const { return m_greyOutput; }
  // Black RGB 0, 0, 0 prints K alone at full (flag 0x4 or 0x1).
  bool KeepsBlack() const;
  // The K of a grey-output block: the luminance (77 R + 151 G + 28 B) / 256
  // through the brightness, then the contrast table, as ink; black RGB
  // 0, 0, 0 full under flag 0x4 or 0x1.
  uint8_t GreyInk(Rgb in) const;
  uint32_t Colorants() const { return m_colorants; }
  uint32_t Flags() const { return m_flags; }

 private:
  void RunStages(std::size_t count, uint8_t* cmyk, Scratch& scratch) const;
  void Separate(uint8_t* pixels, const Rgb* in, std::size_t count) const;

  ktrv::transform::TransformView m_view;
  ktrv::transform::StageRunKernel m_kernels[ktrv::transform::kMaxViewStages] = {};
  uint8_t m_tone[256] = {};
  bool m_toneIdentity = true;
  uint8_t m_colorant[4][256] = {};
  bool m_colorantIdentity = true;
  uint8_t m_black[256] = {};
  uint16_t m_limit[256] = {};
  uint32_t m_colorants = 0;
  uint32_t m_flags = 0;
  bool m_threeOutputs = false;
  bool m_rgbOutput = false;
  bool m_greyOutput = false;
};

}  // namespace ktrv::colour
