// Where the printed page lies: the paper printed on and its printable area
// in device pixels, whether it is fed long edge first, whether the logical
// page is turned against the device page, the size of one logical page
// (N-up cell) and the shift of the printable area; and the GDIINFO and
// DEVINFO records that tell GDI what the device is.
//
// Every size that divides comes from the model's paper list, which the
// graphics DLL reads from a cache file any process may write: a paper whose
// area or size is not positive fails the enable instead of dividing by it.
#pragma once

#include "AllPaperRecord.h"
#include "Pdev.h"
#include "platform/WinDdi.h"

// The page geometry of a PDEV whose devmode, printerInfo, resolution and
// resolutionFlags are set. FALSE when the printed or the job paper is not in
// the model's list or its sizes are not usable.
BOOL ComputePageGeometry(PDEV* pdev);

// A custom-size entry from dmPaperWidth and dmPaperLength (0.1 mm): size in
// 1/300 inch, area = size less twice the margins, the turned block a copy
// of the area block, and the printable size out in 0.01 mm.
void ApplyCustomPaperSize(PDEV* pdev, AllPaperRecord* entry, PaperSizeRecord* sizeOut);

// Rotation bits and turned fields once the geometry is known.
void AdjustPaperOrientation(PDEV* pdev);

// One GDIINFO from the geometry; sets cellWidth and cellHeight.
void FillGdiInfo(PDEV* pdev, GDIINFO* gdi);
// The GDIINFO and a second one made the same way; sets nupScale. Returns
// the booklet offset (0 outside booklets).
int FillGdiInfoPair(PDEV* pdev, GDIINFO* gdi);
// GDIINFO for GDI (at most cjCaps bytes, never more than the record), the
// binding margin and the shrink of the page beside it, the booklet values,
// the logical page and the N-up sheet area. FALSE when a size it divides by
// is not positive.
BOOL FillDeviceCaps(PDEV* pdev, ULONG cjCaps, ULONG* pdevcaps);
// DEVINFO for GDI (at most cjDevInfo bytes) and the PDEV's RGB palette.
// FALSE when the palette cannot be made.
BOOL FillDevInfo(PDEV* pdev, ULONG cjDevInfo, DEVINFO* pdi);
