/*
 * Compares the province records with the files on disk and brings the two into line. For each
 * province the check starts from a side-loaded province file if a good one is there, otherwise
 * from the records alone; it sets status and downloaded size per file, folds a fully downloaded
 * update into the base and increment lists, derives the province's totals, and finally renames
 * finished downloads into place. Files are judged by the versions in their headers, their size and
 * a last test by their reader. The methods that use province records take the configuration lock
 * themselves and call each other while holding it, which relies on the lock being recursive.
 */
#include "engine/userdata/data_manager/src/navi_engine_version_manager.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/guidance/util/NaviMem.h"
#include "engine/userdata/data_manager/src/navi_engine_data_log.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

using _tamor_vi::CVFile;

namespace navi_engine_data_manager {

namespace {

// Files shorter than this are treated as having no header. It is also the full length read for
// types 4 and 8, whose second version number ends at byte 64.
constexpr int kHeaderMinimum = 64;
// Enough for both text layouts: a version at 28 with 16 bytes and one at 32 with 12 bytes both end
// at 44.
constexpr int kTextHeaderSize = 44;

// An empty path counts as not there, so callers can pass a path that a type does not have without
// testing it first.
bool VersionExists(const CVString& path) { return !path.IsEmpty() && CVFile::IsFileExist(path) == 1; }
void Remove(const CVString& path) {
    if (VersionExists(path)) CVFile::Remove(path);
}
// The types for which paths.installed is also examined: the package may already have been taken
// over by the map engine, away from the download folder.
bool IsMapPackage(int type) { return type == 4 || type == 8; }

// A text field of a header: up to its first zero byte, at most n bytes.
void HeaderText(const unsigned char* bytes, int n, char out[kNeDmHeaderTextSize]) {
    int k = 0;
    // The second bound keeps one byte of out for the terminator, whatever n the caller asks for.
    while (k < n && k < kNeDmHeaderTextSize - 1 && bytes[k]) {
        out[k] = static_cast<char>(bytes[k]);
        ++k;
    }
    out[k] = 0;
}

// Whether the type's header carries a data version to compare.
bool ChecksDataVersion(int type) { return NeDmExpectedFormatVersion(type) != nullptr || type == 3 || type == 7; }

// Sums of file sizes are built in 64 bits and stored in 32. Two files of 3,000,000,000 bytes give
// 4,294,967,295 here, where a plain cast would wrap to 1,705,032,704.
uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

}  // namespace

// The format version a file of this type must carry to be usable. Null means the format is not
// checked, as for types 0, 3 and 7. For 4 and 8 the header holds a number, which ReadFileVersions
// prints in decimal so that it can be compared as text like the rest.
const char* NeDmExpectedFormatVersion(int type) {
    switch (type) {
        case 1:
        case 2:
        case 5:
        case 6:
        case 11:
        case 12:
            return "2.1.0";
        case 10:
            return "2.0.0";
        case 4:
        case 8:
            return "1000";
        default:
            return nullptr;
    }
}

// Must succeed before the other methods are used. The util manager is kept as a pointer and not
// owned, so it has to outlive this object; its lock guards the records and its reader loads the
// province files.
int CNaviEngineVersionManager::Init(const CVString& dataRoot, int densityClass, CNaviEngineUtilManager* utilManager) {
    if (dataRoot.IsEmpty() || !utilManager) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::Init --- path Invalid Param!");
        return NE_Ret_DataManager_Fail;
    }
    m_paths.Init(dataRoot, densityClass);
    m_util = utilManager;
    return NE_Ret_DataManager_Success;
}

