/*
 * Reads, builds, serializes and copies the ICC text tag types: the 'desc' text description, the
 * 'mluc' multi-localised Unicode tag, and the plain 'text' tag. Each Read checks the signature and
 * every count against a fixed limit before using it to place later fields, so offsets are computed
 * in 64 bits and never run past the window. A tag size of 0 marks a tag that is not set, and
 * Serialize and SetUnicodeFromAscii refuse such a tag. ICC_supDescription owns at most one tag at
 * a time, either a 'desc' or an 'mluc', chosen by the signature it reads, and it serializes only
 * 'desc'.
 */
#include "TextTag.h"

#include <cstring>

#include "ColorConversion.h"
#include "ProfileSource.h"

namespace {

constexpr uint32_t kDescSignature = 0x64657363;  // 'desc'
constexpr uint32_t kMlucSignature = 0x6D6C7563;  // 'mluc'
constexpr uint32_t kTextSignature = 0x74657874;  // 'text'

// n bytes at `offset` of the window into a fresh text: false when they are
// not all there or memory runs out.
bool ReadText(const ICC_SourceSpan& source, uint64_t offset, uint32_t n, ICC_String& text) {
  // The text is emptied first, so every failing return leaves it empty rather than holding stale
  // bytes.
  text.Resize(0);
  if (n == 0) return true;
  if (!source.Contains(offset, n) || text.Resize(n) != 0) return false;
  return source.Read(offset, text.GetData(), n);
}

// The buffer comes back zero-filled; on a zero size or a failed allocation it is null and *size is
// 0.
uint8_t* NewBuffer(uint32_t bytes, uint32_t* size) {
  uint8_t* out = bytes == 0 ? nullptr : static_cast<uint8_t*>(CMS_HeapAllocateZeroed(bytes));
  if (size != nullptr) *size = out != nullptr ? bytes : 0;
  return out;
}

}  // namespace

// 'desc'.

ICC_ttpTextDesc::~ICC_ttpTextDesc() = default;

// All counts and the tag size go back to 0, and a tag size of 0 is what marks the tag as not set.
void ICC_ttpTextDesc::Clear() {
  m_asciiCount = 0;
  m_ascii.Resize(0);
  m_unicodeLanguage = 0;
  m_unicodeCount = 0;
  m_unicode.Resize(0);
  m_scriptCodeCode = 0;
  m_scriptCodeCount = 0;
  m_scriptCode.Resize(0);
  m_typeSignature = 0;
  m_reserved = 0;
  m_tagSize = 0;
}

// Layout: the signature, a reserved word at 4, the ASCII count A at 8, A bytes at 12, then the
// language and the Unicode count U, 2U bytes, a 16-bit ScriptCode code, a one-byte count and 67
// ScriptCode bytes. For A = 5 and U = 3 the Unicode block starts at 17 and the ScriptCode block at
// 31.
uint32_t ICC_ttpTextDesc::Read(const ICC_SourceSpan& source) {
  Clear();
  uint32_t reserved = 0, ascii = 0, language = 0, unicode = 0;
  uint16_t scriptCode = 0;
  uint8_t scriptCount = 0;
  if (PeekBigEndian32(source) != kDescSignature || !source.ReadU32(4, &reserved) || !source.ReadU32(8, &ascii) ||
      ascii > kMaxAsciiCount)
    return 0;
  // Each count is checked against its limit before it moves the next offset, so a huge count is
  // refused instead of pointing far into the window.
  const uint64_t unicodeAt = 12 + uint64_t(ascii);
  if (!source.ReadU32(unicodeAt, &language) || !source.ReadU32(unicodeAt + 4, &unicode) ||
      unicode > kMaxUnicodeCount)
    return 0;
  const uint64_t scriptAt = unicodeAt + 8 + 2 * uint64_t(unicode);
  if (!source.ReadU16(scriptAt, &scriptCode) || !source.ReadU8(scriptAt + 2, &scriptCount) ||
      scriptCount > kScriptCodeBytes)
    return 0;
  // Only the bytes the counts name are needed: a tag whose unused ScriptCode
  // filler is cut short still reads, and nothing beyond the window is touched.
  if (!ReadText(source, 12, ascii, m_ascii) || !ReadText(source, unicodeAt + 8, 2 * unicode, m_unicode) ||
      m_scriptCode.Resize(kScriptCodeBytes) != 0 ||
      (scriptCount > 0 && !source.Read(scriptAt + 3, m_scriptCode.GetData(), scriptCount))) {
    // This drops whatever of the three texts was already read, so a failed read leaves nothing
    // half-filled.
    Clear();
    return 0;
  }
  m_asciiCount = ascii;
  m_unicodeLanguage = language;
  m_unicodeCount = unicode;
  m_scriptCodeCode = scriptCode;
  m_scriptCodeCount = scriptCount;
  m_typeSignature = kDescSignature;
  m_reserved = reserved;
  // 12 header and count bytes, 8 Unicode language and count bytes, and 3 + 67 ScriptCode bytes
  // make the fixed 90. For A = 5 and U = 3 the size is 101.
  m_tagSize = ascii + 2 * unicode + 90;
  return m_tagSize;
}

