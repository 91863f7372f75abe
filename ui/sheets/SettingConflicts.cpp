/*
 * Finds combinations of paper, source, media, duplex, layout, output bin and finishing that the
 * model cannot print, and lets the user accept corrections for them. The Check functions record
 * the pending change in the context and build one FeedCheck per feed: the main feed and, when a
 * cover page is printed, the cover feed. ComputeFeedConflicts turns each feed into a word of
 * conflict bits, which end up in ConflictWord1 and ConflictWord2. When any bit is set, the
 * conflict dialog maps the words to rows through ConflictRowsFor and shows each row's current and
 * proposed value. On OK it applies the rows through ApplyConflictRows. Each check returns 1 when
 * the change stands (nothing clashed, or the corrections were accepted) and 2 on Cancel.
 */
#include "SettingConflicts.h"

#include "Boundary.h"

#include <algorithm>
#include <bitset>
#include <string>

#include "ControlMessages.h"
#include "DialogState.h"
#include "DialogSupport.h"
#include "PageRoutines.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "SheetText.h"
#include "UserPaperTable.h"
#include "platform/CommCtrl.h"
#include "platform/WinDialog.h"

namespace {

// Paper ids 256, 263 and 264 are custom sizes, 276 and up are user-defined sizes, and every other
// id counts as standard.
bool IsCustomPaper(int id) { return id == 256 || id == 263 || id == 264; }
bool IsUserPaper(int id) { return id >= 276; }
bool IsStandardPaper(int id) { return id < 276 && !IsCustomPaper(id); }
// Duplex value 1 is simplex; any other value counts as duplexed.
bool Duplexed(int duplex) { return duplex != 1; }

bool IsFinishingStaple(uint32_t f) { return f == 1 || f == 0x10001 || f == 0x100001 || f == 0x1000001; }

// The finishing capability a paper or medium needs in the finisher bins.
uint32_t FinishingMask(uint32_t finishing, int bin, uint32_t paperWord) {
  // Returns 0 when the finishing needs no capability bit, and then no finishing conflict is
  // raised. Example: finishing 0x10000 into bin 18 needs 0x2000000 only when the paper word has
  // 0x40000 but not 0x80000, and 0x10000000 otherwise. Into any other bin it needs 0x2000000.
  if (IsFinishingStaple(finishing)) return 0x40000000;
  if (finishing == 0x200000 || finishing == 0x2000000) return 0x4000000;
  if (finishing == 0x20000) return 0x1000000;
  if (finishing == 0x100000 || finishing == 0x1000000) return bin == 18 ? 0x10000000 : 0x8000000;
  if (finishing == 0x10000) {
    if (bin != 18) return 0x2000000;
    return (paperWord & 0x40000) && !(paperWord & 0x80000) ? 0x2000000 : 0x10000000;
  }
  return 0;
}

// Bins other than 0, 1, 17 and 18 return 0, which ComputeFeedConflicts treats as allowed for any
// paper and media.
uint32_t BinBit(int bin) {
  switch (bin) {
    case 0: return 0x20000;
    case 1: return 0x10000;
    case 17: return 0x40000;
    case 18: return 0x80000;
    default: return 0;
  }
}

// Sources 4 and 257 share bit 0x4. An unlisted source returns 0 and then sets no paper or media
// check.
uint32_t SourceBit(int source) {
  switch (source) {
    case 1: return 0x1;
    case 4:
    case 257: return 0x4;
    case 7: return 0x80;
    case 258: return 0x8;
    case 259: return 0x2;
    case 260: return 0x10;
    case 261: return 0x20;
    case 262: return 0x40;
    default: return 0;
  }
}

// Lists the accepted media ids for paper-type sources 512, 514, 515 and 520. Any other paper-type
// source accepts the media when its word carries 0x80.
bool PaperTypeSourceTakesMedia(int source, int media, uint32_t mediaWord) {
  switch (source) {
    case 512: return media >= 0 && media <= 6;
    case 514: return media == 0 || media == 7;
    case 515: return media == 0 || media == 10 || media == 11;
    case 520: return media == 0 || media == 12;
    default: return (mediaWord & 0x80) != 0;
  }
}

}  // namespace

