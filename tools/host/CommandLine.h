// Argument parsing shared by the commands built on the host.
#pragma once

#include <cstdlib>
#include <string>

#include "Installer.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace ktrvhost {

// A whole decimal argument within [low, high].
inline bool ParseInt(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

// The device every such command opens: --sandbox DIR [--install],
// --printer NAME, --paper ID, --orientation portrait|landscape, --quality Q.
struct DeviceArgs {
  std::string sandbox;
  bool install = false;
  std::u16string printer = u"Sample Colour Printer";
  int paper = 0, orientation = 0, quality = 0;  // 0: the printer's own
};

enum class ArgResult { kTaken, kNotDevice, kBad };

// Takes argv[i] (and its value, moving i on) when it is a device argument;
// --quality must lie in [lowestQuality, highestQuality].
inline ArgResult ParseDeviceArg(int argc, char** argv, int& i, DeviceArgs& d, int lowestQuality,
                                int highestQuality) {
  const std::string a = argv[i];
  if (a == "--install") {
    d.install = true;
    return ArgResult::kTaken;
  }
  const bool named = a == "--sandbox" || a == "--printer" || a == "--paper" || a == "--orientation" ||
                     a == "--quality";
  if (!named || i + 1 >= argc) return ArgResult::kNotDevice;
  const char* v = argv[++i];
  if (a == "--sandbox") {
    d.sandbox = v;
  } else if (a == "--printer") {
    d.printer = platform::Utf8ToUtf16(v);
  } else if (a == "--paper") {
    if (!ParseInt(v, 1, 0x7FFF, d.paper)) return ArgResult::kBad;
  } else if (a == "--orientation") {
    const std::string o = v;
    if (o != "portrait" && o != "landscape") return ArgResult::kBad;
    d.orientation = o == "portrait" ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
  } else if (!ParseInt(v, lowestQuality, highestQuality, d.quality)) {
    return ArgResult::kBad;
  }
  return ArgResult::kTaken;
}

// The sandbox the arguments name, with the sample driver installed into it
// when asked. False with `error` set when the installation fails; --install
// without --sandbox is the caller's usage error.
inline bool EnterSandbox(const DeviceArgs& d, std::string& error) {
  if (!d.sandbox.empty()) platform::SetSandboxRoot(d.sandbox);
  if (!d.install) return true;
  ktrvtools::InstallOptions options;
  options.sandboxRoot = d.sandbox;
  return ktrvtools::InstallSampleDriver(options, error);
}

}  // namespace ktrvhost
