/*
 * Keeps named settings in a data storage and takes in the settings file of an earlier version. The
 * constructor fetches the storage component and Init opens it; setters remove the old value before
 * they put the new one, and Save commits. A legacy file is either a 316-byte binary record or a
 * JSON object. ImportLegacy finds out which, checks the level, writes the values through the same
 * setters, commits, and removes the file last, so that a failure on the way leaves it in place.
 */
#include "framework/sysconfig/VSysConfig.h"

#include <cJSON.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/component/VSharedComponent.h"
#include "framework/storage/GridDataFileCache.h"
#include "framework/storage/VDataStorage.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

namespace {

// A record is this header plus 316 - 64 = 252 bytes of values, which is why ImportBinary's first
// offset is 64.
constexpr int kLegacyHeaderSize = 64;
constexpr int kLegacyRecordSize = 316;
constexpr uint32_t kLegacyFormatNumber = 1010;
// A legacy JSON text is a few hundred bytes; anything this large is not one.
constexpr int kLegacyTextLimit = 1 << 20;
// Legacy JSON keeps fractions as whole numbers times an accuracy: 12500 at 1000 stands for 12.5.
constexpr int kDefaultAccuracy = 1000;
constexpr std::size_t kLegacyLevelOffset = 84;  // the record's map level (int)

// Why a legacy text is not a settings object, or empty when it is one.
std::string LegacyJsonProblem(const std::string& text) {
    cJSON* root = cJSON_Parse(text.c_str());
    std::string why;
    if (!root) {
        // cJSON keeps the place of the error in a global pointer. It becomes an offset only if it
        // lies within this text, the end included; a pointer to anywhere else gives 0 instead of a
        // meaningless number.
        const char* at = cJSON_GetErrorPtr();
        const std::size_t offset = at && at >= text.c_str() && at <= text.c_str() + text.size()
                                       ? static_cast<std::size_t>(at - text.c_str())
                                       : 0;
        why = "not JSON from byte " + std::to_string(offset);
    } else if (!cJSON_IsObject(root)) {
        why = "JSON of another kind than an object";
    }
    // cJSON_Delete accepts null, so a failed parse needs no branch of its own.
    cJSON_Delete(root);
    return why;
}

CVString Key(const char* ascii) { return CVString(ascii); }

// A GBK text to UTF-16; bytes stop at the first zero or at n.
CVString FromGbk(const unsigned char* bytes, int n) {
    int len = 0;
    while (len < n && bytes[len]) ++len;
    CVString out;
    if (len == 0) return out;
    // The conversion runs twice: without a buffer it only counts the units, then it fills a buffer
    // of that size. A count of 0 or below gives the empty text.
    const int units = _tamor_vi::CVCMMap::MultiByteToWideChar(0, bytes, len, nullptr, 0);
    if (units <= 0) return out;
    std::vector<unsigned short> wide(static_cast<size_t>(units) + 1, 0);
    const int got = _tamor_vi::CVCMMap::MultiByteToWideChar(0, bytes, len, wide.data(), units);
    // wide has one element more than units, which leaves room for this closing zero. If the second
    // pass fails, the zero goes first and the result is the empty text.
    wide[static_cast<size_t>(got > 0 ? got : 0)] = 0;
    out = wide.data();
    return out;
}

// JSON numbers truncated toward zero, within the target's range.
int32_t TruncInt(double v) {
    // Only NaN differs from itself; it becomes 0. The limits are tested before the cast because
    // converting a double outside the target's range is undefined in C++. So 3e9 gives 2147483647,
    // and -1.9 gives -1.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    // Written as a difference because 2147483648 alone does not fit a 32-bit int, and the minus
    // sign would be applied only afterwards.
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// An unsigned setting wraps like the 32-bit value it always was.
uint32_t TruncUInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    if (v <= -2147483648.0) return 2147483648u;
    // The step through int64_t makes negative values wrap: -1 becomes 4294967295. Larger values
    // stop at that same number, and those at or below -2147483648 become 2147483648.
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

// Members are matched without regard to case.
const cJSON* Member(const cJSON* object, const char* key) { return cJSON_GetObjectItem(object, key); }

// The map levels any of the map's modes shows: a stored level outside them
// is no level the map can take up again.
constexpr float kLowestLevel = 3.0f;
constexpr float kHighestLevel = 22.0f;

std::string LevelProblem(double level) {
    // NaN fails both comparisons and so counts as a problem. The limits 3 and 22 themselves pass.
    if (level >= kLowestLevel && level <= kHighestLevel) return std::string();
    char text[64];
    // Whole numbers (a record's int) in full.
    const bool whole = std::isfinite(level) && std::fabs(level) < 1e15 && level == std::floor(level);
    // %g keeps six digits, so a whole 12345678 would come out as 1.23457e+07; %.0f prints it in
    // full. The bound of 1e15 keeps that text well within the 64 bytes.
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%g", level);
    // The range is spelled out in the message, so it has to change together with kLowestLevel and
    // kHighestLevel.
    return std::string("its level ") + text + " is outside the map's levels 3 to 22";
}

int IntOf(const cJSON* object, const char* key, int32_t missing) {
    const cJSON* m = Member(object, key);
    // A missing member and one of another type are treated alike: cJSON_IsNumber answers false for
    // null too, so both give the fallback. A text such as "5" is not converted.
    return cJSON_IsNumber(m) ? TruncInt(m->valuedouble) : missing;
}

// A divisor of 0 or below would give no number: the usual one stands in.
int32_t AccuracyOf(const cJSON* object) {
    const int32_t accuracy = IntOf(object, "floataccuracy", kDefaultAccuracy);
    return accuracy > 0 ? accuracy : kDefaultAccuracy;
}

// The level a settings object stores (member "level" over the accuracy);
// missing, 4000 over it.
float JsonLevel(const cJSON* object) {
    const cJSON* level = Member(object, "level");
    // With the usual accuracy a missing level becomes 4000 / 1000 = 4, which is within the map's
    // levels.
    const float value = cJSON_IsNumber(level) ? static_cast<float>(level->valuedouble) : 4000.0f;
    return value / static_cast<float>(AccuracyOf(object));
}

// Why a settings object's values cannot be stored, or empty when they can:
// a level that is no number, or no level of the map.
std::string LegacyJsonValueProblem(const std::string& text) {
    cJSON* root = cJSON_Parse(text.c_str());
    std::string why;
    // ImportLegacy calls this once LegacyJsonProblem has found an object, so root is expected to
    // be one. The type is tested first because JsonLevel would quietly put 4000 in place of a
    // level that is no number.
    const cJSON* level = Member(root, "level");
    if (level && !cJSON_IsNumber(level))
        why = "its level is no number";
    else
        why = LevelProblem(JsonLevel(root));
    cJSON_Delete(root);
    return why;
}

uint32_t UIntOf(const cJSON* object, const char* key, uint32_t missing) {
    const cJSON* m = Member(object, key);
    return cJSON_IsNumber(m) ? TruncUInt(m->valuedouble) : missing;
}

// A member's text (GBK); a member that is not a string gives the empty text.
CVString TextOf(const cJSON* m) {
    if (!cJSON_IsString(m) || !m->valuestring) return CVString();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(m->valuestring);
    return FromGbk(s, static_cast<int>(std::strlen(m->valuestring)));
}

}  // namespace

// The reference that CreateInstance hands over belongs to this object until the destructor
// releases it. If the storage cannot be created, m_storage stays null and the operations answer 0.
CVSysConfig::CVSysConfig() : m_storage(nullptr) {
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kDataStorageSqliteName), CVString(kDataStorageSqliteClassId),
                                            &out) == VCOM_OK)
        m_storage = static_cast<IVDataStorageInterface*>(out);
}