// Builds the conflict word h for one feed, where each bit names a pair of settings that clash. K
// and L say whether the paper and the media may go to the chosen bin. N and M say whether they may
// come from the chosen source. All four start permissive and only the checks below turn them
// false.
FeedConflicts ComputeFeedConflicts(const FeedCheck& in) {
  const uint32_t P = in.paperWord, Q = in.mediaWord, fin = in.finishing;
  const int paper = in.paperId, bin = in.outputBin, source = in.source;
  const bool paperChange = in.pendingKind == kChangePaper;
  const bool longEdge = (in.feedFlags & 0x2) != 0;
  uint32_t h = 0;
  FeedConflicts out;

  // Layout.
  if (in.layout == 2) {
    if (IsCustomPaper(paper) || IsUserPaper(paper)) h = 0x800000;
    if (fin) h |= 0x2000000;
  } else if (in.layout == 1) {
    if (!((P & 0x100) && !IsCustomPaper(paper) && !IsUserPaper(paper))) h = 0x10;
    if (!(Q & 0x100)) h |= 0x800;
    if (fin) h |= 0x200000;
  } else if (Duplexed(in.duplex)) {
    if (!(P & 0x100)) h |= 0x4;
    if (!(Q & 0x100)) h |= 0x200;
  }

  // Output bin. A bin without a capability bit needs none.
  const uint32_t binBit = BinBit(bin);
  bool K = binBit == 0 || (P & binBit), L = binBit == 0 || (Q & binBit);
  // Finishing is checked against the bin only for bins 0, 17 and 18.
  if (fin && (bin == 0 || bin == 17 || bin == 18)) {
    const uint32_t mask = FinishingMask(fin, bin, P);
    if (mask) {
      // Example: finishing 0x200000 on a paper word lacking its mask sets 0x100000, which
      // ConflictRowsFor turns into the A3 paper row. Other finishing sets 0x8000.
      if (!(P & mask)) h |= (fin == 0x200000 || fin == 0x2000000) ? 0x100000 : 0x8000;
      if (!(Q & mask)) h |= 0x10000;
    }
    if (bin == 0) {
      // In bin 0, when both words carry the finishing mask, 0x40000 is raised and the plain bin
      // checks below are satisfied. A pending finishing change raises 0x40000 in any case.
      if (mask && (P & mask) && (Q & mask)) h |= 0x40000, K = L = true;
      if (in.pendingKind == kChangeFinishing) h |= 0x40000;
    }
  }
  if (bin == 17) {
    if (IsFinishingStaple(fin)) h |= 0x40000;
    // A paper unfit for bin 17 raises 0x400000, plus 0x400 when the media also lacks 0x20000.
    // Setting K and L keeps 0x8 and 0x400 from being raised a second time below.
    if (!(P & 0x40000)) {
      h |= 0x400000;
      if (!(Q & 0x20000)) h |= 0x400;
      K = L = true;
    }
  } else if (bin == 18) {
    if (fin == 0x20000 || fin == 0x200000 || fin == 0x2000000) h |= 0x40000;
    // Bin 18 has three cases. A paper lacking both bin bits is handled as for bin 17. A paper fit
    // for bin 18 with unfit media raises 0x400. When both are fit, sources 4 and 257 fed without
    // the long-edge bit raise 0x80000.
    if (!(P & 0x80000)) {
      if (!(P & 0x40000)) {
        h |= 0x400000;
        if (!(Q & 0x20000)) h |= 0x400;
        K = L = true;
      }
    } else if (!(Q & 0x80000)) {
      h |= 0x400;
      L = true;
    } else if ((source == 4 || source == 257) && !longEdge) {
      h |= 0x80000;
    }
  }
  if (!K) h |= 0x8;
  if (!L) {
    h |= 0x400;
    // With option bit 0x1 installed, papers 266, 267 and 269 whose media is kept from the bin also
    // raise 0x400000, unless the paper itself is the pending change.
    if ((in.installedOptions & 0x1) && !paperChange && (paper == 266 || paper == 267 || paper == 269)) h |= 0x400000;
  }

  // Source.
  bool N = true, M = true;
  // Paper-type sources 512..525 test the paper word's 0x80 bit and the media table above; other
  // sources test their SourceBit in both words.
  if (source >= 512 && source <= 525) {
    N = (P & 0x80) != 0;
    M = PaperTypeSourceTakesMedia(source, in.mediaId, Q);
  } else if (const uint32_t bit = SourceBit(source)) {
    N = (P & bit) != 0;
    M = (Q & bit) != 0;
  }
  if (source == 4 || source == 257) {
    // Without the duplex capability, sources 4 and 257 clash with layout 1 (0x100), or otherwise
    // with duplexing (0x40).
    if (!(in.capabilities & kCapMPT_Duplex)) {
      if (in.layout == 1) h |= 0x100;
      else if (Duplexed(in.duplex)) h |= 0x40;
    }
    // Papers 1, 9 and 13 qualify here, and so does any paper already in a paper clash of 0x40801F
    // when the paper is not the pending change. For them, finishing with any bit of 0x1110001 fed
    // short-edge, or of 0x2220000 fed long-edge, raises 0x20000.
    if (paper == 1 || paper == 9 || paper == 13 || (!paperChange && (h & 0x40801F))) {
      if (((fin & 0x1110001) && !longEdge) || ((fin & 0x2220000) && longEdge)) h |= 0x20000;
    }
  }
  if ((source == 514 || source == 515) && (in.capabilities & kCapA3Printer) && (bin == 0 || bin == 18)) h |= 0x80;
  if ((source == 514 || source == 515 || source == 520) && Duplexed(in.duplex)) h |= 0x40;
  if (source >= 512 && source <= 525) {
    // Papers that no paper-type source can feed; choosing one of them with such a source raises
    // the source clash 0x1.
    static const int kNoPaperTypeSource[] = {19, 20, 27, 28, 30, 37, 43, 73, 74, 82, 91, 259, 271, 272, 273, 274};
    if (std::find(std::begin(kNoPaperTypeSource), std::end(kNoPaperTypeSource), paper) != std::end(kNoPaperTypeSource))
      h |= 0x1;
  }
  // Sources 1 and 259..262 raise the source clash when the checked paper's size falls outside the
  // model's limits for them.
  if ((source == 1 || (source >= 259 && source <= 262)) && !in.sizeAllowed) h |= 0x1;
  if (!N) {
    h |= 0x1;
    // Mark 0x200 makes ConflictRowsFor propose manual feed instead of the automatic source,
    // because the paper fits no paper-type source.
    if (!(P & 0x80)) out.secondMarks |= 0x200;
  }
  if (!M) h |= 0x20;
  out.word = h;
  return out;
}

