// ktrv-app: plays an application against an installed printer. It loads the
// printer's interface DLL and talks to it only through its exports, as the
// platform's DeviceCapabilities and the spooler do: every capability answer
// (asked for its count first, then with a buffer of exactly that size),
// DEVMODE conversions between the three public sizes, and the answers for a
// DEVMODE with the settings given on the command line (their names resolved
// as every command resolves them). `ktrv-app --help` lists the options.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Cli.h"
#include "CommandFailure.h"
#include "Sandbox.h"
#include "JobSettings.h"
#include "Printer.h"
#include "platform/Control.h"
#include "platform/DeviceCapabilities.h"
#include "platform/Win32.h"

namespace {

constexpr DWORD kConvert = 1, kConvert351 = 2, kDriverDefault = 4;
constexpr std::size_t kPublicSizes[] = {188, 212, 220};
constexpr DWORD kMaxEntries = 4096;

using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// A name slot: at most `chars` characters, terminated only when shorter.
std::string Slot(const WCHAR* slot, int chars) {
  int n = 0;
  while (n < chars && slot[n]) ++n;
  return U8(std::u16string_view(slot, static_cast<std::size_t>(n)));
}

std::string Tenths(long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld.%ld", v / 10, v % 10);
  return buf;
}

struct Driver {
  HMODULE module = nullptr;
  PFN_DrvDeviceCapabilities capabilities = nullptr;
  ConvertFn convert = nullptr;
};

// One capability query as an application makes it: the count, then a buffer
// of exactly that many entries.
struct Answer {
  DWORD result = 0;
  std::vector<BYTE> data;
};

class Application {
 public:
  Application(const Driver& driver, HANDLE printer, std::u16string name)
      : m_driver(driver), m_printer(printer), m_name(std::move(name)) {}

  DWORD Ask(WORD index, const DEVMODEW* dm) {
    return m_driver.capabilities(m_printer, m_name.data(), index, nullptr, const_cast<DEVMODEW*>(dm));
  }
  Answer AskList(WORD index, std::size_t entryBytes, const DEVMODEW* dm) {
    Answer a;
    DWORD count = Ask(index, dm);
    // A count no list of a printer reaches is reported, not allocated.
    if (count == 0 || count == static_cast<DWORD>(GDI_ERROR) || count > kMaxEntries) {
      a.result = count;
      return a;
    }
    a.data.resize(count * entryBytes);
    a.result = m_driver.capabilities(m_printer, m_name.data(), index, a.data.data(), const_cast<DEVMODEW*>(dm));
    if (a.result != static_cast<DWORD>(GDI_ERROR) && a.result <= count) a.data.resize(a.result * entryBytes);
    return a;
  }
  // The driver's default DEVMODE, as the spooler asks for it.
  std::vector<BYTE> DriverDefault() {
    LONG size = 0;
    m_driver.convert(m_name.data(), nullptr, nullptr, &size, kDriverDefault);
    if (size <= 0) return {};
    std::vector<BYTE> dm(static_cast<std::size_t>(size));
    if (!m_driver.convert(m_name.data(), nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), &size, kDriverDefault))
      return {};
    return dm;
  }
  BOOL Convert(std::vector<BYTE>& in, std::vector<BYTE>& out, LONG* size, DWORD mode) {
    return m_driver.convert(m_name.data(), reinterpret_cast<DEVMODEW*>(in.data()),
                            reinterpret_cast<DEVMODEW*>(out.data()), size, mode);
  }

 private:
  const Driver& m_driver;
  HANDLE m_printer;
  std::u16string m_name;
};

