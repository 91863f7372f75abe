/*
 * Turns the shared command-line settings into a table request plus a list of named edits of the
 * caller's parameter block, and builds a conversion model from them. ParseSettingsOption checks
 * each option as it arrives. Every --set edit is tried at once on a zeroed scratch block, so a bad
 * name or value is refused before any table is read, and TakeOnce records each option in
 * ModelSettings::given so none is taken twice. MakeModel later loads the image, selects the tables
 * and copies the parameter table's block. It then reapplies the edits with ApplyEdit and sets the
 * model up, with TrapError catching the engine's first error text. kFields is the single map from
 * parameter names to byte offsets, read by both ApplyEdit and ParameterNames.
 */
#include "ModelSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "EngineErrors.h"
#include "TransformRequest.h"

namespace ktrvccm {

namespace {

using ktrv::colourengine::CcmModel;

// kFloat fields are written as 4-byte floats; kSigned and kUnsigned as single bytes taking
// -128..127 and 0..255.
enum class FieldType { kFloat, kSigned, kUnsigned };

// A parameter of the block: one field, or a run of `count` (segments R..M,
// or grey records 4..1) named with a suffix each.
struct ParameterField {
  const char* name;
  // Byte offset of the first element within the block; later elements of a run follow it, 4 bytes
  // apart for floats and 1 byte apart otherwise.
  unsigned offset;
  FieldType type;
  int count;
  const char* help;
};

// A suffix's position is the element index, so "hue-shift-c" is element 3 and is written at byte
// 72 + 3 = 75.
constexpr const char* kSegmentSuffixes[6] = {"r", "y", "g", "c", "b", "m"};
constexpr const char* kGreySuffixes[4] = {"4", "3", "2", "1"};

// Every name ApplyEdit accepts, and every line ParameterNames prints, comes from this table; an
// entry's offset and type decide exactly which bytes of the block an edit overwrites.
constexpr ParameterField kFields[] = {
    {"merge-mode", 4, FieldType::kFloat, 1, "which parts come from here: 0-7 (7: all)"},
    {"gamma-r", 8, FieldType::kFloat, 1, "gamma of red"},
    {"scale-r", 12, FieldType::kFloat, 1, "scale of red"},
    {"gamma-g", 16, FieldType::kFloat, 1, "gamma of green"},
    {"scale-g", 20, FieldType::kFloat, 1, "scale of green"},
    {"gamma-b", 24, FieldType::kFloat, 1, "gamma of blue"},
    {"scale-b", 28, FieldType::kFloat, 1, "scale of blue"},
    {"red-x", 32, FieldType::kFloat, 1, "red primary x"},
    {"red-y", 36, FieldType::kFloat, 1, "red primary y"},
    {"green-x", 40, FieldType::kFloat, 1, "green primary x"},
    {"green-y", 44, FieldType::kFloat, 1, "green primary y"},
    {"blue-x", 48, FieldType::kFloat, 1, "blue primary x"},
    {"blue-y", 52, FieldType::kFloat, 1, "blue primary y"},
    {"white-x", 56, FieldType::kFloat, 1, "source white x"},
    {"white-y", 60, FieldType::kFloat, 1, "source white y"},
    {"gamma-adjust", 68, FieldType::kSigned, 1, "-100..100: all gammas times 0.83333..1.2"},
    {"hue-shift", 72, FieldType::kSigned, 6, "-100..100 (/180 of pi); 101: the printer's own hue"},
    {"hue-exponent", 80, FieldType::kSigned, 6, "-100..100: exponent 0.5..2 within the segment"},
    {"source-knee", 88, FieldType::kSigned, 6, "-100..100: source knee shift from the cusp"},
    {"dest-knee", 94, FieldType::kSigned, 6, "-100..100: printer knee shift from the cusp"},
    {"source-exp1", 100, FieldType::kSigned, 6, "-100..100: arc exponent below the source knee"},
    {"source-exp2", 106, FieldType::kSigned, 6, "-100..100: arc exponent above the source knee"},
    {"dest-exp1", 112, FieldType::kSigned, 6, "-100..100: arc exponent below the printer knee"},
    {"dest-exp2", 118, FieldType::kSigned, 6, "-100..100: arc exponent above the printer knee"},
    {"focal-l", 124, FieldType::kUnsigned, 6, "0..200: focal lightness x 2"},
    {"focal-weight", 130, FieldType::kUnsigned, 6, "0..255: focal weight x 200"},
    {"l-knee1", 136, FieldType::kUnsigned, 1, "0..200: lightness curve knee 1 x 200"},
    {"l-knee2", 137, FieldType::kUnsigned, 1, "0..200: lightness curve knee 2 x 200"},
    {"l-value1", 138, FieldType::kUnsigned, 1, "0..200: lightness curve value 1 x 200"},
    {"l-value2", 139, FieldType::kUnsigned, 1, "0..200: lightness curve value 2 x 200"},
    {"chroma-knee1", 140, FieldType::kUnsigned, 6, "0..200: chroma curve knee 1 x 200"},
    {"chroma-knee2", 146, FieldType::kUnsigned, 6, "0..200: chroma curve knee 2 x 200"},
    {"chroma-value1", 152, FieldType::kUnsigned, 6, "0..200: chroma curve value 1 x 200"},
    {"chroma-value2", 158, FieldType::kUnsigned, 6, "0..200: chroma curve value 2 x 200"},
    {"blend-c", 164, FieldType::kUnsigned, 6, "0..200: chroma blend exponent x 25"},
    {"blend-l", 170, FieldType::kUnsigned, 6, "0..200: lightness blend exponent x 25"},
    {"threshold-black", 176, FieldType::kUnsigned, 1, "0..255: achromatic chroma at L 0 x 10 (grey tables)"},
    {"threshold-white", 177, FieldType::kUnsigned, 1, "0..255: achromatic chroma at L 100 x 10 (grey tables)"},
    {"grey-fraction", 180, FieldType::kUnsigned, 4, "0..200: lightness of grey record 4..1 x 200"},
    {"grey-a", 184, FieldType::kSigned, 4, "-100..100: a offset of grey record 4..1 x 10"},
    {"grey-b", 188, FieldType::kSigned, 4, "-100..100: b offset of grey record 4..1 x 10"},
    {"view-x", 192, FieldType::kFloat, 1, "viewing white x"},
    {"view-y", 196, FieldType::kFloat, 1, "viewing white y"},
    {"shift-r", 216, FieldType::kFloat, 1, "white shift toward red"},
    {"shift-g", 220, FieldType::kFloat, 1, "white shift toward green"},
    {"shift-b", 224, FieldType::kFloat, 1, "white shift toward blue"},
};

// Base 10, and the whole text must be consumed; errno catches values that overflow long, and the
// range check rejects anything outside low..high.
bool ParseLong(const char* text, long low, long high, long& out) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

// Any count other than 6 gets the grey suffixes; ApplyEdit calls this only for runs, whose counts
// are 6 or 4.
const char* const* Suffixes(const ParameterField& f) { return f.count == 6 ? kSegmentSuffixes : kGreySuffixes; }

// Applies one name=value edit to the block. False with `error` saying what
// is wrong with it.
bool ApplyEdit(const std::string& edit, CcmParamBlock& block, std::string& error) {
  // Splits at the first '=', so any later '=' stays in the value and then fails as a number; an
  // empty name matches nothing and is reported as unknown.
  const std::size_t eq = edit.find('=');
  if (eq == std::string::npos) {
    error = "it is not NAME=VALUE";
    return false;
  }
  const std::string name = edit.substr(0, eq), value = edit.substr(eq + 1);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&block);
  // Builds every full name in table order and stops at the first that matches.
  for (const ParameterField& f : kFields) {
    for (int i = 0; i < f.count; ++i) {
      const std::string full = f.count == 1 ? f.name : std::string(f.name) + "-" + Suffixes(f)[i];
      if (full != name) continue;
      // Example: "source-knee-b" is element 4 of a byte run, giving offset 88 + 4 = 92; "gamma-g"
      // is a single float at 16.
      const unsigned offset = f.offset + unsigned(f.type == FieldType::kFloat ? 4 * i : i);
      if (f.type == FieldType::kFloat) {
        errno = 0;
        char* end = nullptr;
        const float v = std::strtof(value.c_str(), &end);
        // errno catches a value that strtof can only report as out of range; trailing text or an
        // empty value is also refused.
        if (errno != 0 || end == value.c_str() || *end != '\0') {
          error = "the value is not a number";
          return false;
        }
        // memcpy writes the float's bytes at any offset without requiring float alignment of that
        // address.
        std::memcpy(bytes + offset, &v, sizeof v);
      } else {
        long v;
        const bool isSigned = f.type == FieldType::kSigned;
        if (!ParseLong(value.c_str(), isSigned ? -128 : 0, isSigned ? 127 : 255, v)) {
          error = std::string("the value is not a whole number ") + (isSigned ? "-128..127" : "0..255");
          return false;
        }
        // A signed value is stored as its modular byte, so -1 becomes 255 and 100 stays 100.
        bytes[offset] = static_cast<unsigned char>(v);
      }
      return true;
    }
  }
  error = "unknown parameter " + name + " (--list-parameters shows them)";
  return false;
}

// Receives the std::string handed to SetEngineErrorSink and keeps only the first detail, so later
// errors during the same set-up do not replace it.
void TrapError(void* context, ktrv::colourengine::EngineError, const char* detail) {
  std::string& text = *static_cast<std::string*>(context);
  if (text.empty()) text = detail;
}

}  // namespace

