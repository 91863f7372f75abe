/*
 * Builds the black-generation and ink-limit tables of a transform block. SetBlackTables looks up
 * the BKTBL and OTHERTBL tables in the colour data library and has a CMS_MkkProf copy them, with
 * identity byte tables, into one heap buffer through Fill. CopyTo then writes that buffer into the
 * six table pointers stored in the block, or writes the defaults when Fill left the set without an
 * ID. SetBlackTables finally derives the colorant count from the flag word CopyTo stored. Fill
 * must run before CopyTo, because CopyTo uses the set's ID to choose between its tables and the
 * defaults.
 */
#include "BlackTables.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "ColorTransformBlock.h"
#include "ColourDataLibrary.h"
#include "ColourDataTables.h"
#include "EngineErrors.h"
#include "TransformBlock.h"

namespace ktrv::colourengine {

// No black below input 90; 170 at 255.
const uint8_t kDefaultBlackLevels[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   1,   1,   1,   1,   2,   2,   2,   2,   3,   3,   3,   4,   4,   5,   5,   6,   6,   6,   7,   7,
    8,   8,   9,   9,   10,  11,  11,  12,  12,  13,  14,  14,  15,  15,  16,  17,  17,  18,  19,  20,  20,  21,
    22,  22,  23,  24,  25,  26,  26,  27,  28,  29,  30,  30,  31,  32,  33,  34,  35,  36,  37,  37,  38,  39,
    40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,
    63,  64,  65,  66,  67,  68,  69,  70,  72,  73,  74,  75,  76,  77,  79,  80,  81,  82,  83,  85,  86,  87,
    88,  90,  91,  92,  94,  95,  96,  97,  99,  100, 101, 103, 104, 105, 107, 108, 109, 111, 112, 113, 115, 116,
    118, 119, 120, 122, 123, 125, 126, 127, 129, 130, 132, 133, 135, 136, 138, 139, 141, 142, 144, 145, 147, 148,
    150, 151, 153, 154, 156, 157, 159, 161, 162, 164, 165, 167, 168, 170,
};

namespace {

// 2,048 bytes: four 256-byte tables at 0..1023, then 256 16-bit black-curve entries at 1024 and
// 256 16-bit ink-limit entries at 1536.
constexpr size_t kSetBytes = 4 * 256 + 2 * 256 * 2;

uint8_t* TablePointer(void* block, int i) {
  return reinterpret_cast<uint8_t*>(uintptr_t(LoadBlockU64(block, offsetof(ColorTransformBlock, tablePtr) + 8u * unsigned(i))));
}

}  // namespace

// Any count other than 3 counts as 4. Examples: 3 colorants with variant 0 gives 6 - 6 = 0; 4
// colorants with a non-zero variant gives 8 + 1 - 6 = 3.
int BlackTableIndex(int colorants, int variantFlag) {
  const int d = colorants == 3 ? 3 : 4;
  return 2 * d + (variantFlag != 0 ? 1 : 0) - 6;
}

CMS_MkkProf::~CMS_MkkProf() { Clear(); }

void CMS_MkkProf::Clear() {
  // The six table views all point into this one buffer, so they are nulled with it. An ID of 0
  // marks the set empty, and CopyTo then writes the defaults.
  CMS_HeapFree(m_buffer);
  m_buffer = nullptr;
  for (uint8_t*& t : m_byteTables) t = nullptr;
  m_blackCurve = m_inkLimitCurve = nullptr;
  m_flags = 0;
  m_id = 0;
}

int CMS_MkkProf::Fill(const BlackTable* table, const OtherTable* other, int colorants, int variantFlag,
                      int inkLimitClass) {
  // Refilling frees the previous buffer first, so every failure return leaves an empty set.
  Clear();
  if (table == nullptr || other == nullptr) return kNoTable;
  m_buffer = static_cast<uint8_t*>(CMS_HeapAllocate(kSetBytes));
  if (m_buffer == nullptr) return kNoMemory;
  for (int c = 0; c < 4; ++c) m_byteTables[c] = m_buffer + 256 * c;
  m_blackCurve = reinterpret_cast<uint16_t*>(m_buffer + 1024);
  m_inkLimitCurve = reinterpret_cast<uint16_t*>(m_buffer + 1536);
  const int e = BlackTableIndex(colorants, variantFlag);
  // Classes outside 1..3 use column 0.
  const int f = inkLimitClass >= 1 && inkLimitClass <= 3 ? inkLimitClass : 0;
  const int32_t limit = other->inkLimit[e][f];
  for (int i = 0; i < 256; ++i) {
    m_blackCurve[i] = table->blackCurve[i];
    // A positive matrix limit applies to every entry; otherwise it offsets the table's curve.
    // Examples: limit 900 gives 900 throughout; limit 0 with entry 700 gives 700; limit -100 with
    // entry 500 gives 400, which is clamped up to 510.
    int32_t v = limit > 0 ? limit : limit + int32_t(table->inkLimitCurve[i]);
    v = v < kInkLimitLowest ? kInkLimitLowest : (v > kInkLimitHighest ? kInkLimitHighest : v);
    m_inkLimitCurve[i] = uint16_t(v);
    // The byte tables are always identity, whatever the table holds.
    for (int c = 0; c < 4; ++c) m_byteTables[c][i] = uint8_t(i);
  }
  m_flags = table->flags;
  m_id = CMS_CounterASICTable::NextId();
  return kFilled;
}

int CMS_MkkProf::CopyTo(void* block) const {
  uint8_t* tables[6];
  for (int i = 0; i < 6; ++i) {
    tables[i] = TablePointer(block, i);
    // Every pointer is checked before anything is written, so one null pointer leaves the block
    // untouched. The return value matches the one the normal path would give.
    if (tables[i] == nullptr) return m_id != 0 ? 0 : 1;  // nothing is copied
  }
  if (m_id != 0) {
    for (int c = 0; c < 4; ++c) std::memcpy(tables[c], m_byteTables[c], 256);
    std::memcpy(tables[4], m_blackCurve, 512);
    std::memcpy(tables[5], m_inkLimitCurve, 512);
    StoreBlockU32(block, offsetof(ColorTransformBlock, flags), m_flags);
    return 0;
  }
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 256; ++i) tables[c][i] = uint8_t(i);
  }
  for (int i = 0; i < 256; ++i) {
    // Multiplying by 257 spreads 0..255 over 0..65535, e.g. 170 becomes 43690. memcpy stores it in
    // native byte order without needing 16-bit alignment.
    const uint16_t black = uint16_t(kDefaultBlackLevels[i] * 257);
    std::memcpy(tables[4] + 2 * i, &black, 2);
    std::memcpy(tables[5] + 2 * i, &kDefaultInkLimit, 2);
  }
  // Flags 0 lack the three-colorant bit, so SetBlackTables then sets four colorants.
  StoreBlockU32(block, offsetof(ColorTransformBlock, flags), 0);
  return 1;
}

