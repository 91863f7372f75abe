// The Setup page (template 100) and the list fillers the Paper Feed and
// Finishing dialogs share with it. Every change that may clash goes through
// the conflict check (SettingConflicts.h) before it is stored; the page
// hosts the saved-setting-set controls (SavedSettingSets.h) and opens the
// custom size (1900/1901), Paper Feed (600), Finishing (700) and About
// (1800) dialogs.
#pragma once

#include "SheetPages.h"

// Control ids of the page.
enum : int {
  kIdSetupRestore = 20,
  kIdSetupLogo = 60,
  kIdSetupLink = 70,
  kIdSetupPaper = 112,
  kIdSetupSource = 114,
  kIdSetupMedia = 116,
  kIdSetupPaperFeed = 117,
  kIdSetupLayout = 121,
  kIdSetupFinishing = 122,
  kIdSetupDuplex = 131,
  kIdSetupDuplexPicture = 132,
  kIdSetupSourcePicture = 150,
  kIdSetupMonochrome = 160,
  kIdSetupPreviewOption = 161,
  kIdSetupCoverText = 33,
  kIdSetupAbout = 442,
};

// Refills every control from the edited DEVMODE; `skipSettingSet` leaves the
// saved-set list alone (after a set was applied).
void RefreshSetupPage(HWND page, SheetContext* context, int skipSettingSet);

// List fillers; each returns the position it selected (-1 for none).
int FillPaperList(HWND window, SheetContext* context, int listId);
// which: 0 the main source (114), 1 the cover tray (623), 2 the third list (2800).
int FillSourceList(HWND window, const SheetContext* context, int which, int listId);
int SelectSourceItem(HWND window, int listId, const SheetContext* context, int sourceId);
void BuildVisibleMediaList(SheetContext* context);
// which: 0 the main media (116), 1 the cover media (625).
int FillMediaList(HWND window, const SheetContext* context, int which, int listId);
int FillLayoutList(HWND window, const SheetContext* context);
int FillBindingList(HWND window, const SheetContext* context, int listId);
int FillFinishingList(HWND window, const SheetContext* context, int listId);
void UpdateDuplexControls(HWND page, const SheetContext* context);
// Binding edges that go with the duplex setting and the paper's shape.
void FixBindingEdgeForDuplex(SheetContext* context, bool landscapeShaped);
// 1 (with a warning) when the printer prints directly or raw only, which
// blocks booklet and poster.
int CheckSpoolingForLayout(HWND page, const SheetContext* context);
// A custom or user paper wider than long, or paper 69.
bool IsLandscapeShapedPaper(const DriverDevmode* dm);
// The source id of a source-list entry's item data.
int SourceIdOfItem(const SheetContext* context, LPARAM item);
