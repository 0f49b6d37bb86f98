// `tamor-navi mapdata`: the map data engine's vocabulary and catalogue by hand.
//   mapdata id       builds a map data id and prints every key text it makes
//   mapdata url      builds the address of one request to the map data services
//   mapdata gen      writes the data catalogue of a generated region
//   mapdata catalog  reads a catalogue as the map data engine does and prints it
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/MapDataFolder.h"
#include "cli/Text.h"
#include "engine/guidance/util/CoordTransform.h"
#include "framework/component/QVAutoLock.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

namespace {

using _tamor_framework::_RSBlockQueryID_t;
using _tamor_framework::CQVDBID;
using _tamor_framework::CQVDBUrl;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// A list of count whole numbers "A,B,..." each within [min, max].
bool ParseList(const std::string& s, std::size_t count, long long min, long long max, std::vector<long long>* out) {
    // The list is emptied first, so a caller can pass the same vector to several calls. When an
    // item is refused, the values read before it stay in the list, so its contents count only
    // after a true answer.
    out->clear();
    std::stringstream in(s);
    std::string item;
    // getline yields no empty item after a final comma, so the loop alone can't tell "1,2,3," from
    // "1,2,3".
    while (std::getline(in, item, ',')) {
        long long v = 0;
        if (!ParseInteger(item, min, max, &v)) return false;
        out->push_back(v);
    }
    // The test for a final comma refuses what the loop can't see: with count 3, "1,2,3," gives
    // three values but still fails. An empty text has no last character, so emptiness is tested
    // before back() is called; it gives no values and fails for every count above zero.
    return out->size() == count && (s.empty() || s.back() != ',');
}

// ---------------------------------------------------------------- id

OptionSpec IdSpec() {
    // RunId builds this same spec again, so that its usage errors go out with the options
    // described here.
    OptionSpec s("mapdata id", "build a map data id and print its key texts and road-state block bytes");
    s.Value("kind", "K",
            "data kind: 1 vector map (default), 16 traffic, 256 satellite, 65537 street-view "
            "description, 1048576 street-view road")
        .Value("levels", "ROW,LOW,DATA,QUERY,REQ",
               "level-table row, its lowest level, data level, query level, request level (-128 to 127; "
               "default -1,0,0,0,-1)")
        .Value("units", "A,B,C,D", "the four unit indices, coarsest first (default 0,0,0,0)")
        .Value("column", "C", "tile column (default 0)")
        .Value("row", "R", "tile row (default 0)")
        .Value("versions", "V,SUB,GEO", "version, sub-version and geometry version (default 0,0,0)")
        .Value("name", "TEXT", "the id's name, at most 64 bytes in GBK (street-view descriptions)")
        .Notes(
            "Prints one line per key text (unit id, store key, version key, ITS key, ITS tile key,\n"
            "DOM tile and cache keys, SG tile and cache keys, SD tile and cache keys) and the 10 bytes\n"
            "of the road-state block id in hexadecimal.");
    return s;
}

int RunId(const Args& a) {
    const OptionSpec spec = IdSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    // Unlike gen and catalog, this command does not call VOSInit. It loads just the code page
    // tables, and does so ahead of the GBK conversions that --name needs further down.
    _tamor_vi::CVCMMap::LoadCodePageTables();
    CQVDBID id;
    const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    if (a.Has("kind")) {
        long long k = 0;
        // These are the kinds the help names. The set is consulted only after ParseInteger has
        // succeeded, so k holds the parsed value by then.
        const std::set<long long> kinds = {1, 16, 256, 65537, 1048576};
        if (!ParseInteger(a.Get("kind"), kMin, kMax, &k) || !kinds.count(k))
            return UsageError(spec, "--kind takes 1, 16, 256, 65537 or 1048576");
        id.kind = static_cast<int32_t>(k);
    } else {
        id.kind = _tamor_framework::QV_KIND_VMAP;
    }
    // One vector serves --levels, --units and --versions in turn; ParseList empties it each time,
    // so nothing is left over from the option before.
    std::vector<long long> v;
    if (a.Has("levels")) {
        // The limits are those of a signed byte, so the five casts below can't change a value.
        // ParseList has also made sure that there are exactly five, which makes the indexing up to
        // v[4] valid.
        if (!ParseList(a.Get("levels"), 5, -128, 127, &v))
            return UsageError(spec, "--levels takes five numbers ROW,LOW,DATA,QUERY,REQ from -128 to 127");
        id.levelClass = static_cast<int8_t>(v[0]);
        id.classLowLevel = static_cast<int8_t>(v[1]);
        id.dataLevel = static_cast<int8_t>(v[2]);
        id.queryLevel = static_cast<int8_t>(v[3]);
        id.requestLevel = static_cast<int8_t>(v[4]);
    }
    if (a.Has("units")) {
        if (!ParseList(a.Get("units"), 4, kMin, kMax, &v))
            return UsageError(spec, "--units takes four whole numbers A,B,C,D");
        // The indices keep the order in which they were typed, coarsest first: "7,3,0,1" puts 7
        // into unitIndex[0] and 1 into unitIndex[3].
        for (int i = 0; i < 4; ++i) id.unitIndex[i] = static_cast<int32_t>(v[i]);
        // The depth is set together with the indices and only here. Without --units the id keeps
        // the depth it was constructed with.
        id.unitDepth = CQVDBID::kUnitDepth;
    }
    // Both options have the same range and the same error text, so one loop reads them. The
    // conditional expression at its end names the field itself, not a copy, and so can be assigned
    // to.
    for (const char* name : {"column", "row"}) {
        if (!a.Has(name)) continue;
        long long n = 0;
        if (!ParseInteger(a.Get(name), kMin, kMax, &n))
            return UsageError(spec, std::string("--") + name + " takes a whole number");
        (std::string(name) == "column" ? id.column : id.row) = static_cast<int32_t>(n);
    }
    if (a.Has("versions")) {
        if (!ParseList(a.Get("versions"), 3, kMin, kMax, &v))
            return UsageError(spec, "--versions takes three whole numbers V,SUB,GEO");
        id.version = static_cast<int32_t>(v[0]);
        id.subVersion = static_cast<int32_t>(v[1]);
        id.geoVersion = static_cast<int32_t>(v[2]);
    }
    if (a.Has("name")) {
        // The name is a GBK byte string: refuse what GBK cannot hold rather
        // than drop characters.
        const CVString text = FromUtf8(a.Get("name"));
        // The first call has no output buffer and only measures. The limit counts GBK bytes, not
        // characters: 32 Chinese characters take 64 bytes and pass, 33 take 66 and are refused.
        int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, text.GetBuffer(), text.GetLength(), nullptr, 0);
        if (n > CQVDBID::kNameBytes) return UsageError(spec, "--name is longer than 64 bytes in GBK");
        // The buffer is one byte longer than the longest name and starts out all zero, so even a
        // name of the full length is followed by a zero. The CVString built from it below depends
        // on that end mark.
        unsigned char gbk[CQVDBID::kNameBytes + 1] = {};
        n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, text.GetBuffer(), text.GetLength(), gbk, CQVDBID::kNameBytes);
        // Converting back and comparing finds the characters that were lost or replaced on the way
        // to GBK. The byte count alone would not show them, and the keys would then be made from a
        // name other than the one given.
        if (CVString(reinterpret_cast<const char*>(gbk)) != text)
            return UsageError(spec, "--name holds characters that GBK cannot hold");
        // Just the n converted bytes go into the id, without the zero that follows them in the
        // buffer.
        std::memcpy(id.name, gbk, static_cast<std::size_t>(n));
    }

    using KeyFn = int (CQVDBID::*)(CVString&) const;
    // The key functions share one signature, so they can sit in a table of member pointers. Its
    // order is the order of the printed lines, and a new key text needs only a new row.
    const std::pair<const char*, KeyFn> keys[] = {
        {"unit id", &CQVDBID::GetUnitID},
        {"store key", &CQVDBID::GetUnitStoreKey},
        {"version key", &CQVDBID::GetVersionKey},
        {"ITS key", &CQVDBID::GetITSKey},
        {"ITS tile key", &CQVDBID::GetITSTileKey},
        {"DOM tile key", &CQVDBID::GetDOMTileKey},
        {"DOM cache key", &CQVDBID::GetDOMCacheKey},
        {"SG tile key", &CQVDBID::GetSGTileKey},
        {"SG cache key", &CQVDBID::GetSGCacheKey},
        {"SD tile key", &CQVDBID::GetSDTileKey},
        {"SD cache key", &CQVDBID::GetSDCacheKey},
    };
    for (const auto& k : keys) {
        // A fresh string is made for each key. The int that the key function returns is not looked
        // at, so a string shared by all passes could show the previous key's text under the wrong
        // label.
        CVString text;
        (id.*k.second)(text);
        std::printf("%s: %s\n", k.first, ToUtf8(text).c_str());
    }
    // The block starts out zeroed, so a byte that GetRSBlockQueryID does not set prints as 00 and
    // not as whatever was on the stack.
    _RSBlockQueryID_t block{};
    id.GetRSBlockQueryID(&block);
    unsigned char bytes[sizeof block];
    // The structure is printed as it lies in memory. A field of several bytes therefore shows in
    // the machine's byte order, with the low byte first on a little-endian processor. The number
    // of bytes printed follows from the size of the type.
    std::memcpy(bytes, &block, sizeof block);
    std::printf("%s", "block:");
    for (unsigned char b : bytes) std::printf(" %02x", b);
    std::printf("\n");
    return 0;
}

