// The interface DLL's PrintTicket provider, loaded and bound as the print
// system does it, with warm model data and language module:
//   Bind/<printer>                 BindPrinter (printer defaults merged with the user's DEVMODE)
//   PrintCapabilities/<printer>    a whole PrintCapabilities document, created and released
//   PrintCapabilitiesBase/<printer> the same for an A4 landscape base ticket
//   LoadTicket                     loading a 20-line ticket into a DOM document (the caller's share)
//   DevmodeToTicket/<printer>      the default DEVMODE into an empty ticket (ticket load included)
//   TicketToDevmode/<printer>      a ticket with every feature, loaded once, to a DEVMODE
//   SnapshotToDevmode/<printer>    a ticket holding only a whole DEVMODE snapshot
//   LargeTicketToDevmode/<features> a ticket of that many private features (about 80 bytes each)
//                                  before the features the provider reads, loaded and converted as
//                                  `ktrv-pt devmode` does (16,000: the size the slow walk took 7 s
//                                  on; 50,000: the goal's). Counters: the load (the yardstick, as
//                                  libxml2 parses) and the conversion in ms, the conversion per load,
//                                  and of_goal = both over the goal of 1 s (below 1 meets it)
//   ShapedDocument/<shape>         an 8 MiB document checked as `ktrv-pt --validate` does and loaded
//                                  by the provider's DOM: shape 0 the one that took minutes (250
//                                  nested elements each declaring 250 namespaces, then 220,000
//                                  options), 1 the most the limits take (255 declarations in scope,
//                                  then options to the same size). Yardstick: a flat document of the
//                                  same size with five declarations, checked and loaded in the same
//                                  run. Counters: both in ms, shaped_per_flat, and of_goal =
//                                  shaped_per_flat over the goal of 2 (below 1 meets it)
// Printers: 0 colour, 1 A3, 2 mono.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "BenchSandbox.h"
#include "DocumentCheck.h"
#include "platform/ComPtr.h"
#include "platform/Control.h"
#include "platform/PrintTicketProvider.h"
#include "platform/Win32.h"

namespace {

using benchsandbox::Fail;
constexpr const auto& kPrinters = benchsandbox::kSamplePrinters;
constexpr CLSID kProviderClass = {0x46ac151b, 0x8490, 0x4531, {0x96, 0xcc, 0x55, 0xbf, 0x2b, 0xf1, 0x9e, 0x11}};
constexpr DWORD kDriverDefault = 4;
using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);

const std::u16string kOpening =
    u"<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    u"xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    u"xmlns:ns0000=\"http://schemas.pelmark.example/printing/2008/ktrv/printschema\" "
    u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    u"version=\"1\">";

HMODULE g_ui = nullptr;
ConvertFn g_convert = nullptr;
HANDLE g_printers[3] = {};
ComPtr<IPrintTicketProvider> g_providers[3];
std::vector<BYTE> g_defaults[3];

void ReleasePrinters() {
  for (auto& p : g_providers) p = ComPtr<IPrintTicketProvider>();
  for (HANDLE h : g_printers)
    if (h) ClosePrinter(h);
}

HRESULT Bind(IPrintTicketProvider* provider, HANDLE printer) {
  SHIMOPTS options = PTSHIM_DEFAULT;
  DWORD flags = 0;
  INT count = 0;
  BSTR* namespaces = nullptr;
  const HRESULT hr = provider->BindPrinter(printer, 1, &options, &flags, &count, &namespaces);
  for (INT i = 0; namespaces && i < count; ++i) SysFreeString(namespaces[i]);
  CoTaskMemFree(namespaces);
  return hr;
}

ComPtr<IXMLDOMDocument2> Load(const std::u16string& text) {
  ComPtr<IXMLDOMDocument2> doc;
  CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, doc.PutVoid());
  BstrPtr xml(text.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (!doc || FAILED(doc->loadXML(xml.Get(), &loaded)) || loaded != VARIANT_TRUE) Fail("ticket does not load");
  return doc;
}

void SetUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    benchsandbox::InstallForProcess("ktrv-bench-pt-", ReleasePrinters);
    platform::SetUserDefaultLCID(0x0409);
    g_ui = benchsandbox::LoadInterfaceDll();
    auto getClassObject = benchsandbox::Export<LPFNGETCLASSOBJECT>(g_ui, "DllGetClassObject");
    g_convert = benchsandbox::Export<ConvertFn>(g_ui, "DrvConvertDevMode");
    if (!getClassObject || !g_convert) Fail("the interface DLL lacks its exports");
    ComPtr<IClassFactory> factory;
    if (FAILED(getClassObject(kProviderClass, IID_IClassFactory, factory.PutVoid()))) Fail("no class factory");
    for (int i = 0; i < 3; ++i) {
      if (!OpenPrinterW(kPrinters[i], &g_printers[i], nullptr)) Fail("cannot open a sample printer");
      if (FAILED(factory->CreateInstance(nullptr, IID_IPrintTicketProvider, g_providers[i].PutVoid())) ||
          FAILED(Bind(g_providers[i].Get(), g_printers[i])))
        Fail("no provider");
      LONG size = 1864;
      g_defaults[i].assign(static_cast<std::size_t>(size), 0);
      if (!g_convert(const_cast<LPWSTR>(kPrinters[i]), nullptr, reinterpret_cast<DEVMODEW*>(g_defaults[i].data()),
                     &size, kDriverDefault))
        Fail("no driver default");
      // Warm: model data, language module.
      ComPtr<IXMLDOMDocument2> caps;
      g_providers[i]->GetPrintCapabilities(nullptr, caps.Put());
    }
  });
}

std::u16string FullTicket() {
  return kOpening +
         u"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA4\">"
         u"<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">210000</psf:Value></psf:ScoredProperty>"
         u"<psf:ScoredProperty name=\"psk:MediaSizeHeight\"><psf:Value xsi:type=\"xsd:integer\">297000</psf:Value></psf:ScoredProperty>"
         u"</psf:Option></psf:Feature>"
         u"<psf:Feature name=\"psk:JobInputBin\"><psf:Option name=\"ns0000:Upper\"/></psf:Feature>"
         u"<psf:Feature name=\"psk:PageMediaType\"><psf:Option name=\"ns0000:PlainMedium\"/></psf:Feature>"
         u"<psf:Feature name=\"psk:JobDuplexAllDocumentsContiguously\"><psf:Option name=\"psk:TwoSidedLongEdge\"/></psf:Feature>"
         u"<psf:Feature name=\"psk:PageResolution\"><psf:Option name=\"ns0000:X0600Y0600L2\"/></psf:Feature>"
         u"<psf:Feature name=\"psk:JobCollateAllDocuments\"><psf:Option name=\"psk:Collated\"/></psf:Feature>"
         u"<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\"><psf:Value xsi:type=\"xsd:integer\">2</psf:Value></psf:ParameterInit>"
         u"<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Landscape\"/></psf:Feature>"
         u"<psf:ParameterInit name=\"psk:PageScalingScale\"><psf:Value xsi:type=\"xsd:integer\">90</psf:Value></psf:ParameterInit>"
         u"<psf:Feature name=\"psk:PageOutputColor\"><psf:Option name=\"psk:Grayscale\"/></psf:Feature>"
         u"</psf:PrintTicket>";
}

void BindBench(benchmark::State& state) {
  SetUp();
  const int p = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Bind(g_providers[p].Get(), g_printers[p]));
  state.SetLabel(platform::Utf16ToUtf8(kPrinters[p]));
}
BENCHMARK(BindBench)->Name("Bind")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void Capabilities(benchmark::State& state, bool withBase) {
  SetUp();
  const int p = static_cast<int>(state.range(0));
  ComPtr<IXMLDOMDocument2> base;
  if (withBase) base = Load(FullTicket());
  for (auto _ : state) {
    ComPtr<IXMLDOMDocument2> caps;
    if (FAILED(g_providers[p]->GetPrintCapabilities(base.Get(), caps.Put()))) Fail("no capabilities");
  }
  state.SetLabel(platform::Utf16ToUtf8(kPrinters[p]));
}
BENCHMARK_CAPTURE(Capabilities, PrintCapabilities, false)->Name("PrintCapabilities")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Capabilities, PrintCapabilitiesBase, true)->Name("PrintCapabilitiesBase")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void LoadTicket(benchmark::State& state) {
  SetUp();
  const std::u16string text = FullTicket();
  for (auto _ : state) benchmark::DoNotOptimize(Load(text));
}
BENCHMARK(LoadTicket)->Unit(benchmark::kMicrosecond);

