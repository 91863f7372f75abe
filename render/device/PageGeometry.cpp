/*
 * Works out where the printed page lies and describes the device to GDI. ComputePageGeometry looks
 * up the printed and the job paper and sets the feed, orientation, printable area, device page and
 * form frame, ending in AdjustPaperOrientation for the rotation bits and turned fields.
 * FillDeviceCaps then sizes the logical page through FillGdiInfoPair, which runs FillGdiInfo
 * twice. When a binding margin applies, it shrinks the printable area and sizes the page again,
 * then stores the offsets and the N-up sheet area. FillDevInfo builds DEVINFO and replaces the
 * PDEV's palette.
 */
#include "PageGeometry.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ModelPapers.h"
#include "PageLayout.h"

namespace {

constexpr ULONG kRasterPrinter = 2;  // DT_RASPRINTER
// A printed paper id that, with fit to page, flips the rotation bits and later undoes feedRotated
// and swaps the printable sides.
constexpr int kPosterFitPaper = 69;

// Sizes are worked in 64 bits: every factor may come from a cache file.
using Wide = long long;

int Columns(const PDEV* pdev) { return pdev->devmode.Private.NupColumns; }
int Rows(const PDEV* pdev) { return pdev->devmode.Private.NupRows; }

bool IsFitToPage(const PDEV* pdev) { return (pdev->devmode.Private.FitToPageFlags & kFitToPage) != 0; }

// A custom entry of the paper list takes the job's custom size.
bool LookUpPaper(PDEV* pdev, int paperId, AllPaperRecord* entry, PaperSizeRecord* size) {
  // A custom entry's size comes from dmPaperWidth and dmPaperLength, so the devmode must hold the
  // wanted size before the lookup.
  if (!GetModelPaperRecord(pdev->devmode.Private.ModelName, pdev->printerInfo, paperId, entry, size)) return false;
  if (entry->Kind & kPaperKindCustom) ApplyCustomPaperSize(pdev, entry, size);
  return true;
}

// The area and size words of an entry that the geometry divides by.
bool UsableEntry(const AllPaperRecord& entry) {
  // All four words are later divisors (areaWidth, areaLength and their turned copies in
  // FillGdiInfo), so a zero or negative one fails the enable here.
  return entry.PortraitValues[0] > 0 && entry.PortraitValues[1] > 0 && entry.Width > 0 && entry.Length > 0;
}

// Copies ten bytes starting at the given word, so the source must hold five words from there on.
void CopyWords(int16_t (&out)[5], const int16_t* byteCountThenBytes) {
  std::memcpy(out, byteCountThenBytes, sizeof out);
}

// Handed to GDI unchanged as ciDevice in every GDIINFO that FillGdiInfo fills.
constexpr COLORINFO kColorInfo = {
    .Red = {6380, 3350, 0},
    .Green = {2345, 6075, 0},
    .Blue = {1410, 932, 0},
    .Cyan = {2000, 2450, 0},
    .Magenta = {5210, 2100, 0},
    .Yellow = {4750, 5100, 0},
    .AlignmentWhite = {3127, 3290, 0},
    .RedGamma = 12500,
    .GreenGamma = 12500,
    .BlueGamma = 12500,
    .MagentaInCyanDye = 585,
    .YellowInCyanDye = 120,
    .CyanInMagentaDye = 0,
    .YellowInMagentaDye = 0,
    .CyanInYellowDye = 0,
    .MagentaInYellowDye = 10000,
};

}  // namespace

void ApplyCustomPaperSize(PDEV* pdev, AllPaperRecord* entry, PaperSizeRecord* sizeOut) {
  const DEVMODEW& dm = pdev->devmode.Public;
  // For example, dmPaperWidth 2100 (0.1 mm) gives 2100 * 300 / 254 = 2480 in 1/300 inch. The
  // margins in PortraitValues[2] and [3] are kept from the list entry, and the landscape block
  // becomes a copy of the portrait one.
  entry->Width = static_cast<int16_t>(Wide{dm.dmPaperWidth} * 300 / 254);
  entry->Length = static_cast<int16_t>(Wide{dm.dmPaperLength} * 300 / 254);
  entry->PortraitValues[0] = static_cast<int16_t>(entry->Width - 2 * entry->PortraitValues[2]);
  entry->PortraitValues[1] = static_cast<int16_t>(entry->Length - 2 * entry->PortraitValues[3]);
  std::memcpy(entry->LandscapeValues, entry->PortraitValues, sizeof entry->LandscapeValues);
  entry->LandscapeByteCount = entry->PortraitByteCount;
  std::memcpy(entry->LandscapeBytes, entry->PortraitBytes, sizeof entry->LandscapeBytes);
  sizeOut->width = entry->PortraitValues[0] * 254 / 30;
  sizeOut->length = entry->PortraitValues[1] * 254 / 30;
}

