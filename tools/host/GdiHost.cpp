// The host's side of each GDI call; the order of the driver calls it makes
// is the one tools/host/README.md writes down.
#include "GdiHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Cli.h"
#include "DrawingCalls.h"
#include "GraphicsDriver.h"
#include "platform/Control.h"
#include "platform/DocumentEvent.h"

namespace ktrvhost {

using platform::engine::Device;
using platform::engine::FontObject;
using platform::engine::Region;
using platform::engine::StringObject;
using platform::engine::XlateObject;

namespace {

// DrvConvertDevMode of a printer interface DLL, and its mode that gives the
// printer's default DEVMODE.
using PFN_DrvConvertDevMode = BOOL (*)(LPWSTR printerName, PDEVMODEW in, PDEVMODEW out, LONG* bytes, DWORD mode);
constexpr DWORD kConvertDriverDefault = 4;

// Any DEVMODE holds at least the oldest public record.
constexpr std::size_t kMinDevmodeSize = DEVMODEW_SIZE_320;
// dmSize and dmDriverExtra are WORDs.
constexpr LONG kMaxDevmodeSize = 0xFFFF + 0xFFFF;

std::vector<BYTE> CopyDevmode(const DEVMODEW* dm) {
  if (dm == nullptr || dm->dmSize < kMinDevmodeSize) return {};
  const BYTE* bytes = reinterpret_cast<const BYTE*>(dm);
  return std::vector<BYTE>(bytes, bytes + dm->dmSize + dm->dmDriverExtra);
}

// A DEVMODE inside `buffer` (a record the spooler or the interface DLL
// filled): copied only when all it claims to hold lies inside the buffer.
std::vector<BYTE> CopyDevmodeWithin(const DEVMODEW* dm, const std::vector<BYTE>& buffer) {
  const BYTE* at = reinterpret_cast<const BYTE*>(dm);
  const BYTE* begin = buffer.data();
  const BYTE* end = begin + buffer.size();
  if (dm == nullptr || at < begin || end - at < static_cast<std::ptrdiff_t>(kMinDevmodeSize)) return {};
  if (end - at < static_cast<std::ptrdiff_t>(dm->dmSize) + dm->dmDriverExtra) return {};
  return CopyDevmode(dm);
}

std::string Utf8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// A spooler record read with the size-probe protocol; empty on failure.
template <class Query>
std::vector<BYTE> ReadLevel(Query query) {
  DWORD needed = 0;
  query(nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> buffer(needed);
  if (!query(buffer.data(), needed, &needed)) return {};
  return buffer;
}

RECTL Intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

RECTL OffsetRect(const RECTL& r, POINTL by) { return {r.left - by.x, r.top - by.y, r.right - by.x, r.bottom - by.y}; }

ROP4 Rop4Of(DWORD rop) {
  ULONG rop3 = (rop >> 16) & 0xFF;
  return rop3 | rop3 << 8;
}

// The default DEVMODE of an open printer whose interface DLL is `configPath`.
std::vector<BYTE> PrinterDefaultDevmode(HANDLE printer, std::u16string name, const std::u16string& configPath) {
  // The user's own default, then the printer's, as the spooler keeps them.
  for (DWORD level : {9u, 2u}) {
    std::vector<BYTE> info =
        ReadLevel([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(printer, level, b, n, needed); });
    if (info.empty()) continue;
    const DEVMODEW* dm = level == 9 ? reinterpret_cast<const PRINTER_INFO_9W*>(info.data())->pDevMode
                                    : reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
    std::vector<BYTE> copy = CopyDevmodeWithin(dm, info);
    if (!copy.empty()) return copy;
  }
  // None stored: the interface DLL makes the driver's default.
  if (configPath.empty()) return {};
  HMODULE config = LoadLibraryW(configPath.c_str());
  if (config == nullptr) return {};
  std::vector<BYTE> out;
  auto convert =
      reinterpret_cast<PFN_DrvConvertDevMode>(reinterpret_cast<void*>(GetProcAddress(config, "DrvConvertDevMode")));
  LONG bytes = 0;
  if (convert != nullptr) {
    convert(name.data(), nullptr, nullptr, &bytes, kConvertDriverDefault);
    if (bytes >= static_cast<LONG>(kMinDevmodeSize) && bytes <= kMaxDevmodeSize) {
      out.resize(static_cast<std::size_t>(bytes));
      LONG room = bytes;
      if (convert(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &room, kConvertDriverDefault))
        out = CopyDevmodeWithin(reinterpret_cast<const DEVMODEW*>(out.data()), out);
      else
        out.clear();
    }
  }
  // Why the interface DLL made none stays the caller's to read.
  const DWORD code = GetLastError();
  FreeLibrary(config);
  SetLastError(code);
  return out;
}

}  // namespace

// One enabled PDEV and what the host keeps for it.
struct GdiHost::PdevState {
  std::unique_ptr<Device> device;
  DHPDEV dhpdev = nullptr;
  GDIINFO gdiInfo{};
  DEVINFO devInfo{};
  std::vector<BYTE> devmode;
  HSURF surface = nullptr;
  SURFOBJ* so = nullptr;
  bool banding = false;
  FLONG hooks = 0;
  HPALETTE ownPalette = nullptr;  // stands for the device palette when the driver gives none
  std::shared_ptr<XlateObject> fromRgb;

