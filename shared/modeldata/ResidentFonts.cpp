/*
 * Reads the resident-font resource from a printer driver's data file and builds a
 * ResidentFontTable in memory the caller owns. LoadResidentFontTable finds the data file through
 * GetDriverDataFile and loads it as a data-only module. BuildResidentFontTable then checks the
 * resource, copies it, drops Japanese-code-page rows unless the ANSI code page is 932, and links
 * each name to a substitution row. FreeResidentFontTable releases the result.
 */
#include "ResidentFonts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// DRIVER_INFO_2 and its texts must fit this block.
constexpr DWORD kDriverInfoBlockBytes = 1088;

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint64_t ReadU64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

const FontSubstitutionEntry* FindSubstitution(const ModelRecord* record, std::u16string_view name) {
  if (!record) return nullptr;
  // A negative count gives no rows, and a count above kMaxFontSubstitutions is cut to that
  // maximum.
  int rows = std::clamp<int>(record->FontSubstitutionCount, 0, kMaxFontSubstitutions);
  for (int i = 0; i < rows; ++i) {
    const FontSubstitutionEntry& e = record->FontSubstitutions[i];
    // A PrinterFont that fills its array with no terminator is compared over the whole array.
    const char16_t* end = std::find(std::begin(e.PrinterFont), std::end(e.PrinterFont), u'\0');
    if (platform::EqualsNoCase(std::u16string_view(e.PrinterFont, end - e.PrinterFont), name)) return &e;
  }
  return nullptr;
}

}  // namespace

void GetDriverDataFile(HANDLE printer, LPWSTR out) {
  if (!out) return;
  out[0] = 0;
  alignas(8) BYTE block[kDriverInfoBlockBytes];
  DWORD needed = 0;
  if (!GetPrinterDriverW(printer, nullptr, 2, block, sizeof block, &needed)) return;
  const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(block);
  if (!info->pDataFile) return;
  std::u16string_view path(info->pDataFile);
  if (path.size() + 1 > MAX_PATH) return;
  platform::CopyText(out, MAX_PATH, path);
}

ResidentFontTable* BuildResidentFontTable(const void* resource, DWORD size, const ModelRecord* record,
                                          UINT codePage) {
  if (!resource || size < kResidentFontHeaderBytes) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(resource);
  const uint32_t count = ReadU32(bytes);
  const uint32_t byteCount = ReadU32(bytes + 4);
  // The size must match exactly, so trailing bytes cause a rejection just as missing bytes do.
  if (uint64_t{byteCount} + kResidentFontHeaderBytes != size) return nullptr;
  const uint64_t rowBytes = uint64_t{count} * sizeof(ResidentFontEntry);
  if (rowBytes > byteCount) return nullptr;
  const uint8_t* body = bytes + kResidentFontHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t offset = ReadU64(body + uint64_t{i} * sizeof(ResidentFontEntry));
    // Offsets are counted from the body's start, so a valid offset lies past the row array and on
    // a UTF-16 boundary.
    if (offset < rowBytes || offset >= byteCount || (offset & 1) != 0) return nullptr;
  }

  auto* table = static_cast<ResidentFontTable*>(GlobalAlloc(GPTR, sizeof(ResidentFontTable)));
  if (!table) return nullptr;
  // A zero terminator always follows the names (the count is rounded up to
  // whole characters first), so an unterminated name ends at the block's end.
  const std::size_t blockBytes = ((std::size_t{byteCount} + 1) & ~std::size_t{1}) + sizeof(char16_t);
  auto* block = static_cast<uint8_t*>(GlobalAlloc(GPTR, blockBytes));
  if (!block) {
    GlobalFree(table);
    return nullptr;
  }
  std::memcpy(block, body, byteCount);

  const bool keepJapanese = codePage == kJapaneseCodePage;
  auto* rows = reinterpret_cast<ResidentFontEntry*>(block);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* row = block + std::size_t{i} * sizeof(ResidentFontEntry);
    uint16_t rowCodePage;
    std::memcpy(&rowCodePage, row + offsetof(ResidentFontEntry, CodePage), sizeof rowCodePage);
    // Rows are compacted in place and keep their order, so kept rows come first and every later
    // row is ignored.
    if (!keepJapanese && rowCodePage == kJapaneseCodePage) continue;
    if (kept != i) std::memmove(block + std::size_t{kept} * sizeof(ResidentFontEntry), row, sizeof(ResidentFontEntry));
    ++kept;
  }
  for (uint32_t k = 0; k < kept; ++k) {
    uint8_t* row = block + std::size_t{k} * sizeof(ResidentFontEntry);
    // The offset is read before Name and Substitution are written into the same row.
    const std::size_t offset = static_cast<std::size_t>(ReadU64(row));
    const auto* name = reinterpret_cast<const char16_t*>(block + offset);
    // With the 10-byte block above, an offset of 6 allows at most 2 characters, and the search
    // stops at the appended zero.
    const std::size_t maxChars = (blockBytes - offset) / sizeof(char16_t);
    const std::u16string_view view(name, std::find(name, name + maxChars, u'\0') - name);
    rows[k].Name = name;
    rows[k].Substitution = FindSubstitution(record, view);
  }
  // Rows points at the block's start, so FreeResidentFontTable releases the names and the rows
  // together.
  table->RowCount = kept;
  table->Rows = rows;
  return table;
}

ResidentFontTable* LoadResidentFontTable(HANDLE printer, const ModelRecord* record) {
  WCHAR path[MAX_PATH];
  GetDriverDataFile(printer, path);
  if (!path[0]) return nullptr;
  HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return nullptr;
  ResidentFontTable* table = nullptr;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kResidentFontResourceId),
                                  MAKEINTRESOURCEW(kResidentFontResourceType))) {
    HGLOBAL data = LoadResource(module, found);
    const void* bytes = data ? LockResource(data) : nullptr;
    // The table is built from a copy of the resource, so the data stays valid after FreeLibrary
    // unloads the module below.
    if (bytes) table = BuildResidentFontTable(bytes, SizeofResource(module, found), record, GetACP());
  }
  FreeLibrary(module);
  return table;
}

void FreeResidentFontTable(ResidentFontTable* table) {
  if (!table) return;
  // Rows may be null here because a zeroed table can reach this function.
  if (table->Rows) GlobalFree(table->Rows);
  GlobalFree(table);
}
