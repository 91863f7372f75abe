// The print command end to end on the sample picture at A4 600 dpi's
// printable size (4760 x 6814 pixels, the PNG ktrv-sample-page --size
// 4760x6814 writes), one page and sixteen, each a ktrv-print process on the
// sample colour printer: in the command's default mode and in each mode
// named. Timed by the process's CPU time (user + system) and measured by its
// peak resident memory (both from /usr/bin/time; its elapsed time too).
//
// The peer in the same run: Ghostscript draws the same picture (its rows
// deflated, as a PNG holds them, and inflated by Ghostscript's own filter)
// as an image on an A4 page to 1-bit CMYK at 600 dpi, and each page's four
// planes are split out and encoded with jbigkit (bench_textpage's split and
// encoder options). Its time is Ghostscript's CPU time plus the split and
// encoding's in this process (one page's, times the pages); its memory is
// Ghostscript's peak resident memory.
//
// Each figure is the median of the repetitions (spread: lowest to highest); the ratios to the peer's
// figure for the same page count are printed last.
// Run: bin/bench_print
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSandbox.h"
#include "PeerPipeline.h"
#include "PngImage.h"
#include "SamplePage.h"
#include "platform/Control.h"

extern char** environ;

namespace {

constexpr int kWidth = 4760, kHeight = 6814;

struct Usage {
  double cpu = -1;        // seconds, user + system
  double peakMiB = 0;     // peak resident memory
  double wall = 0;        // seconds, elapsed
};

// Runs a program to its end under /usr/bin/time (a process of its own, so
// the peak is the program's and not this process's, which a spawned child
// inherits); its CPU time and peak memory, cpu < 0 when it cannot run or
// fails. Its output goes to `log`.
Usage Run(std::vector<std::string> args, const std::string& log) {
  const std::string figures = log + ".usage";
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%U %S %M %e", "-o", figures});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Usage usage;
  if (started != 0) return usage;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return usage;
  double user = 0, system = 0, kilobytes = 0, wall = 0;
  std::ifstream in(figures);
  if (!(in >> user >> system >> kilobytes >> wall)) return usage;
  usage.wall = wall;
  usage.cpu = user + system;
  usage.peakMiB = kilobytes / 1024.0;
  return usage;
}

// The sandbox with the sample driver, the picture as a PNG and as
// Ghostscript's page.
struct Bench {
  benchsandbox::InstalledSandbox sandbox{"ktrv-bench-print"};
  std::string error, png, postscript, deflated;
  std::vector<std::string> pngPages[2];  // the PNG named once and 16 times

  Bench() {
    error = sandbox.error;
    if (!error.empty()) return;
    const ktrvprint::RgbImage picture = ktrvprint::DrawSamplePage(kWidth, kHeight);
    png = sandbox.root + "/sample.png";
    if (!ktrvprint::SavePng(png, picture, error)) return;
    // The rows deflated as a PNG holds them, for Ghostscript's FlateDecode.
    uLongf size = compressBound(static_cast<uLong>(picture.rgb.size()));
    std::vector<Bytef> z(size);
    if (compress2(z.data(), &size, picture.rgb.data(), static_cast<uLong>(picture.rgb.size()), 6) != Z_OK) {
      error = "zlib failed";
      return;
    }
    deflated = sandbox.root + "/sample.z";
    std::ofstream(deflated, std::ios::binary).write(reinterpret_cast<const char*>(z.data()), static_cast<long>(size));
    pngPages[0] = {png};
    pngPages[1].assign(16, png);
  }

