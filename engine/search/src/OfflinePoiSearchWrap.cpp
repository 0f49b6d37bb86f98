/*
 * Answers searches over one province at a time, whose data is a main POI file and, behind a
 * deletion file, numbered update files. Prepare opens the files, initialises the shared and
 * per-file readers and gives each POI file its own engine. A search then asks the engines one by
 * one, merges their sorted answers into the caller's array and marks ids with the file they came
 * from. m_loaded and m_state record what is loaded, and point searches keep handle lists for
 * GetPoiInfoByPoint. Init and the searches hold m_lock while they call Prepare, which takes it
 * again, so the lock has to be re-entrant.
 */
#include "engine/search/src/OfflinePoiSearchWrap.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vi/com/datafile/CommonHeader.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

using ModuleList = _tamor_vi::CVArray<SEBaseModule*, SEBaseModule*>;

using Lock = SEMutexLock;

namespace {

// Initialises every module of the list that is not ready; the position of
// the first that fails, or -1.
int InitModules(const ModuleList& list, const _tamor_vi::CVString& folder, int id) {
    // Modules before the failing one stay ready, so a retry skips them and starts at the one that
    // failed. The position returned matters: Prepare works out the POI file from it.
    for (int i = 0; i < list.GetSize(); ++i) {
        if (list[i]->IsReady()) continue;
        if (!list[i]->Init(folder, id)) return i;
    }
    return -1;
}

// The suggest readers are in no module list, so callers release those in a loop of their own.
void ReleaseModules(const ModuleList& list) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i]->IsReady()) list[i]->UnInit();
}

// The length is tested before the read, and the parse sees the buffer only after a full read. In
// ReOpenPoiFile the result merely picks the wording of the failure; PoiDeletionList::Load decides
// whether the file is accepted.
bool HeaderPasses(_tamor_vi::CVFile* file) {
    unsigned char head[kSECommonHeaderSize];
    SECommonHeader common{};
    return SEUtil::FileLength(file) >= kPoiDeletionHeaderSize && SEUtil::ReadAt(file, 0, head, sizeof head) &&
           ParseCommonHeader(head, sizeof head, &common) && VerifyCommonHeader(&common, kSEDataFormatVersion);
}

// optional: a missing file is no failure (the update files end at the
// first one missing), so nothing is logged for it.
_tamor_vi::CVFile* OpenForReading(const _tamor_vi::CVString& path, bool optional = false) {
    _tamor_vi::CVFile* f = new (std::nothrow) _tamor_vi::CVFile();
    if (!f) return nullptr;
    // A missing and an unreadable file both come back as null. The caller tells them apart with
    // OpenFoundNothing, which has to run before anything else replaces the last failure.
    if (!f->Open(path, _tamor_vi::CVFile::kRead)) {
        if (optional) {
            delete f;
            return nullptr;
        }
        char gbk[512];
        SEUtil::StringToGbkBuffer(path, gbk, sizeof gbk);
        SE_LOG_ERROR("open file failed %s", gbk);
        delete f;
        return nullptr;
    }
    return f;
}

// After an open of an optional file failed: whether nothing is there. A
// folder or a file that cannot be read in its place is no absent file: the
// province read without it would answer as if it had never been written.
bool OpenFoundNothing() { return _tamor_vi::VLastFailure().code == ENOENT; }

// Why the last open of a file failed.
const char* OpenFailureText() {
    const int code = _tamor_vi::VLastFailure().code;
    // EINVAL gets a text of its own because strerror would only speak of an invalid argument,
    // which says nothing about the file.
    return code == EINVAL ? "not a regular file" : std::strerror(code);
}

// The pointer is taken by reference and set to null, so closing a slot twice, or one that was
// never opened, does nothing.
void CloseFile(_tamor_vi::CVFile*& f) {
    if (!f) return;
    f->Close();
    delete f;
    f = nullptr;
}

}  // namespace

// Expects the heaviest result first and returns how many leading results to keep. If the cut
// factor were one half, weights 80, 50, 39 would give a limit of 40 and a count of 2. A null array
// or fewer than two results leaves the count as it is.
int SECutByScore(const _NE_Search_POIInfo_t* results, int count) {
    if (!results || count < 2) return count;
    const int cut = static_cast<int>(kSEScoreCut * results[0].nWeight);
    for (int i = 1; i < count; ++i)
        if (results[i].nWeight < cut) return i;
    return count;
}

namespace {

// Ranked results need not start with the heaviest, so the whole array is scanned. The search for
// the best starts at 0, so weights that are all negative give a limit of 0.
int32_t CutWeight(const _NE_Search_POIInfo_t* results, int count) {
    int32_t best = 0;
    for (int i = 0; i < count; ++i) best = std::max(best, results[i].nWeight);
    return static_cast<int32_t>(kSEScoreCut * best);
}

}  // namespace

// Drops a result only if it is both below the limit and in tier 0; a higher tier stays whatever
// its weight. With a limit of 40, weights 80, 10, 50, 20 and tiers 0, 2, 0, 0 leave 80, 10, 50 and
// a count of 3.
int SECutRanked(_NE_Search_POIInfo_t* results, uint64_t* ranks, int count) {
    if (!results || !ranks || count < 2) return count;
    const int32_t cut = CutWeight(results, count);
    int k = 0;
    for (int i = 0; i < count; ++i) {
        if (results[i].nWeight < cut && SERankTier(ranks[i]) == 0) continue;
        // Results and ranks move together, so ranks[k] still belongs to results[k] for callers
        // that read the tiers afterwards. Until something is dropped k equals i and no copy is
        // needed.
        if (k != i) {
            results[k] = results[i];
            ranks[k] = ranks[i];
        }
        ++k;
    }
    return k;
}

// Creates just the lock here; the engines and the data wait for Init.
OfflinePoiSearchWrap::OfflinePoiSearchWrap(const _NE_Search_Config_t* config) : SearchEngine(config) {
    m_lock.Create(nullptr);
}