// --------------------------------------------------------------- url

// A request kind: its parameters (text unless listed as a number), the
// numbers it cannot do without, and how its builder is called.
struct Kind {
    // Names accepted as text. RunUrl looks here before it looks in numbers, so a name must stand
    // in only one of the two lists.
    std::vector<std::string> texts;
    // Names accepted as whole numbers in the 32-bit range. One that may be left out is listed here
    // but not in required.
    std::vector<std::string> numbers;
    std::vector<std::string> required;  // numbers the command asks for
    // This is only wording for the message printed when no address could be built; RunUrl does not
    // check it beforehand.
    std::string builderNeeds;           // what the builder itself refuses without
    // The maps are passed as non-const references because the builders read them with operator[],
    // which adds an empty text or a 0 for a name that was not given. It is null for the bundle
    // kinds, and calling an empty std::function throws, so RunUrl must test bundle first.
    std::function<int(CQVDBUrl&, CVString&, std::map<std::string, CVString>&, std::map<std::string, int>&)> build;
    bool bundle = false;  // street descriptions: every pair into the bundle
};

using Texts = std::map<std::string, CVString>;
using Numbers = std::map<std::string, int>;

// The table is built at the first call and then lives until the program ends. RunUrl relies on
// this when it keeps references to a key and its entry.
const std::map<std::string, Kind>& Kinds() {
    static const std::map<std::string, Kind> kinds = [] {
        // Each entry below is filled by position, in the order of Kind's fields: texts, numbers,
        // required, builderNeeds, build and, for two kinds, bundle. A field added in the middle of
        // Kind would shift all the entries.
        std::map<std::string, Kind> k;
        const std::vector<std::string> cv = {"c", "v"};
        // None of the four texts is compulsory here; one that is left out reaches the builder as
        // an empty string.
        k["version"] = {{"c", "v", "vBak", "vLab"}, {}, {}, "", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers&) {
                            return u.GetVersionUrl(o, t["c"], t["v"], t["vBak"], t["vLab"]);
                        }};
        // The required list holds numbers only, so a missing c or v is not caught before the
        // builder runs. It goes in as an empty text, and if the builder then answers 0, the
        // message mentions c and v.
        k["unit"] = {cv, {}, {}, "c and v", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers&) {
                         return u.GetUnitUrl(o, t["c"], t["v"]);
                     }};
        k["bak"] = {cv, {}, {}, "c and v", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers&) {
                        return u.GetBakUnitUrl(o, t["c"], t["v"]);
                    }};
        k["lab"] = {cv, {}, {}, "c and v", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers&) {
                        return u.GetLabUnitUrl(o, t["c"], t["v"]);
                    }};
        k["city"] = {cv, {}, {}, "c and v", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers&) {
                         return u.GetCityUrl(o, t["c"], t["v"]);
                     }};
        k["citybak"] = {cv, {}, {}, "c and v", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers&) {
                            return u.GetCityBakUrl(o, t["c"], t["v"]);
                        }};
        k["citylab"] = {cv, {}, {}, "c and v", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers&) {
                            return u.GetCityLabUrl(o, t["c"], t["v"]);
                        }};
        k["serverversion"] = {
            {}, {}, {}, "", [](CQVDBUrl& u, CVString& o, Texts&, Numbers&) { return u.GetServerVersionUrl(o); }};
        k["streetconfig"] = {{"v"}, {}, {}, "", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers&) {
                                 return u.GetStreetConfigUrl(o, t["v"]);
                             }};
        // A city that was not given is passed as -1. Reading n["city"] without the count test
        // would give 0, which the builder could not tell from city=0.
        k["trafficevent"] = {{"time"}, {"city"}, {}, "city", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers& n) {
                                 return u.GetTrafficEventUrl(o, n.count("city") ? n["city"] : -1, t["time"]);
                             }};
        k["traffic"] = {{"idv", "fv"}, {}, {}, "", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers&) {
                            return u.GetTrafficUrl(o, t["idv"], t["fv"]);
                        }};
        // Both numbers are required: without that check, a missing week or hour would silently
        // become 0 in the request.
        k["historytraffic"] = {
            {"idv", "fv"}, {"week", "hour"}, {"week", "hour"}, "", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers& n) {
                return u.GetHistoryTrafficUrl(n["week"], n["hour"], o, t["idv"], t["fv"]);
            }};
        k["satellite"] = {{"tiles"}, {"level"}, {"level"}, "", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers& n) {
                              return u.GetSatelliteUrl(o, n["level"], t["tiles"]);
                          }};
        k["streetdata"] = {{"pos", "sid"}, {"z"}, {"z"}, "sid", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers& n) {
                               return u.GetStreetDataUrl(o, n["z"], t["pos"], t["sid"]);
                           }};
        // The level must be given, while the style falls back to 0.
        k["streetroad"] = {
            {"id"}, {"level", "style"}, {"level"}, "", [](CQVDBUrl& u, CVString& o, Texts& t, Numbers& n) {
                return u.GetStreetRoadUrl(o, n["level"], t["id"], n.count("style") ? n["style"] : 0);
            }};
        // All four numbers are required, because a missing one would otherwise be read from the
        // map as 0 and pass for a real coordinate.
        k["streetmove"] = {{},
                           {"bx", "by", "tx", "ty"},
                           {"bx", "by", "tx", "ty"},
                           "",
                           [](CQVDBUrl& u, CVString& o, Texts&, Numbers& n) {
                               return u.GetStreetMoveUrl(o, n["bx"], n["by"], n["tx"], n["ty"]);
                           }};
        // The last two kinds take names that can't be listed in advance, so their lists are empty
        // and they have no builder function. RunUrl collects their pairs in a bundle and calls the
        // CQVDBUrl method itself.
        k["streetdes"] = {{}, {}, {}, "", nullptr, true};
        k["streetdesid"] = {{}, {}, {}, "", nullptr, true};
        return k;
    }();
    return kinds;
}

