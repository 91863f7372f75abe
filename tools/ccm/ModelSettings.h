// Command-line settings of a printer colour conversion, shared by ktrv-ccm
// and ktrv-gamut: the table request (ink set, resolution, kind, mode, type,
// variant, parameter set) and edits of the caller's parameter block by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ColourTableFile.h"

namespace ktrvccm {

struct ModelSettings {
  std::string tablePath = DefaultTableImagePath();
  TableRequest request;
  int xResolution = 600, yResolution = 600;
  // name=value edits of the caller's block; with any, the caller's block is
  // the parameter table's with the edits and merge mode 7 unless set.
  std::vector<std::string> edits;
  // The options taken so far: each is given once (--set once a name).
  std::vector<std::string> given;
};

// Takes the option at argv[i] (and its value) when it is a settings option:
// 1 taken (i moved past it), 0 not a settings option, -1 a bad value, an
// unknown or malformed --set, or an option given again (`error` set).
int ParseSettingsOption(int argc, char** argv, int& i, ModelSettings& settings, std::string& error);
// Notes that `option` is taken; false with `error` when it was already.
bool TakeOnce(std::vector<std::string>& given, const std::string& option, std::string& error);
// A wrong command line: "COMMAND: MESSAGE" and where the options are shown,
// on the error stream; returns the exit status 2.
int CommandLineError(const char* command, const std::string& message);

// The usage lines of the settings options.
const char* SettingsUsage();

// The names that --set knows, one line each with what they are.
std::string ParameterNames();

// Loads the tables into `file` and makes a model set up from them; null
// with `error` set when that fails.
std::unique_ptr<ktrv::colourengine::CcmModel> MakeModel(const ModelSettings& settings, ColourTableFile& file,
                                                        std::string& error);

}  // namespace ktrvccm