// The order follows who uses whom: engines go before the readers attached to them, readers before
// the files they read from, and the deletion lists last, as engines were given pointers into them.
// Passing true frees the handle lists at once instead of retiring the current ones.
OfflinePoiSearchWrap::~OfflinePoiSearchWrap() {
    ReleasePointHandles(true);
    delete[] m_engines;
    m_engines = nullptr;
    ModuleList files, shared;
    FileModules(files);
    SharedModules(shared);
    ReleaseModules(files);
    for (SEFileModules& b : m_bundles) b.suggest.UnInit();
    ReleaseModules(shared);
    CloseFiles();
    delete m_deletions;
}

// The list borrows pointers to members and owns nothing. Its order is the order of initialisation.
void OfflinePoiSearchWrap::SharedModules(ModuleList& out) {
    out.RemoveAll();
    out.Add(&m_shared.district);
    out.Add(&m_shared.polygon);
    out.Add(&m_shared.city);
    out.Add(&m_shared.segmenter);
    out.Add(&m_shared.catalog);
    out.Add(&m_shared.synonyms);
}

// Six readers per POI file, in file order. Prepare divides a failed position by six to name the
// file, so a reader added or removed here changes that arithmetic too. Position 8, for example, is
// the space reader of file 1.
void OfflinePoiSearchWrap::FileModules(ModuleList& out) {
    out.RemoveAll();
    for (int i = 0; i < m_fileCount; ++i) {
        SEFileModules& b = m_bundles[i];
        out.Add(&b.poi);
        out.Add(&b.term);
        out.Add(&b.space);
        out.Add(&b.catalogIndex);
        out.Add(&b.uid);
        out.Add(&b.area);
    }
}

// Readers hold these same file pointers, so they are released before this is called.
void OfflinePoiSearchWrap::CloseFiles() {
    for (_tamor_vi::CVFile*& f : m_files) CloseFile(f);
}

// A fixed base plus what the shared modules and the readers of the open files report. After Unload
// the file list is empty and adds nothing.
unsigned int OfflinePoiSearchWrap::GetMemSize() {
    Lock lock(m_lock);
    unsigned int n = 28228;
    ModuleList shared, files;
    SharedModules(shared);
    FileModules(files);
    for (int i = 0; i < shared.GetSize(); ++i) n += shared[i]->GetMemSize();
    for (int i = 0; i < files.GetSize(); ++i) n += files[i]->GetMemSize();
    return n;
}

// The path argument is ignored; the data path comes from the configuration.
int OfflinePoiSearchWrap::Init(const _tamor_vi::CVString&, int districtId) {
    Lock lock(m_lock);
    // Made before Prepare, which fails without engines. A repeated Init keeps the array it has.
    if (!m_engines) m_engines = new (std::nothrow) OfflineSearchEngine2[kPoiFilesMax];
    if (!m_engines) return 0;
    if (!Prepare(districtId)) return 0;
    int r = 1;
    // This covers the whole array, including engines that have no file in this province, and stops
    // at the first failure.
    for (unsigned i = 0; i < kPoiFilesMax && r; ++i) {
        m_engines[i].SetConfig(m_config);
        r = m_engines[i].Init(_tamor_vi::CVString(m_config.usDataPath), districtId);
    }
    return r;
}

