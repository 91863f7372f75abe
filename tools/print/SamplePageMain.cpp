// ktrv-sample-page: writes the bundled sample page as a PNG.
//
//   ktrv-sample-page OUTPUT.png [WIDTHxHEIGHT]   (default 1654x2339: A4 at 200 dpi)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PngImage.h"
#include "SamplePage.h"

int main(int argc, char** argv) {
  int width = 1654, height = 2339;
  if (argc < 2 || argc > 3 ||
      (argc == 3 && (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width < 16 || height < 16 ||
                     width > ktrvprint::kMaxImageSide || height > ktrvprint::kMaxImageSide))) {
    std::fprintf(stderr, "usage: ktrv-sample-page OUTPUT.png [WIDTHxHEIGHT]\n");
    return 2;
  }
  std::string error;
  if (!ktrvprint::SavePng(argv[1], ktrvprint::DrawSamplePage(width, height), error)) {
    std::fprintf(stderr, "ktrv-sample-page: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
