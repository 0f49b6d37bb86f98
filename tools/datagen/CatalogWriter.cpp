/*
 * Builds the city catalogue of a generated region and writes it as configuration files, and wraps
 * style and resource data the way the service delivers them. BuildCatalog turns districts and
 * areas into a country, province and city tree, with bounds converted to map units and widened
 * from the cities upwards. It also copies one city per province into a separate hot list, so later
 * changes have to reach both places. SetCatalogPackageSizes does that for the sizes and has to run
 * before WriteCatalogFiles, which prints the records as they stand.
 */
#include "tools/datagen/CatalogWriter.h"

#include <cJSON.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/util/CoordTransform.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/DataPackageWriter.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/com/util/MD5.h"
#include "vi/com/util/SampledMD5.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_datagen {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr char kCountryName[] = "全国";
constexpr char kCountryInitials[] = "qg";
constexpr int kCountryLevel = 5, kProvinceLevel = 9, kCityLevel = 12;
constexpr std::size_t kResPackWholeLimit = 1048576;
// The sum of the fields ResPackServiceCopy puts before the body: 6 + 4 + 4 + 32 bytes.
constexpr std::size_t kResPackBodyStart = 46;

// Deleting the root frees the whole tree under it, so only roots belong in a JsonPtr; an item
// already attached to a parent would be freed twice.
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Returns false in every case so that a caller can report and leave in one statement; error may be
// null.
bool CatalogFail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

void Centre(CatalogRecord* r);

// A rectangle of model points in map units: the box around its four
// corners (the conversion bends the lines a little), with its centre.
bool Bound(int32_t left, int32_t bottom, int32_t right, int32_t top, CatalogRecord* r) {
    // The first corner replaces whatever bound the record held, and the other three only widen it.
    // On a failed conversion the record may be left half updated.
    bool first = true;
    for (int32_t x : {left, right}) {
        for (int32_t y : {bottom, top}) {
            int mx = 0, my = 0;
            if (!ModelToMapUnits(x, y, &mx, &my)) return false;
            r->left = first ? mx : std::min(r->left, mx);
            r->right = first ? mx : std::max(r->right, mx);
            r->bottom = first ? my : std::min(r->bottom, my);
            r->top = first ? my : std::max(r->top, my);
            first = false;
        }
    }
    Centre(r);
    return true;
}

// Adding half the width to the left edge keeps the sum of two large coordinates from overflowing.
// Odd widths round towards the left and bottom: 10 to 15 gives 12.
void Centre(CatalogRecord* r) {
    r->x = r->left + (r->right - r->left) / 2;
    r->y = r->bottom + (r->top - r->bottom) / 2;
}

}  // namespace

// Uses the same conversion as BuildCatalog, but on the extent of a size name instead of a finished
// model. The four outputs are written only on success.
bool RegionCountryBound(const std::string& size, int* left, int* bottom, int* right, int* top) {
    int32_t l = 0, b = 0, r = 0, t = 0;
    CatalogRecord country;
    if (!RegionExtent(size, &l, &b, &r, &t) || !Bound(l, b, r, t, &country)) return false;
    *left = country.left;
    *bottom = country.bottom;
    *right = country.right;
    *top = country.top;
    return true;
}

