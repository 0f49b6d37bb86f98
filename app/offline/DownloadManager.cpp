/*
 * Keeps the list of offline download missions, changes it by numbered actions and answers
 * questions about it. The list is loaded from the stored archive, then corrected by the engine's
 * tables and by the files a data generator left in the Documents folder. missions_ is guarded by
 * lock_, which is recursive because methods holding it call others that take it again. updateData
 * stores the list after a change, whereas addMission, setMissionStatusDownloading and
 * importMission leave storing to their caller. The convert functions translate mission statuses
 * into the different numbering of CityResInfo.
 */
#include "app/offline/DownloadManager.h"

#include <cJSON.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "app/common/QLiteStorage.h"
#include "app/offline/OfflineLogicCalls.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "platform/device/Device.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VFile.h"

using navi_engine_data_manager::_NE_DM_DataItem_t;
using tamor_platform::PlistValue;

const char* const DownloadManager::kMissionID = "missionID";
const char* const DownloadManager::kDownloadAction = "downloadAction";
const char* const DownloadManager::kMissionProgress = "missionProgress";
const char* const DownloadManager::kMissionSize = "missionSize";

namespace {

// Guards the creation and release of g_shared only; the missions have their own lock.
std::mutex g_sharedLock;
std::unique_ptr<DownloadManager> g_shared;

// The engine reports at most this many items per table.
constexpr unsigned kTableCapacity = 36;

// The count goes in as the capacity and comes back as the number of items. A missing function or a
// failed call gives an empty table, which callers can't tell from a table without items.
std::vector<_NE_DM_DataItem_t> readTable(unsigned kind) {
    const OfflineLogicCalls& calls = offlineLogicCalls();
    std::vector<_NE_DM_DataItem_t> items(kTableCapacity);
    unsigned count = kTableCapacity;
    if (!calls.getDataItemTable ||
        calls.getDataItemTable(calls.getDataManagerHandle(), kind, items.data(), &count) != 0)
        return {};
    // Clamped, so that a larger count coming back can't add blank items to the end.
    items.resize(count < kTableCapacity ? count : kTableCapacity);
    return items;
}

// The mission ids hold decimal numbers; a foreign text reads 0 as atoi would.
int idNumber(const std::string& id) { return std::atoi(id.c_str()); }

// The status is passed in because it follows from the table the item was read from, not from a
// field of the item.
void fillFromItem(DownloadMission& m, const _NE_DM_DataItem_t& item, int status) {
    m.ratio = item.downloadRatio;
    m.size = static_cast<uint32_t>(item.baseSize);
    m.status = status;
    m.missionUpdateRatio = item.updateRatio;
    m.missionUpdateSize = static_cast<uint32_t>(item.updateSize);
}

// "" when it cannot be read; a FIFO or a device there is refused, never
// waited on.
std::string WholeFile(const std::string& path) {
    std::string text;
    return _tamor_vi::VReadWholeFile(path, &text) ? text : std::string();
}

}  // namespace

