// The graphics DLL's two paper lookups for the page geometry: a paper's
// record from the model's paper list (custom sizes filled in from the
// model's limits) and the shift of its printable area.
#pragma once

#include <cstdint>

#include "AllPaperRecord.h"
#include "Pdev.h"
#include "PrinterInfo.h"
#include "platform/Win32.h"

// One row of the static paper offset table: the paper id the row of the
// common paper table is expected to hold, and the margin bases (1/300 inch)
// its printable area is measured from.
struct PaperOffsetRow {
  int32_t paperId;
  int32_t xBase;
  int32_t yBase;
};
inline constexpr int kPaperOffsetRows = 52;
extern const PaperOffsetRow kPaperOffsetTable[kPaperOffsetRows];

// The record of paper `paperId` (263 and 264 are looked up as 256) in the
// model's paper list, from the first matching row of the common paper
// table, and its printable size {id, width, length} in 0.01 mm. For the
// custom size the record's size is the largest custom size of the model's
// limits (1/300 inch), its printable pair that size less twice the margins,
// its landscape block a copy of the portrait block, and its id and kind
// 263 and 1 when 263 was asked for, else 264 and 7. Clears bit 0 of the
// model's InfoType. Returns 1; 0 with the outputs untouched when the model
// is not loaded or lists no such paper.
int GetModelPaperRecord(LPCWSTR modelName, const PrinterInfo* info, int paperId, AllPaperRecord* record,
                        PaperSizeRecord* printable);

// The shift of the printable area of paper `paperId` for the orientation
// (1 portrait, else landscape), in 1/300 inch: the margins of the paper's
// row less the bases of its row in the offset table, for the last paper of
// the model's list whose offset-table row carries that id. {0, 0} when none
// does or the model is not loaded; rows past the table never match.
POINT GetPaperOffsets(LPCWSTR modelName, int orientation, int paperId);
