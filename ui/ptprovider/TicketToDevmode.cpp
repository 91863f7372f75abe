// PrintTicket to DEVMODE: a copy of the caller's DEVMODE, merged with the
// DEVMODE snapshot a ticket may carry, then overwritten field by field from
// the ticket's features and parameter initialisers. A feature the ticket
// lacks leaves its fields as the copy and the snapshot made them.
//
// Numbers are read as decimal and taken without a range test: the
// DEVMODE's users repair values out of range when they merge it (a custom
// size beyond the model's limits becomes the default paper's, a scale of 0
// is passed over). A number beyond 16 bits is held to the nearest 16-bit
// value: cut, it would wrap into another value (40,000 copies into
// -25,536), which the merge would take.
//
// The caller's DEVMODE is copied as it comes, whatever its version: the
// merges that take the result in convert it.
//
// The steps run in order and stop at the first look-up that fails; its
// result is the call's. The feature readers report no failure of their own.
#include <algorithm>
#include <cstring>
#include <functional>

#include "Base64.h"
#include "DefaultDevmode.h"
#include "PrinterQueries.h"
#include "PrintTicketProvider.h"

namespace {

int16_t Short(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// The nearest 16-bit value.
int16_t Held(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// The local name of the feature's first option into `name` (null when
// there is none): FindFeatureOption's result.
HRESULT FeatureOption(PrintSchemaDom* dom, FeatureIndex feature, BstrPtr* name,
                      ComPtr<IXMLDOMElement>* option = nullptr) {
  const FeatureRow& row = FeatureRows[feature];
  return FindFeatureOption(dom, row.name.Uri(), row.name.Text(), name->Put(), nullptr, option ? option->Put() : nullptr);
}

// The same for the readers, which go on without the option when the look-up fails.
BstrPtr OptionOf(PrintSchemaDom* dom, FeatureIndex feature, ComPtr<IXMLDOMElement>* option = nullptr) {
  BstrPtr name;
  if (FeatureOption(dom, feature, &name, option) != S_OK) return BstrPtr();
  return name;
}

// The parameter's number into `out` when the ticket holds the parameter:
// ReadParameterInitValue's result.
HRESULT ParameterValue(PrintSchemaDom* dom, FeatureIndex parameter, int16_t* out) {
  const FeatureRow& row = FeatureRows[parameter];
  BstrPtr text;
  const HRESULT hr = ReadParameterInitValue(dom, row.name.Uri(), row.name.Text(), text.Put());
  if (hr == S_OK && text) *out = Held(ParseTicketNumber(text.Text()));
  return hr;
}

std::u16string_view View(const BstrPtr& b) { return std::u16string_view(b.Text()); }

// The snapshot is decoded into a zero-filled whole record. It is taken only
// when it holds at least the size its own header claims (dmSize +
// dmDriverExtra); the installed options in it always come from the printer.
void MergeDevmodeSnapshot(PrintTicketProvider* p, PrintSchemaDom* dom, DriverDevmode* out) {
  const FeatureRow& row = FeatureRows[kFeaturePageDevmodeSnapshot];
  ComPtr<IXMLDOMElement> init, value;
  if (FindNamedChild(dom, dom->root, u"ParameterInit", row.name.Uri(), row.name.Text(), init.Put()) != S_OK) return;
  if (FindFirstChild(dom, init.Get(), u"Value", value.Put()) != S_OK) return;
  BstrPtr text;
  if (FAILED(value->get_text(text.Put())) || text.Length() == 0) return;
  DriverDevmode snapshot{};
  const std::size_t decoded =
      Base64Decode(text.Get(), text.Length(), reinterpret_cast<uint8_t*>(&snapshot), sizeof snapshot);
  if (decoded < offsetof(DEVMODEW, dmFields)) return;
  const std::size_t claimed = DeclaredDevmodeBytes(&snapshot.Public);
  if (decoded < claimed) return;
  snapshot.Private.DeviceOption = p->deviceOption;
  snapshot.Private.SourceOption = p->sourceOption;
  MergeDevmode(out, &snapshot.Public, std::min(decoded, sizeof snapshot));
}

void ReadPageMediaType(PrintSchemaDom* dom, DriverDevmode* dm) {
  if (BstrPtr name = OptionOf(dom, kFeaturePageMediaType))
    dm->Private.MediaTypeId = static_cast<uint8_t>(MediaTypeIdFromOptionName(View(name)));
}

void ReadDuplex(PrintSchemaDom* dom, DEVMODEW* dm) {
  if (BstrPtr name = OptionOf(dom, kFeatureJobDuplexAllDocumentsContiguously))
    if (const int duplex = DuplexFromOptionName(View(name))) dm->dmDuplex = static_cast<short>(duplex);
}

// The quality index of the ticket's resolution among the model's qualities;
// -3 for a resolution the model does not have.
void ReadPageResolution(PrintTicketProvider* p, PrintSchemaDom* dom, DEVMODEW* dm) {
  BstrPtr name = OptionOf(dom, kFeaturePageResolution);
  const PrinterInfo* info = p->model;
  if (!name || !info) return;
  dm->dmPrintQuality = -3;
  const int r = ResolutionRowFromOptionName(View(name));
  if (r < 0) return;
  if (r == 3) {
    dm->dmPrintQuality = -4;
    return;
  }
  const bool firstIsFour = info->QualityType[0] == 1 && info->QualityType[2] == 1;
  for (int k = 0; k < kQualityCount; ++k) {
    if (k == 0 && r == 1 && firstIsFour) continue;
    if (info->QualityType[k] == r) {
      dm->dmPrintQuality = static_cast<short>(k - 4);
      return;
    }
  }
}

void ReadPageOutputColor(PrintSchemaDom* dom, DEVMODEW* dm) {
  if (BstrPtr name = OptionOf(dom, kFeaturePageOutputColor))
    dm->dmColor = static_cast<short>(View(name) == u"Grayscale" ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR);
}

}  // namespace

void ReadPageMediaSize(PrintSchemaDom* dom, DEVMODEW* dm) {
  ComPtr<IXMLDOMElement> option;
  BstrPtr name = OptionOf(dom, kFeaturePageMediaSize, &option);
  if (name) dm->dmPaperSize = Short(PaperIdFromOptionName(View(name)));
  if (!option) return;
  // Microns to 0.1 mm.
  auto size = [&](const char16_t* property, short* field) {
    BstrPtr text;
    if (ReadScoredPropertyValue(dom, option.Get(), property, text.Put()) != S_OK || !text) return;
    *field = Held(ParseTicketNumber(text.Text()) / 100);
  };
  size(u"MediaSizeWidth", &dm->dmPaperWidth);
  size(u"MediaSizeHeight", &dm->dmPaperLength);
}

void ReadPageOrientation(PrintSchemaDom* dom, DEVMODEW* dm) {
  if (BstrPtr name = OptionOf(dom, kFeaturePageOrientation))
    dm->dmOrientation = static_cast<short>(View(name) == u"Landscape" ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
}

HRESULT ConvertTicketToDevmode(PrintTicketProvider* provider, IXMLDOMDocument2* ticket, ULONG inBytes,
                               const DEVMODEW* in, ULONG* outBytes, DEVMODEW** out) {
  if (!ticket || !in || !outBytes || !out) return E_INVALIDARG;
  *out = nullptr;
  provider->EnsureProviderModel();
  auto* result = static_cast<DriverDevmode*>(GlobalAlloc(GPTR, sizeof(DriverDevmode)));
  if (!result) return E_OUTOFMEMORY;
  *outBytes = sizeof(DriverDevmode);
  *out = &result->Public;
  std::memcpy(result, in, std::min<std::size_t>(inBytes, sizeof(DriverDevmode)));
  // Size words that claim more than the block holds (a longer record, of
  // this driver or another) are cut to it: a reader trusting them would read
  // past the block's end.
  DEVMODEW& header = result->Public;
  header.dmSize = std::min<WORD>(header.dmSize, sizeof(DriverDevmode));
  header.dmDriverExtra = std::min<WORD>(header.dmDriverExtra, static_cast<WORD>(sizeof(DriverDevmode) - header.dmSize));

  PrintSchemaDom dom{};
  HRESULT hr = InitSchemaDom(&dom, ticket);
  if (FAILED(hr)) return hr;
  // One pass over the root: the readers below then look their features up
  // instead of walking a large ticket once each (without an index they walk).
  IndexRootChildren(&dom);
  DEVMODEW* dm = &result->Public;
  const std::function<HRESULT()> steps[] = {
      [&] {
        MergeDevmodeSnapshot(provider, &dom, result);
        return S_OK;
      },
      [&] {
        ReadPageMediaSize(&dom, dm);
        return S_OK;
      },
      [&] {
        BstrPtr name;
        const HRESULT found = FeatureOption(&dom, kFeatureJobInputBin, &name);
        if (found == S_OK && name) dm->dmDefaultSource = static_cast<short>(SourceIdFromOptionName(View(name)));
        return found;
      },
      [&] {
        ReadPageMediaType(&dom, result);
        return S_OK;
      },
      [&] {
        ReadDuplex(&dom, dm);
        return S_OK;
      },
      [&] {
        ReadPageResolution(provider, &dom, dm);
        return S_OK;
      },
      [&] {
        BstrPtr name;
        const HRESULT found = FeatureOption(&dom, kFeatureJobCollateAllDocuments, &name);
        if (found == S_OK && name) result->Private.CollateFlag = View(name) == u"Collated" ? 1 : 0;
        return found;
      },
      [&] { return ParameterValue(&dom, kFeatureJobCopiesAllDocuments, &dm->dmCopies); },
      [&] {
        ReadPageOrientation(&dom, dm);
        return S_OK;
      },
      [&] { return ParameterValue(&dom, kFeaturePageScalingScale, &dm->dmScale); },
      [&] {
        ReadPageOutputColor(&dom, dm);
        return S_OK;
      },
  };
  for (const auto& step : steps)
    if (FAILED(hr = step())) break;
  ReleaseSchemaDom(&dom);
  return FAILED(hr) ? hr : S_OK;
}
