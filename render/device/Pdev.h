// The PDEV: the per-device record every hook of the graphics DLL receives
// (directly, or as the dhpdev of a surface). It is one zero-filled block of
// global memory and owns every buffer, module binding and transform block of
// a job; who frees what is written beside FreePdev (PdevLifecycle.h).
//
// Fields are in their documented order. Those of this build's own sit at
// the end: `bookletGutter`, which the page geometry sets and the booklet
// placement reads; the form's frame, area and copy (`formFrameWidth` to
// `formCopyTaken`), which the geometry and each page start set and the
// overlay merges read; `bandedPageDone`, which keeps a page that the band walk
// completed from being ended a second time; `surfaceEnabled`, so that the
// orientation the surface turns is turned back exactly once; `pageOpen`,
// so that an abort ends only a page the stream has begun;
// `curvesJobId` with `curvesJobApplied`, which tie the tone curves the
// screens were built from to the job that sent them; `failureError`,
// the cause a failed job keeps reporting; and `convertSources`.
#pragma once

#include <cstdint>

#include "BrushCache.h"
#include "ColourContract.h"
#include "DitherMatrix.h"
#include "DriverDevmode.h"
#include "HalftoneScreens.h"
#include "PrinterInfo.h"
#include "platform/Win32.h"
#include "platform/WinDdi.h"

// 'ZVDD', first letter in the most significant byte.
inline constexpr uint32_t kPdevSignature = 0x5A564444u;

// state bits.
inline constexpr uint32_t kStateDocumentStarted = 0x1;
inline constexpr uint32_t kStateOutputFailed = 0x2;
inline constexpr uint32_t kStateJobBegun = 0x4;
inline constexpr uint32_t kStateMadeByReset = 0x8;
inline constexpr uint32_t kStateBandSurface = 0x10;
inline constexpr uint32_t kStateJobHeaderDue = 0x20;
inline constexpr uint32_t kStateBeginDpaRop = 0x80;
inline constexpr uint32_t kStatePlanesHandedOver = 0x100;
inline constexpr uint32_t kStateSheetTurnedAtReset = 0x400;
inline constexpr uint32_t kStatePageSettingsAgain = 0x1000;

// resolutionFlags bits.
inline constexpr uint16_t kResolution600x1200 = 0x1;
inline constexpr uint16_t kResolutionTwoBit = 0x2;
inline constexpr uint16_t kResolutionDoubled300 = 0x10;

// nupFlags bits.
inline constexpr uint32_t kNupActive = 0x1;
inline constexpr uint32_t kNupColumnsDiffer = 0x2;
inline constexpr uint32_t kNupSheetLandscape = 0x4;

// duplexSide values.
inline constexpr uint32_t kDuplexFront = 0x10000;
inline constexpr uint32_t kDuplexBack = 0x20000;

// The resolution a form's (an overlay's) pixels and position are given
// at, whatever the job's: 300 dpi halves it, 600 x 1200 doubles its lines.
inline constexpr int kFormDpi = 600;

// graphicsBlack.
inline constexpr uint32_t kGraphicsBlackCmyk = 0x10000;
inline constexpr uint32_t kJobLogBytes = 2048;

// The job paper's geometry, from the model's paper list (1/300 inch unless
// noted).
struct PaperSizeRecord {
  int16_t id;
  int32_t width;   // printable width, 0.01 mm
  int32_t length;  // printable length, 0.01 mm
};

struct PaperGeometry {
  int16_t paperId;
  int16_t paperNameId;
  uint16_t kindFlags;  // kPaperKind* of the printed paper
  int16_t kindExtra;
  int16_t sizeWidth;
  int16_t sizeLength;
  int16_t areaWidth;
  int16_t areaLength;
  int16_t areaLeft;
  int16_t areaTop;
  int16_t areaExtra[5];
  int16_t turnedWidth;
  int16_t turnedLength;
  int16_t turnedLeft;
  int16_t turnedTop;
  int16_t turnedExtra[5];
  PaperSizeRecord paperSize;
};

// Paper kind bits.
inline constexpr uint16_t kPaperKindCustom = 0x1;
inline constexpr uint16_t kPaperKindTurned = 0x2;
inline constexpr uint16_t kPaperKindLongEdgeFeed = 0x20;
inline constexpr uint16_t kPaperKind6 = 0x40;
inline constexpr uint16_t kPaperKind7 = 0x80;

// The 4,096-byte output buffer (written from document start to its end).
inline constexpr uint32_t kSpoolBufferBytes = 4096;
struct SpoolBuffer {
  BYTE* base;
  BYTE* write;
  uint32_t used;
  uint32_t size;
};

// One block buffer per plane for block output.
struct PlaneBlockBuffer {
  BYTE* base;
  BYTE* cursor;
  uint32_t filled;
  uint32_t capacity;  // 0: (blockLines + 1) x planeBytesPerLine
};

