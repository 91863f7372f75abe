// DrvDeviceCapabilities: the answers behind the platform's DeviceCapabilities,
// taken from a DEVMODE built and merged as for printing, so that an
// application sees the papers, bins and limits that the property sheets show.
//
// Output bound. The contract gives no output size: a caller sizes its buffer
// from a call without one. Every list answer is therefore produced by one
// loop that both counts and writes, so a call never writes more entries than
// it answers, and the user papers are reloaded and read in one step under
// DriverLock. A list can still grow between the sizing call and the filling
// call (another process adds a user paper, installed options change), so a
// filling call writes no more entries than the last sizing call for the same
// printer and list reported: the one made by the same thread, else the last
// one made by any thread of the process. A call without an earlier sizing
// call for the printer is bounded by its own count only.
// NOTE: the caller's DEVMODE comes without a size either; it is taken to be
// as long as it says (dmSize + dmDriverExtra), as DrvConvertDevMode takes
// its input, and the merge reads nothing beyond that.
//
// Cost. An application asks a dozen or more questions to fill one dialog,
// so each answer takes only the steps it depends on (Need): every one
// builds and merges the DEVMODE, the installed options are read only for
// the answers they change, and the language module is loaded only for the
// two answers that carry names.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Boundary.h"
#include "ConvertDevmode.h"
#include "DefaultDevmode.h"
#include "DriverDevmode.h"
#include "DriverModule.h"
#include "IndexFile.h"
#include "InstalledOptions.h"
#include "ModelDataReaders.h"
#include "ModelTable.h"
#include "PrinterDriverInfo.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "SettingsIni.h"
#include "TrayWord.h"
#include "UserPaperTable.h"
#include "platform/DeviceCapabilities.h"
#include "platform/Win32.h"

namespace {

constexpr DWORD kNotAnswered = static_cast<DWORD>(GDI_ERROR);
constexpr LONG kUnbounded = 0x7FFFFFFF;
constexpr int kCustomEnvelopePaper = 264;
constexpr uint32_t kOutputBinBits = kStackerDown | kFinisherUp | kFinisherDown;
constexpr int kSourceAuto = DMBIN_AUTO;
constexpr const char16_t* kMediaReadyInch = u"Letter 8.5 x 11in";
constexpr const char16_t* kMediaReadyMetric = u"A4 210 x 297mm";

// ---- What every answer is taken from ---------------------------------------------

// What an answer depends on beyond the merged DEVMODE. Each call takes only
// the steps its answer depends on: the printer data and the language module
// are the costly ones, and most answers need neither.
enum Need : int {
  kNeedDevmode = 0,  // the default merged with the caller's or printer's DEVMODE
  kNeedOptions = 1,  // and the installed options (finisher bit, trays, duplex)
  kNeedNames = 2,    // and the display names of the language module
};

struct Prepared {
  DriverDevmode dm;   // default, merged, with the installed options
  PrinterInfo model;  // copy carrying this call's finisher bit
  bool newSystem;     // major version 4 and up, or 3.95
  bool version4;
  WCHAR printerName[MAX_PATH];  // empty when it cannot be kept
};

// PRINTER_INFO_2 in one spooler call when it fits the first guess.
std::vector<uint64_t> ReadPrinterInfo(HANDLE printer) {
  std::vector<uint64_t> block(1024);
  DWORD needed = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto bytes = static_cast<DWORD>(block.size() * sizeof(uint64_t));
    if (GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(block.data()), bytes, &needed)) return block;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= bytes) break;
    block.assign((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
  }
  return {};
}

// The language module stays loaded once it has been used, so that the next
// call finds it mapped instead of mapping it again; the names come from it
// on every call all the same. Read and written under DriverLock; the loader
// is called outside it, as the loader's own lock is held while DllMain takes
// DriverLock.
HMODULE g_keptTextModule = nullptr;