// Entries are option names as recorded, such as "--inks" or "--set gamma-r"; the search is linear
// over what has been taken so far.
bool TakeOnce(std::vector<std::string>& given, const std::string& option, std::string& error) {
  for (const std::string& seen : given)
    if (seen == option) {
      error = option + " is given twice; give it once";
      return false;
    }
  given.push_back(option);
  return true;
}

int CommandLineError(const char* command, const std::string& message) {
  // Flushing stdout first keeps already-printed output ahead of the error line when both streams
  // share one terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n(%s --help shows the options)\n", command, message.c_str(), command);
  return 2;
}

// On return 1, i points at the consumed value, so the caller's loop increment moves past it; on
// "wants a value" i is left unchanged.
int ParseSettingsOption(int argc, char** argv, int& i, ModelSettings& s, std::string& error) {
  const std::string option = argv[i];
  static const char* const kTaking[] = {"--tables", "--inks", "--variant", "--dpi", "--kind",
                                        "--mode",   "--type", "--param-set", "--set"};
  bool known = false;
  // Matching is exact, so a form such as "--inks=3" is not a settings option here and returns 0
  // for the caller to judge.
  for (const char* k : kTaking) known = known || option == k;
  if (!known) return 0;
  if (i + 1 >= argc) {
    error = option + " wants a value";
    return -1;
  }
  const char* value = argv[++i];
  long v = 0;
  auto number = [&](long low, long high) {
    if (ParseLong(value, low, high, v)) return true;
    error = option + " wants a whole number " + std::to_string(low) + ".." + std::to_string(high) + ": " + value;
    return false;
  };
  // --set may repeat; instead, each parameter name it sets is registered separately below.
  if (option != "--set" && !TakeOnce(s.given, option, error)) return -1;
  if (option == "--tables") {
    s.tablePath = value;
  } else if (option == "--set") {
    // Each edit is checked now, on a block of its own: a name or value it
    // does not take is a wrong command line, found before any table is read.
    const std::string edit = value;
    // Only validation happens here; the real edit is applied in MakeModel, once the parameter
    // table's block has been copied.
    CcmParamBlock scratch{};
    if (!ApplyEdit(edit, scratch, error)) {
      error = "--set " + edit + ": " + error;
      return -1;
    }
    // The key is the text before '=', so "--set gamma-r=1 --set gamma-r=2" is refused while
    // different names may each be set once.
    if (!TakeOnce(s.given, "--set " + edit.substr(0, edit.find('=')), error)) return -1;
    s.edits.push_back(edit);
  } else if (option == "--dpi") {
    long x, y;
    // "600" gives x = y = 600 because both parses read the whole value; "600x300" gives 600 and
    // 300; "x300" or "600x" fails because one side is empty.
    const char* cross = std::strchr(value, 'x');
    const std::string first = cross != nullptr ? std::string(value, cross) : std::string(value);
    if (!ParseLong(first.c_str(), 1, 100000, x) || !ParseLong(cross != nullptr ? cross + 1 : value, 1, 100000, y)) {
      error = "--dpi wants X or XxY: " + std::string(value);
      return -1;
    }
    s.xResolution = int(x);
    s.yResolution = int(y);
    // Derived from both resolutions; SelectTables leaves the lookup table null for a code outside
    // 0..3.
    s.request.resolutionCode = ktrv::colourengine::ResolutionCode(s.xResolution, s.yResolution);
  } else {
    // Every remaining option shares the -1000..1000 range, and each of the following lines assigns
    // only its own field.
    if (!number(-1000, 1000)) return -1;
    if (option == "--inks") s.request.inkSet = int(v);
    if (option == "--variant") s.request.variantFlag = int(v);
    if (option == "--kind") s.request.lutKind = int(v);
    if (option == "--mode") s.request.lutMode = int(v);
    if (option == "--type") s.request.lutType = int(v);
    if (option == "--param-set") s.request.parameterSet = ktrv::colourengine::ParameterSetSelector(int(v));
  }
  return 1;
}