namespace {

// The provinces whose entry in the Documents folder's data configuration is
// the one the application package ships: the engine has learnt nothing of
// them (no file list asked for, nothing imported or downloaded). All of
// them while the file is the shipped one byte for byte; none when either
// cannot be read.
struct ShippedEntries {
    // When this is set ids stays empty, so ask through has() rather than looking into ids.
    bool all = false;
    std::set<int> ids;
    bool has(int id) const { return all || ids.count(id) != 0; }
};

ShippedEntries ProvincesAsShipped(const std::string& docsCfg, const std::string& shippedCfg) {
    namespace dm = navi_engine_data_manager;
    ShippedEntries out;
    const std::string shipped = WholeFile(shippedCfg);
    const std::string docs = WholeFile(docsCfg);
    // An unreadable file reads as an empty text. Without this test two unreadable files would
    // compare equal below and pass for a configuration exactly as shipped.
    if (shipped.empty() || docs.empty()) return out;
    if (docs == shipped) {
        out.all = true;
        return out;
    }
    // Each province compared in the engine's own text of it, so that a
    // rewrite of the file (an import or a download of another province)
    // leaves the untouched ones as they were.
    auto entries = [](const std::string& text, const std::string& where, std::map<int, std::string>* into) {
        dm::_NE_DM_DataCfg_t cfg;
        if (dm::CNaviEngineUtilManager::ParseDataCfgText(text.data(), text.size(), where.c_str(), &cfg) !=
            dm::NE_DM_Cfg_Complete)
            return false;
        for (int i = 0; i < cfg.count; ++i)
            (*into)[cfg.provinces[i].id] = dm::CNaviEngineUtilManager::ProvinceText(cfg.provinces[i]);
        // The map already holds each province's text as its own string, so the parsed
        // configuration can be released.
        dm::FreeDataCfg(&cfg);
        return true;
    };
    std::map<int, std::string> fromPackage, fromDocs;
    if (!entries(shipped, shippedCfg, &fromPackage) || !entries(docs, docsCfg, &fromDocs)) return out;
    for (const auto& p : fromDocs) {
        auto it = fromPackage.find(p.first);
        // A province missing from the package, or one whose text came out empty, gives no proof of
        // being unchanged and is left out.
        if (it != fromPackage.end() && !p.second.empty() && it->second == p.second) out.ids.insert(p.first);
    }
    return out;
}

}  // namespace

namespace {

// What is on disk of each province the data generator's record
// "navi/datagen.stamp" names: it lists each file it wrote as "N/NAME SIZE"
// below "navi/", N the province.
struct StampedProvince {
    // The starting values let the record's lines be folded in one by one: whole falls at the first
    // file that is missing or of another size, any rises at the first one present.
    bool whole = true;  // every file listed is there at its size
    bool any = false;   // one of them at least is there
};

std::map<int, StampedProvince> StampedProvinces(const std::string& navi) {
    std::istringstream in(WholeFile(navi + "datagen.stamp"));
    std::map<int, StampedProvince> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string path;
        long long size = -1;
        if (!(fields >> path >> size) || size < 0) continue;
        const std::size_t slash = path.find('/');
        // Takes one or two digits, a single slash and a plain name: "7/a.dat" and "31/a.dat" pass,
        // while "123/a.dat", "x/a.dat" and "1/b/a.dat" are skipped. The path is appended to the
        // navi folder below, so it must not lead out of it.
        if (slash == 0 || slash == std::string::npos || slash > 2 || path.find_first_not_of("0123456789") != slash ||
            path.find('/', slash + 1) != std::string::npos || path.find("..") != std::string::npos)
            continue;
        const int province = std::atoi(path.substr(0, slash).c_str());
        struct stat st {};
        const bool regular = ::stat((navi + path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        StampedProvince& p = out[province];
        // A file of the wrong size clears whole but still sets any. Such a province doesn't count
        // as generated, yet removeGeneratedProvince still clears it away.
        p.whole = p.whole && regular && st.st_size == size;
        p.any = p.any || regular;
    }
    return out;
}

}  // namespace

// The provinces whose data the data generator wrote into the Documents
// folder count while every file its record lists for them is there at its
// size. Only while the province's entry in the Documents folder's data
// configuration is still the one the application package ships: one
// written otherwise (a download or an import of it, a test's fixture)
// holds the state that counts.
std::set<int> generatedProvinces() {
    const std::string docs = tamor_platform::Device::DocumentsDirectory();
    const ShippedEntries shipped =
        ProvincesAsShipped(docs + "naviDataCfg.dat", tamor_platform::Device::AppPackageDirectory() + "naviDataCfg.dat");
    // No province can qualify any more, so the record and the files it lists needn't be looked at.
    if (!shipped.all && shipped.ids.empty()) return {};
    std::set<int> out;
    for (const auto& p : StampedProvinces(docs + "navi/"))
        if (p.second.whole && shipped.has(p.first)) out.insert(p.first);
    return out;
}

namespace {

struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};

// The name of the engine's item, as UTF-16; empty when it has none.
std::vector<unsigned short> ItemName(int id) {
    for (const _NE_DM_DataItem_t& item : readTable(5)) {
        if (item.id != id) continue;
        std::vector<unsigned short> name;
        // The name sits in a fixed array that may be filled to the end, so the loop stops at the
        // array's size as well as at a zero unit.
        for (std::size_t k = 0; k < sizeof item.name / sizeof item.name[0] && item.name[k]; ++k)
            name.push_back(static_cast<unsigned short>(item.name[k]));
        return name;
    }
    return {};
}

// The cities' package names ("p") under the province of the catalogue
// whose name ("n", GBK) is the given one.
void CatalogueCities(const cJSON* list, const std::vector<unsigned short>& province, bool inside,
                     std::vector<std::string>* out) {
    // Walks the tree by recursion through each entry's "c" list. A missing list ends the loop at
    // once, which is also how the recursion ends at the leaves.
    for (const cJSON* r = cJSON_IsArray(list) ? list->child : nullptr; r; r = r->next) {
        const cJSON* n = cJSON_GetObjectItemCaseSensitive(r, "n");
        const cJSON* p = cJSON_GetObjectItemCaseSensitive(r, "p");
        // Set only for the direct children of the entry that matched. Their package names are
        // collected and nothing below them is visited.
        if (inside) {
            if (cJSON_IsString(p)) out->push_back(p->valuestring);
            continue;
        }
        bool named = false;
        if (cJSON_IsString(n)) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(n->valuestring);
            const int length = static_cast<int>(std::strlen(n->valuestring));
            std::vector<unsigned short> wide(static_cast<std::size_t>(length) + 1);
            // The catalogue's bytes are converted so that both names are compared as UTF-16 units.
            // A conversion that yields no units matches nothing.
            const int units = _tamor_vi::CVCMMap::MultiByteToWideChar(0, bytes, length, wide.data(), length + 1);
            named = units > 0 && std::vector<unsigned short>(wide.begin(), wide.begin() + units) == province;
        }
        CatalogueCities(cJSON_GetObjectItemCaseSensitive(r, "c"), province, named, out);
    }
}

