/*
 * Holds the map matcher's settings: built-in defaults first, then the values of a JSON file, and
 * an update of that file over HTTP. Load and LoadText both end in Parse, where ReadBlocks and
 * Reader write straight into the object. RequestVersion starts an update and OnHttpEvent carries
 * it on by m_stage: 0 idle, 1 waiting for the version text, 2 waiting for the file. m_updateMutex
 * guards the stage, the received bytes and the result, and the methods ending in Locked expect it
 * held. A received file is tried in a second CMMConfig before it replaces the one on disk, and
 * this object takes it up only with a later load.
 */
#include "engine/guidance/map_match/src/MMConfig.h"

#include <cJSON.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/guidance/util/NaviMem.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VSysInfo.h"

using _tamor_vi::CVCMMap;
using _tamor_vi::CVFile;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVLog;
using _tamor_vi::CVString;

namespace navi {

namespace {

// Per road level, one list for every link bias.
constexpr double kDefaultYawThresholds[] = {5.5, 5.0, 4.5, 4.0, 3.5, 3.0};
// Levels 0 to 9 start with the default list. A level that the file does not name keeps it, since
// YawThresholds replaces the map's entries one by one.
constexpr int kDefaultRoadLevels = 10;

// Each row holds the angle, project and line factors and then the speed, the order in which
// MatchWeightFactors fills them. The speeds 1, 2, 5, 10, 20 and 2000 ascend, as CheckValues
// demands of a list.
constexpr _Match_Speed_Weight_Factor_t kDefaultMatchWeightFactors[] = {
    {0, 4, 0, 1}, {0, 4, 0, 2}, {1, 6, 1, 5}, {4, 3, 3, 10}, {4, 3, 3, 20}, {4, 3, 3, 2000},
};

// The distances must ascend for CheckValues; the last is the largest 32-bit signed number, so no
// int distance lies beyond the table.
constexpr _Position_Weight_Factor_t kDefaultPosWeightFactors[] = {
    {50, 1.0},
    {120, 1.0},
    {200, 1.0},
    {2147483647, 1.0},
};

// The platform code of the device information for which iosGPSPrecision holds.
constexpr int kPlatformWithIosPrecision = 1;

using C = CMMConfig;
// Each row names a key, the block it is read from and one member pointer, for an int, a double or
// a float; the other two are null. Values selects rows by the block's name, so that text must
// equal the one ReadBlocks passes. A new setting needs a row here to be read and checked.
const C::ValueField kFields[] = {
    {"arrive1RadiusHighwayOnRoute", "common", &C::arrive1RadiusHighwayOnRoute, nullptr, nullptr},
    {"arrive1RadiusFastwayOnRoute", "common", &C::arrive1RadiusFastwayOnRoute, nullptr, nullptr},
    {"arrive1RadiusCommonOnRoute", "common", &C::arrive1RadiusCommonOnRoute, nullptr, nullptr},
    {"arrive2Radius", "common", &C::arrive2Radius, nullptr, nullptr},
    {"arrive1DiffRadiusOffRoute", "common", &C::arrive1DiffRadiusOffRoute, nullptr, nullptr},
    {"matchSpeedBoundary", "common", nullptr, &C::matchSpeedBoundary, nullptr},
    {"fetchReRouteLinkDist", "common", &C::fetchReRouteLinkDist, nullptr, nullptr},
    {"isUseAroundRoad", "common", &C::isUseAroundRoad, nullptr, nullptr},
    {"gpsConfidenceFactor", "common", nullptr, &C::gpsConfidenceFactor, nullptr},
    {"crossWaitDisThreshold", "common", &C::crossWaitDisThreshold, nullptr, nullptr},
    {"fishboneRoadNetworkUpdateDist", "common", &C::fishboneRoadNetworkUpdateDist, nullptr, nullptr},
    {"dummyLinkLength", "common", &C::dummyLinkLength, nullptr, nullptr},
    {"aveSpeedCalcMaxTime", "common", &C::aveSpeedCalcMaxTime, nullptr, nullptr},
    {"gpsCalcMaxJudgeLinkCnt", "common", &C::gpsCalcMaxJudgeLinkCnt, nullptr, nullptr},
    {"maxYawDistance", "special_gps", &C::maxYawDistance, nullptr, nullptr},
    {"maxYawGpsCnt", "special_gps", &C::maxYawGpsCnt, nullptr, nullptr},
    {"freqYawMinInterval", "special_gps", &C::freqYawMinInterval, nullptr, nullptr},
    {"freqYawMinDistance", "special_gps", &C::freqYawMinDistance, nullptr, nullptr},
    {"pastMatchPointCnt", "special_gps", &C::pastMatchPointCnt, nullptr, nullptr},
    {"weightDatumDist", "special_gps", nullptr, &C::weightDatumDist, nullptr},
    {"optimalMatchDistThreshold", "special_gps", &C::optimalMatchDistThreshold, nullptr, nullptr},
    {"optimalMatchAngleThreshold", "special_gps", &C::optimalMatchAngleThreshold, nullptr, nullptr},
    {"optimalMatchSpeedThreshold", "special_gps", &C::optimalMatchSpeedThreshold, nullptr, nullptr},
    {"waitWeightThreshold", "special_gps", nullptr, &C::waitWeightThreshold, nullptr},
    {"gpsLinkMatchRadius", "special_gps", nullptr, &C::gpsLinkMatchRadius, nullptr},
    {"iosGPSPrecision", "special_gps", nullptr, nullptr, &C::iosGPSPrecision},
    {"androidGPSPrecision", "special_gps", nullptr, nullptr, &C::androidGPSPrecision},
    {"insCalcMaxTime", "special_sensor", &C::insCalcMaxTime, nullptr, nullptr},
};
constexpr int kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

// The values that must be positive: radii, counts and distances. The
// matcher divides by some of them and sizes loops by others.
const char* const kPositiveKeys[] = {
    "arrive1RadiusHighwayOnRoute",
    "arrive1RadiusFastwayOnRoute",
    "arrive1RadiusCommonOnRoute",
    "arrive2Radius",
    "arrive1DiffRadiusOffRoute",
    "fetchReRouteLinkDist",
    "crossWaitDisThreshold",
    "fishboneRoadNetworkUpdateDist",
    "dummyLinkLength",
    "gpsCalcMaxJudgeLinkCnt",
    "maxYawDistance",
    "maxYawGpsCnt",
    "freqYawMinDistance",
    "pastMatchPointCnt",
    "weightDatumDist",
    "optimalMatchDistThreshold",
    "gpsLinkMatchRadius",
};

// The first call has no buffer and only asks for the length, the second writes the bytes. The
// vector is one byte longer and zeroed, so the text is terminated.
std::string Utf8(const CVString& s) {
    int n = CVCMMap::StringToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n) + 1, 0);
    CVCMMap::StringToUtf8(s, bytes.data(), n + 1);
    return reinterpret_cast<const char*>(bytes.data());
}

