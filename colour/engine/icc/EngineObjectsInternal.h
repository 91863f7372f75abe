// Access to the identity counters for tests (wrap-around cases).
#pragma once

#include <atomic>
#include <cstdint>

namespace icc_internal {
std::atomic<uint32_t>& TableIdCounter();
std::atomic<uint32_t>& ProfileIdCounter();
}  // namespace icc_internal
