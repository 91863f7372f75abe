// ktrv-gamut: draws the source (monitor RGB) and printer gamuts of the
// colour conversion model as the gamut mapping sees them, in its working
// space (scaled IPT: L, a, b): an a-b slice at a few lightnesses and the
// chroma-lightness hue leaf at a few hues (by default the source primaries'
// and secondaries'), written as one PNG picture.
//
//   ktrv-gamut [SETTINGS] [--lightness L,...] [--hues H,...] OUT.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ColourMaths.h"
#include "CommandFailure.h"
#include "HostFile.h"
#include "ModelSettings.h"
#include "PlotCanvas.h"

namespace {

using ktrv::colourengine::CcmModel;
using ktrv::colourengine::CMS_CCM_GamutDef;
using ktrv::colourengine::CMS_CCM_HueGamut;
using ktrvccm::PlotCanvas;
using ktrvccm::Rgb;

// The source gamut is drawn in kSource and the printer gamut in kPrinter in every panel, matching
// the two coloured legend words in the title band.
constexpr Rgb kBackground = {255, 255, 255};
constexpr Rgb kInk = {30, 30, 30};
constexpr Rgb kGrid = {225, 225, 225};
constexpr Rgb kAxis = {160, 160, 160};
constexpr Rgb kSource = {40, 90, 210};
constexpr Rgb kPrinter = {215, 45, 35};

// The plot square inside each panel is kPanel - 2 * kMargin = 320 pixels; the picture is kColumns
// * kPanel = 1600 pixels wide.
constexpr int kPanel = 400;   // panel side
constexpr int kMargin = 40;   // around a panel's plot
constexpr int kColumns = 4;
constexpr int kTitle = 60;
// ParseList refuses a ninth value, so the slices and the leaves each take at most two rows of four
// panels.
constexpr int kMaxList = 8;

// Returns the command-line error status 2; the --help path ignores it and exits 0.
int Usage(FILE* out) {
  std::fprintf(out,
               "usage: ktrv-gamut [SETTINGS] [--lightness L,...] [--hues H,...] OUT.png\n"
               "  --lightness L,...  working-space lightnesses of the a-b slices (default 20,40,60,80)\n"
               "  --hues H,...       hues of the leaves in units of pi, 0..2 (default: the source's\n"
               "                     red, yellow, green, cyan, blue and magenta)\n"
               "SETTINGS (as ktrv-ccm):\n%s"
               "example:\n"
               "  ktrv-gamut --inks 3 --lightness 30,60 gamut.png\n",
               ktrvccm::SettingsUsage());
  return 2;
}

// Reads comma-separated numbers, each within low..high, replacing any earlier contents of `out`;
// "30,60" gives {30, 60}, while "30,,60", "30;60" or an empty text fails.
bool ParseList(const char* text, double low, double high, std::vector<double>& out) {
  out.clear();
  const char* p = text;
  while (*p != '\0') {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // Writing the range test as a negation also rejects a NaN that strtod may return.
    if (end == p || !(v >= low && v <= high) || out.size() >= kMaxList) return false;
    out.push_back(v);
    if (*end == ',') {
      p = end + 1;
    } else if (*end != '\0') {
      return false;
    } else {
      p = end;
    }
  }
  return !out.empty();
}

std::string Fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// The boundary chroma of a gamut at a hue and lightness (0 outside its
// lightness range or where the leaf cannot be built).
float BoundaryChroma(CMS_CCM_HueGamut& leaf, float hue, float lightness) {
  // A nonzero return from BuildLeaf means no leaf; the chroma of 0 then pulls the slice curve
  // through the origin at that hue.
  if (leaf.BuildLeaf(hue)) return 0.0f;
  return leaf.MaxChromaAt(0.0f, lightness);
}

struct Frame {
  int left, top, size;  // the plot square
  double low, high;     // value range along x
  double lowY, highY;   // value range along y
  // Linear maps into the plot square, with Y flipped so larger values go up; with left 40, size
  // 320 and range -100..100, the value 0 maps to x = 200.
  double X(double v) const { return left + (v - low) / (high - low) * size; }
  double Y(double v) const { return top + size - (v - lowY) / (highY - lowY) * size; }
};

void DrawGrid(PlotCanvas& canvas, const Frame& f, double step, bool centreAxes) {
  // Lines fall on multiples of `step` within the range; the 1e-9 keeps the last line when the sum
  // lands a hair past the top, and with centreAxes the zero lines take the axis colour.
  for (double v = std::ceil(f.low / step) * step; v <= f.high + 1e-9; v += step) {
    canvas.Line(f.X(v), f.top, f.X(v), f.top + f.size, centreAxes && v == 0 ? kAxis : kGrid);
  }
  for (double v = std::ceil(f.lowY / step) * step; v <= f.highY + 1e-9; v += step) {
    canvas.Line(f.left, f.Y(v), f.left + f.size, f.Y(v), centreAxes && v == 0 ? kAxis : kGrid);
  }
  canvas.Rect(f.left, f.top, f.left + f.size, f.top + f.size, kAxis);
}

void DrawSlice(PlotCanvas& canvas, const Frame& f, CcmModel& model, double lightness) {
  DrawGrid(canvas, f, 20.0, true);
  const CMS_CCM_GamutDef* gamuts[2] = {&model.RgbGamut, &model.PrintGamut};
  const Rgb colours[2] = {kSource, kPrinter};
  for (int g = 0; g < 2; ++g) {
    CMS_CCM_HueGamut leaf;
    leaf.Attach(gamuts[g]);
    constexpr int kSteps = 360;
    double lastX = 0, lastY = 0;
    for (int s = 0; s <= kSteps; ++s) {
      // Hue is in units of pi, 0..2; the last sample, s = kSteps, wraps back to hue 0, which
      // closes the ring.
      const float hue = float(2.0 * (s % kSteps) / kSteps);
      const float chroma = BoundaryChroma(leaf, hue, float(lightness));
      float a, b;
      ktrv::colourengine::HueToAb(hue, chroma, &a, &b);
      const double x = f.X(a), y = f.Y(b);
      // The first sample only sets the starting point; each later sample is joined to the one
      // before it.
      if (s > 0) canvas.Line(lastX, lastY, x, y, colours[g], 2);
      lastX = x, lastY = y;
    }
  }
  canvas.Text(f.left, f.top - 22, "A-B AT L " + Fixed(lightness, 0), kInk);
  canvas.Text(f.left + f.size - 12, f.Y(0) + 6, "A", kAxis);
  canvas.Text(f.X(0) + 6, f.top + 4, "B", kAxis);
}

void DrawLeaf(PlotCanvas& canvas, const Frame& f, CcmModel& model, double hue, const std::string& name) {
  DrawGrid(canvas, f, 20.0, false);
  const CMS_CCM_GamutDef* gamuts[2] = {&model.RgbGamut, &model.PrintGamut};
  const Rgb colours[2] = {kSource, kPrinter};
  for (int g = 0; g < 2; ++g) {
    CMS_CCM_HueGamut leaf;
    leaf.Attach(gamuts[g]);
    // A gamut whose leaf cannot be built at this hue is left out of the panel, while the other
    // gamut is still drawn.
    if (leaf.BuildLeaf(float(hue))) continue;
    const int count = leaf.PointCount();
    // Records are numbered 1..count; the last one joins back to record 1, closing the outline,
    // with chroma along x and lightness along y.
    for (int r = 1; r <= count; ++r) {
      const auto& p = leaf.Record(r);
      const auto& q = leaf.Record(r < count ? r + 1 : 1);
      canvas.Line(f.X(p.C), f.Y(p.L), f.X(q.C), f.Y(q.L), colours[g], 2);
      canvas.Dot(f.X(p.C), f.Y(p.L), 3, colours[g]);
    }
  }
  canvas.Text(f.left, f.top - 22, "HUE " + Fixed(hue, 3) + (name.empty() ? "" : " (" + name + ")"), kInk);
  canvas.Text(f.left + f.size - 12, f.top + f.size - 18, "C", kAxis);
  canvas.Text(f.left + 4, f.top + 4, "L", kAxis);
}

int Main(int argc, char** argv) {
  ktrvccm::ModelSettings settings;
  std::vector<double> lightness = {20, 40, 60, 80};
  std::vector<double> hues;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    std::string error;
    if (std::strcmp(argv[i], "--lightness") == 0 || std::strcmp(argv[i], "--hues") == 0) {
      // The third character is 'h' only for --hues; --lightness has 'l' there.
      const bool isHue = argv[i][2] == 'h';
      // Sharing settings.given means a repeated --hues or --lightness is refused in the same way
      // as a repeated settings option.
      if (!ktrvccm::TakeOnce(settings.given, argv[i], error)) return ktrvccm::CommandLineError("ktrv-gamut", error);
      if (i + 1 >= argc) return ktrvccm::CommandLineError("ktrv-gamut", std::string(argv[i]) + " wants a value");
      if (!ParseList(argv[i + 1], 0.0, isHue ? 2.0 : 100.0, isHue ? hues : lightness))
        return ktrvccm::CommandLineError("ktrv-gamut", std::string(argv[i]) + " wants up to " +
                                                           std::to_string(kMaxList) + " numbers " +
                                                           (isHue ? "0..2" : "0..100") + ": " + argv[i + 1]);
      ++i;
      continue;
    }
    // A taken option has already moved i past its value; 0 lets the argument fall through to the
    // unknown-option and output checks.
    const int taken = ktrvccm::ParseSettingsOption(argc, argv, i, settings, error);
    if (taken < 0) return ktrvccm::CommandLineError("ktrv-gamut", error);
    if (taken > 0) continue;
    if (argv[i][0] == '-') return ktrvccm::CommandLineError("ktrv-gamut", std::string("unknown option ") + argv[i]);
    if (output != nullptr)
      return ktrvccm::CommandLineError("ktrv-gamut", std::string("unexpected argument '") + argv[i] +
                                                         "' (one picture is written: " + output + ")");
    output = argv[i];
  }
  if (output == nullptr) return ktrvccm::CommandLineError("ktrv-gamut", "missing OUT.png");
  // Where the picture goes is looked at before the model is set up.
  if (const std::string problem = ktrvcli::HostFileProblem(output); !problem.empty()) {
    std::fprintf(stderr, "ktrv-gamut: cannot write %s: %s\n", output, problem.c_str());
    return 1;
  }