// C, M, Y, K page planes and the set-aside K plane.
enum PlaneIndex { kPlaneC = 0, kPlaneM = 1, kPlaneY = 2, kPlaneK = 3, kPlaneSetAsideK = 4 };
struct PagePlanes {
  BYTE* plane[5];
};

// A text or data block received by escape: a zero-filled global block and
// its size.
struct JobText {
  BYTE* bytes;
  uint32_t size;
};

inline constexpr int kJobTextCount = 9;  // accountUserId .. auxPortName

struct PDEV {
  HDEV hdev;
  HSURF surface;
  HSURF deviceSurface;
  uint32_t signature;
  HANDLE printerHandle;
  DriverDevmode devmode;
  PrinterInfo* printerInfo;
  int16_t resolution;
  uint16_t resolutionFlags;
  HPALETTE palette;
  PaperGeometry paper;
  uint32_t signature2;
  SURFOBJ* bandSurfObj;
  uint32_t pagesSent;
  WCHAR* docName;
  JobText secureJobName;
  uint32_t landscapeSwap;
  BYTE* bandBits;
  uint32_t drawAreaWidth;
  uint32_t drawAreaHeight;
  uint32_t logicalWidth;
  uint32_t logicalHeight;
  uint32_t nupAreaWidth;
  uint32_t nupAreaHeight;
  uint32_t bandWidth;
  uint32_t bandHeight;
  uint32_t bandCount;
  uint32_t bandStep;
  int32_t bandX;
  int32_t bandY;
  uint32_t bandLinesDone;
  int32_t cellX;
  int32_t cellY;
  uint32_t cellWidth;
  uint32_t cellHeight;
  SIZEL surfaceSize;
  uint32_t sheetPageIndex;
  uint32_t nupFlags;
  uint32_t sheetBindingEdge;
  int32_t sheetOrientation;
  SpoolBuffer spool;
  BYTE* whiteLines;
  uint32_t pageHeight;
  uint32_t pageWidth;
  uint32_t state;
  const mono::DitherTable* ditherTable;
  DitherMatrix ditherMatrix;
  WCHAR defaultFont[33];
  uint32_t defaultFontBytes;
  void* solidBrush;
  uint32_t jobId;
  int32_t solidBrushColor;
  uint32_t copies;
  int16_t nupScale;
  int32_t bindingOffsetX;
  int32_t bindingOffsetY;
  uint32_t bindingEdge;
  int16_t bindingMargin;
  uint32_t bindingShift;
  int32_t marginShiftX;
  int32_t marginShiftY;
  ColorModuleBinding colorModule;
  GammaResource toneCurves;
  uint32_t firstPageMode;
  TransformSlots transformSlots;
  VuzedIvoriBinding vuzedIvori;
  JobText extraJobData;
  uint32_t capBit25;
  int16_t paperSizeUnit;
  uint32_t planeBitsPerLine;
  uint32_t planeBytesPerLine;
  uint32_t blockLines;
  uint32_t blockLineCount;
  uint32_t planeLines;
  uint32_t duplexSide;
  uint32_t compress;
  PlaneBlockBuffer blocks[4];
  WCHAR colorModuleName[64];
  WCHAR compressModuleName[32];
  DWORD printerDataError;  // a module name's value that could not be read (not missing): its error
  PagePlanes planes;
  HalftoneScreenSet screensColor;
  HalftoneScreenSet screensColorTurned;
  HalftoneScreenSet screensMono;
  HalftoneScreenSet screensMonoTurned;
  CompressModuleBinding compressModule;
  uint32_t encodePlane;
  JbigEncoderHandle encoders[4];
  uint32_t planeWidth;
  uint32_t planeHeight;
  uint32_t cellTurnBits;
  uint32_t nupOrderFront;
  uint32_t nupOrderBack;
  int32_t bookletCreep;
  uint32_t blackAsK;
  BYTE* stretchBuffer;
  uint32_t stretchBufferBytes;
  uint32_t inkMask;
  const ScreenRepeatTable* colorScreenSet;
  const ScreenRepeatTable* monoScreenSet;
  uint32_t bandLinesOut;
  // accountUserId, accountId, accountJobName, accountUserId2,
  // auxDocumentName, auxUserName, auxComputerName, auxReceptionTime,
  // auxPortName.
  JobText jobTexts[kJobTextCount];
  uint32_t division;
  JobText jobInfoCommand;
  JobText applicationName;
  BYTE* overlayBitmap;
  int32_t overlayX;
  int32_t overlayY;
  uint32_t keyCommand;
  WCHAR vuzedIvoriModuleName[32];
  uint32_t pageBlank;
  uint32_t twoBitMode;
  uint32_t feedRotated;
  uint32_t paperKind6;
  BrushCache* brushCache;
  uint32_t bandLinesOut2;
  uint32_t printableLength;
  uint32_t printableWidth;
  uint32_t graphicsBlack;
  uint32_t paperKind7;
  uint32_t altDrawAllowed;
  int16_t altDrawMode;
  uint32_t spoolDataType;
  // This build's own.
  int32_t bookletGutter;
  // The form (overlay) is laid over the page as the page's own picture is:
  // its pixels are those of the job paper's printable area at 600 dpi in
  // device orientation (the frame, set by the page geometry), and that frame
  // is mapped onto `formArea`, the device pixels (before the doubling of
  // 600 x 1200 and of 300 dpi drawn doubled) that the page, or an N-up
  // sheet's cells, fill; set at each page start, turned with the page on the
  // back side of a two-sided sheet.
  uint32_t formFrameWidth;
  uint32_t formFrameHeight;
  RECTL formArea;
  uint32_t formTurned;
  // The page's form as its merges take it (a packed DIB, turned on a turned
  // back side), taken at the page's first merge and kept for its others;
  // null when the page has none. `formCopyTaken` is cleared at each page
  // start, and the next merge takes the form afresh.
  BYTE* formCopy;
  uint32_t formCopyTaken;
  uint32_t bandedPageDone;  // the band walk ended the current page
  uint32_t surfaceEnabled;  // DrvEnableSurface succeeded and its surface is not yet disabled
  uint32_t pageOpen;        // a page start is in the stream and its page end is not
  // The job (its jobId) whose own tone curves the screens were built from by
  // the tone-curve escapes, valid while curvesJobApplied is 1: a later
  // document on the same PDEV gets its curves applied, not ignored.
  uint32_t curvesJobId;
  uint32_t curvesJobApplied;
  // The first cause of the job's failure (the error of a failed WritePrinter,
  // of a transform the colour module could not make), reported again by
  // every hook that fails after it.
  DWORD failureError;
  // The source-conversion setting of the banding blits: the x86 build's
  // hooks copy a source bitmap with ConvertSourceBitmap before the engine
  // draws it. Off unless set.
  uint32_t convertSources;
  // The job's log: one line for each thing the driver passed over in this
  // document and why (an overlay file it could not use), each line once.
  // Cleared when a document starts; cut, never overrun, when full.
  char jobLog[kJobLogBytes];
  uint32_t jobLogLength;
};

