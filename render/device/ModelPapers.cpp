/*
 * Looks up papers in a model's paper list for the page geometry. Each list entry is a row index
 * into the common paper table. GetModelPaperRecord copies the first row whose id matches and fills
 * the custom size from the model's limits. GetPaperOffsets reads the same rows' margins against
 * the bases of the static offset table.
 */
#include "ModelPapers.h"

#include <cstring>

#include "DriverModule.h"
#include "ModelRecord.h"
#include "ModelTable.h"
#include "PrinterQueries.h"

namespace {

// 263 and 264 are both kinds of custom size, so both are looked up as the shared custom row 256.
int LookupId(int paperId) { return paperId == 263 || paperId == 264 ? 256 : paperId; }

const AllPaperRecord* ListRow(const PrinterInfo* info, int index) {
  int row = info->PaperList[index];
  // A list entry outside the common table yields null, and callers skip it.
  return row >= 0 && row < kAllPaperRows ? &GetAllPaperTable().Rows[row] : nullptr;
}

}  // namespace

// In the row order of the common paper table; row 31 (id 30) is measured
// from 128 across.
const PaperOffsetRow kPaperOffsetTable[kPaperOffsetRows] = {
    {9, 50, 50},   {11, 50, 50},  {70, 50, 50},  {13, 50, 50},  {263, 50, 50}, {1, 50, 50},   {5, 50, 50},
    {14, 50, 50},  {7, 50, 50},   {43, 50, 50},  {82, 50, 50},  {73, 50, 50},  {74, 50, 50},  {91, 50, 50},
    {264, 50, 50}, {27, 50, 50},  {28, 50, 50},  {20, 50, 50},  {37, 50, 50},  {256, 50, 50}, {19, 50, 50},
    {30, 50, 50},  {266, 50, 50}, {8, 50, 50},   {12, 50, 50},  {267, 50, 50}, {268, 50, 50}, {3, 50, 50},
    {269, 50, 50}, {270, 50, 50}, {271, 50, 50}, {30, 128, 50}, {256, 50, 50}, {272, 50, 50}, {273, 50, 50},
    {274, 50, 50}, {257, 50, 50}, {258, 50, 50}, {259, 50, 50}, {260, 50, 50}, {261, 50, 50}, {262, 50, 50},
    {69, 50, 50},  {577, 50, 50}, {578, 50, 50}, {579, 50, 50}, {580, 50, 50}, {581, 50, 50}, {582, 50, 50},
    {583, 50, 50}, {584, 50, 50}, {585, 50, 50},
};

int GetModelPaperRecord(LPCWSTR modelName, const PrinterInfo* info, int paperId, AllPaperRecord* record,
                        PaperSizeRecord* printable) {
  ModelRecord* model = FindModelRecord(modelName);
  if (!model || !info) return 0;
  {
    DriverLockGuard lock;
    // The write to the model record is done under the driver lock, and the lock is released before
    // the list walk.
    if (model->Info.InfoType & 1) model->Info.InfoType = static_cast<uint16_t>(model->Info.InfoType & ~1u);
  }
  const int wanted = LookupId(paperId);
  // Clamps the count to 0..kMaxModelPapers, so a negative or oversized PaperCount cannot index
  // past PaperList.
  const int count = info->PaperCount < 0 ? 0 : info->PaperCount > kMaxModelPapers ? kMaxModelPapers : info->PaperCount;
  for (int i = 0; i < count; ++i) {
    const AllPaperRecord* row = ListRow(info, i);
    // The first matching row wins and returns at once.
    if (!row || row->PaperId != wanted) continue;
    AllPaperRecord r = *row;
    if (wanted == 256) {
      const CustomSizeLimits limits = GetCustomSizeLimits(info);
      r.Width = limits.maxWidthDots;
      r.Length = limits.maxLengthDots;
      // The printable size is the full size less both margins. For example, width 3000 with margin
      // 50 gives 2900.
      r.PortraitValues[0] = static_cast<int16_t>(r.Width - 2 * r.PortraitValues[2]);
      r.PortraitValues[1] = static_cast<int16_t>(r.Length - 2 * r.PortraitValues[3]);
      std::memcpy(r.LandscapeValues, r.PortraitValues, sizeof r.LandscapeValues);
      r.LandscapeByteCount = r.PortraitByteCount;
      std::memcpy(r.LandscapeBytes, r.PortraitBytes, sizeof r.LandscapeBytes);
      const bool asked263 = paperId == 263;
      r.PaperId = static_cast<int16_t>(asked263 ? 263 : 264);
      r.Kind = static_cast<int16_t>(asked263 ? 1 : 7);
    }
    *record = r;
    printable->id = r.PaperId;
    // Converts 1/300 inch to 0.01 mm (254/30 ≈ 8.47). For example, 2400 dots gives 2400*254/30 =
    // 20320, that is 203.2 mm.
    printable->width = r.PortraitValues[0] * 254 / 30;
    printable->length = r.PortraitValues[1] * 254 / 30;
    return 1;
  }
  return 0;
}

POINT GetPaperOffsets(LPCWSTR modelName, int orientation, int paperId) {
  POINT offsets{0, 0};
  const ModelRecord* model = FindModelRecord(modelName);
  if (!model) return offsets;
  const PrinterInfo& info = model->Info;
  const int wanted = LookupId(paperId);
  const int count = info.PaperCount < 0 ? 0 : info.PaperCount > kMaxModelPapers ? kMaxModelPapers : info.PaperCount;
  // There is no break, so a later matching row overwrites an earlier one.
  for (int i = 0; i < count; ++i) {
    int row = info.PaperList[i];
    if (row < 0 || row >= kPaperOffsetRows || kPaperOffsetTable[row].paperId != wanted) continue;
    const AllPaperRecord& paper = GetAllPaperTable().Rows[row];
    const int16_t* values = orientation == DMORIENT_PORTRAIT ? paper.PortraitValues : paper.LandscapeValues;
    // With margin values[2] = 60 and base 50, x is 10.
    offsets.x = values[2] - kPaperOffsetTable[row].xBase;
    offsets.y = values[3] - kPaperOffsetTable[row].yBase;
  }
  return offsets;
}