// Returns 0 when the file cannot be opened, measured or read, 1 when it is too short to have a
// header, and 2 when the header was handled. The outputs are cleared first, so a version that a
// type does not carry stays empty. The size is already set when the result is 1, because short
// files are judged by it.
int CNaviEngineVersionManager::ReadFileVersions(const CVString& path, int type, char formatVersion[kNeDmHeaderTextSize],
                                                char dataVersion[kNeDmHeaderTextSize], uint32_t* size) {
    formatVersion[0] = dataVersion[0] = 0;
    *size = 0;
    CVFile f;
    if (!f.Open(path, CVFile::kRead)) {
        NE_DM_TRACE("file open error:\n%s\n", PathUtf8(path).c_str());
        return 0;
    }
    const int length = f.GetLength();
    if (length < 0) return 0;
    *size = static_cast<uint32_t>(length);
    if (length < kHeaderMinimum) {
        NE_DM_TRACE("file length = %d \n%s\n", length, PathUtf8(path).c_str());
        return 1;
    }
    unsigned char header[kHeaderMinimum];
    // Three layouts. Most types hold both versions as text, the format at byte 12 and the data at
    // 28. Types 3 and 7 hold only a data version, at 32. Types 4 and 8 hold two 32-bit numbers, at
    // 56 and 60. Other types fall through with empty texts and still return 2, and the caller then
    // checks neither version.
    switch (type) {
        case 1:
        case 2:
        case 5:
        case 6:
        case 10:
        case 11:
        case 12:
            if (f.Read(header, kTextHeaderSize) != kTextHeaderSize) return 0;
            HeaderText(header + 12, 16, formatVersion);
            HeaderText(header + 28, 16, dataVersion);
            break;
        case 3:
        case 7:
            if (f.Read(header, kTextHeaderSize) != kTextHeaderSize) return 0;
            HeaderText(header + 32, 12, dataVersion);
            break;
        case 4:
        case 8: {
            if (f.Read(header, kHeaderMinimum) != kHeaderMinimum) return 0;
            _tamor_vi::CVByteReader r(header, sizeof header);
            std::snprintf(formatVersion, kNeDmHeaderTextSize, "%d", static_cast<int>(r.U32At(56)));
            std::snprintf(dataVersion, kNeDmHeaderTextSize, "%d", static_cast<int>(r.U32At(60)));
            break;
        }
        default:
            break;
    }
    return 2;
}

// Despite its name this only reports the size; comparing it is left to the caller, since a partial
// download has the right versions and a smaller size. The result says whether the file could be
// judged at all, the two flags say how. A type 1 file with "2.1.0" and data version "9", checked
// against a record with "10", gives result 1, formatOk 1 and dataOk 0.
int CNaviEngineVersionManager::CheckVersionAndSizeConsist(const CVString& path, const _NE_DM_FileInfo_t* record,
                                                          int* formatOk, int* dataOk, uint32_t* size) {
    *formatOk = *dataOk = 0;
    *size = 0;
    if (!record) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::CheckVersionAndSizeConsist --- Invalid Param!");
        return 0;
    }
    char format[kNeDmHeaderTextSize], data[kNeDmHeaderTextSize];
    const int r = ReadFileVersions(path, record->type, format, data, size);
    if (r == 0) return 0;
    if (r == 1) {
        // No header: only the size decides.
        *formatOk = *dataOk = 1;
        return 1;
    }
    // Types without an expected format, and types whose data version is not compared, pass the
    // respective test with no look at the header text.
    const char* expected = NeDmExpectedFormatVersion(record->type);
    *formatOk = !expected || std::strcmp(format, expected) == 0;
    *dataOk =
        !ChecksDataVersion(record->type) || std::strncmp(data, record->dataVersion, sizeof record->dataVersion) == 0;
    return 1;
}

int CNaviEngineVersionManager::CheckVersionAndSizeConsist(const CVString& path, const _NE_DM_FileInfo_t* record,
                                                          uint32_t* size) {
    int formatOk = 0, dataOk = 0;
    // The result can be ignored because both flags stay 0 when the file could not be judged.
    CheckVersionAndSizeConsist(path, record, &formatOk, &dataOk, size);
    return formatOk && dataOk ? 1 : 0;
}

// Whole means versions, exact size and a header that the type's reader accepts, tested in that
// order: the first call fills size for the second test, and the reader is asked last, about a file
// already known to have the right length. size is set even when the answer is false, as long as
// the file could be measured.
bool CNaviEngineVersionManager::IsFileComplete(const CVString& path, const _NE_DM_FileInfo_t* record, uint32_t* size) {
    return CheckVersionAndSizeConsist(path, record, size) && record && *size == record->unTotalSize &&
           CNaviEngineDataSettings::HeaderAccepts(record->type, record->fileName, path);
}

// 0 stands for an empty file and for one that cannot be opened alike.
uint32_t CNaviEngineVersionManager::GetFileSize(const CVString& path) {
    CVFile f;
    if (!f.Open(path, CVFile::kRead)) return 0;
    const int length = f.GetLength();
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}

