// ktrv-pt: the interface DLL's PrintTicket provider from the command line,
// loaded as the print system loads it (DllGetClassObject, the class
// factory, IPrintTicketProvider) and bound to an installed printer.
//
//   ktrv-pt [--sandbox DIR] [--printer NAME] capabilities [--base TICKET] [--out FILE]
//   ktrv-pt [--sandbox DIR] [--printer NAME] ticket [--devmode FILE] [--out FILE]
//   ktrv-pt [--sandbox DIR] [--printer NAME] devmode TICKET [--devmode FILE] [--out FILE]
//   ktrv-pt --validate FILE...
//
// "ticket" converts a DEVMODE (a file as ktrv-app --save-devmode writes it,
// else the printer's default) to a PrintTicket; "devmode" converts a ticket
// file to a DEVMODE on that DEVMODE and prints its settings. --out writes
// the document (or the DEVMODE's bytes) to a file instead. --validate
// holds documents to the provider's own limits (size, no document type
// declaration, attributes per element, nesting depth), then reads them with
// libxml2: well-formed, in the Print Schema's framework, every prefix of a
// name or value declared.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Cli.h"
#include "DocumentCheck.h"
#include "CommandFailure.h"
#include "Sandbox.h"
#include "Printer.h"
#include "PrintTicketProviderClass.h"
#include "SchemaKeywords.h"
#include "platform/ComPtr.h"
#include "platform/Control.h"
#include "platform/PrintTicketProvider.h"
#include "platform/RegularFile.h"
#include "platform/Win32.h"

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

constexpr DWORD kDriverDefault = 4;  // DrvConvertDevMode: the driver's default DEVMODE

// The whole file into `out`: 0, or the errno of what kept it from being read
// (as platform::OpenRegularFile gives it: a FIFO is refused, never waited
// on), EFBIG for a file longer than `most` bytes (0: any length), which is
// not read at all.
int ReadWholeFile(const std::string& path, std::string* out, std::size_t most = 0) {
  const int fd = platform::OpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  struct stat st {};
  out->clear();
  int error = 0;
  if (::fstat(fd, &st) == 0 && most && static_cast<std::uint64_t>(st.st_size) > most) error = EFBIG;
  // Room for the whole file at once: a ticket may be megabytes long.
  if (!error && st.st_size > 0) out->reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (!error) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    out->append(buffer, static_cast<std::size_t>(n));
    if (most && out->size() > most) error = EFBIG;
  }
  ::close(fd);
  return error;
}

// Why a file could not be read, in words.
std::string MissingOrUnreadable(int error) {
  if (error == ENOENT) return "no such file";
  if (error == EISDIR) return "is a folder, not a file";
  if (error == platform::kNotRegularFileErrno) return "is not a regular file (a FIFO or device)";
  if (error == EFBIG) return "is larger than the provider takes (" + std::to_string(kXmlMaxDocumentBytes) + " bytes)";
  return "cannot be read";
}

int Validate(const std::vector<std::string>& names) {
  int bad = 0;
  for (const std::string& name : names) {
    std::string text;
    if (const int error = ReadWholeFile(name, &text, kXmlMaxDocumentBytes)) {
      // A file that cannot be read is the command's failure, not a report on a document.
      std::fflush(stdout);
      std::fprintf(stderr, "ktrv-pt: %s: %s\n", name.c_str(), MissingOrUnreadable(error).c_str());
      ++bad;
      continue;
    }
    const ktrvpt::DocumentReport report = ktrvpt::CheckDocument(name, text);
    std::fputs(report.lines.c_str(), stdout);
    bad += !report.valid;
  }
  return bad ? 1 : 0;
}

// ---- The provider ----------------------------------------------------------------------

struct Session {
  HMODULE ui = nullptr;
  HANDLE printer = nullptr;
  ComPtr<IPrintTicketProvider> provider;
  ~Session() {
    provider = ComPtr<IPrintTicketProvider>();
    if (printer) ClosePrinter(printer);
    if (ui) FreeLibrary(ui);
  }
};

