#include "Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint8_t Value(WCHAR c) {
  if (c >= u'A' && c <= u'Z') return static_cast<uint8_t>(c - u'A');
  if (c >= u'a' && c <= u'z') return static_cast<uint8_t>(c - u'a' + 26);
  if (c >= u'0' && c <= u'9') return static_cast<uint8_t>(c - u'0' + 52);
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return 0;
}

}  // namespace

std::size_t Base64Encode(const uint8_t* bytes, std::size_t count, WCHAR* out, std::size_t capacity) {
  const std::size_t length = Base64EncodedLength(count);
  if (!out || capacity == 0) return 0;
  if (capacity <= length || (count && !bytes)) {
    out[0] = 0;
    return 0;
  }
  std::size_t o = 0;
  for (std::size_t i = 0; i < count; i += 3) {
    const std::size_t left = count - i;
    const uint32_t b0 = bytes[i], b1 = left > 1 ? bytes[i + 1] : 0, b2 = left > 2 ? bytes[i + 2] : 0;
    const uint32_t group = b0 << 16 | b1 << 8 | b2;
    out[o++] = static_cast<WCHAR>(kAlphabet[group >> 18 & 63]);
    out[o++] = static_cast<WCHAR>(kAlphabet[group >> 12 & 63]);
    out[o++] = left > 1 ? static_cast<WCHAR>(kAlphabet[group >> 6 & 63]) : u'=';
    out[o++] = left > 2 ? static_cast<WCHAR>(kAlphabet[group & 63]) : u'=';
  }
  out[o] = 0;
  return o;
}

std::size_t Base64Decode(const WCHAR* text, std::size_t count, uint8_t* out, std::size_t capacity) {
  if (!text) return 0;
  std::size_t produced = 0;
  auto put = [&](uint8_t b) {
    if (out && produced < capacity) out[produced] = b;
    ++produced;
  };
  WCHAR group[4];
  int held = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const WCHAR c = text[i];
    if (c == u'\r' || c == u'\n') continue;
    group[held++] = c;
    if (held < 4) continue;
    held = 0;
    const uint8_t a = Value(group[0]), b = Value(group[1]), c2 = Value(group[2]), d = Value(group[3]);
    put(static_cast<uint8_t>(a << 2 | b >> 4));
    if (group[2] != u'=') put(static_cast<uint8_t>(b << 4 | c2 >> 2));
    if (group[3] != u'=') put(static_cast<uint8_t>(c2 << 6 | d));
  }
  return produced;
}
