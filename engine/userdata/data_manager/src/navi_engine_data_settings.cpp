/*
 * Keeps the process-wide settings in file-local variables behind static accessors. The two strings
 * share one mutex and are handed out as copies, so a caller never holds a reference into state
 * another thread may replace. The download allowance and the two check hooks are atomics, read and
 * changed without that mutex.
 */
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"

#include <atomic>
#include <mutex>

namespace navi_engine_data_manager {

namespace {

std::mutex g_mutex;
std::string g_updateUrl;
std::string g_platform = CNaviEngineDataSettings::kDefaultPlatformName;
std::atomic<long long> g_allowance{-1};
std::atomic<CNaviEngineDataSettings::FileReaderCheck> g_readerCheck{nullptr};
std::atomic<CNaviEngineDataSettings::FileReaderCheck> g_headerCheck{nullptr};

bool IsHttpUrlText(const std::string& url) {
    static const char kScheme[] = "http://";
    // A text shorter than the scheme fails the compare, and the bare scheme with nothing after it
    // is refused too.
    if (url.compare(0, sizeof kScheme - 1, kScheme) != 0 || url.size() == sizeof kScheme - 1) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

}  // namespace

int CNaviEngineDataSettings::SetUpdateServiceUrl(const std::string& url) {
    // An empty URL skips the checks, which is how the setting is cleared.
    if (!url.empty() && (url.size() > kMaxUrlBytes || !IsHttpUrlText(url))) return 0;
    std::lock_guard<std::mutex> hold(g_mutex);
    g_updateUrl = url;
    return 1;
}

std::string CNaviEngineDataSettings::UpdateServiceUrl() {
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_updateUrl;
}

int CNaviEngineDataSettings::SetPlatformName(const std::string& name) {
    if (name.empty() || name.size() > 31) return 0;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') return 0;
    std::lock_guard<std::mutex> hold(g_mutex);
    g_platform = name;
    return 1;
}

std::string CNaviEngineDataSettings::PlatformName() {
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_platform;
}

// Restores only the two strings; the allowance and both installed checks keep their values.
void CNaviEngineDataSettings::Reset() {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_updateUrl.clear();
    g_platform = kDefaultPlatformName;
}

}  // namespace navi_engine_data_manager

namespace navi_engine_data_manager {

void CNaviEngineDataSettings::SetDownloadAllowance(long long bytes) { g_allowance = bytes < 0 ? -1 : bytes; }

unsigned CNaviEngineDataSettings::TakeDownloadBytes(unsigned want) {
    long long left = g_allowance.load();
    for (;;) {
        if (left < 0) return want;
        const long long take = left < want ? left : want;
        // A failed exchange reloads left, so the share is worked out again and two threads cannot
        // take the same bytes. With 100 left and 4096 wanted, the caller gets 100 and the next one
        // 0.
        if (g_allowance.compare_exchange_weak(left, left - take)) return static_cast<unsigned>(take);
    }
}

bool CNaviEngineDataSettings::DownloadAllowanceSpent() { return g_allowance.load() == 0; }

}  // namespace navi_engine_data_manager

namespace navi_engine_data_manager {

void CNaviEngineDataSettings::SetFileReaderCheck(FileReaderCheck check) { g_readerCheck = check; }

int CNaviEngineDataSettings::ReaderAccepts(int type, const char* fileName, const _tamor_vi::CVString& path) {
    // Loaded once, so the null test and the call see the same pointer even if another thread swaps
    // the check.
    const FileReaderCheck check = g_readerCheck.load();
    return !check || check(type, fileName ? fileName : "", path) == 1 ? 1 : 0;
}

void CNaviEngineDataSettings::SetFileHeaderCheck(FileReaderCheck check) { g_headerCheck = check; }

int CNaviEngineDataSettings::HeaderAccepts(int type, const char* fileName, const _tamor_vi::CVString& path) {
    const FileReaderCheck check = g_headerCheck.load();
    // Any result other than 1 counts as a refusal.
    return !check || check(type, fileName ? fileName : "", path) == 1 ? 1 : 0;
}

}  // namespace navi_engine_data_manager
