// PrintCapabilities: the printer's features, options and parameters for the
// bound printer's model, with display texts in the user's language.
//
// No feature ever lists two options of one name: an option whose name its
// feature already lists (two sources outside the source table, which both
// stand for AutoSelect; two media types outside the media table; a paper or
// quality the model lists twice) is left out, the first one staying.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AllPaperRecord.h"
#include "Base64.h"
#include "DefaultDevmode.h"
#include "DriverModule.h"
#include "IndexFile.h"
#include "PrintTicketProvider.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"

namespace {

constexpr int kDisplayChars = 128;
constexpr int kPaperNameChars = 64;
constexpr int kSourceNameChars = 40;
constexpr int kImageableMargin = 4233;  // microns on every side

// What every step builder works with.
struct CapabilitiesContext {
  PrintTicketProvider* provider;
  PrintSchemaDom* dom;
  HMODULE texts;  // the language string module, or null

  // The display text of a string id (empty without the module or text).
  std::u16string Text(UINT id) const {
    WCHAR buffer[kDisplayChars] = {};
    if (texts && id) LoadResourceString(texts, id, buffer, kDisplayChars);
    return buffer;
  }
};

std::u16string Decimal(long long v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The option names a feature lists so far.
class OptionNames {
 public:
  // False when the feature lists (uri, local) already; else notes it.
  bool Add(const WCHAR* uri, const WCHAR* local) {
    std::u16string key = std::u16string(uri) + u'|' + local;
    if (std::find(m_names.begin(), m_names.end(), key) != m_names.end()) return false;
    m_names.push_back(std::move(key));
    return true;
  }

 private:
  std::vector<std::u16string> m_names;
};

const FeatureRow& Row(FeatureIndex f) { return FeatureRows[f]; }

HRESULT AddParameterDef(const CapabilitiesContext& c, const FeatureRow& row, const WCHAR* dataType,
                        const WCHAR* unitType, int multiple, int maxValue, int minValue, int maxLength,
                        const WCHAR* defaultText, const WCHAR* mandatory) {
  const bool integer = std::u16string_view(dataType) == u"integer";
  if (!integer && std::u16string_view(dataType) != u"string") return E_INVALIDARG;
  PrintSchemaDom* dom = c.dom;
  ComPtr<IXMLDOMElement> def;
  HRESULT hr = ReplaceParameterDef(dom, row.name.Uri(), row.name.Text(), def.Put());
  if (FAILED(hr)) return hr;
  auto property = [&](const WCHAR* uri, const WCHAR* local, const WCHAR* type, const WCHAR* valueUri,
                      const std::u16string& text) {
    if (SUCCEEDED(hr)) hr = AddProperty(dom, def.Get(), uri, local, type, valueUri, text.c_str());
  };
  property(kPsfUri, u"DataType", u"QName", kXsdUri, dataType);
  property(kPsfUri, u"UnitType", u"string", nullptr, unitType);
  if (integer) {
    property(kPsfUri, u"Multiple", u"integer", nullptr, Decimal(multiple));
    property(kPsfUri, u"MaxValue", u"integer", nullptr, Decimal(maxValue));
    property(kPsfUri, u"MinValue", u"integer", nullptr, Decimal(minValue));
  } else {
    property(kPsfUri, u"MaxLength", u"integer", nullptr, Decimal(maxLength));
    property(kPsfUri, u"MinLength", u"integer", nullptr, u"0");
  }
  property(kPsfUri, u"DefaultValue", dataType, nullptr, defaultText);
  property(kPsfUri, u"Mandatory", u"QName", kPskUri, mandatory);
  if (row.displayId) property(kPskUri, u"DisplayName", u"string", nullptr, c.Text(row.displayId));
  return hr;
}

// The DEVMODE the capabilities publish as the snapshot's default: the bound
// settings without the secure-print PIN, which never leaves the DEVMODE. A
// job that carried one asks for it again.
HRESULT AddDevmodeSnapshotDef(const CapabilitiesContext& c) {
  DriverDevmode snapshot = c.provider->boundDevmode;
  if (snapshot.Private.JobPin != 0) {
    snapshot.Private.JobPin = 0;
    snapshot.Private.SecureJobFlags |= kSecureJobNewRecord;
  }
  WCHAR text[Base64EncodedLength(sizeof snapshot) + 1];
  Base64Encode(reinterpret_cast<const uint8_t*>(&snapshot), sizeof snapshot, text, std::size(text));
  std::memset(&snapshot, 0, sizeof snapshot);
  return AddParameterDef(c, Row(kFeaturePageDevmodeSnapshot), u"string", u"base64", 0, 0, 0, 174760, text,
                         u"Conditional");
}

// The printer's own default DEVMODE gives the custom size's width, length
// and unit, when it is this driver's record for the bound model; otherwise
// the bound settings do.
struct CustomSize {
  int width, length, unit;
};
CustomSize PrinterCustomSize(const CapabilitiesContext& c, const BYTE* info2) {
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(info2);
  const DriverDevmode* source = &c.provider->boundDevmode;
  const SIZE_T blockBytes = GlobalSize(const_cast<BYTE*>(info2));
  const auto* dm = reinterpret_cast<const BYTE*>(info->pDevMode);
  if (dm && dm >= info2 && dm < info2 + blockBytes && c.provider->model) {
    const std::size_t available = static_cast<std::size_t>(info2 + blockBytes - dm);
    if (IsDriverDevmode(info->pDevMode, available, c.provider->model->ModelName) &&
        DeclaredDevmodeBytes(info->pDevMode) >= kDevmodePublicSize + offsetof(PrivateDevmode, UDDispType) + sizeof(int16_t))
      source = reinterpret_cast<const DriverDevmode*>(dm);
  }
  return {source->Private.CustomPaperWidth, source->Private.CustomPaperLength, source->Private.UDDispType};
}

HRESULT AddPageMediaSizeFeature(const CapabilitiesContext& c) {
  PrintTicketProvider* p = c.provider;
  ComPtr<IXMLDOMElement> feature;
  const FeatureRow& row = Row(kFeaturePageMediaSize);
  HRESULT hr = ReplacePickOneFeature(c.dom, row.name.Uri(), row.name.Text(), c.Text(row.displayId).c_str(),
                                     feature.Put());
  LPBYTE info2 = GetPrinterLevel(p->printer, 2);
  if (!info2) return E_FAIL;
  const CustomSize custom = PrinterCustomSize(c, info2);
  GlobalFree(info2);
  if (!p->model || !feature) return SUCCEEDED(hr) ? S_OK : S_FALSE;

  const PrinterInfo* info = p->model;
  POINT size{};
  GetPaperSize(info, 0, &size);
  int w = size.x, l = size.y;
  bool baseStays = false;
  // The base ticket's size as a portrait pair.
  const BaseTicketMediaSize& base = p->baseMediaSize;
  const int baseU = base.orientation == 2 ? base.length : base.width;
  const int baseT = base.orientation == 2 ? base.width : base.length;
  OptionNames names;
  for (int i = 0; i < info->PaperCount; ++i) {
    if ((info->wFinisherType & kFinisherInstalled) && !(GetPaperSourceTypeWord(info, i) & 0xE0000)) continue;
    WCHAR display[kPaperNameChars] = {};
    const int id = GetPaperDisplayName(info, i, display, sizeof display, custom.width, custom.length, custom.unit);
    const PaperOptionRow* option = FindPaperOptionRow(id);
    if (id == 264 || !option) continue;
    int u = 0, t = 0;
    if (GetPaperKindFlags(info, i) & kPaperKindCustomSize) {
      u = custom.width;
      t = custom.length;
    } else if (GetPaperSize(info, i, &size)) {
      u = size.x;
      t = size.y;
    }
    if (GetPaperIdAt(info, i) == 82 && u < t) std::swap(u, t);
    if (id == p->boundDevmode.Public.dmPaperSize) {
      w = p->boundDevmode.Public.dmOrientation == 1 ? u : t;
      l = p->boundDevmode.Public.dmOrientation == 1 ? t : u;
    }
    if (id == base.paperId && u == baseU && t == baseT) baseStays = true;
    if (!names.Add(option->name.Uri(), option->name.Text())) continue;
    ComPtr<IXMLDOMElement> element;
    hr = AddNamedElement(c.dom, feature.Get(), u"Option", option->name.Uri(), option->name.Text(), element.Put());
    if (SUCCEEDED(hr)) hr = AddScoredProperty(c.dom, element.Get(), kPskUri, u"MediaSizeWidth", Decimal(u * 100LL).c_str());
    if (SUCCEEDED(hr)) hr = AddScoredProperty(c.dom, element.Get(), kPskUri, u"MediaSizeHeight", Decimal(t * 100LL).c_str());
    if (SUCCEEDED(hr)) hr = AddProperty(c.dom, element.Get(), kPskUri, u"DisplayName", u"string", nullptr, display);
  }
  if (!baseStays) {
    p->baseMediaSize.width = static_cast<int16_t>(w);
    p->baseMediaSize.length = static_cast<int16_t>(l);
  }
  // A failure inside one option is not passed on: the rest is still written.
  return SUCCEEDED(hr) ? S_OK : S_FALSE;
}

HRESULT AddMediaSizeDef(const CapabilitiesContext& c, bool width) {
  const CustomSizeLimits limits = OfferedSizeLimits(c.provider->model);
  const int maximum = (width ? limits.maxWidth : limits.maxLength) * 100;
  const int minimum = (width ? limits.minWidth : limits.minLength) * 100;
  return AddParameterDef(c, Row(width ? kFeaturePageMediaSizeMediaSizeWidth : kFeaturePageMediaSizeMediaSizeHeight),
                         u"integer", u"microns", 1, maximum, minimum, 0, width ? u"210000" : u"297000", u"Optional");
}

HRESULT AddPageResolutionFeature(const CapabilitiesContext& c) {
  const FeatureRow& row = Row(kFeaturePageResolution);
  ComPtr<IXMLDOMElement> feature;
  HRESULT hr = ReplaceDisplayFeature(c.dom, row.name.Uri(), row.name.Text(), c.Text(row.displayId).c_str(),
                                     feature.Put());
  const PrinterInfo* info = c.provider->model;
  if (FAILED(hr) || !info) return hr;
  OptionNames names;
  for (int k = 0; k < kQualityCount; ++k) {
    int q = info->QualityType[k];
    if (q < 0) break;
    if (k == 0 && q == 1 && info->QualityType[2] == 1) q = 3;
    if (q >= kResolutionOptionCount || ResolutionOptionRows[q].displayId == 0) continue;
    const ResolutionOptionRow& r = ResolutionOptionRows[q];
    if (!names.Add(PrivateNamespaceUri, KeywordText(r.keyword))) continue;
    ComPtr<IXMLDOMElement> option;
    hr = AddOption(c.dom, feature.Get(), PrivateNamespaceUri, KeywordText(r.keyword), c.Text(r.displayId).c_str(),
                   option.Put());
    if (SUCCEEDED(hr)) hr = AddScoredProperty(c.dom, option.Get(), PrivateNamespaceUri, u"ResolutionX", Decimal(r.x).c_str());
    if (SUCCEEDED(hr)) hr = AddScoredProperty(c.dom, option.Get(), PrivateNamespaceUri, u"ResolutionY", Decimal(r.y).c_str());
    if (SUCCEEDED(hr)) hr = AddScoredProperty(c.dom, option.Get(), PrivateNamespaceUri, u"Level", Decimal(r.level).c_str());
    if (FAILED(hr)) return hr;
  }
  return hr;
}

// The imageable size of the media size chosen last, with a 4,233-micron
// margin on every side (an extent never below 0: without a model no size
// is chosen).
HRESULT AddImageableSizeProperty(const CapabilitiesContext& c) {
  PrintSchemaDom* dom = c.dom;
  const long long w = c.provider->baseMediaSize.width * 100LL, l = c.provider->baseMediaSize.length * 100LL;
  ComPtr<IXMLDOMElement> imageable, area;
  HRESULT hr = AddNamedElement(dom, dom->root, u"Property", kPskUri, u"PageImageableSize", imageable.Put());
  if (FAILED(hr)) return hr;
  hr = AddProperty(dom, imageable.Get(), kPskUri, u"ImageableSizeWidth", u"integer", nullptr, Decimal(w).c_str());
  if (SUCCEEDED(hr))
    hr = AddProperty(dom, imageable.Get(), kPskUri, u"ImageableSizeHeight", u"integer", nullptr, Decimal(l).c_str());
  if (SUCCEEDED(hr)) hr = AddNamedElement(dom, imageable.Get(), u"Property", kPskUri, u"ImageableArea", area.Put());
  const std::u16string margin = Decimal(kImageableMargin);
  auto property = [&](const WCHAR* local, long long v) {
    if (SUCCEEDED(hr)) hr = AddProperty(dom, area.Get(), kPskUri, local, u"integer", nullptr, Decimal(v).c_str());
  };
  property(u"OriginWidth", kImageableMargin);
  property(u"OriginHeight", kImageableMargin);
  property(u"ExtentWidth", std::max(0LL, w - 2 * kImageableMargin));
  property(u"ExtentHeight", std::max(0LL, l - 2 * kImageableMargin));
  return hr;
}

HRESULT AddJobInputBinFeature(const CapabilitiesContext& c) {
  const FeatureRow& row = Row(kFeatureJobInputBin);
  ComPtr<IXMLDOMElement> feature;
  HRESULT hr = ReplacePickOneFeature(c.dom, row.name.Uri(), row.name.Text(), c.Text(row.displayId).c_str(),
                                     feature.Put());
  const PrinterInfo* info = c.provider->model;
  if (FAILED(hr) || !info) return hr;
  const int trays = c.provider->sourceOption & kSourceOptionTrays;
  const bool slot = c.provider->sourceOption & kSourceOptionTray4Slot;
  OptionNames names;
  auto add = [&](int index, const SourceOptionRow& option) {
    if (FAILED(hr) || !names.Add(option.name.Uri(), option.name.Text())) return;
    WCHAR display[kSourceNameChars] = {};
    GetSourceName(info, index, display, sizeof display);
    hr = AddOption(c.dom, feature.Get(), option.name.Uri(), option.name.Text(), display, nullptr);
  };
  for (int i = 0; i < info->SourceCount; ++i)
    if (GetSourceIdAt(info, i) == 7) add(i, SourceOptionRows[0]);
  for (int i = 0; i < info->SourceCount; ++i) {
    const int id = GetSourceIdAt(info, i);
    const bool absent = id == 7 || (id == 258 && !slot) || (id == 259 && trays == 0) || (id == 260 && trays < 2) ||
                        (id == 261 && trays < 3) || (id == 262 && trays < 4);
    if (!absent) add(i, SourceOptionName(id));
  }
  if (SUCCEEDED(hr) && (info->Capabilities & kCapA3Printer))
    hr = AddParameterDef(c, Row(kFeaturePageLongEdgeFeed), u"integer", u"microns", 1, 1, 0, 0, u"1", u"Conditional");
  return hr;
}

HRESULT AddPageMediaTypeFeature(const CapabilitiesContext& c) {
  const FeatureRow& row = Row(kFeaturePageMediaType);
  ComPtr<IXMLDOMElement> feature;
  HRESULT hr = ReplacePickOneFeature(c.dom, row.name.Uri(), row.name.Text(), c.Text(row.displayId).c_str(),
                                     feature.Put());
  const PrinterInfo* info = c.provider->model;
  if (FAILED(hr) || !info) return hr;
  OptionNames names;
  for (int i = 0; i < info->MediaTypeCount && SUCCEEDED(hr); ++i) {
    const MediaTypeOptionRow& option = MediaTypeOptionFor(GetMediaTypeIdAt(info, i));
    if (!names.Add(option.name.Uri(), option.name.Text())) continue;
    const std::u16string display = c.Text(static_cast<UINT>(GetMediaTypeValue(info, i)));
    hr = AddOption(c.dom, feature.Get(), option.name.Uri(), option.name.Text(), display.c_str(), nullptr);
  }
  return hr;
}

HRESULT AddDuplexFeature(const CapabilitiesContext& c) {
  const FeatureRow& row = Row(kFeatureJobDuplexAllDocumentsContiguously);
  ComPtr<IXMLDOMElement> feature;
  HRESULT hr = ReplacePickOneFeature(c.dom, row.name.Uri(), row.name.Text(), c.Text(row.displayId).c_str(),
                                     feature.Put());
  const int rows = (c.provider->deviceOption & kDeviceOptionDuplexUnit) ? kDuplexOptionCount : 1;
  for (int r = 0; r < rows && SUCCEEDED(hr); ++r) {
    const DuplexOptionRow& option = DuplexOptionRows[r];
    hr = AddOption(c.dom, feature.Get(), option.name.Uri(), option.name.Text(), c.Text(option.displayId).c_str(),
                   nullptr);
  }
  return hr;
}

// Adds the options of a two-option feature; `after` runs on each option made.
template <class After>
HRESULT AddTwoOptionFeature(const CapabilitiesContext& c, const TwoOptionFeature& two, int count, After after) {
  const FeatureRow& row = Row(two.feature);
  ComPtr<IXMLDOMElement> feature;
  HRESULT hr = ReplacePickOneFeature(c.dom, row.name.Uri(), row.name.Text(), c.Text(row.displayId).c_str(),
                                     feature.Put());
  for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
    ComPtr<IXMLDOMElement> option;
    hr = AddOption(c.dom, feature.Get(), kPskUri, KeywordText(two.options[i].keyword),
                   c.Text(two.options[i].displayId).c_str(), option.Put());
    if (SUCCEEDED(hr)) hr = after(option.Get(), two.options[i]);
  }
  return hr;
}

HRESULT AddTwoOptionFeature(const CapabilitiesContext& c, const TwoOptionFeature& two) {
  return AddTwoOptionFeature(c, two, 2, [](IXMLDOMElement*, const TwoOptionRow&) { return S_OK; });
}

HRESULT AddPageScalingFeature(const CapabilitiesContext& c) {
  return AddTwoOptionFeature(c, kScalingOptions, 2, [&](IXMLDOMElement* option, const TwoOptionRow& o) -> HRESULT {
    if (o.keyword != kScalingOptions.options[0].keyword) return S_OK;
    const FeatureRow& scale = Row(kFeaturePageScalingScale);
    return AddScoredParameterRef(c.dom, option, kPskUri, u"Scale", scale.name.Uri(), scale.name.Text());
  });
}

HRESULT AddPageOutputColorFeature(const CapabilitiesContext& c) {
  const bool mono = c.provider->model && (c.provider->model->Capabilities & kCapMonochrome);
  return AddTwoOptionFeature(c, kOutputColorOptions, mono ? 1 : 2,
                             [&](IXMLDOMElement* option, const TwoOptionRow& o) -> HRESULT {
                               HRESULT hr = AddScoredProperty(c.dom, option, kPskUri, u"DeviceBitsPerPixel",
                                                              o.bitsPerPixel);
                               if (SUCCEEDED(hr))
                                 hr = AddScoredProperty(c.dom, option, kPskUri, u"DriverBitsPerPixel", o.bitsPerPixel);
                               return hr;
                             });
}

// The model's language string module (the index file's StringResDLL in the
// interface DLL's folder), with the paper, source and paper-type names
// loaded from it; null when there is none.
HMODULE OpenTextModule(const PrinterInfo* info) {
  WCHAR directory[MAX_PATH], file[128];
  if (!GetDriverModuleDirectory(directory, MAX_PATH)) return nullptr;
  if (GetComponentFileName(kCompStringResDll, info->ModelName, file, 128) == 0)
    lstrcpynW(file, kDefaultStringResDll, 128);
  const std::u16string path = std::u16string(directory) + file;
  if (path.size() >= MAX_PATH) return nullptr;
  HMODULE texts = LoadResourceModule(path.c_str());
  if (texts) {
    LoadPaperNames(texts);
    LoadSourceNames(texts);
    LoadPaperTypeNames(texts);
  }
  return texts;
}

}  // namespace

