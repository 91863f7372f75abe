// The quality (20-23) and orientation (130-133) pictures of the installed
// dialog module: present, of the size their controls show, transparent
// around the sheet, and each one different from the others of its set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "platform/Win32.h"
#include "platform/WinGdi.h"
#include "platform/WinModule.h"

namespace {

class JobOptionPictures : public ktrvtest::InstalledDriverTest {};

struct Dib {
  LONG width = 0, height = 0;
  std::vector<unsigned char> bytes;  // header, palette and pixels
  // The colour of a pixel (x, y from the top) as 0xRRGGBB, for 8-bit DIBs.
  unsigned Pixel(int x, int y) const {
    BITMAPINFOHEADER h;
    std::memcpy(&h, bytes.data(), sizeof h);
    const unsigned colours = h.biClrUsed ? h.biClrUsed : 256;
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t(3);
    const std::size_t bits = h.biSize + colours * 4;
    const unsigned index = bytes[bits + stride * static_cast<std::size_t>(height - 1 - y) + static_cast<std::size_t>(x)];
    unsigned quad;
    std::memcpy(&quad, bytes.data() + h.biSize + index * 4, 4);
    return quad & 0xFFFFFF;
  }
};

Dib Picture(HMODULE module, int id) {
  Dib d;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP);
  if (!found) return d;
  const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
  d.bytes.assign(p, p + SizeofResource(module, found));
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof h);
  d.width = h.biWidth, d.height = h.biHeight;
  EXPECT_EQ(h.biBitCount, 8) << id;
  return d;
}

TEST_F(JobOptionPictures, EachPictureIsThereAndItsOwn) {
  HMODULE module = LoadLibraryW(DriverFile(u"KTRVRLOC.DLL").c_str());
  ASSERT_NE(module, nullptr);
  struct Set {
    std::vector<int> ids;
    LONG size;
  };
  for (const Set& set : {Set{{20, 21, 22, 23}, 30}, Set{{130, 131, 132, 133}, 35}}) {
    std::vector<Dib> pictures;
    for (int id : set.ids) {
      SCOPED_TRACE(id);
      pictures.push_back(Picture(module, id));
      const Dib& d = pictures.back();
      ASSERT_EQ(d.width, set.size);
      ASSERT_EQ(d.height, set.size);
      EXPECT_EQ(d.Pixel(0, 0), 0xFF00FFu);  // transparent corner
      EXPECT_EQ(d.Pixel(set.size - 1, set.size - 1), 0xFF00FFu);
    }
    for (std::size_t i = 0; i < pictures.size(); ++i)
      for (std::size_t j = i + 1; j < pictures.size(); ++j)
        EXPECT_NE(pictures[i].bytes, pictures[j].bytes) << set.ids[i] << " and " << set.ids[j];
  }
  // Portrait is taller than wide and landscape wider than tall: the sheet's
  // white spans in the middle row and column.
  auto span = [&](const Dib& d, bool across) {
    int white = 0;
    for (int i = 0; i < d.width; ++i) white += (across ? d.Pixel(i, 3) : d.Pixel(3, i)) == 0xFFFFFFu;
    return white;
  };
  const Dib portrait = Picture(module, 130), landscape = Picture(module, 131);
  EXPECT_GT(span(portrait, true), 0);   // row 3 crosses the portrait sheet
  EXPECT_EQ(span(portrait, false), 0);  // column 3 lies left of it
  EXPECT_EQ(span(landscape, true), 0);  // row 3 lies above the landscape sheet
  EXPECT_GT(span(landscape, false), 0);
  FreeLibrary(module);
}

}  // namespace