void DevmodeToTicket(benchmark::State& state) {
  SetUp();
  const int p = static_cast<int>(state.range(0));
  const std::u16string empty = kOpening + u"</psf:PrintTicket>";
  std::vector<BYTE> dm = g_defaults[p];
  for (auto _ : state) {
    ComPtr<IXMLDOMDocument2> ticket = Load(empty);
    if (FAILED(g_providers[p]->ConvertDevModeToPrintTicket(static_cast<ULONG>(dm.size()),
                                                           reinterpret_cast<DEVMODEW*>(dm.data()), ticket.Get())))
      Fail("no ticket");
  }
  state.SetLabel(platform::Utf16ToUtf8(kPrinters[p]));
}
BENCHMARK(DevmodeToTicket)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void TicketToDevmode(benchmark::State& state, bool snapshot) {
  SetUp();
  const int p = static_cast<int>(state.range(0));
  std::u16string text = FullTicket();
  if (snapshot) {
    // The snapshot PrintCapabilities publishes, as a ticket's only content.
    ComPtr<IXMLDOMDocument2> caps;
    g_providers[p]->GetPrintCapabilities(nullptr, caps.Put());
    BstrPtr xml;
    caps->get_xml(xml.Put());
    const std::u16string all = xml.Text();
    const std::size_t at = all.find(u"psf:DefaultValue");
    const std::size_t open = all.find(u'>', all.find(u"<psf:Value", at)) + 1;
    const std::u16string base64 = all.substr(open, all.find(u'<', open) - open);
    text = kOpening + u"<psf:ParameterInit name=\"ns0000:PageDevmodeSnapshot\"><psf:Value xsi:type=\"xsd:string\">" +
           base64 + u"</psf:Value></psf:ParameterInit></psf:PrintTicket>";
  }
  ComPtr<IXMLDOMDocument2> ticket = Load(text);
  std::vector<BYTE> dm = g_defaults[p];
  for (auto _ : state) {
    ULONG bytes = 0;
    DEVMODEW* out = nullptr;
    if (FAILED(g_providers[p]->ConvertPrintTicketToDevMode(ticket.Get(), static_cast<ULONG>(dm.size()),
                                                           reinterpret_cast<DEVMODEW*>(dm.data()), &bytes, &out)))
      Fail("no DEVMODE");
    GlobalFree(out);
  }
  state.SetLabel(platform::Utf16ToUtf8(kPrinters[p]));
}
BENCHMARK_CAPTURE(TicketToDevmode, TicketToDevmode, false)->Name("TicketToDevmode")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TicketToDevmode, SnapshotToDevmode, true)->Name("SnapshotToDevmode")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Features the provider does not know, then every feature it reads.
std::u16string LargeTicket(int features) {
  std::u16string text = kOpening;
  text.reserve(static_cast<std::size_t>(features) * 84 + 4096);
  for (int i = 0; i < features; ++i) {
    const std::u16string n = platform::Utf8ToUtf16(std::to_string(i));
    text += u"<psf:Feature name=\"ns0000:Extra" + n + u"\"><psf:Option name=\"ns0000:Choice" + n +
            u"\"/></psf:Feature>";
  }
  const std::u16string full = FullTicket();
  return text + full.substr(kOpening.size());
}

constexpr double kLargeTicketGoalSeconds = 1.0;  // for 50,000 features

