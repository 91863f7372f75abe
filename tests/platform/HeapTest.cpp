/*
 * Exercises the platform's Win32-style heap, critical sections, interlocked calls and version
 * reporting through their usual entry points. The heap tests read platform::HeapLiveBlocks and
 * platform::HeapBadHandleCount before acting and compare afterwards, so they measure only their
 * own effect and not what earlier tests left. HeapFailNthAllocation arms a failure that hits one
 * later allocation. The version test leaves a set version behind on purpose for whatever runs
 * next.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Control.h"
#include "platform/WinBase.h"

namespace {

TEST(Heap, FixedAndMovableBlocks) {
  std::size_t live = platform::HeapLiveBlocks();
  HGLOBAL fixed = GlobalAlloc(GPTR, 16);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed);  // a fixed block's handle is its address
  // GPTR zero-fills, so even the last of the 16 bytes reads 0.
  EXPECT_EQ(static_cast<BYTE*>(fixed)[15], 0);

  HGLOBAL movable = GlobalAlloc(GHND, 100);
  auto* p = static_cast<BYTE*>(GlobalLock(movable));
  ASSERT_NE(p, nullptr);
  // A movable block's handle is not its address, but GlobalHandle maps the locked pointer back to
  // the handle.
  EXPECT_NE(static_cast<void*>(p), movable);
  EXPECT_EQ(GlobalHandle(p), movable);
  std::memset(p, 0xAB, 100);
  EXPECT_EQ(GlobalFlags(movable) & GMEM_LOCKCOUNT, 1u);
  // Unlocking to a count of zero returns FALSE; a GetLastError of NO_ERROR is what tells this
  // apart from a failure.
  EXPECT_FALSE(GlobalUnlock(movable));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));

  // Grows 100 to 200 bytes with zero-fill: byte 99 keeps its 0xAB and byte 100 onwards reads 0.
  HGLOBAL grown = GlobalReAlloc(movable, 200, GMEM_MOVEABLE | GMEM_ZEROINIT);
  EXPECT_EQ(grown, movable);  // the handle stays, the data may move
  EXPECT_EQ(GlobalSize(grown), 200u);
  p = static_cast<BYTE*>(GlobalLock(grown));
  EXPECT_EQ(p[99], 0xAB);
  EXPECT_EQ(p[100], 0);
  GlobalUnlock(grown);

  // Two more than the baseline, fixed and grown; the reallocation kept its handle and added no
  // block.
  EXPECT_EQ(platform::HeapLiveBlocks(), live + 2);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
  EXPECT_EQ(GlobalFree(grown), nullptr);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
}

TEST(Heap, BadHandlesAreRefused) {
  std::size_t bad = platform::HeapBadHandleCount();
  HGLOBAL h = GlobalAlloc(GHND, 8);
  EXPECT_EQ(GlobalFree(h), nullptr);
  // A second free is refused by returning the handle itself rather than nullptr.
  EXPECT_EQ(GlobalFree(h), h);  // double free
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalLock(h), nullptr);
  int local = 0;
  EXPECT_EQ(GlobalFree(&local), &local);
  // Three refusals are counted: the double free, the lock of the freed handle and the free of a
  // stack address.
  EXPECT_EQ(platform::HeapBadHandleCount(), bad + 3);
}

TEST(Heap, FailNthAllocation) {
  // With 2, only the second allocation from here fails; the third call, a LocalAlloc, succeeds
  // again.
  platform::HeapFailNthAllocation(2);
  HGLOBAL a = GlobalAlloc(GPTR, 4);
  HGLOBAL b = GlobalAlloc(GPTR, 4);
  HGLOBAL c = LocalAlloc(LPTR, 4);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_NE(c, nullptr);
  GlobalFree(a);
  LocalFree(c);
}

TEST(Heap, FixedBlockGrowsOnlyWhenAllowedToMove) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 8);
  // With flags 0 a fixed block may not move, so growing it fails; passing GMEM_MOVEABLE lets it
  // move and returns a new handle, which is the one freed.
  EXPECT_EQ(GlobalReAlloc(h, 64, 0), nullptr);
  HGLOBAL moved = GlobalReAlloc(h, 64, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalSize(moved), 64u);
  GlobalFree(moved);
}

TEST(Sync, CriticalSectionIsRecursive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // TryEnter succeeds on the thread that already owns the section, so two Leave calls are needed
  // to balance the two entries.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
  LONG n = 0;
  EXPECT_EQ(InterlockedIncrement(&n), 1);
  // Returns the old value 1 and stores 5 because the old value matched the comparand.
  EXPECT_EQ(InterlockedCompareExchange(&n, 5, 1), 1);
  EXPECT_EQ(n, 5);
}

TEST(Version, SettableAndEncoded) {
  platform::SetVersion(5, 1, 2600);
  // Major in the low byte, minor in the next byte, build in the high word: 5, 1, 2600.
  DWORD v = GetVersion();
  EXPECT_EQ(LOBYTE(LOWORD(v)), 5);
  EXPECT_EQ(HIBYTE(LOWORD(v)), 1);
  EXPECT_EQ(HIWORD(v), 2600);
  OSVERSIONINFOW info{};
  // dwOSVersionInfoSize is still zero from value-initialisation, so the call is refused.
  EXPECT_FALSE(GetVersionExW(&info));  // size not set
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  platform::SetVersion(3, 95, 0, VER_PLATFORM_WIN32_WINDOWS);
  // The non-NT platform id shows as the top bit of GetVersion.
  EXPECT_TRUE(GetVersion() & 0x80000000u);
  // Puts a version back so later tests do not see the Windows platform id.
  platform::SetVersion(10, 0, 19045);
}

}  // namespace