bool Open(const std::u16string& name, Session* s) {
  if (!OpenPrinterW(name.c_str(), &s->printer, nullptr)) {
    const DWORD code = GetLastError();
    std::fprintf(stderr, "ktrv-pt: %s\n", ktrvcli::PrinterOpenFailure(name, code).c_str());
    return false;
  }
  DWORD needed = 0;
  GetPrinterDriverW(s->printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!GetPrinterDriverW(s->printer, nullptr, 2, info.data(), needed, &needed)) {
    std::fprintf(stderr, "ktrv-pt: no driver information (error %u)\n", static_cast<unsigned>(GetLastError()));
    return false;
  }
  const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  const std::u16string model = driver->pName ? driver->pName : u"";
  s->ui = LoadLibraryW(driver->pConfigFile);
  auto getClassObject = s->ui ? reinterpret_cast<LPFNGETCLASSOBJECT>(
                                    reinterpret_cast<void*>(GetProcAddress(s->ui, "DllGetClassObject")))
                              : nullptr;
  if (!getClassObject) {
    std::fprintf(stderr, "ktrv-pt: the interface DLL exports no DllGetClassObject\n");
    return false;
  }
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(CLSID_PTProvider, IID_IClassFactory, factory.PutVoid());
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IPrintTicketProvider, s->provider.PutVoid());
  SHIMOPTS options = PTSHIM_DEFAULT;
  DWORD flags = 0;
  INT count = 0;
  BSTR* namespaces = nullptr;
  if (SUCCEEDED(hr)) hr = s->provider->BindPrinter(s->printer, 1, &options, &flags, &count, &namespaces);
  for (INT i = 0; namespaces && i < count; ++i) SysFreeString(namespaces[i]);
  CoTaskMemFree(namespaces);
  if (FAILED(hr)) {
    // A binding refused for want of the model's data says which file.
    if (const std::string refused = ktrvcli::DataFileProblemOf(s->ui, model); !refused.empty()) {
      std::fprintf(stderr, "ktrv-pt: the model data of %s cannot be read: %s\n", U8(name).c_str(), refused.c_str());
      return false;
    }
    // A platform error the binding ran into (0x8007xxxx) is named with its cause.
    const bool win32 = (static_cast<unsigned>(hr) & 0xFFFF0000u) == 0x80070000u;
    std::fprintf(stderr, "ktrv-pt: no provider bound (0x%08X)%s\n", static_cast<unsigned>(hr),
                 win32 ? ktrvtools::WithCause(static_cast<DWORD>(hr) & 0xFFFFu).c_str() : "");
    return false;
  }
  // A model whose data files stand named but cannot serve is not loaded:
  // the provider would answer with defaults only.
  if (!ktrvcli::ReadModelFacts(s->ui, model).found) {
    if (const std::string refused = ktrvcli::DataFileProblemOf(s->ui, model); !refused.empty()) {
      std::fprintf(stderr, "ktrv-pt: the model data of %s cannot be read: %s\n", U8(name).c_str(), refused.c_str());
      return false;
    }
  }
  return true;
}