// Unlike what the header says, this also returns 1, with the tag left empty, when a count is above
// its limit.
int ICC_ttpTextDesc::Set(const char* ascii, const char* unicode, const char* scriptCode, uint32_t languageCode,
                         uint16_t scriptCodeCode) {
  Clear();
  if (ascii == nullptr) ascii = "";
  if (unicode == nullptr) unicode = "";
  if (scriptCode == nullptr) scriptCode = "";
  // The ASCII count includes the terminating zero, so "AB" gives 3. The Unicode count is half the
  // byte length, rounded down, so a 5-byte Unicode string stores 2 units (4 bytes) and drops the
  // odd byte.
  const size_t asciiLength = std::strlen(ascii) + 1;
  const size_t unicodeCount = std::strlen(unicode) / 2;
  size_t scriptLength = std::strlen(scriptCode);
  if (scriptLength > kScriptCodeBytes) scriptLength = kScriptCodeBytes;
  // Counts beyond what a reader accepts would make a tag nobody can read.
  if (asciiLength > kMaxAsciiCount || unicodeCount > kMaxUnicodeCount) return 1;
  if (m_ascii.Assign(ascii, uint32_t(asciiLength)) != 0 ||
      m_unicode.Assign(unicode, uint32_t(2 * unicodeCount)) != 0 || m_scriptCode.Resize(kScriptCodeBytes) != 0) {
    Clear();
    return 1;
  }
  // Only the given ScriptCode bytes are copied into the 67-byte field, and their count goes into
  // m_scriptCodeCount.
  std::memcpy(m_scriptCode.GetData(), scriptCode, scriptLength);
  m_asciiCount = uint32_t(asciiLength);
  m_unicodeLanguage = languageCode;
  m_unicodeCount = uint32_t(unicodeCount);
  m_scriptCodeCode = scriptCodeCode;
  m_scriptCodeCount = uint8_t(scriptLength);
  m_typeSignature = kDescSignature;
  m_reserved = 0;
  m_tagSize = m_asciiCount + 2 * m_unicodeCount + 90;
  return 0;
}

// Works only on a tag that Set or Read has filled.
int ICC_ttpTextDesc::SetUnicodeFromAscii(const char* text) {
  if (m_tagSize == 0) return 1;  // only a tag that is set
  if (text == nullptr) text = "";
  const size_t count = std::strlen(text);
  // The old Unicode bytes are taken off the size before anything can fail, so the size still
  // matches the emptied text after a failure. With A = 3 and U = 2 the size drops from 97 to 93,
  // and the text "Hi" brings it back to 97.
  m_tagSize -= 2 * m_unicodeCount;
  m_unicodeCount = 0;
  if (count > kMaxUnicodeCount || m_unicode.Resize(uint32_t(2 * count)) != 0) {
    m_unicode.Resize(0);
    return 1;
  }
  char* bytes = m_unicode.GetData();
  for (size_t i = 0; i < count; ++i) {
    // Each ASCII byte becomes a big-endian UTF-16 unit: high byte 0, low byte the character.
    bytes[2 * i] = 0;
    bytes[2 * i + 1] = text[i];
  }
  m_unicodeCount = uint32_t(count);
  m_tagSize += 2 * m_unicodeCount;
  return 0;
}

uint32_t ICC_ttpTextDesc::SerializeInto(uint8_t* out) const {
  if (m_tagSize == 0 || out == nullptr) return 0;
  // The whole buffer is zeroed first, so the ScriptCode field stays zero when m_scriptCode holds
  // no data.
  std::memset(out, 0, m_tagSize);
  WriteTypeHeader(out);
  WriteBigEndian32(m_asciiCount, out + 8);
  if (m_asciiCount > 0) std::memcpy(out + 12, m_ascii.GetText(), m_asciiCount);
  // p walks the same layout Read parses, and the last ScriptCode byte lands at A + 2U + 89, the
  // final byte of the tag size.
  uint8_t* p = out + 12 + m_asciiCount;
  WriteBigEndian32(m_unicodeLanguage, p);
  WriteBigEndian32(m_unicodeCount, p + 4);
  if (m_unicodeCount > 0) std::memcpy(p + 8, m_unicode.GetText(), 2 * size_t(m_unicodeCount));
  p += 8 + 2 * m_unicodeCount;
  WriteBigEndian16(m_scriptCodeCode, p);
  p[2] = m_scriptCodeCount;
  if (m_scriptCode.GetText() != nullptr) std::memcpy(p + 3, m_scriptCode.GetText(), kScriptCodeBytes);
  return m_tagSize;
}

