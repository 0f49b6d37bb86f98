#include "platform/file/RegularFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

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

namespace {

std::atomic<bool> g_walkOnly{false};

// Closes a descriptor of the walk when it goes out of scope.
struct Descriptor {
    int fd;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// openat2 with no link followed and no step out of dir: -1 with errno
// ENOSYS where the kernel does not have it (EPERM where a sandbox forbids it).
int OpenAt2Beneath(int dir, const std::string& relative, int flags) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // EAGAIN: a rename elsewhere raced the lookup; it is safe to try again.
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

// The same by hand: each part opened below the one before without
// following a link; ".." is refused (EXDEV, as openat2 says).
int WalkBeneath(int dir, const std::string& relative, int flags) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= relative.size();) {
        size_t slash = relative.find('/', at);
        if (slash == std::string::npos) slash = relative.size();
        const std::string part = relative.substr(at, slash - at);
        if (part == "..") {
            errno = EXDEV;
            return -1;
        }
        if (!part.empty() && part != ".") parts.push_back(part);
        at = slash + 1;
    }
    if (parts.empty()) {
        errno = EISDIR;
        return -1;
    }
    Descriptor current(::dup(dir));
    if (current.fd < 0) return -1;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(current.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return -1;
        ::close(current.fd);
        current.fd = next;
    }
    return ::openat(current.fd, parts.back().c_str(), flags | O_NOFOLLOW);
}

}  // namespace

void SetOpenBeneathByWalk(bool walk) { g_walkOnly = walk; }

int OpenFileBeneath(const std::string& folder, const std::string& relative, BeneathFailure* failure, std::string* why) {
    const std::string path = folder + "/" + relative;
    auto fail = [&](BeneathFailure f, const std::string& reason) {
        *failure = f;
        *why = path + ": " + reason;
        return -1;
    };
    if (relative.empty() || relative[0] == '/' || relative.find('\0') != std::string::npos)
        return fail(BeneathFailure::kAbsent, "not a path below the folder");
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return fail(BeneathFailure::kAbsent, std::strerror(errno));
    // Not blocking: a FIFO is refused below, not waited on.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = g_walkOnly ? -1 : OpenAt2Beneath(dir.fd, relative, flags);
    if (g_walkOnly || (fd < 0 && (errno == ENOSYS || errno == EPERM))) fd = WalkBeneath(dir.fd, relative, flags);
    if (fd < 0) {
        const int e = errno;
        // A link on the way (ELOOP), a step out (EXDEV), a part that is a
        // file or missing: nothing is there to serve.
        if (e == ENOENT || e == ELOOP || e == EXDEV || e == ENOTDIR)
            return fail(BeneathFailure::kAbsent, e == ELOOP   ? "a symbolic link on the way"
                                                 : e == EXDEV ? "leads out of the folder"
                                                              : std::strerror(e));
        return fail(e == EISDIR ? BeneathFailure::kNotRegular : BeneathFailure::kUnreadable, std::strerror(e));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(BeneathFailure::kUnreadable, std::strerror(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(BeneathFailure::kNotRegular, std::string("a ") + FileKindText(st.st_mode) + ", not a regular file");
    }
    // Reads of a regular file never wait; blocking mode back for the reader.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *failure = BeneathFailure::kNone;
    why->clear();
    return fd;
}

}  // namespace tamor_platform