// The map packages the data generator wrote for a province: in each
// density folder, those of the cities the application package's catalogue
// (cfg/<density>/DVDirectory.cfg) lists under the province of the engine's
// name for it that the folder's record (mapdata.stamp, a "package NAME"
// line each) lists too, and that are there.
std::vector<std::string> GeneratedMapPackages(int province) {
    const std::vector<unsigned short> name = ItemName(province);
    std::vector<std::string> out;
    // Without a name no catalogue entry can be matched to the province.
    if (name.empty()) return out;
    for (const char* density : {"h/", "l/"}) {
        const std::string vmp = tamor_platform::Device::DocumentsDirectory() + "vmp/" + density;
        std::istringstream stamp(WholeFile(vmp + "mapdata.stamp"));
        std::set<std::string> stamped;
        for (std::string line; std::getline(stamp, line);)
            if (line.compare(0, 8, "package ") == 0) stamped.insert(line.substr(8));
        if (stamped.empty()) continue;
        const std::string text =
            WholeFile(tamor_platform::Device::AppPackageDirectory() + "cfg/" + density + "DVDirectory.cfg");
        // A catalogue that can't be read or parsed gives a null root. The cJSON lookups accept
        // null, so that density simply yields no cities.
        std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(text.c_str()));
        std::vector<std::string> cities;
        CatalogueCities(cJSON_GetObjectItemCaseSensitive(root.get(), "cities"), name, false, &cities);
        for (const std::string& city : cities) {
            struct stat st {};
            const std::string file = vmp + city + ".dat";
            // lstat doesn't follow links, so a symbolic link in a package's place is not a regular
            // file here and is not listed for removal. A name with a slash is refused because it
            // would point into another folder.
            if (stamped.count(city) && city.find('/') == std::string::npos && ::lstat(file.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode))
                out.push_back(file);
        }
    }
    return out;
}

}  // namespace