namespace {

// Grows a parent's bound over a child's, so that every city lies inside its
// province and every province inside the country.
void Cover(CatalogRecord* parent, const CatalogRecord& child) {
    // A parent only ever grows here. Its centre is derived from the edges, so it is recomputed
    // after each child.
    parent->left = std::min(parent->left, child.left);
    parent->right = std::max(parent->right, child.right);
    parent->bottom = std::min(parent->bottom, child.bottom);
    parent->top = std::max(parent->top, child.top);
    Centre(parent);
}

// The pinyin and initials of a generated city name (syllables and "市").
bool Spell(const std::string& name, std::string* pinyin, std::string* initials) {
    pinyin->clear();
    initials->clear();
    // Steps through the name one UTF-8 character at a time, taking the length from the lead byte,
    // because SyllablePinyin is asked for one character per call.
    for (std::size_t i = 0; i < name.size();) {
        std::size_t n = 1;
        const unsigned char lead = static_cast<unsigned char>(name[i]);
        if (lead >= 0xF0)
            n = 4;
        else if (lead >= 0xE0)
            n = 3;
        else if (lead >= 0xC0)
            n = 2;
        const std::string ch = name.substr(i, n);
        i += n;
        // i already points past the character, so only a 市 at the very end is dropped; one inside
        // the name is spelled like any other syllable.
        if (ch == "市" && i == name.size()) break;
        const std::string p = SyllablePinyin(ch);
        // Fails with the outputs holding the syllables read so far, so they are of use only after
        // a true result.
        if (p.empty()) return false;
        *pinyin += p;
        *initials += p[0];
    }
    // A name that is empty or just 市 has nothing to spell and counts as a failure.
    return !pinyin->empty();
}

// Calls itself for the children and returns an object the caller must attach or delete. Attaching
// passes ownership to the parent, so one delete at the root is enough.
cJSON* RecordJson(const CatalogRecord& r) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "i", r.id);
    cJSON_AddStringToObject(o, "n", r.name.c_str());
    cJSON_AddStringToObject(o, "p", r.spelling.c_str());
    cJSON_AddStringToObject(o, "h", r.initials.c_str());
    cJSON_AddNumberToObject(o, "l", r.level);
    cJSON_AddNumberToObject(o, "x", r.x);
    cJSON_AddNumberToObject(o, "y", r.y);
    cJSON_AddNumberToObject(o, "v", r.version);
    cJSON_AddNumberToObject(o, "s", r.size);
    cJSON_AddNumberToObject(o, "bl", r.left);
    cJSON_AddNumberToObject(o, "bt", r.top);
    cJSON_AddNumberToObject(o, "br", r.right);
    cJSON_AddNumberToObject(o, "bb", r.bottom);
    cJSON_AddNumberToObject(o, "its", r.its);
    cJSON_AddNumberToObject(o, "dom", r.dom);
    cJSON_AddNumberToObject(o, "cl", r.cls);
    // A record without children gets no "c" key at all, rather than an empty array.
    if (!r.children.empty()) {
        cJSON* c = cJSON_AddArrayToObject(o, "c");
        for (const CatalogRecord& k : r.children) cJSON_AddItemToArray(c, RecordJson(k));
    }
    return o;
}

// The text is allocated by cJSON and freed here after copying; if printing fails the result is an
// empty string. The tree stays with the caller.
std::string Print(cJSON* root) {
    char* text = cJSON_PrintUnformatted(root);
    std::string s = text ? text : "";
    cJSON_free(text);
    return s;
}

// The caller owns the returned root; DirectoryJson and StreetJson put it in a JsonPtr straight
// away.
cJSON* FileObject() {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddNumberToObject(root, "fver", 1);
    cJSON_AddNumberToObject(root, "dver", 1);
    return root;
}

bool Put(const std::string& path, const Bytes& bytes, std::string* error) { return WriteDataFile(path, bytes, error); }

std::string CatalogHex(const Bytes& data, std::size_t start, std::size_t limit) {
    // 32 hexadecimal digits and the terminating zero.
    char hex[33];
    _tamor_vi::VSampledMd5OfBytes(data.data(), data.size(), start, limit, hex);
    return hex;
}

// Works on its own copy of a digest, which must not be empty, and keeps its length in each form,
// so the fields around it in the file do not move.
std::string Form(std::string digest, DigestForm form) {
    switch (form) {
        case DigestForm::Right:
            break;
        case DigestForm::Wrong:
            // Guarantees a difference whatever the digit was: 0 becomes 1, and anything else
            // becomes 0.
            digest[0] = digest[0] == '0' ? '1' : '0';
            break;
        case DigestForm::UpperCase:
            // The value stays the same; only a comparison that minds the case of a to f sees a
            // difference.
            for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            break;
    }
    return digest;
}

}  // namespace

