// ktrv-icc: the ICC profile inspector. Prints a profile's header, tag table
// and kind as the colour engine's library sees them, and converts colours
// given on the command line to or from the connection space (PCS).
//
// `ktrv-icc --help` lists the options. VALUES are comma-separated numbers,
// one colour each: device values 0..1 (e.g. 0.2,0.4,0.6), or with -b PCS
// values (e.g. 50,0,0 for Lab).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Cli.h"
#include "CommandFailure.h"
#include "ColorConversion.h"
#include "IdentifyTag.h"
#include "Profile.h"
#include "ProfileSource.h"

namespace {

struct Options {
  int intent = -1;  // the profile's own
  uint32_t pcs = 0;  // the profile's own
  bool backward = false;
  const char* path = nullptr;
  std::vector<const char*> values;
};

// A signature as four characters, with unprintable bytes as '?'.
std::string SigText(uint32_t signature) {
  if (signature == 0) return "0";
  std::string text = "'";
  // Bytes are taken most significant first, so the shift of 24 yields the signature's first
  // character.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char((signature >> shift) & 0xFF);
    // Only printable ASCII from 0x20 to 0x7E is kept as it is.
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text + "'";
}

const char* KindName(ProfileKind kind) {
  // The names are indexed by the ProfileKind value, so their order must follow the enum's
  // numbering up to kProfileNamedColor; a value outside 0..kProfileNamedColor prints "?".
  static const char* const kNames[] = {
      "unsupported",       "input grey",        "input matrix/TRC",        "input table",
      "display grey",      "display matrix/TRC", "display table",           "output grey",
      "output table",      "device link",       "colour space conversion", "abstract",
      "named colour",
  };
  return (kind >= 0 && kind <= kProfileNamedColor) ? kNames[kind] : "?";
}

// Indexed by the RequiredTagSet value, so the order must follow that enum up to kTagSetNamedColor.
const char* TagSetName(RequiredTagSet set) {
  static const char* const kNames[] = {"grey",     "matrix/TRC",  "input table", "display table",
                                       "output table", "device link", "colour space conversion", "abstract",
                                       "named colour"};
  return (set >= 0 && set <= kTagSetNamedColor) ? kNames[set] : "?";
}

// What an unsupported profile lacks: the required tags missing from each
// set its device class was tested against ("tag 'gamt' for an output table
// profile"), or that its class has no kind.
std::string WhyUnsupported(const ICC_IdentifyTag& directory, uint32_t deviceClass) {
  // One phrase per tested set that lacks tags; a tested set with nothing missing adds no phrase.
  std::vector<std::string> sets;
  for (int32_t i = 0; i < directory.GetTestedSetCount(); ++i) {
    const RequiredTagSet set = directory.GetTestedSet(i);
    uint32_t missing[ICC_IdentifyTag::kWantedSlots];
    const int32_t n = directory.FindMissingTags(set, missing, ICC_IdentifyTag::kWantedSlots);
    std::vector<std::string> tags;
    // FindMissingTags may report a count above the buffer's kWantedSlots entries; the second bound
    // keeps the loop inside missing[].
    for (int32_t t = 0; t < n && t < ICC_IdentifyTag::kWantedSlots; ++t) tags.push_back(SigText(missing[t]));
    const std::string name = TagSetName(set);
    // Chooses the article from the set name's first letter: "an input table" but "a grey".
    const bool vowel = std::string("aeiou").find(name[0]) != std::string::npos;
    // Only the first phrase gets "tag" or "tags", by its own count; later phrases follow ", or "
    // with the tag list alone.
    if (n > 0)
      sets.push_back((sets.empty() ? std::string(n == 1 ? "tag " : "tags ") : std::string()) +
                     ktrvcli::JoinList(tags, " and ") + " for " + (vowel ? "an " : "a ") + name + " profile");
  }
  // Reached when no set was tested or none lacked a tag, so the device class itself is given as
  // the reason.
  if (sets.empty()) return "the library reads no profile of device class " + SigText(deviceClass);
  return "it lacks the required " + ktrvcli::JoinList(sets, ", or ");
}

const char* IntentName(int intent) {
  static const char* const kNames[] = {"perceptual", "relative colorimetric", "saturation",
                                       "absolute colorimetric"};
  // Any other value, including the -1 kept in Options when --intent is absent, prints "handler
  // default".
  return (intent >= 0 && intent <= 3) ? kNames[intent] : "handler default";
}

// Up to four comma-separated finite numbers into a pixel -> how many, 0 on
// error; `low`..`high` bound each (a device value), else only finiteness.
// `bad` gets the item that is out of bounds or not finite ("nan", "1.5").
int ParsePixel(const char* text, float pixel[4], bool bounded = false, std::string* bad = nullptr) {
  // Main calls this with bounds and `bad` to vet each colour before anything is printed; Convert
  // calls it again unbounded on the same text to fill the pixel. `bad` is set only for a
  // non-finite or out-of-bounds item, never for a syntax error or a wrong count.
  int n = 0;
  const char* p = text;
  while (*p != '\0') {
    // A fifth number makes the whole text invalid instead of being dropped.
    if (n == 4) return 0;
    char* end = nullptr;
    // Cleared so that a leftover errno is not taken for a strtod failure.
    errno = 0;
    const double v = std::strtod(p, &end);
    // end == p means no number starts here, as at the empty item in "0.2,,0.4". ERANGE is let
    // through because an overflow comes back as infinity and the finiteness test below refuses it
    // with `bad` set.
    if (end == p || (errno != 0 && errno != ERANGE)) return 0;
    // strtod takes "nan", "inf" and numbers past a float's range: none is
    // a colour.
    const float f = float(v);
    // The bounds test uses the double: 1.0000000001 becomes 1.0f as a float but is still refused,
    // because v > 1.
    if (!std::isfinite(v) || !std::isfinite(f) || (bounded && (v < 0.0 || v > 1.0))) {
      // The item exactly as typed, e.g. "1.5" from "0.2,1.5,0".
      if (bad) *bad = std::string(p, static_cast<std::size_t>(end - p));
      return 0;
    }
    pixel[n++] = f;
    p = end;
    // Only a comma may follow a number. strtod skips leading spaces, so "0.2, 0.4" parses, but
    // "0.2 ,0.4" fails here.
    if (*p == ',') {
      ++p;
    } else if (*p != '\0') {
      return 0;
    }
  }
  return n;
}

// raw is the profile's 128-byte header; every field is read big-endian at its fixed offset.
void PrintHeader(const uint8_t raw[128]) {
  const auto be32 = [raw](int offset) { return ReadBigEndian32(raw + offset); };
  std::printf("Header\n");
  std::printf("  size            %u\n", be32(0));
  std::printf("  CMM             %s\n", SigText(be32(4)).c_str());
  // Byte 8 gives the first number, and byte 9's high and low nibbles give the other two: bytes 4
  // and 0x20 print "4.2.0".
  std::printf("  version         %u.%u.%u\n", raw[8], raw[9] >> 4, raw[9] & 0xF);
  std::printf("  class           %s\n", SigText(be32(12)).c_str());
  std::printf("  colour space    %s\n", SigText(be32(16)).c_str());
  std::printf("  PCS             %s\n", SigText(be32(20)).c_str());
  // Six 16-bit fields from offset 24: year, month, day, hour, minute, second.
  std::printf("  created         %04u-%02u-%02u %02u:%02u:%02u\n", ReadBigEndian16(raw + 24),
              ReadBigEndian16(raw + 26), ReadBigEndian16(raw + 28), ReadBigEndian16(raw + 30),
              ReadBigEndian16(raw + 32), ReadBigEndian16(raw + 34));
  std::printf("  signature       %s\n", SigText(be32(36)).c_str());
  std::printf("  platform        %s\n", SigText(be32(40)).c_str());
  std::printf("  flags           0x%08X\n", be32(44));
  std::printf("  manufacturer    %s\n", SigText(be32(48)).c_str());
  std::printf("  model           %s\n", SigText(be32(52)).c_str());
  // The 64-bit attributes field is printed as two 32-bit halves, the high half first.
  std::printf("  attributes      0x%08X%08X\n", be32(56), be32(60));
  // Only the low 16 bits of the 32-bit field are shown and named.
  std::printf("  intent          %u (%s)\n", be32(64) & 0xFFFF, IntentName(int(be32(64) & 0xFFFF)));
  std::printf("  illuminant      %.6f %.6f %.6f\n", ReadS15Fixed16(raw + 68), ReadS15Fixed16(raw + 72),
              ReadS15Fixed16(raw + 76));
  std::printf("  creator         %s\n", SigText(be32(80)).c_str());
}

void PrintTags(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) {
  // The type column comes from the first four bytes of each tag's data. The shares column names
  // the first earlier tag j for which HasOwnData(i, j) is false, and stays empty when there is
  // none.
  std::printf("Tags (%u)\n", directory.GetTagCount());
  std::printf("  %-8s %-8s %10s %10s  %s\n", "tag", "type", "offset", "size", "shares");
  for (uint32_t i = 0; i < directory.GetTagCount(); ++i) {
    const ICC_IdentifyTag::Entry* e = directory.GetEntry(int32_t(i));
    const uint32_t type = PeekBigEndian32(directory.GetTagDataPointer(int32_t(i), source));
    std::string shares;
    for (uint32_t j = 0; j < i; ++j) {
      if (!directory.HasOwnData(int32_t(i), int32_t(j))) {
        shares = SigText(directory.GetEntry(int32_t(j))->signature);
        break;
      }
    }
    std::printf("  %-8s %-8s %10u %10u  %s\n", SigText(e->signature).c_str(), SigText(type).c_str(), e->offset,
                e->size, shares.c_str());
  }
}

// The held description as text: the 'desc' ASCII, or the first 'mluc'
// record with non-ASCII characters as '?'.
std::string DescriptionText(const ICC_supDescription* holder) {
  if (holder == nullptr) return "(none)";
  if (const ICC_ttpTextDesc* desc = holder->GetTextDesc()) {
    // A 'desc' holder always wins, even when its ASCII is null, which yields an empty text.
    return desc->GetAscii() != nullptr ? desc->GetAscii() : "";
  }
  std::string text;
  const ICC_ttpMultiLocalUnicode* mluc = holder->GetMultiLocal();
  if (mluc != nullptr && mluc->GetRecord(0) != nullptr) {
    const uint8_t* s = mluc->GetString(0);
    // The record's length counts bytes and the units are big-endian 16-bit pairs, so a length of 6
    // gives 3 characters; an odd trailing byte is skipped by the i + 1 bound.
    for (uint32_t i = 0; s != nullptr && i + 1 < mluc->GetRecord(0)->length; i += 2) {
      const unsigned unit = unsigned(s[i] << 8 | s[i + 1]);
      text += (unit >= 0x20 && unit < 0x7F) ? char(unit) : '?';
    }
  }
  return text;
}

void PrintPixel(const float* pixel, int n) {
  // Channels are separated by spaces with no newline; the caller ends the line.
  for (int c = 0; c < n; ++c) std::printf("%s%.6f", c == 0 ? "" : " ", pixel[c]);
}

// The space the colours given are in, from the profile's header: its colour
// space, or with --backward its connection space.
uint32_t ValueSpace(const uint8_t header[128], const Options& o) {
  // Reads the raw header because Main needs the channel count before the profile is loaded. The
  // o.pcs override matches the one Convert applies.
  if (!o.backward) return ReadBigEndian32(header + 16);
  return o.pcs != 0 ? o.pcs : ReadBigEndian32(header + 20);
}

int Convert(ICC_Profile& profile, const Options& o) {
  // Results are written over pixel in place. The heading shows the intent in effect, including any
  // --intent that Main set just before.
  const uint32_t space = profile.GetColorSpace();
  const uint32_t pcs = o.pcs != 0 ? o.pcs : profile.GetPCS();
  const int deviceChannels = GetColorSpaceChannels(space);
  const int pcsChannels = GetColorSpaceChannels(pcs);
  const int inChannels = o.backward ? pcsChannels : deviceChannels;
  const int outChannels = o.backward ? deviceChannels : pcsChannels;
  std::printf("Conversions (%s, intent %d: %s)\n", o.backward ? "PCS to device" : "device to PCS",
              profile.GetRenderingIntent(), IntentName(profile.GetRenderingIntent()));
  int failures = 0;
  for (const char* text : o.values) {
    // Zeroed, so channels past the parsed count reach the library as 0.
    float pixel[4] = {};
    ParsePixel(text, pixel);  // each was checked before the profile was shown
    float in[4];
    // The input is copied before conversion because both Convert calls overwrite pixel with the
    // result.
    std::memcpy(in, pixel, sizeof in);
    const int result = o.backward ? profile.ConvertFromPCS(pcs, pixel, 1, space)
                                  : profile.ConvertToPCS(space, pixel, 1, pcs);
    std::printf("  %s ", SigText(o.backward ? pcs : space).c_str());
    PrintPixel(in, inChannels);
    // A nonzero result still prints the input. The loop goes on with the remaining values, and any
    // failure makes the status 1.
    if (result != 0) {
      std::printf(" -> conversion not supported by this profile\n");
      ++failures;
      continue;
    }
    std::printf(" -> %s ", SigText(o.backward ? space : pcs).c_str());
    PrintPixel(pixel, outChannels);
    std::printf("\n");
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
  ktrvcli::Command command(
      "ktrv-icc",
      "The ICC profile inspector: shows a profile's header, tag table and kind as the colour engine's\n"
      "library sees them, and converts the colours given to or from the profile connection space (PCS).\n"
      "A file that is not a profile, or a profile the library refuses, ends with status 1.",
      "PROFILE [VALUES...]");
  Options o;
  command.Value("--intent", "0-3", "the rendering intent (default: the profile's)",
                [&](const std::string& v, std::string& error) {
                  // TakeWhole limits the value to 0..3 and fills `error` for the parser to report.
                  long intent = 0;
                  if (!ktrvcli::TakeWhole(v, 0, 3, intent, error)) return false;
                  o.intent = static_cast<int>(intent);
                  return true;
                });
  command.Alias("-i", "--intent");
  command.Value("--pcs", "Lab|XYZ", "the connection space of results and of --backward values (default: the profile's)",
                [&](const std::string& v, std::string& error) {
                  int i = 0;
                  if (!ktrvcli::TakeChoice(v, {"Lab", "XYZ"}, i, error)) return false;
                  // The choice index follows the list: 0 is Lab, 1 is XYZ.
                  o.pcs = i == 0 ? kIccSigLab : kIccSigXYZ;
                  return true;
                });
  command.Alias("-s", "--pcs");
  command.Flag("--backward", "VALUES are PCS values, converted to device values", [&] { o.backward = true; });
  command.Alias("-b", "--backward");
  command.Note("VALUES are comma-separated numbers, one colour each: device values 0..1 (e.g. 0.2,0.4,0.6),\n"
               "or with --backward PCS values (e.g. 50,0,0 for Lab); nan and inf are no values.");
  command.Example("ktrv-icc /usr/share/color/icc/sRGB.icc 1,1,1 0,0,0");
  command.Operands(1, -1);
  std::vector<std::string> operands;
  int exit = 0;
  // A false return (help, or a bad command line) ends the run with the status Parse left in
  // `exit`.
  if (!command.Parse(argc, argv, operands, exit)) return exit;
  // o.path and o.values point into `operands`, which must stay alive and unchanged until Main
  // returns.
  o.path = operands[0].c_str();
  for (std::size_t i = 1; i < operands.size(); ++i) o.values.push_back(operands[i].c_str());

  // errno is read right after a failed open so that the message gives the open's own error.
  const int handle = SourceOpen(o.path);
  if (handle <= 0) {
    return command.Fail(std::string("cannot open ") + o.path + ": " + ktrvtools::OpenFailure(errno));
  }
  const ICC_ProfileSource source = ICC_ProfileSource::FromFile(handle);
  uint8_t raw[128];
  // A file shorter than the 128-byte header fails here.
  if (!source.Whole().Read(0, raw, sizeof raw)) {
    SourceClose(handle);
    return command.Fail(std::string(o.path) + ": not an ICC profile (shorter than a profile header)");
  }
  if (ReadBigEndian32(raw + 36) != 0x61637370 /* 'acsp' */) {
    SourceClose(handle);
    return command.Fail(std::string(o.path) + ": not an ICC profile (no 'acsp' signature in its header)");
  }
  // A colour of the wrong size is a wrong command line, refused before
  // anything of the profile is shown.
  const int channels = GetColorSpaceChannels(ValueSpace(raw, o));
  for (const char* text : o.values) {
    float pixel[4];
    std::string bad;
    // The count must match exactly. For a three-channel space, "0.2,0.4" parses to 2 and is
    // refused with "expected 3". When channels is 0 or less, ParsePixel is skipped, so `bad` stays
    // empty and the unknown-space message follows.
    if (channels > 0 && ParsePixel(text, pixel, !o.backward, &bad) == channels) continue;
    SourceClose(handle);
    if (!bad.empty())
      return command.Usage(std::string("'") + text + "': " + bad + " is not " +
                           (o.backward ? "a finite number" : "a device value (a number from 0 to 1)"));
    const std::string space = o.backward ? "connection space" : "colour space";
    return command.Usage(std::string("'") + text + "': " +
                         (channels > 0 ? "expected " + std::to_string(channels) +
                                             " comma-separated numbers for this profile's " + space
                                       : "this profile's " + space + " " + SigText(ValueSpace(raw, o)) +
                                             " is one the library does not know"));
  }
  std::printf("File %s (%llu bytes)\n", o.path, static_cast<unsigned long long>(source.GetSize()));
  PrintHeader(raw);
  ICC_IdentifyTag directory;
  ProfileKind kind = kProfileUnsupported;
  // This is the reason kept when the tag table cannot be read; otherwise it is replaced below.
  std::string why = "its tag table is damaged";
  if (directory.Read(source) != 0) {
    std::printf("Tags: the tag table is damaged\n");
  } else {
    PrintTags(directory, source);
    // The arguments are passed as class, PCS, colour space, taken from header offsets 12, 20 and
    // 16.
    kind = directory.IdentifyProfileKind(ReadBigEndian32(raw + 12), ReadBigEndian32(raw + 20),
                                         ReadBigEndian32(raw + 16));
    // A kind that is supported but later fails to load gets only this general reason, since
    // nothing here names the damaged tag.
    why = kind == kProfileUnsupported ? WhyUnsupported(directory, ReadBigEndian32(raw + 12))
                                      : "a required tag is damaged, or of a type the library does not read";
  }
  // The source is closed before LoadFile, which opens the file again by its path.
  SourceClose(handle);
  std::printf("Kind %d (%s)\n", int(kind), KindName(kind));

  ICC_Profile profile;
  if (profile.LoadFile(o.path) != 0) {
    std::printf("Load: failed (%s)\n", why.c_str());
    return command.Fail(std::string(o.path) + ": the profile library refuses this profile: " + why);
  }
  std::printf("Load: ok (identity %u, table grid %d, precision %d)\n", profile.GetId(), profile.GetLutGridPoints(),
              profile.GetLutPrecision());
  // Used only after a load that succeeded.
  const ICC_prfBase* handler = profile.GetActiveHandler();
  std::printf("  description     %s\n", DescriptionText(handler->GetDescription()).c_str());
  const char* copyright = handler->GetCopyright().GetText();
  std::printf("  copyright       %s\n", copyright != nullptr ? copyright : "(none)");
  // Applied after the load report and before Convert, so the conversion heading shows the
  // override.
  if (o.intent >= 0) profile.SetRenderingIntent(o.intent);
  return o.values.empty() ? 0 : Convert(profile, o);
}

}  // namespace

int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-icc", [&] { return Main(argc, argv); });
}