CVSysConfig::~CVSysConfig() {
    if (m_storage) m_storage->Release();
    m_storage = nullptr;
}

int CVSysConfig::AnswersTo(const CVString& classId) { return classId.Compare(kSysConfigClassId) == 0; }

int CVSysConfig::QueryInterface(const CVString& classId, void** out) {
    if (!out || !AnswersTo(classId)) return VCOM_NOTIMPL;
    // The caller gets a reference of its own and has to release it. On a refusal neither the count
    // nor *out is touched.
    AddRef();
    *out = static_cast<IVSysConfigInterface*>(this);
    return VCOM_OK;
}

int CVSysConfig::Release() { return CVSharedComponent<CVSysConfig>::Release(this, m_ref); }

int CVSysConfig::AddRef() { return m_ref.Add(); }

int CVSysConfig::Init(const CVString& folder, const CVString& name, const CVString& mode, int memoryCount,
                      int fileCount, int sizeLimit, const CVString& legacyFile) {
    if (folder.IsEmpty() || !m_storage) return 0;
    // The store has to be open before the import below, which writes into it.
    if (!m_storage->Init(folder, name, mode, memoryCount, fileCount, sizeLimit)) return 0;
    // The import's outcome is not part of the answer: Init succeeds with a usable store even if
    // the legacy file was refused. A file that stayed is tried again by the next Init that names
    // it.
    if (!legacyFile.IsEmpty()) ImportLegacy(legacyFile);
    return 1;
}

