// UTF-16 text routines, the Windows printf subset and code-page conversion.
#include <cstdarg>
#include <cstring>
#include <string>

#include "CallFailure.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinString.h"
#include "PlatformState.h"

int lstrlenW(LPCWSTR s) try {
  if (!s) return 0;
  int n = 0;
  while (s[n]) ++n;
  return n;
} catch (...) {
  return platform::FailedCall(int{});
}

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) try {
  if (!dst || !src) return nullptr;
  LPWSTR d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
} catch (...) {
  return platform::FailedCall(LPWSTR{});
}

LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) try {
  if (!dst || !src) return nullptr;
  lstrcpyW(dst + lstrlenW(dst), src);
  return dst;
} catch (...) {
  return platform::FailedCall(LPWSTR{});
}

LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int n) try {
  if (!dst || n <= 0) return dst;
  int i = 0;
  if (src) {
    for (; i < n - 1 && src[i]; ++i) dst[i] = src[i];
  }
  dst[i] = 0;
  return dst;
} catch (...) {
  return platform::FailedCall(LPWSTR{});
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) try {
  std::u16string_view x = platform::View(a), y = platform::View(b);
  int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
} catch (...) {
  return platform::FailedCall(int{});
}

WCHAR CharUpperW1(WCHAR c) try {
  if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 32);
  if (c < 0xE0) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<WCHAR>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs (even upper, odd lower), with the 0x139..0x148
    // and 0x179..0x17E runs the other way round.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x131) return u'I';
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<WCHAR>(c - 32);  // Greek
  if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 32);               // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 80);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<WCHAR>(c - 32);             // fullwidth
  return c;
} catch (...) {
  return platform::FailedCall(WCHAR{});
}

