// The PJL text of the job stream: the job header, the per-page settings
// block that switches the printer into VELOXR, and the job trailer, with the
// mapping of paper source and media to PJL keywords and the PJL paper table.
// Everything goes through the spool buffer (SpoolBuffer.h).
//
// Texts from outside the driver (document name, secure job name, accounting
// and auxiliary texts, application name) reach the printer inside PJL
// commands, and any application can set them. They keep their bytes except
// those that could end the PJL string or line and so start a command of the
// text's own making:
//   - inside a quoted string, '"' becomes '\'' and CR, LF and ESC (0x1B)
//     become a space;
//   - the account id, which the command carries unquoted, also may not end
//     its value: '"', CR, LF, ESC, space and tab become '_'.
// Every ANSI code page the system uses keeps these bytes out of multibyte
// characters, so a byte-wise replacement never splits a character. The
// raw job-information block is PJL of the job-information module and goes
// out as it is, with a line feed added when it lacks one at its end.
//
// The writers return 1, or 0 once the output has failed (SpoolBuffer.h): a
// failed send ends the job.
#pragma once

#include <cstdint>
#include <span>

#include "Pdev.h"
#include "platform/Win32.h"

// What the page settings block is written from (StartPageStream builds it
// for each page).
struct PageStreamSettings {
  uint32_t trayKind;        // 1, 4, 257..262, 7 (automatic) or the requested code
  const char* mediaType;    // media-type keyword with its line feed, or null
  const char* mediaWeight;  // media-weight keyword with its line feed, or null
  const char* displayName;  // media display name (no line feed); never null, may be empty
  uint32_t paperRow;        // row of PjlPaperTable
  uint32_t customSize;      // 1: sent as a custom size with its dimensions
};

// One row of the PJL paper table; the names carry their line feed.
struct PjlPaperRow {
  uint16_t paperId;
  const char* name;
  const char* longEdgeName;
};

// The 42 rows, compared in order with dmPaperSize.
std::span<const PjlPaperRow> PjlPaperTable();
// The first row for the paper id, or row 0 ("A4") when no row has it.
uint32_t FindPjlPaperRow(int paperId);
// A row id that is sent as a custom size: 256, 263, 264, 577..579 and 276 or
// above.
bool IsCustomSizePaper(int paperId);
// Ids 577..579 put the job's custom sizes in inches.
bool IsInchPaper(int paperId);

// Tray kind, media-type and media-weight keywords and the display name for a
// page's paper-source code and media id (0..23); the other fields of
// `settings` are left as they are. Reads the PDEV's capBit25.
void MapTrayAndMedia(int source, int mediaId, const PDEV* pdev, PageStreamSettings* settings);

// The job header, once per job before the first page.
BOOL WritePjlJobHeader(PDEV* pdev);
// The page settings block. With firstPage set (the job header was written
// at this same page start) it is not preceded by the exit and reset lines.
BOOL WritePjlPageSettings(PDEV* pdev, const PageStreamSettings* settings, BOOL firstPage);
// The job trailer, then a flush of the spool buffer.
BOOL WritePjlJobTrailer(PDEV* pdev);
