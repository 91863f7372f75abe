/*
 * Holds the job stream in a per-PDEV block and forwards it to the spooler. WriteToSpoolBuffer
 * copies bytes into the block and sends it whenever it fills, and FlushSpoolBuffer sends what
 * remains. SendToSpooler is the one WritePrinter path: any error goes to FailJob, after which
 * OutputFailed stops every writer. AllocateSpoolBuffer must come before any write, and
 * FreeSpoolBuffer wipes the block before freeing it.
 */
#include "SpoolBuffer.h"

#include <cstring>

namespace {

bool OutputFailed(const PDEV* pdev) { return (pdev->state & kStateOutputFailed) != 0; }

// A wipe the compiler may not drop as a dead store before the free.
void Wipe(BYTE* bytes, std::size_t count) {
  volatile BYTE* p = bytes;
  while (count--) *p++ = 0;
}

}  // namespace

BOOL AllocateSpoolBuffer(PDEV* pdev) {
  if (!pdev) return FALSE;
  // Freeing first keeps a second allocation for a new document from leaking the earlier block.
  FreeSpoolBuffer(pdev);
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, kSpoolBufferBytes));
  if (!block) return FALSE;
  pdev->spool = SpoolBuffer{block, block, 0, kSpoolBufferBytes};
  return TRUE;
}

void FreeSpoolBuffer(PDEV* pdev) {
  if (!pdev) return;
  if (pdev->spool.base) {
    Wipe(pdev->spool.base, kSpoolBufferBytes);
    GlobalFree(pdev->spool.base);
  }
  pdev->spool = SpoolBuffer{};
}

BOOL SendToSpooler(PDEV* pdev, const void* bytes, DWORD count) {
  if (OutputFailed(pdev)) return FALSE;
  // A zero count succeeds without calling WritePrinter.
  if (count == 0) return TRUE;
  DWORD written = 0;
  if (!bytes || !WritePrinter(pdev->printerHandle, const_cast<void*>(bytes), count, &written)) {
    // The spooler's error (a full disk, a port gone) is the job's cause.
    FailJob(pdev, GetLastError());
    return FALSE;
  }
  if (written != count) {
    FailJob(pdev, ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

BOOL WriteToSpoolBuffer(PDEV* pdev, const void* bytes, DWORD length, DWORD* written) {
  if (!pdev || !written) return FALSE;
  *written = 0;
  if (length == 0) return TRUE;
  if (!bytes) return FALSE;
  SpoolBuffer& spool = pdev->spool;
  if (!spool.base || OutputFailed(pdev)) return FALSE;

  const auto* source = static_cast<const BYTE*>(bytes);
  DWORD left = length;
  while (left > 0) {
    const DWORD room = kSpoolBufferBytes - spool.used;
    // The strict test sends a block that the write fills exactly: with used 4000 and length 96,
    // room is 96, so the bytes are copied, the block goes out and used returns to 0.
    if (left < room) {
      std::memcpy(spool.write, source, left);
      spool.write += left;
      spool.used += left;
      break;
    }
    std::memcpy(spool.write, source, room);
    // The counts stay as they were until the block is out.
    if (!SendToSpooler(pdev, spool.base, kSpoolBufferBytes)) return FALSE;
    spool.write = spool.base;
    spool.used = 0;
    source += room;
    left -= room;
  }
  *written = length;
  return TRUE;
}

BOOL WriteToSpoolBuffer(PDEV* pdev, const void* bytes, DWORD length) {
  DWORD written = 0;
  return WriteToSpoolBuffer(pdev, bytes, length, &written);
}

BOOL FlushSpoolBuffer(PDEV* pdev) {
  if (!pdev || OutputFailed(pdev)) return FALSE;
  SpoolBuffer& spool = pdev->spool;
  if (spool.used == 0 || !spool.base) return TRUE;
  if (!SendToSpooler(pdev, spool.base, spool.used)) return FALSE;
  spool.write = spool.base;
  spool.used = 0;
  return TRUE;
}

BOOL WriteSpoolText(PDEV* pdev, const char* prefix, const char* suffix, const char* value) {
  for (const char* text : {prefix, value, suffix}) {
    if (text && !WriteToSpoolBuffer(pdev, text, static_cast<DWORD>(std::strlen(text)))) return FALSE;
  }
  // Each text's failure already returned; this also yields 0 for a null PDEV when every text is
  // null.
  return pdev && !OutputFailed(pdev);
}