// Whether or not the province counts as generated: the generator's files
// left beside a download of it are the province's data on disk all the
// same, and a removal leaves none of them, its map packages included.
bool removeGeneratedProvince(int province, std::string* why) {
    // True means that nothing is left to remove, so it is also the answer for a negative number
    // and for a province without any stamped file on disk.
    if (province < 0) return true;
    const std::string navi = tamor_platform::Device::DocumentsDirectory() + "navi/";
    const auto stamped = StampedProvinces(navi);
    const auto it = stamped.find(province);
    if (it == stamped.end() || !it->second.any) return true;
    // The map packages go before the province's folder. If one can't be removed, the stamped files
    // are still there and a later call finds the province again; with the folder gone first, the
    // check above would return early and the remaining packages would stay.
    for (const std::string& file : GeneratedMapPackages(province)) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        if (ec) {
            *why = file + ": cannot be removed: " + ec.message();
            return false;
        }
    }
    const std::string folder = navi + std::to_string(province);
    std::error_code ec;
    // A folder that is already gone is not an error for remove_all.
    std::filesystem::remove_all(folder, ec);
    if (!ec) return true;
    *why = folder + ": cannot be removed: " + ec.message();
    return false;
}

// Creates the manager at the first call, with the lock held so that two threads can't build two.
// The pointer remains owned by g_shared and must not be deleted by the caller.
DownloadManager* DownloadManager::sharedInstance() {
    std::lock_guard<std::mutex> g(g_sharedLock);
    if (!g_shared) g_shared = std::make_unique<DownloadManager>(QNaviOfflineStorage::getInstance());
    return g_shared.get();
}

// Pointers obtained from sharedInstance are invalid after this; the next call to it builds a new
// manager, which loads the list again.
void DownloadManager::releaseInstance() {
    std::lock_guard<std::mutex> g(g_sharedLock);
    g_shared.reset();
}

// The storage has to be set before the list is read. With a null storage the engine's tables and
// the generated files are the only sources.
DownloadManager::DownloadManager(QNaviOfflineStorage* storage) : storage_(storage) { readDownloadStatus(); }

// Builds the dictionary that updateData takes apart. An empty id leaves its key out, which suits
// the actions that go over the whole list.
PlistValue::Dictionary DownloadManager::request(const std::string& id, int action, int progress, uint64_t size) {
    PlistValue::Dictionary d;
    if (!id.empty()) d[kMissionID] = id;
    d[kDownloadAction] = PlistValue::Integer(action);
    d[kMissionProgress] = PlistValue::Integer(progress);
    d[kMissionSize] = PlistValue::Integer(static_cast<int64_t>(size));
    return d;
}

// Takes no lock: the caller holds lock_ and keeps it while using the pointer, which points into
// missions_ and is invalid once a mission is added or erased.
DownloadMission* DownloadManager::find(const std::string& id) {
    for (DownloadMission& m : missions_)
        if (m.missionID == id) return &m;
    return nullptr;
}

const DownloadMission* DownloadManager::find(const std::string& id) const {
    for (const DownloadMission& m : missions_)
        if (m.missionID == id) return &m;
    return nullptr;
}

// Compares ids as numbers, so an engine item 7 finds a mission stored as "07" and no second one is
// made. The reference returned holds only until the next mission is added or erased.
DownloadMission& DownloadManager::findOrAppendByNumber(int id) {
    for (DownloadMission& m : missions_)
        if (idNumber(m.missionID) == id) return m;
    missions_.emplace_back(std::to_string(id));
    return missions_.back();
}

template <class Test>
bool DownloadManager::any(Test t) const {
    // Takes the lock itself, also when the caller already has it, as addMission does by way of
    // haveOtherMissionDownloading. An empty list answers false.
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (const DownloadMission& m : missions_)
        if (t(m)) return true;
    return false;
}

// Counts only real changes, so a repeated pause writes nothing.
template <class Test>
bool DownloadManager::setAll(Test t, int status) {
    // Takes no lock: updateData calls it with lock_ held.
    bool changed = false;
    for (DownloadMission& m : missions_) {
        if (t(m) && m.status != status) {
            m.status = status;
            changed = true;
        }
    }
    return changed;
}

