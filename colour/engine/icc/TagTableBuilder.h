// The tags of a profile that is to be written: one entry per tag with its
// signature and its serialised bytes, or a share of an earlier entry's bytes
// (ICC.1 lets several tags point at one data block). Laying the entries out
// in a file (offsets, alignment, the header's size) is left to the caller.
#pragma once

#include <cstdint>

#include "EngineObjects.h"

class TagTableBuilder : public ICC_HeapObject {
 public:
  struct Entry {
    uint32_t signature;
    uint32_t offset;  // 0: not assigned here
    uint32_t size;
  };

  TagTableBuilder() = default;
  virtual ~TagTableBuilder();
  TagTableBuilder(const TagTableBuilder&) = delete;
  TagTableBuilder& operator=(const TagTableBuilder&) = delete;

  // Releases every copy and the table; count 0.
  void Clear();
  // n empty entries (zeroed, no data, not shared). 0 ok (n = 0 too); 1 for
  // n < 0 or out of memory (everything cleared).
  int Create(int32_t n);
  // 0 ok; 1 for an index outside the table.
  int SetSignature(int32_t i, uint32_t signature);
  // With bytes: entry i gets its own copy of `sizeOrShared` bytes (0 allowed).
  // Without: entry i shares the bytes of the earlier entry `sizeOrShared`,
  // which must hold a copy of its own. 0 ok; 1 for a bad index, a share that
  // is not allowed, or out of memory. The old copy of entry i is released
  // first in every case.
  int SetData(int32_t i, const void* bytes, uint32_t sizeOrShared);

  int32_t GetCount() const { return m_count; }
  // Null for an index outside the table.
  const Entry* GetEntry(int32_t i) const;
  // The entry's own copy, or the shared entry's; null when it has none.
  const uint8_t* GetData(int32_t i) const;
  // -1 when the entry has (or will have) its own bytes, else the shared index.
  int32_t GetShareIndex(int32_t i) const;

 private:
  bool IsValidIndex(int32_t i) const { return m_entries != nullptr && i >= 0 && i < m_count; }

  int32_t m_count = 0;
  Entry* m_entries = nullptr;
  uint8_t** m_data = nullptr;
  int32_t* m_shareIndices = nullptr;
};