// Works in two halves. First the new files are opened and checked in local arrays, where a failure
// closes them and leaves the open province untouched; then the members are replaced, with no
// failure exit left. The readers are given their sections here but initialised later, by Prepare.
bool OfflinePoiSearchWrap::ReOpenPoiFile(int province) {
    const _tamor_vi::CVString root = DataPath();
    const _tamor_vi::CVString folder = FolderName(province);
    // The folder name is also the stem of the file names: a folder X holds X/X.poi, X/X_d.poi and
    // X/X_1.poi onwards.
    const _tamor_vi::CVString base = root + folder + "/" + folder;
    _tamor_vi::CVFile* opened[kPoiFilesMax] = {};
    PoiFileHeader headers[kPoiFilesMax] = {};
    int n = 0;

    // Messages name files as the file system does (UTF-8), not in GBK.
    auto where = [](const _tamor_vi::CVString& path) {
        char text[512];
        SEUtil::PathText(path, text, sizeof text);
        // Returned as a string, since the buffer ends with the lambda while the text is still
        // needed by the caller.
        return std::string(text);
    };
    opened[0] = OpenForReading(base + ".poi");
    if (!opened[0]) return false;
    if (!ReadPoiFileHeader(opened[0], &headers[0])) {
        SE_LOG_ERROR("invalid poi data file%d", 0);
        SE_LOG_ERROR("invalid data file");
        V_FAIL(1, "%s: not a POI file of this version, or its header is damaged", where(base + ".poi").c_str());
        CloseFile(opened[0]);
        return false;
    }
    // From here n is the number of files open in opened[0] to opened[n - 1], which is what the
    // failure exits below close.
    n = 1;
    PoiDeletionList* deletions = nullptr;
    // A province may have no deletion file. Then deletions stays null, the loop below opens no
    // update file, and the main file is served alone.
    _tamor_vi::CVFile* d = OpenForReading(base + "_d.poi");
    if (!d && !OpenFoundNothing()) {
        V_FAIL(1, "%s: cannot be read (%s)", where(base + "_d.poi").c_str(), OpenFailureText());
        CloseFile(opened[0]);
        return false;
    }
    if (d) {
        // Checked before the file is closed, because the message for a failed load depends on it.
        const bool headerOk = HeaderPasses(d);
        deletions = new (std::nothrow) PoiDeletionList();
        const bool loaded = deletions && deletions->Load(d);
        CloseFile(d);
        if (!loaded) {
            delete deletions;
            deletions = nullptr;
            // A deletion file that is there but cannot be read fails the
            // load: without it deleted POIs would come back and changed ones
            // show twice.
            V_FAIL(1, "%s: %s", where(base + "_d.poi").c_str(),
                   headerOk ? "its deletion lists cannot be read (damaged or cut short)"
                            : "not a deletion file of this version, or its header is damaged");
            CloseFile(opened[0]);
            return false;
        }
    }
    // The update files end at the first one missing; a missing one leaves
    // no failure of its own behind.
    _tamor_vi::VClearLastFailure();
    // Update files count only behind a valid deletion file.
    for (int k = 1; deletions && k < static_cast<int>(kPoiFilesMax); ++k) {
        _tamor_vi::CVString name = base + "_";
        // One digit is enough, as the file index has to fit in the top three bits of an id. For k
        // = 2 the name ends in _2.poi.
        char num[4] = {static_cast<char>('0' + k), 0};
        name += num;
        name += ".poi";
        _tamor_vi::CVFile* f = OpenForReading(name, true);
        if (!f && !OpenFoundNothing()) {
            V_FAIL(1, "%s: cannot be read (%s)", where(name).c_str(), OpenFailureText());
            for (int i = 0; i < n; ++i) CloseFile(opened[i]);
            delete deletions;
            return false;
        }
        if (!f) {
            _tamor_vi::VClearLastFailure();
            break;
        }
        if (!ReadPoiFileHeader(f, &headers[k])) {
            SE_LOG_ERROR("invalid poi data file%d", k);
            SE_LOG_ERROR("invalid data file");
            // The deletion lists hide the old versions of the POIs it holds:
            // without it they would vanish.
            V_FAIL(1, "%s: not a POI file of this version, or its header is damaged", where(name).c_str());
            CloseFile(f);
            for (int i = 0; i < n; ++i) CloseFile(opened[i]);
            delete deletions;
            return false;
        }
        opened[k] = f;
        // The loop ends at the first gap, so the open files are contiguous and the index of an
        // update file equals the number in its name. Ids and deletion lists rely on that index.
        n = k + 1;
    }

    // Replace the open province.
    ModuleList old;
    // Collected while m_fileCount still counts the old files; after the update below, the list
    // would cover the wrong readers.
    FileModules(old);
    ReleaseModules(old);
    for (SEFileModules& b : m_bundles) b.suggest.UnInit();
    CloseFiles();
    // Prepare sets 0 again once the readers and engines are ready, so a half-replaced province
    // does not pass for a loaded one.
    m_state = -1;
    // Point handles hold file indexes and engine handles of the old files, so none may be accepted
    // after the switch.
    ReleasePointHandles();
    delete m_deletions;
    m_deletions = deletions;
    for (int i = 0; i < n; ++i) {
        m_files[i] = opened[i];
        SEFileModules& b = m_bundles[i];
        // Releasing a reader drops its attachments: give them again.
        b.poi.SetDistrictReader(&m_shared.district);
        b.space.SetPoiReader(&b.poi);
        b.area.SetPoiReader(&b.poi);
        // The readers of one file share the open file and differ in the offset its header gives
        // them. The area reader gets no section here, just the poi reader it works through.
        b.poi.SetSection(opened[i], headers[i].recordOffset);
        b.term.SetSection(opened[i], headers[i].termOffset);
        b.space.SetSection(opened[i], headers[i].spaceOffset);
        b.catalogIndex.SetSection(opened[i], headers[i].catalogOffset);
        b.uid.SetSection(opened[i], headers[i].uidOffset);
        b.suggest.SetSection(opened[i], headers[i].suggestOffset);
    }
    m_fileCount = n;
    return true;
}

// Loads a province, or returns at once if it is the loaded one. The steps build on each other:
// open the files, initialise the shared modules, then the file readers, and attach the engines
// last.
int OfflinePoiSearchWrap::Prepare(int id) {
    Lock lock(m_lock);
    if (id == m_loaded && m_state == 0) return 1;
    // An id below 1 opens no POI file, so just the shared modules are initialised for it.
    if (id != m_loaded && id >= 1 && !ReOpenPoiFile(id)) {
        SE_LOG_ERROR("ReOpenPoiFile failed, district id %d", id);
        return 0;
    }
    // The shared data is read from the folder of id 1, whichever province is asked for.
    const _tamor_vi::CVString folder = DataPath() + FolderName(1) + "/";
    ModuleList shared, files;
    SharedModules(shared);
    // Remembered so that a failure recorded by a reader below can be told from an older, unrelated
    // one.
    const unsigned long before = _tamor_vi::VLastFailure().serial;
    int failed = InitModules(shared, folder, id);
    // A position alone is ambiguous, as both lists count from 0. This flag says that it belongs to
    // the file list, where it leads to a POI file.
    bool fileModule = false;
    if (failed < 0 && id >= 1) {
        FileModules(files);
        failed = InitModules(files, folder, id);
        fileModule = failed >= 0;
    }
    if (failed >= 0) {
        SE_LOG_ERROR("Init module %d failed", failed);
        // The reader says what is wrong, the file it reads is named here
        // (six readers per POI file; files in the order main, updates).
        if (fileModule) {
            const _tamor_vi::VFailure& why = _tamor_vi::VLastFailure();
            // The text is copied before V_FAIL below records a new failure. If the serial has not
            // moved, the reader recorded nothing and a general text stands in.
            const std::string what = why.serial != before && why.message[0] ? why.message : "a section cannot be read";
            // Positions 0 to 5 belong to the main file; position 13 gives 2, the file ending in
            // _2.poi.
            const int file = failed / 6;
            _tamor_vi::CVString name = DataPath() + FolderName(id) + "/" + FolderName(id);
            if (file == 0) {
                name += ".poi";
            } else {
                const char num[] = {'_', static_cast<char>('0' + file), '.', 'p', 'o', 'i', 0};
                name += num;
            }
            char where[512];
            SEUtil::PathText(name, where, sizeof where);
            V_FAIL(1, "%s: %s (damaged or cut short)", where, what.c_str());
        }
        return 0;
    }
    if (!m_engines) return 0;
    int r = 1;
    for (int i = 0; i < static_cast<int>(kPoiFilesMax); ++i) {
        OfflineSearchEngine2& e = m_engines[i];
        e.AttachShared(&m_shared);
        if (i < m_fileCount) {
            // List i of the deletion file goes with POI file i. Without a deletion file the engine
            // gets null and a count of 0.
            const uint32_t* list = m_deletions ? m_deletions->List(static_cast<unsigned>(i)) : nullptr;
            const int count = m_deletions ? static_cast<int>(m_deletions->Count(static_cast<unsigned>(i))) : 0;
            e.AttachFile(&m_bundles[i], list, count);
            e.SetConfig(m_config);
            // After one engine fails the rest are still attached but no longer initialised, and
            // the load counts as failed.
            if (r) r = e.Init(_tamor_vi::CVString(m_config.usDataPath), id);
        } else {
            // Engines beyond the last file are detached, or they would keep pointing at the
            // readers of a province that had more files.
            e.AttachFile(nullptr, nullptr, 0);
        }
    }
    if (r) {
        m_loaded = id;
        m_state = 0;
    }
    return r;
}

