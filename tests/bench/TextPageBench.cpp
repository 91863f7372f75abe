// One A4 text page at 600 dpi (60 lines of 10-point text, as ktrv-print
// lays out a text file) through the GDI host and the installed graphics DLL
// to a job file, in plane mode (glyphs straight into the page planes) and
// banding mode, with plane mode's stages timed alone: the job's start (the
// document and its set-up escapes), the layout and drawing calls, and the
// page's end (the planes compressed and written).
//
// The peer pipeline on the same text in the same run: Ghostscript renders a
// PostScript page of the same 60 lines (Courier at 10 points, the same line
// pitch) to 1-bit CMYK at 600 dpi, then the four planes are split out and
// each is encoded with jbigkit (the options the driver's stream uses). Its
// time is the Ghostscript process's CPU time (user + system) plus this
// process's for the split and encoding; Ghostscript's start-up (the same
// run on an empty page) is timed too, so a ratio without it is printed as
// well. Our chain's time is its CPU time. Ratios printed last.
// Run: bin/bench_textpage
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "GdiHost.h"
#include "Installer.h"
#include "PeerPipeline.h"
#include "PrintJob.h"
#include "SandboxTest.h"
#include "TextPages.h"
#include "platform/Control.h"

extern char** environ;

namespace {

constexpr int kLines = 60;

// 60 lines of plain prose, 70 to 90 characters each, the same every run.
std::vector<std::string> TextLines() {
  static const char* const kWords[] = {"the",     "printer", "page",   "driver",  "of",     "and",    "a",
                                       "colour",  "plane",   "text",   "with",    "line",   "to",     "in",
                                       "job",     "settings", "paper", "tray",    "is",     "each",   "black",
                                       "glyphs",  "from",    "font",   "every",   "band",   "output", "sheet"};
  std::vector<std::string> lines;
  uint32_t seed = 12345;
  for (int i = 0; i < kLines; ++i) {
    std::string line;
    const std::size_t length = 70 + static_cast<std::size_t>(i * 7 % 21);
    while (line.size() < length) {
      seed = seed * 1103515245u + 12345u;
      std::string word = kWords[(seed >> 16) % std::size(kWords)];
      if (line.empty()) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      line += (line.empty() ? "" : " ") + word;
    }
    lines.push_back(line + ".");
  }
  return lines;
}

std::string JoinedText() {
  std::string text;
  for (const std::string& line : TextLines()) text += line + "\n";
  return text;
}

// The sandbox with the sample driver and a device context on the sample
// colour printer in each mode.
struct TextBench {
  std::string sandbox, error;
  ktrvprint::PreparedJob jobs[2];                  // plane, banding
  std::unique_ptr<ktrvhost::GdiHost> hosts[2];  // plane, banding
  std::u32string text;
  std::string psPage, psEmpty;  // the peer's page and its empty page

  TextBench() {
    sandbox = ktrvtest::MakeTempDir("ktrv-bench-text");
    platform::SetSandboxRoot(sandbox);
    ktrvtools::InstallOptions options;
    options.sandboxRoot = sandbox;
    if (!ktrvtools::InstallSampleDriver(options, error)) return;
    for (int mode = 0; mode < 2; ++mode) {
      ktrvprint::PrintRequest request;
      request.settings.paper = "A4";
      request.settings.color = DMCOLOR_COLOR;
      request.settings.resolution = "600";
      request.settings.banding = mode == 1 ? 1 : 0;
      request.compression = 1;
      if (!ktrvprint::PrepareJob(request, jobs[mode], error)) return;
      hosts[mode] = std::make_unique<ktrvhost::GdiHost>();
      if (!hosts[mode]->CreateDC(jobs[mode].printer, reinterpret_cast<const DEVMODEW*>(jobs[mode].devmode.data()))) {
        error = hosts[mode]->LastError();
        return;
      }
    }
    std::size_t invalid = 0;
    text = ktrvprint::DecodeUtf8(JoinedText(), invalid);
    WritePostScript();
  }
  ~TextBench() {
    for (auto& host : hosts) {
      if (host && host->IsOpen()) host->DeleteDC();
      host.reset();
    }
    ktrvtest::RemoveTree(sandbox);
  }