// Moves a cover feed's conflicts into the second word. Each kFrom bit found in flags becomes bit i
// of folded: 0x1 to 0x1, 0x2 to 0x2, 0x20 to 0x4, 0x40 to 0x8, 0x100 to 0x10, 0x200 to 0x20, 0x800
// to 0x40 and 0x1000000 to 0x80. Extra is added as is, and every other bit goes to rest. Both
// outputs are ORed into, and either may be null.
void FoldConflictFlags(uint32_t flags, uint32_t extra, uint32_t* rest, uint32_t* folded) {
  static const uint32_t kFrom[] = {0x1, 0x2, 0x20, 0x40, 0x100, 0x200, 0x800, 0x1000000};
  uint32_t moved = 0, taken = 0;
  for (int i = 0; i < 8; ++i)
    if (flags & kFrom[i]) moved |= 1u << i, taken |= kFrom[i];
  if (rest) *rest |= flags & ~taken;
  if (folded) *folded |= moved | extra;
}

// Returns 1 when the size lies in the range for the class and source, or when no range is listed
// for them, and 0 otherwise. Example: class 0 with width 2100 and length 2970 lies within
// 1000..2160 by 1480..3560 and gives 1. Length 1479 under fit-to-page and width 1049 in inches are
// raised by one before the test.
int IsCustomSizeAllowedForClass(int modelClass, int width, int length, int source, bool inches, bool fitToPage) {
  if (fitToPage && length == 1479) length = 1480;
  if (inches && width == 1049) width = 1050;
  struct Range {
    int w0, w1, l0, l1;
  };
  Range r{};
  const int c = modelClass;
  if (c == 0 || c == 2) r = {1000, 2160, 1480, 3560};
  else if (c == 1) r = {1000, 3280, 1480, 4570};
  else if (((c >= 16 && c <= 20) || c == 26 || c == 28) && source == 1) r = {1050, 2159, 1480, 3556};
  else if ((c == 27 || (c >= 29 && c <= 32)) && source == 1) r = {1000, 2159, 1480, 3556};
  else if (((c >= 16 && c <= 20) || (c >= 26 && c <= 32)) && source == 259) r = {1480, 2159, 2100, 3556};
  else if (c >= 21 && c <= 23 && source == 1) r = {1050, 2970, 1480, c == 23 ? 4310 : 4200};
  else if (c >= 21 && c <= 23 && source == 258) r = {640, 2970, 1050, 4200};
  else if (c >= 21 && c <= 23 && source == 259) r = {1485, 2970, 1820, 4200};
  else if (c >= 21 && c <= 23 && source == 260) r = {1480, 2970, 1820, 4318};
  else if ((c == 24 || c == 25) && source == 1) r = {1050, 2970, 1480, 4318};
  else if ((c == 24 || c == 25) && (source == 259 || source == 260)) r = {1480, 2970, 1820, 4318};
  else return 1;
  return width >= r.w0 && width <= r.w1 && length >= r.l0 && length <= r.l1 ? 1 : 0;
}