  HPALETTE DevicePalette() const { return devInfo.hpalDefault != nullptr ? devInfo.hpalDefault : ownPalette; }
  template <class F>
  F Hook(ULONG index) const {
    return reinterpret_cast<F>(device->Hook(index));
  }
  RECTL PageRect() const { return {0, 0, static_cast<LONG>(gdiInfo.ulHorzRes), static_cast<LONG>(gdiInfo.ulVertRes)}; }
};

JobPrinterValue JobPrinterDword(std::u16string name, DWORD value) {
  const auto* bytes = reinterpret_cast<const BYTE*>(&value);
  return JobPrinterValue{std::move(name), REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof value)};
}

GdiHost::GdiHost(HostOptions options) : m_options(std::move(options)) {}

GdiHost::~GdiHost() {
  if (m_printer != nullptr || m_pdev != nullptr) DeleteDC();
}

bool GdiHost::Fail(std::string message, DWORD code) {
  m_error = std::move(message);
  m_errorCode = code;
  return false;
}

HMODULE GdiHost::GraphicsModule() const { return m_driver ? m_driver->Module() : nullptr; }
DHPDEV GdiHost::Pdev() const { return m_pdev ? m_pdev->dhpdev : nullptr; }
HDEV GdiHost::Hdev() const { return m_pdev ? m_pdev->device->Handle() : nullptr; }
const GDIINFO& GdiHost::GdiInfo() const {
  static const GDIINFO none{};
  return m_pdev ? m_pdev->gdiInfo : none;
}
const DEVINFO& GdiHost::DevInfo() const {
  static const DEVINFO none{};
  return m_pdev ? m_pdev->devInfo : none;
}
const std::vector<BYTE>& GdiHost::Devmode() const {
  static const std::vector<BYTE> none;
  return m_pdev ? m_pdev->devmode : none;
}
HSURF GdiHost::SurfaceHandle() const { return m_pdev ? m_pdev->surface : nullptr; }
SURFOBJ* GdiHost::Surface() const { return m_pdev ? m_pdev->so : nullptr; }
bool GdiHost::IsBanding() const { return m_pdev && m_pdev->banding; }
FLONG GdiHost::SurfaceHooks() const { return m_pdev ? m_pdev->hooks : 0; }

// ---- Device context ----------------------------------------------------------------

bool GdiHost::CreateDC(std::u16string_view printer, const DEVMODEW* devmode) {
  if (m_printer != nullptr) return Fail("a device context is already open");
  m_error.clear();
  m_errorCode = 0;
  m_printerName.assign(printer);
  if (!OpenPrinterW(m_printerName.c_str(), &m_printer, nullptr)) {
    m_printer = nullptr;
    const DWORD code = GetLastError();
    return Fail("no printer named " + Utf8(printer) + ktrvcli::Because(code), code);
  }
  auto fail = [&](std::string message) {
    const DWORD code = m_errorCode ? m_errorCode : GetLastError();
    DeleteDC();
    return Fail(std::move(message), code);
  };
  for (const JobPrinterValue& v : m_options.jobPrinterData) {
    if (DWORD e = platform::SetJobPrinterData(m_printer, v.name, v.type, v.data.data(),
                                              static_cast<DWORD>(v.data.size())))
      return fail("cannot give the job its printer data value " + Utf8(v.name) + " (error " + std::to_string(e) + ")");
  }
  std::vector<BYTE> info =
      ReadLevel([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(m_printer, 2, b, n, needed); });
  if (info.empty()) return fail("cannot read the printer's information");
  if (auto port = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPortName) m_portName = port;
  std::vector<BYTE> driverInfo = ReadLevel(
      [&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterDriverW(m_printer, nullptr, 2, b, n, needed); });
  if (driverInfo.empty()) return fail("cannot read the printer's driver");
  const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(driverInfo.data());
  m_driverPath = driver->pDriverPath ? driver->pDriverPath : u"";
  m_configPath = driver->pConfigFile ? driver->pConfigFile : u"";

  std::vector<BYTE> dm;
  if (devmode != nullptr) {
    dm = CopyDevmode(devmode);
    if (dm.empty()) return fail("the DEVMODE is shorter than any DEVMODE");
  } else {
    dm = PrinterDefaultDevmode(m_printer, m_printerName, m_configPath);
  }

  // The interface DLL's DEVMODE is the one the DC is made with. One that is
  // there but cannot be loaded fails the DC: without its events the job
  // would print other pages than it was set up for.
  if (!LoadInterfaceDll())
    return fail("the interface DLL " + Utf8(m_configPath) + " cannot be loaded");
  DOCEVENT_CREATEDCPRE pre{nullptr, m_portName.data(), dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data()),
                           FALSE};
  DEVMODEW* handedOut = nullptr;
  if (DocumentEvent(nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof handedOut, &handedOut) ==
      DOCUMENTEVENT_FAILURE)
    return fail("the interface DLL refused the device context");
  if (handedOut != nullptr) {
    dm = CopyDevmode(handedOut);
    if (dm.empty()) {
      DocumentEvent(nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof handedOut, &handedOut);
      return fail("the interface DLL's DEVMODE is shorter than any DEVMODE");
    }
  }
  auto failCreated = [&](std::string message) {
    // GDI tells the interface DLL that no DC came of its DEVMODE.
    DocumentEvent(nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof handedOut, &handedOut);
    return fail(std::move(message));
  };

