// Modules, resources and activation contexts of the platform stand-in.
//
// Every module, code or resource-only, is an ELF shared library carrying its
// Windows file name. Code modules are loaded with dlopen; their DllMain runs
// on the first load and the last free. Resources compiled by windres live in
// the file's ".rsrc" section in the standard .res format and are read from
// the file, so a module loaded as a data file runs no code at all.
#pragma once

#include "platform/WinTypes.h"

typedef INT_PTR (*FARPROC)();

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
// Accepted; the search order below is the only one.
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

#define ERROR_RESOURCE_ENUM_USER_STOP 15106L

// Search order for a name without a folder: a loaded module of that file
// name (without case), then the Windows system folder. A name with a folder
// is loaded from there only. A file name without an extension gets ".dll";
// a trailing '.' means "no extension".
// A module is one file: every spelling of its path gives the same handle and
// raises one reference count. DllMain gets DLL_PROCESS_ATTACH on the first
// load and DLL_PROCESS_DETACH on the last FreeLibrary (reserved null), or at
// process exit (reserved non-null). Errors: ERROR_MOD_NOT_FOUND (no file),
// ERROR_ACCESS_DENIED (a folder), ERROR_BAD_EXE_FORMAT (not an ELF shared
// object of this machine, or a file whose sections lie outside it),
// ERROR_DLL_INIT_FAILED (DllMain refused; it then also gets its detach),
// ERROR_INVALID_PARAMETER (DONT_RESOLVE_DLL_REFERENCES, unknown flags).
// The data-file flags map no code and run no DllMain, and take any 64-bit
// little-endian ELF file: the handle serves the resource calls only, is
// distinct from any code load of the file, and every such load is a handle
// of its own. A damaged resource image leaves a module without resources.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
// Only symbols exported by the module itself are found (never its
// dependencies'); no ordinals. ERROR_PROC_NOT_FOUND, or ERROR_INVALID_HANDLE
// for a handle that is no loaded module.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The normalised Windows path the module was first loaded from; null: the
// process image. Too small a buffer gets cch - 1 units and the terminator,
// and the result is cch with ERROR_INSUFFICIENT_BUFFER. Data-file handles
// fail with ERROR_INVALID_HANDLE, as on the platform.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR out, DWORD cch);
// A loaded code module by file name or path, without raising its count;
// null: the process image (which has no resources and no exports).
HMODULE GetModuleHandleW(LPCWSTR name);
BOOL DisableThreadLibraryCalls(HMODULE module);

// ---- Resources -------------------------------------------------------------------
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

typedef BOOL (*ENUMRESTYPEPROCW)(HMODULE module, LPWSTR type, LONG_PTR param);
typedef BOOL (*ENUMRESNAMEPROCW)(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param);
typedef BOOL (*ENUMRESLANGPROCW)(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param);

// Names: MAKEINTRESOURCEW(id), "#<decimal id>" or a name compared without
// case. Language choice of FindResourceW and LoadStringW: the thread locale's
// language, its primary language with the neutral and then the default
// sublanguage, language neutral, the user default language, US English,
// then the lowest language present.
// Errors: ERROR_RESOURCE_DATA_NOT_FOUND (the module has no resources; so it
// is for the process image), ERROR_RESOURCE_TYPE_NOT_FOUND,
// ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND,
// ERROR_INVALID_HANDLE (no loaded module).
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// An exact language; language 0 chooses as FindResourceW does.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// The handle is the data address itself (no heap block); it stays valid
// until the module is freed.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Nothing to free; returns FALSE, which is success for this call.
BOOL FreeResource(HGLOBAL data);
// Block (id >> 4) + 1 of RT_STRING, in the language FindResourceW takes;
// copies at most cch - 1 units, terminates, and returns the units copied; 0
// (and an empty buffer) when there is no such text. With cch 0 the buffer
// receives a pointer to the read-only, unterminated text and the result is
// its length.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR out, int cch);
// Enumeration order: numeric ids ascending, then names in upper-case order
// (names are passed upper-cased); languages ascending. A callback's FALSE
// stops it: the result is then FALSE with ERROR_RESOURCE_ENUM_USER_STOP.
BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param);
BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param);
BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc, LONG_PTR param);

// ---- 8-bit forms ----------------------------------------------------------------
// Thin forms over the UTF-16 calls: texts go through the ANSI code page
// (GetACP), errors are those of the UTF-16 calls.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
HMODULE LoadLibraryA(LPCSTR name);
// Counts are bytes of ANSI text. Too small a buffer gets the longest prefix of
// whole characters that fits in cch - 1 bytes and the terminator; the result
// is then cch with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD cch);
// Integer names and types (MAKEINTRESOURCEA) pass through as they are.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);

// ---- Activation contexts (kept as tokens; no manifest is applied) ---------------------
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x00000008
#define ACTCTX_FLAG_HMODULE_VALID 0x00000080
#define DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION 0x00000001

struct ACTCTXW {
  ULONG cbSize;
  DWORD dwFlags;
  LPCWSTR lpSource;
  USHORT wProcessorArchitecture;
  LANGID wLangId;
  LPCWSTR lpAssemblyDirectory;
  LPCWSTR lpResourceName;
  LPCWSTR lpApplicationName;
  HMODULE hModule;
};

// A new token per call (INVALID_HANDLE_VALUE for a missing or short record).
// Creation, each activation and each GetCurrentActCtx answer hold a
// reference; the token goes with the last ReleaseActCtx or deactivation.
HANDLE CreateActCtxW(const ACTCTXW* context);
// Activations nest per thread; null activates the process default.
BOOL ActivateActCtx(HANDLE context, ULONG_PTR* cookie);
// Only the innermost activation may end, unless the force flag ends every
// activation above it too.
BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie);
BOOL GetCurrentActCtx(HANDLE* context);
void ReleaseActCtx(HANDLE context);

namespace platform {
// Windows path reported for the process image (GetModuleFileNameW(null));
// default "C:\Windows\System32\spoolsv.exe".
void SetProcessImagePath(const WCHAR* winPath);
// Number of modules loaded as code, for tests.
int LoadedModuleCount();
// Simulated process exit (ShutdownProcess runs it): every code module still
// loaded gets DLL_PROCESS_DETACH and is unloaded, the last loaded first,
// whatever its count; data-file handles are dropped.
void UnloadAllModules();
}  // namespace platform
