// ktrv-ccm: follows RGB colours through the printer colour conversion model
// and prints each stage's value: monitor XYZ, adapted XYZ, the source
// working space, the gamut-mapped colour, the printer side's XYZ and CIELAB,
// and the printer's C, M, Y (and K) inks.
//
//   ktrv-ccm [SETTINGS] R,G,B...
//
// R, G, B are bytes 0..255 (e.g. 255,0,0). SETTINGS pick the colour data and
// edit the conversion parameters; see --help.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "ColourMaths.h"
#include "CommandFailure.h"
#include "ModelSettings.h"

namespace {

using ktrv::colourengine::CcmModel;
using ktrv::colourengine::CcmStages;

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: ktrv-ccm [SETTINGS] R,G,B...\n"
               "  R,G,B            a monitor colour, bytes 0..255 each (e.g. 255,128,0)\n"
               "  --list-parameters  the names --set knows\n"
               "SETTINGS:\n%s"
               "example:\n"
               "  ktrv-ccm --inks 4 --param-set 1 255,0,0 128,128,128\n",
               ktrvccm::SettingsUsage());
  return 2;
}

bool ParseRgb(const char* text, uint8_t rgb[3]) {
  int channel = 0;
  const char* p = text;
  while (channel < 3) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v < 0 || v > 255) return false;
    rgb[channel++] = uint8_t(v);
    if (channel < 3) {
      if (*end != ',') return false;
      p = end + 1;
    } else if (*end != '\0') {
      return false;
    }
  }
  return true;
}

void PrintTriple(const char* label, const float v[3], const char* note = "") {
  std::printf("  %-16s %12.8f %12.8f %12.8f%s\n", label, v[0], v[1], v[2], note);
}

void PrintWorking(const char* label, const float v[3]) {
  using namespace ktrv::colourengine;
  const float chroma = Chroma(v[1], v[2]);
  const float hue = Hue(v[1], v[2]);
  std::printf("  %-16s L %9.4f  a %9.4f  b %9.4f   C %8.4f  hue %s\n", label, v[0], v[1], v[2], chroma,
              hue < 0 ? "none" : (std::to_string(hue) + " pi").c_str());
}

const char* CodeName(int code) {
  switch (code) {
    case 0: return "none";
    case 1: return "white";
    case -1: return "black";
    case 2: return "grey";
    case 10: return "pure red";
    case 11: return "pure yellow";
    case 12: return "pure green";
    case 13: return "pure cyan";
    case 14: return "pure blue";
    case 15: return "pure magenta";
    case 21: return "yellow: C and M cleared";
    case 23: return "cyan: M and Y cleared";
    case 25: return "magenta: C and Y cleared";
    default: return "other";
  }
}

void PrintModel(const ktrvccm::ModelSettings& s, const CcmModel& m) {
  const auto& r = s.request;
  std::printf("Settings: %s inks, %d x %d dpi (resolution code %d), kind %d, mode %d, type %d, variant %d, "
              "parameter set %d, %s\n",
              r.inkSet == 3 ? "three (CMY)" : "four (CMYK)", s.xResolution, s.yResolution, r.resolutionCode, r.lutKind,
              r.lutMode, r.lutType, r.variantFlag, r.parameterSet, s.edits.empty() ? "no caller's block" : "caller's block edited");
  std::printf("Monitor white XYZ %.6f %.6f %.6f; viewing white %.6f %.6f %.6f; paper white %.6f %.6f %.6f\n",
              m.RgbDef.WhiteXyz[0], m.RgbDef.WhiteXyz[1], m.RgbDef.WhiteXyz[2], m.View.WhiteXyz[0], m.View.WhiteXyz[1],
              m.View.WhiteXyz[2], m.ActiveProfile->WhiteXyz[0], m.ActiveProfile->WhiteXyz[1],
              m.ActiveProfile->WhiteXyz[2]);
  std::printf("Source gamut: white L %.4f, black L %.4f; printer gamut: white L %.4f, black L %.4f\n",
              m.RgbGamut.White[0], m.RgbGamut.Black[0], m.PrintGamut.White[0], m.PrintGamut.Black[0]);
  // What neutralising subtracts: the grey line through each space's white and black.
  for (const auto* space : {&m.SourceSpace, &m.PrinterSpace}) {
    std::printf("%s grey line: white %.6f %.6f %.6f, black %.6f %.6f %.6f\n",
                space == &m.SourceSpace ? "Source" : "Printer", space->GreyWhite[0], space->GreyWhite[1],
                space->GreyWhite[2], space->GreyBlack[0], space->GreyBlack[1], space->GreyBlack[2]);
  }
}