// Succeeds when nothing is loaded as well. The file readers are released before their files are
// closed, and the engines are detached from them.
int OfflinePoiSearchWrap::Unload() {
    Lock lock(m_lock);
    if (m_state != 0) return 1;
    // The shared modules stay loaded: the next search loads its province
    // on top of them.
    ModuleList files;
    FileModules(files);
    ReleaseModules(files);
    for (SEFileModules& b : m_bundles) b.suggest.UnInit();
    m_state = 1;
    CloseFiles();
    m_fileCount = 0;
    if (m_engines)
        for (unsigned i = 0; i < kPoiFilesMax; ++i) {
            m_engines[i].Unload();
            m_engines[i].AttachFile(nullptr, nullptr, 0);
        }
    ReleasePointHandles();
    // No province has id 0, so the next search, even for the same province, goes through
    // ReOpenPoiFile. With the old id kept, Prepare would skip that step and no file would be open.
    m_loaded = 0;
    return 1;
}

// The composite id a per-file engine searches: a plain province id is the
// whole province (district half 0), not a district of the province that
// carries the province's own number.
int OfflinePoiSearchWrap::ScopedDistrictId(int districtId, uint16_t province) {
    // With province 11, plain id 11 becomes (11, 0) and plain id 131 becomes (11, 131). A
    // composite id keeps its lower half, even one equal to the province.
    uint16_t p = 0, lower = 0;
    if (!SESplitDistrictId(static_cast<uint32_t>(districtId), &p, &lower) && lower == province) lower = 0;
    return static_cast<int>(SEMakeDistrictId(province, lower));
}

// Turns a district id into its province, checks both against the district table and loads the
// province if needed. The tests run in order and the first that fails gives the message. The
// district reader has to be ready, so Init comes first.
bool OfflinePoiSearchWrap::PrepareDistrict(int districtId, uint16_t* province) {
    bool ok = false;
    uint16_t p = 0;
    if (!m_shared.district.IsReady()) {
        SE_LOG_ERROR("reader is not ready");
    } else {
        uint16_t lower = 0;
        // Ids are 32-bit words: one above 0x7FFFFFFF is said as given, not
        // as a negative number.
        const unsigned id = static_cast<uint32_t>(districtId);
        const bool composite = SESplitDistrictId(id, &p, &lower);
        // A plain id does not name its province, so the district table is asked; 0 means that it
        // knows none.
        if (!composite) p = m_shared.district.GetProvinceId(lower);
        DistrictInfo d;
        std::memset(&d, 0, sizeof d);
        // A district the data does not hold would find nothing, and say
        // nothing of why.
        if (!p || !m_shared.district.GetDistrictInfo(p, &d, 0)) {
            SE_LOG_ERROR("Invalid district id %d", p);
            if (composite)
                V_FAIL(1, "district %u: province %d is not in the district table", id, p);
            else
                V_FAIL(1, "district %u is not in the district table", id);
        } else if (d.level != 2) {
            SE_LOG_ERROR("not province. district id %d", p);
            V_FAIL(1, "district %u: %d is not a province", id, p);
        } else if (composite && lower && lower != p && !m_shared.district.IsUnder(p, lower)) {
            // A lower half of 0, or one equal to the province, means the province itself and never
            // gets here.
            V_FAIL(1, "district %u: district %d is not in the data of province %d", id, lower, p);
        } else if (p == m_loaded && m_state == 0) {
            ok = true;
        } else if (!Prepare(p)) {
            SE_LOG_ERROR("Prepare %d failed", p);
        } else {
            ok = true;
        }
    }
    if (!ok) SE_LOG_ERROR("load data for district %d failed", districtId);
    // Written on failure too, as far as it was found. Callers that have no use for the province
    // pass null.
    if (province) *province = p;
    return ok;
}

// Failure is 1 here and in GetInputSuggest, while the searches of this class return 0 for it.
// Suggestions come from the engine of the main file alone.
int OfflinePoiSearchWrap::InitSugHandle(void** handle, int districtId) {
    Lock lock(m_lock);
    if (!m_engines || !handle) return 1;
    uint16_t p = 0, lower = 0;
    if (!SESplitDistrictId(static_cast<uint32_t>(districtId), &p, &lower)) p = m_shared.district.GetProvinceId(lower);
    if (p != m_loaded) {
        m_bundles[0].suggest.UnInit();
        if (!Prepare(p)) return 1;
    }
    return m_engines[0].InitSugHandle(handle, p);
}

void OfflinePoiSearchWrap::ReleaseSugHandle(void* handle) {
    Lock lock(m_lock);
    if (m_engines) m_engines[0].ReleaseSugHandle(handle);
}

int OfflinePoiSearchWrap::GetInputSuggest(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) {
    Lock lock(m_lock);
    return m_engines ? m_engines[0].GetInputSuggest(handle, input, out) : 1;
}

