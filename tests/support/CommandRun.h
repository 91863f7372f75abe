// A command run through the shell for a test: its exit status and its
// output (both streams), started in the background or waited for.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace ktrvtest {

struct CommandRun {
  int status = -1;
  std::string output;
};

// A command started in the background (null when it cannot start), and
// its end: exit status and output.
inline FILE* StartShell(const std::string& command) { return ::popen((command + " 2>&1").c_str(), "r"); }

inline CommandRun FinishShell(FILE* pipe) {
  CommandRun run;
  if (!pipe) return run;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) run.output += buffer.data();
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline CommandRun RunShell(const std::string& command) { return FinishShell(StartShell(command)); }

}  // namespace ktrvtest
