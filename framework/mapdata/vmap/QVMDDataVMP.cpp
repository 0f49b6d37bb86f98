#include "framework/mapdata/vmap/QVMDDataVMP.h"

#include "framework/mapdata/catalog/QVDCCatalog.h"

namespace _tamor_framework {

using _tamor_vi::CVRect;
using _tamor_vi::CVString;

CQVMDDataVMP::CQVMDDataVMP() { frameLock.Create(nullptr); }

int CQVMDDataVMP::Init(const CVString& vmpRoot, const CVString& import, CQVDCCatalog* cat, CQVDBBuffer* buffer,
                       int cacheLimit) {
    if (vmpRoot.IsEmpty() || !cat || !buffer) return 0;
    frameLock.Lock();
    const int ok = base.Init(vmpRoot, cacheLimit, buffer, cat) && background.Init(vmpRoot, cacheLimit, buffer, cat) &&
                   label.Init(vmpRoot, cacheLimit, buffer, cat);
    frameLock.Unlock();
    if (!ok) return 0;
    importRoot = import;
    catalogue = cat;
    return 1;
}

void CQVMDDataVMP::Release() {
    frameLock.Lock();
    base.Reset();
    background.Reset();
    label.Reset();
    frameLock.Unlock();
    catalogue = nullptr;
    importRoot.Empty();
}

int CQVMDDataVMP::Command(int, void*, void*) { return 0; }

CQVMDFrame* CQVMDDataVMP::FrameOf(int kind) {
    return kind == 1 ? &base : kind == 16 ? &background : kind == 256 ? &label : nullptr;
}

namespace {

// The candidate packages of the kind under the rectangle, chosen under the
// catalogue's record lock.
void Candidates(CQVDCCatalog* catalogue, int level, const CVRect* rect, int kind, _tamor_vi::CVArray<CVString>& out) {
    if (!catalogue) return;
    CQVDCUserdat& u = catalogue->userdat;
    u.GetLock()->Lock();
    u.GetPackageNamesInRect(static_cast<unsigned>(level), rect, kind, out);
    u.GetLock()->Unlock();
}

}  // namespace

int CQVMDDataVMP::HasUnit(int level, const CVRect* rect, const CQVDBID*, int kind) {
    CQVMDFrame* frame = FrameOf(kind);
    if (!frame || !rect) return 0;
    const int overview = level <= 10 ? 1 : 0;
    // Tries only: a busy lock skips the try rather than stall the caller.
    if (frameLock.Lock(0) == 1) {
        int has = 0;
        if (frame->IsOpen() && frame->overview == overview) {
            const CVString open = frame->name;
            has = frame->HasUnitData(open, overview, level, rect);
        }
        frameLock.Unlock();
        if (has) return 1;
    }
    _tamor_vi::CVArray<CVString> names;
    Candidates(catalogue, level, rect, kind, names);
    for (int i = 0; i < names.GetSize(); ++i) {
        if (frameLock.Lock(0) != 1) continue;
        const int has = frame->HasUnitData(names[i], overview, level, rect);
        frameLock.Unlock();
        if (has) return 1;
    }
    return 0;
}

CQVDBEntiy* CQVMDDataVMP::GetUnit(int level, const CVRect* rect, int kind) {
    CQVMDFrame* frame = FrameOf(kind);
    if (!frame || !rect) return nullptr;
    const int overview = level <= 10 ? 1 : 0;
    if (frameLock.Lock(overview ? 0 : -1) == 1) {
        CQVDBEntiy* e = nullptr;
        if (frame->IsOpen() && frame->overview == overview) {
            const CVString open = frame->name;
            e = frame->ReadUnit(open, overview, level, rect);
        }
        frameLock.Unlock();
        if (e) return e;
    }
    _tamor_vi::CVArray<CVString> names;
    Candidates(catalogue, level, rect, kind, names);
    for (int i = 0; i < names.GetSize(); ++i) {
        frameLock.Lock();
        CQVDBEntiy* e = frame->ReadUnit(names[i], overview, level, rect);
        frameLock.Unlock();
        if (e) return e;
    }
    return nullptr;
}

int CQVMDDataVMP::UpdateUnit(const CQVDBID* id, const unsigned char* data, int size, int kind) {
    if (!id || (kind != 16 && kind != 256)) return 0;
    CQVMDFrame* frame = FrameOf(kind);
    const int level = id->requestLevel;
    const int overview = level <= 10 ? 1 : 0;
    CQVDBBuffer own;
    // null: the package the frame has open, when it is of the same flag
    auto attempt = [&](const CVString* name) {
        if (frameLock.Lock(0) != 1) return 0;
        CQVDBBuffer* shared = frame->buffer;
        frame->buffer = &own;
        const CVString open = frame->name;
        const int done = name ? frame->WriteUnit(*name, overview, *id, data, size)
                         : frame->IsOpen() && frame->overview == overview
                             ? frame->WriteUnit(open, overview, *id, data, size)
                             : 0;
        frame->buffer = shared;
        frameLock.Unlock();
        return done;
    };
    if (attempt(nullptr)) return 1;
    _tamor_vi::CVArray<CVString> names;
    Candidates(catalogue, level, &id->bound, kind, names);
    for (int i = 0; i < names.GetSize(); ++i)
        if (attempt(&names[i])) return 1;
    return 0;
}

}  // namespace _tamor_framework
