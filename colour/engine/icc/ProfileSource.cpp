#include "ProfileSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ColorConversion.h"
#include "IccSignature.h"
#include "platform/RegularFile.h"

int SourceOpen(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  // Opened as every file the system reads: without waiting (a FIFO would
  // wait for a writer), and kept only when it is a regular file.
  int handle = platform::OpenRegularFile(path, O_RDONLY);
  if (handle < 0) return -1;
  if (handle == 0) {
    // Descriptor 0 was free (stdin closed), but 0 means "memory" to the
    // loader: move the file to a higher descriptor.
    const int moved = ::fcntl(handle, F_DUPFD_CLOEXEC, 3);
    ::close(handle);
    handle = moved;
  }
  return handle < 0 ? -1 : handle;
}

void SourceClose(int handle) {
  if (handle > 0) ::close(handle);
}

int64_t SourceSeek(int handle, int64_t offset) {
  if (handle <= 0) return 0;
  return int64_t(::lseek(handle, off_t(offset), SEEK_SET));
}

int64_t SourceSeekRelative(int handle, int64_t delta) {
  if (handle <= 0) return 0;
  return int64_t(::lseek(handle, off_t(delta), SEEK_CUR));
}

int SourceSeekChecked(int handle, int64_t offset) {
  if (handle <= 0 || offset < 0) return -1;
  return SourceSeek(handle, offset) == offset ? 0 : -1;
}

int SourceTell(int handle, int64_t* position) {
  if (handle <= 0 || position == nullptr) return -1;
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  if (at < 0) return -1;
  *position = int64_t(at);
  return 0;
}

int64_t SourceReadRaw(int handle, void* destination, uint64_t n) {
  if (handle <= 0) return -1;
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint64_t done = 0;
  while (done < n) {
    const uint64_t chunk = n - done > (uint64_t(1) << 30) ? (uint64_t(1) << 30) : n - done;
    const ssize_t got = ::read(handle, out + done, size_t(chunk));
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? int64_t(done) : -1;
    }
    if (got == 0) break;
    done += uint64_t(got);
  }
  return int64_t(done);
}

ICC_ProfileSource ICC_ProfileSource::FromMemory(const void* image, uint64_t size) {
  ICC_ProfileSource source;
  if (image == nullptr) return source;
  source.m_memory = static_cast<const uint8_t*>(image);
  source.m_size = size;
  return source;
}

ICC_ProfileSource ICC_ProfileSource::FromFile(int handle) {
  ICC_ProfileSource source;
  if (handle <= 0) return source;
  const off_t end = ::lseek(handle, 0, SEEK_END);
  if (end < 0) return source;
  source.m_handle = handle;
  source.m_size = uint64_t(end);
  return source;
}

ICC_ProfileSource ICC_ProfileSource::FromHeaderImage(const void* image) {
  ICC_ProfileSource source;
  if (image == nullptr) return source;
  const uint8_t* bytes = static_cast<const uint8_t*>(image);
  const uint64_t size = ReadBigEndian32(bytes);
  if (ReadBigEndian32(bytes + 36) != kIccSigAcsp) return source;
  if (size < 132 || size > kMaxHeaderProfileSize) return source;
  source.m_memory = bytes;
  source.m_size = size;
  return source;
}

ICC_SourceSpan ICC_ProfileSource::Whole() const {
  return IsValid() ? ICC_SourceSpan(this, 0, m_size) : ICC_SourceSpan();
}

ICC_SourceSpan::ICC_SourceSpan(const ICC_ProfileSource* source, uint64_t begin, uint64_t size) {
  // A window that does not lie inside its source is no window at all.
  if (source == nullptr || begin > source->GetSize() || size > source->GetSize() - begin) return;
  m_source = source;
  m_begin = begin;
  m_size = size;
}

ICC_SourceSpan ICC_SourceSpan::From(uint64_t offset) const {
  if (m_source == nullptr || offset > m_size) return ICC_SourceSpan();
  return ICC_SourceSpan(m_source, m_begin + offset, m_size - offset);
}

ICC_SourceSpan ICC_SourceSpan::Sub(uint64_t offset, uint64_t n) const {
  if (m_source == nullptr || !Contains(offset, n)) return ICC_SourceSpan();
  return ICC_SourceSpan(m_source, m_begin + offset, n);
}

bool ICC_SourceSpan::Read(uint64_t offset, void* destination, uint64_t n) const {
  if (!Contains(offset, n)) return false;
  return ReadSource(*this, offset, destination, n) == int64_t(n);
}

bool ICC_SourceSpan::ReadU8(uint64_t offset, uint8_t* value) const { return Read(offset, value, 1); }

bool ICC_SourceSpan::ReadU16(uint64_t offset, uint16_t* value) const {
  uint8_t b[2];
  if (!Read(offset, b, 2)) return false;
  *value = ReadBigEndian16(b);
  return true;
}

bool ICC_SourceSpan::ReadU32(uint64_t offset, uint32_t* value) const {
  uint8_t b[4];
  if (!Read(offset, b, 4)) return false;
  *value = ReadBigEndian32(b);
  return true;
}

int64_t ReadSource(const ICC_SourceSpan& source, uint64_t offset, void* destination, uint64_t n) {
  if (!source.IsValid()) return -1;
  if (offset >= source.GetSize() || n == 0) return 0;
  const uint64_t available = source.GetSize() - offset;
  const uint64_t want = n < available ? n : available;
  const ICC_ProfileSource& whole = *source.GetSource();
  const uint64_t at = source.GetBegin() + offset;
  if (whole.IsMemory()) {
    std::memcpy(destination, whole.GetMemory() + at, size_t(want));
    return int64_t(want);
  }
  if (SourceSeekChecked(whole.GetHandle(), int64_t(at)) != 0) return -1;
  return SourceReadRaw(whole.GetHandle(), destination, want);
}

uint32_t PeekBigEndian32(const ICC_SourceSpan& source, uint64_t offset) {
  uint32_t value = 0;
  return source.ReadU32(offset, &value) ? value : 0;
}

bool ReadS15Fixed16FromFile(const ICC_SourceSpan& source, uint64_t offset, float* value) {
  uint8_t b[4];
  if (!source.Read(offset, b, 4)) return false;
  *value = ReadS15Fixed16(b);
  return true;
}

bool ReadS15Fixed16Values(const ICC_SourceSpan& source, uint64_t offset, uint64_t count, float** values) {
  *values = nullptr;
  if (count == 0) return true;
  if (count > source.GetSize() / 4 || !source.Contains(offset, 4 * count)) return false;
  float* out = static_cast<float*>(CMS_HeapAllocate(size_t(count) * sizeof(float)));
  if (out == nullptr) return false;
  for (uint64_t i = 0; i < count; ++i) {
    if (!ReadS15Fixed16FromFile(source, offset + 4 * i, &out[i])) {
      CMS_HeapFree(out);
      return false;
    }
  }
  *values = out;
  return true;
}
