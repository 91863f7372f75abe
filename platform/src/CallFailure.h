// What an exported function of the stand-in gives when its own work throws
// (internal). The platform's functions fail with their failure result and a
// last error, never with an exception: each export's body is a
// function-try-block whose handler returns through these.
//
//   BOOL Export(...) try {
//     ...
//   } catch (...) {
//     return platform::FailedCall(FALSE);
//   }
#pragma once

#include <new>
#include <stdexcept>

#include "platform/WinBase.h"

namespace platform {

// A call the stand-in made on its own behalf failed for a cause that the
// export it serves reports as its own (a registry read that failed for
// another reason than a missing value): thrown to the export's handler.
struct CallError {
  DWORD code;
};

[[noreturn]] inline void FailWith(DWORD code) { throw CallError{code}; }

// The last error that the exception in flight stands for: a C++ allocation
// that failed is the platform's lack of memory. Call only inside a catch.
inline DWORD ErrorOfCurrentException() noexcept {
  try {
    throw;
  } catch (const CallError& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::length_error&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
}

// `failure`, with the last error set to the cause.
template <typename R>
R FailedCall(R failure) noexcept {
  SetLastError(ErrorOfCurrentException());
  return failure;
}

// For a function without a result.
inline void FailedCall() noexcept { SetLastError(ErrorOfCurrentException()); }

// For a function that returns its error code (the registry's, printer data).
inline DWORD FailedCallCode() noexcept {
  const DWORD error = ErrorOfCurrentException();
  SetLastError(error);
  return error;
}

}  // namespace platform