// Applies one action to the list and stores the list if something changed. The result tells
// whether there was a change, not whether storing it succeeded; an unknown action or mission id
// gives false.
bool DownloadManager::updateData(const PlistValue::Dictionary& d) {
    auto value = [&d](const char* key) -> const PlistValue* {
        auto it = d.find(key);
        return it == d.end() ? nullptr : &it->second;
    };
    const PlistValue* actionValue = value(kDownloadAction);
    if (!actionValue || !actionValue->isNumber()) return false;
    const int64_t action = actionValue->integerValue();
    const PlistValue* idValue = value(kMissionID);
    const std::string id = idValue && idValue->isString() ? idValue->stringValue() : std::string();
    // Kept apart from the text, so that a dictionary without an id can't match a mission whose id
    // is empty.
    const bool hasId = idValue && idValue->isString();
    const PlistValue* progressValue = value(kMissionProgress);
    const int progress = progressValue ? static_cast<int>(progressValue->integerValue()) : 0;
    const PlistValue* sizeValue = value(kMissionSize);
    const uint64_t size = sizeValue ? static_cast<uint64_t>(sizeValue->integerValue()) : 0;

    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        DownloadMission* m = hasId ? find(id) : nullptr;
        switch (action) {
            case 0:
            case 1:
            case 2:
                if (m) {
                    // Action 0 gives status 2 (running), 1 gives 1 (waiting) and 2 gives 0
                    // (paused). Unlike setAll, this counts as a change even when the status was
                    // already the same, so the list is stored again.
                    m->status = action == 0 ? 2 : action == 1 ? 1 : 0;
                    changed = true;
                }
                break;
            case 3:
                for (auto it = missions_.begin(); hasId && it != missions_.end(); ++it) {
                    if (it->missionID == id) {
                        // Erasing makes the iterator and m invalid, so the loop has to be left at
                        // once.
                        missions_.erase(it);
                        changed = true;
                        break;
                    }
                }
                break;
            case 4:
                if (m) {
                    // Ends a first download and an update alike, which is why the update's size
                    // and ratio are cleared too.
                    m->status = 3;
                    m->ratio = 100;
                    m->missionUpdateSize = 0;
                    m->missionUpdateRatio = 0;
                    changed = true;
                }
                break;
            case 5:
                changed = setAll([](const DownloadMission& x) { return x.isNotRunning(); }, 1);
                break;
            case 6:
                changed = setAll([](const DownloadMission& x) { return x.isErrStatus(); }, 1);
                break;
            case 7:
                changed = setAll([](const DownloadMission& x) { return x.isPausable(); }, 0);
                break;
            case 8:
            case 9:
                // The two actions differ only in the status they set. Missions already in an error
                // status are included, so a later error replaces an earlier one.
                changed = setAll([](const DownloadMission& x) { return x.isNotPause() || x.isErrStatus(); },
                                 action == 8 ? 4 : 5);
                break;
            case 10:
                if (m && m->ratio != progress) {
                    m->ratio = progress;
                    // Progress of 100 finishes the mission, but only as a change: going from 99 to
                    // 100 sets status 3, while 100 reported again leaves the status as it is.
                    if (progress > 99) m->status = 3;
                    changed = true;
                }
                break;
            case 11:
                if (m && m->size != size) {
                    m->size = size;
                    changed = true;
                }
                break;
            case 12:
                if (m && m->missionUpdateRatio != progress) {
                    // The progress of an update never changes the status, not even at 100; action
                    // 4 is what completes the update.
                    m->missionUpdateRatio = progress;
                    changed = true;
                }
                break;
            default:
                break;
        }
    }
    // Called after the lock's scope has ended: storageDownloadStatus takes the lock again just to
    // copy the list, so this method doesn't hold it during the save.
    if (changed) storageDownloadStatus();
    return changed;
}

// Returns a copy, which stays usable after the lock is released whatever happens to the list.
std::optional<DownloadMission> DownloadManager::getValue(const std::string& id) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const DownloadMission* m = find(id);
    if (!m) return std::nullopt;
    return *m;
}

bool DownloadManager::hasMission(const std::string& id) const { return getValue(id).has_value(); }

