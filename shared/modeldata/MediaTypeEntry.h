// One media type of a model ([AllMediatype]): id and name string id come
// from the built-in media table, the tray word from the model's files
// (20 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

struct MediaTypeEntry {
  int16_t Id;
  int16_t NameStringId;
  uint32_t TrayWord;  // see TrayWord.h
  int16_t Value;      // 0
  int16_t Reserved6;
  uint8_t Reserved8[8];
};
static_assert(sizeof(MediaTypeEntry) == 20);
static_assert(offsetof(MediaTypeEntry, NameStringId) == 2);
static_assert(offsetof(MediaTypeEntry, TrayWord) == 4);
static_assert(offsetof(MediaTypeEntry, Value) == 8);

struct BuiltInMediaType {
  int16_t id;
  int16_t nameStringId;
};
// The media types every model has, in row order; the key of row k in
// [AllMediatype] is k + 1.
inline constexpr BuiltInMediaType kBuiltInMediaTypes[] = {
    {0, 1314},  {1, 1302},  {2, 1301},  {3, 1304},  {4, 1303},  {5, 1308},  {9, 1309},
    {7, 1306},  {16, 1310}, {10, 1311}, {11, 1312}, {12, 1315}, {17, 1313}, {18, 1316},
    {19, 1317}, {20, 1318}, {22, 1319}, {13, 1322}, {14, 1323}, {15, 1324}, {23, 1307},
};
inline constexpr int kBuiltInMediaTypeCount = static_cast<int>(std::size(kBuiltInMediaTypes));
static_assert(kBuiltInMediaTypeCount == 21);