  std::string error;
  m_driver = GraphicsDriver::Acquire(m_driverPath, error);
  if (!m_driver) return failCreated(error);
  m_pdev = EnablePdev(std::move(dm));
  if (!m_pdev) {
    std::string why = m_error;
    return failCreated(why);
  }
  if (!EnableSurface(*m_pdev)) {
    std::string why = m_error;
    return failCreated(why);
  }
  m_hdc = platform::RegisterPrinterDc(this);
  DocumentEvent(m_hdc, DOCUMENTEVENT_CREATEDCPOST, sizeof handedOut, &handedOut);
  return true;
}

bool GdiHost::LoadInterfaceDll() {
  if (m_interface != nullptr || !m_options.documentEvents || m_options.replayEvents || m_configPath.empty())
    return true;
  m_interface = LoadLibraryW(m_configPath.c_str());
  if (m_interface == nullptr) return false;
  m_documentEvent =
      reinterpret_cast<DocumentEventFn>(reinterpret_cast<void*>(GetProcAddress(m_interface, "DrvDocumentEvent")));
  return true;
}

namespace {

// The page an event belongs to: the one it starts or ends; 0 for the others.
int EventPage(int event, int pageNumber) {
  if (event == DOCUMENTEVENT_STARTPAGE) return pageNumber + 1;
  return event == DOCUMENTEVENT_ENDPAGE ? pageNumber : 0;
}

}  // namespace

int GdiHost::DocumentEvent(HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out) {
  const int page = EventPage(event, m_pageNumber);
  if (m_options.replayEvents) {
    // An escape's own event is the escape itself.
    if (event != DOCUMENTEVENT_ESCAPE) ReplayEvent(event, page);
    return DOCUMENTEVENT_SUCCESS;
  }
  if (m_documentEvent == nullptr) return DOCUMENTEVENT_SUCCESS;
  // An escape's own event runs inside the event that sent it.
  const bool outer = m_event == 0;
  if (outer) {
    m_event = event;
    m_eventPage = page;
  }
  const int result = m_documentEvent(m_printer, hdc, event, inBytes, in, outBytes, out);
  if (outer) m_event = m_eventPage = 0;
  return result;
}

void GdiHost::ReplayEvent(int event, int page) {
  const std::vector<EventEscape>& record = *m_options.replayEvents;
  int lastPage = 0;
  for (const EventEscape& e : record)
    if (e.event == event) lastPage = std::max(lastPage, e.page);
  const int recorded = std::min(page, lastPage);
  for (const EventEscape& e : record) {
    if (e.event != event || e.page != recorded || !m_pdev) continue;
    std::vector<BYTE> output(static_cast<std::size_t>(std::max(e.outBytes, 0)));
    ExtEscape(e.code, static_cast<int>(e.input.size()), e.input.data(), e.outBytes, output.data());
  }
}

namespace {

constexpr std::string_view kEventEscapesTag = "KTRV event escapes 1\n";

void PutWord(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetWord(std::string_view in, std::size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

}  // namespace

std::string EventEscapesImage(const std::vector<EventEscape>& escapes) {
  std::string out(kEventEscapesTag);
  for (const EventEscape& e : escapes) {
    for (int v : {e.event, e.page, e.code, e.outBytes}) PutWord(out, static_cast<uint32_t>(v));
    PutWord(out, static_cast<uint32_t>(e.input.size()));
    out.append(reinterpret_cast<const char*>(e.input.data()), e.input.size());
  }
  return out;
}

bool ReadEventEscapesImage(std::string_view image, std::vector<EventEscape>& escapes) {
  escapes.clear();
  if (image.substr(0, kEventEscapesTag.size()) != kEventEscapesTag) return false;
  constexpr std::size_t kHeader = 20;
  std::size_t at = kEventEscapesTag.size();
  while (at < image.size()) {
    if (image.size() - at < kHeader) return false;
    EventEscape e;
    e.event = static_cast<int>(GetWord(image, at));
    e.page = static_cast<int>(GetWord(image, at + 4));
    e.code = static_cast<int>(GetWord(image, at + 8));
    e.outBytes = static_cast<int>(GetWord(image, at + 12));
    const uint32_t bytes = GetWord(image, at + 16);
    at += kHeader;
    if (bytes > image.size() - at || e.outBytes < 0 || e.page < 0) {
      escapes.clear();
      return false;
    }
    const auto* data = reinterpret_cast<const BYTE*>(image.data() + at);
    e.input.assign(data, data + bytes);
    at += bytes;
    escapes.push_back(std::move(e));
  }
  return true;
}

std::vector<BYTE> GdiHost::DefaultDevmode(std::u16string_view printer) {
  std::u16string name(printer);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.c_str(), &handle, nullptr)) return {};
  std::vector<BYTE> out;
  std::vector<BYTE> driverInfo =
      ReadLevel([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterDriverW(handle, nullptr, 2, b, n, needed); });
  if (!driverInfo.empty()) {
    const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(driverInfo.data());
    out = PrinterDefaultDevmode(handle, name, driver->pConfigFile ? driver->pConfigFile : u"");
  }
  const DWORD code = GetLastError();
  ClosePrinter(handle);
  SetLastError(code);
  return out;
}

