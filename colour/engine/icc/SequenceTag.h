// The profile sequence description 'pseq' of device links.
#pragma once

#include <cstdint>

#include "TagType.h"
#include "TextTag.h"

// One profile of the sequence.
class ICC_subProfDesc : public ICC_HeapObject {
 public:
  static constexpr uint32_t kFixedBytes = 20;

  ICC_subProfDesc() = default;
  virtual ~ICC_subProfDesc();
  ICC_subProfDesc(const ICC_subProfDesc&) = delete;
  ICC_subProfDesc& operator=(const ICC_subProfDesc&) = delete;

  uint32_t manufacturer = 0;
  uint32_t model = 0;
  uint16_t attributes[4] = {};  // the 8-byte attribute field as four words
  uint32_t technology = 0;
  ICC_supDescription manufacturerDescription;
  ICC_supDescription modelDescription;
};

class ICC_ttpProfSeqDesc : public ICC_ttpBase {
 public:
  static constexpr uint32_t kMaxRecords = 50;

  ICC_ttpProfSeqDesc() = default;
  ~ICC_ttpProfSeqDesc() override;

  // -> 12 + the records' bytes, or 0 for a wrong signature, more than 50
  // records, fixed record bytes beyond the window or no memory. A
  // description that cannot be read stays empty and counts 0 bytes. Zero
  // padding to four bytes before a record or description is skipped when
  // the element is found only after it (as common CMMs write 'desc').
  // Written back without padding.
  uint32_t Read(const ICC_SourceSpan& source) override;
  // Not written to files on its own: does nothing, 0.
  int WriteFile(const char* path) override;
  // Null for an empty object and when a record's description is not a held
  // 'desc' (the library does not write 'mluc', and every record of the tag
  // carries both descriptions).
  uint8_t* Serialize(uint32_t* size) override;

  uint32_t GetRecordCount() const { return m_count; }
  // Null for an index outside the records.
  const ICC_subProfDesc* GetRecord(uint32_t i) const { return i < m_count ? &m_records[i] : nullptr; }

 private:
  void Release();

  uint32_t m_count = 0;
  ICC_subProfDesc* m_records = nullptr;
};