// ---------------------------------------------------------------- values

int CVSysConfig::Replace(const CVString& key, const void* data, int length) {
    if (!m_storage) return 0;
    // One record per setting: the old value goes first.
    if (m_storage->Exists(key)) m_storage->Remove(key);
    return m_storage->Put(key, data, length) ? 1 : 0;
}

int CVSysConfig::ReadBytes(const CVString& key, void* out, int size) {
    if (!m_storage) return 0;
    void* data = nullptr;
    int length = 0;
    // Get hands over a buffer that is freed below whether or not the length fits. A longer value
    // is accepted and its first size bytes are used; a shorter one leaves out unchanged and gives
    // 0.
    if (!m_storage->Get(key, data, length) || !data) return 0;
    const int ok = length >= size;
    if (ok) std::memcpy(out, data, static_cast<size_t>(size));
    VFREE(data);
    return ok;
}

int CVSysConfig::SetInt(const CVString& key, int32_t value) {
    if (!m_storage) return 0;
    // The typed setters share this pattern: remove, then put. A key therefore holds one value even
    // if it is set with another type than before.
    if (m_storage->Exists(key)) m_storage->Remove(key);
    return m_storage->PutInt(key, value) ? 1 : 0;
}

int CVSysConfig::SetUInt(const CVString& key, uint32_t value) {
    if (!m_storage) return 0;
    if (m_storage->Exists(key)) m_storage->Remove(key);
    return m_storage->PutUInt(key, value) ? 1 : 0;
}

int CVSysConfig::SetString(const CVString& key, const CVString& value) {
    if (!m_storage) return 0;
    // The removal stands even if PutString then fails. StoreText relies on that for empty texts:
    // the old value is gone and no new one takes its place.
    if (m_storage->Exists(key)) m_storage->Remove(key);
    return m_storage->PutString(key, value) ? 1 : 0;
}

int CVSysConfig::SetShort(const CVString& key, int16_t value) {
    if (!m_storage) return 0;
    if (m_storage->Exists(key)) m_storage->Remove(key);
    return m_storage->PutShort(key, value) ? 1 : 0;
}

int CVSysConfig::SetFloat(const CVString& key, float value) {
    _tamor_vi::CVByteWriter w;
    uint32_t bits = 0;
    // The float is stored as its 32-bit pattern, so 1.0f goes in as the number 0x3F800000.
    // CVByteWriter lays out the bytes and GetFloat takes them back with CVByteReader, so the two
    // methods have to change together. memcpy copies the bits without breaking the aliasing rules.
    std::memcpy(&bits, &value, 4);
    w.U32(bits);
    return Replace(key, w.Data().data(), 4);
}

int CVSysConfig::SetInt64(const CVString& key, int64_t value) {
    if (!m_storage) return 0;
    if (m_storage->Exists(key)) m_storage->Remove(key);
    return m_storage->PutInt64(key, value) ? 1 : 0;
}

