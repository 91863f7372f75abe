// Routines every page and dialog of the property sheets shares: control
// texts and fonts, list fillers, the two summaries, the layout preview's
// feed and the edit filters that keep numeric and text fields valid while
// the user types.
#pragma once

#include <string>

#include "SheetContext.h"
#include "platform/WinUser.h"

// A control's text from the text module: rows ended by the control id -1.
struct ControlText {
  int control;
  int stringId;
};

// Controls of the Setup page that the shared routines address.
enum : int {
  kIdLayoutPreview = 30,
  kIdPaperSummary = 31,
  kIdSettingsSummary = 32,
  kIdPosterDirectionPortrait = 812,
  kIdPosterDirectionLandscape = 813,
};

// Parts of the settings summary.
enum : int {
  kSummaryPaper = 0x1,
  kSummaryResolution = 0x2,
  kSummaryColour = 0x4,
  kSummaryAll = 0x7,
};
inline constexpr std::size_t kSettingsSummaryChars = 768;

// Each control of the table that exists gets the string (at most 255
// characters); a string the module lacks leaves the control as it is.
void LoadControlTexts(HWND window, const ControlText* table, HMODULE textModule);
// WM_SETFONT to the window and every child window, without redrawing.
void SetDialogFont(HWND window, HFONT font);
// Strings first .. first + count - 1 with item data 0 .. count - 1; returns
// the position of `current` (0 when it is not one of them).
int FillIndexedList(HWND window, const SheetContext* context, int comboId, int count, UINT firstStringId,
                    int current);
// Strings first .. last with item data values[i]; selects the entry whose
// value is `current`, else the position `current`.
void FillValueList(HWND window, int comboId, UINT firstStringId, UINT lastStringId, const int* values, int current,
                   HMODULE textModule);
// The settings to the layout preview (control 30), then a repaint.
void FeedLayoutPreview(HWND window, SheetContext* context);
// Control 31: "paper -> output paper ( n% ) " while fitting to a page, else
// the paper's name.
void UpdatePaperSummary(HWND window, const SheetContext* context);
// Control 32 from the parts asked for (kSummary*), lines ended by CR LF.
void UpdateSettingsSummary(HWND window, const SheetContext* context, int parts);
// The two texts on their own (the controls show exactly these).
std::u16string PaperSummaryText(const SheetContext* context, bool withScale);
std::u16string SettingsSummaryText(const SheetContext* context, int parts);
// 1 for a portrait sheet: orientation 1 with as many rows as columns, or
// orientation 2 with different counts.
int IsSheetPortrait(const SheetContext* context);

// Keeps an integer edit valid, called with the edit's EN_* notification.
// EN_SETFOCUS and EN_CHANGE keep the text (64 characters) in `saved`; a
// character typed that cannot belong to a number beeps and puts the kept
// text back with the caret one place back; a value outside `minimum` ..
// `maximum` is rewritten as the bound it passed at once. EN_KILLFOCUS writes
// the default into an empty field.
void NumericEditFilter(HWND window, UINT notification, int editId, int defaultValue, int minimum, int maximum,
                       LPWSTR saved, int reserved, BOOL isSigned);
// Keeps a text edit valid: characters from `lowest` to `highest`, mode 4
// refusing '"' and mode 8 ','; no more than `maxLength` characters.
void TextEditFilter(HWND window, UINT notification, int editId, LPCWSTR defaultText, WCHAR lowest, WCHAR highest,
                    int maxLength, int reserved, LPWSTR saved, int savedSize, int mode);
inline constexpr int kNumericSavedChars = 64;
enum : int { kTextNoQuote = 4, kTextNoComma = 8 };
