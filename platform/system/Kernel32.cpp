// Stand-in for "kernel32.dll" as far as drivers bind it by name: the free
// space of a volume in 64 bits.
#include "platform/WinBase.h"
#include "platform/WinSync.h"

extern "C" __attribute__((visibility("default"))) BOOL GetDiskFreeSpaceExW(LPCWSTR directory,
                                                                           PULARGE_INTEGER freeToCaller,
                                                                           PULARGE_INTEGER total,
                                                                           PULARGE_INTEGER totalFree) {
  ULONGLONG a = 0, t = 0, f = 0;
  if (!platform::DiskFreeBytes(directory, &a, &t, &f)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (freeToCaller) freeToCaller->QuadPart = a;
  if (total) total->QuadPart = t;
  if (totalFree) totalFree->QuadPart = f;
  return TRUE;
}