std::unique_ptr<GdiHost::PdevState> GdiHost::EnablePdev(std::vector<BYTE> devmode) {
  auto pdev = std::make_unique<PdevState>();
  pdev->device = std::make_unique<Device>(m_driver->EnableData());
  pdev->devmode = std::move(devmode);
  auto enable = pdev->Hook<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  HSURF patterns[HS_DDI_MAX] = {};
  DEVMODEW* dm = pdev->devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(pdev->devmode.data());
  pdev->dhpdev =
      enable(dm, m_portName.data(), HS_DDI_MAX, patterns, sizeof(GDIINFO), reinterpret_cast<ULONG*>(&pdev->gdiInfo),
             sizeof(DEVINFO), &pdev->devInfo, pdev->device->Handle(), m_printerName.data(), m_printer);
  if (pdev->dhpdev == nullptr) {
    DriverFail("DrvEnablePDEV failed");
    return nullptr;
  }
  pdev->device->SetPdev(pdev->dhpdev);
  pdev->device->SetStyleSteps(pdev->gdiInfo.xStyleStep, pdev->gdiInfo.yStyleStep, pdev->gdiInfo.denStyleStep);
  pdev->Hook<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(pdev->dhpdev, pdev->device->Handle());

  // Application colours (COLORREF) reach the device through its palette.
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  if (pdev->devInfo.hpalDefault == nullptr) pdev->ownPalette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  if (rgb != nullptr && pdev->DevicePalette() != nullptr)
    pdev->fromRgb = std::make_shared<XlateObject>(rgb, pdev->DevicePalette());
  if (rgb != nullptr) EngDeletePalette(rgb);
  if (!pdev->fromRgb) {
    DisablePdev(std::move(pdev));
    Fail("cannot translate colours into the device's palette");
    return nullptr;
  }
  return pdev;
}

void GdiHost::DisablePdev(std::unique_ptr<PdevState> pdev) {
  if (!pdev) return;
  if (pdev->surface != nullptr) DisableSurface(*pdev);
  pdev->fromRgb.reset();
  pdev->Hook<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev->dhpdev);
  if (pdev->ownPalette != nullptr) EngDeletePalette(pdev->ownPalette);
}

bool GdiHost::EnableSurface(PdevState& pdev) {
  HSURF surface = pdev.Hook<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(pdev.dhpdev);
  if (surface == nullptr) return DriverFail("DrvEnableSurface failed");
  pdev.surface = surface;
  pdev.so = EngLockSurface(surface);
  pdev.banding = platform::engine::IsBandingSurface(surface);
  pdev.hooks = platform::engine::SurfaceHooks(surface);
  if (pdev.so == nullptr) {
    DisableSurface(pdev);
    return Fail("the surface of DrvEnableSurface is no engine surface");
  }
  if (pdev.banding &&
      (pdev.Hook<PFN>(INDEX_DrvStartBanding) == nullptr || pdev.Hook<PFN>(INDEX_DrvNextBand) == nullptr)) {
    DisableSurface(pdev);
    return Fail("a banding surface without DrvStartBanding and DrvNextBand");
  }
  return true;
}

void GdiHost::DisableSurface(PdevState& pdev) {
  if (pdev.surface == nullptr) return;
  if (pdev.so != nullptr) EngUnlockSurface(pdev.so);
  pdev.so = nullptr;
  pdev.Hook<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(pdev.dhpdev);
  pdev.surface = nullptr;
  pdev.banding = false;
  pdev.hooks = 0;
}

bool GdiHost::ResetDC(const DEVMODEW* devmode) {
  if (!m_pdev) return Fail("no device context");
  if (m_inPage) return Fail("ResetDC is refused between StartPage and EndPage");
  if (CopyDevmode(devmode).empty()) return Fail("ResetDC needs a DEVMODE");
  const DEVMODEW* application = devmode;
  DEVMODEW* handedOut = nullptr;
  if (DocumentEvent(m_hdc, DOCUMENTEVENT_RESETDCPRE, sizeof application, &application, sizeof handedOut,
                    &handedOut) == DOCUMENTEVENT_FAILURE)
    return Fail("the interface DLL refused the reset");
  std::vector<BYTE> dm = CopyDevmode(handedOut != nullptr ? handedOut : devmode);
  const bool ok = !dm.empty() ? ResetPdev(std::move(dm)) : Fail("the interface DLL's DEVMODE is shorter than any DEVMODE");
  // The reset's end is told also when it failed.
  DocumentEvent(m_hdc, DOCUMENTEVENT_RESETDCPOST, sizeof handedOut, &handedOut);
  return ok;
}

