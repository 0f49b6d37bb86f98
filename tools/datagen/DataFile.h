#pragma once
// WriteDataFile: how every generator puts a file on disk. The bytes go to a
// temporary file beside the target and replace it only when all of them
// were written (the base library's CVFileReplacer), so a failed run never
// leaves half a file where a reader looks, nor a temporary behind.
#include <cstddef>
#include <string>

namespace tamor_datagen {

// True when path holds exactly the bytes. Otherwise false, the target as it
// was, and the failure (the file and why) in *why (when given) and in the
// thread's last failure.
bool WriteDataFile(const std::string& path, const void* data, std::size_t size, std::string* why);

// The same for a string or a byte vector.
template <class Bytes>
bool WriteDataFile(const std::string& path, const Bytes& bytes, std::string* why) {
    return WriteDataFile(path, bytes.data(), bytes.size(), why);
}

}  // namespace tamor_datagen
