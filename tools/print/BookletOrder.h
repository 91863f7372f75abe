// The order in which the pages of a booklet job reach the graphics DLL.
//
// The graphics DLL puts the pages it is given on the sides of the sheets,
// two to a side (four when each booklet page holds two), each at the place
// its index k on the side stands for; which page goes to which side is left
// to the one that feeds it, on the platform the print processor, here the
// print command. It pads the booklet with blank pages to whole sheets and
// feeds, side by side, the pages that the folded sheets need there.
//
// A booklet's sheets, from the outside in: sheet s (from 0) of a booklet of
// n booklet pages shows n - 2s and 2s + 1 on its front and 2s + 2 and
// n - 2s - 1 on its back, the first of each pair on the half that is read
// first when the booklet lies open (the left one of a booklet read from left
// to right; the upper one when the halves lie one above the other).
#pragma once

#include <vector>

#include "platform/WinTypes.h"

namespace ktrvprint {

struct BookletLayout {
  bool twoUp = false;        // two pages on each booklet page
  bool rightToLeft = false;  // read from right to left
  bool landscape = false;    // landscape pages
  int sheetsPerBooklet = 0;  // 0: one booklet of every page
};

// The booklet a job DEVMODE of this system asks for; false for any other
// layout or DEVMODE.
bool BookletOf(const std::vector<BYTE>& devmode, BookletLayout& layout);

// The job's pages (1..pages) in the order the driver takes them, 0 for a
// blank page; a whole number of sheets.
std::vector<int> BookletPageOrder(int pages, const BookletLayout& layout);

}  // namespace ktrvprint