bool GdiHost::ResetPdev(std::vector<BYTE> dm) {
  std::unique_ptr<PdevState> fresh = EnablePdev(std::move(dm));
  if (!fresh) return false;
  if (auto reset = m_pdev->Hook<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)) {
    if (!reset(m_pdev->dhpdev, fresh->dhpdev)) {
      const DWORD code = GetLastError();
      DisablePdev(std::move(fresh));
      return Fail("DrvResetPDEV failed; the device context keeps its PDEV", code);
    }
  }
  const bool hadSurface = m_pdev->surface != nullptr;
  std::unique_ptr<PdevState> old = std::move(m_pdev);
  m_pdev = std::move(fresh);
  DisablePdev(std::move(old));
  if (hadSurface && !EnableSurface(*m_pdev)) {
    m_jobFailed = m_inDoc;
    return false;
  }
  if (m_inDoc && m_options.startDocAfterReset &&
      !m_pdev->Hook<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(m_pdev->so, nullptr, 0)) {
    m_jobFailed = true;
    return DriverFail("DrvStartDoc on the reset PDEV failed");
  }
  return true;
}

bool GdiHost::DeleteDC() {
  if (m_inDoc) AbortDoc();
  if (m_hdc != nullptr) {
    DocumentEvent(m_hdc, DOCUMENTEVENT_DELETEDC, 0, nullptr);
    platform::UnregisterPrinterDc(m_hdc);
    m_hdc = nullptr;
  }
  if (m_pdev) DisablePdev(std::move(m_pdev));
  m_pdev.reset();
  m_driver.reset();
  if (m_interface != nullptr) FreeLibrary(m_interface);
  m_interface = nullptr;
  m_documentEvent = nullptr;
  if (m_printer != nullptr) ClosePrinter(m_printer);
  m_printer = nullptr;
  m_calls.clear();
  m_clip.reset();
  ClearAbort();
  return true;
}

// ---- Document and pages -------------------------------------------------------------

bool GdiHost::StartDoc(std::u16string_view docName, std::u16string_view outputFile) {
  if (!m_pdev) return Fail("no device context");
  if (m_inDoc) return Fail("a document is already started");
  ClearAbort();
  m_aborted = m_jobFailed = m_spoolerRefused = false;
  std::u16string name(docName), output(outputFile), datatype = u"RAW";
  // The application's DOCINFO; the interface DLL may name the document anew.
  DOCINFOW docInfo{sizeof(DOCINFOW), name.c_str(), output.empty() ? nullptr : output.c_str(), nullptr, 0};
  DOCINFOW* application = &docInfo;
  SetLastError(0);
  if (DocumentEvent(m_hdc, DOCUMENTEVENT_STARTDOCPRE, sizeof application, &application) == DOCUMENTEVENT_FAILURE)
    return Fail("the interface DLL refused the document", GetLastError());
  std::u16string spooledName = docInfo.lpszDocName != nullptr ? docInfo.lpszDocName : u"";
  DOC_INFO_1W info{spooledName.data(), output.empty() ? nullptr : output.data(), datatype.data()};
  m_jobId = StartDocPrinterW(m_printer, 1, reinterpret_cast<LPBYTE>(&info));
  if (m_jobId == 0) {
    const DWORD code = GetLastError();
    m_spoolerRefused = true;
    return Fail("the spooler refused the job" + ktrvcli::Because(code), code);
  }
  if (m_pdev->surface == nullptr && !EnableSurface(*m_pdev)) {
    AbortPrinter(m_printer);
    return false;
  }
  if (!m_pdev->Hook<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(m_pdev->so, spooledName.data(), m_jobId)) {
    DriverFail("DrvStartDoc failed");
    AbortPrinter(m_printer);
    return false;
  }
  m_inDoc = true;
  m_pageNumber = 0;
  DWORD jobId = m_jobId;
  SetLastError(0);
  if (DocumentEvent(m_hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof jobId, &jobId) == DOCUMENTEVENT_FAILURE) {
    const DWORD code = GetLastError();
    if (m_inDoc) AbortDoc();
    return Fail("the interface DLL failed the document's start", code);
  }
  return true;
}

