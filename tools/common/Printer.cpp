/*
 * Opens a spooler printer, reads its driver record and loads the interface DLL named as the
 * driver's config file, then asks that DLL through DrvDeviceCapabilities what it offers: papers,
 * sources, duplex, copies, extents and resolutions. The model facts read through the settings
 * model overlay colour, quality dpi, media and the companion modules. Open has to succeed before
 * anything else, since every later call uses the printer handle, the loaded DLL and the offer
 * lists it fills. The Find and Name methods map between names and ids. Settings and Merge go
 * through DocumentPropertiesW, while OwnDefaults calls the DLL's DrvDocumentPropertySheets
 * directly. When answers fall short, error messages add the data file to blame.
 */
#include "Printer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Cli.h"
#include "Sandbox.h"
#include "DriverDevmode.h"
#include "GdiHost.h"
#include "platform/DeviceCapabilities.h"
#include "platform/DocumentProperties.h"
#include "platform/WinString.h"

namespace ktrvcli {

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

std::string Lower(std::string s) {
  // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
  // accept.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A name slot of a capability answer: terminated only when shorter.
std::string Slot(const WCHAR* slot, int chars) {
  // The scan stops at `chars`, so a name that fills its whole slot without a terminator is not
  // read past the slot.
  int n = 0;
  while (n < chars && slot[n]) ++n;
  return U8(std::u16string_view(slot, static_cast<std::size_t>(n)));
}

// A list name without the size the driver puts behind custom and user
// papers ("A5 Wide 148.0 x 210.0mm" -> "A5 Wide").
std::string BareName(const std::string& name) {
  // Trace "A5 Wide 148.0 x 210.0mm": the name ends in "mm" and has an " x ", the space before
  // "148.0" is found, and the width is all digits and dots, so "A5 Wide" is returned.
  const std::size_t x = name.rfind(" x ");
  const bool sized = x != std::string::npos && (name.ends_with("mm") || name.ends_with("in") || name.ends_with("inch"));
  if (!sized) return name;
  const std::size_t space = name.rfind(' ', x - 1);
  // A space at position 0 would leave an empty bare name, so the whole name is kept.
  if (space == std::string::npos || space == 0) return name;
  const std::string width = name.substr(space + 1, x - space - 1);
  // A word before " x " that is not a number, as in "Tab x 2in", means the name carries no size
  // and is kept whole.
  if (width.empty() || !std::all_of(width.begin(), width.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; }))
    return name;
  return name.substr(0, space);
}

// The count, then a buffer of exactly that many entries, as applications ask.
template <typename T>
std::vector<T> AskList(PFN_DrvDeviceCapabilities ask, HANDLE printer, std::u16string& name, WORD index,
                       std::size_t entryBytes) {
  // The first call, with no buffer, gives the count. A count above 4096 is taken as no answer
  // rather than sizing a huge buffer.
  const DWORD count = ask(printer, name.data(), index, nullptr, nullptr);
  if (count == static_cast<DWORD>(GDI_ERROR) || count == 0 || count > 4096) return {};
  // The buffer holds one spare element. For DC_ENUMRESOLUTIONS, T is LONG and an entry is two
  // LONGs, so 3 pairs give 7 LONGs, trimmed to 6 once the second call answers 3.
  std::vector<T> out(count * entryBytes / sizeof(T) + 1);
  const DWORD got = ask(printer, name.data(), index, out.data(), nullptr);
  // A second answer larger than the first count means the buffer may have been overrun, so the
  // list is dropped.
  if (got == static_cast<DWORD>(GDI_ERROR) || got > count) return {};
  out.resize(got * entryBytes / sizeof(T));
  return out;
}

template <typename Offer>
std::string OfferList(const std::vector<Offer>& offers) {
  // Bare names are listed so that the list shows names FindOffer accepts.
  std::vector<std::string> names;
  for (const Offer& o : offers) names.push_back(BareName(o.name));
  return JoinList(names);
}

// An offer whose name (bare or whole, without regard to case) or id is
// `wanted`.
template <typename Offer>
const Offer* FindOffer(const std::vector<Offer>& offers, const std::string& wanted) {
  const std::string w = Lower(wanted);
  for (const Offer& o : offers)
    if (Lower(BareName(o.name)) == w || Lower(o.name) == w || std::to_string(o.id) == wanted) return &o;
  return nullptr;
}

// A last error that tells a failure from an answer of none.
bool IsFailureCause(DWORD e) {
  // Only these codes count as the interface DLL failing. Any other last error, 0 included, leaves
  // an empty answer as an answer of none.
  switch (e) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_INTERNAL_ERROR:
    case ERROR_DISK_FULL:
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 223:  // ERROR_FILE_TOO_LARGE
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_ACCESS_DENIED:
    case ERROR_BADDB:
    case ERROR_CANTOPEN:
    case ERROR_CANTREAD:
    case ERROR_CANTWRITE:
    case ERROR_REGISTRY_IO_FAILED:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string InterfaceLoadFailure(const std::string& printer, const std::u16string& path, DWORD code) {
  std::string message = "the interface DLL " + (path.empty() ? "(none named)" : U8(path)) + " of " + printer +
                        " cannot be loaded" + Because(code);
  DWORD ignored = 0;
  // Only a folder or a non-file adds a reason. Other faults, or no path, leave the load error
  // alone.
  const DataFileFault fault = path.empty() ? DataFileFault::kNone : CheckDataFile(path.c_str(), false, false, &ignored);
  if (fault == DataFileFault::kFolder) message += ": it is a folder, not a file";
  if (fault == DataFileFault::kNotAFile) message += ": it is not a regular file (a FIFO or device)";
  return message;
}

// Each module with a file problem adds a "; "-led note, with its role in front when it has one.
// The note is empty when every module is fine.
std::string ModuleFileNote(const std::vector<DriverModule>& modules) {
  std::string note;
  for (const DriverModule& module : modules) {
    DWORD error = 0;
    DataFileProblem problem;
    problem.fault = CheckDataFile(module.path.c_str(), false, false, &error);
    problem.error = error;
    if (problem.fault == DataFileFault::kNone) {
      // A file with no data-file fault can still be missing. GetFileAttributesW tells the two
      // apart, and its error then names the cause.
      if (GetFileAttributesW(module.path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
      problem.fault = DataFileFault::kUnreadable;
      problem.error = GetLastError();
    }
    lstrcpynW(problem.path, module.path.c_str(), MAX_PATH);
    note += "; " + (module.role.empty() ? std::string() : module.role + " ") + DescribeDataFileProblem(problem);
  }
  return note;
}

std::vector<DriverModule> Printer::JobModules() const {
  std::vector<DriverModule> modules;
  DWORD needed = 0;
  GetPrinterDriverW(m_handle, nullptr, 3, nullptr, 0, &needed);
  // The buffer is built of 8-byte elements so the DRIVER_INFO_3W read from it is aligned. needed/8
  // + 1 rounds up.
  std::vector<unsigned long long> info(needed / 8 + 1);
  if (!needed || !GetPrinterDriverW(m_handle, nullptr, 3, reinterpret_cast<LPBYTE>(info.data()),
                                    static_cast<DWORD>(info.size() * 8), &needed))
    return modules;
  const auto* di = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
  const std::u16string driverPath = di->pDriverPath ? di->pDriverPath : u"";
  const std::size_t slash = driverPath.find_last_of(u'\\');
  // Without a folder, bare dependent names cannot be resolved, so no module is listed.
  if (slash == std::u16string::npos) return modules;
  const std::u16string folder = driverPath.substr(0, slash + 1);
  // Paths are de-duplicated without regard to case, so the first add of a file keeps its role.
  // Only .dll paths are kept.
  auto add = [&](const std::string& role, const std::u16string& path) {
    const bool isModule = path.size() > 4 && platform::EqualsNoCase(path.substr(path.size() - 4), u".dll");
    for (const DriverModule& m : modules)
      if (platform::EqualsNoCase(m.path, path)) return;
    if (isModule) modules.push_back({role, path});
  };
  // The companion modules are named by their file names alone.
  const std::pair<const char*, const std::u16string*> companions[] = {{"the colour module", &m_colourModule},
                                                                       {"the compression module", &m_compressModule}};
  // Companion names that carry a separator or drive colon are skipped, not resolved.
  for (const auto& [role, name] : companions)
    if (!name->empty() && name->find_first_of(u"\\/:") == std::u16string::npos) add(role, folder + *name);
  add("", driverPath);
  if (di->pConfigFile) add("", di->pConfigFile);
  // pDependentFiles is a list of strings ended by an empty one. Bare names resolve against the
  // driver's folder.
  for (const WCHAR* file = di->pDependentFiles; file && *file; file += std::u16string_view(file).size() + 1)
    add("", std::u16string_view(file).find_first_of(u"\\/:") == std::u16string_view::npos ? folder + file : file);
  return modules;
}

// The library is freed before the handle is closed.
Printer::~Printer() {
  if (m_interface) FreeLibrary(m_interface);
  if (m_handle) ClosePrinter(m_handle);
}

std::string Printer::Describe() const { return U8(m_name) + (m_model.empty() ? "" : " (" + U8(m_model) + ")"); }

bool Printer::Open(const std::u16string& name, std::string& error) {
  // The name is stored first so that later calls and error messages use it even when opening
  // fails.
  m_name = name;
  if (!OpenPrinterW(name.c_str(), &m_handle, nullptr)) {
    // The handle is nulled so the destructor does not close a handle that was never opened.
    m_handle = nullptr;
    const DWORD code = GetLastError();
    error = PrinterOpenFailure(name, code);
    return false;
  }
  DWORD needed = 0;
  // The size probe fails by design with ERROR_INSUFFICIENT_BUFFER. Any other error is a real
  // failure.
  if (!GetPrinterDriverW(m_handle, nullptr, 2, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    error = "the driver of " + U8(name) + " cannot be read" + Because(GetLastError());
    return false;
  }
  // Rounding up to 8-byte units, plus one spare, keeps the DRIVER_INFO_2W aligned and complete.
  std::vector<unsigned long long> info((needed + 7) / 8 + 1);
  if (!GetPrinterDriverW(m_handle, nullptr, 2, reinterpret_cast<LPBYTE>(info.data()),
                         static_cast<DWORD>(info.size() * 8), &needed)) {
    error = "the driver of " + U8(name) + " cannot be read" + Because(GetLastError());
    return false;
  }
  const auto* di = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  m_model = di->pName ? di->pName : u"";
  m_configFile = di->pConfigFile ? di->pConfigFile : u"";
  return ReadOffers(error);
}

bool Printer::ReadOffers(std::string& error) {
  // Cleared so that an empty config file, which never calls LoadLibraryW, does not report a stale
  // error.
  SetLastError(0);
  m_interface = m_configFile.empty() ? nullptr : LoadLibraryW(m_configFile.c_str());
  if (!m_interface) {
    error = InterfaceLoadFailure(Describe(), m_configFile, GetLastError());
    return false;
  }
  auto ask = reinterpret_cast<PFN_DrvDeviceCapabilities>(
      reinterpret_cast<void*>(GetProcAddress(m_interface, "DrvDeviceCapabilities")));
  m_documentProperties = GetProcAddress(m_interface, "DrvDocumentPropertySheets") != nullptr;
  // Success with no offers and without this system's model facts leaves m_thisSystems unset.
  if (!ask) return true;  // a driver of another system: nothing to offer by name

  // An answer the interface DLL could not give (memory ran out, a file or
  // the registry could not be read, or it failed inside) is a failure, not
  // an answer of none.
  DWORD failed = 0;
  // Only the first failure cause is kept, and only for an empty answer. Clearing the last error
  // keeps one question's error from being blamed on the next.
  auto check = [&](bool none) {
    const DWORD e = GetLastError();
    if (none && !failed && IsFailureCause(e)) failed = e;
    SetLastError(0);
  };
  SetLastError(0);
  std::vector<WORD> ids = AskList<WORD>(ask, m_handle, m_name, DC_PAPERS, sizeof(WORD));
  // Why no paper came back, before the other questions change the last error.
  const DWORD papersError = ids.empty() ? GetLastError() : 0;
  check(ids.empty());
  std::vector<POINT> sizes = AskList<POINT>(ask, m_handle, m_name, DC_PAPERSIZE, sizeof(POINT));
  check(sizes.empty());
  std::vector<WCHAR> names = AskList<WCHAR>(ask, m_handle, m_name, DC_PAPERNAMES, kDcPaperNameChars * sizeof(WCHAR));
  check(names.empty());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    PaperOffer paper;
    paper.id = ids[i];
    // A paper whose name slot is missing is named by its id. One without a size keeps the default
    // width and length.
    paper.name = (i + 1) * kDcPaperNameChars <= names.size() ? Slot(&names[i * kDcPaperNameChars], kDcPaperNameChars)
                                                             : std::to_string(ids[i]);
    if (i < sizes.size()) paper.width = sizes[i].x, paper.length = sizes[i].y;
    m_papers.push_back(paper);
  }
  std::vector<WORD> bins = AskList<WORD>(ask, m_handle, m_name, DC_BINS, sizeof(WORD));
  check(bins.empty());
  std::vector<WCHAR> binNames = AskList<WCHAR>(ask, m_handle, m_name, DC_BINNAMES, kDcBinNameChars * sizeof(WCHAR));
  check(binNames.empty());
  for (std::size_t i = 0; i < bins.size(); ++i)
    m_sources.push_back({bins[i], (i + 1) * kDcBinNameChars <= binNames.size()
                                      ? Slot(&binNames[i * kDcBinNameChars], kDcBinNameChars)
                                      : std::to_string(bins[i])});
  const DWORD duplex = ask(m_handle, m_name.data(), DC_DUPLEX, nullptr, nullptr);
  check(duplex == static_cast<DWORD>(GDI_ERROR));
  m_duplex = duplex == 1;
  const DWORD copies = ask(m_handle, m_name.data(), DC_COPIES, nullptr, nullptr);
  check(copies == static_cast<DWORD>(GDI_ERROR));
  // A failed DC_COPIES answer becomes 0.
  m_mostCopies = copies == static_cast<DWORD>(GDI_ERROR) ? 0 : static_cast<long>(copies);
  const DWORD low = ask(m_handle, m_name.data(), DC_MINEXTENT, nullptr, nullptr);
  check(low == static_cast<DWORD>(GDI_ERROR));
  const DWORD high = ask(m_handle, m_name.data(), DC_MAXEXTENT, nullptr, nullptr);
  check(high == static_cast<DWORD>(GDI_ERROR));
  if (low != static_cast<DWORD>(GDI_ERROR) && high != static_cast<DWORD>(GDI_ERROR)) {
    // Width is in the low word and length in the high one. For example 0x01F400FA gives a width of
    // 250 and a length of 500. Both answers must succeed, or the extents stay as they were.
    minWidth = LOWORD(low), minLength = HIWORD(low), maxWidth = LOWORD(high), maxLength = HIWORD(high);
  }
  std::vector<LONG> pairs = AskList<LONG>(ask, m_handle, m_name, DC_ENUMRESOLUTIONS, 2 * sizeof(LONG));
  check(pairs.empty());
  // Each pair is x then y. Equal values give "600", unequal ones give "600x1200", and the quality
  // holds the x dpi.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
    m_resolutions.push_back({pairs[i] == pairs[i + 1] ? std::to_string(pairs[i])
                                                      : std::to_string(pairs[i]) + "x" + std::to_string(pairs[i + 1]),
                             static_cast<int>(pairs[i])});
  // When the answers fall short, a data file that stands named but cannot
  // serve (a folder, a FIFO, an empty model file, a missing index file) is
  // named as the cause.
  auto naming = [this](std::string message) {
    const std::string file = DataFileProblemOf(m_interface, m_model);
    return file.empty() ? message : message + ": " + file;
  };
  // A failure stops the reading before the model facts are read.
  if (failed) {
    error = naming("the interface DLL of " + Describe() + " cannot say what the printer offers" + Because(failed));
    return false;
  }
  // Model data that cannot be read lead with the file to blame, which says
  // its own cause: what the model then lacks (its papers) follows from it.
  auto unreadableOr = [this](std::string message) {
    const std::string file = DataFileProblemOf(m_interface, m_model);
    return file.empty() ? message : "the model data of " + Describe() + " cannot be read: " + file;
  };

  SetLastError(0);
  ModelFacts facts = ReadModelFacts(m_interface, m_model);
  // Model-listed qualities replace the DC_ENUMRESOLUTIONS list only when there are any.
  if (facts.found) {
    m_thisSystems = true;
    m_colour = facts.colour;
    m_dpiOfQuality = facts.dpiOfQuality;
    if (!facts.qualities.empty()) m_resolutions = std::move(facts.qualities);
    m_media = std::move(facts.media);
    m_colourModule = facts.colourModule;
    m_compressModule = facts.compressModule;
  }
  if (!m_thisSystems) {
    // ReadModelFacts leaves the load's error when no model record is found. A code of 0 means
    // there was simply no data.
    const DWORD code = GetLastError();
    error = unreadableOr(code ? "the model data of " + Describe() + " cannot be read" + Because(code)
                              : "no model data for " + Describe());
    return false;
  }
  // Papers are checked after the model data, so a model-data problem is reported first.
  if (m_papers.empty()) {
    error = unreadableOr(Describe() + " offers no paper" + Because(papersError));
    return false;
  }
  return true;
}

// 256 is checked before 263. The first one the printer offers is returned, or 0 when it offers
// neither.
int Printer::CustomPaperId() const {
  for (int id : {256, 263})
    for (const PaperOffer& p : m_papers)
      if (p.id == id) return id;
  return 0;
}

bool Printer::FindPaper(const std::string& wanted, PaperOffer& out, std::string& error) const {
  if (const PaperOffer* p = FindOffer(m_papers, wanted)) {
    out = *p;
    return true;
  }
  error = Describe() + " has no paper \"" + wanted + "\" (papers: " + OfferList(m_papers) + ")";
  // The user's papers come from the settings INI: one that stands there but
  // cannot serve is named.
  if (const std::string file = DataFileProblemOf(m_interface, m_model); !file.empty()) error += ": " + file;
  return false;
}

bool Printer::FindSource(const std::string& wanted, NamedOffer& out, std::string& error) const {
  if (const NamedOffer* s = FindOffer(m_sources, wanted)) {
    out = *s;
    return true;
  }
  error = Describe() + " has no paper source \"" + wanted + "\" (sources: " + OfferList(m_sources) + ")";
  return false;
}

bool Printer::FindMedia(const std::string& wanted, NamedOffer& out, std::string& error) const {
  if (const NamedOffer* m = FindOffer(m_media, wanted)) {
    out = *m;
    return true;
  }
  error = Describe() + " has no media \"" + wanted + "\" (media: " + OfferList(m_media) + ")";
  return false;
}

bool Printer::FindResolution(const std::string& wanted, ResolutionOffer& out, std::string& error) const {
  const std::string w = Lower(wanted);
  for (const ResolutionOffer& r : m_resolutions)
    if (Lower(r.name) == w || std::to_string(r.quality) == w) {
      out = r;
      return true;
    }
  std::vector<std::string> names;
  for (const ResolutionOffer& r : m_resolutions) names.push_back(r.name);
  error = Describe() + " has no resolution \"" + wanted + "\" (resolutions: " + JoinList(names) + ")";
  return false;
}

// The bare name is returned. An unknown id gives an empty string, and so do the other Name
// lookups.
std::string Printer::PaperName(int id) const {
  for (const PaperOffer& p : m_papers)
    if (p.id == id) return BareName(p.name);
  return {};
}

std::string Printer::SourceName(int id) const {
  for (const NamedOffer& s : m_sources)
    if (s.id == id) return s.name;
  return {};
}

std::string Printer::MediaName(int id) const {
  for (const NamedOffer& m : m_media)
    if (m.id == id) return m.name;
  return {};
}

std::string Printer::ResolutionName(int quality) const {
  for (const ResolutionOffer& r : m_resolutions)
    if (r.quality == quality) return r.name;
  return {};
}

int Printer::ResolutionDpi(int quality) const {
  // Quality values -4 to -1 index the model's table at quality + 4, so -1 reads entry 3. Positive
  // values are already dpi.
  if (quality >= -4 && quality <= -1) return m_dpiOfQuality[static_cast<std::size_t>(quality + 4)];
  return quality;
}

bool Printer::Settings(std::vector<BYTE>& devmode, std::string& error) const {
  if (!m_documentProperties) {
    // Another system's driver: the spooler's DEVMODE of the printer.
    devmode = ktrvhost::GdiHost::DefaultDevmode(m_name);
    return true;
  }
  std::u16string name = m_name;
  // A damaged registry is the spooler's read of the saved settings failing,
  // not the interface DLL.
  auto failed = [&] {
    const DWORD code = GetLastError();
    // ERROR_BADDB is blamed on the saved settings. Every other code is blamed on the interface
    // DLL.
    error = (code == ERROR_BADDB ? "the saved settings of " + Describe() + " cannot be read"
                                 : "the settings of " + Describe() + " cannot be had from its interface DLL") +
            Because(code);
    return false;
  };
  SetLastError(0);
  // With no buffers and mode 0, the call answers the DEVMODE size the buffer needs.
  const LONG size = DocumentPropertiesW(nullptr, m_handle, name.data(), nullptr, nullptr, 0);
  if (size <= 0) return failed();
  devmode.assign(static_cast<std::size_t>(size), 0);
  if (DocumentPropertiesW(nullptr, m_handle, name.data(), reinterpret_cast<DEVMODEW*>(devmode.data()), nullptr,
                          DM_OUT_BUFFER) != IDOK)
    return failed();
  return true;
}

const DEVMODEW* Printer::SavedSettings(std::vector<unsigned long long>& block, std::size_t& available) const {
  DWORD needed = 0;
  GetPrinterW(m_handle, 9, nullptr, 0, &needed);
  // The buffer is built of 8-byte elements for alignment. The returned pointer points into
  // `block`, which the caller must keep alive.
  block.assign(needed / 8 + 1, 0);
  if (!needed || !GetPrinterW(m_handle, 9, reinterpret_cast<LPBYTE>(block.data()),
                              static_cast<DWORD>(block.size() * 8), &needed))
    return nullptr;  // none, or not to be read (getting the settings fails then, naming why)
  const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_9W*>(block.data())->pDevMode;
  if (!dm) return nullptr;
  const auto* end = reinterpret_cast<const BYTE*>(block.data()) + needed;
  // `available` counts the bytes from the DEVMODE to the end of what the spooler wrote, so checks
  // on it stay within the block.
  available = static_cast<std::size_t>(end - reinterpret_cast<const BYTE*>(dm));
  return dm;
}

bool Printer::OwnDefaults(std::vector<BYTE>& devmode) const {
  if (!m_thisSystems || !m_documentProperties) return false;
  std::vector<unsigned long long> block;
  std::size_t available = 0;
  const DEVMODEW* saved = SavedSettings(block, available);
  // Own defaults are asked for only when the saved settings are this driver's whole DEVMODE for
  // this model.
  if (!saved || saved->dmSize != kDevmodePublicSize || saved->dmDriverExtra < kPrivateDevmodeSize ||
      !IsDriverDevmode(saved, available, m_model.c_str()))
    return false;
  // Asked of the interface DLL itself: the platform's DocumentPropertiesW
  // would answer with the user's saved settings in their place.
  auto sheets = reinterpret_cast<PFN_DrvDocumentPropertySheets>(
      reinterpret_cast<void*>(GetProcAddress(m_interface, "DrvDocumentPropertySheets")));
  if (!sheets) return false;
  std::u16string name = m_name;
  // With no output buffer and mode 0, the first call answers the size.
  DOCUMENTPROPERTYHEADER header{sizeof(DOCUMENTPROPERTYHEADER), 0, m_handle, name.data(), nullptr, nullptr, 0, 0};
  const LONG size = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
  // An answer smaller than the public part cannot be a DEVMODE.
  if (size < static_cast<LONG>(kDevmodePublicSize)) return false;
  devmode.assign(static_cast<std::size_t>(size), 0);
  header.pdmOut = reinterpret_cast<DEVMODEW*>(devmode.data());
  header.cbOut = static_cast<DWORD>(size);
  header.fMode = DM_OUT_BUFFER;
  if (sheets(nullptr, reinterpret_cast<LPARAM>(&header)) <= 0) {
    // Cleared so a failed call leaves no half-filled DEVMODE behind.
    devmode.clear();
    return false;
  }
  return true;
}

std::string Printer::SavedSettingsNote() const {
  // The note is empty for another system's printer, when nothing is saved, or when the saved
  // settings are the driver's own.
  if (!m_thisSystems) return {};
  std::vector<unsigned long long> block;
  std::size_t available = 0;
  const DEVMODEW* dm = SavedSettings(block, available);
  if (!dm) return {};
  const std::size_t size = dm->dmSize, extra = dm->dmDriverExtra;
  if (size == kDevmodePublicSize && extra >= kPrivateDevmodeSize && IsDriverDevmode(dm, available, m_model.c_str()))
    return {};
  const std::string what =
      size == kDevmodePublicSize && extra >= kPrivateDevmodeSize
          ? "are another driver's or model's (or damaged)"
          : "hold " + std::to_string(size) + " + " + std::to_string(extra) + " bytes, not the driver's whole " +
                std::to_string(kDevmodePublicSize) + " + " + std::to_string(kPrivateDevmodeSize) +
                " (damaged, or saved by another driver)";
  return "the user's saved settings of " + Describe() + " " + what +
         ": the printer's defaults stand for the driver's own settings";
}

bool Printer::Merge(std::vector<BYTE>& devmode, std::string& error) const {
  // Another system's driver takes the DEVMODE as it stands.
  if (!m_documentProperties) return true;
  std::u16string name = m_name;
  SetLastError(0);
  const LONG size = DocumentPropertiesW(nullptr, m_handle, name.data(), nullptr, nullptr, 0);
  // The output buffer gets room for the DLL's size and the input's size together, so a larger
  // merged DEVMODE still fits.
  std::vector<BYTE> merged(static_cast<std::size_t>(std::max<LONG>(size, 0)) + devmode.size(), 0);
  if (size <= 0 || DocumentPropertiesW(nullptr, m_handle, name.data(), reinterpret_cast<DEVMODEW*>(merged.data()),
                                       reinterpret_cast<DEVMODEW*>(devmode.data()),
                                       DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK) {
    error = "the interface DLL of " + Describe() + " refused the settings" + Because(GetLastError());
    return false;
  }
  const auto* dm = reinterpret_cast<const DEVMODEW*>(merged.data());
  // The buffer is trimmed to the DEVMODE's own size. min() keeps a size claimed beyond the buffer
  // from growing it.
  merged.resize(std::min<std::size_t>(merged.size(), std::size_t{dm->dmSize} + dm->dmDriverExtra));
  devmode = std::move(merged);
  return true;
}

}  // namespace ktrvcli
