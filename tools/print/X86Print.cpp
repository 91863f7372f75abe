/*
 * Runs the 32-bit helper for --x86: finds it, explains why it cannot run, builds its command line
 * and runs it for a job. PrintImagesX86 records the document events in this process and writes the
 * DC's DEVMODE and the escapes image to two temporary files. It passes their paths to the helper,
 * then forks and waits for it. Both files are unlinked only when PrintImagesX86 returns, after the
 * child has exited, so the helper can still read them.
 */
#include "X86Print.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Win32.h"

#ifndef KTRV_X86_BUILD_DIR
// With no build folder defined, the helper's path becomes "/bin/ktrv-print-x86".
#define KTRV_X86_BUILD_DIR ""
#endif
#ifndef KTRV_SOURCE_DIR
#define KTRV_SOURCE_DIR "."
#endif

namespace ktrvprint {

namespace {

// A file under /tmp, removed with this object.
struct TemporaryFile {
  // Stays empty until mkstemp has created a file, so the destructor unlinks only a file this
  // object made.
  std::string path;
  ~TemporaryFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
  bool Write(const void* data, std::size_t bytes) {
    char name[] = "/tmp/ktrv-x86-job-XXXXXX";
    // mkstemp replaces the XXXXXX with a unique name and creates the file, so two jobs running at
    // once get different files.
    const int fd = ::mkstemp(name);
    if (fd < 0) return false;
    path = name;
    // A short write counts as failure, but the path is already set, so the partial file is still
    // removed.
    const bool written = ::write(fd, data, bytes) == static_cast<ssize_t>(bytes);
    ::close(fd);
    return written;
  }
};

}  // namespace

std::string X86HelperPath() {
  // A KTRV_X86_PRINT that is set but empty counts as unset.
  if (const char* path = std::getenv("KTRV_X86_PRINT"); path && *path) return path;
  return std::string(KTRV_X86_BUILD_DIR) + "/bin/ktrv-print-x86";
}

std::vector<std::string> X86HelperArguments(const std::string& sandboxRoot, const PreparedJob& job,
                                            const std::string& devmodeFile, const std::string& escapesFile,
                                            const std::vector<PageFile>& pages,
                                            const Placement& placement, const std::u16string& documentName,
                                            const std::u16string& output) {
  // The option names match what ktrv-print-x86 parses; scale 100 as actual size goes as "100",
  // which the helper reads back as kActual at 100 percent.
  std::vector<std::string> args = {"--sandbox",       sandboxRoot,
                                   "--printer",       platform::Utf16ToUtf8(job.printer),
                                   "--devmode",       devmodeFile,
                                   "--escapes",       escapesFile,
                                   "--compression",   std::to_string(job.compression),
                                   "--scale",         placement.mode == Placement::kFit ? "fit" : std::to_string(placement.percent),
                                   "--document",      platform::Utf16ToUtf8(documentName)};
  if (!output.empty()) {
    args.push_back("--output");
    args.push_back(platform::Utf16ToUtf8(output));
  }
  // The page paths come last, as operands the helper reads as PNG files.
  for (const PageFile& page : pages) args.push_back(page.path);
  return args;
}

std::string X86HelperProblem() {
  const std::string helper = X86HelperPath();
  // Needs the file to exist and be executable; otherwise the message below tells which case
  // applies.
  if (::access(helper.c_str(), X_OK) == 0) return {};
  const char* named = std::getenv("KTRV_X86_PRINT");
  if (named && *named) return "KTRV_X86_PRINT names " + helper + ", which is not a program that can be run";
  // Both steps of docs/x86.md: a build that was never configured has
  // nothing to build.
  const std::string build = KTRV_X86_BUILD_DIR, source = KTRV_SOURCE_DIR;
  return "the 32-bit print helper " + helper + " is not built: configure the x86 build (cmake -S " + source + " -B " +
         build + " -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo --toolchain " + source +
         "/cmake/i386.cmake -DKTRV_X86_EMULATOR=$(command -v qemu-i386)), then build the helper (cmake --build " +
         build + " --target ktrv-print-x86), as docs/x86.md shows";
}

bool PrintImagesX86(const std::string& sandboxRoot, const PreparedJob& job, const std::vector<PageFile>& pages,
                    const Placement& placement, const std::u16string& documentName, const std::u16string& output,
                    std::string& error) {
  const std::string helper = X86HelperPath();
  // Checked before any events are recorded, so a missing helper records nothing and writes no
  // files.
  if (error = X86HelperProblem(); !error.empty()) return false;
  // The interface DLL's document events are played here (the x86 build has
  // no interface DLL): the DC's DEVMODE and the escapes they send cross to
  // the 32-bit process as files, which plays them in their place.
  std::vector<BYTE> dcDevmode;
  std::vector<ktrvhost::EventEscape> escapes;
  if (!RecordJobEvents(job, dcDevmode, escapes, error)) return false;
  TemporaryFile devmodeFile, escapesFile;
  const std::string escapesImage = ktrvhost::EventEscapesImage(escapes);
  if (!devmodeFile.Write(dcDevmode.data(), dcDevmode.size()) ||
      !escapesFile.Write(escapesImage.data(), escapesImage.size())) {
    // errno is left by whichever mkstemp or write failed.
    error = "cannot write the job's DEVMODE and event escapes: " + std::string(std::strerror(errno));
    return false;
  }
  std::vector<std::string> args = X86HelperArguments(sandboxRoot, job, devmodeFile.path, escapesFile.path, pages,
                                                     placement, documentName, output);
  // Flushed before forking, so the lines this process has already buffered appear before the
  // helper's own output.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    // Natively where the machine runs 32-bit programs, else by qemu-i386.
    std::vector<std::string> native = {helper};
    native.insert(native.end(), args.begin(), args.end());
    std::vector<std::string> emulated = {"qemu-i386", helper};
    emulated.insert(emulated.end(), args.begin(), args.end());
    auto run = [](std::vector<std::string>& words, bool search) {
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      if (search)
        ::execvp(argv[0], argv.data());
      else
        ::execv(argv[0], argv.data());
    };
    // execv returns only on failure; ENOEXEC means the kernel cannot run the helper's format, and
    // then qemu-i386 is looked up on PATH.
    run(native, false);
    if (errno == ENOEXEC) run(emulated, true);
    // errno comes from the last exec that was tried; _exit skips this process's exit handlers in
    // the child.
    std::fprintf(stderr, "ktrv-print: cannot run %s: %s\n", helper.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  // A failed fork (-1), a signal or any nonzero exit status counts as a failed job.
  const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
  if (!waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "the 32-bit driver did not print the job";
    return false;
  }
  return true;
}

}  // namespace ktrvprint