LPWSTR CharUpperW(LPWSTR s) try {
  if (!s) return s;
  for (LPWSTR p = s; *p; ++p) *p = CharUpperW1(*p);
  return s;
} catch (...) {
  return platform::FailedCall(LPWSTR{});
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) try {
  std::u16string_view x = platform::View(a), y = platform::View(b);
  std::size_t n = x.size() < y.size() ? x.size() : y.size();
  for (std::size_t i = 0; i < n; ++i) {
    WCHAR p = CharUpperW1(x[i]), q = CharUpperW1(y[i]);
    if (p != q) return p < q ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
} catch (...) {
  return platform::FailedCall(int{});
}

namespace {

// Output sink of the formatter: appends up to a limit and remembers a cut.
struct Sink {
  std::u16string text;
  std::size_t limit;  // units without terminator
  bool cut = false;
  void Put(char16_t c) {
    if (text.size() < limit)
      text.push_back(c);
    else
      cut = true;
  }
};

void PutPadded(Sink& s, std::u16string_view body, int width, bool left, char16_t pad) {
  int fill = width - static_cast<int>(body.size());
  if (!left && pad == u'0' && fill > 0 && !body.empty() && (body[0] == u'-')) {
    s.Put(u'-');
    body.remove_prefix(1);
  }
  if (!left)
    for (int i = 0; i < fill; ++i) s.Put(pad);
  for (char16_t c : body) s.Put(c);
  if (left)
    for (int i = 0; i < fill; ++i) s.Put(u' ');
}

void Format(Sink& s, LPCWSTR fmt, va_list args) {
  if (!fmt) return;
  for (LPCWSTR p = fmt; *p; ++p) {
    if (*p != u'%') {
      s.Put(*p);
      continue;
    }
    LPCWSTR start = p;
    ++p;
    bool left = false, alt = false;
    char16_t pad = u' ';
    for (;; ++p) {
      if (*p == u'-')
        left = true;
      else if (*p == u'0')
        pad = u'0';
      else if (*p == u'#')
        alt = true;
      else
        break;
    }
    int width = 0;
    while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
    int precision = -1;
    if (*p == u'.') {
      ++p;
      precision = 0;
      while (*p >= u'0' && *p <= u'9') precision = precision * 10 + (*p++ - u'0');
    }
    bool wide64 = false;
    if (*p == u'l' || *p == u'h' || *p == u'w') {
      ++p;
    } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
      wide64 = true;
      p += 3;
    }
    std::u16string body;
    switch (*p) {
      case u's': {
        LPCWSTR v = va_arg(args, LPCWSTR);
        std::u16string_view t = v ? std::u16string_view(v) : std::u16string_view(u"(null)");
        if (precision >= 0 && t.size() > static_cast<std::size_t>(precision)) t = t.substr(0, precision);
        PutPadded(s, t, width, left, u' ');
        continue;
      }
      case u'S': {
        LPCSTR v = va_arg(args, LPCSTR);
        std::u16string t;
        for (LPCSTR q = v ? v : "(null)"; *q; ++q) t.push_back(static_cast<unsigned char>(*q));
        if (precision >= 0 && t.size() > static_cast<std::size_t>(precision)) t.resize(precision);
        PutPadded(s, t, width, left, u' ');
        continue;
      }
      case u'c': {
        char16_t c = static_cast<char16_t>(va_arg(args, int));
        PutPadded(s, std::u16string_view(&c, 1), width, left, u' ');
        continue;
      }
      case u'd':
      case u'i': {
        long long v = wide64 ? va_arg(args, long long) : static_cast<long long>(va_arg(args, int));
        std::string t = std::to_string(v);
        body.assign(t.begin(), t.end());
        break;
      }
      case u'u': {
        unsigned long long v = wide64 ? va_arg(args, unsigned long long) : va_arg(args, unsigned int);
        std::string t = std::to_string(v);
        body.assign(t.begin(), t.end());
        break;
      }
      case u'x':
      case u'X': {
        unsigned long long v = wide64 ? va_arg(args, unsigned long long) : va_arg(args, unsigned int);
        const char* digits = *p == u'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        std::string t;
        do {
          t.insert(t.begin(), digits[v & 15]);
          v >>= 4;
        } while (v);
        if (alt) t.insert(0, *p == u'x' ? "0x" : "0X");
        body.assign(t.begin(), t.end());
        break;
      }
      case u'%':
        s.Put(u'%');
        continue;
      default:
        // Unknown conversion: copy it as text, consuming no argument.
        for (LPCWSTR q = start; q <= p && *q; ++q) s.Put(*q);
        if (!*p) return;
        continue;
    }
    PutPadded(s, body, width, left, left ? u' ' : pad);
  }
}

int Finish(const Sink& s, LPWSTR out, std::size_t cch) {
  if (!out || cch == 0) return 0;
  std::size_t n = s.text.size() < cch - 1 ? s.text.size() : cch - 1;
  if (n) std::memcpy(out, s.text.data(), n * sizeof(WCHAR));
  out[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

int wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list args) try {
  Sink s{{}, 1023};
  Format(s, fmt, args);
  return Finish(s, out, 1024);
} catch (...) {
  return platform::FailedCall(int{});
}

int wsprintfW(LPWSTR out, LPCWSTR fmt, ...) try {
  va_list ap;
  va_start(ap, fmt);
  int n = wvsprintfW(out, fmt, ap);
  va_end(ap);
  return n;
} catch (...) {
  return platform::FailedCall(int{});
}

int wvnsprintfW(LPWSTR out, int cch, LPCWSTR fmt, va_list args) try {
  if (!out || cch <= 0) return -1;
  Sink s{{}, static_cast<std::size_t>(cch - 1)};
  Format(s, fmt, args);
  int n = Finish(s, out, static_cast<std::size_t>(cch));
  return s.cut ? -1 : n;
} catch (...) {
  return platform::FailedCall(int{});
}

int wnsprintfW(LPWSTR out, int cch, LPCWSTR fmt, ...) try {
  va_list ap;
  va_start(ap, fmt);
  int n = wvnsprintfW(out, cch, fmt, ap);
  va_end(ap);
  return n;
} catch (...) {
  return platform::FailedCall(int{});
}

int wsprintfA(LPSTR out, LPCSTR fmt, ...) try {
  if (!out || !fmt) return 0;
  std::u16string wfmt;
  for (LPCSTR q = fmt; *q; ++q) wfmt.push_back(static_cast<unsigned char>(*q));
  va_list ap;
  va_start(ap, fmt);
  Sink s{{}, 1023};
  Format(s, wfmt.c_str(), ap);
  va_end(ap);
  std::size_t i = 0;
  for (; i < s.text.size(); ++i) out[i] = static_cast<char>(s.text[i] < 0x100 ? s.text[i] : '?');
  out[i] = 0;
  return static_cast<int>(i);
} catch (...) {
  return platform::FailedCall(int{});
}

namespace {

// Windows-1252 0x80..0x9F; other bytes equal their code point.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool Decode(UINT cp, const unsigned char* in, std::size_t n, std::u16string& out, bool strict) {
  if (cp == CP_UTF8) {
    for (std::size_t i = 0; i < n;) {
      unsigned c = in[i];
      unsigned cp32;
      int extra;
      if (c < 0x80) {
        cp32 = c;
        extra = 0;
      } else if ((c & 0xE0) == 0xC0) {
        cp32 = c & 0x1F;
        extra = 1;
      } else if ((c & 0xF0) == 0xE0) {
        cp32 = c & 0x0F;
        extra = 2;
      } else if ((c & 0xF8) == 0xF0) {
        cp32 = c & 0x07;
        extra = 3;
      } else {
        if (strict) return false;
        out.push_back(0xFFFD);
        ++i;
        continue;
      }
      bool ok = i + static_cast<std::size_t>(extra) < n;
      for (int k = 1; ok && k <= extra; ++k) {
        if ((in[i + k] & 0xC0) != 0x80) ok = false;
      }
      if (!ok) {
        if (strict) return false;
        out.push_back(0xFFFD);
        ++i;
        continue;
      }
      for (int k = 1; k <= extra; ++k) cp32 = (cp32 << 6) | (in[i + k] & 0x3F);
      i += extra + 1;
      if (cp32 >= 0x10000 && cp32 <= 0x10FFFF) {
        cp32 -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp32 >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp32 & 0x3FF)));
      } else if (cp32 > 0x10FFFF) {
        if (strict) return false;
        out.push_back(0xFFFD);
      } else {
        out.push_back(static_cast<char16_t>(cp32));
      }
    }
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = in[i];
    if (c < 0x80)
      out.push_back(c);
    else if (cp == 932)
      out.push_back(u'?');
    else if (c < 0xA0)
      out.push_back(kCp1252High[c - 0x80]);
    else
      out.push_back(c);
  }
  return true;
}

