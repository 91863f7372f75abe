#include "IniValueParsers.h"

#include <string_view>

namespace {

// Ends the value at a ';'. True when the cursor stands at the end of an item.
bool AtItemEnd(LPWSTR p) {
  if (*p == u';') *p = 0;
  return *p == 0 || *p == u',';
}

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

WCHAR UpperAscii(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; }

int HexDigit(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

DWORD ParseNumberItem(LPWSTR* cursor, bool* negative) {
  LPWSTR p = *cursor;
  DWORD value = 0;
  bool hex = false, digits = false;
  for (; !AtItemEnd(p); ++p) {
    WCHAR c = *p;
    if (c == u'-') *negative = true;
    // "0x" switches to hexadecimal only before the first digit of the item.
    if (!digits && !hex && c == u'0' && (p[1] == u'x' || p[1] == u'X')) {
      hex = true;
      ++p;
      continue;
    }
    int d = hex ? HexDigit(c) : (c >= u'0' && c <= u'9' ? c - u'0' : -1);
    if (d < 0) continue;
    value = value * (hex ? 16u : 10u) + static_cast<DWORD>(d);
    digits = true;
  }
  *cursor = p;
  return value;
}

// One group of a tray or finisher word: its name, then one character per
// position (the letter shown, or '_' for absent).
struct WordGroup {
  std::u16string_view name;
  std::u16string_view positions;
  uint32_t bits[10];
  uint32_t fallback;
};

// Text matches `word` (upper case) without regard to case.
bool MatchesAt(const WCHAR* p, const WCHAR* end, std::u16string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (UpperAscii(p[k]) != word[k]) return false;
  return true;
}

template <std::size_t N>
uint32_t ParseWordGroups(LPWSTR* cursor, const WordGroup (&groups)[N]) {
  LPWSTR begin = *cursor;
  LPWSTR end = begin;
  while (!AtItemEnd(end)) ++end;
  *cursor = end;

  uint32_t word = 0;
  bool seen[N] = {};
  for (const WCHAR* p = begin; p < end;) {
    bool matched = false;
    for (std::size_t g = 0; g < N && !matched; ++g) {
      if (seen[g] || !MatchesAt(p, end, groups[g].name)) continue;
      matched = seen[g] = true;
      p += groups[g].name.size();
      uint32_t bits = 0;
      bool wellFormed = true;
      for (std::size_t k = 0; k < groups[g].positions.size(); ++k, ++p) {
        // A '"' counts as a blank, which no position accepts.
        if (p >= end || (*p != u'_' && UpperAscii(*p) != groups[g].positions[k])) {
          wellFormed = false;
          break;
        }
        if (*p != u'_') bits |= groups[g].bits[k];
      }
      word |= wellFormed ? bits : groups[g].fallback;
    }
    if (!matched) ++p;
  }
  for (std::size_t g = 0; g < N; ++g)
    if (!seen[g]) word |= groups[g].fallback;
  return word;
}

const WordGroup kTrayGroups[] = {
    {u"TRAY.", u"12345AMPDF", {0x1, 0x2, 0x10, 0x20, 0x40, 0x80, 0x4, 0x8, 0x100, 0x200}, 0xFF},
    {u"STK.", u"UD", {0x10000, 0x20000}, 0x30000},
    {u"FIN.", u"UD", {0x40000, 0x80000}, 0xC0000},
    // The L position takes 'L' or '_' and sets nothing.
    {u"EJS", u"23L23PS", {0x1000000, 0x4000000, 0, 0x2000000, 0x8000000, 0x10000000, 0x40000000}, 0x5F000000},
};

const WordGroup kFinisherGroups[] = {
    {u"PUNCH.", u"234", {0x1, 0x2, 0x4}, 0x1},
    {u"TRAY.", u"12345", {0x100, 0x200, 0x400, 0x800, 0x1000}, 0x1A00},
};

}  // namespace

DWORD ParseIniNumber(LPWSTR* cursor) {
  bool negative = false;
  return ParseNumberItem(cursor, &negative);
}

LONG ParseIniSignedNumber(LPWSTR* cursor) {
  bool negative = false;
  DWORD v = ParseNumberItem(cursor, &negative);
  return static_cast<LONG>(negative ? 0u - v : v);
}

std::size_t ParseIniQuotedString(LPWSTR* cursor, LPWSTR out, std::size_t capacity) {
  LPWSTR p = *cursor;
  while (IsBlank(*p)) ++p;
  const WCHAR* begin;
  const WCHAR* end;
  if (*p == u'"') {
    begin = ++p;
    while (*p && *p != u'"') ++p;
    end = p;
    if (*p == u'"') ++p;
    while (!AtItemEnd(p)) ++p;
  } else {
    begin = p;
    while (!AtItemEnd(p)) ++p;
    end = p;
    while (end > begin && IsBlank(end[-1])) --end;
  }
  *cursor = p;

  // Escapes replace the whole text: once one is seen, only escaped units count.
  std::size_t n = 0;
  bool escaped = false;
  for (const WCHAR* q = begin; q < end;) {
    if (q[0] == u'\\' && q + 1 < end && (q[1] == u'x' || q[1] == u'X')) {
      const WCHAR* d = q + 2;
      unsigned unit = 0;  // each escape starts afresh
      int digits = 0;
      for (; digits < 2 && d < end && HexDigit(*d) >= 0; ++d, ++digits) unit = unit * 16 + HexDigit(*d);
      if (digits > 0) {
        if (!escaped) n = 0;
        escaped = true;
        if (n + 1 < capacity) out[n++] = static_cast<WCHAR>(unit);
        q = d;
        continue;
      }
    }
    if (!escaped && n + 1 < capacity) out[n++] = *q;
    ++q;
  }
  out[n] = 0;
  return n;
}

int ParseYesNo(LPWSTR* cursor) {
  LPWSTR p = *cursor;
  int result = kYesNoMissing;
  while (!AtItemEnd(p) && UpperAscii(*p) != u'Y' && UpperAscii(*p) != u'N') ++p;
  if (!AtItemEnd(p)) {
    std::u16string_view word = UpperAscii(*p) == u'Y' ? u"YES" : u"NO";
    std::size_t k = 0;
    while (k < word.size() && UpperAscii(*p) == word[k]) ++p, ++k;
    if (k == word.size() && (AtItemEnd(p) || IsBlank(*p))) result = word[0] == u'Y' ? kYes : kNo;
  }
  while (!AtItemEnd(p)) ++p;
  *cursor = p;
  return result;
}

uint32_t ParseTrayWord(LPWSTR* cursor) { return ParseWordGroups(cursor, kTrayGroups); }

uint16_t ParseFinisherType(LPWSTR* cursor) { return static_cast<uint16_t>(ParseWordGroups(cursor, kFinisherGroups)); }

bool SkipListSeparator(LPWSTR* cursor) {
  if (**cursor != u',') return false;
  ++*cursor;
  return true;
}

int ParseIniList(LPWSTR text, int32_t* out, int capacity, bool isSigned) {
  LPWSTR p = text;
  int n = 0;
  while (n < capacity) {
    out[n++] = isSigned ? ParseIniSignedNumber(&p) : static_cast<int32_t>(ParseIniNumber(&p));
    if (!SkipListSeparator(&p)) break;
  }
  return n;
}