// Reads the keys and elements of one file, recording where a failure is.
class Reader {
public:
    // Only the pointer is kept, so the name must outlive the Reader; it starts each failure
    // message.
    explicit Reader(const char* name) : m_name(name) {}

    // 2: the key is missing or of the wrong type.
    int Missing(const char* where, const char* key, const char* kind) const {
        return V_FAIL(2, "%s: %s: \"%s\" is missing or not %s", m_name, where, key, kind);
    }
    // 0: an element of an array is of the wrong kind.
    int BadElement(const char* where, const char* key, int index, const char* kind) const {
        return V_FAIL(0, "%s: %s: element %d of \"%s\" is not %s", m_name, where, index, key, kind);
    }

    // An absent key and a value of another type both give null, as the cJSON type tests are false
    // for a null item. Callers turn that into Missing. The result points into the tree and is
    // valid only until Parse deletes the root.
    const cJSON* Number(const cJSON* obj, const char* key) const {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(obj, key);
        return cJSON_IsNumber(v) ? v : nullptr;
    }
    const cJSON* Object(const cJSON* obj, const char* key) const {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(obj, key);
        return cJSON_IsObject(v) ? v : nullptr;
    }
    // With nonEmpty an empty array counts as missing. Lists that may be empty, such as
    // \"phoneTypes\", are asked for without it.
    const cJSON* Array(const cJSON* obj, const char* key, bool nonEmpty) const {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(obj, key);
        if (!cJSON_IsArray(v) || (nonEmpty && cJSON_GetArraySize(v) < 1)) return nullptr;
        return v;
    }

    // The block's keys of the value table, in order: 1, or 2 at the first
    // that is missing (the keys before it are set).
    int Values(const cJSON* obj, const char* block, CMMConfig& cfg) const {
        for (const CMMConfig::ValueField& f : kFields) {
            if (std::strcmp(f.block, block) != 0) continue;
            const cJSON* v = Number(obj, f.key);
            if (!v) return Missing(block, f.key, "a number");
            // valueint drops the fraction, so 2.9 in the file becomes 2 in an int field. cJSON
            // holds numbers beyond the int range at the nearest int limit.
            if (f.i) cfg.*f.i = v->valueint;
            if (f.d) cfg.*f.d = v->valuedouble;
            if (f.f) cfg.*f.f = static_cast<float>(v->valuedouble);
        }
        return 1;
    }

    // The type of this phone from a "phoneType" pair: the id of the first
    // special entry that lists the model, else the default.
    int TypeId(const cJSON* phoneType, const char* defaultKey, const char* listKey, const char* idKey,
               const char* model, int32_t& out) const {
        const cJSON* def = Number(phoneType, defaultKey);
        if (!def) return Missing("phoneType", defaultKey, "a number");
        const cJSON* list = Array(phoneType, listKey, true);
        if (!list) return Missing("phoneType", listKey, "a non-empty array");
        // The default must be there even when a special entry applies, because it is read before
        // the list is searched.
        int32_t chosen = def->valueint;
        bool found = false;
        int i = 0;
        for (const cJSON* e = list->child; e; e = e->next, ++i) {
            if (!cJSON_IsObject(e)) return BadElement("phoneType", listKey, i, "an object");
            const cJSON* id = Number(e, idKey);
            if (!id) return Missing(listKey, idKey, "a number");
            const cJSON* phones = Array(e, "phoneTypes", false);
            if (!phones) return Missing(listKey, "phoneTypes", "an array");
            int k = 0;
            for (const cJSON* p = phones->child; p; p = p->next, ++k) {
                if (!cJSON_IsString(p)) return BadElement(listKey, "phoneTypes", k, "a string");
                // The model must match exactly, case included. The search goes on after a match so
                // that the entries behind it are still checked: a malformed one fails the block
                // even when the phone has been found.
                if (!found && std::strcmp(p->valuestring, model) == 0) {
                    chosen = id->valueint;
                    found = true;
                }
            }
        }
        // Written only after the whole list has been read, so a failure leaves the earlier id in
        // place.
        out = chosen;
        return 1;
    }