// The names are listed by hand, in the order the help shows them, since going through the map
// would give them alphabetically. A kind added to Kinds() must be added here too, or it would work
// without appearing in the help or in the errors.
std::string KindNames() {
    std::string out;
    for (const char* n : {"version", "unit", "bak", "lab", "city", "citybak", "citylab", "serverversion",
                          "streetconfig", "trafficevent", "traffic", "historytraffic", "satellite", "streetdata",
                          "streetroad", "streetdes", "streetdesid", "streetmove"})
        out += (out.empty() ? "" : ", ") + std::string(n);
    return out;
}

OptionSpec UrlSpec() {
    OptionSpec s("mapdata url", "build the address of one request to the map data services");
    s.Value("host", "H", "HOST[:PORT] of all five services (map data, traffic, satellite image, street view, relay)")
        .Value("map-host", "H", "HOST[:PORT] of the vector-map data service")
        .Value("traffic-host", "H", "HOST[:PORT] of the traffic service (port 8003 when none is given)")
        .Value("image-host", "H", "HOST[:PORT] of the satellite-image service")
        .Value("street-host", "H", "HOST[:PORT] of the street-view service")
        .Value("relay-host", "H", "HOST[:PORT] of the relay service that satellite requests go through")
        .Value("quality", "1|2", "tile quality: 1 low-density data (default), 2 high-density data")
        .Positional("KIND [NAME=VALUE...]",
                    {"KIND        " + KindNames(),
                     "NAME=VALUE  the request's parameters: c, v, vBak, vLab, city, time, idv, fv, week, hour, level,",
                     "            tiles, z, pos, sid, id, style, bx, by, tx, ty as the kind takes them; for",
                     "            streetdes (numbers) and streetdesid (texts) any names, in the order given"})
        .Notes(
            "Prints the address. A service without a host gets no address: exit 1, as when a\n"
            "parameter that the request needs is missing. Plain http only.");
    return s;
}

