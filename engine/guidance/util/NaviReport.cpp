/*
 * Builds a report's path from folder, version and current time, and hands the finished text to
 * CVFileReplacer. A missing folder travels as an empty path that the writer answers with false, so
 * the recorders have a single result to check.
 */
#include "engine/guidance/util/NaviReport.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/guidance/util/NaviText.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace navi {

int NReportTarget::SetFolder(const unsigned short* path) {
    int n = NWideLength(path);
    // Checked before anything is changed, so a refused path leaves the earlier folder in place. A
    // null path has length 0 and clears the folder.
    if (n > 255) return 0;
    std::memset(folder, 0, sizeof(folder));
    for (int i = 0; i < n; ++i) folder[i] = path[i];
    return 1;
}

void NReportTarget::SetVersion(const char* text) {
    if (!text) return;
    std::memset(version, 0, sizeof(version));
    std::strncpy(version, text, sizeof(version) - 1);
}

_tamor_vi::CVString NReportTarget::FilePath(const char* stem) const {
    _tamor_vi::CVString path(folder);
    if (path.IsEmpty()) return path;
    path = _tamor_vi::VEnsureTrailingSlash(path);
    std::time_t now = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&now, &tmv);
    char name[160];
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections: 113 is printed as 13. Two
    // reports with the same stem and version in the same second get the same name.
    std::snprintf(name, sizeof(name), "%s_%s_%02d%02d%02d%02d%02d%02d.csv", stem, version, tmv.tm_year + 1900 - 2000,
                  tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    path += name;
    return path;
}

bool NWriteReportFile(const _tamor_vi::CVString& path, const std::string& text) {
    if (path.IsEmpty()) return false;
    unsigned char utf8[1024];
    int n = _tamor_vi::CVCMMap::StringToUtf8(path, utf8, static_cast<int>(sizeof utf8) - 1);
    if (n <= 0) return false;
    return _tamor_vi::CVFileReplacer::WriteWhole(std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(n)),
                                                 text.data(), text.size()) == 1;
}

}  // namespace navi
