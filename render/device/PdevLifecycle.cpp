/*
 * Creates, resets and frees the PDEV. DrvEnablePDEV checks the driver's name and path, loads the
 * model data, allocates a zero-filled PDEV and fills it through InitializePdev, then builds the
 * dither matrix and fills the device caps and dev info; a scope guard frees the PDEV on any
 * failure. DrvResetPDEV hands a started document from the old PDEV to the new one in two stages.
 * FinishOldOutput runs the steps that can fail, and CarryOverDocument then moves buffers, modules,
 * transforms and job texts so that each block has one owner. FreePdev releases what a PDEV still
 * holds and clears its signatures.
 */
#include "PdevLifecycle.h"

#include <cstring>
#include <utility>

#include "Boundary.h"
#include "DdiHooks.h"
#include "DefaultDevmode.h"
#include "DriverModule.h"
#include "ModelTable.h"
#include "NupSheet.h"
#include "Overlay.h"
#include "PageGeometry.h"
#include "PageLayout.h"
#include "PendingParts.h"
#include "PrinterData.h"
#include "PrinterQueries.h"
#include "ScreenSelection.h"

namespace {

// The driver name is also the model name a DEVMODE carries.
constexpr int kDriverNameChars = kModelNameChars - 1;

// Rounds v up to a multiple of `to`: RoundUp(1000, 256) is 1255 / 256 = 4, times 256, giving 1024.
// A value already on a multiple comes back unchanged.
uint32_t RoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

// Moves a block between two PDEVs: the new one owns it, the old one forgets.
template <typename T>
void MoveField(T& to, T& from) {
  // The source is reset to a value-initialised T, so a later FreePdev of the old PDEV finds null
  // pointers and does not free the moved block a second time.
  to = from;
  from = T{};
}

// The size is cleared along with the pointer, so a freed text looks like one that was never
// received.
void FreeJobText(JobText* text) {
  if (text->bytes) GlobalFree(text->bytes);
  *text = JobText{};
}

// Takes the pointer by reference so the caller's field is nulled with the block.
void FreeBlock(BYTE*& block) {
  if (block) GlobalFree(block);
  block = nullptr;
}

// The same paper in either orientation: the id, and for the custom sizes
// the same two sides (the geometry turns a landscape job's sides).
bool SamePaper(const DEVMODEW& a, const DEVMODEW& b) {
  if (a.dmPaperSize != b.dmPaperSize) return false;
  const int id = a.dmPaperSize;
  // Any id other than 256, 263, 264 or 276 and above is a fixed size, so equal ids suffice. For
  // the others a 2100 x 2970 paper matches 2970 x 2100 through the crossed comparison.
  if (id != 256 && id != 263 && id != 264 && id < 276) return true;
  return (a.dmPaperWidth == b.dmPaperWidth && a.dmPaperLength == b.dmPaperLength) ||
         (a.dmPaperWidth == b.dmPaperLength && a.dmPaperLength == b.dmPaperWidth);
}

// Paper (unless a booklet), source, duplex, medium and N-up grid agree: an
// open sheet can go on on the new PDEV.
bool SheetCanContinue(const PDEV* from, const PDEV* to) {
  const DEVMODEW& a = from->devmode.Public;
  const DEVMODEW& b = to->devmode.Public;
  const PrivateDevmode& p = from->devmode.Private;
  const PrivateDevmode& q = to->devmode.Private;
  // A booklet skips the paper comparison altogether; the other settings must still be equal.
  return (IsBooklet(from) || SamePaper(a, b)) && a.dmDefaultSource == b.dmDefaultSource && a.dmDuplex == b.dmDuplex &&
         p.MediaTypeId == q.MediaTypeId && p.NupColumns == q.NupColumns && p.NupRows == q.NupRows;
}

void MoveOpenSheet(PDEV* from, PDEV* to) {
  // The plane pointers are copied, not cleared in the old PDEV. Both PDEVs are therefore marked
  // with kStatePlanesHandedOver.
  to->planes = from->planes;
  from->state |= kStatePlanesHandedOver;
  to->state |= kStatePlanesHandedOver;
  to->sheetPageIndex = from->sheetPageIndex;
  to->nupAreaWidth = from->nupAreaWidth;
  to->nupAreaHeight = from->nupAreaHeight;
  to->cellX = from->cellX;
  to->cellY = from->cellY;
  to->bindingOffsetX = from->bindingOffsetX;
  to->bindingOffsetY = from->bindingOffsetY;
  to->planeWidth = from->planeWidth;
  to->planeHeight = from->planeHeight;
  to->inkMask = from->inkMask;
  to->blackAsK = from->blackAsK;
  to->formArea = from->formArea;
  to->formTurned = from->formTurned;
  // A sheet that continues under a different orientation is marked on the new PDEV so the turn can
  // be applied later.
  if (from->devmode.Public.dmOrientation != to->devmode.Public.dmOrientation) to->state |= kStateSheetTurnedAtReset;
}

// The colour module with every transform made from its blocks, and the
// blocks themselves: a handle never outlives the block it was made from, so
// they travel together.
void MoveColourJob(PDEV* from, PDEV* to) {
  // The module, its bindings, tone curves and first-page mode move only when the old PDEV has a
  // module loaded; otherwise the new PDEV keeps its own.
  if (from->colorModule.module) {
    MoveField(to->colorModule, from->colorModule);
    MoveField(to->vuzedIvori, from->vuzedIvori);
    to->toneCurves = from->toneCurves;
    to->firstPageMode = from->firstPageMode;
  }
  for (int slot = 0; slot < kTransformSlotCount; ++slot) {
    // A slot the old PDEV never filled leaves the new PDEV's own block in place. A filled one
    // replaces it, and the new block is freed first so it does not leak.
    if (!from->transformSlots.slots[slot].bytes) continue;
    if (to->transformSlots.slots[slot].bytes) GlobalFree(to->transformSlots.slots[slot].bytes);
    MoveField(to->transformSlots.slots[slot], from->transformSlots.slots[slot]);
  }
}

void MoveJobTexts(PDEV* from, PDEV* to) {
  auto move = [](JobText& dst, JobText& src) {
    // The destination's own text is freed before the source's block takes its place.
    FreeJobText(&dst);
    MoveField(dst, src);
  };
  for (int i = 0; i < kJobTextCount; ++i) move(to->jobTexts[i], from->jobTexts[i]);
  move(to->jobInfoCommand, from->jobInfoCommand);
  // The job header is written with the first page: the secure job name and
  // the copy count of a job reset before it must reach it.
  move(to->secureJobName, from->secureJobName);
  to->copies = from->copies;
}

// A copy of a job text in a new block of the new PDEV; empty when no memory.
void DuplicateJobText(JobText* to, const JobText& from) {
  // This is a copy, not a move: the old PDEV keeps its block. When memory runs out the destination
  // stays empty, since it was already freed.
  FreeJobText(to);
  if (!from.bytes || from.size == 0) return;
  to->bytes = static_cast<BYTE*>(GlobalAlloc(GPTR, from.size));
  if (!to->bytes) return;
  std::memcpy(to->bytes, from.bytes, from.size);
  to->size = from.size;
}

// The steps that can fail come first (sending a sheet that cannot go on,
// flushing the old buffer), so that a failed reset has moved nothing: GDI
// then disables the new PDEV and keeps the old one as it was.
bool FinishOldOutput(PDEV* from, PDEV* to, bool* sheetContinues) {
  *sheetContinues = false;
  // Only a part-filled sheet, with a nonzero sheetPageIndex and N-up flags set, needs a decision.
  // A sheet that can continue is left open; any other is sent now, and a failure stops the reset.
  if (from->sheetPageIndex && from->nupFlags) {
    *sheetContinues = SheetCanContinue(from, to);
    if (!*sheetContinues && !FinishPendingSheet(from)) return false;
  }
  // The old PDEV's spool buffer is flushed here because CarryOverDocument frees it without
  // writing.
  return FlushSpoolBuffer(from) != FALSE;
}

void CarryOverDocument(PDEV* from, PDEV* to, bool sheetContinues) {
  DEVMODEW& a = from->devmode.Public;
  DEVMODEW& b = to->devmode.Public;
  PrivateDevmode& p = from->devmode.Private;
  PrivateDevmode& q = to->devmode.Private;

  MoveField(to->docName, from->docName);
  // The banding and black-finish flags of the running document win over those of the new DEVMODE.
  q.BlackFinishFlags = p.BlackFinishFlags;
  if (sheetContinues) MoveOpenSheet(from, to);

  const bool orientationChanged = a.dmOrientation != b.dmOrientation;
  if (UsesNup(from)) {
    // When both PDEVs feed rotated and the orientation changed, the landscape direction and
    // portrait turn are inverted. For example, LandscapeDirection 1 becomes 0. Otherwise they are
    // copied as they are.
    if (from->feedRotated && to->feedRotated && orientationChanged) {
      q.LandscapeDirection = p.LandscapeDirection ? 0 : 1;
      q.PortraitTurned = p.PortraitTurned ? 0 : 1;
    } else {
      q.LandscapeDirection = p.LandscapeDirection;
      q.PortraitTurned = p.PortraitTurned;
    }
    q.NupOrder = p.NupOrder;
    to->sheetPageIndex = from->sheetPageIndex;
    to->sheetBindingEdge = from->sheetBindingEdge;
    to->sheetOrientation = from->sheetOrientation;
    to->cellTurnBits = from->cellTurnBits;
    to->nupOrderFront = from->nupOrderFront;
    to->nupOrderBack = from->nupOrderBack;
    // The binding edge is chosen again from the copied sheet settings of the new PDEV.
    SelectBindingEdge(to);
  }
  // When the new PDEV uses N-up, its sheet-landscape bit is taken from the old one. Otherwise
  // every N-up flag is cleared.
  to->nupFlags =
      (to->nupFlags & kNupActive) ? (to->nupFlags & ~kNupSheetLandscape) | (from->nupFlags & kNupSheetLandscape) : 0;

  const bool sameFeed = SamePaper(a, b) && a.dmDefaultSource == b.dmDefaultSource && a.dmDuplex == b.dmDuplex &&
                        p.MediaTypeId == q.MediaTypeId;
  if (sameFeed) {
    to->duplexSide = from->duplexSide;
    // The 180-degree bits and the feed rotation carry over only when the orientation did not
    // change. Otherwise the new DEVMODE's own bits stand.
    if (!orientationChanged) {
      q.PageTurnFlags = static_cast<uint16_t>((q.PageTurnFlags & ~kPageTurn180) | (p.PageTurnFlags & kPageTurn180));
      to->feedRotated = from->feedRotated;
    }
    // On the back side, when the orientation changed and the duplex binding matches the feed
    // direction, the new page is turned by a further 180 degrees.
    if (to->duplexSide == kDuplexBack && orientationChanged &&
        b.dmDuplex == (to->feedRotated ? DMDUP_HORIZONTAL : DMDUP_VERTICAL))
      FlipRotationBits(to);
  } else {
    // When the feed differs, both PDEVs must send page settings again, and the duplex side starts
    // afresh on each.
    from->state |= kStatePageSettingsAgain;
    to->state |= kStatePageSettingsAgain;
    from->duplexSide = to->duplexSide = 0;
    if (from->feedRotated != to->feedRotated && !SamePaper(a, b) && !IsBooklet(from) && UsesNup(to))
      to->nupOrderFront = 0;
  }

  // The old PDEV's spool, block buffers and white lines are freed rather than moved; their
  // contents were flushed by FinishOldOutput.
  FreeBlock(from->spool.base);
  from->spool = SpoolBuffer{};
  for (PlaneBlockBuffer& block : from->blocks) {
    FreeBlock(block.base);
    block = PlaneBlockBuffer{};
  }
  FreeBlock(from->whiteLines);

  // pagesSent and jobId carry over, so the job header's rule of no page having been sent still
  // sees the pages of the old PDEV.
  to->pagesSent = from->pagesSent;
  to->jobId = from->jobId;
  MoveColourJob(from, to);

  CarryScreensOver(from, to);

  MoveField(to->compressModule, from->compressModule);
  to->twoBitMode = from->twoBitMode;
  MoveJobTexts(from, to);
  to->division = from->division;
  MoveField(to->overlayBitmap, from->overlayBitmap);
  to->overlayX = from->overlayX;
  to->overlayY = from->overlayY;
  to->keyCommand = from->keyCommand;
  to->pageBlank = from->pageBlank;
  to->paperKind6 = from->paperKind6;
  to->paperKind7 = from->paperKind7;
  to->spoolDataType = from->spoolDataType;

  // The new PDEV is marked as made by a reset and inherits only the document-started and job-begun
  // bits.
  to->state |= kStateMadeByReset | (from->state & (kStateDocumentStarted | kStateJobBegun));

  // Both brush caches end up empty: the new PDEV's is emptied, or created when it has none, and
  // the old one's is emptied.
  if (to->brushCache)
    EmptyBrushCache(to->brushCache);
  else
    to->brushCache = CreateBrushCache();
  EmptyBrushCache(from->brushCache);
  to->paperSizeUnit = from->paperSizeUnit;
}

}  // namespace

