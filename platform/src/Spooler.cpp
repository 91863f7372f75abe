// The print spooler of the platform stand-in: drivers, printers, their
// settings, printer data and print jobs.
//
// Everything the spooler knows lives in the registry, in the places the
// platform uses (see WinSpool.h), and is read back on every call, so an
// installer tool, a test and the driver all see one state. Only the printer
// handles are per process.
//
// Records are returned the way the platform returns them: the fixed record
// at the start of the caller's buffer, then the DEVMODE (8-byte aligned) and
// the strings it points to, all inside the buffer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CallFailure.h"
#include "PlatformState.h"
#include "Waitable.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinModule.h"
#include "platform/WinReg.h"
#include "platform/WinSpool.h"
#include "platform/WinString.h"

namespace {

using platform::View;

constexpr char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
// The process's own environment: the 32-bit x86 build's drivers are kept
// apart from the 64-bit ones, as the platform keeps them.
#if defined(__i386__)
constexpr char16_t kDriversKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3";
constexpr char16_t kEnvironment[] = u"Windows NT x86";
constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3";
#else
constexpr char16_t kDriversKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
constexpr char16_t kEnvironment[] = u"Windows x64";
constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
#endif
constexpr char16_t kPerUserKey[] = u"Printers\\DevModePerUser";
constexpr char16_t kDataKey[] = u"PrinterDriverData";
constexpr char16_t kDefaultDevModeValue[] = u"Default DevMode";
constexpr DWORD kDriverVersion = 3;
// Smallest DEVMODE we accept: up to and including dmFields.
constexpr std::size_t kMinDevModeSize = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);

// ---- Registry access -----------------------------------------------------------------

// A key the spooler reads its values through, within one call: the registry
// looks at its file once for all of them (FileCheckScope), not per value.
class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() {
    if (m_key) RegCloseKey(m_key);
  }
  // A key that is not there is an answer; a registry that cannot be read
  // (no memory, a damaged hive, an I/O error, access denied) fails the
  // export in progress with its cause.
  LSTATUS Open(HKEY root, std::u16string_view path, REGSAM access = KEY_READ) {
    return Checked(RegOpenKeyExW(root, std::u16string(path).c_str(), 0, access, Out()));
  }
  LSTATUS Create(HKEY root, std::u16string_view path) {
    return RegCreateKeyExW(root, std::u16string(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, Out(), nullptr);
  }
  HKEY Get() const { return m_key; }

  static LSTATUS Checked(LSTATUS s) {
    if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND && s != ERROR_PATH_NOT_FOUND && s != ERROR_MORE_DATA)
      platform::FailWith(static_cast<DWORD>(s));
    return s;
  }

 private:
  PHKEY Out() {
    if (m_key) RegCloseKey(m_key);
    m_key = nullptr;
    return &m_key;
  }
  platform::FileCheckScope m_checks;
  HKEY m_key = nullptr;
};

// Reads a value whole; the loop covers a value that grows between the size
// query and the read (another process writing).
LSTATUS ReadValue(HKEY key, LPCWSTR name, DWORD& type, std::vector<BYTE>& data) {
  for (;;) {
    DWORD size = 0;
    if (LSTATUS s = RegKey::Checked(RegQueryValueExW(key, name, nullptr, &type, nullptr, &size))) return s;
    data.resize(size);
    LSTATUS s = RegKey::Checked(RegQueryValueExW(key, name, nullptr, &type, data.data(), &size));
    if (s == ERROR_MORE_DATA) continue;
    if (s == ERROR_SUCCESS) data.resize(size);
    return s;
  }
}

// The name of a key's `index`th subkey; false past the last one. A registry
// that cannot be read fails the export in progress, as RegKey does.
bool SubkeyAt(HKEY key, DWORD index, std::u16string& name) {
  WCHAR text[256];
  DWORD chars = 256;
  const LSTATUS s = RegEnumKeyExW(key, index, text, &chars, nullptr, nullptr, nullptr, nullptr);
  if (s == ERROR_NO_MORE_ITEMS) return false;
  if (s != ERROR_SUCCESS) platform::FailWith(static_cast<DWORD>(s));
  name.assign(text, chars);
  return true;
}

// Text of a string value up to its first terminator; "" when absent.
std::u16string ReadText(HKEY key, LPCWSTR name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (ReadValue(key, name, type, data) != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  // An empty value has no data at all: nothing to copy from.
  std::u16string text(data.size() / sizeof(WCHAR), u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(WCHAR));
  return text.substr(0, text.find(u'\0'));
}

std::vector<std::u16string> ReadTextList(HKEY key, LPCWSTR name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  std::vector<std::u16string> list;
  if (ReadValue(key, name, type, data) != ERROR_SUCCESS || type != REG_MULTI_SZ) return list;
  std::u16string all(data.size() / sizeof(WCHAR), u'\0');
  if (!all.empty()) std::memcpy(all.data(), data.data(), all.size() * sizeof(WCHAR));
  for (std::size_t pos = 0; pos < all.size();) {
    std::size_t end = std::min(all.find(u'\0', pos), all.size());
    if (end == pos) break;  // the empty string ends the list
    list.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return list;
}

DWORD ReadNumber(HKEY key, LPCWSTR name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (ReadValue(key, name, type, data) != ERROR_SUCCESS || type != REG_DWORD || data.size() != sizeof(DWORD)) return 0;
  DWORD v;
  std::memcpy(&v, data.data(), sizeof v);
  return v;
}

LSTATUS WriteText(HKEY key, LPCWSTR name, std::u16string_view text) {
  std::u16string t(text);
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                        static_cast<DWORD>((t.size() + 1) * sizeof(WCHAR)));
}

LSTATUS WriteTextList(HKEY key, LPCWSTR name, const std::vector<std::u16string>& list) {
  std::u16string all;
  for (auto& s : list) {
    all += s;
    all.push_back(u'\0');
  }
  all.push_back(u'\0');
  return RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all.data()),
                        static_cast<DWORD>(all.size() * sizeof(WCHAR)));
}

LSTATUS WriteNumber(HKEY key, LPCWSTR name, DWORD v) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Removes a key and everything under it.
LSTATUS DeleteTree(HKEY root, const std::u16string& path) {
  for (;;) {
    RegKey key;
    if (LSTATUS s = key.Open(root, path, KEY_READ)) return s;
    std::u16string name;
    if (!SubkeyAt(key.Get(), 0, name)) break;
    if (LSTATUS s = DeleteTree(root, path + u"\\" + name)) return s;
  }
  return RegDeleteKeyW(root, path.c_str());
}

// ---- DEVMODE -------------------------------------------------------------------------

std::size_t DevModeBytes(const DEVMODEW* dm) { return std::size_t(dm->dmSize) + dm->dmDriverExtra; }

bool ValidDevMode(const DEVMODEW* dm) { return dm && dm->dmSize >= kMinDevModeSize; }

std::vector<BYTE> DevModeCopy(const DEVMODEW* dm) {
  auto p = reinterpret_cast<const BYTE*>(dm);
  return std::vector<BYTE>(p, p + DevModeBytes(dm));
}

