// The per-sheet context: its build at the sheet's INIT, the commit of the
// edited settings and its release.
#include "SheetContext.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "ConvertDevmode.h"
#include "DefaultDevmode.h"
#include "DriverModule.h"
#include "IndexFile.h"
#include "InstalledOptions.h"
#include "ModelTable.h"
#include "PrinterDriverInfo.h"
#include "PrinterQueries.h"
#include "ResidentFonts.h"
#include "ResourceLoader.h"
#include "SheetServices.h"
#include "UserPaperTable.h"

namespace {

// The contexts that exist now: a page callback that comes after its
// sheet's DESTROY finds its context gone rather than reading freed memory.
std::mutex g_liveLock;
std::vector<const SheetContext*> g_live;

constexpr int kModuleNameChars = 40;

bool SystemVersion6OrLater() { return DriverOsVersion.dwMajorVersion >= 6; }

// The language module of a component: the index file's name for the model
// (else [General], else the built-in pattern), from the driver's folder.
HMODULE LoadLanguageModule(LPCWSTR directory, int component, LPCWSTR modelName, LPCWSTR pattern, bool builtIn) {
  WCHAR name[kModuleNameChars + 1] = {};
  if (builtIn || GetComponentFileName(component, modelName, name, kModuleNameChars + 1) == 0)
    lstrcpynW(name, pattern, kModuleNameChars + 1);
  std::u16string path = std::u16string(directory) + name;
  if (path.size() >= MAX_PATH) return nullptr;
  return LoadResourceModule(path.c_str());
}

void LoadResourceModules(SheetContext* c, LPCWSTR modelName) {
  WCHAR directory[MAX_PATH];
  if (!GetDriverModuleDirectory(directory, MAX_PATH)) directory[0] = 0;
  HMODULE text = LoadLanguageModule(directory, kCompStringResDll, modelName, kDefaultStringResDll, false);
  HMODULE dialogs = LoadLanguageModule(directory, kCompDialogResDll, modelName, kDefaultDialogResDll, false);
  // The help file: the index file's name from the driver's folder when a
  // file of it exists (in the user's language), else the driver's own.
  WCHAR help[MAX_PATH] = {};
  WCHAR helpName[kModuleNameChars + 1] = {};
  if (GetComponentFileName(kCompHelpFile, modelName, helpName, kModuleNameChars + 1) > 0) {
    std::u16string path = std::u16string(directory) + helpName;
    if (path.size() < MAX_PATH) {
      lstrcpynW(help, path.c_str(), MAX_PATH);
      if (!FindLocalizedFile(help, MAX_PATH)) help[0] = 0;
    }
  }
  if (!help[0]) lstrcpynW(help, GetDriverHelpFile(c->PrinterHandle), MAX_PATH);
  if (!text) text = LoadLanguageModule(directory, kCompStringResDll, modelName, kDefaultStringResDll, true);
  if (!dialogs) dialogs = LoadLanguageModule(directory, kCompDialogResDll, modelName, kDefaultDialogResDll, true);
  SetCurrentResourceModules(text, dialogs, help);
  lstrcpynW(c->HelpFile, help, MAX_PATH);
  c->StringModule = text;
  c->DialogModule = dialogs ? dialogs : text;
}

// The printer's default with the caller's DEVMODE over it and the installed
// options read into it, merged into the target.
void MergeCallerDevmode(SheetContext* c, DriverDevmode* target) {
  DriverDevmode work;
  std::memset(&work, 0, sizeof work);
  if (!BuildPrinterDefaultDevmode(&work, c->PrinterName, c->PrinterHandle)) return;
  CopyCallerDevmode(&work, c->InputDevmode, DeclaredDevmodeBytes(c->InputDevmode));
  ReadInstalledOptions(c->PrinterHandle, &work);
  MergeDevmode(target, &work.Public, sizeof work);
}

// The model's resident fonts (ResidentFont models whose data file is a DLL).
void LoadResidentFonts(SheetContext* c, LPCWSTR modelName) {
  WCHAR dataFile[MAX_PATH];
  GetDriverDataFile(c->PrinterHandle, dataFile);
  const int n = lstrlenW(dataFile);
  if (n >= 3 && CompareNoCaseAscii(dataFile + n - 3, u"DLL") == 0)
    c->ResidentFonts = LoadResidentFontTable(c->PrinterHandle, FindModelRecord(modelName));
}

// A zero-filled context in its own locked movable block, known as live.
SheetContext* NewSheetContext() {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(SheetContext));
  auto* c = block ? static_cast<SheetContext*>(GlobalLock(block)) : nullptr;
  if (!c) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  c->Block = block;
  std::lock_guard<std::mutex> g(g_liveLock);
  g_live.push_back(c);
  return c;
}

