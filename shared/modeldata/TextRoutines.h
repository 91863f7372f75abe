// Small number and text routines of the settings pages and the model-data
// importers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

// Value of the decimal digits at the start of `text` (saturating at
// 0x7FFFFFFF); returns how many characters were used.
int ParseDigits(LPCWSTR text, DWORD* out);

// The comma-separated decimal ids of a list value ("500,501,277,"), at most
// `limit` of them; blanks around an id are skipped, and the list ends at the
// first item that is no number.
std::vector<DWORD> ParseIdList(std::u16string_view text, int limit);

// Signed decimal text of `value` into `out` (at least 12 units); returns its length.
int FormatDecimal(LONG value, LPWSTR out);

// Skips blanks, takes an optional '+' or '-' and the following digits.
LONG ParseDecimal(LPCWSTR text);

// `value` in units of 10^-decimals written with that many decimals
// ("215.9" for 2159 with 1, "0.05" for 5 with 2); 0 decimals give a plain
// integer. `out` holds at least 16 units. Returns the length.
int FormatFixedPoint(LPWSTR out, LONG value, int decimals);

// Digits, an optional '.' and fraction digits, stored scaled by 10^decimals
// (missing fraction digits padded, extra ones ignored). Returns 0 on success,
// 1 for any other character or a value beyond 32 bits.
int ParseFixedPoint(LPCWSTR text, int decimals, LONG* out);
// As ParseFixedPoint, also 1 for a value above 0x7FFF.
int ParseFixedPointShort(LPCWSTR text, int decimals, SHORT* out);

// A set of pages 0..1023.
struct PageSet {
  std::uint8_t bits[128];
  bool Has(int page) const { return page >= 0 && page < 1024 && (bits[page >> 3] & (1u << (page & 7))); }
  void Add(int page) {
    if (page >= 0 && page < 1024) bits[page >> 3] |= static_cast<std::uint8_t>(1u << (page & 7));
  }
};

constexpr int kPageRangeSyntaxError = -1;
constexpr int kPageRangeNumberTooLarge = -2;
constexpr int kPageRangeNoRoom = -3;

// Clears `set` and marks the pages of a text such as "1-3,5": numbers below
// 1000, ranges either way round, a leading '-' starts at 0, a trailing '-'
// reaches 999, blanks ignored. Returns 0, kPageRangeSyntaxError or
// kPageRangeNumberTooLarge.
int ParsePageRanges(LPCWSTR text, PageSet* set);

// Rewrites `text` in canonical form (runs of pages 1..999 as "a-b", single
// pages as "a", joined by ','). Returns 0, the parser's error, or
// kPageRangeNoRoom when the canonical text needs more than `capacity` units
// (terminator included); on any error the text is left unchanged.
int NormalizePageRanges(LPWSTR text, DWORD capacity);
