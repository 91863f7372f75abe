/*
 * Supports sandbox tests: a fresh temporary root per test that the platform maps Windows paths
 * under, host file helpers, forked processes released together, faults placed on and taken off a
 * named mutex's lock file, and a scope in which root loses its capabilities to override file
 * modes. SetUp must run before any Windows path is used, because MapPath and SHCreateDirectoryExW
 * resolve against the root it sets. TearDown shuts down process state while that root is still
 * set, then clears it and deletes the tree.
 */
#include "SandboxTest.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"

namespace ktrvtest {

std::string MakeTempDir(const char* prefix) {
  // mkdtemp needs the trailing XXXXXX and writes the chosen name into `base`'s own buffer.
  std::string base = std::filesystem::temp_directory_path().string() + "/" + prefix + "XXXXXX";
  char* made = ::mkdtemp(base.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  return made;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteHostFile(const std::string& path, std::string_view bytes) {
  // The file is truncated and written whole; a write error is not reported.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int InProcessesAtOnce(int count, const std::function<bool(int)>& body) {
  int start[2];
  // The pipe is a start gate: each child blocks in read until every write end is closed, then sees
  // end of file.
  if (::pipe(start) != 0) return -1;
  std::vector<pid_t> children;
  for (int n = 0; n < count; ++n) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(start[1]);
      char go;
      // A byte read or a read error ends the child with 2, which counts as not done.
      if (::read(start[0], &go, 1) != 0) ::_exit(2);
      ::_exit(body(n) ? 0 : 1);
    }
    // A failed fork is skipped, so that n never runs and the count falls short.
    if (child > 0) children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);  // lets them all go
  int done = 0;
  for (pid_t child : children) {
    int status = 0;
    // Only a normal exit with status 0 counts; a child killed by a signal does not.
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++done;
  }
  return done;
}

const char* LockFileFaultName(LockFileFault fault) {
  switch (fault) {
    case LockFileFault::kFolderNotWritable: return "its folder not writable";
    case LockFileFault::kFileForFolder: return "a file where its folder should be";
    case LockFileFault::kFolderForFile: return "a folder where the file should be";
  }
  return "";
}

void ApplyLockFileFault(LockFileFault fault, const std::string& lockFile) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(lockFile).parent_path();
  std::error_code ec;
  // Each fault starts from the folder present and the lock file gone.
  fs::create_directories(folder, ec);
  fs::remove(lockFile, ec);
  switch (fault) {
    // Read and search stay but writing does not, so the lock file cannot be created except by a
    // thread that bypasses modes.
    case LockFileFault::kFolderNotWritable: fs::permissions(folder, fs::perms(0555), ec); break;
    case LockFileFault::kFileForFolder:
      // The real folder is set aside as ".kept" for UndoLockFileFault, and a plain file takes its
      // name.
      fs::rename(folder, folder.string() + ".kept", ec);
      WriteHostFile(folder.string(), "no folder");
      break;
    case LockFileFault::kFolderForFile: fs::create_directory(lockFile, ec); break;
  }
}

void UndoLockFileFault(LockFileFault fault, const std::string& lockFile) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(lockFile).parent_path();
  std::error_code ec;
  switch (fault) {
    case LockFileFault::kFolderNotWritable: fs::permissions(folder, fs::perms(0755), ec); break;
    case LockFileFault::kFileForFolder:
      fs::remove(folder, ec);
      fs::rename(folder.string() + ".kept", folder, ec);
      break;
    case LockFileFault::kFolderForFile: fs::remove(lockFile, ec); break;
  }
}

// Root passes over modes by CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, which
// are the thread's own: set aside from its effective set, and back.
FileModesHold::FileModesHold() {
  // Outside root nothing is dropped; `m_dropped` stays false, so the destructor does nothing.
  if (::geteuid() != 0) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 uses two 32-bit data words; both DAC capabilities are below 32, so only data[0] is
  // changed.
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  m_effective[0] = data[0].effective;
  m_effective[1] = data[1].effective;
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  // Only the effective set is narrowed; the permitted set keeps them, so the destructor can raise
  // them again.
  m_dropped = ::syscall(SYS_capset, &header, data) == 0;
}

FileModesHold::~FileModesHold() {
  if (!m_dropped) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  // The current sets are read again, so only the effective words are put back.
  if (::syscall(SYS_capget, &header, data) != 0) return;
  data[0].effective = m_effective[0];
  data[1].effective = m_effective[1];
  ::syscall(SYS_capset, &header, data);
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void SandboxTest::SetUp() {
  m_root = MakeTempDir("ktrv-sandbox-");
  // From here on, Windows paths map under this test's directory.
  platform::SetSandboxRoot(m_root);
  // A fixed Windows version and ANSI code page keep results independent of the host.
  platform::SetVersion(10, 0, 19045);
  platform::SetAnsiCodePage(1252);
  for (const char16_t* d : {u"C:\\Windows\\System32", u"C:\\ProgramData", u"C:\\Users\\User\\AppData\\Local"})
    SHCreateDirectoryExW(nullptr, d, nullptr);
}

void SandboxTest::TearDown() {
  // Process state is shut down while the root is still set, before the tree it lived in is
  // removed.
  platform::ShutdownProcess();
  platform::SetSandboxRoot("");
  RemoveTree(m_root);
}

void SandboxTest::WriteWinFile(std::u16string_view winPath, std::string_view bytes) {
  std::u16string norm = platform::NormalizeWinPath(winPath);
  // The folder is everything before the last backslash.
  std::u16string dir = norm.substr(0, norm.find_last_of(u'\\'));
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  std::ofstream out(platform::MapPath(norm), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string SandboxTest::ReadWinFile(std::u16string_view winPath) {
  std::ifstream in(platform::MapPath(winPath), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool SandboxTest::WinFileExists(std::u16string_view winPath) {
  return std::filesystem::exists(platform::MapPath(winPath));
}

void InstallUserExe(bool japanese) {
  const std::string from = japanese ? std::string(KTRV_BUILD_DIR) + "/tests/fixtures/modules/USERJPN.EXE"
                                    : std::string(KTRV_BUILD_DIR) + "/system/USER.EXE";
  SHCreateDirectoryExW(nullptr, u"C:\\Windows\\System32", nullptr);
  // Overwriting lets a test install the other variant over an earlier one.
  std::filesystem::copy_file(from, platform::MapPath(u"C:\\Windows\\System32\\USER.EXE"),
                             std::filesystem::copy_options::overwrite_existing);
}

std::vector<std::string> FolderNames(std::u16string_view winFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder sets `ec` and yields an end iterator, so the list stays empty.
  for (const auto& entry : std::filesystem::directory_iterator(platform::MapPath(winFolder), ec))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ktrvtest
