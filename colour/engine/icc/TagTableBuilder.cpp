#include "TagTableBuilder.h"

#include <cstring>

TagTableBuilder::~TagTableBuilder() { Clear(); }

void TagTableBuilder::Clear() {
  if (m_data != nullptr) {
    for (int32_t i = 0; i < m_count; ++i) CMS_HeapFree(m_data[i]);
  }
  CMS_HeapFree(m_data);
  CMS_HeapFree(m_entries);
  CMS_HeapFree(m_shareIndices);
  m_data = nullptr;
  m_entries = nullptr;
  m_shareIndices = nullptr;
  m_count = 0;
}

int TagTableBuilder::Create(int32_t n) {
  Clear();
  if (n < 0) return 1;
  if (n == 0) return 0;
  m_entries = static_cast<Entry*>(CMS_HeapAllocateZeroed(sizeof(Entry) * size_t(n)));
  m_data = static_cast<uint8_t**>(CMS_HeapAllocateZeroed(sizeof(uint8_t*) * size_t(n)));
  m_shareIndices = static_cast<int32_t*>(CMS_HeapAllocate(sizeof(int32_t) * size_t(n)));
  if (m_entries == nullptr || m_data == nullptr || m_shareIndices == nullptr) {
    Clear();
    return 1;
  }
  for (int32_t i = 0; i < n; ++i) m_shareIndices[i] = -1;
  m_count = n;
  return 0;
}

int TagTableBuilder::SetSignature(int32_t i, uint32_t signature) {
  if (!IsValidIndex(i)) return 1;
  m_entries[i].signature = signature;
  return 0;
}

int TagTableBuilder::SetData(int32_t i, const void* bytes, uint32_t sizeOrShared) {
  if (!IsValidIndex(i) || m_data == nullptr) return 1;
  CMS_HeapFree(m_data[i]);
  m_data[i] = nullptr;
  m_entries[i].size = 0;
  m_shareIndices[i] = -1;
  if (bytes != nullptr) {
    uint8_t* copy = static_cast<uint8_t*>(CMS_HeapAllocate(sizeOrShared));
    if (copy == nullptr) return 1;
    if (sizeOrShared > 0) std::memcpy(copy, bytes, sizeOrShared);
    m_data[i] = copy;
    m_entries[i].size = sizeOrShared;
    return 0;
  }
  const uint32_t j = sizeOrShared;
  if (j >= uint32_t(i) || m_data[j] == nullptr) return 1;
  m_shareIndices[i] = int32_t(j);
  m_entries[i].size = m_entries[j].size;
  return 0;
}

const TagTableBuilder::Entry* TagTableBuilder::GetEntry(int32_t i) const {
  return IsValidIndex(i) ? &m_entries[i] : nullptr;
}

const uint8_t* TagTableBuilder::GetData(int32_t i) const {
  if (!IsValidIndex(i)) return nullptr;
  return m_shareIndices[i] >= 0 ? m_data[m_shareIndices[i]] : m_data[i];
}

int32_t TagTableBuilder::GetShareIndex(int32_t i) const { return IsValidIndex(i) ? m_shareIndices[i] : -1; }
