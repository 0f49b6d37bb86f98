#pragma once
// Opening an input by name only when it is a regular file: a FIFO or a
// device named as an input is refused at once, never waited on.
#include <cstdio>
#include <string>

namespace tamor_platform {

// Opens an input for reading only when it is a regular file, checked on the
// opened file itself without waiting on a FIFO or a device. Null with *why
// set ("PATH: a FIFO, not a regular file", or the system's reason).
std::FILE* OpenRegularFileForReading(const std::string& path, std::string* why);

}  // namespace tamor_platform