// The file name is what ties a record to its counterpart in another list, so a base file and its
// update are matched here. A null list or no match gives null. The pointer leads into the list and
// is void once the list is freed or grown.
_NE_DM_FileInfo_t* CNaviEngineVersionManager::FindByName(_NE_DM_FileInfo_t* files, int count, const char* fileName) {
    for (int i = 0; files && i < count; ++i)
        if (std::strncmp(files[i].fileName, fileName, kNeDmNameSize) == 0) return &files[i];
    return nullptr;
}

// Settles an update record by the temporary file found for it. With a total of 44 bytes and
// matching versions, a file of 20 gives Partial with 20 downloaded and one of 44 gives Complete. A
// file of 50, or one of another version, is deleted and the download starts again from 0. The
// caller makes sure that update is not null.
void CNaviEngineVersionManager::TakeUpdateTemp(const CVString& temp, _NE_DM_FileInfo_t* update) {
    uint32_t size = 0;
    if (CheckVersionAndSizeConsist(temp, update, &size) && size <= update->unTotalSize) {
        update->status = size == update->unTotalSize ? NE_DM_Status_Complete : NE_DM_Status_Partial;
        update->downloadSize = size;
    } else {
        Remove(temp);
        update->status = NE_DM_Status_Partial;
        update->downloadSize = 0;
    }
}

// Brings one province up to date with its folder. A result of 1 means that it was examined, not
// that it is in order; that is told by consistent and status.
int CNaviEngineVersionManager::CheckProvinceFolderStatus(_NE_DM_ProvinceInfo_t* province, int* status) {
    if (!province) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::CheckProvinceFolderStatus--- Param Error!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    const CVString cfgPath = m_paths.ProvinceCfgPath(province->id);
    _NE_DM_ProvinceInfo_t single;
    std::memset(&single, 0, sizeof single);
    // A province file that is malformed stays where it is, and the province is then judged from
    // its own records as if the file were absent.
    if (VersionExists(cfgPath) && m_util->ReadProvinceFile(cfgPath, &single) == NE_DM_Cfg_Complete) {
        // Has to run while single still owns its lists, because records are copied out of them one
        // by one. Only the fields of the province itself are taken over below.
        province->consistent = CheckProvinceConsistWithSingleCfgInfo(province, &single);
        std::memcpy(province->name, single.name, sizeof province->name);
        province->baseSize = single.baseSize;
        province->updateSize = single.updateSize;
        province->poiCount = single.poiCount;
        std::memcpy(province->version, single.version, sizeof province->version);
        std::memcpy(province->urlBase, single.urlBase, sizeof province->urlBase);
        std::memcpy(province->urlPaths, single.urlPaths, sizeof province->urlPaths);
        FreeProvinceFiles(&single);
        // Its contents are now in the records, so the file is used once: the next check goes the
        // other way and judges by the records.
        CVFile::Remove(cfgPath);
        SettleProvince(province);
    } else {
        RefreshProvinceFromFiles(province);
    }
    if (status) *status = province->status;
    // Comes last, since it acts only on the consistent, status and hasUpdate values settled above.
    RenameProvinceData(province);
    return 1;
}

// The order matters. The consistency check sets the status of update records from their temporary
// files, the scan then decides by those statuses whether the update can be folded in, and the
// totals are taken from the lists that result.
int CNaviEngineVersionManager::RefreshProvinceFromFiles(_NE_DM_ProvinceInfo_t* province) {
    if (!province) return 0;
    CDataCfgLock hold(m_util);
    province->consistent = CheckProvinceConsistWithoutSingleCfgInfo(province);
    ScanNeedUpdateFileList(province);
    SettleProvince(province);
    return 1;
}

// Each step needs the one before: the update flag depends on the status, and the downloaded size
// counts update files only when that flag is set.
void CNaviEngineVersionManager::SettleProvince(_NE_DM_ProvinceInfo_t* province) {
    SetProvinceStatus(province);
    SetProvinceUpdate(province);
    CalcProvinceDownloadedSize(province);
}

