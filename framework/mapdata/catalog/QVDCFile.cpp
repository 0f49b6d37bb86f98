#include "framework/mapdata/catalog/QVDCFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVCMMap;
using _tamor_vi::CVFile;
using _tamor_vi::CVString;

CVString QVDCPath(const CVString& folder, const char* stem, const char* extension, const char* suffix) {
    CVString path = folder;
    path += stem;
    path += extension;
    path += suffix;
    return path;
}

std::string QVDCPathText(const CVString& path) {
    const int n = CVCMMap::WideCharToMultiByte(65001, path.GetBuffer(), path.GetLength(), nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    CVCMMap::WideCharToMultiByte(65001, path.GetBuffer(), path.GetLength(), reinterpret_cast<unsigned char*>(&out[0]),
                                 n);
    return out;
}

void QVDCNoteLeftOut(const CVString& path, int count) {
    if (count > 0)
        V_FAIL(0, "%s: %d record%s cannot be read, left out", QVDCPathText(path).c_str(), count, count == 1 ? "" : "s");
}

int QVDCReadFile(const CVString& path, CQVDBBuffer& buffer) {
    CVFile file;
    if (!file.Open(path, CVFile::kRead)) {
        // A file that is not there is no failure; one that cannot be opened
        // (a folder in its place, no permission) keeps its reason.
        if (_tamor_vi::VLastFailure().code == ENOENT) _tamor_vi::VClearLastFailure();
        return QVDC_READ_MISSING;
    }
    const int length = file.GetLength();
    if (length < 0) {
        V_FAIL(0, "%s: its length cannot be read", QVDCPathText(path).c_str());
        return QVDC_READ_FAILED;
    }
    if (length <= 1) {
        file.Close();
        CVFile::Remove(path.GetBuffer());
        V_FAIL(0, "%s: %d byte, deleted", QVDCPathText(path).c_str(), length);
        return QVDC_READ_TINY;
    }
    if (!buffer.Allocate(static_cast<unsigned int>(length))) {
        V_FAIL(0, "%s: no memory for its %d bytes", QVDCPathText(path).c_str(), length);
        return QVDC_READ_FAILED;
    }
    const unsigned int got = file.Read(buffer.data, static_cast<unsigned int>(length));
    file.Close();
    if (got != static_cast<unsigned int>(length)) {
        V_FAIL(0, "%s: read %u of %d bytes", QVDCPathText(path).c_str(), got, length);
        return QVDC_READ_FAILED;
    }
    buffer.length = got;
    return QVDC_READ_OK;
}

namespace {

unsigned int TextLength(const unsigned char* bytes, unsigned int length) {
    const void* zero = bytes ? std::memchr(bytes, 0, length) : nullptr;
    return zero ? static_cast<unsigned int>(static_cast<const unsigned char*>(zero) - bytes) : (bytes ? length : 0);
}

}  // namespace

cJSON* QVDCParseUtf8(const unsigned char* bytes, unsigned int length) {
    const unsigned int n = TextLength(bytes, length);
    if (n == 0) return nullptr;
    return cJSON_ParseWithLength(reinterpret_cast<const char*>(bytes), n);
}

cJSON* QVDCParseGbk(const unsigned char* bytes, unsigned int length) {
    const unsigned int n = TextLength(bytes, length);
    if (n == 0 || n > 0x3fffffff) return nullptr;
    const int units = CVCMMap::MultiByteToWideChar(0, bytes, static_cast<int>(n), nullptr, 0);
    if (units <= 0) return nullptr;
    std::vector<unsigned short> wide;
    std::vector<unsigned char> utf8;
    try {
        wide.resize(static_cast<std::size_t>(units));
        const int got = CVCMMap::MultiByteToWideChar(0, bytes, static_cast<int>(n), wide.data(), units);
        const int bytesOut = CVCMMap::WideCharToMultiByte(65001, wide.data(), got, nullptr, 0);
        if (bytesOut <= 0) return nullptr;
        utf8.resize(static_cast<std::size_t>(bytesOut));
        CVCMMap::WideCharToMultiByte(65001, wide.data(), got, utf8.data(), bytesOut);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return cJSON_ParseWithLength(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

int QVDCGetNumber(const cJSON* object, const char* key, int* out) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsNumber(v)) return 0;
    *out = v->valueint;
    return 1;
}

int QVDCGetText(const cJSON* object, const char* key, CVString& out) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsString(v) || !v->valuestring) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(v->valuestring);
    return CVCMMap::Utf8ToString(out, s, static_cast<int>(std::strlen(v->valuestring)));
}

int QVDCIsPackageName(const CVString& name) {
    const int n = name.GetLength();
    if (n > 63) return 0;
    for (int i = 0; i < n; ++i) {
        const unsigned short c = name.GetAt(i);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return 0;
    }
    return 1;
}

void QVDCAppendJsonText(CVString& out, const CVString& value) {
    static const char kHex[] = "0123456789abcdef";
    out += static_cast<unsigned short>('"');
    const int n = value.GetLength();
    for (int i = 0; i < n; ++i) {
        const unsigned short c = value.GetAt(i);
        if (c == '"' || c == '\\') {
            out += static_cast<unsigned short>('\\');
            out += c;
        } else if (c < 0x20) {
            const char* named = c == '\n'   ? "\\n"
                                : c == '\r' ? "\\r"
                                : c == '\t' ? "\\t"
                                : c == '\b' ? "\\b"
                                : c == '\f' ? "\\f"
                                            : nullptr;
            if (named) {
                out += named;
            } else {
                char u[7] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15], 0};
                out += u;
            }
        } else {
            out += c;
        }
    }
    out += static_cast<unsigned short>('"');
}

void QVDCAppendInt(CVString& out, int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    out += digits;
}

int QVDCWriteGbkFile(const CVString& path, const CVString& text) {
    const int n = CVCMMap::WideCharToMultiByte(0, text.GetBuffer(), text.GetLength(), nullptr, 0);
    if (n < 0) return V_FAIL(0, "%s: its text has no GBK form", QVDCPathText(path).c_str());
    std::vector<unsigned char> bytes;
    try {
        bytes.assign(static_cast<std::size_t>(n) + 1, 0);
    } catch (const std::bad_alloc&) {
        return V_FAIL(0, "%s: no memory for its %d bytes", QVDCPathText(path).c_str(), n + 1);
    }
    if (n > 0) CVCMMap::WideCharToMultiByte(0, text.GetBuffer(), text.GetLength(), bytes.data(), n);
    return _tamor_vi::CVFileReplacer::WriteWhole(QVDCPathText(path), bytes.data(), bytes.size());
}

int QVDCInstallFile(const CVString& copy, const CVString& installed) {
    // rename() replaces the installed file in one step: there is no moment
    // without either file.
    if (CVFile::Rename(copy.GetBuffer(), installed.GetBuffer())) return 1;
    return V_FAIL(0, "%s: cannot be moved to %s", QVDCPathText(copy).c_str(), QVDCPathText(installed).c_str());
}

int QVDCFileLength(const CVString& path) {
    CVFile file;
    if (!file.Open(path, CVFile::kRead)) return -1;
    return file.GetLength();
}

}  // namespace _tamor_framework
