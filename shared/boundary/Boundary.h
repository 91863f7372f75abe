// Module boundaries: every entry point the platform, an application or
// another module calls (exports, DllMain, DDI hooks, callbacks) runs its
// body through AtBoundary, so that no C++ exception ever leaves a module.
// An exception becomes the entry point's own failure result with the
// platform's last error set: ERROR_NOT_ENOUGH_MEMORY for an allocation
// that failed, ERROR_INTERNAL_ERROR for anything else. What the call had
// taken is released by the body's own owners as the exception passes, and
// by the `undo` step for what outlives the body (a DllMain's attach).
//
//   KTRV_EXPORT BOOL Export(...) {
//     return ktrv::AtBoundary(FALSE, [&] { return ExportWork(...); });
//   }
//
// A table of function pointers handed out (the DDI hook table) takes
// ktrv::Guarded<Fn>::Call in place of Fn: the same wrapper, made once at
// compile time, failing with the result type's zero (FALSE, null, 0).
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "platform/WinBase.h"

namespace ktrv {

// The platform error that the exception in flight stands for. Call only
// inside a catch block.
inline DWORD ErrorOfCurrentException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::length_error&) {
    // A size no container can hold: no memory for it either.
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
}

struct NoUndo {
  void operator()() const noexcept {}
};

// Runs `body`; an exception gives `failure`, after `undo`, with the last
// error set to the exception's cause.
template <typename R, typename Body, typename Undo = NoUndo>
R AtBoundary(R failure, Body&& body, Undo&& undo = {}) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    const DWORD error = ErrorOfCurrentException();
    try {
      undo();
    } catch (...) {
      // What the undo could not release stays; the cause reported is the first.
    }
    SetLastError(error);
    return failure;
  }
}

// The same for an entry point without a result.
template <typename Body, typename Undo = NoUndo>
void AtBoundaryVoid(Body&& body, Undo&& undo = {}) noexcept {
  AtBoundary(
      0,
      [&] {
        std::forward<Body>(body)();
        return 0;
      },
      std::forward<Undo>(undo));
}

// The same for a COM method or export: an exception gives E_OUTOFMEMORY
// for an allocation that failed, E_FAIL for anything else.
template <typename Body>
HRESULT AtComBoundary(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return ErrorOfCurrentException() == ERROR_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : E_FAIL;
  }
}

// Runs `release` when the scope ends, unless dismissed: for a platform
// block (or a PDEV) held across work that may throw on its way to the
// boundary.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F release) : m_release(std::move(release)) {}
  ~ScopeExit() {
    if (m_armed) m_release();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  void Dismiss() { m_armed = false; }

 private:
  F m_release;
  bool m_armed = true;
};

template <auto Fn>
struct Guarded;

// Fn behind the boundary, as a function of the same type.
template <typename R, typename... A, R (*Fn)(A...)>
struct Guarded<Fn> {
  static R Call(A... args) noexcept {
    if constexpr (std::is_void_v<R>)
      AtBoundaryVoid([&] { Fn(args...); });
    else
      return AtBoundary(R{}, [&] { return Fn(args...); });
  }
};

}  // namespace ktrv
