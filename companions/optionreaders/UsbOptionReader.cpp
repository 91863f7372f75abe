// Stand-in of the USB option reader QXUSBEXT.DLL: answers from its script
// (OptionReaderScript.h) into QXUSBEXT.DAT in the user's roaming folder.
#include "OptionReaderContract.h"
#include "OptionReaderScript.h"

extern "C" __attribute__((visibility("default"))) int ReadPrinterOptionUSB(const char* printer) {
  return printer && *printer && optionreader::ScriptNumber(printer, u"Answer", 1) != 0;
}

extern "C" __attribute__((visibility("default"))) int ReadPrinterOptionUSB2(const char* printer) {
  WCHAR roaming[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, roaming) != S_OK)
    return 0;
  return optionreader::WriteOptionIni(printer, std::u16string(roaming) + u"\\QXUSBEXT.DAT");
}
