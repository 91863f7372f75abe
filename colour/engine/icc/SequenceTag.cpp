#include "SequenceTag.h"

#include "ColorConversion.h"
#include "ProfileSource.h"

namespace {

constexpr uint32_t kPseqSignature = 0x70736571;  // 'pseq'

bool IsDescriptionAt(const ICC_SourceSpan& source, uint64_t at) {
  const uint32_t type = PeekBigEndian32(source, at);
  return type == 0x64657363 || type == 0x6D6C7563;  // 'desc', 'mluc'
}

// Where the element expected at `at` starts: `at` itself, or the next
// multiple of four when only zero padding lies between and the element is
// found there but not at `at`. Common CMMs pad each 'desc' of a sequence to
// four bytes; others (and this library) do not. `offsetToCheck` is where a
// description must start, counted from the element.
uint64_t SkipPadding(const ICC_SourceSpan& source, uint64_t at, uint64_t offsetToCheck) {
  const uint64_t aligned = (at + 3) & ~uint64_t(3);
  if (aligned == at || IsDescriptionAt(source, at + offsetToCheck) ||
      !IsDescriptionAt(source, aligned + offsetToCheck))
    return at;
  uint8_t padding[3] = {1, 1, 1};
  if (!source.Read(at, padding, aligned - at)) return at;
  for (uint64_t i = 0; i < aligned - at; ++i) {
    if (padding[i] != 0) return at;
  }
  return aligned;
}

}  // namespace

ICC_subProfDesc::~ICC_subProfDesc() = default;

ICC_ttpProfSeqDesc::~ICC_ttpProfSeqDesc() { Release(); }

void ICC_ttpProfSeqDesc::Release() {
  delete[] m_records;
  m_records = nullptr;
  m_count = 0;
}

uint32_t ICC_ttpProfSeqDesc::Read(const ICC_SourceSpan& source) {
  Release();
  m_typeSignature = 0;
  uint32_t reserved = 0, count = 0;
  if (PeekBigEndian32(source) != kPseqSignature || !source.ReadU32(4, &reserved) || !source.ReadU32(8, &count) ||
      count > kMaxRecords)
    return 0;
  ICC_subProfDesc* records = count > 0 ? new (std::nothrow) ICC_subProfDesc[count] : nullptr;
  if (count > 0 && records == nullptr) return 0;
  uint64_t at = 12;
  for (uint32_t i = 0; i < count; ++i) {
    ICC_subProfDesc& r = records[i];
    at = SkipPadding(source, at, ICC_subProfDesc::kFixedBytes);
    uint8_t fixed[ICC_subProfDesc::kFixedBytes];
    if (!source.Read(at, fixed, sizeof fixed)) {
      delete[] records;
      return 0;
    }
    r.manufacturer = ReadBigEndian32(fixed);
    r.model = ReadBigEndian32(fixed + 4);
    for (int w = 0; w < 4; ++w) r.attributes[w] = ReadBigEndian16(fixed + 8 + 2 * w);
    r.technology = ReadBigEndian32(fixed + 16);
    at += sizeof fixed;
    at += r.manufacturerDescription.Read(source.From(at));
    at = SkipPadding(source, at, 0);
    at += r.modelDescription.Read(source.From(at));
  }
  m_records = records;
  m_count = count;
  m_typeSignature = kPseqSignature;
  m_reserved = reserved;
  // A description reports at most about 2 MB, so 50 records fit in 32 bits.
  m_tagSize = uint32_t(at);
  return m_tagSize;
}

int ICC_ttpProfSeqDesc::WriteFile(const char*) { return 0; }

uint8_t* ICC_ttpProfSeqDesc::Serialize(uint32_t* size) {
  if (size != nullptr) *size = 0;
  if (m_typeSignature == 0) return nullptr;
  uint64_t bytes = 12;
  for (uint32_t i = 0; i < m_count; ++i) {
    const ICC_subProfDesc& r = m_records[i];
    const uint32_t a = r.manufacturerDescription.GetSerializedSize();
    const uint32_t b = r.modelDescription.GetSerializedSize();
    if (a == 0 || b == 0) return nullptr;
    bytes += ICC_subProfDesc::kFixedBytes + uint64_t(a) + b;
  }
  uint8_t* out = static_cast<uint8_t*>(CMS_HeapAllocateZeroed(size_t(bytes)));
  if (out == nullptr) return nullptr;
  WriteTypeHeader(out);
  WriteBigEndian32(m_count, out + 8);
  uint8_t* p = out + 12;
  for (uint32_t i = 0; i < m_count; ++i) {
    const ICC_subProfDesc& r = m_records[i];
    WriteBigEndian32(r.manufacturer, p);
    WriteBigEndian32(r.model, p + 4);
    for (int w = 0; w < 4; ++w) WriteBigEndian16(r.attributes[w], p + 8 + 2 * w);
    WriteBigEndian32(r.technology, p + 16);
    p += ICC_subProfDesc::kFixedBytes;
    p += r.manufacturerDescription.SerializeInto(p);
    p += r.modelDescription.SerializeInto(p);
  }
  if (size != nullptr) *size = uint32_t(bytes);
  return out;
}
