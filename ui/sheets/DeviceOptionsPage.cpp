/*
 * The Device Options page of a printer property sheet: it shows and edits the installed-option
 * bits of the current private devmode (tray count, duplex unit, hard disk, job spool, finisher)
 * and keeps the printer picture in step with them. DeviceOptionDlgProc hands each message to the
 * body. The body sets texts at WM_INITDIALOG, runs Activate at WM_CHILDACTIVATE, and sends
 * commands and spin scrolls to helpers. Those helpers change SheetContext fields, repaint through
 * UpdatePicture or RefreshDeviceOptionPage, and call MarkChanged. The file-scope reader handle,
 * tray-count buffer and write flag are shared by all instances of the page on that thread.
 * Activate must bind the reader before button 432 can use it.
 */
#include "DeviceOptionsPage.h"

#include <algorithm>

#include "Boundary.h"
#include "ControlMessages.h"
#include "DialogSupport.h"
#include "FontSubstitutionDialog.h"
#include "HelpAndAbout.h"
#include "IndexFile.h"
#include "InstalledOptionQuery.h"
#include "OptionReaderContract.h"
#include "PrinterQueries.h"
#include "PaperFeedDialog.h"
#include "PcEnvironmentDialog.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SetupPage.h"
#include "SheetPages.h"
#include "platform/CommCtrl.h"