int CVSysConfig::SetBinary(const CVString& key, const void* data, int length) {
    // Refused before Replace can remove anything, so a call without data leaves the stored value
    // as it was.
    if (!data || length <= 0) return 0;
    return Replace(key, data, length);
}

int CVSysConfig::GetInt(const CVString& key, int32_t& value) {
    return m_storage && m_storage->GetInt(key, value) ? 1 : 0;
}

int CVSysConfig::GetUInt(const CVString& key, uint32_t& value) {
    return m_storage && m_storage->GetUInt(key, value) ? 1 : 0;
}

int CVSysConfig::GetString(const CVString& key, CVString& value) {
    return m_storage && m_storage->GetString(key, value) ? 1 : 0;
}

int CVSysConfig::GetShort(const CVString& key, int16_t& value) {
    return m_storage && m_storage->GetShort(key, value) ? 1 : 0;
}

int CVSysConfig::GetFloat(const CVString& key, float& value) {
    unsigned char bytes[4];
    // value is written only after four bytes were read, so a default that the caller put there
    // survives a missing key.
    if (!ReadBytes(key, bytes, 4)) return 0;
    _tamor_vi::CVByteReader r(bytes, 4);
    const uint32_t bits = r.U32();
    std::memcpy(&value, &bits, 4);
    return 1;
}

int CVSysConfig::GetInt64(const CVString& key, int64_t& value) {
    return m_storage && m_storage->GetInt64(key, value) ? 1 : 0;
}

int CVSysConfig::GetBinary(const CVString& key, void*& data, int& length) {
    data = nullptr;
    length = 0;
    if (!m_storage) return 0;
    // The outputs are reset again on failure, whatever Get did to them: the caller sees null and 0
    // and has nothing to free.
    if (!m_storage->Get(key, data, length)) {
        data = nullptr;
        length = 0;
        return 0;
    }
    return 1;
}

int CVSysConfig::Save() { return m_storage ? m_storage->Commit() : 0; }

int CVSysConfig::ResetDefaults() {
    if (!m_storage) return 0;
    // The values are written in the order of the first table, month, the second table, city name.
    // Nothing is committed here, so the caller has to call Save.
    const struct {
        const char* key;
        int32_t value;
    } before[] = {{"locationType", 2}, {"comNum", 1},   {"bund", 4800},  {"cityid", 131},
                  {"flaxsend", 0},     {"flaxrecv", 0}, {"flaxsave", 0}, {"flaxnowifi", 0}},
      after[] = {{"firststart", 1},   {"appupdate", 0},   {"drivestytle", 3}, {"trafficopen", 0},
                 {"flsopen", 1},      {"favopen", 1},     {"hotkeyopen", 0},  {"hotkeypos", 0},
                 {"hotkeyclspos", 0}, {"olmapsdcard", 1}, {"albright", 0},    {"netiapid", -1}};
    // The setters answer 0 or 1, so &= keeps ok at 1 only while each of them succeeds. A failure
    // does not stop the rest: the remaining defaults are still written.
    int ok = 1;
    for (const auto& d : before) ok &= SetInt(Key(d.key), d.value);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_mon counts from 0, so July is 6 and is stored as 7. If the local time cannot be had, the
    // month is 1.
    const uint32_t month = localtime_r(&now, &local) ? static_cast<uint32_t>(local.tm_mon + 1) : 1u;
    ok &= SetUInt(Key("month"), month);
    for (const auto& d : after) ok &= SetInt(Key(d.key), d.value);
    // Given as UTF-16 units with a closing zero, so the name does not depend on the encoding of
    // the source file.
    const unsigned short beijing[] = {0x5317, 0x4EAC, 0};
    ok &= SetString(Key("cityname"), CVString(beijing));
    return ok;
}

// ---------------------------------------------------------------- legacy file

// A store holds no empty value: an empty text of the file leaves the key
// without one, which is all there is to keep of it.
int CVSysConfig::StoreText(const CVString& key, const CVString& value) {
    // SetString runs for an empty text too, because it removes the value stored before. Its answer
    // is then ignored, so an empty field does not make the whole import count as failed.
    const int ok = SetString(key, value);
    return value.IsEmpty() ? 1 : ok;
}