// District and type look-ups need no merging across POI files: the shared readers are attached to
// every engine, so the first one answers for all.
int OfflinePoiSearchWrap::GetTopDistrictInfo(_NE_Search_DistrictInfo_t* out) {
    Lock lock(m_lock);
    return m_engines ? m_engines[0].GetTopDistrictInfo(out) : 0;
}

int OfflinePoiSearchWrap::GetChildDistrictInfo(int districtId, int* count, _NE_Search_DistrictInfo_t* out) {
    Lock lock(m_lock);
    return m_engines ? m_engines[0].GetChildDistrictInfo(districtId, count, out) : 0;
}

int OfflinePoiSearchWrap::GetParentDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) {
    Lock lock(m_lock);
    return m_engines ? m_engines[0].GetParentDistrictInfo(districtId, out) : 0;
}

int OfflinePoiSearchWrap::GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) {
    Lock lock(m_lock);
    return m_engines ? m_engines[0].GetDistrictInfo(districtId, out) : 0;
}

int OfflinePoiSearchWrap::GetTypeIdsByName(const _tamor_vi::CVString& name, int* count, int* ids) {
    Lock lock(m_lock);
    return m_engines ? m_engines[0].GetTypeIdsByName(name, count, ids) : 0;
}

int OfflinePoiSearchWrap::GetDistrictIdByPoint(const _NE_Search_Point_t& point, _NE_Search_DistrictInfo_t* out) {
    Lock lock(m_lock);
    return m_engines ? m_engines[0].GetDistrictIdByPoint(point, out) : 0;
}

// Asks each file's engine for up to capacity results, merges the sorted answers, cuts the weak
// ones and may replace the list by cities. Every file is asked for the full capacity because the
// best results may all lie in one of them. It succeeds if at least one file does.
template <typename Ask>
int OfflinePoiSearchWrap::MergeByScore(int districtId, uint16_t province, Merge how, int* count,
                                       _NE_Search_POIInfo_t* out, Ask ask) {
    const int capacity = *count;
    const int n = m_fileCount;
    if (capacity <= 0 || !out || n <= 0) {
        *count = 0;
        // No room for results is a success with a count of 0; no open file is a failure.
        return n > 0;
    }
    int result = 1;
    // Keyword answers come with their ranks, and merge by them.
    std::vector<uint64_t> ranks;
    // Stays true unless a file that has answers gives no ranks. Ranks and weights cannot be
    // compared with each other, so one such file makes the whole merge go by weight.
    bool ranked = true;
    if (n == 1) {
        result = ask(m_engines[0], count, out);
        if (!result) *count = 0;
        // Read right after the search, because the ranks belong to the engine's last one. They are
        // copied, as the cut below rewrites them. With a single file no id needs marking: its
        // index is 0.
        const uint64_t* r = m_engines[0].LastRanks(*count);
        ranked = r != nullptr;
        if (r) ranks.assign(r, r + *count);
    } else {
        // Computed in 64 bits so that the product cannot wrap; a size above 0x7FFFFFFF is refused
        // like a failed allocation. Each file gets a slice of capacity entries: with a capacity of
        // 100, file 2 writes from entry 200.
        const uint64_t bytes =
            static_cast<uint64_t>(n) * static_cast<uint64_t>(capacity) * sizeof(_NE_Search_POIInfo_t);
        _NE_Search_POIInfo_t* temp =
            bytes <= 0x7FFFFFFFu ? static_cast<_NE_Search_POIInfo_t*>(VMALLOC(bytes)) : nullptr;
        if (!temp) {
            *count = 0;
            return 0;
        }
        int counts[kPoiFilesMax] = {}, next[kPoiFilesMax] = {};
        const uint64_t* fileRanks[kPoiFilesMax] = {};
        result = 0;
        for (int i = 0; i < n; ++i) {
            counts[i] = capacity;
            if (ask(m_engines[i], &counts[i], temp + static_cast<size_t>(i) * capacity))
                result = 1;
            else
                counts[i] = 0;
            fileRanks[i] = m_engines[i].LastRanks(counts[i]);
            // A file without answers never supplies a head to compare, so its missing ranks do not
            // matter.
            if (counts[i] > 0 && !fileRanks[i]) ranked = false;
        }
        // The better of two heads; a tie goes to the higher file index.
        auto better = [&](int i, int j) {
            if (ranked) return fileRanks[i][next[i]] >= fileRanks[j][next[j]];
            return temp[static_cast<size_t>(i) * capacity + next[i]].nWeight >=
                   temp[static_cast<size_t>(j) * capacity + next[j]].nWeight;
        };
        int k = 0;
        // Compares only the heads, so each file's answers have to be sorted best first. Weights
        // 90, 40 in file 0 and 90, 70 in file 1 come out as 90 (file 1), 90 (file 0), 70, 40.
        while (k < capacity) {
            int best = -1;
            for (int i = 0; i < n; ++i) {
                if (next[i] >= counts[i]) continue;
                if (best < 0 || better(i, best)) best = i;
            }
            if (best < 0) break;
            // Stored before next[best] advances on the following line, which keeps ranks[k] beside
            // out[k].
            if (ranked) ranks.push_back(fileRanks[best][next[best]]);
            out[k] = temp[static_cast<size_t>(best) * capacity + next[best]++];
            // GetPoiInfoById finds the engine by these top bits: id 5 of file 2 becomes
            // 0x40000005.
            out[k].unID = (out[k].unID & kSEPoiIdMask) | (static_cast<uint32_t>(best) << kSEFileIndexShift);
            ++k;
        }
        *count = k;
        VFREE(temp);
    }
    // Results other than by keyword that come from a single file are passed on uncut.
    if (how == Merge::kByName || n > 1)
        *count = ranked ? SECutRanked(out, ranks.data(), *count) : SECutByScore(out, *count);
    // The id as the caller gave it is tested: only a zero lower half asks for cities. A plain
    // province id has its number there and keeps its results.
    if (how == Merge::kByName && *count >= 2 && (districtId & 0xFFFF) == 0)
        CitySummary(province, capacity, count, out, ranked ? ranks.data() : nullptr);
    return result;
}