bool GdiHost::StartPage() {
  if (!m_inDoc) return Fail("no document started");
  if (m_inPage) return Fail("a page is already started");
  if (m_aborted || m_jobFailed) return Fail("the job was aborted or failed");
  SetLastError(0);
  if (DocumentEvent(m_hdc, DOCUMENTEVENT_STARTPAGE, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
    // The interface DLL has cancelled the job (it aborts the document itself).
    const DWORD code = GetLastError();
    if (m_inDoc) AbortDoc();
    m_aborted = true;
    return Fail("the interface DLL cancelled the job", code);
  }
  if (!StartPagePrinter(m_printer)) return DriverFail("the spooler refused the page");
  m_calls.clear();
  m_bands.clear();
  m_drawFailures = 0;
  m_drawError = 0;
  ++m_pageNumber;
  if (!m_pdev->Hook<PFN_DrvStartPage>(INDEX_DrvStartPage)(m_pdev->so)) {
    DriverFail("DrvStartPage failed");
    EndPagePrinter(m_printer);
    m_jobFailed = true;
    return false;
  }
  m_inPage = true;
  return true;
}

bool GdiHost::EndPage() {
  if (!m_inPage) return Fail("no page started");
  DocumentEvent(m_hdc, DOCUMENTEVENT_ENDPAGE, 0, nullptr);
  m_inPage = false;
  bool ok;
  if (m_pdev->banding) {
    ok = WalkBands();
    if (ok && m_options.sendPageAfterBanding && !m_pdev->Hook<PFN_DrvSendPage>(INDEX_DrvSendPage)(m_pdev->so))
      ok = DriverFail("DrvSendPage failed");
  } else {
    if (m_options.abortPage == m_pageNumber) RaiseAbort();
    ok = m_pdev->Hook<PFN_DrvSendPage>(INDEX_DrvSendPage)(m_pdev->so) != FALSE;
    if (!ok) DriverFail("DrvSendPage failed");
  }
  m_calls.clear();
  EndPagePrinter(m_printer);
  if (!ok) {
    m_jobFailed = true;
    if (m_abortRaised) {
      m_aborted = true;
      m_error = "the job was aborted";
    }
  }
  return ok;
}

bool GdiHost::WalkBands() {
  SURFOBJ* so = m_pdev->so;
  const RECTL page = m_pdev->PageRect();
  const LONG cx = so->sizlBitmap.cx, cy = so->sizlBitmap.cy;
  // A walk longer than twice the bands that tile the page (plus slack for
  // repeats) is a driver that never ends it.
  auto tiles = [](LONG extent, LONG band) { return band > 0 ? (std::max<LONG>(extent, 1) + band - 1) / band : 1; };
  const long long limit = 2LL * tiles(page.right, cx) * tiles(page.bottom, cy) + 16;
  POINTL origin{0, 0};
  if (!m_pdev->Hook<PFN_DrvStartBanding>(INDEX_DrvStartBanding)(so, &origin))
    return DriverFail("DrvStartBanding failed");
  auto nextBand = m_pdev->Hook<PFN_DrvNextBand>(INDEX_DrvNextBand);
  for (int band = 0; !(origin.x == -1 && origin.y == -1); ++band) {
    if (band >= limit) return Fail("the driver's band walk does not end");
    RECTL rect{origin.x, origin.y, origin.x + cx, origin.y + cy};
    m_bands.push_back(rect);
    PlayTarget target{so,
                      m_pdev->hooks,
                      m_pdev->device.get(),
                      m_pdev->devInfo.flGraphicsCaps,
                      origin,
                      OffsetRect(Intersect(rect, page), origin),
                      m_options.fillPathNeedsCaps};
    for (const auto& call : m_calls)
      if (!call->Play(target) && m_drawFailures++ == 0) m_drawError = GetLastError();
    if (m_options.abortPage == m_pageNumber && m_options.abortBand == band) RaiseAbort();
    const POINTL last = origin;
    if (!nextBand(so, &origin)) return DriverFail("DrvNextBand failed");
    // Deferred source images the walk has passed for good (it runs one way)
    // let their pixels go.
    if (origin.x == -1 && origin.y == -1) continue;
    const RECTL next{origin.x, origin.y, origin.x + cx, origin.y + cy};
    for (const auto& call : m_calls) {
      const RECTL b = call->Bounds();
      const bool passed = (origin.y > last.y && b.bottom <= next.top) || (origin.y < last.y && b.top >= next.bottom) ||
                          (origin.x > last.x && b.right <= next.left) || (origin.x < last.x && b.left >= next.right);
      if (passed) call->ReleaseImages();
    }
  }
  return true;
}

bool GdiHost::EndDoc() {
  if (!m_inDoc) return Fail("no document started");
  bool ok = true;
  if (m_inPage) ok = EndPage();
  DocumentEvent(m_hdc, DOCUMENTEVENT_ENDDOCPRE, 0, nullptr);
  const bool aborted = m_aborted;
  if (!m_pdev->Hook<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(m_pdev->so, aborted ? ED_ABORTDOC : 0))
    ok = DriverFail("DrvEndDoc failed");
  // A job whose page or end failed is dropped like an aborted one: the
  // spooler keeps no file of it.
  if (aborted || m_jobFailed || !ok)
    AbortPrinter(m_printer);
  else if (!EndDocPrinter(m_printer))
    ok = DriverFail("the spooler could not end the job");
  // The page's own failure keeps its cause.
  if (m_jobFailed && ok) ok = Fail("a page of the job failed", m_errorCode);
  m_inDoc = false;
  DisableSurface(*m_pdev);
  DocumentEvent(m_hdc, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr);
  if (aborted) return Fail("the job was aborted");
  return ok;
}

bool GdiHost::AbortDoc() {
  if (!m_inDoc) return Fail("no document started");
  DocumentEvent(m_hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr);
  if (!m_inDoc) return true;  // the interface DLL aborted it meanwhile
  RaiseAbort();
  m_aborted = true;
  m_inPage = false;
  m_calls.clear();
  m_pdev->Hook<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(m_pdev->so, ED_ABORTDOC);
  AbortPrinter(m_printer);
  m_inDoc = false;
  DisableSurface(*m_pdev);
  return true;
}

void GdiHost::RaiseAbort() {
  m_abortRaised = true;
  platform::engine::SetAbortAfterChecks(1);
}

void GdiHost::ClearAbort() {
  if (!m_abortRaised) return;
  m_abortRaised = false;
  platform::engine::SetAbortAfterChecks(0);
}

// ---- Escapes --------------------------------------------------------------------------

SURFOBJ* GdiHost::EscapeSurface() {
  if (m_pdev->so != nullptr) return m_pdev->so;
  // Between documents there is no surface: the driver gets a record that
  // names only its PDEV.
  m_bareSurface = SURFOBJ{};
  m_bareSurface.dhpdev = m_pdev->dhpdev;
  m_bareSurface.hdev = m_pdev->device->Handle();
  m_bareSurface.iType = STYPE_DEVICE;
  return &m_bareSurface;
}

int GdiHost::ExtEscape(int escape, int inBytes, const void* in, int outBytes, void* out) {
  if (!m_pdev) {
    Fail("no device context");
    return -1;
  }
  if (inBytes < 0 || outBytes < 0 || (inBytes > 0 && in == nullptr) || (outBytes > 0 && out == nullptr)) {
    Fail("escape buffer sizes without buffers");
    return -1;
  }
  DOCEVENT_ESCAPE event{escape, inBytes, const_cast<void*>(in)};
  if (DocumentEvent(m_hdc, DOCUMENTEVENT_ESCAPE, sizeof event, &event) == DOCUMENTEVENT_FAILURE) {
    Fail("the interface DLL refused the escape");
    return -1;
  }
  if (!m_pdev) {
    Fail("no device context");
    return -1;
  }
  auto escapeHook = m_pdev->Hook<PFN_DrvEscape>(INDEX_DrvEscape);
  if (escapeHook == nullptr) return 0;
  // The driver gets buffers of exactly the sizes given, as GDI copies them.
  std::vector<BYTE> input(static_cast<const BYTE*>(in), static_cast<const BYTE*>(in) + inBytes);
  if (m_options.escapeInput) m_options.escapeInput(escape, input);
  if (m_options.recordEvents && m_event != 0)
    m_options.recordEvents->push_back(EventEscape{m_event, m_eventPage, escape, input, outBytes});
  std::vector<BYTE> output(static_cast<std::size_t>(outBytes), 0);
  ULONG result = escapeHook(EscapeSurface(), static_cast<ULONG>(escape), static_cast<ULONG>(input.size()),
                            input.empty() ? nullptr : input.data(), static_cast<ULONG>(outBytes),
                            outBytes > 0 ? output.data() : nullptr);
  if (outBytes > 0) std::memcpy(out, output.data(), output.size());
  return static_cast<int>(result);
}

// ---- Drawing --------------------------------------------------------------------------

ULONG GdiHost::DeviceColor(COLORREF color) const { return XLATEOBJ_iXlate(m_pdev->fromRgb->Get(), color & 0x00FFFFFF); }

BrushDesc GdiHost::MakeBrushDesc(const Brush& brush) const {
  BrushDesc desc;
  desc.kind = brush.kind;
  desc.color = DeviceColor(brush.color);
  desc.backColor = DeviceColor(brush.backColor);
  desc.hatchStyle = brush.hatchStyle;
  if (brush.kind == Brush::Kind::Pattern) {
    desc.pattern = brush.pattern;
    desc.patternXlate = std::make_shared<XlateObject>(brush.pattern->Palette(), m_pdev->DevicePalette());
  }
  return desc;
}

bool GdiHost::Drawing(std::unique_ptr<DrawCall> call) {
  call->clip = m_clip;
  if (m_pdev->banding) {
    m_calls.push_back(std::move(call));
    return true;
  }
  SURFOBJ* so = m_pdev->so;
  RECTL visible = Intersect(m_pdev->PageRect(), RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy});
  PlayTarget target{so,           m_pdev->hooks, m_pdev->device.get(),       m_pdev->devInfo.flGraphicsCaps,
                    POINTL{0, 0}, visible,       m_options.fillPathNeedsCaps};
  if (call->Play(target)) return true;
  if (m_drawFailures++ == 0) m_drawError = GetLastError();
  return DriverFail("the driver or the engine failed a drawing call");
}

