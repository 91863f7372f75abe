// The low-level open behind every file the stand-in and the commands read
// (caches, the registry file, INI files, modules, tickets, images): the open
// never waits, as it would for a FIFO without a writer or a device, and only
// a regular file is kept, so a FIFO or a folder where a file should be is
// refused at once rather than hanging the caller or reading nothing.
#pragma once

#include <cerrno>

namespace platform {

// errno of OpenRegularFile for a FIFO, device or socket.
inline constexpr int kNotRegularFileErrno = ENODEV;

// A descriptor for `path` opened with `flags` (O_RDONLY, O_WRONLY | O_CREAT,
// ...; O_CLOEXEC is added, and the descriptor blocks as usual once open), or
// -1 with errno: EISDIR for a folder, kNotRegularFileErrno for anything else
// that is not a regular file, else the open's own error (ENOENT ...).
int OpenRegularFile(const char* path, int flags, unsigned mode = 0644);

}  // namespace platform
