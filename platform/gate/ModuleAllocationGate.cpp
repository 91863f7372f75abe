// The allocation gate, linked into every module of a test build: the
// module's own operator new (kept inside the module by its export list)
// goes through the platform, which counts the allocations and fails the
// one a test asks for. operator delete stays the process's own, which frees
// what the platform's allocation returns.
#include <cstddef>
#include <new>

#include "platform/Control.h"

namespace {

std::size_t Alignment(std::align_val_t a) { return static_cast<std::size_t>(a); }

}  // namespace

void* operator new(std::size_t bytes) { return platform::ModuleOperatorNew(bytes, 0, false); }
void* operator new[](std::size_t bytes) { return platform::ModuleOperatorNew(bytes, 0, false); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return platform::ModuleOperatorNew(bytes, 0, true);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return platform::ModuleOperatorNew(bytes, 0, true);
}
void* operator new(std::size_t bytes, std::align_val_t a) {
  return platform::ModuleOperatorNew(bytes, Alignment(a), false);
}
void* operator new[](std::size_t bytes, std::align_val_t a) {
  return platform::ModuleOperatorNew(bytes, Alignment(a), false);
}
void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  return platform::ModuleOperatorNew(bytes, Alignment(a), true);
}
void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  return platform::ModuleOperatorNew(bytes, Alignment(a), true);
}
