/*
 * Answers unit queries from map packages through three frames, one for each kind: base (1),
 * background (16) and label (256). Init opens the frames and queues two version missions for the
 * HTTP client taken from the pool. A lookup first tries the package its frame already has open and
 * then the candidates the catalogue names for the rectangle; UpdateUnit writes along the same
 * path. The frames are shared and guarded by frameLock, the request state by requestLock, and the
 * catalogue's records by their own lock. Init must succeed before the queries have a catalogue to
 * search.
 */
#include "framework/mapdata/vmap/QVMDDataVMP.h"

#include "framework/component/IVHttpClientPoolInterface.h"
#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_framework {

using _tamor_vi::CVRect;
using _tamor_vi::CVString;

CQVMDDataVMP::CQVMDDataVMP() {
    frameLock.Create(nullptr);
    requestLock.Create(nullptr);
    importLock.Create(nullptr);
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kHttpClientPoolName), CVString(kHttpClientPoolClassId), &out) ==
            VCOM_OK &&
        out) {
        pool = static_cast<IVHttpClientPoolInterface*>(out);
        client = pool->GetHttpClient();
    }
    // A shared handle on this object, which the destructor drops before anything else. A weak
    // pointer made from it can then tell that the object is going, provided that nobody holds a
    // shared copy.
    self_ = std::make_shared<CQVMDDataVMP*>(this);
}

CQVMDDataVMP::~CQVMDDataVMP() {
    self_.reset();
    // The observer is detached before the cancel, so that events of the cancelled request don't
    // reach an object in destruction. The client goes back before the pool is released, as the
    // pool has to take it.
    if (client) {
        client->DetachHttpEventObserver(this);
        client->CancelRequest();
        if (pool) pool->ReleaseHttpClient(client);
    }
    client = nullptr;
    if (pool) pool->Release();
    pool = nullptr;
    Reset();
}

int CQVMDDataVMP::Init(const CVString& vmpRoot, const CVString& import, CQVDCCatalog* cat, CQVDBBuffer* buf,
                       int cacheLimit) {
    if (vmpRoot.IsEmpty() || !cat || !buf) return 0;
    // The missions and the import put file names right behind the folders.
    dataRoot = _tamor_vi::VEnsureTrailingSlash(vmpRoot);
    importRoot = _tamor_vi::VEnsureTrailingSlash(import);
    catalogue = cat;
    buffer = buf;
    if (!_tamor_vi::CVFile::IsDirectoryExist(dataRoot.GetBuffer()))
        _tamor_vi::CVFile::CreateDirectory(dataRoot.GetBuffer());
    if (client) {
        client->SetKeepAlive(1);
        // Detaching first keeps a repeated Init from leaving this object attached twice.
        client->DetachHttpEventObserver(this);
        client->AttachHttpEventObserver(this);
        client->SetRequestType(kQVMPRequestType);
        client->SetTimeOut(10000);
        client->SetMaxBodySize(kMapPackageMaxReplyBytes);
        client->rangeInQuery = 1;
    }
    {
        CQVAutoLock hold(&requestLock);
        requestNumber = 0;
        current.Clear();
        restartPending_.Clear();
        openMission_ = 0;
    }
    // The && stops at the first frame that fails to open. The lock is given up before the failure
    // path, since Reset takes it again to close whichever frames did open.
    frameLock.Lock();
    const int ok = base.Init(dataRoot, cacheLimit, buffer, cat) && background.Init(dataRoot, cacheLimit, buffer, cat) &&
                   label.Init(dataRoot, cacheLimit, buffer, cat);
    frameLock.Unlock();
    if (!ok) {
        Reset();
        return 0;
    }
    CQVDBMission report, query;
    {
        CQVDCUserdat& u = catalogue->userdat;
        // Held over both the marking and the building of the lists, so that the versions reported
        // belong to the same state of the records. It is released before the missions start.
        CQVAutoLock hold(u.GetLock());
        u.MarkInterrupted();
        CVString ids, versions, bak, lab;
        u.BuildVersionLists(ids, versions, bak, lab);
        catalogue->version.BuildDataVersionMission(report, ids, versions, bak, lab);
    }
    catalogue->version.BuildConfigVersionMission(query);
    missions.AddTail(report);
    missions.AddTail(query);
    StartNextMission();
    return 1;
}

void CQVMDDataVMP::Reset() {
    {
        CQVAutoLock hold(&requestLock);
        // Moves the number on, so that it differs from the one the dropped request was given.
        ++requestNumber;
        current.Clear();
        restartPending_.Clear();
        openMission_ = 0;
    }
    dataRoot.Empty();
    importRoot.Empty();
    catalogue = nullptr;
    buffer = nullptr;
    missions.Clear();
    frameLock.Lock();
    base.Reset();
    background.Reset();
    label.Reset();
    frameLock.Unlock();
    option = 1;
}

CQVMDFrame* CQVMDDataVMP::FrameOf(int kind) {
    return kind == 1 ? &base : kind == 16 ? &background : kind == 256 ? &label : nullptr;
}

namespace {

// The candidate packages of the kind under the rectangle, chosen under the
// catalogue's record lock.
void Candidates(CQVDCCatalog* catalogue, int level, const CVRect* rect, int kind, _tamor_vi::CVArray<CVString>& out) {
    // The names are collected into the caller's own array under the lock, so the callers can then
    // open packages one after another without blocking the catalogue's records.
    if (!catalogue) return;
    CQVDCUserdat& u = catalogue->userdat;
    u.GetLock()->Lock();
    u.GetPackageNamesInRect(static_cast<unsigned>(level), rect, kind, out);
    u.GetLock()->Unlock();
}

}  // namespace

// Because of the tries, 0 doesn't prove that the unit is missing: the lock may just have been busy
// each time. Level 10 still asks for overview data, level 11 for detail.
int CQVMDDataVMP::HasUnit(int level, const CVRect* rect, const CQVDBID*, int kind) {
    CQVMDFrame* frame = FrameOf(kind);
    if (!frame || !rect) return 0;
    const int overview = level <= 10 ? 1 : 0;
    // Tries only: a busy lock skips the try rather than stall the caller.
    if (frameLock.Lock(0) == 1) {
        int has = 0;
        if (frame->IsOpen() && frame->overview == overview) {
            // A copy, so that the name passed in is not the frame's own member, which could change
            // when the frame opens a package.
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
    // Up to level 10 a busy lock only costs the shortcut through the open package, as the loop
    // below locks without a try. The lock is freed between candidates, so other callers get their
    // turn.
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
    // Base units are refused here; only background and label units are written into packages.
    if (!id || (kind != 16 && kind != 256)) return 0;
    CQVMDFrame* frame = FrameOf(kind);
    const int level = id->requestLevel;
    const int overview = level <= 10 ? 1 : 0;
    CQVDBBuffer own;
    // null: the package the frame has open, when it is of the same flag
    auto attempt = [&](const CVString* name) {
        if (frameLock.Lock(0) != 1) return 0;
        CQVDBBuffer* shared = frame->buffer;
        // The frame works on a local buffer during the write, which leaves the contents of its
        // usual one alone. The old pointer must be back before the unlock, or another thread would
        // find the frame pointing at this call's stack.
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
    // Stops at the first package that takes the unit. As in HasUnit, a busy lock counts as a
    // failed attempt, so 0 can also mean that no try got through.
    for (int i = 0; i < names.GetSize(); ++i)
        if (attempt(&names[i])) return 1;
    return 0;
}

}  // namespace _tamor_framework
