/*
 * Brings model data read from outside into range without ever writing a value that is already
 * right. Each check routes its writes through a Checker, whose Set compares before it assigns, so
 * a pass reports clean only when no stored value differed. Lists are compacted in place with their
 * tails zeroed, orders are reset into their lists, and texts are terminated. SanitizeModelRecord
 * clamps the record's own counts first, then checks both PrinterInfo/DefaultSettings pairs against
 * the clamped media count.
 */
#include "ModelRecordCheck.h"

#include <cstring>

#include "BuiltInTables.h"

namespace {

// One Checker per pass; `clean` turns false at the first value Set had to change.
class Checker {
 public:
  bool clean = true;

  template <typename T, typename V>
  void Set(T& field, V value) {
    // The cast also applies to the comparison, so a value that only differs before narrowing
    // counts as unchanged.
    if (field != static_cast<T>(value)) {
      field = static_cast<T>(value);
      clean = false;
    }
  }

  template <std::size_t N>
  void Terminate(char16_t (&text)[N]) {
    // Only the last character is forced to 0; a shorter string already terminated earlier is left
    // as it is.
    Set(text[N - 1], 0);
  }

  // Keeps the entries in [0, limit) in their order; the count is first
  // brought within the capacity.
  template <typename Count>
  void List(int32_t* list, Count& count, int capacity, int limit) {
    List(list, count, capacity, [limit](int32_t entry) { return entry >= 0 && entry < limit; });
  }

  // Keeps the entries `keep` accepts, in their order. With `order`, the
  // position of a list default: a kept default stays the one it names, one
  // dropped becomes the first entry.
  template <typename Count, typename Keep>
  void List(int32_t* list, Count& count, int capacity, Keep keep, int32_t* order = nullptr) {
    // Clamping the count first keeps the loop below from reading past `capacity` entries.
    if (count < 0) Set(count, 0);
    if (count > capacity) Set(count, capacity);
    int kept = 0;
    int32_t newOrder = -1;
    for (int i = 0; i < count; ++i) {
      if (!keep(list[i])) continue;
      // The old default is remembered by its new position. Example: list {5, 99, 7}, order 2,
      // limit 64: 99 is dropped, the list becomes {5, 7} with count 2, and the order becomes 1.
      if (order && *order == i) newOrder = kept;
      list[kept++] = list[i];
    }
    if (kept != count) {
      // Zeroes only the slots the kept entries vacated, up to the old count; entries beyond it are
      // untouched.
      std::memset(list + kept, 0, sizeof(int32_t) * static_cast<std::size_t>(count - kept));
      Set(count, kept);
      // A default that was itself dropped falls back to entry 0.
      if (order) Set(*order, newOrder >= 0 ? newOrder : 0);
    }
  }

  // An order is a position in its list; an empty list keeps position 0.
  void Order(int32_t& order, int count, bool minusOneAllowed = false) {
    if (minusOneAllowed && order == -1) return;
    // With count 0 the only accepted order is 0; with count 3, an order of 3 or -2 becomes 0.
    if (order < 0 || order >= (count > 0 ? count : 1)) Set(order, 0);
  }
};

}  // namespace

bool SanitizePrinterInfo(PrinterInfo* info, int mediaRows) {
  Checker c;
  c.Terminate(info->ModelName);
  c.Terminate(info->DotpenFontName);
  c.List(info->PaperList, info->PaperCount, kMaxModelPapers, kAllPaperRows);
  c.List(info->PaperList_inch, info->PaperCount_inch, kMaxModelPapers, kAllPaperRows);
  c.List(info->PaperList_mm, info->PaperCount_mm, kMaxModelPapers, kAllPaperRows);
  c.List(info->SourceList, info->SourceCount, kMaxModelSources, kSourceTableRows);
  c.List(info->PaperTypeList, info->PaperTypeCount, kMaxModelPaperTypes, kPaperTypeTableRows);
  c.List(info->MediaTypeList, info->MediaTypeCount, kMaxModelMediaTypes, mediaRows);
  c.Order(info->PaperOrder, info->PaperCount);
  c.Order(info->PaperOrder_inch, info->PaperCount_inch);
  c.Order(info->PaperOrder_mm, info->PaperCount_mm);
  // -1: the default source is the default paper type.
  c.Order(info->SourceOrder, info->SourceCount, true);
  c.Order(info->PaperTypeOrder, info->PaperTypeCount);
  c.Order(info->MediatypeOrder, info->MediaTypeCount);
  // -1 stays allowed; any other value outside the resolution-mode table becomes -1.
  for (int16_t& q : info->QualityType)
    if (q < -1 || q >= kResolutionModeRows) c.Set(q, -1);
  // Written directly rather than through Set, so the zeroing never makes the result unclean.
  std::memset(info->MeshDitherSlots, 0, sizeof info->MeshDitherSlots);
  std::memset(info->LineDitherSlots, 0, sizeof info->LineDitherSlots);
  return c.clean;
}