int RunUrl(const Args& a) {
    const OptionSpec spec = UrlSpec();
    const std::vector<std::string>& words = a.Positional();
    if (words.empty()) return UsageError(spec, "KIND is needed (" + KindNames() + ")");
    // Kinds() returns the same static map at each call, so the iterator may be compared with end()
    // from a second call, and the two references taken from it stay valid.
    auto found = Kinds().find(words[0]);
    if (found == Kinds().end()) return UsageError(spec, "unknown kind '" + words[0] + "' (" + KindNames() + ")");
    const std::string& kindName = found->first;
    const Kind& kind = found->second;

    // Hosts: one for all, or each of its own.
    static const std::pair<const char*, int> kHostOptions[] = {
        {"map-host", CQVDBUrl::kMapHost},     {"traffic-host", CQVDBUrl::kTrafficHost},
        {"image-host", CQVDBUrl::kImageHost}, {"street-host", CQVDBUrl::kStreetHost},
        {"relay-host", CQVDBUrl::kRelayHost},
    };
    // It becomes true when at least one of the single-service options is given. The conflict with
    // --host is settled before a host is set, so the order of the table can't decide which one
    // wins.
    bool own = false;
    for (const auto& h : kHostOptions) own = own || a.Has(h.first);
    if (a.Has("host") && own) return UsageError(spec, "--host and the hosts of single services exclude each other");
    for (const auto& h : kHostOptions) {
        // With --host, each of the five passes reads that same option and sets it for another
        // service. Otherwise each pass reads its own option, and a service whose option is absent
        // is skipped.
        const std::string option = a.Has("host") ? "host" : h.first;
        if (!a.Has(option)) continue;
        // SetHost is static: the host is stored for the class and not for one object. That is why
        // it can be set here, before the CQVDBUrl that builds the address exists.
        if (!CQVDBUrl::SetHost(h.second, FromUtf8(a.Get(option))))
            return UsageError(spec, "--" + option +
                                        " takes HOST[:PORT] (a host name or IPv4 address, a port of 1 to "
                                        "65535; no scheme or path): '" +
                                        a.Get(option) + "'");
    }
    if (a.Has("quality")) {
        long long q = 0;
        if (!ParseInteger(a.Get("quality"), 1, 2, &q)) return UsageError(spec, "--quality takes 1 or 2");
        CQVDBUrl::SetTileQuality(static_cast<int>(q));
    }

    Texts texts;
    Numbers numbers;
    CVBundle bundle;
    // Names already used. A repeated name is refused, since the later value would otherwise
    // replace the earlier one unnoticed.
    std::set<std::string> seen;
    // Counting starts at 1 because the first word is the kind.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        const std::size_t eq = w.find('=');
        // Only the first equals sign separates. "id=a=b" gives the name id and the value "a=b",
        // "v=" gives an empty value, and "=5" is refused because it has no name.
        if (eq == std::string::npos || eq == 0) return UsageError(spec, "'" + w + "' is not NAME=VALUE");
        const std::string name = w.substr(0, eq), value = w.substr(eq + 1);
        if (!seen.insert(name).second) return UsageError(spec, name + " is given twice");
        // For these kinds the name is not checked against a list. The pair goes straight into the
        // bundle, as text for streetdesid and as a number for streetdes, and the continue passes
        // over the checks meant for the other kinds.
        if (kind.bundle) {
            if (kindName == "streetdesid") {
                bundle.SetString(FromUtf8(name), FromUtf8(value));
            } else {
                double d = 0;
                if (!ParseNumber(value, &d)) return UsageError(spec, name + " takes a number for " + kindName);
                bundle.SetDouble(FromUtf8(name), d);
            }
            continue;
        }
        auto has = [&name](const std::vector<std::string>& list) {
            for (const std::string& n : list)
                if (n == name) return true;
            return false;
        };
        if (has(kind.texts)) {
            texts[name] = FromUtf8(value);
        } else if (has(kind.numbers)) {
            long long n = 0;
            // The limits are those of a 32-bit integer, so the cast to int below keeps the value.
            if (!ParseInteger(value, INT32_MIN, INT32_MAX, &n)) return UsageError(spec, name + " takes a whole number");
            numbers[name] = static_cast<int>(n);
        } else {
            // The error lists what the kind does take, texts before numbers. An unknown name given
            // to trafficevent ends in "(it takes time, city)", and one given to serverversion in
            // "(it takes none)".
            std::string accepted;
            for (const auto* list : {&kind.texts, &kind.numbers})
                for (const std::string& n : *list) accepted += (accepted.empty() ? "" : ", ") + n;
            return UsageError(spec, kindName + " takes no parameter " + name +
                                        (accepted.empty() ? " (it takes none)" : " (it takes " + accepted + ")"));
        }
    }
    // This can be checked only after all words are read, as the parameters may come in any order.
    // "historytraffic week=3" stops here with "historytraffic needs hour=NUMBER". The bundle kinds
    // have an empty list and pass.
    for (const std::string& r : kind.required)
        if (!numbers.count(r)) return UsageError(spec, kindName + " needs " + r + "=NUMBER");

    CQVDBUrl url;
    CVString out;
    int built = 0;
    // The bundle kinds have to branch off here, since their build function is null.
    if (kind.bundle)
        built = kindName == "streetdesid" ? url.GetStreetDesIDUrl(bundle, out) : url.GetStreetDesUrl(bundle, out);
    else
        built = kind.build(url, out, texts, numbers);
    // The command line was well formed, so this is an ordinary failure with status 1 and not a
    // usage error. The builder gives no reason, so the message names the possible ones: no host,
    // or the parameters in builderNeeds.
    if (!built) {
        std::fprintf(stderr, "tamor-navi mapdata url: no address for %s: %s has no host%s%s\n", kindName.c_str(),
                     kindName == "satellite" ? "the satellite-image or the relay service" : "its service",
                     kind.builderNeeds.empty() ? "" : ", or it lacks ", kind.builderNeeds.c_str());
        return 1;
    }
    std::printf("%s\n", ToUtf8(out).c_str());
    return 0;
}