namespace {

enum : int {
  kIdLogo = 60,
  kIdSettingList = 141,
  kIdSettingSave = 142,
  kIdSettingDelete = 143,
  kIdTrayLabel = 410,
  kIdTrayText = 411,
  kIdTrayCount = 412,
  kIdTraySpin = 413,
  kIdDuplexUnit = 414,
  kIdHardDisk = 415,
  kIdJobSpool = 416,
  kIdFinisher = 417,
  kIdPicture = 420,
  kIdReaderLabel = 430,
  kIdReaderList = 431,
  kIdReaderRead = 432,
  kIdEnvironment = 440,
  kIdFonts = 441,
  kIdAbout = 442,
  kIdJobTypeList = 2557,
  kIdJobTypeLabel = 2556,
  kIdSecureSettings = 225,
  kIdTrayOption1 = 2749,
  kIdTrayOption2 = 2750,
};
constexpr WORD kPcEnvironmentTemplate = 1700;
constexpr WORD kAboutTemplate = 1800;
constexpr DWORD kHelpDeviceOptions = 5312;
constexpr WORD kFinisherCountBits = 0x7F00;
constexpr WORD kModelIdTrayByCheckBoxes = 30;
constexpr int kMaxInstalledKeys = 2048, kMaxOptionValue = 512;

// Control id to string id pairs, ended by {-1, 0}, given to InitSheetPage at WM_INITDIALOG to set
// each control's text.
const ControlText kDeviceTexts[] = {{2801, 10000}, {410, 7801},  {411, 7802},  {2749, 4000},  {2750, 4001},
                                    {414, 7807},   {415, 7804},  {416, 7805},  {417, 7803},   {430, 10001},
                                    {650, 10003},  {432, 10002}, {140, 9601},  {142, 9602},   {143, 9603},
                                    {440, 11003},  {441, 11004}, {442, 7700},  {-1, 0}};
// Control id to help context pairs, ended by {0, 0}, for HandleContextHelp. The tray label's
// siblings (edit, spin, both option boxes) share context 5301.
const ControlHelp kDeviceHelp[] = {{410, 5300}, {411, 5301}, {412, 5301}, {413, 5301}, {2749, 5301}, {2750, 5301},
                                   {414, 5302}, {415, 5303}, {416, 5304}, {417, 5305}, {430, 5308},  {431, 5308},
                                   {432, 5307}, {650, 5046}, {420, 5306}, {442, 5311}, {60, 5010},   {440, 5313},
                                   {441, 5314}, {0, 0}};

// The network option reader, bound again at every activation of a Device
// Options page (the printer, and with it the reader's name, may differ from
// the last sheet's) and never released. The page runs on the sheet's
// thread.
HMODULE g_networkReader = nullptr;
// Buffer handed to NumericEditFilter for the tray-count edit; only that filter reads or writes it
// here.
WCHAR g_savedTrayCount[kNumericSavedChars];
// Set while the page writes the tray count itself: the edit's EN_CHANGE is
// then no user's change (which would drop SourceOption's 0x100 bit).
bool g_writingTrayCount = false;

// SetDlgItemInt sends EN_CHANGE before it returns, so the flag is already set when Command sees it
// and skips ChangeTrayCount. Without the flag, each programmatic write would be stored again as a
// typed count.
void WriteTrayCount(HWND page, int count) {
  g_writingTrayCount = true;
  SetDlgItemInt(page, kIdTrayCount, static_cast<UINT>(count), FALSE);
  g_writingTrayCount = false;
}

// Groups models for tray limit and finisher: 0, 24 and 25 give class 1; 16–23 and 26–32 give class
// 2; any other id gives class 0. Example: model 20 is class 2, so MaxTrayCountForModel gives 2 and
// the finisher box is hidden.
int ModelClass(WORD modelId) {
  if (modelId == 0 || modelId == 24 || modelId == 25) return 1;
  if ((modelId >= 16 && modelId <= 23) || (modelId >= 26 && modelId <= 32)) return 2;
  return 0;
}

// The low byte only (the picture takes the word whole): with the 0x100
// option bit the word plus one would show a count of 257 or more.
int TrayCount(const SheetContext* c) { return (c->CurrentPrivate->SourceOption & kSourceOptionTrays) + 1; }

// Gives nullptr when no module is bound or the export is absent, so each caller must test the
// pointer before calling it.
template <class Fn>
Fn Bind(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Only loads from the system directory. It returns nullptr if that directory cannot be read or if
// the joined path would not fit in MAX_PATH characters; it never loads a shortened name.
HMODULE LoadSystemModule(LPCWSTR name) {
  WCHAR system[MAX_PATH] = {};
  if (!GetSystemDirectoryW(system, MAX_PATH)) return nullptr;
  const std::u16string path = std::u16string(system) + u"\\" + name;
  return path.size() < MAX_PATH ? LoadLibraryW(path.c_str()) : nullptr;
}

// The reader the driver's index file names (in the system folder), else
// QXNETEXT.DLL there.
void BindNetworkReader(const SheetContext* c) {
  WCHAR name[MAX_PATH] = {};
  HMODULE module = nullptr;
  if (GetComponentFileName(kCompNetworkExtensionFile, c->CurrentPrivate->ModelName, name, MAX_PATH) > 0)
    module = LoadSystemModule(name);
  if (!module) module = LoadSystemModule(u"QXNETEXT.DLL");
  g_networkReader = module;
}

void Enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on); }
void Show(HWND page, int id, bool on) { ShowWindow(GetDlgItem(page, id), on ? SW_SHOW : SW_HIDE); }

// Picture id depends on model and on the whole SourceOption word plus one. Example: model 19,
// SourceOption 2 gives 320 + 3 = 323.
void UpdatePicture(HWND page, const SheetContext* c) {
  SendDlgItemMessageW(page, kIdPicture, MBM_SETCHECK, 1, 0);
  SendDlgItemMessageW(page, kIdPicture, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule),
                      GetPrinterPictureId(c, c->CurrentPrivate->SourceOption + 1));
}

// On a sheet without edit rights no change is reported, so Apply has nothing new from this page.
void MarkChanged(HWND page, const SheetContext* c) {
  if (c->MayEdit) MarkPageChanged(page);
}

