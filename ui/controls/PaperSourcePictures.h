// The Setup page's paper-source picture: the printer of the model with its
// installed trays in the region-select control (item 150), one clickable
// region per entry of the page's paper-source list.
#pragma once

#include "PaperSourceTables.h"
#include "platform/WinGdi.h"
#include "platform/WinUser.h"

struct SheetContext;

inline constexpr int kIdPaperSourcePicture = 150;
// The context's variant flag, the capability word's OperationPanel bit: it
// chooses other pictures, never other regions.
inline constexpr unsigned kPaperSourceVariant = 0x8000000;

// Chooses the picture and regions for the model group of the sheet's model
// and the option code (SourceOption, plus 8 for an opened manual-feed
// slot), makes the regions (WINDING) and hands both to item 150, which owns
// the regions from then on.
void SetPaperSourcePicture(HWND page, int optionCode, const SheetContext* context);

// The picture id and region count of a group, code and variant.
struct PaperSourceChoice {
  int pictureId;
  int regionCount;
  papersource::Group group;
  int code;  // the code the group knows (others taken as 0)
};
PaperSourceChoice ChoosePaperSourcePicture(int modelId, int optionCode, bool variant);

// The regions of the groups with a third optional tray (24 and 25) for a
// code, with its picture id and region count.
const papersource::GroupRegions* GetSourceRegionTable(int optionCode, int* pictureId, int* regionCount);