  // The same lines for Ghostscript, at our line pitch, from the printable
  // page's top left corner (about 4 mm in).
  void WritePostScript() {
    ktrvprint::TextGrid grid;
    if (!ktrvprint::MeasureTextGrid(*hosts[0], grid, error)) return;
    const double pitch = grid.lineHeight * 72.0 / 600.0, top = 842.0 - 12.0 - grid.ascent * 72.0 / 600.0;
    std::string ps = "%!PS\n/Courier findfont 10 scalefont setfont\n";
    double y = top;
    for (const std::string& line : TextLines()) {
      std::string escaped;
      for (char c : line) {
        if (c == '(' || c == ')' || c == '\\') escaped += '\\';
        escaped += c;
      }
      ps += "12 " + std::to_string(y) + " moveto (" + escaped + ") show\n";
      y -= pitch;
    }
    psPage = sandbox + "/text.ps";
    psEmpty = sandbox + "/empty.ps";
    std::ofstream(psPage) << ps << "showpage\n";
    std::ofstream(psEmpty) << "%!PS\nshowpage\n";
  }
};

std::unique_ptr<TextBench>& Holder() {
  static std::unique_ptr<TextBench> bench;
  return bench;
}

TextBench& Bench() {
  if (!Holder()) Holder() = std::make_unique<TextBench>();
  return *Holder();
}

// The page as ktrv-print draws it: laid out on the DC's page, then drawn.
bool DrawText(ktrvhost::GdiHost& host, const std::u32string& text, std::string& error) {
  ktrvprint::TextGrid grid;
  if (!ktrvprint::MeasureTextGrid(host, grid, error)) return false;
  const std::vector<ktrvprint::TextPage> pages = ktrvprint::LayoutText(text, grid.columns, grid.rows);
  return ktrvprint::DrawTextPage(host, grid, pages[0], error);
}

void WholeTextPage(benchmark::State& state, bool banding) {
  TextBench& bench = Bench();
  if (!bench.error.empty()) return state.SkipWithError(bench.error.c_str());
  ktrvhost::GdiHost& host = *bench.hosts[banding ? 1 : 0];
  for (auto _ : state) {
    std::string error;
    const bool ok = host.StartDoc(u"bench", u"C:\\text.prn") &&
                    host.StartPage() &&
                    DrawText(host, bench.text, error) && host.EndPage() && host.EndDoc();
    if (!ok) {
      if (host.InDocument()) host.AbortDoc();
      error = "page failed: " + host.LastError() + " " + error;
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TextPagePlane(benchmark::State& state) { WholeTextPage(state, false); }
void BM_TextPageBanding(benchmark::State& state) { WholeTextPage(state, true); }

// One stage of the plane-mode job alone, the rest untimed.
enum class Stage { kJobStart, kDrawing, kPageEnd, kJobEnd };
void PlaneStage(benchmark::State& state, Stage stage) {
  TextBench& bench = Bench();
  if (!bench.error.empty()) return state.SkipWithError(bench.error.c_str());
  ktrvhost::GdiHost& host = *bench.hosts[0];
  for (auto _ : state) {
    std::string error;
    auto timed = [&](Stage s, auto step) {
      if (s != stage) state.PauseTiming();
      const bool ok = step();
      if (s != stage) state.ResumeTiming();
      return ok;
    };
    const bool ok =
        timed(Stage::kJobStart,
              [&] { return host.StartDoc(u"bench", u"C:\\text.prn"); }) &&
        timed(Stage::kPageEnd, [&] { return host.StartPage(); }) &&
        timed(Stage::kDrawing, [&] { return DrawText(host, bench.text, error); }) &&
        timed(Stage::kPageEnd, [&] { return host.EndPage(); }) && timed(Stage::kJobEnd, [&] { return host.EndDoc(); });
    if (!ok) {
      if (host.InDocument()) host.AbortDoc();
      state.SkipWithError("page failed");
      break;
    }
  }
}

void BM_TextPagePlaneJobStart(benchmark::State& state) { PlaneStage(state, Stage::kJobStart); }
void BM_TextPagePlaneDrawing(benchmark::State& state) { PlaneStage(state, Stage::kDrawing); }
void BM_TextPagePlanePageEnd(benchmark::State& state) { PlaneStage(state, Stage::kPageEnd); }
void BM_TextPagePlaneJobEnd(benchmark::State& state) { PlaneStage(state, Stage::kJobEnd); }

// Runs Ghostscript on a page to 1-bit CMYK at 600 dpi; its CPU seconds
// (user + system), or a negative value when it fails.
double RunGhostscript(const std::string& page, const std::string& output) {
  std::vector<std::string> args = peer::GhostscriptArgs(page, output);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "gs", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The peer pipeline, timed by hand: Ghostscript's CPU time plus the split
// and encoding's. range(0) 1: Ghostscript alone on an empty page (its
// start-up).
void BM_PeerGhostscriptJbigkit(benchmark::State& state) {
  TextBench& bench = Bench();
  if (!bench.error.empty()) return state.SkipWithError(bench.error.c_str());
  const bool empty = state.range(0) == 1;
  const std::string output = bench.sandbox + "/peer.cmyk";
  const int width = peer::kWidth, height = peer::kHeight;
  std::vector<unsigned char> planes[4];
  double gsTotal = 0, encodeTotal = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const double gs = RunGhostscript(empty ? bench.psEmpty : bench.psPage, output);
    if (gs < 0) {
      state.SkipWithError("Ghostscript (gs) is not installed or failed (scripts/setup installs it)");
      break;
    }
    if (empty) {
      gsTotal += gs;
      state.SetIterationTime(gs);
      continue;
    }
    const double start = peer::ThreadSeconds();
    std::ifstream in(output, std::ios::binary);
    std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), {});
    if (raw.size() != peer::PageBytes(width, height)) {
      state.SkipWithError(("Ghostscript's page has " + std::to_string(raw.size()) + " bytes").c_str());
      break;
    }
    bytes = peer::SplitAndEncode(raw, width, height, planes);
    const double encode = peer::ThreadSeconds() - start;
    gsTotal += gs;
    encodeTotal += encode;
    state.SetIterationTime(gs + encode);
  }
  if (state.iterations() > 0) {
    state.counters["gs_cpu_ms"] = gsTotal * 1e3 / static_cast<double>(state.iterations());
    state.counters["split_jbig_ms"] = encodeTotal * 1e3 / static_cast<double>(state.iterations());
    state.counters["out_bytes"] = static_cast<double>(bytes);
  }
}

BENCHMARK(BM_TextPagePlane)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextPageBanding)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextPagePlaneJobStart)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TextPagePlaneDrawing)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TextPagePlanePageEnd)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TextPagePlaneJobEnd)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PeerGhostscriptJbigkit)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Our chain's CPU time over the peer's, whole and without Ghostscript's
// start-up.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "mean") continue;
      const std::string name = run.benchmark_name();
      if (name == "BM_TextPagePlane" || name.rfind("BM_TextPagePlane/", 0) == 0) m_ours = run.GetAdjustedCPUTime();
      if (name.rfind("BM_TextPageBanding", 0) == 0) m_banding = run.GetAdjustedCPUTime();
      if (name.rfind("BM_PeerGhostscriptJbigkit/0", 0) == 0) m_peer = run.GetAdjustedRealTime();
      if (name.rfind("BM_PeerGhostscriptJbigkit/1", 0) == 0) m_startup = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (m_peer > 0 && m_ours > 0) {
      std::printf("Text page, our chain / peer (CPU): plane mode %.2f, banding %.2f", m_ours / m_peer,
                  m_banding / m_peer);
      if (m_startup > 0 && m_peer > m_startup)
        std::printf("; against the peer without Ghostscript's start-up: plane %.2f, banding %.2f",
                    m_ours / (m_peer - m_startup), m_banding / (m_peer - m_startup));
      std::printf("\n");
    }
  }

 private:
  double m_ours = 0, m_banding = 0, m_peer = 0, m_startup = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Holder().reset();
  platform::ShutdownProcess();
  return 0;
}
