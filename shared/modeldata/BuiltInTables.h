// The built-in tables that a model's lists index into: the source list holds
// rows of the SourceTable, the paper-type list rows of the PaperTypeTable and
// the quality list rows of the ResolutionModeTable. Only ids, string ids and
// row counts live here; the display names are loaded from the language
// module by the printer-information queries.
#pragma once

#include <cstdint>

struct SourceTableRowId {
  int16_t id;            // DMBIN_AUTO 7, DMBIN_UPPER 1, DMBIN_MANUAL 4; 257..262 the driver's own
  int16_t nameStringId;
};
inline constexpr int kSourceTableRows = 32;  // rows 8..31 are empty (id 0)
inline constexpr SourceTableRowId kSourceTableIds[8] = {
    {7, 211}, {1, 200}, {259, 201}, {260, 204}, {261, 209}, {262, 210}, {258, 202}, {4, 203},
};
inline int16_t SourceTableId(int row) { return row >= 0 && row < 8 ? kSourceTableIds[row].id : 0; }

// Paper types 512..520 with name string ids 9800..9808.
inline constexpr int kPaperTypeTableRows = 9;
inline constexpr int16_t kFirstPaperTypeId = 512;
inline constexpr int16_t kFirstPaperTypeNameId = 9800;

struct ResolutionMode {
  int16_t dpi;
  // 0x1 600 x 1200 dpi, 0x2 two bits per pixel, 0x10 drawn at 300 dpi and
  // doubled; 0x20 and 0x40 are given their meaning by the graphics DLL.
  int16_t flags;
};
inline constexpr int kResolutionModeRows = 8;
inline constexpr ResolutionMode kResolutionModeTable[kResolutionModeRows] = {
    {300, 0x10}, {600, 0}, {600, 0x1}, {600, 0x2}, {600, 0x20}, {1200, 0}, {600, 0x40}, {1200, 0x2},
};