// --------------------------------------------------------------- gen

namespace fs = std::filesystem;
using _tamor_framework::CQVAutoLock;
using _tamor_framework::CQVDCCatalog;
using _tamor_framework::CQVDCDirectoryRecord;
using _tamor_framework::CQVDCDirectoryRecordArray;
using _tamor_framework::CQVDCDirectoryRecordPtrArray;
using _tamor_framework::CQVDCUserdatHalf;
using _tamor_framework::CQVDCUserdatRecord;

OptionSpec GenSpec() {
    OptionSpec s("mapdata gen", "write the data catalogue of a synthetic region into DIR");
    s.Value("size", "SIZE", "tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Flag("no-packages", "record the offline packages' sizes in the directory without writing them")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Positional("DIR", {"DIR  the map data folder: cfg/ (the catalogue files), vmp/ (the offline packages),",
                            "     and empty tmp/, import/"})
        .Notes(
            "Writes DIR/cfg/DVDirectory.cfg (a country holding one province per district, one city per\n"
            "area), DVHotcity.cfg (the first city of each province), DVStreet.cfg (their bounds as\n"
            "street-view areas) and DVVersion.cfg (every version 1). Bounds are map units (wz09mc).\n"
            "DIR/vmp/ gets every city's offline package (levels 11-20, NAME.dat) and the overview\n"
            "package quanguo.dat (levels 3-10), their sizes going into the directory.\n"
            "The same size and seed give the same region as `routedata gen`.");
    return s;
}

int RunGen(const Args& a) {
    const OptionSpec spec = GenSpec();
    std::string size, dir;
    uint64_t seed = 1;
    // Both helpers answer with an exit status of 0 or more when the command should end at once,
    // and with a negative number when it should go on.
    if (const int r = RegionOption(spec, a, &size, &seed); r >= 0) return r;
    if (const int r = FolderArgument(spec, a, &dir); r >= 0) return r;
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi mapdata gen: the base library did not start\n");
        return 1;
    }
    Progress progress("mapdata gen", a.Has("progress"));
    progress.Say("generating the " + size + " region");
    tamor_datagen::RegionModel model;
    // The region depends on the size and the seed alone, so the same two values can be used to
    // make matching data again.
    tamor_datagen::GenerateRegion(size, seed, &model);
    tamor_datagen::Catalog catalog;
    std::string err;
    progress.Say("writing the catalogue into " + dir + "/cfg");
    // The call writes the folder and also fills catalog, which the summary below counts from. With
    // --no-packages the package sizes are still recorded in the directory, though no package files
    // are written.
    const bool ok = WriteMapDataFolder(model, dir, &catalog, &err,
                                       a.Has("no-packages") ? MapPackages::SizesOnly : MapPackages::Written,
                                       [&progress](const std::string& what) { progress.Say(what); });
    // Progress is ended before the result is looked at, so that it is closed for the error as well
    // as for the summary.
    progress.Done();
    if (!ok) {
        std::fprintf(stderr, "tamor-navi mapdata gen: %s\n", err.c_str());
        return 1;
    }
    // The country's children are the provinces and their children are the cities, so the cities
    // have to be added up over the provinces.
    std::size_t cities = 0;
    for (const auto& p : catalog.country.children) cities += p.children.size();
    std::printf("region %s seed %llu: 1 country, %zu provinces, %zu cities, %zu hot cities\n", size.c_str(),
                static_cast<unsigned long long>(seed), catalog.country.children.size(), cities,
                catalog.hotCities.size());
    for (const char* f : {tamor_datagen::kDirectoryFileName, tamor_datagen::kHotcityFileName,
                          tamor_datagen::kStreetFileName, tamor_datagen::kVersionFileName})
        std::printf("wrote %s/cfg/%s\n", dir.c_str(), f);
    // The one extra package is the overview package, which belongs to no city: a region of 12
    // cities gives 13 packages.
    if (!a.Has("no-packages")) std::printf("wrote %zu offline packages into %s/vmp\n", cities + 1, dir.c_str());
    return 0;
}

