// Text tag types: the version 2 text description 'desc' (ASCII, Unicode
// and ScriptCode forms of one text), the version 4 multi-localised Unicode
// 'mluc' (read and copied, never written), the plain 'text', and the holder
// that keeps whichever description a profile carries.
//
// Every count and every 'mluc' record (offset and length) must lie inside
// the tag's window; a tag that claims more is refused, never read beyond.
#pragma once

#include <cstdint>

#include "IccString.h"
#include "TagType.h"

class ICC_ttpTextDesc : public ICC_ttpBase {
 public:
  static constexpr uint32_t kMaxAsciiCount = 20000;
  static constexpr uint32_t kMaxUnicodeCount = 20000;
  static constexpr uint32_t kScriptCodeBytes = 67;

  ICC_ttpTextDesc() = default;
  ~ICC_ttpTextDesc() override;

  // -> A + 2U + 90, or 0 (wrong signature, a count above its limit, bytes
  // beyond the window, no memory; nothing half-read is kept).
  uint32_t Read(const ICC_SourceSpan& source) override;
  int WriteFile(const char* path) override;
  // Null when the tag size is 0 or memory runs out.
  uint8_t* Serialize(uint32_t* size) override;

  // From three NUL-terminated texts (null counts as empty; the Unicode one is
  // raw big-endian UTF-16 bytes up to its first zero byte, the ScriptCode
  // one at most 67 bytes). 0 ok; 1 out of memory (the tag is then empty).
  int Set(const char* ascii, const char* unicode, const char* scriptCode, uint32_t languageCode,
          uint16_t scriptCodeCode);
  // Replaces the Unicode text by `text` (NUL-terminated ASCII) as big-endian
  // UTF-16, keeping the other texts and the language code. 0 ok; 1 for a tag
  // not set, out of memory or too long (the Unicode text is then empty).
  int SetUnicodeFromAscii(const char* text);
  // The tag's bytes into `buffer` (at least GetTagSize() bytes) -> their
  // count; 0 when the tag size is 0.
  uint32_t SerializeInto(uint8_t* buffer) const;
  // 0 ok, 1 out of memory.
  int CopyTo(ICC_ttpTextDesc& other) const;

  uint32_t GetAsciiCount() const { return m_asciiCount; }
  const char* GetAscii() const { return m_ascii.GetText(); }
  uint32_t GetUnicodeLanguage() const { return m_unicodeLanguage; }
  uint32_t GetUnicodeCount() const { return m_unicodeCount; }
  const char* GetUnicode() const { return m_unicode.GetText(); }  // 2 x count raw bytes
  uint16_t GetScriptCodeCode() const { return m_scriptCodeCode; }
  uint8_t GetScriptCodeCount() const { return m_scriptCodeCount; }
  const char* GetScriptCode() const { return m_scriptCode.GetText(); }  // 67 bytes

 private:
  void Clear();

  uint32_t m_asciiCount = 0;
  ICC_String m_ascii;
  uint32_t m_unicodeLanguage = 0;
  uint32_t m_unicodeCount = 0;
  ICC_String m_unicode;
  uint16_t m_scriptCodeCode = 0;
  uint8_t m_scriptCodeCount = 0;
  ICC_String m_scriptCode;
};

class ICC_ttpMultiLocalUnicode : public ICC_ttpBase {
 public:
  static constexpr uint32_t kMaxRecords = 100;
  static constexpr uint32_t kRecordSize = 12;
  static constexpr uint32_t kMaxStringBytes = 20000;

  struct Record {
    uint16_t language;
    uint16_t country;
    uint32_t length;  // bytes
    uint32_t offset;  // from the start of the tag
  };

  ICC_ttpMultiLocalUnicode() = default;
  ~ICC_ttpMultiLocalUnicode() override;

  // -> 16 + 12 x records + the string lengths, or 0. Records whose string
  // lies outside the window refuse the tag.
  uint32_t Read(const ICC_SourceSpan& source) override;
  // Not written: does nothing, 0.
  int WriteFile(const char* path) override;
  // Not written: null.
  uint8_t* Serialize(uint32_t* size) override;
  // 0 ok; 1 out of memory (other then holds no records).
  int CopyTo(ICC_ttpMultiLocalUnicode& other) const;

  uint32_t GetRecordCount() const { return m_recordCount; }
  uint32_t GetRecordSize() const { return m_recordSize; }
  // Null for an index outside the records.
  const Record* GetRecord(uint32_t i) const;
  const uint8_t* GetString(uint32_t i) const;  // GetRecord(i)->length bytes of UTF-16BE

 private:
  void Release();

  uint32_t m_recordCount = 0;
  uint32_t m_recordSize = kRecordSize;
  Record* m_records = nullptr;
  uint8_t** m_strings = nullptr;
};

class ICC_ttpText : public ICC_ttpBase {
 public:
  static constexpr uint32_t kMaxBytes = 20000;

  ICC_ttpText() = default;
  ~ICC_ttpText() override;

  // -> the window's size (the tag size), or 0 for a wrong signature, fewer
  // than 8 bytes, more than 20000 text bytes or no memory.
  uint32_t Read(const ICC_SourceSpan& source) override;
  int WriteFile(const char* path) override;
  // Null unless the tag size is the text's length + 8.
  uint8_t* Serialize(uint32_t* size) override;

  // Stores the text with its terminating zero. 0 ok, 1 out of memory.
  int SetText(const char* text);
  int CopyTo(ICC_ttpText& other) const;

  // The bytes as read (normally ending with a zero) and their count.
  const char* GetText() const { return m_text.GetText(); }
  uint32_t GetLength() const { return m_text.GetLength(); }

 private:
  ICC_String m_text;
};

class ICC_supDescription : public ICC_HeapObject {
 public:
  ICC_supDescription() = default;
  virtual ~ICC_supDescription();
  ICC_supDescription(const ICC_supDescription&) = delete;
  ICC_supDescription& operator=(const ICC_supDescription&) = delete;

  // Reads a 'desc' or 'mluc' tag, replacing what was held -> bytes consumed;
  // 0 for another type or a failed read (the holder is then empty).
  uint32_t Read(const ICC_SourceSpan& source);
  // Holds a new 'desc' (ICC_ttpTextDesc::Set). 0 ok; 1 out of memory.
  int SetDescription(const char* ascii, const char* unicode, const char* scriptCode, uint32_t languageCode,
                     uint16_t scriptCodeCode);
  // Empties `other`, then gives it a copy of the held tag. 1 when this
  // holder is empty or the copy fails (other left empty), else 0.
  int CopyTo(ICC_supDescription& other) const;
  // 'desc' or 'mluc', 0 when empty.
  uint32_t GetHeldTypeSignature() const;
  // The held 'desc' tag's bytes; null for 'mluc' or when empty.
  uint8_t* Serialize(uint32_t* size) const;
  // The held 'desc' tag's bytes -> their count; 0 for 'mluc' or when empty.
  uint32_t SerializeInto(uint8_t* buffer) const;
  // The held 'desc' tag's size, 0 otherwise (what SerializeInto writes).
  uint32_t GetSerializedSize() const;
  void Clear();

  ICC_ttpTextDesc* GetTextDesc() const { return m_textDesc; }
  ICC_ttpMultiLocalUnicode* GetMultiLocal() const { return m_multiLocal; }

 private:
  ICC_ttpTextDesc* m_textDesc = nullptr;
  ICC_ttpMultiLocalUnicode* m_multiLocal = nullptr;
};
