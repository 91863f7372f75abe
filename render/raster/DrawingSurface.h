// What the drawing hooks share about the surfaces GDI hands them: the PDEV
// behind a surface, and the band bitmap locked around one engine call.
#pragma once

#include "Pdev.h"
#include "platform/WinDdi.h"

// The PDEV of a device surface (through its dhsurf), or of any other
// surface (through its dhpdev); null when the check fails.
inline PDEV* SurfacePdev(SURFOBJ* pso) {
  if (!pso) return nullptr;
  if (pso->iType == STYPE_DEVICE) return CheckedPdev(reinterpret_cast<void*>(pso->dhsurf));
  return CheckedPdev(pso);
}

inline bool IsDeviceSurface(const SURFOBJ* pso) { return pso && pso->iType == STYPE_DEVICE; }

// The band bitmap locked for one engine call.
class BandLock {
 public:
  explicit BandLock(PDEV* pdev) : m_so(pdev && pdev->surface ? EngLockSurface(pdev->surface) : nullptr) {}
  ~BandLock() {
    if (m_so) EngUnlockSurface(m_so);
  }
  BandLock(const BandLock&) = delete;
  BandLock& operator=(const BandLock&) = delete;
  SURFOBJ* Get() const { return m_so; }

 private:
  SURFOBJ* m_so;
};
