// Document and page hooks of both rendering modes, and the job buffers they
// own.
//
// Two choices are this build's:
// - A banded page is put out by its band walk. A DrvSendPage after the walk
//   (which GDI may or may not make) finds the page done and puts out
//   nothing, so a page or an N-up sheet is never ended twice.
// - The job's halftone screens belong to the document: they are freed at
//   DrvEndDoc, so that the next document's tone curves (sent by escape
//   after DrvStartDoc) build them anew, and each page start builds the
//   built-in ones when no curves came. Building them in DrvStartDoc would
//   shut those curves out, because the tone-curve escape leaves existing
//   screens alone.
#include <algorithm>
#include <cstring>

#include "BandPipeline.h"
#include "Boundary.h"
#include "DdiHooks.h"
#include "ModuleBinding.h"
#include "NupSheet.h"
#include "Overlay.h"
#include "PageLayout.h"
#include "PageStream.h"
#include "PendingParts.h"
#include "PjlStream.h"
#include "SpoolBuffer.h"
#include "Surfaces.h"

namespace {

void FreeBlock(BYTE*& block) {
  if (block) GlobalFree(block);
  block = nullptr;
}

void FreeDocName(PDEV* pdev) {
  if (pdev->docName) GlobalFree(pdev->docName);
  pdev->docName = nullptr;
}

BOOL CopyDocName(PDEV* pdev, LPCWSTR name) {
  FreeDocName(pdev);
  if (!name) return TRUE;
  const std::size_t length = static_cast<std::size_t>(lstrlenW(name));
  pdev->docName = static_cast<WCHAR*>(GlobalAlloc(GPTR, (length + 1) * sizeof(WCHAR)));
  if (!pdev->docName) return FALSE;
  std::memcpy(pdev->docName, name, length * sizeof(WCHAR));
  return TRUE;
}

void FreeJobBuffers(PDEV* pdev) {
  FreeSpoolBuffer(pdev);
  for (PlaneBlockBuffer& block : pdev->blocks) {
    FreeBlock(block.base);
    block = PlaneBlockBuffer{};
  }
  FreeBlock(pdev->whiteLines);
}

BYTE* Allocate(uint64_t bytes) {
  if (bytes == 0 || bytes > 0x7FFFFFFF) return nullptr;
  return static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
}

// The spool buffer, the block buffers of the mode and (BandingMode) the
// white lines. FALSE, with all of them freed, when one cannot be made.
BOOL AllocateJobBuffers(PDEV* pdev) {
  FreeJobBuffers(pdev);
  if (!AllocateSpoolBuffer(pdev)) return FALSE;
  const bool banding = IsBandingMode(pdev);
  const bool twoBit = UsesTwoBits(pdev);
  const uint64_t lineBytes = uint64_t{pdev->blockLines + 1} * pdev->planeBytesPerLine;
  if (banding || pdev->compress == 0 || twoBit) {
    const uint64_t bytes = banding ? lineBytes : lineBytes * (twoBit ? 2 : 1);
    for (int plane = kPlaneC; plane <= kPlaneK; ++plane) {
      if (banding && plane != kPlaneK && !IsColourJob(pdev)) continue;
      PlaneBlockBuffer& block = pdev->blocks[plane];
      block.base = block.cursor = Allocate(bytes);
      if (!block.base) {
        FreeJobBuffers(pdev);
        return FALSE;
      }
      block.capacity = banding ? static_cast<uint32_t>(bytes) : 0;
    }
  }
  if (banding) {
    pdev->whiteLines = Allocate(WhiteLineBytes(pdev));
    if (!pdev->whiteLines) {
      FreeJobBuffers(pdev);
      return FALSE;
    }
  }
  return TRUE;
}

void FreeJobScreens(PDEV* pdev) {
  FreeHalftoneScreenSet(&pdev->screensColor);
  FreeHalftoneScreenSet(&pdev->screensColorTurned);
  FreeHalftoneScreenSet(&pdev->screensMono);
  FreeHalftoneScreenSet(&pdev->screensMonoTurned);
}

BOOL Flush(PDEV* pdev) {
  if (FlushSpoolBuffer(pdev)) return TRUE;
  pdev->state |= kStateOutputFailed;
  return FALSE;
}

uint32_t Cells(const PDEV* pdev) {
  return static_cast<uint32_t>(std::max<int>(pdev->devmode.Private.NupColumns, 1) *
                               std::max<int>(pdev->devmode.Private.NupRows, 1));
}

bool SheetFull(const PDEV* pdev) { return pdev->sheetPageIndex >= Cells(pdev); }

void SetDuplexSideIfDue(PDEV* pdev) {
  if (pdev->devmode.Public.dmDuplex != DMDUP_SIMPLEX && pdev->duplexSide == 0) SetPageRotation(pdev);
}

BOOL SendBandedPage(PDEV* pdev) {
  if (pdev->bandedPageDone) {
    pdev->bandedPageDone = 0;
    return TRUE;
  }
  SURFOBJ* band = pdev->bandSurfObj;
  if (UsesNup(pdev) && !SheetFull(pdev)) {
    POINTL origin{};
    GetCellOrigin(pdev, 0, &origin);
    return EraseBandRect(band, RECTL{origin.x, origin.y, static_cast<LONG>(origin.x + pdev->cellWidth),
                                     static_cast<LONG>(origin.y + pdev->cellHeight)});
  }
  SetDuplexSideIfDue(pdev);
  CheckAbortAndOutputBand(band);
  RECTL whole{0, 0, static_cast<LONG>(pdev->bandWidth), static_cast<LONG>(pdev->bandHeight)};
  const BOOL erased = UsesNup(pdev) ? EraseBandRect(band, whole) : EngEraseSurface(band, &whole, 0xFFFFFF);
  if (!erased) return FALSE;
  if (!Flush(pdev)) return FALSE;
  pdev->devmode.Public.dmYResolution = pdev->resolution;
  pdev->sheetPageIndex = 0;
  return erased;
}

BOOL SendPlanePage(PDEV* pdev, SURFOBJ* pso) {
  if (UsesNup(pdev) && !SheetFull(pdev)) return TRUE;
  if (UsesNup(pdev)) {
    pdev->cellX = pdev->bindingOffsetX;
    pdev->cellY = pdev->bindingOffsetY;
  }
  SetDuplexSideIfDue(pdev);
  const BOOL result = OutputPlanePage(pso);
  if (!Flush(pdev)) return FALSE;
  pdev->devmode.Public.dmYResolution = pdev->resolution;
  pdev->sheetPageIndex = 0;
  return result;
}

}  // namespace