// The job-type controls follow the hard disk. Template 400 carries only 416
// of them (the job type is chosen on the Job Options page): 2556, 2557 and
// 225 find no window here. Showing them changes no setting: the job type is
// reset only when the user removes the disk (415).
void ShowHardDiskControls(HWND page, SheetContext* c) {
  // Disk controls are enabled only when the disk bit is set and the sheet may edit. The
  // secure-settings button also needs a non-zero job type. The combo selection is the job type
  // used as an index.
  const PrivateDevmode& p = *c->CurrentPrivate;
  const bool disk = (p.DeviceOption & kDeviceOptionHardDisk) && c->MayEdit;
  for (int id : {kIdJobSpool, kIdJobTypeList, kIdJobTypeLabel}) Enable(page, id, disk);
  Enable(page, kIdSecureSettings, disk && p.UDwJobType != 0);
  SendDlgItemMessageW(page, kIdJobTypeList, CB_SETCURSEL, static_cast<WPARAM>(p.UDwJobType), 0);
}

// The whole word is assigned, so any bits above the count in SourceOption are cleared when a count
// is stored. The page is marked only if the count actually moved.
void StoreTrayCount(HWND page, SheetContext* c, int count) {
  const int before = TrayCount(c);
  c->CurrentPrivate->SourceOption = static_cast<WORD>(count - 1);
  UpdatePicture(page, c);
  if (count != before) MarkChanged(page, c);
}

// A typed or stepped count, kept within what the finisher allows.
void ChangeTrayCount(HWND page, SheetContext* c, int count) {
  // Direction comes from the old and new counts with wraparound. Example with max 5: old 5, typed
  // 1 is "up", so a finisher that forbids 1 steps to 2. The edit is rewritten only when the count
  // had to change.
  const int maxCount = MaxTrayCountForModel(c->PrinterInfoCopy.wModelID);
  const int previous = TrayCount(c);
  // Zero or an unparsable low value falls back to one tray.
  if (count <= 0) count = 1;
  const int adjusted = AdjustTrayCount(count, TrayChangeGoesUp(previous, count, maxCount), maxCount,
                                       c->CurrentPrivate->DeviceOption & kDeviceOptionFinisher,
                                       c->PrinterInfoCopy.wFinisherType);
  if (adjusted != count) WriteTrayCount(page, adjusted);
  StoreTrayCount(page, c, adjusted);
}

void ToggleFinisher(HWND page, SheetContext* c) {
  // Adding the finisher moves output bin 1 to 17. Removing it moves 17 or 18 back to 1 and clears
  // FinishingFlags. The finisher-type copy mirrors the choice, so AdjustTrayCount and the paper
  // fillers see it.
  PrivateDevmode& p = *c->CurrentPrivate;
  p.DeviceOption ^= kDeviceOptionFinisher;
  if (p.DeviceOption & kDeviceOptionFinisher) {
    c->PrinterInfoCopy.wFinisherType |= kFinisherInstalled;
    if (p.UDOutputBin == 1) p.UDOutputBin = 17;
    // Refreshes the edit with the stored count; the count itself is not re-checked against the new
    // finisher here.
    WriteTrayCount(page, TrayCount(c));
  } else {
    c->PrinterInfoCopy.wFinisherType &= static_cast<WORD>(~kFinisherInstalled);
    if (p.UDOutputBin == 17 || p.UDOutputBin == 18) p.UDOutputBin = 1;
    p.FinishingFlags = 0;
  }
  // With the finisher only papers it can take may stay chosen: the Setup
  // page's fillers put the default paper in place of any other (this page
  // has neither list, so only their checks run).
  FillPaperList(page, c, kIdSetupPaper);
  FillOutputSizeList(page, c);
  UpdatePicture(page, c);
  MarkChanged(page, c);
}

void ToggleDuplexUnit(HWND page, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  DEVMODEW& dm = c->CurrentDevmode->Public;
  // Removing the unit forces simplex and drops DM_DUPLEX from dmFields, so no duplex value is
  // claimed. Finishing mode 1 is then reset to 0.
  p.DeviceOption ^= kDeviceOptionDuplexUnit;
  if (p.DeviceOption & kDeviceOptionDuplexUnit) {
    dm.dmFields |= DM_DUPLEX;
  } else {
    dm.dmDuplex = DMDUP_SIMPLEX;
    dm.dmFields &= ~static_cast<DWORD>(DM_DUPLEX);
    if (p.UDdwFinishingMode == 1) p.UDdwFinishingMode = 0;
  }
  MarkChanged(page, c);
}

