/*
 * Keeps two small JSON files of the configuration folder: a table of version numbers and the list
 * of street-view areas. For the versions, Load fills the local half from the file and copies it to
 * the server half except for three places, which only a parsed service reply fills there; Save
 * writes the local half. For the areas, Load replaces the whole list, and UpdateFromService
 * installs a downloaded copy and loads again. Load must come first in both, because it sets the
 * folder the other file operations use. Mission builders only describe a request and send nothing.
 */
#include "framework/mapdata/catalog/QVDCVersion.h"

#include <cstring>

#include "framework/component/QVAutoLock.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "vi/vos/vsi/VError.h"

namespace _tamor_framework {

using _tamor_vi::CVRect;
using _tamor_vi::CVString;

namespace {

constexpr char kVersionStem[] = "DVVersion";
constexpr char kStreetStem[] = "DVStreet";

// Indexed by place, so the order must follow the QVDC_VER_ constants. A null entry is a place
// without a key: Load skips it, and since Save appends the key as text, a place listed in
// kSaveOrder must have one.
const char* const kKeys[QVDC_VER_PLACES] = {
    "d",
    "bak",
    "lab",
    "note",
    "c",
    "h",
    "stc",
    "stg",
    "std",
    "maps",
    "itss",
    "doms",
    "v_rsc",
    nullptr,
    "navdaymstyle",
    "navdayistyle",
    "navdaysstyle",
    "navnightmstyle",
    "navnightistyle",
    "navnightsstyle",
};

// The order in which the file is written.
const int kSaveOrder[] = {
    QVDC_VER_D,
    QVDC_VER_BAK,
    QVDC_VER_LAB,
    QVDC_VER_NOTE,
    QVDC_VER_MAPS,
    QVDC_VER_ITSS,
    QVDC_VER_DOMS,
    QVDC_VER_STC,
    QVDC_VER_STG,
    QVDC_VER_STD,
    QVDC_VER_C,
    QVDC_VER_V_RSC,
    QVDC_VER_NAVDAYMSTYLE,
    QVDC_VER_NAVDAYISTYLE,
    QVDC_VER_NAVDAYSSTYLE,
    QVDC_VER_NAVNIGHTMSTYLE,
    QVDC_VER_NAVNIGHTISTYLE,
    QVDC_VER_NAVNIGHTSSTYLE,
    QVDC_VER_H,
};

// Places 7 to 9 of the server record are the configuration-version reply's.
bool IsReplyPlace(int place) { return place == QVDC_VER_STC || place == QVDC_VER_STG || place == QVDC_VER_STD; }

}  // namespace

// ---------------------------------------------------------------- versions

CQVDCVersion::CQVDCVersion() {
    // Needed for the three reply places too: Clear passes over them, so this is where they get
    // their first value.
    std::memset(local, 0, sizeof local);
    std::memset(server, 0, sizeof server);
}

// Null is returned for a place out of range and also for a valid place that has no key, so a
// caller has to check.
const char* CQVDCVersion::KeyOf(int place) { return place >= 0 && place < QVDC_VER_PLACES ? kKeys[place] : nullptr; }

// Leaves the reply places alone in both halves, so that a reply parsed earlier is still in the
// server half after a reload.
void CQVDCVersion::Clear() {
    for (int p = 0; p < QVDC_VER_PLACES; ++p) {
        if (IsReplyPlace(p)) continue;
        local[p] = 0;
        server[p] = 0;
    }
}

int CQVDCVersion::Load(const CVString& from) {
    if (from.IsEmpty()) return 0;
    // Runs before the file is read: when reading fails, the places it covers stand at 0 and not at
    // the values of an earlier folder.
    Clear();
    folder = from;
    const CVString path = QVDCPath(folder, kVersionStem, kQVDCTextExtension);
    CQVDBBuffer buffer;
    const int read = QVDCReadFile(path, buffer);
    if (read == QVDC_READ_MISSING) {
        // A missing file is no failure: one is written from the cleared values, and the next Load
        // finds it.
        Save();
        return 1;
    }
    if (read != QVDC_READ_OK) return 0;
    QVDCJsonPtr root(QVDCParseGbk(buffer.data, buffer.length));
    if (!root) return V_FAIL(0, "%s: not JSON", QVDCPathText(path).c_str());
    // Every place is written; one that is not there reads as 0, and is said.
    const char* missing = nullptr;
    // QVDCGetNumber stands before the test of "missing" so that it still runs for each later key;
    // the last condition only keeps the first absent key for the message.
    for (int p = 0; p < QVDC_VER_PLACES; ++p)
        if (kKeys[p] && !QVDCGetNumber(root.get(), kKeys[p], &local[p]) && !missing) missing = kKeys[p];
    // The server half starts equal to the local one, so no difference shows until something newer
    // is stored there.
    for (int p = 0; p < QVDC_VER_PLACES; ++p)
        if (!IsReplyPlace(p)) server[p] = local[p];
    // Only records the message. The result of V_FAIL is not used, and Load still succeeds with 0
    // in those places.
    if (missing)
        V_FAIL(0, "%s: the version \"%s\" is missing or not a number, taken as 0", QVDCPathText(path).c_str(), missing);
    return 1;
}

int CQVDCVersion::Save() {
    if (folder.IsEmpty()) return 0;
    CVString text("{");
    for (int place : kSaveOrder) {
        // A length of 1 means that only the brace is there, so the first pair gets no comma:
        // {"d":3,"bak":4 and so on.
        if (text.GetLength() > 1) text += ",";
        text += "\"";
        text += kKeys[place];
        text += "\":";
        QVDCAppendInt(text, local[place]);
    }
    text += "}";
    return QVDCWriteGbkFile(QVDCPath(folder, kVersionStem, kQVDCTextExtension), text);
}

int CQVDCVersion::BuildDataVersionMission(CQVDBMission& mission, const CVString& ids, const CVString& versions,
                                          const CVString& bakVersions, const CVString& labVersions) {
    CVString url;
    CQVDBUrl().GetVersionUrl(url, ids, versions, bakVersions, labVersions);
    mission.Clear();
    mission.type = 1;
    mission.fileName = kVersionStem;
    mission.url = url;
    return 1;
}

int CQVDCVersion::BuildConfigVersionMission(CQVDBMission& mission) {
    CVString url;
    CQVDBUrl().GetServerVersionUrl(url);
    mission.Clear();
    // Both version missions carry the same file name; the type, 20 here and 1 above, is what tells
    // them apart.
    mission.type = 20;
    mission.fileName = kVersionStem;
    mission.url = url;
    return 1;
}

// Returns 0 for success and -1 for failure, unlike the 1 and 0 of Load and Save. The three numbers
// are read into local variables first, so a reply that lacks one of them or reports an error
// leaves the server half unchanged.
int CQVDCVersion::ParseConfigVersionReply(const unsigned char* bytes, unsigned int length) {
    if (!bytes || length == 0) return -1;
    QVDCJsonPtr root(QVDCParseUtf8(bytes, length));
    if (!root || !cJSON_IsObject(root.get())) return -1;
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(root.get(), "result");
    const cJSON* content = cJSON_GetObjectItemCaseSensitive(root.get(), "content");
    int error = -1, cver = 0, rver = 0, ssd = 0;
    if (!cJSON_IsObject(result) || !cJSON_IsObject(content) || !QVDCGetNumber(result, "error", &error) || error != 0 ||
        !QVDCGetNumber(content, "cver", &cver) || !QVDCGetNumber(content, "rver", &rver) ||
        !QVDCGetNumber(content, "ssd", &ssd))
        return -1;
    server[QVDC_VER_STC] = cver;
    server[QVDC_VER_STG] = rver;
    server[QVDC_VER_STD] = ssd;
    return 0;
}

// ------------------------------------------------------- street-view areas

CQVDCStreetCfg::CQVDCStreetCfg() : fileVersion(0), dataVersion(0) { lock.Create(nullptr); }

// The folder is kept. Load calls this while it already holds the lock, so the lock must let the
// same thread enter again.
void CQVDCStreetCfg::Reset() {
    CQVAutoLock hold(&lock);
    fileVersion = 0;
    dataVersion = 0;
    records.RemoveAll();
}

int CQVDCStreetCfg::Load(const CVString& from) {
    CQVAutoLock hold(&lock);
    folder = from;
    Reset();
    if (folder.IsEmpty()) return 0;
    const CVString path = QVDCPath(folder, kStreetStem, kQVDCTextExtension);
    CQVDBBuffer buffer;
    const int read = QVDCReadFile(path, buffer);
    // No file counts as success with an empty list and both versions at 0.
    if (read == QVDC_READ_MISSING) return 1;
    if (read != QVDC_READ_OK) return 0;
    QVDCJsonPtr root(QVDCParseUtf8(buffer.data, buffer.length));
    buffer.Release();
    int fver = 0, dver = 0;
    const cJSON* cities = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "cities") : nullptr;
    if (!root || !cJSON_IsObject(root.get()) || !QVDCGetNumber(root.get(), "fver", &fver) ||
        !QVDCGetNumber(root.get(), "dver", &dver) || !cJSON_IsArray(cities))
        return V_FAIL(0, "%s: \"fver\", \"dver\" or \"cities\" is missing", QVDCPathText(path).c_str());
    // Filled apart from the records and swapped in at the end. Since Reset has already run, a
    // failed Load leaves the list empty, not half filled.
    _tamor_vi::CVArray<CQVDCStreetCfgRecord> list;
    const cJSON* e = nullptr;
    int leftOut = 0;
    cJSON_ArrayForEach(e, cities) {
        CQVDCStreetCfgRecord r;
        // The conditions stop at the first field that is absent or of the wrong kind; such an
        // element is counted and left out, and the others still load.
        if (QVDCGetNumber(e, "i", &r.id) && QVDCGetText(e, "n", r.name) && QVDCGetNumber(e, "bl", &r.rect.left) &&
            QVDCGetNumber(e, "bt", &r.rect.top) && QVDCGetNumber(e, "br", &r.rect.right) &&
            QVDCGetNumber(e, "bb", &r.rect.bottom))
            list.Add(r);
        else
            ++leftOut;
    }
    QVDCNoteLeftOut(path, leftOut);
    fileVersion = fver;
    dataVersion = dver;
    records.Swap(list);
    return 1;
}