const char* SettingsUsage() {
  return "  --inks N         ink set: 3 three inks (CMY), anything else four (CMYK); default 4\n"
         "  --dpi X[xY]      resolution, which picks the colour data; default 600\n"
         "  --kind N, --mode N, --type N, --variant N\n"
         "                   lookup-table kind, mode, type and variant flag; default 1, 0, 0, 0\n"
         "  --param-set N    parameter set: 0 the first table, any other the second; default 0\n"
         "  --set NAME=VALUE edit the caller's parameter block (starts as the parameter table's;\n"
         "                   merge mode 7 unless set); --list-parameters names them\n"
         "  --tables FILE    colour table image (default: the one this build generated)\n";
}

std::string ParameterNames() {
  std::string out;
  for (const ParameterField& f : kFields) {
    std::string name = f.name;
    if (f.count > 1) name += std::string("-{") + (f.count == 6 ? "r,y,g,c,b,m" : "4,3,2,1") + "}";
    out += "  " + name + std::string(name.size() < 26 ? 26 - name.size() : 1, ' ') + f.help + "\n";
  }
  return out;
}

std::unique_ptr<CcmModel> MakeModel(const ModelSettings& settings, ColourTableFile& file, std::string& error) {
  // Load sets `error` itself when it fails.
  if (!file.Load(settings.tablePath, error)) return nullptr;
  // With nothrow new, an allocation failure comes back as null and is reported as an error message
  // instead of an exception.
  std::unique_ptr<CcmModel> model(new (std::nothrow) CcmModel());
  if (model == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  const ktrv::colourengine::CcmModelTables tables = SelectTables(*file.Image(), settings.request);
  CcmParamBlock caller{};
  const CcmParamBlock* callerBlock = nullptr;
  // With no edits, callerBlock stays null and SetUp gets no caller block. With edits, merge mode
  // is set to 7 before the edits run, so "--set merge-mode=N" still overrides it.
  if (!settings.edits.empty()) {
    caller = tables.params->block;
    caller.mergeMode = 7.0f;
    for (const std::string& edit : settings.edits) {
      if (!ApplyEdit(edit, caller, error)) {
        error = "--set " + edit + ": " + error;
        return nullptr;
      }
    }
    callerBlock = &caller;
  }
  std::string reason;
  // The sink points at the local `reason` only for the duration of SetUp and is cleared right
  // afterwards, so it never outlives this call.
  ktrv::colourengine::SetEngineErrorSink(TrapError, &reason);
  const int result = model->SetUp(tables, callerBlock, settings.request.inkSet);
  ktrv::colourengine::SetEngineErrorSink(nullptr, nullptr);
  if (result != 0) {
    // Any nonzero result counts as failure; with no captured detail, the message says the reason
    // is unknown.
    error = "the conversion model cannot be set up: " + (reason.empty() ? std::string("unknown reason") : reason);
    return nullptr;
  }
  return model;
}

}  // namespace ktrvccm