ComPtr<IXMLDOMDocument2> LoadTicket(const std::string& path) {
  std::string text;
  ComPtr<IXMLDOMDocument2> doc;
  if (const int error = ReadWholeFile(path, &text, kXmlMaxDocumentBytes)) {
    std::fprintf(stderr, "ktrv-pt: %s: %s\n", path.c_str(), MissingOrUnreadable(error).c_str());
    return doc;
  }
  if (const std::size_t at = ktrvpt::FirstInvalidUtf8(text); at != std::string_view::npos) {
    std::fprintf(stderr, "ktrv-pt: %s does not load as XML: %s\n", path.c_str(), ktrvpt::NotUtf8(at).c_str());
    return doc;
  }
  // Held to what --validate holds a document to: the provider takes any
  // document, and one that is no PrintTicket would pass as no change at all.
  if (const ktrvpt::DocumentReport report = ktrvpt::CheckDocument(path, text); !report.valid) {
    // The first finding, its file name left off: "line 3: ..." or the cause.
    std::string first = report.lines.substr(0, report.lines.find('\n'));
    if (first.compare(0, path.size() + 1, path + ":") == 0) first.erase(0, path.size() + 1);
    const std::size_t digits = first.find_first_not_of("0123456789");
    if (digits != 0 && digits != std::string::npos && first[digits] == ':') first = "line " + first;
    else if (!first.empty() && first[0] == ' ') first.erase(0, 1);
    std::fprintf(stderr, "ktrv-pt: %s is no PrintTicket: %s\n", path.c_str(), first.c_str());
    return doc;
  }
  if (FAILED(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                              doc.PutVoid())))
    return ComPtr<IXMLDOMDocument2>();
  BstrPtr xml(platform::Utf8ToUtf16(text).c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (FAILED(doc->loadXML(xml.Get(), &loaded)) || loaded != VARIANT_TRUE) {
    ComPtr<IXMLDOMParseError> error;
    BstrPtr reason;
    if (SUCCEEDED(doc->get_parseError(error.Put())) && error) error->get_reason(reason.Put());
    std::fprintf(stderr, "ktrv-pt: %s does not load as XML: %s\n", path.c_str(),
                 platform::Utf16ToUtf8(reason.Text()).c_str());
    return ComPtr<IXMLDOMDocument2>();
  }
  // A valid PrintCapabilities document is no ticket either.
  ComPtr<IXMLDOMElement> root;
  BstrPtr rootName;
  if (FAILED(doc->get_documentElement(root.Put())) || !root || FAILED(root->get_baseName(rootName.Put())) ||
      rootName.Text() != std::u16string_view(u"PrintTicket")) {
    std::fprintf(stderr, "ktrv-pt: %s is no PrintTicket: its root is psf:%s\n", path.c_str(),
                 platform::Utf16ToUtf8(rootName.Text()).c_str());
    return ComPtr<IXMLDOMDocument2>();
  }
  return doc;
}

// The bytes into --out's file, whole: what the stream keeps back is written
// at the close, and a full device or disk says so only then.
bool WriteOut(const std::string& outFile, const void* bytes, std::size_t size) {
  errno = 0;
  std::FILE* file = std::fopen(outFile.c_str(), "wb");
  bool written = file && std::fwrite(bytes, 1, size, file) == size;
  int cause = errno;
  if (file && std::fclose(file) != 0 && written) written = false, cause = errno;
  if (written) return true;
  std::fprintf(stderr, "ktrv-pt: cannot write %s: %s\n", outFile.c_str(),
               cause ? std::strerror(cause) : "it was written short");
  return false;
}

// The document's text to stdout, or to the file when one is named.
bool PrintXml(IXMLDOMNode* node, const std::string& outFile) {
  BstrPtr xml;
  if (FAILED(node->get_xml(xml.Put()))) return false;
  const std::string text = U8(xml.Text());
  if (outFile.empty()) return std::fputs(text.c_str(), stdout) >= 0;
  return WriteOut(outFile, text.data(), text.size());
}

