// Whether a file or folder of this machine named to a command can be
// written, asked before any work, with the cause named. Header-only: the
// PNG writer uses it where the commands' option parser is not linked.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace ktrvcli {

namespace hostfile {

// The nearest of `path` and the folders above it that stands on this
// machine, into `part` ("." when nothing of a relative path does), and
// whether it is a folder: 0, or the errno that stopped the walk (one other
// than missing).
inline int NearestStanding(const std::string& path, std::string& part, bool& folder) {
  part = path;
  for (;;) {
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) {
      folder = S_ISDIR(st.st_mode);
      return 0;
    }
    if (errno != ENOENT && errno != ENOTDIR) return errno;
    const std::size_t slash = part.find_last_of('/');
    if (slash == std::string::npos) {
      part = ".";
      folder = true;
      return 0;
    }
    part = slash == 0 ? "/" : part.substr(0, slash);
  }
}

}  // namespace hostfile

// Whether a file can be written at `path`: empty, or why not ("it is a
// folder; give a file name", "the folder none does not exist", "notes.txt
// is a file, not a folder").
inline std::string HostFileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "it is a folder; give a file name";
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string part;
  bool isFolder = false;
  if (const int error = hostfile::NearestStanding(folder, part, isFolder))
    return "the folder " + folder + ": " + std::strerror(error);
  if (part == folder) return isFolder ? std::string() : folder + " is a file, not a folder";
  return "the folder " + folder + " does not exist" + (isFolder ? "" : ": " + part + " is a file, not a folder");
}

// The same of a folder that is made when missing: empty, or why none can
// stand at `folder` ("it is a file, not a folder", "notes.txt is a file,
// not a folder" for one above it).
inline std::string HostFolderProblem(const std::string& folder) {
  std::string part;
  bool isFolder = false;
  if (const int error = hostfile::NearestStanding(folder, part, isFolder)) return std::strerror(error);
  if (isFolder) return {};
  return part == folder ? "it is a file, not a folder" : part + " is a file, not a folder";
}

// Takes away what a failed write left at `path`: a regular file only. A
// device, FIFO or socket named as the output (/dev/full) is the system's,
// not a half-written file of the command's.
inline void RemovePartialFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

}  // namespace ktrvcli
