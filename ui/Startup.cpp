// Start-up and shut-down of the interface DLL.
#include <string>

#include "Boundary.h"
#include "DocEventTable.h"
#include "DriverModule.h"
#include "JobStart.h"
#include "ModelTable.h"
#include "ResourceLoader.h"
#include "SettingsIni.h"
#include "Startup.h"
#include "UserPaperTable.h"

ThemeEntryPoints ThemeApi;
BOOL ThemesAvailable = FALSE;
FARPROC TrackMouseEventProc = nullptr;

namespace {

HMODULE g_pin = nullptr;  // our own second reference: the DLL stays for the process
HANDLE g_activationContext = INVALID_HANDLE_VALUE;
HGLOBAL g_oneByte = nullptr;
HMODULE g_user32 = nullptr;
HMODULE g_uxTheme = nullptr;

const LPCWSTR kManifestResource = MAKEINTRESOURCEW(2);

// Loads a module with our activation context active.
HMODULE LoadWithContext(LPCWSTR name) {
  ULONG_PTR cookie = 0;
  bool active = g_activationContext != INVALID_HANDLE_VALUE && ActivateActCtx(g_activationContext, &cookie);
  HMODULE m = LoadLibraryW(name);
  if (active) DeactivateActCtx(0, cookie);
  return m;
}

void BindThemes() {
  g_user32 = LoadWithContext(u"user32.dll");
  FARPROC track = g_user32 ? GetProcAddress(g_user32, "TrackMouseEvent") : nullptr;
  g_uxTheme = LoadWithContext(u"UxTheme.dll");
  ThemeEntryPoints api{};
  if (g_uxTheme) {
    api.OpenThemeData = GetProcAddress(g_uxTheme, "OpenThemeData");
    api.CloseThemeData = GetProcAddress(g_uxTheme, "CloseThemeData");
    api.DrawThemeBackground = GetProcAddress(g_uxTheme, "DrawThemeBackground");
    api.GetThemeBackgroundContentRect = GetProcAddress(g_uxTheme, "GetThemeBackgroundContentRect");
    api.DrawThemeText = GetProcAddress(g_uxTheme, "DrawThemeText");
    api.DrawThemeEdge = GetProcAddress(g_uxTheme, "DrawThemeEdge");
  }
  bool all = api.OpenThemeData && api.CloseThemeData && api.DrawThemeBackground &&
             api.GetThemeBackgroundContentRect && api.DrawThemeText && api.DrawThemeEdge;
  if (!all) {
    // Visual styles are used only with all six functions; without them the
    // mouse tracking is not used either.
    if (g_uxTheme) FreeLibrary(g_uxTheme);
    if (g_user32) FreeLibrary(g_user32);
    g_uxTheme = g_user32 = nullptr;
    ThemeApi = ThemeEntryPoints{};
    ThemesAvailable = FALSE;
    TrackMouseEventProc = nullptr;
    return;
  }
  ThemeApi = api;
  ThemesAvailable = TRUE;
  TrackMouseEventProc = track;
}

void ProcessAttach(HMODULE module) {
  InitializeCriticalSection(&DriverLock);
  SetDriverModule(module);

  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path;
    context.lpResourceName = kManifestResource;
    context.hModule = module;
    g_activationContext = CreateActCtxW(&context);
    SetResourceActivationContext(g_activationContext);
    g_pin = LoadWithContext(path);
  }

  ProductCaption[0] = 0;
  LoadStringW(module, kStrProductCaption, ProductCaption, 32);
  DriverOsVersion = OSVERSIONINFOW{};
  DriverOsVersion.dwOSVersionInfoSize = sizeof DriverOsVersion;
  GetVersionExW(&DriverOsVersion);

  if (BuildSettingsIniPath()) WritePrivateProfileStringW(nullptr, nullptr, nullptr, SettingsIniPath);
  g_oneByte = GlobalAlloc(GHND, 1);
  // No memory for the table leaves none, as a failed allocation of its
  // block does; the next reload builds it.
  ktrv::AtBoundaryVoid([] { LoadUserPaperTable(); });
  BindThemes();
}

void ProcessDetach() {
  FreeDocEventTables();
  FreeDocumentNameTable();
  ResetResourceLoader();
  SetResourceActivationContext(INVALID_HANDLE_VALUE);
  FreeModelTable();
  FreeUserPaperTable();
  if (g_oneByte) GlobalFree(g_oneByte);
  g_oneByte = nullptr;
  if (g_uxTheme) FreeLibrary(g_uxTheme);
  if (g_user32) FreeLibrary(g_user32);
  g_uxTheme = g_user32 = nullptr;
  ThemesAvailable = FALSE;
  TrackMouseEventProc = nullptr;
  if (g_activationContext != INVALID_HANDLE_VALUE) ReleaseActCtx(g_activationContext);
  g_activationContext = INVALID_HANDLE_VALUE;
  SetDriverModule(nullptr);
  DeleteCriticalSection(&DriverLock);
}

}  // namespace

// An attach that runs out of memory elsewhere refuses the load, rather than
// leave the process a DLL without its settings path for good: the loader
// follows the refusal with the detach, which releases what the attach made.
KTRV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    return ktrv::AtBoundary(FALSE, [&] {
      ProcessAttach(module);
      return TRUE;
    });
  if (reason == DLL_PROCESS_DETACH) ktrv::AtBoundaryVoid([] { ProcessDetach(); });
  return TRUE;
}

HANDLE DriverActivationContext() { return g_activationContext; }

ActivationScope::ActivationScope() {
  m_active = g_activationContext != INVALID_HANDLE_VALUE && ActivateActCtx(g_activationContext, &m_cookie);
}

ActivationScope::~ActivationScope() {
  if (m_active) DeactivateActCtx(0, m_cookie);
}
