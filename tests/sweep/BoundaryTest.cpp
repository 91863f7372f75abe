// The module boundary and the commands' catch: what an exception becomes.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "Boundary.h"
#include "CommandFailure.h"

namespace {

int g_calls = 0;

BOOL Allocates(int fail) {
  ++g_calls;
  if (fail == 1) throw std::bad_alloc();
  if (fail == 2) throw std::runtime_error("broken");
  return TRUE;
}

void* Gives(bool fail) {
  if (fail) throw std::bad_alloc();
  return &g_calls;
}

// An exception becomes the entry point's failure with its cause as the last
// error; a result passes unchanged, and so does the last error it set.
TEST(Boundary, AnExceptionBecomesTheFailureWithItsCause) {
  struct Case {
    int fail;
    BOOL result;
    DWORD error;
  } cases[] = {{0, TRUE, 77}, {1, FALSE, ERROR_NOT_ENOUGH_MEMORY}, {2, FALSE, ERROR_INTERNAL_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    SetLastError(77);
    EXPECT_EQ(ktrv::AtBoundary(FALSE, [&] { return Allocates(c.fail); }), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    SetLastError(77);
    EXPECT_EQ(ktrv::Guarded<Allocates>::Call(c.fail), c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(ktrv::Guarded<Gives>::Call(true), nullptr);
  EXPECT_EQ(ktrv::Guarded<Gives>::Call(false), &g_calls);
  EXPECT_EQ(ktrv::AtBoundary(-1, [] { return std::string().at(3) == 'x' ? 1 : 0; }), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNAL_ERROR));
}

// A COM method or export: an allocation that failed is E_OUTOFMEMORY, any
// other exception E_FAIL; a result passes unchanged.
TEST(Boundary, ComEntryPointsAnswerWithAnHresult) {
  EXPECT_EQ(ktrv::AtComBoundary([] { return Allocates(0) ? S_FALSE : S_OK; }), S_FALSE);
  EXPECT_EQ(ktrv::AtComBoundary([]() -> HRESULT { return Allocates(1); }), E_OUTOFMEMORY);
  EXPECT_EQ(ktrv::AtComBoundary([]() -> HRESULT { return Allocates(2); }), E_FAIL);
}

// The undo step runs only when the body throws; one that throws itself
// does not hide the first cause.
TEST(Boundary, UndoRunsOnlyOnAnException) {
  int undone = 0;
  ktrv::AtBoundaryVoid([] {}, [&] { ++undone; });
  EXPECT_EQ(undone, 0);
  ktrv::AtBoundaryVoid([] { throw std::bad_alloc(); }, [&] { ++undone; });
  EXPECT_EQ(undone, 1);
  EXPECT_EQ(ktrv::AtBoundary(
                0, []() -> int { throw std::bad_alloc(); }, [] { throw std::runtime_error("undo"); }),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  {
    int released = 0;
    {
      ktrv::ScopeExit release([&] { ++released; });
    }
    ktrv::ScopeExit kept([&] { ++released; });
    kept.Dismiss();
    EXPECT_EQ(released, 1);
  }
}

// A command whose work throws ends with exit status 1 and the cause.
TEST(CommandFailure, WhatReachesACommandEndsItWithTheCause) {
  struct Case {
    int fail;
    int status;
    const char* message;
  } cases[] = {{0, 0, ""}, {1, 1, "ktrv-test: out of memory\n"}, {2, 1, "ktrv-test: broken\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    testing::internal::CaptureStderr();
    const int status = ktrvtools::RunCommand("ktrv-test", [&] { return Allocates(c.fail) ? 0 : 3; });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  EXPECT_EQ(ktrvtools::ErrorCause(ERROR_DISK_FULL), "disk full (ERROR_DISK_FULL)");
  EXPECT_EQ(ktrvtools::WithCause(ERROR_NOT_ENOUGH_MEMORY), ": out of memory (ERROR_NOT_ENOUGH_MEMORY)");
  EXPECT_EQ(ktrvtools::WithCause(0), "");
  EXPECT_EQ(ktrvtools::ErrorCause(424242), "error 424242");
}

}  // namespace
