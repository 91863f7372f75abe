// The GDI host: plays GDI toward a printer graphics DLL for one printer
// device context, with the platform's spooler behind it. The call sequence
// it follows, and the choices where the platform's documentation leaves
// room, are written down in tools/host/README.md.
//
// Error model: every operation returns false (ExtEscape: a negative value)
// when it or the driver's hook fails, and LastError() then says what
// failed; nothing throws. Operations out of order (a page outside a
// document, drawing outside a page, ResetDC inside a page) fail without
// calling the driver.
//
// The printer's interface DLL (its driver's configuration file) takes part
// as on the platform: when it exports DrvDocumentEvent, each host call makes
// the document events the README lists, the DEVMODE the events hand back is
// the one the graphics DLL is enabled or reset with, and the calls the
// interface DLL makes on the DC (ExtEscape, ResetDCW, AbortDoc, by its HDC)
// come back to this host.
//
// NOTE: EngCheckAbort is the engine's, one answer for the whole process; a
// host that aborts a job makes it answer TRUE until its next StartDoc or
// DeleteDC, for every host of the process.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Drawing.h"
#include "Image.h"
#include "platform/EngineHost.h"
#include "platform/PrinterDcHost.h"
#include "platform/Win32.h"
#include "platform/WinDdi.h"

namespace ktrvhost {

class GraphicsDriver;
class DrawCall;
struct BrushDesc;

// A printer data value of one job (see HostOptions::jobPrinterData).
struct JobPrinterValue {
  std::u16string name;
  DWORD type = REG_DWORD;
  std::vector<BYTE> data;
};
JobPrinterValue JobPrinterDword(std::u16string name, DWORD value);

// An escape the interface DLL sent the graphics DLL from a document event
// (HostOptions::recordEvents and replayEvents).
struct EventEscape {
  int event = 0;  // DOCUMENTEVENT_*
  int page = 0;   // the page of a page event (1 = the first); 0 for the others
  int code = 0;
  std::vector<BYTE> input;
  int outBytes = 0;
};
// The escapes as bytes for another process (a tag, then per escape its five
// numbers as little-endian 32-bit words and its input), and read back; a cut
// or foreign image is refused whole.
std::string EventEscapesImage(const std::vector<EventEscape>& escapes);
bool ReadEventEscapesImage(std::string_view image, std::vector<EventEscape>& escapes);

struct HostOptions {
  // GDI ends a page on a banding surface with the band walk and does not
  // call DrvSendPage; on: the host calls it after the walk all the same.
  bool sendPageAfterBanding = false;
  // ResetDC during a document calls DrvStartDoc(null name, job 0) on the
  // new PDEV, as the platform documents; off: it does not.
  bool startDocAfterReset = true;
  // GDI offers DrvFillPath only the fill modes DEVINFO's flGraphicsCaps
  // claims (GCAPS_ALTERNATEFILL, GCAPS_WINDINGFILL); off: whenever the
  // surface hooks HOOK_FILLPATH.
  bool fillPathNeedsCaps = true;
  // Test hook: raise the abort flag just before DrvNextBand of band
  // `abortBand` (0 = the first, repeats counted) of page `abortPage` (1 =
  // the first of the document; 0 = never). On a page without banding the
  // flag rises just before DrvSendPage.
  int abortPage = 0;
  int abortBand = 0;
  // The job's own printer data values: CreateDC puts them on the device
  // context's printer handle, through which the graphics DLL reads them in
  // place of the printer's stored values (platform::SetJobPrinterData). The
  // printer's data stay as they are, for this and every other job.
  std::vector<JobPrinterValue> jobPrinterData;
  // Play the interface DLL's document events when it has DrvDocumentEvent;
  // off: the graphics DLL alone.
  bool documentEvents = true;
  // Test hook: sees the code and input of every escape the graphics DLL is
  // about to get (the interface DLL's included) and may change the input.
  std::function<void(int escape, std::vector<BYTE>& input)> escapeInput;
  // Tool hooks for a process that prints a job without the interface DLL
  // (the 32-bit x86 build has none): the escapes the interface DLL sends
  // from its document events are appended to `recordEvents` in order, with
  // their event; `replayEvents` plays such a record in place of the
  // interface DLL (which is then not loaded): at each event its escapes,
  // those of a page event on the page of the same number, pages beyond the
  // record getting those of its last page.
  std::vector<EventEscape>* recordEvents = nullptr;
  const std::vector<EventEscape>* replayEvents = nullptr;
};

class GdiHost : public platform::PrinterDcOwner {
 public:
  explicit GdiHost(HostOptions options = {});
  ~GdiHost();  // deletes a DC still open
  GdiHost(const GdiHost&) = delete;
  GdiHost& operator=(const GdiHost&) = delete;