void CVSysConfig::ImportLegacy(const CVString& path) {
    _tamor_vi::CVFile file;
    // No file is the usual state once an earlier import has removed it, so nothing is recorded.
    if (!file.Open(path, _tamor_vi::CVFile::kRead)) return;
    const std::string name = StorageText(path);
    const int size = file.GetLength();
    unsigned char record[kLegacyRecordSize];
    bool binary = false;
    uint32_t format = 0;
    // The size decides first, then the format number in the header; the other 252 bytes are read
    // only if that number fits. binary is true only when both reads were complete.
    if (size == kLegacyRecordSize && file.Read(record, kLegacyHeaderSize) == kLegacyHeaderSize) {
        _tamor_vi::CVByteReader header(record, kLegacyHeaderSize);
        format = header.U32At(8);
        binary = format == kLegacyFormatNumber &&
                 file.Read(record + kLegacyHeaderSize, kLegacyRecordSize - kLegacyHeaderSize) ==
                     static_cast<unsigned>(kLegacyRecordSize - kLegacyHeaderSize);
    }
    std::string text;
    bool unread = false;
    // A file of 316 bytes can still be a JSON text of that length. Its first 64 bytes have been
    // read by then, so the position goes back to the start.
    if (!binary && size > 0 && size <= kLegacyTextLimit && file.SeekToBegin() == 0) {
        text.resize(static_cast<size_t>(size));
        unread = file.Read(&text[0], static_cast<unsigned>(size)) != static_cast<unsigned>(size);
    }
    file.Close();
    // The file is the only copy of its values: it goes only once every one
    // of them is converted and committed. One that holds neither form, or
    // whose values a full disk did not take, stays for the user or the
    // next start, and the reason is recorded.
    std::string why;
    // The order matters: a text cut short by a failed read, or left empty because of its size,
    // would otherwise be reported as bad JSON. why is assigned inside the JSON condition; if it
    // comes back empty, the form is right and the last two branches check the level.
    if (unread)
        why = "it could not be read to its end";
    else if (size == 0)
        why = "it is empty";
    else if (size > kLegacyTextLimit)
        why = "at " + std::to_string(size) + " bytes it is larger than a settings text can be";
    else if (!binary && !(why = LegacyJsonProblem(text)).empty())
        why = size == kLegacyRecordSize
                  ? "a record of format number " + std::to_string(format) + " (this build reads " +
                        std::to_string(kLegacyFormatNumber) + "), and no JSON object"
                  : "neither a " + std::to_string(kLegacyRecordSize) + "-byte record nor a JSON object: " + why;
    else if (binary)
        why = LevelProblem(
            static_cast<int32_t>(_tamor_vi::CVByteReader(record, kLegacyRecordSize).U32At(kLegacyLevelOffset)));
    else
        why = LegacyJsonValueProblem(text);
    // Nothing has been written up to here, so a refused file leaves the stored settings as they
    // were.
    if (!why.empty()) {
        V_FAIL(0, "its settings were not read, the file stays: %s: %s", name.c_str(), why.c_str());
        return;
    }
    // Save runs only if each value was stored. The removal of the file below depends on the commit
    // as well as on the writes.
    const int kept = (binary ? ImportBinary(record) : ImportJson(text.c_str())) && Save();
    if (!kept) {
        // Copied before V_FAIL is called, because that call records a failure of its own and would
        // replace this message.
        const std::string reason = _tamor_vi::VLastFailure().message;
        V_FAIL(0, "its settings were not kept, the file stays: %s", reason.c_str());
        return;
    }
    // Reached only after the commit. If the removal fails the settings still count as kept, and
    // the next Init that names the file finds it again.
    if (!_tamor_vi::CVFile::Remove(path.GetBuffer()))
        V_FAIL(0, "its settings were kept, but the file could not be removed: %s: %s", name.c_str(),
               std::strerror(errno));
}

