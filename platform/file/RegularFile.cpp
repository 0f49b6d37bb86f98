#include "platform/file/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file/FileReplacer.h"

namespace tamor_platform {

std::FILE* OpenRegularFileForReading(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        *why = path + ": " +
               (stated ? std::string("a ") + FileKindText(st.st_mode) + ", not a regular file" : std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never wait; blocking mode back for the stream.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        *why = path + ": " + std::strerror(errno);
        ::close(fd);
    }
    return f;
}

}  // namespace tamor_platform
