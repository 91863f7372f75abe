// ktrv-sample-page: writes the bundled sample page as a PNG.
// `ktrv-sample-page --help` lists the options.
#include <string>
#include <vector>

#include "Cli.h"
#include "CommandFailure.h"
#include "PngImage.h"
#include "SamplePage.h"

namespace {

int Main(int argc, char** argv) {
  ktrvcli::Command command("ktrv-sample-page",
                           "Draws the sample page (a photo-like picture, colour bars with a grey wedge and ramp,\n"
                           "and fine lines) and writes it as a PNG file. `ktrv-print --sample-page` prints the same\n"
                           "picture with text, lines and shapes below it (scripts/run).",
                           "OUTPUT.png");
  // These are long to match TakeWhole's outputs; the defaults already lie within 16 to
  // kMaxImageSide.
  long width = 1654, height = 2339;
  command.Value("--size", "WxH", "the page in pixels (default 1654x2339: A4 at 200 dpi)",
                [&](const std::string& v, std::string& error) {
                  // Splits at the first 'x', so 100x200 gives 100 and 200. TakeWhole's own message
                  // is dropped for one message naming the accepted range.
                  const std::size_t x = v.find('x');
                  std::string ignored;
                  if (x == std::string::npos ||
                      !ktrvcli::TakeWhole(v.substr(0, x), 16, ktrvprint::kMaxImageSide, width, ignored) ||
                      !ktrvcli::TakeWhole(v.substr(x + 1), 16, ktrvprint::kMaxImageSide, height, ignored)) {
                    error = "'" + v + "' is not WIDTHxHEIGHT in pixels, each from 16 to " +
                            std::to_string(ktrvprint::kMaxImageSide);
                    return false;
                  }
                  return true;
                });
  command.Operands(1, 1);
  command.Example("ktrv-sample-page --size 4760x6814 page.png");
  std::vector<std::string> operands;
  int exit = 0;
  // Parse returns false when the run should end here, and sets the exit code to return.
  if (!command.Parse(argc, argv, operands, exit)) return exit;
  std::string error;
  // --size has already range-checked the dimensions, so the narrowing casts keep their values;
  // SavePng reports write failures through error.
  if (!ktrvprint::SavePng(operands[0],
                          ktrvprint::DrawSamplePage(static_cast<int>(width), static_cast<int>(height)), error))
    return command.Fail("cannot write " + operands[0] + ": " + error);
  return ktrvcli::kDone;
}

}  // namespace

int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-sample-page", [&] { return Main(argc, argv); });
}
