#include "engine/guidance/util/NaviReport.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/guidance/util/NaviText.h"

namespace navi {

int NReportTarget::SetFolder(const unsigned short* path) {
    int n = NWideLength(path);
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

std::string NReportTarget::FilePath(const char* stem) const {
    std::string dir = NWideToUtf8(folder);
    if (dir.empty()) return std::string();
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    std::time_t now = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&now, &tmv);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%02d%02d%02d%02d%02d%02d", tmv.tm_year + 1900 - 2000, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return dir + stem + "_" + version + "_" + stamp + ".csv";
}

bool NWriteReportFile(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::size_t written = std::fwrite(text.data(), 1, text.size(), f);
    bool ok = (std::fclose(f) == 0) && written == text.size();
    return ok;
}

}  // namespace navi