// ----------------------------------------------------------- catalog

OptionSpec CatalogSpec() {
    // The promise in the notes that damage gives exit status 1 is kept by RunCatalog, which takes
    // its status from the catalogue's list of load failures.
    OptionSpec s("mapdata catalog", "read the data catalogue of DIR as the map data engine does and print it");
    s.Value("search", "TEXT", "only the cities and provinces the search for TEXT finds")
        .Value("at", "LON,LAT", "only the records whose bound holds the point (GCJ-02 degrees)")
        .Value("level", "L", "the map level for --at (0 to 255; the catalogue answers levels 3 to 20)")
        .Value("kind", "K",
               "the data kind for --at: 1 vector map (default), 16 traffic, 256 satellite, 1048576 "
               "street-view road")
        .Flag("install",
              "first install the downloaded copies (\"_svc\") of the catalogue files, as commands 103 to "
              "107, 110 and 114 do")
        .Positional("DIR", {"DIR  the map data folder: the catalogue reads DIR/cfg/, DIR/vmp/ and DIR/tmp/"})
        .Notes(
            "Without --search or --at, prints the data versions (local/server), the city directory as a\n"
            "tree, the hot cities, the street-view areas, the package records and the Wi-Fi log. A file\n"
            "that is missing or damaged leaves its part empty, as in the engine (a version file is written\n"
            "when there is none; the package records are written anew); damage is said on standard error\n"
            "with the file and what is wrong, and the exit status is 1. --at asks for the records whose\n"
            "bound overlaps the square of 1 map unit around the point.");
    return s;
}

// The lower left corner comes first and the upper right one second. In map units y grows upwards,
// so bottom is the smaller value: left 10, top 50, right 30, bottom 20 prints as "10,20..30,50".
std::string Bound(const _tamor_vi::CVRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.bottom) + ".." + std::to_string(r.right) + "," +
           std::to_string(r.top);
}

void PrintRecord(const CQVDCDirectoryRecord& r, int depth, bool children) {
    // The "%*s" with an empty text prints only the indent: 2 spaces at depth 0, 4 at depth 1, 6 at
    // depth 2. This is what makes the list read as a tree.
    std::printf("%*s%d %s p=%s h=%s class %d level %d centre %d,%d bound %s its %d dom %d v %d vbak %d vlab %d s %d\n",
                2 + 2 * depth, "", r.id, ToUtf8(r.name).c_str(), ToUtf8(r.spelling).c_str(),
                ToUtf8(r.searchText).c_str(), r.cls, r.level, r.x, r.y, Bound(r.bound).c_str(), r.its, r.dom, r.version,
                r.bakVersion, r.labVersion, r.size);
    // A caller that has picked out single records passes false, because the children below a match
    // need not match themselves.
    if (!children) return;
    for (int i = 0; i < r.children.GetSize(); ++i) PrintRecord(*r.children[i], depth + 1, true);
}

void PrintRecords(const CQVDCDirectoryRecordArray& list) {
    if (list.GetSize() == 0) std::printf("  none\n");
    for (int i = 0; i < list.GetSize(); ++i) PrintRecord(list[i], 0, true);
}

void PrintHalf(const char* which, const CQVDCUserdatHalf& h, bool split) {
    std::printf("    %s: %d %s p=%s version %d size %d progress %d update %d state %d", which, h.id,
                ToUtf8(h.name).c_str(), ToUtf8(h.packageName).c_str(), h.version, h.size, h.progress, h.update,
                h.state);
    // Only the split format has separate background and label parts. For each, the four numbers
    // are version, size, update and state, in that order; there is no progress among them.
    if (split)
        std::printf(" background %d/%d/%d/%d label %d/%d/%d/%d", h.bakVersion, h.bakSize, h.bakUpdate, h.bakState,
                    h.labVersion, h.labSize, h.labUpdate, h.labState);
    std::printf("\n");
}

// --install: each catalogue file installed through the catalogue's command,
// with its answer and why it failed.
void InstallCatalogFiles(CQVDCCatalog& catalog) {
    // The commands run in this order. The texts are only labels for the output; the catalogue is
    // given just the number.
    static const std::pair<unsigned, const char*> kCommands[] = {
        {103, "city directory"},    {104, "hot cities"},      {105, "map style"},
        {106, "traffic style"},     {107, "satellite style"}, {110, "resource pack (checked, not installed)"},
        {114, "street-view areas"},
    };
    for (const auto& c : kCommands) {
        // The last failure outlives the call that set it. Without clearing it, a command that
        // fails without giving a reason would be printed with the reason of an earlier one, or of
        // the loading before it.
        _tamor_vi::VClearLastFailure();
        const int answer = catalog.Command(c.first, nullptr, nullptr);
        const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
        // An answer of 0 means failure. The reason is added only then, and the colon only when
        // there is a message, so a command that succeeds prints its bare answer.
        std::printf("command %u (%s): %d%s%s\n", c.first, c.second, answer, answer == 0 && f.message[0] ? ": " : "",
                    answer == 0 ? f.message : "");
    }
}