void NoteInJobLog(PDEV* pdev, const char* line) {
  if (!pdev || !line) return;
  const std::size_t length = std::strlen(line);
  const std::size_t used = std::min<std::size_t>(pdev->jobLogLength, kJobLogBytes - 1);
  for (std::size_t at = 0; at < used;) {
    const char* end = static_cast<const char*>(std::memchr(pdev->jobLog + at, '\n', used - at));
    const std::size_t lineEnd = end ? static_cast<std::size_t>(end - pdev->jobLog) : used;
    if (lineEnd - at == length && std::memcmp(pdev->jobLog + at, line, length) == 0) return;
    at = lineEnd + 1;
  }
  // Room for the line, its line feed and the terminator; a line that does
  // not fit is cut.
  const std::size_t room = kJobLogBytes - used;
  if (room < 2) return;
  const std::size_t take = std::min(length, room - 2);
  std::memcpy(pdev->jobLog + used, line, take);
  pdev->jobLog[used + take] = '\n';
  pdev->jobLogLength = static_cast<uint32_t>(used + take + 1);
  pdev->jobLog[pdev->jobLogLength] = 0;
}

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev) return FALSE;
  if (pdev->jobId == 0) pdev->jobId = dwJobId;
  const bool madeByReset = (pdev->state & kStateMadeByReset) != 0;
  pdev->state |= kStateDocumentStarted | kStateJobHeaderDue;
  auto fail = [&]() {
    // The cause (a module that cannot be loaded, no memory) outlives the
    // clean-up.
    const DWORD error = GetLastError();
    ktrv::ScopeExit keepCause([error] { SetLastError(error); });
    FreeDocName(pdev);
    FreeJobBuffers(pdev);
    UnloadCompressionModule(pdev);
    UnbindColorModules(pdev);
    pdev->state &= ~kStateJobHeaderDue;
    if (!madeByReset) pdev->state &= ~kStateDocumentStarted;
    return FALSE;
  };
  if (!madeByReset) {
    pdev->pagesSent = 0;
    pdev->sheetPageIndex = 0;
    pdev->jobLogLength = 0;
    pdev->jobLog[0] = 0;
    if (!CopyDocName(pdev, pwszDocName)) return fail();
  }
  if (!AllocateJobBuffers(pdev)) return fail();
  // Both modules, whatever DrvComp says: the compression module is part of
  // the job stream's contract even when blocks go out raw.
  if (!BindJobModules(pdev)) return fail();
  // Beyond passing an unusable overlay file over at each merge: one that is
  // there but cannot be opened would leave every page without its form.
  if (!CheckOverlayFile(pdev)) return fail();
  return TRUE;
}

