// DEVMODE to PrintTicket: the DEVMODE's settings written into the ticket as
// ten features and parameter initialisers, each replacing any element of
// the same name and leaving the rest of the ticket alone. No display names
// and no DEVMODE snapshot go into tickets.
//
// The caller's DEVMODE is read through a zero-filled whole-record copy of
// the bytes it says it holds. Its private fields (layout, media type,
// collation) are read only from this driver's own DEVMODE of the bound
// model; for any other DEVMODE the layout is normal, the media type the
// printer's setting (None) and the collation that of dmCollate.
#include <algorithm>
#include <cstring>
#include <string>

#include "PrintTicketProvider.h"
#include "PrinterQueries.h"

namespace {

std::u16string Decimal(long v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The settings of the caller's DEVMODE that the ticket carries.
struct TicketSettings {
  const DEVMODEW* dm;  // a whole-record copy
  int32_t layout;      // 0 normal, 1 booklet, 2 poster
  int mediaTypeId;
  int collate;  // 1 collate
};

HRESULT WriteFeatureOption(PrintSchemaDom* dom, const FeatureRow& feature, const WCHAR* optionUri,
                           const WCHAR* optionLocal) {
  ComPtr<IXMLDOMElement> element;
  const HRESULT hr = ReplaceFeature(dom, feature.name.Uri(), feature.name.Text(), element.Put());
  if (FAILED(hr)) return hr;
  return AddNamedElement(dom, element.Get(), u"Option", optionUri, optionLocal, nullptr);
}

HRESULT WriteFeatureOption(PrintSchemaDom* dom, FeatureIndex feature, const SchemaName& option) {
  return WriteFeatureOption(dom, FeatureRows[feature], option.Uri(), option.Text());
}

HRESULT WritePageMediaSize(PrintTicketProvider*, PrintSchemaDom* dom, const TicketSettings& s) {
  const FeatureRow& row = FeatureRows[kFeaturePageMediaSize];
  ComPtr<IXMLDOMElement> feature, option;
  HRESULT hr = ReplaceFeature(dom, row.name.Uri(), row.name.Text(), feature.Put());
  if (FAILED(hr)) return hr;
  WCHAR ownName[16];
  const WCHAR* uri = PrivateNamespaceUri;
  const WCHAR* local = ownName;
  if (const PaperOptionRow* paper = FindPaperOptionRow(s.dm->dmPaperSize)) {
    uri = paper->name.Uri();
    local = paper->name.Text();
  } else {
    wsprintfW(ownName, u"User%010d", s.dm->dmPaperSize);
  }
  hr = AddNamedElement(dom, feature.Get(), u"Option", uri, local, option.Put());
  if (SUCCEEDED(hr))
    hr = AddScoredProperty(dom, option.Get(), kPskUri, u"MediaSizeWidth", Decimal(s.dm->dmPaperWidth * 100L).c_str());
  if (SUCCEEDED(hr))
    hr = AddScoredProperty(dom, option.Get(), kPskUri, u"MediaSizeHeight", Decimal(s.dm->dmPaperLength * 100L).c_str());
  return hr;
}

HRESULT WriteJobInputBin(PrintTicketProvider*, PrintSchemaDom* dom, const TicketSettings& s) {
  return WriteFeatureOption(dom, kFeatureJobInputBin, SourceOptionName(static_cast<WORD>(s.dm->dmDefaultSource)).name);
}

HRESULT WritePageMediaType(PrintTicketProvider*, PrintSchemaDom* dom, const TicketSettings& s) {
  return WriteFeatureOption(dom, kFeaturePageMediaType, MediaTypeOptionFor(s.mediaTypeId).name);
}

// One-sided without the duplex unit; booklets are two-sided on the short
// edge; otherwise the row of dmDuplex, one-sided for a value without a row.
HRESULT WriteDuplex(PrintTicketProvider* p, PrintSchemaDom* dom, const TicketSettings& s) {
  int row = 0;
  if (p->deviceOption & kDeviceOptionDuplexUnit) {
    if (s.layout == 1)
      row = 2;
    else if (s.dm->dmDuplex >= 1 && s.dm->dmDuplex <= kDuplexOptionCount)
      row = s.dm->dmDuplex - 1;
  }
  return WriteFeatureOption(dom, kFeatureJobDuplexAllDocumentsContiguously, DuplexOptionRows[row].name);
}

// The quality index (0..3 for -4..-1) of a dmPrintQuality: an index as
// given, a resolution through the model's qualities; -1 for none.
int QualityIndex(const PrinterInfo* info, int quality) {
  if (quality < 0) return quality + 4;
  if (quality > 0)
    for (int i = -4; i <= -1; ++i)
      if (GetResolutionDpi(info, i) == quality) return i + 4;
  return -1;
}

int RowOfQuality(const PrinterInfo* info, int k) {
  int r = info->QualityType[k];
  if (k == 0 && r == 1 && info->QualityType[2] == 1) r = 3;
  return r;
}

bool UsableRow(int r) { return r >= 0 && r < kResolutionOptionCount && !ResolutionOptionRows[r].Empty(); }

HRESULT WritePageResolution(PrintTicketProvider* p, PrintSchemaDom* dom, const TicketSettings& s) {
  int r = 0;
  if (const PrinterInfo* info = p->model) {
    const int k = QualityIndex(info, s.dm->dmPrintQuality);
    r = k >= 0 && k <= 3 ? RowOfQuality(info, k) : -1;
    if (!UsableRow(r)) {
      // The model's default quality.
      const int d = GetDefaultPrintQuality(info);
      int dk = QualityIndex(info, d);
      if (dk < 0 || dk > 3) dk = 1;
      r = RowOfQuality(info, dk);
      if (!UsableRow(r)) r = 0;
    }
  }
  const ResolutionOptionRow& row = ResolutionOptionRows[r];
  const FeatureRow& feature = FeatureRows[kFeaturePageResolution];
  ComPtr<IXMLDOMElement> element, option;
  HRESULT hr = ReplaceFeature(dom, feature.name.Uri(), feature.name.Text(), element.Put());
  if (SUCCEEDED(hr)) hr = AddNamedElement(dom, element.Get(), u"Option", PrivateNamespaceUri, KeywordText(row.keyword), option.Put());
  if (SUCCEEDED(hr)) hr = AddScoredProperty(dom, option.Get(), PrivateNamespaceUri, u"ResolutionX", Decimal(row.x).c_str());
  if (SUCCEEDED(hr)) hr = AddScoredProperty(dom, option.Get(), PrivateNamespaceUri, u"ResolutionY", Decimal(row.y).c_str());
  if (SUCCEEDED(hr)) hr = AddScoredProperty(dom, option.Get(), PrivateNamespaceUri, u"Level", Decimal(row.level).c_str());
  return hr;
}

HRESULT WriteCollate(PrintTicketProvider*, PrintSchemaDom* dom, const TicketSettings& s) {
  const TwoOptionRow& option = kCollateOptions.options[s.collate == 1 ? 1 : 0];
  return WriteFeatureOption(dom, FeatureRows[kFeatureJobCollateAllDocuments], kPskUri, KeywordText(option.keyword));
}

HRESULT WriteCopies(PrintTicketProvider*, PrintSchemaDom* dom, const TicketSettings& s) {
  const int copies = s.dm->dmCopies >= kLeastCopies && s.dm->dmCopies <= kMostCopies ? s.dm->dmCopies : 1;
  const FeatureRow& row = FeatureRows[kFeatureJobCopiesAllDocuments];
  return ReplaceParameterInit(dom, row.name.Uri(), row.name.Text(), Decimal(copies).c_str());
}

HRESULT WriteOrientation(PrintTicketProvider*, PrintSchemaDom* dom, const TicketSettings& s) {
  const TwoOptionRow& option = kOrientationOptions.options[s.dm->dmOrientation == 2 ? 1 : 0];
  return WriteFeatureOption(dom, FeatureRows[kFeaturePageOrientation], kPskUri, KeywordText(option.keyword));
}

HRESULT WriteScale(PrintTicketProvider*, PrintSchemaDom* dom, const TicketSettings& s) {
  const int scale = s.dm->dmScale >= kLeastScale && s.dm->dmScale <= kMostScale ? s.dm->dmScale : 100;
  const FeatureRow& row = FeatureRows[kFeaturePageScalingScale];
  return ReplaceParameterInit(dom, row.name.Uri(), row.name.Text(), Decimal(scale).c_str());
}

HRESULT WritePageOutputColor(PrintTicketProvider*, PrintSchemaDom* dom, const TicketSettings& s) {
  const TwoOptionRow& option = kOutputColorOptions.options[s.dm->dmColor == 1 ? 0 : 1];
  const FeatureRow& row = FeatureRows[kFeaturePageOutputColor];
  ComPtr<IXMLDOMElement> feature, element;
  HRESULT hr = ReplaceFeature(dom, row.name.Uri(), row.name.Text(), feature.Put());
  if (SUCCEEDED(hr)) hr = AddNamedElement(dom, feature.Get(), u"Option", kPskUri, KeywordText(option.keyword), element.Put());
  if (SUCCEEDED(hr)) hr = AddScoredProperty(dom, element.Get(), kPskUri, u"DeviceBitsPerPixel", option.bitsPerPixel);
  if (SUCCEEDED(hr)) hr = AddScoredProperty(dom, element.Get(), kPskUri, u"DriverBitsPerPixel", option.bitsPerPixel);
  return hr;
}

}  // namespace

HRESULT ConvertDevmodeToTicket(PrintTicketProvider* provider, ULONG size, const DEVMODEW* devmode,
                               IXMLDOMDocument2* ticket) {
  if (size == 0 || !devmode) return E_INVALIDARG;
  provider->EnsureProviderModel();
  if (!ticket) return E_INVALIDARG;

  DriverDevmode copy{};
  const std::size_t bytes = std::min<std::size_t>(size, sizeof copy);
  std::memcpy(&copy, devmode, bytes);
  TicketSettings s{&copy.Public, 0, 0, copy.Public.dmCollate == DMCOLLATE_TRUE ? 1 : 0};
  const bool own = provider->model && bytes >= kDevmodePublicSize + offsetof(PrivateDevmode, CollateFlag) + 2 &&
                   IsDriverDevmode(&copy.Public, bytes, provider->model->ModelName);
  if (own) {
    s.layout = copy.Private.UDdwFinishingMode;
    s.mediaTypeId = copy.Private.MediaTypeId;
    s.collate = copy.Private.CollateFlag;
  }

  PrintSchemaDom dom{};
  HRESULT hr = InitSchemaDom(&dom, ticket);
  if (FAILED(hr)) return hr;
  HRESULT (*const steps[])(PrintTicketProvider*, PrintSchemaDom*, const TicketSettings&) = {
      WritePageMediaSize, WriteJobInputBin, WritePageMediaType, WriteDuplex,          WritePageResolution,
      WriteCollate,       WriteCopies,      WriteOrientation,   WriteScale,           WritePageOutputColor,
  };
  for (auto step : steps) {
    hr = step(provider, &dom, s);
    if (FAILED(hr)) break;
  }
  ReleaseSchemaDom(&dom);
  return hr;
}