BOOL ComputePageGeometry(PDEV* pdev) {
  DEVMODEW& dm = pdev->devmode.Public;
  PrivateDevmode& p = pdev->devmode.Private;
  // Columns and rows are divisors in FillGdiInfo and the N-up area, and a non-positive resolution
  // would give empty pixel sizes.
  if (Columns(pdev) < 1 || Rows(pdev) < 1 || pdev->resolution <= 0) return FALSE;

  // 1-3: the printed paper and the job's own paper.
  int printedId = dm.dmPaperSize;
  if (IsFitToPage(pdev)) {
    printedId = p.OutputPaperId;
    // For these output ids the output size is written into the devmode before either lookup, so a
    // custom job paper looked up below also takes that size.
    if (printedId == 263 || printedId == 264 || (printedId >= 577 && printedId <= 579)) {
      dm.dmPaperWidth = p.OutputPaperWidth;
      dm.dmPaperLength = p.OutputPaperLength;
    }
  }
  AllPaperRecord printed{};
  PaperSizeRecord printedSize{};
  if (!LookUpPaper(pdev, printedId, &printed, &printedSize) || !UsableEntry(printed)) return FALSE;
  AllPaperRecord job{};
  PaperSizeRecord jobSize{};
  if (!LookUpPaper(pdev, dm.dmPaperSize, &job, &jobSize) || !UsableEntry(job)) return FALSE;

  // 4-6: orientation, feed, kind bits.
  pdev->landscapeSwap = (dm.dmFields & DM_ORIENTATION) && dm.dmOrientation == DMORIENT_LANDSCAPE ? 1 : 0;
  // Overwritten only after both lookups; GetPaperOffsets below reads the printed id from here.
  dm.dmPaperSize = printed.PaperId;
  const uint16_t kind = static_cast<uint16_t>(printed.Kind);
  pdev->feedRotated = 0;
  if (kind & kPaperKindLongEdgeFeed) {
    pdev->feedRotated = 1;
    const int id = printed.PaperId;
    // For these three papers a long-edge kind is fed short edge first unless FeedFlags asks for
    // long edge, on manual feed or on the listed models.
    if (id == DMPAPER_LETTER || id == DMPAPER_A4 || id == DMPAPER_B5) {
      const int model = pdev->printerInfo->wModelID;
      if (!(p.FeedFlags & kFeedLongEdge) &&
          (dm.dmDefaultSource == DMBIN_MANUAL || model == 25 || (model == 24 && id == DMPAPER_A4)))
        pdev->feedRotated = 0;
    }
  }
  if (IsFitToPage(pdev) && printed.PaperId == kPosterFitPaper) FlipRotationBits(pdev);
  // This toggles the devmode field itself, so each call on a long-edge-fed booklet flips it again.
  if (pdev->feedRotated && IsBooklet(pdev)) p.LandscapeDirection = p.LandscapeDirection == 0 ? 1 : 0;
  pdev->paperKind6 = (kind & kPaperKind6) ? 1 : 0;
  pdev->paperKind7 = (kind & kPaperKind7) ? 1 : 0;

  // 7: N-up.
  if (!IsPoster(pdev)) {
    // Poster jobs keep whatever nupFlags held. For example, 2 x 2 sets only kNupActive, while 2 x
    // 1 also sets kNupColumnsDiffer and toggles landscapeSwap.
    pdev->nupFlags = 0;
    if (Columns(pdev) != 1 || Rows(pdev) != 1) pdev->nupFlags = kNupActive;
    if (Columns(pdev) != Rows(pdev)) pdev->nupFlags = kNupActive | kNupColumnsDiffer;
    if (pdev->nupFlags & kNupColumnsDiffer) pdev->landscapeSwap ^= 1;
  }

  // 8: the printable area's shift for the paper (1/300 inch to pixels).
  POINT shift = GetPaperOffsets(p.ModelName, dm.dmOrientation, dm.dmPaperSize);
  // Offsets in 1/300 inch scaled by dmYResolution for both axes: 60 at 600 gives 120 pixels.
  pdev->marginShiftX = static_cast<int32_t>(Wide{dm.dmYResolution} * shift.x / 300);
  pdev->marginShiftY = static_cast<int32_t>(Wide{dm.dmYResolution} * shift.y / 300);

  // 9: the job paper's entry, with the printed paper's kind.
  PaperGeometry& g = pdev->paper;
  g.paperId = job.PaperId;
  g.paperNameId = job.NameStringId;
  // The geometry is the job paper's, but its kind flags are the printed paper's.
  g.kindFlags = kind;
  g.kindExtra = static_cast<int16_t>(job.Value);
  g.sizeWidth = job.Width;
  g.sizeLength = job.Length;
  g.areaWidth = job.PortraitValues[0];
  g.areaLength = job.PortraitValues[1];
  g.areaLeft = job.PortraitValues[2];
  g.areaTop = job.PortraitValues[3];
  CopyWords(g.areaExtra, &job.PortraitByteCount);
  // The turned block starts as the area with its sides swapped; AdjustPaperOrientation may
  // overwrite it.
  g.turnedWidth = g.areaLength;
  g.turnedLength = g.areaWidth;
  g.turnedLeft = g.areaTop;
  g.turnedTop = g.areaLeft;
  CopyWords(g.turnedExtra, &job.LandscapeByteCount);
  g.paperSize = jobSize;

  // 10-11: printable area and device page in pixels.
  const uint32_t w = static_cast<uint32_t>(Wide{pdev->resolution} * printed.PortraitValues[0] / 300);
  const uint32_t l = static_cast<uint32_t>(Wide{pdev->resolution} * printed.PortraitValues[1] / 300);
  if (w == 0 || l == 0) return FALSE;
  pdev->printableWidth = w;
  pdev->printableLength = l;
  // A long-edge feed puts the paper's width along the device page's lines.
  pdev->pageHeight = pdev->feedRotated ? w : l;
  pdev->pageWidth = pdev->feedRotated ? l : w;
  // The form's frame: the job paper's own printable area at the form's
  // 600 dpi, lying on the device page as that page does.
  const uint32_t formWidth = static_cast<uint32_t>(Wide{kFormDpi} * job.PortraitValues[0] / 300);
  const uint32_t formLength = static_cast<uint32_t>(Wide{kFormDpi} * job.PortraitValues[1] / 300);
  pdev->formFrameWidth = pdev->feedRotated ? formLength : formWidth;
  pdev->formFrameHeight = pdev->feedRotated ? formWidth : formLength;
  // Runs after pageWidth and pageHeight were taken, so only the printable sides and later users of
  // feedRotated see the change.
  if (IsFitToPage(pdev) && printed.PaperId == kPosterFitPaper) {
    pdev->feedRotated = 0;
    std::swap(pdev->printableWidth, pdev->printableLength);
  }
  pdev->planeWidth = pdev->pageWidth;
  pdev->planeHeight = pdev->pageHeight;
  // Must come last: it reads feedRotated, landscapeSwap and nupFlags as set above.
  AdjustPaperOrientation(pdev);
  return TRUE;
}

