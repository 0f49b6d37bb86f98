#include "stats/TamorStatPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/device/Device.h"
#include "vi/vos/vbase/VPath.h"

namespace {

std::mutex g_mutex;
std::string g_dir;

bool MakeDirs(const std::string& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            const std::string part = dir.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string TamorStatDataDirectory() {
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        dir = g_dir;
    }
    if (dir.empty()) dir = tamor_platform::Device::LibraryDirectory();
    if (dir.empty()) return "";
    dir = _tamor_vi::VEnsureTrailingSlash(dir);
    return MakeDirs(dir) ? dir : "";
}

void TamorStatSetDataDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dir = dir;
}

bool TamorStatWriteFileAtomically(const std::string& path, const std::string& bytes, int mode) {
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // The mode given at creation is narrowed by the umask only, never widened;
    // set it exactly so that a 0600 store stays private.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool TamorStatReadFile(const std::string& path, std::string* bytes) {
    bytes->clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