int CVSysConfig::ImportBinary(const unsigned char* record) {
    _tamor_vi::CVByteReader r(record, kLegacyRecordSize);
    auto I = [&](std::size_t at) { return static_cast<int32_t>(r.U32At(at)); };
    auto U = [&](std::size_t at) { return r.U32At(at); };
    int ok = 1;
    // Offsets count from the start of the record, header included. The tables are split by type,
    // uints going through SetUInt, and so that the two texts are written at their place among the
    // numbers. level stands in the first and the last table with the same offset 84, so the second
    // write repeats the first.
    const struct {
        const char* key;
        std::size_t at;
    } ints1[] = {{"locationType", 64}, {"comNum", 68}, {"bund", 72}, {"x", 76}, {"y", 80},
                 {"level", 84},        {"cityid", 104}},
      uints[] = {{"flaxsend", 108}, {"flaxrecv", 112}, {"flaxsave", 116}, {"flaxnowifi", 120}, {"month", 124}},
      ints2[] = {{"firststart", 128}, {"appupdate", 132}},
      ints3[] = {{"comvermax", 156},    {"comvermid", 160}, {"comvermin", 164},  {"trafficopen", 168},
                 {"flsopen", 172},      {"favopen", 176},   {"hotkeyopen", 180}, {"hotkeypos", 184},
                 {"hotkeyclspos", 188}, {"albright", 192},  {"exitstatus", 204}},
      ints4[] = {{"level", 84}, {"rotation", 88}, {"overlook", 92}, {"mapmode", 100}};
    for (const auto& f : ints1) ok &= SetInt(Key(f.key), I(f.at));
    for (const auto& f : uints) ok &= SetUInt(Key(f.key), U(f.at));
    for (const auto& f : ints2) ok &= SetInt(Key(f.key), I(f.at));
    // Texts end at their zero byte, or at the end of their field.
    ok &= StoreText(Key("verno"), FromGbk(record + 136, 20));
    for (const auto& f : ints3) ok &= SetInt(Key(f.key), I(f.at));
    // This field runs from 216 to 216 + 100 = 316, the end of the record; verno runs from 136 to
    // 156, where comvermax begins. The lengths keep FromGbk inside a field that has no zero byte.
    ok &= StoreText(Key("cityname"), FromGbk(record + 216, 100));
    for (const auto& f : ints4) ok &= SetInt(Key(f.key), I(f.at));
    // Replaces the firststart taken from offset 128: after an import it is 0 whatever the record
    // held. This line therefore has to stay behind the ints2 loop.
    ok &= SetInt(Key("firststart"), 0);
    return ok;
}