// The DEVMODE to start from: the file's bytes, else the printer's default.
bool StartDevmode(const Session& s, const std::u16string& printer, const std::string& file, std::vector<BYTE>* dm) {
  if (!file.empty()) {
    std::string bytes;
    if (const int error = ReadWholeFile(file, &bytes)) {
      std::fprintf(stderr, "ktrv-pt: %s: %s\n", file.c_str(), MissingOrUnreadable(error).c_str());
      return false;
    }
    // A DEVMODE says its own length: its public part (dmSize, reaching at
    // least past dmFields) and its private part (dmDriverExtra) make the
    // whole file. Any other file would be read as settings it does not hold.
    auto word = [&bytes](std::size_t at) {
      return static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at])) |
             static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
    };
    const std::size_t header = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
    std::string why;
    if (bytes.size() < header) {
      why = "it has " + std::to_string(bytes.size()) + " bytes, fewer than a DEVMODE's header";
    } else if (const std::size_t publicSize = word(offsetof(DEVMODEW, dmSize)); publicSize < header) {
      why = "its dmSize " + std::to_string(publicSize) + " is smaller than a DEVMODE's header (" +
            std::to_string(header) + " bytes)";
    } else if (const std::size_t privateSize = word(offsetof(DEVMODEW, dmDriverExtra));
               publicSize + privateSize != bytes.size()) {
      why = "its sizes (dmSize " + std::to_string(publicSize) + ", dmDriverExtra " + std::to_string(privateSize) +
            ") do not make up the file's " + std::to_string(bytes.size()) + " bytes";
    }
    if (!why.empty()) {
      std::fprintf(stderr, "ktrv-pt: %s holds no DEVMODE: %s\n", file.c_str(), why.c_str());
      return false;
    }
    dm->assign(bytes.begin(), bytes.end());
    return true;
  }
  using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);
  auto convert = reinterpret_cast<ConvertFn>(reinterpret_cast<void*>(GetProcAddress(s.ui, "DrvConvertDevMode")));
  dm->assign(4096, 0);
  LONG size = static_cast<LONG>(dm->size());
  std::u16string name = printer;
  if (!convert || !convert(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(dm->data()), &size, kDriverDefault)) {
    std::fprintf(stderr, "ktrv-pt: no driver default (error %u)\n", static_cast<unsigned>(GetLastError()));
    return false;
  }
  dm->resize(static_cast<std::size_t>(size));
  return true;
}

void PrintDevmode(const DEVMODEW* dm, std::size_t bytes) {
  std::printf("DEVMODE: %zu bytes (dmSize %u + dmDriverExtra %u), paper %d (%d x %d), orientation %d, copies %d, "
              "scale %d, quality %d, colour %d, duplex %d, source %d\n",
              bytes, dm->dmSize, dm->dmDriverExtra, dm->dmPaperSize, dm->dmPaperWidth, dm->dmPaperLength,
              dm->dmOrientation, dm->dmCopies, dm->dmScale, dm->dmPrintQuality, dm->dmColor, dm->dmDuplex,
              dm->dmDefaultSource);
}

