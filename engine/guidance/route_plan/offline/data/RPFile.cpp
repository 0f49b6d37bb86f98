#include "engine/guidance/route_plan/offline/data/RPFile.h"

#include <climits>

#include "engine/guidance/route_plan/offline/data/RPText.h"

namespace navi {

bool CRPFile::Open(const unsigned short* path) {
    Close();
    if (!path || !path[0]) return false;
    path_ = RPUtf16ToUtf8(path);
    // The file layer records the path and the reason of a failed open.
    if (!file_.Open(_tamor_vi::CVString(path), _tamor_vi::CVFile::kRead)) return false;
    int len = file_.GetLength();
    if (len < 0) {
        Close();
        return false;
    }
    size_ = static_cast<uint64_t>(len);
    return true;
}

void CRPFile::Close() {
    file_.Close();
    size_ = 0;
}

std::size_t CRPFile::ReadAt(uint64_t offset, void* buffer, std::size_t n) {
    if (!IsOpen() || (!buffer && n) || offset > static_cast<uint64_t>(INT_MAX) || n > UINT_MAX) return 0;
    if (file_.Seek(static_cast<int>(offset), 0) != static_cast<int>(offset)) return 0;
    if (n == 0) return 0;
    return file_.Read(buffer, static_cast<unsigned int>(n));
}

}  // namespace navi