// The job text slots by escape order.
enum JobTextIndex {
  kAccountUserId = 0,
  kAccountId = 1,
  kAccountJobName = 2,
  kAccountUserId2 = 3,
  kAuxDocumentName = 4,
  kAuxUserName = 5,
  kAuxComputerName = 6,
  kAuxReceptionTime = 7,
  kAuxPortName = 8,
};

// The signature check every worker makes first: the PDEV, or null when the
// pointer is null or either signature word is not ZVDD.
inline PDEV* CheckedPdev(void* p) {
  auto* pdev = static_cast<PDEV*>(p);
  if (!pdev || pdev->signature != kPdevSignature || pdev->signature2 != kPdevSignature) return nullptr;
  return pdev;
}
inline PDEV* CheckedPdev(DHPDEV dhpdev) { return CheckedPdev(static_cast<void*>(dhpdev)); }
inline PDEV* CheckedPdev(SURFOBJ* pso) { return pso ? CheckedPdev(pso->dhpdev) : nullptr; }

// Adds `line` (without its line feed) to the job's log unless the log holds
// it already.
void NoteInJobLog(PDEV* pdev, const char* line);

// The job cannot go on: no further output, and `error` (the first one kept)
// is what every failing hook reports from now on.
inline void FailJob(PDEV* pdev, DWORD error) {
  pdev->state |= kStateOutputFailed;
  if (!pdev->failureError) pdev->failureError = error ? error : ERROR_WRITE_FAULT;
}

// Sets the last error to the job's failure cause, when it has one.
inline void ReportJobFailure(const PDEV* pdev) {
  if (pdev && pdev->failureError) SetLastError(pdev->failureError);
}

// Settings the hooks test on every call.
inline bool IsBandingMode(const PDEV* pdev) {
  return (pdev->devmode.Private.BlackFinishFlags & kBlackFinishBanding) != 0;
}
inline bool IsColourJob(const PDEV* pdev) { return pdev->devmode.Private.ColorFlag == 1; }
inline bool UsesNup(const PDEV* pdev) { return (pdev->nupFlags & kNupActive) != 0; }
inline bool IsBooklet(const PDEV* pdev) { return pdev->devmode.Private.UDdwFinishingMode == 1; }
inline bool IsPoster(const PDEV* pdev) { return pdev->devmode.Private.UDdwFinishingMode == 2; }
// Both rotation bits set: the page is turned by 180 degrees.
inline bool IsPageTurned(const PDEV* pdev) {
  return (pdev->devmode.Private.PageTurnFlags & kPageTurn180) == kPageTurn180;
}
inline void FlipRotationBits(PDEV* pdev) { pdev->devmode.Private.PageTurnFlags ^= kPageTurn180; }
