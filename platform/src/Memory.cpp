// The handle heap behind GlobalAlloc and LocalAlloc.
//
// Every block is a separate malloc so that the address sanitizer sees each
// one. Fixed blocks are keyed by their address; movable blocks get handle
// values that are never reused and never valid addresses, so a stale or
// double-freed handle is always recognised.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#if defined(__i386__)
#include <sys/mman.h>
#endif

#include "CallFailure.h"
#include "platform/Control.h"
#include "platform/WinBase.h"

namespace {

struct Block {
  void* data;
  SIZE_T size;
  bool movable;
  unsigned lockCount;
};

// Movable handles are addresses that are never mapped, so no block's data
// can have one of them: the top of the 64-bit user range, or in the 32-bit
// x86 build an address range reserved without access for them.
ULONG_PTR FirstMovableHandle() {
#if defined(__i386__)
  constexpr std::size_t kReserved = 64u << 20;
  void* range = ::mmap(nullptr, kReserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return range == MAP_FAILED ? 0xF0000000u : reinterpret_cast<ULONG_PTR>(range);
#else
  return 0x7FF000000000ULL;
#endif
}

struct Heap {
  std::mutex lock;
  std::unordered_map<ULONG_PTR, Block> blocks;  // by handle value
  std::unordered_map<ULONG_PTR, ULONG_PTR> movableByData;
  ULONG_PTR nextHandle = FirstMovableHandle();
  std::size_t badHandles = 0;
  long failCountdown = 0;
  unsigned long long allocations = 0;
};

Heap& TheHeap() {
  static Heap* h = new Heap;
  return *h;
}

bool ShouldFail(Heap& h) {
  ++h.allocations;
  if (h.failCountdown > 0 && --h.failCountdown == 0) return true;
  return false;
}

HGLOBAL Alloc(UINT flags, SIZE_T bytes) {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  if (ShouldFail(h)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Zero-byte blocks still get storage so each has a distinct address.
  void* data = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool movable = (flags & GMEM_MOVEABLE) != 0;
  ULONG_PTR key = reinterpret_cast<ULONG_PTR>(data);
  try {
    if (movable) {
      key = h.nextHandle + 0x10;
      h.movableByData[reinterpret_cast<ULONG_PTR>(data)] = key;
      h.nextHandle = key;
    }
    h.blocks[key] = Block{data, bytes, movable, 0};
  } catch (...) {
    // The tables could not take the block: it goes back, and the call fails.
    h.movableByData.erase(reinterpret_cast<ULONG_PTR>(data));
    std::free(data);
    throw;
  }
  return reinterpret_cast<HGLOBAL>(key);
}

Block* Find(Heap& h, HGLOBAL mem) {
  auto it = h.blocks.find(reinterpret_cast<ULONG_PTR>(mem));
  if (it == h.blocks.end()) {
    ++h.badHandles;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) try {
  if (DWORD e = platform::TakeFault("GlobalAlloc")) {
    SetLastError(e);
    return nullptr;
  }
  return Alloc(flags, bytes);
} catch (...) {
  return platform::FailedCall(HGLOBAL{});
}

LPVOID GlobalLock(HGLOBAL mem) try {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  Block* b = Find(h, mem);
  if (!b) return nullptr;
  if (b->movable && b->lockCount < GMEM_LOCKCOUNT) ++b->lockCount;
  return b->data;
} catch (...) {
  return platform::FailedCall(LPVOID{});
}

BOOL GlobalUnlock(HGLOBAL mem) try {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  Block* b = Find(h, mem);
  if (!b) return FALSE;
  if (!b->movable) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  if (b->lockCount == 0) {
    SetLastError(158 /* ERROR_NOT_LOCKED */);
    return FALSE;
  }
  --b->lockCount;
  if (b->lockCount == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

SIZE_T GlobalSize(HGLOBAL mem) try {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  Block* b = Find(h, mem);
  return b ? b->size : 0;
} catch (...) {
  return platform::FailedCall(SIZE_T{});
}

UINT GlobalFlags(HGLOBAL mem) try {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  Block* b = Find(h, mem);
  return b ? (b->lockCount & GMEM_LOCKCOUNT) : GMEM_INVALID_HANDLE;
} catch (...) {
  return platform::FailedCall(UINT{});
}

HGLOBAL GlobalHandle(LPCVOID pointer) try {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  auto key = reinterpret_cast<ULONG_PTR>(pointer);
  if (auto it = h.movableByData.find(key); it != h.movableByData.end()) return reinterpret_cast<HGLOBAL>(it->second);
  if (h.blocks.count(key)) return reinterpret_cast<HGLOBAL>(key);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
} catch (...) {
  return platform::FailedCall(HGLOBAL{});
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) try {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  Block* b = Find(h, mem);
  if (!b) return nullptr;
  if (flags & GMEM_MODIFY) {
    if ((flags & GMEM_MOVEABLE) && !b->movable) {
      // Turning a fixed block into a movable one gives it a handle. The new
      // entries are made before the old one goes, so that a table that
      // cannot grow leaves the block as it was.
      Block moved = *b;
      moved.movable = true;
      const ULONG_PTR handle = h.nextHandle + 0x10;
      h.blocks[handle] = moved;
      try {
        h.movableByData[reinterpret_cast<ULONG_PTR>(moved.data)] = handle;
      } catch (...) {
        h.blocks.erase(handle);
        throw;
      }
      h.nextHandle = handle;
      h.blocks.erase(reinterpret_cast<ULONG_PTR>(mem));
      return reinterpret_cast<HGLOBAL>(handle);
    }
    return mem;
  }
  if (!b->movable && bytes > b->size && !(flags & GMEM_MOVEABLE)) {
    // A fixed block cannot move unless the caller allows it.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (ShouldFail(h)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Always move the data so that code keeping stale pointers is caught.
  void* data = std::malloc(bytes ? bytes : 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(data, b->data, bytes < b->size ? bytes : b->size);
  if ((flags & GMEM_ZEROINIT) && bytes > b->size) std::memset(static_cast<char*>(data) + b->size, 0, bytes - b->size);
  Block nb = *b;
  nb.data = data;
  nb.size = bytes;
  // The new block's entry is made while the old block still stands (entries
  // keep their place when a table grows): a table that cannot grow frees the
  // new one and leaves the old as it was.
  const ULONG_PTR key = nb.movable ? reinterpret_cast<ULONG_PTR>(mem) : reinterpret_cast<ULONG_PTR>(data);
  try {
    if (nb.movable)
      h.movableByData[reinterpret_cast<ULONG_PTR>(data)] = key;
    else
      h.blocks[key] = nb;
  } catch (...) {
    std::free(data);
    throw;
  }
  if (b->movable) h.movableByData.erase(reinterpret_cast<ULONG_PTR>(b->data));
  std::free(b->data);
  if (nb.movable) {
    *b = nb;
    return mem;
  }
  h.blocks.erase(reinterpret_cast<ULONG_PTR>(mem));
  return reinterpret_cast<HGLOBAL>(data);
} catch (...) {
  return platform::FailedCall(HGLOBAL{});
}

HGLOBAL GlobalFree(HGLOBAL mem) try {
  if (!mem) return nullptr;
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  Block* b = Find(h, mem);
  if (!b) return mem;
  if (b->movable) h.movableByData.erase(reinterpret_cast<ULONG_PTR>(b->data));
  std::free(b->data);
  h.blocks.erase(reinterpret_cast<ULONG_PTR>(mem));
  return nullptr;
} catch (...) {
  return platform::FailedCall(HGLOBAL{});
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) try {
  return Alloc(flags, bytes);
} catch (...) {
  return platform::FailedCall(HLOCAL{});
}
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return GlobalReAlloc(mem, bytes, flags); }
LPVOID LocalLock(HLOCAL mem) { return GlobalLock(mem); }
BOOL LocalUnlock(HLOCAL mem) { return GlobalUnlock(mem); }
SIZE_T LocalSize(HLOCAL mem) { return GlobalSize(mem); }
HLOCAL LocalFree(HLOCAL mem) { return GlobalFree(mem); }

namespace platform {

std::size_t HeapLiveBlocks() {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  return h.blocks.size();
}

std::size_t HeapBadHandleCount() {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  return h.badHandles;
}

unsigned long long HeapAllocationCount() {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  return h.allocations;
}

void HeapFailNthAllocation(long n) {
  Heap& h = TheHeap();
  std::lock_guard<std::mutex> g(h.lock);
  h.failCountdown = n;
}

}  // namespace platform
