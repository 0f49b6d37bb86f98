#pragma once
// CQVMDDataVMP: the installed offline city packages of the vector map. Three
// package readers (base, background and label kinds) share one frame lock;
// a look-up tries the open package first, then the catalogue's candidates.
// Downloads and imports of packages are not part of this class yet.
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/vmap/QVMDFrame.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCCatalog;

class CQVMDDataVMP {
public:
    CQVMDDataVMP();
    virtual ~CQVMDDataVMP() {}
    CQVMDDataVMP(const CQVMDDataVMP&) = delete;
    CQVMDDataVMP& operator=(const CQVMDDataVMP&) = delete;

    // Initialises the three frames on the package folder; the import folder
    // is kept for the imports. 1, or 0 for a missing argument.
    int Init(const _tamor_vi::CVString& vmpRoot, const _tamor_vi::CVString& importRoot, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, int cacheLimit);
    // 1 when an installed package of the kind holds data for the unit of
    // the level under the rectangle (levels up to 10: the overview package).
    int HasUnit(int level, const _tamor_vi::CVRect* rect, const CQVDBID* id, int kind);
    // The unit's entity (the caller's), or null.
    CQVDBEntiy* GetUnit(int level, const _tamor_vi::CVRect* rect, int kind);

    // Hands an online unit of the background (16) or label (256) kind to
    // the installed package that holds it (see CQVMDFrame::WriteUnit); the
    // level is the id's request level, the place its bound. Runs on the
    // HTTP thread: the frame lock is only tried, and the frame reads
    // through a buffer of this call's own, never the engine's shared one.
    // 1 when a package took it; kind 1 packages are never patched (0).
    int UpdateUnit(const CQVDBID* id, const unsigned char* data, int size, int kind);

    // Closes the three packages and forgets the catalogue.
    void Release();
    // The package commands (downloads, imports, records): not built yet, 0.
    int Command(int code, void* input, void* output);

    CQVMDFrame* FrameOf(int kind);

    CQVMDFrame base{1};
    CQVMDFrame background{16};
    CQVMDFrame label{256};
    _tamor_vi::CVMutex frameLock;
    _tamor_vi::CVString importRoot;
    CQVDCCatalog* catalogue = nullptr;
};

}  // namespace _tamor_framework
