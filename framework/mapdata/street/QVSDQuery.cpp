#include "framework/mapdata/street/QVSDQuery.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

int CQVSDQuery::Init(const CVString& cfg, const CVString& vmp, const CVString& tmp, const CVString& past,
                     CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int cacheCount, int cacheLimit, int memoryCount,
                     int fileCount, int sizeLimit) {
    (void)past;
    Release();
    if (!QVFrontArgsValid(cfg, vmp, tmp, catalogue, buffer,
                          {cacheCount, cacheLimit, memoryCount, fileCount, sizeLimit}))
        return 0;
    initialised = 1;
    return 1;
}

void CQVSDQuery::Release() {
    tileString.Empty();
    initialised = 0;
}

int CQVSDQuery::QueryIDs(int, const _tamor_vi::tagQuadrangle*, CQVDBIDArray&, int, CVBundle*) { return 0; }

int CQVSDQuery::GetCachedParentIDs(int, const _tamor_vi::tagQuadrangle*, const CQVDBIDArray&, CQVDBIDArray& out,
                                   CVBundle*) {
    out.RemoveAll();
    return 0;
}

int CQVSDQuery::GetEntitySet(const CQVDBID*, int, CQVDBEntiySet** out) {
    if (out) *out = nullptr;
    return 0;
}

int CQVSDQuery::GetEventEntitySet(const CQVDBID*, int, CQVDBEntiySet** out) {
    if (out) *out = nullptr;
    return 0;
}

int CQVSDQuery::Command(unsigned int code, void* input, void* output) {
    switch (code) {
        case QVSD_CMD_SET_STRING:
            if (!input) return 0;
            tileString = *static_cast<const CVString*>(input);
            return 1;
        case QVSD_CMD_GET_STRING:
            if (!output) return 0;
            *static_cast<CVString*>(output) = tileString;
            return 1;
        case QVSD_CMD_REQUEST_100:
        case QVSD_CMD_REQUEST_101:
        case QVSD_CMD_REQUEST_102:
            return RequestDescription(static_cast<int>(code) - QVSD_CMD_REQUEST_100 + 100,
                                      static_cast<CVBundle*>(input), static_cast<CVBundle*>(output));
        case QVSD_CMD_DES_SIZE:
        case QVSD_CMD_DES_CLEAN:
        case QVSD_CMD_TILE_SIZE:
        case QVSD_CMD_TILE_CLEAN:
            return 0;
        default:
            return -1;
    }
}

int CQVSDQuery::RequestDescription(int, CVBundle*, CVBundle*) { return 0; }

int CQVSDQuery::GetDescription(CVBundle*) { return 0; }

int CQVSDQuery::ClearStores() { return 1; }

void CQVSDQuery::EmptyOperation(int) {}

}  // namespace _tamor_framework
