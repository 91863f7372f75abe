/*
 * Builds the PJL text that wraps each print job: a job header with secure-print, accounting and
 * auxiliary job lines, a block of per-page settings ending in the switch to VELOXR, and a trailer
 * with the document name. Every writer goes through PjlWriter, which stops writing after the first
 * failed spool write and reports that through Ok(). Texts taken from outside the driver are
 * filtered by SafeByte so they cannot end a quoted value or a line. MapTrayAndMedia fills the tray
 * and media fields of PageStreamSettings, which WritePjlPageSettings then reads together with the
 * paper-table row.
 */
#include "PjlStream.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "PageStream.h"
#include "SpoolBuffer.h"
#include "TextFormat.h"

namespace {

// kUelPjl opens every PJL block written here; kUel alone is the last thing the trailer writes.
constexpr char kUelPjl[] = "\x1B%-12345X@PJL\r\n";
constexpr char kUel[] = "\x1B%-12345X";
// Size of the trailer's document-name buffer; DocumentNameAnsi returns a length, so the buffer
// needs no terminating zero.
constexpr std::size_t kDocumentNameBytes = 255;

constexpr PjlPaperRow kPaperTable[] = {
    {9, "A4\n", "A4LONGEDGE\n"},
    {11, "A5\n", "A5\n"},
    {70, "A6\n", "A6\n"},
    {13, "B5\n", "B5LONGEDGE\n"},
    {263, "CUSTOM\n", "CUSTOM\n"},
    {1, "LETTER\n", "LETTERLONGEDGE\n"},
    {5, "LEGAL\n", "LEGAL\n"},
    {14, "LEGAL13\n", "LEGAL13\n"},
    {7, "EXECUTIVE\n", "EXECUTIVE\n"},
    {43, "JPOST\n", "JPOST\n"},
    {82, "JPOSTD\n", "JPOSTD\n"},
    {73, "ENVELOPE1\n", "ENVELOPE1\n"},
    {74, "ENVELOPE2\n", "ENVELOPE2\n"},
    {91, "ENVELOPE3\n", "ENVELOPE3\n"},
    {264, "ENVELOPECUSTOM\n", "ENVELOPECUSTOM\n"},
    {27, "DL\n", "DL\n"},
    {28, "C5\n", "C5\n"},
    {20, "COM10\n", "COM10\n"},
    {37, "MONARCH\n", "MONARCH\n"},
    {256, "CUSTOM\n", "CUSTOM\n"},
    {19, "COM9\n", "COM9\n"},
    {30, "C4\n", "C4\n"},
    {266, "A3NOBI\n", "A3NOBI\n"},
    {8, "A3\n", "A3\n"},
    {12, "B4\n", "B4\n"},
    {267, "A3WIDE\n", "A3WIDE\n"},
    {268, "LEGAL135\n", "LEGAL135\n"},
    {3, "TABLOID\n", "TABLOID\n"},
    {269, "TABLOIDEXTRA\n", "TABLOIDEXTRA\n"},
    {270, "INDEXCARD\n", "INDEXCARD\n"},
    {271, "ENVELOPE4\n", "ENVELOPE4\n"},
    {272, "ENVELOPE5\n", "ENVELOPE5\n"},
    {273, "ENVELOPE6\n", "ENVELOPE6\n"},
    {274, "CUSTOM\n", "CUSTOM\n"},
    {69, "JPOSTD\n", "JPOSTD\n"},
    {259, "ENVELOPE8\n", "ENVELOPE8\n"},
    {577, "CUSTOM\n", "CUSTOM\n"},
    {578, "CUSTOM\n", "CUSTOM\n"},
    {579, "CUSTOM\n", "CUSTOM\n"},
    {580, "SIXTEENK184X260\n", "SIXTEENK184X260\n"},
    {581, "SIXTEENK195X270\n", "SIXTEENK195X270\n"},
    {582, "ROC16K\n", "ROC16K\n"},
};
// Adding or removing a paper row breaks the build until this count is changed too.
static_assert(std::size(kPaperTable) == 42);

// Media rows: null leaves the value as the tray step set it. A media id
// without a row clears the type keyword.
struct MediaRow {
  int id;
  const char* type;
  const char* weight;
  const char* display;
};
constexpr MediaRow kMediaTable[] = {
    {1, nullptr, "LIGHT\n", nullptr},
    {2, nullptr, "MEDIUMLIGHT\n", nullptr},
    {3, nullptr, "MEDIUM\n", nullptr},
    {4, nullptr, "MEDIUMHEAVY\n", nullptr},
    {5, nullptr, "HEAVY\n", nullptr},
    {7, "TRANSPARENCY\n", nullptr, "Transparency"},
    {9, nullptr, "ULTRAHEAVY\n", nullptr},
    {10, "LABELS\n", "HEAVY\n", "Labels"},
    {11, "LABELS\n", "ULTRAHEAVY\n", "Labels"},
    {12, "GLOSSY\n", nullptr, "Glossy"},
    {13, "GLOSSY1\n", "MEDIUM\n", "Glossy"},
    {14, "GLOSSY1\n", "ULTRAHEAVY\n", "Glossy"},
    {15, "GLOSSY1\n", "HEAVY\n", "Glossy"},
    {17, "USERTYPE1\n", nullptr, "USERTYPE1"},
    {18, "USERTYPE2\n", nullptr, "USERTYPE2"},
    {19, "USERTYPE3\n", nullptr, "USERTYPE3"},
    {20, "USERTYPE4\n", nullptr, "USERTYPE4"},
    {22, "USERTYPE5\n", nullptr, "USERTYPE5"},
    {23, nullptr, "ULTRAHEAVY2\n", nullptr},
};

// Display names of the source codes 512..520, which select the tray
// automatically.
constexpr const char* kMediaSourceNames[] = {"Plain", "Letterhead", "Transparency", "Labels",    "Bond",
                                             "Recycled", "Card Stock", "Rough",     "Glossy"};

// Kinds 1, 4 and 257..262 get the PLAIN media type in MapTrayAndMedia.
bool IsPaperTray(int kind) { return kind == 1 || kind == 4 || (kind >= 257 && kind <= 262); }

// PJL tray index of a tray kind (ZEVMEDIAINTRAYn), 0 for automatic selection.
int PjlTrayIndex(uint32_t kind) {
  // Kinds 4 and 257 share index 1. Any kind not listed, including the 7 that MapTrayAndMedia sets
  // for automatic selection, gives 0.
  switch (kind) {
    case 4:
    case 257: return 1;
    case 1: return 2;
    case 259: return 3;
    case 258: return 4;
    case 260: return 5;
    case 261: return 6;
    case 262: return 7;
    default: return 0;
  }
}

// A job text received by escape: its bytes up to the first zero within the
// block, and whether one was set at all.
struct TextView {
  // A view of an unset text has length 0 and present false, so writers can test present and still
  // pass it to Outside.
  const char* bytes = "";
  std::size_t length = 0;
  bool present = false;
};

TextView View(const JobText& text) {
  TextView view;
  if (!text.bytes) return view;
  view.bytes = reinterpret_cast<const char*>(text.bytes);
  view.present = true;
  // The search is bounded by the block size; a text with no zero byte uses the whole block.
  const void* end = std::memchr(view.bytes, 0, text.size);
  view.length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - view.bytes) : text.size;
  return view;
}

