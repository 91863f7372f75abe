/*
 * Prepares sandboxes for the benchmarks: InstalledSandbox creates a temporary root and makes it
 * the platform's root before installing the sample driver into it, leaving any install failure in
 * `error`. InstallForProcess keeps one such sandbox for the whole process and tears it down at
 * exit.
 */
#include "BenchSandbox.h"

#include <cstdio>
#include <cstdlib>

#include "Installer.h"
#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace benchsandbox {

void Fail(const char* what) {
  std::fprintf(stderr, "%s (error %u)\n", what, static_cast<unsigned>(GetLastError()));
  std::exit(1);
}

InstalledSandbox::InstalledSandbox(const char* prefix) : root(ktrvtest::MakeTempDir(prefix)) {
  platform::SetSandboxRoot(root);
  ktrvtools::InstallOptions options;
  options.sandboxRoot = root;
  ktrvtools::InstallSampleDriver(options, error);
}

InstalledSandbox::~InstalledSandbox() { ktrvtest::RemoveTree(root); }

namespace {

InstalledSandbox* g_process = nullptr;
void (*g_release)() = nullptr;

// The order matters: the benchmark's handles close first, then the platform shuts down, and the
// sandbox folder is removed last.
void EndProcessSandbox() {
  if (g_release) g_release();
  platform::ShutdownProcess();
  delete g_process;
  g_process = nullptr;
}

}  // namespace

void InstallForProcess(const char* prefix, void (*release)()) {
  g_process = new InstalledSandbox(prefix);
  if (!g_process->error.empty()) Fail(g_process->error.c_str());
  g_release = release;
  std::atexit(EndProcessSandbox);
}

HMODULE LoadInterfaceDll() {
  HMODULE ui = LoadLibraryW((std::u16string(ktrvtools::kDriverFolder) + u"\\KTRV_UI.DLL").c_str());
  if (!ui) Fail("cannot load the interface DLL");
  return ui;
}

}  // namespace benchsandbox