const char* IndexName(WORD index) {
  static const char* const kNames[] = {
      nullptr,           "DC_FIELDS",       "DC_PAPERS",         "DC_PAPERSIZE",       "DC_MINEXTENT",
      "DC_MAXEXTENT",    "DC_BINS",         "DC_DUPLEX",         "DC_SIZE",            "DC_EXTRA",
      "DC_VERSION",      "DC_DRIVER",       "DC_BINNAMES",       "DC_ENUMRESOLUTIONS", "DC_FILEDEPENDENCIES",
      "DC_TRUETYPE",     "DC_PAPERNAMES",   "DC_ORIENTATION",    "DC_COPIES",          "DC_BINADJUST",
      "DC_EMF_COMPLIANT", "DC_DATATYPE_PRODUCED", "DC_COLLATE",  "DC_MANUFACTURER",    "DC_MODEL",
      "DC_PERSONALITY",  "DC_PRINTRATE",    "DC_PRINTRATEUNIT",  "DC_PRINTERMEM",      "DC_MEDIAREADY",
      "DC_STAPLE",       "DC_PRINTRATEPPM", "DC_COLORDEVICE",    "DC_NUP",             "DC_MEDIATYPENAMES",
      "DC_MEDIATYPES"};
  return index < std::size(kNames) ? kNames[index] : "?";
}

std::string Signed(DWORD v) { return std::to_string(static_cast<LONG>(v)); }

void PrintPapers(Application& app, const DEVMODEW* dm) {
  Answer ids = app.AskList(DC_PAPERS, sizeof(WORD), dm);
  Answer sizes = app.AskList(DC_PAPERSIZE, sizeof(POINT), dm);
  Answer names = app.AskList(DC_PAPERNAMES, kDcPaperNameChars * sizeof(WCHAR), dm);
  std::printf("Papers (%s; sizes %s, names %s):\n", Signed(ids.result).c_str(), Signed(sizes.result).c_str(),
              Signed(names.result).c_str());
  const std::size_t n = ids.data.size() / sizeof(WORD);
  for (std::size_t i = 0; i < n; ++i) {
    WORD id;
    std::memcpy(&id, ids.data.data() + i * sizeof id, sizeof id);
    std::string name = "?", size = "?";
    if ((i + 1) * kDcPaperNameChars * sizeof(WCHAR) <= names.data.size())
      name = Slot(reinterpret_cast<const WCHAR*>(names.data.data()) + i * kDcPaperNameChars, kDcPaperNameChars);
    if ((i + 1) * sizeof(POINT) <= sizes.data.size()) {
      POINT p;
      std::memcpy(&p, sizes.data.data() + i * sizeof p, sizeof p);
      size = Tenths(p.x) + " x " + Tenths(p.y) + " mm";
    }
    std::printf("  %5u  %-34s %s\n", id, name.c_str(), size.c_str());
  }
}

void PrintBins(Application& app, const DEVMODEW* dm) {
  Answer ids = app.AskList(DC_BINS, sizeof(WORD), dm);
  Answer names = app.AskList(DC_BINNAMES, kDcBinNameChars * sizeof(WCHAR), dm);
  std::printf("Bins (%s; names %s):", Signed(ids.result).c_str(), Signed(names.result).c_str());
  const std::size_t n = ids.data.size() / sizeof(WORD);
  int column = 80;
  for (std::size_t i = 0; i < n; ++i) {
    WORD id;
    std::memcpy(&id, ids.data.data() + i * sizeof id, sizeof id);
    std::string name = "?";
    if ((i + 1) * kDcBinNameChars * sizeof(WCHAR) <= names.data.size())
      name = Slot(reinterpret_cast<const WCHAR*>(names.data.data()) + i * kDcBinNameChars, kDcBinNameChars);
    std::string item = " " + std::to_string(id) + " " + (name.empty() ? "(no name)" : name) + (i + 1 < n ? "," : "");
    if (column + item.size() > 100) {
      std::printf("\n ");
      column = 1;
    }
    std::printf("%s", item.c_str());
    column += static_cast<int>(item.size());
  }
  std::printf("\n");
}

