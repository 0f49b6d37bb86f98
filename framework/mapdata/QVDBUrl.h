#pragma once
// CQVDBUrl: the addresses of every request to the map data services. A
// builder reads the process-wide settings (the tile quality and the hosts of
// the five services) when it is constructed; each operation writes one whole
// address and answers 1, or 0 when its service has no host or a required
// parameter is missing (the output is then empty).
//
// The hosts are empty by default, so an unconfigured process sends nothing.
// Every text parameter and bundle key or value is percent-encoded (the
// upper-case hexadecimal of its UTF-8 bytes) except letters, digits, ",",
// ".", "-", "_" and the list separators "|" and ";": a value can never add a
// parameter of its own. Plain http only.
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CQVDBUrl {
public:
    // The services whose hosts are settings.
    enum { kMapHost = 0, kTrafficHost, kImageHost, kStreetHost, kRelayHost, kHostCount };
    // The traffic service's port when its host names none.
    enum { kTrafficPort = 8003 };

    CQVDBUrl();
    ~CQVDBUrl();
    CQVDBUrl(const CQVDBUrl&) = default;
    CQVDBUrl& operator=(const CQVDBUrl&) = default;

    // The tile quality: 1 (the default) low-density data, any other value
    // high-density data. SetTileQuality answers 1.
    static int SetTileQuality(int quality);
    static int GetTileQuality();

    // A service's host: "" (none) or "HOST[:PORT]" with a host name or IPv4
    // address (letters, digits, "-" and ".") and a port of 1 to 65535. 1 when
    // stored; 0, with the setting unchanged, for anything else (a scheme, a
    // path, a user, blanks ...) or an unknown service.
    static int SetHost(int service, const _tamor_vi::CVString& host);
    static _tamor_vi::CVString GetHost(int service);
    static int IsValidHost(const _tamor_vi::CVString& host);

    // Vector-map data service ("/low/" or "/high/").
    int GetVersionUrl(_tamor_vi::CVString& out, const _tamor_vi::CVString& c, const _tamor_vi::CVString& v,
                      const _tamor_vi::CVString& vBak, const _tamor_vi::CVString& vLab);
    int GetUnitUrl(_tamor_vi::CVString& out, const _tamor_vi::CVString& c, const _tamor_vi::CVString& v);
    int GetBakUnitUrl(_tamor_vi::CVString& out, const _tamor_vi::CVString& c, const _tamor_vi::CVString& v);
    int GetLabUnitUrl(_tamor_vi::CVString& out, const _tamor_vi::CVString& c, const _tamor_vi::CVString& v);
    int GetCityUrl(_tamor_vi::CVString& out, const _tamor_vi::CVString& c, const _tamor_vi::CVString& v);
    int GetCityBakUrl(_tamor_vi::CVString& out, const _tamor_vi::CVString& c, const _tamor_vi::CVString& v);
    int GetCityLabUrl(_tamor_vi::CVString& out, const _tamor_vi::CVString& c, const _tamor_vi::CVString& v);
    // Street-view service ("/scape/").
    int GetServerVersionUrl(_tamor_vi::CVString& out);
    int GetStreetConfigUrl(_tamor_vi::CVString& out, const _tamor_vi::CVString& v);
    // Traffic service (":8003/its.php").
    int GetTrafficEventUrl(_tamor_vi::CVString& out, int city, const _tamor_vi::CVString& time);
    int GetTrafficUrl(_tamor_vi::CVString& out, const _tamor_vi::CVString& idv, const _tamor_vi::CVString& fv);
    int GetHistoryTrafficUrl(int week, int hour, _tamor_vi::CVString& out, const _tamor_vi::CVString& idv,
                             const _tamor_vi::CVString& fv);
    // Satellite-image service, wrapped for the relay service.
    int GetSatelliteUrl(_tamor_vi::CVString& out, int level, const _tamor_vi::CVString& tiles);
    // Street-view service again.
    int GetStreetDataUrl(_tamor_vi::CVString& out, int z, const _tamor_vi::CVString& pos,
                         const _tamor_vi::CVString& sid);
    int GetStreetRoadUrl(_tamor_vi::CVString& out, int level, const _tamor_vi::CVString& id, int style);
    // One pair per bundle key, in the bundle's order; "request" is removed
    // from the bundle first. GetStreetDesUrl skips "getTopo" and "z" and
    // writes each key's number; GetStreetDesIDUrl skips "getTopo" and keys
    // without a string and writes each key's string.
    int GetStreetDesUrl(_tamor_vi::CVBundle& bundle, _tamor_vi::CVString& out);
    int GetStreetDesIDUrl(_tamor_vi::CVBundle& bundle, _tamor_vi::CVString& out);
    int GetStreetMoveUrl(_tamor_vi::CVString& out, int bx, int by, int tx, int ty);

    _tamor_vi::CVString mapBase;
    _tamor_vi::CVString trafficBase;
    _tamor_vi::CVString imageBase;
    _tamor_vi::CVString streetBase;

private:
    // Base + query into out for the map data units and packages: 0 when the
    // base, c or v is empty.
    int MapQuery(_tamor_vi::CVString& out, const char* query, const _tamor_vi::CVString& c,
                 const _tamor_vi::CVString& v, int fv);
    int StreetDescription(_tamor_vi::CVBundle& bundle, _tamor_vi::CVString& out, bool byId);

    _tamor_vi::CVString m_relayBase;
};

}  // namespace _tamor_framework
