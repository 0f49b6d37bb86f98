/*
 * Builds the request addresses for the map, street-view, traffic and satellite services. SetHost
 * and SetTileQuality change one process-wide Settings object; the constructor copies the hosts and
 * turns them into base addresses with Base(), so a later SetHost reaches only builders constructed
 * after it. Each request method starts from its base, or leaves through Refuse() when that is
 * empty, then adds constant keys as they are and text values through AppendEscaped(). The tile
 * quality is used at two moments: it is fixed in mapBase at construction, but read afresh for each
 * satellite address.
 */
#include "framework/mapdata/QVDBUrl.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VCMMap.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

namespace {

// The quality is a single atomic number and is used without the lock. The hosts are strings, which
// a reader could otherwise copy while another thread is replacing them.
struct Settings {
    std::atomic<int> quality{1};
    std::mutex lock;  // guards hosts
    CVString hosts[CQVDBUrl::kHostCount];
};

// Never destroyed: a builder made during exit still finds it.
Settings& TheSettings() {
    // The language runs this initialiser once, even when several threads make the first call
    // together.
    static Settings* s = new Settings;
    return *s;
}

// Bytes of 0x80 and above fall in none of these ranges, so each byte of a non-ASCII character is
// escaped. "%", "&", "=" and "#" are left out on purpose of the encoding: unescaped they would
// change how the query is split.
bool IsPlain(unsigned u) {
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == ',' || u == '.' ||
           u == '-' || u == '_' || u == '|' || u == ';';
}

// Appends text percent-encoded: its UTF-8 bytes, all but the plain ones as
// "%" and two upper-case hexadecimal digits.
void AppendEscaped(CVString& out, const CVString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    const int units = text.GetLength();
    if (units == 0) return;
    // 65001 is the UTF-8 code page. This first call, without a buffer, only asks for the size; the
    // second one fills the array.
    int bytes = _tamor_vi::CVCMMap::WideCharToMultiByte(65001, text.GetBuffer(), units, nullptr, 0);
    if (bytes <= 0) return;
    _tamor_vi::CVArray<unsigned char, unsigned char> utf8;
    if (!utf8.SetSize(bytes)) return;
    bytes = _tamor_vi::CVCMMap::WideCharToMultiByte(65001, text.GetBuffer(), units, utf8.GetData(), bytes);
    for (int i = 0; i < bytes; ++i) {
        unsigned char b = utf8[i];
        if (IsPlain(b)) {
            out += static_cast<unsigned short>(b);
        } else {
            out += static_cast<unsigned short>('%');
            // High half first, then the low half: "&" is 0x26 and becomes "%26".
            out += static_cast<unsigned short>(kHex[b >> 4]);
            out += static_cast<unsigned short>(kHex[b & 0x0F]);
        }
    }
}

void AppendInt(CVString& out, long long value) {
    // The longest value, -9223372036854775808, takes 20 characters and the terminator, so 24 is
    // enough.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", value);
    out += digits;
}

// key (a constant) followed by the encoded text, when the text is set.
void AppendOptional(CVString& out, const char* key, const CVString& text) {
    // Key and value are left out together, so an unset parameter leaves no bare "&v=" in the
    // address.
    if (text.IsEmpty()) return;
    out += key;
    AppendEscaped(out, text);
}

// "http://" + host + path, or empty without a host. With defaultPort, a
// host that names no port gets it.
CVString Base(const CVString& host, const char* path, int defaultPort = 0) {
    CVString base;
    // The empty result is the signal the request methods test for before they write anything.
    if (host.IsEmpty()) return base;
    base = "http://";
    base += host;
    // IsValidHost lets a colon through only in front of a port, so finding one means the port is
    // given. With 8003, "its.test" becomes "its.test:8003", while "its.test:9000" stays as it is.
    if (defaultPort && host.Find(static_cast<unsigned short>(':')) < 0) {
        base += ":";
        AppendInt(base, defaultPort);
    }
    base += path;
    return base;
}

// Emptying the output keeps an address from an earlier call from being taken for the result of
// this one.
int Refuse(CVString& out) {
    out.Empty();
    return 0;
}

}  // namespace

CQVDBUrl::CQVDBUrl() {
    Settings& s = TheSettings();
    CVString hosts[kHostCount];
    {
        // The lock covers only the copying, so the five hosts come from one moment and the strings
        // are assembled without holding up SetHost.
        std::lock_guard<std::mutex> hold(s.lock);
        for (int i = 0; i < kHostCount; ++i) hosts[i] = s.hosts[i];
    }
    mapBase = Base(hosts[kMapHost], GetTileQuality() == 1 ? "/low/" : "/high/");
    trafficBase = Base(hosts[kTrafficHost], "/its.php", kTrafficPort);
    imageBase = Base(hosts[kImageHost], "/");
    streetBase = Base(hosts[kStreetHost], "/scape/");
    m_relayBase = Base(hosts[kRelayHost], "/");
}

CQVDBUrl::~CQVDBUrl() {}

int CQVDBUrl::SetTileQuality(int quality) {
    // A builder that already exists keeps its "/low/" or "/high/" in mapBase, but its next
    // satellite address follows the new value.
    TheSettings().quality = quality;
    return 1;
}

