// The calibration module stand-in. It measures nothing: it answers from a
// script kept in the printer's data, so that tests and the print command can
// give the colour engine measured densities.
//
// - "DCSSensorDensity" (REG_SZ): the density text handed out. Without it,
//   the densities of a printer at its nominal behaviour (the colour engine's
//   default patch densities) and variants 0.
// - "DCSSensorFlags" (REG_SZ): flag words separated by commas (decimal or
//   0x hex), one per call for that printer in this process, the last one
//   repeated; without it, DCS_SENSOR_USABLE.
// The text is cut to fit the caller's buffer; nothing is written past it.
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Boundary.h"
#include "CalibrationModuleContract.h"
#include "platform/WinModule.h"
#include "platform/WinReg.h"
#include "platform/WinSpool.h"
#include "platform/WinString.h"

namespace {

constexpr const char* kNominalDensities =
    "0.08,0.24,0.40,0.70,1.00,1.28,1.55,"
    "0.08,0.24,0.40,0.70,1.00,1.28,1.55,"
    "0.02,0.21,0.40,0.70,1.00,1.28,1.55,"
    "0.08,0.24,0.40,0.73,1.05,1.33,1.60,"
    "0,0,0,0";

// A REG_SZ printer data value as UTF-8; false when absent.
bool ReadText(HANDLE printer, const char16_t* name, std::string& out) {
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, name, &type, nullptr, 0, &needed) != ERROR_MORE_DATA || type != REG_SZ || needed == 0 ||
      needed > 64 * 1024) {
    return false;
  }
  std::vector<char16_t> text(needed / sizeof(char16_t) + 1, 0);
  if (GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(text.data()), needed, &needed) != ERROR_SUCCESS) {
    return false;
  }
  out = platform::Utf16ToUtf8(std::u16string(text.data()));
  return true;
}

// The flag words of a script; an unreadable word reads as 0.
std::vector<DWORD> ParseFlags(const std::string& script) {
  std::vector<DWORD> flags;
  std::size_t at = 0;
  while (at <= script.size()) {
    std::size_t end = script.find(',', at);
    if (end == std::string::npos) end = script.size();
    std::string word = script.substr(at, end - at);
    while (!word.empty() && word.front() == ' ') word.erase(word.begin());
    while (!word.empty() && word.back() == ' ') word.pop_back();
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word = word.substr(2), base = 16;
    DWORD value = 0;
    std::from_chars(word.data(), word.data() + word.size(), value, base);
    flags.push_back(value);
    at = end + 1;
  }
  return flags;
}

std::mutex g_lock;
std::map<std::u16string, std::size_t> g_calls;  // per printer, in this process

}  // namespace

namespace {

DWORD SensorDensity(LPCWSTR printerName, char* densityText) {
  std::string text = kNominalDensities, script;
  DWORD flags = DCS_SENSOR_USABLE;
  HANDLE printer = nullptr;
  if (OpenPrinterW(printerName, &printer, nullptr)) {
    ktrv::ScopeExit close([&] { ClosePrinter(printer); });
    ReadText(printer, u"DCSSensorDensity", text);
    if (ReadText(printer, u"DCSSensorFlags", script)) {
      const std::vector<DWORD> sequence = ParseFlags(script);
      std::lock_guard<std::mutex> guard(g_lock);
      const std::size_t call = g_calls[printerName]++;
      flags = sequence[call < sequence.size() ? call : sequence.size() - 1];
    }
  }
  const std::size_t length = text.size() < DCS_DENSITY_TEXT_BYTES - 1 ? text.size() : DCS_DENSITY_TEXT_BYTES - 1;
  std::memcpy(densityText, text.data(), length);
  densityText[length] = '\0';
  return flags;
}

}  // namespace

// A call that fails (out of memory) hands out no densities and no flags.
KTRV_EXPORT DWORD DCS_GetSensorDensityW(LPCWSTR printerName, char* densityText, DWORD) {
  if (printerName == nullptr || densityText == nullptr) return 0;
  densityText[0] = '\0';
  return ktrv::AtBoundary(static_cast<DWORD>(0), [&] { return SensorDensity(printerName, densityText); },
                          [&] { densityText[0] = '\0'; });
}