// The pages edit a copy of the merged settings; the model's information is
// copied, its finisher bit following the installed options. False when the
// model is not loaded.
bool StartEditing(SheetContext* c, LPCWSTR modelName) {
  c->EditedDevmode = c->MergedDevmode;
  c->CurrentDevmode = &c->EditedDevmode;
  c->CurrentPrivate = &c->EditedDevmode.Private;
  const PrinterInfo* model = GetPrinterInfo(modelName);
  if (!model) return false;
  c->PrinterInfoCopy = *model;
  if (c->EditedDevmode.Private.DeviceOption & kDeviceOptionFinisher) c->PrinterInfoCopy.wFinisherType |= 0x8000;
  else c->PrinterInfoCopy.wFinisherType &= 0x7FFF;
  return true;
}

}  // namespace

void StampDevmode(DriverDevmode* dm, const DataFileVersions& stamp) {
  dm->Private.DataFileVersions = stamp;
  dm->Private.DataFileVersions.Reserved[0] = dm->Private.DataFileVersions.Reserved[1] = 0;
}

LPWSTR CopyWideBounded(LPWSTR target, LPCWSTR source, std::size_t count) {
  if (!source || !target || count == 0) return source ? target : nullptr;
  std::size_t i = 0;
  for (; i + 1 < count && source[i]; ++i) target[i] = source[i];
  target[i] = 0;
  target[count - 1] = 0;
  return target;
}

void CopyCallerDevmode(DriverDevmode* target, const DEVMODEW* source, std::size_t sourceBytes) {
  if (!target || !source || sourceBytes < offsetof(DEVMODEW, dmFields)) return;
  const std::size_t publicBytes = std::min<std::size_t>({source->dmSize, kDevmodePublicSize, sourceBytes});
  std::memcpy(&target->Public, source, publicBytes);
  if (source->dmSize != kDevmodePublicSize || source->dmDriverExtra < kMinDriverExtra) return;
  const std::size_t available = sourceBytes > kDevmodePublicSize ? sourceBytes - kDevmodePublicSize : 0;
  const std::size_t privateBytes = std::min<std::size_t>({source->dmDriverExtra, kPrivateDevmodeSize, available});
  std::memcpy(&target->Private, reinterpret_cast<const BYTE*>(source) + kDevmodePublicSize, privateBytes);
}

