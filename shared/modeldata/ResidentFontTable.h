// The printer's resident fonts, as the driver data file lists them in its
// resource of type 272, id 1 (little-endian):
//
//   offset 0        u32 row count
//   offset 4        u32 byte count B of everything behind this header; the
//                   resource is exactly B + 8 bytes
//   offset 8        count x 72-byte rows (ResidentFontEntry, resource form)
//   8 + count x 72  the rows' names, zero-terminated UTF-16
//
// In memory the same rows hold pointers, each in an 8-byte slot, so the rows
// keep their 72 bytes in the 32-bit x86 build too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FontSubstitutionEntry.h"

inline constexpr uint16_t kResidentFontResourceType = 272;
inline constexpr uint16_t kResidentFontResourceId = 1;
inline constexpr uint32_t kResidentFontHeaderBytes = 8;
inline constexpr uint16_t kJapaneseCodePage = 932;

inline constexpr int16_t kResidentFontKindDoubleByte = 12;  // takes double-byte TrueType faces
inline constexpr uint32_t kResidentFontProportional = 0x100;
inline constexpr uint32_t kResidentFontSubstitutable = 0x800;  // offered, and in the default list

struct ResidentFontEntry {
  // In the resource: the byte offset of the name from the first row. In
  // memory: the name.
  union {
    uint64_t NameOffset;
    const char16_t* Name;
  };
  uint16_t Carried8;
  int16_t Kind;
  uint16_t Carried12;
  uint16_t CodePage;
  uint32_t Carried16;
  uint32_t Flags;  // kResidentFont*
  // In memory: the model's substitution row whose printer font is this
  // font, or null.
  union {
    const FontSubstitutionEntry* Substitution;
    uint64_t SubstitutionSlot;
  };
  uint8_t Carried32[40];
};
static_assert(sizeof(void*) <= 8, "the rows carry pointers in 8-byte slots");
static_assert(sizeof(ResidentFontEntry) == 72);
static_assert(offsetof(ResidentFontEntry, Kind) == 10);
static_assert(offsetof(ResidentFontEntry, CodePage) == 14);
static_assert(offsetof(ResidentFontEntry, Flags) == 20);
static_assert(offsetof(ResidentFontEntry, Substitution) == 24);
static_assert(offsetof(ResidentFontEntry, Carried32) == 32);

// Both the table and its block are fixed global-memory blocks owned by the
// caller, who frees the block and then the table (FreeResidentFontTable).
// The block holds the kept rows packed from its start, then the names at
// their offsets from the resource.
struct ResidentFontTable {
  uint32_t RowCount;
  ResidentFontEntry* Rows;
};
static_assert(sizeof(ResidentFontTable) == (sizeof(void*) == 8 ? 16 : 8));
static_assert(offsetof(ResidentFontTable, Rows) == sizeof(void*));
