#include "JobInfoRecord.h"

#include <cstring>
#include <vector>

#include "platform/WinReg.h"
#include "platform/WinString.h"

namespace jobinfo {

namespace {

// A larger value is refused, so the caller falls back as if the value were absent.
constexpr DWORD kMaxValueBytes = 64 * 1024;

// The first query learns the type and size, and the second reads the data. The type is checked
// again because the value could change between the two queries.
bool Read(const char16_t* name, DWORD wanted, std::vector<BYTE>& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kJobInfoKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, bytes = 0;
  bool ok = RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == wanted &&
            bytes <= kMaxValueBytes;
  if (ok) {
    // Two extra zero char16_t units make a REG_SZ that was stored without its terminator still end
    // in NUL.
    out.assign(bytes + 2 * sizeof(char16_t), 0);
    ok = RegQueryValueExW(key, name, nullptr, &type, out.data(), &bytes) == ERROR_SUCCESS && type == wanted;
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace

DWORD ScriptNumber(const char16_t* name, DWORD fallback) {
  std::vector<BYTE> data;
  if (!Read(name, REG_DWORD, data) || data.size() < sizeof(DWORD)) return fallback;
  DWORD value = 0;
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

bool ScriptText(const char16_t* name, std::u16string& out) {
  std::vector<BYTE> data;
  if (!Read(name, REG_SZ, data)) return false;
  std::u16string text(data.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
  // c_str() cuts at the first NUL, dropping the padding and anything after an embedded NUL; for
  // example, "ab" read with padding gives "ab".
  out = text.c_str();
  return true;
}

// Each call reads the list and writes it back whole. For example, "a\0b\0\0" is trimmed to "a\0b",
// gets a NUL, then "c\0\0", giving "a\0b\0c\0\0". If the key cannot be created, the line is
// silently lost.
void RecordCall(const std::u16string& line) {
  std::vector<BYTE> data;
  std::u16string calls;
  if (Read(u"Calls", REG_MULTI_SZ, data)) {
    calls.assign(reinterpret_cast<const char16_t*>(data.data()), data.size() / sizeof(char16_t));
    // Keep the lines, each ended by its NUL; drop the list's end.
    while (calls.size() >= 1 && calls.back() == u'\0') calls.pop_back();
    if (!calls.empty()) calls.push_back(u'\0');
  }
  calls += line;
  calls.push_back(u'\0');
  calls.push_back(u'\0');
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kJobInfoKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, u"Calls", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(calls.data()),
                 static_cast<DWORD>(calls.size() * sizeof(char16_t)));
  RegCloseKey(key);
}

void RecordNumber(const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kJobInfoKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

std::u16string FromAnsi(const char* text, std::size_t limit) {
  // A null pointer shows as "(null)" in the record instead of being read.
  if (!text) return u"(null)";
  const std::size_t length = strnlen(text, limit);
  if (length == 0) return {};
  const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (units <= 0) return {};
  std::u16string out(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out.data(), units);
  return out;
}

}  // namespace jobinfo
