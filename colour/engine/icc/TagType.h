// Root of every tag-type class.
//
// Readers take the tag's bytes as a source window (ICC_SourceSpan) and
// return the bytes they consumed, 0 meaning refused. The window bounds every
// read: a count, offset or length inside a tag that reaches past the tag
// refuses the tag instead of reading beyond it.
#pragma once

#include <cstdint>

#include "EngineObjects.h"

class ICC_SourceSpan;

class ICC_ttpBase : public ICC_HeapObject {
 public:
  ICC_ttpBase() = default;
  virtual ~ICC_ttpBase();
  ICC_ttpBase(const ICC_ttpBase&) = delete;
  ICC_ttpBase& operator=(const ICC_ttpBase&) = delete;

  // Reads the tag that starts at the span's first byte -> bytes consumed, 0 on failure.
  virtual uint32_t Read(const ICC_SourceSpan& source) = 0;
  // Writes the tag's bytes to a new file: 0 ok, 1 when it cannot be written.
  virtual int WriteFile(const char* path) = 0;
  // A new zero-initialised buffer (CMS_HeapAllocate; release with
  // CMS_ProfileMemoryManager::Free) holding the tag's bytes, or null.
  virtual uint8_t* Serialize(uint32_t* size) = 0;

  uint32_t GetTypeSignature() const { return m_typeSignature; }
  uint32_t GetTagSize() const { return m_tagSize; }
  // Type signature and reserved word, big-endian -> 8.
  uint32_t WriteTypeHeader(uint8_t* out) const;

 protected:
  // Writes `size` bytes to a newly created file: 0 ok, 1 failure.
  static int WriteBytesToFile(const char* path, const uint8_t* bytes, uint32_t size);
  // Serialize, then WriteBytesToFile: 1 when either fails.
  int WriteSerializedToFile(const char* path);

  uint32_t m_typeSignature = 0;  // 0 while the object holds nothing
  uint32_t m_reserved = 0;
  uint32_t m_tagSize = 0;
};

// A new Tag read from the span's start, its bytes in *consumed; null (with
// *consumed 0) when there is no memory or the read refuses the tag.
template <class Tag>
Tag* ReadNewTag(const ICC_SourceSpan& source, uint32_t* consumed) {
  Tag* tag = new (std::nothrow) Tag();
  *consumed = tag != nullptr ? tag->Read(source) : 0;
  if (*consumed == 0) {
    delete tag;
    return nullptr;
  }
  return tag;
}