CustomSizeLimits OfferedSizeLimits(const PrinterInfo* model) {
  if (model) return GetCustomSizeLimits(model);
  // Without model information: 64 to 297 mm wide, 90 to 1,320.8 mm long.
  CustomSizeLimits limits{};
  limits.maxWidth = 2970;
  limits.maxLength = 13208;
  limits.minWidth = 640;
  limits.minLength = 900;
  return limits;
}

HRESULT BuildPrintCapabilities(PrintTicketProvider* provider, IXMLDOMDocument2* document) {
  provider->EnsureProviderModel();
  HMODULE texts = provider->model ? OpenTextModule(provider->model) : nullptr;
  HRESULT hr = E_INVALIDARG;
  PrintSchemaDom dom{};
  if (document && SUCCEEDED(hr = InitSchemaDom(&dom, document))) {
    const CapabilitiesContext c{provider, &dom, texts};
    HRESULT (*const steps[])(const CapabilitiesContext&) = {
        AddDevmodeSnapshotDef,
        AddPageMediaSizeFeature,
        [](const CapabilitiesContext& c) { return AddMediaSizeDef(c, true); },
        [](const CapabilitiesContext& c) { return AddMediaSizeDef(c, false); },
        AddPageResolutionFeature,
        AddImageableSizeProperty,
        AddJobInputBinFeature,
        AddPageMediaTypeFeature,
        AddDuplexFeature,
        [](const CapabilitiesContext& c) { return AddTwoOptionFeature(c, kCollateOptions); },
        [](const CapabilitiesContext& c) {
          return AddParameterDef(c, Row(kFeatureJobCopiesAllDocuments), u"integer", u"copies", 1, kMostCopies,
                                 kLeastCopies, 0, u"1",
                                 u"Unconditional");
        },
        [](const CapabilitiesContext& c) { return AddTwoOptionFeature(c, kOrientationOptions); },
        AddPageScalingFeature,
        [](const CapabilitiesContext& c) {
          return AddParameterDef(c, Row(kFeaturePageScalingScale), u"integer", u"percent", 1, kMostScale, kLeastScale,
                                 0, u"100",
                                 u"Optional");
        },
        AddPageOutputColorFeature,
    };
    for (auto step : steps) {
      hr = step(c);
      if (FAILED(hr)) break;
    }
    ReleaseSchemaDom(&dom);
  }
  if (texts) FreeResourceModule(texts);
  return hr;
}

