// libFuzzer target: a memory image read as a profile's tag directory and
// tags (curves, 8/16-bit LUT tables, 'mAB '/'mBA ' CLUTs and curve sets),
// each read tag evaluated, copied and written back; then loaded as a whole
// profile (ICC_Profile, with its size and by its header's size field),
// converted both ways under every intent and written into a tag table. Any
// read past the image is an AddressSanitizer report.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "ColorConversion.h"
#include "CurveTag.h"
#include "IccSignature.h"
#include "IdentifyTag.h"
#include "LookupTable.h"
#include "Profile.h"
#include "ProfileSource.h"

namespace {

void Exercise(ICC_supCurve& curve) {
  float values[8] = {-0.5f, 0.0f, 0.1f, 0.5f, 0.9f, 1.0f, 1.5f, NAN};
  curve.Evaluate(values, 8, 1);
  curve.EvaluateInverse(values, 8, 1);
  ICC_supCurve copy;
  curve.CopyTo(copy);
  if (ICC_ttpCurve* c = copy.GetCurve()) {
    uint32_t size = 0;
    CMS_ProfileMemoryManager::Free(c->Serialize(&size));
  }
}

void Exercise(ICC_subLookupTable& clut) {
  float pixels[16] = {0.0f, 1.0f, 255.0f, 65535.0f, 1e9f, -1.0f, NAN, 30000.0f,
                      12.5f, 400.0f, 65534.5f, 7.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  clut.Evaluate(kIccSigRGB, pixels, 4);
  clut.Evaluate(kIccSigLab, pixels, 4);
  ICC_subLookupTable copy;
  if (clut.CopyTo(copy) == 0) copy.Evaluate(kIccSigCMYK, pixels, 4);
}

// The curves of one 'mAB '/'mBA ' set: consecutive tags, 4-byte aligned.
void ReadCurveSet(const ICC_SourceSpan& tag, uint32_t offset, int count) {
  uint64_t at = offset;
  for (int i = 0; i < count && offset != 0; ++i) {
    ICC_supCurve curve;
    const uint32_t consumed = curve.Read(tag.From(at));
    if (consumed == 0) return;
    Exercise(curve);
    at += (uint64_t(consumed) + 3) & ~uint64_t(3);
  }
}

void ReadTag(const ICC_SourceSpan& tag) {
  const uint32_t type = PeekBigEndian32(tag);
  if (type == kIccSigCurve || type == kIccSigParaCurve) {
    ICC_supCurve curve;
    if (curve.Read(tag) != 0) Exercise(curve);
    return;
  }
  uint8_t counts[3];
  if (!tag.Read(8, counts, 3)) return;
  if (type == IccSignature("mAB ") || type == IccSignature("mBA ")) {
    uint32_t offsets[5] = {};  // B, matrix, M, CLUT, A
    for (int i = 0; i < 5; ++i) tag.ReadU32(12 + 4 * uint64_t(i), &offsets[i]);
    ReadCurveSet(tag, offsets[0], counts[1]);
    ReadCurveSet(tag, offsets[2], counts[1]);
    ReadCurveSet(tag, offsets[4], counts[0]);
    float matrix;
    for (int i = 0; i < 12 && offsets[1] != 0; ++i) ReadS15Fixed16FromFile(tag, offsets[1] + 4 * uint64_t(i), &matrix);
    ICC_subLookupTable clut;
    if (offsets[3] != 0 && clut.ReadVariableGrid(tag.From(offsets[3]), counts[0], counts[1]) != 0) Exercise(clut);
    return;
  }
  const int precision = type == IccSignature("mft2") ? 2 : type == IccSignature("mft1") ? 1 : 0;
  if (precision == 0) return;
  uint16_t n = 256, q = 256;
  if (precision == 2 && (!tag.ReadU16(48, &n) || !tag.ReadU16(50, &q))) return;
  const uint64_t at = precision == 2 ? 52 : 48;
  ICC_subOneDimTable in, out;
  ICC_subLookupTable clut;
  const uint32_t a = in.Read(tag.From(at), n, precision, counts[0]);
  const uint32_t b = a ? clut.ReadUniformGrid(tag.From(at + a), counts[0], counts[1], counts[2], precision) : 0;
  if (b == 0 || out.Read(tag.From(at + a + b), q, precision, counts[1]) == 0) return;
  float pixels[8] = {0.0f, 100.0f, 65535.0f, 3.0f, -1.0f, NAN, 70000.0f, 255.0f};
  in.Evaluate(pixels, 2);
  Exercise(clut);
  out.Evaluate(pixels, 2);
  ICC_subOneDimTable copy;
  in.CopyTo(copy);
}

void ReadProfile(const ICC_ProfileSource& source) {
  ICC_IdentifyTag directory;
  if (directory.Read(source) != 0) return;
  uint32_t header[3] = {};
  const ICC_SourceSpan whole = source.Whole();
  whole.ReadU32(12, &header[0]);
  whole.ReadU32(16, &header[1]);
  whole.ReadU32(20, &header[2]);
  directory.IdentifyProfileKind(header[0], header[2], header[1]);
  for (int slot = 0; slot < directory.GetWantedCount(); ++slot) directory.GetWantedTagDataPointer(slot, source);
  for (uint32_t i = 0; i < directory.GetTagCount(); ++i) {
    directory.HasOwnData(int32_t(i), 0);
    ReadTag(directory.GetTagDataPointer(int32_t(i), source));
  }
}

// Device values and PCS values, some outside their ranges, through every
// conversion and query the loaded kind offers.
void ExerciseProfile(ICC_Profile& profile) {
  static const float kPixels[4][4] = {
      {0.0f, 0.5f, 1.0f, 0.25f}, {1.5f, -0.5f, NAN, 2.0f}, {50.0f, -20.0f, 90.0f, 0.0f}, {0.9642f, 1.0f, 0.8249f, 0.0f}};
  for (int intent = 0; intent <= 4; ++intent) {
    profile.SetRenderingIntent(intent);
    for (uint32_t pcs : {kIccSigXYZ, kIccSigLab}) {
      float pixels[4][4];
      std::memcpy(pixels, kPixels, sizeof pixels);
      profile.ConvertToPCS(profile.GetColorSpace(), &pixels[0][0], 4, pcs);
      std::memcpy(pixels, kPixels, sizeof pixels);
      profile.ConvertFromPCS(pcs, &pixels[0][0], 4, profile.GetColorSpace());
    }
  }
  ICC_prfBase* handler = profile.GetActiveHandler();
  if (handler == nullptr) return;
  TagTableBuilder builder;
  handler->Write(builder);
  float* grid = nullptr;
  int count = 0;
  if (handler->SamplePcsGrid(1, 0, profile.GetColorSpace(), profile.GetPCS(), &grid, &count) == 0)
    CMS_ProfileMemoryManager::Free(grid);
  float gamut[8] = {0.5f, 0.5f, 0.5f, 0.0f, 2.0f, -1.0f, NAN, 0.0f};
  handler->CheckGamut(gamut, 2);
  uint16_t table[256] = {0, 1000, 65535};
  int32_t matrix[9];
  handler->ExportTrc(0, table, matrix);
  profile.GetLutGridPoints();
  profile.GetLutPrecision();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ICC_Profile* profile = new (std::nothrow) ICC_Profile();
  if (profile != nullptr) {
    if (profile->LoadFromMemory(data, size) == 0) ExerciseProfile(*profile);
    // A pointer-only caller: the header's size, when the image really is that long.
    if (size >= 40 && ReadBigEndian32(data) <= size && profile->Load(data, -1) == 0) ExerciseProfile(*profile);
    delete profile;
  }
  ReadProfile(ICC_ProfileSource::FromMemory(data, size));
  // Pointer-only callers: the header's size, when the image really is that long.
  if (size >= 40 && ReadBigEndian32(data) <= size) {
    const ICC_ProfileSource announced = ICC_ProfileSource::FromHeaderImage(data);
    if (announced.IsValid()) ReadProfile(announced);
  }
  return 0;
}