// Button 432: the network reader with its own user interface.
void ReadOptionsFromReader(HWND page, SheetContext* c) {
  // Nothing changes unless both exports exist and the reader's own dialog returns 1, and the data
  // file name can then be fetched.
  auto read = Bind<PFN_ReadPrinterOption32>(g_networkReader, "ReadPrinterOption32");
  auto file = Bind<PFN_GetDataFileName>(g_networkReader, "GetDataFileName");
  if (!read || !file || read(c->DevicePrinterNameAnsi, page, 0, 0) != 1) return;
  // One extra char so the terminator at MAX_PATH fits even when the reader fills all MAX_PATH
  // bytes.
  char path[MAX_PATH + 1] = {};
  if (!file(c->DevicePrinterNameAnsi, path, MAX_PATH)) return;
  path[MAX_PATH] = 0;
  WCHAR ini[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, path, -1, ini, MAX_PATH);
  ini[MAX_PATH - 1] = 0;
  FillInstalledOptionList(page, c, c->DevicePrinterName, ini);
  // The option file's "Installed" value for this printer's section is decoded into devmode bits; a
  // missing value reads as 0.
  const DWORD installed = GetPrivateProfileIntW(c->DevicePrinterName, u"Installed", 0, ini);
  const OptionReaderAnswer a = DecodeInstalledOptions(installed);
  PrivateDevmode& p = *c->CurrentPrivate;
  const uint32_t caps = c->PrinterInfoCopy.Capabilities;
  int count = TrayCount(c);
  // The reader's tray count is taken only when the printer has the optional-tray capability.
  // Example: answer SourceOption 2 gives count 3, stored as 2.
  if (caps & kCapOptionTray) count = a.SourceOption + 1;
  // Hard disk and finisher always follow the reader. Duplex follows it only with the duplex
  // capability. Job spool and other bits are kept.
  WORD device = p.DeviceOption & static_cast<WORD>(~(kDeviceOptionHardDisk | kDeviceOptionFinisher));
  device |= a.DeviceOption & (kDeviceOptionHardDisk | kDeviceOptionFinisher);
  if (caps & kCapDuplex)
    device = static_cast<WORD>((device & ~kDeviceOptionDuplexUnit) | (a.DeviceOption & kDeviceOptionDuplexUnit));
  p.DeviceOption = device;
  // The rebuilt word holds only the count and, when Installed has bit 0x10, the 4-slot bit; any
  // other earlier bits are dropped.
  p.SourceOption = static_cast<WORD>((count - 1) | ((installed & 0x10) ? kSourceOptionTray4Slot : 0));
  if (device & kDeviceOptionFinisher) c->PrinterInfoCopy.wFinisherType |= kFinisherInstalled;
  else c->PrinterInfoCopy.wFinisherType &= static_cast<WORD>(~kFinisherInstalled);
  RefreshDeviceOptionPage(page, c, false);
  MarkChanged(page, c);
}

