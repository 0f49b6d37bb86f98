#pragma once
// Opening an input by name only when it is a regular file: a FIFO or a
// device named as an input is refused at once, never waited on. Finding
// where a file of a served folder really lies.
#include <cstdio>
#include <string>

namespace tamor_platform {

// Opens an input for reading only when it is a regular file, checked on the
// opened file itself without waiting on a FIFO or a device. Null with *why
// set ("PATH: a FIFO, not a regular file", or the system's reason).
std::FILE* OpenRegularFileForReading(const std::string& path, std::string* why);

// Whether path, with every link followed, lies below folder (links followed
// too): a link in a served folder may not lead out of it. Sets *real to the
// resolved path when it does; false also when either does not exist.
bool ResolvesInsideFolder(const std::string& folder, const std::string& path, std::string* real);

}  // namespace tamor_platform
