// What the stand-in option readers answer: a script INI in the Windows
// folder, OPTREADER.INI, section = printer name. Keys "Answer" (default 1;
// 0 makes every read fail), "ValidPort" and "Capability" (network reader,
// default 1); every other key ("Installed" and option names with their
// descriptions) is what the reader writes into its option INI. A printer
// without a section is not one the readers serve: every call fails.
#pragma once

#include <string>

#include "platform/Win32.h"

namespace optionreader {

std::u16string Wide(const char* printer);
// The key's number; 0 for a printer without a section.
int ScriptNumber(const char* printer, const char16_t* key, int fallback);
// Writes the printer's section of the option INI from the script; false
// when the script answers 0 or the file cannot be written.
bool WriteOptionIni(const char* printer, const std::u16string& optionIni);

}  // namespace optionreader