void PrintCapabilities(Application& app, const DEVMODEW* dm) {
  PrintPapers(app, dm);
  PrintBins(app, dm);

  Answer res = app.AskList(DC_ENUMRESOLUTIONS, 2 * sizeof(LONG), dm);
  std::printf("Resolutions:");
  if (res.result == static_cast<DWORD>(GDI_ERROR)) std::printf(" -1 (the model's qualities are not listed by dpi)");
  for (std::size_t i = 0; i + 2 * sizeof(LONG) <= res.data.size(); i += 2 * sizeof(LONG)) {
    LONG xy[2];
    std::memcpy(xy, res.data.data() + i, sizeof xy);
    std::printf(" %dx%d", xy[0], xy[1]);
  }
  Answer ready = app.AskList(DC_MEDIAREADY, kDcPaperNameChars * sizeof(WCHAR), dm);
  std::printf("\nMedia ready (%s):", Signed(ready.result).c_str());
  for (std::size_t i = 0; (i + 1) * kDcPaperNameChars * sizeof(WCHAR) <= ready.data.size(); ++i)
    std::printf(" \"%s\"",
                Slot(reinterpret_cast<const WCHAR*>(ready.data.data()) + i * kDcPaperNameChars, kDcPaperNameChars)
                    .c_str());
  std::printf("\n");

  DWORD min = app.Ask(DC_MINEXTENT, dm), max = app.Ask(DC_MAXEXTENT, dm);
  std::printf("Custom sizes: %s x %s mm to %s x %s mm\n", Tenths(LOWORD(min)).c_str(), Tenths(HIWORD(min)).c_str(),
              Tenths(LOWORD(max)).c_str(), Tenths(HIWORD(max)).c_str());
  std::printf("Duplex %s, staple %s, collate %s, colour device %s, copies %s, N-up %s, orientation %s\n",
              Signed(app.Ask(DC_DUPLEX, dm)).c_str(), Signed(app.Ask(DC_STAPLE, dm)).c_str(),
              Signed(app.Ask(DC_COLLATE, dm)).c_str(), Signed(app.Ask(DC_COLORDEVICE, dm)).c_str(),
              Signed(app.Ask(DC_COPIES, dm)).c_str(), Signed(app.Ask(DC_NUP, dm)).c_str(),
              Signed(app.Ask(DC_ORIENTATION, dm)).c_str());
  std::printf("Print rate %s (unit %s), %s pages per minute, TrueType 0x%X, EMF compliant %s, files %s\n",
              Signed(app.Ask(DC_PRINTRATE, dm)).c_str(), Signed(app.Ask(DC_PRINTRATEUNIT, dm)).c_str(),
              Signed(app.Ask(DC_PRINTRATEPPM, dm)).c_str(), static_cast<unsigned>(app.Ask(DC_TRUETYPE, dm)),
              Signed(app.Ask(DC_EMF_COMPLIANT, dm)).c_str(), Signed(app.Ask(DC_FILEDEPENDENCIES, dm)).c_str());
  std::printf("DEVMODE answered from: fields 0x%08X, size %u + %u, dmSpecVersion 0x%X, driver version 0x%X\n",
              static_cast<unsigned>(app.Ask(DC_FIELDS, dm)), static_cast<unsigned>(app.Ask(DC_SIZE, dm)),
              static_cast<unsigned>(app.Ask(DC_EXTRA, dm)), static_cast<unsigned>(app.Ask(DC_VERSION, dm)),
              static_cast<unsigned>(app.Ask(DC_DRIVER, dm)));
  std::string unanswered;
  for (WORD index : {DC_BINADJUST, DC_DATATYPE_PRODUCED, DC_MANUFACTURER, DC_MODEL, DC_PERSONALITY, DC_PRINTERMEM,
                     DC_MEDIATYPENAMES, DC_MEDIATYPES})
    if (app.Ask(index, dm) == static_cast<DWORD>(GDI_ERROR)) unanswered += std::string(" ") + IndexName(index);
  std::printf("Not answered (-1):%s\n", unanswered.c_str());
}

const DEVMODEW* Dm(const std::vector<BYTE>& b) { return reinterpret_cast<const DEVMODEW*>(b.data()); }
DEVMODEW* Dm(std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); }

// A record of another public size carrying `source`'s bytes, as an older
// application would hand it over.
std::vector<BYTE> Relayout(const std::vector<BYTE>& source, std::size_t publicSize) {
  const DEVMODEW* s = Dm(source);
  std::vector<BYTE> b(publicSize + s->dmDriverExtra);
  std::memcpy(b.data(), source.data(), std::min<std::size_t>(publicSize, s->dmSize));
  std::memcpy(b.data() + publicSize, source.data() + s->dmSize, s->dmDriverExtra);
  DEVMODEW* d = Dm(b);
  d->dmSize = static_cast<WORD>(publicSize);
  d->dmSpecVersion = publicSize == 188 ? 0x320 : publicSize == 212 ? 0x400 : 0x401;
  return b;
}

