// Control of the headless user interface by tools and tests: pictures of
// bitmaps and windows, the GDI leak count, the modal-dialog scripts, the
// answer queues of the message box and the common dialogs, the record of
// calls that would run programs or show help, simulated user input and the
// system colours. Driver code never calls these.
#pragma once

#include <string>

#include "platform/WinTypes.h"

namespace platform {

// ---- Pictures and the GDI ---------------------------------------------------------------
// Writes a bitmap, or the surface a DC draws on, as an 8-bit RGB PNG file
// (a Linux path). False when the object is not one or the file cannot be written.
bool WriteBitmapPng(HBITMAP bitmap, const std::string& path);
bool WriteDcPng(HDC dc, const std::string& path);
// Live GDI objects other than stock objects (pens, brushes, bitmaps, fonts,
// regions, palettes and DCs).
std::size_t GdiObjectCount();

}  // namespace platform