bool SanitizeDefaultSettings(DefaultSettings* defaults) {
  Checker c;
  c.Terminate(defaults->ModelName);
  c.Terminate(defaults->WatermarkName);
  c.Terminate(defaults->UDszFont);
  return c.clean;
}

bool SanitizeModelRecord(ModelRecord* record) {
  Checker c;
  // A set holds at least one size, or no custom size could ever be valid:
  // one that holds none is the set's built-in one.
  for (int set = 0; set < kCustomSizeSetCount; ++set) {
    CustomSizeLimits& limits = record->SizeLimits[set];
    if (!HoldsSizes(limits)) {
      limits = kBuiltInSizeLimits[set];
      c.clean = false;
    }
  }
  for (uint16_t& w : record->Versions.Reserved) c.Set(w, 0);
  // The media count is clamped before it is passed as `mediaRows` below, so media lists are
  // checked against a count within capacity.
  if (record->MediaTypeCount < 0) c.Set(record->MediaTypeCount, 0);
  if (record->MediaTypeCount > kMaxModelMediaTypes) c.Set(record->MediaTypeCount, kMaxModelMediaTypes);
  // Any stored count other than the maximum is a change, whatever rows are filled.
  c.Set(record->FontSubstitutionCount, kMaxFontSubstitutions);
  for (FontSubstitutionEntry& row : record->FontSubstitutions) {
    c.Terminate(row.TrueTypeFace);
    c.Terminate(row.PrinterFont);
  }
  // The record's own result is taken before the nested checks add theirs.
  bool clean = c.clean;
  clean &= SanitizePrinterInfo(&record->Info, record->MediaTypeCount);
  clean &= SanitizeDefaultSettings(&record->Defaults);
  clean &= SanitizePrinterInfo(&record->PresetInfo, record->MediaTypeCount);
  clean &= SanitizeDefaultSettings(&record->PresetDefaults);
  return clean;
}

bool KeepTablePapers(PrinterInfo* info, const AllPaperTable& papers) {
  // A negative or oversized row count is clamped so `inTable` never indexes past the table.
  const int rows = papers.RowCount < 0 ? 0 : papers.RowCount > kAllPaperRows ? kAllPaperRows : papers.RowCount;
  // A row whose paper id is 0 or less counts as no paper.
  auto inTable = [&](int32_t row) { return row >= 0 && row < rows && papers.Rows[row].PaperId > 0; };
  Checker c;
  c.List(info->PaperList, info->PaperCount, kMaxModelPapers, inTable, &info->PaperOrder);
  c.List(info->PaperList_inch, info->PaperCount_inch, kMaxModelPapers, inTable, &info->PaperOrder_inch);
  c.List(info->PaperList_mm, info->PaperCount_mm, kMaxModelPapers, inTable, &info->PaperOrder_mm);
  // Orders are rechecked after the lists, since one reset by List may still lie outside an emptied
  // list.
  c.Order(info->PaperOrder, info->PaperCount);
  c.Order(info->PaperOrder_inch, info->PaperCount_inch);
  c.Order(info->PaperOrder_mm, info->PaperCount_mm);
  return c.clean;
}

bool SanitizeAllPaperRows(AllPaperRecord* rows, int count) {
  Checker c;
  for (int i = 0; i < count; ++i) {
    AllPaperRecord& row = rows[i];
    c.Terminate(row.Name);
    for (int16_t* count : {&row.PortraitByteCount, &row.LandscapeByteCount}) {
      if (*count < 0) c.Set(*count, 0);
      // Both byte counts are kept within 0..kPaperCodeBytes so that they never exceed the code
      // buffer.
      if (*count > kPaperCodeBytes) c.Set(*count, kPaperCodeBytes);
    }
  }
  return c.clean;
}
