#include "vi/vos/vsi/VFileReplacer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_vi {

namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CVFileReplacer::~CVFileReplacer() { Abandon(); }

int CVFileReplacer::Begin(const std::string& path) {
    Abandon();
    target_.clear();
    keepMode_ = -1;
    writeFailed_ = false;
    writeErrno_ = 0;
    if (path.empty()) return V_FAIL(0, "%s", "cannot write: no file name given");

    // Follow links to the file they name; the temporary must sit beside
    // that file so that the rename replaces it and not the link.
    std::string target = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) break;  // a new file
            const int e = errno;
            return V_FAIL(0, "cannot write %s: %s", target.c_str(), std::strerror(e));
        }
        if (S_ISLNK(st.st_mode)) {
            if (hops == kMaxLinkHops) return V_FAIL(0, "cannot write %s: %s", path.c_str(), std::strerror(ELOOP));
            char link[PATH_MAX];
            ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
            if (n < 0) {
                const int e = errno;
                return V_FAIL(0, "cannot write %s: %s", target.c_str(), std::strerror(e));
            }
            link[n] = 0;
            target = link[0] == '/' ? std::string(link) : DirectoryOf(target) + "/" + link;
            continue;
        }
        if (!S_ISREG(st.st_mode))
            return V_FAIL(0, "cannot write %s: it is a %s, not a regular file; it is left as it is", target.c_str(),
                          VFileKindText(st.st_mode));
        keepMode_ = static_cast<int>(st.st_mode & 07777);
        break;
    }

    const std::string dir = DirectoryOf(target);
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) {
        const int e = errno;
        return V_FAIL(0, "cannot write %s: folder %s: %s", target.c_str(), dir.c_str(), std::strerror(e));
    }
    if (std::strcmp(real, "/") == 0)
        return V_FAIL(0, "cannot write %s: refusing to write into the root folder", target.c_str());

    // A name of this process and call; O_EXCL makes sure it is our own file.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%d-%u.tmp", static_cast<int>(getpid()), counter.fetch_add(1));
        std::string temp = dir + "/." + BaseOf(target) + suffix;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int e = errno;
            return V_FAIL(0, "cannot write %s: %s", target.c_str(), std::strerror(e));
        }
        if (keepMode_ >= 0) fchmod(fd, static_cast<mode_t>(keepMode_));
        stream_ = fdopen(fd, "wb");
        if (!stream_) {
            const int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return V_FAIL(0, "cannot write %s: %s", target.c_str(), std::strerror(e));
        }
        temp_ = temp;
        target_ = target;
        return 1;
    }
    return V_FAIL(0, "cannot write %s: no free temporary name beside it", target.c_str());
}

int CVFileReplacer::Write(const void* data, std::size_t size) {
    if (!stream_) return 0;
    errno = 0;
    if (size && std::fwrite(data, 1, size, stream_) != size && !writeFailed_) {
        writeFailed_ = true;
        writeErrno_ = errno ? errno : EIO;
    }
    return writeFailed_ ? 0 : 1;
}

int CVFileReplacer::Commit() {
    if (!stream_) return V_FAIL(0, "%s", "cannot write: no file begun");
    const bool streamBad = writeFailed_ || std::ferror(stream_);
    errno = 0;
    const int closeRc = std::fclose(stream_);
    const int closeErr = errno;
    stream_ = nullptr;
    bool ok = !streamBad && closeRc == 0;
    int e = writeErrno_ ? writeErrno_ : (closeRc != 0 && closeErr ? closeErr : EIO);
    if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return V_FAIL(0, "cannot write %s: %s", target_.c_str(), std::strerror(e));
    }
    temp_.clear();
    return 1;
}

void CVFileReplacer::Abandon() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

int CVFileReplacer::WriteWhole(const std::string& path, const void* data, std::size_t size) {
    CVFileReplacer r;
    if (!r.Begin(path)) return 0;
    r.Write(data, size);
    return r.Commit();
}

}  // namespace _tamor_vi