// Runs at each WM_CHILDACTIVATE. It refreshes controls, rebinds the reader for the current
// printer, then copies the printer name (at most 256 wide chars, plus an ANSI copy ended by a
// forced zero) for the reader calls.
void Activate(HWND page, SheetContext* c) {
  RefreshDeviceOptionPage(page, c, false);
  BindNetworkReader(c);
  if (LPBYTE info = GetPrinterLevel(c->PrinterHandle, 2)) {
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info);
    CopyWideBounded(c->DevicePrinterName, p2->pPrinterName ? p2->pPrinterName : u"", 256);
    WideCharToMultiByte(CP_ACP, 0, c->DevicePrinterName, -1, c->DevicePrinterNameAnsi,
                        sizeof c->DevicePrinterNameAnsi, nullptr, nullptr);
    c->DevicePrinterNameAnsi[sizeof c->DevicePrinterNameAnsi - 1] = 0;
    GlobalFree(info);
  }
  const bool bound = g_networkReader != nullptr;
  for (int id : {kIdReaderRead, kIdReaderLabel, kIdReaderList}) Show(page, id, bound);
  if (bound) {
    auto valid = Bind<PFN_IsValidPort>(g_networkReader, "IsValidPort");
    auto capable = Bind<PFN_GetNetextCapability>(g_networkReader, "GetNetextCapability");
    // A reader lacking IsValidPort is treated as valid, but GetNetextCapability must exist and
    // return non-zero for the reader controls to be usable.
    const bool usable = (!valid || valid(c->DevicePrinterNameAnsi)) && capable && capable(c->DevicePrinterNameAnsi);
    for (int id : {kIdReaderRead, kIdReaderLabel, kIdReaderList}) Enable(page, id, usable && c->MayEdit);
  }
  // Template 400 has no 20 and 21 (the page restores no defaults): those
  // two find no window.
  if (!c->MayEdit)
    for (int id : {411, 412, 413, 414, 415, 416, 417, 420, 430, 431, 432, 440, 441, 60, 20, 21, 2749, 2750})
      Enable(page, id, false);
}

// Setting-set controls and the tray-count edit are handled for any notification code. Every other
// control reacts only to BN_CLICKED. false sends the message on to default handling.
bool Command(HWND page, SheetContext* c, int id, int code) {
  PrivateDevmode& p = *c->CurrentPrivate;
  switch (id) {
    case kIdSettingList:
      // After a saved set is applied, the set list is kept (true) so the user's selection stays
      // shown.
      if (code == CBN_SELCHANGE && ApplySavedSettingSet(page, c)) RefreshDeviceOptionPage(page, c, true);
      return true;
    case kIdSettingSave: if (code == BN_CLICKED) SaveSettingSet(page, c); return true;
    case kIdSettingDelete: if (code == BN_CLICKED) DeleteSettingSet(page, c); return true;
    case kIdTrayCount: {
      ImmAssociateContext(GetDlgItem(page, kIdTrayCount), nullptr);  // a digit only: no input method
      const int maxCount = MaxTrayCountForModel(c->PrinterInfoCopy.wModelID);
      // Limits the edit to 1 through the model's maximum.
      NumericEditFilter(page, code, kIdTrayCount, 1, 1, maxCount, g_savedTrayCount, 0, FALSE);
      if (code == EN_CHANGE && !g_writingTrayCount) {
        BOOL ok = FALSE;
        const UINT typed = GetDlgItemInt(page, kIdTrayCount, &ok, FALSE);
        if (ok) ChangeTrayCount(page, c, static_cast<int>(typed));
      }
      return true;
    }
    default: break;
  }
  if (code != BN_CLICKED) return false;
  switch (id) {
    case kIdDuplexUnit: ToggleDuplexUnit(page, c); break;
    case kIdHardDisk:
      p.DeviceOption ^= kDeviceOptionHardDisk;
      // Clearing the job type before ShowHardDiskControls puts the combo on entry 0 and disables
      // the secure-settings button.
      if (!(p.DeviceOption & kDeviceOptionHardDisk)) p.UDwJobType = 0;
      ShowHardDiskControls(page, c);
      MarkChanged(page, c);
      break;
    case kIdJobSpool: p.DeviceOption ^= kDeviceOptionJobSpool; MarkChanged(page, c); break;
    case kIdFinisher: ToggleFinisher(page, c); break;
    case kIdReaderRead: ReadOptionsFromReader(page, c); break;
    case kIdEnvironment:
      if (ResourceDialogBoxParam(c->DialogModule, kPcEnvironmentTemplate, page, PcEnvironmentDlgProc,
                                 reinterpret_cast<LPARAM>(c)) == 1)
        MarkChanged(page, c);
      break;
    case kIdFonts: if (RunFontSubstitutionDialog(page, c) == 1) MarkChanged(page, c); break;
    case kIdAbout:
      ResourceDialogBoxParam(c->DialogModule, kAboutTemplate, page, AboutDlgProc, reinterpret_cast<LPARAM>(c));
      break;
    case kIdTrayOption1:
    case kIdTrayOption2:
      // Option 1 flips bit 0x1 and option 2 the 4-slot bit. The stored count is not touched, but
      // the picture id changes with the word.
      p.SourceOption ^= id == kIdTrayOption1 ? 0x1 : kSourceOptionTray4Slot;
      UpdatePicture(page, c);
      MarkChanged(page, c);
      break;
    default: return false;
  }
  return true;
}