// NewBuffer returns null for a tag size of 0, so a tag that is not set serializes to null with
// *size 0.
uint8_t* ICC_ttpTextDesc::Serialize(uint32_t* size) {
  uint8_t* out = NewBuffer(m_tagSize, size);
  if (out != nullptr) SerializeInto(out);
  return out;
}

int ICC_ttpTextDesc::WriteFile(const char* path) { return WriteSerializedToFile(path); }

// The counts are taken from the copied text lengths rather than the source's counts, and the
// reserved word is always reset to 0 in the copy.
int ICC_ttpTextDesc::CopyTo(ICC_ttpTextDesc& other) const {
  if (&other == this) return 0;
  if (m_ascii.CopyTo(other.m_ascii) != 0 || m_unicode.CopyTo(other.m_unicode) != 0 ||
      m_scriptCode.CopyTo(other.m_scriptCode) != 0) {
    other.Clear();
    return 1;
  }
  other.m_asciiCount = other.m_ascii.GetLength();
  other.m_unicodeCount = other.m_unicode.GetLength() / 2;
  other.m_unicodeLanguage = m_unicodeLanguage;
  other.m_scriptCodeCode = m_scriptCodeCode;
  other.m_scriptCodeCount = m_scriptCodeCount;
  other.m_typeSignature = m_typeSignature;
  other.m_tagSize = m_tagSize;
  other.m_reserved = 0;
  return 0;
}

// 'mluc'.

ICC_ttpMultiLocalUnicode::~ICC_ttpMultiLocalUnicode() { Release(); }

// Each record's string is released before the pointer array, which is why m_recordCount must still
// hold the array's length here.
void ICC_ttpMultiLocalUnicode::Release() {
  if (m_strings != nullptr) {
    for (uint32_t i = 0; i < m_recordCount; ++i) CMS_HeapFree(m_strings[i]);
  }
  CMS_HeapFree(m_strings);
  CMS_HeapFree(m_records);
  m_strings = nullptr;
  m_records = nullptr;
  m_recordCount = 0;
}

// Layout: the signature, a reserved word at 4, the record count at 8, the record size at 12, then
// 12-byte records of language, country, length and offset. Each offset is counted from the start
// of the tag.
uint32_t ICC_ttpMultiLocalUnicode::Read(const ICC_SourceSpan& source) {
  Release();
  // The signature is cleared at the start, so any failed read leaves a tag with no signature and
  // no records.
  m_typeSignature = 0;
  uint32_t reserved = 0, count = 0, recordSize = 0;
  if (PeekBigEndian32(source) != kMlucSignature || !source.ReadU32(4, &reserved) || !source.ReadU32(8, &count) ||
      !source.ReadU32(12, &recordSize))
    return 0;
  // A tag with no records is accepted with whatever record size it states, and it takes 16 bytes.
  if (count == 0) {
    m_recordSize = recordSize;
    m_typeSignature = kMlucSignature;
    m_reserved = reserved;
    m_tagSize = 16;
    return 16;
  }
  // The count must be checked before the read below, because raw only has room for kMaxRecords
  // records.
  if (recordSize != kRecordSize || count > kMaxRecords) return 0;
  uint8_t raw[kMaxRecords * kRecordSize];
  if (!source.Read(16, raw, uint64_t(count) * kRecordSize)) return 0;
  Record* records = static_cast<Record*>(CMS_HeapAllocate(sizeof(Record) * count));
  // The slots are zeroed, so records of zero length and records never reached keep null strings.
  // GetString then returns null for them.
  uint8_t** strings = static_cast<uint8_t**>(CMS_HeapAllocateZeroed(sizeof(uint8_t*) * count));
  uint64_t total = 16 + uint64_t(count) * kRecordSize;
  bool ok = records != nullptr && strings != nullptr;
  for (uint32_t i = 0; ok && i < count; ++i) {
    const uint8_t* r = raw + i * kRecordSize;
    Record& record = records[i];
    record.language = ReadBigEndian16(r);
    record.country = ReadBigEndian16(r + 2);
    record.length = ReadBigEndian32(r + 4);
    record.offset = ReadBigEndian32(r + 8);
    // Each string must fit its limit and lie inside the window; one bad record refuses the whole
    // tag.
    ok = record.length <= kMaxStringBytes && source.Contains(record.offset, record.length);
    if (ok && record.length > 0) {
      strings[i] = static_cast<uint8_t*>(CMS_HeapAllocate(record.length));
      ok = strings[i] != nullptr && source.Read(record.offset, strings[i], record.length);
    }
    // The total adds each string's length to the header and record bytes. With 2 records of 10 and
    // 6 bytes it is 16 + 24 + 16 = 56.
    total += record.length;
  }
  if (!ok) {
    if (strings != nullptr) {
      for (uint32_t i = 0; i < count; ++i) CMS_HeapFree(strings[i]);
    }
    CMS_HeapFree(strings);
    CMS_HeapFree(records);
    return 0;
  }
  m_records = records;
  m_strings = strings;
  m_recordCount = count;
  m_recordSize = recordSize;
  m_typeSignature = kMlucSignature;
  m_reserved = reserved;
  m_tagSize = uint32_t(total);  // at most 16 + 1,200 + 100 x 20,000
  return m_tagSize;
}