    // The first object of a non-empty array whose idKey equals id.
    int Entry(const cJSON* config, const char* block, const char* idKey, int32_t id, const cJSON*& out) const {
        const cJSON* list = Array(config, block, true);
        if (!list) return Missing("config", block, "a non-empty array");
        int i = 0;
        for (const cJSON* e = list->child; e; e = e->next, ++i) {
            if (!cJSON_IsObject(e)) return BadElement("config", block, i, "an object");
            const cJSON* v = Number(e, idKey);
            if (!v) return Missing(block, idKey, "a number");
            // The search ends here, so entries after the match are not looked at and may be
            // malformed without a failure. Of two entries with the same id the first counts.
            if (v->valueint == id) {
                out = e;
                return 1;
            }
        }
        return V_FAIL(2, "%s: %s: no entry with \"%s\" %d", m_name, block, idKey, static_cast<int>(id));
    }

    // Each road level's list replaces that level's entry once it is read whole.
    int YawThresholds(const cJSON* gps, CMMConfig& cfg) const {
        const cJSON* levels = Array(gps, "yawThresholds", true);
        if (!levels) return Missing("special_gps", "yawThresholds", "a non-empty array");
        int i = 0;
        for (const cJSON* e = levels->child; e; e = e->next, ++i) {
            if (!cJSON_IsObject(e)) return BadElement("special_gps", "yawThresholds", i, "an object");
            const cJSON* level = Number(e, "roadLevel");
            if (!level) return Missing("yawThresholds", "roadLevel", "a number");
            const cJSON* entries = Array(e, "weightThresholds", false);
            if (!entries) return Missing("yawThresholds", "weightThresholds", "an array");
            // Built apart from the map: a failure in the middle of a level leaves that level's old
            // list, while the levels before it have already been replaced.
            YawThresholdList list;
            int k = 0;
            for (const cJSON* w = entries->child; w; w = w->next, ++k) {
                if (!cJSON_IsObject(w)) return BadElement("yawThresholds", "weightThresholds", k, "an object");
                const cJSON* bias = Number(w, "gpsBias");
                if (!bias) return Missing("weightThresholds", "gpsBias", "a number");
                const cJSON* values = Array(w, "thresholdsList", false);
                if (!values) return Missing("weightThresholds", "thresholdsList", "an array");
                _Link_Yaw_Weight_Threshold_t entry;
                entry.gpsBias = bias->valueint;
                int n = 0;
                for (const cJSON* t = values->child; t; t = t->next, ++n) {
                    if (!cJSON_IsNumber(t)) return BadElement("weightThresholds", "thresholdsList", n, "a number");
                    entry.thresholdsList.Add(t->valuedouble);
                }
                list.Add(entry);
            }
            // A level that comes twice in the file ends with its last list.
            cfg.yawThresholds[level->valueint] = list;
        }
        return 1;
    }

    int MatchWeightFactors(const cJSON* gps, CMMConfig& cfg) const {
        const cJSON* list = Array(gps, "matchWeightFactors", true);
        if (!list) return Missing("special_gps", "matchWeightFactors", "a non-empty array");
        // Filled apart from the configuration and copied over at the end, so the list in use is
        // replaced whole or, after a failure, not at all.
        _tamor_vi::CVArray<_Match_Speed_Weight_Factor_t> read;
        int i = 0;
        for (const cJSON* e = list->child; e; e = e->next, ++i) {
            if (!cJSON_IsObject(e)) return BadElement("special_gps", "matchWeightFactors", i, "an object");
            const cJSON* speed = Number(e, "speed");
            if (!speed) return Missing("matchWeightFactors", "speed", "a number");
            const cJSON* factors = Object(e, "factors");
            if (!factors) return Missing("matchWeightFactors", "factors", "an object");
            const cJSON* angle = Number(factors, "gpsDiffAngleFac");
            if (!angle) return Missing("factors", "gpsDiffAngleFac", "a number");
            const cJSON* project = Number(factors, "projectDisFac");
            if (!project) return Missing("factors", "projectDisFac", "a number");
            const cJSON* line = Number(factors, "gpsLineDiffAngleFac");
            if (!line) return Missing("factors", "gpsLineDiffAngleFac", "a number");
            read.Add(_Match_Speed_Weight_Factor_t{angle->valuedouble, project->valuedouble, line->valuedouble,
                                                  speed->valuedouble});
        }
        // Unlike the yaw thresholds, this list takes the place of all the defaults; nothing of the
        // old rows is merged. The order is kept as read, and only CheckValues tests that the
        // speeds ascend.
        cfg.matchWeightFactors.Copy(read);
        return 1;
    }

    int PosWeightFactors(const cJSON* gps, CMMConfig& cfg) const {
        const cJSON* list = Array(gps, "posWeightFactors", true);
        if (!list) return Missing("special_gps", "posWeightFactors", "a non-empty array");
        // Collected first for the same reason as the match factors: a bad element must not leave
        // half a list behind.
        _tamor_vi::CVArray<_Position_Weight_Factor_t> read;
        int i = 0;
        for (const cJSON* e = list->child; e; e = e->next, ++i) {
            if (!cJSON_IsObject(e)) return BadElement("special_gps", "posWeightFactors", i, "an object");
            const cJSON* dist = Number(e, "disToCross");
            if (!dist) return Missing("posWeightFactors", "disToCross", "a number");
            const cJSON* factor = Number(e, "factor");
            if (!factor) return Missing("posWeightFactors", "factor", "a number");
            read.Add(_Position_Weight_Factor_t{dist->valueint, factor->valuedouble});
        }
        cfg.posWeightFactors.Copy(read);
        return 1;
    }

private:
    const char* m_name;
};

