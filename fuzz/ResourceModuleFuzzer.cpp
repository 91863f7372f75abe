// libFuzzer target: the language resource modules (texts and dialog
// templates) the interface DLL loads by name. The input is the module's
// resource image (a .res image, as the module's ".rsrc" section holds it):
// it is put into a copy of a resource-only module built for the purpose
// (appended to the file, the section header pointed at it), the copy is
// loaded through the language loader (LoadResourceModule: the module's kind
// decided from its resources), and every text and dialog it holds is asked
// for through the loader in each preferred language; each dialog template is
// run by the headless dialog runner. Then the module is freed.
//
// Input: byte 0 chooses the user's language; the rest is the .res image.
// Seeds: the .res images of the package's language modules and the test
// fixtures' second-language modules, which this build compiles.
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DriverModule.h"
#include "FuzzSandbox.h"
#include "ResourceLoader.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"

namespace {

constexpr LCID kLocales[] = {0x0409, 0x0411, 0x0407, 0x0C0C, 0x0809, 0x0804};
constexpr int kMaxNames = 64;

std::vector<unsigned char> g_template;
std::size_t g_rsrcHeader = 0;  // file offset of the ".rsrc" section header
std::string g_modulePath;

void Fail(const char* what) { fuzzsandbox::Fail("resource-module", what); }

template <class T>
T At(std::size_t offset) {
  T value;
  if (offset + sizeof value > g_template.size()) Fail("template module too short");
  std::memcpy(&value, g_template.data() + offset, sizeof value);
  return value;
}

// Finds the ".rsrc" section header of the template module.
void LoadTemplate() {
  g_template = fuzzsandbox::ReadWholeFile(KTRV_FUZZ_LANG_TEMPLATE);
  const auto header = At<Elf64_Ehdr>(0);
  const auto names = At<Elf64_Shdr>(header.e_shoff + std::size_t{header.e_shstrndx} * header.e_shentsize);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const std::size_t at = header.e_shoff + i * header.e_shentsize;
    const auto section = At<Elf64_Shdr>(at);
    const std::size_t nameAt = names.sh_offset + section.sh_name;
    if (nameAt + 6 <= g_template.size() && std::memcmp(g_template.data() + nameAt, ".rsrc", 6) == 0) {
      g_rsrcHeader = at;
      return;
    }
  }
  Fail("template module without .rsrc");
}

void SetUp() {
  fuzzsandbox::EnterEmptySandbox("resource-module");
  SHCreateDirectoryExW(nullptr, fuzzsandbox::kDriverFolder, nullptr);
  platform::SetProcessImagePath((std::u16string(fuzzsandbox::kDriverFolder) + u"\\KTRV_UI.DLL").c_str());
  InitializeCriticalSection(&DriverLock);
  SetDriverModule(GetModuleHandleW(nullptr));
  LoadTemplate();
  g_modulePath = fuzzsandbox::DriverFilePath(u"KTRVSLOC.DLL");
}

// The template with `image` as its ".rsrc" section, 16-byte aligned at the
// end of the file.
void WriteModule(const uint8_t* image, std::size_t size) {
  std::vector<unsigned char> file = g_template;
  file.resize((file.size() + 15) & ~std::size_t{15}, 0);
  const Elf64_Off offset = file.size();
  file.insert(file.end(), image, image + size);
  auto section = At<Elf64_Shdr>(g_rsrcHeader);
  section.sh_offset = offset;
  section.sh_size = size;
  std::memcpy(file.data() + g_rsrcHeader, &section, sizeof section);
  fuzzsandbox::WriteWholeFile(g_modulePath, file.data(), file.size());
}

struct Names {
  WORD ids[kMaxNames];
  int count = 0;
};

BOOL CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* names = reinterpret_cast<Names*>(param);
  if (IS_INTRESOURCE(name) && names->count < kMaxNames)
    names->ids[names->count++] = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  return names->count < kMaxNames;
}

INT_PTR DialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    WCHAR text[256];
    GetWindowTextW(dialog, text, 256);
    GetClassNameW(dialog, text, 256);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool ready = (SetUp(), true);
  (void)ready;
  if (size < 1) return 0;
  platform::SetUserDefaultLCID(kLocales[data[0] % (sizeof kLocales / sizeof kLocales[0])]);
  WriteModule(data + 1, size - 1);

  std::u16string name = std::u16string(fuzzsandbox::kDriverFolder) + u"\\KTRVSLOC.DLL";
  HMODULE module = LoadResourceModule(name.c_str());
  if (!module) return 0;
  // Every text of every string block, and every dialog template.
  Names blocks, dialogs;
  EnumResourceNamesW(module, RT_STRING, CollectName, reinterpret_cast<LONG_PTR>(&blocks));
  EnumResourceNamesW(module, RT_DIALOG, CollectName, reinterpret_cast<LONG_PTR>(&dialogs));
  WCHAR text[512];
  for (int b = 0; b < blocks.count; ++b) {
    const UINT first = (static_cast<UINT>(blocks.ids[b]) - 1) * 16;
    for (UINT id = first; id < first + 16; ++id) {
      LoadResourceString(module, id, text, 512);
      LoadResourceString(module, id, text, 3);
    }
  }
  for (int d = 0; d < dialogs.count; ++d) {
    GetDialogTemplateId(module, dialogs.ids[d]);
    ResourceDialogBoxParam(module, dialogs.ids[d], nullptr, DialogProc, 0);
  }
  if (platform::WindowCount() != 0) Fail("a dialog's windows outlive it");
  FreeResourceModule(module);
  return 0;
}