int ICC_ttpMultiLocalUnicode::WriteFile(const char*) { return 0; }

uint8_t* ICC_ttpMultiLocalUnicode::Serialize(uint32_t* size) {
  if (size != nullptr) *size = 0;
  return nullptr;
}

// The header fields are copied even when the copy of the records fails, so other may keep a
// signature but hold no records.
int ICC_ttpMultiLocalUnicode::CopyTo(ICC_ttpMultiLocalUnicode& other) const {
  if (&other == this) return 0;
  other.Release();
  other.m_typeSignature = m_typeSignature;
  other.m_tagSize = m_tagSize;
  other.m_recordSize = m_recordSize;
  other.m_reserved = m_reserved;
  if (m_recordCount == 0) return 0;
  Record* records = static_cast<Record*>(CMS_HeapAllocate(sizeof(Record) * m_recordCount));
  uint8_t** strings = static_cast<uint8_t**>(CMS_HeapAllocateZeroed(sizeof(uint8_t*) * m_recordCount));
  bool ok = records != nullptr && strings != nullptr;
  for (uint32_t i = 0; ok && i < m_recordCount; ++i) {
    records[i] = m_records[i];
    if (m_records[i].length == 0) continue;
    strings[i] = static_cast<uint8_t*>(CMS_HeapAllocate(m_records[i].length));
    ok = strings[i] != nullptr;
    if (ok) std::memcpy(strings[i], m_strings[i], m_records[i].length);
  }
  if (!ok) {
    if (strings != nullptr) {
      for (uint32_t i = 0; i < m_recordCount; ++i) CMS_HeapFree(strings[i]);
    }
    CMS_HeapFree(strings);
    CMS_HeapFree(records);
    return 1;
  }
  other.m_records = records;
  other.m_strings = strings;
  other.m_recordCount = m_recordCount;
  return 0;
}

const ICC_ttpMultiLocalUnicode::Record* ICC_ttpMultiLocalUnicode::GetRecord(uint32_t i) const {
  return i < m_recordCount ? &m_records[i] : nullptr;
}

const uint8_t* ICC_ttpMultiLocalUnicode::GetString(uint32_t i) const {
  return i < m_recordCount ? m_strings[i] : nullptr;
}

// 'text'.

ICC_ttpText::~ICC_ttpText() = default;

// The text is everything after the 8-byte header. A 20-byte window gives 12 text bytes and a tag
// size of 20.
uint32_t ICC_ttpText::Read(const ICC_SourceSpan& source) {
  m_typeSignature = 0;
  m_text.Resize(0);
  uint32_t reserved = 0;
  const uint64_t size = source.GetSize();
  if (PeekBigEndian32(source) != kTextSignature || !source.ReadU32(4, &reserved)) return 0;
  if (size < 8 || size - 8 > kMaxBytes) return 0;
  if (!ReadText(source, 8, uint32_t(size - 8), m_text)) return 0;
  m_typeSignature = kTextSignature;
  m_reserved = reserved;
  m_tagSize = uint32_t(size);
  return m_tagSize;
}

// The length includes the terminating zero, so "abc" stores 4 bytes and gives a tag size of 12.
int ICC_ttpText::SetText(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text) + 1;
  m_typeSignature = 0;
  m_tagSize = 0;
  if (length > kMaxBytes || m_text.Assign(text, uint32_t(length)) != 0) {
    m_text.Resize(0);
    return 1;
  }
  m_typeSignature = kTextSignature;
  m_reserved = 0;
  m_tagSize = uint32_t(length) + 8;
  return 0;
}

