#include "SampleVector.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ColorConversion.h"
#include "ProfileSource.h"

namespace {

template <class T>
int ResizeBuffer(CMS_ProfileMemoryManager* manager, T*& data, int32_t& size, int32_t n) {
  CMS_ProfileMemoryManager::Free(data);
  data = nullptr;
  size = 0;
  if (manager == nullptr || n < 0) return 1;
  if (n == 0) return 0;
  T* block = static_cast<T*>(manager->Allocate(size_t(n) * sizeof(T)));
  if (block == nullptr) return 1;
  data = block;
  size = n;
  return 0;
}

bool WriteAll(int handle, const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    const ssize_t put = ::write(handle, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}

}  // namespace

ICC_supUINTVector::ICC_supUINTVector() : m_memoryManager(CMS_ProfileMemoryManager::Create()) {}

ICC_supUINTVector::~ICC_supUINTVector() { CMS_ProfileMemoryManager::Destroy(m_memoryManager); }

// Bytes.

ICC_UINT8Vector::~ICC_UINT8Vector() { CMS_ProfileMemoryManager::Free(m_data); }

int ICC_UINT8Vector::Resize(int32_t n) { return ResizeBuffer(m_memoryManager, m_data, m_size, n); }

int32_t ICC_UINT8Vector::GetAt(int32_t i) const {
  if (m_data == nullptr || i < 0 || i >= m_size) return 0;
  return m_data[i];
}

void ICC_UINT8Vector::SetAt(int32_t i, int32_t value) {
  if (m_data == nullptr || i < 0 || i >= m_size) return;
  m_data[i] = uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
}

uint32_t ICC_UINT8Vector::Read(const ICC_SourceSpan& source, uint32_t n) {
  if (m_data == nullptr || uint64_t(n) > uint64_t(m_size)) return 0;
  return source.Read(0, m_data, n) ? n : 0;
}

int32_t ICC_UINT8Vector::Write(int handle) const {
  if (m_data == nullptr || m_size == 0) return 0;
  return WriteAll(handle, m_data, size_t(m_size)) ? m_size : 0;
}

uint32_t ICC_UINT8Vector::CopyOut(uint8_t* destination) const {
  if (m_data == nullptr || m_size == 0) return 0;
  std::memcpy(destination, m_data, size_t(m_size));
  return uint32_t(m_size);
}

int32_t ICC_UINT8Vector::Unpack4(int32_t i, int32_t out[4]) const {
  for (int k = 0; k < 4; ++k) out[k] = m_data[i + k];
  return out[3];
}

int32_t ICC_UINT8Vector::Unpack2(int32_t i, int32_t out[2]) const {
  out[0] = m_data[i];
  out[1] = m_data[i + 1];
  return out[1];
}

void ICC_UINT8Vector::UnpackN(int32_t i, int n, int32_t* out) const {
  for (int k = 0; k < n && k < 4; ++k) out[k] = m_data[i + k];
}

uint8_t* ICC_UINT8Vector::GetBytePointer(int32_t i) {
  if (m_data == nullptr || i < 0 || i >= m_size) return nullptr;
  return m_data + i;
}

int ICC_UINT8Vector::CopyTo(ICC_UINT8Vector& other) const {
  if (m_data == nullptr || m_size == 0 || other.m_memoryManager == nullptr) return 1;
  if (&other == this) return 0;
  if (other.Resize(m_size) != 0) return 1;
  std::memcpy(other.m_data, m_data, size_t(m_size));
  return 0;
}

// Words.

ICC_UINT16Vector::~ICC_UINT16Vector() { CMS_ProfileMemoryManager::Free(m_data); }

int ICC_UINT16Vector::Resize(int32_t n) { return ResizeBuffer(m_memoryManager, m_data, m_size, n); }

int32_t ICC_UINT16Vector::GetAt(int32_t i) const {
  if (m_data == nullptr || i < 0 || i >= m_size) return 0;
  return m_data[i];
}

void ICC_UINT16Vector::SetAt(int32_t i, int32_t value) {
  if (m_data == nullptr || i < 0 || i >= m_size) return;
  m_data[i] = uint16_t(value < 0 ? 0 : (value > 65535 ? 65535 : value));
}

uint32_t ICC_UINT16Vector::Read(const ICC_SourceSpan& source, uint32_t n) {
  if (m_data == nullptr || uint64_t(n) > uint64_t(m_size) * 2) return 0;
  return source.Read(0, m_data, n) ? n : 0;
}

void ICC_UINT16Vector::SwapBytes() {
  for (int32_t i = 0; i < m_size; ++i) m_data[i] = ReadBigEndian16(&m_data[i]);
}

int32_t ICC_UINT16Vector::Write(int handle) const {
  if (m_data == nullptr || m_size == 0) return 0;
  uint8_t chunk[1024];
  int32_t done = 0;
  while (done < m_size) {
    const int32_t n = (m_size - done) < 512 ? (m_size - done) : 512;
    for (int32_t k = 0; k < n; ++k) WriteBigEndian16(m_data[done + k], chunk + 2 * k);
    if (!WriteAll(handle, chunk, size_t(n) * 2)) return done;
    done += n;
  }
  return done;
}

uint32_t ICC_UINT16Vector::CopyOut(uint8_t* destination) const {
  if (m_data == nullptr || m_size == 0) return 0;
  for (int32_t i = 0; i < m_size; ++i) WriteBigEndian16(m_data[i], destination + 2 * i);
  return uint32_t(m_size) * 2;
}

int32_t ICC_UINT16Vector::Unpack4(int32_t i, int32_t out[4]) const {
  for (int k = 0; k < 4; ++k) out[k] = m_data[i + k];
  return out[3];
}

int32_t ICC_UINT16Vector::Unpack2(int32_t i, int32_t out[2]) const {
  out[0] = m_data[i];
  out[1] = m_data[i + 1];
  return out[1];
}

void ICC_UINT16Vector::UnpackN(int32_t i, int n, int32_t* out) const {
  for (int k = 0; k < n && k < 4; ++k) out[k] = m_data[i + k];
}

uint16_t* ICC_UINT16Vector::GetWordPointer(int32_t i) {
  if (m_data == nullptr || i < 0 || i >= m_size) return nullptr;
  return m_data + i;
}

int ICC_UINT16Vector::CopyTo(ICC_UINT16Vector& other) const {
  if (m_data == nullptr || m_size == 0 || other.m_memoryManager == nullptr) return 1;
  if (&other == this) return 0;
  if (other.Resize(m_size) != 0) return 1;
  std::memcpy(other.m_data, m_data, size_t(m_size) * 2);
  return 0;
}