SheetContext* CreateSheetContext(const DOCUMENTPROPERTYHEADER* header, const PROPSHEETUI_INFO* info,
                                 const DataFileVersions& stamp, StoredDevmode stored) {
  // 2. The context.
  SheetContext* c = NewSheetContext();
  if (!c) return nullptr;
  c->InputDevmode = header->pdmIn;
  c->RequestMode = static_cast<WORD>(header->fMode);
  c->OutputDevmode = header->pdmOut;
  c->OutputBytes = header->cbOut ? std::min<DWORD>(header->cbOut, kDriverDevmodeSize) : kDriverDevmodeSize;
  c->PrinterHandle = header->hPrinter;
  c->ComPropSheet = info->hComPropSheet;
  c->ComPropSheetCallback = info->pfnComPropSheet;
  LPCWSTR name = header->pszPrinterName;
  LPBYTE printer2 = GetPrinterLevel(header->hPrinter, 2);
  const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(printer2);
  if (!name && p2) name = p2->pPrinterName;
  CopyWideBounded(c->PrinterName, name ? name : u"", kSheetPrinterNameChars);

  // 3. The printer's default, stamped, is where the merge starts.
  if (!p2 || !BuildPrinterDefaultDevmode(&c->PrinterDefaultDevmode, c->PrinterName, c->PrinterHandle)) {
    if (printer2) GlobalFree(printer2);
    FreeSheetContext(c);
    return nullptr;
  }
  StampDevmode(&c->PrinterDefaultDevmode, stamp);
  c->MergedDevmode = c->PrinterDefaultDevmode;

  // 4, 5. The printer's stored settings and the caller's. Beside a stored
  // DEVMODE made from other model data the sheet opens on the printer's
  // default with the installed options; one that could not be renewed counts
  // as none, and the caller's DEVMODE is taken.
  const bool callerGiven = (header->fMode & DM_IN_BUFFER) && header->pdmIn;
  if (stored == StoredDevmode::kMerged && p2->pDevMode)
    MergeDevmode(&c->MergedDevmode, p2->pDevMode, DeclaredDevmodeBytes(p2->pDevMode));
  GlobalFree(printer2);
  if (SystemVersion6OrLater()) QueryInstalledOptions(c->PrinterHandle, c->MergedDevmode.Private.ModelName, 0);
  if (callerGiven && stored != StoredDevmode::kStale)
    MergeCallerDevmode(c, &c->MergedDevmode);
  else
    ReadInstalledOptions(c->PrinterHandle, &c->MergedDevmode);

  // 6.
  c->DriverModule = DriverModule();
  c->CurrentDevmode = &c->MergedDevmode;
  c->WatermarkList = &c->WatermarkListHeader;
  c->FontSubstitutionList = &c->FontSubstitutionListHeader;
  c->OverlayList = &c->OverlayListHeader;
  c->VisibleMedia = c->VisibleMediaStorage;
  c->Initialised = 1;

  // 7-9. Language modules, user papers, rights.
  WCHAR modelName[kModelNameChars + 1] = {};
  std::memcpy(modelName, c->MergedDevmode.Private.ModelName, sizeof(c->MergedDevmode.Private.ModelName));
  LoadResourceModules(c, modelName);
  ReloadUserPaperTable();
  c->MayEdit = (header->fMode & DM_NOPERMISSION) ? 0 : 1;

  // 10. The copy the pages edit and the model's information.
  if (!StartEditing(c, modelName)) {
    FreeSheetContext(c);
    return nullptr;
  }

  // 11. Units of the edit fields.
  WCHAR measure[4] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, measure, 4);
  c->MeasureSystem = measure[0] == u'1' ? 1 : 0;

  // 12. Names in the user's language.
  if (reinterpret_cast<ULONG_PTR>(c->StringModule) > 32) {
    LoadPaperNames(c->StringModule);
    LoadSourceNames(c->StringModule);
    LoadPaperTypeNames(c->StringModule);
  }

  // 13, 14. Resident fonts and the sheet's lists: a model of resident fonts
  // without their table has no font substitutions to load, and no sheet.
  const uint32_t capabilities = c->PrinterInfoCopy.Capabilities;
  if (capabilities & kCapResidentFont) {
    LoadResidentFonts(c, modelName);
    if (LoadFontSubstitutions(c) == 1) {
      FreeSheetContext(c);
      return nullptr;
    }
  }
  if (!c->ResidentFonts) HandleListInit(&c->FontSubstitutionListHeader, 0);
  if (LoadWatermarkList(c) == 1 || LoadOverlayDefinitions(c) == 1) {
    FreeSheetContext(c);
    return nullptr;
  }
  // 15.
  c->PrinterInfoCopy.Capabilities = capabilities;
  return c;
}

bool IsLiveSheetContext(const SheetContext* context) {
  if (!context) return false;
  std::lock_guard<std::mutex> g(g_liveLock);
  return std::find(g_live.begin(), g_live.end(), context) != g_live.end();
}

