/*
 * Picks a printer picture and its clickable regions for a model and option code, and hands both to
 * the page's picture control. ChoosePaperSourcePicture maps the model to a group and the option
 * code to one that group knows. SetPaperSourcePicture then builds one WINDING region per index
 * 1..regionCount from that group and code. It sends the dialog module with the picture id, then
 * the region array, to the control. GetSourceRegionTable answers the same question for group 24
 * without building regions.
 */
#include "PaperSourcePictures.h"

#include <vector>

#include "ControlMessages.h"
#include "SheetContext.h"

PaperSourceChoice ChoosePaperSourcePicture(int modelId, int optionCode, bool variant) {
  const papersource::Group group = papersource::GroupOf(modelId);
  const int code = papersource::EffectiveCode(group, optionCode);
  return {papersource::PictureId(group, code, variant), papersource::RegionCount(code), group, code};
}

const papersource::GroupRegions* GetSourceRegionTable(int optionCode, int* pictureId, int* regionCount) {
  const int code = papersource::EffectiveCode(papersource::kGroup24, optionCode);
  // Both out-parameters may be null; the table, picture and count are always group 24's.
  if (pictureId) *pictureId = papersource::PictureId(papersource::kGroup24, code, false);
  if (regionCount) *regionCount = papersource::RegionCount(code);
  return &papersource::kGroupRegions[papersource::kGroup24];
}

void SetPaperSourcePicture(HWND page, int optionCode, const SheetContext* c) {
  if (!c) return;
  const bool variant = (c->PrinterInfoCopy.Capabilities & kPaperSourceVariant) != 0;
  const PaperSourceChoice choice = ChoosePaperSourcePicture(c->PrinterInfoCopy.wModelID, optionCode, variant);
  // A single-point region encloses nothing: it is an empty region, never
  // clicked or drawn, but still a place in the list.
  std::vector<HRGN> regions(static_cast<std::size_t>(choice.regionCount));
  for (int k = 1; k <= choice.regionCount; ++k) {
    const papersource::Polygon poly = papersource::RegionOf(choice.group, choice.code, k);
    std::vector<POINT> points;
    for (int i = 0; i < poly.count; ++i) points.push_back({poly.points[i].x, poly.points[i].y});
    // An empty polygon leaves a null slot, so region k stays at index k - 1.
    regions[static_cast<std::size_t>(k - 1)] =
        points.empty() ? nullptr : CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING);
  }
  HWND control = GetDlgItem(page, kIdPaperSourcePicture);
  // Without the control nothing takes the regions, so they are deleted here.
  if (!control) {
    for (HRGN r : regions)
      if (r) DeleteObject(r);
    return;
  }
  SendMessageW(control, RSM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), choice.pictureId);
  SendMessageW(control, RSM_SETREGIONS, regions.size(), reinterpret_cast<LPARAM>(regions.data()));
}