// Takes over the files that the province file describes and that are really on disk, base list
// first, then increments. What is not there whole is judged by the province's own record instead.
// Returns 0 when a path cannot be formed or a temporary file does not match; a file that is merely
// missing leaves the result at 1 and is fetched again.
int CNaviEngineVersionManager::CheckProvinceConsistWithSingleCfgInfo(_NE_DM_ProvinceInfo_t* province,
                                                                     _NE_DM_ProvinceInfo_t* cfg) {
    if (!province || !cfg) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::CheckProvinceConsistWithSingleCfgInfo--- Param Error!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    int result = 1;
    for (int pass = 0; pass < 2; ++pass) {
        const bool base = pass == 0;
        _NE_DM_FileInfo_t* records = base ? cfg->baseFiles : cfg->incrementFiles;
        const int count = base ? cfg->baseCount : cfg->incrementCount;
        for (int i = 0; records && i < count; ++i) {
            const _NE_DM_FileInfo_t& r = records[i];
            _NE_DM_FilePaths_t paths;
            if (!m_paths.FilePaths(cfg->id, r, &paths)) {
                result = 0;
                continue;
            }
            uint32_t size = 0;
            // The file is whole by the province file's record, so leftovers beside it go. An
            // installed map package is removed as well: one of another version would make the next
            // check from the records fail at its first step.
            if (VersionExists(paths.file) && IsFileComplete(paths.file, &r, &size)) {
                Remove(paths.temp);
                if (IsMapPackage(r.type)) Remove(paths.installed);
                // Also adds the record when the province did not have it yet, and marks it
                // Complete.
                CopyFileInfo(province, &r, base ? 1 : 0);
                continue;
            }
            // What lies there does not fit the record that came with it, or nothing lies there and
            // this does nothing. From here on only a temporary file can count.
            Remove(paths.file);
            _NE_DM_FileInfo_t* own = base ? FindByName(province->baseFiles, province->baseCount, r.fileName)
                                          : FindByName(province->incrementFiles, province->incrementCount, r.fileName);
            // The province has no record of this file, so there is no download state to correct.
            if (!own) continue;
            _NE_DM_FilePaths_t ownPaths;
            // The paths are formed again from the province's own record, since the temporary file
            // is measured against that record and not against the one from the province file.
            if (!m_paths.FilePaths(cfg->id, *own, &ownPaths)) {
                result = 0;
                continue;
            }
            if (VersionExists(ownPaths.temp)) {
                uint32_t tempSize = 0;
                // Larger than the expected total, or of other versions: it cannot be the start of
                // this download. The record is left as it was and the province becomes
                // inconsistent.
                if (!CheckVersionAndSizeConsist(ownPaths.temp, own, &tempSize) || tempSize > own->unTotalSize) {
                    result = 0;
                    continue;
                }
                own->status = tempSize == own->unTotalSize ? NE_DM_Status_Complete : NE_DM_Status_Partial;
                own->downloadSize = tempSize;
            } else {
                // Nothing of it on disk: a record that counted it downloaded
                // must be fetched again.
                own->downloadSize = 0;
                // A status of None stays None, so a file that was never asked for does not turn
                // into a download to resume.
                if (own->status == NE_DM_Status_Complete) own->status = NE_DM_Status_Partial;
            }
        }
    }
    return result;
}

// Judges the province by its own records. The result is 1 only if each base and increment file
// passes; a province without files passes as well.
int CNaviEngineVersionManager::CheckProvinceConsistWithoutSingleCfgInfo(_NE_DM_ProvinceInfo_t* province) {
    if (!province) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::CheckProvinceConsistWithoutSingleCfgInfo--- Param Error!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    // Every file is looked at, also after one that cannot be trusted, so
    // that each record says what is on disk.
    int result = 1;
    for (int i = 0; province->baseFiles && i < province->baseCount; ++i)
        if (!CheckFileStatusWithoutSingleCfgInfo(province, &province->baseFiles[i], 1)) result = 0;
    for (int i = 0; province->incrementFiles && i < province->incrementCount; ++i)
        if (!CheckFileStatusWithoutSingleCfgInfo(province, &province->incrementFiles[i], 0)) result = 0;
    return result;
}

