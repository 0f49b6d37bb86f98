#pragma once
// CNaviEngineUtilManager: reader and writer of the local data configuration
// "naviDataCfg.dat" under the data root, and of the same province object
// in a side-loaded "navi/<id>/<id>.cfg".
//
// The file is JSON without spaces. Texts are the GBK bytes the records
// keep; the writer escapes what JSON needs escaped (a quote or a backslash
// in a name is written and read back), keeps the keys in their fixed order,
// writes "t" as a quoted number and "rn" only for type 4, and replaces the
// file through a temporary file, so a failed write leaves the old one.
//
// The reader is strict about what it trusts: a required key missing or of
// the wrong type, a list whose size disagrees with its count, a text that
// does not fit its field with the terminator, or a file name that is not a
// plain name ("fn", "rn", "sn") makes the province, and so the file,
// malformed; no partial list is left behind.
//
// The configuration lock guards the in-memory configuration records of the
// whole data manager: the façade, the version manager and the download
// side take it around every use of the records, and WriteDataCfg builds its
// text under it. It is recursive, so a holder may call on.
#include <cstddef>
#include <string>

#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

struct cJSON;

namespace navi_engine_data_manager {

// The two forms of a file object: in "naviDataCfg.dat" and a province file
// "t" is a quoted number and "dv" defaults to "1000"; in the update
// service's replies "t" is a number and "dv" is required.
enum NE_DM_FileForm {
    NE_DM_FileForm_Config = 0,
    NE_DM_FileForm_Reply = 1,
};

class CNaviEngineUtilManager {
public:
    CNaviEngineUtilManager();
    virtual ~CNaviEngineUtilManager();
    CNaviEngineUtilManager(const CNaviEngineUtilManager&) = delete;
    CNaviEngineUtilManager& operator=(const CNaviEngineUtilManager&) = delete;

    // path = dataRoot + "naviDataCfg.dat" (dataRoot ends in "/"); 1.
    int SetPath(const _tamor_vi::CVString& dataRoot);
    _tamor_vi::CVString GetPath();

    // "naviDataCfg.dat" into out (cleared first; the caller frees it with
    // FreeDataCfg): NE_DM_Cfg_Complete, _Malformed or _Missing, with the
    // last failure saying where and why for the latter two.
    int ReadDataCfg(_NE_DM_DataCfg_t* out);
    // One province object into out (cleared first): NE_DM_Cfg_Complete or
    // NE_DM_Cfg_Malformed (nothing left allocated).
    int ParseProvinceInfo(const cJSON* object, _NE_DM_ProvinceInfo_t* out);
    // A per-province file "%d/%d.cfg": as ReadDataCfg for one province.
    int ReadProvinceFile(const _tamor_vi::CVString& path, _NE_DM_ProvinceInfo_t* out);
    // Writes cfg to "naviDataCfg.dat": 1 written, 0 not (the file keeps its
    // previous content; the last failure says why).
    int WriteDataCfg(const _NE_DM_DataCfg_t* cfg);

    _tamor_vi::CVMutex& ConfigLock() { return m_lock; }

    // ---- the text forms, without a file ----

    // Parses a whole configuration text; where names the source in
    // failures. As ReadDataCfg.
    static int ParseDataCfgText(const char* text, std::size_t size, const char* where, _NE_DM_DataCfg_t* out);
    // One province object; where as above.
    static int ParseProvinceObject(const cJSON* object, const char* where, _NE_DM_ProvinceInfo_t* out);
    // One file object of either form: 1, or 0 with the last failure set.
    static int ParseFileInfo(const cJSON* object, NE_DM_FileForm form, const char* where, _NE_DM_FileInfo_t* out);
    // The configuration text as it is written (empty when memory is out).
    static std::string DataCfgText(const _NE_DM_DataCfg_t& cfg);
    // The text of one province object, as a side-loaded province file holds it.
    static std::string ProvinceText(const _NE_DM_ProvinceInfo_t& province);

private:
    _tamor_vi::CVMutex m_lock;
    _tamor_vi::CVString m_path;
};

// Holds the configuration lock of a util manager for a scope.
class CDataCfgLock {
public:
    explicit CDataCfgLock(CNaviEngineUtilManager* util) : m_util(util) {
        if (m_util) m_util->ConfigLock().Lock();
    }
    ~CDataCfgLock() {
        if (m_util) m_util->ConfigLock().Unlock();
    }
    CDataCfgLock(const CDataCfgLock&) = delete;
    CDataCfgLock& operator=(const CDataCfgLock&) = delete;

private:
    CNaviEngineUtilManager* m_util;
};

}  // namespace navi_engine_data_manager