int CVSysConfig::ImportJson(const char* text) {
    cJSON* root = cJSON_Parse(text);
    // ImportLegacy has already checked the text. Here, a text that is no object means there is
    // nothing to keep, which counts as success.
    if (!root) return 1;
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        return 1;
    }
    const cJSON* o = root;
    int ok = 1;
    // The fallbacks 2, 1 and 4800, and 131 for cityid below, are the values ResetDefaults writes,
    // so a file without these members gives the usual settings.
    ok &= SetInt(Key("locationType"), IntOf(o, "locationType", 2));
    ok &= SetInt(Key("comNum"), IntOf(o, "comNum", 1));
    ok &= SetInt(Key("bund"), IntOf(o, "bund", 4800));
    // Without a center member x and y are not written, so a position already in the store stays.
    if (const cJSON* center = Member(o, "center")) {
        ok &= SetInt(Key("x"), IntOf(center, "x", 0));
        ok &= SetInt(Key("y"), IntOf(center, "y", 0));
    }
    // One accuracy serves level, rotation and overlook: at 1000 a rotation of 45500 is stored as
    // 45.5. AccuracyOf answers a number above 0, so the divisions are defined.
    const int32_t accuracy = AccuracyOf(o);
    ok &= SetInt(Key("floataccuracy"), accuracy);
    ok &= SetFloat(Key("level"), JsonLevel(o));
    ok &= SetFloat(Key("rotation"), static_cast<float>(IntOf(o, "rotation", 0)) / static_cast<float>(accuracy));
    ok &= SetFloat(Key("overlook"), static_cast<float>(IntOf(o, "overlook", 0)) / static_cast<float>(accuracy));
    ok &= SetInt(Key("mapmode"), IntOf(o, "mapmode", 0));
    ok &= SetInt(Key("cityid"), IntOf(o, "cityid", 131));
    for (const char* k : {"flaxsend", "flaxrecv", "flaxsave", "flaxnowifi"}) ok &= SetUInt(Key(k), UIntOf(o, k, 0));
    ok &= SetInt(Key("month"), IntOf(o, "month", 0));
    ok &= SetInt(Key("firststart"), 0);
    ok &= SetInt(Key("appupdate"), IntOf(o, "appupdate", 0));
    if (const cJSON* m = Member(o, "verno")) ok &= StoreText(Key("verno"), TextOf(m));
    for (const char* k : {"comvermax", "comvermid", "comvermin", "trafficopen", "satefficopen"})
        ok &= SetInt(Key(k), IntOf(o, k, 0));
    ok &= SetInt(Key("favopen"), IntOf(o, "favopen", 1));
    for (const char* k : {"hotkeyopen", "hotkeypos", "hotkeyclspos", "albright", "exitstatus"})
        ok &= SetInt(Key(k), IntOf(o, k, 0));
    for (const char* k : {"cityname", "versioncheck"})
        if (const cJSON* m = Member(o, k)) ok &= StoreText(Key(k), TextOf(m));
    // Written only if the file has them. A key that is missing keeps what the store holds, unlike
    // those above that get a fallback.
    for (const char* k : {"tutorial", "guidepage", "automatic3d"})
        if (Member(o, k)) ok &= SetInt(Key(k), IntOf(o, k, 0));
    // The file's own hand3d wins. Without it the value is the opposite of automatic3d: 1 gives 0,
    // any other number gives 1. With neither member it is 0, so the key is written in each case.
    int32_t hand3d = 0;
    if (Member(o, "hand3d"))
        hand3d = IntOf(o, "hand3d", 0);
    else if (Member(o, "automatic3d"))
        hand3d = IntOf(o, "automatic3d", 0) != 1 ? 1 : 0;
    ok &= SetInt(Key("hand3d"), hand3d);
    if (Member(o, "costalert")) ok &= SetInt(Key("costalert"), IntOf(o, "costalert", 0));
    if (Member(o, "lastdelsatetime")) ok &= SetUInt(Key("lastdelsatetime"), UIntOf(o, "lastdelsatetime", 0));
    if (Member(o, "deleteoldofflinedata"))
        ok &= SetInt(Key("deleteoldofflinedata"), IntOf(o, "deleteoldofflinedata", 0));
    for (const char* k : {"offlineVersionTime", "lastOfflineTipTime"})
        if (Member(o, k)) ok &= SetUInt(Key(k), UIntOf(o, k, 0));
    if (Member(o, "ResPackVersion")) ok &= SetInt(Key("ResPackVersion"), IntOf(o, "ResPackVersion", 0));
    // The account's session credential is not kept in the settings' store
    // (a plain database file): the account signs in again instead.
    if (const cJSON* m = Member(o, "accountname")) ok &= StoreText(Key("accountname"), TextOf(m));
    for (const char* k : {"placetemplate", "tipClickLoactionButton"})
        if (Member(o, k)) ok &= SetInt(Key(k), IntOf(o, k, 0));
    ok &= SetInt(Key("mapitsroute"), IntOf(o, "mapitsroute", 1));
    // Set to 1 whatever the file says, unlike mapitsroute before it, where 1 is just the fallback.
    ok &= SetInt(Key("salepush"), 1);
    ok &= SetInt(Key("firststart"), 0);
    // Freed only now, because o and the members looked up above point into this tree.
    cJSON_Delete(root);
    return ok;
}

int CreateSysConfigInstance(const CVString& classId, void** out) {
    return CVSharedComponent<CVSysConfig>::Create(classId, out);
}

}  // namespace _tamor_framework
