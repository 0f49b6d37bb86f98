#include "platform/file/FileReplacer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tamor_platform {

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

const char* FileKindText(unsigned int mode) {
    if (S_ISREG(mode)) return "regular file";
    if (S_ISDIR(mode)) return "folder";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISCHR(mode)) return "character device";
    if (S_ISBLK(mode)) return "block device";
    if (S_ISSOCK(mode)) return "socket";
    if (S_ISLNK(mode)) return "symbolic link";
    return "special file";
}

FileReplacer::~FileReplacer() { Abandon(); }

bool FileReplacer::Fail(const std::string& path, const std::string& reason) {
    reason_ = reason;
    failure_ = path.empty() ? "cannot write: " + reason : "cannot write " + path + ": " + reason;
    return false;
}

bool FileReplacer::Begin(const std::string& path) {
    Abandon();
    target_.clear();
    failure_.clear();
    keepMode_ = -1;
    writeFailed_ = false;
    writeErrno_ = 0;
    if (path.empty()) return Fail("", "no file name given");

    // Follow links to the file they name; the temporary must sit beside
    // that file so that the rename replaces it and not the link.
    std::string target = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) break;  // a new file
            return Fail(target, std::strerror(errno));
        }
        if (S_ISLNK(st.st_mode)) {
            if (hops == kMaxLinkHops) return Fail(path, std::strerror(ELOOP));
            char link[PATH_MAX];
            ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
            if (n < 0) return Fail(target, std::strerror(errno));
            link[n] = 0;
            target = link[0] == '/' ? std::string(link) : DirectoryOf(target) + "/" + link;
            continue;
        }
        if (!S_ISREG(st.st_mode))
            return Fail(target, std::string("it is a ") + FileKindText(st.st_mode) +
                                    ", not a regular file; it is left as it is");
        keepMode_ = static_cast<int>(st.st_mode & 07777);
        break;
    }

    const std::string dir = DirectoryOf(target);
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) return Fail(target, "folder " + dir + ": " + std::strerror(errno));
    if (std::strcmp(real, "/") == 0) return Fail(target, "refusing to write into the root folder");

    // A name of this process and call; O_EXCL makes sure it is our own file.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%d-%u.tmp", static_cast<int>(getpid()), counter.fetch_add(1));
        std::string temp = dir + "/." + BaseOf(target) + suffix;
        int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail(target, std::strerror(errno));
        }
        if (keepMode_ >= 0) fchmod(fd, static_cast<mode_t>(keepMode_));
        stream_ = fdopen(fd, "w+b");
        if (!stream_) {
            const int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return Fail(target, std::strerror(e));
        }
        temp_ = temp;
        target_ = target;
        return true;
    }
    return Fail(target, "no free temporary name beside it");
}

bool FileReplacer::Write(const void* data, std::size_t size) {
    if (!stream_) return false;
    errno = 0;
    if (size && std::fwrite(data, 1, size, stream_) != size && !writeFailed_) {
        writeFailed_ = true;
        writeErrno_ = errno ? errno : EIO;
    }
    return !writeFailed_;
}

bool FileReplacer::Commit() {
    if (!stream_) return Fail("", "no file begun");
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
        return Fail(target_, std::strerror(e));
    }
    temp_.clear();
    return true;
}

void FileReplacer::Abandon() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool FileReplacer::WriteWhole(const std::string& path, const void* data, std::size_t size, std::string* error) {
    FileReplacer r;
    bool ok = r.Begin(path);
    if (ok) {
        r.Write(data, size);
        ok = r.Commit();
    }
    if (!ok && error) *error = r.Failure();
    return ok;
}

}  // namespace tamor_platform