// Either replaces the results by a list of cities or returns early and leaves them untouched.
// Exact names decide first, then the leading tier 2 results, and last the number of hits per city.
// Null ranks mean an unranked search, which is judged by its results alone.
void OfflinePoiSearchWrap::CitySummary(uint16_t province, int capacity, int* count, _NE_Search_POIInfo_t* out,
                                       const uint64_t* ranks) {
    DistrictIndexReader& tree = m_shared.district;
    // Gives 0 for a district without a city and for a city outside the province; neither is
    // listed.
    auto cityOf = [&](const _NE_Search_POIInfo_t& r) -> unsigned short {
        const unsigned short city = tree.GetCityId(static_cast<unsigned short>(r.nDistrictID));
        return city && tree.IsUnder(province, city) ? city : 0;
    };
    // POIs named as typed: in one city, they are what was looked for (the
    // results, not a list of cities); in several, their cities are listed,
    // each with the number of those POIs.
    std::vector<std::pair<unsigned short, unsigned>> exact;
    for (int f = 0; f < m_fileCount; ++f)
        for (const uint16_t district : m_engines[f].ExactNameDistricts()) {
            const unsigned short city = tree.GetCityId(district);
            if (!city || !tree.IsUnder(province, city)) continue;
            auto at = std::find_if(exact.begin(), exact.end(), [&](const auto& c) { return c.first == city; });
            if (at == exact.end())
                exact.emplace_back(city, 1u);
            else
                ++at->second;
        }
    if (exact.size() == 1) return;
    if (exact.size() >= 2) {
        WriteCities(exact, capacity, count, out);
        return;
    }
    if (ranks) {
        unsigned short exactCity = 0;
        bool oneCity = true;
        // Looks at just the leading run of tier 2 results. If they all lie in one city, the
        // results stay.
        for (int i = 0; i < *count && SERankTier(ranks[i]) == 2; ++i) {
            const unsigned short city = cityOf(out[i]);
            if (exactCity && city != exactCity) oneCity = false;
            exactCity = city;
        }
        if (exactCity && oneCity) return;
    }
    // (city, results): those of the results, then, for a ranked search,
    // all the hits of every city of the province, not only those that fit
    // in the results.
    std::vector<std::pair<unsigned short, unsigned>> cities;
    auto add = [&](unsigned short city, unsigned hits) {
        for (auto& c : cities)
            if (c.first == city) {
                // The larger number, not the sum: the hits of the whole province include those
                // already counted among the results. A city with 3 results and 12 hits counts 12.
                // It also makes adding the same city once per result harmless.
                c.second = std::max(c.second, hits);
                return;
            }
        cities.emplace_back(city, hits);
    };
    for (int i = 0; i < *count; ++i) {
        const unsigned short city = cityOf(out[i]);
        if (!city) continue;
        unsigned n = 0;
        for (int j = 0; j < *count; ++j) n += cityOf(out[j]) == city ? 1 : 0;
        add(city, n);
    }
    if (ranks) {
        // The limit is derived from the results as for the cut, so hits too weak for the list do
        // not make a city count. It is held unsigned, and the max keeps a negative value from
        // wrapping to a huge one.
        const uint32_t cut = static_cast<uint32_t>(std::max(0, CutWeight(out, *count)));
        _tamor_vi::CVArray<DistrictInfo, DistrictInfo&> children;
        if (tree.GetChildren(province, children, 0))
            for (int c = 0; c < children.GetSize(); ++c) {
                // Level 3 is the city level here, one below the provinces, which have level 2.
                if (children[c].level != 3) continue;
                unsigned total = 0;
                for (int f = 0; f < m_fileCount; ++f) total += m_engines[f].CountHits(children[c].id, cut);
                if (total) add(children[c].id, total);
            }
    }
    // With fewer than two cities there is nothing to choose between, so the results stay.
    if (cities.size() < 2) return;
    WriteCities(cities, capacity, count, out);
}