void AdjustPaperOrientation(PDEV* pdev) {
  DEVMODEW& dm = pdev->devmode.Public;
  const PrivateDevmode& p = pdev->devmode.Private;
  PaperGeometry& g = pdev->paper;
  // A snapshot, so the copies below read the values from before any of them change.
  const PaperGeometry entry = g;

  // Every matching condition flips the bits once, so two matches cancel each other.
  if (p.UDPrintMode != 0) {
    if (g.kindFlags & kPaperKindTurned) FlipRotationBits(pdev);
    if (pdev->landscapeSwap) {
      if (p.LandscapeDirection == 0) FlipRotationBits(pdev);
    } else if (p.PortraitTurned != 0) {
      FlipRotationBits(pdev);
    }
    if (pdev->feedRotated && !pdev->landscapeSwap) FlipRotationBits(pdev);
  }
  if (pdev->landscapeSwap) {
    g.areaWidth = entry.turnedWidth;
    g.areaLength = entry.turnedLength;
    g.areaLeft = entry.turnedLeft;
    g.areaTop = entry.turnedTop;
    std::memcpy(g.areaExtra, entry.turnedExtra, sizeof g.areaExtra);
  }
  const uint32_t columnsDiffer = (pdev->nupFlags & kNupColumnsDiffer) ? 1 : 0;
  // For example, landscape 1 x 1 has landscapeSwap 1 and columnsDiffer 0, so the sides swap. The
  // devmode sizes swap too, so a second call swaps them back.
  if (pdev->landscapeSwap != columnsDiffer) {
    std::swap(g.sizeWidth, g.sizeLength);
    std::swap(dm.dmPaperWidth, dm.dmPaperLength);
    std::swap(g.paperSize.width, g.paperSize.length);
  }
  // An explicit non-landscape orientation makes the turned block the untouched area block again.
  if ((dm.dmFields & DM_ORIENTATION) && dm.dmOrientation != DMORIENT_LANDSCAPE) {
    g.turnedWidth = entry.areaWidth;
    g.turnedLength = entry.areaLength;
    g.turnedLeft = entry.areaLeft;
    g.turnedTop = entry.areaTop;
    std::memcpy(g.turnedExtra, entry.areaExtra, sizeof g.turnedExtra);
  }
}

