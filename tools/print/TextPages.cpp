/*
 * Turns a UTF-8 file into printed pages of plain text. ReadTextFile loads and decodes the file
 * with a size cap, NotTextReason judges whether the decoded text looks like text, and LayoutText
 * breaks it into pages of limited rows and columns. TextDocument runs this for a print job:
 * Prepare measures a character grid on the host's page, lays out the text and frees the decoded
 * copy. DrawPage then draws one stored page with TextOut, one line per row, so Prepare must run
 * first.
 */
#include "TextPages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/RegularFile.h"

namespace ktrvprint {

namespace {

// Encodes one code point in 1 to 4 bytes chosen by its range; U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf8Of(const std::u32string& line) {
  std::string out;
  out.reserve(line.size());
  for (char32_t c : line) AppendUtf8(out, c);
  return out;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view bytes, std::size_t& invalidBytes) {
  std::u32string out;
  out.reserve(bytes.size());
  invalidBytes = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out += static_cast<char32_t>(b);
      ++i;
      continue;
    }
    // The sequence's length and the range of its second byte (which rules
    // out overlong forms, surrogates and code points past U+10FFFF).
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t c = 0;
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF leave length at 0, so each becomes one U+FFFD for
    // that single byte.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0F;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    // The valid prefix of a broken sequence is one replacement character.
    std::size_t used = 1;
    bool whole = length > 0;
    for (int k = 1; whole && k < length; ++k) {
      // Running past the end counts as a misfit, so a sequence cut off at the end of the input is
      // replaced.
      const unsigned char t = i + k < n ? p[i + k] : 0;
      const bool fits = i + k < n && (k == 1 ? t >= low && t <= high : (t & 0xC0) == 0x80);
      if (!fits) {
        whole = false;
        break;
      }
      c = (c << 6) | (t & 0x3F);
      ++used;
    }
    if (whole) {
      out += c;
    } else {
      out += U'\uFFFD';
      // E2 82 41 gives one U+FFFD for the two bytes E2 82 and adds 2 to invalidBytes; 41 then
      // decodes as 'A' on the next pass.
      invalidBytes += used;
    }
    i += used;
  }
  return out;
}

bool ReadTextFile(const std::string& path, TextFile& file, std::string& error) {
  struct stat st {};
  // Calling stat first refuses folders and regular files already over the cap before anything is
  // opened.
  if (::stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "a folder, not a text file";
    return false;
  }
  if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > kMaxTextFileBytes) {
    error = "larger than " + std::to_string(kMaxTextFileBytes >> 20) + " MiB";
    return false;
  }
  // Opened without waiting: a FIFO or device named as a text file is refused.
  const int fd = platform::OpenRegularFile(path.c_str(), O_RDONLY);
  // On success the FILE owns fd and fclose closes it; when fdopen fails, the fd is closed by hand
  // below.
  std::unique_ptr<FILE, int (*)(FILE*)> in(fd < 0 ? nullptr : ::fdopen(fd, "rb"), std::fclose);
  if (!in) {
    error = fd < 0 && errno == platform::kNotRegularFileErrno ? "not a regular file (a FIFO or device)"
                                                              : std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::string bytes;
  char buffer[65536];
  // The cap is checked again while reading, since a file can grow after stat.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;) {
    bytes.append(buffer, got);
    if (bytes.size() > kMaxTextFileBytes) {
      error = "larger than " + std::to_string(kMaxTextFileBytes >> 20) + " MiB";
      return false;
    }
  }
  if (std::ferror(in.get())) {
    error = std::strerror(errno);
    return false;
  }
  file.text = DecodeUtf8(bytes, file.invalidBytes);
  return true;
}