// --at: the directory's records at a point for a level and kind, and
// whether traffic and imagery are there.
void PrintCatalogAt(CQVDCCatalog& catalog, const std::string& atText, double mx, double my, long long level,
                    long long kind) {
    // The point is rounded to the nearest whole map unit first, and the square reaches one unit
    // from it on each side. For 100.4, 200.6 the centre is 100, 201 and the square has left 99,
    // top 202, right 101 and bottom 200. The top is the larger y, as in the records' bounds.
    const int x = static_cast<int>(std::lround(mx)), y = static_cast<int>(std::lround(my));
    const _tamor_vi::CVRect square(x - 1, y + 1, x + 1, y - 1);
    // The lock is held until the function returns, because found holds pointers to the directory's
    // records and not copies. They must not be changed or freed while they are printed.
    CQVAutoLock hold(catalog.directory.GetLock());
    CQVDCDirectoryRecordPtrArray found;
    catalog.directory.GetRecordsInRect(static_cast<unsigned>(kind), static_cast<int>(level), &square, found);
    std::printf("at %s (map %d,%d) level %lld kind %lld: %d found\n", atText.c_str(), x, y, level, kind,
                found.GetSize());
    if (found.GetSize() == 0) std::printf("  none\n");
    // Children are not printed: the query has already picked out each record that belongs in the
    // answer.
    for (int i = 0; i < found.GetSize(); ++i) PrintRecord(*found[i], 0, false);
    // These two questions use the level and the square but not the kind, so they are answered the
    // same way whichever --kind was asked for.
    std::printf("traffic here: %s; satellite imagery here: %s\n",
                catalog.directory.IsITSAvailable(static_cast<int>(level), &square) ? "yes" : "no",
                catalog.directory.IsDOMAvailable(static_cast<int>(level), &square) ? "yes" : "no");
}

// The whole catalogue: versions, city directory, hot cities, street-view
// areas, package records and the Wi-Fi log.
void PrintCatalog(CQVDCCatalog& catalog) {
    std::printf("versions (local/server):");
    for (int p = 0; p < _tamor_framework::QVDC_VER_PLACES; ++p) {
        const char* key = _tamor_framework::CQVDCVersion::KeyOf(p);
        // KeyOf gives null for a place that has no key, and such a place is passed over.
        if (key) std::printf(" %s %d/%d", key, catalog.version.local[p], catalog.version.server[p]);
    }
    std::printf("\n");
    {
        // Each part is printed in a block of its own, so its lock is released before the next one
        // is taken. This function therefore never holds two of these locks at once, and no order
        // between them has to be kept.
        CQVAutoLock hold(catalog.directory.GetLock());
        std::printf("city directory: file version %d, data version %d\n", catalog.directory.fileVersion,
                    catalog.directory.dataVersion);
        PrintRecords(catalog.directory.GetRecords());
    }
    {
        CQVAutoLock hold(catalog.hotcity.GetLock());
        std::printf("hot cities: file version %d, data version %d\n", catalog.hotcity.fileVersion,
                    catalog.hotcity.dataVersion);
        PrintRecords(*catalog.hotcity.GetRecords());
    }
    {
        CQVAutoLock hold(catalog.streetCfg.GetLock());
        const auto& areas = catalog.streetCfg.GetRecords();
        std::printf("street-view areas: file version %d, data version %d\n", catalog.streetCfg.fileVersion,
                    catalog.streetCfg.dataVersion);
        if (areas.GetSize() == 0) std::printf("  none\n");
        for (int i = 0; i < areas.GetSize(); ++i)
            std::printf("  %d %s bound %s\n", areas[i].id, ToUtf8(areas[i].name).c_str(), Bound(areas[i].rect).c_str());
    }
    {
        // The lock covers the total as well as the loop, so the count, the byte total and the
        // records printed below belong to the same state.
        CQVAutoLock hold(catalog.userdat.GetLock());
        const auto& records = catalog.userdat.records;
        std::printf("package records: %d, %d bytes on the phone\n", records.GetSize(), catalog.userdat.GetTotalSize());
        for (int i = 0; i < records.GetSize(); ++i) {
            const CQVDCUserdatRecord& r = records[i];
            std::printf("  format %d rect %s\n", r.format, Bound(r.rect).c_str());
            // The format belongs to the whole record, so the local and the server half are either
            // both printed with the split parts or both without them.
            PrintHalf("local", r.local, r.format == _tamor_framework::QVDC_FORMAT_SPLIT);
            PrintHalf("server", r.server, r.format == _tamor_framework::QVDC_FORMAT_SPLIT);
        }
    }
    std::printf("Wi-Fi log:");
    if (catalog.wifilog.records.GetSize() == 0) std::printf(" none");
    for (int i = 0; i < catalog.wifilog.records.GetSize(); ++i) std::printf(" %d", catalog.wifilog.records[i].id);
    std::printf("\n");
}

