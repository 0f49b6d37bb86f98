/*
 * Opens a regular file by its UTF-16 path, converted to UTF-8 for the C library, and serves
 * positioned reads from it; a failed open leaves the object closed with size 0.
 */
#include "engine/guidance/route_plan/offline/RPFile.h"

#include <sys/stat.h>

#include <string>

#include "engine/guidance/route_plan/offline/RPText.h"

namespace navi {

bool CRPFile::Open(const unsigned short* path) {
    Close();
    if (!path || !path[0]) return false;
    std::string p = RPUtf16ToUtf8(path);
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return false;
    struct stat st;
    // Some POSIX systems let a directory be opened for reading, so the type is checked on the open
    // handle.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    f_ = f;
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

void CRPFile::Close() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
    size_ = 0;
}

std::size_t CRPFile::ReadAt(uint64_t offset, void* buffer, std::size_t n) {
    if (!f_ || (!buffer && n)) return 0;
    if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    if (fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    if (n == 0) return 0;
    return std::fread(buffer, 1, n, f_);
}

}  // namespace navi