void KeepTextModule(HMODULE texts) {
  {
    DriverLockGuard lock;
    if (g_keptTextModule == texts) return;
  }
  WCHAR file[MAX_PATH];
  const DWORD n = GetModuleFileNameW(texts, file, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  HMODULE again = LoadLibraryW(file);
  HMODULE release = again;
  if (again == texts) {
    DriverLockGuard lock;
    if (g_keptTextModule != texts) {
      release = g_keptTextModule;
      g_keptTextModule = texts;
    }
  }
  if (release) FreeLibrary(release);
}

// Replaces the shared paper, source and paper-type names with those of the
// model's text module. Without the module the names stay as they are.
void LoadDisplayNames(LPCWSTR modelName) {
  WCHAR directory[MAX_PATH], file[MAX_PATH];
  if (!GetDriverModuleDirectory(directory, MAX_PATH)) return;
  if (GetComponentFileName(kCompStringResDll, modelName, file, MAX_PATH) == 0)
    platform::CopyText(file, MAX_PATH, kDefaultStringResDll);
  std::u16string path = std::u16string(directory) + file;
  if (path.size() >= MAX_PATH) return;
  HMODULE texts = LoadResourceModule(path.c_str());
  if (!texts) return;
  KeepTextModule(texts);
  LoadPaperNames(texts);
  LoadSourceNames(texts);
  LoadPaperTypeNames(texts);
  FreeResourceModule(texts);
}

// The preparation of an answer. False when the printer cannot be read or
// its model has no data.
bool Prepare(HANDLE printer, LPCWSTR deviceName, const DEVMODEW* callerDevmode, Need need, Prepared* out) {
  const DWORD version = IsWindows9xSpooler();
  const DWORD major = LOBYTE(LOWORD(version)), minor = HIBYTE(LOWORD(version));
  out->newSystem = major >= 4 || (major == 3 && minor >= 95);
  out->version4 = major == 4;

  const std::vector<uint64_t> block = ReadPrinterInfo(printer);
  if (block.empty()) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
  const LPCWSTR modelName = info->pDriverName;
  if (!modelName) return false;
  out->printerName[0] = 0;
  if (info->pPrinterName) {
    std::u16string_view name(info->pPrinterName);
    if (name.size() < MAX_PATH) platform::CopyText(out->printerName, MAX_PATH, name);
  }

  // The printer's own DEVMODE counts only when it was made from the model
  // data now in use. The spooler has checked it against its block.
  const DEVMODEW* printerDevmode = info->pDevMode;
  const std::size_t printerBytes = DeclaredDevmodeBytes(printerDevmode);
  DataFileVersions stamp{};
  WORD words[4];
  const bool printerRecord =
      printerBytes == kDriverDevmodeSize && ReadDevmodeStamp(printerDevmode, printerBytes, words);
  if (printerRecord) {
    stamp.InitDataFile2Ver = words[0];
    stamp.InitDataFile3Ver = words[1];
    stamp.DefaultFileVer = words[2];
    stamp.CustomFileVer = words[3];
  }
  const bool stampChanged = LoadModelData(modelName, &stamp, FALSE) != 0;

  // The printer's driver is its model: the default is built for the driver
  // name the printer record gives.
  PrinterInfo* shared = GetPrinterInfo(modelName);
  if (!BuildDefaultDevmode(&out->dm, shared, deviceName, modelName)) return false;
  out->dm.Private.DataFileVersions = stamp;

  if (callerDevmode)
    MergeDevmode(&out->dm, callerDevmode, DeclaredDevmodeBytes(callerDevmode));
  else if (printerRecord && !stampChanged)
    MergeDevmode(&out->dm, printerDevmode, printerBytes);

  if (need >= kNeedOptions) ReadInstalledOptions(printer, out->printerName[0] ? out->printerName : nullptr, &out->dm);
  if (need >= kNeedNames) LoadDisplayNames(modelName);

  DriverLockGuard lock;
  if (need >= kNeedOptions) {
    // The finisher bit follows the installed options, as the merge sets
    // it; this call's answers come from a copy taken in the same step, so
    // that another printer of the model cannot change them halfway.
    const bool finisher = (out->dm.Private.DeviceOption & kDeviceOptionFinisher) != 0;
    const uint16_t word = shared->wFinisherType;
    const auto wanted = static_cast<uint16_t>(finisher ? word | kFinisherInstalled : word & ~kFinisherInstalled);
    if (wanted != word) shared->wFinisherType = wanted;
  }
  out->model = *shared;
  return true;
}

// ---- Output bound ------------------------------------------------------------------------

enum ListKind : int { kPaperListKind, kBinListKind };

struct SizingRecord {
  bool used;
  int kind;
  LONG count;
  WCHAR printer[MAX_PATH];
};

constexpr int kThreadRecords = 4;
constexpr int kProcessRecords = 8;
thread_local SizingRecord t_records[kThreadRecords];
thread_local int t_nextRecord;
SizingRecord g_records[kProcessRecords];  // under DriverLock
int g_nextRecord;

SizingRecord* FindRecord(SizingRecord* records, int n, int kind, LPCWSTR printer) {
  for (int i = 0; i < n; ++i)
    if (records[i].used && records[i].kind == kind && CompareNoCaseAscii(records[i].printer, printer) == 0)
      return &records[i];
  return nullptr;
}

void KeepRecord(SizingRecord* records, int n, int* next, int kind, LPCWSTR printer, LONG count) {
  SizingRecord* r = FindRecord(records, n, kind, printer);
  if (!r) {
    r = &records[*next];
    *next = (*next + 1) % n;
    r->used = true;
    r->kind = kind;
    platform::CopyText(r->printer, MAX_PATH, printer);
  }
  r->count = count;
}

void NoteSizingCall(int kind, LPCWSTR printer, LONG count) {
  if (!printer[0]) return;
  KeepRecord(t_records, kThreadRecords, &t_nextRecord, kind, printer, count);
  DriverLockGuard lock;
  KeepRecord(g_records, kProcessRecords, &g_nextRecord, kind, printer, count);
}

LONG FillingBound(int kind, LPCWSTR printer) {
  if (!printer[0]) return kUnbounded;
  if (const SizingRecord* r = FindRecord(t_records, kThreadRecords, kind, printer)) return r->count;
  DriverLockGuard lock;
  const SizingRecord* r = FindRecord(g_records, kProcessRecords, kind, printer);
  return r ? r->count : kUnbounded;
}

// Counts the entries of one list answer and, with an output, writes them,
// never more than `bound`.
class EntryWriter {
 public:
  EntryWriter(void* out, std::size_t entryBytes, LONG bound)
      : m_out(static_cast<BYTE*>(out)), m_entryBytes(entryBytes), m_bound(bound) {}
  void Add(const void* entry) {
    if (m_count >= m_bound) return;
    if (m_out) std::memcpy(m_out + static_cast<std::size_t>(m_count) * m_entryBytes, entry, m_entryBytes);
    ++m_count;
  }
  bool Full() const { return m_count >= m_bound; }
  bool Writing() const { return m_out != nullptr; }
  LONG Count() const { return m_count; }

 private:
  BYTE* m_out;
  std::size_t m_entryBytes;
  LONG m_bound;
  LONG m_count = 0;
};

// ---- Lists --------------------------------------------------------------------------

bool PaperOffered(const PrinterInfo& model, int index) {
  const int id = GetPaperIdAt(&model, index);
  if (id == 0 || id == kCustomEnvelopePaper) return false;
  if ((model.wFinisherType & kFinisherInstalled) && !(GetPaperSourceTypeWord(&model, index) & kOutputBinBits))
    return false;
  return true;
}

// The settings INI's UpdateNo when this module last reloaded the user paper
// table; under DriverLock.
bool g_userPapersReloaded = false;
int16_t g_userPaperUpdateNo = 0;

// Reloads the user paper table when the settings INI's UpdateNo has moved
// since the last reload made here. Every writer of the table's papers
// raises UpdateNo, and the table is rebuilt only when UpdateNo differs from
// its own, so an unmoved UpdateNo leaves the table as it is; skipping the
// reload then spares its flush of the process's INI cache, after which every
// data file of the driver would be read again. Under DriverLock.
void ReloadUserPapersWhenChanged() {
  static const std::u16string section = LoadDriverString(kStrUserDefPaperSection, u"UserDefPaper");
  static const std::u16string key = LoadDriverString(kStrUpdateNoKey, u"UpdateNo");
  const auto updateNo = static_cast<int16_t>(GetPrivateProfileIntW(section.c_str(), key.c_str(), 0, SettingsIniPath));
  if (g_userPapersReloaded && updateNo == g_userPaperUpdateNo) return;
  ReloadUserPaperTable();
  g_userPapersReloaded = true;
  g_userPaperUpdateNo = updateNo;
}

// The user papers within the model's custom-size limits, in the layout of
// `mode`, `entryBytes` each: reloaded, counted and read in one step.
std::vector<BYTE> UserPaperEntries(const PrinterInfo& model, int mode, std::size_t entryBytes, bool withData,
                                   int* count) {
  DriverLockGuard lock;
  ReloadUserPapersWhenChanged();
  int16_t n = 0;
  if (QueryUserPaperTable(&model, kUpqFilteredCount, &n, sizeof n, 0) == -1 || n < 0) n = 0;
  *count = n;
  if (!withData || n == 0) return {};
  std::vector<BYTE> data(static_cast<std::size_t>(n) * entryBytes);
  QueryUserPaperTable(&model, mode, data.data(), data.size(), 0);
  return data;
}

void AddUserPapers(const PrinterInfo& model, int mode, std::size_t entryBytes, EntryWriter& w) {
  int n = 0;
  std::vector<BYTE> data = UserPaperEntries(model, mode, entryBytes, w.Writing(), &n);
  std::vector<BYTE> blank(entryBytes);
  for (int i = 0; i < n && !w.Full(); ++i)
    w.Add(data.empty() ? blank.data() : data.data() + static_cast<std::size_t>(i) * entryBytes);
}

void PaperIds(const Prepared& s, EntryWriter& w) {
  for (int i = 0; i < s.model.PaperCount; ++i) {
    if (!PaperOffered(s.model, i)) continue;
    const auto id = static_cast<WORD>(GetPaperIdAt(&s.model, i));
    w.Add(&id);
  }
  AddUserPapers(s.model, kUpqIds, sizeof(WORD), w);
}

void PaperSizes(const Prepared& s, EntryWriter& w) {
  for (int i = 0; i < s.model.PaperCount; ++i) {
    if (!PaperOffered(s.model, i)) continue;
    POINT size{};
    if (GetPaperKindFlags(&s.model, i) & kPaperKindCustomSize)
      size = POINT{s.dm.Private.CustomPaperWidth, s.dm.Private.CustomPaperLength};
    else
      GetPaperSize(&s.model, i, &size);
    w.Add(&size);
  }
  AddUserPapers(s.model, kUpqSize32, sizeof(POINT), w);
}

void PaperNames(const Prepared& s, EntryWriter& w) {
  for (int i = 0; i < s.model.PaperCount; ++i) {
    if (!PaperOffered(s.model, i)) continue;
    WCHAR name[kDcPaperNameChars] = {};
    if (w.Writing())
      GetPaperDisplayName(&s.model, i, name, sizeof name, s.dm.Private.CustomPaperWidth,
                          s.dm.Private.CustomPaperLength, s.dm.Private.UDDispType);
    w.Add(name);
  }
  AddUserPapers(s.model, kUpqListText, kUserPaperTextUnits * sizeof(WCHAR), w);
}

static_assert(kUserPaperTextUnits == kDcPaperNameChars);

// Source 258 needs the tray-4 slot, 259..262 the first to fourth optional
// tray; every other source is always there.
bool SourceInstalled(int id, uint16_t sourceOption) {
  const int trays = sourceOption & kSourceOptionTrays;
  switch (id) {
    case 258: return (sourceOption & kSourceOptionTray4Slot) != 0;
    case 259: return trays >= 1;
    case 260: return trays >= 2;
    case 261: return trays >= 3;
    case 262: return trays >= 4;
    default: return true;
  }
}

// DC_BINS and DC_BINNAMES from one walk: DMBIN_AUTO first, then the other
// installed sources, then the paper types. `put` gets the list index
// (paper types as index + 256) and the id.
template <typename Put>
void WalkBins(const Prepared& s, Put put) {
  const PrinterInfo& m = s.model;
  for (int i = 0; i < m.SourceCount; ++i)
    if (GetSourceIdAt(&m, i) == kSourceAuto) put(i, kSourceAuto);
  for (int i = 0; i < m.SourceCount; ++i) {
    const int id = GetSourceIdAt(&m, i);
    if (id != 0 && id != kSourceAuto && SourceInstalled(id, s.dm.Private.SourceOption)) put(i, id);
  }
  for (int i = 0; i < m.PaperTypeCount; ++i) {
    const int id = GetPaperTypeIdAt(&m, i + 256);
    if (id != 0) put(i + 256, id);
  }
}

void BinIds(const Prepared& s, EntryWriter& w) {
  WalkBins(s, [&](int, int id) {
    const auto word = static_cast<WORD>(id);
    w.Add(&word);
  });
}

void BinNames(const Prepared& s, EntryWriter& w) {
  WalkBins(s, [&](int index, int) {
    // A name may fill its slot and then has no terminator.
    WCHAR name[kDcBinNameChars + 1] = {};
    if (w.Writing()) GetSourceName(&s.model, index, name, sizeof name);
    w.Add(name);
  });
}

void Resolutions(const Prepared& s, EntryWriter& w) {
  for (int quality : {-2, -1}) {
    const LONG dpi = GetResolutionDpi(&s.model, quality);
    const LONG pair[2] = {dpi, dpi};
    w.Add(pair);
  }
}

void MediaReady(EntryWriter& w) {
  WCHAR name[kDcPaperNameChars] = {};
  platform::CopyText(name, kDcPaperNameChars, IsInchLocale() == 1 ? kMediaReadyInch : kMediaReadyMetric);
  w.Add(name);
}

// ---- Answers ---------------------------------------------------------------------------

struct ListAnswer {
  WORD index;
  Need need;
  std::size_t entryBytes;
  int kind;  // -1: a fixed list, no sizing record
  void (*fill)(const Prepared&, EntryWriter&);
};

const ListAnswer kListAnswers[] = {
    {DC_PAPERS, kNeedOptions, sizeof(WORD), kPaperListKind, PaperIds},
    {DC_PAPERSIZE, kNeedOptions, sizeof(POINT), kPaperListKind, PaperSizes},
    {DC_PAPERNAMES, kNeedNames, kDcPaperNameChars * sizeof(WCHAR), kPaperListKind, PaperNames},
    {DC_BINS, kNeedOptions, sizeof(WORD), kBinListKind, BinIds},
    {DC_BINNAMES, kNeedNames, kDcBinNameChars * sizeof(WCHAR), kBinListKind, BinNames},
    {DC_MEDIAREADY, kNeedDevmode, kDcPaperNameChars * sizeof(WCHAR), -1,
     [](const Prepared&, EntryWriter& w) { MediaReady(w); }},
};

// The single values that depend on the installed options; the others need
// the merged DEVMODE and the model alone.
Need ValueNeed(WORD index) {
  switch (index) {
    case DC_MINEXTENT:
    case DC_MAXEXTENT:
    case DC_DUPLEX:
    case DC_STAPLE: return kNeedOptions;
    default: return kNeedDevmode;
  }
}

DWORD AnswerList(const ListAnswer& a, const Prepared& s, void* output) {
  LONG bound = kUnbounded;
  if (output && a.kind >= 0) bound = FillingBound(a.kind, s.printerName);
  EntryWriter w(output, a.entryBytes, bound);
  a.fill(s, w);
  if (!output && a.kind >= 0) NoteSizingCall(a.kind, s.printerName, w.Count());
  return static_cast<DWORD>(w.Count());
}

DWORD Extent(const CustomSizeLimits& limits, bool largest) {
  const auto width = static_cast<WORD>(largest ? limits.maxWidth : limits.minWidth);
  const auto length = static_cast<WORD>(largest ? limits.maxLength : limits.minLength);
  return static_cast<DWORD>(MAKELONG(width, length));
}

DWORD AnswerValue(WORD index, const Prepared& s, void* output) {
  const DEVMODEW& dm = s.dm.Public;
  const PrivateDevmode& p = s.dm.Private;
  switch (index) {
    case DC_FIELDS: return dm.dmFields;
    case DC_MINEXTENT: return Extent(GetCustomSizeLimits(&s.model), false);
    case DC_MAXEXTENT: return Extent(GetCustomSizeLimits(&s.model), true);
    case DC_DUPLEX: return (p.DeviceOption & kDeviceOptionDuplexUnit) ? 1 : 0;
    case DC_SIZE: return dm.dmSize;
    case DC_EXTRA: return dm.dmDriverExtra;
    case DC_VERSION: return dm.dmSpecVersion;
    case DC_DRIVER: return dm.dmDriverVersion;
    case DC_ENUMRESOLUTIONS: {
      const int q = GetDefaultPrintQuality(&s.model);
      if (q >= -4 && q <= -1) return kNotAnswered;
      EntryWriter w(output, 2 * sizeof(LONG), kUnbounded);
      Resolutions(s, w);
      return static_cast<DWORD>(w.Count());
    }
    // No file is needed beside the driver's own: nothing is written, as
    // the caller's buffer may be sized for no entry.
    case DC_FILEDEPENDENCIES: return 0;
    case DC_TRUETYPE:
      return (s.model.Capabilities & kCapResidentFont) ? DCTT_BITMAP | DCTT_DOWNLOAD | DCTT_SUBDEV | DCTT_DOWNLOAD_OUTLINE
                                                        : DCTT_BITMAP;
    case DC_ORIENTATION: return p.LandscapeDirection ? 90 : 270;
    case DC_COPIES: return 999;
    case DC_EMF_COMPLIANT: return s.newSystem ? 1 : kNotAnswered;
    case DC_COLLATE: return s.version4 ? kNotAnswered : 1;
    case DC_PRINTRATE:
    case DC_PRINTRATEPPM: return s.model.wPPM;
    case DC_PRINTRATEUNIT: return PRINTRATEUNIT_PPM;
    case DC_STAPLE: return (p.DeviceOption & kDeviceOptionFinisher) ? 1 : 0;
    case DC_COLORDEVICE: return 1;
    case DC_NUP: return 0;
    default: return kNotAnswered;
  }
}

DWORD DeviceCapabilitiesCall(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, PVOID pvOutput,
                             PDEVMODEW pDevMode) {
  // The records are large; one per call on the heap keeps the caller's
  // stack small.
  auto prepared = std::make_unique<Prepared>();
  for (const ListAnswer& a : kListAnswers) {
    if (a.index != iDevCap) continue;
    if (!Prepare(hPrinter, pDeviceName, pDevMode, a.need, prepared.get())) return 0;
    return AnswerList(a, *prepared, pvOutput);
  }
  if (!Prepare(hPrinter, pDeviceName, pDevMode, ValueNeed(iDevCap), prepared.get())) return 0;
  return AnswerValue(iDevCap, *prepared, pvOutput);
}

}  // namespace

// Out of memory is an error, not an answer: GDI_ERROR with the last error
// set, so that no caller takes it for an empty list.
KTRV_EXPORT DWORD DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, PVOID pvOutput,
                                        PDEVMODEW pDevMode) {
  return ktrv::AtBoundary(kNotAnswered,
                          [&] { return DeviceCapabilitiesCall(hPrinter, pDeviceName, iDevCap, pvOutput, pDevMode); });
}
