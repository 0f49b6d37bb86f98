#include "framework/mapdata/dom/QVDDQuery.h"

namespace _tamor_framework {

int CQVDDQuery::Init(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
                     const _tamor_vi::CVString& past, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int cacheCount,
                     int cacheLimit, int memoryCount, int fileCount, int sizeLimit) {
    (void)past;
    Release();
    if (!QVFrontArgsValid(cfg, vmp, tmp, catalogue, buffer,
                          {cacheCount, cacheLimit, memoryCount, fileCount, sizeLimit}))
        return 0;
    initialised = 1;
    return 1;
}

void CQVDDQuery::Release() { initialised = 0; }

int CQVDDQuery::QueryIDs(int, const _tamor_vi::tagQuadrangle*, CQVDBIDArray&, int) { return 0; }

int CQVDDQuery::GetCachedParentIDs(int, const _tamor_vi::tagQuadrangle*, const CQVDBIDArray&, CQVDBIDArray& out) {
    out.RemoveAll();
    return 0;
}

int CQVDDQuery::GetEntitySet(const CQVDBID*, int, CQVDBEntiySet** out) {
    if (out) *out = nullptr;
    return 0;
}

int CQVDDQuery::Command(unsigned int, void*, void*) { return 0; }

}  // namespace _tamor_framework
