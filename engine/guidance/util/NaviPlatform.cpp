/*
 * Answers the engine's questions about device, application and folders, reading them through
 * CVSysInfo and converting between UTF-16 and UTF-8. The installation identifier is the one
 * lasting piece of state: it is kept in a file in the Documents folder, read first, and created
 * when no valid one is found. The two functions that fill a structure clear it beforehand, so a
 * text that cannot be obtained stays empty.
 */
#include "engine/guidance/util/NaviPlatform.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/guidance/util/NaviText.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VSysInfo.h"

using _tamor_vi::CVString;
using _tamor_vi::CVSysInfo;

void NGetResourceRootPath(char* out, int len) {
    if (!out || len < 1) return;
    std::memset(out, 0, static_cast<std::size_t>(len));
}

int NGetSensorCapability(int* out) {
    // No motion service is attached to the engine yet: no sensor is reported.
    if (out) *out = 0;
    return 1;
}

namespace navi {

std::string NGetDocumentsFolder() {
    CVString path;
    if (!CVSysInfo::GetDocumentPath(path)) return std::string();
    return NWideToUtf8(path.GetBuffer());
}

static bool IsValidId(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Gives an empty text both when the file cannot be opened and when its content is not a valid
// identifier; NGetInstallationId treats the two alike.
static std::string ReadId(const std::string& file) {
    std::FILE* f = _tamor_vi::VOpenRegularFile(file.c_str(), "rb");
    if (!f) return std::string();
    // Larger than the 33 bytes of a well-formed file, so that text following the digits is read
    // too and fails the length check.
    char buf[64] = {};
    std::size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
    std::fclose(f);
    std::string id(buf, n);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return IsValidId(id) ? id : std::string();
}

static std::string NewId() {
    unsigned char raw[16];
    std::size_t got = 0;
    while (got < sizeof(raw)) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from what has arrived.
        ssize_t n = getrandom(raw + got, sizeof(raw) - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string();
        }
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : raw) {
        // The high half comes first: byte 0x3f becomes "3f". 16 bytes give the 32 digits that
        // IsValidId demands.
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

std::string NGetInstallationId() {
    std::string dir = NGetDocumentsFolder();
    if (dir.empty()) return std::string();
    std::string file = dir + "navi_device_id";
    std::string id = ReadId(file);
    if (!id.empty()) return id;
    id = NewId();
    if (id.empty()) return std::string();
    // Written under a private name first and then published in one step, so
    // that a reader never sees a half-written identifier and two processes
    // starting together end up with the same one.
    std::string tmp = file + ".tmp." + id;
    // O_EXCL refuses a name that already exists, and mode 0600 limits access to the owner.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::string();
    std::string line = id + "\n";
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // close stands first in the expression so that the descriptor is released even after a failed
    // write.
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        unlink(tmp.c_str());
        return std::string();
    }
    // Unlike rename, link fails when the target name exists. The first caller to arrive therefore
    // publishes its identifier, and later ones get EEXIST and return the published one.
    if (link(tmp.c_str(), file.c_str()) != 0) {
        if (errno == EEXIST) {
            std::string existing = ReadId(file);
            if (!existing.empty()) {
                unlink(tmp.c_str());
                return existing;
            }
            // An unreadable or damaged identifier file is replaced (what is not
            // a regular file is left alone).
            unlink(tmp.c_str());
            return _tamor_vi::CVFileReplacer::WriteWhole(file, line.data(), line.size()) ? id : std::string();
        }
        unlink(tmp.c_str());
        return std::string();
    }
    // Removes only the temporary name; the file stays reachable under its final one.
    unlink(tmp.c_str());
    return id;
}

}  // namespace navi

int NGetDeviceInfo(_NE_DeviceInfo_t* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof(*out));
    out->platform = 1;
    int stored = 0;
    CVString model;
    if (CVSysInfo::GetDeviceModel(model) && !model.IsEmpty()) {
        std::string machine = navi::NWideToUtf8(model.GetBuffer());
        // UTF-8 text never needs more UTF-16 units than it has bytes, so at most 63 bytes fit the
        // 64 units with their terminator.
        if (machine.size() < 64 && navi::NUtf8ToWide(machine.c_str(), out->model, 64) >= 0) ++stored;
    }
    CVString version;
    if (CVSysInfo::GetOSVersion(version)) {
        char ver[64];
        // strtod stops at a second dot, so "14.4.2" is stored as "14.400000".
        int n = std::snprintf(ver, sizeof(ver), "%f", std::strtod(navi::NWideToUtf8(version.GetBuffer()).c_str(), nullptr));
        if (n > 0 && n < 64) {
            std::memcpy(out->osVersion, ver, static_cast<std::size_t>(n) + 1);
            ++stored;
        }
    }
    std::string id = navi::NGetInstallationId();
    if (!id.empty() && id.size() < sizeof(out->deviceId)) {
        std::memcpy(out->deviceId, id.c_str(), id.size() + 1);
        ++stored;
    }
    // The constant platform value is not counted; the three are model, system version and
    // identifier.
    return stored == 3 ? 1 : 0;
}

void NGetAppInfo(_NE_AppInfo_t* out) {
    if (!out) return;
    // Clearing also provides the terminator for the version, since strncpy below writes at most 63
    // of the 64 bytes.
    std::memset(out, 0, sizeof(*out));
    CVString version;
    if (CVSysInfo::GetAppVersion(version))
        std::strncpy(out->version, navi::NWideToUtf8(version.GetBuffer()).c_str(), sizeof(out->version) - 1);
    std::string docs = navi::NGetDocumentsFolder();
    // A path that does not fit is left out whole; a cut path would point
    // somewhere else.
    if (!docs.empty()) navi::NUtf8ToWide(docs.c_str(), out->documentsPath, 256);
}
