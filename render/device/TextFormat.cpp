/*
 * Implements FormatText and FormatTenths on a bounded writer, Output, which drops characters past
 * capacity - 1 and writes the terminator in Finish. FormatText scans the format once: it copies
 * plain characters and sends each directive to Decimal, Hexadecimal or FixedPoint, all of which
 * write through the same Output. One cursor takes the arguments in order.
 */
#include "TextFormat.h"

namespace {

// Appends to a bounded output; what does not fit is dropped, the terminator
// always has its place.
class Output {
 public:
  Output(char* out, std::size_t capacity) : m_out(out), m_capacity(capacity) {}
  void Put(char c) {
    // One byte is kept back for the terminator: with capacity 4 at most 3 characters are stored. A
    // null buffer stores nothing, and m_length stops at what was stored.
    if (m_out && m_length + 1 < m_capacity) m_out[m_length++] = c;
  }
  void Put(const char* text) {
    while (*text) Put(*text++);
  }
  // Decimal digits of v, at least `width` of them (zeros on the left).
  void Decimal(uint64_t v, int width = 0) {
    // 24 bytes hold the 20 digits of the largest uint64_t. Digits come out least significant first
    // and are written in reverse after the padding: Decimal(42, 4) gives 0042.
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i) Put('0');
    while (n > 0) Put(digits[--n]);
  }
  std::size_t Finish() {
    // m_length is always below capacity here, so the terminator fits.
    if (m_out && m_capacity > 0) m_out[m_length] = '\0';
    return m_length;
  }

 private:
  char* m_out;
  std::size_t m_capacity;
  std::size_t m_length = 0;
};

// Negating in unsigned arithmetic keeps INT64_MIN from overflowing.
uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

void Hexadecimal(Output& out, uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  // A single digit is padded to two: 0x5 prints 05, while 0x1A5 prints 1A5.
  if (n < 2) digits[n++] = '0';
  while (n > 0) out.Put(digits[--n]);
}

// Example: 0x180 is 1 with fraction 128, and 128 x 100000 / 256 = 50000, (50000 + 50) / 100 = 500;
// cutting the trailing zeros gives 5, so the output is 1.5. Fraction 1 gives 4 thousandths,
// printed as 0.004.
void FixedPoint(Output& out, int32_t value) {
  const uint64_t magnitude = Magnitude(value);
  if (value < 0) out.Put('-');
  out.Decimal(magnitude >> 8);
  const uint64_t fraction = magnitude & 0xFF;
  if (fraction == 0) return;
  // Thousandths, rounded: at most 996 for a fraction of 255.
  uint64_t thousandths = (fraction * 100000 / 256 + 50) / 100;
  int digits = 3;
  while (thousandths % 10 == 0 && digits > 1) {
    thousandths /= 10;
    --digits;
  }
  out.Put('.');
  out.Decimal(thousandths, digits);
}

}  // namespace

std::size_t FormatText(char* output, std::size_t capacity, const char* format,
                       std::initializer_list<FormatArgument> arguments) {
  Output out(output, capacity);
  if (!format) return out.Finish();
  const FormatArgument* next = arguments.begin();
  auto take = [&]() -> FormatArgument {
    if (next == arguments.end()) return FormatArgument(0);
    return *next++;
  };
  int width = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    ++p;
    while (*p >= '0' && *p <= '9') width = *p++ - '0';
    // Stopping here keeps the loop's ++p from stepping past the terminator when the format ends in
    // % or in % and digits.
    if (*p == '\0') break;
    switch (*p) {
      case 'd': {
        const int64_t v = take().Integer();
        if (v < 0) out.Put('-');
        // The minus sign counts toward the width: %3d with -5 gives -05.
        out.Decimal(Magnitude(v), v < 0 ? width - 1 : width);
        break;
      }
      case 'u':
        // Width is ignored here and for every directive but d.
        out.Decimal(static_cast<uint32_t>(take().Integer()));
        break;
      case 'l': {
        const int64_t v = take().Integer();
        if (v < 0) out.Put('-');
        out.Decimal(Magnitude(v));
        break;
      }
      case 'x':
      case 'X':
        Hexadecimal(out, static_cast<uint32_t>(take().Integer()));
        break;
      case 'c':
        out.Put(static_cast<char>(take().Integer()));
        break;
      case 's':
        out.Put(take().Text());
        break;
      case 'b':
        out.Put(take().Integer() != 0 ? "true" : "false");
        break;
      case 'f':
        FixedPoint(out, static_cast<int32_t>(take().Integer()));
        break;
      default:
        out.Put(*p);
        break;
    }
  }
  return out.Finish();
}

void FormatTenths(char* output, std::size_t capacity, uint32_t value) {
  Output out(output, capacity);
  out.Decimal(value / 10);
  out.Put('.');
  out.Put(static_cast<char>('0' + value % 10));
  out.Finish();
}
