#pragma once
// CQVMDDataTMP: the temporary store of online vector-map units of one kind
// (1 base, 16 background, 256 label). Fetching and keeping units is not
// built yet: the store holds nothing, drops every request and answers 0 to
// every command, so the dataset's loading chain ends at the packages.
#include <cstdint>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CQVDCCatalog;
class CQVMDCache;
class CQVMDDataVMP;

class CQVMDDataTMP : public CVHttpEventObserver {
public:
    CQVMDDataTMP() {}
    ~CQVMDDataTMP() override {}
    CQVMDDataTMP(const CQVMDDataTMP&) = delete;
    CQVMDDataTMP& operator=(const CQVMDDataTMP&) = delete;

    // Keeps the folders and the dataset's objects. 0 for an empty root, a
    // missing catalogue, buffer or cache, or a kind other than 1, 16, 256.
    int Init(const _tamor_vi::CVString& root, const _tamor_vi::CVString& pastRoot, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, CQVMDCache* cache, int memoryCount, int fileCount, int sizeLimit);
    void Reset();
    // 1, 0 for null.
    int SetPackageManager(CQVMDDataVMP* manager);
    // Requests are dropped: 0.
    int Request(CQVDBID** ids, int count);
    int RequestRemaining() { return 0; }
    // Nothing is stored: 0 and none.
    int HasUnit(CQVDBID* id);
    CQVDBEntiy* GetUnit(const CQVDBID& key);
    // 300 version check, 301 size, 302 clean, 303 save: 0 each.
    int Command(int code, void* input);
    int StartRequest();
    int StopRequest();
    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    int32_t kind = 0;
    _tamor_vi::CVString root;
    _tamor_vi::CVString pastRoot;
    CQVDCCatalog* catalogue = nullptr;
    CQVMDCache* cache = nullptr;
    CQVDBBuffer* buffer = nullptr;
    CQVMDDataVMP* packageManager = nullptr;
    int32_t versionCheck = 1;
    int32_t sendingAllowed = 1;
};

}  // namespace _tamor_framework