void PrintStages(const uint8_t rgb[3], const CcmStages& st, int inkSet) {
  std::printf("\nRGB %u,%u,%u\n", rgb[0], rgb[1], rgb[2]);
  PrintTriple("source", st.rgb, "   (R, G, B / 255)");
  PrintTriple("monitor XYZ", st.sourceXyz, "   (monitor white, Y = 1)");
  PrintTriple("adapted XYZ", st.adaptedXyz, "   (working-space white D65, von Kries)");
  PrintWorking("working space", st.working);
  PrintWorking("gamut mapped", st.mapped);
  std::printf("  %-16s %d (%s)", "special colour", st.code, CodeName(st.code));
  if (st.code != st.mappingCode) std::printf(", mapping said %d", st.mappingCode);
  std::printf("\n");
  PrintTriple("printer XYZ", st.printerXyz, "   (printer working space, D65)");
  PrintTriple("viewing XYZ", st.viewXyz, "   (viewing white)");
  PrintTriple("paper XYZ", st.paperXyz, "   (printer paper white)");
  PrintTriple("CIELAB", st.lab, "   (relative to the paper)");
  std::printf("  %-16s C %7.3f  M %7.3f  Y %7.3f  K %7.3f\n", "lookup table", st.lutInks[0], st.lutInks[1],
              st.lutInks[2], st.lutInks[3]);
  if (inkSet == 3) {
    std::printf("  %-16s C %3u  M %3u  Y %3u\n", "printer CMY", st.bytes[0], st.bytes[1], st.bytes[2]);
  } else {
    std::printf("  %-16s C %3u  M %3u  Y %3u  K %3u\n", "printer CMYK", st.bytes[0], st.bytes[1], st.bytes[2],
                st.bytes[3]);
  }
}

int Main(int argc, char** argv) {
  ktrvccm::ModelSettings settings;
  std::vector<const char*> colours;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--list-parameters") == 0) {
      std::printf("%s", ktrvccm::ParameterNames().c_str());
      return 0;
    }
    std::string error;
    const int taken = ktrvccm::ParseSettingsOption(argc, argv, i, settings, error);
    if (taken < 0) return ktrvccm::CommandLineError("ktrv-ccm", error);
    if (taken == 0) {
      if (argv[i][0] == '-') return ktrvccm::CommandLineError("ktrv-ccm", std::string("unknown option ") + argv[i]);
      colours.push_back(argv[i]);
    }
  }
  if (colours.empty()) return ktrvccm::CommandLineError("ktrv-ccm", "missing R,G,B...");
  std::vector<std::array<uint8_t, 3>> rgbs;
  for (const char* text : colours) {
    std::array<uint8_t, 3> rgb;
    if (!ParseRgb(text, rgb.data()))
      return ktrvccm::CommandLineError("ktrv-ccm", std::string("not an R,G,B colour of bytes: ") + text);
    rgbs.push_back(rgb);
  }

  ktrvccm::ColourTableFile file;
  std::string error;
  const std::unique_ptr<CcmModel> model = ktrvccm::MakeModel(settings, file, error);
  if (model == nullptr) {
    std::fprintf(stderr, "ktrv-ccm: %s\n", error.c_str());
    return 1;
  }
  PrintModel(settings, *model);
  for (const auto& rgb : rgbs) {
    CcmStages stages;
    uint8_t inks[4];
    model->Convert(rgb.data(), inks, &stages);
    PrintStages(rgb.data(), stages, settings.request.inkSet);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-ccm", [&] { return Main(argc, argv); });
}
