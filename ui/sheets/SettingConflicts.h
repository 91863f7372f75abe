// Settings that depend on each other: paper, source, media type, duplex,
// layout, output bin, finishing, cover page and the long-edge feed. A page
// that is about to store a change that may clash sets PendingChangeKind and
// PendingChangeValue of the context and asks CheckSettingConflicts; the
// change is stored only on 1. On a clash the conflict dialog (template 2200)
// lists each setting that must change (label, current, proposed); OK applies
// all proposals to the edited DEVMODE, Cancel changes nothing.
//
// The word computation and the dialog's rows are pure functions over the
// values a check gathers (FeedCheck, ConflictRowsFor), so that they can be
// exercised over any model data.
#pragma once

#include <cstdint>
#include <vector>

#include "SheetContext.h"

// Pending change kinds (PendingChangeKind).
enum ConflictChangeKind : int {
  kChangeNone = 0,
  kChangePaper = 1,
  kChangeSource = 2,
  kChangeMedia = 3,
  kChangeDuplex = 4,
  kChangeOutputBin = 5,
  kChangeBooklet = 6,
  kChangeQuality = 7,
  kChangeColour = 8,
  kChangeLongEdge = 9,
  kChangeFinishing = 10,
  kChangePoster = 11,
  kChangeColourDensity = 12,
  kChangeVuzedIvori = 13,
  kChangeCoverTray = 14,
  kChangeCoverMedia = 15,
  kChangeCoverPage = 16,
  kChangeLongEdgeCover = 17,
};

// The inputs of one pass (one paper feed: a source with its media).
struct FeedCheck {
  uint32_t paperWord = 0;   // P: tray word of the paper row
  uint32_t mediaWord = 0;   // Q: tray word of the media (media 0 for sources 512 and up)
  int paperId = 0;          // id of the paper row (user papers count as 256)
  int mediaId = 0;          // the media type id of this feed
  int source = 0;
  int duplex = 1;           // dmDuplex
  int outputBin = 0;        // p712
  int layout = 0;           // p0: 0 normal, 1 booklet, 2 poster
  int installedOptions = 0; // p714 (0x1 finisher)
  int feedFlags = 0;        // p1484 (0x2 long-edge feed)
  uint32_t finishing = 0;   // p852
  uint32_t capabilities = 0;
  int pendingKind = 0;
  int pendingValue = 0;
  bool sizeAllowed = true;  // CheckPaperSizeLimits for this source
};

struct FeedConflicts {
  uint32_t word = 0;        // h
  uint32_t secondMarks = 0; // marks for ConflictWord2 (0x200)
};

// The conflict word of one feed.
FeedConflicts ComputeFeedConflicts(const FeedCheck& in);

// Moves flag bits 0x1, 0x2, 0x20, 0x40, 0x100, 0x200, 0x800 and 0x1000000
// to 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40 and 0x80 of `folded`; the other
// bits are ORed into `rest`, `extra` into `folded`.
void FoldConflictFlags(uint32_t flags, uint32_t extra, uint32_t* rest, uint32_t* folded);

// Custom-size limits of a model class (0.1 mm, bounds inclusive); 1 when no
// limit applies.
int IsCustomSizeAllowedForClass(int modelClass, int width, int length, int source, bool inches, bool fitToPage);

// Rows of the conflict dialog, in the order they are listed.
enum ConflictRow : int {
  kRowPaper,
  kRowSourceManual,
  kRowSourceAuto,
  kRowMedia,
  kRowCoverTray,
  kRowCoverTrayMediaReset,
  kRowCoverMedia,
  kRowDuplex,
  kRowOutputBin,
  kRowOutputBin18,
  kRowLayout,
  kRowOutputBin0,
  kRowLongEdgeToggle,
  kRowFinishing,
  kRowPaperA3,
  kRowColourDensityOff,
  kRowVuzedIvoriOff,
  kRowCoverPageOff,
  kRowLongEdgeOn,
  kConflictRowCount
};

struct ConflictRowInputs {
  uint32_t word1 = 0, word2 = 0;
  int kind = 0, value = 0;
  int modelClass = 0;
  int source = 0, coverTray = 0;
};
// The rows the words ask for (a row is never listed for the setting being
// changed), in list order.
std::vector<ConflictRow> ConflictRowsFor(const ConflictRowInputs& in);

// The paper row a check uses: the printed paper (p48 while fitting to a
// page, else `paperId`), user papers as 256, an unknown paper as the model's
// default paper index.
int PaperRowForCheck(const SheetContext* context, int paperId, int outputPaperId);

// 1 when there is no conflict or the user accepted the proposals (the
// DEVMODE is then corrected), 2 when the user cancelled or the dialog could
// not be shown.
int CheckSettingConflicts(HWND window, SheetContext* context, int paperRow, int source, int media, int duplex,
                          int outputBin, int layout, int installedOptions, int feedFlags, uint32_t finishing);
// CheckSettingConflicts with every value from the edited DEVMODE, after
// the pending change (kind, value) has been set; `value` replaces the one
// being changed. A paper change (kind 1) is one of the page's paper
// (dmPaperSize): while fitting to a page the paper row stays the output
// paper's, as that paper prints.
int CheckPendingChange(HWND window, SheetContext* context, int kind, int value);
// The same for a new output paper of fitting to a page (kind 1): its row is
// checked only while fitting is on, else the page's paper prints.
int CheckOutputPaperChange(HWND window, SheetContext* context, int outputPaper);

int CheckPaperSizeLimits(const SheetContext* context, int paperId, int source);
int IsCustomSizeAllowed(const SheetContext* context, int width, int length, int source, bool inches);
int CheckColorFeatureConflict(HWND window, SheetContext* context, int density, int vuzedIvori);
int CheckCoverPageConflict(HWND window, SheetContext* context, int coverPage, int longEdge);

// Applies the corrections of `rows` to the context's edited DEVMODE.
void ApplyConflictRows(SheetContext* context, const std::vector<ConflictRow>& rows);
// The source the "automatic" correction stores: 7 when the model has it,
// else the model's default source.
int AutomaticSourceFor(const SheetContext* context);

// Template 2200.
KTRV_EXPORT INT_PTR ConflictDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr WORD kConflictDialogTemplate = 2200;
inline constexpr int kConflictListId = 2212;
inline constexpr int kConflictMessageId = 2211;
inline constexpr int kConflictBitmapId = 2210;
