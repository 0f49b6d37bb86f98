/*
 * Turns the JSON configuration of provinces and their file lists into plain structs and back, and
 * loads and saves it at a path kept in the manager. Reading goes from the file bytes to a cJSON
 * tree, then down through top level, province and file, with Fields fetching each key and building
 * a failure message that names the place. Each level zeroes its output first and hands over its
 * lists after everything under it has parsed, so a failed read leaves the caller no lists to free.
 * Writing builds a tree from the structs, prints it and parses the text again before the file is
 * replaced. The path is shared state under the manager's lock, and SetPath has to run before
 * ReadDataCfg or WriteDataCfg can find the file.
 */
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"

#include <cJSON.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviMem.h"
#include "engine/userdata/data_manager/src/navi_engine_data_log.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VFileReplacer.h"

using _tamor_vi::CVFile;
using _tamor_vi::CVString;

namespace navi_engine_data_manager {

namespace {

// SetPath appends this name to the data root as it stands, with no separator in between.
constexpr char kCfgFileName[] = "naviDataCfg.dat";
// Stands in for "dv" in a configuration entry that has none; an entry in a reply must bring its
// own.
constexpr char kDefaultDataVersion[] = "1000";
// A configuration of every province with all its files is some hundred
// kilobytes; a file far beyond that is not read into memory.
constexpr int kMaxCfgBytes = 16 * 1024 * 1024;

// The index here is also the index into urlPaths, for reading and writing alike, so the order must
// not change.
const char* const kUrlKeys[kNeDmUrlPathCount] = {"ub", "u1", "u2", "u3", "u4", "u5"};

// Frees a whole tree through its root. Items reached from the root are borrowed and end with it.
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Reads the keys of one object, recording the first failure with where it is.
class Fields {
public:
    // Borrows the object, so the tree must outlive this reader; where is copied and opens every
    // failure message.
    Fields(const cJSON* object, std::string where) : m_object(object), m_where(std::move(where)) {}

    // Null when the key is missing. The cJSON type checks answer false for null, so callers test
    // the type without a null check first.
    const cJSON* Get(const char* key) const { return cJSON_GetObjectItemCaseSensitive(m_object, key); }

    // A required number: 1, or 0 when missing or not a number.
    int Number(const char* key, const cJSON** out) const {
        const cJSON* v = Get(key);
        if (!cJSON_IsNumber(v)) return Fail("\"%s\" is missing or not a number", key);
        *out = v;
        return 1;
    }
    // A number key that reads as 0 when missing or not a number.
    int Int(const char* key) const {
        const cJSON* v = Get(key);
        // A count read this way is 0 when its key is absent, which then has to agree with the
        // length of its list.
        return cJSON_IsNumber(v) ? v->valueint : 0;
    }
    // An unsigned 32-bit size; -1 stands for an unknown size (all bits
    // set). 0 when the value does not fit.
    int Size(const cJSON* v, const char* key, uint32_t* out) const {
        const double d = v->valuedouble;
        // Written as a negated range so that a NaN, which fails every comparison, is refused too.
        // The step through int64_t in the next line matters because converting a negative double
        // straight to an unsigned type is undefined: -1 becomes int64 -1 and then 4294967295.
        if (!(d >= -2147483648.0 && d <= 4294967295.0)) return Fail("\"%s\" %g does not fit a 32-bit size", key, d);
        *out = static_cast<uint32_t>(static_cast<int64_t>(d));
        return 1;
    }
    int OptionalSize(const char* key, uint32_t* out) const {
        const cJSON* v = Get(key);
        // Absence is accepted here, but a number that is present and out of range still fails in
        // Size.
        if (!cJSON_IsNumber(v)) {
            *out = 0;
            return 1;
        }
        return Size(v, key, out);
    }
    // A required text copied into a field of size bytes with its terminator.
    int Text(const char* key, char* field, std::size_t size) const {
        const cJSON* v = Get(key);
        if (!cJSON_IsString(v)) return Fail("\"%s\" is missing or not a string", key);
        return Copy(key, v->valuestring, field, size);
    }
    int Copy(const char* key, const char* text, char* field, std::size_t size) const {
        const std::size_t n = std::strlen(text);
        // Too long a text is refused, not cut. The terminator needs a byte of its own, so a field
        // of 32 bytes takes at most 31 bytes of text.
        if (n >= size) return Fail("\"%s\" has %zu bytes, its field holds %zu", key, n, size - 1);
        std::memcpy(field, text, n + 1);
        return 1;
    }
    // A required file name: a text that is a plain file name.
    int Name(const char* key, char* field) const {
        // No size is passed in, so the field must have kNeDmNameSize bytes.
        if (!Text(key, field, kNeDmNameSize)) return 0;
        if (!IsPlainFileName(field)) {
            // The name is copied out before the field is emptied, because the message still has to
            // show it. Emptying it keeps a refused name from staying behind in the struct.
            const std::string shown = field;
            field[0] = 0;
            return Fail("\"%s\" \"%s\" is not a plain file name", key, shown.c_str());
        }
        return 1;
    }