int CQVDBUrl::GetTileQuality() { return TheSettings().quality; }

int CQVDBUrl::IsValidHost(const CVString& host) {
    const int n = host.GetLength();
    if (n == 0) return 1;
    int colon = host.Find(static_cast<unsigned short>(':'));
    const int nameEnd = colon < 0 ? n : colon;
    // A name end of 0 is a leading colon, as in ":80".
    if (nameEnd == 0 || nameEnd > 253) return 0;
    for (int i = 0; i < nameEnd; ++i) {
        unsigned short u = host.GetAt(i);
        bool ok = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-' || u == '.';
        if (!ok) return 0;
    }
    if (colon < 0) return 1;
    // For "map.test:81" n is 11 and colon is 8, which leaves 2 digits.
    const int digits = n - colon - 1;
    // The limit of five digits also bounds the sum below to 99999, so it cannot overflow a long.
    if (digits < 1 || digits > 5) return 0;
    long port = 0;
    for (int i = colon + 1; i < n; ++i) {
        unsigned short u = host.GetAt(i);
        // A second colon is caught here: "x:80:81" has five characters after the first colon and
        // passes the length test, but ':' is no digit.
        if (u < '0' || u > '9') return 0;
        port = port * 10 + (u - '0');
    }
    // Five digits can still be too many: "x:65536" gets this far and is refused here.
    return port >= 1 && port <= 65535;
}

int CQVDBUrl::SetHost(int service, const CVString& host) {
    // The index is checked before it is used on the array. An empty host passes IsValidHost, which
    // is how a service is switched off again.
    if (service < 0 || service >= kHostCount || !IsValidHost(host)) return 0;
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.hosts[service] = host;
    return 1;
}

CVString CQVDBUrl::GetHost(int service) {
    if (service < 0 || service >= kHostCount) return CVString();
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> hold(s.lock);
    // The returned copy is made before the lock is released.
    return s.hosts[service];
}

// ------------------------------------------------------------ map data

int CQVDBUrl::GetVersionUrl(CVString& out, const CVString& c, const CVString& v, const CVString& vBak,
                            const CVString& vLab) {
    // Only the host is required here; c and the three versions are optional, unlike in MapQuery.
    if (mapBase.IsEmpty()) return Refuse(out);
    out = mapBase;
    out += "?qt=vVer";
    AppendOptional(out, "&c=", c);
    AppendOptional(out, "&v=", v);
    AppendOptional(out, "&vBak=", vBak);
    AppendOptional(out, "&vLab=", vLab);
    out += "&p=map";
    return 1;
}

// query is a constant that brings its own "?" and may hold a second parameter, so it is added
// unescaped. GetCityBakUrl with "131" and "7" gives mapBase + "?qt=vCity&t=bak&c=131&v=7&fv=2000".
int CQVDBUrl::MapQuery(CVString& out, const char* query, const CVString& c, const CVString& v, int fv) {
    if (mapBase.IsEmpty() || c.IsEmpty() || v.IsEmpty()) return Refuse(out);
    out = mapBase;
    out += query;
    AppendOptional(out, "&c=", c);
    AppendOptional(out, "&v=", v);
    out += "&fv=";
    AppendInt(out, fv);
    return 1;
}

int CQVDBUrl::GetUnitUrl(CVString& out, const CVString& c, const CVString& v) {
    return MapQuery(out, "?qt=vUnit", c, v, 1000);
}

int CQVDBUrl::GetBakUnitUrl(CVString& out, const CVString& c, const CVString& v) {
    return MapQuery(out, "?qt=vBak", c, v, 2000);
}

int CQVDBUrl::GetLabUnitUrl(CVString& out, const CVString& c, const CVString& v) {
    return MapQuery(out, "?qt=vLab", c, v, 2000);
}

int CQVDBUrl::GetCityUrl(CVString& out, const CVString& c, const CVString& v) {
    return MapQuery(out, "?qt=vCity", c, v, 1000);
}

int CQVDBUrl::GetCityBakUrl(CVString& out, const CVString& c, const CVString& v) {
    return MapQuery(out, "?qt=vCity&t=bak", c, v, 2000);
}

int CQVDBUrl::GetCityLabUrl(CVString& out, const CVString& c, const CVString& v) {
    return MapQuery(out, "?qt=vCity&t=lab", c, v, 2000);
}

// ---------------------------------------------------------- street view

int CQVDBUrl::GetServerVersionUrl(CVString& out) {
    if (streetBase.IsEmpty()) return Refuse(out);
    out = streetBase;
    out += "?qt=ver";
    return 1;
}

int CQVDBUrl::GetStreetConfigUrl(CVString& out, const CVString& v) {
    if (streetBase.IsEmpty()) return Refuse(out);
    out = streetBase;
    out += "?qt=vcfg";
    AppendOptional(out, "&v=", v);
    return 1;
}