int CQVDCStreetCfg::UpdateFromService() {
    CQVAutoLock hold(&lock);
    if (folder.IsEmpty()) return 0;
    const CVString copy = QVDCPath(folder, kStreetStem, kQVDCTextExtension, "_svc");
    CQVDBBuffer buffer;
    const int read = QVDCReadFile(copy, buffer);
    // Without a downloaded copy there is nothing to install, and that is reported as success.
    if (read == QVDC_READ_MISSING) return 1;
    if (read != QVDC_READ_OK) return 0;
    QVDCJsonPtr root(QVDCParseUtf8(buffer.data, buffer.length));
    int fver = 0;
    if (!root || !cJSON_IsObject(root.get()) || !QVDCGetNumber(root.get(), "fver", &fver))
        return V_FAIL(0, "%s: no numeric \"fver\", kept", QVDCPathText(copy).c_str());
    if (!QVDCInstallFile(copy, QVDCPath(folder, kStreetStem, kQVDCTextExtension))) return 0;
    // Hands Load its own member; that works because Reset leaves the folder as it is.
    Load(folder);
    return 1;
}

int CQVDCStreetCfg::BuildMission(CQVDBMission& mission) {
    CVString v, url;
    // The version of the loaded list goes into the request; after a Load without a file that is 0.
    QVDCAppendInt(v, dataVersion);
    CQVDBUrl().GetStreetConfigUrl(url, v);
    mission.Clear();
    mission.type = 18;
    mission.fileName = kStreetStem;
    mission.url = url;
    return 1;
}

