/*
 * Runs the PC environment dialog: a choice between general and DTP document contents, a
 * warning-display toggle, and a status text. The status compares free disk space on the spool
 * drive and free memory with thresholds from the private DEVMODE for the current choice.
 * WM_INITDIALOG saves the two edited fields in EnvironmentSnapshot, and Cancel copies them back.
 * Command edits the private DEVMODE, marks the owning page changed and, for choices and defaults,
 * measures disk and memory again for a new status.
 */
#include "PcEnvironmentDialog.h"

#include "Boundary.h"
#include "HelpAndAbout.h"
#include "ModelTable.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SheetPages.h"
#include "DialogSupport.h"

namespace {

enum : int {
  kIdDefaults = 20,
  kIdAllDefaults = 21,
  kIdHelp = 50,
  kIdSettingList = 141,
  kIdSettingSave = 142,
  kIdSettingDelete = 143,
  kIdDiskFigure = 1712,
  kIdPhysicalFigure = 1715,
  kIdPageFileFigure = 1718,
  kIdGeneral = 1721,
  kIdDtp = 1722,
  kIdWarning = 1723,
  kIdStatus = 1731,
};
constexpr UINT kTitleString = 2012;
constexpr UINT kTextEnough = 10200, kTextDiskLow = 10201, kTextMemoryLow = 10202, kTextAdvice = 10204;
constexpr DWORD kHelpPcEnvironment = 5309;
// A buffer size in bytes: 260 bytes hold 130 wide characters.
constexpr int kSpoolValueBytes = 260;

const ControlText kEnvTexts[] = {{1710, 9902}, {1711, 9903}, {1714, 9904}, {1717, 9905}, {1713, 9900}, {1716, 9900},
                                 {1719, 9900}, {1720, 9906}, {1721, 9907}, {1722, 9908}, {1730, 9909}, {1723, 9910},
                                 {20, 2207},   {50, 2209},   {1, 2210},    {2, 2211},    {-1, 0}};
const ControlHelp kEnvHelp[] = {{1710, 5320}, {1711, 5320}, {1712, 5320}, {1713, 5320}, {1714, 5320}, {1715, 5320},
                                {1716, 5320}, {1717, 5320}, {1718, 5320}, {1719, 5320}, {1720, 5321}, {1721, 5321},
                                {1722, 5321}, {1723, 5321}, {1730, 5323}, {20, 5027},   {50, 5047},   {1, 5011},
                                {2, 5012},    {0, 0}};

// Reads at most capacity characters, then trims to the count LoadResourceString returns; a count
// of 0 or less gives an empty string.
std::u16string LoadText(const SheetContext* c, UINT id, int capacity) {
  std::u16string text(static_cast<std::size_t>(capacity), u'\0');
  const int n = LoadResourceString(c->StringModule, id, text.data(), capacity);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

void MarkChanged(HWND dialog, SheetContext* c) { MarkOwnerPageChanged(dialog, c); }

// Returns TRUE for each handled id and FALSE for others. OK ends with 1. Cancel ends with 2 after
// restoring the two snapshot fields; every other edit stays in the private DEVMODE.
INT_PTR Command(HWND dialog, SheetContext* c, int id, int code) {
  PrivateDevmode& p = *c->CurrentPrivate;
  switch (id) {
    case IDOK: EndDialog(dialog, 1); return TRUE;
    case IDCANCEL:
      p.EnvDocContents = c->EnvironmentSnapshot[0];
      p.EnvWarningDisplay = c->EnvironmentSnapshot[1];
      EndDialog(dialog, 2);
      return TRUE;
    case kIdDefaults:
      // Model defaults restore only these two fields, and nothing when the model name has no
      // record; the page is marked changed either way.
      if (const ModelRecord* record = FindModelRecord(p.ModelName)) {
        p.EnvDocContents = record->Defaults.UDDocContents;
        p.EnvWarningDisplay = record->Defaults.UDEnvWarningDlg;
      }
      RefreshPcEnvironmentDialog(dialog, c, false);
      MarkChanged(dialog, c);
      return TRUE;
    case kIdAllDefaults:
      RestoreAllDefaults(c);
      RefreshPcEnvironmentDialog(dialog, c, false);
      MarkChanged(dialog, c);
      return TRUE;
    case kIdHelp: ShowHelpContext(dialog, c, kHelpPcEnvironment); return TRUE;
    case kIdSettingList:
      // Passing true keeps the setting list, which already shows the chosen set, from being
      // refilled.
      if (code == CBN_SELCHANGE && ApplySavedSettingSet(dialog, c)) RefreshPcEnvironmentDialog(dialog, c, true);
      return TRUE;
    case kIdSettingSave: SaveSettingSet(dialog, c); return TRUE;
    case kIdSettingDelete: DeleteSettingSet(dialog, c); return TRUE;
    case kIdGeneral:
    case kIdDtp:
      // General stores 0 and DTP stores 1; the status is measured and recomputed for the new
      // choice at once.
      p.EnvDocContents = id == kIdGeneral ? 0 : 1;
      ShowPcEnvironmentStatus(dialog, c, id);
      MarkChanged(dialog, c);
      return TRUE;
    case kIdWarning:
      p.EnvWarningDisplay = p.EnvWarningDisplay ? 0 : 1;
      MarkChanged(dialog, c);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

// Reads the spooler's default directory from the registry. A failure to open or read the key, or a
// value type other than REG_SZ or REG_EXPAND_SZ, gives an empty string. An expandable value is
// returned unexpanded.
std::u16string ReadDefaultSpoolDirectory() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return {};
  // The value's text may come without its terminator: one slot more, zeroed.
  WCHAR value[kSpoolValueBytes / sizeof(WCHAR) + 1] = {};
  DWORD type = 0, bytes = kSpoolValueBytes;
  const LSTATUS s = RegQueryValueExW(key, u"DefaultSpoolDirectory", nullptr, &type, reinterpret_cast<LPBYTE>(value),
                                     &bytes);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  // bytes is the size actually written, so the terminator goes right after the text, capped at the
  // extra slot. For example, a 40-byte value ends at index 20.
  value[std::min<DWORD>(bytes, kSpoolValueBytes) / sizeof(WCHAR)] = 0;
  return value;
}

// Returns nonzero once a free-space figure in MB is written. GetDiskFreeSpaceExW is looked up at
// run time and reads the spool directory's drive, or the current drive when that path is empty. It
// counts total free bytes, not the bytes available to the caller. The fallback always measures the
// current drive, and the second pointer is never written.
int GetSpoolDiskFreeMb(DWORD* freeMb, DWORD*) {
  if (!freeMb) return 0;
  HMODULE kernel = LoadLibraryW(u"kernel32.dll");
  auto extended = kernel ? reinterpret_cast<PFN_GetDiskFreeSpaceExW>(
                               reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExW")))
                         : nullptr;
  Sleep(1);
  const std::u16string spool = ReadDefaultSpoolDirectory();
  const LPCWSTR path = spool.empty() ? nullptr : spool.c_str();
  BOOL ok = FALSE;
  if (extended) {
    ULARGE_INTEGER available{}, total{}, totalFree{};
    ok = extended(path, &available, &total, &totalFree);
    // Shifting by 20 turns bytes into whole MB: 5,368,709,120 bytes gives 5120.
    if (ok) *freeMb = static_cast<DWORD>(totalFree.QuadPart >> 20);
  } else {
    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
    ok = GetDiskFreeSpaceW(nullptr, &sectors, &bytes, &freeClusters, &clusters);
    // The product is formed in 64 bits so a large drive does not overflow 32 bits before the
    // shift.
    if (ok)
      *freeMb = static_cast<DWORD>((static_cast<ULONGLONG>(sectors) * bytes * freeClusters) >> 20);
  }
  Sleep(1);
  if (kernel) FreeLibrary(kernel);
  return ok;
}

// Writes available physical memory and available page file in whole MB, returning 1 whenever both
// pointers are given.
int GetMemoryStatusMb(DWORD* physicalMb, DWORD* pageFileMb) {
  if (!physicalMb || !pageFileMb) return 0;
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  *physicalMb = static_cast<DWORD>(status.dwAvailPhys >> 20);
  *pageFileMb = static_cast<DWORD>(status.dwAvailPageFile >> 20);
  return 1;
}

// An unmeasured figure never counts as low. Thresholds are sign-extended and then read as DWORD,
// so a negative one becomes very large: -1 becomes 4294967295.
PcEnvironmentLow EvaluatePcEnvironment(std::int16_t diskThreshold, std::int16_t memoryThreshold, bool diskMeasured,
                                       DWORD diskFreeMb, bool memoryMeasured, DWORD physicalMb, DWORD pageFileMb) {
  const auto asUnsigned = [](std::int16_t v) { return static_cast<DWORD>(static_cast<std::int32_t>(v)); };
  PcEnvironmentLow low{};
  low.disk = diskMeasured && diskFreeMb < asUnsigned(diskThreshold);
  // In 64 bits: two large figures do not wrap round to a small one.
  low.memory = memoryMeasured &&
               static_cast<ULONGLONG>(physicalMb) + pageFileMb < static_cast<ULONGLONG>(asUnsigned(memoryThreshold));
  return low;
}

// The three figures are written as text, or left empty when not measured. An id other than the two
// radio buttons shows kTextEnough without comparing. Otherwise, the radio id picks the General or
// DTP thresholds.
void ShowPcEnvironmentStatus(HWND dialog, SheetContext* c, int radioId) {
  DWORD disk = 0, physical = 0, pageFile = 0;
  const bool diskMeasured = GetSpoolDiskFreeMb(&disk, nullptr) != 0;
  const bool memoryMeasured = GetMemoryStatusMb(&physical, &pageFile) != 0;
  SetDlgItemTextW(dialog, kIdDiskFigure, diskMeasured ? platform::FormatW(u"%lu", static_cast<unsigned long>(disk)).c_str() : u"");
  SetDlgItemTextW(dialog, kIdPhysicalFigure,
                  memoryMeasured ? platform::FormatW(u"%lu", static_cast<unsigned long>(physical)).c_str() : u"");
  SetDlgItemTextW(dialog, kIdPageFileFigure,
                  memoryMeasured ? platform::FormatW(u"%lu", static_cast<unsigned long>(pageFile)).c_str() : u"");
  const PrivateDevmode& p = *c->CurrentPrivate;
  if (radioId != kIdGeneral && radioId != kIdDtp) {
    SetDlgItemTextW(dialog, kIdStatus, LoadText(c, kTextEnough, 1152).c_str());
    return;
  }
  const bool general = radioId == kIdGeneral;
  const PcEnvironmentLow low =
      EvaluatePcEnvironment(general ? p.UDFreeHdd_General32 : p.UDFreeHdd_DTP32,
                            general ? p.UDFreeMem_General32 : p.UDFreeMem_DTP32, diskMeasured, disk, memoryMeasured,
                            physical, pageFile);
  std::u16string status;
  // Each low line ends in CR LF, and the advice text follows them; with neither low, only
  // kTextEnough is shown.
  if (low.disk || low.memory) {
    if (low.disk) status += LoadText(c, kTextDiskLow, 256) + u"\r\n";
    if (low.memory) status += LoadText(c, kTextMemoryLow, 256) + u"\r\n";
    status += LoadText(c, kTextAdvice, 256);
  } else {
    status = LoadText(c, kTextEnough, 1152);
  }
  SetDlgItemTextW(dialog, kIdStatus, status.c_str());
}

// Passing false refills the setting-set list and takes its name. The radio is DTP only when
// EnvDocContents is exactly 1 and General for any other value.
void RefreshPcEnvironmentDialog(HWND dialog, SheetContext* c, bool keepSettingList) {
  if (!keepSettingList) {
    FillSettingSetList(dialog, c);
    TakeSettingSetName(dialog, c);
  }
  const PrivateDevmode& p = *c->CurrentPrivate;
  const int radio = p.EnvDocContents == 1 ? kIdDtp : kIdGeneral;
  CheckRadioButton(dialog, kIdGeneral, kIdDtp, radio);
  CheckDlgButton(dialog, kIdWarning, p.EnvWarningDisplay ? BST_CHECKED : BST_UNCHECKED);
  ShowPcEnvironmentStatus(dialog, c, radio);
}

// lParam is stored in DWLP_USER even when null. Later messages then find no context and return
// FALSE for default handling.
static INT_PTR PcEnvironmentDlgProcBody(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* c = reinterpret_cast<SheetContext*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (!c) return TRUE;
    SetDialogFont(dialog, c->DialogFont);
    LoadControlTexts(dialog, kEnvTexts, c->StringModule);
    SetWindowTextW(dialog, LoadText(c, kTitleString, 128).c_str());
    // The snapshot is taken before the first refresh and holds the two values Cancel restores.
    c->EnvironmentSnapshot[0] = c->CurrentPrivate->EnvDocContents;
    c->EnvironmentSnapshot[1] = c->CurrentPrivate->EnvWarningDisplay;
    RefreshPcEnvironmentDialog(dialog, c, false);
    // Here rather than at WM_CHILDACTIVATE: this modal dialog is no child
    // window and is never sent that message, so the rule would never run.
    if (!c->MayEdit)
      for (int id : {kIdGeneral, kIdDtp, kIdWarning, kIdSettingList, kIdSettingSave, kIdSettingDelete, kIdAllDefaults,
                     kIdDefaults})
        EnableWindow(GetDlgItem(dialog, id), FALSE);
    return TRUE;
  }
  auto* c = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!c) return FALSE;
  switch (message) {
    case WM_COMMAND: return Command(dialog, c, LOWORD(wParam), HIWORD(wParam));
    case WM_HELP:
    case WM_CONTEXTMENU: HandleContextHelp(message, wParam, lParam, kEnvHelp, c); return TRUE;
    default: return FALSE;
  }
}

INT_PTR PcEnvironmentDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0),
                          [&] { return PcEnvironmentDlgProcBody(dialog, message, wParam, lParam); });
}
