#include "framework/mapdata/street/QVSGQuery.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

int CQVSGQuery::Init(const CVString& cfg, const CVString& vmp, const CVString& tmp, const CVString& past,
                     CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int cacheCount, int cacheLimit, int memoryCount,
                     int fileCount, int sizeLimit, int densityMode) {
    (void)past;
    Release();
    if (!QVFrontArgsValid(cfg, vmp, tmp, catalogue, buffer,
                          {cacheCount, cacheLimit, memoryCount, fileCount, sizeLimit}))
        return 0;
    density = densityMode;
    initialised = 1;
    return 1;
}

void CQVSGQuery::Release() {
    density = 0;
    statusCount = 0;
    initialised = 0;
}

int CQVSGQuery::QueryIDs(int, const _tamor_vi::tagQuadrangle*, CQVDBIDArray&, int) { return 0; }

int CQVSGQuery::GetEntitySet(const CQVDBID*, int, CQVDBEntiySet** out) {
    if (out) *out = nullptr;
    return 0;
}

int CQVSGQuery::Command(unsigned int code, void* input, void*) {
    if (code != QVSG_CMD_MAP_STATUS) return 0;
    if (!input) return 0;
    ++statusCount;
    return 1;
}

}  // namespace _tamor_framework