template <class Make>
bool GdiHost::ImageDrawing(ImagePtr image, DWORD rop, const Brush* brush, Make make) {
  if (!m_inPage) return Fail("drawing outside a page");
  if (!image) return Fail("no image");
  ROP4 rop4 = Rop4Of(rop);
  std::optional<BrushDesc> pattern;
  if (RopUsesPattern(rop4)) pattern = MakeBrushDesc(brush ? *brush : Brush::Solid(0xFFFFFF));
  auto xlate = std::make_shared<XlateObject>(image->Palette(), m_pdev->DevicePalette());
  return Drawing(make(std::move(image), rop4, std::move(xlate), std::move(pattern)));
}

bool GdiHost::BitBlt(const RECTL& target, ImagePtr image, POINTL source, DWORD rop, const Brush* brush) {
  return ImageDrawing(std::move(image), rop, brush, [&](ImagePtr i, ROP4 r, auto xlate, auto pattern) {
    return MakeBlitCall(target, std::move(i), source, r, std::move(xlate), std::move(pattern));
  });
}

bool GdiHost::StretchBlt(const RECTL& target, ImagePtr image, const RECTL& source, DWORD rop, const Brush* brush) {
  return ImageDrawing(std::move(image), rop, brush, [&](ImagePtr i, ROP4 r, auto xlate, auto pattern) {
    return MakeStretchCall(target, std::move(i), source, r, std::move(xlate), std::move(pattern));
  });
}

