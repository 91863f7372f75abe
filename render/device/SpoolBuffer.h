// The 4,096-byte buffer through which the job stream goes to the spooler,
// and the one checked send under it.
//
// Output failure is sticky and final: the first WritePrinter that fails, or
// that writes fewer bytes than it was given, sets `state` bit 0x2, and from
// then on nothing more of the job reaches the spooler and every writer here
// reports failure. A short write has already put part of a block out, so
// sending that block again, or anything after it, would only give the
// printer a corrupted stream.
#pragma once

#include <cstdint>

#include "Pdev.h"
#include "platform/Win32.h"

// A new, empty block for a document (an earlier one is freed). FALSE
// without memory.
BOOL AllocateSpoolBuffer(PDEV* pdev);
// Frees the block and clears the record. The bytes are wiped first: a
// secure-print PIN passes through the buffer.
void FreeSpoolBuffer(PDEV* pdev);

// Sends `count` bytes straight to the spooler with WritePrinter, bypassing
// the buffer (the compression module's output goes this way). TRUE when
// all of them were written; FALSE, with `state` 0x2 set, when the call
// fails or writes fewer, and at once when the output has failed before.
BOOL SendToSpooler(PDEV* pdev, const void* bytes, DWORD count);

// Appends bytes, sending each block as it fills (a write that exactly fills
// the buffer sends it and leaves it empty). *written receives `length`, or
// 0 on failure. Returns 1, or 0 for a null PDEV, buffer, `written` or
// (with a nonzero length) source, and when the output has failed. A zero
// length with `written` given stores 0 and returns 1.
BOOL WriteToSpoolBuffer(PDEV* pdev, const void* bytes, DWORD length, DWORD* written);
// The same, for callers that need no count.
BOOL WriteToSpoolBuffer(PDEV* pdev, const void* bytes, DWORD length);

// Sends the bytes held, if any, and empties the buffer. 1 when done or when
// there was nothing to send; 0 for a null PDEV and when the output has
// failed (before or now; the buffer then keeps its contents).
BOOL FlushSpoolBuffer(PDEV* pdev);

// Writes prefix, value and suffix (each a zero-terminated text, a null one
// skipped) through the buffer. 1, or 0 when the output has failed.
BOOL WriteSpoolText(PDEV* pdev, const char* prefix, const char* suffix, const char* value);

// A 32-bit word most significant byte first, as every record word of the
// stream but one is written.
inline void PutU32BE(BYTE* at, uint32_t value) {
  at[0] = static_cast<BYTE>(value >> 24);
  at[1] = static_cast<BYTE>(value >> 16);
  at[2] = static_cast<BYTE>(value >> 8);
  at[3] = static_cast<BYTE>(value);
}
