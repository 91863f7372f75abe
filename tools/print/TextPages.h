// Plain text files as printed pages: the file read as UTF-8, laid out in
// lines and pages of a monospaced outline font at 10 points on the
// printable page, and each page drawn through the host's text call.
//
// Layout: a line ends at LF, CR LF or CR; a form feed starts a new page;
// tabs stop every eight columns; a line longer than the page is wrapped at
// its last space that fits, or cut at the page's width when it has none.
// Other control characters and a leading byte-order mark are dropped.
// Bytes that are not UTF-8 print as U+FFFD and are counted. An empty file
// is one blank page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "GdiHost.h"
#include "PrintJob.h"

namespace ktrvprint {

constexpr const char* kTextFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr double kTextPoints = 10.0;
constexpr int kTabColumns = 8;
// Larger files are refused (about 10,000 pages of text).
constexpr std::size_t kMaxTextFileBytes = std::size_t{64} << 20;

// The file as code points; `invalidBytes` counts the bytes that were not
// UTF-8 (each undecodable sequence became one U+FFFD).
struct TextFile {
  std::u32string text;
  std::size_t invalidBytes = 0;
};

// False with the reason (missing, unreadable, a folder, too large).
bool ReadTextFile(const std::string& path, TextFile& file, std::string& error);
// The decoding ReadTextFile uses.
std::u32string DecodeUtf8(std::string_view bytes, std::size_t& invalidBytes);
// Why a file read as text is not one, or empty when it is: it holds NUL
// bytes (a binary file, or UTF-16 text), or more than a third of its
// characters are control characters other than line, page and tab breaks,
// or bytes that are not UTF-8 (text in another 8-bit code has far fewer, a
// binary file far more); the reason counts each kind.
std::string NotTextReason(const TextFile& file);

// One page's lines, top to bottom, as UTF-8 (an empty line stays empty).
using TextPage = std::vector<std::string>;

// Pages of at most `rows` lines of at most `columns` characters; always at
// least one page. `columns` and `rows` below 1 count as 1.
std::vector<TextPage> LayoutText(const std::u32string& text, int columns, int rows);

// Where the lines go on the DC's printable page.
struct TextGrid {
  int columns = 0, rows = 0;
  LONG lineHeight = 0;  // pixels from one baseline to the next
  LONG ascent = 0;      // from the page's top to the first baseline
};

// The grid for the font on the host's DC. False with a message when the
// font cannot be read or the page holds no line.
bool MeasureTextGrid(ktrvhost::GdiHost& host, TextGrid& grid, std::string& error);
// Draws the page's lines in black.
bool DrawTextPage(ktrvhost::GdiHost& host, const TextGrid& grid, const TextPage& page, std::string& error);

// A text file as a document of a job: laid out once the printer's page is
// known.
class TextDocument : public JobDocument {
 public:
  TextDocument(std::string path, TextFile file) : m_path(std::move(path)), m_file(std::move(file)) {}
  bool Prepare(ktrvhost::GdiHost& host, int& pages, std::string& error) override;
  bool DrawPage(ktrvhost::GdiHost& host, int index, std::string& error) override;
  const std::string& Path() const override { return m_path; }

 private:
  std::string m_path;
  TextFile m_file;
  TextGrid m_grid;
  std::vector<TextPage> m_pages;
};

}  // namespace ktrvprint