TextView View(const char* text, std::size_t length) { return TextView{text, length, true}; }

enum class TextKind { kQuoted, kUnquoted };

// Quoted values keep spaces and tabs but turn '"' into '\'' and CR, LF and ESC into a space.
// Unquoted values turn all six of these into '_', because there a space would also end the value.
char SafeByte(char c, TextKind kind) {
  switch (c) {
    case '"': return kind == TextKind::kQuoted ? '\'' : '_';
    case '\r':
    case '\n':
    case '\x1B': return kind == TextKind::kQuoted ? ' ' : '_';
    case ' ':
    case '\t': return kind == TextKind::kQuoted ? c : '_';
    default: return c;
  }
}

// Writes PJL text through the spool buffer; after the first failure it
// writes nothing more, and Ok() tells.
class PjlWriter {
 public:
  explicit PjlWriter(PDEV* pdev) : m_pdev(pdev) {}

  PjlWriter& Text(const char* text) {
    if (m_ok && text) m_ok = WriteSpoolText(m_pdev, text, nullptr, nullptr) != FALSE;
    return *this;
  }
  PjlWriter& Bytes(const void* bytes, std::size_t count) {
    // A zero count writes nothing and leaves m_ok as it was.
    if (m_ok && count) m_ok = WriteToSpoolBuffer(m_pdev, bytes, static_cast<DWORD>(count)) != FALSE;
    return *this;
  }
  // A text from outside, with the bytes that could end its string or value
  // replaced.
  PjlWriter& Outside(const TextView& text, TextKind kind = TextKind::kQuoted) {
    char chunk[128];
    // Filters through a 128-byte stack chunk, so texts of any length need no allocation. The loop
    // stops as soon as a chunk fails to write.
    for (std::size_t done = 0; m_ok && done < text.length;) {
      const std::size_t n = std::min(sizeof chunk, text.length - done);
      for (std::size_t i = 0; i < n; ++i) chunk[i] = SafeByte(text.bytes[done + i], kind);
      Bytes(chunk, n);
      done += n;
    }
    return *this;
  }
  PjlWriter& Format(const char* format, std::initializer_list<FormatArgument> arguments) {
    char text[64];
    FormatText(text, sizeof text, format, arguments);
    return Text(text);
  }
  bool Ok() const { return m_ok; }