  ktrvccm::ColourTableFile file;
  std::string error;
  const std::unique_ptr<CcmModel> model = ktrvccm::MakeModel(settings, file, error);
  if (model == nullptr) {
    std::fprintf(stderr, "ktrv-gamut: %s\n", error.c_str());
    return 1;
  }
  // With no --hues given, the leaves are the source gamut's six corner hues, in order R, Y, G, C,
  // B, M; hues that were given get empty names, so their titles carry no letter.
  static const char* const kCornerNames[6] = {"R", "Y", "G", "C", "B", "M"};
  std::vector<std::string> names;
  if (hues.empty()) {
    for (int corner = 0; corner < 6; ++corner) {
      hues.push_back(model->RgbGamut.CornerHue(corner, 0));
      names.push_back(kCornerNames[corner]);
    }
  } else {
    names.assign(hues.size(), "");
  }

  // One chroma scale for every panel: the larger middle ring of the two.
  double largest = 0.0;
  for (const CMS_CCM_GamutDef* gamut : {static_cast<const CMS_CCM_GamutDef*>(&model->RgbGamut),
                                        static_cast<const CMS_CCM_GamutDef*>(&model->PrintGamut)}) {
    for (int v = 0; v < gamut->RingSizes[gamut->MiddleRing]; ++v) {
      largest = std::max(largest, double(gamut->Rings[gamut->MiddleRing][v].chroma));
    }
  }
  // Adds a 10% margin and rounds up to the 20 grid; for example, a largest chroma of 87 gives
  // 95.7, then ceil(4.785) = 5, so the range is 100.
  const double range = std::ceil(largest * 1.1 / 20.0) * 20.0;

