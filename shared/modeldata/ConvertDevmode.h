// Conversion of a DEVMODE between the platform's public-part versions (188,
// 212 and 220 bytes: dmSpecVersion 0x320, 0x400, 0x401) with the private
// part carried as far as the target declares, and the writing of a result
// into a caller's output DEVMODE.
//
// Every routine is told how many bytes each buffer really holds and never
// reads or writes beyond them, whatever the records claim: a record that
// claims more is taken only as far as its buffer reaches.
#pragma once

#include <cstddef>

#include "platform/Win32.h"

// Modes of DrvConvertDevMode (printer interface DLL contract).
#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04

// What the 3.51 layout carries: the 188-byte public part of version 0x320
// with driver version 0x350 and the whole private part.
inline constexpr WORD kDevmodeDriverVersion351 = 0x350;
inline constexpr std::size_t kDevmode351Size = 188 + 1644;

// Results of ConvertDevmode.
enum ConvertResult : int {
  kConvertFailed = 0,  // the last error says why
  kConvertDone = 1,
  kConvertToCaller = 2,  // CDM_DRIVER_DEFAULT with room, or an unknown mode
};

// Copies `source` into `target`, which keeps its own public and private
// sizes (dmSize, dmDriverExtra) and gets the dmSpecVersion of its public size.
// The source's public size must be 188, 212 or 220, or another size with a
// nonzero dmSpecVersion; a target of another public size must carry a
// nonzero dmSpecVersion. Public bytes beyond the copied length stay as they
// were. Returns the public plus private bytes copied, or -1 (nothing
// written) when either record is missing, shorter than its header, or
// refused.
long CopyDevmodeBySize(const DEVMODEW* source, std::size_t sourceBytes, DEVMODEW* target, std::size_t targetBytes);

// The worker of DrvConvertDevMode. `size` holds the output buffer's size in
// bytes and receives the size written or needed. `inBytes` is what the
// input buffer holds. Sets the last error with kConvertFailed:
// ERROR_INVALID_PARAMETER for a missing or refused record (also an output
// record that claims more than its buffer), ERROR_INSUFFICIENT_BUFFER with
// the needed size in `size`.
int ConvertDevmode(const DEVMODEW* in, std::size_t inBytes, DEVMODEW* out, LONG* size, DWORD mode);

// Writes a result for a caller. Without an input DEVMODE the whole result
// (its dmSize plus dmDriverExtra) is copied; with one, the output gets the
// smaller public size of result and input (with that record's dmSpecVersion)
// and the smaller private size (with that record's driver version), and the
// result is copied into that layout. Returns 1 when something was written;
// 0 for a missing result or output, or an output buffer (outBytes) too small
// for the layout.
int WriteOutputDevmode(const DEVMODEW* result, const DEVMODEW* input, DEVMODEW* output, std::size_t outBytes);

// The four version words of a record's model-data stamp, which sits in the
// private part behind the record's own public part. False when the private
// part, or the buffer (`bytes`), does not reach that far.
bool ReadDevmodeStamp(const DEVMODEW* dm, std::size_t bytes, WORD (&versions)[4]);
