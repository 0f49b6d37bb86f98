/*
 * Resolves the folder for the library's files and does the whole-file reads and writes in it. The
 * folder setting is shared by all threads under one mutex, and a lookup falls back to the Library
 * folder when it is empty, then creates what is missing.
 */
#include "stats/TamorStatPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/device/Device.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace {

std::mutex g_pathsMutex;
std::string g_dir;

// Creates one level at a time. The loop starts at 1 to pass over a leading slash, so "/a/b" makes
// "/a" and then "/a/b". Levels that exist already are accepted.
bool MakeDirs(const std::string& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            const std::string part = dir.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST is also reported for a plain file of that name, so the final check asks whether the
    // path is really a directory.
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string TamorStatDataDirectory() {
    std::string dir;
    {
        // Held just for the copy; the disk work below runs without the lock.
        std::lock_guard<std::mutex> lock(g_pathsMutex);
        dir = g_dir;
    }
    if (dir.empty()) dir = tamor_platform::Device::LibraryDirectory();
    if (dir.empty()) return "";
    dir = _tamor_vi::VEnsureTrailingSlash(dir);
    return MakeDirs(dir) ? dir : "";
}

void TamorStatSetDataDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    g_dir = dir;
}

bool TamorStatWriteFileAtomically(const std::string& path, const std::string& bytes, int mode) {
    _tamor_vi::CVFileReplacer file;
    if (!file.Begin(path)) return false;
    // The mode given at creation is narrowed by the umask only, never widened;
    // set it exactly so that a 0600 store stays private.
    const int fd = fileno(file.Stream());
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int e = errno;
        V_FAIL(e, "cannot write %s: %s", path.c_str(), std::strerror(e));
        return false;
    }
    file.Write(bytes.data(), bytes.size());
    // Through to the disk before the rename: the store must never be found
    // empty after a crash.
    if (std::fflush(file.Stream()) != 0 || ::fsync(fd) != 0) {
        const int e = errno;
        V_FAIL(e, "cannot write %s: %s", path.c_str(), std::strerror(e));
        return false;
    }
    // The rename happens here, so the earlier returns leave the old file in place.
    return file.Commit() == 1;
}

bool TamorStatReadFile(const std::string& path, std::string* bytes) { return _tamor_vi::VReadWholeFile(path, bytes); }