// The blocks of "config" in order; the first failure ends the reading.
int ReadBlocks(const Reader& r, const cJSON* config, const char* model, CMMConfig& cfg) {
    // The values go straight into cfg, so a failure later on leaves the blocks before it set and
    // the rest as they were. A caller that needs all or nothing has to read into a spare object,
    // as OnFileReplyLocked does.
    const cJSON* common = r.Object(config, "common");
    if (!common) return r.Missing("config", "common", "an object");
    int rc = r.Values(common, "common", cfg);
    if (rc != 1) return rc;

    const cJSON* phoneType = r.Object(config, "phoneType");
    if (!phoneType) return r.Missing("config", "phoneType", "an object");
    // The phone types come before the special blocks because the ids found here select the entries
    // read from \"special_gps\" and \"special_sensor\".
    rc = r.TypeId(phoneType, "defaultGpsTypeID", "specialGpsTypes", "gpsTypeID", model, cfg.gpsTypeID);
    if (rc != 1) return rc;
    rc = r.TypeId(phoneType, "defaultSensorTypeID", "specialSensorTypes", "sensorTypeID", model, cfg.sensorTypeID);
    if (rc != 1) return rc;

    const cJSON* gps = nullptr;
    rc = r.Entry(config, "special_gps", "gpsTypeID", cfg.gpsTypeID, gps);
    if (rc != 1) return rc;
    rc = r.Values(gps, "special_gps", cfg);
    if (rc != 1) return rc;
    rc = r.YawThresholds(gps, cfg);
    if (rc != 1) return rc;
    rc = r.MatchWeightFactors(gps, cfg);
    if (rc != 1) return rc;
    rc = r.PosWeightFactors(gps, cfg);
    if (rc != 1) return rc;

    const cJSON* sensor = nullptr;
    rc = r.Entry(config, "special_sensor", "sensorTypeID", cfg.sensorTypeID, sensor);
    if (rc != 1) return rc;
    return r.Values(sensor, "special_sensor", cfg);
}

// Copies at most size - 1 bytes and a zero.
void CopyText(char* out, std::size_t size, const char* text, std::size_t length) {
    // The size must be at least 1, since size - 1 would wrap around for 0. With a size of 33, a
    // text of 40 bytes is cut to 32 and the zero goes to index 32.
    if (length > size - 1) length = size - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}

// Exactly the four characters that JSON allows as blanks between its tokens; the version reply is
// trimmed with the same set.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

const char* CMMConfig::UpdateResultText(int result) {
    switch (result) {
        case kUpdateNone:
            return "not requested";
        case kUpdateRunning:
            return "running";
        case kUpdateUpToDate:
            return "up to date";
        case kUpdateReplaced:
            return "replaced";
        case kUpdateDigestMismatch:
            return "digest mismatch";
        case kUpdateInvalidFile:
            return "invalid file";
        case kUpdateFailed:
            return "failed";
        default:
            return "unknown update result";
    }
}

// Covers the results of Load and LoadText. A 1 says only that \"ver\" and \"config\" were found
// with the right types; how the blocks went is told by BlocksResultText.
const char* CMMConfig::LoadResultText(int result) {
    switch (result) {
        case 0:
            return "cannot be read or is no JSON";
        case 1:
            return "loaded";
        case 2:
            return "\"ver\" or \"config\" missing or of the wrong type";
        default:
            return "unknown load result";
    }
}

// Besides -1, these are the codes that Reader's methods return and ReadBlocks passes on.
const char* CMMConfig::BlocksResultText(int result) {
    switch (result) {
        case -1:
            return "not read";
        case 0:
            return "an array element of the wrong kind";
        case 1:
            return "every block read";
        case 2:
            return "a key missing or of the wrong type";
        default:
            return "unknown block result";
    }
}

// Hands out the static table itself, so the caller must not free it; count may be null.
const CMMConfig::ValueField* CMMConfig::ValueFields(int* count) {
    if (count) *count = kFieldCount;
    return kFields;
}

CMMConfig::CMMConfig() {
    // Each level gets one entry with a bias of 0, so the defaults satisfy the ascending order that
    // CheckValues asks of longer lists.
    for (int level = 0; level < kDefaultRoadLevels; ++level) {
        _Link_Yaw_Weight_Threshold_t entry;
        entry.gpsBias = 0;
        entry.thresholdsList.Append(kDefaultYawThresholds, sizeof(kDefaultYawThresholds) / sizeof(double));
        YawThresholdList list;
        list.Add(entry);
        yawThresholds[level] = list;
    }
    matchWeightFactors.Append(kDefaultMatchWeightFactors,
                              sizeof(kDefaultMatchWeightFactors) / sizeof(kDefaultMatchWeightFactors[0]));
    posWeightFactors.Append(kDefaultPosWeightFactors,
                            sizeof(kDefaultPosWeightFactors) / sizeof(kDefaultPosWeightFactors[0]));

    // Stands until a file is loaded. An update compares the announced version with this one, so a
    // server that announces 1.0 gets the answer up to date even if no file was ever read.
    std::strcpy(m_version, "1.0");
    m_phoneModel[0] = 0;
    CVString model;
    if (_tamor_vi::CVSysInfo::GetDeviceModel(model) == 1 && model.GetLength() > 0) {
        int n = CVCMMap::WideCharToMultiByte(0, model.GetBuffer(), model.GetLength(),
                                             reinterpret_cast<unsigned char*>(m_phoneModel), kModelSize - 1);
        // At most kModelSize - 1 bytes are asked for, which leaves room for the zero. When the
        // conversion gives nothing, the model becomes an empty text.
        m_phoneModel[n > 0 ? n : 0] = 0;
    }
    int platform = 0;
    _tamor_vi::CVSysInfo::GetPlatformType(&platform);
    gpsPrecision = platform == kPlatformWithIosPrecision ? iosGPSPrecision : androidGPSPrecision;

    SetDataFolder(CVString());
    // Without memory here the object still works as a configuration, but RequestVersion refuses to
    // start as long as there is no buffer.
    m_buffer = static_cast<char*>(NMALLOC(kBufferStep));
    m_capacity = m_buffer ? kBufferStep : 0;
}

