// The job settings several commands share, with one set of option names,
// values and defaults: --paper, --custom, --orientation, --resolution,
// --color/--mono, --duplex, --copies, --collate, --nup, --mode, --tray,
// --media. Parsed here, checked against what the printer offers, written
// into an application's DEVMODE (which the interface DLL's merge then takes),
// and described back from the merged DEVMODE as the settings in effect.
#pragma once

#include <string>
#include <vector>

#include "Cli.h"
#include "Printer.h"

namespace ktrvcli {

// Pages per sheet and the grid of each (the driver's N-up choices).
struct NupChoice {
  int pages, columns, rows;
};
inline constexpr NupChoice kNupChoices[] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {6, 2, 3},
                                            {8, 2, 4}, {9, 3, 3}, {16, 4, 4}};

struct JobSettings {
  std::string paper;             // a paper name or id; empty: the printer's
  long customWidth = 0, customLength = 0;  // --custom, 0.1 mm
  int orientation = 0;           // DMORIENT_*; 0: the printer's
  std::string resolution;        // a resolution name or value; empty: the printer's
  int color = 0;                 // DMCOLOR_*; 0: the printer's
  int duplex = 0;                // DMDUP_*; 0: the printer's
  long copies = 0;               // 0: the printer's
  int collate = -1;              // DMCOLLATE_*; -1: the printer's
  int nup = 0;                   // index into kNupChoices + 1; 0: the printer's
  // The rendering mode: banding (GDI's engine draws each band and the
  // driver converts it) or plane mode (the driver's own renderers draw into
  // the page planes); -1: the printer's, from its DEVMODE.
  int banding = -1;              // 1 banding, 0 plane mode; -1: the printer's
  std::string tray, media;       // names or ids; empty: the printer's
};

enum SettingOption : unsigned {
  kOptPaper = 1u << 0,  // --paper and --custom
  kOptOrientation = 1u << 1,
  kOptResolution = 1u << 2,
  kOptColour = 1u << 3,
  kOptDuplex = 1u << 4,
  kOptCopies = 1u << 5,  // --copies and --collate
  kOptNup = 1u << 6,
  kOptMode = 1u << 7,
  kOptTray = 1u << 8,
  kOptMedia = 1u << 9,
  kOptAllSettings = (1u << 10) - 1,
};

// Registers the chosen options on the command.
void AddSettingOptions(Command& command, JobSettings& settings, unsigned which);

// Checks each setting given against what the printer offers and writes it
// into the DEVMODE (public members with their dmFields bits, and this
// system's private fields). False with the message for the first setting
// the printer does not offer. A DEVMODE of another system's driver takes
// only the public members; asking it for a private one is refused.
bool ApplySettings(const JobSettings& settings, const Printer& printer, std::vector<BYTE>& devmode,
                   std::string& error);

// The settings in effect of a merged DEVMODE, one "name  value" line each;
// those the command line did not ask for are marked as the printer's. With
// `start` (the DEVMODE the command's settings were written into), one of
// those that the merge changed says so, with the value it had there. With
// `own` (the printer's own defaults, when `start` holds the user's saved
// settings in their place), one not asked for that differs from them is
// marked as the user's.
std::vector<std::string> DescribeSettings(const JobSettings& asked, const Printer& printer,
                                          const std::vector<BYTE>& devmode, const std::vector<BYTE>* start = nullptr,
                                          const std::vector<BYTE>* own = nullptr);

}  // namespace ktrvcli
