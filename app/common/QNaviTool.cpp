/*
 * Small helpers over the device layer, the C time and locale functions and std::filesystem, with a
 * comparison of dotted version strings. The folder helpers share createDirectory and report
 * failure through their results. Emoji detection first cuts the UTF-16 text into composed
 * sequences and then judges each one by its first one or two units. The tools keep no state
 * between calls.
 */
#include "app/common/QNaviTool.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/device/Device.h"
#include "platform/ui/Canvas.h"

using tamor_platform::Device;

namespace {

// The code point at units[i] and its length in units.
uint32_t CodePointAt(const std::u16string& u, std::size_t i, std::size_t* len) {
    // A high surrogate without its low half is returned as it stands with length 1, so the caller
    // still moves forward. For D83D DE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600. The index
    // must lie inside the text.
    if (u[i] >= 0xD800 && u[i] < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
        *len = 2;
        return 0x10000 + ((u[i] - 0xD800u) << 10) + (u[i + 1] - 0xDC00u);
    }
    *len = 1;
    return u[i];
}

// Code points that stay with the character before them in one composed
// sequence (marks, variation selectors, skin tones, tags).
bool Extends(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

bool RegionalIndicator(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Needs at least one unit, since s[0] is read unchecked.
bool SequenceIsEmoji(const char16_t* s, std::size_t n) {
    const char16_t hs = s[0];
    if (hs >= 0xD800 && hs <= 0xDBFF) {
        if (n < 2) return false;
        const uint32_t cp = ((hs - 0xD800u) * 0x400) + (s[1] - 0xDC00u) + 0x10000;
        return cp >= 0x1D000 && cp <= 0x1F77F;
    }
    // In a longer sequence that starts with an ordinary unit, only a keycap mark in second place
    // counts; the single-unit ranges below are not consulted.
    if (n > 1) return s[1] == 0x20E3;
    return (hs >= 0x2100 && hs <= 0x27FF) || (hs >= 0x2B05 && hs <= 0x2B07) || (hs >= 0x2934 && hs <= 0x2935) ||
           (hs >= 0x3297 && hs <= 0x3299) || hs == 0x00A9 || hs == 0x00AE || hs == 0x303D || hs == 0x3030 ||
           hs == 0x2B55 || hs == 0x2B1C || hs == 0x2B1B || hs == 0x2B50;
}

}  // namespace

QNaviTool* QNaviTool::getInstance() {
    static QNaviTool* tool = new QNaviTool;  // lives as long as the process
    return tool;
}

// strtof stops at the second dot and gives 0 when no number leads the text. Minor versions compare
// as decimal fractions here, unlike in compareVersions.
bool QNaviTool::systemVersionAbove(float v) { return std::strtof(Device::OSVersion().c_str(), nullptr) >= v; }

bool QNaviTool::isRetinaScreen() { return Device::Display().scale == 2; }

int QNaviTool::getCountForDigit(int32_t n) {
    int64_t v = n < 0 ? -static_cast<int64_t>(n) : n;  // |INT32_MIN| fits here
    int count = 0;
    while (v > 0) {
        v /= 10;
        ++count;
    }
    return count;
}

bool QNaviTool::getSystemHourFormatterStyle() {
    // An empty name takes the locale from the environment without changing the process-wide one.
    // If the environment names an unknown locale, "C" is tried instead.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    if (!loc) return true;
    // Copied into a string because the returned pointer may not be used once the locale is freed.
    const std::string format = nl_langinfo_l(T_FMT, loc);
    freelocale(loc);
    for (const char* twelve : {"%p", "%P", "%r", "%I", "%l"})
        if (format.find(twelve) != std::string::npos) return false;
    return true;
}

bool QNaviTool::createDirectory(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return true;
    // Clears any error left in ec by the test above, so the result reflects this call.
    std::filesystem::create_directories(path, ec);
    return !ec && std::filesystem::is_directory(path, ec);
}

std::string QNaviTool::naviDocumentPath() {
    const std::string dir = Device::DocumentsDirectory() + "navi";
    return createDirectory(dir) ? dir + "/" : std::string();
}

bool QNaviTool::addSkipBackupAttributeToDocuments() {
    bool all = true;
    for (const char* sub : {"navi", "vmp"}) {
        const std::string dir = Device::DocumentsDirectory() + sub;
        createDirectory(dir);
        // The call stands to the left of && so that the second folder is handled even when the
        // first one failed.
        all = addSkipBackupAttributeToItemAtURL(dir) && all;
    }
    return all;
}

bool QNaviTool::addSkipBackupAttributeToItemAtURL(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

bool QNaviTool::IsStringContainsEmoji(const std::string& text) {
    const std::u16string u = tamor_platform::Utf8To16(text);
    for (std::size_t i = 0; i < u.size();) {
        // One composed character sequence: a character, then what extends
        // it, a joined character after a zero-width joiner, or the second
        // half of a flag.
        std::size_t len = 0;
        const uint32_t first = CodePointAt(u, i, &len);
        std::size_t end = i + len;
        // A flag is exactly two regional indicators, so this is cleared once the second has
        // joined; four in a row make two sequences.
        bool flagHalf = RegionalIndicator(first);
        while (end < u.size()) {
            std::size_t l = 0;
            const uint32_t c = CodePointAt(u, end, &l);
            if (Extends(c)) {
                end += l;
            } else if (c == 0x200D) {
                // Takes the joiner and the character after it, whatever that is; a joiner at the
                // end of the text is taken alone.
                end += l;
                if (end < u.size()) {
                    CodePointAt(u, end, &l);
                    end += l;
                }
            } else if (flagHalf && RegionalIndicator(c)) {
                end += l;
                flagHalf = false;
            } else {
                break;
            }
        }
        if (SequenceIsEmoji(&u[i], end - i)) return true;
        i = end;
    }
    return false;
}

std::tm QNaviTool::getCurTime() {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    const time_t seconds = now.tv_sec;
    std::tm t{};
    localtime_r(&seconds, &t);
    // The C library counts months from 0 and years from 1900, so after these changes the record no
    // longer suits mktime or strftime.
    t.tm_mon += 1;
    t.tm_year += 1900;
    t.tm_gmtoff = now.tv_usec / 1000;
    return t;
}

namespace qnavi {

int compareVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    // Runs until both texts are used up. The shorter one yields 0 for its missing parts, so "2.1"
    // equals "2.1.0".
    while (i < a.size() || j < b.size()) {
        // One dotted part each: its leading digits as a number (overlong
        // runs are held at a ceiling rather than overflow).
        auto part = [](const std::string& s, size_t& k) {
            unsigned long long v = 0;
            while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
                // Digits stop counting once twelve significant ones are held, so two longer
                // numbers compare by their first twelve.
                if (v < 100000000000ULL) v = v * 10 + static_cast<unsigned>(s[k] - '0');
                ++k;
            }
            while (k < s.size() && s[k] != '.') ++k;
            if (k < s.size()) ++k;
            return v;
        };
        const unsigned long long x = part(a, i), y = part(b, j);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace qnavi
