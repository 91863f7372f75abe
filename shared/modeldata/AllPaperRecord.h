// The common paper list ([AllPaper] of InitDataFile2): one 184-byte row per
// paper, 64 rows shared by all models. The models' paper lists hold row
// indices into it. Sizes are in 1/300 inch unless a member says 0.1 mm.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kAllPaperRows = 64;
inline constexpr int kPaperNameChars = 64;  // at most 63 characters
inline constexpr int kPaperCodeBytes = 8;

// Kind word: bit 0 marks a custom-size entry (its name is a format with two
// "%s" fields for width and length).
inline constexpr int16_t kPaperKindCustomSize = 0x1;

struct AllPaperRecord {
  int16_t PaperId;
  int16_t NameStringId;           // from the built-in paper name table
  char16_t Name[kPaperNameChars]; // replaced by the localised name later
  int16_t SecondNameStringId;
  int16_t Kind;
  int32_t Value;
  int16_t Width;   // 1/300 inch
  int16_t Length;  // 1/300 inch
  // The first two are the printable area of the orientation; the next two
  // its margins.
  int16_t PortraitValues[4];
  int16_t PortraitByteCount;  // at most 8
  uint8_t PortraitBytes[kPaperCodeBytes];
  int16_t LandscapeValues[4];
  int16_t LandscapeByteCount;  // at most 8
  uint8_t LandscapeBytes[kPaperCodeBytes];
  int16_t WidthMm;   // 0.1 mm, 0 when not given
  int16_t LengthMm;  // 0.1 mm, 0 when not given
};
static_assert(sizeof(AllPaperRecord) == 184 && alignof(AllPaperRecord) == 4);
static_assert(offsetof(AllPaperRecord, NameStringId) == 2);
static_assert(offsetof(AllPaperRecord, Name) == 4);
static_assert(offsetof(AllPaperRecord, SecondNameStringId) == 132);
static_assert(offsetof(AllPaperRecord, Kind) == 134);
static_assert(offsetof(AllPaperRecord, Value) == 136);
static_assert(offsetof(AllPaperRecord, Width) == 140);
static_assert(offsetof(AllPaperRecord, Length) == 142);
static_assert(offsetof(AllPaperRecord, PortraitValues) == 144);
static_assert(offsetof(AllPaperRecord, PortraitByteCount) == 152);
static_assert(offsetof(AllPaperRecord, PortraitBytes) == 154);
static_assert(offsetof(AllPaperRecord, LandscapeValues) == 162);
static_assert(offsetof(AllPaperRecord, LandscapeByteCount) == 170);
static_assert(offsetof(AllPaperRecord, LandscapeBytes) == 172);
static_assert(offsetof(AllPaperRecord, WidthMm) == 180);
static_assert(offsetof(AllPaperRecord, LengthMm) == 182);

struct AllPaperTable {
  AllPaperRecord Rows[kAllPaperRows];
  // Rows in use: those read from the paper list file, or, for a table taken
  // from the common cache, the rows up to the last one with a paper id.
  int RowCount;
};
static_assert(offsetof(AllPaperTable, RowCount) == 11776);
