// The DLL's own two number formatters, for the PJL text of the job stream.
// FormatText takes its arguments as a typed list rather than C varargs, so a
// directive can never read an argument of another type or one that is not
// there; the output is bounded by the caller's capacity.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// One argument of FormatText: an integer (any integral type, kept with its
// value) or a zero-terminated 8-bit text (null counts as empty).
class FormatArgument {
 public:
  template <std::integral T>
  FormatArgument(T value) : m_integer(static_cast<int64_t>(value)) {}
  FormatArgument(const char* text) : m_text(text ? text : ""), m_isText(true) {}

  int64_t Integer() const { return m_isText ? 0 : m_integer; }
  const char* Text() const { return m_isText ? m_text : ""; }

 private:
  int64_t m_integer = 0;
  const char* m_text = "";
  bool m_isText = false;
};

// Formats into `output` (capacity bytes, terminator included) and returns
// the length written without the terminator; text beyond the capacity is
// cut. Directives: "%" with an optional single-digit width (it stays in
// force for later "d" directives of the same call; a further digit replaces
// it) and one letter:
//   d  signed decimal, zeros on the left up to the width (after any "-")
//   u  unsigned decimal of the low 32 bits, no padding
//   l  signed decimal, no padding
//   x X  upper-case hexadecimal of the low 32 bits, at least two digits
//   c  one character (the low byte)
//   s  a text
//   b  "true" for nonzero, "false" for zero
//   f  a signed 32-bit fixed-point value with 8 fraction bits: "-" when
//      negative, the integer part, and when the fraction is nonzero "." and
//      up to three digits of it rounded to thousandths, trailing zeros dropped
//   any other character: that character, taking no argument ("%%" is "%").
// A "%" ending the format writes nothing. A directive without an argument
// left takes 0 (or an empty text); an argument of the other kind is read
// as 0 or as an empty text.
std::size_t FormatText(char* output, std::size_t capacity, const char* format,
                       std::initializer_list<FormatArgument> arguments = {});

// A count of tenths as decimal text with exactly one digit after the point
// and at least one before it: 0 -> "0.0", 5 -> "0.5", 85 -> "8.5",
// 1234 -> "123.4". Cut to the capacity like FormatText.
void FormatTenths(char* output, std::size_t capacity, uint32_t value);