// Turns the two conflict words into dialog rows. Each bit proposes resetting the settings on both
// sides of its clash, except the one that equals the pending change, so the user's change
// survives. The bitset shows a row proposed by several bits only once, and rows come out in enum
// order.
std::vector<ConflictRow> ConflictRowsFor(const ConflictRowInputs& in) {
  std::bitset<kConflictRowCount> set;
  const int k = in.kind;
  const uint32_t w1 = in.word1, w2 = in.word2;
  auto add = [&](ConflictRow row, bool allowed) {
    if (allowed) set.set(row);
  };
  const bool notPaper = k != kChangePaper;
  const bool notSourceAuto = k != kChangeSource && k != kChangeCoverTray;
  const bool notMedia = k != kChangeMedia && k != kChangeCoverMedia;
  const bool notCoverTray = k != kChangeCoverTray && k != kChangeCoverPage;
  const bool notCoverMedia = k != kChangeCoverMedia && k != kChangeCoverPage;
  // The pending value is read as a paper id whatever the kind.
  const bool standardPaper = IsStandardPaper(in.value);

  if (w1 & 0x1) {
    add(kRowPaper, notPaper);
    // The source row proposes the automatic source for standard paper, unless mark 0x200 says that
    // no paper-type source takes the paper; otherwise it proposes manual feed.
    add(standardPaper && !(w2 & 0x200) ? kRowSourceAuto : kRowSourceManual, notSourceAuto);
  }
  if (w1 & 0x4) add(kRowPaper, notPaper), add(kRowDuplex, k != kChangeDuplex);
  if (w1 & 0x8) add(kRowPaper, notPaper), add(kRowOutputBin, k != kChangeOutputBin);
  if (w1 & 0x10) add(kRowPaper, notPaper), add(kRowLayout, k != kChangeBooklet);
  if (w1 & 0x20) add(kRowSourceManual, k != kChangeSource), add(kRowMedia, k != kChangeMedia);
  if (w1 & 0x40) add(kRowSourceAuto, notSourceAuto), add(kRowDuplex, k != kChangeDuplex);
  if (w1 & 0x80) add(kRowSourceAuto, notSourceAuto), add(kRowOutputBin, k != kChangeOutputBin);
  if (w1 & 0x100) add(kRowSourceAuto, notSourceAuto), add(kRowLayout, k != kChangeBooklet);
  if (w1 & 0x200) add(kRowMedia, notMedia), add(kRowDuplex, k != kChangeDuplex);
  if (w1 & 0x400) add(kRowMedia, notMedia), add(kRowOutputBin, k != kChangeOutputBin);
  if (w1 & 0x800) add(kRowMedia, notMedia), add(kRowLayout, k != kChangeBooklet);
  if (w1 & 0x8000) add(kRowPaper, notPaper), add(kRowFinishing, k != kChangeFinishing);
  if (w1 & 0x10000) add(kRowMedia, notMedia), add(kRowFinishing, k != kChangeFinishing);
  if (w1 & 0x20000)
    add(kRowLongEdgeToggle, k != kChangeLongEdge),
        add(kRowFinishing, k != kChangeSource && k != kChangeFinishing && k != kChangeCoverTray);
  if (w1 & 0x40000) {
    // A pending value of 1 or 2 proposes bin 18 rather than the standard bin.
    add(in.value == 1 || in.value == 2 ? kRowOutputBin18 : kRowOutputBin, k != kChangeOutputBin);
    add(kRowFinishing, k != kChangeFinishing);
  }
  if (w1 & 0x80000) add(kRowLongEdgeToggle, k != kChangeLongEdge), add(kRowOutputBin, k != kChangeOutputBin);
  if (w1 & 0x100000) add(kRowPaperA3, notPaper), add(kRowFinishing, k != kChangeFinishing);
  if (w1 & 0x200000) add(kRowLayout, k != kChangeBooklet), add(kRowFinishing, k != kChangeFinishing);
  if (w1 & 0x400000) add(kRowPaper, notPaper), add(kRowOutputBin0, k != kChangeOutputBin);
  if (w1 & 0x800000) add(kRowPaper, notPaper), add(kRowLayout, k != kChangePoster);
  if (w1 & 0x2000000) add(kRowLayout, k != kChangePoster), add(kRowFinishing, k != kChangeFinishing);
  if (w1 & 0x8000000)
    add(kRowColourDensityOff, k != kChangeColourDensity), add(kRowVuzedIvoriOff, k != kChangeVuzedIvori);

  if (w2 & 0x1) add(kRowPaper, notPaper), add(standardPaper ? kRowCoverTrayMediaReset : kRowCoverTray, notCoverTray);
  if (w2 & 0x4) add(kRowCoverTray, notCoverTray), add(kRowCoverMedia, notCoverMedia);
  if (w2 & 0x8) add(kRowCoverTrayMediaReset, notCoverTray), add(kRowDuplex, k != kChangeDuplex);
  if (w2 & 0x10) add(kRowCoverTrayMediaReset, notCoverTray), add(kRowLayout, k != kChangeBooklet);
  if (w2 & 0x20) add(kRowCoverMedia, notCoverMedia), add(kRowDuplex, k != kChangeDuplex);
  if (w2 & 0x40) add(kRowCoverMedia, notCoverMedia), add(kRowLayout, k != kChangeBooklet);
  if (w2 & 0x100) {
    // Classes 24 and 25 align the manual tray when the change touches no paper, source, media or
    // cover setting. The cover tray follows a main source of 4, and the main source follows a
    // cover tray of 4. Long-edge feed is proposed unless that is the change.
    if (in.modelClass == 24 || in.modelClass == 25) {
      const bool other = k != kChangePaper && k != kChangeSource && k != kChangeMedia && k != kChangeCoverTray &&
                         k != kChangeCoverMedia && k != kChangeCoverPage;
      if (other && in.source == 4 && in.coverTray != 4) add(kRowCoverTray, true);
      if (other && in.coverTray == 4 && in.source != 4) add(kRowSourceManual, true);
      add(kRowLongEdgeOn, k != kChangeLongEdge);
    } else {
      add(kRowCoverPageOff, k != kChangeCoverPage);
      add(kRowLongEdgeOn, k != kChangeLongEdgeCover);
    }
  }
  std::vector<ConflictRow> rows;
  for (int r = 0; r < kConflictRowCount; ++r)
    if (set.test(static_cast<std::size_t>(r))) rows.push_back(static_cast<ConflictRow>(r));
  return rows;
}

// ---- Checks over a sheet context ---------------------------------------------------

int PaperRowForCheck(const SheetContext* context, int paperId, int outputPaperId) {
  // Under fit-to-page the output paper is checked instead of the document paper. A user paper is
  // checked as custom paper 256, and a paper the model lacks falls back to the default paper's
  // row.
  const PrinterInfo* info = &context->PrinterInfoCopy;
  int id = (context->CurrentPrivate->FitToPageFlags & 0x1) ? outputPaperId : paperId;
  if (id >= 276) id = 256;
  const int index = FindModelPaperIndex(info, id);
  return index >= 0 ? index : GetDefaultPaperIndex(info);
}

int IsCustomSizeAllowed(const SheetContext* context, int width, int length, int source, bool inches) {
  return IsCustomSizeAllowedForClass(context->PrinterInfoCopy.wModelID, width, length, source, inches,
                                     (context->CurrentPrivate->FitToPageFlags & 0x1) != 0);
}

// Custom papers are checked by their custom size, or by the output size under fit-to-page.
// Standard papers always pass. User papers are checked by their table row's size and unit, and
// pass when the row cannot be read.
int CheckPaperSizeLimits(const SheetContext* context, int paperId, int source) {
  const PrivateDevmode& p = *context->CurrentPrivate;
  const bool fit = (p.FitToPageFlags & 0x1) != 0;
  if (IsCustomPaper(paperId)) {
    const int w = fit ? p.OutputPaperWidth : p.CustomPaperWidth;
    const int l = fit ? p.OutputPaperLength : p.CustomPaperLength;
    return IsCustomSizeAllowed(context, w, l, source, p.UDDispType != 0);
  }
  if (!IsUserPaper(paperId)) return 1;
  if (fit) return IsCustomSizeAllowed(context, p.OutputPaperWidth, p.OutputPaperLength, source, p.UDDispType != 0);
  UserPaperEntry row{};
  if (QueryUserPaperTable(&context->PrinterInfoCopy, kUpqRow, &row, sizeof row, paperId) == -1) return 1;
  return IsCustomSizeAllowed(context, row.width, row.length, source, row.unit != 0);
}

