// Bits per pixel of the engine's uncompressed bitmap formats, written out
// for the tests apart from the driver's own table.
#pragma once

#include "platform/WinDdi.h"

namespace rendertest {

inline int DepthOf(ULONG format) {
  switch (format) {
    case BMF_1BPP:
      return 1;
    case BMF_4BPP:
      return 4;
    case BMF_8BPP:
      return 8;
    case BMF_16BPP:
      return 16;
    case BMF_24BPP:
      return 24;
    case BMF_32BPP:
      return 32;
  }
  return 0;
}

}  // namespace rendertest
