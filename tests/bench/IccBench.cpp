// Lookup-table evaluation (the hot loop of transform building) against
// LittleCMS on the same 'mft2' tags, and the inverse curve search against
// the plain scan. Run: bin/bench_icc
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "ColorConversion.h"
#include "CurveTag.h"
#include "FixtureGenerator.h"
#include "IccSignature.h"
#include "LookupTable.h"
#include "Profile.h"
#include "ProfileSource.h"

namespace {

// An 'mft2' A2B0 tag read by both libraries.
struct Table {
  // Parses the tag by hand, as the engine's own classes need it, and also opens it with LittleCMS,
  // so both libraries run the same bytes. The 'mft2' layout keeps the input and output curve entry
  // counts at offsets 48 and 50 and starts the tables at 52; each Read's return value is used as
  // that part's byte length, giving the next part's offset.
  Table(int inputs, int outputs, int grid) : bytes(iccfixtures::MakeClutProfile(inputs, outputs, grid)) {
    source = ICC_ProfileSource::FromMemory(bytes.data(), bytes.size());
    uint32_t offset = 0, size = 0;
    iccfixtures::FindTag(bytes, IccSignature("A2B0"), &offset, &size);
    const ICC_SourceSpan tag(&source, offset, size);
    uint16_t n = 0, q = 0;
    tag.ReadU16(48, &n);
    tag.ReadU16(50, &q);
    const uint32_t a = input.Read(tag.From(52), n, 2, inputs);
    const uint32_t b = clut.ReadUniformGrid(tag.From(52 + a), inputs, outputs, grid, 2);
    output.Read(tag.From(52 + a + b), q, 2, outputs);
    lcms = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    lut = static_cast<cmsPipeline*>(cmsReadTag(lcms, cmsSigAToB0Tag));
    // One pixel per grid-sized sample: 33^3 = 35,937 pixels for three inputs, 17^4 = 83,521 for
    // four. Every pixel takes 4 floats whatever the channel count, and channels past `inputs` stay
    // 0, so output of up to four channels fits in place.
    const int count = inputs == 3 ? 33 * 33 * 33 : 17 * 17 * 17 * 17;
    // A xorshift generator with a fixed seed, so every run gets the same pixels; the top 24 bits
    // over 2^24 give values in [0, 1).
    uint64_t state = 88172645463325252ull;
    for (int i = 0; i < count * 4; ++i) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      unit.push_back((i % 4) < inputs ? float(state >> 40) / float(1 << 24) : 0.0f);
    }
    // The same pixels scaled to 0..65535, the code range the engine's curves and CLUT take
    // (Pipeline scales the same way before evaluating).
    codes = unit;
    for (float& v : codes) v *= 65535.0f;
  }
  // Only the profile is closed: the pipeline from cmsReadTag belongs to it.
  ~Table() { cmsCloseProfile(lcms); }
  int Count() const { return int(unit.size() / 4); }

  std::vector<uint8_t> bytes;
  ICC_ProfileSource source;
  ICC_subOneDimTable input, output;
  ICC_subLookupTable clut;
  cmsHPROFILE lcms;
  cmsPipeline* lut;
  std::vector<float> unit, codes;
};

// Built on first use, so only the benchmarks that run pay for making the table: 3 inputs to 4
// outputs on a 33-point grid.
Table& Rgb33() {
  static Table table(3, 4, 33);
  return table;
}
// 4 inputs to 3 outputs on a 17-point grid.
Table& Cmyk17() {
  static Table table(4, 3, 17);
  return table;
}

// Evaluate works in place, so each iteration first restores the input codes; that copy is timed
// along with the CLUT.
void ClutOnly(benchmark::State& state, Table& t, uint32_t space) {
  std::vector<float> pixels(t.codes.size());
  for (auto _ : state) {
    std::memcpy(pixels.data(), t.codes.data(), pixels.size() * sizeof(float));
    t.clut.Evaluate(space, pixels.data(), t.Count());
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * t.Count());
}

// The same loop as ClutOnly over EvaluateReference, so the two times differ only by the evaluation
// routine.
void Reference(benchmark::State& state, Table& t, uint32_t space) {
  std::vector<float> pixels(t.codes.size());
  for (auto _ : state) {
    std::memcpy(pixels.data(), t.codes.data(), pixels.size() * sizeof(float));
    t.clut.EvaluateReference(space, pixels.data(), t.Count());
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * t.Count());
}

