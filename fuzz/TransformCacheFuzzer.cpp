// libFuzzer target: transform cache file images read back as a hit for a
// request. The first byte picks the request and how the rest is used: as the
// whole file, as the block behind the request's own header, or as (offset,
// value) patches over a sound identity or two-stage block behind it. A block
// that comes through is laid out, re-based, evaluated through every stage
// and separated as the colour module would; any read past it is an
// AddressSanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BlockSeparation.h"
#include "TransformBlock.h"
#include "TransformCache.h"
#include "TransformStageEvaluation.h"
#include "platform/WinBase.h"

namespace {

using namespace ktrv::colourengine;

// A sound block of the request's kind: the identity block, or two stages
// (RGB to 16-bit codes, codes to 8-bit inks) with zero tables.
std::vector<uint8_t> SoundBlock(const CcmTransformParams& params, int32_t precompute) {
  if (params.enable == 0) {
    std::vector<uint8_t> block(TransformBlockSize(1, 0, 0));
    const uint32_t lut = 0;
    InitialiseTransformBlock(block.data(), 1, uint32_t(block.size()), &lut, nullptr);
    return block;
  }
  const uint32_t luts[2] = {17 * 17 * 17 * 8, 17 * 17 * 17 * 4};
  const uint32_t caches[2] = {precompute ? 60u : 0u, precompute ? 60u : 0u};
  std::vector<uint8_t> block(TransformBlockSize(2, luts[0] + luts[1], caches[0] + caches[1]));
  InitialiseTransformBlock(block.data(), 2, uint32_t(block.size()), luts, caches);
  const uint32_t fields[2][6] = {{2, 3, 3, 17, 0x52474220, 0x4C616220},
                                 {1, 3, params.inkSet == 3 ? 3u : 4u, 17, 0x4C616220, 0x434D594B}};
  for (uint32_t s = 0; s < 2; ++s) {
    const size_t at[6] = {offsetof(TransformStage, bytesPerEntry), offsetof(TransformStage, inputChannels),
                          offsetof(TransformStage, outputChannels), offsetof(TransformStage, gridPoints),
                          offsetof(TransformStage, inputSpace), offsetof(TransformStage, outputSpace)};
    for (int f = 0; f < 6; ++f) StoreBlockU32(block.data(), StageFieldOffset(s, at[f]), fields[s][f]);
    int32_t offsets[15];
    ComputeVertexOffsets(3, 17, offsets);
    std::memcpy(block.data() + StageFieldOffset(s, offsetof(TransformStage, vertexOffset)), offsets, sizeof offsets);
  }
  return block;
}

void Exercise(HGLOBAL handle) {
  void* block = GlobalLock(handle);
  const uint64_t size = GlobalSize(handle);
  ktrv::transform::TransformView view;
  if (block != nullptr && ktrv::transform::MakeTransformView(block, size, &view)) {
    RebaseTransformBlock(block);
    ktrv::colour::BlockSeparation separation;
    if (separation.Attach(block, size)) {
      ktrv::colour::Rgb pixels[6] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {17, 200, 93}, {17, 200, 93}, {128, 128, 128}};
      uint8_t inks[4 * 6];
      ktrv::colour::BlockSeparation::Scratch scratch;
      separation.ConvertRun(pixels, 6, inks, scratch);
    }
  }
  if (block != nullptr) GlobalUnlock(handle);
  GlobalFree(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] & 3;
  CcmTransformParams params{};
  params.enable = (data[0] & 4) != 0 ? 1 : 0;
  params.inkSet = (data[0] & 8) != 0 ? 3 : 4;
  const int32_t precompute = (data[0] & 16) != 0 ? 1 : 0;
  ToneAdjust adjust{};
  const ToneAdjust* tone = (data[0] & 32) != 0 ? &adjust : nullptr;
  ++data, --size;

  std::vector<uint8_t> image;
  CacheFileHeader header;
  MakeCacheFileHeader(params, tone, precompute, &header);
  if (mode == 0) {
    image.assign(data, data + size);
  } else {
    // The header carries the block's checksum, so that the block's own
    // checks are reached.
    if (mode == 1) {
      StampCacheChecksum(&header, data, static_cast<uint32_t>(size));
      image.assign(header.bytes, header.bytes + kCacheHeaderBytes);
      image.insert(image.end(), data, data + size);
    } else {
      // The sound blocks are made once per kind of request.
      static std::vector<uint8_t> sound[8];
      std::vector<uint8_t>& base = sound[(params.enable ? 4 : 0) | (params.inkSet == 3 ? 2 : 0) | precompute];
      if (base.empty()) base = SoundBlock(params, precompute);
      std::vector<uint8_t> block = base;
      // Patches of (u32 offset, u32 value), the offset within the block.
      for (size_t i = 0; i + 8 <= size; i += 8) {
        uint32_t offset, value;
        std::memcpy(&offset, data + i, 4);
        std::memcpy(&value, data + i + 4, 4);
        offset %= uint32_t(block.size() - 3);
        std::memcpy(block.data() + offset, &value, 4);
      }
      StampCacheChecksum(&header, block.data(), static_cast<uint32_t>(block.size()));
      image.assign(header.bytes, header.bytes + kCacheHeaderBytes);
      image.insert(image.end(), block.begin(), block.end());
    }
  }
  HGLOBAL hit = TransformFromCacheImage(image.data(), image.size(), params, tone, precompute);
  if (hit != nullptr) Exercise(hit);
  return 0;
}