// The pointer leads into the list itself, and the lock ends with the call. It holds only until the
// next Load, Reset or UpdateFromService.
CQVDCStreetCfgRecord* CQVDCStreetCfg::FindById(int id) {
    CQVAutoLock hold(&lock);
    for (int i = 0; i < records.GetSize(); ++i)
        if (records[i].id == id) return &records[i];
    return nullptr;
}

CQVDCStreetCfgRecord* CQVDCStreetCfg::FindByName(const CVString& name) {
    CQVAutoLock hold(&lock);
    for (int i = 0; i < records.GetSize(); ++i)
        if (records[i].name == name) return &records[i];
    return nullptr;
}

bool CQVDCStreetCfg::GetRecordsInRect(int level, const CVRect* rect, CQVDCStreetCfgRecordPtrArray& out) {
    CQVAutoLock hold(&lock);
    // The cast turns a negative level into a large one: -1 becomes 65535 and fails the upper bound
    // of 20.
    const unsigned short lv = static_cast<unsigned short>(level);
    if (!rect || lv < 3 || lv > 20) return false;
    for (int i = 0; i < records.GetSize(); ++i)
        if (QVDCOverlaps(*rect, records[i].rect)) out.Add(&records[i]);
    // Matches are appended and the size of the whole array is tested, so the result speaks for
    // this rectangle only if the caller hands in an empty array, as IsInStreetArea does.
    return out.GetSize() > 0;
}

bool CQVDCStreetCfg::IsInStreetArea(int level, const CVRect* rect) {
    CQVDCStreetCfgRecordPtrArray found;
    found.SetSize(0, 16);
    return GetRecordsInRect(level, rect, found);
}

}  // namespace _tamor_framework