namespace {

FeedCheck FeedFor(const SheetContext* c, int paperRow, int source, int media, int duplex, int outputBin, int layout,
                  int installedOptions, int feedFlags, uint32_t finishing) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  FeedCheck f;
  f.paperWord = GetPaperSourceTypeWord(info, paperRow);
  // Paper-type sources (512 and up) read the media word of media 0 instead of the chosen media.
  f.mediaWord = GetMediaTypeWord(info, FindMediaTypeIndex(info, source >= 512 ? 0 : media));
  f.paperId = GetPaperIdAt(info, paperRow);
  f.mediaId = media;
  f.source = source;
  f.duplex = duplex;
  f.outputBin = outputBin;
  f.layout = layout;
  f.installedOptions = installedOptions;
  f.feedFlags = feedFlags;
  f.finishing = finishing;
  f.capabilities = info->Capabilities;
  f.pendingKind = c->PendingChangeKind;
  f.pendingValue = c->PendingChangeValue;
  // For a source or cover-tray change the size check uses the current paper, since the pending
  // value then holds a source; for any other kind the pending value is checked as a paper id.
  const bool sourceChange = f.pendingKind == kChangeSource || f.pendingKind == kChangeCoverTray;
  f.sizeAllowed =
      CheckPaperSizeLimits(c, sourceChange ? c->CurrentDevmode->Public.dmPaperSize : f.pendingValue, source) != 0;
  return f;
}

int RunConflictDialog(HWND window, SheetContext* context) {
  const INT_PTR result = ResourceDialogBoxParam(context->DialogModule, kConflictDialogTemplate, window,
                                                ConflictDlgProc, reinterpret_cast<LPARAM>(context));
  // A dialog that could not be shown counts as Cancel: the page puts its
  // control back and the DEVMODE stays as it was.
  return result == 1 ? 1 : 2;
}

}  // namespace

int CheckSettingConflicts(HWND window, SheetContext* c, int paperRow, int source, int media, int duplex,
                          int outputBin, int layout, int installedOptions, int feedFlags, uint32_t finishing) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  // A negative UDCoverPrint skips every check. Otherwise both words are cleared first, so a dialog
  // opened later never sees stale bits.
  if (p.UDCoverPrint < 0) return 1;
  c->ConflictWord1 = c->ConflictWord2 = 0;
  uint32_t w1 = 0, w2 = 0;
  const int kind = c->PendingChangeKind;
  const bool coverPending = kind == kChangeCoverTray || kind == kChangeCoverMedia || kind == kChangeCoverPage;
  const bool cover = p.UDCoverPrint != 0;
  FeedConflicts first =
      ComputeFeedConflicts(FeedFor(c, paperRow, source, media, duplex, outputBin, layout, installedOptions, feedFlags,
                                   finishing));
  FeedConflicts main = first;
  if (!cover) {
    w1 = first.word;
    w2 = first.secondMarks;
  } else {
    // With a cover page, the second feed is the other side. When the pending change is on the
    // cover, the given source and media are the cover's and the second feed uses the document's;
    // otherwise the second feed is the cover's. The main feed fills both words directly, and the
    // cover feed is folded into word 2.
    const int otherSource = coverPending ? dm.dmDefaultSource : p.CoverSourceId;
    const int otherMedia = coverPending ? p.MediaTypeId : p.UDCoverPrintThick;
    const FeedConflicts second = ComputeFeedConflicts(FeedFor(c, paperRow, otherSource, otherMedia, duplex, outputBin,
                                                              layout, installedOptions, feedFlags, finishing));
    const FeedConflicts& coverFeed = coverPending ? first : second;
    main = coverPending ? second : first;
    w1 |= main.word;
    w2 |= main.secondMarks;
    FoldConflictFlags(coverFeed.word, coverFeed.secondMarks, &w1, &w2);
    const int paperId = GetPaperIdAt(&c->PrinterInfoCopy, paperRow);
    // Model class 24, with paper 13 or 1 fed short-edge, raises 0x100 when exactly one of the main
    // source and the cover tray is 4. It also raises 0x100 when the main feed has a media clash
    // (0x20), the cover tray is not 4 and the change is not a source change.
    if (c->PrinterInfoCopy.wModelID == 24 && (paperId == 13 || paperId == 1)) {
      const int feed = kind == kChangeLongEdge ? c->PendingChangeValue : p.FeedFlags;
      if (!(feed & 0x2)) {
        const int mainSource = coverPending ? otherSource : source;
        const int coverTray = coverPending ? source : otherSource;
        if ((mainSource == 4) != (coverTray == 4)) w2 |= 0x100;
        if ((main.word & 0x20) && kind != kChangeSource && coverTray != 4) w2 |= 0x100;
      }
    }
  }
  // No bits means no dialog and the change stands.
  if (w1 == 0 && w2 == 0) return 1;
  c->ConflictWord1 = w1;
  c->ConflictWord2 = w2;
  return RunConflictDialog(window, c);
}