// --at, --level and --kind. -1 when they are good, else the usage error.
int ParseCatalogAt(const OptionSpec& spec, const Args& a, double* lon, double* lat, long long* level, long long* kind) {
    if (a.Has("search") && a.Has("at")) return UsageError(spec, "--search and --at exclude each other");
    // Refused rather than ignored: without --at the level and kind would have no effect, and the
    // whole catalogue would be printed instead.
    if (!a.Has("at") && (a.Has("level") || a.Has("kind"))) return UsageError(spec, "--level and --kind go with --at");
    // The four outputs are left as the caller set them. RunCatalog doesn't use them without --at.
    if (!a.Has("at")) return -1;
    std::string why;
    if (!ParsePosition(a.Get("at"), lon, lat, &why)) return UsageError(spec, "--at: " + why);
    // The level has no default, unlike the kind, which stays at the caller's 1 when it is not
    // given.
    if (!a.Has("level")) return UsageError(spec, "--at needs --level");
    if (!ParseInteger(a.Get("level"), 0, 255, level)) return UsageError(spec, "--level takes 0 to 255");
    if (a.Has("kind")) {
        const std::set<long long> kinds = {1, 16, 256, 1048576};
        // ParseInteger has to come first, because the set is asked about the value it has just
        // stored. The set has one kind fewer than that of mapdata id: 65537 is not accepted here.
        if (!ParseInteger(a.Get("kind"), 0, 0xFFFFFFFFLL, kind) || !kinds.count(*kind))
            return UsageError(spec, "--kind takes 1, 16, 256 or 1048576");
    }
    return -1;
}

int RunCatalog(const Args& a) {
    const OptionSpec spec = CatalogSpec();
    std::string dir;
    if (const int r = FolderArgument(spec, a, &dir); r >= 0) return r;
    double lon = 0, lat = 0;
    long long level = 0, kind = 1;
    if (const int r = ParseCatalogAt(spec, a, &lon, &lat, &level, &kind); r >= 0) return r;
    std::error_code ec;
    // The overload with an error code is used so that an unreadable path gives false and not an
    // exception. The code itself is not looked at.
    if (dir.empty() || !fs::is_directory(dir, ec)) {
        std::fprintf(stderr, "tamor-navi mapdata catalog: %s: no such folder (tamor-navi mapdata gen writes one)\n",
                     dir.c_str());
        return 1;
    }
    // This check stands ahead of the catalogue's Init, which can write into the folder, so data
    // that is refused here is left as it was found.
    if (std::string why; !tamor_datagen::MapDataWhole(dir, &why)) {
        std::fprintf(stderr, "tamor-navi mapdata catalog: %s\n", why.c_str());
        return 1;
    }
    // The catalogue makes its folders when they are missing: a folder
    // without one is refused before anything is written into it.
    if (!fs::is_directory(fs::path(dir) / "cfg", ec)) {
        std::fprintf(
            stderr,
            "tamor-navi mapdata catalog: %s: no catalogue (no cfg/ folder; tamor-navi mapdata gen writes one)\n",
            dir.c_str());
        return 1;
    }
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi mapdata catalog: the base library did not start\n");
        return 1;
    }
    double mx = 0, my = 0;
    // The conversion runs only with --at, and an answer other than 0 means that the point has no
    // place on the map. Doing it before the catalogue is opened means that a bad point ends the
    // command before anything is written.
    if (a.Has("at") && navi::NE_CoordTransform("gcj02ll", "wz09mc", lon, lat, &mx, &my) != 0) {
        std::fprintf(stderr, "tamor-navi mapdata catalog: %s lies outside the map's plane\n", a.Get("at").c_str());
        return 1;
    }

    CQVDCCatalog catalog;
    // The path is tidied and then given a closing slash, so that the folder names can simply be
    // appended: "data/../r" becomes "r", then "r/", and the catalogue folder is "r/cfg/".
    const std::string root = fs::path(dir).lexically_normal().string();
    const std::string base = _tamor_vi::VEnsureTrailingSlash(root);
    // Only a false answer from Init ends the command. Single files that could not be read are
    // listed in loadFailures instead and leave their part of the catalogue empty.
    if (!catalog.Init(FromUtf8(base + "cfg/"), FromUtf8(base + "vmp/"), FromUtf8(base + "tmp/"))) {
        std::fprintf(stderr, "tamor-navi mapdata catalog: %s: %s\n", dir.c_str(), FailureText().c_str());
        return 1;
    }
    // Damage is said first; what could be read is printed all the same.
    for (const std::string& f : catalog.loadFailures)
        std::fprintf(stderr, "tamor-navi mapdata catalog: %s\n", f.c_str());
    // The status is fixed here, before --install runs. The answers of the install commands are
    // printed but do not change it.
    const int status = catalog.loadFailures.empty() ? 0 : 1;

    // Installing comes before the search and the printing, so what they show is the catalogue as
    // it stands after the commands.
    if (a.Has("install")) InstallCatalogFiles(catalog);
    if (a.Has("search")) {
        // The search hands back a pointer to a list that this function does not own, so the lock
        // is kept until the list has been printed. It is released on return.
        CQVAutoLock hold(catalog.directory.GetLock());
        const CQVDCDirectoryRecordArray* found = catalog.directory.Search(FromUtf8(a.Get("search")));
        std::printf("search \"%s\": %d found\n", a.Get("search").c_str(), found->GetSize());
        PrintRecords(*found);
        return status;
    }
    if (a.Has("at"))
        PrintCatalogAt(catalog, a.Get("at"), mx, my, level, kind);
    else
        PrintCatalog(catalog);
    return status;
}

}  // namespace

// The specs are passed as functions, and each Run function calls its own again for its usage
// errors. The two words of a name make it a subcommand of mapdata.
TamorCommand mapdataIdCmd("mapdata id", IdSpec, RunId);
TamorCommand mapdataUrlCmd("mapdata url", UrlSpec, RunUrl);
TamorCommand mapdataGenCmd("mapdata gen", GenSpec, RunGen);
TamorCommand mapdataCatalogCmd("mapdata catalog", CatalogSpec, RunCatalog);

}  // namespace tamor_cli