// District 11 becomes 1199.
int ProvinceCatalogId(int district) { return district * 100 + 99; }

bool ModelToMapUnits(int32_t x, int32_t y, int* mx, int* my) {
    double ox = 0, oy = 0;
    // Model coordinates are hundred-thousandths of a degree, so x = 11640000 goes in as 116.4. The
    // outputs stay untouched when the conversion fails.
    if (navi::NE_CoordTransform("gcj02ll", "wz09mc", x / 1e5, y / 1e5, &ox, &oy) != 0) return false;
    *mx = static_cast<int>(std::lround(ox));
    *my = static_cast<int>(std::lround(oy));
    return true;
}

// Everything is collected in a local catalogue and copied out at the end, so a failure leaves *out
// as it was. District numbers must be valid indexes into kRPDistrictNames, and each area's
// cityName into model.names.
bool BuildCatalog(const RegionModel& model, Catalog* out, std::string* error) {
    Catalog c;
    CatalogRecord& country = c.country;
    country.id = kCatalogCountryId;
    country.name = kCountryName;
    country.spelling = kOverviewPackageName;
    country.initials = kCountryInitials;
    country.level = kCountryLevel;
    country.cls = 0;
    if (model.districts.empty()) return CatalogFail(error, "the region has no districts");
    // All four edges start from one corner of the first district; the loop visits that district
    // too, so its right and top edges are still taken in.
    int32_t left = model.districts.front().left, right = left, bottom = model.districts.front().bottom, top = bottom;
    for (const ModelDistrict& d : model.districts) {
        left = std::min(left, d.left);
        right = std::max(right, d.right);
        bottom = std::min(bottom, d.bottom);
        top = std::max(top, d.top);
    }
    if (!Bound(left, bottom, right, top, &country))
        return CatalogFail(error, "the region lies outside the map's plane");

    std::map<std::string, int> spellings;  // how often each pinyin was used
    // Only the cities of the district that comes first in the model get its and dom set below.
    const int first = model.districts.front().number;
    for (const ModelDistrict& d : model.districts) {
        CatalogRecord p;
        p.id = ProvinceCatalogId(d.number);
        p.name = navi::kRPDistrictNames[d.number];
        p.spelling = d.code;
        p.initials = d.code;
        p.level = kProvinceLevel;
        p.cls = 1;
        if (!Bound(d.left, d.bottom, d.right, d.top, &p))
            return CatalogFail(error, "district " + d.code + " lies outside");
        // Counts the areas of this district in model order and goes into the city id, so
        // reordering model.areas changes which city gets which id.
        int band = 0;
        for (const ModelArea& a : model.areas) {
            if (a.district != d.number) continue;
            CatalogRecord city;
            city.id = AreaCityId(d.number, band++);
            city.name = model.names[static_cast<std::size_t>(a.cityName)];
            std::string pinyin;
            if (!Spell(city.name, &pinyin, &city.initials))
                return CatalogFail(error, "city " + city.name + ": a syllable without pinyin");
            // The map lives across all districts, which keeps spellings apart in the whole
            // country: the first city of a pinyin gets it bare, the second with 2 appended, the
            // third with 3.
            const int used = spellings[pinyin]++;
            city.spelling = used ? pinyin + std::to_string(used + 1) : pinyin;
            city.level = kCityLevel;
            city.cls = 2;
            if (d.number == first) {
                city.its = 3;
                city.dom = 1;
            }
            // An area supplies only its left and right edges; the city takes its height from the
            // district.
            if (!Bound(a.left, d.bottom, a.right, d.top, &city))
                return CatalogFail(error, "city " + city.name + " lies outside");
            // The converted box of a city can stick out a little from that of its province, since
            // each is the box around its own bent corners.
            Cover(&p, city);
            p.children.push_back(city);
        }
        // A copy, not a reference: the hot list does not follow later changes to the tree. A
        // district without areas adds no city to it.
        if (!p.children.empty()) c.hotCities.push_back(p.children.front());
        // Has to come after the loop over the cities, when the province has its final bound;
        // otherwise the country could miss what they added.
        Cover(&country, p);
        country.children.push_back(p);
    }
    *out = c;
    return true;
}

