/*
 * Builds the stages of a transform block from a chain of ICC profiles and fills each stage's
 * corner cache. SizeTransformStages works out each stage's table bytes from the chain.
 * FillTransformStages then samples each profile over a grid under the caller's intent and encodes
 * the results into that stage's table. The first stage goes from the source space to the
 * connection space, middle stages go Lab to Lab through their profile, and the last goes Lab to
 * the destination's channels. FillCornerCaches needs the finished tables, since it runs white and
 * black through them. Every helper returns 0 on success and 1 after signalling an engine error.
 */
#include "TransformStages.h"

#include <cmath>
#include <cstring>

#include "ColourMaths.h"
#include "EngineErrors.h"
#include "Profile.h"
#include "TransformBlock.h"
#include "TransformStageEvaluation.h"

namespace ktrv::colourengine {

namespace {

constexpr uint32_t kXyzSignature = 0x58595A20;  // 'XYZ '
constexpr uint32_t kLabSignature = 0x4C616220;  // 'Lab '

// Returning 1 lets a caller signal the error and fail in one statement.
int Refuse(EngineError error, const char* detail) {
  SignalEngineError(error, detail);
  return 1;
}

// A sample buffer of the ICC library, freed on every path.
class SampleBuffer {
 public:
  explicit SampleBuffer(float* pixels) : m_pixels(pixels) {}
  ~SampleBuffer() { CMS_HeapFree(m_pixels); }
  // Copying is deleted so exactly one destructor frees the buffer.
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;
  float* Get() const { return m_pixels; }

 private:
  float* m_pixels;
};

// Sets a profile's rendering intent while it lives.
class IntentScope {
 public:
  // SetRenderingIntent's return value is kept and restored by the destructor, so a stage that
  // fails part way still leaves the profile's intent as it found it.
  IntentScope(ICC_Profile& profile, int32_t intent) : m_profile(profile), m_previous(profile.SetRenderingIntent(intent)) {}
  ~IntentScope() { m_profile.SetRenderingIntent(m_previous); }
  IntentScope(const IntentScope&) = delete;
  IntentScope& operator=(const IntentScope&) = delete;

