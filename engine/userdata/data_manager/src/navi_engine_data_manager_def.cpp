/*
 * Turns the data manager's numeric codes into short English texts, works out per cents of done
 * bytes and releases the configuration records. The text functions return string literals, so a
 * result needs no freeing, and a number outside the listed cases gets a fallback text instead of
 * null. Releasing goes from the inside out: the file lists hang on the province records, so
 * FreeDataCfg empties each province through FreeProvinceFiles before it lets go of the province
 * array.
 */
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"

#include <cstring>

#include "engine/guidance/util/NaviMem.h"

namespace navi_engine_data_manager {

const char* DataManagerResultText(int result) {
    switch (result) {
        case NE_Ret_DataManager_Success:
            return "success";
        case NE_Ret_DataManager_Fail:
            return "failure";
        default:
            return "unknown result";
    }
}

const char* DataCfgReadResultText(int result) {
    switch (result) {
        case NE_DM_Cfg_Missing:
            return "missing or unreadable";
        case NE_DM_Cfg_Malformed:
            return "malformed";
        case NE_DM_Cfg_Complete:
            return "complete";
        default:
            return "unknown result";
    }
}

const char* DataStatusText(int status) {
    switch (status) {
        case NE_DM_Status_None:
            return "not downloaded";
        case NE_DM_Status_Partial:
            return "partly downloaded";
        case NE_DM_Status_Complete:
            return "complete";
        default:
            return "unknown status";
    }
}

const char* NotifyTypeText(int code) {
    switch (code) {
        case DOWNLOAD_NOTIFY_PROGRESS:
            return "download progress";
        case DOWNLOAD_NOTIFY_DOWNLOAD_FAILED:
            return "download failed";
        case DOWNLOAD_NOTIFY_FINISHED:
            return "download finished";
        case DOWNLOAD_NOTIFY_STARTED:
            return "download started";
        case DOWNLOAD_NOTIFY_UPDATE_PROGRESS:
            return "update progress";
        case DOWNLOAD_NOTIFY_UPDATE_FINISHED:
            return "update finished";
        case DOWNLOAD_NOTIFY_UPDATE_STARTED:
            return "update started";
        case DOWNLOAD_NOTIFY_APP_PROGRESS:
            return "application package progress";
        case DOWNLOAD_NOTIFY_APP_FINISHED:
            return "application package finished";
        case DOWNLOAD_NOTIFY_APP_STARTED:
            return "application package started";
        case DOWNLOAD_NOTIFY_APP_FAILED:
            return "application package failed";
        case DOWNLOAD_NOTIFY_APP_NET_ERROR:
            return "application package network error";
        case DOWNLOAD_NOTIFY_TEMP_REMOVED:
            return "partial files of an older version removed";
        case DOWNLOAD_NOTIFY_MD5_ERROR:
            return "size or MD5 mismatch";
        case DOWNLOAD_NOTIFY_CHECK_VER_DONE:
            return "version check done";
        case DOWNLOAD_NOTIFY_CHECK_VER_NO_MEMORY:
            return "no memory for the version check reply";
        case DOWNLOAD_NOTIFY_CHECK_VER_FAILED:
            return "version check failed";
        case DOWNLOAD_NOTIFY_LIST_DONE:
            return "download list done";
        case DOWNLOAD_NOTIFY_LIST_NO_MEMORY:
            return "no memory for the download list reply";
        case DOWNLOAD_NOTIFY_LIST_FAILED:
            return "download list failed";
        default:
            return "unknown event";
    }
}

const char* DownloadErrorText(int error) {
    switch (error) {
        case NE_DM_Error_Network:
            return "network or server error";
        case NE_DM_Error_Mismatch:
            return "size or MD5 mismatch";
        case NE_DM_Error_File:
            return "a file or folder could not be created or written";
        case NE_DM_Error_Province:
            return "unknown province, or no memory for the task";
        case NE_DM_Error_Reader:
            return "the file was refused by the reader that uses it";
        default:
            return "unknown error";
    }
}

unsigned CalcPercent(unsigned total, unsigned done) {
    if (total == 0) return 0;
    // A count past the total, as after a size that shrank, is held at 100. From here on done is
    // below total, so at 16777215 bytes the largest product is about 1.68 billion.
    if (done >= total) return 100;
    // Below 2^24 bytes done * 100 stays within 32 bits.
    if (total < 16777216u) return done * 100u / total;
    // The divisor is at least 167772 here, so it cannot be 0. Cutting off its fraction can push
    // the quotient too high: total 16777299 gives 167772, and done 16777250 then gives 100
    // although bytes are missing, which is why the next line stops at 99.
    const unsigned p = done / (total / 100u);
    return p > 99u ? 99u : p;
}

void FreeProvinceFiles(_NE_DM_ProvinceInfo_t* province) {
    if (!province) return;
    NDelete(province->baseFiles);
    NDelete(province->incrementFiles);
    NDelete(province->updateFiles);
    // Pointers and counts are reset together, so a loop bounded by a count cannot walk into a
    // freed list.
    province->baseFiles = province->incrementFiles = province->updateFiles = nullptr;
    province->baseCount = province->incrementCount = province->updateCount = 0;
}

void FreeDataCfg(_NE_DM_DataCfg_t* cfg) {
    if (!cfg) return;
    // The array is tested in the loop condition, so a record with a count but no array yet is
    // passed over.
    for (int i = 0; cfg->provinces && i < cfg->count; ++i) FreeProvinceFiles(&cfg->provinces[i]);
    NDelete(cfg->provinces);
    // Clears the version fields and the count as well, leaving an empty configuration. The record
    // itself is not freed; it stays with the caller.
    std::memset(cfg, 0, sizeof *cfg);
}

}  // namespace navi_engine_data_manager
