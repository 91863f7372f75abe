// What every command shares when something fails: the cause of a platform
// error by name, and the catch that ends a command whose work threw (no
// memory, most likely) with exit status 1 and that cause, as any other
// failure ends it.
#pragma once

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "platform/Control.h"
#include "platform/RegularFile.h"
#include "platform/WinBase.h"

namespace ktrvtools {

// For a damaged registry, ": the registry hive <file> <what is wrong with
// it>" (the line it cannot read); empty otherwise.
inline std::string HiveDamage(DWORD code) {
  if (code != ERROR_BADDB) return {};
  const std::string problem = platform::RegistryHiveProblem();
  return problem.empty() ? std::string() : ": the registry hive " + platform::RegistryHivePath() + " " + problem;
}

// "out of memory (ERROR_NOT_ENOUGH_MEMORY)"; empty for no error.
inline std::string ErrorCause(DWORD code) {
  if (code == 0) return {};
  const std::string text = platform::ErrorText(code), name = platform::ErrorName(code);
  return (text == name ? name : text + " (" + name + ")") + HiveDamage(code);
}

// ": <cause>" to end a message with, or nothing for no error.
inline std::string WithCause(DWORD code) { return code ? ": " + ErrorCause(code) : std::string(); }

// Why a file named to a command could not be opened for reading, from the
// errno of platform::OpenRegularFile (or of the profile library's
// SourceOpen, which refuses the same files).
inline std::string OpenFailure(int error) {
  if (error == EISDIR) return "it is a folder, not a file";
  if (error == platform::kNotRegularFileErrno) return "it is not a regular file (a FIFO or device)";
  return std::strerror(error);
}

// Runs a command's body; what it throws ends the command with exit 1 and
// "<command>: <cause>" on the error stream.
template <typename Body>
int RunCommand(const char* command, Body&& body) noexcept {
  const char* cause = "internal error";
  std::string what;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    cause = "out of memory";
  } catch (const std::exception& e) {
    try {
      what = e.what();
      cause = what.c_str();
    } catch (...) {
    }
  } catch (...) {
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", command, cause);
  return 1;
}

}  // namespace ktrvtools