void LargeTicketToDevmode(benchmark::State& state) {
  SetUp();
  const std::u16string text = LargeTicket(static_cast<int>(state.range(0)));
  std::vector<BYTE> dm = g_defaults[0];
  using Clock = std::chrono::steady_clock;
  Clock::duration loading{}, converting{};
  std::int64_t runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    ComPtr<IXMLDOMDocument2> ticket = Load(text);
    const auto loaded = Clock::now();
    ULONG bytes = 0;
    DEVMODEW* out = nullptr;
    if (FAILED(g_providers[0]->ConvertPrintTicketToDevMode(ticket.Get(), static_cast<ULONG>(dm.size()),
                                                           reinterpret_cast<DEVMODEW*>(dm.data()), &bytes, &out)))
      Fail("no DEVMODE");
    converting += Clock::now() - loaded;
    loading += loaded - start;
    if (out->dmOrientation != 2) Fail("the features after the extra ones were not read");
    GlobalFree(out);
    ++runs;
  }
  const double load = std::chrono::duration<double>(loading).count() / static_cast<double>(runs);
  const double convert = std::chrono::duration<double>(converting).count() / static_cast<double>(runs);
  state.counters["load_ms"] = load * 1e3;
  state.counters["convert_ms"] = convert * 1e3;
  state.counters["convert_per_load"] = convert / load;
  state.counters["of_goal"] = (load + convert) / kLargeTicketGoalSeconds;
}
BENCHMARK(LargeTicketToDevmode)->Arg(16000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Documents of about 8 MiB (within the size limit): `levels` nested
// features each declaring `declarations` namespaces, then options.
std::string ShapedText(int levels, int declarations, std::size_t bytes) {
  std::string text = platform::Utf16ToUtf8(kOpening);
  int prefix = 0;
  for (int level = 0; level < levels; ++level) {
    text += "<psf:Feature name=\"psk:PageMediaSize\"";
    for (int i = 0; i < declarations; ++i, ++prefix)
      text += " xmlns:n" + std::to_string(prefix) + "=\"u:" + std::to_string(prefix) + "\"";
    text += ">";
  }
  const std::string option = "<psf:Option name=\"psk:ISOA4\"/>";
  std::string closing;
  for (int level = 0; level < levels; ++level) closing += "</psf:Feature>";
  closing += "</psf:PrintTicket>";
  while (text.size() + option.size() + closing.size() <= bytes) text += option;
  return text + closing;
}

constexpr double kShapedGoalRatio = 2.0;

void ShapedDocument(benchmark::State& state) {
  SetUp();
  constexpr std::size_t kBytes = 8000000;
  const bool limitsTake = state.range(0) == 1;
  const std::string shaped = limitsTake ? ShapedText(1, 250, kBytes) : ShapedText(250, 250, kBytes);
  const std::string flat = ShapedText(1, 0, kBytes);
  const std::u16string shapedWide = platform::Utf8ToUtf16(shaped), flatWide = platform::Utf8ToUtf16(flat);
  // The check and the provider's load, whatever they answer.
  auto run = [](const std::string& text, const std::u16string& wide) {
    const ktrvpt::DocumentReport report = ktrvpt::CheckDocument("bench.xml", text);
    benchmark::DoNotOptimize(report.valid);
    ComPtr<IXMLDOMDocument2> doc;
    CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, doc.PutVoid());
    BstrPtr xml(wide.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (!doc || FAILED(doc->loadXML(xml.Get(), &loaded))) Fail("no document");
    return report.valid;
  };
  using Clock = std::chrono::steady_clock;
  Clock::duration shapedTime{}, flatTime{};
  std::int64_t runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!run(flat, flatWide)) Fail("the flat document is not valid");
    const auto middle = Clock::now();
    // The limits take shape 1 (it is valid), and refuse shape 0.
    if (run(shaped, shapedWide) != limitsTake) Fail("the shaped document's outcome");
    shapedTime += Clock::now() - middle;
    flatTime += middle - start;
    ++runs;
  }
  const double s = std::chrono::duration<double>(shapedTime).count() / static_cast<double>(runs);
  const double f = std::chrono::duration<double>(flatTime).count() / static_cast<double>(runs);
  state.counters["flat_ms"] = f * 1e3;
  state.counters["shaped_ms"] = s * 1e3;
  state.counters["shaped_per_flat"] = s / f;
  state.counters["of_goal"] = s / f / kShapedGoalRatio;
  state.SetLabel(limitsTake ? "255 declarations in scope" : "250 x 250 declarations nested");
}
BENCHMARK(ShapedDocument)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