// An empty result means the text passes; an empty text passes too.
std::string NotTextReason(const TextFile& file) {
  std::size_t controls = 0, replaced = 0;
  for (char32_t c : file.text) {
    // The first NUL ends the check at once.
    if (c == 0) return "it holds NUL bytes (a binary file, or text in UTF-16; it prints UTF-8 text)";
    if ((c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r' && c != U'\f') || c == 0x7F || (c >= 0x80 && c < 0xA0))
      ++controls;
    // Counts every U+FFFD, whether it was decoded from bad bytes or was present in the file.
    if (c == U'\uFFFD') ++replaced;
  }
  // The text passes while flagged characters are at most a third of the total: 100 of 300 passes,
  // 101 of 300 fails.
  if ((controls + replaced) * 3 <= file.text.size()) return {};
  // Each kind named as what it is: control characters are UTF-8 text too.
  std::string why = " of its " + std::to_string(file.text.size()) + " characters are ";
  if (controls > 0 && replaced > 0)
    return std::to_string(controls) + why + "control characters and " + std::to_string(replaced) +
           " are not UTF-8 text";
  return std::to_string(controls > 0 ? controls : replaced) + why +
         (controls > 0 ? "control characters" : "not UTF-8 text");
}

std::vector<TextPage> LayoutText(const std::u32string& text, int columns, int rows) {
  // Limits below 1 are raised to 1, so every page holds at least one row of at least one column.
  columns = columns < 1 ? 1 : columns;
  rows = rows < 1 ? 1 : rows;
  // Layout starts with one page, so an empty text gives one empty page.
  std::vector<TextPage> pages(1);
  auto putLine = [&](const std::u32string& line) {
    // A full page is followed by a new one only when another line arrives.
    if (static_cast<int>(pages.back().size()) >= rows) pages.emplace_back();
    // Trailing spaces are trimmed, and an all-space line is stored as empty.
    std::size_t end = line.find_last_not_of(U' ');
    pages.back().push_back(Utf8Of(end == std::u32string::npos ? std::u32string() : line.substr(0, end + 1)));
  };
  std::u32string line;
  auto endLine = [&] {
    putLine(line);
    line.clear();
  };
  // A leading U+FEFF is skipped.
  std::size_t start = text.size() > 0 && text[0] == U'\uFEFF' ? 1 : 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\n' || c == U'\r') {
      // CR LF counts as one line break; a lone CR or LF each ends a line.
      if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      endLine();
      continue;
    }
    if (c == U'\f') {
      // A form feed with no pending line still starts a new page, so two form feeds in a row leave
      // a blank page.
      if (!line.empty()) endLine();
      pages.emplace_back();
      continue;
    }
    if (c == U'\t') {
      // next is the first multiple of kTabColumns beyond the current length, so a tab already at a
      // stop still moves a full stop.
      const std::size_t next = (line.size() / kTabColumns + 1) * kTabColumns;
      // The tab itself is not carried over: the next line starts with the following character.
      if (static_cast<int>(next) > columns) {
        // The tab runs past the page: the line goes on on the next one.
        endLine();
        continue;
      }
      line.append(next - line.size(), U' ');
      continue;
    }
    // Remaining C0 controls, DEL and C1 controls are dropped.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
    if (static_cast<int>(line.size()) == columns && c == U' ') {
      endLine();  // a space at the wrap goes with it
      continue;
    }
    // With 10 columns, "hello worl" plus 'd' sends "hello" and carries "worl", which 'd' makes
    // "world". "   abcdefg" plus 'h' has no space after its first letter, so it is cut as it
    // stands.
    if (static_cast<int>(line.size()) == columns) {
      // Wrap: at the last space when there is one past the line's start,
      // the rest carried over; else the line is cut here.
      const std::size_t space = line.find_last_of(U' ');
      const std::size_t first = line.find_first_not_of(U' ');
      if (space != std::u32string::npos && first != std::u32string::npos && space > first) {
        std::u32string rest = line.substr(space + 1);
        line.resize(space);
        endLine();
        line = std::move(rest);
      } else {
        endLine();
      }
    }
    line += c;
  }
  if (!line.empty()) endLine();
  // A text ending in a form feed leaves no blank page behind.
  if (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

bool MeasureTextGrid(ktrvhost::GdiHost& host, TextGrid& grid, std::string& error) {
  const ktrvhost::TextFont font{kTextFontFile, kTextPoints};
  ktrvhost::TextMetrics metrics;
  // Ten cells, so the cell width keeps its fraction of a pixel.
  if (!host.MeasureText(font, "MMMMMMMMMM", metrics)) {
    error = host.LastError();
    return false;
  }
  const GDIINFO& gi = host.GdiInfo();
  const long long width = gi.ulHorzRes, height = gi.ulVertRes;
  // One row is ascent plus descent tall, with no extra leading.
  grid.lineHeight = metrics.ascent + metrics.descent;
  grid.ascent = metrics.ascent;
  // Refuses pages narrower than one M or shorter than one row.
  if (metrics.width <= 0 || grid.lineHeight <= 0 || width * 10 < metrics.width || height < grid.lineHeight) {
    error = "the printable page holds no line of text";
    return false;
  }
  // A 4760-pixel width with ten Ms measuring 600 gives 47600/600 = 79 columns; this assumes each
  // character is as wide as an M.
  grid.columns = static_cast<int>(width * 10 / metrics.width);
  grid.rows = static_cast<int>(height / grid.lineHeight);
  return true;
}

bool DrawTextPage(ktrvhost::GdiHost& host, const TextGrid& grid, const TextPage& page, std::string& error) {
  const ktrvhost::TextFont font{kTextFontFile, kTextPoints};
  // The first baseline sits one ascent down, so rows start at the page's top; empty lines draw
  // nothing but still take their row.
  LONG baseline = grid.ascent;
  for (const std::string& line : page) {
    if (!line.empty() && !host.TextOut(POINTL{0, baseline}, font, line, RGB(0, 0, 0))) {
      error = host.LastError();
      return false;
    }
    baseline += grid.lineHeight;
  }
  return true;
}

bool TextDocument::Prepare(ktrvhost::GdiHost& host, int& pages, std::string& error) {
  if (!MeasureTextGrid(host, m_grid, error)) return false;
  m_pages = LayoutText(m_file.text, m_grid.columns, m_grid.rows);
  // The decoded text is freed once it is laid out, so Prepare runs once per document.
  m_file.text.clear();
  m_file.text.shrink_to_fit();
  pages = static_cast<int>(m_pages.size());
  return true;
}

bool TextDocument::DrawPage(ktrvhost::GdiHost& host, int index, std::string& error) {
  if (index < 0 || index >= static_cast<int>(m_pages.size())) {
    // index is zero-based, while the message numbers pages from 1.
    error = "no page " + std::to_string(index + 1);
    return false;
  }
  return DrawTextPage(host, m_grid, m_pages[static_cast<std::size_t>(index)], error);
}

}  // namespace ktrvprint
