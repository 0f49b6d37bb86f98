/*
 * Open measures the file once and tries to map it; from then on ReadAt copies from the mapping or,
 * when there is none, seeks and reads through the handle. Open begins with Close, so one object
 * can be reused for another file.
 */
#include "engine/guidance/route_plan/offline/data/RPFile.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/guidance/route_plan/offline/data/RPText.h"

namespace navi {

bool CRPFile::Open(const unsigned short* path) {
    Close();
    if (!path || !path[0]) return false;
    // Close leaves this string alone, so Path() can still name the file after a failed open.
    path_ = RPUtf16ToUtf8(path);
    // The file layer records the path and the reason of a failed open.
    if (!file_.Open(_tamor_vi::CVString(path), _tamor_vi::CVFile::kRead)) return false;
    int len = file_.GetLength();
    if (len < 0) {
        Close();
        return false;
    }
    size_ = static_cast<uint64_t>(len);
    // A mapping that cannot be had leaves the file to seek and read.
    if (size_ > 0 && file_.handle) {
        void* m = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_PRIVATE, fileno(file_.handle), 0);
        if (m != MAP_FAILED) map_ = static_cast<const unsigned char*>(m);
    }
    return true;
}

void CRPFile::Close() {
    // munmap needs the length that was mapped, so size_ is cleared only afterwards.
    if (map_) ::munmap(const_cast<unsigned char*>(map_), static_cast<std::size_t>(size_));
    map_ = nullptr;
    file_.Close();
    size_ = 0;
}

std::size_t CRPFile::ReadAt(uint64_t offset, void* buffer, std::size_t n) {
    // Seek takes an int and Read an unsigned int, so larger values are refused before the casts
    // below.
    if (!IsOpen() || (!buffer && n) || offset > static_cast<uint64_t>(INT_MAX) || n > UINT_MAX) return 0;
    if (map_) {
        if (offset > size_) return 0;
        // With 1000 bytes mapped, 20 asked for at offset 990 give 10, and at offset 1000 they give
        // 0.
        const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(n, size_ - offset));
        if (count) std::memcpy(buffer, map_ + offset, count);
        return count;
    }
    if (file_.Seek(static_cast<int>(offset), 0) != static_cast<int>(offset)) return 0;
    if (n == 0) return 0;
    return file_.Read(buffer, static_cast<unsigned int>(n));
}

}  // namespace navi