CMMConfig::~CMMConfig() {
    // Once the slots are gone the worker calls this object no more.
    m_client.UnInit();
    m_client.DetachHttpEventObserver(nullptr);
    // Freed last, because AppendLocked writes to this buffer from the client's events.
    NFree(m_buffer);
}

void CMMConfig::SetDataFolder(const CVString& folder) {
    // The slash is added once here so that the file names can simply be appended. The temporary
    // file lies in the same folder as the configuration, so the rename in ReplaceFile does not
    // have to cross folders.
    m_dataFolder = _tamor_vi::VEnsureTrailingSlash(folder);
    m_configPath = m_dataFolder + "MMConfig.cfg";
    m_tempPath = m_dataFolder + "MMConfig.tmp";
}

const YawThresholdList* CMMConfig::GetYawThresholds(int roadLevel) const { return yawThresholds.PLookup(roadLevel); }

int CMMConfig::GetVersion(char* out, unsigned size) const {
    if (!out) return 0;
    const std::size_t n = std::strlen(m_version);
    // The terminating zero must fit too: a version of 3 characters needs a size of 4. A buffer
    // that is too small is left untouched and 0 is returned; the text is never cut here.
    if (n + 1 > size) return 0;
    std::memcpy(out, m_version, n + 1);
    return 1;
}

int CMMConfig::Load() {
    // Needed only for the messages; the file itself is opened with the wide path.
    const std::string path = Utf8(m_configPath);
    CVFile file;
    // The open records the path and the reason.
    if (!file.Open(m_configPath, CVFile::kRead)) return 0;
    const int length = file.GetLength();
    if (length < 0) return V_FAIL(0, "%s: the length cannot be read", path.c_str());
    if (length > kMaxFileBytes)
        return V_FAIL(0, "%s: %d bytes, more than a configuration may have (%d)", path.c_str(), length, kMaxFileBytes);
    // One zero byte more than the file has. The size was limited above, so a huge file is refused
    // before memory is taken for it.
    std::vector<char> text(static_cast<std::size_t>(length) + 1, 0);
    if (length > 0 && file.Read(text.data(), static_cast<unsigned>(length)) != static_cast<unsigned>(length))
        return V_FAIL(0, "%s: cannot be read whole", path.c_str());
    file.Close();
    return Parse(text.data(), length, path.c_str());
}

int CMMConfig::LoadText(const char* text, int length) { return Parse(text, length, "MMConfig.cfg"); }

// Returns 0 when the text is no single JSON document, 2 when \"ver\" or \"config\" is missing or
// of the wrong type, and 1 otherwise. A block that cannot be read does not change the 1: callers
// who need every value must look at m_blocksResult too.
int CMMConfig::Parse(const char* text, int length, const char* name) {
    if (!text || length <= 0) return V_FAIL(0, "%s: empty", name);
    const char* end = nullptr;
    // The last argument lets the parser stop behind the first complete value instead of failing on
    // what follows; end receives that place, so the check below can give its own message.
    cJSON* root = cJSON_ParseWithLengthOpts(text, static_cast<std::size_t>(length), &end, 0);
    if (!root) return V_FAIL(0, "%s: not a JSON document", name);
    // Nothing but blanks may follow the document: a file glued together
    // with something else is no configuration.
    while (end && end < text + length && IsBlank(*end)) ++end;
    if (end != text + length) {
        cJSON_Delete(root);
        return V_FAIL(0, "%s: more follows the JSON document", name);
    }
    Reader r(name);
    int rc = 1;
    const cJSON* ver = cJSON_GetObjectItemCaseSensitive(root, "ver");
    const cJSON* config = cJSON_GetObjectItemCaseSensitive(root, "config");
    if (!cJSON_IsString(ver)) {
        rc = r.Missing("document", "ver", "a string");
    } else if (!cJSON_IsObject(config)) {
        rc = r.Missing("document", "config", "an object");
    } else {
        // A longer version is cut; the update compares it cut alike.
        CopyText(m_version, sizeof m_version, ver->valuestring, std::strlen(ver->valuestring));
        // Runs after the version has been stored, so m_version is already the new one even if a
        // block fails.
        m_blocksResult = ReadBlocks(r, config, m_phoneModel, *this);
    }
    // The numbers and the version have been copied out by now, so nothing in the object points
    // into the tree.
    cJSON_Delete(root);
    return rc;
}

