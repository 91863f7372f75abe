#include "TransformRegistry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/WinBase.h"

namespace ktrv::colour {

namespace {

constexpr std::size_t kCheckedBytes = 256;
// Handles count up from here in steps of 16: never mapped in a 64-bit user
// address space, clear of the platform heap's own handle range.
constexpr uintptr_t kFirstHandle = static_cast<uintptr_t>(0x7E5000000010ull);
constexpr uintptr_t kHandleStep = 0x10;

// The platform heap's handle and size of a block, leaving the caller's
// last-error value as it was.
HGLOBAL GlobalBlockOf(const void* block, SIZE_T& size) {
  DWORD saved = GetLastError();
  HGLOBAL handle = GlobalHandle(block);
  size = handle ? GlobalSize(handle) : 0;
  SetLastError(saved);
  return handle;
}

}  // namespace

TransformRegistry::TransformRegistry() : m_nextHandle(kFirstHandle) { m_stats.size = sizeof m_stats; }

TransformRegistry& TransformRegistry::Instance() {
  static TransformRegistry registry;
  return registry;
}

ColorTransformHandle TransformRegistry::Make(PVOID block) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Every refusal says why: the caller tells a transform it could not get
  // from one it never asked for.
  auto refuse = [&](DWORD error) -> ColorTransformHandle {
    ++m_stats.failedCalls;
    SetLastError(error);
    return nullptr;
  };
  if (!block) return refuse(ERROR_INVALID_PARAMETER);
  SIZE_T globalSize = 0;
  HGLOBAL global = GlobalBlockOf(block, globalSize);
  if (global && globalSize < sizeof(DWORD)) return refuse(ERROR_INVALID_DATA);
  // A block outside the global heap can only be trusted to hold its size.
  DWORD ownSize;
  std::memcpy(&ownSize, block, sizeof ownSize);
  if (ownSize < sizeof(DWORD) || (global && ownSize > globalSize)) return refuse(ERROR_INVALID_DATA);
  Record record;
  record.block = static_cast<const uint8_t*>(block);
  record.global = global;
  record.globalSize = globalSize;
  record.broken = false;
  try {
    record.head.assign(record.block, record.block + std::min<std::size_t>(ownSize, kCheckedBytes));
    auto separation = std::make_shared<BlockSeparation>();
    if (separation->Attach(block, ownSize)) record.separation = std::move(separation);
    uintptr_t value = m_nextHandle;
    m_records.emplace(value, std::move(record));
    m_nextHandle += kHandleStep;
    ++m_stats.transformsMade;
    ++m_stats.liveTransforms;
    return reinterpret_cast<ColorTransformHandle>(value);
  } catch (const std::bad_alloc&) {
    return refuse(ERROR_NOT_ENOUGH_MEMORY);
  }
}

bool TransformRegistry::Intact(Record& record) {
  if (record.broken) return false;
  if (record.global) {
    SIZE_T size = 0;
    if (GlobalBlockOf(record.block, size) != record.global || size != record.globalSize) {
      record.broken = true;
      ++m_stats.blocksFreedEarly;
      return false;
    }
  }
  if (std::memcmp(record.block, record.head.data(), record.head.size()) != 0) {
    record.broken = true;
    ++m_stats.blocksChanged;
    return false;
  }
  return true;
}

ColorTransformHandle TransformRegistry::Release(ColorTransformHandle handle) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_records.find(reinterpret_cast<uintptr_t>(handle));
  if (it == m_records.end()) {
    ++m_stats.refusedHandles;
    ++m_stats.failedCalls;
    return handle;
  }
  // A broken block is reported, and the handle is released all the same:
  // nothing could use it any more.
  if (!Intact(it->second)) ++m_stats.failedCalls;
  m_records.erase(it);
  ++m_stats.transformsReleased;
  --m_stats.liveTransforms;
  return nullptr;
}

bool TransformRegistry::Usable(ColorTransformHandle handle, std::shared_ptr<const BlockSeparation>* separation) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (separation != nullptr) separation->reset();
  auto it = m_records.find(reinterpret_cast<uintptr_t>(handle));
  if (it == m_records.end()) {
    if (handle) ++m_stats.refusedHandles;
    return false;
  }
  if (!Intact(it->second)) return false;
  if (separation != nullptr) *separation = it->second.separation;
  return true;
}

void TransformRegistry::CountUnusedEntryCall() {
  std::lock_guard<std::mutex> guard(m_lock);
  ++m_stats.unusedEntryCalls;
  ++m_stats.failedCalls;
}

void TransformRegistry::CountConversion(bool succeeded) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (succeeded)
    ++m_stats.conversions;
  else
    ++m_stats.failedCalls;
}

void TransformRegistry::CountFailure() {
  std::lock_guard<std::mutex> guard(m_lock);
  ++m_stats.failedCalls;
}

bool TransformRegistry::Statistics(ColourModuleStatistics* out, bool reset) {
  if (!out || out->size != sizeof(ColourModuleStatistics)) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  *out = m_stats;
  if (reset) {
    DWORD live = m_stats.liveTransforms;
    m_stats = ColourModuleStatistics{};
    m_stats.size = sizeof m_stats;
    m_stats.liveTransforms = live;
  }
  return true;
}

}  // namespace ktrv::colour
