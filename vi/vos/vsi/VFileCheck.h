#pragma once
// Checked reading of inputs by name: only a regular file is read, so a FIFO
// or a device named as an input is refused at once, never waited on
// (through VOpenRegularFile, VFile.h).
#include <cstddef>
#include <string>
#include <vector>

namespace _tamor_vi {

// True when path is a regular file this process can read: for inputs that
// a library opens later by name, checked before a command starts on them.
// False with the thread's last failure saying why, as VReadWholeFile does.
bool VCheckReadableFile(const std::string& path);

// VReadWholeFile for inputs with a size bound: a file longer than maxBytes
// is not read on ("PATH: larger than N bytes", code EFBIG).
bool VReadWholeFileUpTo(const std::string& path, std::string* out, std::size_t maxBytes);
bool VReadWholeFileUpTo(const std::string& path, std::vector<unsigned char>* out, std::size_t maxBytes);

}  // namespace _tamor_vi