// Overwrites the results from the start of the array, so callers must be done reading them. The
// caller's vector is sorted in place, and cities beyond the capacity, those with the fewest hits,
// are left out.
void OfflinePoiSearchWrap::WriteCities(std::vector<std::pair<unsigned short, unsigned>>& cities, int capacity,
                                       int* count, _NE_Search_POIInfo_t* out) {
    // The most results first; a tie by id.
    std::sort(cities.begin(), cities.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    int k = 0;
    for (const auto& [city, hits] : cities) {
        if (k == capacity) break;
        _NE_Search_POIInfo_t& e = out[k++];
        // Clears what the old result left in the entry; if the look-up below fails, the name stays
        // empty.
        std::memset(&e, 0, sizeof e);
        e.eType = 1;
        e.nDistrictID = static_cast<int32_t>(city);
        // For a city the weight field carries its number of hits, not a score.
        e.nWeight = static_cast<int32_t>(hits);
        DistrictInfo d;
        std::memset(&d, 0, sizeof d);
        if (m_shared.district.GetDistrictInfo(city, &d, 1))
            SEUtil::GbkToWide(d.name, e.strName.usName, kNESearchPoiNameUnits);
    }
    *count = k;
}

// The lock is held from loading to merging, so no other call can switch the province in between.
int OfflinePoiSearchWrap::SearchByName(int districtId, const char* keyword, int* count, _NE_Search_POIInfo_t* out) {
    Lock lock(m_lock);
    uint16_t province = 0;
    if (!count || !PrepareDistrict(districtId, &province)) return 0;
    // The engines get the scoped id, but MergeByScore gets the original one. Scoping gives a plain
    // province id a zero lower half, which would turn each such search into a list of cities.
    const int id = ScopedDistrictId(districtId, province);
    return MergeByScore(
        districtId, province, Merge::kByName, count, out,
        [&](OfflineSearchEngine2& e, int* c, _NE_Search_POIInfo_t* o) { return e.SearchByName(id, keyword, c, o); });
}

int OfflinePoiSearchWrap::SearchByRectAndName(int districtId, const _NE_Search_Rect_t& rect, const char* keyword,
                                              int* count, _NE_Search_POIInfo_t* out) {
    Lock lock(m_lock);
    uint16_t province = 0;
    if (!count || !PrepareDistrict(districtId, &province)) return 0;
    const int id = ScopedDistrictId(districtId, province);
    // Merge::kOther never leads to a city list, and the cut applies only when several files were
    // merged.
    return MergeByScore(districtId, province, Merge::kOther, count, out,
                        [&](OfflineSearchEngine2& e, int* c, _NE_Search_POIInfo_t* o) {
                            return e.SearchByRectAndName(id, rect, keyword, c, o);
                        });
}

int OfflinePoiSearchWrap::SearchByType(int districtId, int typeId, int* count, _NE_Search_POIInfo_t* out) {
    Lock lock(m_lock);
    uint16_t province = 0;
    if (!count || !PrepareDistrict(districtId, &province)) return 0;
    return MergeByScore(districtId, province, Merge::kOther, count, out,
                        [&](OfflineSearchEngine2& e, int* c, _NE_Search_POIInfo_t* o) {
                            return e.SearchByType(districtId, typeId, c, o);
                        });
}

// Once added, the list belongs to m_pointHandles and the caller merely borrows it. Null means that
// it could not be made or could not be registered.
SEPointHandleList* OfflinePoiSearchWrap::NewHandleList() {
    SEPointHandleList* list = new (std::nothrow) SEPointHandleList();
    if (list && m_pointHandles.Add(list) < 0) {
        delete list;
        return nullptr;
    }
    return list;
}

// Compares addresses without following the pointer, so a handle whose list is long gone can still
// be tested. Retired lists are not searched, which ends a handle as soon as its list is retired.
bool OfflinePoiSearchWrap::IsPointHandle(const void* handle) const {
    if (!handle) return false;
    for (int i = 0; i < m_pointHandles.GetSize(); ++i)
        if (m_pointHandles[i] == handle) return true;
    return false;
}

// Lists go in two steps: one call retires them, the next frees them. A list of search A is retired
// by search B and freed by search C, so B's new lists cannot get the same address and make a
// handle of A look valid. With all set, both generations are freed now.
void OfflinePoiSearchWrap::ReleasePointHandles(bool all) {
    auto freeList = [](SEPointHandleList* list) {
        for (int j = 0; j < list->GetSize(); ++j) delete (*list)[j];
        delete list;
    };
    for (int i = 0; i < m_retiredHandles.GetSize(); ++i) freeList(m_retiredHandles[i]);
    m_retiredHandles.RemoveAll();
    // A list that cannot be added to the retired ones is freed at once, so it does not leak.
    for (int i = 0; i < m_pointHandles.GetSize(); ++i)
        if (all || m_retiredHandles.Add(m_pointHandles[i]) < 0) freeList(m_pointHandles[i]);
    m_pointHandles.RemoveAll();
}

// Merges like MergeByScore, but nearest first, and joins points with equal coordinates into one
// entry. The handle given out is a list of file index and engine handle pairs, not an engine's own
// handle, so GetPoiInfoByPoint can go back to each file that has something there.
template <typename Ask>
int OfflinePoiSearchWrap::MergeByDistance(const _NE_Search_Rect_t& rect, int* count, _NE_Search_PointInfo_t* out,
                                          Ask ask) {
    const int capacity = *count;
    const int n = m_fileCount;
    *count = 0;
    if (capacity <= 0 || !out || n <= 0) return n > 0;
    const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(capacity) * sizeof(_NE_Search_PointInfo_t);
    _NE_Search_PointInfo_t* temp =
        bytes <= 0x7FFFFFFFu ? static_cast<_NE_Search_PointInfo_t*>(VMALLOC(bytes)) : nullptr;
    if (!temp) return 0;
    int counts[kPoiFilesMax] = {};
    int result = 0;
    for (int i = 0; i < n; ++i) {
        counts[i] = capacity;
        if (ask(m_engines[i], temp + static_cast<size_t>(i) * capacity, &counts[i]))
            result = 1;
        else
            counts[i] = 0;
    }
    // Added in 64 bits, since the sum of two 32-bit coordinates may not fit in 32.
    const int64_t cx = (static_cast<int64_t>(rect.leftBottom.iLongitude) + rect.rightTop.iLongitude) / 2;
    const int64_t cy = (static_cast<int64_t>(rect.leftBottom.iLatitude) + rect.rightTop.iLatitude) / 2;
    auto distance = [&](const _NE_Search_Point_t& p) {
        const int64_t dx = p.iLongitude - cx, dy = p.iLatitude - cy;
        // The squared distance orders points as the distance does, without a root. In a rectangle
        // from (0, 0) to (10, 20) the centre is (5, 10), and the point (8, 14) gets 9 + 16 = 25.
        return dx * dx + dy * dy;
    };
    int next[kPoiFilesMax] = {};
    int k = 0;
    for (;;) {
        // The nearest unused point of any file (each file answers nearest
        // first); a tie goes to the higher file index.
        int best = -1;
        int64_t bestD = 0;
        for (int i = 0; i < n; ++i) {
            if (next[i] >= counts[i]) continue;
            const int64_t d = distance(temp[static_cast<size_t>(i) * capacity + next[i]].point);
            if (best < 0 || d <= bestD) {
                best = i;
                bestD = d;
            }
        }
        if (best < 0) break;
        const _NE_Search_PointInfo_t& p = temp[static_cast<size_t>(best) * capacity + next[best]];
        int same = -1;
        for (int j = 0; j < k && same < 0; ++j)
            if (out[j].point.iLongitude == p.point.iLongitude && out[j].point.iLatitude == p.point.iLatitude) same = j;
        // A full array stops the merge only when a new point comes up; one that shares coordinates
        // with an entry still joins it.
        if (same < 0 && k >= capacity) break;
        // Advanced before anything below can fail, or a continue would meet the same point for
        // ever. The reference p still refers to the old position.
        ++next[best];
        auto* entry = new (std::nothrow) _NE_Search_PointInfo_Wrap_t{best, p.poiHandle};
        if (!entry) continue;
        // If files 0 and 1 both have a point at (8, 14), file 1 goes first and opens the entry,
        // then file 0 is added to the same list. The count is 1 and the list holds two handles.
        SEPointHandleList* list = same >= 0 ? static_cast<SEPointHandleList*>(out[same].poiHandle) : NewHandleList();
        if (!list || list->Add(entry) < 0) {
            // Only the entry is freed here. A list just made is already registered, so the next
            // releases take care of it.
            delete entry;
            continue;
        }
        if (same < 0) {
            out[k].point = p.point;
            out[k].poiHandle = list;
            ++k;
        }
    }
    VFREE(temp);
    *count = k;
    return result;
}

int OfflinePoiSearchWrap::SearchByRectAndType(int districtId, const _NE_Search_Rect_t& rect, int typeId, int* count,
                                              _NE_Search_PointInfo_t* out) {
    Lock lock(m_lock);
    // Ends the handles of the earlier search even if this one fails on the next line.
    ReleasePointHandles();
    if (!count || !PrepareDistrict(districtId, nullptr)) return 0;
    return MergeByDistance(rect, count, out, [&](OfflineSearchEngine2& e, _NE_Search_PointInfo_t* o, int* c) {
        return e.SearchByRectAndType(districtId, rect, typeId, c, o);
    });
}

int OfflinePoiSearchWrap::GetNearestPoint(int districtId, const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out,
                                          int* count) {
    Lock lock(m_lock);
    if (!count || !PrepareDistrict(districtId, nullptr)) {
        // A failed search ends the earlier handles as well, as in SearchByRectAndType.
        ReleasePointHandles();
        return 0;
    }
    ReleasePointHandles();
    return MergeByDistance(rect, count, out, [&](OfflineSearchEngine2& e, _NE_Search_PointInfo_t* o, int* c) {
        return e.GetNearestPoint(districtId, rect, o, c);
    });
}

int OfflinePoiSearchWrap::GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count,
                                            _NE_Search_POIInfo_t* out) {
    Lock lock(m_lock);
    // Only a handle of the last rectangle or nearest search is followed.
    if (!count || !out || !IsPointHandle(point.poiHandle)) {
        if (count) *count = 0;
        return 0;
    }
    // The cast is valid because IsPointHandle found this very address among the registered lists.
    const SEPointHandleList& list = *static_cast<const SEPointHandleList*>(point.poiHandle);
    const int capacity = *count;
    int got = 0;
    bool any = false;
    for (int i = 0; i < list.GetSize() && got < capacity; ++i) {
        const _NE_Search_PointInfo_Wrap_t& w = *list[i];
        if (w.fileIndex < 0 || w.fileIndex >= m_fileCount) continue;
        _NE_Search_PointInfo_t p{point.point, w.handle};
        // Each file gets only the room that is left: with a capacity of 5 and 3 records written,
        // the next may add 2, from out + 3.
        int c = capacity - got;
        if (!m_engines[w.fileIndex].GetPoiInfoByPoint(p, &c, out + got)) continue;
        // These ids hold record locators rather than POI indexes, but they take the file index in
        // their top bits in the same way.
        for (int j = 0; j < c; ++j)
            out[got + j].unID =
                (out[got + j].unID & kSEPoiIdMask) | (static_cast<uint32_t>(w.fileIndex) << kSEFileIndexShift);
        got += c;
        any = any || c > 0;
    }
    *count = got;
    // Without a single record the call fails, with a count of 0.
    return any;
}