bool GdiHost::FillRect(const RECTL& rect, const Brush& brush, DWORD rop) {
  if (!m_inPage) return Fail("drawing outside a page");
  if (brush.kind == Brush::Kind::Pattern && !brush.pattern) return Fail("a pattern brush without a pattern");
  return Drawing(MakeFillCall(rect, MakeBrushDesc(brush), Rop4Of(rop)));
}

bool GdiHost::TextOut(POINTL origin, std::u16string_view text, COLORREF color, const TextStyle& style) {
  if (!m_inPage) return Fail("drawing outside a page");
  if (style.scale < 1) return Fail("a text scale below 1");
  std::optional<ULONG> back;
  if (style.opaque) back = DeviceColor(style.backColor);
  return Drawing(MakeTextCall(origin, std::u16string(text), std::make_shared<FontObject>(style.scale),
                              DeviceColor(color), back));
}

std::shared_ptr<FontObject> GdiHost::RealizeFont(const TextFont& font) {
  const double pixels = font.points * static_cast<double>(m_pdev->gdiInfo.ulLogPixelsY) / 72.0;
  if (!(pixels >= 0.5 && pixels < 2048.5)) {
    Fail("a font size that is not 1 to 2,048 pixels per em at this resolution");
    return nullptr;
  }
  const int em = static_cast<int>(std::lround(pixels));
  auto key = std::make_pair(font.file, em);
  auto found = m_fonts.find(key);
  if (found != m_fonts.end()) return found->second;
  auto realised = std::make_shared<FontObject>(FontObject::FromFile(font.file, em));
  if (realised->Get() == nullptr) {
    Fail("cannot read '" + font.file + "' as a scalable font");
    return nullptr;
  }
  m_fonts.emplace(key, realised);
  return realised;
}

bool GdiHost::TextOut(POINTL origin, const TextFont& font, std::string_view utf8, COLORREF color,
                      const TextStyle& style) {
  if (!m_inPage) return Fail("drawing outside a page");
  auto realised = RealizeFont(font);
  if (!realised) return false;
  std::optional<ULONG> back;
  if (style.opaque) back = DeviceColor(style.backColor);
  return Drawing(MakeTextCall(origin, platform::Utf8ToUtf16(utf8), std::move(realised), DeviceColor(color), back));
}

bool GdiHost::MeasureText(const TextFont& font, std::string_view utf8, TextMetrics& out) {
  if (m_pdev == nullptr) return Fail("no device context");
  auto realised = RealizeFont(font);
  if (!realised) return false;
  StringObject string(*realised, platform::Utf8ToUtf16(utf8), POINTL{0, 0});
  const STROBJ* so = string.Get();
  out.ascent = realised->Ascent();
  out.descent = realised->Descent();
  out.width = 0;
  if (so->cGlyphs > 0) {
    const GLYPHPOS& last = so->pgp[so->cGlyphs - 1];
    out.width = last.ptl.x + realised->AdvanceOf(last.hg);
  }
  return true;
}

bool GdiHost::FillPath(const Path& path, const Brush& brush, FLONG fillMode) {
  if (!m_inPage) return Fail("drawing outside a page");
  if (brush.kind == Brush::Kind::Pattern && !brush.pattern) return Fail("a pattern brush without a pattern");
  if (fillMode != FP_ALTERNATEMODE && fillMode != FP_WINDINGMODE) return Fail("unknown fill mode");
  return Drawing(MakeFillPathCall(path, MakeBrushDesc(brush), fillMode));
}

namespace {

// Checks a cosmetic pen's style and mix; empty when they are usable.
std::string PenProblem(const LineStyle& style) {
  for (LONG length : style.style)
    if (length <= 0) return "style lengths must be positive";
  if (style.rop2 < R2_BLACK || style.rop2 > R2_WHITE) return "unknown pen mix";
  return {};
}

MIX PenMix(const LineStyle& style) { return (style.rop2 << 8) | style.rop2; }

}  // namespace

bool GdiHost::StrokePath(const Path& path, COLORREF color, const LineStyle& style) {
  if (!m_inPage) return Fail("drawing outside a page");
  if (std::string problem = PenProblem(style); !problem.empty()) return Fail(problem);
  return Drawing(MakeStrokeCall(path, DeviceColor(color), style.style, PenMix(style)));
}

bool GdiHost::StrokeAndFillPath(const Path& path, const Brush& brush, COLORREF penColor, const LineStyle& style,
                                FLONG fillMode) {
  if (!m_inPage) return Fail("drawing outside a page");
  if (brush.kind == Brush::Kind::Pattern && !brush.pattern) return Fail("a pattern brush without a pattern");
  if (fillMode != FP_ALTERNATEMODE && fillMode != FP_WINDINGMODE) return Fail("unknown fill mode");
  if (std::string problem = PenProblem(style); !problem.empty()) return Fail(problem);
  return Drawing(MakeStrokeAndFillCall(path, MakeBrushDesc(brush), fillMode, DeviceColor(penColor), style.style,
                                       PenMix(style)));
}

void GdiHost::SetClip(std::span<const RECTL> rects) {
  if (rects.empty())
    m_clip.reset();
  else
    m_clip = Region::FromRects(rects);
}

}  // namespace ktrvhost
