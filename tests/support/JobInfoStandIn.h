// The job-information stand-ins' record in the sandbox registry: the key
// their script values and call lines live under, and the call lines read
// back in order.
#pragma once

#include <string>
#include <vector>

#include "platform/WinReg.h"

inline constexpr const char16_t* kJobInfoStandInKey = u"SOFTWARE\\Pelmark\\KTRVJobInfoStandIn";

inline std::vector<std::u16string> JobInfoStandInCalls() {
  HKEY key = nullptr;
  std::vector<std::u16string> lines;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kJobInfoStandInKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return lines;
  DWORD type = 0, bytes = 0;
  RegQueryValueExW(key, u"Calls", nullptr, &type, nullptr, &bytes);
  std::u16string all(bytes / 2, u'\0');
  RegQueryValueExW(key, u"Calls", nullptr, &type, reinterpret_cast<BYTE*>(all.data()), &bytes);
  RegCloseKey(key);
  for (std::size_t at = 0; at < all.size() && all[at];) {
    const std::size_t end = all.find(u'\0', at);
    lines.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}