// Sets one record's status and downloaded size from up to three places on disk: the installed
// package, the file itself and the temporary download. Returns 1 when what was found can be
// explained by this record or by the pending update, and 0 when something on disk fits neither. A
// file that is simply absent is not an error.
int CNaviEngineVersionManager::CheckFileStatusWithoutSingleCfgInfo(_NE_DM_ProvinceInfo_t* province,
                                                                   _NE_DM_FileInfo_t* file, int isBase) {
    if (!province || !file) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::CheckFileStatusWithoutSingleCfgInfo--- Param Error!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    _NE_DM_FilePaths_t paths;
    if (!m_paths.FilePaths(province->id, *file, &paths)) return 0;
    uint32_t size = 0;

    // 1. A map package the map engine already uses.
    bool goodInstalled = false;
    if (IsMapPackage(file->type) && VersionExists(paths.installed)) {
        // An installed package that does not fit the record ends the check at once, before the
        // downloaded files are looked at.
        if (!IsFileComplete(paths.installed, file, &size)) return 0;
        file->status = NE_DM_Status_Complete;
        file->downloadSize = size;
        // From here on a missing or bad download no longer lowers the record to Partial.
        goodInstalled = true;
    }

    const bool haveFile = VersionExists(paths.file);
    const bool haveTemp = VersionExists(paths.temp);
    if (haveFile) {
        // 2. The file itself.
        if (IsFileComplete(paths.file, file, &size)) {
            file->status = NE_DM_Status_Complete;
            file->downloadSize = size;
        } else if (goodInstalled) {
            // The installed package stands; the stale download goes.
            CVFile::Remove(paths.file);
        } else if (haveTemp && IsFileComplete(paths.temp, file, &size)) {
            // Not whole (cut short, of another version), but fetched again
            // whole beside it: the download takes its place when the
            // province is put in place.
            file->status = NE_DM_Status_Complete;
            file->downloadSize = size;
            // Leaves before step 4, which would take this temporary file for the update's or
            // delete it. Complete is what later allows RenameProvinceData to move it over the old
            // file.
            return 1;
        } else {
            // A file of the right versions and size that its reader cannot
            // open is fetched again: the province is not complete with it.
            if (size == file->unTotalSize && CheckVersionAndSizeConsist(paths.file, file, &size)) {
                file->status = NE_DM_Status_Partial;
                file->downloadSize = 0;
            }
            return 0;
        }
    } else if (haveTemp) {
        // 3. Only a partial download.
        int formatOk = 0, dataOk = 0;
        // The form with separate flags is used so that the trace can tell a wrong format from a
        // wrong data version.
        CheckVersionAndSizeConsist(paths.temp, file, &formatOk, &dataOk, &size);
        NE_DM_TRACE("check temp file formatver=%d : dataver=%d\n%s\n", formatOk, dataOk, PathUtf8(paths.temp).c_str());
        if (formatOk && dataOk) {
            // With a total of 200 bytes, a temporary file of 120 gives Partial with 120, one of
            // 200 gives Complete, and one of 250 cannot belong to this record, so the file is
            // refused without changing it.
            if (size > file->unTotalSize) {
                NE_DM_TRACE("check temp file nTmpFileSize > pstFileInfo->unTotalSize:\n%s\n",
                            PathUtf8(paths.temp).c_str());
                return 0;
            }
            file->status = size == file->unTotalSize ? NE_DM_Status_Complete : NE_DM_Status_Partial;
            file->downloadSize = size;
            return 1;
        }
        // Other versions than the record's may still be right, because an update downloads to the
        // temporary file of the same name. Without an update of that name nothing explains the
        // file.
        _NE_DM_FileInfo_t* update = FindByName(province->updateFiles, province->updateCount, file->fileName);
        if (!update) {
            NE_DM_TRACE("check temp is not ok %s\n", file->fileName);
            return 0;
        }
        // The partial file is the newer version of the pending update; the
        // old file itself is not on disk.
        TakeUpdateTemp(paths.temp, update);
        if (!goodInstalled) {
            // A status of None is kept, as the file was not requested. Partial or Complete becomes
            // Partial with nothing downloaded, because the temporary file has just been credited
            // to the update.
            if (file->status != NE_DM_Status_None) file->status = NE_DM_Status_Partial;
            file->downloadSize = 0;
        }
        return 1;
    } else {
        // 5. Neither: a record that counted it downloaded is resumable. An
        // installed map package stands for the file, in the base list and
        // among the files of earlier updates alike.
        if (!goodInstalled) {
            if (file->status != NE_DM_Status_None) file->status = NE_DM_Status_Partial;
            file->downloadSize = 0;
        }
        return 1;
    }

    // 4. A partial download beside a complete file belongs to the update.
    if (haveTemp) {
        // Reached when the file is whole or the installed package stands for it. The temporary
        // file is then not needed for this record: it counts for the update of the same name, or
        // is deleted when there is none.
        _NE_DM_FileInfo_t* update = FindByName(province->updateFiles, province->updateCount, file->fileName);
        if (update)
            TakeUpdateTemp(paths.temp, update);
        else
            CVFile::Remove(paths.temp);
    }
    static_cast<void>(isBase);
    return 1;
}