LONG CommitSheetSettings(SheetContext* c, int copyEdited) {
  if (!c || !c->Initialised) return -1;
  if (copyEdited) c->MergedDevmode = *c->CurrentDevmode;
  const bool applied = c->SheetFlags & kSheetApplied;
  if ((c->RequestMode & DM_PROMPT) && !applied) {
    c->CurrentDevmode = &c->MergedDevmode;
    c->CurrentPrivate = &c->MergedDevmode.Private;
  }
  if ((c->RequestMode & (DM_UPDATE | DM_OUT_BUFFER)) && c->OutputDevmode)
    WriteOutputDevmode(&c->CurrentDevmode->Public, c->InputDevmode, c->OutputDevmode, c->OutputBytes);
  if (!applied) return 1;
  PrivateDevmode& p = c->CurrentDevmode->Private;
  if (c->SheetFlags & kSheetDeviceSheet) {
    // What could not be stored is not announced as the sheet's result: the
    // page says so and keeps the sheet open.
    if (WriteInstalledOptions(c->PrinterHandle, c->CurrentDevmode) != ERROR_SUCCESS) return 0;
    PRINTER_INFO_7W publish{nullptr, DSPRINT_UPDATE};
    SetPrinterW(c->PrinterHandle, 7, reinterpret_cast<LPBYTE>(&publish), 0);
  } else if (p.ColorFlag && p.ColorModeCode == 0 && p.UDcoloradjust == 1) {
    LoadCCMCommandsFromFile(c);
  } else if (p.ColorFlag && p.ColorModeCode == 0 && p.UDcoloradjust == 3) {
    LoadCCMCommandsFromInfoFile(c);
  } else {
    p.PrimaryColorCommandsLength = 0;
    p.SecondaryColorCommandsLength = 0;
  }
  ApplyIcmDefaults(c->CurrentDevmode, nullptr, &c->PrinterInfoCopy);
  if (c->ComPropSheetCallback)
    c->ComPropSheetCallback(c->ComPropSheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(c->ComPropSheet), CPSUI_OK);
  return 1;
}

void FreeSheetContext(SheetContext* c) {
  if (!c) return;
  {
    std::lock_guard<std::mutex> g(g_liveLock);
    g_live.erase(std::remove(g_live.begin(), g_live.end(), c), g_live.end());
  }
  if (c->ResidentFonts) {
    FreeResidentFontTable(c->ResidentFonts);
    c->ResidentFonts = nullptr;
    FreeFontSubstitutions(c);
  }
  if (reinterpret_cast<ULONG_PTR>(c->StringModule) > 32) FreeResourceModule(c->StringModule);
  if (c->DialogModule != c->StringModule && reinterpret_cast<ULONG_PTR>(c->DialogModule) > 32)
    FreeResourceModule(c->DialogModule);
  if (c->SupportModule) FreeLibrary(c->SupportModule);
  FreeOverlayDefinitions(c);
  FreeWatermarkList(c);
  HGLOBAL block = c->Block;
  GlobalUnlock(block);
  GlobalFree(block);
}

SheetContext* CreateDeviceSheetContext(HANDLE printer, LPCWSTR printerName, const PROPSHEETUI_INFO* info,
                                       bool mayEdit) {
  SheetContext* c = NewSheetContext();
  if (!c) return nullptr;
  c->PrinterHandle = printer;
  c->ComPropSheet = info->hComPropSheet;
  c->ComPropSheetCallback = info->pfnComPropSheet;
  CopyWideBounded(c->PrinterName, printerName ? printerName : u"", kSheetPrinterNameChars);
  c->WatermarkList = HandleListInit(&c->WatermarkListHeader, 0);
  c->FontSubstitutionList = HandleListInit(&c->FontSubstitutionListHeader, 0);
  c->OverlayList = HandleListInit(&c->OverlayListHeader, 0);
  if (!BuildPrinterDefaultDevmode(&c->MergedDevmode, c->PrinterName, printer)) {
    FreeSheetContext(c);
    return nullptr;
  }
  ReadInstalledOptions(printer, c->PrinterName, &c->MergedDevmode);
  c->DriverModule = DriverModule();
  c->VisibleMedia = c->VisibleMediaStorage;
  c->Initialised = 1;

  WCHAR modelName[kModelNameChars + 1] = {};
  std::memcpy(modelName, c->MergedDevmode.Private.ModelName, sizeof(c->MergedDevmode.Private.ModelName));
  if (!StartEditing(c, modelName)) {
    FreeSheetContext(c);
    return nullptr;
  }
  LoadResourceModules(c, modelName);
  if (c->PrinterInfoCopy.Capabilities & kCapResidentFont) {
    LoadResidentFonts(c, modelName);
    if (LoadFontSubstitutions(c) == 1) {
      FreeSheetContext(c);
      return nullptr;
    }
  }
  c->MayEdit = mayEdit ? 1 : 0;
  c->SheetFlags |= kSheetDeviceSheet;
  return c;
}