// A stored DEVMODE as it is stored, when its own sizes match what is
// stored. One whose sizes do not (or that is no binary value) would make
// callers read past the copy they get, and where its driver's part ends is
// not known: it is handed as its public part alone, as a DEVMODE without a
// driver's part, which a driver takes as it takes another driver's (its
// public members only). Its public part is filled with zeros to its size,
// and to the least DEVMODE. A value too short to hold the sizes is none.
std::vector<BYTE> ReadDevMode(HKEY key, LPCWSTR name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (ReadValue(key, name, type, data) != ERROR_SUCCESS || data.size() < kMinDevModeSize) return {};
  WORD size, extra;
  std::memcpy(&size, data.data() + offsetof(DEVMODEW, dmSize), sizeof size);
  std::memcpy(&extra, data.data() + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
  if (type == REG_BINARY && size >= kMinDevModeSize && std::size_t(size) + extra == data.size()) return data;
  size = static_cast<WORD>(std::max<std::size_t>(size, kMinDevModeSize));
  data.resize(size);
  extra = 0;
  std::memcpy(data.data() + offsetof(DEVMODEW, dmSize), &size, sizeof size);
  std::memcpy(data.data() + offsetof(DEVMODEW, dmDriverExtra), &extra, sizeof extra);
  return data;
}

LSTATUS WriteDevMode(HKEY key, LPCWSTR name, const DEVMODEW* dm) {
  std::vector<BYTE> bytes = DevModeCopy(dm);
  return RegSetValueExW(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// ---- Printer and driver records ------------------------------------------------------

// PRINTER_INFO_2W fields and the registry values that hold them.
struct TextField {
  LPWSTR PRINTER_INFO_2W::*member;
  const char16_t* value;
};
constexpr TextField kPrinterTexts[] = {
    {&PRINTER_INFO_2W::pPrinterName, u"Name"},       {&PRINTER_INFO_2W::pShareName, u"Share Name"},
    {&PRINTER_INFO_2W::pPortName, u"Port"},          {&PRINTER_INFO_2W::pDriverName, u"Printer Driver"},
    {&PRINTER_INFO_2W::pComment, u"Description"},    {&PRINTER_INFO_2W::pLocation, u"Location"},
    {&PRINTER_INFO_2W::pSepFile, u"Separator File"}, {&PRINTER_INFO_2W::pPrintProcessor, u"Print Processor"},
    {&PRINTER_INFO_2W::pDatatype, u"Datatype"},      {&PRINTER_INFO_2W::pParameters, u"Parameters"},
};
constexpr std::size_t kPrinterTextCount = std::size(kPrinterTexts);

struct NumberField {
  DWORD PRINTER_INFO_2W::*member;
  const char16_t* value;
};
constexpr NumberField kPrinterNumbers[] = {
    {&PRINTER_INFO_2W::Attributes, u"Attributes"},
    {&PRINTER_INFO_2W::Priority, u"Priority"},
    {&PRINTER_INFO_2W::DefaultPriority, u"Default Priority"},
    {&PRINTER_INFO_2W::StartTime, u"StartTime"},
    {&PRINTER_INFO_2W::UntilTime, u"UntilTime"},
};
constexpr std::size_t kPrinterNumberCount = std::size(kPrinterNumbers);

struct PrinterRecord {
  std::u16string texts[kPrinterTextCount];
  DWORD numbers[kPrinterNumberCount] = {};
  std::vector<BYTE> devMode;  // the default DEVMODE; empty when none

  const std::u16string& Text(LPWSTR PRINTER_INFO_2W::*member) const {
    for (std::size_t i = 0; i < kPrinterTextCount; ++i)
      if (kPrinterTexts[i].member == member) return texts[i];
    return texts[0];
  }
};

// DRIVER_INFO_3W fields kept as one text each; files hold names only.
struct DriverField {
  LPWSTR DRIVER_INFO_3W::*member;
  const char16_t* value;
  bool file;
};
constexpr DriverField kDriverTexts[] = {
    {&DRIVER_INFO_3W::pDriverPath, u"Driver", true},
    {&DRIVER_INFO_3W::pDataFile, u"Data File", true},
    {&DRIVER_INFO_3W::pConfigFile, u"Configuration File", true},
    {&DRIVER_INFO_3W::pHelpFile, u"Help File", true},
    {&DRIVER_INFO_3W::pMonitorName, u"Monitor", false},
    {&DRIVER_INFO_3W::pDefaultDataType, u"Datatype", false},
};
constexpr std::size_t kDriverTextCount = std::size(kDriverTexts);
constexpr char16_t kDependentFilesValue[] = u"Dependent Files";

struct DriverRecord {
  std::u16string name;
  std::u16string texts[kDriverTextCount];
  std::vector<std::u16string> dependentFiles;
};

std::u16string FileName(std::u16string_view path) {
  auto cut = path.find_last_of(u"\\/:");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

std::u16string FullPath(const std::u16string& fileName) {
  return fileName.empty() ? fileName : std::u16string(kDriverFolder) + u"\\" + fileName;
}

// Printer and driver names become registry key names: a backslash would
// reach into another key.
bool UsableName(LPCWSTR name) {
  std::u16string_view v = View(name);
  return !v.empty() && v.find(u'\\') == std::u16string_view::npos;
}

std::u16string PrinterKeyPath(std::u16string_view printer) {
  return std::u16string(kPrintersKey) + u"\\" + std::u16string(printer);
}

std::u16string DriverKeyPath(std::u16string_view driver) {
  return std::u16string(kDriversKey) + u"\\" + std::u16string(driver);
}

bool EnvironmentSupported(LPCWSTR environment) {
  return !environment || !*environment || platform::EqualsNoCase(View(environment), kEnvironment);
}

bool DriverInstalled(LPCWSTR driver) {
  RegKey key;
  return UsableName(driver) && key.Open(HKEY_LOCAL_MACHINE, DriverKeyPath(View(driver))) == ERROR_SUCCESS;
}

bool ReadDriver(std::u16string_view name, DriverRecord& out) {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, DriverKeyPath(name)) != ERROR_SUCCESS) return false;
  out.name = name;
  for (std::size_t i = 0; i < kDriverTextCount; ++i) out.texts[i] = ReadText(key.Get(), kDriverTexts[i].value);
  out.dependentFiles = ReadTextList(key.Get(), kDependentFilesValue);
  return true;
}

bool ReadPrinter(std::u16string_view name, PrinterRecord& out) {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(name)) != ERROR_SUCCESS) return false;
  for (std::size_t i = 0; i < kPrinterTextCount; ++i) out.texts[i] = ReadText(key.Get(), kPrinterTexts[i].value);
  for (std::size_t i = 0; i < kPrinterNumberCount; ++i)
    out.numbers[i] = ReadNumber(key.Get(), kPrinterNumbers[i].value);
  out.devMode = ReadDevMode(key.Get(), kDefaultDevModeValue);
  if (out.texts[0].empty()) out.texts[0] = name;
  return true;
}

// A key the spooler makes with its parent and never removes that is not
// there: a damaged line renamed it, and the hive still reads as whole (the
// line names another key, in its place). That is damage, as an unreadable
// line is: the registry is marked not whole, so nothing writes over the
// user's values under the changed name, and the call fails with the cause.
[[noreturn]] void MissingOwnKey(HKEY parent, std::u16string_view parentPath, std::u16string_view missing,
                                std::u16string_view madeWith) {
  std::string others;
  std::u16string name;
  for (DWORD i = 0; SubkeyAt(parent, i, name); ++i)
    others += (others.empty() ? "" : ", ") + platform::Utf16ToUtf8(name);
  platform::NoteRegistryDamage("has no key " + platform::Utf16ToUtf8(parentPath) + "\\" +
                               platform::Utf16ToUtf8(missing) + ", which the spooler makes with " +
                               platform::Utf16ToUtf8(madeWith) +
                               (others.empty() ? std::string(" (a damaged line may have renamed it)")
                                               : " (a damaged line renamed it: the key holds " + others + " instead)"));
  platform::FailWith(ERROR_BADDB);
}

// Opens a printer's data key, which the spooler makes with the printer.
LSTATUS OpenDataKey(HKEY printerKey, std::u16string_view printer, RegKey& data, REGSAM access = KEY_READ) {
  LSTATUS s = data.Open(printerKey, kDataKey, access);
  if (s == ERROR_FILE_NOT_FOUND)
    MissingOwnKey(printerKey, u"HKEY_LOCAL_MACHINE\\" + PrinterKeyPath(printer), kDataKey,
                  u"every printer");
  return s;
}

// Opens the users' settings key, which the spooler makes with its parent.
LSTATUS OpenPerUserKey(RegKey& key) {
  LSTATUS s = key.Open(HKEY_CURRENT_USER, kPerUserKey);
  if (s == ERROR_FILE_NOT_FOUND) {
    RegKey parent;
    if (parent.Open(HKEY_CURRENT_USER, u"Printers") == ERROR_SUCCESS)
      MissingOwnKey(parent.Get(), u"HKEY_CURRENT_USER\\Printers", u"DevModePerUser", u"it");
  }
  return s;
}

std::vector<BYTE> ReadPerUserDevMode(const std::u16string& printer) {
  RegKey key;
  if (OpenPerUserKey(key) != ERROR_SUCCESS) return {};
  return ReadDevMode(key.Get(), printer.c_str());
}

// Before the spooler changes the registry: every key it makes is there, so
// that no change writes over a hive where one was lost to a damaged line.
void CheckOwnKeys() {
  RegKey printers, perUser;
  std::u16string name;
  if (printers.Open(HKEY_LOCAL_MACHINE, kPrintersKey) == ERROR_SUCCESS)
    for (DWORD i = 0; SubkeyAt(printers.Get(), i, name); ++i) {
      RegKey printer, data;
      if (printer.Open(printers.Get(), name) == ERROR_SUCCESS) OpenDataKey(printer.Get(), name, data);
    }
  OpenPerUserKey(perUser);
}

// ---- Printer handles -----------------------------------------------------------------

// A job open on a handle: its file stays open from StartDocPrinterW to
// EndDocPrinter or AbortPrinter. The bytes go to a temporary file beside
// the job's file, renamed to it when the job ends well, so that a job that
// fails or dies never leaves a file, whole or partial, under its name.
struct PrintJob {
  DWORD id = 0;
  HANDLE file = nullptr;
  std::u16string path;
  std::u16string temporary;
  bool spooled = false;  // the file is the job's own in the spool folder
  bool inPage = false;
  std::u16string document;
  std::u16string datatype;
  std::u16string parameters;  // SetJobW level 2
  DWORD status = 0;
  SYSTEMTIME submitted{};
};

// A value that one handle answers in place of the stored one.
struct JobValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct PrinterHandle {
  std::u16string name;  // as stored
  ACCESS_MASK access;
  PrintJob job;         // guarded by g_jobLock
  // The job's own printer data values, by upper-cased name; guarded by
  // g_printerLock.
  std::map<std::u16string, JobValue> jobValues;
  DWORD cancelledJob = 0;  // the handle's job that SetJobW ended; guarded by g_jobLock
};

std::mutex g_printerLock;
std::mutex g_jobLock;  // the jobs of every handle and the job counters (taken after g_printerLock)
std::map<ULONG_PTR, std::shared_ptr<PrinterHandle>> g_printers;
// Far from the kernel-object handles (small multiples of 4), so that one
// kind is never taken for the other; never reused.
ULONG_PTR g_nextPrinter = 0x5C000000;

bool g_keepAbortedJobs = false;  // guarded by g_jobLock