void FillGdiInfo(PDEV* pdev, GDIINFO* gdi) {
  DEVMODEW& dm = pdev->devmode.Public;
  const PrivateDevmode& p = pdev->devmode.Private;
  const PaperGeometry& g = pdev->paper;
  const Wide res = pdev->resolution;
  const Wide columns = Columns(pdev), rows = Rows(pdev);

  gdi->ulVersion = 0x500;
  gdi->ulTechnology = kRasterPrinter;
  // Written back into the devmode. ulHorzSize is paperSize.width (0.01 mm) divided by the scale
  // percent: 21000 at 100 gives 210 mm, and at 200 gives 105.
  if (dm.dmScale < 25 || dm.dmScale > 400) dm.dmScale = 100;
  gdi->ulHorzSize = static_cast<ULONG>(g.paperSize.width / dm.dmScale);
  gdi->ulVertSize = static_cast<ULONG>(g.paperSize.length / dm.dmScale);

  // The logical page. N-up comes first: DetailFlags bit 0x1 is also the
  // driver-expansion switch, which a model may set for every job.
  Wide cw = 0, ch = 0;
  // The cell is an equal share of the printable area, with the sides swapped for a turned sheet.
  if (UsesNup(pdev)) {
    if (pdev->landscapeSwap) {
      cw = pdev->printableLength / rows;
      ch = pdev->printableWidth / columns;
    } else {
      cw = pdev->printableWidth / columns;
      ch = pdev->printableLength / rows;
    }
    if (columns != rows || IsBooklet(pdev)) {
      // Keeps the turned area's aspect. For example, cw 2400 and ch 6600 against 2400 x 3300
      // compare 100 with 200, so ch becomes 3300 * 2400 / 2400 = 3300.
      if (cw * 100 / g.turnedWidth > ch * 100 / g.turnedLength)
        cw = Wide{g.turnedWidth} * ch / g.turnedLength;
      else
        ch = Wide{g.turnedLength} * cw / g.turnedWidth;
      const ULONG horz = gdi->ulHorzSize, vert = gdi->ulVertSize;
      // The physical size shrinks by the cell's ratio to the job area.
      if (IsBooklet(pdev) && (p.BookletFlags & 0x1)) {
        gdi->ulHorzSize = static_cast<ULONG>(Wide{horz} * cw * 300 / (Wide{g.areaWidth} * res));
        gdi->ulVertSize = static_cast<ULONG>(Wide{vert} * ch * 300 / (Wide{g.areaLength} * res));
      }
      // A cell fitted beyond the printable area falls back to the whole area and the unscaled
      // sizes.
      if (cw > pdev->printableWidth || ch > pdev->printableLength) {
        gdi->ulHorzSize = horz;
        gdi->ulVertSize = vert;
        cw = pdev->printableWidth;
        ch = pdev->printableLength;
      }
    }
  } else if (IsPoster(pdev)) {
    // The whole printed page, in paper orientation as every other logical
    // page: on the poster's own paper that is the Fit flag row (the job
    // paper's area at full resolution, the flag set for every poster), and
    // fitted to another paper the page fills that paper's area as before.
    // The device page's sides (pageWidth, pageHeight) are the paper's turned
    // a quarter when it is fed long edge first: a poster taken from them
    // there came out transposed, was moved to the plane's far end and ran
    // past the page.
    cw = pdev->landscapeSwap ? pdev->printableLength : pdev->printableWidth;
    ch = pdev->landscapeSwap ? pdev->printableWidth : pdev->printableLength;
  } else {
    const Wide w = pdev->landscapeSwap ? pdev->printableLength : pdev->printableWidth;
    const Wide h = pdev->landscapeSwap ? pdev->printableWidth : pdev->printableLength;
    // The job paper's area at full resolution (the driver-expansion switch)
    // only while it fits the printable area and no other paper is asked for:
    // the models' defaults set the switch for every job, and taken first it
    // cut off the page fitted to a smaller paper or reduced beside a binding
    // margin, and left one fitted to a larger paper at its own size.
    const Wide expandedWidth = res * g.turnedWidth / 300, expandedHeight = res * g.turnedLength / 300;
    if ((p.DetailFlags & kDetailDriverExpand) && !IsFitToPage(pdev) && expandedWidth <= w && expandedHeight <= h) {
      cw = expandedWidth;
      ch = expandedHeight;
    } else if (w * 100 / g.areaWidth < h * 100 / g.areaLength) {
      cw = w;
      ch = Wide{g.areaLength} * w / g.areaWidth;
    } else {
      ch = h;
      cw = Wide{g.areaWidth} * h / g.areaLength;
    }
    cw = std::min(cw, w);
    ch = std::min(ch, h);
  }
  pdev->cellWidth = static_cast<uint32_t>(cw);
  pdev->cellHeight = static_cast<uint32_t>(ch);

  gdi->ulHorzRes = static_cast<ULONG>(cw);
  gdi->ulVertRes = static_cast<ULONG>(ch);
  gdi->cBitsPixel = 24;
  gdi->cPlanes = 1;
  gdi->ulNumColors = 8;
  gdi->flRaster = 0;
  // Pixels across over paper width in 0.01 mm gives dpi. For example, cw 4800, scale 100 and width
  // 20320 give 121920000 / 20320 / 10 = 600.
  const ULONG logPixels = static_cast<ULONG>(cw * dm.dmScale * 254 / g.paperSize.width / 10);
  gdi->ulLogPixelsX = gdi->ulLogPixelsY = logPixels;
  gdi->flTextCaps = 0;
  gdi->ulDACRed = gdi->ulDACGreen = gdi->ulDACBlue = 0;
  gdi->ulAspectX = 500;
  gdi->ulAspectY = 500;
  gdi->ulAspectXY = 707;
  gdi->xStyleStep = 1;
  gdi->yStyleStep = 1;
  // At 600 dpi this is 24.
  gdi->denStyleStep = static_cast<LONG>(res / 25);
  // All four values scale by the vertical ratio ch / turnedLength.
  gdi->ptlPhysOffset.x = static_cast<LONG>(Wide{g.areaLeft} * ch / g.turnedLength);
  gdi->ptlPhysOffset.y = static_cast<LONG>(Wide{g.areaTop} * ch / g.turnedLength);
  gdi->szlPhysSize.cx = static_cast<LONG>(Wide{g.sizeWidth} * ch / g.turnedLength);
  gdi->szlPhysSize.cy = static_cast<LONG>(Wide{g.sizeLength} * ch / g.turnedLength);
  gdi->ciDevice = kColorInfo;
  gdi->ulDevicePelsDPI = 0;
}

