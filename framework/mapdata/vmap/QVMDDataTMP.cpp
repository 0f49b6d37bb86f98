#include "framework/mapdata/vmap/QVMDDataTMP.h"

namespace _tamor_framework {

int CQVMDDataTMP::Init(const _tamor_vi::CVString& r, const _tamor_vi::CVString& past, CQVDCCatalog* cat,
                       CQVDBBuffer* buf, CQVMDCache* c, int, int, int) {
    if (r.IsEmpty() || !cat || !buf || !c) return 0;
    if (kind != 1 && kind != 16 && kind != 256) return 0;
    root = r;
    pastRoot = past;
    catalogue = cat;
    buffer = buf;
    cache = c;
    return 1;
}

void CQVMDDataTMP::Reset() {
    root.Empty();
    pastRoot.Empty();
    catalogue = nullptr;
    cache = nullptr;
    buffer = nullptr;
    versionCheck = 1;
}

int CQVMDDataTMP::SetPackageManager(CQVMDDataVMP* manager) {
    if (!manager) return 0;
    packageManager = manager;
    return 1;
}

int CQVMDDataTMP::Request(CQVDBID**, int) { return 0; }

int CQVMDDataTMP::HasUnit(CQVDBID*) { return 0; }

CQVDBEntiy* CQVMDDataTMP::GetUnit(const CQVDBID&) { return nullptr; }

int CQVMDDataTMP::Command(int, void*) { return 0; }

int CQVMDDataTMP::StartRequest() {
    sendingAllowed = 1;
    return 1;
}

int CQVMDDataTMP::StopRequest() {
    sendingAllowed = 0;
    return 1;
}

int CQVMDDataTMP::OnHttpEvent(_tamor_vi::CVHttpClient*, int, void*, int, const HttpEventRecord*) { return 1; }

}  // namespace _tamor_framework