 private:
  PDEV* m_pdev;
  bool m_ok = true;
};

// The secure-print PIN line. The PIN goes into the stream because the
// printer asks for it there; the formatting buffer is wiped afterwards.
void WritePasswordLine(PjlWriter& out, const char* command, int32_t pin, bool permanent) {
  char text[48];
  // The text is limited to the 48-byte buffer by FormatText. PERMANENT is ON only when the job's
  // permanent flag is set, and ONCE otherwise.
  FormatText(text, sizeof text, "%4d PERMANENT=%s", {pin, permanent ? "ON" : "ONCE"});
  out.Text(command).Text(text).Text("\n");
  // The stores go through a volatile pointer so the compiler cannot drop the wipe of a buffer that
  // is never read again. The PIN still sits in the spool buffer.
  volatile char* p = text;
  for (std::size_t i = 0; i < sizeof text; ++i) p[i] = 0;
}

// Job accounting: account id A, user id U, second user id U2, accounting
// job name J, each set or not.
void WriteAccounting(PjlWriter& out, const PDEV* pdev) {
  const TextView a = View(pdev->jobTexts[kAccountId]);
  const TextView u = View(pdev->jobTexts[kAccountUserId]);
  const TextView u2 = View(pdev->jobTexts[kAccountUserId2]);
  const TextView j = View(pdev->jobTexts[kAccountJobName]);
  auto userPart = [&](const TextView& user) {
    // When an account id opened the line, the user id is appended to it; otherwise it opens its
    // own ZEVJOBACCOUNTJOB line.
    out.Text(a.present ? " USERID=\"" : "@PJL ZEVJOBACCOUNTJOB USERID=\"").Outside(user);
  };
  auto jobPart = [&](const TextView& name) { out.Text(" JOBNAME=\"").Outside(name).Text("\"\n"); };

  if (a.present) out.Text("@PJL ZEVJOBACCOUNTJOB JOBACCOUNTID=").Outside(a, TextKind::kUnquoted);
  // Traced cases: A and J give JOBACCOUNTID=a JOBNAME="j". U alone gives USERID="u". U2 alone
  // gives USERID="u2" JOBNAME="". J without A, U or U2 writes nothing. When U and U2 are both set,
  // U wins.
  if (j.present) {
    if (u.present || u2.present) {
      userPart(u.present ? u : u2);
      out.Text("\"");
      jobPart(j);
    } else if (a.present) {
      jobPart(j);
    }
  } else if (u.present) {
    userPart(u);
    out.Text("\"\n");
  } else if (u2.present) {
    userPart(u2);
    out.Text("\"");
    jobPart(TextView{});
  } else if (a.present) {
    out.Text("\n");
  }
}