// The whole tag as the LUT types run it: curves, CLUT, curves.
void Pipeline(benchmark::State& state, Table& t, uint32_t space) {
  // Starts from unit values and scales inside the loop, so the conversion to and from codes is
  // timed, as LittleCMS takes and gives 0..1 floats.
  std::vector<float> pixels(t.unit.size());
  const int count = t.Count();
  for (auto _ : state) {
    std::memcpy(pixels.data(), t.unit.data(), pixels.size() * sizeof(float));
    for (float& v : pixels) v *= 65535.0f;
    t.input.Evaluate(pixels.data(), count);
    t.clut.Evaluate(space, pixels.data(), count);
    t.output.Evaluate(pixels.data(), count);
    for (float& v : pixels) v /= 65535.0f;
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void LittleCms(benchmark::State& state, Table& t) {
  std::vector<float> out(t.unit.size());
  const int count = t.Count();
  for (auto _ : state) {
    // One call per pixel; LittleCMS reads as many channels from each 4-float slot as the pipeline
    // has inputs.
    for (int p = 0; p < count; ++p) cmsPipelineEvalFloat(&t.unit[size_t(4 * p)], &out[size_t(4 * p)], t.lut);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_Rgb33To4_ClutOnly(benchmark::State& s) { ClutOnly(s, Rgb33(), kIccSigRGB); }
void BM_Rgb33To4_ClutReference(benchmark::State& s) { Reference(s, Rgb33(), kIccSigRGB); }
void BM_Rgb33To4_Pipeline(benchmark::State& s) { Pipeline(s, Rgb33(), kIccSigRGB); }
void BM_Rgb33To4_LittleCms(benchmark::State& s) { LittleCms(s, Rgb33()); }
// Reuses the RGB table, with only the colour space argument changed.
void BM_Lab33To4_ClutOnlyNLinear(benchmark::State& s) { ClutOnly(s, Rgb33(), kIccSigLab); }
void BM_Cmyk17To3_ClutOnly(benchmark::State& s) { ClutOnly(s, Cmyk17(), kIccSigCMYK); }
void BM_Cmyk17To3_ClutReference(benchmark::State& s) { Reference(s, Cmyk17(), kIccSigCMYK); }
void BM_Cmyk17To3_Pipeline(benchmark::State& s) { Pipeline(s, Cmyk17(), kIccSigCMYK); }
void BM_Cmyk17To3_LittleCms(benchmark::State& s) { LittleCms(s, Cmyk17()); }

BENCHMARK(BM_Rgb33To4_ClutOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rgb33To4_ClutReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rgb33To4_Pipeline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rgb33To4_LittleCms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lab33To4_ClutOnlyNLinear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cmyk17To3_ClutOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cmyk17To3_ClutReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cmyk17To3_Pipeline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cmyk17To3_LittleCms)->Unit(benchmark::kMicrosecond);

// Inverse curves: a display profile sampled backwards (33^3 nodes).
struct Curve {
  // Builds a 'curv' tag: signature, four zero bytes, entry count at 8, 16-bit entries from 12. The
  // entries follow the sRGB decoding curve: i = 0 gives 0, the last entry gives x = 1 and so
  // 65535.
  explicit Curve(int entries) {
    std::vector<uint8_t> tag(12 + 2 * size_t(entries));
    std::memcpy(tag.data(), "curv", 4);
    WriteBigEndian32(uint32_t(entries), &tag[8]);
    for (int i = 0; i < entries; ++i) {
      const double x = double(i) / (entries - 1);
      const double y = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
      WriteBigEndian16(uint16_t(std::lround(y * 65535.0)), &tag[12 + 2 * size_t(i)]);
    }
    // `source` reads from `bytes`, so the copy is kept as a member for the curve's lifetime.
    bytes = tag;
    source = ICC_ProfileSource::FromMemory(bytes.data(), bytes.size());
    curve.Read(source.Whole());
    // 35,937 values cycling through 4,099 even steps from 0 to 1 inclusive.
    for (int i = 0; i < 33 * 33 * 33; ++i) values.push_back(float(i % 4099) / 4098.0f);
  }
  std::vector<uint8_t> bytes;
  ICC_ProfileSource source;
  ICC_ttpCurve curve;
  std::vector<float> values;
};

void Inverse(benchmark::State& state, bool search) {
  // Both curves are built once; a range of 1024 picks the short one and any other value the
  // 4,096-entry one.
  static Curve c1024(1024), c4096(4096);
  Curve& c = state.range(0) == 1024 ? c1024 : c4096;
  std::vector<float> v(c.values.size());
  for (auto _ : state) {
    std::memcpy(v.data(), c.values.data(), v.size() * sizeof(float));
    if (search) {
      c.curve.EvaluateInverse(v.data(), int(v.size()), 1);
    } else {
      c.curve.EvaluateInverseByScan(v.data(), int(v.size()), 1);
    }
    benchmark::DoNotOptimize(v.data());
  }
  // Items are the values inverted, 35,937 per iteration.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
void BM_InverseCurve_Search(benchmark::State& s) { Inverse(s, true); }
void BM_InverseCurve_Scan(benchmark::State& s) { Inverse(s, false); }
BENCHMARK(BM_InverseCurve_Search)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InverseCurve_Scan)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

// A whole printer profile sampled as the engine samples it when it builds a
// transform stage: the 4,913-node PCS grid to CMYK, against a LittleCMS
// Lab -> CMYK transform (unoptimised) over the same nodes.
struct Printer {
  // The first fixture profile. The sample grid buffer holds 4 floats per node and is copied, then
  // freed through the engine's memory manager.
  Printer() : bytes(iccfixtures::MakeFixtures()[0].bytes) {
    profile.LoadFromMemory(bytes.data(), bytes.size());
    float* grid = MakePcsSampleGrid(kIccSigLab, 2);
    nodes.assign(grid, grid + 4 * kPcsSampleGridNodes);
    CMS_ProfileMemoryManager::Free(grid);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE printer = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    // No optimisation and no cache, so each node goes through the full Lab-to-CMYK pipeline, as
    // the engine's profile conversion does.
    transform = cmsCreateTransform(lab, TYPE_Lab_FLT, printer, TYPE_CMYK_FLT, INTENT_PERCEPTUAL,
                                   cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    // The transform keeps what it needs, so the profiles can be closed here.
    cmsCloseProfile(lab);
    cmsCloseProfile(printer);
    // TYPE_Lab_FLT is packed as 3 floats, so only the first three of each 4-float node are kept.
    for (int i = 0; i < kPcsSampleGridNodes; ++i) labNodes.insert(labNodes.end(), &nodes[4 * size_t(i)], &nodes[4 * size_t(i)] + 3);
  }
  ~Printer() { cmsDeleteTransform(transform); }
  std::vector<uint8_t> bytes;
  ICC_Profile profile;
  std::vector<float> nodes, labNodes;
  cmsHTRANSFORM transform;
};

Printer& V2Printer() {
  static Printer printer;
  return printer;
}

void BM_PrinterPcsGrid_Profile(benchmark::State& state) {
  Printer& p = V2Printer();
  std::vector<float> pixels(p.nodes.size());
  for (auto _ : state) {
    std::memcpy(pixels.data(), p.nodes.data(), pixels.size() * sizeof(float));
    // Converts in place over the 4-float nodes, after the copy restores them.
    p.profile.ConvertFromPCS(kIccSigLab, pixels.data(), kPcsSampleGridNodes, kIccSigCMYK);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPcsSampleGridNodes);
}

void BM_PrinterPcsGrid_LittleCms(benchmark::State& state) {
  Printer& p = V2Printer();
  std::vector<float> out(4 * size_t(kPcsSampleGridNodes));
  for (auto _ : state) {
    // All nodes in one call, from the packed Lab nodes into 4 floats of CMYK each.
    cmsDoTransform(p.transform, p.labNodes.data(), out.data(), kPcsSampleGridNodes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPcsSampleGridNodes);
}

BENCHMARK(BM_PrinterPcsGrid_Profile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrinterPcsGrid_LittleCms)->Unit(benchmark::kMicrosecond);

}  // namespace

// The benchmark library's standard main: parses its flags and runs the selected benchmarks with
// the console reporter.
BENCHMARK_MAIN();