// Decides whether the pending update has been downloaded completely and, if so, makes its records
// the province's own. Relies on the consistency check having run before, since that is where
// update files with an older counterpart get their status. While a single file is outstanding the
// update list stays as it is and only needUpdate and the download state are refreshed.
int CNaviEngineVersionManager::ScanNeedUpdateFileList(_NE_DM_ProvinceInfo_t* province) {
    if (!province) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::ScanNeedUpdateFileList--- Param Error!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    if (province->updateFiles && province->updateCount > 0) {
        bool allDone = true;
        for (int i = 0; i < province->updateCount; ++i) {
            _NE_DM_FileInfo_t* u = &province->updateFiles[i];
            // The older record may be in either list; the base list is searched first.
            _NE_DM_FileInfo_t* old = FindByName(province->baseFiles, province->baseCount, u->fileName);
            if (!old) old = FindByName(province->incrementFiles, province->incrementCount, u->fileName);
            if (old) {
                // Marks the old file as waiting for its update. SetProvinceStatus uses this mark
                // to keep a province Complete although the old file is no longer whole.
                old->needUpdate = u->status != NE_DM_Status_Complete ? 1 : 0;
                if (u->status != NE_DM_Status_Complete) allDone = false;
                continue;
            }
            // A file new with the update.
            _NE_DM_FilePaths_t paths;
            // Without a path the file cannot be looked for, so the update must not count as
            // finished.
            if (!m_paths.FilePaths(province->id, *u, &paths)) {
                allDone = false;
                continue;
            }
            // A new file has no base or increment record, so the consistency check never came
            // across its temporary file, and it has to be measured here.
            if (VersionExists(paths.temp)) {
                TakeUpdateTemp(paths.temp, u);
                if (u->status != NE_DM_Status_Complete) allDone = false;
            } else {
                u->downloadSize = 0;
                allDone = false;
            }
        }
        // All or nothing: a partly downloaded update must not mix its versions into the base
        // records.
        if (!allDone) return 1;
        for (int i = 0; i < province->updateCount; ++i) {
            const _NE_DM_FileInfo_t* u = &province->updateFiles[i];
            // A file that replaces a base file goes into the base list; the rest, including files
            // new with the update, go to the increments. With "a.dat" in the base list and an
            // update of "a.dat" and "n.dat", the first overwrites its base record and the second
            // is added as an increment.
            const bool inBase = FindByName(province->baseFiles, province->baseCount, u->fileName) != nullptr;
            CopyFileInfo(province, u, inBase ? 1 : 0);
        }
        // The update is now the province's data: its size no longer waits,
        // and the base size follows the files it now has.
        province->updateSize = 0;
        uint64_t base = 0;
        // Added up anew because the copied records may have brought other sizes; increments are
        // not part of it.
        for (int i = 0; i < province->baseCount; ++i) base += province->baseFiles[i].unTotalSize;
        province->baseSize = Clamp32(base);
    }
    // Reached after folding in, and also when there was nothing to update. It must follow the
    // copying, which still reads from this list. The pointer and count are reset together because
    // other methods test both.
    NDelete(province->updateFiles);
    province->updateFiles = nullptr;
    province->updateCount = 0;
    return 1;
}

