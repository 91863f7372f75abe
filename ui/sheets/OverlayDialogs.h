// The overlay dialogs: the job's overlays (template 1300, opened from the
// Job Options page: up to four defined overlays in the job's slots and the
// overlay switch) and the definitions of the machine's overlays (template
// 1400: add, modify and delete rows of [Defined Overlay], saved when it
// closes). A test print sends one page with the chosen overlay.
#pragma once

#include <cstdint>
#include <string>

#include "OverlayDefinitions.h"

inline constexpr WORD kOverlayTemplate = 1300;
inline constexpr WORD kOverlayDefinitionTemplate = 1400;
inline constexpr int kJobOverlaySlots = 4;

// ---- Checks of the definition fields ------------------------------------------------------

// A failed check: the warning's caption and text and the control to go back to.
struct OverlayFieldError {
  UINT caption;
  UINT text;
  int control;
};

// Form numbers: one to three numbers 0..32767 between blanks and commas.
// 0 with the numbers joined by commas in `canonical` (32 units), or the
// text of the failed check (8704 empty, 8705 another character, 8706 above
// 32767, 8707 more than three, 8708 separators only).
UINT CheckOverlayForms(LPCWSTR text, WCHAR* canonical);

// Every field in the dialog's order (name, form numbers, custom pages);
// `fields` takes the canonical form numbers and pages. {0, 0, 0} when all
// pass.
OverlayFieldError CheckOverlayFields(OverlayDefinition* fields);

// ---- The job's slots ----------------------------------------------------------------------

// The job's overlays before the first empty slot.
int JobOverlayCount(const PrivateDevmode& p);
bool JobHasOverlay(const PrivateDevmode& p, std::uint32_t id);
// Puts each id not yet in the job into the first empty slot; false, and
// nothing changed, when the job's overlays and the ids, those already in
// the job counted too, are more than four.
bool AddJobOverlays(PrivateDevmode& p, const std::uint32_t* ids, int count);
// Takes the id out of its slot; the later slots move up.
void RemoveJobOverlay(PrivateDevmode& p, std::uint32_t id);

// ---- Test print ---------------------------------------------------------------------------

// Prints one page with overlay `id` on the sheet's printer (by its full
// name), the edited DEVMODE's overlay switch set to 2, its watermark off
// and `id` the job's only overlay; the page carries the PASSTHROUGH bytes
// 1B 1B. 1 when the page was printed; 0 when the DC, the document, the page,
// the escape or the end of the job failed (the job then aborted, the last
// error saying why). The DEVMODE is left as it was.
int PrintOverlayTest(SheetContext* context, std::uint32_t id);

// ---- The dialogs --------------------------------------------------------------------------

// The job's overlay dialog over `owner`: 1 (OK) or 2 (Cancel: the overlay
// switch as the dialog found it; the job's slots stay as they were left).
INT_PTR RunOverlayDialog(HWND owner, SheetContext* context);

// WM_INITDIALOG takes the SheetContext; the property-sheet notifications
// are answered as a page answers them.
KTRV_EXPORT INT_PTR OverlayDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR OverlayDefinitionDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
