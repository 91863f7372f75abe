// libFuzzer target: the private escapes' payloads as the graphics DLL gets
// them from applications and the interface DLL. The input is a run of escape
// calls on one job's PDEV, each with an input and an output buffer of
// exactly the length the call states: transform blocks (handed to the real
// colour module's code), tone curves and mono curves (screens built from
// them), the overlay DIB and its position, job texts, switches and the
// alternate drawing mode. Then the overlay, when one was taken, is merged
// into whole page planes and into a band at 600 dpi, 300 dpi and 600x1200,
// on a front and a turned back side. Any access outside a block is an
// AddressSanitizer report.
//
// Input: byte 0 sets up the job (colour or mono, resolution, alternate
// drawing allowed, first-page mode), bytes 1..2 the page width and height in
// units of 8 pixels; then records of [code index u8][input length u16]
// [output length u8][input bytes]. A record longer than the rest of the
// input takes what is left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ColourContract.h"
#include "ColourModuleContract.h"
#include "Escapes.h"
#include "Overlay.h"
#include "Pdev.h"
#include "PdevLifecycle.h"
#include "ScreenSelection.h"
#include "platform/Win32.h"

namespace {

constexpr ULONG kCodes[] = {
    QUERYESCSUPPORT, SETCOPYCOUNT, PASSTHROUGH, ESC_QUERYALTDRAWSUPPORT, ESC_SETALTDRAWMODE, ESC_GETMODELINFO,
    ESC_BEGINDPAROP, ESC_ENDDPAROP, ESC_SETOSVERSION, ESC_SETSECUREJOBNAME, ESC_SETEXTRAJOBDATA,
    ESC_SETJOBACCOUNTID, ESC_SETJOBACCOUNTUSERID, ESC_GETJOBID, ESC_SETJOBACCOUNTJOBNAME, ESC_SETJOBACCOUNTUSERID2,
    ESC_SETAUXDOCUMENTNAME, ESC_SETAUXUSERNAME, ESC_SETAUXCOMPUTERNAME, ESC_SETAUXRECEPTIONTIME, ESC_SETAUXPORTNAME,
    ESC_SETDEVICEPATTERNS, ESC_CLEARDEVICEPATTERNS, ESC_QUERYDEVICEPATTERNS, ESC_SETCOLORTRANSFORM0,
    ESC_SETCOLORTRANSFORM1, ESC_SETFIRSTPAGETRANSFORM0, ESC_SETFIRSTPAGETRANSFORM1, ESC_SETTONECURVES,
    ESC_SETFIRSTPAGETONECURVES, ESC_SETFIRSTPAGEMODE, ESC_SETCOLORTRANSFORM2, ESC_SETFIRSTPAGETRANSFORM2,
    ESC_SETOVERLAYBITMAP, ESC_SETOVERLAYPOSITION, ESC_SETKEYCOMMAND, ESC_SETJOBINFOCOMMAND, ESC_SETALTCOLORTRANSFORM0,
    ESC_SETALTCOLORTRANSFORM1, ESC_SETALTCOLORTRANSFORM2, ESC_SETALTFIRSTPAGETRANSFORM0,
    ESC_SETALTFIRSTPAGETRANSFORM1, ESC_SETALTFIRSTPAGETRANSFORM2, ESC_SETMONOTONECURVE,
    ESC_SETFIRSTPAGEMONOTONECURVE, ESC_SETPAPERSIZEUNIT, ESC_SETAPPLICATIONNAME, ESC_SETSPOOLDATATYPE,
};
constexpr std::size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];
constexpr uint32_t kMaxPageSide = 8 * 128;

PrinterInfo g_info;

