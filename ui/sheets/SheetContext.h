// The per-sheet context: the record that every page and dialog of one
// property sheet shares, from the sheet's INIT call to its DESTROY call.
// One zero-filled movable global block, locked for the sheet's life; the
// pages find it in their dialog's user data (SheetPages.h).
//
// The layout is the interface DLL's own (nothing outside reads it); later
// pages add their working fields at the end.
#pragma once

#include <cstdint>
#include <type_traits>

#include "DriverDevmode.h"
#include "HandleList.h"
#include "PrinterInfo.h"
#include "ResidentFontTable.h"
#include "platform/ComPropSheet.h"
#include "platform/Win32.h"

// SheetFlags bits.
enum : WORD {
  kSheetApplied = 0x0001,      // a page applied the sheet (cleared at PSN_RESET)
  kSheetDeviceSheet = 0x8000,  // the device property sheet
};

// MediaTypeFlags bits: media types the user chose to show.
enum : WORD {
  kShowCustomMediaType = 0x1,
  kShowSpecial1 = 0x2,
  kShowSpecial2 = 0x4,
};

inline constexpr int kVisibleMediaSlots = 32;
// The printer's name, kept whole: a name cut short would open, or write the
// settings of, another printer.
inline constexpr int kSheetPrinterNameChars = MAX_PATH;

struct SheetContext {
  DriverDevmode* CurrentDevmode;   // what the pages edit: EditedDevmode (the commit may point it at MergedDevmode)
  PrivateDevmode* CurrentPrivate;  // its private part
  HandleList* WatermarkList;       // header below
  HMODULE DriverModule;            // the interface DLL itself
  HMODULE StringModule;            // language module of texts
  HMODULE DialogModule;            // language module of dialogs (StringModule when missing)
  WORD SheetFlags;                 // kSheetApplied, kSheetDeviceSheet
  PrinterInfo PrinterInfoCopy;     // the model's PrinterInfo; finisher bit 15 follows DeviceOption 0x1
  WORD MediaTypeFlags;             // kShow*
  std::int32_t* VisibleMedia;      // indices into the model's media list (storage below)
  std::int16_t VisibleMediaCount;
  std::int32_t DefaultMediaPosition;
  DWORD MayEdit;                   // 0 with DM_NOPERMISSION: pages disable their controls
  ResidentFontTable* ResidentFonts;  // ResidentFont models with a DLL data file only
  HandleList* FontSubstitutionList;
  HandleList* OverlayList;
  HFONT DialogFont;                // the sheet's font, taken by each page at WM_INITDIALOG
  DWORD MeasureSystem;             // LOCALE_IMEASURE: 0 metric, 1 U.S.
  DWORD ConflictWord1;
  DWORD ConflictWord2;
  WORD PendingChangeKind;          // the change a page is trying, for the conflict dialog
  WORD PendingChangeValue;
  HANDLE PrinterHandle;            // the caller's
  BYTE PrivateSnapshot[200];       // first 200 private bytes, kept while a feed or finishing dialog is open
  std::int16_t BindingSnapshot[6];
  std::int16_t FeedSnapshot[7];
  std::int16_t OverlayState;
  std::int16_t AdvancedWork1[4];
  std::int16_t EnvironmentSnapshot[2];
  WCHAR DevicePrinterName[256];    // the Device Options page's copies of the printer's name
  char DevicePrinterNameAnsi[512];
  std::int16_t AdvancedWork2[3];
  std::int32_t AdvancedWork3;
  std::int16_t FeedPublicSnapshot[6];
  HANDLE ComPropSheet;             // the common property sheet UI's handle
  PFNCOMPROPSHEET ComPropSheetCallback;
  DEVMODEW* OutputDevmode;         // the caller's pdmOut
  DWORD OutputBytes;               // its size: the caller's cbOut, 1,864 when not given
  WORD RequestMode;                // the caller's fMode
  DWORD Initialised;               // 1 once built; the commit refuses a context without it
  WCHAR PrinterName[kSheetPrinterNameChars];
  DriverDevmode PrinterDefaultDevmode;  // this printer's default, stamped with the model data in use
  DriverDevmode MergedDevmode;     // the settings as the sheet opened; receives the edited copy at a commit
  DriverDevmode EditedDevmode;     // the copy the pages edit
  HandleList WatermarkListHeader;
  std::int32_t VisibleMediaStorage[kVisibleMediaSlots];
  HandleList FontSubstitutionListHeader;
  HandleList OverlayListHeader;
  DEVMODEW* InputDevmode;          // the caller's pdmIn
  HMODULE SupportModule;           // the support page's module while the sheet lives
  HGLOBAL Block;                   // the context's own movable block
  WCHAR PageTitles[4][128];        // the pages' titles, alive as long as the pages
  WCHAR HelpFile[MAX_PATH];        // the help file every page and dialog opens; empty when none
  BYTE ShippedWatermarkStep;       // kShippedWatermarks*: what a restore asked of [Watermark], not yet stored
};
static_assert(std::is_trivially_copyable_v<SheetContext> && std::is_standard_layout_v<SheetContext>);

// What the sheet makes of the printer's stored DEVMODE.
enum class StoredDevmode {
  kMerged,   // merged (when there is one), then the caller's DEVMODE
  kStale,    // made from other model data: neither it nor the caller's DEVMODE is used
  kLeftOut,  // stale and could not be renewed: as if there were none, the caller's DEVMODE is used
};

// Builds a context for `header` (INIT of the document sheet; the device
// sheet builds the same): null on failure (nothing is left allocated).
SheetContext* CreateSheetContext(const DOCUMENTPROPERTYHEADER* header, const PROPSHEETUI_INFO* info,
                                 const DataFileVersions& stamp, StoredDevmode stored);
// Releases everything the context owns and the context.
void FreeSheetContext(SheetContext* context);
// Whether `context` is a context that exists now (the page callbacks check
// it, so that a release after DESTROY reads nothing freed).
bool IsLiveSheetContext(const SheetContext* context);

// Commits the settings: 1, -1 for a null or unfinished context, or 0 when
// an applied device sheet's installed options could not be stored (nothing
// of them is, WriteInstalledOptions).
// copyEdited: the edited copy becomes MergedDevmode first (the pages' PSN_APPLY).
LONG CommitSheetSettings(SheetContext* context, int copyEdited);

// The caller's DEVMODE over a printer default (public part as far as the
// smaller public size, private part only with a 220-byte public part and at
// least 664 private bytes, at most 1,644 of them); `sourceBytes` bounds
// what is read.
void CopyCallerDevmode(DriverDevmode* target, const DEVMODEW* source, std::size_t sourceBytes);

// Copies at most count - 1 characters and always terminates the target at
// its last slot; a null source writes nothing and gives null.
LPWSTR CopyWideBounded(LPWSTR target, LPCWSTR source, std::size_t count);

// The stamp words of the model data in use, with the two zero words.
void StampDevmode(DriverDevmode* dm, const DataFileVersions& stamp);

// The device property sheet's context: the printer's default with its
// installed options (no caller DEVMODE, no output, no stamp), the model's
// information and, for ResidentFont models, the font substitutions. Null on
// failure (nothing is left allocated).
SheetContext* CreateDeviceSheetContext(HANDLE printer, LPCWSTR printerName, const PROPSHEETUI_INFO* info,
                                       bool mayEdit);
