// The black-generation and ink-limit tables of a transform block: the four
// colorant byte tables T0-T3, the black curve T4, the ink-limit curve T5, the
// flag word and the colorant count, from the BKTBL and OTHERTBL tables of
// the colour data module.
//
// The table index is e = 2 d + variant - 6 (d = 3 for three colorants, else
// 4): 0 or 1 for three colorants, 2 or 3 for four. The ink limit of entry i
// is L = OTHERTBL's ink-limit matrix [e][class] when L > 0, else L plus
// entry i of BKTBL[e]'s limit curve, clamped to 510..1020. The colorant
// count follows the table's flags: 3 with flag 0x2, else 4. When no table
// set can be made (no data module, a missing function or table, no memory)
// the block gets the defaults: identity byte tables, the default black
// curve, 638 throughout, flags 0, and so four colorants even for a
// three-colorant request.
#pragma once

#include <cstdint>

#include "EngineObjects.h"

struct BlackTable;
struct OtherTable;

namespace ktrv::colourengine {

// Byte levels of the default black-generation curve; the curve holds them
// x 257.
extern const uint8_t kDefaultBlackLevels[256];
inline constexpr uint16_t kDefaultInkLimit = 638;
inline constexpr int32_t kInkLimitLowest = 510;
inline constexpr int32_t kInkLimitHighest = 1020;
// Flag bits of the block's flag word.
inline constexpr uint32_t kBlackFlagThreeColorants = 0x2;
inline constexpr uint32_t kBlackFlagKeepBlack = 0x4;

// BKTBL index of a request: 2 d + (variant != 0) - 6.
int BlackTableIndex(int colorants, int variantFlag);

// One table set: four byte tables, the black and ink-limit curves and the
// flags, all in one 2,048-byte buffer; ID 0 = no tables.
class CMS_MkkProf : public CMS_CounterASICTable {
 public:
  CMS_MkkProf() = default;
  ~CMS_MkkProf() override;
  CMS_MkkProf(const CMS_MkkProf&) = delete;
  CMS_MkkProf& operator=(const CMS_MkkProf&) = delete;
  uint32_t GetClassCode() override { return 2; }
  uint32_t GetGroupCode() override { return 2; }
  uint32_t GetId() override { return m_id; }

  // Fills the set from the tables (identity byte tables, a new ID): kFilled,
  // or kNoTable / kNoMemory, leaving the set empty.
  static constexpr int kFilled = 0, kNoTable = 1, kNoMemory = 2;
  int Fill(const BlackTable* table, const OtherTable* other, int colorants, int variantFlag, int inkLimitClass);
  // Copies the set (or, without an ID, the defaults) into the block's
  // tables and flags. 0 when the set was copied, 1 for the defaults.
  int CopyTo(void* block) const;

 private:
  void Clear();

  uint8_t* m_buffer = nullptr;
  uint8_t* m_byteTables[4] = {};
  uint16_t* m_blackCurve = nullptr;
  uint16_t* m_inkLimitCurve = nullptr;
  uint32_t m_flags = 0;
  uint32_t m_id = 0;
};

// Fills T0-T5, the flags and the colorant count of a block for a request of
// `colorants` (3 or 4), variant flag, ink-limit class and keep-black flag.
// Without the data module or its tables: the default tables (reported).
// False when memory ran out (reported as kOutOfMemory): the block is then
// unfinished, and the call that builds it must fail.
bool SetBlackTables(void* block, int colorants, int variantFlag, int inkLimitClass, int keepBlackFlag);

}  // namespace ktrv::colourengine