// Sizes are looked up by city id in the tree and again in the hot list's copies. A city without an
// entry keeps its size, and the country and provinces are not touched even if sizes names them.
void SetCatalogPackageSizes(Catalog* catalog, const std::map<int, int>& sizes) {
    auto apply = [&sizes](CatalogRecord& r) {
        auto it = sizes.find(r.id);
        if (it != sizes.end()) r.size = it->second;
    };
    for (CatalogRecord& p : catalog->country.children)
        for (CatalogRecord& city : p.children) apply(city);
    for (CatalogRecord& city : catalog->hotCities) apply(city);
}

// Serves both the full directory, given the country as its single top record, and the hot list,
// given cities directly; the nesting comes from RecordJson.
std::string DirectoryJson(const std::vector<CatalogRecord>& topLevel) {
    JsonPtr root(FileObject());
    cJSON* list = cJSON_AddArrayToObject(root.get(), "cities");
    for (const CatalogRecord& r : topLevel) cJSON_AddItemToArray(list, RecordJson(r));
    return Print(root.get());
}

// A flat list of ids, names and bounds; children of the given records are left out.
std::string StreetJson(const std::vector<CatalogRecord>& areas) {
    JsonPtr root(FileObject());
    cJSON* list = cJSON_AddArrayToObject(root.get(), "cities");
    for (const CatalogRecord& r : areas) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "i", r.id);
        cJSON_AddStringToObject(o, "n", r.name.c_str());
        cJSON_AddNumberToObject(o, "bl", r.left);
        cJSON_AddNumberToObject(o, "bt", r.top);
        cJSON_AddNumberToObject(o, "br", r.right);
        cJSON_AddNumberToObject(o, "bb", r.bottom);
        cJSON_AddItemToArray(list, o);
    }
    return Print(root.get());
}

std::string VersionText(int value) {
    static const char* const kKeys[] = {"d",
                                        "bak",
                                        "lab",
                                        "note",
                                        "maps",
                                        "itss",
                                        "doms",
                                        "stc",
                                        "stg",
                                        "std",
                                        "c",
                                        "v_rsc",
                                        "navdaymstyle",
                                        "navdayistyle",
                                        "navdaysstyle",
                                        "navnightmstyle",
                                        "navnightistyle",
                                        "navnightsstyle",
                                        "h"};
    std::string s = "{";
    for (const char* k : kKeys) {
        // The text is longer than its opening brace once a key is in, so the comma goes before
        // each key but the first.
        if (s.size() > 1) s += ",";
        s += std::string("\"") + k + "\":" + std::to_string(value);
    }
    return s + "}";
}

bool GbkFileBytes(const std::string& utf8, Bytes* out) {
    // The tables are built in; loading them once is enough for every call.
    static const int loaded = _tamor_vi::CVCMMap::LoadCodePageTables();
    (void)loaded;
    out->clear();
    _tamor_vi::CVString wide;
    if (!_tamor_vi::CVCMMap::Utf8ToString(wide, reinterpret_cast<const unsigned char*>(utf8.data()),
                                          static_cast<int>(utf8.size())))
        return false;
    // Called without a buffer first, to learn how many bytes the text needs.
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, wide.GetBuffer(), wide.GetLength(), nullptr, 0);
    // One byte more than the text, set to zero: the conversion back below reads up to that
    // terminator, and it stays in *out as the last byte.
    out->assign(static_cast<std::size_t>(n > 0 ? n : 0) + 1, 0);
    if (n > 0) _tamor_vi::CVCMMap::WideCharToMultiByte(0, wide.GetBuffer(), wide.GetLength(), out->data(), n);
    // Nothing may have been dropped on the way.
    _tamor_vi::CVString back(reinterpret_cast<const char*>(out->data()));
    // Converting back and comparing finds characters that were lost or replaced, which the byte
    // count alone would not show.
    return back == wide;
}