BOOL DrvStartPage(SURFOBJ* pso) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev) return FALSE;
  if (pdev->state & kStateOutputFailed) return FALSE;
  // A PDEV made by ResetDC in a document gets no DrvStartDoc when GDI does
  // not make one: its job buffers come with its first page.
  if ((pdev->state & kStateDocumentStarted) && !pdev->spool.base && !AllocateJobBuffers(pdev)) return FALSE;
  if (!EnsureJobScreens(pdev)) return FALSE;
  if (IsBandingMode(pdev)) {
    pdev->bandLinesOut = 0;
    return TRUE;
  }
  StartLogicalPage(pdev);
  pdev->bandLinesDone = 0;
  return TRUE;
}

BOOL DrvSendPage(SURFOBJ* pso) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev) return FALSE;
  return IsBandingMode(pdev) ? SendBandedPage(pdev) : SendPlanePage(pdev, pso);
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev) return FALSE;
  BOOL result = TRUE;
  // An aborted job's open sheet is dropped: its pages were never finished.
  if (!(fl & ED_ABORTDOC) && pdev->sheetPageIndex && pdev->nupFlags) result = FinishPendingSheet(pdev);
  DropPendingSheet(pdev);
  // A page left open by a failed output still holds its encoders: they are
  // closed (and the page ended, when the output still works) before the
  // compression module goes.
  bool encoding = pdev->pageOpen != 0;
  for (JbigEncoderHandle encoder : pdev->encoders) encoding = encoding || encoder != nullptr;
  if (encoding) WriteAbortPageEnd(pdev);
  if (result && (pdev->state & kStateJobBegun)) result = WritePjlJobTrailer(pdev) && Flush(pdev);

  // Whatever happened above, the document's buffers and bindings go: the
  // PDEV's end does not free them.
  FreeDocName(pdev);
  FreeJobBuffers(pdev);
  FreeBlock(pdev->overlayBitmap);
  ReleaseFormCopy(pdev);
  pdev->state &= ~(kStateDocumentStarted | kStateJobBegun | kStateMadeByReset | kStateJobHeaderDue);
  // The job id is the document's: the next document stores its own (which
  // the tone curves of each job are told apart by).
  pdev->jobId = 0;
  pdev->bandedPageDone = 0;
  UnloadCompressionModule(pdev);
  UnbindColorModules(pdev);
  FreeJobScreens(pdev);
  return result;
}