std::vector<BYTE> EmptyRecord(std::size_t publicSize, WORD extra) {
  std::vector<BYTE> b(publicSize + extra);
  Dm(b)->dmSize = static_cast<WORD>(publicSize);
  Dm(b)->dmDriverExtra = extra;
  Dm(b)->dmDriverVersion = 0x500;
  return b;
}

void PrintConversions(Application& app, const std::vector<BYTE>& def) {
  const DEVMODEW* d = Dm(def);
  WORD stamp[4] = {};
  if (def.size() >= std::size_t{d->dmSize} + 0x360) std::memcpy(stamp, def.data() + d->dmSize + 0x358, sizeof stamp);
  std::printf("DrvConvertDevMode:\n  driver default: %zu bytes (%u + %u), dmSpecVersion 0x%X, driver 0x%X, paper %d, "
              "stamp %u.%u.%u.%u\n",
              def.size(), d->dmSize, d->dmDriverExtra, d->dmSpecVersion, d->dmDriverVersion, d->dmPaperSize, stamp[0],
              stamp[1], stamp[2], stamp[3]);
  for (std::size_t from : kPublicSizes) {
    std::vector<BYTE> in = Relayout(def, from);
    std::string line;
    for (std::size_t to : kPublicSizes) {
      if (to == from) continue;
      std::vector<BYTE> out = EmptyRecord(to, d->dmDriverExtra);
      std::memcpy(out.data() + to, in.data() + from, d->dmDriverExtra);  // the output's own stamp
      LONG size = static_cast<LONG>(out.size());
      BOOL ok = app.Convert(in, out, &size, kConvert);
      const std::size_t common = std::min(from, to);
      bool same = ok && std::memcmp(out.data() + 72, in.data() + 72, common - 72) == 0 &&
                  std::memcmp(out.data() + to, in.data() + from, d->dmDriverExtra) == 0;
      char buf[96];
      std::snprintf(buf, sizeof buf, "  -> %zu: %s, dmSpecVersion 0x%X%s", to, ok ? "TRUE" : "FALSE", Dm(out)->dmSpecVersion,
                    ok ? (same ? ", fields kept" : ", fields differ") : "");
      line += buf;
    }
    std::printf("  %zu%s\n", from, line.c_str());
  }
  std::vector<BYTE> in = def, out(188 + std::size_t{d->dmDriverExtra});
  LONG size = 0;
  app.Convert(in, out, &size, kConvert351);
  std::printf("  3.51 layout: needs %d bytes", size);
  if (size > 0 && static_cast<std::size_t>(size) <= out.size() && app.Convert(in, out, &size, kConvert351))
    std::printf(", gives %u + %u, dmSpecVersion 0x%X, driver 0x%X", Dm(out)->dmSize, Dm(out)->dmDriverExtra,
                Dm(out)->dmSpecVersion, Dm(out)->dmDriverVersion);
  std::printf("\n");
}

void PrintDevmode(const char* title, const DEVMODEW* dm) {
  std::printf("%s: fields 0x%08X, paper %d (%s x %s mm), orientation %d, copies %d, quality %d, colour %d, "
              "duplex %d, source %d, collate %d\n",
              title, static_cast<unsigned>(dm->dmFields), dm->dmPaperSize, Tenths(dm->dmPaperWidth).c_str(),
              Tenths(dm->dmPaperLength).c_str(), dm->dmOrientation, dm->dmCopies, dm->dmPrintQuality, dm->dmColor,
              dm->dmDuplex, dm->dmDefaultSource, dm->dmCollate);
}