void Encode(UINT cp, const char16_t* in, std::size_t n, std::string& out, char def, bool* usedDefault) {
  if (cp == CP_UTF8) {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned c = in[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
        ++i;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    char16_t c = in[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (cp != 932) {
      if (c >= 0xA0 && c <= 0xFF) {
        out.push_back(static_cast<char>(c));
        continue;
      }
      int found = -1;
      for (int k = 0; k < 32; ++k)
        if (kCp1252High[k] == c) found = k;
      if (found >= 0) {
        out.push_back(static_cast<char>(0x80 + found));
        continue;
      }
    }
    out.push_back(def);
    if (usedDefault) *usedDefault = true;
  }
}

UINT ResolveCodePage(UINT cp) {
  if (cp == CP_ACP || cp == CP_OEMCP) return GetACP();
  return cp;
}

}  // namespace

UINT GetACP() { return platform::State().ansiCodePage; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR in, int inBytes, LPWSTR out, int outUnits) try {
  if (DWORD e = platform::TakeFault("MultiByteToWideChar")) {
    SetLastError(e);
    return 0;
  }
  codePage = ResolveCodePage(codePage);
  if (!in || inBytes == 0 || outUnits < 0 || (codePage != CP_UTF8 && codePage != 1252 && codePage != 932)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t n = inBytes < 0 ? std::strlen(in) + 1 : static_cast<std::size_t>(inBytes);
  std::u16string text;
  if (!Decode(codePage, reinterpret_cast<const unsigned char*>(in), n, text, (flags & MB_ERR_INVALID_CHARS) != 0)) {
    SetLastError(1113 /* ERROR_NO_UNICODE_TRANSLATION */);
    return 0;
  }
  if (outUnits == 0) return static_cast<int>(text.size());
  if (text.size() > static_cast<std::size_t>(outUnits)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  return static_cast<int>(text.size());
} catch (...) {
  return platform::FailedCall(int{});
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR in, int inUnits, LPSTR out, int outBytes, LPCSTR defaultChar,
                        LPBOOL usedDefault) try {
  codePage = ResolveCodePage(codePage);
  if (!in || inUnits == 0 || outBytes < 0 || (codePage != CP_UTF8 && codePage != 1252 && codePage != 932)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t n = inUnits < 0 ? static_cast<std::size_t>(lstrlenW(in)) + 1 : static_cast<std::size_t>(inUnits);
  std::string text;
  bool used = false;
  Encode(codePage, in, n, text, defaultChar ? *defaultChar : '?', &used);
  if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  if (outBytes == 0) return static_cast<int>(text.size());
  if (text.size() > static_cast<std::size_t>(outBytes)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, text.data(), text.size());
  return static_cast<int>(text.size());
} catch (...) {
  return platform::FailedCall(int{});
}

namespace platform {

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  Decode(CP_UTF8, reinterpret_cast<const unsigned char*>(s.data()), s.size(), out, false);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  Encode(CP_UTF8, s.data(), s.size(), out, '?', nullptr);
  return out;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t x = a[i], y = b[i];
    if (x == y) continue;
    // ASCII folds here; only other characters need the full table.
    if (x < 0x80 && y < 0x80) {
      if ((x | 0x20) != (y | 0x20) || (x | 0x20) < u'a' || (x | 0x20) > u'z') return false;
      continue;
    }
    if (CharUpperW1(x) != CharUpperW1(y)) return false;
  }
  return true;
}

std::u16string UpperCase(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = CharUpperW1(c);
  return out;
}

std::size_t CopyText(LPWSTR out, std::size_t cch, std::u16string_view text) {
  if (!out || cch == 0) return 0;
  std::size_t n = text.size() < cch - 1 ? text.size() : cch - 1;
  if (n) std::memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
  return n;
}

std::u16string FormatW(LPCWSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Sink s{{}, static_cast<std::size_t>(-1)};
  Format(s, fmt, ap);
  va_end(ap);
  return s.text;
}

}  // namespace platform
