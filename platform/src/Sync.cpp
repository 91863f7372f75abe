// Critical sections (recursive, like the platform's) and interlocked counters.
#include <mutex>

#include "CallFailure.h"
#include "platform/WinBase.h"

namespace {
std::recursive_mutex* Impl(LPCRITICAL_SECTION cs) { return static_cast<std::recursive_mutex*>(cs->DebugInfo); }
}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) try {
  cs->DebugInfo = new std::recursive_mutex;
  cs->LockCount = -1;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->LockSemaphore = nullptr;
  cs->SpinCount = 0;
} catch (...) {
  platform::FailedCall();
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) try {
  Impl(cs)->lock();
  ++cs->RecursionCount;
  cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
} catch (...) {
  platform::FailedCall();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) try {
  if (!Impl(cs)->try_lock()) return FALSE;
  ++cs->RecursionCount;
  cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) try {
  if (--cs->RecursionCount == 0) cs->OwningThread = nullptr;
  Impl(cs)->unlock();
} catch (...) {
  platform::FailedCall();
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) try {
  delete Impl(cs);
  cs->DebugInfo = nullptr;
} catch (...) {
  platform::FailedCall();
}

LONG InterlockedIncrement(LONG volatile* v) { return __atomic_add_fetch(v, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* v) { return __atomic_sub_fetch(v, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* t, LONG v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedExchangeAdd(LONG volatile* t, LONG v) { return __atomic_fetch_add(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* t, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
