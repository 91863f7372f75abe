// Identity of the driver's own DEVMODE. Records reach us from applications and
// stored files, so nothing is read beyond what the caller says it holds.
#include "DriverDevmode.h"

#include "platform/WinString.h"

PrivateDevmode* PrivateOf(DEVMODEW* dm) {
  return reinterpret_cast<PrivateDevmode*>(reinterpret_cast<BYTE*>(dm) + kDevmodePublicSize);
}

const PrivateDevmode* PrivateOf(const DEVMODEW* dm) {
  return reinterpret_cast<const PrivateDevmode*>(reinterpret_cast<const BYTE*>(dm) + kDevmodePublicSize);
}

bool IsDriverDevmode(const DEVMODEW* dm, std::size_t availableBytes, const char16_t* modelName) {
  if (dm == nullptr || modelName == nullptr) return false;
  if (availableBytes < offsetof(DEVMODEW, dmFields)) return false;  // not even the size words
  if (dm->dmSize != kDevmodePublicSize || dm->dmSpecVersion != kDevmodeSpecVersion ||
      dm->dmDriverVersion != kDevmodeDriverVersion || dm->dmDriverExtra < kMinDriverExtra) {
    return false;
  }
  // A record that claims more than the caller holds is damaged; whoever takes
  // its private part would read past the end.
  if (availableBytes < std::size_t{dm->dmSize} + dm->dmDriverExtra) return false;

  // The minimum private size covers ModelName, so only its terminator is in doubt.
  const char16_t* name = PrivateOf(dm)->ModelName;
  std::size_t length = 0;
  while (length < kModelNameChars && name[length] != u'\0') ++length;
  if (length == kModelNameChars) return false;
  return lstrcmpiW(name, modelName) == 0;
}