  // The peer's document of `pages` pages: the picture 1:1 at 600 dpi,
  // centred on A4, as the printer's printable page centres it.
  std::string PostScript(int pages) const {
    const std::string path = sandbox.root + "/sample" + std::to_string(pages) + ".ps";
    const double w = kWidth * 72.0 / 600, h = kHeight * 72.0 / 600;
    std::string ps = "%!PS\n";
    for (int page = 0; page < pages; ++page) {
      ps += "gsave " + std::to_string((595 - w) / 2) + " " + std::to_string((842 - h) / 2) + " translate " +
            std::to_string(w) + " " + std::to_string(h) + " scale /DeviceRGB setcolorspace\n"
            "<< /ImageType 1 /Width " + std::to_string(kWidth) + " /Height " + std::to_string(kHeight) +
            " /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [" + std::to_string(kWidth) + " 0 0 -" +
            std::to_string(kHeight) + " 0 " + std::to_string(kHeight) + "] /DataSource (" + deflated +
            ") (r) file /FlateDecode filter >> image grestore showpage\n";
    }
    std::ofstream(path) << ps;
    return path;
  }
};

std::unique_ptr<Bench>& Holder() {
  static std::unique_ptr<Bench> bench;
  return bench;
}

Bench& TheBench() {
  if (!Holder()) Holder() = std::make_unique<Bench>();
  return *Holder();
}

void Report(benchmark::State& state, const Usage& usage) {
  state.SetIterationTime(usage.cpu);
  state.counters["peak_MiB"] = usage.peakMiB;
  state.counters["wall_s"] = usage.wall;
}

// range(0): pages; range(1): -1 the command's default mode, 0 plane, 1 banding.
void BM_PrintCommand(benchmark::State& state) {
  Bench& bench = TheBench();
  if (!bench.error.empty()) return state.SkipWithError(bench.error.c_str());
  const int pages = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  for (auto _ : state) {
    std::vector<std::string> args = {KTRV_PRINT_COMMAND, "--sandbox", bench.sandbox.root, "--paper", "A4",
                                     "--resolution", "600", "--color", "--output", "C:\\bench.prn"};
    if (mode >= 0) args.insert(args.end(), {"--mode", mode == 1 ? "banding" : "plane"});
    for (const std::string& page : bench.pngPages[pages == 1 ? 0 : 1]) args.push_back(page);
    const Usage usage = Run(args, bench.sandbox.root + "/print.log");
    std::remove(platform::MapPath(u"C:\\bench.prn").c_str());
    if (usage.cpu < 0) {
      state.SkipWithError("ktrv-print failed (see print.log in the bench's sandbox)");
      break;
    }
    Report(state, usage);
  }
}

// range(0): pages.
void BM_PeerGhostscriptJbigkit(benchmark::State& state) {
  Bench& bench = TheBench();
  if (!bench.error.empty()) return state.SkipWithError(bench.error.c_str());
  const int pages = static_cast<int>(state.range(0));
  const std::string ps = bench.PostScript(pages);
  const std::string output = bench.sandbox.root + "/peer.cmyk";
  const int width = peer::kWidth, height = peer::kHeight;
  for (auto _ : state) {
    // One page written for the split; the others only drawn.
    const Usage gs = Run(peer::GhostscriptArgs(ps, pages == 1 ? output : std::string("/dev/null"),
                                               {"--permit-file-read=" + bench.deflated}),
                         bench.sandbox.root + "/gs.log");
    if (gs.cpu < 0) {
      state.SkipWithError("Ghostscript (gs) is not installed or failed (scripts/setup installs it)");
      break;
    }
    static double encode = -1;  // one page's split and encoding, measured once
    if (encode < 0 && pages == 1) {
      std::ifstream in(output, std::ios::binary);
      std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), {});
      std::remove(output.c_str());
      if (raw.size() != peer::PageBytes(width, height)) {
        state.SkipWithError(("Ghostscript's page has " + std::to_string(raw.size()) + " bytes").c_str());
        break;
      }
      std::vector<unsigned char> planes[4];
      const double start = peer::ThreadSeconds();
      benchmark::DoNotOptimize(peer::SplitAndEncode(raw, width, height, planes));
      encode = peer::ThreadSeconds() - start;
    }
    if (encode < 0) {
      state.SkipWithError("the one-page peer runs first");
      break;
    }
    Usage usage = gs;
    usage.cpu += encode * pages;
    usage.wall += encode * pages;
    Report(state, usage);
    state.counters["gs_cpu_s"] = gs.cpu;
  }
}

// One page five times, sixteen pages three times (a sixteen-page peer run
// takes over a minute).
template <int kPages, bool kModes>
void Args(benchmark::internal::Benchmark* b) {
  for (int mode : kModes ? std::vector<int>{-1, 0, 1} : std::vector<int>{-1}) b->Args({kPages, mode});
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kPages == 1 ? 5 : 3);
}

BENCHMARK(BM_PeerGhostscriptJbigkit)->Apply(Args<1, false>);
BENCHMARK(BM_PrintCommand)->Apply(Args<1, true>);
BENCHMARK(BM_PeerGhostscriptJbigkit)->Apply(Args<16, false>);
BENCHMARK(BM_PrintCommand)->Apply(Args<16, true>);

// Medians of time and memory per run; the ratios to the peer's last.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      Figures& f = m_runs[run.run_name.function_name + "/" + run.run_name.args];
      f.cpu.push_back(run.GetAdjustedRealTime());
      const auto peak = run.counters.find("peak_MiB");
      if (peak != run.counters.end()) f.peak.push_back(peak->second.value);
      const auto wall = run.counters.find("wall_s");
      if (wall != run.counters.end()) f.wall.push_back(wall->second.value * 1e3);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* modes[] = {"default mode", "plane", "banding"};
    for (int pages : {1, 16}) {
      const Figures& peer = m_runs["BM_PeerGhostscriptJbigkit/" + std::to_string(pages) + "/-1"];
      if (peer.cpu.empty()) continue;
      std::printf("Peer, %d page%s: %.0f ms CPU (%s), %.0f ms elapsed, %.1f MiB peak\n", pages, pages == 1 ? "" : "s",
                  Median(peer.cpu), Spread(peer.cpu).c_str(), Median(peer.wall), Median(peer.peak));
      for (int mode = -1; mode <= 1; ++mode) {
        const Figures& ours =
            m_runs["BM_PrintCommand/" + std::to_string(pages) + "/" + std::to_string(mode)];
        if (ours.cpu.empty()) continue;
        std::printf("  ktrv-print, %s: %.0f ms CPU (%s), %.0f ms elapsed, %.1f MiB peak; against the peer: CPU time "
                    "%.2f, elapsed %.2f, memory %.2f\n",
                    modes[mode + 1], Median(ours.cpu), Spread(ours.cpu).c_str(), Median(ours.wall), Median(ours.peak),
                    Median(ours.cpu) / Median(peer.cpu), Median(ours.wall) / Median(peer.wall),
                    Median(ours.peak) / Median(peer.peak));
      }
    }
  }

 private:
  struct Figures {
    std::vector<double> cpu, peak, wall;
  };
  static double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  static std::string Spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.0f to %.0f over %zu", v.front(), v.back(), v.size());
    return text;
  }
  std::map<std::string, Figures> m_runs;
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
