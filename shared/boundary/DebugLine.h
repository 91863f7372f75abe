// A line for the debug output (OutputDebugStringW), built in a fixed buffer:
// it is written on failure paths, lack of memory among them, so it takes no
// memory of its own; a line longer than the buffer is cut.
#pragma once

#include <cstddef>

#include "platform/WinBase.h"

namespace ktrv {

class DebugLine {
 public:
  DebugLine& operator<<(const char16_t* text) {
    for (; text && *text; ++text) Put(*text);
    return *this;
  }
  // 7-bit text (names of entry points, fixed words).
  DebugLine& operator<<(const char* text) {
    for (; text && *text; ++text) Put(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return *this;
  }
  DebugLine& operator<<(unsigned long number) {
    char16_t digits[20];
    std::size_t n = 0;
    do digits[n++] = static_cast<char16_t>(u'0' + number % 10);
    while ((number /= 10) != 0 && n < 20);
    while (n) Put(digits[--n]);
    return *this;
  }
  void Output() const { OutputDebugStringW(m_text); }

 private:
  void Put(char16_t c) {
    if (m_used + 1 < kChars) m_text[m_used++] = c;
    m_text[m_used] = 0;
  }
  static constexpr std::size_t kChars = 512;
  WCHAR m_text[kChars] = {};
  std::size_t m_used = 0;
};

}  // namespace ktrv