// Puts a record into the base or the increment list, over the one of the same name or as a new
// last entry. It marks the file Complete and fully downloaded without looking at the disk, so a
// caller must have found it whole before.
int CNaviEngineVersionManager::CopyFileInfo(_NE_DM_ProvinceInfo_t* province, const _NE_DM_FileInfo_t* record,
                                            int toBase) {
    if (!province || !record) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::CopyFileInfo--- Param Error!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    // References, so that a grown list and its count are stored in the province itself.
    _NE_DM_FileInfo_t*& list = toBase ? province->baseFiles : province->incrementFiles;
    int32_t& count = toBase ? province->baseCount : province->incrementCount;
    _NE_DM_FileInfo_t* target = FindByName(list, count, record->fileName);
    if (!target) {
        // The list grows by one entry. The old one is freed only after its records have been
        // copied, and when memory is out the province keeps its list unchanged and the result is
        // 0.
        _NE_DM_FileInfo_t* grown = NNew(_NE_DM_FileInfo_t, count + 1);
        if (!grown) return 0;
        for (int i = 0; list && i < count; ++i) grown[i] = list[i];
        NDelete(list);
        list = grown;
        // count is still the old number here, so it is the index of the new last entry; it is
        // raised afterwards.
        target = &list[count];
        ++count;
    }
    target->type = record->type;
    std::memcpy(target->fileName, record->fileName, sizeof target->fileName);
    std::memcpy(target->realName, record->realName, sizeof target->realName);
    std::memcpy(target->serverName, record->serverName, sizeof target->serverName);
    std::memcpy(target->dataVersion, record->dataVersion, sizeof target->dataVersion);
    std::memcpy(target->md5, record->md5, sizeof target->md5);
    target->status = NE_DM_Status_Complete;
    target->unTotalSize = record->unTotalSize;
    target->downloadSize = record->unTotalSize;
    return 1;
}

// Derives the province's status from the base files alone; increments do not count. The loop ends
// at the first Partial file, so the counts below matter only when there is none. Two files of None
// give None, two of Complete give Complete, and one of each gives Partial.
int CNaviEngineVersionManager::SetProvinceStatus(_NE_DM_ProvinceInfo_t* province) {
    if (!province) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::SetProvinceStatus--- Param Error!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    // Without base files there is nothing to have downloaded, whatever the increment list holds.
    if (!province->baseFiles || province->baseCount <= 0) {
        province->status = NE_DM_Status_None;
        return 1;
    }
    int none = 0, complete = 0;
    for (int i = 0; i < province->baseCount; ++i) {
        const _NE_DM_FileInfo_t& f = province->baseFiles[i];
        // Must be tested before the plain Partial case, which would otherwise catch the same file
        // and report the whole province as unfinished.
        if (f.status == NE_DM_Status_Partial && f.needUpdate) {
            // The old file gives way to the pending update.
            province->status = NE_DM_Status_Complete;
            province->hasUpdate = 1;
            return 1;
        }
        if (f.status == NE_DM_Status_Partial) {
            province->status = NE_DM_Status_Partial;
            return 1;
        }
        if (f.status == NE_DM_Status_None) ++none;
        if (f.status == NE_DM_Status_Complete) ++complete;
    }
    province->status = none == province->baseCount       ? NE_DM_Status_None
                       : complete == province->baseCount ? NE_DM_Status_Complete
                                                         : NE_DM_Status_Partial;
    return 1;
}

// An update is offered only for a province that is Complete, so this has to follow
// SetProvinceStatus and replaces the flag that method may have set.
int CNaviEngineVersionManager::SetProvinceUpdate(_NE_DM_ProvinceInfo_t* province) {
    if (!province) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::SetProvinceUpdate--- Param Error!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    province->hasUpdate =
        province->updateFiles && province->updateCount > 0 && province->status == NE_DM_Status_Complete ? 1 : 0;
    return 1;
}

// Fills the three totals shown for a province. Base and update add up what has been downloaded,
// while the increments add up their full sizes, since that field is a size and not a progress.
int CNaviEngineVersionManager::CalcProvinceDownloadedSize(_NE_DM_ProvinceInfo_t* province) {
    if (!province) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::CalcProvinceDownloadedSize--- Param Error!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    uint64_t base = 0, increment = 0, update = 0;
    for (int i = 0; province->baseFiles && i < province->baseCount; ++i) base += province->baseFiles[i].downloadSize;
    for (int i = 0; province->incrementFiles && i < province->incrementCount; ++i)
        increment += province->incrementFiles[i].unTotalSize;
    // Depends on hasUpdate being current. Without it the update total becomes 0, even if some
    // update files have bytes on disk.
    if (province->hasUpdate)
        for (int i = 0; province->updateFiles && i < province->updateCount; ++i)
            update += province->updateFiles[i].downloadSize;
    province->baseDownloaded = Clamp32(base);
    province->incrementSize = Clamp32(increment);
    province->updateDownloaded = Clamp32(update);
    return 1;
}