// The top bits choose the engine and the rest is the id within its file: 0x40000005 asks file 2
// for id 5. A file index the loaded province does not have is refused, and so is every id after
// Unload.
int OfflinePoiSearchWrap::GetPoiInfoById(unsigned int id, _NE_Search_POIInfo_t* out) {
    Lock lock(m_lock);
    const unsigned file = id >> kSEFileIndexShift;
    if (!m_engines || file >= static_cast<unsigned>(m_fileCount)) return 0;
    return m_engines[file].GetPoiInfoById(id & kSEPoiIdMask, out);
}

int OfflinePoiSearchWrap::SearchPoiByUid(int districtId, int uidHigh, int uidLow, _NE_Search_POIInfo_t* out) {
    Lock lock(m_lock);
    if (!out || !PrepareDistrict(districtId, nullptr)) return 0;
    using Key = UidIndexReader::Key;
    const uint64_t uid = SEUtil::MakeInt64(uidHigh, uidLow);
    auto found = [&](int file) {
        // Runs after the engine has filled in the record, since the mark goes into the id it
        // wrote.
        out->unID = (out->unID & kSEPoiIdMask) | (static_cast<uint32_t>(file) << kSEFileIndexShift);
        return 1;
    };
    // A uid below 2^25 is its own direct key, whole: a file holding it that
    // way answers before any file's folded key, which only hashes the uid
    // and may be another POI's in a later file.
    if (uid == UidIndexReader::DirectKey(uid)) {
        // Key first, then file: with three files the direct key is tried in 2, 1, 0, and only then
        // the folded key in 2, 1, 0. Going from the last file down lets an update answer before
        // the main file.
        for (const Key key : {Key::kDirect, Key::kFolded})
            for (int i = m_fileCount - 1; i >= 0; --i)
                if (m_engines[i].SearchPoiByUidKey(uid, key, out)) return found(i);
        return 0;
    }
    // Both keys of a longer uid are parts of it: the latest file that
    // holds either answers.
    for (int i = m_fileCount - 1; i >= 0; --i)
        for (const Key key : {Key::kDirect, Key::kFolded})
            if (m_engines[i].SearchPoiByUidKey(uid, key, out)) return found(i);
    return 0;
}

}  // namespace navi_engine_search
