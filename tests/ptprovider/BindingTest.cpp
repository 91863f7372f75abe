// A provider bound to a printer sees the printer's settings as its document
// events do: the snapshot default it publishes is the very DEVMODE the
// events hand GDI for a DC made with the user's own settings, and a new
// binding picks up what changed since.
#include <cstring>
#include <iterator>
#include <string>

#include "ProviderTestSupport.h"
#include "platform/Control.h"
#include "platform/DocumentEvent.h"
#include "platform/PrinterDcHost.h"

namespace pttest {
namespace {

// A DC nobody draws on.
class IdleDc final : public platform::PrinterDcOwner {
 public:
  IdleDc() : m_hdc(platform::RegisterPrinterDc(this)) {}
  ~IdleDc() { platform::UnregisterPrinterDc(m_hdc); }
  IdleDc(const IdleDc&) = delete;
  IdleDc& operator=(const IdleDc&) = delete;
  HDC Hdc() const { return m_hdc; }
  int ExtEscape(int, int, const void*, int, void*) override { return 0; }
  bool ResetDC(const DEVMODEW*) override { return true; }
  bool AbortDoc() override { return true; }

 private:
  HDC m_hdc;
};

class Binding : public ProviderTest {
 protected:
  // The DEVMODE the printer's document events hand GDI for a DC created
  // with `application` (none when empty); the DC is deleted again.
  std::vector<BYTE> EventsDevmode(HANDLE printer, std::vector<BYTE> application) {
    auto event = reinterpret_cast<PFN_DrvDocumentEvent>(
        reinterpret_cast<void*>(GetProcAddress(m_ui, "DrvDocumentEvent")));
    EXPECT_NE(event, nullptr);
    if (!event) return {};
    IdleDc dc;
    DOCEVENT_CREATEDCPRE pre{nullptr, nullptr,
                             application.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(application.data()), FALSE};
    DEVMODEW* handed = nullptr;
    EXPECT_EQ(event(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof handed, &handed), 1);
    EXPECT_NE(handed, nullptr);
    std::vector<BYTE> out;
    if (handed) out.assign(reinterpret_cast<BYTE*>(handed), reinterpret_cast<BYTE*>(handed) + sizeof(DriverDevmode));
    EXPECT_EQ(event(printer, dc.Hdc(), DOCUMENTEVENT_CREATEDCPOST, sizeof handed, &handed, 0, nullptr), 1);
    EXPECT_EQ(event(printer, dc.Hdc(), DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr), 1);
    return out;
  }
  // Stores the user's own DEVMODE for the printer (empty: removes it).
  void SetUserDevmode(HANDLE printer, std::vector<BYTE>& devmode) {
    PRINTER_INFO_9W info9{devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(devmode.data())};
    ASSERT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&info9), 0));
  }
};

// The first byte at which two records differ, or -1.
int FirstDifference(const std::vector<BYTE>& a, const DriverDevmode& b) {
  if (a.size() != sizeof b) return 0;
  const auto* bytes = reinterpret_cast<const BYTE*>(&b);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != bytes[i]) return static_cast<int>(i);
  return -1;
}

