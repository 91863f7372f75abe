// Writes the table image of the colour data module from the printer model.
//   ktrv-colourtables [--verbose] <file>          writes the image
//   ktrv-colourtables [--verbose] --check <file>  rebuilds it and compares
//   --grey: the monochrome model's image (grey-output three-ink tables)
// The output depends on nothing but this program: no clock, no randomness.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Cli.h"
#include "CalibrationTables.h"
#include "LutBuilder.h"
#include "ParameterTables.h"
#include "PrinterModel.h"
#include "TableImage.h"

namespace {

using namespace ktrv::colourdata;
using namespace ktrv::colourdata::model;

void BuildImage(TableImage& image, bool verbose, bool grey) {
  BuildOtherTable(image.other);
  for (int set = 0; set < 2; ++set) BuildCcmParamTable(set, image.ccmParam[set]);
  for (int i = 0; i < 4; ++i) BuildBlackTable(i, image.black[i]);
  for (int set : {kLutSetThreeInks, kLutSetFourInks}) {
    for (int pair = 0; pair < kLutPairs; ++pair) {
      InkModel printer(ConditionDotGain(pair));
      for (int variant = 0; variant < 2; ++variant) {
        LutBuildStats stats;
        BuildCcmLut(printer, LutSeparation(set, variant), set == kLutSetThreeInks,
                    image.ccmLut[set][2 * pair + variant], &stats);
        if (grey && set == kLutSetThreeInks) MakeGreyOutputLut(printer, image.ccmLut[set][2 * pair + variant]);
        if (verbose) {
          std::printf(
              "lookup table set %c pair %d variant %d: %d nodes moved onto the gamut (%d by search), "
              "worst error inside %.3f\n",
              set == kLutSetThreeInks ? 'A' : 'B', pair, variant, stats.clippedNodes, stats.refinedNodes,
              stats.worstInsideError);
        }
      }
    }
  }
  BuildFilterConfTable(image.filterConf);
  for (int table = 0; table < kCalibrationTables; ++table) {
    BuildDatarfCTable(table, image.datarfC[table]);
    BuildConvertTable(image.convert[table]);
    BuildGradatDensityTable(table, image.gradatDensity[table]);
    BuildTargetDensityTable(table, image.targetDensity[table]);
  }
}

// Each returns the message of its failure, or empty when it succeeds.

// Whether the image can go to `path`, asked before the image is built.
std::string CheckTarget(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "cannot write " + path + ": it is a folder; give a file name";
  const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  if (!std::filesystem::is_directory(folder, ec))
    return "cannot write " + path + ": the folder " + folder.string() + " does not exist";
  return {};
}

std::string WriteImage(const TableImage& image, const std::string& path) {
  std::error_code ec;
  // Written aside and renamed, so that an interrupted run leaves no short
  // file; a failed one leaves nothing.
  const std::string temporary = path + ".tmp";
  std::string error;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) error = "cannot write " + path + ": " + std::strerror(errno);
    out.write(reinterpret_cast<const char*>(&image), sizeof image);
    if (error.empty() && !out.flush()) error = "cannot write " + path + ": " + std::strerror(errno);
  }
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
    error = "cannot write " + path + ": " + std::strerror(errno);
  if (!error.empty()) std::filesystem::remove(temporary, ec);
  return error;
}

// Whether there is an image at `path` to compare, asked before the image is built.
std::string CheckSource(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "cannot read " + path + ": it is a folder";
  if (!std::ifstream(path, std::ios::binary)) return "cannot read " + path + ": " + std::strerror(errno);
  return {};
}

std::string CheckImage(const TableImage& image, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path + ": " + std::strerror(errno);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) return "cannot read " + path;
  if (bytes.size() != sizeof image)
    return path + " holds " + std::to_string(bytes.size()) + " bytes, the image has " + std::to_string(sizeof image);
  const char* rebuilt = reinterpret_cast<const char*>(&image);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != rebuilt[i]) return path + " differs from a fresh build at byte " + std::to_string(i);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  ktrvcli::Command command("ktrv-colourtables",
                           "Builds the colour data DLL's table image from the invented printer model\n"
                           "(colour/data/README.md) and writes it, or with --check compares a file with a fresh build.",
                           "IMAGE");
  bool verbose = false, check = false, grey = false;
  command.Flag("--verbose", "report the model's fit while building", [&] { verbose = true; });
  command.Flag("--check", "compare IMAGE with a fresh build instead of writing it (status 1 when they differ)",
               [&] { check = true; });
  command.Flag("--grey", "the monochrome model's image: its three-ink tables give grey output",
               [&] { grey = true; });
  command.Operands(1, 1);
  command.Example("ktrv-colourtables --check colourtables.bin");
  std::vector<std::string> operands;
  int exit = 0;
  if (!command.Parse(argc, argv, operands, exit)) return exit;
  const std::string path = operands[0];
  if (const std::string error = check ? CheckSource(path) : CheckTarget(path); !error.empty())
    return command.Fail(error);
  auto image = std::make_unique<TableImage>();
  BuildImage(*image, verbose, grey);
  const std::string error = check ? CheckImage(*image, path) : WriteImage(*image, path);
  return error.empty() ? 0 : command.Fail(error);
}
