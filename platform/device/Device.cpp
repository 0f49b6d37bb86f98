/*
 * Answers questions about the machine and the application from the environment, uname, /proc and
 * the file system. Folder paths are worked out afresh on each call, so a changed environment
 * variable takes effect at once; a variable set to an empty text counts as unset. The display
 * record is kept between calls instead: a mutex guards it, and it is copied in and out, so no
 * caller holds a reference into it.
 */
#include "platform/device/Device.h"

#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#ifndef TAMOR_VERSION
#define TAMOR_VERSION "0.0.0"
#endif

namespace tamor_platform {

namespace {

std::mutex& DisplayLock() {
    static std::mutex m;
    return m;
}

DisplayInfo& DisplayRecord() {
    static DisplayInfo d;
    return d;
}

// An empty path would turn into "/", the root folder, so an unknown folder has to be handled
// before the call.
std::string WithSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

// $XDG_DATA_HOME, else ~/.local/share, without a final "/".
std::string DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    // Without a HOME the path becomes "./.local/share", relative to the working directory.
    return std::string(home && *home ? home : ".") + "/.local/share";
}

}  // namespace

std::string Device::OSVersion() {
    struct utsname u;
    if (uname(&u) != 0) return "0";
    std::string r;
    // Copying stops at the first character that is neither a digit nor a dot. A release such as
    // "5.10.-x" gives "5.10.", and the loop below trims the final dot.
    for (const char* p = u.release; *p && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) r += *p;
    while (!r.empty() && r.back() == '.') r.pop_back();
    return r.empty() ? "0" : r;
}

std::string Device::AppDirectory() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string();
    return WithSlash(exe.parent_path().string());
}

std::string Device::ResourcesDirectory() {
    const char* set = std::getenv("TAMOR_RESOURCES");
    if (set && *set) return WithSlash(set);
    const std::string app = AppDirectory();
    // An unknown executable folder stays empty here; adding "resources/" to it would name a folder
    // relative to the working directory.
    return app.empty() ? std::string() : app + "resources/";
}

std::string Device::DocumentsDirectory() {
    std::string dir;
    const char* set = std::getenv("TAMOR_DOCUMENTS");
    if (set && *set)
        dir = set;
    else
        dir = DataHome() + "/tamor-navi/Documents";
    std::error_code ec;
    // With an error code the call does not throw; the path is returned even when the folder could
    // not be made.
    std::filesystem::create_directories(dir, ec);
    return WithSlash(dir);
}

std::string Device::LibraryDirectory() {
    const char* set = std::getenv("TAMOR_LIBRARY");
    if (set && *set) return WithSlash(set);
    return DataHome() + "/tamor-navi/Library/";
}

std::string Device::CachesDirectory() { return LibraryDirectory() + "Caches/"; }

std::string Device::AppPackageDirectory() {
    const char* set = std::getenv("TAMOR_APP_PACKAGE");
    if (set && *set) return WithSlash(set);
    return ResourcesDirectory();
}

// Differs from AppPackageDirectory only in its fallback: the executable's own folder, not
// "resources" within it.
std::string Device::EngineAppDirectory() {
    const char* set = std::getenv("TAMOR_APP_PACKAGE");
    if (set && *set) return WithSlash(set);
    return AppDirectory();
}

std::string Device::AppVersion() { return TAMOR_VERSION; }

std::string Device::Model() {
    struct utsname u;
    if (uname(&u) != 0) return std::string();
    return u.machine;
}

std::string Device::NewUUID() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        // getrandom may deliver fewer bytes than asked for, so each round requests just the rest.
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof b) {
        // getrandom is missing only on very old kernels; the kernel's own
        // UUID source serves there.
        std::ifstream in("/proc/sys/kernel/random/uuid");
        std::string s;
        // 36 characters are 32 hex digits and 4 hyphens.
        if (in >> s && s.size() == 36) return s;
        return std::string();
    }
    // The upper four bits are replaced and the lower four stay random: 0xa7 becomes 0x47.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += kHex[b[i] >> 4];
        s += kHex[b[i] & 15];
    }
    return s;
}

DisplayInfo Device::Display() {
    std::lock_guard<std::mutex> g(DisplayLock());
    return DisplayRecord();
}

void Device::SetDisplay(const DisplayInfo& info) {
    std::lock_guard<std::mutex> g(DisplayLock());
    DisplayRecord() = info;
}

}  // namespace tamor_platform