// Ends a job: its file takes its name, or, for an aborted one, is dropped,
// wherever it was going (the spool folder, an output file or a file port),
// so that nothing is left that looks like output. False with the last error
// set when the finished file cannot take its name (then it is dropped too).
bool CloseJob(PrintJob& job, bool aborted) {
  bool ok = true;
  if (job.file) CloseHandle(job.file);
  if (!job.temporary.empty()) {
    if (aborted && !g_keepAbortedJobs) {
      DeleteFileW(job.temporary.c_str());
    } else if (!MoveFileExW(job.temporary.c_str(), job.path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const DWORD error = GetLastError();
      DeleteFileW(job.temporary.c_str());
      SetLastError(error);
      ok = false;
    }
  }
  job = PrintJob{};
  return ok;
}

HANDLE NewPrinterHandle(std::u16string name, ACCESS_MASK access) {
  std::lock_guard<std::mutex> g(g_printerLock);
  ULONG_PTR value = g_nextPrinter;
  g_nextPrinter += 8;
  g_printers.emplace(value, std::make_shared<PrinterHandle>(PrinterHandle{std::move(name), access}));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<PrinterHandle> FindPrinterHandle(HANDLE h) {
  std::lock_guard<std::mutex> g(g_printerLock);
  auto it = g_printers.find(reinterpret_cast<ULONG_PTR>(h));
  return it == g_printers.end() ? nullptr : it->second;
}

// The printer behind a handle for the BOOL functions: sets the last error
// when the handle is not open.
std::shared_ptr<PrinterHandle> PrinterOf(HANDLE h) {
  auto p = FindPrinterHandle(h);
  if (!p) SetLastError(ERROR_INVALID_HANDLE);
  return p;
}

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Value names ignore case, as registry value names do.
std::u16string ValueKey(LPCWSTR valueName) {
  std::u16string key(View(valueName ? valueName : u""));
  for (char16_t& c : key)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return key;
}

// The handle's own value of that name, copied; false when it has none.
bool FindJobValue(const PrinterHandle& p, LPCWSTR valueName, JobValue& out) {
  std::lock_guard<std::mutex> g(g_printerLock);
  auto it = p.jobValues.find(ValueKey(valueName));
  if (it == p.jobValues.end()) return false;
  out = it->second;
  return true;
}

HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// ---- Packing records into the caller's buffer -----------------------------------------

// Places the parts that follow a record. Run once without a buffer to
// measure and once with it to write.
class Packer {
 public:
  Packer(LPBYTE buffer, std::size_t recordSize) : m_buffer(buffer), m_end(recordSize) {}

  LPWSTR Text(std::u16string_view text) { return Units(text.data(), text.size(), 1); }
  LPWSTR TextList(const std::vector<std::u16string>& list) {
    std::u16string all;
    for (auto& s : list) {
      all += s;
      all.push_back(u'\0');
    }
    return Units(all.data(), all.size(), 1);  // plus the final terminator
  }
  LPDEVMODEW DevMode(const std::vector<BYTE>& dm) {
    if (dm.empty()) return nullptr;
    return reinterpret_cast<LPDEVMODEW>(Place(dm.data(), dm.size(), 8));
  }
  std::size_t Size() const { return m_end; }

 private:
  LPWSTR Units(const char16_t* units, std::size_t count, std::size_t terminators) {
    std::vector<char16_t> all(units, units + count);
    all.insert(all.end(), terminators, u'\0');
    return reinterpret_cast<LPWSTR>(Place(all.data(), all.size() * sizeof(WCHAR), alignof(WCHAR)));
  }
  BYTE* Place(const void* bytes, std::size_t size, std::size_t align) {
    m_end = (m_end + align - 1) / align * align;
    BYTE* at = m_buffer ? m_buffer + m_end : nullptr;
    if (at) std::memcpy(at, bytes, size);
    m_end += size;
    return at;
  }
  LPBYTE m_buffer;
  std::size_t m_end;
};

// The size-probe protocol: `fill(packer, record)` sets the record's fields
// through the packer. A null buffer or one smaller than needed fails with
// ERROR_INSUFFICIENT_BUFFER and reports the size.
template <class Record, class Fill>
BOOL PackRecord(LPBYTE buffer, DWORD bytes, LPDWORD needed, Fill fill) {
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  Record scratch{};
  Packer measure(nullptr, sizeof(Record));
  fill(measure, scratch);
  if (measure.Size() > 0xFFFFFFFFu) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  *needed = static_cast<DWORD>(measure.Size());
  if (!buffer || bytes < measure.Size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  Record record{};
  Packer write(buffer, sizeof(Record));
  fill(write, record);
  std::memcpy(buffer, &record, sizeof record);
  return TRUE;
}

// The driver's configuration module is told of changes (defined below).
void RaisePrinterEvent(const std::u16string& printer, int event, LPARAM lParam);
void RaiseDriverEvent(const std::u16string& driver, DWORD event);
void RaiseUpgrade(const std::u16string& driver);
void NotifyPrinterChange(const std::u16string& printer, DWORD change);

}  // namespace

BOOL AddPrinterDriverW(LPCWSTR server, DWORD level, LPBYTE info) try {
  if (DWORD e = platform::TakeFault("AddPrinterDriverW")) return Fail(e);
  CheckOwnKeys();
  if (server && *server) return Fail(ERROR_INVALID_NAME);
  if (level != 2 && level != 3) return Fail(ERROR_INVALID_LEVEL);
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  // Level 2 is the start of level 3.
  DRIVER_INFO_3W in{};
  std::memcpy(&in, info, level == 3 ? sizeof(DRIVER_INFO_3W) : sizeof(DRIVER_INFO_2W));
  if (!EnvironmentSupported(in.pEnvironment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  if (!UsableName(in.pName) || !in.pDriverPath || !*in.pDriverPath || !in.pDataFile || !*in.pDataFile ||
      !in.pConfigFile || !*in.pConfigFile)
    return Fail(ERROR_INVALID_PARAMETER);

  const bool upgrade = DriverInstalled(in.pName);
  RegKey key;
  LSTATUS s = key.Create(HKEY_LOCAL_MACHINE, DriverKeyPath(View(in.pName)));
  if (!s) s = WriteNumber(key.Get(), u"Version", kDriverVersion);
  for (const DriverField& f : kDriverTexts) {
    if (s) break;
    std::u16string_view text = View(in.*f.member);
    s = WriteText(key.Get(), f.value, f.file ? FileName(text) : std::u16string(text));
  }
  std::vector<std::u16string> dependent;
  for (LPCWSTR p = in.pDependentFiles; p && *p; p += lstrlenW(p) + 1) dependent.push_back(FileName(View(p)));
  if (!s) s = WriteTextList(key.Get(), kDependentFilesValue, dependent);
  if (s) return Fail(static_cast<DWORD>(s));
  if (upgrade)
    RaiseUpgrade(std::u16string(View(in.pName)));
  else
    RaiseDriverEvent(std::u16string(View(in.pName)), DRIVER_EVENT_INITIALIZE);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

HANDLE AddPrinterW(LPCWSTR server, DWORD level, LPBYTE info) try {
  if (DWORD e = platform::TakeFault("AddPrinterW")) return FailHandle(e);
  CheckOwnKeys();
  if (server && *server) return FailHandle(ERROR_INVALID_NAME);
  if (level != 2) return FailHandle(ERROR_INVALID_LEVEL);
  auto* in = reinterpret_cast<PRINTER_INFO_2W*>(info);
  if (!in || !in->pPortName || !*in->pPortName || !in->pDriverName || !in->pPrintProcessor || !*in->pPrintProcessor)
    return FailHandle(ERROR_INVALID_PARAMETER);
  if (!UsableName(in->pPrinterName)) return FailHandle(ERROR_INVALID_PRINTER_NAME);
  if (in->pDevMode && !ValidDevMode(in->pDevMode)) return FailHandle(ERROR_INVALID_PARAMETER);
  if (!DriverInstalled(in->pDriverName)) return FailHandle(ERROR_UNKNOWN_PRINTER_DRIVER);

  RegKey printers;
  if (LSTATUS s = printers.Create(HKEY_LOCAL_MACHINE, kPrintersKey)) return FailHandle(static_cast<DWORD>(s));
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (LSTATUS s = RegCreateKeyExW(printers.Get(), in->pPrinterName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, &disposition))
    return FailHandle(static_cast<DWORD>(s));
  if (disposition != REG_CREATED_NEW_KEY) {
    RegCloseKey(key);
    return FailHandle(ERROR_PRINTER_ALREADY_EXISTS);
  }
  LSTATUS s = ERROR_SUCCESS;
  for (const TextField& f : kPrinterTexts) {
    std::u16string_view text = View(in->*f.member);
    if (f.member == &PRINTER_INFO_2W::pDatatype && text.empty()) text = u"RAW";
    if (!s) s = WriteText(key, f.value, text);
  }
  for (const NumberField& f : kPrinterNumbers)
    if (!s) s = WriteNumber(key, f.value, in->*f.member);
  if (!s && in->pDevMode) s = WriteDevMode(key, kDefaultDevModeValue, in->pDevMode);
  HKEY data = nullptr;
  if (!s) s = RegCreateKeyExW(key, kDataKey, 0, nullptr, 0, KEY_READ, nullptr, &data, nullptr);
  if (data) RegCloseKey(data);
  RegCloseKey(key);
  if (s) {
    DeleteTree(HKEY_LOCAL_MACHINE, PrinterKeyPath(View(in->pPrinterName)));
    return FailHandle(static_cast<DWORD>(s));
  }
  HANDLE handle = NewPrinterHandle(std::u16string(View(in->pPrinterName)), PRINTER_ALL_ACCESS);
  RaisePrinterEvent(std::u16string(View(in->pPrinterName)), PRINTER_EVENT_INITIALIZE, 0);
  return handle;
} catch (...) {
  return platform::FailedCall(HANDLE{});
}

BOOL OpenPrinterW(LPCWSTR printerName, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) try {
  if (printer) *printer = nullptr;
  if (DWORD e = platform::TakeFault("OpenPrinterW")) return Fail(e);
  if (!printer) return Fail(ERROR_INVALID_PARAMETER);
  if (!UsableName(printerName)) return Fail(ERROR_INVALID_PRINTER_NAME);
  RegKey key, data;
  if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(View(printerName))) != ERROR_SUCCESS)
    return Fail(ERROR_INVALID_PRINTER_NAME);
  OpenDataKey(key.Get(), View(printerName), data);
  std::u16string name = ReadText(key.Get(), u"Name");
  if (name.empty()) name = View(printerName);
  ACCESS_MASK access = defaults && defaults->DesiredAccess ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
  *printer = NewPrinterHandle(std::move(name), access);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL ClosePrinter(HANDLE printer) try {
  std::shared_ptr<PrinterHandle> closed;
  {
    std::lock_guard<std::mutex> g(g_printerLock);
    auto it = g_printers.find(reinterpret_cast<ULONG_PTR>(printer));
    if (it == g_printers.end()) return Fail(ERROR_INVALID_HANDLE);
    closed = std::move(it->second);
    g_printers.erase(it);
  }
  // A job still open ends as EndDocPrinter would end it.
  std::lock_guard<std::mutex> g(g_jobLock);
  CloseJob(closed->job, false);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL DeletePrinter(HANDLE printer) try {
  if (DWORD e = platform::TakeFault("DeletePrinter")) return Fail(e);
  CheckOwnKeys();
  auto p = PrinterOf(printer);
  if (!p) return FALSE;
  {
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(p->name)) != ERROR_SUCCESS) return Fail(ERROR_INVALID_PRINTER_NAME);
  }
  RaisePrinterEvent(p->name, PRINTER_EVENT_DELETE, 0);
  LSTATUS s = DeleteTree(HKEY_LOCAL_MACHINE, PrinterKeyPath(p->name));
  if (s == ERROR_FILE_NOT_FOUND) return Fail(ERROR_INVALID_PRINTER_NAME);
  if (s) return Fail(static_cast<DWORD>(s));
  NotifyPrinterChange(p->name, PRINTER_CHANGE_DELETE_PRINTER);
  RegKey perUser;
  if (perUser.Open(HKEY_CURRENT_USER, kPerUserKey, KEY_ALL_ACCESS) == ERROR_SUCCESS)
    RegDeleteValueW(perUser.Get(), p->name.c_str());
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed) try {
  if (DWORD e = platform::TakeFault("GetPrinterW")) return Fail(e);
  auto p = PrinterOf(printer);
  if (!p) return FALSE;
  PrinterRecord r;
  if (!ReadPrinter(p->name, r)) return Fail(ERROR_INVALID_PRINTER_NAME);
  const std::u16string& name = r.Text(&PRINTER_INFO_2W::pPrinterName);
  switch (level) {
    case 1:
      return PackRecord<PRINTER_INFO_1W>(buffer, bytes, needed, [&](Packer& pk, PRINTER_INFO_1W& out) {
        out.Flags = PRINTER_ENUM_ICON8;
        out.pDescription =
            pk.Text(name + u"," + r.Text(&PRINTER_INFO_2W::pDriverName) + u"," + r.Text(&PRINTER_INFO_2W::pLocation));
        out.pName = pk.Text(name);
        out.pComment = pk.Text(r.Text(&PRINTER_INFO_2W::pComment));
      });
    case 2:
      return PackRecord<PRINTER_INFO_2W>(buffer, bytes, needed, [&](Packer& pk, PRINTER_INFO_2W& out) {
        out.pDevMode = pk.DevMode(r.devMode);
        out.pServerName = nullptr;
        for (std::size_t i = 0; i < kPrinterTextCount; ++i) out.*kPrinterTexts[i].member = pk.Text(r.texts[i]);
        for (std::size_t i = 0; i < kPrinterNumberCount; ++i) out.*kPrinterNumbers[i].member = r.numbers[i];
        out.pSecurityDescriptor = nullptr;
        out.Status = 0;
        out.cJobs = 0;
        out.AveragePPM = 0;
      });
    case 8:
      return PackRecord<PRINTER_INFO_8W>(
          buffer, bytes, needed, [&](Packer& pk, PRINTER_INFO_8W& out) { out.pDevMode = pk.DevMode(r.devMode); });
    case 9: {
      std::vector<BYTE> dm = ReadPerUserDevMode(p->name);
      return PackRecord<PRINTER_INFO_9W>(buffer, bytes, needed,
                                         [&](Packer& pk, PRINTER_INFO_9W& out) { out.pDevMode = pk.DevMode(dm); });
    }
    default:
      return Fail(ERROR_INVALID_LEVEL);
  }
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command) try {
  if (DWORD e = platform::TakeFault("SetPrinterW")) return Fail(e);
  CheckOwnKeys();
  auto p = PrinterOf(printer);
  if (!p) return FALSE;
  if (command != 0) return Fail(ERROR_INVALID_PRINTER_COMMAND);
  if (level != 2 && level != 7 && level != 8 && level != 9) return Fail(ERROR_INVALID_LEVEL);
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(p->name), KEY_ALL_ACCESS) != ERROR_SUCCESS)
    return Fail(ERROR_INVALID_PRINTER_NAME);
  LSTATUS s = ERROR_SUCCESS;
  DWORD oldAttributes = 0;
  bool attributesSet = false;
  if (level == 2) {
    auto* in = reinterpret_cast<PRINTER_INFO_2W*>(info);
    if (!in->pPortName || !*in->pPortName || !in->pDriverName || !in->pPrintProcessor || !*in->pPrintProcessor ||
        (in->pDevMode && !ValidDevMode(in->pDevMode)))
      return Fail(ERROR_INVALID_PARAMETER);
    if (!DriverInstalled(in->pDriverName)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    oldAttributes = ReadNumber(key.Get(), u"Attributes");
    attributesSet = true;
    for (const TextField& f : kPrinterTexts) {
      if (f.member == &PRINTER_INFO_2W::pPrinterName) continue;  // renaming is not supported
      std::u16string_view text = View(in->*f.member);
      if (f.member == &PRINTER_INFO_2W::pDatatype && text.empty()) text = u"RAW";
      if (!s) s = WriteText(key.Get(), f.value, text);
    }
    for (const NumberField& f : kPrinterNumbers)
      if (!s) s = WriteNumber(key.Get(), f.value, in->*f.member);
    // A null DEVMODE leaves the stored one as it is.
    if (!s && in->pDevMode) s = WriteDevMode(key.Get(), kDefaultDevModeValue, in->pDevMode);
  } else if (level == 7) {
    // No directory service: the request is checked and its action kept as
    // the printer's "PublishAction" value for tests to read.
    auto* in = reinterpret_cast<PRINTER_INFO_7W*>(info);
    const DWORD action = in->dwAction & ~static_cast<DWORD>(DSPRINT_PENDING);
    if (action != DSPRINT_PUBLISH && action != DSPRINT_UPDATE && action != DSPRINT_UNPUBLISH &&
        action != DSPRINT_REPUBLISH)
      return Fail(ERROR_INVALID_PARAMETER);
    s = WriteNumber(key.Get(), u"PublishAction", in->dwAction);
  } else if (level == 8) {
    auto* in = reinterpret_cast<PRINTER_INFO_8W*>(info);
    if (!ValidDevMode(in->pDevMode)) return Fail(ERROR_INVALID_PARAMETER);
    s = WriteDevMode(key.Get(), kDefaultDevModeValue, in->pDevMode);
  } else {
    auto* in = reinterpret_cast<PRINTER_INFO_9W*>(info);
    if (in->pDevMode && !ValidDevMode(in->pDevMode)) return Fail(ERROR_INVALID_PARAMETER);
    RegKey perUser;
    s = perUser.Create(HKEY_CURRENT_USER, kPerUserKey);
    if (!s) {
      // A null DEVMODE removes the user's own settings.
      s = in->pDevMode ? WriteDevMode(perUser.Get(), p->name.c_str(), in->pDevMode)
                       : RegDeleteValueW(perUser.Get(), p->name.c_str());
      if (s == ERROR_FILE_NOT_FOUND && !in->pDevMode) s = ERROR_SUCCESS;
    }
  }
  if (s) return Fail(static_cast<DWORD>(s));
  NotifyPrinterChange(p->name, PRINTER_CHANGE_SET_PRINTER);
  if (attributesSet) {
    PRINTER_EVENT_ATTRIBUTES_INFO change{sizeof change, oldAttributes,
                                         reinterpret_cast<PRINTER_INFO_2W*>(info)->Attributes};
    if (change.dwOldAttributes != change.dwNewAttributes)
      RaisePrinterEvent(p->name, PRINTER_EVENT_ATTRIBUTES_CHANGED, reinterpret_cast<LPARAM>(&change));
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level, LPBYTE buffer, DWORD bytes,
                       LPDWORD needed) try {
  if (DWORD e = platform::TakeFault("GetPrinterDriverW")) return Fail(e);
  auto p = PrinterOf(printer);
  if (!p) return FALSE;
  if (!EnvironmentSupported(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  if (level < 1 || level > 3) return Fail(ERROR_INVALID_LEVEL);
  // The printer's key and the driver's: one look at the registry file for both.
  platform::FileCheckScope checks;
  PrinterRecord pr;
  if (!ReadPrinter(p->name, pr)) return Fail(ERROR_INVALID_PRINTER_NAME);
  DriverRecord d;
  const std::u16string& driverName = pr.Text(&PRINTER_INFO_2W::pDriverName);
  if (!UsableName(driverName.c_str()) || !ReadDriver(driverName, d)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  if (level == 1) {
    return PackRecord<DRIVER_INFO_1W>(buffer, bytes, needed,
                                      [&](Packer& pk, DRIVER_INFO_1W& out) { out.pName = pk.Text(d.name); });
  }
  auto fill = [&](Packer& pk, DRIVER_INFO_3W& out) {
    out.cVersion = kDriverVersion;
    out.pName = pk.Text(d.name);
    out.pEnvironment = pk.Text(kEnvironment);
    for (std::size_t i = 0; i < kDriverTextCount; ++i) {
      const DriverField& f = kDriverTexts[i];
      bool inLevel2 = f.member == &DRIVER_INFO_3W::pDriverPath || f.member == &DRIVER_INFO_3W::pDataFile ||
                      f.member == &DRIVER_INFO_3W::pConfigFile;
      if (level == 3 || inLevel2) out.*f.member = pk.Text(f.file ? FullPath(d.texts[i]) : d.texts[i]);
    }
    if (level == 3) {
      std::vector<std::u16string> full;
      for (auto& f : d.dependentFiles) full.push_back(FullPath(f));
      out.pDependentFiles = pk.TextList(full);
    }
  };
  if (level == 2) {
    return PackRecord<DRIVER_INFO_2W>(buffer, bytes, needed, [&](Packer& pk, DRIVER_INFO_2W& out) {
      DRIVER_INFO_3W full{};
      fill(pk, full);
      std::memcpy(&out, &full, sizeof out);
    });
  }
  return PackRecord<DRIVER_INFO_3W>(buffer, bytes, needed, fill);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetPrinterDriverDirectoryW(LPCWSTR server, LPCWSTR environment, DWORD level, LPBYTE buffer, DWORD bytes,
                                LPDWORD needed) try {
  if (DWORD e = platform::TakeFault("GetPrinterDriverDirectoryW")) return Fail(e);
  if (server && *server) return Fail(ERROR_INVALID_NAME);
  if (!EnvironmentSupported(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string_view folder = kDriverFolder;
  *needed = static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR));
  if (!buffer || bytes < *needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // The folder exists on the platform; here it is made on first use.
  SHCreateDirectoryExW(nullptr, kDriverFolder, nullptr);
  std::memcpy(buffer, folder.data(), folder.size() * sizeof(WCHAR));
  std::memset(buffer + folder.size() * sizeof(WCHAR), 0, sizeof(WCHAR));
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD bytes, LPDWORD needed) try {
  if (DWORD e = platform::TakeFault("GetPrinterDataW")) return e;
  auto p = FindPrinterHandle(printer);
  if (!p) return ERROR_INVALID_HANDLE;
  if (!needed) return ERROR_INVALID_PARAMETER;
  RegKey printerKey, key;
  if (printerKey.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(p->name)) != ERROR_SUCCESS) return ERROR_INVALID_PRINTER_NAME;
  DWORD valueType = 0;
  std::vector<BYTE> value;
  if (JobValue own; FindJobValue(*p, valueName, own)) {
    valueType = own.type;
    value = std::move(own.data);
  } else {
    if (OpenDataKey(printerKey.Get(), p->name, key) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
    if (LSTATUS s = ReadValue(key.Get(), valueName ? valueName : u"", valueType, value)) return static_cast<DWORD>(s);
  }
  if (type) *type = valueType;
  *needed = static_cast<DWORD>(value.size());
  if (!data || bytes < value.size()) return ERROR_MORE_DATA;
  if (!value.empty()) std::memcpy(data, value.data(), value.size());
  return ERROR_SUCCESS;
} catch (...) {
  return platform::FailedCallCode();
}

DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, LPBYTE data, DWORD bytes) try {
  if (DWORD e = platform::TakeFault("SetPrinterDataW")) return e;
  CheckOwnKeys();
  auto p = FindPrinterHandle(printer);
  if (!p) return ERROR_INVALID_HANDLE;
  if (!data && bytes) return ERROR_INVALID_PARAMETER;
  RegKey printerKey, key;
  if (printerKey.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(p->name), KEY_ALL_ACCESS) != ERROR_SUCCESS)
    return ERROR_INVALID_PRINTER_NAME;
  if (LSTATUS s = OpenDataKey(printerKey.Get(), p->name, key, KEY_ALL_ACCESS)) return static_cast<DWORD>(s);
  return static_cast<DWORD>(RegSetValueExW(key.Get(), valueName ? valueName : u"", 0, type, data, bytes));
} catch (...) {
  return platform::FailedCallCode();
}

DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName) try {
  if (DWORD e = platform::TakeFault("DeletePrinterDataW")) return e;
  CheckOwnKeys();
  auto p = FindPrinterHandle(printer);
  if (!p) return ERROR_INVALID_HANDLE;
  RegKey printerKey, key;
  if (printerKey.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(p->name)) != ERROR_SUCCESS) return ERROR_INVALID_PRINTER_NAME;
  if (OpenDataKey(printerKey.Get(), p->name, key, KEY_ALL_ACCESS) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
  return static_cast<DWORD>(RegDeleteValueW(key.Get(), valueName ? valueName : u""));
} catch (...) {
  return platform::FailedCallCode();
}

// ---- Print jobs ----------------------------------------------------------------------

namespace {

constexpr char16_t kSpoolFolder[] = u"C:\\Windows\\System32\\spool\\PRINTERS";

// Spooler-wide on the platform, so never restarted here: job files of a
// sandbox are not overwritten by a later "process".
DWORD g_nextJobId = 1;
std::u16string g_lastJobFile;
int g_shortWriteCountdown = 0;  // WritePrinter calls until the short one; 0 = none
DWORD g_shortWriteBytes = 0;

// A port that names a file: a drive letter, a colon and a backslash.
bool IsFilePort(std::u16string_view port) {
  return port.size() > 3 && ((port[0] >= u'A' && port[0] <= u'Z') || (port[0] >= u'a' && port[0] <= u'z')) &&
         port[1] == u':' && port[2] == u'\\';
}

std::u16string SpoolFileName(DWORD id) {
  char16_t digits[16];
  int n = 0;
  for (DWORD v = id; n < 5 || v; v /= 10) digits[n++] = static_cast<char16_t>(u'0' + v % 10);
  std::u16string name(kSpoolFolder);
  name += u'\\';
  while (n) name += digits[--n];
  return name + u".SPL";
}

std::vector<DWORD> g_cancelledJobs;

// The id of a spool file name ("00012.SPL", or a temporary file of one,
// "00012.SPL.<pid>-<id>.tmp"); 0 for other names.
DWORD SpoolFileId(const char* name) {
  unsigned long long id = 0;
  int digits = 0;
  for (; name[digits] >= '0' && name[digits] <= '9' && digits < 10; ++digits) id = id * 10 + (name[digits] - '0');
  if (digits < 5 || id > 0xFFFFFFFFu || name[digits] != '.') return 0;
  const char* kind = name + digits + 1;
  if ((kind[0] | 0x20) != 's' || (kind[1] | 0x20) != 'p' || (kind[2] | 0x20) != 'l' || (kind[3] && kind[3] != '.'))
    return 0;
  return static_cast<DWORD>(id);
}

// Starts the job's temporary file under a new job id, taken as the
// platform's spooler takes it: after every id this process gave and every
// job file (finished or being written) in the spool folder, so that the
// jobs of other processes on the same sandbox keep their ids and files. The
// folder is locked while the id is chosen and its file made. Under
// g_jobLock; false with the last error set.
bool StartJobFile(PrintJob& job) {
  SHCreateDirectoryExW(nullptr, kSpoolFolder, nullptr);
  std::string folder;
  // Held until the job's file exists, on every way out.
  struct FolderLock {
    int fd = -1;
    ~FolderLock() {
      if (fd >= 0) ::close(fd);  // releases the flock
    }
  } lock;
  if (platform::MapPath(kSpoolFolder, folder)) lock.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock.fd >= 0) {
    while (::flock(lock.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  DWORD id = g_nextJobId;
  if (DIR* d = lock.fd >= 0 ? ::opendir(folder.c_str()) : nullptr) {
    while (dirent* e = ::readdir(d)) {
      const DWORD taken = SpoolFileId(e->d_name);
      if (taken >= id && taken < 0xFFFFFFFFu) id = taken + 1;
    }
    ::closedir(d);
  }
  job.id = id;
  if (job.spooled) job.path = SpoolFileName(id);
  // Only the job's own temporary file is ever made here; writers that died
  // before their job ended leave theirs, removed now from the job's folder
  // (the spool folder's job files, or every job file of the output folder).
  const std::size_t slash = job.path.find_last_of(u"\\/");
  platform::RemoveDeadWritersFiles(job.spooled ? std::u16string(kSpoolFolder) + u"\\*.SPL"
                                   : slash == std::u16string::npos ? job.path
                                                                   : job.path.substr(0, slash) + u"\\*");
  job.temporary = platform::WriterTemporaryName(job.path, id);
  job.file =
      CreateFileW(job.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (job.file == INVALID_HANDLE_VALUE) {
    job.file = nullptr;
    // The cause alone does not say where a spooled job was to go: the
    // spooler's note (its event log's line) names the spool folder.
    if (job.spooled) {
      const DWORD error = GetLastError();
      const std::u16string note = std::u16string(u"spooler: the spool folder ") + kSpoolFolder +
                                  u" cannot take the job's file (error " +
                                  platform::Utf8ToUtf16(std::to_string(error)) + u")";
      OutputDebugStringW(note.c_str());
      SetLastError(error);
    }
    return false;
  }
  g_nextJobId = id + 1;
  return true;
}

// The handle's open job under g_jobLock, or null with the last error set.
PrintJob* OpenJob(const std::shared_ptr<PrinterHandle>& p) {
  if (!p) return nullptr;
  if (!p->job.file) {
    SetLastError(p->cancelledJob ? ERROR_PRINT_CANCELLED : ERROR_SPL_NO_STARTDOC);
    return nullptr;
  }
  return &p->job;
}

// The open job of that id on any handle of the printer, under both locks.
PrintJob* FindQueuedJob(const std::u16string& printer, DWORD id) {
  for (auto& [value, handle] : g_printers)
    if (handle->job.file && handle->job.id == id && platform::EqualsNoCase(handle->name, printer)) return &handle->job;
  return nullptr;
}

}  // namespace

namespace platform {

void SetShortWrite(int nthCall, DWORD bytes) {
  std::lock_guard<std::mutex> g(g_jobLock);
  g_shortWriteCountdown = nthCall > 0 ? nthCall : 0;
  g_shortWriteBytes = bytes;
}

DWORD SetJobPrinterData(HANDLE printer, std::u16string_view valueName, DWORD type, const void* data, DWORD bytes) {
  if (!data && bytes) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_printerLock);
  auto it = g_printers.find(reinterpret_cast<ULONG_PTR>(printer));
  if (it == g_printers.end()) return ERROR_INVALID_HANDLE;
  const std::u16string name(valueName);
  JobValue& value = it->second->jobValues[ValueKey(name.c_str())];
  value.type = type;
  const auto* bytesIn = static_cast<const BYTE*>(data);
  value.data.assign(bytesIn, bytesIn + bytes);
  return ERROR_SUCCESS;
}

std::u16string LastJobFile() {
  std::lock_guard<std::mutex> g(g_jobLock);
  return g_lastJobFile;
}

void KeepAbortedJobFiles(bool keep) {
  std::lock_guard<std::mutex> g(g_jobLock);
  g_keepAbortedJobs = keep;
}

std::u16string JobBytesFile(std::u16string_view jobFile) {
  std::lock_guard<std::mutex> pg(g_printerLock);
  std::lock_guard<std::mutex> g(g_jobLock);
  for (auto& [value, handle] : g_printers)
    if (handle->job.file && platform::EqualsNoCase(handle->job.path, jobFile)) return handle->job.temporary;
  return std::u16string(jobFile);
}

std::vector<DWORD> CancelledJobs() {
  std::lock_guard<std::mutex> g(g_jobLock);
  return g_cancelledJobs;
}

void ResetSpoolerJobs() {
  std::lock_guard<std::mutex> pg(g_printerLock);
  std::lock_guard<std::mutex> g(g_jobLock);
  for (auto& [value, handle] : g_printers) {
    CloseJob(handle->job, false);
    handle->cancelledJob = 0;
  }
  g_cancelledJobs.clear();
  g_shortWriteCountdown = 0;
  g_shortWriteBytes = 0;
  g_keepAbortedJobs = false;
  g_lastJobFile.clear();
}

}  // namespace platform

DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) try {
  if (DWORD e = platform::TakeFault("StartDocPrinterW")) {
    SetLastError(e);
    return 0;
  }
  auto p = PrinterOf(printer);
  if (!p) return 0;
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  if (!docInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto* info = reinterpret_cast<const DOC_INFO_1W*>(docInfo);
  PrinterRecord r;
  if (!ReadPrinter(p->name, r)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  std::lock_guard<std::mutex> g(g_jobLock);
  if (p->job.file) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  PrintJob job;
  if (info->pDocName) job.document = View(info->pDocName);
  job.datatype = info->pDatatype && *info->pDatatype ? std::u16string(View(info->pDatatype)) : std::u16string(u"RAW");
  job.status = JOB_STATUS_SPOOLING;
  GetLocalTime(&job.submitted);
  const std::u16string& port = r.Text(&PRINTER_INFO_2W::pPortName);
  if (info->pOutputFile && *info->pOutputFile) {
    job.path = View(info->pOutputFile);
  } else if (IsFilePort(port)) {
    job.path = port;
  } else {
    job.spooled = true;
  }
  if (!job.spooled) {
    // A folder under the job's name can never take the file.
    const DWORD attributes = GetFileAttributesW(job.path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  // Room for the job's file name first: once the file exists nothing may fail.
  std::u16string last = job.spooled ? SpoolFileName(0xFFFFFFFFu) : job.path;
  if (!StartJobFile(job)) return 0;  // the file's error stands
  last = job.path;
  g_lastJobFile.swap(last);
  p->cancelledJob = 0;
  p->job = std::move(job);
  return p->job.id;
} catch (...) {
  return platform::FailedCall(DWORD{});
}

BOOL StartPagePrinter(HANDLE printer) try {
  auto p = PrinterOf(printer);
  std::lock_guard<std::mutex> g(g_jobLock);
  PrintJob* job = OpenJob(p);
  if (!job) return FALSE;
  job->inPage = true;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EndPagePrinter(HANDLE printer) try {
  auto p = PrinterOf(printer);
  std::lock_guard<std::mutex> g(g_jobLock);
  PrintJob* job = OpenJob(p);
  if (!job) return FALSE;
  job->inPage = false;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL WritePrinter(HANDLE printer, LPVOID buffer, DWORD bytes, LPDWORD written) try {
  if (written) *written = 0;
  auto p = PrinterOf(printer);
  std::lock_guard<std::mutex> g(g_jobLock);
  PrintJob* job = OpenJob(p);
  if (!job) return FALSE;
  if (!written || (!buffer && bytes)) return Fail(ERROR_INVALID_PARAMETER);
  // The short write counts calls that reach the device; an injected failure
  // stops a call before that.
  if (DWORD e = platform::TakeFault("WritePrinter")) return Fail(e);
  DWORD toWrite = bytes;
  if (g_shortWriteCountdown > 0 && --g_shortWriteCountdown == 0) toWrite = std::min(bytes, g_shortWriteBytes);
  DWORD done = 0;
  if (toWrite && !WriteFile(job->file, buffer, toWrite, &done, nullptr)) return FALSE;
  *written = done;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EndDocPrinter(HANDLE printer) try {
  auto p = PrinterOf(printer);
  std::lock_guard<std::mutex> g(g_jobLock);
  PrintJob* job = OpenJob(p);
  if (!job) {
    // A cancelled job is over: its end is no success.
    if (p && p->cancelledJob) p->cancelledJob = 0;
    return FALSE;
  }
  return CloseJob(*job, false);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL AbortPrinter(HANDLE printer) try {
  auto p = PrinterOf(printer);
  std::lock_guard<std::mutex> g(g_jobLock);
  if (p && !p->job.file && p->cancelledJob) {
    p->cancelledJob = 0;
    return TRUE;
  }
  PrintJob* job = OpenJob(p);
  if (!job) return FALSE;
  CloseJob(*job, true);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- Printer and driver events ---------------------------------------------------------

namespace {

constexpr char16_t kProcessorsKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Print Processors";
constexpr char16_t kProcessorFolder[] = u"C:\\Windows\\System32\\spool\\prtprocs\\x64";
constexpr char16_t kBuiltInProcessor[] = u"winprint";

// Calls `call` with the named export of the driver's configuration module;
// nothing when the driver, its module or the export is missing.
template <class Fn, class Call>
void WithConfigExport(const std::u16string& driver, const char* exportName, Call call) {
  DriverRecord d;
  if (!UsableName(driver.c_str()) || !ReadDriver(driver, d)) return;
  std::u16string config;
  for (std::size_t i = 0; i < kDriverTextCount; ++i)
    if (kDriverTexts[i].member == &DRIVER_INFO_3W::pConfigFile) config = FullPath(d.texts[i]);
  if (config.empty()) return;
  const DWORD error = GetLastError();
  HMODULE module = LoadLibraryW(config.c_str());
  if (module) {
    if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, exportName)))) call(fn, d);
    FreeLibrary(module);
  }
  SetLastError(error);
}

// The names of a registry key's subkeys, in the registry's order.
std::vector<std::u16string> SubkeyNames(HKEY root, const std::u16string& path) {
  std::vector<std::u16string> names;
  RegKey key;
  if (key.Open(root, path) != ERROR_SUCCESS) return names;
  std::u16string name;
  for (DWORD i = 0; SubkeyAt(key.Get(), i, name); ++i) names.push_back(name);
  return names;
}

std::vector<std::u16string> PrinterNames() { return SubkeyNames(HKEY_LOCAL_MACHINE, kPrintersKey); }

std::u16string DriverOfPrinter(const std::u16string& printer) {
  PrinterRecord r;
  return ReadPrinter(printer, r) ? r.Text(&PRINTER_INFO_2W::pDriverName) : std::u16string();
}

void RaisePrinterEvent(const std::u16string& printer, int event, LPARAM lParam) {
  WithConfigExport<PFN_DrvPrinterEvent>(DriverOfPrinter(printer), "DrvPrinterEvent",
                                        [&](PFN_DrvPrinterEvent fn, const DriverRecord&) {
                                          std::u16string name = printer;
                                          fn(name.data(), event, 0, lParam);
                                        });
}

void RaiseDriverEvent(const std::u16string& driver, DWORD event) {
  WithConfigExport<PFN_DrvDriverEvent>(driver, "DrvDriverEvent", [&](PFN_DrvDriverEvent fn, const DriverRecord& d) {
    // The record as GetPrinterDriverW level 3 gives it, in a buffer of its own.
    std::u16string name = d.name, environment = kEnvironment;
    std::u16string texts[kDriverTextCount];
    DRIVER_INFO_3W info{};
    info.cVersion = kDriverVersion;
    info.pName = name.data();
    info.pEnvironment = environment.data();
    for (std::size_t i = 0; i < kDriverTextCount; ++i) {
      texts[i] = kDriverTexts[i].file ? FullPath(d.texts[i]) : d.texts[i];
      info.*kDriverTexts[i].member = texts[i].data();
    }
    std::u16string dependent;
    for (auto& f : d.dependentFiles) {
      dependent += FullPath(f);
      dependent.push_back(u'\0');
    }
    dependent.push_back(u'\0');
    info.pDependentFiles = dependent.data();
    fn(event, 3, reinterpret_cast<LPBYTE>(&info), 0);
  });
}

void RaiseUpgrade(const std::u16string& driver) {
  for (const std::u16string& printer : PrinterNames()) {
    if (!platform::EqualsNoCase(DriverOfPrinter(printer), driver)) continue;
    WithConfigExport<PFN_DrvUpgradePrinter>(driver, "DrvUpgradePrinter",
                                            [&](PFN_DrvUpgradePrinter fn, const DriverRecord&) {
                                              std::u16string name = printer, folder = kDriverFolder;
                                              DRIVER_UPGRADE_INFO_1W info{name.data(), folder.data()};
                                              fn(1, reinterpret_cast<LPBYTE>(&info));
                                            });
  }
}

bool LocalServer(LPCWSTR server) { return !server || !*server; }

// Packs `count` records of one type and their strings.
template <class Record, class Fill>
BOOL PackRecords(LPBYTE buffer, DWORD bytes, LPDWORD needed, LPDWORD returned, std::size_t count, Fill fill) {
  if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
  *returned = 0;
  std::vector<Record> scratch(count);
  Packer measure(nullptr, sizeof(Record) * count);
  for (std::size_t i = 0; i < count; ++i) fill(measure, scratch[i], i);
  if (measure.Size() > 0xFFFFFFFFu) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  *needed = static_cast<DWORD>(measure.Size());
  if (bytes < measure.Size() || (!buffer && measure.Size())) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::vector<Record> records(count);
  Packer write(buffer, sizeof(Record) * count);
  for (std::size_t i = 0; i < count; ++i) fill(write, records[i], i);
  if (count) std::memcpy(buffer, records.data(), sizeof(Record) * count);
  *returned = static_cast<DWORD>(count);
  return TRUE;
}

std::vector<std::u16string> ProcessorNames() {
  std::vector<std::u16string> names{kBuiltInProcessor};
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kProcessorsKey) != ERROR_SUCCESS) return names;
  std::u16string name;
  for (DWORD i = 0; SubkeyAt(key.Get(), i, name); ++i)
    if (!platform::EqualsNoCase(name, kBuiltInProcessor)) names.push_back(name);
  return names;
}

}  // namespace

BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed,
                   LPDWORD returned) try {
  if (DWORD e = platform::TakeFault("EnumPrintersW")) return Fail(e);
  if (!LocalServer(name)) return Fail(ERROR_INVALID_NAME);
  if (level != 1 && level != 2) return Fail(ERROR_INVALID_LEVEL);
  std::vector<PrinterRecord> printers;
  if (flags & PRINTER_ENUM_LOCAL) {
    for (const std::u16string& p : PrinterNames()) {
      PrinterRecord r;
      if (ReadPrinter(p, r)) printers.push_back(std::move(r));
    }
  }
  if (level == 1)
    return PackRecords<PRINTER_INFO_1W>(buffer, bytes, needed, returned, printers.size(),
                                        [&](Packer& pk, PRINTER_INFO_1W& out, std::size_t i) {
                                          const PrinterRecord& r = printers[i];
                                          const std::u16string& n = r.Text(&PRINTER_INFO_2W::pPrinterName);
                                          out.Flags = PRINTER_ENUM_ICON8;
                                          out.pDescription = pk.Text(n + u"," + r.Text(&PRINTER_INFO_2W::pDriverName) +
                                                                     u"," + r.Text(&PRINTER_INFO_2W::pLocation));
                                          out.pName = pk.Text(n);
                                          out.pComment = pk.Text(r.Text(&PRINTER_INFO_2W::pComment));
                                        });
  return PackRecords<PRINTER_INFO_2W>(buffer, bytes, needed, returned, printers.size(),
                                      [&](Packer& pk, PRINTER_INFO_2W& out, std::size_t i) {
                                        const PrinterRecord& r = printers[i];
                                        out.pDevMode = pk.DevMode(r.devMode);
                                        for (std::size_t t = 0; t < kPrinterTextCount; ++t)
                                          out.*kPrinterTexts[t].member = pk.Text(r.texts[t]);
                                        for (std::size_t t = 0; t < kPrinterNumberCount; ++t)
                                          out.*kPrinterNumbers[t].member = r.numbers[t];
                                      });
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL DeletePrinterDriverW(LPWSTR server, LPWSTR environment, LPWSTR driverName) try {
  if (DWORD e = platform::TakeFault("DeletePrinterDriverW")) return Fail(e);
  CheckOwnKeys();
  if (!LocalServer(server)) return Fail(ERROR_INVALID_NAME);
  if (!EnvironmentSupported(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  if (!DriverInstalled(driverName)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  const std::u16string driver(View(driverName));
  for (const std::u16string& p : PrinterNames())
    if (platform::EqualsNoCase(DriverOfPrinter(p), driver)) return Fail(ERROR_PRINTER_DRIVER_IN_USE);
  RaiseDriverEvent(driver, DRIVER_EVENT_DELETE);
  LSTATUS s = DeleteTree(HKEY_LOCAL_MACHINE, DriverKeyPath(driver));
  return s ? Fail(static_cast<DWORD>(s)) : TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EnumPrintProcessorsW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD bytes,
                          LPDWORD needed, LPDWORD returned) try {
  if (DWORD e = platform::TakeFault("EnumPrintProcessorsW")) return Fail(e);
  if (!LocalServer(server)) return Fail(ERROR_INVALID_NAME);
  if (!EnvironmentSupported(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  std::vector<std::u16string> names = ProcessorNames();
  return PackRecords<PRINTPROCESSOR_INFO_1W>(
      buffer, bytes, needed, returned, names.size(),
      [&](Packer& pk, PRINTPROCESSOR_INFO_1W& out, std::size_t i) { out.pName = pk.Text(names[i]); });
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace {

constexpr char16_t kMonitorsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
constexpr char16_t kLocalPortMonitor[] = u"Local Port";

struct PortRecord {
  std::u16string name, monitor;
};

// The monitors' ports, then every printer's port that no monitor declares
// (a local port).
std::vector<PortRecord> PortRecords() {
  std::vector<PortRecord> ports;
  auto known = [&](std::u16string_view name) {
    for (const PortRecord& r : ports)
      if (platform::EqualsNoCase(r.name, name)) return true;
    return false;
  };
  for (const std::u16string& monitor : SubkeyNames(HKEY_LOCAL_MACHINE, kMonitorsKey))
    for (std::u16string& port : SubkeyNames(HKEY_LOCAL_MACHINE, std::u16string(kMonitorsKey) + u"\\" + monitor + u"\\Ports"))
      if (!known(port)) ports.push_back({std::move(port), monitor});
  for (const std::u16string& printer : PrinterNames()) {
    PrinterRecord r;
    if (!ReadPrinter(printer, r)) continue;
    std::u16string port = r.Text(&PRINTER_INFO_2W::pPortName);
    if (!port.empty() && !known(port)) ports.push_back({std::move(port), kLocalPortMonitor});
  }
  return ports;
}

}  // namespace

BOOL EnumPortsW(LPWSTR server, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed, LPDWORD returned) try {
  if (DWORD e = platform::TakeFault("EnumPortsW")) return Fail(e);
  if (!LocalServer(server)) return Fail(ERROR_INVALID_NAME);
  if (level != 1 && level != 2) return Fail(ERROR_INVALID_LEVEL);
  const std::vector<PortRecord> ports = PortRecords();
  if (level == 1)
    return PackRecords<PORT_INFO_1W>(buffer, bytes, needed, returned, ports.size(),
                                     [&](Packer& pk, PORT_INFO_1W& out, std::size_t i) { out.pName = pk.Text(ports[i].name); });
  return PackRecords<PORT_INFO_2W>(buffer, bytes, needed, returned, ports.size(),
                                   [&](Packer& pk, PORT_INFO_2W& out, std::size_t i) {
                                     out.pPortName = pk.Text(ports[i].name);
                                     out.pMonitorName = pk.Text(ports[i].monitor);
                                     out.pDescription = pk.Text(ports[i].monitor);
                                     out.fPortType = PORT_TYPE_WRITE;
                                   });
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace platform {

bool AddMonitorPort(std::u16string_view monitor, std::u16string_view port) {
  RegKey key;
  return key.Create(HKEY_LOCAL_MACHINE, std::u16string(kMonitorsKey) + u"\\" + std::u16string(monitor) + u"\\Ports\\" +
                                            std::u16string(port)) == ERROR_SUCCESS;
}

}  // namespace platform

BOOL GetPrintProcessorDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD bytes,
                                 LPDWORD needed) try {
  if (!LocalServer(server)) return Fail(ERROR_INVALID_NAME);
  if (!EnvironmentSupported(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string folder = kProcessorFolder;
  *needed = static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR));
  if (!buffer || bytes < *needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, folder.c_str(), *needed);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL AddPrintProcessorW(LPWSTR server, LPWSTR environment, LPWSTR pathName, LPWSTR printProcessorName) try {
  if (DWORD e = platform::TakeFault("AddPrintProcessorW")) return Fail(e);
  CheckOwnKeys();
  if (!LocalServer(server)) return Fail(ERROR_INVALID_NAME);
  if (!EnvironmentSupported(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  if (!UsableName(printProcessorName) || !pathName || !*pathName) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string file = FileName(View(pathName));
  const std::u16string path = std::u16string(kProcessorFolder) + u"\\" + file;
  if (file.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return Fail(ERROR_FILE_NOT_FOUND);
  RegKey key;
  LSTATUS s = key.Create(HKEY_LOCAL_MACHINE, std::u16string(kProcessorsKey) + u"\\" + std::u16string(View(printProcessorName)));
  if (!s) s = WriteText(key.Get(), u"Driver", file);
  return s ? Fail(static_cast<DWORD>(s)) : TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- The spooler's identity ----------------------------------------------------------

namespace {
thread_local ULONG_PTR t_clientToken = 0;  // the token handed out, 0 while the client's identity holds
ULONG_PTR g_nextToken = 0x5E000000;        // guarded by g_printerLock
}  // namespace

namespace platform {

HANDLE SwitchToSpoolerIdentity() {
  if (!t_clientToken) {
    std::lock_guard<std::mutex> g(g_printerLock);
    t_clientToken = g_nextToken += 8;
  }
  return reinterpret_cast<HANDLE>(t_clientToken);
}

BOOL ReturnToClientIdentity(HANDLE token) {
  if (!t_clientToken || reinterpret_cast<ULONG_PTR>(token) != t_clientToken) return Fail(ERROR_INVALID_HANDLE);
  t_clientToken = 0;
  return TRUE;
}

bool ActingAsSpooler() { return t_clientToken != 0; }

}  // namespace platform

// ---- Printer change notifications -------------------------------------------------------

namespace {

struct ChangeNotification : platform::Waitable {
  std::u16string printer;
  DWORD filter = 0;
  DWORD changes = 0;  // guarded by lock
};

std::mutex g_notificationLock;
std::vector<std::weak_ptr<ChangeNotification>> g_notifications;

void NotifyPrinterChange(const std::u16string& printer, DWORD change) {
  std::vector<std::shared_ptr<ChangeNotification>> hit;
  {
    std::lock_guard<std::mutex> g(g_notificationLock);
    std::erase_if(g_notifications, [](const auto& w) { return w.expired(); });
    for (const auto& w : g_notifications)
      if (auto n = w.lock(); n && (n->filter & change) && platform::EqualsNoCase(n->printer, printer))
        hit.push_back(std::move(n));
  }
  for (const auto& n : hit) {
    {
      std::lock_guard<std::mutex> g(n->lock);
      n->changes |= change & n->filter;
    }
    n->Signal();
  }
}

}  // namespace

HANDLE FindFirstPrinterChangeNotification(HANDLE printer, DWORD filter, DWORD, LPVOID) try {
  auto p = PrinterOf(printer);
  if (!p) return INVALID_HANDLE_VALUE;
  if (!filter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto n = std::make_shared<ChangeNotification>();
  n->printer = p->name;
  n->filter = filter;
  {
    std::lock_guard<std::mutex> g(g_notificationLock);
    g_notifications.push_back(n);
  }
  return platform::RegisterObject(n);
} catch (...) {
  return platform::FailedCall(INVALID_HANDLE_VALUE);
}

BOOL FindNextPrinterChangeNotification(HANDLE change, PDWORD changes, LPVOID, LPVOID* notifyInfo) try {
  auto n = platform::LookupAs<ChangeNotification>(change);
  if (!n) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> g(n->lock);
  if (changes) *changes = n->changes;
  if (notifyInfo) *notifyInfo = nullptr;
  n->changes = 0;
  n->signalled = false;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL FindClosePrinterChangeNotification(HANDLE change) try {
  if (!platform::LookupAs<ChangeNotification>(change)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(change);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed) try {
  if (DWORD e = platform::TakeFault("GetJobW")) return Fail(e);
  auto p = PrinterOf(printer);
  if (!p) return FALSE;
  if (level != 1 && level != 2) return Fail(ERROR_INVALID_LEVEL);
  PrintJob job;
  {
    std::lock_guard<std::mutex> pg(g_printerLock);
    std::lock_guard<std::mutex> g(g_jobLock);
    const PrintJob* queued = FindQueuedJob(p->name, jobId);
    if (!queued) return Fail(ERROR_INVALID_PARAMETER);
    job = *queued;
  }
  const std::u16string user = platform::UserName();
  if (level == 1)
    return PackRecord<JOB_INFO_1W>(buffer, bytes, needed, [&](Packer& pk, JOB_INFO_1W& out) {
      out.JobId = job.id;
      out.pPrinterName = pk.Text(p->name);
      out.pMachineName = pk.Text(u"");
      out.pUserName = pk.Text(user);
      out.pDocument = pk.Text(job.document);
      out.pDatatype = pk.Text(job.datatype);
      out.Status = job.status;
      out.Position = 1;
      out.Submitted = job.submitted;
    });
  PrinterRecord r;
  if (!ReadPrinter(p->name, r)) return Fail(ERROR_INVALID_PRINTER_NAME);
  return PackRecord<JOB_INFO_2W>(buffer, bytes, needed, [&](Packer& pk, JOB_INFO_2W& out) {
    out.JobId = job.id;
    out.pPrinterName = pk.Text(p->name);
    out.pMachineName = pk.Text(u"");
    out.pUserName = pk.Text(user);
    out.pDocument = pk.Text(job.document);
    out.pNotifyName = pk.Text(user);
    out.pDatatype = pk.Text(job.datatype);
    out.pPrintProcessor = pk.Text(r.Text(&PRINTER_INFO_2W::pPrintProcessor));
    out.pParameters = pk.Text(job.parameters);
    out.pDriverName = pk.Text(r.Text(&PRINTER_INFO_2W::pDriverName));
    out.Status = job.status;
    out.Position = 1;
    out.Submitted = job.submitted;
  });
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command) try {
  if (DWORD e = platform::TakeFault("SetJobW")) return Fail(e);
  auto p = PrinterOf(printer);
  if (!p) return FALSE;
  if (level != 0 && level != 2) return Fail(ERROR_INVALID_LEVEL);
  if (level == 2 && (!info || command != 0)) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> pg(g_printerLock);
  std::lock_guard<std::mutex> g(g_jobLock);
  PrintJob* job = FindQueuedJob(p->name, jobId);
  if (!job) return Fail(ERROR_INVALID_PARAMETER);
  if (level == 2) {
    const auto* set = reinterpret_cast<const JOB_INFO_2W*>(info);
    if (set->Position != JOB_POSITION_UNSPECIFIED && set->Position != 1) return Fail(ERROR_INVALID_PARAMETER);
    job->parameters = set->pParameters ? std::u16string(View(set->pParameters)) : std::u16string();
    if (set->pDocument) job->document = View(set->pDocument);
    return TRUE;
  }
  switch (command) {
    case JOB_CONTROL_PAUSE: job->status |= JOB_STATUS_PAUSED; return TRUE;
    case JOB_CONTROL_RESUME: job->status &= ~static_cast<DWORD>(JOB_STATUS_PAUSED); return TRUE;
    case JOB_CONTROL_RESTART: return TRUE;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      for (auto& [value, handle] : g_printers)
        if (&handle->job == job) handle->cancelledJob = jobId;
      g_cancelledJobs.push_back(jobId);
      CloseJob(*job, true);
      return TRUE;
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
} catch (...) {
  return platform::FailedCall(FALSE);
}