// One provider rebound after each change: its snapshot default equals the
// events' DEVMODE byte for byte, and the duplex options it offers follow
// the installed options in it.
TEST_F(Binding, TheBoundSettingsAreTheDocumentEventsSettings) {
  HANDLE printer = OpenPrinter(kPrinter);
  const std::vector<BYTE> defaults = DriverDefault();
  auto user = [&](int16_t orientation, int16_t copies, int16_t paper, int16_t duplex) {
    std::vector<BYTE> dm = defaults;
    auto& d = *reinterpret_cast<DriverDevmode*>(dm.data());
    d.Public.dmOrientation = orientation;
    d.Public.dmCopies = copies;
    d.Public.dmPaperSize = paper;
    d.Public.dmDuplex = duplex;
    return dm;
  };
  const struct {
    const char* what;
    int deviceOption;  // -1: the printer has none stored
    int sourceOption;
    std::vector<BYTE> user;  // the user's own DEVMODE (empty: none)
  } steps[] = {
      {"the printer's defaults", 0, 0, {}},
      {"the user's own settings", 0x8, 1, user(DMORIENT_LANDSCAPE, 3, 11, 2)},
      {"the user's settings changed", 0x8, 1, user(DMORIENT_PORTRAIT, 7, 9, 3)},
      {"the duplex unit removed", 0, 0, user(DMORIENT_PORTRAIT, 7, 9, 3)},
      {"no installed options stored: the model's", -1, -1, user(DMORIENT_LANDSCAPE, 2, 9, 2)},
  };
  auto provider = NewProvider();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    SetOptionWord(kPrinter, u"DeviceOption", s.deviceOption);
    SetOptionWord(kPrinter, u"SourceOption", s.sourceOption);
    std::vector<BYTE> stored = s.user;
    SetUserDevmode(printer, stored);

    SHIMOPTS options{};
    DWORD flags = 1;
    INT count = 0;
    BSTR* namespaces = nullptr;
    ASSERT_EQ(provider->BindPrinter(printer, 1, &options, &flags, &count, &namespaces), S_OK);
    for (INT i = 0; i < count; ++i) SysFreeString(namespaces[i]);
    CoTaskMemFree(namespaces);
    const XmlReader xml(Capabilities(provider.Get()));
    ASSERT_TRUE(xml.Parsed());
    const DriverDevmode snapshot = SnapshotDefault(xml);

    const std::vector<BYTE> events = EventsDevmode(printer, s.user);
    EXPECT_EQ(FirstDifference(events, snapshot), -1);
    if (events.size() == sizeof snapshot) {
      const auto& e = *reinterpret_cast<const DriverDevmode*>(events.data());
      EXPECT_EQ(e.Public.dmFields, snapshot.Public.dmFields);
      EXPECT_EQ(e.Public.dmDuplex, snapshot.Public.dmDuplex);
    }
    if (!s.user.empty()) {
      EXPECT_EQ(snapshot.Public.dmCopies, reinterpret_cast<const DEVMODEW*>(s.user.data())->dmCopies);
      EXPECT_EQ(snapshot.Public.dmOrientation, reinterpret_cast<const DEVMODEW*>(s.user.data())->dmOrientation);
    }
    if (s.deviceOption >= 0) {
      EXPECT_EQ(snapshot.Private.DeviceOption, s.deviceOption);
    }
    const int duplexOptions = (snapshot.Private.DeviceOption & kDeviceOptionDuplexUnit) ? 5 : 1;
    EXPECT_EQ(xml.Count(OptionsOf("psk:JobDuplexAllDocumentsContiguously")), duplexOptions);
  }
}

// A printer whose model is loaded but whose default cannot be made (its
// driver information unreadable) is not bound with a zero-filled record:
// the binding fails with the cause and binds once the cause is gone.
TEST_F(Binding, ADefaultThatCannotBeMadeFailsTheBinding) {
  HANDLE printer = OpenPrinter(kPrinter);
  auto provider = NewProvider();
  auto bind = [&]() {
    SHIMOPTS options{};
    INT count = 0;
    BSTR* namespaces = nullptr;
    EXPECT_EQ(provider->BindPrinter(printer, 1, &options, nullptr, &count, &namespaces), S_OK);
    for (INT i = 0; i < count; ++i) SysFreeString(namespaces[i]);
    CoTaskMemFree(namespaces);
    const XmlReader xml(Capabilities(provider.Get()));
    EXPECT_TRUE(xml.Parsed());
    return xml.Parsed() ? SnapshotDefault(xml) : DriverDevmode{};
  };
  const DriverDevmode good = bind();
  ASSERT_NE(good.Public.dmSize, 0);
  const struct {
    DWORD error;
    HRESULT expected;
  } cases[] = {
      {ERROR_ACCESS_DENIED, static_cast<HRESULT>(0x80070005)},
      {ERROR_NOT_ENOUGH_MEMORY, E_OUTOFMEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    SHIMOPTS options{};
    INT count = -1;
    BSTR* namespaces = nullptr;
    platform::InjectFault("GetPrinterDriverW", c.error, 0, -1);
    EXPECT_EQ(provider->BindPrinter(printer, 1, &options, nullptr, &count, &namespaces), c.expected);
    platform::ClearFaults();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(namespaces, nullptr);
    const DriverDevmode again = bind();
    EXPECT_EQ(std::memcmp(&again, &good, sizeof good), 0);
  }
}

// The user's own DEVMODE kept where the registry cannot be read (its parent
// key's line renamed by a changed letter): the binding fails with the cause
// rather than publish the printer's defaults in its place.
TEST_F(Binding, UserSettingsThatCannotBeReadFailTheBinding) {
  HANDLE printer = OpenPrinter(kPrinter);
  std::vector<BYTE> user = DriverDefault();
  SetUserDevmode(printer, user);
  const std::string hive = platform::RegistryHivePath();
  std::string text = ktrvtest::ReadHostFile(hive);
  const std::string parent = "[HKEY_CURRENT_USER\\Printers]\n";
  const std::size_t at = text.find(parent);
  ASSERT_NE(at, std::string::npos);
  text[at + parent.size() - 3] = 'z';
  ktrvtest::WriteHostFile(hive, text);
  auto provider = NewProvider();
  SHIMOPTS options{};
  INT count = -1;
  BSTR* namespaces = nullptr;
  EXPECT_EQ(provider->BindPrinter(printer, 1, &options, nullptr, &count, &namespaces),
            static_cast<HRESULT>(0x80070000u | ERROR_BADDB));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(namespaces, nullptr);
}

}  // namespace
}  // namespace pttest
