// An installed printer as the commands see it: what it offers (papers with
// their sizes, sources, media, resolutions, custom-size limits, duplex,
// copies), asked the way an application asks (its interface DLL's
// DrvDeviceCapabilities) with the model data for what those answers leave
// out (media types, the model's named resolutions); and its settings as an
// application gets them, through DocumentPropertiesW and so through the
// interface DLL's merge.
//
// Error model: every step returns false with a message for the user.
#pragma once

#include <string>
#include <vector>

#include "DataFileCheck.h"
#include "platform/Win32.h"

namespace ktrvcli {

struct PaperOffer {
  int id = 0;
  std::string name;
  long width = 0, length = 0;  // 0.1 mm
};
struct NamedOffer {
  int id = 0;  // a source or paper-type id (dmDefaultSource), a media-type id
  std::string name;
};
struct ResolutionOffer {
  std::string name;  // "300", "600", "600x1200", "600-2bit" ...
  int quality = 0;   // the dmPrintQuality value: a dpi, or a quality index -4..-1
};

// What the model data say that the capability answers leave out.
struct ModelFacts {
  bool found = false;
  bool colour = true;
  std::vector<ResolutionOffer> qualities;  // the model's named qualities; empty for a dpi model
  std::vector<int> dpiOfQuality = std::vector<int>(4, 0);  // quality index -4..-1
  std::vector<NamedOffer> media;
  std::u16string colourModule, compressModule;
};
// The model data of `model`, read as the interface DLL reads them (its
// module located, its lock held while the table loads). On failure `found`
// is false and the last error says why when there is a cause.
ModelFacts ReadModelFacts(HMODULE interfaceDll, const std::u16string& model);
// The first data file of the model that cannot serve, in words ("<path> is
// empty", "<path> is a folder, not a file"); empty when every one can
// (DataFileCheck.h). DataFileProblemOf sets the settings model up for the
// look as ReadModelFacts does; DescribeDataFileProblem only words a problem.
std::string DataFileProblemOf(HMODULE interfaceDll, const std::u16string& model);
std::string DescribeDataFileProblem(const DataFileProblem& problem);

// "the interface DLL PATH of PRINTER cannot be loaded (cause)", with what
// stands at PATH when it is no file.
std::string InterfaceLoadFailure(const std::string& printer, const std::u16string& path, DWORD code);

// A module of a printer's driver that its jobs load: its Windows path, and
// what it is to a job ("the colour module"; empty for the driver's others).
struct DriverModule {
  std::string role;
  std::u16string path;
};
// "; the colour module PATH is a folder, not a file" for each module that
// stands there as no file to load (a folder, a FIFO, missing), to end a
// failed job's message with: the loader's cause alone (access denied, module
// not found) does not say which file is to blame. Empty when each is a file.
std::string ModuleFileNote(const std::vector<DriverModule>& modules);

class Printer {
 public:
  Printer() = default;
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Opens the printer and reads what it offers. False with `error`: an
  // unknown printer ("unknown printer NAME; installed: ..."), or what could
  // not be read and why. A printer whose driver is not this system's opens
  // with empty lists (IsThisSystems() false).
  bool Open(const std::u16string& name, std::string& error);

  const std::u16string& Name() const { return m_name; }
  const std::u16string& Model() const { return m_model; }
  std::string Describe() const;  // "NAME (MODEL)"
  HANDLE Handle() const { return m_handle; }
  HMODULE Interface() const { return m_interface; }  // the interface DLL, loaded while open
  bool IsThisSystems() const { return m_thisSystems; }

  const std::vector<PaperOffer>& Papers() const { return m_papers; }
  const std::vector<NamedOffer>& Sources() const { return m_sources; }
  const std::vector<NamedOffer>& Media() const { return m_media; }
  const std::vector<ResolutionOffer>& Resolutions() const { return m_resolutions; }
  bool Colour() const { return m_colour; }
  bool Duplex() const { return m_duplex; }
  long MostCopies() const { return m_mostCopies; }
  // Custom sizes, 0.1 mm; all 0 when the printer gives none.
  long minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
  // The id a custom size is printed under (256, else 263), 0 for none.
  int CustomPaperId() const;
  // The companion modules the driver index file names for the model.
  const std::u16string& ColourModule() const { return m_colourModule; }
  const std::u16string& CompressModule() const { return m_compressModule; }
  // The modules a job of the printer loads: the driver's own files that are
  // modules (as the spooler lists them), and the colour and compression
  // modules beside them.
  std::vector<DriverModule> JobModules() const;

  // Lookups by name (without regard to case) or id; false with `error`
  // naming what the printer offers.
  bool FindPaper(const std::string& wanted, PaperOffer& out, std::string& error) const;
  bool FindSource(const std::string& wanted, NamedOffer& out, std::string& error) const;
  bool FindMedia(const std::string& wanted, NamedOffer& out, std::string& error) const;
  bool FindResolution(const std::string& wanted, ResolutionOffer& out, std::string& error) const;
  // Names of ids as offered ("" when not offered).
  std::string PaperName(int id) const;
  std::string SourceName(int id) const;
  std::string MediaName(int id) const;
  std::string ResolutionName(int quality) const;
  int ResolutionDpi(int quality) const;

  // The printer's settings as an application first gets them.
  bool Settings(std::vector<BYTE>& devmode, std::string& error) const;
  // The printer's own defaults, which the user's saved settings (a whole
  // record of the driver and model, SetPrinterW level 9) stand in place of
  // in Settings(): the interface DLL's answer to a caller without settings.
  // False when the user saved none, or they cannot be had.
  bool OwnDefaults(std::vector<BYTE>& devmode) const;
  // Why the user's saved settings of the printer (SetPrinterW level 9) do
  // not reach an application whole: what they are, and that the printer's
  // defaults stand for the driver's own settings; empty when the user saved
  // none, or a whole record of the printer's driver and model.
  std::string SavedSettingsNote() const;
  // An application's DEVMODE (the settings with its changes) merged into
  // the printer's settings by the interface DLL; in place.
  bool Merge(std::vector<BYTE>& devmode, std::string& error) const;

 private:
  bool ReadOffers(std::string& error);
  // The user's saved settings of the printer (level 9) into `block`: the
  // record, its room in the block; null when none or not to be read.
  const DEVMODEW* SavedSettings(std::vector<unsigned long long>& block, std::size_t& available) const;

  std::u16string m_name, m_model, m_configFile;
  HANDLE m_handle = nullptr;
  HMODULE m_interface = nullptr;
  bool m_thisSystems = false;
  bool m_documentProperties = false;
  std::vector<PaperOffer> m_papers;
  std::vector<NamedOffer> m_sources, m_media;
  std::vector<ResolutionOffer> m_resolutions;
  std::vector<int> m_dpiOfQuality = std::vector<int>(4, 0);  // quality index -4..-1
  bool m_colour = true, m_duplex = false;
  long m_mostCopies = 0;
  std::u16string m_colourModule, m_compressModule;
};

}  // namespace ktrvcli