  // Opens the printer, loads its graphics DLL, enables a PDEV and its
  // surface. The DEVMODE is the caller's (dmSize + dmDriverExtra bytes are
  // copied) or else the printer's default: the user's, the printer's, or
  // the interface DLL's DrvConvertDevMode(CDM_DRIVER_DEFAULT); with none of
  // these the driver gets no DEVMODE.
  bool CreateDC(std::u16string_view printer, const DEVMODEW* devmode = nullptr);
  // The DEVMODE CreateDC takes for the printer when given none (empty when
  // the printer is unknown or has none, the last error then saying why), for
  // callers that change a setting or two.
  static std::vector<BYTE> DefaultDevmode(std::u16string_view printer);
  // A new PDEV for the DEVMODE, with the job carried over by DrvResetPDEV.
  bool ResetDC(const DEVMODEW* devmode) override;
  // Starts a spooler job (to `outputFile` when given) and the driver's document.
  bool StartDoc(std::u16string_view docName, std::u16string_view outputFile = {}) override;
  bool StartPage() override;
  // Ends the page: the band walk on a banding surface, else DrvSendPage.
  bool EndPage() override;
  // Ends the document (an open page first); false when the job was aborted
  // or a page or the driver's end of it failed: such a job is dropped by the
  // spooler with its file.
  bool EndDoc() override;
  bool AbortDoc() override;
  bool DeleteDC() override;
  // Routed to DrvEscape with copies of the buffers of exactly the sizes
  // given; the driver's result, 0 when it has no DrvEscape, -1 for
  // negative sizes or a size without a buffer.
  int ExtEscape(int escape, int inBytes, const void* in, int outBytes, void* out) override;

  // ---- Drawing, between StartPage and EndPage, in page pixels -------------
  // On a banding surface the calls are kept and played into every band at
  // EndPage (their result then only says they were accepted); otherwise
  // they are played at once. ROPs are GDI's (SRCCOPY, PATCOPY ...); a ROP
  // that uses a pattern without a brush gets the white brush.
  bool BitBlt(const RECTL& target, ImagePtr image, POINTL source, DWORD rop = SRCCOPY, const Brush* brush = nullptr);
  bool StretchBlt(const RECTL& target, ImagePtr image, const RECTL& source, DWORD rop = SRCCOPY,
                  const Brush* brush = nullptr);
  bool FillRect(const RECTL& rect, const Brush& brush, DWORD rop = PATCOPY);
  // `origin` is the baseline start of the engine's built-in font.
  bool TextOut(POINTL origin, std::u16string_view text, COLORREF color, const TextStyle& style = {});
  // UTF-8 text in a font file at a size in points, from the baseline point
  // `origin` (style.scale is not used). Bytes that are not UTF-8 draw as
  // U+FFFD; characters the face lacks as its missing glyph. False for a
  // file that is not a scalable font or a size that comes to less than one
  // pixel or more than 2,048 per em.
  bool TextOut(POINTL origin, const TextFont& font, std::string_view utf8, COLORREF color,
               const TextStyle& style = {});
  // The font's metrics at this DC's resolution and the text's advance (the
  // page need not be open); false as TextOut.
  bool MeasureText(const TextFont& font, std::string_view utf8, TextMetrics& out);
  bool FillPath(const Path& path, const Brush& brush, FLONG fillMode = FP_ALTERNATEMODE);
  bool StrokePath(const Path& path, COLORREF color, const LineStyle& style = {});
  // The fill and its cosmetic outline in one call (DrvStrokeAndFillPath).
  bool StrokeAndFillPath(const Path& path, const Brush& brush, COLORREF penColor, const LineStyle& style = {},
                         FLONG fillMode = FP_ALTERNATEMODE);
  // Clips later drawing calls to the union of the rectangles; none: no clip.
  void SetClip(std::span<const RECTL> rects);

