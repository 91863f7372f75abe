// libFuzzer target: the registry hive file of the platform stand-in, which
// every process of a sandbox reads and rewrites. The input is the hive's
// text. Everything in it is walked through the registry calls (keys, values,
// data of every size), the spooler reads the printers and drivers it finds
// (every level, in buffers of exactly the size asked for) and the language
// loader reads its selection key. Then one value is written, so the image is
// saved: reading that saved file back and saving it again must give the same
// text (what the writer writes, the reader reads whole).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSandbox.h"
#include "PlatformState.h"
#include "ResourceLoader.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr int kMaxDepth = 32;
constexpr DWORD kNameChars = 16384;

std::string g_hive;

void Check(bool ok, const char* what) {
  if (!ok) fuzzsandbox::Fail("registry-hive", what);
}


// Every value of the key read whole, then its subkeys.
void Walk(HKEY key, int depth) {
  std::vector<WCHAR> name(kNameChars);
  for (DWORD i = 0;; ++i) {
    DWORD chars = kNameChars, type = 0, bytes = 0;
    LSTATUS s = RegEnumValueW(key, i, name.data(), &chars, nullptr, &type, nullptr, &bytes);
    // A name longer than the buffer is passed over; any other failure (a
    // damaged hive fails every call) ends the walk.
    if (s == ERROR_MORE_DATA) continue;
    if (s != ERROR_SUCCESS) break;
    BYTE* data = static_cast<BYTE*>(std::malloc(bytes ? bytes : 1));
    DWORD got = bytes;
    s = RegQueryValueExW(key, name.data(), nullptr, &type, data, &got);
    Check(s != ERROR_SUCCESS || got == bytes, "a value changed its size between two reads");
    std::free(data);
  }
  if (depth >= kMaxDepth) return;
  for (DWORD i = 0;; ++i) {
    DWORD chars = kNameChars;
    LSTATUS s = RegEnumKeyExW(key, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_MORE_DATA) continue;
    if (s != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name.data(), 0, KEY_READ, &child) == ERROR_SUCCESS) {
      Walk(child, depth + 1);
      RegCloseKey(child);
    }
  }
}

// GetPrinterW / GetPrinterDriverW with the size-probe protocol and a block
// of exactly the size reported.
template <class Get>
void Probe(Get get) {
  DWORD needed = 0;
  if (get(nullptr, 0, &needed) || needed == 0 || needed > (64u << 20)) return;
  BYTE* block = static_cast<BYTE*>(std::malloc(needed));
  DWORD again = 0;
  get(block, needed, &again);
  std::free(block);
}

void Printers() {
  HKEY printers = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", 0, KEY_READ,
                    &printers) != ERROR_SUCCESS)
    return;
  std::vector<WCHAR> name(kNameChars), value(kNameChars);
  for (DWORD i = 0; i < 64; ++i) {
    DWORD chars = kNameChars;
    LSTATUS s = RegEnumKeyExW(printers, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_NO_MORE_ITEMS) break;
    HANDLE h = nullptr;
    if (s != ERROR_SUCCESS || !OpenPrinterW(name.data(), &h, nullptr)) continue;
    for (DWORD level : {1u, 2u, 8u, 9u})
      Probe([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(h, level, b, n, need); });
    for (DWORD level : {1u, 2u, 3u})
      Probe([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverW(h, nullptr, level, b, n, need); });
    HKEY data = nullptr;
    std::u16string dataKey = std::u16string(name.data()) + u"\\PrinterDriverData";
    if (RegOpenKeyExW(printers, dataKey.c_str(), 0, KEY_READ, &data) == ERROR_SUCCESS) {
      for (DWORD k = 0; k < 64; ++k) {
        DWORD valueChars = kNameChars;
        if (RegEnumValueW(data, k, value.data(), &valueChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
          break;
        DWORD type = 0, needed = 0;
        GetPrinterDataW(h, value.data(), &type, nullptr, 0, &needed);
        if (needed > (64u << 20)) continue;
        BYTE* block = static_cast<BYTE*>(std::malloc(needed ? needed : 1));
        GetPrinterDataW(h, value.data(), &type, block, needed, &needed);
        std::free(block);
      }
      RegCloseKey(data);
    }
    ClosePrinter(h);
  }
  RegCloseKey(printers);
}

void Languages() {
  INT list[kLanguageListSize];
  const int count = GetPreferredLanguages(list);
  for (int i = 0; i < count; ++i) GetLanguageIdOffset(static_cast<LANGID>(list[i]), u"KTRVSLOC.DLL");
}

std::string SavedText() {
  const std::vector<unsigned char> bytes = fuzzsandbox::ReadWholeFile(g_hive);
  return std::string(bytes.begin(), bytes.end());
}

// Writes one value, so the image is saved whole.
void SaveOnce(const char16_t* name) {
  HKEY key = nullptr;
  Check(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS,
        "no key can be created");
  DWORD one = 1;
  Check(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), sizeof one) == ERROR_SUCCESS,
        "no value can be written");
  RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool ready = [] {
    fuzzsandbox::EnterEmptySandbox("registry-hive");
    SHCreateDirectoryExW(nullptr, u"C:\\Windows", nullptr);
    g_hive = fuzzsandbox::Root() + "/.platform/registry.hive";
    std::filesystem::create_directories(fuzzsandbox::Root() + "/.platform");
    return true;
  }();
  (void)ready;
  fuzzsandbox::WriteWholeFile(g_hive, data, size);
  Walk(HKEY_LOCAL_MACHINE, 0);
  Walk(HKEY_CURRENT_USER, 0);
  Printers();
  Languages();

  // A hive that is not whole is refused and kept as it is: no change writes
  // over it.
  if (!platform::RegistryHiveProblem().empty()) {
    HKEY key = nullptr;
    Check(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) == ERROR_BADDB,
          "a damaged hive takes a change");
    Check(SavedText() == std::string(reinterpret_cast<const char*>(data), size), "a damaged hive was written over");
    return 0;
  }
  SaveOnce(u"First");
  const std::string first = SavedText();
  platform::ResetRegistry();
  SaveOnce(u"First");
  Check(SavedText() == first, "a saved hive read back and saved again differs");
  return 0;
}
