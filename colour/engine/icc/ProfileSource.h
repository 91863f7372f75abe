// Where profile bytes come from: an open file or a memory image, always with
// its size. Every reader of the library reads through an ICC_SourceSpan, a
// window of a source (the whole profile, one tag, one element of a tag), and
// a read that would leave the window fails instead of touching the bytes
// beyond. Memory and file sources are read the same way, at explicit offsets
// from the window's start, so a reader has one code path for both.
//
// NOTE: a caller that hands over only a pointer (the exported profile API)
// gets its size from the header's profile-size field, validated by
// ICC_ProfileSource::FromHeaderImage; nothing can check that the caller's
// block really is that long.
#pragma once

#include <cstdint>

// Low-level file access. Handles are C run-time descriptors; -1 is failure,
// and 0 is never handed out (0 means "memory" to the profile loader).
// SourceOpen never waits and opens regular files only (OpenRegularFile):
// -1 with errno EISDIR for a folder, kNotRegularFileErrno for a FIFO or
// device, else the open's own error.
int SourceOpen(const char* path);
void SourceClose(int handle);
// Absolute seek -> new position; a handle of 0 or less does nothing and gives 0.
int64_t SourceSeek(int handle, int64_t offset);
int64_t SourceSeekRelative(int handle, int64_t delta);
// 0 when the new position equals offset, else -1.
int SourceSeekChecked(int handle, int64_t offset);
// 0 with the position stored, -1 on error.
int SourceTell(int handle, int64_t* position);
// Bytes read (fewer at the end of the file), -1 on error.
int64_t SourceReadRaw(int handle, void* destination, uint64_t n);

class ICC_SourceSpan;

class ICC_ProfileSource {
 public:
  // Largest profile a pointer-only caller may announce (1 GiB).
  static constexpr uint64_t kMaxHeaderProfileSize = uint64_t(1) << 30;

  ICC_ProfileSource() = default;
  // A memory image of `size` bytes; invalid for a null image.
  static ICC_ProfileSource FromMemory(const void* image, uint64_t size);
  // An open file; its size is taken by seeking to the end. Invalid for a
  // handle of 0 or less or a file that cannot be sized.
  static ICC_ProfileSource FromFile(int handle);
  // A memory image whose size is the header's profile-size field. Invalid
  // for a null image, 'acsp' missing at byte 36, or a size below 132 (header
  // and tag count) or above kMaxHeaderProfileSize.
  static ICC_ProfileSource FromHeaderImage(const void* image);

  bool IsValid() const { return m_memory != nullptr || m_handle > 0; }
  bool IsMemory() const { return m_memory != nullptr; }
  const uint8_t* GetMemory() const { return m_memory; }
  int GetHandle() const { return m_handle; }
  uint64_t GetSize() const { return m_size; }

  // The whole source.
  ICC_SourceSpan Whole() const;

 private:
  const uint8_t* m_memory = nullptr;
  int m_handle = -1;
  uint64_t m_size = 0;
};

// A window [begin, begin + size) of a source. An empty span (no source) reads
// nothing. NOTE: a span refers to its ICC_ProfileSource, which must outlive it.
class ICC_SourceSpan {
 public:
  ICC_SourceSpan() = default;
  ICC_SourceSpan(const ICC_ProfileSource* source, uint64_t begin, uint64_t size);

  const ICC_ProfileSource* GetSource() const { return m_source; }
  uint64_t GetBegin() const { return m_begin; }
  uint64_t GetSize() const { return m_size; }
  bool IsValid() const { return m_source != nullptr && m_source->IsValid(); }
  // Whether [offset, offset + n) lies in the window (overflow-safe).
  bool Contains(uint64_t offset, uint64_t n) const { return offset <= m_size && n <= m_size - offset; }

  // The window from `offset` to its end; empty when offset lies beyond it.
  ICC_SourceSpan From(uint64_t offset) const;
  // The window [offset, offset + n); empty unless it lies inside this one.
  ICC_SourceSpan Sub(uint64_t offset, uint64_t n) const;

  // All of [offset, offset + n) into destination, else false (nothing
  // promised about destination then).
  bool Read(uint64_t offset, void* destination, uint64_t n) const;
  bool ReadU8(uint64_t offset, uint8_t* value) const;
  bool ReadU16(uint64_t offset, uint16_t* value) const;  // big-endian
  bool ReadU32(uint64_t offset, uint32_t* value) const;  // big-endian

 private:
  const ICC_ProfileSource* m_source = nullptr;
  uint64_t m_begin = 0;
  uint64_t m_size = 0;
};

// Up to n bytes from `offset` of the span -> bytes delivered (short at the
// window's end), or -1 for a span without a source. Callers compare the
// count with what they asked for.
int64_t ReadSource(const ICC_SourceSpan& source, uint64_t offset, void* destination, uint64_t n);
// The big-endian u32 at `offset`, or 0 when those four bytes are not there
// (0 matches no type signature).
uint32_t PeekBigEndian32(const ICC_SourceSpan& source, uint64_t offset = 0);
// The s15Fixed16 number at `offset`; false when its four bytes are not there.
bool ReadS15Fixed16FromFile(const ICC_SourceSpan& source, uint64_t offset, float* value);
// `count` s15Fixed16 numbers from `offset` into a new array (CMS_HeapAllocate;
// null for count 0). False, with *values null, when they are not all there
// or memory runs out.
bool ReadS15Fixed16Values(const ICC_SourceSpan& source, uint64_t offset, uint64_t count, float** values);