// Records kind and value for FeedFor and the dialog, puts the value into the matching setting, and
// checks the result. Example: kChangeDuplex with value 2 checks the current settings with duplex
// 2. Cover changes load the cover's source and media, so the first feed is then the cover feed.
int CheckPendingChange(HWND window, SheetContext* c, int kind, int value) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const PrivateDevmode& p = *c->CurrentPrivate;
  c->PendingChangeKind = static_cast<WORD>(kind);
  c->PendingChangeValue = static_cast<WORD>(value);
  int paper = dm.dmPaperSize, output = p.OutputPaperId, source = dm.dmDefaultSource, media = p.MediaTypeId;
  int duplex = dm.dmDuplex, bin = p.UDOutputBin, layout = p.UDdwFinishingMode, feed = p.FeedFlags;
  uint32_t finishing = p.FinishingFlags;
  switch (kind) {
    case kChangePaper: paper = value; break;
    case kChangeSource: source = value; break;
    case kChangeMedia: media = value; break;
    case kChangeDuplex: duplex = value; break;
    case kChangeOutputBin: bin = value; break;
    case kChangeBooklet:
    case kChangePoster: layout = value; break;
    case kChangeLongEdge:
    case kChangeLongEdgeCover: feed = value; break;
    case kChangeFinishing: finishing = static_cast<uint32_t>(value); break;
    case kChangeCoverTray: source = value, media = p.UDCoverPrintThick; break;
    case kChangeCoverMedia: source = p.CoverSourceId, media = value; break;
    case kChangeCoverPage: source = p.CoverSourceId, media = p.UDCoverPrintThick; break;
    default: break;
  }
  return CheckSettingConflicts(window, c, PaperRowForCheck(c, paper, output), source, media, duplex, bin, layout,
                               p.DeviceOption, feed, finishing);
}

// Records the change as a paper change whose value is the output paper; PaperRowForCheck uses it
// in place of the document paper when fit-to-page is on.
int CheckOutputPaperChange(HWND window, SheetContext* c, int outputPaper) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const PrivateDevmode& p = *c->CurrentPrivate;
  c->PendingChangeKind = kChangePaper;
  c->PendingChangeValue = static_cast<WORD>(outputPaper);
  return CheckSettingConflicts(window, c, PaperRowForCheck(c, dm.dmPaperSize, outputPaper), dm.dmDefaultSource,
                               p.MediaTypeId, dm.dmDuplex, p.UDOutputBin, p.UDdwFinishingMode, p.DeviceOption,
                               p.FeedFlags, p.FinishingFlags);
}

int CheckColorFeatureConflict(HWND window, SheetContext* c, int density, int vuzedIvori) {
  c->ConflictWord1 = c->ConflictWord2 = 0;
  // Both features on raise 0x8000000. The dialog then proposes turning off both, except the one
  // named by the context's pending change kind.
  if (density == 1 && vuzedIvori == 1) {
    c->ConflictWord1 = 0x8000000;
    return RunConflictDialog(window, c);
  }
  return 1;
}

int CheckCoverPageConflict(HWND window, SheetContext* c, int coverPage, int longEdge) {
  const int modelClass = c->PrinterInfoCopy.wModelID;
  // Classes 24 and 25 never take this check. Elsewhere a cover page with short-edge feed raises
  // 0x100, which proposes turning the cover page off and long-edge feed on.
  if (modelClass == 24 || modelClass == 25) return 1;
  c->ConflictWord1 = c->ConflictWord2 = 0;
  if (coverPage == 1 && !longEdge) {
    c->ConflictWord2 = 0x100;
    return RunConflictDialog(window, c);
  }
  return 1;
}

// ---- Corrections ------------------------------------------------------------------

int AutomaticSourceFor(const SheetContext* c) {
  // Source 7 only where the model has it: elsewhere it would name a tray the
  // printer lacks, which the Setup page cannot show and the next merge turns
  // into the default source all the same.
  if (FindSourceIndex(&c->PrinterInfoCopy, 7) >= 0) return 7;
  return GetDefaultSourceId(&c->PrinterInfoCopy);
}

namespace {

// Under fit-to-page only the output paper and its size change. Otherwise the public paper size and
// dimensions change, the user-defined flag is cleared, and the length and width fields are marked
// only for custom paper 256.
void SetPaperTo(SheetContext* c, int id) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  POINT size{};
  GetPaperSize(&c->PrinterInfoCopy, FindModelPaperIndex(&c->PrinterInfoCopy, id), &size);
  if (p.FitToPageFlags & 0x1) {
    p.OutputPaperId = id;
    p.OutputPaperWidth = static_cast<int16_t>(size.x);
    p.OutputPaperLength = static_cast<int16_t>(size.y);
    return;
  }
  dm.dmPaperSize = static_cast<short>(id);
  dm.dmPaperWidth = static_cast<short>(size.x);
  dm.dmPaperLength = static_cast<short>(size.y);
  p.UDfUserDefPaper = 0;
  if (id == 256) dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  else dm.dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH);
}

int StandardBinFor(const SheetContext* c) {
  // With a finisher the standard bin is 17, or 0 when the bin is already 17. Without a finisher it
  // is bin 1.
  if (c->CurrentPrivate->DeviceOption & kDeviceOptionFinisher) return c->CurrentPrivate->UDOutputBin == 17 ? 0 : 17;
  return 1;
}

}  // namespace

