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

// Search order for a name without a folder: a loaded module of that file
// name, then the Windows system folder. A name with a folder is loaded from
// there only.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
// Only symbols exported by the module itself are found.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The Windows path the module was loaded from; null: the process image.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR out, DWORD cch);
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

// Language choice of FindResourceW and LoadStringW: the thread locale's
// language, its primary language with the neutral and then the default
// sublanguage, language neutral, the user default language, US English,
// then the first language present.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);
// With cch 0 the buffer receives a pointer to the read-only text and the
// result is its length.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR out, int cch);
// Enumeration order: numeric ids ascending, then names in upper-case order;
// languages ascending.
BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param);
BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param);
BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc, LONG_PTR param);

// ---- Activation contexts (kept as tokens; no manifest is applied) ---------------------
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x00000008
#define ACTCTX_FLAG_HMODULE_VALID 0x00000080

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

HANDLE CreateActCtxW(const ACTCTXW* context);
BOOL ActivateActCtx(HANDLE context, ULONG_PTR* cookie);
BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie);
void ReleaseActCtx(HANDLE context);

namespace platform {
// Windows path reported for the process image (GetModuleFileNameW(null)).
void SetProcessImagePath(const WCHAR* winPath);
// Number of modules loaded as code, for tests.
int LoadedModuleCount();
}  // namespace platform
