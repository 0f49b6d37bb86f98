/*
 * Turns an offline item's status, ratios and byte counts into the texts its row shows. tipMainPage
 * chooses the wording by status, while rowTitle and tipBaseSize both get their size text from
 * convertSizeTip.
 */
#include "app/offline/CityResInfo.h"

#include <cstdio>

namespace {

std::string percentText(const char* label, int percent) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %d%%", label, percent);
    return buf;
}

}  // namespace

std::optional<std::string> CityResInfo::tipMainPage() const {
    // A full download ratio means the base data is already there, so work on the item is an update
    // and updateRatio is the figure shown: status 0 with ratios 100 and 40 reads "正在更新 40%".
    const bool updating = downloadRatio >= 100;
    switch (status) {
        case 0:
            return updating ? percentText("正在更新", updateRatio) : percentText("正在下载", downloadRatio);
        case 1:
            return updating ? percentText("等待更新", updateRatio) : percentText("等待下载", downloadRatio);
        case 2:
        case 6:
        case 7:
            return updating ? percentText("暂停更新", updateRatio) : percentText("已暂停", downloadRatio);
        case 3:
            return std::string("已下载");
        case 4:
            return percentText("有更新包", downloadRatio);
        case 5:
            return "有更新包 " + convertSizeTip(updateSize);
        default:
            return std::nullopt;
    }
}

std::string CityResInfo::tipBaseSize() const { return convertSizeTip(baseSize); }

std::string CityResInfo::rowTitle() const {
    // A size of nothing beside "暂无数据" would only contradict it.
    return hasNoPackage() ? cityName : cityName + "(" + tipBaseSize() + ")";
}

std::string CityResInfo::convertSizeTip(uint64_t n) {
    // Unsigned 64-bit throughout, so 2 GiB and more read in G rather than
    // turning negative; the decimal digit is capped at 9 (a remainder just
    // under a whole MiB would otherwise read "x.10M").
    const uint64_t kK = 1024, kM = 1048576, kG = 1073741824;
    char buf[48];
    if (n < kK) {
        std::snprintf(buf, sizeof buf, "%lluB", static_cast<unsigned long long>(n));
    } else if (n < kM) {
        std::snprintf(buf, sizeof buf, "%lluK", static_cast<unsigned long long>(n / kK));
    } else if (n < kG) {
        const uint64_t m = n / kM, r = n % kM;
        // 104857 is a tenth of a MiB rounded down. 5 MiB and 104857 bytes read "5.1M", one byte
        // less reads "5M"; a remainder of 1048575 divides to 10, which is where the cap applies.
        if (r < 104857) {
            std::snprintf(buf, sizeof buf, "%lluM", static_cast<unsigned long long>(m));
        } else {
            uint64_t d = r / 104857;
            if (d > 9) d = 9;
            std::snprintf(buf, sizeof buf, "%llu.%lluM", static_cast<unsigned long long>(m),
                          static_cast<unsigned long long>(d));
        }
    } else {
        // Whole GiB only, rounded down: one and a half GiB read "1G".
        std::snprintf(buf, sizeof buf, "%lluG", static_cast<unsigned long long>(n / kG));
    }
    return buf;
}
