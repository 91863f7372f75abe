// Stand-in of the network option reader QXNETEXT.DLL: answers from its
// script (OptionReaderScript.h) into QXNETEXT.DAT in the Windows folder.
#include <cstring>

#include "OptionReaderContract.h"
#include "OptionReaderScript.h"

namespace {

// The read functions write to this path and GetDataFileName reports it, so all of them agree on
// the file.
std::u16string OptionIni() {
  WCHAR windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  return std::u16string(windows) + u"\\QXNETEXT.DAT";
}

}  // namespace

// A null printer gives 0. ScriptNumber gives 0 for a printer without a section; a missing
// ValidPort key defaults to 1, so the port counts as valid.
extern "C" __attribute__((visibility("default"))) int IsValidPort(const char* printer) {
  return printer && optionreader::ScriptNumber(printer, u"ValidPort", 1) != 0;
}

extern "C" __attribute__((visibility("default"))) int GetNetextCapability(const char* printer) {
  return printer && optionreader::ScriptNumber(printer, u"Capability", 1) != 0;
}

// The extra arguments are ignored; the result only reflects whether the option INI was written.
extern "C" __attribute__((visibility("default"))) int ReadPrinterOptionFlag32(const char* printer, int, int, int,
                                                                               DWORD) {
  return optionreader::WriteOptionIni(printer, OptionIni()) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int ReadPrinterOption32(const char* printer, HWND, int, int) {
  return optionreader::WriteOptionIni(printer, OptionIni()) ? 1 : 0;
}

// The UTF-8 path plus its NUL must fit in size bytes. For example, a 30-byte path needs a size of
// at least 31, or 0 is returned.
extern "C" __attribute__((visibility("default"))) int GetDataFileName(const char*, char* path, int size) {
  const std::string text = platform::Utf16ToUtf8(OptionIni());
  if (!path || size <= 0 || text.size() >= static_cast<std::size_t>(size)) return 0;
  std::memcpy(path, text.c_str(), text.size() + 1);
  return 1;
}