// A job's PDEV as DrvEnablePDEV leaves it for escapes: page planes of the
// page's size, the real colour module's entry points bound in.
PDEV* NewPdev(uint8_t setup, uint32_t width, uint32_t height) {
  auto* pdev = static_cast<PDEV*>(GlobalAlloc(GPTR, sizeof(PDEV)));
  if (!pdev) std::abort();
  pdev->signature = pdev->signature2 = kPdevSignature;
  pdev->printerInfo = &g_info;
  DEVMODEW& dm = pdev->devmode.Public;
  dm.dmFields = DM_ORIENTATION | DM_DUPLEX | DM_PAPERSIZE;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmDuplex = (setup & 0x40) ? DMDUP_VERTICAL : DMDUP_SIMPLEX;
  dm.dmPaperSize = DMPAPER_A4;
  PrivateDevmode& p = pdev->devmode.Private;
  p.NupColumns = p.NupRows = p.PagesPerSheet = 1;
  p.ColorFlag = setup & 1;
  switch ((setup >> 1) & 3) {
    case 0: pdev->resolution = 600; dm.dmYResolution = 600; break;
    case 1: pdev->resolution = 300; dm.dmYResolution = 300; break;
    case 2: pdev->resolution = 600; dm.dmYResolution = 1200; pdev->resolutionFlags = kResolution600x1200; break;
    default: pdev->resolution = 600; dm.dmYResolution = 600; pdev->resolutionFlags = kResolutionDoubled300; break;
  }
  pdev->altDrawAllowed = (setup >> 3) & 1;
  pdev->firstPageMode = (setup >> 4) & 1;
  pdev->duplexSide = (setup & 0x20) ? kDuplexBack : kDuplexFront;
  pdev->jobId = 7;
  pdev->pageWidth = pdev->planeWidth = pdev->planeBitsPerLine = width;
  pdev->pageHeight = pdev->planeHeight = pdev->planeLines = height;
  pdev->planeBytesPerLine = (width + 31) / 32 * 4;
  ColorModuleBinding& b = pdev->colorModule;
  b.CopyColorTransformMToH = CopyColorTransformMToH;
  b.FreeColorTransform = FreeColorTransform;
  b.TranslateColors = TranslateColors;
  b.TranslateStretchRGBBitmapToBinary = TranslateStretchRGBBitmapToBinary;
  b.TranslateStretchRGBBitmapToGrayBinary = TranslateStretchRGBBitmapToGrayBinary;
  // The K plane the alternate drawing mode sets aside.
  const SIZE_T lines = SIZE_T{height} + 1;
  pdev->planes.plane[kPlaneK] = static_cast<BYTE*>(GlobalAlloc(GPTR, lines * 4 * pdev->planeBytesPerLine));
  return pdev;
}

void ReleasePdev(PDEV* pdev) {
  ColorModuleBinding& b = pdev->colorModule;
  for (ColorTransformHandle& handle : b.transforms)
    if (handle) handle = b.FreeColorTransform(handle);
  b = ColorModuleBinding{};
  for (BYTE*& plane : pdev->planes.plane) {
    if (plane) GlobalFree(plane);
    plane = nullptr;
  }
  if (pdev->overlayBitmap) GlobalFree(pdev->overlayBitmap);
  pdev->overlayBitmap = nullptr;
  FreePdev(pdev);
}

// The overlay into whole planes and into one band through the middle.
void MergeOverlay(PDEV* pdev) {
  if (!pdev->overlayBitmap) return;
  // Planes as the page end holds them: the line count the resolution needs.
  SIZE_T lines = SIZE_T{pdev->pageHeight} + 1;
  if (pdev->resolutionFlags & kResolutionDoubled300)
    lines *= 4;
  else if (pdev->resolutionFlags & kResolution600x1200)
    lines *= 2;
  const SIZE_T bytes = lines * pdev->planeBytesPerLine;
  BYTE* planes[4];
  for (BYTE*& plane : planes) plane = static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1));
  // The form framed as the page and laid over all of it, turned with a
  // back page.
  pdev->formFrameWidth = pdev->pageWidth;
  pdev->formFrameHeight = pdev->pageHeight;
  pdev->formArea = RECTL{0, 0, static_cast<LONG>(pdev->pageWidth), static_cast<LONG>(pdev->pageHeight)};
  pdev->formTurned = pdev->duplexSide == kDuplexBack ? 1 : 0;
  pdev->formCopyTaken = 0;
  OverlayPage(pdev, planes);
  const int32_t first = static_cast<int32_t>(pdev->pageHeight / 3);
  const int32_t end = static_cast<int32_t>(pdev->pageHeight * 2 / 3);
  OverlayBandLines(pdev, first, end, planes);
  ReleaseFormCopy(pdev);
  for (BYTE* plane : planes) std::free(plane);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const uint32_t width = 8 * (1 + data[1] % (kMaxPageSide / 8));
  const uint32_t height = 8 * (1 + data[2] % (kMaxPageSide / 8));
  PDEV* pdev = NewPdev(data[0], width, height);
  SURFOBJ surface{};
  surface.dhpdev = reinterpret_cast<DHPDEV>(pdev);

  std::size_t pos = 3;
  while (pos + 4 <= size) {
    const ULONG code = kCodes[data[pos] % kCodeCount];
    std::size_t length = static_cast<std::size_t>(data[pos + 1] | data[pos + 2] << 8);
    const ULONG outLength = data[pos + 3] % 80;
    pos += 4;
    length = std::min(length, size - pos);
    // Exactly the bytes stated, in blocks of their own.
    BYTE* in = length ? static_cast<BYTE*>(std::malloc(length)) : nullptr;
    if (in) std::memcpy(in, data + pos, length);
    BYTE* out = outLength ? static_cast<BYTE*>(std::malloc(outLength)) : nullptr;
    DrvEscape(&surface, code, static_cast<ULONG>(length), in, outLength, out);
    std::free(in);
    std::free(out);
    pos += length;
  }
  MergeOverlay(pdev);
  ReleasePdev(pdev);
  return 0;
}