// Applies the rows in their listed order, so a later row can overwrite an earlier one: the layout
// row, for instance, also sets duplex to 1.
void ApplyConflictRows(SheetContext* c, const std::vector<ConflictRow>& rows) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  // Decided before any row changes the bin.
  const int standardBin = StandardBinFor(c);
  for (ConflictRow row : rows) {
    switch (row) {
      case kRowPaper: SetPaperTo(c, GetDefaultPaperId(&c->PrinterInfoCopy)); break;
      case kRowSourceManual: dm.dmDefaultSource = 4; break;
      case kRowSourceAuto:
        dm.dmDefaultSource = static_cast<short>(AutomaticSourceFor(c));
        p.MediaTypeId = 0;
        break;
      case kRowMedia: p.MediaTypeId = 0; break;
      case kRowCoverTray: p.CoverSourceId = 4; break;
      case kRowCoverTrayMediaReset: p.CoverSourceId = 4, p.UDCoverPrintThick = 0; break;
      case kRowCoverMedia: p.UDCoverPrintThick = 0; break;
      case kRowDuplex: dm.dmDuplex = 1; break;
      case kRowOutputBin: p.UDOutputBin = static_cast<int16_t>(standardBin); break;
      case kRowOutputBin18: p.UDOutputBin = 18; break;
      case kRowLayout:
        // Layout reset means no booklet or poster, one page per sheet on a 1 by 1 grid, no
        // multipage setting, and simplex.
        p.UDdwFinishingMode = 0, p.PagesPerSheet = 1, p.NupColumns = 1, p.NupRows = 1, p.UDmultipage = 0;
        dm.dmDuplex = 1;
        break;
      case kRowOutputBin0: p.UDOutputBin = 0; break;
      case kRowLongEdgeToggle: p.FeedFlags ^= 0x2; break;
      case kRowFinishing: p.FinishingFlags = 0; break;
      case kRowPaperA3: SetPaperTo(c, 8); break;
      case kRowColourDensityOff: p.UDColorDensity = 0; break;
      case kRowVuzedIvoriOff: p.UDVuzedIvori = 0; break;
      case kRowCoverPageOff: p.UDCoverPrint = 0; break;
      case kRowLongEdgeOn: p.FeedFlags |= 0x2; break;
      default: break;
    }
  }
}

// ---- The dialog -------------------------------------------------------------------

namespace {

std::u16string Text(const SheetContext* c, UINT id) {
  WCHAR text[256] = {};
  LoadResourceString(c->StringModule, id, text, 256);
  return text;
}

std::u16string PaperName(const SheetContext* c, int id) { return PaperNameOf(c, id, false); }

// Without fit-to-page the pair is the current or the proposed paper name alone. Under fit-to-page
// it reads "document -> output", with the proposed name replacing the output side.
std::u16string PaperPair(const SheetContext* c, const std::u16string& proposed, bool current) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const PrivateDevmode& p = *c->CurrentPrivate;
  if (!(p.FitToPageFlags & 0x1)) return current ? PaperName(c, dm.dmPaperSize) : proposed;
  return PaperName(c, dm.dmPaperSize) + u" -> " + (current ? PaperName(c, p.OutputPaperId) : proposed);
}

std::u16string SourceName(const SheetContext* c, int id) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  WCHAR name[64] = {};
  // Paper-type sources are looked up in their own table and passed to GetSourceName offset by 256.
  // An unknown id yields an empty name.
  int index = id >= 512 ? FindPaperTypeIndex(info, id) : FindSourceIndex(info, id);
  if (index >= 0) GetSourceName(info, id >= 512 ? index + 256 : index, name, sizeof name);
  return name;
}

std::u16string MediaName(const SheetContext* c, int id) {
  const int index = FindMediaTypeIndex(&c->PrinterInfoCopy, id);
  // The media's table value is a string id in the string module; a media the model lacks shows
  // empty.
  return index >= 0 ? Text(c, static_cast<UINT>(GetMediaTypeValue(&c->PrinterInfoCopy, index))) : u"";
}

UINT BinText(int bin) { return bin == 1 ? 4501 : bin == 17 ? 4502 : bin == 18 ? 4503 : 4500; }
UINT FinishingText(uint32_t f) {
  if (f == 1) return 5401;
  if (f == 0x10001 || f == 0x100001 || f == 0x1000001) return 5402;
  if (f == 0x10000 || f == 0x100000 || f == 0x1000000) return 5403;
  if (f == 0x20000 || f == 0x200000 || f == 0x2000000) return 5404;
  return 5400;
}

struct RowText {
  UINT label;
  std::u16string current, proposed;
};

RowText DescribeRow(const SheetContext* c, ConflictRow row) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const PrivateDevmode& p = *c->CurrentPrivate;
  // String 9300 shows on and 9301 shows off.
  auto on = [&](bool v) { return Text(c, v ? 9300 : 9301); };
  switch (row) {
    case kRowPaper: {
      const std::u16string def = PaperName(c, GetDefaultPaperId(&c->PrinterInfoCopy));
      return {9204, PaperPair(c, def, true), PaperPair(c, def, false)};
    }
    case kRowPaperA3: {
      const bool fit = p.FitToPageFlags & 0x1;
      // Under fit-to-page the proposal reads "document paper -> A3"; otherwise it is string 325.
      return {9204, PaperPair(c, u"", true), fit ? PaperName(c, dm.dmPaperSize) + u" -> A3" : Text(c, 325)};
    }
    case kRowSourceManual: return {9205, SourceName(c, dm.dmDefaultSource), SourceName(c, 4)};
    case kRowSourceAuto: return {9205, SourceName(c, dm.dmDefaultSource), SourceName(c, AutomaticSourceFor(c))};
    case kRowMedia: return {9206, MediaName(c, p.MediaTypeId), MediaName(c, 0)};
    case kRowCoverTray:
    case kRowCoverTrayMediaReset: return {9222, SourceName(c, p.CoverSourceId), SourceName(c, 4)};
    case kRowCoverMedia: return {9223, MediaName(c, p.UDCoverPrintThick), MediaName(c, 0)};
    case kRowDuplex:
      // Duplex is clamped to 1..3 to pick one of three strings from 4700. Example: duplex 2 shows
      // 4701, and the proposal is always 4700.
      return {9207, Text(c, 4700 + static_cast<UINT>(std::clamp<int>(dm.dmDuplex, 1, 3) - 1)), Text(c, 4700)};
    case kRowOutputBin: return {9208, Text(c, BinText(p.UDOutputBin)), Text(c, BinText(StandardBinFor(c)))};
    case kRowOutputBin18: return {9208, Text(c, BinText(p.UDOutputBin)), Text(c, 4503)};
    case kRowOutputBin0: return {9208, Text(c, BinText(p.UDOutputBin)), Text(c, 4500)};
    case kRowLayout: return {9209, Text(c, p.UDdwFinishingMode == 2 ? 4602 : 4601), Text(c, 4600)};
    case kRowLongEdgeToggle: return {9212, on(p.FeedFlags & 0x2), on(!(p.FeedFlags & 0x2))};
    case kRowFinishing: return {9213, Text(c, FinishingText(p.FinishingFlags)), Text(c, 5400)};
    case kRowColourDensityOff: return {9214, on(true), on(false)};
    case kRowVuzedIvoriOff: return {9215, on(true), on(false)};
    case kRowCoverPageOff: return {9221, on(true), on(false)};
    case kRowLongEdgeOn: return {9212, on(false), on(true)};
    default: return {0, u"", u""};
  }
}

