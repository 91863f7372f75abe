// Argument parsing shared by the commands built on the host.
#pragma once

#include <cstdlib>

namespace ktrvhost {

// A whole decimal argument within [low, high].
inline bool ParseInt(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace ktrvhost
