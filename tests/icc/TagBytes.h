// Tag images written byte by byte for the reader tests, and their windows.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "IccTestSupport.h"

namespace icctest {

// A big-endian byte writer.
struct TagBytes {
  Bytes bytes;

  TagBytes& U8(uint32_t v) {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  TagBytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  TagBytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
  TagBytes& Sig(const char* s) { return U8(uint8_t(s[0])).U8(uint8_t(s[1])).U8(uint8_t(s[2])).U8(uint8_t(s[3])); }
  TagBytes& S15(double v) { return U32(uint32_t(int32_t(std::lround(v * 65536.0)))); }
  TagBytes& Text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) U8(i < s.size() ? uint8_t(s[i]) : 0);
    return *this;
  }
  TagBytes& Zeros(size_t n) { return Text("", n); }
  TagBytes& Align4() {
    while (bytes.size() % 4 != 0) U8(0);
    return *this;
  }
  TagBytes& Append(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  size_t Size() const { return bytes.size(); }
  void Put32At(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  }
};

// A 'desc' tag: ASCII with its zero, no Unicode, `script` ScriptCode bytes.
inline Bytes DescTag(const std::string& ascii, uint32_t scriptCount = 0) {
  TagBytes t;
  t.Sig("desc").U32(0).U32(uint32_t(ascii.size() + 1)).Text(ascii, ascii.size() + 1);
  t.U32(0).U32(0).U16(0).U8(scriptCount).Zeros(67);
  return t.bytes;
}

// An 'mluc' tag with one record per text (en/US), strings after the records.
inline Bytes MlucTag(const std::vector<std::string>& texts) {
  TagBytes t;
  t.Sig("mluc").U32(0).U32(uint32_t(texts.size())).U32(12);
  uint32_t offset = 16 + 12 * uint32_t(texts.size());
  for (const std::string& s : texts) {
    t.U16(0x656E).U16(0x5553).U32(uint32_t(2 * s.size())).U32(offset);
    offset += uint32_t(2 * s.size());
  }
  for (const std::string& s : texts)
    for (char c : s) t.U16(uint8_t(c));
  return t.bytes;
}

// A tag object's Serialize as bytes (empty for no buffer).
template <class Tag>
Bytes Serialized(Tag& tag) {
  uint32_t size = 0;
  uint8_t* bytes = tag.Serialize(&size);
  Bytes out = bytes != nullptr ? Bytes(bytes, bytes + size) : Bytes();
  CMS_HeapFree(bytes);
  return out;
}

// A bounded source over its own copy of the bytes; spans of it stay valid
// while it lives.
struct Window {
  explicit Window(Bytes b) : image(std::move(b)) {}
  ICC_SourceSpan All() const { return image.source.Whole(); }
  ICC_SourceSpan First(uint64_t n) const { return All().Sub(0, n); }
  Image image;
};

}  // namespace icctest