LPBYTE ReadPrinterInfo2(HANDLE printer) {
  // Two-call query: the size call must fail with ERROR_INSUFFICIENT_BUFFER and report a nonzero
  // size. Any other outcome returns null.
  DWORD needed = 0;
  if (GetPrinterW(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
    return nullptr;
  // The caller frees this block with GlobalFree.
  auto* block = static_cast<LPBYTE>(GlobalAlloc(GPTR, needed));
  if (!block) return nullptr;
  if (!GetPrinterW(printer, 2, block, needed, &needed)) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

LPBYTE ReadDriverInfo2(HANDLE printer) {
  DWORD needed = 0;
  if (GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed == 0)
    return nullptr;
  // Unlike ReadPrinterInfo2, this block comes from LocalAlloc, so the caller must free it with
  // LocalFree.
  auto* block = static_cast<LPBYTE>(LocalAlloc(LPTR, needed));
  if (!block) return nullptr;
  if (!GetPrinterDriverW(printer, nullptr, 2, block, needed, &needed)) {
    LocalFree(block);
    return nullptr;
  }
  return block;
}

BOOL InitializePdev(PDEV* pdev, LPCWSTR driverName, const DEVMODEW* pdm) {
  DEVMODEW& dm = pdev->devmode.Public;
  PrivateDevmode& p = pdev->devmode.Private;

  // 1-2.
  pdev->solidBrushColor = -1;
  pdev->signature = pdev->signature2 = kPdevSignature;
  pdev->nupScale = 1000;
  pdev->printerInfo = GetPrinterInfo(driverName);
  pdev->state = 0;
  // The signatures are already set here, so a PDEV that fails from this point on still passes
  // CheckedPdev until it is freed.
  if (!pdev->printerInfo) return FALSE;

  // 3-4: defaults of the printer's model, then the caller's settings.
  LPBYTE printerBlock = ReadPrinterInfo2(pdev->printerHandle);
  if (!printerBlock) return FALSE;
  int built = 0;
  {
    // The printer block is freed when the scope ends, whether or not the defaults were built.
    ktrv::ScopeExit freeBlock([printerBlock] { GlobalFree(printerBlock); });
    const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(printerBlock);
    PrinterInfo* model = printer->pDriverName ? GetPrinterInfo(printer->pDriverName) : nullptr;
    built = model ? BuildDefaultDevmode(&pdev->devmode, model, driverName, printer->pDriverName) : 0;
  }
  if (!built) return FALSE;
  // The caller's DEVMODE is merged over the model defaults using the size the DEVMODE itself
  // declares.
  if (pdm) MergeDevmode(&pdev->devmode, pdm, DeclaredDevmodeBytes(pdm));

  // 5: the finisher bit of the shared record follows this printer's options.
  {
    // The finisher bit lives in a record shared through GetPrinterInfo, so it is changed under the
    // driver lock.
    DriverLockGuard lock;
    uint16_t& word = pdev->printerInfo->wFinisherType;
    word = static_cast<uint16_t>((p.DeviceOption & kDeviceOptionFinisher) ? word | kFinisherInstalled
                                                                          : word & ~kFinisherInstalled);
  }

  // 6-8: resolution, job type, colour.
  pdev->resolution = static_cast<int16_t>(GetResolutionDpi(pdev->printerInfo, dm.dmPrintQuality));
  pdev->resolutionFlags =
      static_cast<uint16_t>(GetResolutionModeFlags(pdev->printerInfo, dm.dmPrintQuality, p.BandingFlag, p.UDUiQuality));
  // A job of type 1 with a single copy becomes type 0.
  if (p.UDwJobType == 1 && dm.dmCopies == 1) p.UDwJobType = 0;
  // ColorFlag stays 1 only when colour was asked for and dmColor is DMCOLOR_COLOR; every other
  // case becomes 8.
  p.ColorFlag = p.ColorFlag == 1 && dm.dmColor == DMCOLOR_COLOR ? 1 : 8;

  // 9-10: poster and booklet layouts.
  if (p.UDdwFinishingMode == 2) {
    // A poster forces fit-to-page. The output paper is taken from the job paper only when
    // fit-to-page was not already set, so a chosen output paper is kept.
    if (!(p.FitToPageFlags & kFitToPage)) {
      p.FitToPageFlags |= kFitToPage;
      p.OutputPaperId = dm.dmPaperSize;
      p.OutputPaperWidth = dm.dmPaperWidth;
      p.OutputPaperLength = dm.dmPaperLength;
    }
    p.BindingArea = static_cast<uint16_t>(p.BindingArea & ~0x10u);
    p.DetailFlags |= kDetailDriverExpand;
    p.NupColumns = p.NupRows = 1;
  } else if (p.UDdwFinishingMode == 1) {
    // A booklet forces horizontal duplex and two rows. Two-up makes it 2 x 2 with four pages per
    // sheet; otherwise it is 1 x 2 with two pages.
    const bool twoUp = (p.BookletFlags & kBookletTwoUp) != 0;
    dm.dmDuplex = DMDUP_HORIZONTAL;
    p.NupRows = 2;
    p.PagesPerSheet = twoUp ? 4 : 2;
    p.NupColumns = twoUp ? 2 : 1;
    p.UDdwPageBorder = 0;
    if (p.BookletFlags & kBookletRightToLeft) {
      if (dm.dmOrientation == DMORIENT_PORTRAIT) {
        p.LandscapeDirection = 0;
        p.PortraitTurned = 0;
        p.NupOrder = twoUp ? 0x20001 : 0x20004;
      } else {
        p.NupOrder = 0x20004;
        p.LandscapeDirection = 1;
        p.PortraitTurned = 1;
      }
    } else {
      p.LandscapeDirection = 0;
      p.PortraitTurned = 0;
      p.NupOrder = 0x20001;
    }
    if (p.BindingArea & 0x10) p.BindingArea = 0x12;
  }

  // 11: no user paper table here: such papers print as the custom size.
  if ((p.FitToPageFlags & kFitToPage) && (p.OutputPaperId == 256 || p.OutputPaperId >= 276))
    p.OutputPaperId = (p.FitToPageFlags & 0x10) ? 264 : 263;
  if (dm.dmPaperSize == 256 || dm.dmPaperSize >= 276)
    dm.dmPaperSize = static_cast<short>(p.UDfUserDefPaper ? 264 : 263);

  // 12-13: geometry.
  dm.dmYResolution = pdev->resolution;
  if (!ComputePageGeometry(pdev)) return FALSE;
  pdev->pagesSent = 0;
  pdev->copies = static_cast<uint32_t>(dm.dmCopies);
  const bool doubled300 = pdev->resolution == 300 && (pdev->resolutionFlags & kResolutionDoubled300);
  if (doubled300) p.DetailFlags |= kDetailAdjustLine;

  // 14: plane geometry.
  const bool twoBit = (pdev->resolutionFlags & kResolutionTwoBit) != 0;
  // Example: planeWidth 4961 rounds to 4968 bits, or 9936 when doubled at 300 dpi. Bytes are 4968
  // / 8 = 621, doubled to 1242 for two-bit output that is not banded.
  pdev->planeBitsPerLine = RoundUp(pdev->planeWidth, 8) * (doubled300 ? 2 : 1);
  pdev->planeBytesPerLine = pdev->planeBitsPerLine / 8 * (twoBit && !IsBandingMode(pdev) ? 2 : 1);
  pdev->blockLines = 256;
  pdev->blockLineCount = 0;
  // Example with planeHeight 7016: normally 7168 lines, and 14336 at 600 x 1200. Two-bit at 600
  // dpi gives RoundUp(28064, 256) = 28160. The two-bit test comes first, so it wins over the 600 x
  // 1200 flag.
  if ((twoBit && IsBandingMode(pdev)) || (pdev->resolution == 600 && twoBit))
    pdev->planeLines = RoundUp(4 * pdev->planeHeight, 256);
  else if ((pdev->resolution == 600 && (pdev->resolutionFlags & kResolution600x1200)) || doubled300)
    pdev->planeLines = 2 * RoundUp(pdev->planeHeight, 256);
  else
    pdev->planeLines = RoundUp(pdev->planeHeight, 256);
  pdev->duplexSide = 0;

  // 15-17.
  pdev->pageBlank = 1;
  pdev->brushCache = CreateBrushCache();
  if (!pdev->brushCache) return FALSE;
  // Graphics black becomes CMYK only with the black-CMYK finish flag, and then only with colour
  // adjust mode 0 or finish bit 0x1.
  if ((p.BlackFinishFlags & kBlackFinishBlackCmyk) && (p.ColorAdjustMode == 0 || (p.BlackFinishFlags & 0x1)))
    pdev->graphicsBlack = kGraphicsBlackCmyk;
  pdev->altDrawAllowed = static_cast<uint32_t>(p.UDbDotpen);
  pdev->altDrawMode = 0;
  return TRUE;
}

void FreePdev(PDEV* pdev) {
  FreeDitherMatrix(&pdev->ditherMatrix);
  FreeBlock(pdev->stretchBuffer);
  pdev->stretchBufferBytes = 0;
  if (pdev->palette) EngDeletePalette(pdev->palette);
  pdev->palette = nullptr;
  FreeJobText(&pdev->secureJobName);
  for (JobText& text : pdev->jobTexts) FreeJobText(&text);
  FreeJobText(&pdev->jobInfoCommand);
  FreeJobText(&pdev->applicationName);
  FreeJobText(&pdev->extraJobData);
  FreeTransformBlocks(&pdev->transformSlots);
  FreeHalftoneScreenSet(&pdev->screensColor);
  FreeHalftoneScreenSet(&pdev->screensColorTurned);
  FreeHalftoneScreenSet(&pdev->screensMono);
  FreeHalftoneScreenSet(&pdev->screensMonoTurned);
  FreeBrushCache(pdev->brushCache);
  pdev->brushCache = nullptr;
  ReleaseFormCopy(pdev);
  // A freed block must never pass the signature check.
  pdev->signature = pdev->signature2 = 0;
  // The PDEV's own block is freed last, after every block it points to.
  GlobalFree(pdev);
}

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                     ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver) {
  // Any missing handle or name fails before anything is read or allocated.
  if (!hDriver || !pwszDeviceName || !hdev) return nullptr;

  // 2: the driver's file and name.
  WCHAR driverName[kDriverNameChars + 1] = {};
  {
    LPBYTE block = ReadDriverInfo2(hDriver);
    if (!block) return nullptr;
    const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(block);
    // A name or path that does not fit is refused rather than cut: a cut
    // name would be another model, a cut path another folder.
    const bool fits = driver->pName && driver->pDriverPath && lstrlenW(driver->pName) <= kDriverNameChars &&
                      SetDriverPath(driver->pDriverPath);
    // The length was checked above, so the copy never cuts the name.
    if (fits) lstrcpynW(driverName, driver->pName, kDriverNameChars + 1);
    LocalFree(block);
    if (!fits || !driverName[0]) return nullptr;
  }

  // 3: the model's data. An enable that fails after the reading could not
  // take a cache it needed reports why (a cache missing or damaged, no
  // memory), rather than whatever the later steps left.
  LoadModelData(driverName);
  // The load error is captured at once so later calls cannot overwrite the last error that a
  // failed enable reports.
  const DWORD modelDataError = ModelDataLoadError();
  auto fail = [modelDataError]() -> DHPDEV {
    if (modelDataError) SetLastError(modelDataError);
    return nullptr;
  };
  if (!FindModelRecord(driverName)) {
    SetLastError(modelDataError ? modelDataError : ERROR_INVALID_DATA);
    return nullptr;
  }

  // 4-7. Whatever fails or throws from here frees the PDEV with all it holds.
  auto* pdev = static_cast<PDEV*>(GlobalAlloc(GPTR, sizeof(PDEV)));
  if (!pdev) return nullptr;
  // Until Dismiss, every exit frees the PDEV and all it holds, including an exit by exception. The
  // signature words are set first.
  ktrv::ScopeExit release([pdev] {
    pdev->signature = pdev->signature2 = kPdevSignature;
    FreePdev(pdev);
  });
  pdev->printerHandle = hDriver;
  bool ok = InitializePdev(pdev, driverName, pdm);
  if (ok) {
    // The 32 table serves 600 x 1200 output; every other mode uses the 16 table.
    const bool fine = pdev->resolution == 600 && (pdev->resolutionFlags & kResolution600x1200);
    pdev->ditherTable = fine ? &mono::BuiltInTable32() : &mono::BuiltInTable16();
    ok = BuildDitherMatrix(pdev) != 0;
  }
  if (ok) ok = FillDeviceCaps(pdev, cjCaps, pdevcaps) != FALSE;
  if (ok) {
    ReadPrinterDataSettings(pdev);
    ok = FillDevInfo(pdev, cjDevInfo, pdi) != FALSE;
  }
  if (!ok) return fail();
  release.Dismiss();
  // No patterns are supplied: each requested pattern handle is set to null.
  if (phsurfPatterns)
    for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  return reinterpret_cast<DHPDEV>(pdev);
}

VOID DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  // The engine handle is stored only on a PDEV that passes the signature check.
  if (PDEV* pdev = CheckedPdev(dhpdev)) pdev->hdev = hdev;
}

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  PDEV* from = CheckedPdev(dhpdevOld);
  PDEV* to = CheckedPdev(dhpdevNew);
  // A reset onto the same PDEV, or one with an invalid PDEV, is refused.
  if (!from || !to || from == to) return FALSE;

  const bool documentStarted = (from->state & kStateDocumentStarted) != 0;
  bool sheetContinues = false;
  // A failure here returns before anything has moved, so the old PDEV is left whole.
  if (documentStarted && !FinishOldOutput(from, to, &sheetContinues)) return FALSE;

  // Alternate drawing settings follow the reset even when no document has started.
  to->altDrawMode = from->altDrawMode;
  to->altDrawAllowed = from->altDrawAllowed;
  if (documentStarted) CarryOverDocument(from, to, sheetContinues);

  PrivateDevmode& p = from->devmode.Private;
  PrivateDevmode& q = to->devmode.Private;
  // Pattern flags come from the old PDEV unless the new one asks to keep its own.
  if (!(q.DevicePatternFlags & kDevicePatternKeepOwn)) q.DevicePatternFlags = p.DevicePatternFlags;
  q.UDPreview = p.UDPreview;
  // The application name is duplicated, so both PDEVs hold their own block of it.
  DuplicateJobText(&to->applicationName, from->applicationName);
  return TRUE;
}

VOID DrvDisablePDEV(DHPDEV dhpdev) {
  // An invalid pointer is ignored; a valid one is freed with everything it owns.
  if (PDEV* pdev = CheckedPdev(dhpdev)) FreePdev(pdev);
}