// The document name in the ANSI code page, at most 255 bytes, cut between
// characters. Returns its length.
std::size_t DocumentNameAnsi(const WCHAR* name, char (&out)[kDocumentNameBytes]) {
  if (!name || !name[0]) return 0;
  const int units = lstrlenW(name);
  const int whole = WideCharToMultiByte(CP_ACP, 0, name, units, nullptr, 0, nullptr, nullptr);
  // Fast path: the whole name converts within 255 bytes, so it is converted in one call.
  if (whole > 0 && static_cast<std::size_t>(whole) <= kDocumentNameBytes)
    return static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, name, units, out, whole, nullptr, nullptr));
  // Too long: the longest run of whole characters (a surrogate pair is one)
  // that fits.
  int taken = 0;
  std::size_t bytes = 0;
  while (taken < units) {
    // A high surrogate followed by a low one is measured as one two-unit step, so the cut never
    // splits a pair. An unpaired surrogate is measured alone.
    const int step = (name[taken] >= 0xD800 && name[taken] <= 0xDBFF && taken + 1 < units &&
                      name[taken + 1] >= 0xDC00 && name[taken + 1] <= 0xDFFF)
                         ? 2
                         : 1;
    const int n = WideCharToMultiByte(CP_ACP, 0, name + taken, step, nullptr, 0, nullptr, nullptr);
    // Example: a name of 300 single-byte characters stops after 255 of them. A first character
    // that does not convert at all gives 0 bytes.
    if (n <= 0 || bytes + static_cast<std::size_t>(n) > kDocumentNameBytes) break;
    bytes += static_cast<std::size_t>(n);
    taken += step;
  }
  if (taken == 0) return 0;
  const int written = WideCharToMultiByte(CP_ACP, 0, name, taken, out, static_cast<int>(kDocumentNameBytes), nullptr,
                                          nullptr);
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

}  // namespace

std::span<const PjlPaperRow> PjlPaperTable() { return kPaperTable; }

uint32_t FindPjlPaperRow(int paperId) {
  // Any id not in the table gives row 0, the same row as id 9.
  for (uint32_t row = 0; row < std::size(kPaperTable); ++row)
    if (kPaperTable[row].paperId == paperId) return row;
  return 0;
}

bool IsCustomSizePaper(int paperId) {
  // Ids 256, 263 and 264, and every id from 276 upward, count as custom sizes.
  return paperId == 256 || paperId == 263 || paperId == 264 || paperId >= 276;
}

bool IsInchPaper(int paperId) { return paperId >= 577 && paperId <= 579; }

void MapTrayAndMedia(int source, int mediaId, const PDEV* pdev, PageStreamSettings* settings) {
  settings->trayKind = static_cast<uint32_t>(source);
  settings->mediaType = nullptr;
  settings->mediaWeight = nullptr;
  settings->displayName = "";

  const bool paperTray = IsPaperTray(source);
  // Source 7 is handled like a paper tray, except that it gets no PLAIN type. A media id of 0
  // clears the type again.
  if (paperTray || source == 7) {
    if (paperTray) settings->mediaType = "PLAIN\n";
    if (mediaId != 0) {
      settings->displayName = "Plain";
    } else {
      settings->mediaType = nullptr;
    }
  } else if (source >= 512 && source <= 520) {
    // Sources 512..520 map one to one onto the nine display names. Kind 7 then makes PjlTrayIndex
    // return 0, so the weight goes to every tray and no type line is written.
    settings->displayName = kMediaSourceNames[source - 512];
    settings->trayKind = 7;
  } else if (source >= 521 && source <= 523 && pdev->capBit25) {
    settings->trayKind = 7;
  }

  // Example: tray kind 1 with media 13 ends with type GLOSSY1, weight MEDIUM and display name
  // Glossy. With media 1 the type stays PLAIN and the weight becomes LIGHT.
  for (const MediaRow& row : kMediaTable) {
    if (row.id != mediaId) continue;
    if (row.type) settings->mediaType = row.type;
    if (row.weight) settings->mediaWeight = row.weight;
    if (row.display) settings->displayName = row.display;
    return;
  }
  // Reached only when no row matched, including media id 0.
  settings->mediaType = nullptr;
}

