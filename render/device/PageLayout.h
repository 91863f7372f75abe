// Placement of each logical page on the device page: N-up cells and their
// order, booklet pages, the binding margin and its edge, the 180-degree turn
// of pages and cells (the rotation bits 0x1 and 0x2 of PageTurnFlags), the
// front and back sides of duplex jobs, and the frames around N-up cells.
//
// Everything here is arithmetic over the PDEV and its DEVMODE; the page
// start of both rendering modes runs StartLogicalPage for every page.
#pragma once

#include <cstdint>

#include "Pdev.h"

// Sets bindingEdge (1-4, 0 for none) and returns the binding margin in
// pixels (0 unless BindingArea has 0x10; doubled for booklets).
int SelectBindingEdge(PDEV* pdev);
// bindingOffsetX/Y for page `pageNumber` (pagesSent + 1).
void SetBindingOffsets(PDEV* pdev, uint32_t pageNumber);
// cellTurnBits for a new sheet.
void SetCellTurnBits(PDEV* pdev);
// The rotation bits of the next logical page of the sheet.
void SetCellRotation(PDEV* pdev);
// The placement order code in use: the front or back code, computed once
// while nupOrderFront is 0.
uint32_t GetNupOrder(PDEV* pdev);
// cellX, cellY of the page at sheetPageIndex.
void PlaceLogicalPage(PDEV* pdev);
// Right-aligns a long-edge-fed fit-to-page page without N-up.
void AlignToBindingEdge(PDEV* pdev);
// Rotation bits of the page and its duplex side (front, then back).
void SetPageRotation(PDEV* pdev);
// Origin of N-up cell `index` - 1 (0: the sheet's last cell) in logical
// pixels.
void GetCellOrigin(const PDEV* pdev, int index, POINTL* out);

// The page start of both modes: the job-begun state on the job's first
// page; the rotation and side of a two-sided job's first page; on a new
// sheet the landscape-sheet bit (job's first page), the sheet orientation
// and the cell turn bits; then with N-up the binding edge, the binding
// offsets for page pagesSent + 1, the placement and the right-alignment;
// with N-up the page is counted on its sheet.
void StartLogicalPage(PDEV* pdev);
// The layout's part of a sheet's finish: the sheet is counted, the next one
// starts with its first page, on the other side of a two-sided job.
void FinishLogicalSheet(PDEV* pdev);

// ---- Cell frames -------------------------------------------------------------------
// A dash pattern along a frame line: run lengths in pixels, ink first, and
// where the pattern stands; it runs on from one run call to the next.
struct FramePattern {
  int32_t lengths[6];
  int count;     // 0: solid
  int index;     // current element
  int32_t left;  // pixels left in the current element
};

// The pattern of border style `style` at `resolution`, with every length
// times `scale` (2 along the doubled lines of 600 x 1200 and doubled
// 300 dpi).
FramePattern MakeFramePattern(int style, int resolution, int scale);

// One run along a line of a 1-bit (bitsPerPixel 1) or 2-bit plane, from
// pixel x for `length` pixels; pixels outside 0..width-1 are skipped.
void DrawFrameRunHorizontal(BYTE* line, int32_t widthPixels, int bitsPerPixel, int32_t x, int32_t length,
                            FramePattern* pattern);
// One run down column x, from line y for `count` lines, `bytesPerLine`
// apart, within `lines` lines.
void DrawFrameRunVertical(BYTE* plane, uint32_t bytesPerLine, uint32_t lines, int bitsPerPixel, int32_t x, int32_t y,
                          int32_t count, FramePattern* pattern);

// Frames around the cells of the sheet into the K plane (`bytesPerLine`
// bytes per line, `lines` lines): the one-bit drawer (lines two thick and y
// doubled at 600 x 1200; line pairs at y x 4 for two-bit banding planes),
// the two-bit drawer (both bits of each pixel) and the doubled-300 drawer
// (both axes doubled). Nothing outside the plane is written.
void DrawCellFrames(const PDEV* pdev, BYTE* kPlane, uint32_t bytesPerLine, uint32_t lines);
void DrawCellFrames2Bit(const PDEV* pdev, BYTE* kPlane, uint32_t bytesPerLine, uint32_t lines);
void DrawCellFramesDoubled300(const PDEV* pdev, BYTE* kPlane, uint32_t bytesPerLine, uint32_t lines);
