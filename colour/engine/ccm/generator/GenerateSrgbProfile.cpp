// Writes the colour engine's built-in sRGB profile (SrgbProfile.h) to the
// file named on the command line. The build embeds it in the module.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Cli.h"
#include "SrgbProfile.h"

int main(int argc, char** argv) {
  ktrvcli::Command command("ktrv-srgbprofile",
                           "Writes the colour engine's built-in sRGB profile, made with the project's ICC writer,\n"
                           "to a file. The build embeds the file in the colour engine.",
                           "OUTPUT.icc");
  command.Operands(1, 1);
  command.Example("ktrv-srgbprofile srgb.icc");
  std::vector<std::string> operands;
  int exit = 0;
  // When Parse returns false, the command ends with the status it left in exit. Otherwise
  // operands[0] is read as the output path.
  if (!command.Parse(argc, argv, operands, exit)) return exit;
  const char* path = operands[0].c_str();
  // The path is checked before the profile is built, so a reported problem ends the run without
  // creating a file.
  if (const std::string problem = ktrvcli::HostFileProblem(path); !problem.empty())
    return command.Fail(std::string("cannot write ") + path + ": " + problem);
  std::vector<uint8_t> image;
  if (!ktrv::colourengine::BuildSrgbProfileImage(image)) {
    return command.Fail("the ICC library refused the sRGB profile");
  }
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return command.Fail(std::string("cannot write ") + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  // errno is saved right after fwrite because fclose may overwrite it. A failed write reports this
  // saved cause; a failed close reports its own errno.
  const int cause = errno;
  if (std::fclose(out) != 0 || !written) {
    const std::string why = std::strerror(written ? errno : cause);
    // On any write or close failure the partial file is removed, so no truncated profile is left
    // for the build to embed.
    ktrvcli::RemovePartialFile(path);
    return command.Fail(std::string("cannot write ") + path + ": " + why);
  }
  return 0;
}