BOOL WritePjlJobHeader(PDEV* pdev) {
  if (!pdev) return FALSE;
  const PrivateDevmode& p = pdev->devmode.Private;
  // A proof or secure job whose PIN was never entered is not printed (no
  // header, the page fails) rather than sent with a PIN of 0000 that anybody
  // can guess.
  if ((p.UDwJobType == 1 || p.UDwJobType == 2) && (p.SecureJobFlags & kSecureJobNewRecord)) return FALSE;
  PjlWriter out(pdev);

  // 1-2.
  out.Text(kUelPjl);
  // The fixed job name "WindowsNT" is used unless a proof or secure job supplies its own name.
  TextView jobName = View("WindowsNT", 9);
  if (p.UDwJobType == 1 || p.UDwJobType == 2) {
    WritePasswordLine(out, p.UDwJobType == 1 ? "@PJL ZEVPROOF PASSWORD=" : "@PJL ZEVSECURE PASSWORD=", p.JobPin,
                      (p.SecureJobFlags & kSecureJobPermanent) != 0);
    jobName = View(pdev->secureJobName);
  } else if ((p.DeviceOption & kDeviceOptionHardDisk) && (p.DetailFlags & kDetailSpoolAll)) {
    out.Text("@PJL ZEVSPOOL MODE=").Text("ALL").Text("\n");
  }
  // 3-5.
  out.Text("@PJL JOB NAME = \"").Outside(jobName).Text("\"\n");
  out.Text("@PJL RDYMSG DISPLAY = \"\"\n");
  WriteAccounting(out, pdev);
  // 6-7.
  const TextView application = View(pdev->applicationName);
  // An empty application name is skipped, but an auxiliary text counts once it is set, even if its
  // length is 0.
  if (application.length > 0)
    out.Text("@PJL ZEVAUXJOBINFO DATA=\"ApplicationName=").Outside(application).Text("\"\n");
  static constexpr struct {
    JobTextIndex index;
    const char* key;
  } kAuxTexts[] = {{kAuxDocumentName, "DocumentName="},
                   {kAuxUserName, "UserName="},
                   {kAuxComputerName, "ComputerName="},
                   {kAuxReceptionTime, "ReceptionTime="},
                   {kAuxPortName, "PortName="}};
  for (const auto& aux : kAuxTexts) {
    const TextView text = View(pdev->jobTexts[aux.index]);
    if (text.present) out.Text("@PJL ZEVAUXJOBINFO DATA=\"").Text(aux.key).Outside(text).Text("\"\n");
  }
  // 8: the page settings must start on a line of their own.
  const JobText& info = pdev->jobInfoCommand;
  if (info.bytes && info.size > 0) {
    // The job-information command is written as raw bytes, without SafeByte filtering.
    out.Bytes(info.bytes, info.size);
    if (info.bytes[info.size - 1] != '\n') out.Text("\n");
  }
  return out.Ok() ? TRUE : FALSE;
}