void Spin(HWND page, SheetContext* c, WPARAM wParam) {
  const int code = LOWORD(wParam);
  // Only line, page and thumb-position codes step the count; thumb tracking and end-scroll codes
  // are ignored.
  if (code > SB_THUMBPOSITION) return;
  const int maxCount = MaxTrayCountForModel(c->PrinterInfoCopy.wModelID);
  const int count = TrayCount(c);
  const bool up = code == SB_LINEUP || code == SB_PAGEUP || (code == SB_THUMBPOSITION && HIWORD(wParam) == 0);
  // The spin wraps. Example with max 3: count 3 going up gives 1, and count 1 going down gives 3.
  const int next = up ? (count < maxCount ? count + 1 : 1) : (count > 1 ? count - 1 : maxCount);
  const int adjusted = AdjustTrayCount(next, up, maxCount, c->CurrentPrivate->DeviceOption & kDeviceOptionFinisher,
                                       c->PrinterInfoCopy.wFinisherType);
  // The edit is always rewritten because the spin has no range of its own to show the count.
  WriteTrayCount(page, adjusted);
  StoreTrayCount(page, c, adjusted);
}

}  // namespace

int MaxTrayCountForModel(WORD modelId) {
  // Indexed by ModelClass: class 0 allows 5 trays, class 1 allows 3, class 2 allows 2.
  static constexpr int kMax[3] = {5, 3, 2};
  return kMax[ModelClass(modelId)];
}

// Treats max-to-1 as a step up and 1-to-max as a step down, so wrapping edits keep their
// direction. Example with max 5: 5→1 is up, 1→5 is down, 2→4 is up.
bool TrayChangeGoesUp(int previous, int count, int maxCount) {
  if (previous == maxCount && count == 1) return true;
  if (previous == 1 && count == maxCount) return false;
  return count > previous;
}

// Clamps into 1..maxCount. Then, if a finisher is installed and its type carries count bits
// (0x7F00), count n is allowed only when bit 0x100 << (n-1) is set. Otherwise it takes one wrapped
// step in the given direction and returns that value. Example: type bits 0x100|0x400 (counts 1 and
// 3), count 2 going up gives 3.
int AdjustTrayCount(int count, bool up, int maxCount, bool finisherInstalled, WORD finisherType) {
  if (count <= 0) count = 1;
  if (count > maxCount) count = maxCount;
  const auto allowed = [finisherType](int n) { return (finisherType & (0x100 << (n - 1))) != 0; };
  if (!finisherInstalled || !(finisherType & kFinisherCountBits) || allowed(count)) return count;
  return up ? (count < maxCount ? count + 1 : 1) : (count > 1 ? count - 1 : maxCount);
}

// Models 17 and the fallback pick their base by the operation-panel capability. Example: model 17
// with a panel and argument 1 gives 401; model 20 with argument 3 gives 393.
int GetPrinterPictureId(const SheetContext* c, int sourceOptionPlusOne) {
  const WORD model = c->PrinterInfoCopy.wModelID;
  const bool panel = c->PrinterInfoCopy.Capabilities & kCapOperationPanel;
  int base;
  if (model == 17) base = panel ? 400 : 410;
  else if (model == 19) base = 320;
  else if (model == 20) base = 390;
  else if (model >= 21 && model <= 23) base = 430;
  else if (model == 24 || model == 25) base = 440;
  else if (model >= 26 && model <= 32) base = 451;
  else base = panel ? 320 : 390;
  return base + sourceOptionPlusOne;
}