uint8_t* ICC_ttpText::Serialize(uint32_t* size) {
  // The tag size must still equal 8 plus the text length, which holds after both Read and SetText.
  if (m_tagSize == 0 || m_tagSize != m_text.GetLength() + 8) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  uint8_t* out = NewBuffer(m_tagSize, size);
  if (out == nullptr) return nullptr;
  WriteTypeHeader(out);
  if (m_text.GetLength() > 0) std::memcpy(out + 8, m_text.GetText(), m_text.GetLength());
  return out;
}

int ICC_ttpText::WriteFile(const char* path) { return WriteSerializedToFile(path); }

int ICC_ttpText::CopyTo(ICC_ttpText& other) const {
  if (&other == this) return 0;
  if (m_text.CopyTo(other.m_text) != 0) {
    other.m_typeSignature = 0;
    other.m_tagSize = 0;
    return 1;
  }
  other.m_reserved = m_reserved;
  other.m_tagSize = m_tagSize;
  other.m_typeSignature = m_typeSignature;
  return 0;
}

// Holder.

ICC_supDescription::~ICC_supDescription() { Clear(); }

void ICC_supDescription::Clear() {
  delete m_textDesc;
  delete m_multiLocal;
  m_textDesc = nullptr;
  m_multiLocal = nullptr;
}

// The signature picks which member is filled; for any other type nothing is held and consumed
// stays 0.
uint32_t ICC_supDescription::Read(const ICC_SourceSpan& source) {
  Clear();
  const uint32_t type = PeekBigEndian32(source);
  uint32_t consumed = 0;
  if (type == kDescSignature) {
    m_textDesc = ReadNewTag<ICC_ttpTextDesc>(source, &consumed);
  } else if (type == kMlucSignature) {
    m_multiLocal = ReadNewTag<ICC_ttpMultiLocalUnicode>(source, &consumed);
  }
  return consumed;
}

int ICC_supDescription::SetDescription(const char* ascii, const char* unicode, const char* scriptCode,
                                       uint32_t languageCode, uint16_t scriptCodeCode) {
  Clear();
  ICC_ttpTextDesc* tag = new (std::nothrow) ICC_ttpTextDesc();
  if (tag == nullptr) return 1;
  if (tag->Set(ascii, unicode, scriptCode, languageCode, scriptCodeCode) != 0) {
    delete tag;
    return 1;
  }
  m_textDesc = tag;
  return 0;
}

int ICC_supDescription::CopyTo(ICC_supDescription& other) const {
  // Copying onto itself changes nothing and reports 1 only when the holder is empty.
  if (&other == this) return m_textDesc == nullptr && m_multiLocal == nullptr ? 1 : 0;
  other.Clear();
  // Only one tag is held at a time, and 'desc' is checked first.
  if (m_textDesc != nullptr) {
    ICC_ttpTextDesc* copy = new (std::nothrow) ICC_ttpTextDesc();
    if (copy == nullptr || m_textDesc->CopyTo(*copy) != 0) {
      delete copy;
      return 1;
    }
    other.m_textDesc = copy;
    return 0;
  }
  if (m_multiLocal != nullptr) {
    ICC_ttpMultiLocalUnicode* copy = new (std::nothrow) ICC_ttpMultiLocalUnicode();
    if (copy == nullptr || m_multiLocal->CopyTo(*copy) != 0) {
      delete copy;
      return 1;
    }
    other.m_multiLocal = copy;
    return 0;
  }
  return 1;
}

uint32_t ICC_supDescription::GetHeldTypeSignature() const {
  if (m_textDesc != nullptr) return m_textDesc->GetTypeSignature();
  if (m_multiLocal != nullptr) return m_multiLocal->GetTypeSignature();
  return 0;
}

// Only a held 'desc' is serialized; an 'mluc' gives null, as ICC_ttpMultiLocalUnicode has no
// writer.
uint8_t* ICC_supDescription::Serialize(uint32_t* size) const {
  if (m_textDesc == nullptr) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  return m_textDesc->Serialize(size);
}

uint32_t ICC_supDescription::SerializeInto(uint8_t* buffer) const {
  return m_textDesc != nullptr ? m_textDesc->SerializeInto(buffer) : 0;
}

uint32_t ICC_supDescription::GetSerializedSize() const {
  return m_textDesc != nullptr ? m_textDesc->GetTagSize() : 0;
}
