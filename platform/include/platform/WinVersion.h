// File version information of the platform stand-in: the RT_VERSION
// resource (VS_VERSION_INFO, id 1) of a module file, read as a data file.
//
// The block is the resource as windres writes it, a tree of nodes
// {WORD length, WORD value length, WORD type (0 binary, 1 text), UTF-16 key,
// value, children}, value and children each aligned to 32 bits from the
// block's start; the root's value is a VS_FIXEDFILEINFO.
#pragma once

#include "platform/WinTypes.h"

typedef UINT* PUINT;

#define VS_FFI_SIGNATURE 0xFEEF04BDL

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The byte size of the file's version block, 0 on failure. A name without a
// folder is looked for as LoadLibraryW looks (a loaded module of that name,
// then the system folder). `handle`, when given, is set to 0.
// Errors: ERROR_FILE_NOT_FOUND (no such file), ERROR_BAD_EXE_FORMAT (not a
// module file), ERROR_RESOURCE_DATA_NOT_FOUND (no resources),
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND (no
// version resource).
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the version block into `data`; a buffer shorter than the block gets
// its first `length` bytes, the root's length then cut to them so that
// VerQueryValueW stays inside. Errors as GetFileVersionInfoSizeW, and
// ERROR_INVALID_PARAMETER for no buffer or one shorter than a node header.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// Finds a value in a block that GetFileVersionInfoW filled: "\" is the
// root's VS_FIXEDFILEINFO (length in bytes), "\VarFileInfo\Translation" the
// array of DWORDs {LOWORD language, HIWORD code page} (length in bytes),
// "\StringFileInfo\<language><code page in 8 hex digits>\<name>" a text
// (length in characters, with its terminator). Keys compare without case;
// `value` points into the block. FALSE with ERROR_RESOURCE_TYPE_NOT_FOUND
// when the path names no node, ERROR_INVALID_DATA for a damaged block,
// ERROR_INVALID_PARAMETER for null arguments.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length);
