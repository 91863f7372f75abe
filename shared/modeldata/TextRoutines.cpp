/*
 * Parses and formats wide-text numbers, id lists and page ranges. ParseDigits is the shared digit
 * scanner under ParseIdList and ParseDecimal. The formatters build the text with std::to_string
 * and widen it one unit per character. NormalizePageRanges parses into a PageSet, then rebuilds
 * the text from that set.
 */
#include "TextRoutines.h"

#include <cstring>
#include <utility>
#include <string>

#include "platform/WinString.h"

namespace {
bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }
bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }
}  // namespace

int ParseDigits(LPCWSTR text, DWORD* out) {
  unsigned long long v = 0;
  int n = 0;
  if (text) {
    for (; IsDigit(text[n]); ++n) {
      v = v * 10 + static_cast<unsigned>(text[n] - u'0');
      // Clamped at each digit, so the value never overflows: "99999999999" stores 0x7FFFFFFF and
      // still returns 11 characters used. A null text stores 0 and returns 0.
      if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    }
  }
  if (out) *out = static_cast<DWORD>(v);
  return n;
}

std::vector<DWORD> ParseIdList(std::u16string_view text, int limit) {
  std::vector<DWORD> ids;
  const std::u16string s(text);
  // A limit of zero or less yields an empty list.
  for (const WCHAR* p = s.c_str(); *p && static_cast<int>(ids.size()) < limit;) {
    while (IsBlank(*p)) ++p;
    DWORD id = 0;
    const int used = ParseDigits(p, &id);
    if (used == 0) break;
    ids.push_back(id);
    p += used;
    while (IsBlank(*p)) ++p;
    // "500, 501,x" gives {500, 501}. A trailing comma ends the list at the next pass, because the
    // empty item parses no digits.
    if (*p != u',') break;
    ++p;
  }
  return ids;
}

int FormatDecimal(LONG value, LPWSTR out) {
  std::string t = std::to_string(value);
  for (std::size_t i = 0; i < t.size(); ++i) out[i] = static_cast<WCHAR>(t[i]);
  out[t.size()] = 0;
  return static_cast<int>(t.size());
}

LONG ParseDecimal(LPCWSTR text) {
  if (!text) return 0;
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
  DWORD v = 0;
  ParseDigits(text, &v);
  // The value is at most 0x7FFFFFFF, so negating it always fits: "-12" gives -12.
  return negative ? -static_cast<LONG>(v) : static_cast<LONG>(v);
}

int FormatFixedPoint(LPWSTR out, LONG value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 4) decimals = 4;
  // Working in long long lets the minimum LONG be negated without overflow.
  long long v = value;
  std::string sign;
  if (v < 0) {
    sign = "-";
    v = -v;
  }
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string t = sign;
  t += std::to_string(v / scale);
  if (decimals > 0) {
    std::string frac = std::to_string(v % scale);
    t.push_back('.');
    // This pads the fraction with leading zeros. For 5 with 2 decimals, the scale is 100, the
    // whole part is 0 and the fraction "5" becomes "05", giving "0.05".
    t.append(decimals - frac.size(), '0');
    t.append(frac);
  }
  for (std::size_t i = 0; i < t.size(); ++i) out[i] = static_cast<WCHAR>(t[i]);
  out[t.size()] = 0;
  return static_cast<int>(t.size());
}

int ParseFixedPoint(LPCWSTR text, int decimals, LONG* out) {
  if (!text || decimals < 0 || decimals > 9) return 1;
  long long whole = 0, frac = 0;
  int fracDigits = 0;
  bool point = false;
  for (LPCWSTR p = text; *p; ++p) {
    if (IsDigit(*p)) {
      if (!point) {
        whole = whole * 10 + (*p - u'0');
        // Worst case is a whole part of 0xFFFFFFFF times a scale of 10^9, which still fits in long
        // long before the 32-bit check below.
        if (whole > 0xFFFFFFFFLL) return 1;
      } else if (fracDigits < decimals) {
        frac = frac * 10 + (*p - u'0');
        ++fracDigits;
      }
    } else if (*p == u'.' && !point) {
      point = true;
    } else {
      return 1;
    }
  }
  // Pads the fraction: "2" with 2 decimals gives 200, and "21.59" with 1 decimal gives 215. An
  // empty text parses as 0 and succeeds.
  for (; fracDigits < decimals; ++fracDigits) frac *= 10;
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  long long v = whole * scale + frac;
  if (v > 0x7FFFFFFFLL) return 1;
  if (out) *out = static_cast<LONG>(v);
  return 0;
}

int ParseFixedPointShort(LPCWSTR text, int decimals, SHORT* out) {
  LONG v = 0;
  if (ParseFixedPoint(text, decimals, &v) != 0 || v > 0x7FFF) return 1;
  if (out) *out = static_cast<SHORT>(v);
  return 0;
}

int ParsePageRanges(LPCWSTR text, PageSet* set) {
  std::memset(set->bits, 0, sizeof set->bits);
  if (!text) return 0;
  // One item at a time: [first] ['-' [last]].
  const WCHAR* p = text;
  for (;;) {
    long first = -1, last = -1;
    bool dash = false;
    for (;;) {
      while (IsBlank(*p)) ++p;
      if (IsDigit(*p)) {
        long v = 0;
        while (IsDigit(*p)) {
          v = v * 10 + (*p++ - u'0');
          // Checked per digit, so a long run of digits cannot overflow v.
          if (v >= 1000) return kPageRangeNumberTooLarge;
        }
        if (!dash) {
          if (first >= 0) return kPageRangeSyntaxError;  // two numbers in a row
          first = v;
        } else {
          if (last >= 0) return kPageRangeSyntaxError;
          last = v;
        }
      } else if (*p == u'-') {
        if (dash) return kPageRangeSyntaxError;  // '-' after a completed range
        dash = true;
        ++p;
      } else if (*p == u',' || *p == 0) {
        break;
      } else {
        return kPageRangeSyntaxError;
      }
    }
    // "3-1" marks pages 1..3, "7-" marks 7..999 and a lone "-" marks 0..999. An empty item between
    // commas marks nothing.
    if (dash) {
      long a = first < 0 ? 0 : first;
      long b = last < 0 ? 999 : last;
      if (a > b) std::swap(a, b);
      for (long i = a; i <= b; ++i) set->Add(static_cast<int>(i));
    } else if (first >= 0) {
      set->Add(static_cast<int>(first));
    }
    if (*p == 0) break;
    ++p;  // ','
  }
  return 0;
}

int NormalizePageRanges(LPWSTR text, DWORD capacity) {
  PageSet set;
  int r = ParsePageRanges(text, &set);
  if (r != 0) return r;
  std::u16string out;
  // Starting at 1 drops page 0, which only a leading '-' can mark.
  for (int page = 1; page <= 999; ++page) {
    if (!set.Has(page)) continue;
    int end = page;
    while (end + 1 <= 999 && set.Has(end + 1)) ++end;
    if (!out.empty()) out.push_back(u',');
    out += platform::FormatW(u"%d", page);
    if (end > page) out += platform::FormatW(u"-%d", end);
    page = end;
  }
  // The room check comes before the copy, so the text is untouched on kPageRangeNoRoom.
  if (out.size() + 1 > capacity) return kPageRangeNoRoom;
  platform::CopyText(text, capacity, out);
  return 0;
}
