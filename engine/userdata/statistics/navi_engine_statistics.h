#pragma once
// The engine's usage log: callers hand it records as JSON texts; they are
// collected behind a head and written as compressed files into "log/"
// under the data path, and uploaded one by one to the log service, which
// deletes each file it accepted. Results: 1 success, 2 failure.
//
// The configuration (file-name alphabet and key, product id, the service's
// address, the head's fallbacks) is read from CNaviEngineStatisticsConfig's
// file when the module is created.
#include <cstdint>

#include "engine/userdata/statistics/navi_engine_log_writer.h"
#include "engine/userdata/statistics/navi_engine_upload_manager.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_statistics {

enum {
    NE_Ret_Statistics_Success = 1,
    NE_Ret_Statistics_Fail = 2,
};
const char* StatisticsResultText(int result);

// The start-up record: the service's address (empty: the configured one)
// and the data path under which "log/" lies.
struct _NE_Statistics_InitParam_t {
    char szUploadUrl[64];
    unsigned short szDataPath[200];
};
static_assert(sizeof(_NE_Statistics_InitParam_t) == 464, "the start-up record is 464 bytes");

class CNaviEngineStatisticsIF {
public:
    // The module, started; null when the configuration cannot be read or
    // memory is out (the last failure says why).
    static CNaviEngineStatisticsIF* Create(const _NE_Statistics_InitParam_t* param);
    // Stops it (records still in the buffer are dropped) and frees it.
    static void Release(CNaviEngineStatisticsIF* module);

    virtual int AddLog(const char* json) = 0;
    virtual int SetChannel(const char* channel) = 0;
    virtual int Upload() = 0;
    virtual int Flush() = 0;
    virtual ~CNaviEngineStatisticsIF() = default;
};

class CNaviEngineStatistics : public CNaviEngineStatisticsIF {
public:
    static constexpr int kCapacity = 3072;

    CNaviEngineStatistics() = default;
    ~CNaviEngineStatistics() override;
    CNaviEngineStatistics(const CNaviEngineStatistics&) = delete;
    CNaviEngineStatistics& operator=(const CNaviEngineStatistics&) = delete;

    // 1 started, 2 not (configuration unreadable, memory out).
    int Init(const _NE_Statistics_InitParam_t* param);

    int AddLog(const char* json) override;
    int SetChannel(const char* channel) override;
    int Upload() override;
    int Flush() override;

    CNaviEngineLogWriter* Writer() { return m_writer; }
    CNaviEngineUploadManager* UploadManager() { return m_uploadManager; }
    const _tamor_vi::CVString& LogFolder() const { return m_logFolder; }

private:
    _tamor_vi::CVString m_uploadUrl;
    _tamor_vi::CVString m_logFolder;
    CNaviEngineUploadManager* m_uploadManager = nullptr;
    CNaviEngineLogWriter* m_writer = nullptr;
    int m_initialised = 0;
};

}  // namespace navi_engine_statistics