// Stops at the first failure and leaves the files written before it in place. An existing
// directory is not an error.
bool WriteCatalogFiles(const Catalog& catalog, const std::string& cfgDir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(cfgDir, ec);
    if (ec) return CatalogFail(error, cfgDir + ": " + ec.message());
    const std::string dir = cfgDir + "/";
    Bytes bytes;
    if (!GbkFileBytes(DirectoryJson({catalog.country}), &bytes))
        return CatalogFail(error, std::string(kDirectoryFileName) + ": a name GBK cannot hold");
    if (!Put(dir + kDirectoryFileName, bytes, error)) return false;
    if (!GbkFileBytes(DirectoryJson(catalog.hotCities), &bytes))
        return CatalogFail(error, std::string(kHotcityFileName) + ": a name GBK cannot hold");
    if (!Put(dir + kHotcityFileName, bytes, error)) return false;
    // Goes out as the UTF-8 bytes of the JSON, without the GBK conversion and its closing zero
    // byte.
    const std::string street = StreetJson(catalog.hotCities);
    if (!Put(dir + kStreetFileName, Bytes(street.begin(), street.end()), error)) return false;
    // The text is made of ASCII keys and digits, which GBK represents unchanged.
    GbkFileBytes(VersionText(1), &bytes);
    return Put(dir + kVersionFileName, bytes, error);
}

std::string ConfigVersionReply(int cver, int rver, int ssd, int error) {
    return "{\"result\":{\"error\":" + std::to_string(error) + "},\"content\":{\"cver\":" + std::to_string(cver) +
           ",\"rver\":" + std::to_string(rver) + ",\"ssd\":" + std::to_string(ssd) + "}}";
}

Bytes StyleServiceCopy(Bytes styleData, int typeNumber, DigestForm form) {
    // The type number goes into bytes 4 to 7, low byte first. Data shorter than 8 bytes has no
    // room for it and is left alone.
    if (styleData.size() >= 8) {
        const uint32_t v = static_cast<uint32_t>(typeNumber);
        for (int i = 0; i < 4; ++i)
            styleData[4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    }
    char hex[33] = "d41d8cd98f00b204e9800998ecf8427e";
    // The digest has to be taken after the type number is in place, because it covers the data as
    // delivered. Empty data skips the call and keeps the initial value.
    if (!styleData.empty())
        _tamor_vi::MD5().HexDigest(hex, reinterpret_cast<const char*>(styleData.data()),
                                   static_cast<int>(styleData.size()));
    _tamor_vi::CVByteWriter w;
    const std::string digest = Form(hex, form);
    w.Bytes(digest.data(), 32);
    // With the 32 digits before them these zeros make a 64-byte header, and the style data
    // follows.
    w.Zeros(32);
    w.Bytes(styleData.data(), styleData.size());
    return w.Take();
}

// Lays out the header with an empty digest field, then fills that field in place, so the file's
// length and the body's position are fixed before anything is hashed.
Bytes ResPackServiceCopy(const Bytes& body, int headerWord, DigestForm form) {
    _tamor_vi::CVByteWriter w;
    w.Zeros(6);
    w.S32(headerWord);
    w.Zeros(4);
    w.Zeros(32);  // the digest, once the whole file is there
    w.Bytes(body.data(), body.size());
    Bytes file = w.Take();
    const std::string digest = Form(CatalogHex(file, kResPackBodyStart, kResPackWholeLimit), form);
    // Offset 14 is the digest field, after 6 zero bytes, the 4-byte header word and 4 more zeros.
    // Exactly 32 digits are copied, without a terminator, so the body at 46 is not touched.
    std::memcpy(file.data() + 14, digest.data(), 32);
    return file;
}

}  // namespace tamor_datagen
