// The traffic-event label: one item of a traffic-event reply, read from its
// JSON object, and the key that names it (context prefix and MD5 digest of
// its contents).
#include <cJSON.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/mapdata/QVDBGeoObj.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

namespace {

// The whole text is one decimal integer within int32.
bool ParseInt32(const std::string& s, int32_t* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || end != s.c_str() + s.size() || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// The whole text is one finite decimal number, rounded to the nearest
// int32 (halves away from zero).
bool ParseRounded(const std::string& s, int32_t* out) {
    if (s.empty()) return false;
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (errno || end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    const double r = std::round(v);
    if (r < INT32_MIN || r > INT32_MAX) return false;
    *out = static_cast<int32_t>(r);
    return true;
}

const cJSON* Member(const cJSON* item, const char* name) { return cJSON_GetObjectItem(item, name); }

void AppendUnits(std::vector<unsigned char>& bytes, const unsigned short* units, int n) {
    for (int i = 0; i < n; ++i) {
        bytes.push_back(static_cast<unsigned char>(units[i] & 0xFF));
        bytes.push_back(static_cast<unsigned char>(units[i] >> 8));
    }
}

}  // namespace

const char* CQVDBGeoMEventLable::ErrorText(int error) {
    switch (error) {
        case 0:
            return "read";
        case kErrorField:
            return "a key is missing or of the wrong type, or \"geo\" is malformed";
        case kErrorDigest:
            return "the key's digest is not 32 characters";
        default:
            return "unknown error";
    }
}

CQVDBGeoMEventLable::CQVDBGeoMEventLable()
    : CQVDBGeoObj(QV_GEO_MEVENT_LABLE),
      context1(0),
      context2(0),
      x(0),
      y(0),
      pointCount(0),
      points(nullptr),
      type(-1),
      style(0),
      startTime(0),
      endTime(0),
      key() {}

CQVDBGeoMEventLable::~CQVDBGeoMEventLable() { Release(); }

CQVDBGeoMEventLable::CQVDBGeoMEventLable(const CQVDBGeoMEventLable& other) : CQVDBGeoMEventLable() { *this = other; }

CQVDBGeoMEventLable& CQVDBGeoMEventLable::operator=(const CQVDBGeoMEventLable& other) {
    if (this == &other) return *this;
    Release();
    CQVDBGeoObj::operator=(other);
    context1 = other.context1;
    context2 = other.context2;
    title = other.title;
    description = other.description;
    x = other.x;
    y = other.y;
    SetPoints(other.points, other.pointCount);
    type = other.type;
    style = other.style;
    startTime = other.startTime;
    endTime = other.endTime;
    std::memcpy(key, other.key, sizeof key);
    return *this;
}

int CQVDBGeoMEventLable::SetPoints(const int32_t* xy, int n) {
    if (n < 0 || n > 65535 || (n > 0 && !xy)) return 0;
    VFREE(points);
    points = nullptr;
    pointCount = 0;
    if (n == 0) return 1;
    points = static_cast<int32_t*>(VMALLOC(static_cast<std::size_t>(n) * 8));
    if (!points) return 0;
    std::memcpy(points, xy, static_cast<std::size_t>(n) * 8);
    pointCount = static_cast<uint16_t>(n);
    return 1;
}

int CQVDBGeoMEventLable::ReadFromJson(const cJSON* item, int& error) {
    // The fields read here start from their constructed values, and go
    // back to them on a failure; the caller's context and points stay.
    auto clear = [this] {
        title.Empty();
        description.Empty();
        x = y = 0;
        type = -1;
        style = startTime = endTime = 0;
        std::memset(key, 0, sizeof key);
    };
    clear();
    auto fail = [&](int code) {
        error = code;
        clear();
        return -1;
    };
    if (!item || !cJSON_IsObject(item)) return fail(kErrorField);

    const cJSON* t = Member(item, "title");
    if (!cJSON_IsString(t) || !t->valuestring) return fail(kErrorField);
    title = _tamor_vi::CVString(t->valuestring);
    const cJSON* d = Member(item, "des");
    if (!cJSON_IsString(d) || !d->valuestring) return fail(kErrorField);
    description = _tamor_vi::CVString(d->valuestring);

    // "geo": TYPE|X,Y; only type 1 places the event.
    const cJSON* g = Member(item, "geo");
    if (!cJSON_IsString(g) || !g->valuestring) return fail(kErrorField);
    const std::string geo = g->valuestring;
    const std::size_t bar = geo.find('|');
    const std::size_t comma = bar == std::string::npos ? std::string::npos : geo.find(',', bar + 1);
    if (bar == std::string::npos || comma == std::string::npos || bar > 31 || comma - bar - 1 > 31)
        return fail(kErrorField);
    int32_t geoType = 0;
    if (!ParseInt32(geo.substr(0, bar), &geoType)) return fail(kErrorField);
    if (geoType == 1) {
        int32_t gx = 0, gy = 0;
        if (!ParseRounded(geo.substr(bar + 1, comma - bar - 1), &gx) || !ParseRounded(geo.substr(comma + 1), &gy))
            return fail(kErrorField);
        x = gx;
        y = gy;
    }

    // "type" is a string; a decimal integer in it is the event's type.
    const cJSON* ty = Member(item, "type");
    if (!cJSON_IsString(ty) || !ty->valuestring) return fail(kErrorField);
    int32_t typeValue = 0;
    type = ParseInt32(ty->valuestring, &typeValue) ? typeValue : 0;
    const cJSON* st = Member(item, "style");
    if (!cJSON_IsNumber(st)) return fail(kErrorField);
    style = st->valueint;
    const cJSON* s0 = Member(item, "starttime");
    if (!cJSON_IsNumber(s0)) return fail(kErrorField);
    startTime = s0->valueint;
    const cJSON* s1 = Member(item, "endtime");
    if (!cJSON_IsNumber(s1)) return fail(kErrorField);
    endTime = s1->valueint;

    // The key: "<context1>_" and the digest's first characters, 31 in all.
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%d,%d,%d,%d,%d,%d,%d", x, y, static_cast<int>(pointCount), type, style,
                  startTime, endTime);
    std::vector<unsigned char> bytes;
    for (const char* c = numbers; *c; ++c) {
        bytes.push_back(static_cast<unsigned char>(*c));
        bytes.push_back(0);
    }
    AppendUnits(bytes, title.GetBuffer(), title.GetLength());
    AppendUnits(bytes, description.GetBuffer(), description.GetLength());
    char digest[33] = {};
    _tamor_vi::MD5().HexDigest(digest, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    if (std::strlen(digest) != 32) return fail(kErrorDigest);
    char prefix[kKeyBytes];
    std::snprintf(prefix, sizeof prefix, "%d_", context1);
    const std::size_t p = std::strlen(prefix);
    std::memcpy(key, prefix, p);
    std::memcpy(key + p, digest, kKeyBytes - 1 - p);
    key[kKeyBytes - 1] = 0;
    return 0;
}

void CQVDBGeoMEventLable::Release() {
    VFREE(points);
    points = nullptr;
    pointCount = 0;
    level = 255;
    context1 = context2 = 0;
    title.Empty();
    description.Empty();
    x = y = 0;
    type = -1;
    style = startTime = endTime = 0;
    std::memset(key, 0, sizeof key);
}

}  // namespace _tamor_framework