int FillGdiInfoPair(PDEV* pdev, GDIINFO* gdi) {
  FillGdiInfo(pdev, gdi);
  GDIINFO second = *gdi;
  FillGdiInfo(pdev, &second);
  // A zero resolution would divide by zero, so the scale falls back to 1000.
  if (gdi->ulHorzRes == 0 || gdi->ulVertRes == 0) {
    pdev->nupScale = 1000;
  } else {
    // The ratio of the second record's resolution to the first's in thousandths, taking the
    // smaller axis and clamped into int16.
    Wide h = Wide{second.ulHorzRes} * 1000 / gdi->ulHorzRes;
    Wide v = Wide{second.ulVertRes} * 1000 / gdi->ulVertRes;
    pdev->nupScale = static_cast<int16_t>(std::clamp<Wide>(std::min(h, v), 0, INT16_MAX));
  }
  if (!IsBooklet(pdev)) return 0;
  const PrivateDevmode& p = pdev->devmode.Private;
  const bool twoUp = (p.BookletFlags & kBookletTwoUp) != 0;
  const int orientation = pdev->devmode.Public.dmOrientation;
  const bool vertical = (twoUp && orientation == DMORIENT_PORTRAIT) || (!twoUp && orientation == DMORIENT_LANDSCAPE);
  const Wide side = vertical ? gdi->ulVertRes : gdi->ulHorzRes;
  // What the two logical pages leave of the length, halved: 6600 less 2 * 3000 gives 300.
  return static_cast<int>((Wide{pdev->printableLength} - 2 * side) / 2);
}