std::vector<std::pair<std::u16string, std::u16string>> InstalledOptionRows(LPCWSTR section, LPCWSTR optionIni) {
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  std::vector<WCHAR> keys(kMaxInstalledKeys, 0);
  // A null key name returns all key names of the section as a double-zero-ended list, cut at
  // kMaxInstalledKeys chars.
  GetPrivateProfileStringW(section, nullptr, u"", keys.data(), kMaxInstalledKeys, optionIni);
  for (const WCHAR* key = keys.data(); *key; key += std::char_traits<char16_t>::length(key) + 1) {
    const std::u16string_view k(key);
    // The section's bookkeeping keys are skipped, whatever their case.
    if (platform::EqualsNoCase(k, u"Installed") || platform::EqualsNoCase(k, u"ZEV Network Extension") ||
        platform::EqualsNoCase(k, u"ZEVUser"))
      continue;
    WCHAR value[kMaxOptionValue + 1] = {};
    GetPrivateProfileStringW(section, key, u"", value, kMaxOptionValue + 1, optionIni);
    // An empty value ends the whole scan, so keys after it are not listed.
    if (!value[0]) break;
    std::u16string_view rest(value);
    bool first = true;
    // Each comma-separated part becomes a row; only the first carries the key name. Example: key K
    // with "A,B" gives (K, A) then ("", B).
    while (true) {
      const std::size_t comma = rest.find(u',');
      rows.emplace_back(first ? std::u16string(k) : std::u16string(), std::u16string(rest.substr(0, comma)));
      first = false;
      if (comma == std::u16string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return rows;
}

// Clears the list, then puts each row's name in column 0 and its text in column 1 by row index, so
// rows keep the order InstalledOptionRows gave.
void FillInstalledOptionList(HWND page, SheetContext*, LPCWSTR section, LPCWSTR optionIni) {
  HWND list = GetDlgItem(page, kIdReaderList);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  int row = 0;
  for (auto& [name, text] : InstalledOptionRows(section, optionIni)) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = name.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = text.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    ++row;
  }
}

// keepSettingList true skips refilling the saved-set combo and taking its name, so the set just
// applied stays selected.
void RefreshDeviceOptionPage(HWND page, SheetContext* c, bool keepSettingList) {
  PrivateDevmode& p = *c->CurrentPrivate;
  if (!keepSettingList) {
    FillSettingSetList(page, c);
    TakeSettingSetName(page, c);
  }
  static constexpr UINT kTitles[] = {10004, 10005};
  SetListColumns(GetDlgItem(page, kIdReaderList), c->StringModule, kTitles, [](int column, int listWidth) {
    // The name column takes 40% of the list width less a scroll bar and 4 pixels. Example: width
    // 300, scroll bar 17 gives 279, so 111 and 168.
    const int width = listWidth - GetSystemMetrics(SM_CXVSCROLL) - 4, first = width * 40 / 100;
    return column == 0 ? first : width - first;
  });
  // One character suffices since no model allows more than 5 trays.
  SendDlgItemMessageW(page, kIdTrayCount, EM_LIMITTEXT, 1, 0);
  WriteTrayCount(page, TrayCount(c));
  SendDlgItemMessageW(page, kIdTraySpin, UDM_SETRANGE, 0, MAKELPARAM(0, -1));
  CheckDlgButton(page, kIdTrayOption1, (p.SourceOption & 0x1) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kIdTrayOption2, (p.SourceOption & kSourceOptionTray4Slot) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kIdDuplexUnit, (p.DeviceOption & kDeviceOptionDuplexUnit) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kIdHardDisk, (p.DeviceOption & kDeviceOptionHardDisk) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kIdJobSpool, (p.DeviceOption & kDeviceOptionJobSpool) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kIdFinisher, (p.DeviceOption & kDeviceOptionFinisher) ? BST_CHECKED : BST_UNCHECKED);
  const uint32_t caps = c->PrinterInfoCopy.Capabilities;
  const bool edit = c->MayEdit != 0;
  for (int id : {kIdTrayText, kIdTrayCount, kIdTraySpin, kIdTrayOption1}) Enable(page, id, edit && (caps & kCapOptionTray));
  // This model shows tray options by check boxes only, so the count edit, spin and labels are
  // hidden.
  if (c->PrinterInfoCopy.wModelID == kModelIdTrayByCheckBoxes)
    for (int id : {kIdTrayLabel, kIdTrayText, kIdTrayCount, kIdTraySpin}) Show(page, id, false);
  Enable(page, kIdDuplexUnit, edit && (caps & kCapDuplex));
  // The finisher box is shown, and can be enabled, only for class-0 models.
  const bool finisherShown = ModelClass(c->PrinterInfoCopy.wModelID) == 0;
  Show(page, kIdFinisher, finisherShown);
  Enable(page, kIdFinisher, edit && finisherShown);
  ShowHardDiskControls(page, c);
  Show(page, kIdEnvironment, p.UDEnableEnv != 0);
  Enable(page, kIdEnvironment, edit && p.UDEnableEnv != 0);
  UpdatePicture(page, c);
  SendDlgItemMessageW(page, kIdLogo, MBM_SETCHECK, 1, 0);
  // The logo bitmap is 331 when GetNewLogoCapability returns 1, else 330.
  SendDlgItemMessageW(page, kIdLogo, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule),
                      GetNewLogoCapability(c->PrinterHandle, p.ModelName) == 1 ? 331 : 330);
}

static INT_PTR DeviceOptionDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The context is attached by InitSheetPage, so messages before WM_INITDIALOG, or with no
  // context, are left to the dialog manager.
  if (message == WM_INITDIALOG) {
    InitSheetPage(window, lParam, kDeviceTexts);
    return FALSE;
  }
  SheetContext* c = PageContext(window);
  if (!c) return FALSE;
  switch (message) {
    case WM_CHILDACTIVATE: Activate(window, c); return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return FALSE;
      // An OK whose options could not be stored keeps the sheet open.
      if (header->code == PSN_APPLY && !ApplySheetPage(c, window))
        SetWindowLongPtrW(window, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
      else if (header->code == PSN_RESET) ResetSheetPage(c);
      else if (header->code == PSN_HELP) ShowHelpContext(window, c, kHelpDeviceOptions);
      return TRUE;
    }
    case WM_COMMAND: return Command(window, c, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_VSCROLL:
      // Only the tray spin's scrolls are handled; any other scroll bar goes to default handling.
      if (reinterpret_cast<HWND>(lParam) != GetDlgItem(window, kIdTraySpin)) return FALSE;
      Spin(window, c, wParam);
      return TRUE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      // A context menu on the logo is not turned into help; FALSE leaves it to default handling.
      if (message == WM_CONTEXTMENU && reinterpret_cast<HWND>(wParam) == GetDlgItem(window, kIdLogo)) return FALSE;
      HandleContextHelp(message, wParam, lParam, kDeviceHelp, c);
      return TRUE;
    case WM_QUERYNEWPALETTE:
    case WM_NCPAINT:
      // The picture control is told to realise its palette; FALSE lets normal processing of the
      // message go on.
      SendDlgItemMessageW(window, kIdPicture, WM_QUERYNEWPALETTE, 0, 0);
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR DeviceOptionDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The body runs inside ktrv::AtBoundary with 0 as its first argument; the dialog manager gets
  // whatever that call returns.
  return ktrv::AtBoundary(static_cast<INT_PTR>(0),
                          [&] { return DeviceOptionDlgProcBody(window, message, wParam, lParam); });
}