// Appends without looking for the id, so a caller that wants a single entry asks hasMission first.
void DownloadManager::addMission(const std::string& id) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    DownloadMission m(id);
    // One mission runs at a time: with A at status 2, a new B gets 1 and waits; with no other
    // mission at 2, B gets 2 itself.
    m.status = haveOtherMissionDownloading(id) ? 1 : 2;
    missions_.push_back(m);
}

bool DownloadManager::setMissionStatusDownloading(const std::string& id) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    DownloadMission* m = find(id);
    if (!m) return false;
    // The mission itself is left out of the question, so one already at status 2 stays there
    // instead of waiting for itself.
    m->status = haveOtherMissionDownloading(id) ? 1 : 2;
    return true;
}

bool DownloadManager::haveOtherMissionDownloading(const std::string& id) const {
    return any([&id](const DownloadMission& m) { return m.missionID != id && m.status == 2; });
}

void DownloadManager::importMission(const std::string& id, int32_t size) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    DownloadMission* m = find(id);
    if (!m) {
        // An import over a known id reuses its entry. The pointer is taken after the append, which
        // may move the whole list.
        missions_.emplace_back(id);
        m = &missions_.back();
    }
    m->status = 3;
    m->size = static_cast<uint64_t>(static_cast<int64_t>(size));
    m->ratio = 100;
}

void DownloadManager::releaseTheLock(bool) {}

// Two passes set the order: unfinished missions that aren't running come first, then finished ones
// and those that need an update. With A needing an update and B paused halfway, kind 0 gives B, A,
// though A stands first in the list.
std::vector<std::string> DownloadManager::getExecutableMission(int kind) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<std::string> ids;
    // Marks what the first pass took, so that no mission is listed twice.
    std::vector<bool> taken(missions_.size(), false);
    for (size_t i = 0; i < missions_.size(); ++i) {
        if (missions_[i].isNotRunning() && !missions_[i].isFinish()) {
            ids.push_back(missions_[i].missionID);
            taken[i] = true;
        }
    }
    for (size_t i = 0; i < missions_.size(); ++i) {
        const DownloadMission& m = missions_[i];
        if (taken[i]) continue;
        // Kind 6 drops the need of an update as a reason, leaving only finished missions that
        // aren't running for this pass.
        if ((m.isNotRunning() && m.isFinish()) || (kind != 6 && m.isNeedUpdate())) ids.push_back(m.missionID);
    }
    return ids;
}

std::vector<std::string> DownloadManager::getAllMissionID() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<std::string> ids;
    for (const DownloadMission& m : missions_) ids.push_back(m.missionID);
    return ids;
}

std::vector<DownloadMission> DownloadManager::allMissions() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return missions_;
}

// For this and the three questions after it, an unknown id answers false.
bool DownloadManager::isMissionPausable(const std::string& id) const {
    auto m = getValue(id);
    return m && m->isPausable();
}
bool DownloadManager::isMissionNeedUpdate(const std::string& id) const {
    auto m = getValue(id);
    return m && m->isNeedUpdate();
}
bool DownloadManager::isMissionFinish(const std::string& id) const {
    auto m = getValue(id);
    return m && m->isFinish();
}
bool DownloadManager::isMissionUpdating(const std::string& id) const {
    auto m = getValue(id);
    return m && m->isUpdating();
}

// True when no mission is left to start, so an empty list counts as all started; isMissionAllPause
// treats an empty list the same way.
bool DownloadManager::isMissionAllStart() const {
    return !any([](const DownloadMission& m) {
        return (m.isNotRunning() && !m.isFinish()) || m.isUpdatePausing() || m.isNeedUpdate();
    });
}

bool DownloadManager::isMissionAllPause() const {
    return !any([](const DownloadMission& m) { return m.isNotPause(); });
}

// True as soon as one mission needs an update, and false for an empty list.
bool DownloadManager::isMissionAllNeedUpdate() const {
    return any([](const DownloadMission& m) { return m.isNeedUpdate(); });
}

bool DownloadManager::isMissionUpdating() const {
    return any([](const DownloadMission& m) { return m.isUpdating(); });
}

