// The optional support page of the document sheet (template 800 of the
// support module that the capability file's AskZevRES names): the module's
// picture 1100 in a sunken frame, its icon 1003 drawn over the page with
// magenta transparent, and button 1002 opening the AskZevURL address.
#pragma once

#include "DibPicture.h"
#include "SheetContext.h"

inline constexpr UINT kSupportPicture = 1100;
inline constexpr UINT kSupportIcon = 1003;

// The entries of the palette a support picture gets: its colour table at
// 1, 4 and 8 bits per pixel (never more than the depth can index); at 16,
// 24 and 32 bits the table that biClrUsed gives (an optimisation table),
// none without it.
UINT SupportPicturePaletteEntries(const PackedDib& dib);

// Draws a packed DIB unscaled with its top left corner at (x + 2, y + 2)
// of `dc`, in a two-pixel sunken frame, through its palette. False, and
// nothing drawn, when the data is not a whole picture.
bool PaintSupportPicture(HDC dc, int x, int y, const void* dib, DWORD size);

// Draws bitmap `id` of `module` at (x, y) of `dc`; its magenta pixels leave
// the page as it was. False when the module has no such picture.
bool PaintTransparentPicture(HDC dc, int x, int y, HMODULE module, UINT id);