  // Ceiling division: 6 hues give (6 + 3) / 4 = 2 rows. The leaves start on a fresh row below the
  // slices.
  const int sliceRows = (int(lightness.size()) + kColumns - 1) / kColumns;
  const int leafRows = (int(hues.size()) + kColumns - 1) / kColumns;
  // With the defaults (4 lightnesses and 6 hues), the canvas is 1600 wide and 60 + 3 * 400 = 1260
  // high.
  PlotCanvas canvas(kColumns * kPanel, kTitle + (sliceRows + leafRows) * kPanel, kBackground);
  canvas.Text(kMargin, 14, "SOURCE (MONITOR RGB)", kSource);
  canvas.Text(kMargin + PlotCanvas::TextWidth("SOURCE (MONITOR RGB)") + 30, 14, "PRINTER", kPrinter);
  canvas.Text(kMargin, 36, "WORKING SPACE: SCALED IPT, GRID EVERY 20", kInk);
  const int plot = kPanel - 2 * kMargin;
  for (std::size_t i = 0; i < lightness.size(); ++i) {
    const int column = int(i) % kColumns, row = int(i) / kColumns;
    // Slices span -range..range on both axes, so a and b share one scale; leaves below span
    // 0..range in chroma and 0..100 in lightness.
    const Frame frame{column * kPanel + kMargin, kTitle + row * kPanel + kMargin, plot, -range, range, -range, range};
    DrawSlice(canvas, frame, *model, lightness[i]);
  }
  for (std::size_t i = 0; i < hues.size(); ++i) {
    const int column = int(i) % kColumns, row = sliceRows + int(i) / kColumns;
    const Frame frame{column * kPanel + kMargin, kTitle + row * kPanel + kMargin, plot, 0.0, range, 0.0, 100.0};
    DrawLeaf(canvas, frame, *model, hues[i], names[i]);
  }

  if (!ktrvprint::SavePng(output, canvas.Image(), error)) {
    std::fprintf(stderr, "ktrv-gamut: cannot write %s: %s\n", output, error.c_str());
    return 1;
  }
  // The summary on stdout reports the chroma range that every panel shares.
  std::printf("%s: %zu a-b slices, %zu hue leaves, chroma up to %.0f\n", output, lightness.size(), hues.size(), range);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-gamut", [&] { return Main(argc, argv); });
}