// Wider than the question for a single id: an update that is pausing or waiting counts here too.
bool DownloadManager::isMissionNeedUpdate() const {
    return any([](const DownloadMission& m) { return m.isNeedUpdate() || m.isUpdatePausing() || m.isUpdateWaiting(); });
}

bool DownloadManager::isDataReady() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const DownloadMission* base = find("0");
    if (!base || !base->isFinish()) return false;
    int finished = 0;
    for (const DownloadMission& m : missions_)
        if (m.isFinish()) ++finished;
    // The count includes mission "0", so besides it at least one more finished mission is needed.
    return finished >= 2;
}

bool DownloadManager::hasOtherMission() const {
    return any([](const DownloadMission& m) { return m.missionID != "0"; });
}

// The archive is built under the lock and written after its release. False means there is no
// storage or the save failed; the list in memory is the same either way.
bool DownloadManager::storageDownloadStatus() {
    PlistValue::Array archive;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (const DownloadMission& m : missions_) archive.push_back(m.encode());
    }
    if (!storage_) return false;
    storage_->getStorage().setValue(PlistValue(std::move(archive)), kDownloadManagerStorageKey);
    return storage_->saveStorage();
}

// Loads the stored missions first, so that the engine's tables can then correct them and add the
// ones they lack.
void DownloadManager::readDownloadStatus() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (storage_ && storage_->getStorage().hasValueForKey(kDownloadManagerStorageKey)) {
        const PlistValue stored = storage_->getStorage().valueForKey(kDownloadManagerStorageKey);
        if (stored.isArray()) {
            for (const PlistValue& v : stored.arrayValue()) {
                DownloadMission m;
                // A damaged or foreign entry is left out rather than guessed at.
                if (DownloadMission::decode(v, &m)) missions_.push_back(m);
            }
        }
    }
    reviseDownloadStatusAccordingEngine();
    // Runs last, over stored and engine entries alike. A status 2 left over from the last store
    // would make addMission put each new mission in the waiting state behind it.
    for (DownloadMission& m : missions_)
        if (m.isPausable()) m.status = 0;
}

// Brings the list in line with what the engine finds on disk. The steps depend on their order:
// partly downloaded items, then complete ones, then the removal of finished missions without data,
// then generated provinces.
void DownloadManager::reviseDownloadStatusAccordingEngine() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const auto partlyDownloaded = readTable(1);
    for (const _NE_DM_DataItem_t& item : partlyDownloaded) fillFromItem(findOrAppendByNumber(item.id), item, 0);
    const auto downloaded = readTable(2);
    const auto fresh = readTable(3);
    const auto partly = readTable(4);
    auto listed = [](const std::vector<_NE_DM_DataItem_t>& t, int id) {
        for (const _NE_DM_DataItem_t& i : t)
            if (i.id == id) return true;
        return false;
    };
    std::vector<_NE_DM_DataItem_t> collected;
    // Items that are also in table 3 or 4 have an update at hand and are passed over. Setting them
    // to 3 would wipe the update status their stored mission carries.
    for (const _NE_DM_DataItem_t& item : downloaded)
        if (!listed(fresh, item.id) && !listed(partly, item.id)) collected.push_back(item);
    for (const _NE_DM_DataItem_t& item : collected) fillFromItem(findOrAppendByNumber(item.id), item, 3);
    // Data the generator wrote counts as downloaded where the engine's own
    // configuration has it in no state at all (the application package
    // ships none downloaded); a state the engine holds stays as it is.
    const std::set<int> generated = generatedProvinces();
    // A finished mission whose files the engine finds none of (a removal
    // cut short, or one whose mission could not be stored) is no download:
    // the list says what is on disk.
    const auto none = readTable(0);
    // erase returns the next position, so the iterator is advanced only when nothing was erased.
    for (auto it = missions_.begin(); it != missions_.end();) {
        const int id = idNumber(it->missionID);
        if (it->isFinish() && listed(none, id) && !generated.count(id))
            it = missions_.erase(it);
        else
            ++it;
    }
    if (generated.empty()) return;
    for (const _NE_DM_DataItem_t& item : readTable(5)) {
        // A province in any of the engine's four download tables is left alone, so the generated
        // files speak only for provinces the engine has no state for.
        if (!generated.count(item.id) || listed(partlyDownloaded, item.id) || listed(downloaded, item.id) ||
            listed(fresh, item.id) || listed(partly, item.id))
            continue;
        DownloadMission& m = findOrAppendByNumber(item.id);
        fillFromItem(m, item, 3);
        // Set after fillFromItem, which has just copied the engine's ratio over it.
        m.ratio = 100;
    }
}

