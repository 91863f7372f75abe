// Printer-information queries. They read the model table without the lock:
// records never move (ModelTable.h). The few process-wide values they write
// (InfoType bit 0, the country paper list, the display names) are written
// under DriverLock and read from per-call copies; the finisher bit a merge
// writes is read under DriverLock.
#include "PrinterQueries.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "AllPaperRecord.h"
#include "BuiltInTables.h"
#include "DriverModule.h"
#include "ModelDataReaders.h"
#include "ModelTable.h"
#include "ResourceLoader.h"
#include "TextRoutines.h"
#include "TrayWord.h"
#include "UserPaperTable.h"

namespace {

// Paper ids that IsEnvelopePaper always counts as envelopes, whatever the model lists and whether
// or not info is null.
constexpr int kEnvelopePapers[] = {73, 74, 91, 259, 264, 271, 272, 273, 274};

// Display names, process-wide, written and read under DriverLock. A paper
// row's loaded name counts only while the row still has the string id it
// was loaded for, so a reloaded paper table never shows a stale name.
struct PaperDisplayName {
  // The AllPaperTable string id the name was loaded for; PaperRowName uses the name only while the
  // row still carries this id.
  int16_t nameStringId;
  bool loaded;
  char16_t name[kPaperNameChars];
};
// Indexed by AllPaperTable row, not by a model's paper-list index; written by LoadPaperNames and
// cleared by ResetDisplayNames.
PaperDisplayName g_paperNames[kAllPaperRows];
// InitialiseTables sets ids and string ids, LoadSourceNames fills names, and ResetDisplayNames
// rebuilds the rows with empty names.
NamedTableRow g_sourceTable[kSourceTableRows];
NamedTableRow g_paperTypeTable[kPaperTypeTableRows];
// Shown after metric custom sizes until LoadSourceNames loads the unit string; ResetDisplayNames
// puts "mm" back.
char16_t g_unitText[kUnitTextChars + 1] = u"mm";
bool g_tablesInitialised = false;

// Fills the ids and string ids of the built-in rows once (under DriverLock).
void InitialiseTables() {
  // The flag makes repeat calls free; ResetDisplayNames clears it to force a rebuild.
  if (g_tablesInitialised) return;
  for (int row = 0; row < kSourceTableRows; ++row) {
    g_sourceTable[row] = NamedTableRow{};
    // Rows past the built-in id list stay zeroed (id 0, string id 0); FindSourceIndex never
    // matches id 0 and LoadSourceNames skips string id 0.
    if (row < static_cast<int>(std::size(kSourceTableIds))) {
      g_sourceTable[row].id = kSourceTableIds[row].id;
      g_sourceTable[row].nameStringId = kSourceTableIds[row].nameStringId;
    }
  }
  for (int row = 0; row < kPaperTypeTableRows; ++row) {
    g_paperTypeTable[row] = NamedTableRow{};
    // Ids and string ids run consecutively, so a row is its id minus kFirstPaperTypeId, which
    // FindPaperTypeIndex and GetPaperTypeIdAt rely on.
    g_paperTypeTable[row].id = static_cast<int16_t>(kFirstPaperTypeId + row);
    g_paperTypeTable[row].nameStringId = static_cast<int16_t>(kFirstPaperTypeNameId + row);
  }
  g_tablesInitialised = true;
}

// Searches the table by name on every call; null for a model not loaded, which makes the media and
// tray queries answer 0 or -1.
const ModelRecord* RecordOf(const PrinterInfo* info) { return info ? FindModelRecord(info->ModelName) : nullptr; }

bool InList(int index, int count) { return index >= 0 && index < count; }

// A list's default order; one outside the list counts as the first entry,
// and an empty list has none (-1).
int ClampOrder(int order, int count) {
  // Example: order 5 with 3 entries gives 0, order 2 gives 2, and any order with 0 entries gives
  // -1.
  if (count <= 0) return -1;
  return InList(order, count) ? order : 0;
}

const AllPaperRecord* PaperRow(const PrinterInfo* info, int index) {
  if (!info || !InList(index, info->PaperCount)) return nullptr;
  int row = info->PaperList[index];
  // Checks both the list index and the table row it holds, so a damaged list yields null instead
  // of reading past the table.
  return row >= 0 && row < kAllPaperRows ? &GetAllPaperTable().Rows[row] : nullptr;
}

int DefaultPaperIndex(const PrinterInfo* info) { return ClampOrder(info->PaperOrder, info->PaperCount); }

const MediaTypeEntry* MediaRow(const ModelRecord* record, const PrinterInfo* info, int index) {
  if (!record || !InList(index, info->MediaTypeCount)) return nullptr;
  int row = info->MediaTypeList[index];
  // The row must lie within both the record's own media count and the array's capacity.
  return row >= 0 && row < record->MediaTypeCount && row < kMaxModelMediaTypes ? &record->MediaTypes[row] : nullptr;
}

int MediaIndexOrDefault(const PrinterInfo* info, int index) {
  return InList(index, info->MediaTypeCount) ? index : ClampOrder(info->MediatypeOrder, info->MediaTypeCount);
}

// Source-table row at a source-list index (no fallback).
int SourceRow(const PrinterInfo* info, int index) {
  if (!InList(index, info->SourceCount)) return -1;
  int row = info->SourceList[index];
  return row >= 0 && row < kSourceTableRows ? row : -1;
}

int PaperTypeRow(const PrinterInfo* info, int index) {
  if (!InList(index, info->PaperTypeCount)) return -1;
  int row = info->PaperTypeList[index];
  return row >= 0 && row < kPaperTypeTableRows ? row : -1;
}

int PaperTypeIndexOrDefault(const PrinterInfo* info, int index) {
  return InList(index, info->PaperTypeCount) ? index : ClampOrder(info->PaperTypeOrder, info->PaperTypeCount);
}

// The source-list index a query takes: the index itself, else SourceOrder;
// -1 when the answer is the default paper type instead.
int SourceIndexOrDefault(const PrinterInfo* info, int index) {
  // An in-list index wins. Otherwise SourceOrder -1 means the answer is the default paper type,
  // which callers handle themselves.
  if (InList(index, info->SourceCount)) return index;
  if (info->SourceOrder == -1) return -1;
  return ClampOrder(info->SourceOrder, info->SourceCount);
}

std::size_t Units(std::size_t bytes) { return bytes / sizeof(WCHAR); }

// Copies at most bytes / 2 - 1 characters; returns the length written.
int CopyCut(LPWSTR out, std::size_t bytes, std::u16string_view text) {
  // Bytes become WCHAR units, and an odd last byte is dropped.
  std::size_t units = Units(bytes);
  if (!out || units == 0) return 0;
  // Example: 10 bytes give 5 units, so at most 4 characters plus the terminator.
  return static_cast<int>(platform::CopyText(out, units, text.substr(0, std::min(text.size(), units - 1))));
}

std::u16string_view Terminated(const char16_t* text, std::size_t capacity) {
  // Stops at capacity, so a full buffer without a terminator still gives a bounded view.
  std::size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return std::u16string_view(text, n);
}

std::u16string PaperRowName(int row, const AllPaperRecord& paper) {
  // Taken because LoadPaperNames and ResetDisplayNames write g_paperNames under DriverLock.
  DriverLockGuard lock;
  const PaperDisplayName& loaded = g_paperNames[row];
  if (loaded.loaded && loaded.nameStringId == paper.NameStringId)
    return std::u16string(Terminated(loaded.name, kPaperNameChars));
  return std::u16string(Terminated(paper.Name, kPaperNameChars));
}

// Fills the two fields of a custom-size name. Only "%s" and "%d" are
// fields, and only the first two of them; every other character, '%'
// included, stands for itself.
std::u16string FillSizeFields(std::u16string_view format, const std::u16string& width, const std::u16string& length) {
  std::u16string out;
  int filled = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Example: "%s x %d" with "210.0" and "297.0" gives "210.0 x 297.0". A third "%s" or a lone
    // '%' is copied as it stands.
    if (filled < 2 && format[i] == u'%' && i + 1 < format.size() && (format[i + 1] == u's' || format[i + 1] == u'd')) {
      out += filled++ == 0 ? width : length;
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

std::u16string FixedPoint(long value, int decimals) {
  WCHAR text[24];
  // Clamped to 0..99999 before formatting, so negative or huge caller values still fit the
  // 24-character buffer.
  value = std::clamp(value, 0L, 99999L);
  FormatFixedPoint(text, static_cast<LONG>(value), decimals);
  return std::u16string(text);
}

// Rows outside the table give 0 dpi and 0 flags instead of reading past it.
int ResolutionOfRow(int row) { return row >= 0 && row < kResolutionModeRows ? kResolutionModeTable[row].dpi : 0; }
int FlagsOfRow(int row) { return row >= 0 && row < kResolutionModeRows ? kResolutionModeTable[row].flags : 0; }

bool IsQualityIndex(int q) { return q >= -4 && q <= -1; }
bool IsDpi(int q) { return q == 300 || q == 600 || q == 1200; }
// Maps quality -4..-1 to slots 0..3. Callers must pass a quality index, since any other value
// indexes outside the array.
int QualityRow(const PrinterInfo* info, int q) { return info->QualityType[q + 4]; }

// The ResolutionModeTable row of a dpi value: the plain row of that dpi.
int RowOfDpi(int dpi) {
  for (int row = 0; row < kResolutionModeRows; ++row)
    if (kResolutionModeTable[row].dpi == dpi && kResolutionModeTable[row].flags == 0) return row;
  // Falls back to row 0 only for 300 dpi when no plain row exists; any other dpi without a plain
  // row gives -1.
  return dpi == 300 ? 0 : -1;
}

// The row of the model's default quality: QualityType's entry for an index
// default, the dpi's own row for a dpi default; -1 when there is none.
int DefaultQualityRow(const PrinterInfo* info) {
  int d = GetDefaultPrintQuality(info);
  return IsQualityIndex(d) ? QualityRow(info, d) : RowOfDpi(d);
}

int DefaultDpi(const PrinterInfo* info) {
  int d = GetDefaultPrintQuality(info);
  if (IsDpi(d)) return d;
  // GetDefaultPrintQuality yields only a quality index or 300/600/1200, so d is an index here. A
  // default the model does not offer gives 600.
  int row = QualityRow(info, d);
  return row >= 0 ? ResolutionOfRow(row) : 600;
}

// 1/300-inch pair of a paper for the poster rule.
void PosterPair(const DriverDevmode* dm, const PrinterInfo* info, int paperId, long* a0, long* a1) {
  int id = paperId;
  // The custom ids 256, 263 and 264 and user papers take their size from the DEVMODE. Its tenths
  // of a millimetre become 1/300 inch, rounded. Example: 2100 gives (6300000 + 1270) / 2540 =
  // 2480.
  if (id == 256 || id == 263 || id == 264 || IsUserPaperId(id)) {
    *a0 = (static_cast<long>(dm->Public.dmPaperWidth) * 3000 + 1270) / 2540;
    *a1 = (static_cast<long>(dm->Public.dmPaperLength) * 3000 + 1270) / 2540;
    return;
  }
  POINT area{};
  // Other papers use the model's printable area in the DEVMODE orientation; an id not in the list
  // gives -1 or -2, which falls back to the default paper.
  GetPaperPrintableArea(info, FindPaperIndex(info, id), dm->Public.dmOrientation, &area);
  *a0 = area.x;
  *a1 = area.y;
}

}  // namespace

// ---- Lookups by id ----------------------------------------------------------------------

int FindPaperIndex(const PrinterInfo* info, int paperId) {
  // Returns the list index, -2 when the id is only in the user paper table, and -1 otherwise. Id 0
  // never matches.
  if (!info || paperId == 0) return -1;
  for (int i = 0; i < info->PaperCount; ++i)
    if (const AllPaperRecord* row = PaperRow(info, i); row && row->PaperId == paperId) return i;
  if (QueryUserPaperTable(info, kUpqIds, nullptr, 0, paperId) != -1) return -2;
  return -1;
}

int FindModelPaperIndex(const PrinterInfo* info, int paperId) {
  if (!info || paperId == 0) return -1;
  for (int i = 0; i < info->PaperCount; ++i)
    if (const AllPaperRecord* row = PaperRow(info, i); row && row->PaperId == paperId) return i;
  // Unlike FindPaperIndex, any unlisted id gives -2 without consulting the user papers; -1 comes
  // only from a null info or id 0.
  return -2;
}

int FindSourceIndex(const PrinterInfo* info, int sourceId) {
  if (!info) return -1;
  for (int i = 0; i < info->SourceCount; ++i) {
    int row = SourceRow(info, i);
    // Id 0 is refused, because zeroed rows past the built-in ids also carry it.
    if (row >= 0 && SourceTableId(row) == sourceId && sourceId != 0) return i;
  }
  return -1;
}

int FindPaperTypeIndex(const PrinterInfo* info, int paperTypeId) {
  if (!info) return -1;
  for (int i = 0; i < info->PaperTypeCount; ++i) {
    int row = PaperTypeRow(info, i);
    // The row and the id differ by kFirstPaperTypeId, as InitialiseTables sets them.
    if (row >= 0 && kFirstPaperTypeId + row == paperTypeId) return i;
  }
  return -1;
}

int FindMediaTypeIndex(const PrinterInfo* info, int mediaTypeId) {
  const ModelRecord* record = RecordOf(info);
  if (!record) return -1;
  for (int i = 0; i < info->MediaTypeCount; ++i)
    if (const MediaTypeEntry* m = MediaRow(record, info, i); m && m->Id == mediaTypeId) return i;
  return -1;
}

int FindResolutionIndex(const PrinterInfo* info, int dpi) {
  if (!info) return -1;
  for (int q = -4; q <= -1; ++q)
    if (GetResolutionDpi(info, q) == dpi) return q;
  return -1;
}

// ---- Values at an index -------------------------------------------------------------------

int GetPaperIdAt(const PrinterInfo* info, int index) {
  const AllPaperRecord* row = PaperRow(info, index);
  return row ? row->PaperId : 0;
}

int GetPaperKindFlags(const PrinterInfo* info, int index) {
  const AllPaperRecord* row = PaperRow(info, index);
  return row ? row->Kind : 0;
}

int GetPaperSize(const PrinterInfo* info, int index, POINT* size) {
  const AllPaperRecord* row = PaperRow(info, index);
  if (!row || !size) return 0;
  // Stored millimetre values win when either is nonzero; otherwise the 1/300-inch size is
  // converted.
  if (row->WidthMm != 0 || row->LengthMm != 0) {
    size->x = row->WidthMm;
    size->y = row->LengthMm;
  } else {
    // 127/150 is the ratio of 1/300 inch to tenths of a millimetre, and +75 rounds. Example: 2550
    // gives (323850 + 75) / 150 = 2159.
    size->x = (row->Width * 127 + 75) / 150;
    size->y = (row->Length * 127 + 75) / 150;
  }
  return 1;
}

void GetPaperPrintableArea(const PrinterInfo* info, int index, int orientation, POINT* area) {
  if (!area || !info) return;
  // An out-of-list index, -1 and -2 included, takes the default paper. With no paper at all the
  // area is zeroed.
  const AllPaperRecord* row = PaperRow(info, InList(index, info->PaperCount) ? index : DefaultPaperIndex(info));
  if (!row) {
    *area = POINT{};
    return;
  }
  // Any orientation other than DMORIENT_PORTRAIT takes the landscape pair.
  const int16_t* pair = orientation == DMORIENT_PORTRAIT ? row->PortraitValues : row->LandscapeValues;
  area->x = pair[0];
  area->y = pair[1];
}

uint32_t GetPaperSourceTypeWord(const PrinterInfo* info, int index) {
  const ModelRecord* record = RecordOf(info);
  if (!record) return 0;
  if (!InList(index, info->PaperCount)) index = DefaultPaperIndex(info);
  if (index < 0) return 0;
  // Tray words are indexed by AllPaperTable row, not by list index. Rows at or beyond
  // kModelPaperTrayWords give 0.
  int row = info->PaperList[index];
  return row >= 0 && row < kModelPaperTrayWords ? record->PaperTrayWords[row] : 0;
}

int GetSourceIdAt(const PrinterInfo* info, int index) {
  if (!info) return 0;
  // Indices above 255 address the paper-type list offset by 256, so one index range covers both
  // sources and paper types.
  if (index > 255) return GetPaperTypeIdAt(info, index);
  int at = SourceIndexOrDefault(info, index);
  // With SourceOrder -1 this asks GetDefaultSourceId, which then takes its paper-type branch, so
  // the two never recurse. Otherwise a negative index here means an empty source list.
  if (at < 0) return info->SourceOrder == -1 ? GetDefaultSourceId(info) : 0;
  int row = SourceRow(info, at);
  return row >= 0 ? SourceTableId(row) : 0;
}

int GetPaperTypeIdAt(const PrinterInfo* info, int indexPlus256) {
  if (!info) return 0;
  int row = PaperTypeRow(info, PaperTypeIndexOrDefault(info, indexPlus256 - 256));
  return row >= 0 ? kFirstPaperTypeId + row : 0;
}

int GetDefaultSourceId(const PrinterInfo* info) {
  if (!info) return 0;
  if (info->SourceOrder == -1)
    return GetPaperTypeIdAt(info, ClampOrder(info->PaperTypeOrder, info->PaperTypeCount) + 256);
  // With an empty source list ClampOrder gives -1, and GetSourceIdAt then returns 0, since
  // SourceOrder is not -1 here.
  return GetSourceIdAt(info, ClampOrder(info->SourceOrder, info->SourceCount));
}

int GetDefaultPaperId(const PrinterInfo* info) { return info ? GetPaperIdAt(info, DefaultPaperIndex(info)) : 0; }

int GetDefaultPaperIndex(const PrinterInfo* info) { return info ? DefaultPaperIndex(info) : -1; }

int GetSourceName(const PrinterInfo* info, int index, LPWSTR out, std::size_t bytes) {
  if (!info) return CopyCut(out, bytes, u"");
  if (index > 255) return GetPaperTypeName(info, index - 256, out, bytes);
  int at = SourceIndexOrDefault(info, index);
  // When SourceOrder is -1, the name is that of the default paper type, and
  // PaperTypeIndexOrDefault clamps PaperTypeOrder.
  if (at < 0) return GetPaperTypeName(info, info->PaperTypeOrder, out, bytes);
  int row = SourceRow(info, at);
  std::u16string name;
  if (row >= 0) {
    // Names are written under DriverLock by LoadSourceNames. InitialiseTables makes sure the rows
    // exist even before any name was loaded.
    DriverLockGuard lock;
    InitialiseTables();
    name = Terminated(g_sourceTable[row].name, std::size(g_sourceTable[row].name));
  }
  return CopyCut(out, bytes, name);
}

int GetPaperTypeName(const PrinterInfo* info, int index, LPWSTR out, std::size_t bytes) {
  if (!info) return CopyCut(out, bytes, u"");
  // Accepts a plain index as well as one offset by 256.
  if (index > 255) index -= 256;
  int row = PaperTypeRow(info, PaperTypeIndexOrDefault(info, index));
  std::u16string name;
  if (row >= 0) {
    DriverLockGuard lock;
    InitialiseTables();
    name = Terminated(g_paperTypeTable[row].name, std::size(g_paperTypeTable[row].name));
  }
  return CopyCut(out, bytes, name);
}

int GetMediaTypeIdAt(const PrinterInfo* info, int index) {
  const ModelRecord* record = RecordOf(info);
  const MediaTypeEntry* m = record ? MediaRow(record, info, MediaIndexOrDefault(info, index)) : nullptr;
  return m ? m->Id : 0;
}

uint32_t GetMediaTypeWord(const PrinterInfo* info, int index) {
  const ModelRecord* record = RecordOf(info);
  const MediaTypeEntry* m = record ? MediaRow(record, info, MediaIndexOrDefault(info, index)) : nullptr;
  return m ? m->TrayWord : 0;
}

int GetMediaTypeValue(const PrinterInfo* info, int index) {
  const ModelRecord* record = RecordOf(info);
  const MediaTypeEntry* m = record ? MediaRow(record, info, MediaIndexOrDefault(info, index)) : nullptr;
  // Gives the media row's string id, not its id; 0 when no row resolves.
  return m ? m->NameStringId : 0;
}

// ---- Names ------------------------------------------------------------------------------

int GetPaperDisplayName(const PrinterInfo* info, int index, LPWSTR out, std::size_t bytes, int width, int length,
                        int unit) {
  const AllPaperRecord* paper = PaperRow(info, index);
  if (!paper) {
    CopyCut(out, bytes, u"");
    return 0;
  }
  // Safe to index here because PaperRow already checked the index against PaperCount.
  std::u16string name = PaperRowName(info->PaperList[index], *paper);
  // A custom-size paper's name is a format whose two fields take width and length.
  if (paper->Kind & kPaperKindCustomSize) {
    std::u16string w, l, unitText;
    // Unit 0 shows the values with one decimal and the loaded unit text.
    if (unit == 0) {
      w = FixedPoint(width, 1);
      l = FixedPoint(length, 1);
      DriverLockGuard lock;
      unitText = Terminated(g_unitText, std::size(g_unitText));
    } else {
      // Any other unit converts to hundredths of an inch with two decimals. Example: 2159 gives
      // (2159000 + 1270) / 2540 = 850.
      w = FixedPoint((static_cast<long>(width) * 1000 + 1270) / 2540, 2);
      l = FixedPoint((static_cast<long>(length) * 1000 + 1270) / 2540, 2);
      unitText = u"inch";
    }
    name = FillSizeFields(name, w, l) + unitText;
  }
  CopyCut(out, bytes, name);
  // Returns the paper id so callers can tell which paper was named; 0 when no paper sits at the
  // index.
  return paper->PaperId;
}

int LoadPaperDisplayName(HMODULE module, const PrinterInfo* info, int index, LPWSTR out, std::size_t bytes) {
  const AllPaperRecord* paper = PaperRow(info, index);
  if (!paper) {
    CopyCut(out, bytes, u"");
    return 0;
  }
  WCHAR text[kPaperNameChars];
  // Reads the resource directly instead of the cached names. Going through uint16_t keeps a
  // negative int16_t string id from sign-extending.
  int n =
      LoadResourceString(module, static_cast<UINT>(static_cast<uint16_t>(paper->NameStringId)), text, kPaperNameChars);
  CopyCut(out, bytes, std::u16string_view(text, n > 0 ? static_cast<std::size_t>(n) : 0));
  return paper->PaperId;
}

void LoadPaperNames(HMODULE module) {
  const AllPaperTable& papers = GetAllPaperTable();
  int rows = std::clamp(papers.RowCount, 0, kAllPaperRows);
  // Texts are loaded outside the lock; the loader takes it on its own.
  PaperDisplayName loaded[kAllPaperRows] = {};
  for (int row = 0; row < rows; ++row) {
    int16_t id = papers.Rows[row].NameStringId;
    WCHAR text[kPaperNameChars];
    int n = LoadResourceString(module, static_cast<UINT>(static_cast<uint16_t>(id)), text, kPaperNameChars);
    // A row whose string cannot be loaded keeps whatever name it had, since only loaded rows are
    // copied in below.
    if (n <= 0) continue;
    loaded[row].loaded = true;
    loaded[row].nameStringId = id;
    platform::CopyText(loaded[row].name, kPaperNameChars, std::u16string_view(text, static_cast<std::size_t>(n)));
  }
  DriverLockGuard lock;
  for (int row = 0; row < rows; ++row)
    if (loaded[row].loaded) g_paperNames[row] = loaded[row];
}

void LoadSourceNames(HMODULE module) {
  {
    DriverLockGuard lock;
    InitialiseTables();
  }
  for (int row = 0; row < kSourceTableRows; ++row) {
    UINT id = static_cast<UINT>(static_cast<uint16_t>(g_sourceTable[row].nameStringId));
    // Skips the zeroed rows past the built-in ids.
    if (id == 0) continue;
    WCHAR text[kSourceNameChars + 1];
    // As in LoadPaperNames, the string is loaded before DriverLock is taken, and only the copy
    // into the shared row happens under it.
    int n = LoadResourceString(module, id, text, kSourceNameChars + 1);
    if (n <= 0) continue;
    DriverLockGuard lock;
    platform::CopyText(g_sourceTable[row].name, kSourceNameChars + 1,
                       std::u16string_view(text, static_cast<std::size_t>(n)));
  }
  WCHAR unit[kUnitTextChars + 1];
  int n = LoadResourceString(module, kUnitTextStringId, unit, kUnitTextChars + 1);
  if (n > 0) {
    DriverLockGuard lock;
    platform::CopyText(g_unitText, kUnitTextChars + 1, std::u16string_view(unit, static_cast<std::size_t>(n)));
  }
}

void LoadPaperTypeNames(HMODULE module) {
  {
    DriverLockGuard lock;
    InitialiseTables();
  }
  for (int row = 0; row < kPaperTypeTableRows; ++row) {
    // Every paper-type row has a consecutive nonzero string id from InitialiseTables, so no zero
    // check is made.
    UINT id = static_cast<UINT>(static_cast<uint16_t>(g_paperTypeTable[row].nameStringId));
    WCHAR text[kPaperTypeNameChars + 1];
    int n = LoadResourceString(module, id, text, kPaperTypeNameChars + 1);
    if (n <= 0) continue;
    DriverLockGuard lock;
    platform::CopyText(g_paperTypeTable[row].name, kPaperTypeNameChars + 1,
                       std::u16string_view(text, static_cast<std::size_t>(n)));
  }
}

void ResetDisplayNames() {
  DriverLockGuard lock;
  // Drops every loaded paper name, rebuilds the source and paper-type rows with empty names, and
  // restores "mm". Names come back only when the Load*Names functions run again.
  std::memset(g_paperNames, 0, sizeof g_paperNames);
  g_tablesInitialised = false;
  InitialiseTables();
  platform::CopyText(g_unitText, kUnitTextChars + 1, u"mm");
}

// ---- Model level --------------------------------------------------------------------------

PrinterInfo* GetPrinterInfo(LPCWSTR modelName) {
  if (!modelName) return nullptr;
  ModelRecord* record = FindModelRecord(modelName);
  if (!record) return nullptr;
  PrinterInfo* info = &record->Info;
  DriverLockGuard lock;
  // InfoType bit 0 is also read under DriverLock or from copies taken under it, so it is cleared
  // only while the lock is held.
  if (info->InfoType & 1) info->InfoType = static_cast<uint16_t>(info->InfoType & ~1u);
#if !KTRV_GRAPHICS_DLL
  if (!(info->Capabilities & kCapJapan)) {
    // The country list is copied into the shared record only when it
    // differs, so that lock-free readers never see a list being rewritten
    // while the user's country stays the same.
    PrinterInfo wanted = *info;
    InstallCountryPaperList(&wanted);
    // Only these four fields of the copy and the shared record are compared before the shared
    // record is rewritten.
    if (std::memcmp(wanted.PaperList, info->PaperList, sizeof info->PaperList) != 0 ||
        wanted.PaperCount != info->PaperCount || wanted.PaperOrder != info->PaperOrder ||
        wanted.PaperListWord != info->PaperListWord)
      InstallCountryPaperList(info);
  }
#endif
  return info;
}

CustomSizeLimits GetCustomSizeLimits(const PrinterInfo* info) {
  const ModelRecord* record = RecordOf(info);
  if (!record) return kBuiltInSizeLimits[kSizeSetFreePortrait];  // a model without a record
  // The finisher bit of a shared record follows the last merge of any
  // printer of the model, which writes it under the lock; it is read under
  // the lock too (per-call copies carry their own).
  bool finisher;
  {
    DriverLockGuard lock;
    finisher = (info->Capabilities & kCapA3Printer) && (info->wFinisherType & kFinisherInstalled);
  }
  // The finisher limits apply only when the model is an A3 printer and the installed bit is set.
  return record->SizeLimits[finisher ? kSizeSetFinisherPortrait : kSizeSetFreePortrait];
}

int ComputeAvailableMemory(const PrinterInfo* info, int memoryClass, int dpi) {
  static constexpr int kBase[] = {3316, 11408, 19600, 35984};
  // Classes outside 0..3 count as class 0. Any dpi other than 300 or 600, 1200 included, takes the
  // largest deduction. Example: class 2, 600 dpi, no resident font gives 19600 - 320 + 180 =
  // 19460.
  int memory = memoryClass >= 0 && memoryClass <= 3 ? kBase[memoryClass] : kBase[0];
  memory -= dpi == 300 ? 160 : dpi == 600 ? 320 : 480;
  if (!info || !(info->Capabilities & kCapResidentFont)) memory += 180;
  return memory;
}

int ResolvePaperId(const PrinterInfo* info, int paperId) {
  if (!info) return 0;
  int defaultPaper = GetDefaultPaperId(info);
  // Every user paper id is judged as the custom paper 256.
  int id = IsUserPaperId(paperId) ? 256 : paperId;
#if KTRV_GRAPHICS_DLL
  // An unlisted id (-2) is judged by the default paper's tray word, which
  // an index outside the list gives.
  int index = FindModelPaperIndex(info, id);
  // -1 arises here only for id 0. An unlisted id keeps index -2 and its own id.
  if (index == -1) {
    id = defaultPaper;
    index = DefaultPaperIndex(info);
  }
#else
  int index = FindPaperIndex(info, id);
  // Both an unknown id (-1) and a user-table paper (-2) fall back to the default paper.
  if (index < 0) {
    id = defaultPaper;
    index = DefaultPaperIndex(info);
  }
#endif
  // The paper's own id survives only when its tray word has kTrayDuplex; otherwise the default
  // paper id is returned.
  return (GetPaperSourceTypeWord(info, index) & kTrayDuplex) ? id : defaultPaper;
}

int IsEnvelopePaper(const PrinterInfo* info, int paperId, int customEnvelope) {
  if (std::find(std::begin(kEnvelopePapers), std::end(kEnvelopePapers), paperId) != std::end(kEnvelopePapers)) return 1;
  if (paperId == 256) return customEnvelope ? 1 : 0;
  if (IsUserPaperId(paperId) && info) {
    int16_t envelope = 0;
    // A user paper counts as an envelope when its table entry is found and the envelope field is
    // nonzero.
    if (QueryUserPaperTable(info, kUpqEnvelope, &envelope, sizeof envelope, paperId) != -1 && envelope != 0) return 1;
  }
  return 0;
}

LPBYTE GetPrinterLevel(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  // Same two-call pattern as GetPrinterDriverLevel: a size query first, then a fixed global block
  // that the caller frees with GlobalFree.
  if (GetPrinterW(printer, level, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
    return nullptr;
  auto* block = static_cast<LPBYTE>(GlobalAlloc(GMEM_FIXED, needed));
  if (!block) return nullptr;
  if (!GetPrinterW(printer, level, block, needed, &needed)) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

LONG QueryUserPaperTable(const PrinterInfo* info, int mode, void* out, std::size_t outBytes, int paperId) {
  // The user paper table is queried with the model's current size limits, so the finisher state
  // can change the answer.
  return QueryUserPaperTable(GetCustomSizeLimits(info), mode, out, outBytes, paperId);
}

// ---- Resolution ---------------------------------------------------------------------------

int GetDefaultPrintQuality(const PrinterInfo* info) {
  const ModelRecord* record = RecordOf(info);
  if (!record) return -3;
  int d = record->Defaults.UDPrintQuality;
  if (IsQualityIndex(d) || IsDpi(d)) return d;
  // A stored value that is neither an index nor a dpi becomes -3 when negative and 600 otherwise.
  // Examples: -7 gives -3, and 400 gives 600.
  return d < 0 ? -3 : 600;
}

// A quality index gives the dpi of the row QualityType names for it, or the
// default quality's dpi when the model does not offer it; 300, 600 and 1200
// stand for themselves; anything else is the default quality's dpi. The
// default quality's dpi is the default itself when it is a dpi, else that of
// its row (600 when the model offers no row for its own default).
int GetResolutionDpi(const PrinterInfo* info, int quality) {
  if (!info) return 600;
  if (IsQualityIndex(quality)) {
    int row = QualityRow(info, quality);
    return row >= 0 ? ResolutionOfRow(row) : DefaultDpi(info);
  }
  if (IsDpi(quality)) return quality;
  return DefaultDpi(info);
}

int GetResolutionModeFlags(const PrinterInfo* info, int quality, int, int fallbackQuality) {
  if (!info) return 0;
  // A negative quality is used as it stands; otherwise fallbackQuality is used. Either counts only
  // when it is an offered quality index.
  int q = quality < 0 ? quality : fallbackQuality;
  if (IsQualityIndex(q) && QualityRow(info, q) >= 0) return FlagsOfRow(QualityRow(info, q));
  return FlagsOfRow(DefaultQualityRow(info));
}

int GetStandardResolution(const PrinterInfo* info) {
  if (!info) return 600;
  // The answer takes the same form as the default. An index default gives the first plain (flags
  // 0) index from -4 upward, or -1. A dpi default gives the dpi of the first plain row from -1
  // downward, or 600.
  if (IsQualityIndex(GetDefaultPrintQuality(info))) {
    for (int q = -4; q <= -1; ++q)
      if (QualityRow(info, q) >= 0 && FlagsOfRow(QualityRow(info, q)) == 0) return q;
    return -1;
  }
  for (int q = -1; q >= -4; --q)
    if (QualityRow(info, q) >= 0 && FlagsOfRow(QualityRow(info, q)) == 0) return ResolutionOfRow(QualityRow(info, q));
  return 600;
}

// ---- Derived fields ---------------------------------------------------------------------

void DeriveBlackFinishFields(PrivateDevmode* p) {
  unsigned w = p->BlackFinishFlags;
  // Colour mode 0 with halftone 2 always adds the banding bit before the rules below are applied.
  if (p->ColorModeCode == 0 && p->UDhalftone == 2) w |= kBlackFinishBanding;
  // With banding set and the low nibble exactly 0x1, bits 0, 2 and 3 are cleared and bit 1 is set.
  // For example, banding|0x1 becomes banding|0x2.
  if ((w & kBlackFinishBanding) && (w & 0xF) == 0x1) w = (w & ~0xDu) | 0x2u;
  p->BandingFlag = static_cast<int16_t>((w >> 8) & 1);
  // Bit 0 wins over bit 2, and bit 2 over bit 1. The variant and matte bits then override the mode
  // alone.
  if (w & 0x1) {
    p->BlackFinishMode = 1;
    p->BlackFinishCode = 1;
  } else if (w & 0x4) {
    p->BlackFinishMode = 0;
    p->BlackFinishCode = 3;
  } else {
    // With none of bits 0..2 set, BlackFinishMode keeps the value it already had.
    p->BlackFinishCode = 0;
    if (w & 0x2) p->BlackFinishMode = 1;
  }
  if (w & kBlackFinishVariant)
    p->BlackFinishMode = 2;
  else if (w & kBlackFinishMatte)
    p->BlackFinishMode = 0;
}

int ChoosePosterDirection(const DriverDevmode* dm, const PrinterInfo* info) {
  const PrivateDevmode& p = dm->Private;
  // When automatic direction is off, the portrait flag chooses 1, otherwise 2.
  if (!(p.PosterFlags & kPosterAutoDirection)) return (p.PosterFlags & kPosterPortraitDirection) ? 1 : 2;
  if (!info) return 1;
  long a0 = 0, a1 = 0;
  PosterPair(dm, info, dm->Public.dmPaperSize, &a0, &a1);
  bool portrait = dm->Public.dmOrientation == DMORIENT_PORTRAIT;
  // The page pair put in orientation order: (a0, a1) for portrait, swapped otherwise.
  long p0 = portrait ? a0 : a1, p1 = portrait ? a1 : a0;
  long b0 = a0, b1 = a1;
  // Without fit-to-page the tile pair is the page's own unswapped pair; with it, the output
  // paper's pair is used.
  if (p.FitToPageFlags & kFitToPage) PosterPair(dm, info, p.OutputPaperId, &b0, &b1);
  // A zero page extent gives 1, which also keeps fit from dividing by zero.
  if (p0 == 0 || p1 == 0) return 1;
  // 64-bit: every input comes from a caller's DEVMODE.
  long long x = p.UDCstmX, y = p.UDCstmY;
  // The overlap is converted to 1/300 inch with the same rounding as the paper sizes.
  long long v = (static_cast<long long>(p.UDOverlapWidth) * 3000 + 1270) / 2540;
  auto fit = [&](long long count, long long length, long long page) {
    // Percentage of the page covered by count tiles, with overlaps removed. Example: count 2,
    // length 2480, v 118, page 2480 gives 4842 * 100 / 2480 = 195.
    return (count * length - (count - 1) * v) * 100 / page;
  };
  long long m1 = std::min(fit(x, b0, p0), fit(y, b1, p1));
  long long m2 = std::min(fit(x, b1, p0), fit(y, b0, p1));
  // m1 keeps the tile pair as given and m2 swaps it. The smaller ratio of each layout is compared:
  // 2 when the unswapped one is smaller, 1 on a tie or otherwise.
  return m1 < m2 ? 2 : 1;
}
