// A fresh sandbox root per test: the Windows file system, registry and
// spooler of the platform stand-in start empty.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ktrvtest {

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes bytes to a Windows path, creating its folders.
  void WriteWinFile(std::u16string_view winPath, std::string_view bytes);
  std::string ReadWinFile(std::u16string_view winPath);
  bool WinFileExists(std::u16string_view winPath);
  const std::string& Root() const { return m_root; }

 private:
  std::string m_root;
};

// Puts USER.EXE into the sandbox's system folder: the system stand-in's,
// whose version resource names US English with code page 1252, or with
// `japanese` one naming Japanese with code page 932 (a Japanese system).
void InstallUserExe(bool japanese);

// The names in a Windows folder, sorted; none when it is missing.
std::vector<std::string> FolderNames(std::u16string_view winFolder);

// The bytes of a host file (empty when it cannot be read), and a host file
// written whole.
std::string ReadHostFile(const std::string& path);
void WriteHostFile(const std::string& path, std::string_view bytes);

// Runs `body` in `count` forked processes let go at once (body(n) in the
// nth); how many ended with true.
int InProcessesAtOnce(int count, const std::function<bool(int)>& body);

// The ways the lock file of a named mutex (host path `lockFile`) cannot be
// opened or made: its folder not writable (the file gone), a file where
// its folder should be, a folder where the file should be. Undo puts the
// folder back as it was (without the file).
enum class LockFileFault { kFolderNotWritable, kFileForFolder, kFolderForFile };
inline constexpr LockFileFault kLockFileFaults[] = {LockFileFault::kFolderNotWritable, LockFileFault::kFileForFolder,
                                                    LockFileFault::kFolderForFile};
const char* LockFileFaultName(LockFileFault fault);
void ApplyLockFileFault(LockFileFault fault, const std::string& lockFile);
void UndoLockFileFault(LockFileFault fault, const std::string& lockFile);

// While it lives, folder and file modes hold against the calling thread as
// against any user but root: where the tests run as root, the thread's
// rights to pass over them are set aside, and taken up again at the end.
class FileModesHold {
 public:
  FileModesHold();
  ~FileModesHold();
  FileModesHold(const FileModesHold&) = delete;
  FileModesHold& operator=(const FileModesHold&) = delete;

 private:
  bool m_dropped = false;
  unsigned m_effective[2] = {};
};

// Makes a temporary directory and returns its path.
std::string MakeTempDir(const char* prefix);
void RemoveTree(const std::string& path);

}  // namespace ktrvtest
