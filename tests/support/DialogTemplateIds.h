// The RT_DIALOG template ids of a module.
#pragma once

#include <vector>

#include "platform/Win32.h"

namespace ktrvtest {

inline std::vector<WORD> DialogTemplateIds(HMODULE module) {
  std::vector<WORD> ids;
  EnumResourceNamesW(
      module, RT_DIALOG,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
        if (IS_INTRESOURCE(name))
          reinterpret_cast<std::vector<WORD>*>(param)->push_back(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

}  // namespace ktrvtest
