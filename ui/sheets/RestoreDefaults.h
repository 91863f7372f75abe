// Restoring defaults and presets: seven operations, one per group of
// settings, copy a DefaultSettings record (with the PrinterInfo orders that
// go with it) into the sheet's edited DEVMODE. Source 0 is the model's own
// pair (its DefaultSettings and the sheet's PrinterInfo copy); source 1 the
// preset of the chosen saved setting set (ModelRecord::PresetInfo and
// PresetDefaults). Rows of the paper group apply from a preset only when it
// carries the paper group (UDDriverSetting_Pinfof).
//
// The same tables read backwards capture a preset (SavedSettingSets.h).
#pragma once

#include "DefaultSettings.h"
#include "ModelRecord.h"
#include "SheetContext.h"

enum RestoreSource : int { kRestoreModel = 0, kRestorePreset = 1 };

// PSM_CHANGED with the page to the page's parent.
void MarkPageChanged(HWND page);

// The value of the leading decimal digits of `text` (16 bits, wrapping as
// the stored word does); returns the number of digits used.
int ParseDigits16(LPCWSTR text, int16_t* value);

// Each returns 1, or 0 (the DEVMODE unchanged) when the model has no
// default settings or record.
int RestorePaperDefaults(SheetContext* context, int source);
int RestorePaperFeedDefaults(SheetContext* context, int source);
int RestoreJobOptionDefaults(SheetContext* context, int source);
int RestoreColorDefaults(SheetContext* context, int source);
int RestoreAdvancedDefaults(SheetContext* context, int source);
int RestoreWatermarkDefaults(SheetContext* context, int source);
int RestoreFontSubstitutionDefaults(SheetContext* context, int source);
// Every group from the model, the font group only for ResidentFont models,
// then the overlay switch.
int RestoreAllDefaults(SheetContext* context);

// The watermark list's owner finds the entry of that name in the sheet's
// list and copies it into the DEVMODE's watermark block (true when found).
// Until one is installed a restored name leaves the block as the flag word
// and name set it.
using WatermarkEntrySelector = bool (*)(SheetContext* context, const char16_t* name);
void SetWatermarkEntrySelector(WatermarkEntrySelector selector);

// The pair a source stands for: null when the model has none.
struct RestorePair {
  const PrinterInfo* info;
  const DefaultSettings* defaults;
};
RestorePair RestoreSourcePair(const SheetContext* context, int source);

// The N-up grid of UDmultipage (pages, columns, rows), columns and rows
// swapped for a landscape-shaped paper.
void NupGridFor(int multipage, bool landscapeShaped, int32_t* pages, int32_t* columns, int32_t* rows);

// The poster tile setting of UDEnlarge: 1 -> 4, 2 -> 9, 3 -> -1, else 2.
int PosterTilesFor(int enlarge);
// The output paper of the paper-feed group: the model's default paper in
// the user's country list, as new settings take it (the model's defaults
// keep the paper of the country they were read in); a preset's own.
int RestoredOutputPaper(const RestorePair& pair, int source);
// What a preset restores where every merged DEVMODE keeps its own rule, so
// that settings saved and opened again still match their preset: the image
// thin-out within 33..100 (100, no thinning, for any other value); the
// scale preset code as the merge derives it from a given scale (the code of
// UDdmScale, 6 for another scale), else UDExpand.
int16_t ImageThinOutFor(int thinOut);
int16_t ScalePresetCodeFor(const DefaultSettings& defaults);
// The black-finish words a UDBlackFinish value gives: BlackFinishFlags
// (p846, low nibble; MKK models), BlackFinishMode (p684) and the colour
// black finish p814 (2 -> 3, 1 -> 0, else 1).
struct BlackFinishWords {
  uint16_t flags;
  int16_t mode;
  int16_t code;
};
BlackFinishWords BlackFinishFor(int blackFinish);
