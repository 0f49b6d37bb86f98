/*
 * Assembles the usage log from a writer and an upload manager that work on the same folder. Create
 * allocates the module and runs Init, which loads the configuration, settles the address and
 * folder, and builds both objects. After that the public calls check that the module is started
 * and pass straight through to one of the two.
 */
#include "engine/userdata/statistics/navi_engine_statistics.h"

#include <cstring>
#include <string>

#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_statistics {

using _tamor_vi::CVString;

namespace {

// Without a data path the log goes to external storage, as on the phone.
const char kExternalLogFolder[] = "/sdcard/tamornavi/log/";

}  // namespace

const char* StatisticsResultText(int result) {
    switch (result) {
        case NE_Ret_Statistics_Success:
            return "success";
        case NE_Ret_Statistics_Fail:
            return "failure";
        default:
            return "unknown result";
    }
}

CNaviEngineStatisticsIF* CNaviEngineStatisticsIF::Create(const _NE_Statistics_InitParam_t* param) {
    CNaviEngineStatistics* module = VNew(CNaviEngineStatistics, 1);
    if (!module) return nullptr;
    if (module->Init(param) != NE_Ret_Statistics_Success) {
        // The destructor accepts a half-built module, so whatever Init had already made is freed
        // too.
        VDelete(module);
        return nullptr;
    }
    return module;
}

void CNaviEngineStatisticsIF::Release(CNaviEngineStatisticsIF* module) {
    if (module) VDelete(static_cast<CNaviEngineStatistics*>(module));
}

CNaviEngineStatistics::~CNaviEngineStatistics() {
    if (m_uploadManager) VDelete(m_uploadManager);
    if (m_writer) VDelete(m_writer);
}

int CNaviEngineStatistics::Init(const _NE_Statistics_InitParam_t* param) {
    CNaviEngineStatisticsConfig config;
    std::string why;
    if (!CNaviEngineStatisticsConfig::Load(CNaviEngineStatisticsConfig::ConfigPath(), &config, &why))
        return V_FAIL(NE_Ret_Statistics_Fail, "usage log configuration %s", why.c_str());

    // One element longer than the fields of the start-up record, so the copies end in zero even
    // when a field is completely filled.
    char url[65] = {};
    unsigned short path[201] = {};
    int units = 0;
    if (param) {
        std::memcpy(url, param->szUploadUrl, sizeof param->szUploadUrl);
        std::memcpy(path, param->szDataPath, sizeof param->szDataPath);
        while (units < 200 && path[units]) ++units;
    }
    // An empty address selects the configured one, which may itself be empty.
    m_uploadUrl = url[0] ? url : config.upload.c_str();
    CVString dataPath(path);
    // A path that fills all 200 units has no room for its terminator.
    if (units == 0 || units >= 200) {
        m_logFolder = kExternalLogFolder;
    } else {
        m_logFolder = _tamor_vi::VJoinPath(CVString(dataPath), CVString("log/"));
    }

    // A repeated Init replaces the writer, and records in the old one's buffer are lost.
    if (m_writer) VDelete(m_writer);
    m_writer = VNew(CNaviEngineLogWriter, 1);
    if (!m_writer) return NE_Ret_Statistics_Fail;
    // A folder that cannot be made does not stop the start: the writer then keeps a capacity of 0
    // and refuses each record with 2.
    m_writer->Init(m_logFolder, kCapacity, config);
    if (m_uploadManager) VDelete(m_uploadManager);
    m_uploadManager = VNew(CNaviEngineUploadManager, 1);
    if (!m_uploadManager) return NE_Ret_Statistics_Fail;
    m_uploadManager->Init(m_uploadUrl, m_logFolder, config);
    // Set only once both objects exist, because the calls below test this flag and not the
    // pointers.
    m_initialised = 1;
    return NE_Ret_Statistics_Success;
}

int CNaviEngineStatistics::AddLog(const char* json) {
    if (!m_initialised || !json) return NE_Ret_Statistics_Fail;
    // The writer's 1 and 2 equal the module's result codes, so they are returned unconverted.
    return m_writer->AddLog(json);
}

int CNaviEngineStatistics::SetChannel(const char* channel) {
    if (!m_initialised) return NE_Ret_Statistics_Fail;
    return m_writer->SetChannel(channel);
}

int CNaviEngineStatistics::Upload() {
    if (!m_initialised) return NE_Ret_Statistics_Fail;
    return m_uploadManager->Upload();
}

int CNaviEngineStatistics::Flush() {
    if (!m_initialised) return NE_Ret_Statistics_Fail;
    return m_writer->Flush();
}

}  // namespace navi_engine_statistics