// Tests the values as they stand, whether they are defaults or were read, and changes none of
// them. It stops at the first failure and puts its reason into why, if given. Parse does not call
// it; the update does so before it keeps a file.
int CMMConfig::CheckValues(std::string* why) const {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return 0;
    };
    for (const ValueField& f : kFields) {
        // Whichever of the three member pointers is set is read as a double, so one test serves
        // int, double and float fields.
        const double v = f.i ? this->*f.i : f.d ? this->*f.d : this->*f.f;
        // JSON text can hold a number such as 1e999, which is too large for a double and becomes
        // infinite.
        if (!std::isfinite(v)) return fail(std::string("\"") + f.key + "\" is not a finite number");
        bool positive = false;
        // The link to kPositiveKeys is the text of the key alone. A key renamed in kFields has to
        // be renamed there too, or its test for a positive value no longer takes place.
        for (const char* k : kPositiveKeys) positive = positive || std::strcmp(k, f.key) == 0;
        if (positive && !(v > 0)) return fail(std::string("\"") + f.key + "\" is not positive");
    }
    for (int i = 0; i < matchWeightFactors.GetSize(); ++i) {
        const _Match_Speed_Weight_Factor_t& m = matchWeightFactors[i];
        if (!std::isfinite(m.speed) || !std::isfinite(m.gpsDiffAngleFac) || !std::isfinite(m.projectDisFac) ||
            !std::isfinite(m.gpsLineDiffAngleFac))
            return fail("\"matchWeightFactors\" holds a number that is not finite");
        // Strictly ascending: speeds of 1, 2, 5 pass and 1, 5, 5 fail at the third row.
        if (i > 0 && !(m.speed > matchWeightFactors[i - 1].speed))
            return fail("\"matchWeightFactors\" are not in ascending speed");
    }
    for (int i = 0; i < posWeightFactors.GetSize(); ++i) {
        if (!std::isfinite(posWeightFactors[i].factor))
            return fail("\"posWeightFactors\" holds a factor that is not finite");
        if (i > 0 && posWeightFactors[i].disToCross <= posWeightFactors[i - 1].disToCross)
            return fail("\"posWeightFactors\" are not in ascending disToCross");
    }
    void* pos = yawThresholds.GetStartPosition();
    while (pos) {
        int level = 0;
        YawThresholdList list;
        yawThresholds.GetNextAssoc(pos, level, list);
        for (int i = 0; i < list.GetSize(); ++i) {
            // The order counts within one level's list only, not between levels. Equal biases fail
            // as well, and an empty list passes.
            if (i > 0 && list[i].gpsBias <= list[i - 1].gpsBias)
                return fail("\"yawThresholds\" of road level " + std::to_string(level) +
                            " are not in ascending gpsBias");
            for (int k = 0; k < list[i].thresholdsList.GetSize(); ++k)
                if (!std::isfinite(list[i].thresholdsList[k]))
                    return fail("\"yawThresholds\" of road level " + std::to_string(level) +
                                " hold a number that is not finite");
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The update.

void CMMConfig::SetServiceUrl(const char* baseUrl) {
    // A null base address counts as empty, and RequestVersion then refuses to start. Slashes at
    // the end are cut because the paths given to Get begin with one.
    std::string url = baseUrl ? baseUrl : "";
    while (!url.empty() && url.back() == '/') url.pop_back();
    std::lock_guard<std::mutex> lock(m_updateMutex);
    m_serviceUrl = url.c_str();
}

void CMMConfig::SetTimeOut(int ms) {
    // Zero or a negative time selects the default. Before the first request the value is only
    // stored, and RequestVersion hands it over when it sets up the client.
    m_timeOutMs = ms > 0 ? ms : kTimeOutMs;
    if (m_clientReady) m_client.SetTimeOut(m_timeOutMs);
}

int CMMConfig::GetUpdateResult() const {
    std::lock_guard<std::mutex> lock(m_updateMutex);
    return m_updateResult;
}

std::string CMMConfig::GetUpdateDetail() const {
    std::lock_guard<std::mutex> lock(m_updateMutex);
    return m_updateDetail;
}

int CMMConfig::WaitForUpdate(int maxWaitMs) {
    std::unique_lock<std::mutex> lock(m_updateMutex);
    // Returns at once when no update is running, and with a wait of 0 it only polls. If the time
    // runs out the result is still kUpdateRunning. The condition is tested again after each
    // wake-up, so a spurious one does not end the wait.
    m_updateEnded.wait_for(lock, std::chrono::milliseconds(maxWaitMs > 0 ? maxWaitMs : 0),
                           [this] { return m_updateResult != kUpdateRunning; });
    return m_updateResult;
}

// Returns 1 once the request is under way; the outcome comes later through GetUpdateResult or
// WaitForUpdate. A 0 means that it was refused, with the last result left alone, or that it could
// not be started, with kUpdateFailed set.
int CMMConfig::RequestVersion() {
    {
        std::lock_guard<std::mutex> lock(m_updateMutex);
        if (m_serviceUrl.IsEmpty() || m_stage != 0 || !m_buffer) return 0;
        // The stage is taken under the same lock as the test above, so of two callers at once only
        // one gets through. It is set before the request goes out, because OnHttpEvent ignores
        // events at stage 0.
        m_stage = 1;
        m_updateResult = kUpdateRunning;
        m_updateDetail.clear();
        m_received = 0;
        m_tooLong = false;
    }
    // The client is set up with the first request and then kept, so objects that only hold values,
    // like the one in OnFileReplyLocked, never start it.
    if (!m_clientReady) {
        m_client.Init(1, kBlockSize);
        m_client.SetRequestType(kRequestType);
        m_client.SetKeepAlive(1);
        m_client.SetUseGzip(0);
        m_client.SetUseRelay(1);
        m_client.AttachHttpEventObserver(this);
        m_client.SetTimeOut(m_timeOutMs);
        // A gzip answer stops inflating at the file's limit.
        m_client.SetMaxBodySize(kMaxFileBytes);
        m_clientReady = true;
    }
    // The lock is free here because Get takes it itself, and a std::mutex must not be locked twice
    // by one thread.
    if (Get("/version.txt", 0)) return 1;
    std::lock_guard<std::mutex> lock(m_updateMutex);
    EndLocked(kUpdateFailed, "the version request could not be started");
    return 0;
}

// requestParam comes back with the events of this request and tells the two apart: 0 for the
// version text, 1 for the file. It must stay one less than the stage. Call this without
// m_updateMutex held.
int CMMConfig::Get(const char* path, int requestParam) {
    std::string url;
    {
        std::lock_guard<std::mutex> lock(m_updateMutex);
        url = m_serviceUrl.GetBuffer() ? m_serviceUrl.GetBuffer() : "";
    }
    url += path;
    // The URL is ASCII.
    return m_client.RequestGet(CVString(url.c_str()), requestParam, 1);
}

void CMMConfig::EndLocked(int result, const std::string& detail) {
    // Stage 0 makes OnHttpEvent drop whatever still arrives for the request and lets
    // RequestVersion start a new one. The buffer keeps its memory for the next update.
    m_stage = 0;
    m_received = 0;
    m_tooLong = false;
    m_expectedDigest = "";
    m_updateResult = result;
    m_updateDetail = detail;
    // Sent after the result is set, still under the lock, so a thread in WaitForUpdate finds the
    // new result when it wakes.
    m_updateEnded.notify_all();
    if (result != kUpdateUpToDate && result != kUpdateReplaced)
        CVLog::Log(4, "CMMConfig update: %s (%s)\n", UpdateResultText(result), detail.c_str());
}

void CMMConfig::AppendLocked(const char* data, int length) {
    // After one block has been refused all later ones are dropped too, since a text with a gap in
    // it would be useless.
    if (!data || length <= 0 || m_tooLong) return;
    // Added up as long long, so that two large int lengths cannot overflow before the limit is
    // tested.
    const long long need = static_cast<long long>(m_received) + length;
    if (need > kMaxFileBytes) {
        m_tooLong = true;
        return;
    }
    if (need > m_capacity) {
        // The next whole step above what is needed; every byte so far is kept.
        const long long size = (need / kBufferStep + 1) * kBufferStep;
        // For a need of two steps and one byte, the division gives 2 and the size becomes three
        // steps. Growing by whole steps saves an allocation for each small block.
        char* grown = static_cast<char*>(NMALLOC(size));
        if (!grown) {
            // Running out of memory sets the same flag as a text that is too long, so the
            // completion ends the update with one message for both. The old buffer stays valid.
            m_tooLong = true;
            return;
        }
        if (m_received > 0) std::memcpy(grown, m_buffer, static_cast<std::size_t>(m_received));
        NFree(m_buffer);
        m_buffer = grown;
        m_capacity = static_cast<int>(size);
    }
    std::memcpy(m_buffer + m_received, data, static_cast<std::size_t>(length));
    m_received += length;
}

int CMMConfig::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length, const HttpEventRecord* record) {
    if (client != &m_client) return 0;
    // Without a record, length stands for the request's parameter. Stage 1 goes with parameter 0
    // and stage 2 with parameter 1, which is what the test below compares.
    const int param = record ? record->requestParam : length;
    std::unique_lock<std::mutex> lock(m_updateMutex);
    // Events of a request that is no longer ours (none is out, or the other
    // one) are not looked at.
    if (m_stage == 0 || param != m_stage - 1) return 1;
    switch (eventId) {
        case CVHttpClient::kEventData:
            AppendLocked(static_cast<const char*>(data), length);
            return 1;
        case CVHttpClient::kEventComplete: {
            // A gzip answer comes whole with the completion.
            if (data && length > 0) {
                // The body given with the completion replaces the blocks gathered so far; adding
                // it to them would double the text.
                m_received = 0;
                AppendLocked(static_cast<const char*>(data), length);
            }
            // The status is tested first, so that the text of an error page is never taken for a
            // version or a file.
            const int status = client->GetResponseCode();
            if (status < 200 || status > 299) {
                EndLocked(kUpdateFailed, "HTTP status " + std::to_string(status));
            } else if (m_tooLong) {
                EndLocked(kUpdateFailed,
                          "the answer is longer than " + std::to_string(kMaxFileBytes) + " bytes or memory ran out");
            } else if (m_stage == 1) {
                OnVersionReplyLocked();
                // OnVersionReplyLocked either ends the update, which leaves stage 0, or moves it
                // to stage 2; only the second calls for the file.
                if (m_stage == 2) {
                    // Not under the lock: the client may report from this call.
                    lock.unlock();
                    if (!Get("/MMConfig.cfg", 1)) {
                        // Taken again because EndLocked changes the guarded state and expects the
                        // lock held.
                        lock.lock();
                        EndLocked(kUpdateFailed, "the file request could not be started");
                    }
                }
            } else {
                OnFileReplyLocked();
            }
            return 1;
        }
        case CVHttpClient::kEventBadAnswer:
            // An answer over the client's own size limit also comes as a bad answer; asking first
            // gives it a message that names the limit.
            if (client->IsBodyTooLarge()) {
                EndLocked(kUpdateFailed,
                          "the answer is larger than the limit of " + std::to_string(kMaxFileBytes) + " bytes");
                return 1;
            }
            EndLocked(kUpdateFailed, CVHttpClient::EventName(eventId));
            return 1;
        case CVHttpClient::kEventNetworkFailure:
        case CVHttpClient::kEventOutOfMemory:
        case CVHttpClient::kEventRangeRefused:
        case CVHttpClient::kEventCancelled:
        case CVHttpClient::kEventTimeOut:
        case CVHttpClient::kEventRedirect:
            // Each of them ends the request.
            EndLocked(kUpdateFailed, CVHttpClient::EventName(eventId));
            return 1;
        // Events not named above leave the stage alone, so the request goes on.
        default:
            return 1;
    }
}

// Ends the update when the reply is malformed or announces the version already held; otherwise it
// stores the digest and moves to stage 2. It does not send the next request itself, since that
// must happen without the lock.
void CMMConfig::OnVersionReplyLocked() {
    // "version;digest", perhaps with a line end.
    const char* text = m_buffer;
    // The buffer has no terminating zero, so everything here works with positions. A reply of
    // \"1.2;abc\" with a line end gives the version 1.2 and the digest abc.
    int begin = 0, end = m_received;
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    int semicolon = -1;
    // The first semicolon divides the reply; any further one belongs to the digest and makes it
    // fail to match.
    for (int i = begin; i < end && semicolon < 0; ++i)
        if (text[i] == ';') semicolon = i;
    if (semicolon < 0) {
        EndLocked(kUpdateFailed, "the version reply holds no \";\"");
        return;
    }
    // Has the size of m_version, so a long version is cut at the same place on both sides. Any
    // difference leads to a download, whether the announced version is higher or lower.
    char announced[kVersionSize];
    CopyText(announced, sizeof announced, text + begin, static_cast<std::size_t>(semicolon - begin));
    // A zero byte inside would end the text early: then it is no version of ours.
    if (std::memchr(text + begin, 0, static_cast<std::size_t>(semicolon - begin)) == nullptr &&
        std::strcmp(announced, m_version) == 0) {
        EndLocked(kUpdateUpToDate, std::string("version ") + m_version);
        return;
    }
    // An MD5 in hexadecimal has 32 digits, and one more byte holds the zero. Anything longer is
    // cut to 32.
    char digest[33];
    CopyText(digest, sizeof digest, text + semicolon + 1, static_cast<std::size_t>(end - semicolon - 1));
    m_expectedDigest = digest;
    // The version text has been used up, and the file must start at the beginning of the same
    // buffer.
    m_received = 0;
    m_tooLong = false;
    m_stage = 2;
    m_updateDetail = std::string("version ") + announced;
}

// The checks run in order: digest, complete load, sound values, and only then the write. Each
// failure ends the update with the old file untouched.
void CMMConfig::OnFileReplyLocked() {
    char digest[33] = {};
    if (m_received > 0) _tamor_vi::MD5().HexDigest(digest, m_buffer, m_received);
    const char* expected = m_expectedDigest.GetBuffer() ? m_expectedDigest.GetBuffer() : "";
    // An empty answer is refused by its length, because its digest stays an empty text and would
    // equal an empty announced one. The comparison is exact, so the case of the hexadecimal digits
    // counts.
    if (m_received == 0 || std::strcmp(digest, expected) != 0) {
        EndLocked(kUpdateDigestMismatch, std::string("MD5 ") + digest + ", announced " + expected);
        return;
    }
    // Only a file that loads completely, with sound values, is kept.
    CMMConfig check;
    // Cleared so that the message read below can only come from this load and not from some
    // earlier failure.
    _tamor_vi::VClearLastFailure();
    const int loaded = check.LoadText(m_buffer, m_received);
    std::string why;
    // Both results are needed: LoadText gives 1 even if a block failed, and the values behind that
    // block would then be mere defaults.
    if (loaded != 1 || check.GetBlocksResult() != 1) {
        why = _tamor_vi::VLastFailure().message;
        EndLocked(kUpdateInvalidFile, why.empty() ? std::string("it does not load") : why);
        return;
    }
    if (!check.CheckValues(&why)) {
        EndLocked(kUpdateInvalidFile, why);
        return;
    }
    if (!ReplaceFile(m_buffer, m_received, &why)) {
        EndLocked(kUpdateFailed, why);
        return;
    }
    char version[kVersionSize];
    // The version is taken from the file itself, not from the announcement. This object's
    // m_version stays as it was, so until the file is loaded another request sees the old version
    // and fetches the file again.
    check.GetVersion(version, sizeof version);
    EndLocked(kUpdateReplaced, std::string("version ") + version);
}

// Writes the data to the temporary file and then renames it over the configuration. Returns 1 on
// success, or 0 with the reason in why, which must not be null.
int CMMConfig::ReplaceFile(const char* data, int length, std::string* why) {
    const std::string temp = Utf8(m_tempPath);
    CVFile file;
    if (!file.Open(m_tempPath, CVFile::kWrite | CVFile::kCreate)) {
        *why = _tamor_vi::VLastFailure().message;
        return 0;
    }
    const bool written = file.Write(data, static_cast<unsigned>(length)) == static_cast<unsigned>(length);
    // The close counts as part of the write, as a system may report a failed write only then. It
    // comes before the rename, so that the file is complete when it takes its final name.
    const bool closed = file.Close() == 0;
    // One rename: a reader sees the old file or the new one, never none.
    if (!written || !closed || !CVFile::Rename(m_tempPath.GetBuffer(), m_configPath.GetBuffer())) {
        // The temporary file is removed after any of the three failures, so no partial file stays
        // behind under that name if the removal succeeds.
        CVFile::Remove(m_tempPath.GetBuffer());
        *why = (written && closed ? "cannot rename " : "cannot write ") + temp;
        return 0;
    }
    return 1;
}

}  // namespace navi