HRESULT ReadBaseTicketMediaSize(PrintTicketProvider* provider, IXMLDOMDocument2* baseTicket,
                                IXMLDOMDocument2* document) {
  PrintSchemaDom dom{};
  if (SUCCEEDED(InitSchemaDom(&dom, baseTicket))) {
    BstrPtr option;
    const FeatureRow& row = FeatureRows[kFeaturePageMediaSize];
    if (FindFeatureOption(&dom, row.name.Uri(), row.name.Text(), option.Put(), nullptr, nullptr) == S_OK && option) {
      // A ticket that names no orientation has the printer's.
      DEVMODEW scratch{};
      const int bound = provider->boundDevmode.Public.dmOrientation;
      scratch.dmOrientation = static_cast<short>(bound == 2 ? 2 : 1);
      ReadPageMediaSize(&dom, &scratch);
      ReadPageOrientation(&dom, &scratch);
      BaseTicketMediaSize& base = provider->baseMediaSize;
      base.paperId = scratch.dmPaperSize;
      const bool portrait = scratch.dmOrientation == 1;
      base.width = portrait ? scratch.dmPaperWidth : scratch.dmPaperLength;
      base.length = portrait ? scratch.dmPaperLength : scratch.dmPaperWidth;
      base.orientation = portrait ? 1 : 2;
    }
    ReleaseSchemaDom(&dom);
  }
  return BuildPrintCapabilities(provider, document);
}
