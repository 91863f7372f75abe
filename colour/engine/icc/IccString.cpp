#include "IccString.h"

#include <cstring>

ICC_String::~ICC_String() { CMS_HeapFree(m_text); }

int ICC_String::SetText(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  CMS_HeapFree(m_text);
  m_text = nullptr;
  m_length = 0;
  if (length > UINT32_MAX - 1) return 1;
  char* copy = static_cast<char*>(CMS_HeapAllocate(length + 1));
  if (copy == nullptr) return 1;
  std::memcpy(copy, text, length + 1);
  m_text = copy;
  m_length = uint32_t(length);
  return 0;
}

int ICC_String::Resize(uint32_t n) {
  if (n == 0) {
    CMS_HeapFree(m_text);
    m_text = nullptr;
    m_length = 0;
    return 0;
  }
  char* grown = static_cast<char*>(CMS_HeapAllocateZeroed(size_t(n) + 1));
  if (grown == nullptr) return 1;
  if (m_text != nullptr) {
    const size_t keep = std::strlen(m_text) + 1;  // the old text with its terminator
    std::memcpy(grown, m_text, keep < n ? keep : n);
  }
  CMS_HeapFree(m_text);
  m_text = grown;
  m_length = n;
  return 0;
}

char ICC_String::GetAt(uint32_t i) const {
  if (m_text == nullptr || i >= m_length) return 0;
  return m_text[i];
}

void ICC_String::SetAt(uint32_t i, char c) {
  if (m_text != nullptr && i < m_length) m_text[i] = c;
}

int ICC_String::CopyTo(ICC_String& other) const {
  if (&other == this) return 0;
  if (other.Resize(m_length) != 0) return 1;
  if (m_length > 0) std::memcpy(other.m_text, m_text, m_length);
  return 0;
}

int ICC_String::Assign(const void* bytes, uint32_t n) {
  Resize(0);
  if (n == 0) return 0;
  if (Resize(n) != 0) return 1;
  std::memcpy(m_text, bytes, n);
  return 0;
}