int CQVDBUrl::GetStreetDataUrl(CVString& out, int z, const CVString& pos, const CVString& sid) {
    if (streetBase.IsEmpty() || sid.IsEmpty()) return Refuse(out);
    out = streetBase;
    out += "?qt=pdata";
    AppendOptional(out, "&pos=", pos);
    out += "&z=";
    AppendInt(out, z);
    out += "&sid=";
    // sid was checked above, so its key can be written without AppendOptional.
    AppendEscaped(out, sid);
    return 1;
}

int CQVDBUrl::GetStreetRoadUrl(CVString& out, int level, const CVString& id, int style) {
    if (streetBase.IsEmpty()) return Refuse(out);
    out = streetBase;
    out += "?qt=proad";
    AppendOptional(out, "&id=", id);
    out += "&l=";
    AppendInt(out, level);
    // Any style other than 1 or 2 adds no parameter.
    if (style == 2)
        out += "&style=ph";
    else if (style == 1)
        out += "&style=pl";
    return 1;
}

int CQVDBUrl::StreetDescription(CVBundle& bundle, CVString& out, bool byId) {
    if (streetBase.IsEmpty()) return Refuse(out);
    const CVString request("request"), getTopo("getTopo"), z("z");
    // This changes the caller's bundle and must come before GetKeys, or "request" would be among
    // the pairs. A refusal above leaves the bundle untouched.
    bundle.Remove(request);
    out = streetBase;
    out += byId ? "?qt=sdata" : "?qt=qsdata";
    _tamor_vi::CVArray<CVString, CVString&> keys;
    bundle.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString& key = keys[i];
        // "z" is dropped only from the number form; by id it is sent if it holds a string.
        if (key == getTopo || (!byId && key == z)) continue;
        if (byId) {
            const CVString* value = bundle.GetString(key);
            // Tested before the "&" is written, so a skipped key leaves no trace.
            if (!value) continue;
            out += "&";
            AppendEscaped(out, key);
            out += "=";
            AppendEscaped(out, *value);
        } else {
            out += "&";
            AppendEscaped(out, key);
            out += "=";
            AppendInt(out, bundle.GetInt(key));
        }
    }
    return 1;
}

int CQVDBUrl::GetStreetDesUrl(CVBundle& bundle, CVString& out) { return StreetDescription(bundle, out, false); }

int CQVDBUrl::GetStreetDesIDUrl(CVBundle& bundle, CVString& out) { return StreetDescription(bundle, out, true); }

int CQVDBUrl::GetStreetMoveUrl(CVString& out, int bx, int by, int tx, int ty) {
    if (streetBase.IsEmpty()) return Refuse(out);
    out = streetBase;
    out += "?qt=qmdata&bx=";
    AppendInt(out, bx);
    out += "&by=";
    AppendInt(out, by);
    out += "&tx=";
    AppendInt(out, tx);
    out += "&ty=";
    AppendInt(out, ty);
    out += "&action=";
    AppendInt(out, 2);
    return 1;
}

// -------------------------------------------------------------- traffic

int CQVDBUrl::GetTrafficEventUrl(CVString& out, int city, const CVString& time) {
    // -1 is the one city value taken as missing.
    if (trafficBase.IsEmpty() || city == -1) return Refuse(out);
    out = trafficBase;
    out += "?qt=etra&c=";
    AppendInt(out, city);
    AppendOptional(out, "&time=", time);
    return 1;
}

int CQVDBUrl::GetTrafficUrl(CVString& out, const CVString& idv, const CVString& fv) {
    if (trafficBase.IsEmpty()) return Refuse(out);
    out = trafficBase;
    out += "?qt=vtra";
    AppendOptional(out, "&idv=", idv);
    AppendOptional(out, "&fv=", fv);
    return 1;
}

int CQVDBUrl::GetHistoryTrafficUrl(int week, int hour, CVString& out, const CVString& idv, const CVString& fv) {
    if (trafficBase.IsEmpty()) return Refuse(out);
    out = trafficBase;
    out += "?qt=hisvtra";
    AppendOptional(out, "&fv=", fv);
    // week and hour are written as given, without a range check.
    out += "&week=";
    AppendInt(out, week);
    out += "&hour=";
    AppendInt(out, hour);
    AppendOptional(out, "&idv=", idv);
    return 1;
}

// ------------------------------------------------------------ satellite

int CQVDBUrl::GetSatelliteUrl(CVString& out, int level, const CVString& tiles) {
    if (imageBase.IsEmpty() || m_relayBase.IsEmpty()) return Refuse(out);
    // Assembled apart from out because the whole image address becomes one parameter value of the
    // relay request.
    CVString address = imageBase;
    address += GetTileQuality() == 1 ? "?type=rawsate" : "?type=rawsateH";
    address += "&l=";
    AppendInt(address, level);
    AppendOptional(address, "&c=", tiles);
    CVString wrapped;
    // Encodes the finished address, including its separators: "&l=15" becomes "%26l%3D15", so the
    // relay's own query is not split there.
    if (!_tamor_vi::CVCMMap::UrlEncode(wrapped, address)) return Refuse(out);
    out = m_relayBase;
    out += "?qt=rg&url=";
    out += wrapped;
    return 1;
}

}  // namespace _tamor_framework
