// The library's text holder: an owned NUL-terminated byte string and its length.
#pragma once

#include <cstdint>

#include "EngineObjects.h"

class ICC_String : public ICC_HeapObject {
 public:
  ICC_String() = default;
  virtual ~ICC_String();
  ICC_String(const ICC_String&) = delete;
  ICC_String& operator=(const ICC_String&) = delete;

  // Replaces the text by a copy (null gives the empty text). 0 ok; 1 out of
  // memory, leaving the text null and the length 0.
  int SetText(const char* text);
  const char* GetText() const { return m_text; }
  uint32_t GetLength() const { return m_length; }
  // n = 0 releases the text; otherwise a zero-filled n + 1 bytes receive up
  // to n bytes of the old text. 0 ok; 1 out of memory, the old text kept.
  int Resize(uint32_t n);
  // The character at i, 0 when i is not below the length.
  char GetAt(uint32_t i) const;
  // Stores only when i is below the length.
  void SetAt(uint32_t i, char c);
  // Resizes `other` to this length and copies the bytes. 0 ok, 1 failure.
  int CopyTo(ICC_String& other) const;
  // Replaces the text by n raw bytes (zeros included) plus a terminating
  // zero; n = 0 releases it. 0 ok; 1 out of memory, leaving it empty.
  int Assign(const void* bytes, uint32_t n);
  // The bytes for filling in place after Resize; null when empty.
  char* GetData() { return m_text; }

 private:
  char* m_text = nullptr;
  uint32_t m_length = 0;
};
