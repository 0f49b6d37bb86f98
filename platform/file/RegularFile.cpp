#include "platform/file/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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

bool ResolvesInsideFolder(const std::string& folder, const std::string& path, std::string* real) {
    char base[PATH_MAX], file[PATH_MAX];
    if (!::realpath(folder.c_str(), base) || !::realpath(path.c_str(), file)) return false;
    const std::string prefix = std::strcmp(base, "/") == 0 ? std::string("/") : std::string(base) + "/";
    if (std::strncmp(file, prefix.c_str(), prefix.size()) != 0) return false;
    *real = file;
    return true;
}

}  // namespace tamor_platform
