// The 8-bit forms of the module and resource calls: each converts its texts
// with the ANSI code page and calls the UTF-16 form.
#include <cstring>
#include <string>

#include "CallFailure.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"
#include "platform/WinString.h"

namespace {

// The UTF-16 form of a terminated ANSI text; false when it cannot be converted.
bool Widen(LPCSTR text, std::u16string& out) {
  out.clear();
  const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 0) return false;
  out.resize(static_cast<std::size_t>(units));
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), units) != units) return false;
  out.pop_back();  // the terminator
  return true;
}

// ANSI bytes of `units` UTF-16 units; empty for none. A conversion that
// fails (no memory) fails the calling function with its cause: its bytes
// would be a path of NULs.
std::string Narrow(const WCHAR* text, int units) {
  if (units <= 0) return {};
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) platform::FailWith(GetLastError());
  std::string out(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text, units, out.data(), bytes, nullptr, nullptr) != bytes)
    platform::FailWith(GetLastError());
  return out;
}

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) try {
  if (!name) return LoadLibraryW(nullptr);
  std::u16string wide;
  if (!Widen(name, wide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(wide.c_str());
} catch (...) {
  return platform::FailedCall(HMODULE{});
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD cch) try {
  if (DWORD e = platform::TakeFault("GetModuleFileNameA")) {
    SetLastError(e);
    return 0;
  }
  // The whole path first: the 8-bit result is cut by bytes, not by units.
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return 0;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  if (!out && cch > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string text = Narrow(path.data(), static_cast<int>(path.size()));
  if (text.size() < cch) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return static_cast<DWORD>(text.size());
  }
  if (cch > 0) {
    // The longest prefix of whole characters (a surrogate pair is one).
    std::size_t used = 0;
    for (std::size_t i = 0; i < path.size();) {
      const int units = IsHighSurrogate(path[i]) && i + 1 < path.size() && IsLowSurrogate(path[i + 1]) ? 2 : 1;
      const std::string piece = Narrow(path.data() + i, units);
      if (used + piece.size() > cch - 1) break;
      std::memcpy(out + used, piece.data(), piece.size());
      used += piece.size();
      i += static_cast<std::size_t>(units);
    }
    out[used] = '\0';
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return cch;
} catch (...) {
  return platform::FailedCall(DWORD{});
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) try {
  std::u16string wideName, wideType;
  LPCWSTR n = reinterpret_cast<LPCWSTR>(name);
  LPCWSTR t = reinterpret_cast<LPCWSTR>(type);
  if (name && !IS_INTRESOURCE(name)) {
    if (!Widen(name, wideName)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    n = wideName.c_str();
  }
  if (type && !IS_INTRESOURCE(type)) {
    if (!Widen(type, wideType)) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return nullptr;
    }
    t = wideType.c_str();
  }
  return FindResourceW(module, n, t);
} catch (...) {
  return platform::FailedCall(HRSRC{});
}