// Marks the missions for which the engine has an update. Items without a mission are passed over,
// not added, and the result is not stored here.
void DownloadManager::refreshUpdateStatusAccordingEngine() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto apply = [this](unsigned kind, int status) {
        for (const _NE_DM_DataItem_t& item : readTable(kind)) {
            for (DownloadMission& m : missions_) {
                if (idNumber(m.missionID) != item.id) continue;
                // An update that is already pausing, waiting or running keeps its status and size,
                // so a refresh in the middle of it doesn't throw it back.
                if (!m.isUpdatePausing() && !m.isUpdateWaiting() && !m.isUpdating()) {
                    m.status = status;
                    m.missionUpdateSize = static_cast<uint32_t>(item.updateSize);
                }
                break;
            }
        }
    };
    apply(3, 7);
    apply(4, 0);
}

int DownloadManager::convertStatus(int s) {
    // Indexed by mission status, giving the status CityResInfo words: 2 becomes 0 ("正在下载"), 0
    // becomes 2 ("已暂停") and 7 becomes 5 ("有更新包"). Anything outside 0 to 7 becomes -1, which has no
    // text.
    static const int kItem[] = {2, 1, 0, 3, 7, 6, 4, 5};
    return s >= 0 && s <= 7 ? kItem[s] : -1;
}

// Coarser than convertStatus: 0, 4, 5 and 6 all become 2, so a mission at 6 reads as paused here
// where convertStatus gives 4. The item's own status matters only for an unknown mission status,
// where 8 is kept.
int DownloadManager::convertStatusForAll(int s, int itemStatus) {
    switch (s) {
        case 1:
            return 1;
        case 2:
            return 0;
        case 3:
            return 3;
        case 7:
            return 5;
        case 0:
        case 4:
        case 5:
        case 6:
            return 2;
        default:
            return itemStatus == 8 ? 8 : -1;
    }
}

// Sorts the missions into two lists by isFinish. It appends without clearing the lists and leaves
// name and sizes at their defaults, so a caller that needs those fills them in by cityID.
bool DownloadManager::getDownloadDataContext(std::vector<CityResInfo>* finished,
                                             std::vector<CityResInfo>* loading) const {
    if (!finished || !loading) return false;
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (const DownloadMission& m : missions_) {
        CityResInfo info;
        info.cityID = m.missionID;
        info.downloadRatio = m.ratio;
        info.updateRatio = m.missionUpdateRatio;
        info.status = convertStatus(m.status);
        (m.isFinish() ? finished : loading)->push_back(info);
    }
    return true;
}

bool DownloadManager::getAllDataContext(std::vector<CityResInfo>* items) const {
    if (!items) return false;
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (CityResInfo& item : *items) {
        const DownloadMission* m = find(item.cityID);
        // An item without a mission loses its former status and becomes -1, except that 8 is kept.
        // Ratios are not touched here.
        item.status = m ? convertStatusForAll(m->status, item.status) : (item.status == 8 ? 8 : -1);
    }
    return true;
}

// Updates ratios and status of one item from its mission. When it returns false the item is
// unchanged, so a caller may go on using its earlier values.
bool DownloadManager::getCityInfoContext(CityResInfo* item) const {
    if (!item || item->cityID.empty()) return false;
    std::lock_guard<std::recursive_mutex> g(lock_);
    const DownloadMission* m = find(item->cityID);
    if (!m) return false;
    item->downloadRatio = m->ratio;
    item->updateRatio = m->missionUpdateRatio;
    item->status = convertStatus(m->status);
    return true;
}
