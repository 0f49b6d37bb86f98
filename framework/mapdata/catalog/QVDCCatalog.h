#pragma once
// CQVDCCatalog: the map data engine's record of what map data exists and
// what is installed. One member per catalogue file; each reads, checks and
// replaces its own file. Init fills them from three folders (configuration,
// vector-map data, temporary, each ending in a path separator); a file that
// is missing or damaged never makes Init fail: its member starts empty.
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/mapdata/catalog/QVDCStyleFile.h"
#include "framework/mapdata/catalog/QVDCUserdat.h"
#include "framework/mapdata/catalog/QVDCVersion.h"
#include "vi/vos/vbase/VString.h"

#include <string>
#include <vector>

namespace _tamor_framework {

// The input of command 111: an image buffer of the engine allocator that the
// satellite style entry takes over.
struct _QVDC_ImageBuffer_t {
    unsigned char* data;
    int length;
};

// The catalogue's commands.
enum {
    QVDC_CMD_UPDATE_DIRECTORY = 103,
    QVDC_CMD_UPDATE_HOTCITY = 104,
    QVDC_CMD_UPDATE_MAPSTYLE = 105,
    QVDC_CMD_UPDATE_TRAFFICSTYLE = 106,
    QVDC_CMD_UPDATE_SATELLITESTYLE = 107,
    QVDC_CMD_GET_DIRECTORY = 109,
    QVDC_CMD_CHECK_RESPACK = 110,
    QVDC_CMD_SET_PLACEHOLDER = 111,
    QVDC_CMD_GET_STREETCFG = 112,
    QVDC_CMD_UPDATE_STREETCFG = 114,
};

class CQVDCCatalog {
public:
    CQVDCCatalog();
    ~CQVDCCatalog();
    CQVDCCatalog(const CQVDCCatalog&) = delete;
    CQVDCCatalog& operator=(const CQVDCCatalog&) = delete;

    // 1, or 0 when a folder is empty. Missing folders are created. A file
    // that is damaged leaves its part empty (or without the records that
    // cannot be read), and what was wrong is kept in loadFailures; one that
    // cannot be written back is also named in notKept.
    int Init(const _tamor_vi::CVString& cfgFolder, const _tamor_vi::CVString& vmpFolder,
             const _tamor_vi::CVString& tmpFolder);
    // Empties every member in memory; no file is written or deleted.
    void Clear();
    // Codes 103 to 107, 109 to 112 and 114 (see the enum); any other code
    // answers 0. output may be null.
    int Command(unsigned int code, void* input, void** output);

    // The members, in this order (constructed in it, destroyed in reverse).
    CQVDCVersion version;
    CQVDCDirectory directory;
    CQVDCHotcity hotcity;
    CQVDCStreetCfg streetCfg;
    CQVDCStyleFile mapStyle;
    CQVDCStyleFile trafficStyle;
    CQVDCStyleFile satelliteStyle;
    CQVDCWifilog wifilog;
    CQVDCUserdat userdat;
    CQVDCResPack resPack;
    CQVDCStyleFile navDayMapStyle;
    CQVDCStyleFile navDayTrafficStyle;
    CQVDCStyleFile navDaySatelliteStyle;
    CQVDCStyleFile navNightMapStyle;
    CQVDCStyleFile navNightTrafficStyle;
    CQVDCStyleFile navNightSatelliteStyle;

    // What the last Init found damaged: one text a file ("PATH: what").
    std::vector<std::string> loadFailures;
    // Of those, the files it read but could not write back ("PATH:
    // REASON"): what they hold is used from memory, and lost at the end.
    std::vector<std::string> notKept;
};

}  // namespace _tamor_framework