int ShowPrinter(const ktrvcli::Command& command, const std::u16string& printer, const ktrvcli::JobSettings& settings,
                bool anySettings, bool convert, const std::string& saveDevmode) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr))
    return command.Fail(ktrvcli::PrinterOpenFailure(printer, GetLastError()));
  DWORD needed = 0;
  GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!GetPrinterDriverW(h, nullptr, 2, info.data(), needed, &needed)) {
    const DWORD code = GetLastError();
    ClosePrinter(h);
    return command.Fail("the driver of " + U8(printer) + " cannot be read" + ktrvcli::Because(code));
  }
  const auto* di = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  Driver driver;
  driver.module = LoadLibraryW(di->pConfigFile);
  if (driver.module) {
    driver.capabilities = reinterpret_cast<PFN_DrvDeviceCapabilities>(
        reinterpret_cast<void*>(GetProcAddress(driver.module, "DrvDeviceCapabilities")));
    driver.convert =
        reinterpret_cast<ConvertFn>(reinterpret_cast<void*>(GetProcAddress(driver.module, "DrvConvertDevMode")));
  }
  if (!driver.capabilities || !driver.convert) {
    const DWORD code = GetLastError();
    if (driver.module) FreeLibrary(driver.module);
    ClosePrinter(h);
    return command.Fail(U8(di->pConfigFile) + " does not export DrvDeviceCapabilities and DrvConvertDevMode" +
                        ktrvcli::Because(code));
  }

  std::printf("== %s: %s ==\n", U8(printer).c_str(), U8(di->pName).c_str());
  Application app(driver, h, printer);
  std::vector<BYTE> def = app.DriverDefault();
  if (def.empty()) {
    // No default for a model whose data files stand named but cannot serve.
    const std::string refused = ktrvcli::DataFileProblemOf(driver.module, di->pName);
    if (!refused.empty()) {
      FreeLibrary(driver.module);
      ClosePrinter(h);
      return command.Fail("the model data of " + U8(printer) + " cannot be read: " + refused);
    }
  }
  std::vector<BYTE> sent, merged;
  if (anySettings && !def.empty()) {
    // The driver's default with only the given members marked as given,
    // then merged by the interface DLL as an application's DEVMODE is.
    sent = def;
    Dm(sent)->dmFields = 0;
    ktrvcli::Printer offers;
    std::string error;
    bool ok = offers.Open(printer, error) && ktrvcli::ApplySettings(settings, offers, sent, error);
    if (ok) {
      PrintDevmode("DEVMODE sent", Dm(sent));
      merged = sent;
      ok = offers.Merge(merged, error);
    }
    if (!ok) {
      FreeLibrary(driver.module);
      ClosePrinter(h);
      return command.Fail(error);
    }
    PrintDevmode("DEVMODE merged", Dm(merged));
    std::printf("Settings in effect:\n");
    for (const std::string& line : ktrvcli::DescribeSettings(settings, offers, merged))
      std::printf("  %s\n", line.c_str());
  }
  PrintCapabilities(app, sent.empty() ? nullptr : Dm(sent));
  if (!saveDevmode.empty()) {
    // The DEVMODE an application gets (the driver default without settings),
    // for ktrv-pt.
    const std::vector<BYTE>& bytes = merged.empty() ? def : merged;
    std::string why = bytes.empty() ? "the printer gave no DEVMODE" : std::string();
    if (why.empty()) {
      FILE* file = std::fopen(saveDevmode.c_str(), "wb");
      if (!file) {
        why = std::strerror(errno);
      } else {
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        const int cause = errno;
        if (std::fclose(file) != 0 || !written) why = std::strerror(written ? errno : cause);
        if (!why.empty()) ktrvcli::RemovePartialFile(saveDevmode);
      }
    }
    if (!why.empty()) {
      FreeLibrary(driver.module);
      ClosePrinter(h);
      return command.Fail("cannot write " + saveDevmode + ": " + why);
    }
    std::printf("DEVMODE saved to %s\n", saveDevmode.c_str());
  }
  if (convert) {
    if (def.empty())
      std::printf("DrvConvertDevMode: no driver default (error %u)\n", static_cast<unsigned>(GetLastError()));
    else
      PrintConversions(app, def);
  }
  FreeLibrary(driver.module);
  ClosePrinter(h);
  return 0;
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
  ktrvcli::Command command(
      "ktrv-app",
      "Plays an application against installed printers through their interface DLL's exports only:\n"
      "every DrvDeviceCapabilities answer, DrvConvertDevMode between the public DEVMODE sizes, and the\n"
      "answers for a DEVMODE with the settings given. Without --printer every installed printer is shown.");
  ktrvcli::Sandbox sandbox;
  ktrvcli::AddSandboxOptions(command, sandbox, false);
  std::vector<std::u16string> printers;
  bool convert = true;
  ktrvcli::JobSettings settings;
  command.Value("--printer", "NAME", "a printer to show (may be given more than once; default: every one)",
                [&](const std::string& v, std::string& error) {
                  if (v.empty()) error = "needs a printer name";
                  printers.push_back(platform::Utf8ToUtf16(v));
                  return !v.empty();
                });
  command.Repeatable("--printer");
  command.Flag("--no-convert", "leave out the DEVMODE conversions", [&] { convert = false; });
  std::string saveDevmode;
  command.Value("--save-devmode", "FILE",
                "write the DEVMODE an application gets with the settings given (the driver default\n"
                "without settings) to FILE: of the printer given, else of " +
                    platform::Utf16ToUtf8(ktrvcli::kDefaultPrinter),
                [&](const std::string& v, std::string& error) {
                  if (v.empty()) error = "needs a file name";
                  saveDevmode = v;
                  return !v.empty();
                });
  ktrvcli::AddSettingOptions(command, settings, ktrvcli::kOptAllSettings);
  command.Example("ktrv-app --printer 'Sample A3 Printer' --no-convert --custom 210x600 --orientation landscape");
  std::vector<std::string> operands;
  int exit = 0;
  if (!command.Parse(argc, argv, operands, exit)) return exit;
  const bool anySettings = !settings.paper.empty() || settings.customWidth || settings.orientation ||
                           !settings.resolution.empty() || settings.color || settings.duplex || settings.copies ||
                           settings.collate >= 0 || !settings.tray.empty() || !settings.media.empty() ||
                           settings.nup || settings.banding >= 0;
  if (!settings.paper.empty() && settings.customWidth)
    return command.Usage("--paper and --custom both name the paper; give one of them");
  // One file holds one DEVMODE.
  if (!saveDevmode.empty() && printers.size() > 1)
    return command.Usage("--save-devmode keeps the DEVMODE of one printer; " + std::to_string(printers.size()) +
                         " are given with --printer");
  // The file is looked at before any work, as the printer to save is.
  if (const std::string problem = saveDevmode.empty() ? std::string() : ktrvcli::HostFileProblem(saveDevmode);
      !problem.empty())
    return command.Fail("cannot write " + saveDevmode + ": " + problem);

  std::string error;
  if (!ktrvcli::EnterSandbox(sandbox, error)) return command.Fail(error);
  // The printer whose DEVMODE is saved: the one given, else the commands'
  // default, found among those installed (as the spooler finds a name,
  // without regard to case) before anything is shown.
  const bool listed = printers.empty();
  if (listed) printers = ktrvcli::InstalledPrinters();
  std::size_t saved = printers.size();
  if (!saveDevmode.empty()) {
    const std::u16string wanted = listed ? std::u16string(ktrvcli::kDefaultPrinter) : printers[0];
    auto lower = [](std::u16string name) {
      for (char16_t& c : name)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      return name;
    };
    for (std::size_t i = 0; i < printers.size() && saved == printers.size(); ++i)
      if (lower(printers[i]) == lower(wanted)) saved = i;
    if (listed && saved == printers.size()) {
      platform::ShutdownProcess();
      return command.Fail("--save-devmode: " + ktrvcli::UnknownPrinter(wanted) + " (give the printer with --printer)");
    }
  }
  int result = ktrvcli::kDone;
  for (std::size_t i = 0; i < printers.size(); ++i) {
    if (i) std::printf("\n");
    const bool save = i == saved;
    if (ShowPrinter(command, printers[i], settings, anySettings, convert, save ? saveDevmode : std::string()) !=
        ktrvcli::kDone) {
      result = ktrvcli::kRefused;
      // What is to be saved not saved ends the command.
      if (save) break;
    }
  }
  platform::ShutdownProcess();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-app", [&] { return Main(argc, argv); });
}
