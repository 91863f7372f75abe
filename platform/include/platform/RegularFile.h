// The low-level open behind every file the stand-in and the commands read
// (caches, the registry file, INI files, modules, tickets, images): the open
// never waits, as it would for a FIFO without a writer or a device, and only
// a regular file is kept, so a FIFO or a folder where a file should be is
// refused at once rather than hanging the caller or reading nothing.
// Header-only, so that readers built without the platform (the fuzz
// targets' PNG reader) open their files the same way.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// errno of OpenRegularFile for a FIFO, device or socket.
inline constexpr int kNotRegularFileErrno = ENODEV;

// A descriptor for `path` opened with `flags` (O_RDONLY, O_WRONLY | O_CREAT,
// ...; O_CLOEXEC is added, and the descriptor blocks as usual once open), or
// -1 with errno: EISDIR for a folder, kNotRegularFileErrno for anything else
// that is not a regular file, else the open's own error (ENOENT ...).
inline int OpenRegularFile(const char* path, int flags, unsigned mode = 0644) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A FIFO opened for writing without a reader.
    if (errno == ENXIO) errno = kNotRegularFileErrno;
    return -1;
  }
  struct stat st;
  int refused = 0;
  if (::fstat(fd, &st) != 0)
    refused = errno;
  else if (S_ISDIR(st.st_mode))
    refused = EISDIR;
  else if (!S_ISREG(st.st_mode))
    refused = kNotRegularFileErrno;
  else if (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refused = errno;
  if (refused) {
    ::close(fd);
    errno = refused;
    return -1;
  }
  return fd;
}

}  // namespace platform