BOOL FillDeviceCaps(PDEV* pdev, ULONG cjCaps, ULONG* pdevcaps) {
  const PrivateDevmode& p = pdev->devmode.Private;
  GDIINFO gdi{};
  // The caller's record is read first, so fields no step sets keep the caller's values.
  if (pdevcaps) std::memcpy(&gdi, pdevcaps, std::min<std::size_t>(cjCaps, sizeof gdi));

  int bookletOffset = FillGdiInfoPair(pdev, &gdi);
  // SelectBindingEdge also sets bindingEdge; its margin is 0 unless BindingArea has 0x10, and it
  // is doubled for booklets.
  pdev->bindingMargin = static_cast<int16_t>(SelectBindingEdge(pdev));

  const bool widthSide = (p.BindingArea & 0x1) != 0;
  const bool nup = UsesNup(pdev);
  const Wide widthBefore = pdev->printableWidth, lengthBefore = pdev->printableLength;
  // The room the printable area has on the binding side beyond the logical page.
  Wide available = widthSide ? widthBefore - (pdev->landscapeSwap ? gdi.ulVertRes : gdi.ulHorzRes)
                             : lengthBefore - (pdev->landscapeSwap ? gdi.ulHorzRes : gdi.ulVertRes);

  if (pdev->bindingMargin > 2 * bookletOffset) {
    Wide margin = pdev->bindingMargin;
    if (IsBooklet(pdev)) {
      // Creep is twice the booklet offset scaled by the share of the length the margin leaves; the
      // margin shrinks by it.
      pdev->bookletCreep = static_cast<int32_t>((lengthBefore - margin) * 2 * bookletOffset / lengthBefore);
      margin -= pdev->bookletCreep;
      pdev->bindingMargin = static_cast<int16_t>(margin);
    }
    const Wide m = std::min(available, margin);
    Wide width = widthBefore, length = lengthBefore;
    if (widthSide) {
      if (!nup && widthBefore - m <= 0) return FALSE;
      // Without N-up the side is rescaled. With W 4800, margin 240 and only 100 available, m is
      // 100 and (4560) * 4800 / 4700 = 4656; the other side keeps the aspect.
      width = nup ? widthBefore - margin : (widthBefore - margin) * widthBefore / (widthBefore - m);
      length = lengthBefore * width / widthBefore;
    } else {
      if (!nup && lengthBefore - m <= 0) return FALSE;
      length = nup ? lengthBefore - margin : (lengthBefore - margin) * lengthBefore / (lengthBefore - m);
      width = widthBefore * length / lengthBefore;
    }
    if (width <= 0 || length <= 0) return FALSE;
    pdev->printableWidth = static_cast<uint32_t>(width);
    pdev->printableLength = static_cast<uint32_t>(length);
    pdev->pageHeight = static_cast<uint32_t>(pdev->feedRotated ? width : length);
    pdev->pageWidth = static_cast<uint32_t>(pdev->feedRotated ? length : width);
    // The logical page and booklet offset are worked out again for the reduced area.
    bookletOffset = FillGdiInfoPair(pdev, &gdi);
  }

  if (IsBooklet(pdev)) pdev->bookletGutter = bookletOffset / 2;
  pdev->logicalWidth = gdi.ulHorzRes;
  pdev->logicalHeight = gdi.ulVertRes;

  Wide shift;
  if (widthSide) {
    // The shift centres the page across the axis the margin does not use; it is kept only for
    // booklets and for a set, non-zero binding margin.
    Wide x = nup ? Wide{pdev->printableLength} : (pdev->landscapeSwap ? gdi.ulHorzRes : gdi.ulVertRes);
    shift = (lengthBefore - x) / 2;
  } else {
    Wide x = nup ? Wide{pdev->printableWidth} : (pdev->landscapeSwap ? gdi.ulVertRes : gdi.ulHorzRes);
    shift = (widthBefore - x) / 2;
  }
  if (!IsBooklet(pdev) && !((p.BindingArea & 0x10) && pdev->bindingMargin != 0)) shift = 0;
  pdev->bindingShift = static_cast<uint32_t>(shift);

  const uint32_t columns = static_cast<uint32_t>(Columns(pdev)), rows = static_cast<uint32_t>(Rows(pdev));
  // Cells times grid, swapped for a turned sheet; PageLayout's grid divides these back into cell
  // pitches.
  if (pdev->landscapeSwap) {
    pdev->nupAreaWidth = pdev->cellHeight * columns;
    pdev->nupAreaHeight = pdev->cellWidth * rows;
  } else {
    pdev->nupAreaWidth = pdev->cellWidth * columns;
    pdev->nupAreaHeight = pdev->cellHeight * rows;
  }

  gdi.ulPrimaryOrder = PRIMARY_ORDER_ABC;
  gdi.ulHTPatternSize = HT_PATSIZE_6x6_M;
  gdi.ulHTOutputFormat = HT_FORMAT_24BPP;
  gdi.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
  // Never more than cjCaps bytes or the record's size go back to GDI.
  if (pdevcaps) std::memcpy(pdevcaps, &gdi, std::min<std::size_t>(cjCaps, sizeof gdi));
  return TRUE;
}