bool SetBlackTables(void* block, int colorants, int variantFlag, int inkLimitClass, int keepBlackFlag) {
  // nothrow new turns an allocation failure into a reported error and a false return instead of an
  // exception.
  std::unique_ptr<CMS_MkkProf> set(new (std::nothrow) CMS_MkkProf());
  if (set == nullptr) {
    SignalEngineError(EngineError::kOutOfMemory, "black tables");
    return false;
  }
  {
    // The data module is loaded for the table step and freed after the copy.
    ColourDataLibrary data;
    const BlackTable* table = nullptr;
    const OtherTable* other = nullptr;
    if (data.IsLoaded()) {
      table = data.GetTable<BlackTable>("stGetBKTBL", BlackTableIndex(colorants, variantFlag));
      // OTHERTBL is only asked for once BKTBL is found. Either one missing leaves a null pointer,
      // so Fill returns kNoTable and the defaults are used.
      other = table != nullptr ? data.GetTable<OtherTable>("stGetOTHERTBL") : nullptr;
    }
    // Defaults stand in for tables that are not there, never for tables
    // that could not be had for want of memory.
    if (data.RanOutOfMemory()) return false;
    const int filled = set->Fill(table, other, colorants, variantFlag, inkLimitClass);
    if (filled == CMS_MkkProf::kNoMemory) {
      SignalEngineError(EngineError::kOutOfMemory, "black tables");
      return false;
    }
    // kNoTable is reported but not fatal: CopyTo writes the defaults, and its return value is not
    // needed.
    if (filled != CMS_MkkProf::kFilled) SignalEngineError(EngineError::kDataModule, "black tables (default tables used)");
    set->CopyTo(block);
  }
  // The flags are read back from the block because CopyTo wrote either the table's flags or 0.
  uint32_t flags = LoadBlockU32(block, offsetof(ColorTransformBlock, flags));
  const uint32_t count = (flags & kBlackFlagThreeColorants) != 0 ? 3 : 4;
  // The keep-black bit is cleared only for three colorants with keepBlackFlag 0; with four
  // colorants it stays as the table set it.
  if (count == 3 && keepBlackFlag == 0) flags &= ~kBlackFlagKeepBlack;
  StoreBlockU32(block, offsetof(ColorTransformBlock, flags), flags);
  StoreBlockU32(block, offsetof(ColorTransformBlock, colorants), count);
  return true;
}

}  // namespace ktrv::colourengine