BOOL WritePjlPageSettings(PDEV* pdev, const PageStreamSettings* settings, BOOL firstPage) {
  if (!pdev || !settings) return FALSE;
  const DEVMODEW& dm = pdev->devmode.Public;
  const PrivateDevmode& p = pdev->devmode.Private;
  // A paperRow outside the table falls back to row 0.
  const PjlPaperRow& paper = kPaperTable[settings->paperRow < std::size(kPaperTable) ? settings->paperRow : 0];
  const uint32_t kind = settings->trayKind;
  PjlWriter out(pdev);

  // 1-3.
  if (firstPage != 1) out.Text(kUelPjl).Text("@PJL RESET\n");
  if (p.FeedFlags & kFeedSizeCheck) {
    out.Text("@PJL SET ZEVPAPERSIZECHECK=ENABLE\n");
    // With size checking on, only a custom size in the front tray (kinds 4 and 257) turns the
    // custom-size check off.
    const bool frontCustom = (kind == 4 || kind == 257) && settings->customSize;
    out.Text(frontCustom ? "@PJL SET ZEVCUPAPERSIZECHECK=DISABLE\n" : "@PJL SET ZEVCUPAPERSIZECHECK=ENABLE\n");
  } else {
    out.Text("@PJL SET ZEVCUPAPERSIZECHECK=DISABLE\n").Text("@PJL SET ZEVPAPERSIZECHECK=DISABLE\n");
  }
  out.Text(p.AutoTraySwitch ? "@PJL SET ZEVAUTOTRAYSWITCH=ON\n" : "@PJL SET ZEVAUTOTRAYSWITCH=OFF\n");

  // 4-8.
  const int64_t copies = pdev->copies;
  int64_t quantity = 1, copiesLine = 1;
  // Example with 3 copies: a proof job (type 1) writes QTY=2 and COPIES=1, a collated job writes
  // QTY=3 and COPIES=1, and any other job writes QTY=1 and COPIES=3.
  if (p.UDwJobType == 1)
    quantity = copies > 1 ? copies - 1 : 1;
  else if (p.CollateFlag == 1)
    quantity = copies;
  else
    copiesLine = copies;
  out.Format("@PJL SET QTY=%d\n", {quantity}).Format("@PJL SET COPIES=%d\n", {copiesLine});
  // Without DM_DUPLEX in dmFields no duplex line is written, and the printer keeps its own
  // setting.
  if (dm.dmFields & DM_DUPLEX) out.Text(dm.dmDuplex == DMDUP_SIMPLEX ? "@PJL SET DUPLEX=OFF\n" : "@PJL SET DUPLEX=ON\n");
  out.Text((p.DetailFlags & kDetailMaintenanceCycle) ? "@PJL SET ZEVDRUMCLEANINGMODE=ON\n"
                                                     : "@PJL SET ZEVDRUMCLEANINGMODE=OFF\n");
  out.Text("@PJL SET RESOLUTION=").Text("600").Text("\n");
  out.Text("@PJL SET LPARM:PCL ZEVPRINTMARGIN=INCH1D6\n");

  // 9: tray.
  const char* tray = nullptr;
  // Only kinds 1, 4, 257 and 259..262 name a feed tray. For any other kind, 258 among them, no
  // tray-sequence line is written.
  if (kind == 1) {
    tray = "TRAY1\n";
  } else if (kind == 4 || kind == 257) {
    out.Text(p.UDMPFisManual ? "@PJL SET MANUALFEED=ON\n" : "@PJL SET MANUALFEED=OFF\n");
    tray = "FRONTTRAY\n";
  } else if (kind >= 259 && kind <= 262) {
    static constexpr const char* kTrays[] = {"TRAY2\n", "TRAY3\n", "TRAY4\n", "TRAY5\n"};
    tray = kTrays[kind - 259];
  }
  if (tray) out.Text("@PJL SET ZEVTRAYSEQUENCE=").Text("PAPERFEEDTRAY\n").Text("@PJL SET ZEVPAPERFEED=").Text(tray);

  // 10-11: media weight and type per PJL tray.
  const int index = PjlTrayIndex(kind);
  if (settings->mediaWeight) {
    if (index != 0) {
      out.Format("@PJL SET ZEVMEDIAINTRAY%d=", {index}).Text(settings->mediaWeight);
    } else {
      // Automatic selection: every tray the printer has.
      const int optional = p.SourceOption & 0xF;
      // Entry 0 is unused. Trays 1 and 2 always exist, tray 4 depends on the slot bit, and trays
      // 3, 5, 6 and 7 need at least 1, 2, 3 or 4 optional trays in the low nibble. Example: nibble
      // 2 without the slot bit gives trays 1, 2, 3 and 5.
      const bool trays[8] = {false,
                             true,
                             true,
                             optional >= 1,
                             (p.SourceOption & kSourceOptionTray4Slot) != 0,
                             optional >= 2,
                             optional >= 3,
                             optional >= 4};
      for (int n = 1; n <= 7; ++n)
        if (trays[n]) out.Format("@PJL SET ZEVMEDIAINTRAY%d=", {n}).Text(settings->mediaWeight);
    }
  }
  // A media type is written only for one named tray, never for automatic selection.
  if (settings->mediaType && index != 0)
    out.Format("@PJL SET ZEVMEDIATYPEINTRAY%d=", {index}).Text(settings->mediaType);

  // 12: custom size, sides in 0.1 mm.
  if (settings->customSize) {
    int s1 = dm.dmPaperWidth, s2 = dm.dmPaperLength;
    // A rotated feed swaps width and length before the orientation picks x and y.
    if (pdev->feedRotated == 1) std::swap(s1, s2);
    const int x = dm.dmOrientation == DMORIENT_PORTRAIT ? s1 : s2;
    const int y = dm.dmOrientation == DMORIENT_PORTRAIT ? s2 : s1;
    if (pdev->paperSizeUnit != 0) {
      auto tenths = [](int v) -> uint32_t {
        const int64_t w = v < 0 ? 0 : v;
        // Rounds tenths of a millimetre to hundredths of an inch, then to tenths of an inch.
        // Example: 2159 gives (2159000 + 1270) / 2540 = 850, then (850 + 5) / 10 = 85, which is
        // 8.5 inches. Negative sides count as 0.
        return static_cast<uint32_t>(((w * 1000 + 1270) / 2540 + 5) / 10);
      };
      char xText[16], yText[16];
      FormatTenths(xText, sizeof xText, tenths(x));
      FormatTenths(yText, sizeof yText, tenths(y));
      out.Text("@PJL SET ZEVUNITOFMEASURE=").Text("INCH\n");
      out.Text("@PJL SET ZEVXDIMENSIONINCH=").Text(xText).Text("\n");
      out.Text("@PJL SET ZEVYDIMENSIONINCH=").Text(yText).Text("\n");
    } else {
      out.Text("@PJL SET ZEVUNITOFMEASURE=").Text("MILLIMETER\n");
      // Integer division truncates tenths to whole millimetres: 2159 is written as 215.
      out.Format("@PJL SET ZEVXDIMENSIONMILLIMETER=%d\n", {x / 10});
      out.Format("@PJL SET ZEVYDIMENSIONMILLIMETER=%d\n", {y / 10});
    }
  }

  // 13-16.
  out.Text("@PJL SET PAPER=").Text(pdev->feedRotated == 1 ? paper.longEdgeName : paper.name);
  // A whole raw block record: its lines are the plane header's XD / 8 bytes
  // (the one-bit halves of two-bit page lines in PlaneMode).
  out.Format("@PJL SET VELOXREFFECTIVEBLOCKSIZE=%d\n",
             {static_cast<int64_t>(pdev->blockLines) * BlockLineBytes(pdev) + 20});
  out.Text("@PJL ENTER LANGUAGE=VELOXR\n");
  // The record is four big-endian 32-bit words (16, 3, 4, 0), and the first word equals the
  // record's 16-byte length. It follows the language switch, so it is the first data in the VELOXR
  // stream.
  if (pdev->keyCommand != 0) {
    BYTE record[16];
    PutU32BE(record, 16);
    PutU32BE(record + 4, 3);
    PutU32BE(record + 8, 4);
    PutU32BE(record + 12, 0);
    out.Bytes(record, sizeof record);
  }
  return out.Ok() ? TRUE : FALSE;
}

BOOL WritePjlJobTrailer(PDEV* pdev) {
  if (!pdev) return FALSE;
  char name[kDocumentNameBytes];
  const std::size_t length = DocumentNameAnsi(pdev->docName, name);
  PjlWriter out(pdev);
  // The EOJ name is "End " followed by the name cut to 255 ANSI bytes, and an empty or missing
  // name leaves just "End ". The bare kUel ends the job.
  out.Text(kUelPjl).Text("@PJL EOJ NAME = \"End ").Outside(View(name, length)).Text("\"\n").Text(kUel);
  // FlushSpoolBuffer is called only when every write succeeded; after a failed write the buffer is
  // not flushed.
  return out.Ok() && FlushSpoolBuffer(pdev) ? TRUE : FALSE;
}
