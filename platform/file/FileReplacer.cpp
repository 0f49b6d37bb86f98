#include "platform/file/FileReplacer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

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

// The temporaries this process has open, for the interrupt handler to
// remove: a slot is claimed (1), its path written, then published (2). The
// handler reads published slots only and makes async-signal-safe calls.
struct LiveTemporary {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
constexpr int kLiveSlots = 64;
LiveTemporary g_live[kLiveSlots];
const int kInterrupts[] = {SIGINT, SIGTERM};

void RemoveLiveTemporaries(int sig) {
    const int saved = errno;
    for (LiveTemporary& t : g_live)
        if (t.state.load() == 2) ::unlink(t.path);
    // Then the signal's own end, as if no handler had been there.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = saved;
}

// Once per process, for the interrupts nobody else handles: a program that
// handles them ends its writers itself, which drop their temporaries.
void HandleInterrupts() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kInterrupts) {
            struct sigaction now {};
            if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
            struct sigaction sa {};
            sa.sa_handler = RemoveLiveTemporaries;
            sigemptyset(&sa.sa_mask);
            ::sigaction(sig, &sa, nullptr);
        }
    });
}

int Publish(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kLiveSlots; ++i) {
        int free = 0;
        if (!g_live[i].state.compare_exchange_strong(free, 1)) continue;
        std::memcpy(g_live[i].path, path.c_str(), path.size() + 1);
        g_live[i].state.store(2);
        return i;
    }
    return -1;  // more at once than slots: a later run removes what is left
}

void Withdraw(int slot) {
    if (slot >= 0) g_live[slot].state.store(0);
}

// The process id in a temporary's name (".NAME.PID-N.tmp"); 0 when the
// name is not one of ours.
pid_t TemporaryOwner(const char* name) {
    const std::size_t len = std::strlen(name);
    if (name[0] != '.' || len < 8 || std::strcmp(name + len - 4, ".tmp") != 0) return 0;
    std::size_t at = len - 4;
    std::size_t digits = 0;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at, ++digits;
    if (digits == 0 || at == 0 || name[at - 1] != '-') return 0;
    std::size_t end = --at;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
    if (at == end || at < 3 || name[at - 1] != '.') return 0;
    const long pid = std::strtol(name + at, nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Removes, once per folder and process, the temporaries that writers no
// longer running left there (killed, or the machine stopped): their own
// files, named as ours are, of a process that is gone.
void RemoveStaleTemporaries(const std::string& dir) {
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!done.insert(dir).second) return;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const pid_t self = getpid();
    while (const dirent* e = ::readdir(d)) {
        const pid_t owner = TemporaryOwner(e->d_name);
        if (owner == 0 || owner == self) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        ::unlinkat(dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// ".NAME.PID-N.tmp", with NAME cut (at a character) so that the whole fits
// the longest name the folder takes: a target whose name fits has a
// temporary that fits.
std::string TemporaryName(const std::string& dir, const std::string& base, const std::string& suffix) {
    const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    const std::size_t most = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    std::string name = base;
    const std::size_t room = most > suffix.size() + 2 ? most - suffix.size() - 1 : 1;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return "." + name + suffix;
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

bool FileReplacer::Begin(const std::string& path, Links links) {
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
        // The rename over the name then replaces the link, whatever it
        // names by that time.
        if (S_ISLNK(st.st_mode) && links == Links::kReplace) break;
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

    RemoveStaleTemporaries(dir);
    HandleInterrupts();
    // A name of this process and call; O_EXCL makes sure it is our own file.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%d-%u.tmp", static_cast<int>(getpid()), counter.fetch_add(1));
        std::string temp = dir + "/" + TemporaryName(dir, BaseOf(target), suffix);
        // Published before it is made: an interrupt while it is being made
        // then removes it too (a name not made yet is no harm to unlink).
        const int slot = Publish(temp);
        int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int e = errno;
            Withdraw(slot);
            if (e == EEXIST) continue;
            return Fail(target, std::strerror(e));
        }
        if (keepMode_ >= 0) fchmod(fd, static_cast<mode_t>(keepMode_));
        stream_ = fdopen(fd, "w+b");
        if (!stream_) {
            const int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            Withdraw(slot);
            return Fail(target, std::strerror(e));
        }
        temp_ = temp;
        target_ = target;
        slot_ = slot;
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
    if (!ok) ::unlink(temp_.c_str());
    temp_.clear();
    Withdraw(slot_);
    slot_ = -1;
    return ok ? true : Fail(target_, std::strerror(e));
}

void FileReplacer::Abandon() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    Withdraw(slot_);
    slot_ = -1;
}

bool FileReplacer::WriteWhole(const std::string& path, const void* data, std::size_t size, std::string* error,
                              Links links) {
    FileReplacer r;
    bool ok = r.Begin(path, links);
    if (ok) {
        r.Write(data, size);
        ok = r.Commit();
    }
    if (!ok && error) *error = r.Failure();
    return ok;
}

}  // namespace tamor_platform