    // Gives 0, so callers can return it directly as a failed int or as false. The format attribute
    // counts the implicit this as argument 1, hence 2 and 3. Fixed texts are passed through "%s"
    // to keep them apart from the format.
    int Fail(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        // A longer message is cut to 383 bytes and its terminator, which limits what a long value
        // from the input can add.
        char message[384];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        return V_FAIL(0, "%s: %s", m_where.c_str(), message);
    }

    const std::string& where() const { return m_where; }
    const cJSON* object() const { return m_object; }

private:
    const cJSON* m_object;
    std::string m_where;
};

// The largest file type the configuration's nine-digit type text holds.
constexpr double kMaxFileType = 999999999;

// A type text: an optional "-" and one to nine decimal digits.
bool ParseTypeText(const char* s, int32_t* out) {
    const bool negative = *s == '-';
    if (negative) ++s;
    const std::size_t n = std::strlen(s);
    // The length test comes after the sign is skipped, so "-" alone fails as empty. strspn must
    // cover the whole text, which refuses "12a" and "--1". Nine digits give at most 999999999, so
    // the sum below cannot overflow an int32_t.
    if (n < 1 || n > 9 || std::strspn(s, "0123456789") != n) return false;
    int32_t v = 0;
    // For "-407" the sign is already gone and v runs 4, 40, 407; the return value is then -407.
    for (; *s; ++s) v = v * 10 + (*s - '0');
    *out = negative ? -v : v;
    return true;
}

// A file list of exactly count objects; null with the last failure set when
// one does not parse. count 0 gives null too, with ok set.
_NE_DM_FileInfo_t* ParseFileList(const cJSON* list, int count, NE_DM_FileForm form, const std::string& where,
                                 const char* key, bool* ok) {
    *ok = false;
    // Both an empty list and a failure give null, so callers must look at ok and not at the
    // pointer. Callers compare count with the array's length beforehand, so a negative count does
    // not get this far.
    if (count == 0) {
        *ok = true;
        return nullptr;
    }
    _NE_DM_FileInfo_t* files = NNew(_NE_DM_FileInfo_t, count);
    if (!files) {
        V_FAIL(0, "%s: no memory for %d files of \"%s\"", where.c_str(), count, key);
        return nullptr;
    }
    int i = 0;
    for (const cJSON* e = list->child; e && i < count; e = e->next, ++i) {
        // Positions nest from level to level, so a message can begin with the file path and go on
        // as: "cl" entry 0: province 11: "bl" file 2.
        const std::string at = where + ": \"" + key + "\" file " + std::to_string(i);
        if (!CNaviEngineUtilManager::ParseFileInfo(e, form, at.c_str(), &files[i])) {
            // One bad entry drops the whole list. The caller then stores null, so nothing is left
            // for it to free a second time.
            NDelete(files);
            return nullptr;
        }
    }
    *ok = true;
    return files;
}

// "cfv", "cv", "cn" and "cl" of the top-level object: true with the
// province array in *cl and its size in cfg->count, or false with the last
// failure set.
bool ReadTopKeys(const Fields& f, _NE_DM_DataCfg_t* cfg, const cJSON** cl) {
    const cJSON* cfv = nullptr;
    const cJSON* cn = nullptr;
    if (!cJSON_IsObject(f.object())) return f.Fail("%s", "not an object");
    if (!f.Number("cfv", &cfv) || !f.Text("cv", cfg->cv, sizeof cfg->cv) || !f.Number("cn", &cn)) return false;
    *cl = f.Get("cl");
    if (!cJSON_IsArray(*cl)) return f.Fail("%s", "\"cl\" is missing or not an array");
    // Must hold before count is stored, since count later sizes the province array and bounds the
    // loop over "cl". A "cn" of 3 with two entries in "cl" fails the whole configuration.
    if (cJSON_GetArraySize(*cl) != cn->valueint)
        return f.Fail("\"cl\" holds %d provinces, \"cn\" says %d", cJSON_GetArraySize(*cl), cn->valueint);
    // Stored last, so that after a failure count is still 0 and no province array is implied.
    cfg->cfv = cfv->valueint;
    cfg->count = cn->valueint;
    return true;
}

// The keys of a province object in their order: true, or false with the
// last failure set (lists read so far stay in p for the caller to free).
bool ReadProvinceKeys(const Fields& f, _NE_DM_ProvinceInfo_t* p) {
    const cJSON* id = f.Get("id");
    if (!cJSON_IsObject(f.object())) return f.Fail("%s", "not an object");
    if (!cJSON_IsNumber(id)) return f.Fail("%s", "\"id\" is missing or not a number");
    p->id = id->valueint;
    if (!f.Text("na", p->name, sizeof p->name)) return false;
    p->baseCount = f.Int("bc");
    if (!f.OptionalSize("bs", &p->baseSize)) return false;
    p->incrementCount = f.Int("ic");
    if (!f.OptionalSize("is", &p->updateSize)) return false;
    if (!f.Text("pv", p->version, sizeof p->version)) return false;
    p->poiCount = f.Int("pn");
    if (!f.Text("u0", p->urlBase, sizeof p->urlBase)) return false;
    // Stops one short of the last path: "u0" to "u4" are required, while "u5" may be absent and
    // then stays empty from the caller's memset. A "u5" that is present must still fit its field.
    for (int i = 0; i < kNeDmUrlPathCount - 1; ++i)
        if (!f.Text(kUrlKeys[i], p->urlPaths[i], sizeof p->urlPaths[i])) return false;
    const cJSON* u5 = f.Get("u5");
    if (cJSON_IsString(u5) && !f.Copy("u5", u5->valuestring, p->urlPaths[5], sizeof p->urlPaths[5])) return false;

    bool ok = false;
    const cJSON* bl = f.Get("bl");
    if (!cJSON_IsArray(bl)) return f.Fail("%s", "\"bl\" is missing or not an array");
    // The base list is strict: "bl" must be an array and match "bc", and a missing "bc" reads as 0
    // and so agrees with nothing but an empty array. On this failure p keeps a count without a
    // list.
    if (cJSON_GetArraySize(bl) != p->baseCount)
        return f.Fail("\"bl\" holds %d files, \"bc\" says %d", cJSON_GetArraySize(bl), p->baseCount);
    p->baseFiles = ParseFileList(bl, p->baseCount, NE_DM_FileForm_Config, f.where(), "bl", &ok);
    if (!ok) return false;

    // "il" and "fl" count only with a count that is not 0.
    const cJSON* il = f.Get("il");
    // Looser than "bl": an "ic" of 3 without an "il" array is no error and becomes 0, and an "il"
    // whose "ic" is 0 or missing is ignored. Once both are there, their sizes must agree.
    if (cJSON_IsArray(il) && p->incrementCount != 0) {
        if (cJSON_GetArraySize(il) != p->incrementCount)
            return f.Fail("\"il\" holds %d files, \"ic\" says %d", cJSON_GetArraySize(il), p->incrementCount);
        p->incrementFiles = ParseFileList(il, p->incrementCount, NE_DM_FileForm_Config, f.where(), "il", &ok);
        if (!ok) return false;
    } else {
        // Resetting the count keeps it in step with the null list, so that nobody walks three
        // entries that do not exist.
        p->incrementCount = 0;
    }
    p->updateCount = f.Int("fc");
    const cJSON* fl = f.Get("fl");
    // The same rule as for "il" and "ic". A failure from here on can leave the base and increment
    // lists allocated in p, and the caller frees them.
    if (cJSON_IsArray(fl) && p->updateCount != 0) {
        if (cJSON_GetArraySize(fl) != p->updateCount)
            return f.Fail("\"fl\" holds %d files, \"fc\" says %d", cJSON_GetArraySize(fl), p->updateCount);
        p->updateFiles = ParseFileList(fl, p->updateCount, NE_DM_FileForm_Config, f.where(), "fl", &ok);
        if (!ok) return false;
    } else {
        p->updateCount = 0;
    }
    return true;
}

// Bounded by the field's size, so a field filled to the last byte without a terminator is not read
// past its end.
std::string Field(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Writes the form that NE_DM_FileForm_Config reads back, where the type is text and not a number.
// A file that came in a reply therefore changes form when it is saved.
cJSON* FileToJson(const _NE_DM_FileInfo_t& f) {
    cJSON* o = cJSON_CreateObject();
    if (!o) return nullptr;
    char type[16];
    std::snprintf(type, sizeof type, "%d", static_cast<int>(f.type));
    cJSON_AddItemToObject(o, "t", cJSON_CreateString(type));
    cJSON_AddItemToObject(o, "fn", cJSON_CreateString(Field(f.fileName, sizeof f.fileName).c_str()));
    // Tied to the same type test in ParseFileInfo, which demands "rn" for type 4 and does not look
    // at it for others. Change both together, or saved files stop loading.
    if (f.type == 4) cJSON_AddItemToObject(o, "rn", cJSON_CreateString(Field(f.realName, sizeof f.realName).c_str()));
    cJSON_AddItemToObject(o, "sn", cJSON_CreateString(Field(f.serverName, sizeof f.serverName).c_str()));
    cJSON_AddItemToObject(o, "dv", cJSON_CreateString(Field(f.dataVersion, sizeof f.dataVersion).c_str()));
    cJSON_AddItemToObject(o, "m", cJSON_CreateString(Field(f.md5, sizeof f.md5).c_str()));
    // An unknown size is written as 4294967295 and not as -1; Size accepts both and gives the same
    // bits.
    cJSON_AddItemToObject(o, "fs", cJSON_CreateNumber(f.unTotalSize));
    cJSON_AddItemToObject(o, "s", cJSON_CreateNumber(f.status));
    cJSON_AddItemToObject(o, "nu", cJSON_CreateNumber(f.needUpdate));
    return o;
}

cJSON* FileListToJson(const _NE_DM_FileInfo_t* files, int count) {
    cJSON* a = cJSON_CreateArray();
    // Adding a null item leaves the array as it was, so a file object that could not be created
    // makes the list shorter.
    for (int i = 0; a && files && i < count; ++i) cJSON_AddItemToArray(a, FileToJson(files[i]));
    return a;
}

cJSON* ProvinceToJson(const _NE_DM_ProvinceInfo_t& p) {
    cJSON* o = cJSON_CreateObject();
    if (!o) return nullptr;
    // A list without its array is written empty, so that count and list agree.
    const int bc = p.baseFiles ? p.baseCount : 0;
    const int ic = p.incrementFiles ? p.incrementCount : 0;
    const int fc = p.updateFiles ? p.updateCount : 0;
    cJSON_AddItemToObject(o, "id", cJSON_CreateNumber(p.id));
    cJSON_AddItemToObject(o, "na", cJSON_CreateString(Field(p.name, sizeof p.name).c_str()));
    cJSON_AddItemToObject(o, "bc", cJSON_CreateNumber(bc));
    cJSON_AddItemToObject(o, "bs", cJSON_CreateNumber(p.baseSize));
    cJSON_AddItemToObject(o, "ic", cJSON_CreateNumber(ic));
    cJSON_AddItemToObject(o, "is", cJSON_CreateNumber(p.updateSize));
    cJSON_AddItemToObject(o, "pv", cJSON_CreateString(Field(p.version, sizeof p.version).c_str()));
    cJSON_AddItemToObject(o, "pn", cJSON_CreateNumber(p.poiCount));
    cJSON_AddItemToObject(o, "u0", cJSON_CreateString(Field(p.urlBase, sizeof p.urlBase).c_str()));
    for (int i = 0; i < kNeDmUrlPathCount; ++i)
        cJSON_AddItemToObject(o, kUrlKeys[i], cJSON_CreateString(Field(p.urlPaths[i], sizeof p.urlPaths[i]).c_str()));
    cJSON_AddItemToObject(o, "bl", FileListToJson(p.baseFiles, bc));
    cJSON_AddItemToObject(o, "il", FileListToJson(p.incrementFiles, ic));
    cJSON_AddItemToObject(o, "fc", cJSON_CreateNumber(fc));
    cJSON_AddItemToObject(o, "fl", FileListToJson(p.updateFiles, fc));
    return o;
}

// The unformatted text of a tree (empty when memory is out), the tree freed.
std::string Print(cJSON* tree) {
    // Takes the tree before any return, so the caller must not use or free it afterwards, whatever
    // the result.
    JsonPtr owned(tree);
    if (!tree) return std::string();
    char* text = cJSON_PrintUnformatted(tree);
    if (!text) return std::string();
    std::string s(text);
    // The text comes from cJSON's own allocator and has to go back through cJSON_free.
    cJSON_free(text);
    return s;
}

// The whole of a file, at most kMaxCfgBytes: NE_DM_Cfg_Complete with the
// bytes, or NE_DM_Cfg_Missing with the last failure set.
int ReadWhole(const CVString& path, std::vector<char>* out) {
    CVFile f;
    if (!f.Open(path, CVFile::kRead)) return V_FAIL(NE_DM_Cfg_Missing, "%s: cannot be opened", PathUtf8(path).c_str());
    const int length = f.GetLength();
    // Checked before the buffer is sized, so an odd length cannot cause a huge allocation. A
    // length of 0 passes and gives no bytes; the parse then fails, so an empty file ends as
    // Malformed and not as Missing.
    if (length < 0 || length > kMaxCfgBytes)
        return V_FAIL(NE_DM_Cfg_Missing, "%s: %d bytes is no configuration (at most %d)", PathUtf8(path).c_str(),
                      length, kMaxCfgBytes);
    out->assign(static_cast<std::size_t>(length), 0);
    if (length && f.Read(out->data(), static_cast<unsigned>(length)) != static_cast<unsigned>(length))
        return V_FAIL(NE_DM_Cfg_Missing, "%s: read short", PathUtf8(path).c_str());
    return NE_DM_Cfg_Complete;
}

}  // namespace

CNaviEngineUtilManager::CNaviEngineUtilManager() {
    static const unsigned short kName[] = {'d', 'a', 't', 'a', 'c', 'f', 'g', 0};
    // The name is a string of 16-bit units, so the array needs its closing 0.
    m_lock.Create(kName);
}

CNaviEngineUtilManager::~CNaviEngineUtilManager() = default;

int CNaviEngineUtilManager::SetPath(const CVString& dataRoot) {
    CDataCfgLock hold(this);
    // A plain join: the root must end with its separator, as "/data/" gives
    // "/data/naviDataCfg.dat".
    m_path = dataRoot + kCfgFileName;
    return 1;
}

CVString CNaviEngineUtilManager::GetPath() {
    CDataCfgLock hold(this);
    // Returned by value, so the copy is made while the lock is still held and a later SetPath does
    // not touch it.
    return m_path;
}

int CNaviEngineUtilManager::ParseFileInfo(const cJSON* object, NE_DM_FileForm form, const char* where,
                                          _NE_DM_FileInfo_t* out) {
    // Gives 1 or 0, unlike the province and configuration readers with their NE_DM_Cfg codes.
    // After a 0 the entry may be partly filled and must not be used.
    std::memset(out, 0, sizeof *out);
    Fields f(object, where);
    if (!cJSON_IsObject(object)) return f.Fail("%s", "not an object");
    const cJSON* t = f.Get("t");
    // The two forms differ in two places: the configuration has "t" as text and may omit "dv", a
    // reply has "t" as a number and must have "dv". All other keys are treated alike.
    if (form == NE_DM_FileForm_Config) {
        if (!cJSON_IsString(t)) return f.Fail("%s", "\"t\" is missing or not a string");
        if (!ParseTypeText(t->valuestring, &out->type))
            return f.Fail("\"t\" \"%s\" is not a decimal number", t->valuestring);
    } else {
        if (!cJSON_IsNumber(t)) return f.Fail("%s", "\"t\" is missing or not a number");
        // One the configuration could not read back would lose the whole
        // configuration once saved.
        if (!(std::fabs(t->valuedouble) <= kMaxFileType)) return f.Fail("\"t\" %g is not a file type", t->valuedouble);
        out->type = t->valueint;
    }
    if (!f.Name("fn", out->fileName)) return 0;
    // The type has to be known by now, because it decides whether "rn" is required.
    if (out->type == 4 && !f.Name("rn", out->realName)) return 0;
    if (!f.Name("sn", out->serverName)) return 0;
    const cJSON* dv = f.Get("dv");
    if (cJSON_IsString(dv)) {
        if (!f.Copy("dv", dv->valuestring, out->dataVersion, sizeof out->dataVersion)) return 0;
    } else if (form == NE_DM_FileForm_Reply) {
        return f.Fail("%s", "\"dv\" is missing or not a string");
    } else {
        std::strcpy(out->dataVersion, kDefaultDataVersion);
    }
    if (!f.Text("m", out->md5, sizeof out->md5)) return 0;
    const cJSON* fs = nullptr;
    // The file's size is required, unlike a province's sizes, which read as 0 when absent.
    if (!f.Number("fs", &fs) || !f.Size(fs, "fs", &out->unTotalSize)) return 0;
    // Both flags are optional and read as 0 when missing.
    out->status = f.Int("s");
    out->needUpdate = f.Int("nu");
    return 1;
}

int CNaviEngineUtilManager::ParseProvinceObject(const cJSON* object, const char* where, _NE_DM_ProvinceInfo_t* out) {
    // Lists that out held on entry are overwritten and not freed, so the caller must release them
    // first.
    std::memset(out, 0, sizeof *out);
    if (!object) {
        NE_DM_LOG_FAIL("CNaviEngineUtilManager::ParseProvinceInfo--- Param Error!");
        return V_FAIL(NE_DM_Cfg_Malformed, "%s: no province object", where);
    }
    // Looked up ahead of the real parse just for the message, so that a failure anywhere in the
    // province can name its id. Without a numeric id the position alone is given.
    const cJSON* id = cJSON_GetObjectItemCaseSensitive(object, "id");
    std::string at = where;
    if (cJSON_IsNumber(id)) at += ": province " + std::to_string(id->valueint);
    // Parsed into a local and copied at the end. The copy passes ownership of the three lists to
    // out; on failure out stays zeroed.
    _NE_DM_ProvinceInfo_t p;
    std::memset(&p, 0, sizeof p);
    if (!ReadProvinceKeys(Fields(object, at), &p)) {
        // The lists read before the failure go with it.
        FreeProvinceFiles(&p);
        return NE_DM_Cfg_Malformed;
    }
    *out = p;
    return NE_DM_Cfg_Complete;
}

int CNaviEngineUtilManager::ParseProvinceInfo(const cJSON* object, _NE_DM_ProvinceInfo_t* out) {
    return ParseProvinceObject(object, "province", out);
}

int CNaviEngineUtilManager::ParseDataCfgText(const char* text, std::size_t size, const char* where,
                                             _NE_DM_DataCfg_t* out) {
    std::memset(out, 0, sizeof *out);
    // Everything read through f and cl below points into this tree, so root must live until the
    // loop is done.
    JsonPtr root(cJSON_ParseWithLength(text, size));
    if (!root) {
        NE_DM_TRACE(" parse json fail \n ");
        return V_FAIL(NE_DM_Cfg_Malformed, "%s: not a JSON document", where);
    }
    Fields f(root.get(), where);
    _NE_DM_DataCfg_t cfg;
    std::memset(&cfg, 0, sizeof cfg);
    const cJSON* cl = nullptr;
    if (!ReadTopKeys(f, &cfg, &cl)) return NE_DM_Cfg_Malformed;
    // A configuration with no provinces is valid and leaves the array null; DataCfgText writes it
    // back as "cn" 0 with an empty "cl".
    if (cfg.count > 0) {
        cfg.provinces = NNew(_NE_DM_ProvinceInfo_t, cfg.count);
        if (!cfg.provinces) return V_FAIL(NE_DM_Cfg_Malformed, "%s: no memory for %d provinces", where, cfg.count);
    }
    int i = 0;
    for (const cJSON* e = cl->child; e && i < cfg.count; e = e->next, ++i) {
        const std::string at = std::string(where) + ": \"cl\" entry " + std::to_string(i);
        // The failed entry has already freed its own lists. If entry 2 fails, count becomes 2 and
        // entries 0 and 1 are the ones left to free; the entries behind it have not been filled.
        if (ParseProvinceObject(e, at.c_str(), &cfg.provinces[i]) != NE_DM_Cfg_Complete) {
            // The provinces read so far go with the array.
            cfg.count = i;
            FreeDataCfg(&cfg);
            return NE_DM_Cfg_Malformed;
        }
    }
    *out = cfg;
    return NE_DM_Cfg_Complete;
}

int CNaviEngineUtilManager::ReadProvinceFile(const CVString& path, _NE_DM_ProvinceInfo_t* out) {
    // The file holds one bare province object, the shape ProvinceText produces, without the
    // top-level keys. Missing means its bytes could not be had, Malformed that they could not be
    // used.
    std::memset(out, 0, sizeof *out);
    std::vector<char> bytes;
    const int r = ReadWhole(path, &bytes);
    if (r != NE_DM_Cfg_Complete) return r;
    const std::string where = PathUtf8(path);
    JsonPtr root(cJSON_ParseWithLength(bytes.data(), bytes.size()));
    if (!root) {
        NE_DM_TRACE(" parse json fail \n ");
        return V_FAIL(NE_DM_Cfg_Malformed, "%s: not a JSON document", where.c_str());
    }
    return ParseProvinceObject(root.get(), where.c_str(), out);
}

int CNaviEngineUtilManager::ReadDataCfg(_NE_DM_DataCfg_t* out) {
    std::memset(out, 0, sizeof *out);
    // The lock covers just the copying of the path; reading and parsing run without it.
    const CVString path = GetPath();
    std::vector<char> bytes;
    const int r = ReadWhole(path, &bytes);
    if (r != NE_DM_Cfg_Complete) return r;
    return ParseDataCfgText(bytes.data(), bytes.size(), PathUtf8(path).c_str(), out);
}

std::string CNaviEngineUtilManager::DataCfgText(const _NE_DM_DataCfg_t& cfg) {
    cJSON* root = cJSON_CreateObject();
    // An empty string is the sign of failure, as a built tree prints at least its braces.
    // WriteDataCfg relies on this.
    if (!root) return std::string();
    const int count = cfg.provinces ? cfg.count : 0;
    cJSON_AddItemToObject(root, "cfv", cJSON_CreateNumber(cfg.cfv));
    cJSON_AddItemToObject(root, "cv", cJSON_CreateString(Field(cfg.cv, sizeof cfg.cv).c_str()));
    cJSON_AddItemToObject(root, "cn", cJSON_CreateNumber(count));
    cJSON* cl = cJSON_CreateArray();
    cJSON_AddItemToObject(root, "cl", cl);
    for (int i = 0; cl && i < count; ++i) cJSON_AddItemToArray(cl, ProvinceToJson(cfg.provinces[i]));
    return Print(root);
}

std::string CNaviEngineUtilManager::ProvinceText(const _NE_DM_ProvinceInfo_t& province) {
    return Print(ProvinceToJson(province));
}

// Gives 1 when the file was written and 0 otherwise. The lock is held from building the text to
// the end of the write, so two writers on this manager do not overlap.
int CNaviEngineUtilManager::WriteDataCfg(const _NE_DM_DataCfg_t* cfg) {
    if (!cfg) return V_FAIL(0, "%s", "no configuration to write");
    CDataCfgLock hold(this);
    const std::string text = DataCfgText(*cfg);
    // Reads m_path directly because the lock is already held here; GetPath would take it a second
    // time.
    const std::string path = PathUtf8(m_path);
    // A tree that could not be built whole (memory out) is not written: a
    // part of the configuration would lose provinces for good.
    JsonPtr check(text.empty() ? nullptr : cJSON_ParseWithLength(text.data(), text.size()));
    // A province whose object could not be created is missing from "cl" while "cn" still counts
    // it, so the length of the parsed list is compared with the struct's count: 34 provinces but
    // 33 entries stops the write. A null province array counts as 0, as in DataCfgText.
    if (!check ||
        cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(check.get(), "cl")) != (cfg->provinces ? cfg->count : 0)) {
        NE_DM_TRACE(" parse json fail \n ");
        return V_FAIL(0, "%s: the configuration text could not be built; the file is kept", path.c_str());
    }
    if (!_tamor_vi::CVFileReplacer::WriteWhole(path, text.data(), text.size())) return 0;
    return 1;
}

}  // namespace navi_engine_data_manager
