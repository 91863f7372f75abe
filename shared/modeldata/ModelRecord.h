// Everything the driver knows about one printer model, parsed from its data
// files: the same 18,344 bytes in memory and in the model-data cache
// (little-endian, every member at a fixed offset, pointer-free).
#pragma once

#include <cstddef>
#include <cstdint>

#include "CustomSizeLimits.h"
#include "DefaultSettings.h"
#include "DriverDevmode.h"
#include "FontSubstitutionEntry.h"
#include "MediaTypeEntry.h"
#include "PrinterInfo.h"

// The six custom-size limit sets of [USERFREESIZE], in record order.
enum CustomSizeSet : int {
  kSizeSetDpiChangePortrait = 0,
  kSizeSetDpiChangeLandscape = 1,
  kSizeSetFreePortrait = 2,
  kSizeSetFreeLandscape = 3,
  kSizeSetFinisherPortrait = 4,
  kSizeSetFinisherLandscape = 5,
  kCustomSizeSetCount = 6,
};

// Each set's built-in values, for a model whose files do not give it.
inline constexpr CustomSizeLimits kBuiltInSizeLimits[kCustomSizeSetCount] = {
    {2159, 2970, 2550, 3507, 900, 1480, 1062, 1748},    {2970, 2159, 3507, 2550, 1480, 900, 1748, 1062},
    {2159, 2970, 2550, 3507, 900, 1480, 1062, 1748},    {2970, 2159, 3507, 2550, 1480, 900, 1748, 1062},
    {2970, 12000, 3508, 14173, 1000, 1480, 1181, 1748}, {12000, 2970, 14173, 3508, 1480, 1000, 1748, 1181},
};

inline constexpr int kModelPaperTrayWords = 64;  // one per AllPaperTable row

struct ModelRecord {
  uint32_t Loaded;  // 1 once the record is valid
  // [VERSION] Ver of the four data files the record was built from, then two
  // zero words: the stamp a DEVMODE built from it carries.
  DataFileVersions Versions;
  PrinterInfo Info;
  DefaultSettings Defaults;
  FontSubstitutionEntry FontSubstitutions[kMaxFontSubstitutions];
  int16_t FontSubstitutionCount;  // always 32
  CustomSizeLimits SizeLimits[kCustomSizeSetCount];
  uint8_t Reserved12906[2];
  uint32_t PaperTrayWords[kModelPaperTrayWords];  // [PaperSourceType]
  MediaTypeEntry MediaTypes[kMaxModelMediaTypes];
  int16_t MediaTypeCount;
  uint8_t Reserved13806[2];
  // The saved setting set last applied to the model by the settings pages;
  // zero otherwise.
  PrinterInfo PresetInfo;
  DefaultSettings PresetDefaults;
};

static_assert(sizeof(ModelRecord) == 18344);
static_assert(alignof(ModelRecord) == 4);
static_assert(offsetof(ModelRecord, Versions) == 4);
static_assert(offsetof(ModelRecord, Info) == 16);
static_assert(offsetof(ModelRecord, Defaults) == 2128);
static_assert(offsetof(ModelRecord, FontSubstitutions) == 4552);
static_assert(offsetof(ModelRecord, FontSubstitutionCount) == 12808);
static_assert(offsetof(ModelRecord, SizeLimits) == 12810);
static_assert(offsetof(ModelRecord, PaperTrayWords) == 12908);
static_assert(offsetof(ModelRecord, MediaTypes) == 13164);
static_assert(offsetof(ModelRecord, MediaTypeCount) == 13804);
static_assert(offsetof(ModelRecord, PresetInfo) == 13808);
static_assert(offsetof(ModelRecord, PresetDefaults) == 15920);
