#pragma once
// Records, result codes and event codes of the offline data manager: the
// in-memory local data configuration ("naviDataCfg.dat"), the start-up
// record, the data item the offline-data pages list, and the per-cent rule
// of the item table and the download events.
#include <cstdint>

namespace navi_engine_data_manager {

// Results of the data manager's interface.
enum {
    NE_Ret_DataManager_Success = 1,
    NE_Ret_DataManager_Fail = 2,
};
// "success", "failure"; "unknown result" for other numbers.
const char* DataManagerResultText(int result);

// Results of reading "naviDataCfg.dat" or a per-province file.
enum {
    NE_DM_Cfg_Missing = 0,    // the file is missing or cannot be read
    NE_DM_Cfg_Malformed = 1,  // no JSON, or a key, type, count or text length is wrong
    NE_DM_Cfg_Complete = 2,
};
const char* DataCfgReadResultText(int result);

// Status of a file record and of a province.
enum {
    NE_DM_Status_None = 0,     // nothing downloaded
    NE_DM_Status_Partial = 1,  // partly downloaded
    NE_DM_Status_Complete = 2,
};
const char* DataStatusText(int status);

// Sizes of the text fields, terminator included.
constexpr int kNeDmVersionSize = 16;  // "cv", "pv", "dv"
constexpr int kNeDmNameSize = 80;     // "na", "fn", "rn", "sn"
constexpr int kNeDmUrlSize = 128;     // "u0" ... "u5"
constexpr int kNeDmMd5Size = 33;      // "m"
constexpr int kNeDmUrlPathCount = 6;  // "ub", "u1", "u2", "u3", "u4", "u5"
constexpr int kNeDmItemNameUnits = 32;

// Province ids: 0 the country-wide base package, 1 to 36 the provinces,
// 65535 the files that lie directly in the data root.
constexpr int kNeDmMaxProvinceId = 36;
constexpr int kNeDmRootProvinceId = 65535;

// One data file ("bl", "il" or "fl" entry). Texts are GBK bytes.
struct _NE_DM_FileInfo_t {
    int32_t type;                        // "t", 0 to 12
    char fileName[kNeDmNameSize];        // "fn": local name
    char realName[kNeDmNameSize];        // "rn": name the map engine uses (type 4)
    char serverName[kNeDmNameSize];      // "sn"
    char dataVersion[kNeDmVersionSize];  // "dv", "1000" when absent
    uint32_t unTotalSize;                // "fs"
    uint32_t downloadSize;               // bytes on disk (recomputed at start)
    char md5[kNeDmMd5Size];              // "m"
    int32_t status;                      // "s"
    int32_t needUpdate;                  // "nu"
};
static_assert(sizeof(_NE_DM_FileInfo_t) == 312, "file record layout");

// One province ("cl" entry). The three file lists are counted arrays of the
// engine allocator (NNew), owned by the record.
struct _NE_DM_ProvinceInfo_t {
    int32_t id;
    char name[kNeDmNameSize];
    uint32_t baseSize;          // "bs"
    uint32_t baseDownloaded;    // base bytes on disk
    uint32_t updateSize;        // "is"
    uint32_t updateDownloaded;  // update bytes on disk
    int32_t baseRatio;          // last per cent given out
    int32_t updateRatio;
    int32_t status;                                  // NE_DM_Status_*
    int32_t hasUpdate;                               // complete and an update announced
    int32_t consistent;                              // the files on disk agree with the records
    int32_t poiCount;                                // "pn"
    char version[kNeDmVersionSize];                  // "pv"
    char urlBase[kNeDmUrlSize];                      // "u0"
    char urlPaths[kNeDmUrlPathCount][kNeDmUrlSize];  // "ub", "u1" ... "u5"
    int32_t baseCount;                               // "bc"
    _NE_DM_FileInfo_t* baseFiles;
    int32_t incrementCount;  // "ic"
    uint32_t incrementSize;  // sum of the "il" sizes (computed)
    _NE_DM_FileInfo_t* incrementFiles;
    int32_t updateCount;  // "fc"
    _NE_DM_FileInfo_t* updateFiles;
};

// The local data configuration as a whole.
struct _NE_DM_DataCfg_t {
    int32_t cfv;    // "cfv"
    int32_t count;  // "cn"
    char cv[kNeDmVersionSize];
    _NE_DM_ProvinceInfo_t* provinces;  // counted array of count records
};

// Frees the three file lists of a province (the counts become 0).
void FreeProvinceFiles(_NE_DM_ProvinceInfo_t* province);
// Frees every province with its lists; the record is cleared.
void FreeDataCfg(_NE_DM_DataCfg_t* cfg);

// Event sink of the data manager: (context, first, code, second); see
// _NE_DM_Notify_Type for what first and second carry.
typedef void (*NE_DM_Callback)(void* context, int first, int code, int second);

// Start-up record of the data manager.
struct _NE_DM_InitParam_t {
    char serverUrl[64];            // data file server; empty: no service configured
    unsigned short dataPath[256];  // data root, UTF-16, zero-terminated
    NE_DM_Callback callback;
    void* context;
};

// What the offline-data pages list per province.
struct _NE_DM_DataItem_t {
    int32_t id;
    unsigned short name[kNeDmItemNameUnits];  // "na" in UTF-16, zero-terminated
    int32_t baseSize;                         // "bs" plus the sizes of the files of earlier updates
    int32_t updateSize;                       // "is"
    int32_t status;                           // the filter the table was asked with
    int32_t downloadRatio;
    int32_t updateRatio;
};
static_assert(sizeof(_NE_DM_DataItem_t) == 88, "data item layout");

// Events given to the callback. Code 4 is never raised.
enum _NE_DM_Notify_Type {
    DOWNLOAD_NOTIFY_PROGRESS = 0,
    DOWNLOAD_NOTIFY_DOWNLOAD_FAILED = 1,
    DOWNLOAD_NOTIFY_FINISHED = 2,
    DOWNLOAD_NOTIFY_STARTED = 3,
    DOWNLOAD_NOTIFY_UPDATE_PROGRESS = 5,
    DOWNLOAD_NOTIFY_UPDATE_FINISHED = 6,
    DOWNLOAD_NOTIFY_UPDATE_STARTED = 7,
    DOWNLOAD_NOTIFY_APP_PROGRESS = 8,
    DOWNLOAD_NOTIFY_APP_FINISHED = 9,
    DOWNLOAD_NOTIFY_APP_STARTED = 10,
    DOWNLOAD_NOTIFY_APP_FAILED = 11,
    DOWNLOAD_NOTIFY_APP_NET_ERROR = 12,
    DOWNLOAD_NOTIFY_TEMP_REMOVED = 13,
    DOWNLOAD_NOTIFY_MD5_ERROR = 14,
    DOWNLOAD_NOTIFY_CHECK_VER_DONE = 15,
    DOWNLOAD_NOTIFY_CHECK_VER_NO_MEMORY = 16,
    DOWNLOAD_NOTIFY_CHECK_VER_FAILED = 17,
    DOWNLOAD_NOTIFY_LIST_DONE = 18,
    DOWNLOAD_NOTIFY_LIST_NO_MEMORY = 19,
    DOWNLOAD_NOTIFY_LIST_FAILED = 20,
};
// "download progress", ...; "unknown event" for other numbers (4 included).
const char* NotifyTypeText(int code);

// Error codes of the failure events 1 and 14.
enum {
    NE_DM_Error_Network = 0,
    NE_DM_Error_Mismatch = 1,  // size or MD5
    NE_DM_Error_File = 2,      // a file or folder could not be created or written
    NE_DM_Error_Province = 3,  // unknown province id, or no memory for the task
    NE_DM_Error_Reader = 4,    // the reader that uses the file refused it, also when fetched again
};
const char* DownloadErrorText(int error);

// The application package the version check announces ("si" of the
// reply). Texts are the reply's bytes; the description is UTF-16.
struct _NE_DM_New_APK_Info_t {
    char cUptime[16];                // "d": release date
    char cApkVer[16];                // "v": version text
    uint32_t unApkSize;              // "s": bytes; all bits set: unknown
    unsigned short usApkInfo[2048];  // "i": description, GBK converted, zero-terminated
    char cUrl[128];                  // "u": where the package is fetched
    int32_t nApkVersionCode;         // not announced (0)
    char cMD5[kNeDmMd5Size];         // "m": the sampled MD5, 32 lower-case hex digits
};
static_assert(sizeof(_NE_DM_New_APK_Info_t) == 4300, "package record layout");

// Per cent of done bytes of total: 0 when total is 0, 100 when done reaches
// total, done * 100 / total below 16,777,216 bytes, else done / (total /
// 100) held below 100.
unsigned CalcPercent(unsigned total, unsigned done);

}  // namespace navi_engine_data_manager