  // ---- State ----------------------------------------------------------------
  bool IsOpen() const { return m_pdev != nullptr; }
  HANDLE Printer() const { return m_printer; }
  // The DC's handle, as the interface DLL sees it (null without a DC).
  HDC Hdc() const { return m_hdc; }
  // The interface DLL whose document events the host plays (null: none).
  HMODULE InterfaceModule() const { return m_documentEvent ? m_interface : nullptr; }
  const std::u16string& DriverPath() const { return m_driverPath; }
  HMODULE GraphicsModule() const;
  DHPDEV Pdev() const;
  HDEV Hdev() const;
  const GDIINFO& GdiInfo() const;
  const DEVINFO& DevInfo() const;
  // The DEVMODE the current PDEV was enabled with (empty: none).
  const std::vector<BYTE>& Devmode() const;
  HSURF SurfaceHandle() const;
  SURFOBJ* Surface() const;
  bool IsBanding() const;
  FLONG SurfaceHooks() const;
  DWORD JobId() const override { return m_jobId; }
  // The last StartDoc failed because the spooler refused the job (no job
  // was started), not because of the interface DLL or the graphics DLL.
  bool SpoolerRefusedJob() const { return m_spoolerRefused; }
  bool InDocument() const { return m_inDoc; }
  bool InPage() const { return m_inPage; }
  bool Aborted() const { return m_aborted; }
  // Band rectangles (page coordinates) of the last page, in walk order,
  // repeats included.
  const std::vector<RECTL>& LastPageBands() const { return m_bands; }
  // Plays of the last page whose driver hook or engine call failed.
  int LastPageDrawFailures() const { return m_drawFailures; }
  // The platform's last error of the first of those failures.
  DWORD LastPageDrawError() const { return m_drawError; }
  const std::string& LastError() const { return m_error; }
  // The platform's last error that the failing driver hook or spooler call
  // left, taken at once (0: the host's own refusal, or none given).
  DWORD LastErrorCode() const { return m_errorCode; }

 private:
  struct PdevState;

  bool Fail(std::string message, DWORD code = 0);
  // A failure of the driver or the spooler: the message with the last error.
  bool DriverFail(std::string message) { return Fail(std::move(message), GetLastError()); }
  bool Drawing(std::unique_ptr<DrawCall> call);
  // An image transfer in the page: `make` is given the image, the ROP4, the
  // image's colour translation and the brush the ROP4 uses (if any).
  template <class Make>
  bool ImageDrawing(ImagePtr image, DWORD rop, const Brush* brush, Make make);
  std::unique_ptr<PdevState> EnablePdev(std::vector<BYTE> devmode);
  void DisablePdev(std::unique_ptr<PdevState> pdev);
  bool ResetPdev(std::vector<BYTE> devmode);
  bool EnableSurface(PdevState& pdev);
  void DisableSurface(PdevState& pdev);
  bool WalkBands();
  void RaiseAbort();
  void ClearAbort();
  ULONG DeviceColor(COLORREF color) const;
  BrushDesc MakeBrushDesc(const Brush& brush) const;
  SURFOBJ* EscapeSurface();
  std::shared_ptr<platform::engine::FontObject> RealizeFont(const TextFont& font);
  // DrvDocumentEvent of the interface DLL; DOCUMENTEVENT_SUCCESS without one.
  int DocumentEvent(HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes = 0, PVOID out = nullptr);
  // False, with the error set, when the printer's interface DLL is needed
  // and cannot be loaded.
  bool LoadInterfaceDll();
  void ReplayEvent(int event, int page);

  HostOptions m_options;
  HANDLE m_printer = nullptr;
  std::u16string m_printerName;
  std::u16string m_portName;
  std::u16string m_driverPath;
  std::u16string m_configPath;
  HMODULE m_interface = nullptr;
  using DocumentEventFn = int (*)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID);
  DocumentEventFn m_documentEvent = nullptr;
  HDC m_hdc = nullptr;
  std::shared_ptr<GraphicsDriver> m_driver;
  std::unique_ptr<PdevState> m_pdev;
  bool m_inDoc = false;
  bool m_inPage = false;
  bool m_aborted = false;
  bool m_jobFailed = false;
  bool m_abortRaised = false;
  DWORD m_jobId = 0;
  bool m_spoolerRefused = false;
  int m_pageNumber = 0;
  // The document event being played and its page (recordEvents).
  int m_event = 0;
  int m_eventPage = 0;
  std::vector<std::unique_ptr<DrawCall>> m_calls;
  // Outline fonts realised for the DC, by file and pixels per em.
  std::map<std::pair<std::string, int>, std::shared_ptr<platform::engine::FontObject>> m_fonts;
  std::optional<platform::engine::Region> m_clip;
  std::vector<RECTL> m_bands;
  int m_drawFailures = 0;
  DWORD m_drawError = 0;
  SURFOBJ m_bareSurface{};
  std::string m_error;
  DWORD m_errorCode = 0;
};

}  // namespace ktrvhost