UINT KindLabel(int kind) {
  static const UINT kLabels[] = {0,    9204, 9205, 9206, 9207, 9208, 9209, 9210, 9211,
                                 9212, 9213, 9209, 9214, 9215, 9222, 9223, 9221, 9212};
  // Indexed by pending change kind; a kind outside 0..17 gives no label.
  return kind >= 0 && kind < 18 ? kLabels[kind] : 0;
}

const ControlText kConflictTexts[] = {{1, 2210}, {2, 2211}, {-1, 0}};

// The rows a dialog showed, kept from WM_INITDIALOG to its OK by that
// dialog: another sheet's conflict dialog, open meanwhile, has its own.
struct ConflictDialogState {
  std::vector<ConflictRow> rows;
  bool shown = false;  // the rows were made and listed
};

// Column 0 inserts a new list item; any other column sets a subitem text on that item.
void InsertText(HWND list, int item, int column, const std::u16string& text) {
  LVITEMW it{};
  it.mask = LVIF_TEXT;
  it.iItem = item;
  it.iSubItem = column;
  it.pszText = const_cast<LPWSTR>(text.c_str());
  if (column == 0) SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  else SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

void InitConflictDialog(HWND dialog, SheetContext* c, ConflictDialogState* state) {
  SetWindowTextW(dialog, Text(c, 3801).c_str());
  if (c->DialogFont) SetDialogFont(dialog, c->DialogFont);
  LoadControlTexts(dialog, kConflictTexts, c->StringModule);
  const std::u16string format = Text(c, 9200), label = Text(c, KindLabel(c->PendingChangeKind));
  // The label goes in textually: the format comes from a replaceable module.
  std::u16string message = format;
  // Only the first "%s" is replaced; a format without one is shown as it is.
  if (const std::size_t at = message.find(u"%s"); at != std::u16string::npos) message.replace(at, 2, label);
  SetDlgItemTextW(dialog, kConflictMessageId, message.c_str());
  SendDlgItemMessageW(dialog, kConflictBitmapId, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), 294);
  HWND list = GetDlgItem(dialog, kConflictListId);
  static constexpr UINT kTitles[] = {9201, 9202, 9203};
  SetListColumns(list, c->StringModule, kTitles, [](int column, int width) {
    // Example: a width of 500 gives columns of 200, 150 and 146.
    const int widths[] = {width * 2 / 5, width * 3 / 10, width - width * 2 / 5 - width * 3 / 10 - 4};
    return widths[column];
  });
  ConflictRowInputs in;
  in.word1 = c->ConflictWord1;
  in.word2 = c->ConflictWord2;
  in.kind = c->PendingChangeKind;
  in.value = c->PendingChangeValue;
  in.modelClass = c->PrinterInfoCopy.wModelID;
  in.source = c->CurrentDevmode->Public.dmDefaultSource;
  in.coverTray = c->CurrentPrivate->CoverSourceId;
  // The rows come from the context's words and pending change, as they stood when the check opened
  // the dialog.
  state->rows = ConflictRowsFor(in);
  int item = 0;
  for (ConflictRow row : state->rows) {
    const RowText t = DescribeRow(c, row);
    InsertText(list, item, 0, Text(c, t.label));
    InsertText(list, item, 1, t.current);
    InsertText(list, item, 2, t.proposed);
    ++item;
  }
  // Set only after every row is listed, so OK applies only rows the user has seen.
  state->shown = true;
}

}  // namespace

static INT_PTR ConflictDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Keeps the context for WM_COMMAND, which reads it back from DWLP_USER.
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      auto* c = reinterpret_cast<SheetContext*>(lParam);
      ConflictDialogState* state = CreateDialogState<ConflictDialogState>(window);
      // Without its rows the dialog could only accept a change while
      // correcting nothing: it ends as Cancel does.
      if (!c || !state) {
        EndDialog(window, 2);
        return TRUE;
      }
      InitConflictDialog(window, c, state);
      return TRUE;
    }
    case WM_COMMAND: {
      auto* c = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(window, DWLP_USER));
      ConflictDialogState* state = DialogStateOf<ConflictDialogState>(window);
      if (LOWORD(wParam) == IDOK && c && state) {
        if (!state->shown) {
          EndDialog(window, 2);  // its rows could not all be made: nothing is corrected
          return TRUE;
        }
        ApplyConflictRows(c, state->rows);
        EndDialog(window, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, 2);
        return TRUE;
      }
      return FALSE;
    }
    // WM_NCDESTROY is the window's last message, so the state is freed only after any OK has used
    // it.
    case WM_NCDESTROY: FreeDialogState<ConflictDialogState>(window); return FALSE;
    default: return FALSE;
  }
}

INT_PTR ConflictDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return ConflictDlgProcBody(window, message, wParam, lParam); });
}
