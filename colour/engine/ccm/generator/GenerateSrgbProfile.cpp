// Writes the colour engine's built-in sRGB profile (SrgbProfile.h) to the
// file named on the command line. The build embeds it in the module.
#include <cstdio>
#include <vector>

#include "SrgbProfile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.icc>\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> image;
  if (!ktrv::colourengine::BuildSrgbProfileImage(image)) {
    std::fprintf(stderr, "the ICC library refused the sRGB profile\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