// Moves finished downloads from their temporary names to the final ones. Having nothing to do
// counts as success and gives 1; 0 means a path could not be formed or a rename failed.
int CNaviEngineVersionManager::RenameProvinceData(_NE_DM_ProvinceInfo_t* province) {
    if (!province) {
        NE_DM_LOG_FAIL("CNaviEngineVersionManager::RenameProvinceData--- Param Error!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    // With an update pending, a temporary file may hold the newer version of a file whose record
    // is still the old one, and renaming it would put unfinished or mismatched data in place. A
    // province that is inconsistent or incomplete is left alone for the same reason.
    if (province->consistent != 1 || province->status != NE_DM_Status_Complete || province->hasUpdate) return 1;
    for (int pass = 0; pass < 2; ++pass) {
        _NE_DM_FileInfo_t* files = pass == 0 ? province->baseFiles : province->incrementFiles;
        const int count = pass == 0 ? province->baseCount : province->incrementCount;
        for (int i = 0; files && i < count; ++i) {
            _NE_DM_FilePaths_t paths;
            if (!m_paths.FilePaths(province->id, files[i], &paths)) return 0;
            // No temporary file means that the file is already in place. This also lets a later
            // call carry on after a failed rename, since files moved earlier are passed over.
            if (!VersionExists(paths.temp)) continue;
            // rename() puts the new file in place of the old in one step: a
            // reader sees the old file or the new, never none.
            if (CVFile::Rename(paths.temp, paths.file) != 1) {
                NE_DM_LOG_FAIL("CNaviEngineVersionManager::RenameProvinceData--- rename failed");
                return V_FAIL(0, "%s: cannot be renamed to %s", PathUtf8(paths.temp).c_str(),
                              PathUtf8(paths.file).c_str());
            }
        }
    }
    return 1;
}

// Checks each province in turn. Returns 2 once all have been visited, whatever state they were
// found in, and 0 for an empty or missing configuration. The outcome is left in the records, where
// GetInconsistDistrictList picks it up.
int CNaviEngineVersionManager::ScanDataFilesToRefreshInfo(_NE_DM_DataCfg_t* cfg) {
    if (!cfg || !cfg->provinces || cfg->count <= 0) {
        NE_DM_LOG_FAIL("VersionManager::ScanDataFilesToRefreshInfo --- Invalid Param!");
        return 0;
    }
    // Held over the whole loop, so no other holder of the lock sees a configuration in which only
    // some provinces have been refreshed.
    CDataCfgLock hold(m_util);
    for (int i = 0; i < cfg->count; ++i) {
        NE_DM_TRACE("*****check ******* consist province id=%d****\n", static_cast<int>(cfg->provinces[i].id));
        int status = 0;
        CheckProvinceFolderStatus(&cfg->provinces[i], &status);
    }
    return 2;
}

// count is read as the room in ids and then overwritten with the number of ids stored. With room
// for 2 and three inconsistent provinces, the first two in list order are returned and count stays
// 2. Invalid parameters give 0 and leave both outputs untouched. The flags are those of the last
// check; the disk is not read here.
int CNaviEngineVersionManager::GetInconsistDistrictList(const _NE_DM_DataCfg_t* cfg, int ids[], unsigned* count) {
    if (!cfg || !cfg->provinces || cfg->count <= 0 || !ids || !count) {
        NE_DM_LOG_FAIL("VersionManager::GetInconsistDistrictList --- Invalid Param!");
        return 0;
    }
    CDataCfgLock hold(m_util);
    unsigned n = 0;
    for (int i = 0; i < cfg->count && n < *count; ++i) {
        if (cfg->provinces[i].consistent) continue;
        NE_DM_TRACE("Inconsit province %d\n", static_cast<int>(cfg->provinces[i].id));
        ids[n++] = cfg->provinces[i].id;
    }
    // provinces[0] exists, because an empty configuration was turned away at the top.
    NE_DM_TRACE("COMMON DATA province bConsist=%d\n", static_cast<int>(cfg->provinces[0].consistent));
    *count = n;
    return 2;
}

}  // namespace navi_engine_data_manager