BOOL FillDevInfo(PDEV* pdev, ULONG cjDevInfo, DEVINFO* pdi) {
  const PrivateDevmode& p = pdev->devmode.Private;
  DEVINFO info{};
  info.flGraphicsCaps = GCAPS_HALFTONE | GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER | GCAPS_DITHERONREALIZE;
  const bool layoutJob = IsBooklet(pdev) || IsPoster(pdev) || p.LayoutExtraFlag != 0 ||
                         (p.WatermarkFlags & kWatermarkPrint) || (p.DetailFlags & kDetailSpoolEmf);
  // GCAPS_DONTJOURNAL is set only for plain jobs that are not previewed with UDPreview 1.
  if (!layoutJob && p.UDPreview != 1) info.flGraphicsCaps |= GCAPS_DONTJOURNAL;
  if (pdev->defaultFont[0]) {
    info.lfDefaultFont.lfCharSet = DEFAULT_CHARSET;
    std::size_t n = 0;
    while (n < LF_FACESIZE - 1 && pdev->defaultFont[n]) ++n;
    std::memcpy(info.lfDefaultFont.lfFaceName, pdev->defaultFont, n * sizeof(WCHAR));
  }
  info.iDitherFormat = BMF_24BPP;
  info.cxDither = static_cast<USHORT>(pdev->ditherMatrix.width);
  info.cyDither = static_cast<USHORT>(pdev->ditherMatrix.height);
  // The old palette is deleted first, so when creation fails the PDEV holds a null palette and
  // FALSE is returned.
  if (pdev->palette) EngDeletePalette(pdev->palette);
  pdev->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  if (!pdev->palette) return FALSE;
  info.hpalDefault = pdev->palette;
  if (pdi) std::memcpy(pdi, &info, std::min<std::size_t>(cjDevInfo, sizeof info));
  return TRUE;
}