int Run(const std::u16string& printer, const std::string& command, const std::string& ticketFile,
        const std::string& base, const std::string& devmodeFile, const std::string& outFile) {
  Session s;
  if (!Open(printer, &s)) return 1;
  if (command == "capabilities") {
    ComPtr<IXMLDOMDocument2> baseTicket;
    if (!base.empty() && !(baseTicket = LoadTicket(base))) return 1;
    ComPtr<IXMLDOMDocument2> caps;
    const HRESULT hr = s.provider->GetPrintCapabilities(baseTicket.Get(), caps.Put());
    if (FAILED(hr) || !caps) {
      std::fprintf(stderr, "ktrv-pt: GetPrintCapabilities failed (0x%08X)\n", static_cast<unsigned>(hr));
      return 1;
    }
    return PrintXml(caps.Get(), outFile) ? 0 : 1;
  }
  std::vector<BYTE> dm;
  if (!StartDevmode(s, printer, devmodeFile, &dm)) return 1;
  if (command == "ticket") {
    ComPtr<IXMLDOMDocument2> ticket;
    CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, ticket.PutVoid());
    const std::u16string empty = std::u16string(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psf:PrintTicket xmlns:psf=\"") +
                                 kPsfUri + u"\" xmlns:psk=\"" + kPskUri + u"\" xmlns:ns0000=\"" + PrivateNamespaceUri +
                                 u"\" xmlns:xsi=\"" + kXsiUri + u"\" xmlns:xsd=\"" + kXsdUri +
                                 u"\" version=\"1\"></psf:PrintTicket>";
    BstrPtr xml(empty.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (!ticket || FAILED(ticket->loadXML(xml.Get(), &loaded)) || loaded != VARIANT_TRUE) return 1;
    const HRESULT hr = s.provider->ConvertDevModeToPrintTicket(static_cast<ULONG>(dm.size()),
                                                               reinterpret_cast<DEVMODEW*>(dm.data()), ticket.Get());
    if (FAILED(hr)) {
      std::fprintf(stderr, "ktrv-pt: ConvertDevModeToPrintTicket failed (0x%08X)\n", static_cast<unsigned>(hr));
      return 1;
    }
    return PrintXml(ticket.Get(), outFile) ? 0 : 1;
  }
  ComPtr<IXMLDOMDocument2> ticket = LoadTicket(ticketFile);
  if (!ticket) return 1;
  ULONG outBytes = 0;
  DEVMODEW* out = nullptr;
  const HRESULT hr = s.provider->ConvertPrintTicketToDevMode(ticket.Get(), static_cast<ULONG>(dm.size()),
                                                             reinterpret_cast<DEVMODEW*>(dm.data()), &outBytes, &out);
  if (FAILED(hr) || !out) {
    std::fprintf(stderr, "ktrv-pt: ConvertPrintTicketToDevMode failed (0x%08X)\n", static_cast<unsigned>(hr));
    return 1;
  }
  PrintDevmode(out, outBytes);
  const bool written = outFile.empty() || WriteOut(outFile, out, outBytes);
  GlobalFree(out);
  return written ? 0 : 1;
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
  ktrvcli::Command command(
      "ktrv-pt",
      "Asks the interface DLL's PrintTicket provider, loaded and bound as the print system does it,\n"
      "about an installed printer: its PrintCapabilities (optionally for a base ticket), a DEVMODE as\n"
      "a PrintTicket (a file ktrv-app --save-devmode wrote, else the printer's default), or a\n"
      "PrintTicket file back to a DEVMODE. With --validate, checks documents against the provider's\n"
      "limits (size, no DTD, attributes per element, nesting depth), then with libxml2: well-formed,\n"
      "Print Schema framework elements, every prefix declared.",
      "capabilities | ticket | devmode TICKET | --validate FILE...");
  ktrvcli::Sandbox sandbox;
  ktrvcli::AddSandboxOptions(command, sandbox, false);
  std::u16string printer;
  ktrvcli::AddPrinterOption(command, printer);
  std::string base, devmodeFile, outFile;
  bool validate = false;
  auto file = [](std::string& to) {
    return [&to](const std::string& v, std::string&) {
      to = v;
      return true;
    };
  };
  command.Value("--base", "TICKET", "capabilities: the base PrintTicket file", file(base));
  command.Value("--devmode", "FILE", "ticket, devmode: the DEVMODE to start from (default: the printer's)",
                file(devmodeFile));
  command.Value("--out", "FILE", "write the document (devmode: the DEVMODE's bytes) to FILE", file(outFile));
  command.Flag("--validate", "check the FILEs given as Print Schema documents", [&] { validate = true; });
  command.Operands(1, -1);
  command.Example("ktrv-pt --printer 'Sample Colour Printer' capabilities --out caps.xml");
  command.Example("ktrv-pt --validate caps.xml");
  std::vector<std::string> operands;
  int exit = 0;
  if (!command.Parse(argc, argv, operands, exit)) return exit;
  if (validate) return Validate(operands);
  const std::string verb = operands[0];
  if (verb != "capabilities" && verb != "ticket" && verb != "devmode")
    return command.Usage("unknown subcommand '" + verb + "' (capabilities, ticket or devmode)");
  const std::size_t wanted = verb == "devmode" ? 2 : 1;
  if (operands.size() < wanted) return command.Usage("devmode needs the PrintTicket file to convert");
  if (operands.size() > wanted) return command.Usage("unexpected argument '" + operands[wanted] + "'");
  const std::string ticketFile = verb == "devmode" ? operands[1] : std::string();
  if (const std::string problem = outFile.empty() ? std::string() : ktrvcli::HostFileProblem(outFile); !problem.empty())
    return command.Fail("cannot write " + outFile + ": " + problem);
  std::string error;
  if (!ktrvcli::EnterSandbox(sandbox, error)) return command.Fail(error);
  const int result = Run(printer, verb, ticketFile, base, devmodeFile, outFile);
  platform::ShutdownProcess();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-pt", [&] { return Main(argc, argv); });
}
