#include "BookletOrder.h"

#include <algorithm>

#include "DriverDevmode.h"

namespace ktrvprint {

namespace {

// A place on a side: the half read first (F) or second (S), and on a half
// of two pages, the page read first (1) or second (2).
enum Place { F, S, F1, F2, S1, S2 };

// The place the graphics DLL gives page k of a side, by layout, as the
// folded sheet is read: portrait pages are turned a quarter, the halves side
// by side, k = 0 on the left one (a right-to-left sheet is only turned half
// a turn more, so k = 0 is on the left there too, the half read second);
// landscape pages lie upright, the halves one above the other, k = 0 on top
// (at the bottom of a right-to-left sheet, whose pages are turned by half);
// with two pages a half, the driver's order of the four places varies as
// the rows show.
struct FeedRow {
  bool twoUp, rightToLeft, landscape;
  Place k[4];
};
constexpr FeedRow kFeed[] = {
    {false, false, false, {F, S}},
    {false, true, false, {S, F}},
    {false, false, true, {F, S}},
    {false, true, true, {S, F}},
    {true, false, false, {F1, F2, S1, S2}},
    {true, true, false, {S1, S2, F1, F2}},
    {true, false, true, {F1, F2, S1, S2}},
    {true, true, true, {S1, S2, F1, F2}},
};

}  // namespace

bool BookletOf(const std::vector<BYTE>& devmode, BookletLayout& layout) {
  if (devmode.size() < kDriverDevmodeSize) return false;
  const auto* d = reinterpret_cast<const DriverDevmode*>(devmode.data());
  if (d->Public.dmSize != kDevmodePublicSize || d->Public.dmDriverExtra < kPrivateDevmodeSize ||
      d->Private.UDdwFinishingMode != 1)
    return false;
  layout.twoUp = (d->Private.BookletFlags & kBookletTwoUp) != 0;
  layout.rightToLeft = (d->Private.BookletFlags & kBookletRightToLeft) != 0;
  layout.landscape = d->Public.dmOrientation == DMORIENT_LANDSCAPE;
  layout.sheetsPerBooklet = d->Private.UDdwSignature > 0 ? d->Private.UDdwSignature : 0;
  return true;
}

std::vector<int> BookletPageOrder(int pages, const BookletLayout& layout) {
  std::vector<int> order;
  if (pages <= 0) return order;
  const FeedRow* row = kFeed;
  for (const FeedRow& r : kFeed)
    if (r.twoUp == layout.twoUp && r.rightToLeft == layout.rightToLeft && r.landscape == layout.landscape) row = &r;
  const int perBookletPage = layout.twoUp ? 2 : 1;
  const int bookletPages = (pages + perBookletPage - 1) / perBookletPage;
  const int chunk = layout.sheetsPerBooklet > 0 ? 4 * layout.sheetsPerBooklet : bookletPages;
  // Page `second` (0 or 1) of booklet page b (from 1) of the booklet that
  // starts after `first` booklet pages.
  auto page = [&](int first, int b, int second) {
    const int number = ((first + b - 1) * perBookletPage) + second + 1;
    return number <= pages ? number : 0;
  };
  for (int first = 0; first < bookletPages; first += chunk) {
    const int n = (std::min(chunk, bookletPages - first) + 3) / 4 * 4;
    for (int s = 0; s < n / 4; ++s) {
      const int sides[2][2] = {{n - 2 * s, 2 * s + 1}, {2 * s + 2, n - 2 * s - 1}};
      for (const auto& side : sides) {
        for (int k = 0; k < (layout.twoUp ? 4 : 2); ++k) {
          const Place place = row->k[k];
          const bool secondHalf = place == S || place == S1 || place == S2;
          const int second = place == F2 || place == S2 ? 1 : 0;
          order.push_back(page(first, side[secondHalf ? 1 : 0], second));
        }
      }
    }
  }
  return order;
}

}  // namespace ktrvprint
