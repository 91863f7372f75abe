/*
 * Turns a command's print-setting options into changes to a printer's DEVMODE record, and turns
 * the merged record back into labelled lines. AddSettingOptions registers options whose takers
 * only record the values in a JobSettings. The JobSettings is captured by reference, so it must
 * outlive Parse. ApplySettings then writes those values into the DEVMODE bytes. When the record
 * carries this system's private part and the printer claims it, names are looked up through the
 * Printer; otherwise plain numbers are taken. DescribeSettings reads the result into lines that
 * mark what was asked for, what the printer's rules overrode, and which defaults were the
 * printer's or the user's.
 */
#include "JobSettings.h"

#include <algorithm>
#include <cstdlib>

#include "DriverDevmode.h"

namespace ktrvcli {

namespace {

// The order of each list matters: TakeChoice returns a position, and the takers below map position
// 0, 1 or 2 to a DEVMODE constant, so reordering a list swaps the meanings of its words.
const std::vector<std::string> kOrientations = {"portrait", "landscape"};
const std::vector<std::string> kDuplexes = {"none", "long", "short"};
const std::vector<std::string> kModes = {"banding", "plane"};
const std::vector<std::string> kOnOff = {"on", "off"};

// Every entry's page count goes into the count list, but only entries of more than one page add a
// grid. For entries of 1, 2 and 4 pages laid 2x1 and 2x2, this reads "1, 2, 4 or a grid 2x1, 2x2".
std::string NupChoices() {
  std::vector<std::string> counts, grids;
  for (const NupChoice& c : kNupChoices) {
    counts.push_back(std::to_string(c.pages));
    if (c.pages > 1) grids.push_back(std::to_string(c.columns) + "x" + std::to_string(c.rows));
  }
  return JoinList(counts) + " or a grid " + JoinList(grids);
}

// --nup: a page count, or a grid COLUMNSxROWS (either way round).
bool TakeNup(const std::string& value, int& choice, std::string& error) {
  // "2x2" splits into a=2 and b=2, while "4" has no 'x' and is read as a count. Each number must
  // lie in 1..16. TakeWhole's own wording is discarded because the message below lists the real
  // choices instead.
  const std::size_t x = value.find('x');
  long a = 0, b = 0;
  std::string ignored;
  const bool grid = x != std::string::npos && TakeWhole(value.substr(0, x), 1, 16, a, ignored) &&
                    TakeWhole(value.substr(x + 1), 1, 16, b, ignored);
  const bool count = x == std::string::npos && TakeWhole(value, 1, 16, a, ignored);
  // The loop does not run when the value parsed as neither form. A grid matches either way round,
  // so "1x2" finds an entry of 2 columns and 1 row.
  for (std::size_t i = 0; i < std::size(kNupChoices) && (grid || count); ++i) {
    const NupChoice& c = kNupChoices[i];
    if ((count && c.pages == a) || (grid && ((c.columns == a && c.rows == b) || (c.columns == b && c.rows == a)))) {
      // The choice is stored as the position plus one, so 0 means --nup was not given.
      // ApplySettings and DescribeSettings undo this with s.nup - 1.
      choice = static_cast<int>(i) + 1;
      return true;
    }
  }
  error = "'" + value + "' is not one of " + NupChoices();
  return false;
}

// Views the bytes as this system's record only when the buffer holds a whole DriverDevmode, the
// public size is exactly kDevmodePublicSize, and the driver extra covers the private part. nullptr
// marks another driver's record. The pointer aims into the vector's storage, so resizing the
// vector invalidates it.
DriverDevmode* ThisSystems(std::vector<BYTE>& bytes) {
  if (bytes.size() < kDriverDevmodeSize) return nullptr;
  auto* d = reinterpret_cast<DriverDevmode*>(bytes.data());
  if (d->Public.dmSize != kDevmodePublicSize || d->Public.dmDriverExtra < kPrivateDevmodeSize) return nullptr;
  return d;
}

// Reuses the mutable overload, but hands back only a const pointer, so nothing is written through
// the cast.
const DriverDevmode* ThisSystems(const std::vector<BYTE>& bytes) {
  return ThisSystems(const_cast<std::vector<BYTE>&>(bytes));
}

// A number the driver takes as it stands (a driver of another system).
bool Plain(const std::string& value, long low, long high, long& out) {
  // The wording is dropped because each caller writes its own message naming what the other driver
  // lacks.
  std::string ignored;
  return TakeWhole(value, low, high, out, ignored);
}

// A resolution by its name: "600" is 600 dpi, "600x1200" 600 x 1200 dpi,
// "600-2bit" 600 dpi with two bits per pixel.
std::string ResolutionText(const std::string& name, int dpi) {
  // With no name, the dpi value is used, e.g. "600 dpi". "600x1200" gives "600 x 1200 dpi" and
  // "600-2bit" gives "600 dpi, two bits per pixel". Any other dashed name is shown as it stands,
  // without "dpi".
  if (name.empty()) return std::to_string(dpi) + " dpi";
  if (const std::size_t x = name.find('x'); x != std::string::npos)
    return name.substr(0, x) + " x " + name.substr(x + 1) + " dpi";
  if (const std::size_t dash = name.find("-2bit"); dash != std::string::npos)
    return name.substr(0, dash) + " dpi, two bits per pixel";
  return name + (name.find('-') == std::string::npos ? " dpi" : "");
}

// The binding margin of the settings ("left edge, 20.1 mm margin"); empty
// without one. The edge is named as the Finishing dialog names it: its code
// counts round the paper held upright, the name round the page as printed.
std::string BindingText(const DEVMODEW& dm, const PrivateDevmode& p) {
  // No line is produced when bit 0x10 is clear, the width is not positive, or the finishing mode
  // is 2, which DescribeSettings calls a poster. Mode 1, the booklet, binds at the fold.
  if (!(p.BindingArea & 0x10) || p.BindingWidth <= 0 || p.UDdwFinishingMode == 2) return {};
  const std::string margin = Tenths(p.BindingWidth) + " mm margin";
  if (p.UDdwFinishingMode == 1) return "the fold, " + margin + " each side";
  // There are four rows of six entries, with r selecting the row (0, 6, 12 or 18) and the edge
  // code 1..4 selecting the column. With r = 0, edge 2 gives kLabels[2] = 2, which is "top edge".
  static const int kLabels[24] = {0, 1, 2, 3, 4, 5, 0, 2, 3, 4, 1, 5, 0, 4, 1, 2, 3, 5, 0, 3, 4, 1, 2, 5};
  static const char* const kNames[] = {"", "left edge", "top edge", "right edge", "bottom edge", "centre"};
  const int edge = p.BindingArea & 0xF;
  // Only codes 1 to 4 name an edge; any other low nibble gets the margin alone.
  if (edge < 1 || edge > 4) return margin;
  const bool portrait = dm.dmOrientation != DMORIENT_LANDSCAPE;
  // In portrait, the page is turned when rows and columns differ, as with 2-up laid 2x1. In
  // landscape it is turned when they are equal, 1x1 included.
  const bool turned = portrait ? p.NupRows != p.NupColumns : p.NupRows == p.NupColumns;
  const int r = turned ? (p.LandscapeDirection == 1 ? 6 : 12) : (p.PortraitTurned ? 18 : 0);
  return std::string(kNames[kLabels[r + edge]]) + ", " + margin;
}

}  // namespace

// `which` is a mask of the kOpt groups, and only the groups it names are registered. Each taker
// only records its value; checks against a printer wait for ApplySettings.
void AddSettingOptions(Command& command, JobSettings& s, unsigned which) {
  if (which & kOptPaper) {
    command.Value("--paper", "NAME|ID", "the paper, by its name or id (ktrv-print --list shows them)",
                  [&s](const std::string& v, std::string& error) {
                    // An empty value is refused with this wording; Command puts the option's name
                    // in front of it.
                    if (v.empty()) error = "needs a paper name or id";
                    s.paper = v;
                    return !v.empty();
                  });
    // --custom is registered with --paper because ApplySettings takes a custom size in place of
    // any paper named.
    command.Value("--custom", "WxL", "a custom paper size in millimetres, e.g. 101.6x152.4",
                  [&s](const std::string& v, std::string& error) {
                    return TakeSize(v, s.customWidth, s.customLength, error);
                  });
  }
  if (which & kOptOrientation)
    command.Value("--orientation", "portrait|landscape", "the page orientation",
                  [&s](const std::string& v, std::string& error) {
                    int i = 0;
                    if (!TakeChoice(v, kOrientations, i, error)) return false;
                    s.orientation = i == 0 ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
                    return true;
                  });
  if (which & kOptResolution)
    command.Value("--resolution", "R", "the resolution as the model names it (300, 600, 600x1200, 600-2bit ...)",
                  [&s](const std::string& v, std::string& error) {
                    if (v.empty()) error = "needs a resolution";
                    s.resolution = v;
                    return !v.empty();
                  });
  if (which & kOptColour) {
    command.Flag("--color", "print in colour", [&s] { s.color = DMCOLOR_COLOR; });
    command.Alias("--colour", "--color");
    command.Flag("--mono", "print in black only", [&s] { s.color = DMCOLOR_MONOCHROME; });
    // Giving both --color and --mono, or --colour and --mono, is a usage error instead of one
    // silently winning.
    command.Exclusive("--color", "--mono");
  }
  if (which & kOptDuplex)
    command.Value("--duplex", "none|long|short", "two-sided printing, bound on the long or the short edge",
                  [&s](const std::string& v, std::string& error) {
                    int i = 0;
                    if (!TakeChoice(v, kDuplexes, i, error)) return false;
                    // Binding on the long edge is DMDUP_VERTICAL and on the short edge
                    // DMDUP_HORIZONTAL, in the DEVMODE convention.
                    s.duplex = i == 0 ? DMDUP_SIMPLEX : i == 1 ? DMDUP_VERTICAL : DMDUP_HORIZONTAL;
                    return true;
                  });
  if (which & kOptCopies) {
    // Every model of the driver takes 1 to 999 copies (its DC_COPIES answer
    // and the merge's limit); a printer that answers fewer is checked when
    // the settings are applied.
    command.Value("--copies", "N", "the number of copies, 1 to 999",
                  [&s](const std::string& v, std::string& error) { return TakeWhole(v, 1, 999, s.copies, error); });
    command.Value("--collate", "on|off", "copies collated (whole sets) or not",
                  [&s](const std::string& v, std::string& error) {
                    int i = 0;
                    if (!TakeChoice(v, kOnOff, i, error)) return false;
                    // DMCOLLATE_TRUE or DMCOLLATE_FALSE is stored. ApplySettings treats a negative
                    // value as not given.
                    s.collate = i == 0 ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
                    return true;
                  });
  }
  if (which & kOptNup)
    command.Value("--nup", "N|CxR", "pages per sheet: " + NupChoices(),
                  [&s](const std::string& v, std::string& error) { return TakeNup(v, s.nup, error); });
  if (which & kOptMode)
    command.Value("--mode", "banding|plane", "the rendering mode (default: the printer's)",
                  [&s](const std::string& v, std::string& error) {
                    int i = 0;
                    if (!TakeChoice(v, kModes, i, error)) return false;
                    // 1 for banding, 0 for plane; a negative value leaves the printer's flag as it
                    // was.
                    s.banding = i == 0 ? 1 : 0;
                    return true;
                  });
  if (which & kOptTray)
    command.Value("--tray", "NAME|ID", "the paper source (a tray, or a paper type the printer picks a tray for)",
                  [&s](const std::string& v, std::string& error) {
                    if (v.empty()) error = "needs a source name or id";
                    s.tray = v;
                    return !v.empty();
                  });
  if (which & kOptMedia)
    command.Value("--media", "NAME|ID", "the media type", [&s](const std::string& v, std::string& error) {
      if (v.empty()) error = "needs a media name or id";
      s.media = v;
      return !v.empty();
    });
}

// Changes `bytes` in place, field by field. When a later check fails, the fields written before it
// stay written, and `error` says why.
bool ApplySettings(const JobSettings& s, const Printer& printer, std::vector<BYTE>& bytes, std::string& error) {
  // The buffer and its own dmSize must both cover the public part before it is viewed as a
  // DEVMODEW.
  if (bytes.size() < kDevmodePublicSize || reinterpret_cast<const DEVMODEW*>(bytes.data())->dmSize < kDevmodePublicSize) {
    error = printer.Describe() + " has no DEVMODE to change";
    return false;
  }
  DEVMODEW& dm = *reinterpret_cast<DEVMODEW*>(bytes.data());
  DriverDevmode* d = ThisSystems(bytes);
  // Lookups by name need both the printer's claim and the private part. needOurs, for options that
  // only exist in the private part, asks for the private part alone.
  const bool ours = printer.IsThisSystems() && d;
  const std::string who = printer.Describe();
  auto needOurs = [&](const char* option) {
    if (d) return true;
    error = std::string(option) + " needs a DEVMODE of this driver system; " + who + " has none";
    return false;
  };
  // Marking the dmFields bit is what makes the driver take the field as given; a value written
  // without its bit is not marked.
  auto set = [&dm](short& field, long value, DWORD bit) {
    field = static_cast<short>(value);
    dm.dmFields |= bit;
  };

  if (s.customWidth) {
    // The printer's custom id is used for this system, DMPAPER_USER otherwise. An id of 0 means
    // the printer has no custom size.
    const int id = ours ? printer.CustomPaperId() : DMPAPER_USER;
    if (!id) {
      error = who + " takes no custom size";
      return false;
    }
    // A maxWidth of 0 means the printer gave no limits, so the range check is skipped.
    if (printer.maxWidth && (s.customWidth < printer.minWidth || s.customWidth > printer.maxWidth ||
                             s.customLength < printer.minLength || s.customLength > printer.maxLength)) {
      error = "a custom size of " + Tenths(s.customWidth) + " x " + Tenths(s.customLength) + " mm is outside what " +
              who + " takes (" + Tenths(printer.minWidth) + " x " + Tenths(printer.minLength) + " to " +
              Tenths(printer.maxWidth) + " x " + Tenths(printer.maxLength) + " mm)";
      return false;
    }
    // Sizes are in tenths held in a short, so 0x7FFF tenths (3276.7 mm) is the largest side a
    // DEVMODE can hold.
    if (s.customWidth > 0x7FFF || s.customLength > 0x7FFF) {
      error = "a custom size of " + Tenths(s.customWidth) + " x " + Tenths(s.customLength) +
              " mm is larger than a DEVMODE holds (" + Tenths(0x7FFF) + " mm a side)";
      return false;
    }
    set(dm.dmPaperSize, id, DM_PAPERSIZE);
    set(dm.dmPaperWidth, s.customWidth, DM_PAPERWIDTH);
    set(dm.dmPaperLength, s.customLength, DM_PAPERLENGTH);
  } else if (!s.paper.empty()) {
    long id = 0;
    if (ours) {
      PaperOffer paper;
      if (!printer.FindPaper(s.paper, paper, error)) return false;
      id = paper.id;
      // The record carries the size of the paper asked, as a record made
      // for that paper does (it kept the size of the paper it had). Not
      // marked as given: the paper's id decides the size.
      if (paper.width > 0 && paper.width <= 0x7FFF && paper.length > 0 && paper.length <= 0x7FFF) {
        dm.dmPaperWidth = static_cast<short>(paper.width);
        dm.dmPaperLength = static_cast<short>(paper.length);
      }
    } else if (!Plain(s.paper, 1, 0x7FFF, id)) {
      error = who + " names no papers; give a paper id";
      return false;
    }
    set(dm.dmPaperSize, id, DM_PAPERSIZE);
  }
  if (s.orientation) set(dm.dmOrientation, s.orientation, DM_ORIENTATION);
  if (!s.resolution.empty()) {
    long quality = 0;
    if (ours) {
      ResolutionOffer r;
      if (!printer.FindResolution(s.resolution, r, error)) return false;
      quality = r.quality;
      // A negative quality is one of the standard DMRES_ levels (-1 draft to -4 high) and is also
      // stored in the private quality field.
      if (quality < 0) d->Private.UDUiQuality = static_cast<int16_t>(quality);
    } else if (!Plain(s.resolution, -4, 0x7FFF, quality)) {
      error = who + " names no resolutions; give a dpi value";
      return false;
    }
    set(dm.dmPrintQuality, quality, DM_PRINTQUALITY);
  }
  if (s.color) {
    // Monochrome is always accepted. Colour is refused only where this system's printer says it
    // has none; other drivers are not asked.
    if (s.color == DMCOLOR_COLOR && ours && !printer.Colour()) {
      error = who + " prints in monochrome only";
      return false;
    }
    set(dm.dmColor, s.color, DM_COLOR);
  }
  if (s.duplex) {
    if (s.duplex != DMDUP_SIMPLEX && ours && !printer.Duplex()) {
      error = who + " has no duplex unit";
      return false;
    }
    set(dm.dmDuplex, s.duplex, DM_DUPLEX);
  }
  if (s.copies) {
    // A MostCopies of 0 or less is read as no limit, and the check applies to any driver.
    if (printer.MostCopies() > 0 && s.copies > printer.MostCopies()) {
      error = who + " makes at most " + std::to_string(printer.MostCopies()) + " copies";
      return false;
    }
    set(dm.dmCopies, s.copies, DM_COPIES);
  }
  if (s.collate >= 0) set(dm.dmCollate, s.collate, DM_COLLATE);
  if (!s.tray.empty()) {
    long id = 0;
    if (ours) {
      NamedOffer source;
      if (!printer.FindSource(s.tray, source, error)) return false;
      id = source.id;
    } else if (!Plain(s.tray, 1, 0x7FFF, id)) {
      error = who + " names no paper sources; give a source id";
      return false;
    }
    set(dm.dmDefaultSource, id, DM_DEFAULTSOURCE);
  }
  if (!s.media.empty()) {
    if (!needOurs("--media")) return false;
    NamedOffer media;
    if (!printer.FindMedia(s.media, media, error)) return false;
    d->Private.MediaTypeId = static_cast<uint8_t>(media.id);
  }
  if (s.nup) {
    if (!needOurs("--nup")) return false;
    // Choosing n-up sets the finishing mode to 0, which turns off a booklet or poster the record
    // held. The stored layout is the choice's position in kNupChoices.
    d->Private.UDdwFinishingMode = 0;
    d->Private.UDmultipage = s.nup - 1;
  }
  // --mode is refused without the private part. Otherwise only the banding bit is set or cleared,
  // keeping the other flags.
  if (s.banding >= 0 && !needOurs("--mode")) return false;
  if (d && s.banding >= 0) {
    if (s.banding == 1)
      d->Private.BlackFinishFlags |= kBlackFinishBanding;
    else
      d->Private.BlackFinishFlags &= static_cast<uint16_t>(~kBlackFinishBanding);
  }
  return true;
}

// `start` is the record before the merge and `own` the printer's own defaults; either may be null.
// The inner calls pass neither, so the recursion is one level deep. A buffer shorter than the
// public part yields no lines.
std::vector<std::string> DescribeSettings(const JobSettings& s, const Printer& printer,
                                          const std::vector<BYTE>& bytes, const std::vector<BYTE>* start,
                                          const std::vector<BYTE>* own) {
  std::vector<std::string> lines;
  if (bytes.size() < kDevmodePublicSize) return lines;
  const DEVMODEW& dm = *reinterpret_cast<const DEVMODEW*>(bytes.data());
  const DriverDevmode* d = ThisSystems(bytes);
  auto line = [&lines](const char* name, const std::string& value, bool asked, const char* unasked = "printer default") {
    // The name is padded to 12 columns, and the second pass below relies on that label width and
    // on the suffix added for unasked values.
    char label[16];
    std::snprintf(label, sizeof label, "%-12s", name);
    lines.push_back(std::string(label) + value + (asked ? "" : std::string(" (") + unasked + ")"));
  };
  // A setting asked for that the printer's rules changed in the merge is
  // said so, never dropped silently.
  auto overridden = [&lines](bool changed, const std::string& asked) {
    // This appends to the last line pushed, so each call must follow its line() directly.
    if (changed) lines.back() += " (overridden by the printer's rules; asked: " + asked + ")";
  };
  // Without a name from the printer, the numeric id is shown.
  auto named = [](const std::string& name, long id) { return name.empty() ? std::to_string(id) : name; };
  std::string ignored;

  std::string paper = named(printer.PaperName(dm.dmPaperSize), dm.dmPaperSize);
  line("paper", paper + ", " + Tenths(dm.dmPaperWidth) + " x " + Tenths(dm.dmPaperLength) + " mm",
       !s.paper.empty() || s.customWidth);
  // The asked paper is looked up again to compare ids; a failed lookup adds no note.
  if (PaperOffer p; !s.paper.empty() && printer.FindPaper(s.paper, p, ignored)) overridden(p.id != dm.dmPaperSize, p.name);
  // A page fitted to another paper is printed on that one.
  if (d && (d->Private.FitToPageFlags & kFitToPage) && d->Private.OutputPaperId != dm.dmPaperSize) {
    const PrivateDevmode& p = d->Private;
    line("printed on",
         named(printer.PaperName(p.OutputPaperId), p.OutputPaperId) + ", " + Tenths(p.OutputPaperWidth) + " x " +
             Tenths(p.OutputPaperLength) + " mm, the page fitted to it",
         false);
  }
  line("orientation", dm.dmOrientation == DMORIENT_LANDSCAPE ? "landscape" : "portrait", s.orientation != 0);
  overridden(s.orientation && s.orientation != dm.dmOrientation,
             s.orientation == DMORIENT_LANDSCAPE ? "landscape" : "portrait");
  line("source", named(printer.SourceName(dm.dmDefaultSource), dm.dmDefaultSource), !s.tray.empty());
  if (NamedOffer t; !s.tray.empty() && printer.FindSource(s.tray, t, ignored))
    overridden(t.id != dm.dmDefaultSource, t.name);
  if (d) {
    line("media", named(printer.MediaName(d->Private.MediaTypeId), d->Private.MediaTypeId), !s.media.empty());
    if (NamedOffer m; !s.media.empty() && printer.FindMedia(s.media, m, ignored))
      overridden(m.id != d->Private.MediaTypeId, m.name);
  }
  line("resolution", ResolutionText(printer.ResolutionName(dm.dmPrintQuality), printer.ResolutionDpi(dm.dmPrintQuality)),
       !s.resolution.empty());
  if (ResolutionOffer r; !s.resolution.empty() && printer.FindResolution(s.resolution, r, ignored))
    overridden(r.quality != dm.dmPrintQuality, r.name);
  line("colour", dm.dmColor == DMCOLOR_COLOR ? "colour" : "monochrome", s.color != 0);
  overridden(s.color && s.color != dm.dmColor, s.color == DMCOLOR_COLOR ? "colour" : "monochrome");
  auto duplexText = [](int v) { return v == DMDUP_VERTICAL ? "long edge" : v == DMDUP_HORIZONTAL ? "short edge" : "none"; };
  const bool booklet = d && d->Private.UDdwFinishingMode == 1;
  if (booklet) {
    // A booklet prints both sides of each sheet, turned on the short edge,
    // whatever the duplex setting says.
    const bool other = s.duplex && s.duplex != DMDUP_HORIZONTAL;
    // A booklet is always shown as short-edge duplex. The asked duplex appears only when it was
    // given and differed.
    line("duplex", "short edge", false,
         other ? (std::string("for the booklet; asked: ") + duplexText(s.duplex)).c_str() : "for the booklet");
  } else {
    line("duplex", duplexText(dm.dmDuplex), s.duplex != 0);
    overridden(s.duplex && s.duplex != dm.dmDuplex, duplexText(s.duplex));
  }
  if (booklet) {
    const PrivateDevmode& p = d->Private;
    // kBookletTwoUp means 4 pages a side, otherwise 2. The signature count is singular only for 1.
    std::string layout = std::string("booklet, ") + ((p.BookletFlags & kBookletTwoUp) ? "4" : "2") + " pages per side";
    if (p.BookletFlags & kBookletRightToLeft) layout += ", right to left";
    if (p.UDdwSignature > 0)
      layout += ", " + std::to_string(p.UDdwSignature) + (p.UDdwSignature == 1 ? " sheet" : " sheets") + " per booklet";
    line("layout", layout, false);
  } else if (d && d->Private.UDdwFinishingMode == 2) {
    // A poster is printed as the graphics DLL prints it: each page fitted
    // whole to one sheet. Nothing cuts it into the tiles, marks and overlap
    // the sheet's layout picture shows, so none is promised here.
    line("layout", "poster: each page whole on one sheet, not cut into tiles", false);
  } else if (d) {
    const PrivateDevmode& p = d->Private;
    line("n-up",
         std::to_string(p.PagesPerSheet) + (p.PagesPerSheet == 1 ? " page per sheet" : " pages per sheet") +
             (p.PagesPerSheet > 1 ? " (" + std::to_string(p.NupColumns) + " x " + std::to_string(p.NupRows) + ")" : ""),
         s.nup != 0);
    // s.nup - 1 indexes kNupChoices as TakeNup stored it.
    if (s.nup) overridden(kNupChoices[s.nup - 1].pages != p.PagesPerSheet, std::to_string(kNupChoices[s.nup - 1].pages));
  }
  // A binding margin: the page is reduced to fit beside it.
  if (const std::string binding = d ? BindingText(dm, d->Private) : std::string(); !binding.empty())
    line("binding", binding, false);
  // A watermark chosen in the sheets travels in the settings, but the
  // graphics DLL draws none: it is named with that, as a poster is.
  if (d && (d->Private.WatermarkFlags & kWatermarkPrint)) {
    const char16_t* text = d->Private.WatermarkText;
    std::size_t n = 0;
    while (n < std::size(d->Private.WatermarkText) && text[n]) ++n;
    line("watermark",
         "\"" + platform::Utf16ToUtf8(std::u16string_view(text, n)) +
             "\" chosen in the settings, not drawn: the system draws no watermark",
         true);
  }
  // Collation is named only for more than one copy.
  line("copies", std::to_string(dm.dmCopies) + (dm.dmCopies > 1 ? (dm.dmCollate ? ", collated" : ", not collated") : ""),
       s.copies != 0 || s.collate >= 0);
  overridden(s.copies && s.copies != dm.dmCopies, std::to_string(s.copies) + " copies");
  overridden(s.collate >= 0 && s.collate != dm.dmCollate, s.collate ? "collated" : "not collated");
  if (d) line("rendering", (d->Private.BlackFinishFlags & kBlackFinishBanding) ? "banding" : "plane", s.banding >= 0);
  // A job held at the printer says so; its PIN is never shown.
  if (d && (d->Private.UDwJobType == 1 || d->Private.UDwJobType == 2)) {
    const char16_t* name = d->Private.JobName;
    std::size_t n = 0;
    while (n < std::size(d->Private.JobName) && name[n]) ++n;
    line("job type",
         std::string(d->Private.UDwJobType == 1 ? "proof print" : "secure print") + ", job name \"" +
             platform::Utf16ToUtf8(std::u16string_view(name, n)) + "\", " +
             (d->Private.SecureJobFlags & kSecureJobNewRecord ? "no PIN yet" : "PIN set") +
             (d->Private.SecureJobFlags & kSecureJobAskEveryJob ? ", asked at the job's start" : ""),
         true);
  }
  // A setting not asked for that the printer's rules changed in the merge
  // (duplex switched off for an envelope) says so, with the value it had;
  // one the user saved (a value the printer's own defaults lack) is theirs.
  if (start || own) {
    const std::string unasked = " (printer default)";
    auto plain = [&unasked](const std::string& l) {
      // A line is plain only when it ends in the suffix and has a value between the 12-column
      // label and that suffix. value() cuts that value out, e.g. "duplex      long edge (printer
      // default)" gives "long edge".
      return l.size() > 12 + unasked.size() && l.compare(l.size() - unasked.size(), unasked.size(), unasked) == 0;
    };
    auto value = [&unasked](const std::string& l) { return l.substr(12, l.size() - 12 - unasked.size()); };
    // Without `start`, the lines are compared with themselves, so nothing reads as changed.
    // Without `own`, printersOwn accepts every line.
    const std::vector<std::string> started = start ? DescribeSettings(JobSettings{}, printer, *start) : lines;
    const std::vector<std::string> printers = own ? DescribeSettings(JobSettings{}, printer, *own) : lines;
    auto printersOwn = [&](const std::string& l) {
      return !own || std::find(printers.begin(), printers.end(), l) != printers.end();
    };
    for (std::string& shown : lines) {
      if (!plain(shown)) continue;
      const std::string was = shown;
      shown.resize(shown.size() - unasked.size());
      // The match needs the same label and an unasked line in the start record, so lines shown as
      // asked (watermark, job type) never serve as the earlier value.
      const auto from = std::find_if(started.begin(), started.end(), [&](const std::string& l) {
        return l.compare(0, 12, was, 0, 12) == 0 && plain(l);
      });
      if (from != started.end() && *from != was)
        shown += std::string(" (changed by the printer's rules; ") +
                 (printersOwn(*from) ? "printer default: " : "user's default: ") + value(*from) + ")";
      else
        shown += printersOwn(was) ? unasked : " (user's default)";
    }
  }
  return lines;
}

}  // namespace ktrvcli