 private:
  ICC_Profile& m_profile;
  int32_t m_previous;
};

// The grid of a last stage: 17 when the profile answers a test conversion of
// one black connection-space pixel with status 6 and has a 17-point table,
// else 33.
int LastStageGrid(ICC_Profile& profile) {
  // The pixel is converted in place, but only the status is used; the converted values are thrown
  // away.
  float pixel[4] = {0, 0, 0, 0};
  const int status = profile.ConvertFromPCS(profile.GetPCS(), pixel, 1, profile.GetColorSpace());
  return status == kStatusOwnGrid && profile.GetLutGridPoints() == kStageGridPoints ? kStageGridPoints
                                                                                     : kWideStageGridPoints;
}

// Keeps values in 0..1 so the 8- and 16-bit codes below cannot wrap: 1.2 becomes 1 and encodes as
// 255 or 65535.
float Clamp01(float v) {
  if (!(v > 0.0f)) return 0.0f;  // also NaN
  return v > 1.0f ? 1.0f : v;
}

// Writes the stage's fields and its table from `count` sampled nodes.
void EncodeStage(void* block, uint32_t index, int grid, int bytesPerEntry, const float* values, int count,
                 uint32_t inputSpace, uint32_t outputSpace, int inputs, int outputs) {
  // Each field is written through StoreBlockU32 at its byte offset because the block may lie at
  // any alignment.
  StoreBlockU32(block, StageFieldOffset(index, offsetof(TransformStage, inputChannels)), uint32_t(inputs));
  StoreBlockU32(block, StageFieldOffset(index, offsetof(TransformStage, outputChannels)), uint32_t(outputs));
  StoreBlockU32(block, StageFieldOffset(index, offsetof(TransformStage, gridPoints)), uint32_t(grid));
  StoreBlockU32(block, StageFieldOffset(index, offsetof(TransformStage, inputSpace)), inputSpace);
  StoreBlockU32(block, StageFieldOffset(index, offsetof(TransformStage, outputSpace)), outputSpace);
  StoreBlockU32(block, StageFieldOffset(index, offsetof(TransformStage, bytesPerEntry)), uint32_t(bytesPerEntry));
  // Every node holds four entries whatever the output count: 17^3 = 4913 nodes at 2 bytes per
  // entry give 4913 x 4 x 2 = 39304 bytes.
  StoreBlockU32(block, StageFieldOffset(index, offsetof(TransformStage, lutBytes)),
                uint32_t(bytesPerEntry * count * 4));
  int32_t offsets[15];
  ComputeVertexOffsets(inputs, grid, offsets);
  for (int k = 0; k < 15; ++k) {
    StoreBlockU32(block, StageFieldOffset(index, offsetof(TransformStage, vertexOffset) + 4u * unsigned(k)),
                  uint32_t(offsets[k]));
  }
  // The table pointer is read from the stage record, so the stage's lut field must already point
  // into this block before a stage is encoded.
  uint8_t* table = reinterpret_cast<uint8_t*>(
      uintptr_t(LoadBlockU64(block, StageFieldOffset(index, offsetof(TransformStage, lut)))));
  // Lab outputs go through the Lab encoders rather than the plain 0..1 scaling used for other
  // spaces.
  if (outputSpace == kLabSignature) {
    if (bytesPerEntry == 1) {
      EncodeLab8Pixels(values, table, count);
    } else {
      // The table may lie at any address in a copy; the engine's own block
      // is aligned, but write through memcpy all the same.
      for (int i = 0; i < count; ++i) {
        uint16_t node[4];
        EncodeLab16Pixels(values + 4 * i, node, 1);
        // Each 16-bit node takes 8 bytes: four 2-byte entries.
        std::memcpy(table + 8 * size_t(i), node, sizeof node);
      }
    }
    return;
  }
  // All four floats of each node are encoded, so a three-output stage carries one spare entry per
  // node.
  for (int i = 0; i < 4 * count; ++i) {
    const float v = Clamp01(values[i]);
    if (bytesPerEntry == 1) {
      // For example, 0.5 gives 0.5 x 255 + 0.5 = 128 here, and 0.5 x 65535 + 0.5 = 32768 in 16
      // bits.
      table[i] = uint8_t(v * 255.0f + 0.5f);
    } else {
      const uint16_t code = uint16_t(v * 65535.0f + 0.5f);
      std::memcpy(table + 2 * size_t(i), &code, 2);
    }
  }
}

// Encodes a stage whose nodes hold the profile's connection-space values:
// XYZ becomes CIELAB against the header's illuminant (unless the profile
// gave status 6) and the stage's output is then 'Lab '.
void EncodeConnectionStage(ICC_Profile& profile, int status, void* block, uint32_t index, int grid, int bytesPerEntry,
                           float* samples, int count, uint32_t inputSpace, int inputs) {
  const uint32_t pcs = profile.GetPCS();
  if (pcs == kXyzSignature && status != kStatusOwnGrid) {
    float white[3];
    profile.GetHeaderIlluminant(white);
    // Each node's first three floats are converted in place; the fourth float of the four-float
    // stride is left untouched.
    for (int i = 0; i < count; ++i) XyzToLab(samples + 4 * i, white, samples + 4 * i);
  }
  const bool xyz = pcs == kXyzSignature;
  // The output count is 3 when XYZ was relabelled Lab, and otherwise the channel count of the
  // connection space itself.
  EncodeStage(block, index, grid, bytesPerEntry, samples, count, inputSpace, xyz ? kLabSignature : pcs, inputs,
              xyz ? 3 : GetColorSpaceChannels(pcs));
}

int FillFirstStage(ICC_Profile& profile, int grid, int bytesPerEntry, void* block) {
  const uint32_t space = profile.GetColorSpace();
  const uint32_t pcs = profile.GetPCS();
  const int channels = GetColorSpaceChannels(space);
  // The check comes before sampling because the sample grid and the vertex offsets handle only
  // three or four axes.
  if (channels != 3 && channels != 4) return Refuse(EngineError::kProfileInvalid, "first stage: input channels");
  int count = 0;
  // The grid has grid^channels nodes: 17^4 = 83521 for a four-channel source, 4913 for RGB.
  SampleBuffer samples(MakeUnitSampleGrid(channels, grid, &count));
  if (samples.Get() == nullptr) return Refuse(EngineError::kOutOfMemory, "stage samples");
  // Converts the samples in place from the source space to the profile's connection space.
  const int status = profile.ConvertToPCS(space, samples.Get(), count, pcs);
  if (StatusFailed(status)) return Refuse(EngineError::kProfileInvalid, "first stage: conversion");
  EncodeConnectionStage(profile, status, block, 0, grid, bytesPerEntry, samples.Get(), count, space, channels);
  return 0;
}

int FillMiddleStage(ICC_Profile& profile, uint32_t index, void* block) {
  const uint32_t space = profile.GetColorSpace();
  const uint32_t pcs = profile.GetPCS();
  int count = 0;
  // Middle stages are always 17 points per axis, 16-bit, with three Lab inputs.
  SampleBuffer samples(MakeCode16SampleGrid(3, kStageGridPoints, &count));
  if (samples.Get() == nullptr) return Refuse(EngineError::kOutOfMemory, "stage samples");
  // The samples make a round trip through the profile: Lab to its colour space, then back to its
  // connection space.
  ScaleLab16RangeToLab(samples.Get(), count);
  if (StatusFailed(profile.ConvertFromPCS(kLabSignature, samples.Get(), count, space))) {
    return Refuse(EngineError::kProfileInvalid, "middle stage: conversion from the connection space");
  }
  const int status = profile.ConvertToPCS(space, samples.Get(), count, pcs);
  if (StatusFailed(status)) return Refuse(EngineError::kProfileInvalid, "middle stage: conversion to the connection space");
  EncodeConnectionStage(profile, status, block, index, kStageGridPoints, 2, samples.Get(), count, kLabSignature, 3);
  return 0;
}

// The last stage is 8-bit with a grid from LastStageGrid, and only converts from Lab into the
// destination space.
int FillLastStage(ICC_Profile& profile, uint32_t index, int grid, void* block) {
  const uint32_t space = profile.GetColorSpace();
  const int outputs = GetColorSpaceChannels(space);
  int count = 0;
  SampleBuffer samples(MakeCode16SampleGrid(3, grid, &count));
  if (samples.Get() == nullptr) return Refuse(EngineError::kOutOfMemory, "stage samples");
  ScaleLab16RangeToLab(samples.Get(), count);
  if (StatusFailed(profile.ConvertFromPCS(kLabSignature, samples.Get(), count, space))) {
    return Refuse(EngineError::kProfileInvalid, "last stage: conversion from the connection space");
  }
  EncodeStage(block, index, grid, 1, samples.Get(), count, kLabSignature, space, 3, outputs);
  return 0;
}

// Output channels the stage tables can carry: 3 or 4.
bool UsableChannels(int channels) { return channels == 3 || channels == 4; }

}  // namespace

int SizeTransformStages(ICC_Profile* const* chain, int count, uint32_t* lutBytes) {
  if (chain == nullptr || count <= 0 || count > kMaxChainProfiles) {
    return Refuse(EngineError::kInvalidArgument, "profile chain");
  }
  for (int i = 0; i < count; ++i) {
    if (chain[i] == nullptr) return Refuse(EngineError::kInvalidArgument, "profile chain");
  }
  // The number of nodes is grid^channels: nodes(17, 3) = 4913.
  const auto nodes = [](int grid, int channels) {
    uint32_t n = 1;
    for (int i = 0; i < channels; ++i) n *= uint32_t(grid);
    return n;
  };
  // A lone profile makes one stage with one byte per entry: 4913 x 4 = 19652 bytes for RGB.
  if (count == 1) {
    const int c = GetColorSpaceChannels(chain[0]->GetColorSpace());
    if (!UsableChannels(c)) return Refuse(EngineError::kProfileInvalid, "profile colour space channels");
    lutBytes[0] = nodes(kStageGridPoints, c) * 4;
    return 0;
  }
  const int first = GetColorSpaceChannels(chain[0]->GetColorSpace());
  if (!UsableChannels(first)) return Refuse(EngineError::kProfileInvalid, "first profile colour space channels");
  // The first stage of a chain is sized at two bytes per entry, matching FillTransformStages,
  // which passes 2 whenever count is above 1.
  lutBytes[0] = nodes(kStageGridPoints, first) * 4 * 2;
  for (int i = 1; i < count - 1; ++i) {
    // Middle tables are sized by the connection space's channel count; a count of 0 is refused.
    const int p = GetColorSpaceChannels(chain[i]->GetPCS());
    if (p == 0) return Refuse(EngineError::kProfileInvalid, "profile connection space channels");
    lutBytes[i] = nodes(kStageGridPoints, p) * 4 * 2;
  }
  ICC_Profile& last = *chain[count - 1];
  const int p = GetColorSpaceChannels(last.GetPCS());
  // The stage tables hold three or four outputs per node; a destination of
  // another channel count cannot be carried.
  if (p == 0 || !UsableChannels(GetColorSpaceChannels(last.GetColorSpace()))) {
    return Refuse(EngineError::kProfileInvalid, "last profile channels");
  }
  // The table is sized from LastStageGrid's answer here and filled from its answer in
  // FillLastStage, so the two must agree. A 33-point grid with three channels gives 35937 x 4 =
  // 143748 bytes.
  lutBytes[count - 1] = nodes(LastStageGrid(last), p) * 4;
  return 0;
}

// The chain is not checked again here; chain and intents must hold count entries, as
// SizeTransformStages checks for the chain. It stops at the first failing stage, leaving earlier
// stages written.
int FillTransformStages(ICC_Profile* const* chain, int count, const int32_t* intents, void* block) {
  for (int i = 0; i < count; ++i) {
    ICC_Profile& profile = *chain[i];
    // The intent holds only while this stage is sampled, and for the last stage also during
    // LastStageGrid's test conversion.
    IntentScope intent(profile, intents[i]);
    int result;
    if (i == 0) {
      result = FillFirstStage(profile, kStageGridPoints, count == 1 ? 1 : 2, block);
    } else if (i < count - 1) {
      result = FillMiddleStage(profile, uint32_t(i), block);
    } else {
      result = FillLastStage(profile, uint32_t(i), LastStageGrid(profile), block);
    }
    if (result != 0) return 1;
  }
  return 0;
}

int FillCornerCaches(void* block) {
  transform::TransformView view;
  if (!transform::MakeTransformView(block, LoadBlockU32(block, 0), &view)) {
    return Refuse(EngineError::kBadTransformBlock, "corner caches");
  }
  // White, then black, through the stages in turn; each stage's cache holds
  // (input, output) of white once and of black four times.
  uint8_t in[2][8] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
  int inputBits = 8;
  for (uint32_t i = 0; i < view.stageCount; ++i) {
    const transform::StageView& s = view.stages[i];
    // A stage without a table passes the values and their bit depth on to the next stage
    // unchanged.
    if (s.lut == nullptr) {
      if (s.cornerCacheBytes != 0) return Refuse(EngineError::kBadTransformBlock, "corner cache without a table");
      continue;
    }
    // The kernel is chosen from the stage's widths and the bit depth of the incoming values.
    const transform::StageRunKernel kernel = transform::SelectStageKernel(s, inputBits);
    if (kernel == nullptr) return Refuse(EngineError::kBadTransformBlock, "corner caches: stage widths");
    uint8_t out[2][8] = {};
    kernel(s, in[0], out[0], 1);
    kernel(s, in[1], out[1], 1);
    const size_t inBytes = inputBits == 8 ? 4 : 8;
    const size_t outBytes = s.bytesPerEntry == 1 ? 4 : 8;
    if (s.cornerCacheBytes != 0) {
      // Five entries of input and output: a first stage of a chain gives 5 x (4 + 8) = 60, a last
      // stage 5 x (8 + 4) = 60, a middle one 5 x (8 + 8) = 80, and a lone stage 5 x (4 + 4) = 40.
      if (s.cornerCacheBytes != 5 * (inBytes + outBytes)) {
        return Refuse(EngineError::kBadTransformBlock, "corner cache size");
      }
      uint8_t* at = s.cornerCache;
      for (int entry = 0; entry < 5; ++entry) {
        // Entry 0 holds white and entries 1 to 4 hold black.
        const int which = entry == 0 ? 0 : 1;
        std::memcpy(at, in[which], inBytes);
        std::memcpy(at + inBytes, out[which], outBytes);
        at += inBytes + outBytes;
      }
    }
    // This stage's outputs become the next stage's inputs, read at this stage's entry width.
    std::memcpy(in, out, sizeof in);
    inputBits = s.bytesPerEntry == 1 ? 8 : 16;
  }
  return 0;
}

}  // namespace ktrv::colourengine
