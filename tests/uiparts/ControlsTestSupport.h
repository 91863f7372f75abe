// A parent window for the preview controls, their classes registered, and
// the sample dialog module (its pictures) loaded from an installed driver.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ControlClasses.h"
#include "ModelDataTestSupport.h"
#include "ResourceLoader.h"
#include "platform/UiHost.h"
#include "platform/WinGdi.h"
#include "platform/WinString.h"
#include "platform/WinSync.h"
#include "platform/WinUser.h"

namespace uiparts {

// WM_COMMAND messages the parent received: {wParam, lParam}.
inline std::vector<std::pair<WPARAM, LPARAM>>& Commands() {
  static std::vector<std::pair<WPARAM, LPARAM>> commands;
  return commands;
}

// Called with each WM_COMMAND the parent receives, when set.
inline std::function<void(HWND, WPARAM, LPARAM)>& CommandHook() {
  static std::function<void(HWND, WPARAM, LPARAM)> hook;
  return hook;
}

inline constexpr COLORREF kParentColour = 0x40C080;

inline LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    Commands().push_back({wParam, lParam});
    if (CommandHook()) CommandHook()(window, wParam, lParam);
    return 0;
  }
  if (message == WM_GETFONT) return reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
  return DefWindowProcW(window, message, wParam, lParam);
}

// The folder for pictures the tests write for a person to look at.
inline std::string PictureFolder() {
  const std::string folder = std::string(KTRV_BUILD_DIR) + "/tests/pictures";
  std::string command = "mkdir -p '" + folder + "'";
  (void)std::system(command.c_str());
  return folder;
}

class ControlsTest : public InstalledModelData {
 protected:
  static inline const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x7A000));

  void SetUp() override {
    InstalledModelData::SetUp();
    Commands().clear();
    CommandHook() = nullptr;
    (void)platform::TakeMessageBoxCalls();  // each test sees only its own
    m_dialogs = LoadLibraryW(DriverFile(u"KTRVRLOC.DLL").c_str());
    ASSERT_NE(m_dialogs, nullptr);
    ASSERT_TRUE(RegisterControlClasses(kInstance, nullptr));
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = kInstance;
    m_parentBrush = CreateSolidBrush(kParentColour);
    wc.hbrBackground = m_parentBrush;
    wc.lpszClassName = u"KtrvTestParent";
    ASSERT_NE(RegisterClassW(&wc), 0);
    m_parent = CreateWindowExW(0, u"KtrvTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 420, 320, nullptr, nullptr,
                               kInstance, nullptr);
    ASSERT_NE(m_parent, nullptr);
    UpdateWindow(m_parent);  // its background before any control is there
    m_gdiObjects = platform::GdiObjectCount();
  }
  void TearDown() override {
    CommandHook() = nullptr;
    if (m_parent) DestroyWindow(m_parent);
    UnregisterClassW(u"KtrvTestParent", kInstance);
    for (const char16_t* name : {u"ZEVBITMAP_CTL", u"ZEVPAGE_REGION_CTL", u"ZEVPAGE_WATERMARK_CTL", u"ZEVLAYOUTPREVIEW_CTL"})
      UnregisterClassW(name, kInstance);
    DeleteObject(m_parentBrush);
    platform::RecordGdiCalls(false);
    platform::ClearKeys();
    if (m_dialogs) FreeLibrary(m_dialogs);
    InstalledModelData::TearDown();
  }

  HWND Create(const char16_t* className, DWORD style, int x, int y, int width, int height, int id,
              const char16_t* text = u"") {
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, m_parent,
                           reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), kInstance, nullptr);
  }

  // The calls the control makes while it paints what is pending.
  static std::vector<std::string> PaintRecorded(HWND control) {
    platform::RecordGdiCalls(true);
    UpdateWindow(control);
    platform::RecordGdiCalls(false);
    return platform::TakeGdiCalls();
  }

  static COLORREF Pixel(HWND window, int x, int y) {
    HDC dc = GetDC(window);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return c;
  }

  HMODULE m_dialogs = nullptr;
  HWND m_parent = nullptr;
  HBRUSH m_parentBrush = nullptr;
  std::size_t m_gdiObjects = 0;
};

// What a dialog says when the settings INI's lock cannot be had: text 3807
// of `texts` naming the lock's file.
inline std::u16string LockNotHadMessage(HMODULE texts) {
  WCHAR text[256] = {};
  LoadResourceString(texts, 3807, text, 256);
  return platform::FormatW(text, platform::NamedMutexFile(u"Global\\KTRVSettingsIni").c_str());
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

}  // namespace uiparts
