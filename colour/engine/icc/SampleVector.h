// Sample vectors of tables and curves: bytes ('mft1') and 16-bit words
// ('mft2', curves) behind one interface. Each vector takes its buffer from
// its own CMS_ProfileMemoryManager.
#pragma once

#include <cstdint>

#include "EngineObjects.h"

class ICC_SourceSpan;

class ICC_supUINTVector : public ICC_HeapObject {
 public:
  ICC_supUINTVector();
  virtual ~ICC_supUINTVector();
  ICC_supUINTVector(const ICC_supUINTVector&) = delete;
  ICC_supUINTVector& operator=(const ICC_supUINTVector&) = delete;

  // Releases the old buffer and takes n elements (contents undefined); 0 ok.
  // n = 0 succeeds with an empty vector. Without a manager, for n < 0 or on
  // allocation failure: size 0 and 1.
  virtual int Resize(int32_t n) = 0;
  virtual int32_t GetSize() const = 0;
  // The element at i; 0 outside 0..size-1 or without a buffer.
  virtual int32_t GetAt(int32_t i) const = 0;
  virtual float GetAtAsFloat(int32_t i) const = 0;
  // Stores value clamped to the element range; nothing outside 0..size-1.
  virtual void SetAt(int32_t i, int32_t value) = 0;
  // Reads n bytes from the span's start into the buffer -> n, or 0 when n
  // exceeds the buffer's bytes or the span holds fewer than n bytes.
  // Words stay big-endian until SwapBytes.
  virtual uint32_t Read(const ICC_SourceSpan& source, uint32_t n) = 0;
  virtual int GetElementSize() const = 0;
  virtual void SwapBytes() = 0;
  // Writes the elements in profile byte order to an open file -> elements
  // written; 0 when empty.
  virtual int32_t Write(int handle) const = 0;
  // Copies the elements in profile byte order -> bytes copied; 0 when empty.
  virtual uint32_t CopyOut(uint8_t* destination) const = 0;
  // NOTE: the Unpack operations do not check bounds; callers keep i + count
  // within the size.
  virtual int32_t Unpack4(int32_t i, int32_t out[4]) const = 0;
  virtual int32_t Unpack2(int32_t i, int32_t out[2]) const = 0;
  virtual void UnpackN(int32_t i, int n, int32_t* out) const = 0;
  virtual uint8_t* GetBytePointer(int32_t i) = 0;
  virtual uint16_t* GetWordPointer(int32_t i) = 0;

  CMS_ProfileMemoryManager* GetMemoryManager() const { return m_memoryManager; }

 protected:
  CMS_ProfileMemoryManager* m_memoryManager;
};

class ICC_UINT8Vector : public ICC_supUINTVector {
 public:
  ICC_UINT8Vector() = default;
  ~ICC_UINT8Vector() override;

  int Resize(int32_t n) override;
  int32_t GetSize() const override { return m_size; }
  int32_t GetAt(int32_t i) const override;
  float GetAtAsFloat(int32_t i) const override { return float(GetAt(i)); }
  void SetAt(int32_t i, int32_t value) override;
  uint32_t Read(const ICC_SourceSpan& source, uint32_t n) override;
  int GetElementSize() const override { return 1; }
  void SwapBytes() override {}
  int32_t Write(int handle) const override;
  uint32_t CopyOut(uint8_t* destination) const override;
  int32_t Unpack4(int32_t i, int32_t out[4]) const override;
  int32_t Unpack2(int32_t i, int32_t out[2]) const override;
  void UnpackN(int32_t i, int n, int32_t* out) const override;
  uint8_t* GetBytePointer(int32_t i) override;
  uint16_t* GetWordPointer(int32_t) override { return nullptr; }

  // This vector must hold data and `other` have a manager; 0 ok, 1 failure.
  int CopyTo(ICC_UINT8Vector& other) const;
  const uint8_t* GetData() const { return m_data; }

 private:
  uint8_t* m_data = nullptr;
  int32_t m_size = 0;
};

class ICC_UINT16Vector : public ICC_supUINTVector {
 public:
  ICC_UINT16Vector() = default;
  ~ICC_UINT16Vector() override;

  int Resize(int32_t n) override;
  int32_t GetSize() const override { return m_size; }
  int32_t GetAt(int32_t i) const override;
  float GetAtAsFloat(int32_t i) const override { return float(GetAt(i)); }
  void SetAt(int32_t i, int32_t value) override;
  uint32_t Read(const ICC_SourceSpan& source, uint32_t n) override;
  int GetElementSize() const override { return 2; }
  void SwapBytes() override;
  int32_t Write(int handle) const override;
  uint32_t CopyOut(uint8_t* destination) const override;
  int32_t Unpack4(int32_t i, int32_t out[4]) const override;
  int32_t Unpack2(int32_t i, int32_t out[2]) const override;
  void UnpackN(int32_t i, int n, int32_t* out) const override;
  uint8_t* GetBytePointer(int32_t) override { return nullptr; }
  uint16_t* GetWordPointer(int32_t i) override;

  int CopyTo(ICC_UINT16Vector& other) const;
  uint16_t* GetData() { return m_data; }
  const uint16_t* GetData() const { return m_data; }

 private:
  uint16_t* m_data = nullptr;
  int32_t m_size = 0;
};
