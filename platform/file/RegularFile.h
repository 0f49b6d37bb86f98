#pragma once
// Opening an input by name only when it is a regular file: a FIFO or a
// device named as an input is refused at once, never waited on. Opening a
// file of a served folder without leaving it.
#include <cstdio>
#include <string>

namespace tamor_platform {

// Opens an input for reading only when it is a regular file, checked on the
// opened file itself without waiting on a FIFO or a device. Null with *why
// set ("PATH: a FIFO, not a regular file", or the system's reason).
std::FILE* OpenRegularFileForReading(const std::string& path, std::string* why);

// Why OpenFileBeneath opened nothing.
enum class BeneathFailure {
    kNone,
    kAbsent,      // nothing there, a link on the way, or a path that leads out of the folder
    kNotRegular,  // a folder, a FIFO or a device
    kUnreadable,  // there, but the system refuses to open it (its reason in *why)
};

// Opens the regular file at relative (a path below folder, '/' between its
// parts) for reading, following no link below the folder: the check that
// the file lies inside and the open are one step, so a sub-folder swapped
// for a link while a server runs cannot lead it out. Links in the folder's
// own path are followed as given. The descriptor (blocking, close-on-exec),
// or -1 with *failure and *why ("PATH: reason") set. A FIFO is refused
// without being waited on.
int OpenFileBeneath(const std::string& folder, const std::string& relative, BeneathFailure* failure, std::string* why);
// For the tests of the fallback: true opens by a walk of the path's parts
// (each opened without following a link), as on a kernel without openat2.
void SetOpenBeneathByWalk(bool walk);

}  // namespace tamor_platform
