#include "framework/mapdata/its/QVIDQuery.h"

namespace _tamor_framework {

int CQVIDQuery::Init(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
                     const _tamor_vi::CVString& past, const _tamor_vi::CVString& navi, CQVDCCatalog* catalogue,
                     CQVDBBuffer* buffer, int cacheCount, int cacheLimit, int memoryCount, int fileCount,
                     int sizeLimit) {
    (void)past, (void)navi;
    Release();
    if (!QVFrontArgsValid(cfg, vmp, tmp, catalogue, buffer,
                          {cacheCount, cacheLimit, memoryCount, fileCount, sizeLimit}))
        return 0;
    initialised = 1;
    return 1;
}

void CQVIDQuery::Release() { initialised = 0; }

int CQVIDQuery::QueryIDs(int, const _tamor_vi::tagQuadrangle*, CQVDBIDArray&, int) { return 0; }

int CQVIDQuery::GetCachedParentIDs(int, const _tamor_vi::tagQuadrangle*, const CQVDBIDArray&, CQVDBIDArray& out) {
    out.RemoveAll();
    return 0;
}

int CQVIDQuery::GetEntitySet(const CQVDBID*, int, CQVDBEntiySet** out) {
    if (out) *out = nullptr;
    return 0;
}

int CQVIDQuery::GetEventEntitySet(const CQVDBID*, int, CQVDBEntiySet** out) {
    if (out) *out = nullptr;
    return 0;
}

int CQVIDQuery::Command(unsigned int, void*, void*) { return 0; }

void CQVIDQuery::SetITSMode(int mode) {
    itsMode = mode;
    renew = 1;
}

}  // namespace _tamor_framework
