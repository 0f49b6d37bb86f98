// CQVMDDataVMP: the offline commands and the import of complete packages.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/component/QVAutoLock.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "framework/mapdata/vmap/QVMDDataVMP.h"
#include "framework/mapdata/vmap/QVMDInfo.h"
#include "platform/file/FileMove.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVFile;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

namespace {

// The mission types of the three package kinds: 8 is the single package, 9 the background part, 10
// the label part, as kKinds in ImportFrom pairs them. Loops over this array touch package missions
// and leave other types in the same queue alone. The tests for a running package in
// RemoveAllCityData, PauseAll and StopAll spell the same set as a range of 8 to 10, so a change
// here has to be made there too.
const int kPackageTypes[3] = {8, 9, 10};

// A download still under way or queued. StopAll changes just these states, and ResumeAll leaves
// them as they are in modes 0 and 1.
bool Active(int state) { return state == QVDC_STATE_DOWNLOADING || state == QVDC_STATE_WAITING; }

// What a directory record gives a new package record.
struct Leaf {
    // A copy by value of the directory fields a record needs, so the directory lock can be
    // released before the user-data lock is taken. A size of -1 stands until LeafOf fills it in.
    int id = 0;
    CVString name, spelling, searchText;
    int level = 0, x = 0, y = 0, version = 0, size = -1;
};

// The argument lives in the directory, so the caller must hold the directory lock during the copy.
// The result no longer depends on it.
Leaf LeafOf(const CQVDCDirectoryRecord& d) {
    Leaf l;
    l.id = d.id;
    l.name = d.name;
    l.spelling = d.spelling;
    l.searchText = d.searchText;
    l.level = d.level;
    l.x = d.x;
    l.y = d.y;
    l.version = d.version;
    l.size = d.size;
    return l;
}

// The city's leaves (a province's cities, a city itself); empty for a city
// the directory does not know.
std::vector<Leaf> LeavesOf(CQVDCDirectory& directory, int cityId) {
    // The array filled by GetLeafRecords holds pointers into the directory, so each leaf is copied
    // out while the lock is still held. Callers may then loop over the result and take other locks
    // freely.
    std::vector<Leaf> out;
    CQVAutoLock hold(directory.GetLock());
    CQVDCDirectoryRecord* city = directory.FindById(cityId);
    if (!city) return out;
    CQVDCDirectoryRecordPtrArray leaves;
    city->GetLeafRecords(&leaves);
    for (int i = 0; i < leaves.GetSize(); ++i) out.push_back(LeafOf(*leaves[i]));
    return out;
}

// Fills the local half and the format, leaving the server half at its defaults. Callers that need
// both halves equal copy local to server themselves, which keeps a new record from looking
// outdated. The state starts as waiting; ImportFrom overwrites it where the package is already
// there.
CQVDCUserdatRecord NewRecord(const Leaf& leaf, int format) {
    CQVDCUserdatRecord r;
    CQVDCUserdatHalf& l = r.local;
    l.id = leaf.id;
    l.name = leaf.name;
    l.packageName = leaf.spelling;
    l.searchText = leaf.searchText;
    l.level = leaf.level;
    l.x = leaf.x;
    l.y = leaf.y;
    l.version = leaf.version;
    l.size = leaf.size;
    l.progress = 0;
    l.update = 0;
    l.state = QVDC_STATE_WAITING;
    r.format = format;
    return r;
}

// Sets the record's state and that of each part not installed.
void SetAll(CQVDCUserdatRecord& r, int state) {
    // An installed part keeps its state, so the other part can be paused and resumed without
    // fetching the good one again. With the background installed and the label paused, a resume
    // gives installed and waiting, and QueueRecord then builds a mission for the label alone.
    r.local.state = state;
    if (r.format != QVDC_FORMAT_SPLIT) return;
    if (r.local.bakState != QVDC_STATE_INSTALLED) r.local.bakState = state;
    if (r.local.labState != QVDC_STATE_INSTALLED) r.local.labState = state;
}

// Takes the server half's package versions as update city data does; with
// removeFiles the parts replaced lose their files.
void TakeServerVersions(CQVDCUserdatRecord& r, const CVString& folder, bool removeFiles) {
    // Overall version, state and progress are reset for either format, but in a split record just
    // the parts flagged for update are touched. If the background goes from version 5 to 6 and the
    // label is current, the background becomes waiting at version 6 and the label stays installed.
    // Files are removed here for split parts at most; a frame reading one has to be reset before
    // the call.
    CQVDCUserdatHalf& l = r.local;
    const CQVDCUserdatHalf& s = r.server;
    l.update = 0;
    l.state = QVDC_STATE_WAITING;
    l.version = s.version;
    l.progress = 0;
    if (r.format != QVDC_FORMAT_SPLIT) {
        l.size = s.size;
        return;
    }
    if (l.bakUpdate) {
        if (removeFiles) r.RemoveFiles(folder, QVDC_FORMAT_SPLIT, 16);
        l.bakVersion = s.bakVersion;
        l.bakSize = s.bakSize;
        l.bakUpdate = 0;
        l.bakState = QVDC_STATE_WAITING;
    }
    if (l.labUpdate) {
        if (removeFiles) r.RemoveFiles(folder, QVDC_FORMAT_SPLIT, 256);
        l.labVersion = s.labVersion;
        l.labSize = s.labSize;
        l.labUpdate = 0;
        l.labState = QVDC_STATE_WAITING;
    }
}

}  // namespace

// Closes the frames that have this package open; kind 0 stands for all three, and frames on other
// packages stay open. It takes the frame lock itself, and ImportFrom calls it with that lock
// already held, so the mutex must allow the same thread to lock it twice. Callers holding the
// user-data lock are within the lock order.
void CQVMDDataVMP::ResetFramesOf(const CVString& name, int kind) {
    CQVAutoLock hold(&frameLock);
    for (CQVMDFrame* f : {&base, &background, &label})
        if ((kind == 0 || f->kind == kind) && f->IsOpen() && f->name == name) f->Reset();
}

// Each call to RemoveMission is repeated until it finds nothing, so a package queued more than
// once leaves no mission behind. The running request is not in the queue's reach here; callers
// withdraw it with CancelIfCurrent.
void CQVMDDataVMP::RemoveQueuedPackages(const CVString& name) {
    for (int type : kPackageTypes)
        while (missions.RemoveMission(name, type)) {
        }
}

// Turns a record into missions: one for a single package, one for each waiting part of a split
// package. A part that is installed or paused gets none. The record is passed as a copy by the
// callers, so the queue is used without the user-data lock, which comes after the queue lock in
// the lock order.
void CQVMDDataVMP::QueueRecord(const CQVDCUserdatRecord& r, int atHead) {
    CQVDBMission m;
    std::vector<CQVDBMission> list;
    if (r.format == QVDC_FORMAT_SINGLE) {
        if (r.BuildMission(m, r.format, 1)) list.push_back(m);
    } else if (r.format == QVDC_FORMAT_SPLIT) {
        if (r.local.bakState == QVDC_STATE_WAITING && r.BuildMission(m, r.format, 16)) list.push_back(m);
        if (r.local.labState == QVDC_STATE_WAITING && r.BuildMission(m, r.format, 256)) list.push_back(m);
    }
    // Missions for the same file and type are dropped first, so queueing a city twice moves it to
    // its new place instead of downloading it twice.
    for (const CQVDBMission& one : list)
        while (missions.RemoveMission(one.fileName, one.type)) {
        }
    if (atHead) {
        // Each goes in front of the one before: the background part first.
        for (auto it = list.rbegin(); it != list.rend(); ++it) missions.AddHead(*it);
    } else {
        for (const CQVDBMission& one : list) missions.AddTail(one);
    }
}

int CQVMDDataVMP::Command(int code, void* input, void* output) {
    if (!catalogue) return 0;
    CQVDCCatalog& c = *catalogue;
    const int arg = input ? *static_cast<int*>(input) : 0;
    void** out = static_cast<void**>(output);
    switch (code) {
        case 100:
            if (!out || !input) return 0;
            *out = c.directory.Search(*static_cast<CVString*>(input));
            return 1;
        case 101:
            if (!out) return 0;
            *out = c.hotcity.GetRecords();
            return 1;
        case 102:
            return input ? AddWifiLog(arg) : 0;
        case 108:
            if (!out || !input) return 0;
            *out = c.directory.FindById(arg);
            return 1;
        case 200:
            // The caller gets the address of the live record array, not a copy. It stays owned by
            // the catalogue and must not be freed, and its elements move when records are added,
            // removed or reordered, as StartDownload does.
            if (!out) return 0;
            *out = &c.userdat.records;
            return 1;
        case 201: {
            if (!input) return 0;
            CQVDCUserdatRecord* r = c.userdat.FindById(arg);
            if (out) *out = r;
            return r ? 1 : 0;
        }
        case 202:
            return input ? StartDownload(arg) : 0;
        case 203:
            return SetServerInfo(static_cast<const CVArray<CQVDCUserdatHalf>*>(input));
        case 204:
            return input ? ResumeDownload(arg) : 0;
        case 205:
            return input ? UpdateCityData(arg) : 0;
        case 206:
            return input ? PauseDownload(arg) : 0;
        case 207:
            return input ? RemoveCityData(arg) : 0;
        case 208: {
            CQVAutoLock hold(c.userdat.GetLock());
            return c.userdat.GetTotalSize();
        }
        case 209:
            return RemoveAllCityData();
        case 210:
            // A null input leaves arg at 0, which imports from the data folder. Here output is an
            // input as well: it points to the flag for deleting invalid packages, and null means
            // keep them.
            return ImportPackages(arg, output ? *static_cast<int*>(output) : 0);
        case 211:
            return PauseAll();
        case 212:
            // Works on the queue alone: no record state is changed or saved here, in contrast to
            // PauseAll, which also marks the interrupted package as paused.
            missions.SetExcludedType(-1);
            StartNextMission();
            return 1;
        case 213:
            return input ? ResumeAll(arg) : 0;
        case 214:
            return input ? StopAll(arg) : 0;
        case 215:
            if (!input) return 0;
            progressInterval = arg;
            return 1;
        case 216:
            if (!input) return 0;
            option = arg;
            return 1;
        default:
            return 0;
    }
}

// Works through the leaves of the city one by one, so a province queues each of its cities. An
// installed leaf is skipped, a known one goes back to waiting at the head of the queue, and an
// unknown one gets a fresh record at the end. The records are saved once after the loop, and the
// next mission starts and the event goes out only if that save worked.
int CQVMDDataVMP::StartDownload(int cityId) {
    if (!catalogue) return 0;
    const std::vector<Leaf> leaves = LeavesOf(catalogue->directory, cityId);
    if (leaves.empty()) return 0;
    CQVDCUserdat& u = catalogue->userdat;
    int last = 0;
    for (const Leaf& leaf : leaves) {
        last = leaf.id;
        CQVDCUserdatRecord copy;
        bool found = false, installed = false;
        {
            CQVAutoLock hold(u.GetLock());
            if (CQVDCUserdatRecord* r = u.FindById(leaf.id)) {
                found = true;
                installed = r->local.state == QVDC_STATE_INSTALLED;
                if (!installed) {
                    SetAll(*r, QVDC_STATE_WAITING);
                    // The copy must be taken before RemoveAt, because r points into the array and
                    // is no longer valid afterwards. Removing and adding puts the city last in the
                    // record list, and the same copy feeds the queue once the lock is released.
                    copy = *r;
                    for (int i = 0; i < u.records.GetSize(); ++i)
                        if (&u.records[i] == r) {
                            u.records.RemoveAt(i);
                            break;
                        }
                    u.records.Add(copy);
                }
            }
        }
        if (installed) continue;
        if (found) {
            QueueRecord(copy, 1);
            // If this very package is being downloaded, that request is withdrawn in favour of the
            // mission just queued. Otherwise the city would be fetched by the running request and
            // again from the queue.
            CancelIfCurrent(copy.local.packageName, 0);
            continue;
        }
        CQVDCUserdatRecord r = NewRecord(leaf, QVDC_FORMAT_SINGLE);
        // Equal halves mean no update is pending. SetServerInfo raises the flag later if the
        // server reports a different version.
        r.server = r.local;
        // Whatever an earlier download of the city left is not this one's.
        ResetFramesOf(r.local.packageName, 0);
        r.RemoveFiles(dataRoot, QVDC_FORMAT_SINGLE, 0);
        CVArray<CQVDBMission> list;
        r.BuildMissions(list);
        missions.AddMissions(list);
        CQVAutoLock hold(u.GetLock());
        u.records.Add(r);
    }
    int saved = 0;
    {
        CQVAutoLock hold(u.GetLock());
        saved = u.Save();
    }
    if (saved) {
        StartNextMission();
        QVMPPost(kQVMPSubStarted, last);
    }
    return 1;
}

// Resume and update share this: the record changed and saved under the
// user-data lock, then queued from a copy and reported. 0 when there is no
// such city, change refuses it or the records cannot be saved.
int CQVMDDataVMP::RequeueCity(int cityId, const std::function<bool(CQVDCUserdatRecord&)>& change) {
    // The callback runs with the user-data lock held and decides whether the city qualifies, so
    // test and change are one step for other threads. The copy exists so that queueing happens
    // after the lock is released; queueing inside it would reverse the lock order. Nothing is
    // queued or posted unless the records were saved.
    if (!catalogue) return 0;
    CQVDCUserdat& u = catalogue->userdat;
    CQVDCUserdatRecord copy;
    {
        CQVAutoLock hold(u.GetLock());
        CQVDCUserdatRecord* r = u.FindById(cityId);
        if (!r || !change(*r)) return 0;
        if (!u.Save()) return 0;
        copy = *r;
    }
    QueueRecord(copy, 0);
    StartNextMission();
    QVMPPost(kQVMPSubStateChanged, cityId);
    return 1;
}

int CQVMDDataVMP::ResumeDownload(int cityId) {
    return RequeueCity(cityId, [](CQVDCUserdatRecord& r) {
        // A city with an update pending is refused here and accepted by UpdateCityData, which does
        // the reverse test. Each city therefore qualifies for one of the two, and a resume cannot
        // carry on with an outdated version number.
        if (r.local.update) return false;
        SetAll(r, QVDC_STATE_WAITING);
        return true;
    });
}

int CQVMDDataVMP::UpdateCityData(int cityId) {
    return RequeueCity(cityId, [this](CQVDCUserdatRecord& r) {
        if (!r.local.update) return false;
        const CVString& name = r.local.packageName;
        if (r.format == QVDC_FORMAT_SPLIT) {
            // The frames are closed before TakeServerVersions deletes the part's files, so no
            // reader is left on a file that is going away. Just the parts to be replaced are
            // closed: with a background update alone, the label stays readable throughout.
            if (r.local.bakUpdate) ResetFramesOf(name, 16);
            if (r.local.labUpdate) ResetFramesOf(name, 256);
        } else {
            ResetFramesOf(name, 1);
        }
        TakeServerVersions(r, dataRoot, true);
        return true;
    });
}

int CQVMDDataVMP::PauseDownload(int cityId) {
    if (!catalogue) return 0;
    CQVDCUserdat& u = catalogue->userdat;
    CVString name;
    {
        CQVAutoLock hold(u.GetLock());
        CQVDCUserdatRecord* r = u.FindById(cityId);
        if (!r) return 0;
        SetAll(*r, QVDC_STATE_PAUSED);
        if (!u.Save()) return 1;
        name = r->local.packageName;
    }
    // The queue is cleared before the running request is withdrawn, so StartNextMission cannot
    // pick up another part of the city just paused. It is called only when a request was
    // withdrawn, since otherwise the queue's progress has not been interrupted.
    RemoveQueuedPackages(name);
    if (CancelIfCurrent(name, 0)) StartNextMission();
    QVMPPost(kQVMPSubStateChanged, cityId);
    return 1;
}

// Removes each leaf in a fixed order: queued missions, running request, open frames, then the
// record with its files. Any other order could let a download write the files again or leave a
// frame reading them. The answer is 1 only if something was removed and nothing failed; a province
// with two cities removed and one failed answers 0 but still posts the change.
int CQVMDDataVMP::RemoveCityData(int cityId, int post) {
    if (!catalogue) return 0;
    std::vector<int> ids;
    for (const Leaf& l : LeavesOf(catalogue->directory, cityId)) ids.push_back(l.id);
    if (ids.empty()) ids.push_back(cityId);  // a record the directory no longer lists
    CQVDCUserdat& u = catalogue->userdat;
    bool removed = false, cancelled = false, failed = false;
    for (int id : ids) {
        CVString name;
        {
            CQVAutoLock hold(u.GetLock());
            CQVDCUserdatRecord* r = u.FindById(id);
            if (!r) continue;
            name = r->local.packageName;
        }
        RemoveQueuedPackages(name);
        if (CancelIfCurrent(name, 0)) cancelled = true;
        ResetFramesOf(name, 0);
        CQVAutoLock hold(u.GetLock());
        // The lock was released while the queue, the request and the frames were dealt with, so
        // the record is looked up again instead of keeping a pointer from before.
        if (u.FindById(id)) {
            if (u.Remove(id, 1))
                removed = true;
            else
                failed = true;  // the last failure says which file stays and why
        }
    }
    // Starting waits until the loop is over. If it followed each cancellation, removing a province
    // could start the download of its next city, whose missions are about to be dropped.
    if (cancelled) StartNextMission();
    if ((removed || failed) && post) QVMPPost(kQVMPSubStateChanged, cityId);
    return removed && !failed ? 1 : 0;
}

int CQVMDDataVMP::RemoveAllCityData() {
    if (!catalogue) return 0;
    for (int type : kPackageTypes) missions.RemoveType(type);
    bool package = false;
    {
        // Only the answer is carried out of this scope, so that CancelRequest runs with the
        // request lock released.
        CQVAutoLock hold(&requestLock);
        package = current.IsValid() && current.type >= 8 && current.type <= 10;
    }
    if (package) {
        CancelRequest();
        StartNextMission();
    }
    {
        // The files go: no frame may keep reading one.
        CQVAutoLock hold(&frameLock);
        base.Reset();
        background.Reset();
        label.Reset();
    }
    {
        CQVAutoLock hold(catalogue->userdat.GetLock());
        catalogue->userdat.RemoveAll();
    }
    catalogue->wifilog.Clear();
    return 1;
}

// Keeps the queued package missions but excludes their types, while StopAll removes them. The
// exclusion comes first, so the StartNextMission at the end can pick other kinds of mission only.
// The package being downloaded is withdrawn, its part is marked as paused, and its mission returns
// to the head, ahead of the others that wait.
int CQVMDDataVMP::PauseAll() {
    if (!catalogue) return 0;
    for (int type : kPackageTypes) missions.SetExcludedType(type);
    CQVDBMission running;
    {
        CQVAutoLock hold(&requestLock);
        if (current.IsValid() && current.type >= 8 && current.type <= 10 && !currentFailed_) running = current;
    }
    if (running.IsValid()) {
        CancelRequest();
        CQVDCUserdat& u = catalogue->userdat;
        int id = 0, saved = 0;
        {
            CQVAutoLock hold(u.GetLock());
            if (CQVDCUserdatRecord* r = u.FindByPackageName(running.fileName)) {
                SetPackageState(r, running.type, QVDC_STATE_PAUSED);
                saved = u.Save();
                id = r->local.id;
            }
        }
        if (saved) {
            running.size = 0;
            missions.AddHead(running);
            QVMPPost(kQVMPSubStateChanged, id);
        }
    }
    StartNextMission();
    return 1;
}

// Puts a chosen group of records back to waiting: 0 takes the idle ones without an update, 1 those
// with an update, 2 those stopped with reason 1, 3 the failed ones. Another mode changes nothing
// and answers 0. Changed records are copied under the lock and queued after its release, provided
// the save worked.
int CQVMDDataVMP::ResumeAll(int mode) {
    if (!catalogue) return 0;
    CQVDCUserdat& u = catalogue->userdat;
    std::vector<CQVDCUserdatRecord> changed;
    int saved = 0;
    {
        CQVAutoLock hold(u.GetLock());
        for (int i = 0; i < u.records.GetSize(); ++i) {
            CQVDCUserdatRecord& r = u.records[i];
            CQVDCUserdatHalf& l = r.local;
            const bool split = r.format == QVDC_FORMAT_SPLIT;
            bool ch = false;
            // Compares with one exact state, and is applied to the whole record and to each part
            // separately. In mode 3, a split record with a failed label and an installed
            // background gets just its label back to waiting.
            auto from = [&](int& state, int was) {
                if (state == was) {
                    state = QVDC_STATE_WAITING;
                    ch = true;
                }
            };
            switch (mode) {
                case 0: {
                    auto idle = [](int s) { return !Active(s) && s != QVDC_STATE_INSTALLED; };
                    // The parts are looked at only when the whole record qualifies. A record that
                    // is paused overall, with the background installed and the label paused,
                    // becomes waiting, installed, waiting, and so queues the label alone.
                    if (idle(l.state) && !l.update) {
                        l.state = QVDC_STATE_WAITING;
                        ch = true;
                        if (split && idle(l.bakState) && !l.bakUpdate) l.bakState = QVDC_STATE_WAITING;
                        if (split && idle(l.labState) && !l.labUpdate) l.labState = QVDC_STATE_WAITING;
                    }
                    break;
                }
                case 1:
                    if (l.update && !Active(l.state)) {
                        // Unlike UpdateCityData this leaves the files of the replaced parts on
                        // disk, which is why no frame has to be closed here.
                        TakeServerVersions(r, dataRoot, false);
                        ch = true;
                    }
                    break;
                case 2:
                case 3: {
                    const int was = mode == 2 ? QVDC_STATE_STOPPED_1 : QVDC_STATE_FAILED;
                    from(l.state, was);
                    if (split) {
                        from(l.bakState, was);
                        from(l.labState, was);
                    }
                    break;
                }
                default:
                    break;
            }
            if (ch) changed.push_back(r);
        }
        if (!changed.empty()) saved = u.Save();
    }
    if (changed.empty()) return 0;
    if (saved) {
        for (const CQVDCUserdatRecord& r : changed) QueueRecord(r, 0);
        StartNextMission();
        QVMPPost(kQVMPSubStateChanged, -1);
    }
    return 1;
}

int CQVMDDataVMP::StopAll(int reason) {
    if (!catalogue) return 0;
    for (int type : kPackageTypes) missions.RemoveType(type);
    bool package = false;
    {
        CQVAutoLock hold(&requestLock);
        package = current.IsValid() && current.type >= 8 && current.type <= 10 && !currentFailed_;
    }
    if (package) CancelRequest();
    // Reason 1 gives the state that ResumeAll looks for in mode 2, so those downloads can later be
    // restarted as a group. Reason 2 has a state of its own, and any other reason counts as a
    // plain pause.
    const int state = reason == 2 ? QVDC_STATE_STOPPED_2 : reason == 1 ? QVDC_STATE_STOPPED_1 : QVDC_STATE_PAUSED;
    CQVDCUserdat& u = catalogue->userdat;
    bool changed = false;
    int saved = 0;
    {
        CQVAutoLock hold(u.GetLock());
        for (int i = 0; i < u.records.GetSize(); ++i) {
            CQVDCUserdatHalf& l = u.records[i].local;
            for (int* s : {&l.state, &l.bakState, &l.labState}) {
                // The part states count for split records only; in a single record they must not
                // decide whether anything changed.
                if (s != &l.state && u.records[i].format != QVDC_FORMAT_SPLIT) continue;
                if (Active(*s)) {
                    *s = state;
                    changed = true;
                }
            }
        }
        if (changed) saved = u.Save();
    }
    if (saved) {
        StartNextMission();
        QVMPPost(kQVMPSubStateChanged, -1);
    }
    return changed ? 1 : 0;
}

// Merges the reported versions into the server halves and flags the records that differ. Cities
// without a record are ignored, and a null or unmatched list posts -1. The flags are only raised
// here; clearing them is the work of TakeServerVersions and, for the parts, of the import.
int CQVMDDataVMP::SetServerInfo(const CVArray<CQVDCUserdatHalf>* halves) {
    if (!catalogue) return 0;
    CQVDCUserdat& u = catalogue->userdat;
    bool found = false;
    int saved = 0;
    if (halves) {
        CQVAutoLock hold(u.GetLock());
        for (int i = 0; i < halves->GetSize(); ++i) {
            const CQVDCUserdatHalf& h = (*halves)[i];
            CQVDCUserdatRecord* r = u.FindById(h.id);
            if (!r) continue;
            found = true;
            CQVDCUserdatHalf& l = r->local;
            CQVDCUserdatHalf& s = r->server;
            if (r->format != QVDC_FORMAT_SPLIT) {
                // A version below 1 means nothing was reported, so the stored server version stays
                // and is still compared. The test is for difference, not for newer: local 5
                // against server 4 is flagged as well.
                if (h.version >= 1) {
                    s.version = h.version;
                    s.size = h.size;
                }
                if (s.version != l.version) l.update = 1;
                continue;
            }
            if (h.bakVersion > 0) {
                s.bakVersion = h.bakVersion;
                s.bakSize = h.bakSize;
            }
            if (h.labVersion > 0) {
                s.labVersion = h.labVersion;
                s.labSize = h.labSize;
            }
            // Each part is judged by its own version. With local background 5 and label 7, a
            // report of background 6 and label 0 keeps the stored label version; if that is 7, the
            // record and its background are flagged and the label is not.
            if (l.bakVersion == s.bakVersion && l.labVersion == s.labVersion) continue;
            l.update = 1;
            if (l.bakVersion != s.bakVersion) l.bakUpdate = 1;
            if (l.labVersion != s.labVersion) l.labUpdate = 1;
        }
        if (found) saved = u.Save();
    }
    if (!found)
        QVMPPost(kQVMPSubServerInfo, -1);
    else if (saved)
        QVMPPost(kQVMPSubServerInfo, catalogue->version.server[QVDC_VER_UNNAMED]);
    return 1;
}

int CQVMDDataVMP::AddWifiLog(int cityId) {
    if (!catalogue) return 0;
    {
        CQVAutoLock hold(catalogue->directory.GetLock());
        if (!catalogue->directory.FindById(cityId)) return 0;
    }
    {
        CQVAutoLock hold(catalogue->userdat.GetLock());
        if (catalogue->userdat.FindById(cityId)) return 0;
    }
    // The value returned by Add serves as the event's sub-code and as the answer; 0 posts nothing.
    // The city must be in the directory and must have no package record yet. The two locks above
    // are taken one after the other, not nested.
    const int added = catalogue->wifilog.Add(cityId);
    if (added) QVMPPost(added, cityId);
    return added;
}

// ------------------------------------------------------------------ import

int CQVMDDataVMP::ImportPackages(int fromImportFolder, int deleteInvalid) {
    // The lock is released by hand before the function calls itself, so the second pass takes it
    // afresh. That pass reads the data folder, for which ImportFrom returns 0 or 1, so the
    // recursion ends after one step.
    importLock.Lock();
    if (catalogue && !dataRoot.IsEmpty()) RecordInstalledPackages();
    const int done = ImportFrom(fromImportFolder, deleteInvalid);
    importLock.Unlock();
    if (done == 2) return ImportPackages(0, deleteInvalid);
    if (done == 3) {
        // The import folder's failure is the answer, whatever follows.
        const _tamor_vi::VFailure failure = _tamor_vi::VLastFailure();
        if (!ImportPackages(0, deleteInvalid)) return 0;
        // The failure was copied before the second pass, which may record failures of its own, and
        // is put back here so that the caller reads about the import folder.
        V_FAIL(0, "%s", failure.message);
        return 0;
    }
    return done ? 1 : 0;
}

void CQVMDDataVMP::RecordInstalledPackages() {
    CVString cfg;
    {
        CQVAutoLock hold(catalogue->directory.GetLock());
        // The folder name is copied so that the directory lock is already released when the
        // user-data lock is taken below.
        cfg = catalogue->directory.folder;
    }
    CVArray<CVString, CVString&> packages;
    CVFile::FindFiles(dataRoot, CVString(".dat"), packages);
    if (cfg.IsEmpty() || packages.GetSize() == 0) return;
    std::vector<int> added;
    {
        CQVDCUserdat& u = catalogue->userdat;
        CQVAutoLock hold(u.GetLock());
        // The new records are recognised by position: those from this index on were appended by
        // AddUnrecorded. Their ids are collected under the lock, and the events go out after its
        // release.
        const int before = u.records.GetSize();
        u.AddUnrecorded(packages, cfg, u.records);
        for (int i = before; i < u.records.GetSize(); ++i) added.push_back(u.records[i].local.id);
        // Unsaved, they stay in use until the engine starts again, when
        // the records are read with the packages beside them once more.
        if (!added.empty()) u.Save();
    }
    for (int id : added) QVMPPost(kQVMPSubStateChanged, id);
}

// 0 when it cannot run or a package could not be imported (the last
// failure says which and why), 1 when done, 2 when the data folder comes
// next, 3 when it comes next after a package of the import folder failed.
int CQVMDDataVMP::ImportFrom(int fromImport, int deleteInvalid) {
    if (dataRoot.IsEmpty() || importRoot.IsEmpty() || !catalogue) return 0;
    const CVString source = fromImport ? importRoot : dataRoot;
    struct Kind {
        const char* suffix;
        const char* extension;
        int kind, type, format;
    };
    // One row for each package kind: file suffix, installed extension, frame kind, mission type
    // and record format. A file "abc.b_svc" is thus installed as "abc.b", belongs to frame 16 and
    // mission type 9, and needs a split record.
    static const Kind kKinds[3] = {{".dat_svc", ".dat", 1, 8, QVDC_FORMAT_SINGLE},
                                   {".b_svc", ".b", 16, 9, QVDC_FORMAT_SPLIT},
                                   {".p_svc", ".p", 256, 10, QVDC_FORMAT_SPLIT}};
    // Each package of the import folder that is not taken is said: the
    // user put it there to be installed.
    if (fromImport) importRefusals_.clear();
    CVArray<CVString, CVString&> found[3];
    int total = 0, largest = 0;
    for (int k = 0; k < 3; ++k) {
        CVFile::FindFiles(source, CVString(kKinds[k].suffix), found[k]);
        total += found[k].GetSize();
        // A split city brings two files, so the longest of the three lists is reported and not the
        // sum: three background and three label packages announce 3, not 6. The count posted after
        // each installed package does go up by one per file.
        largest = std::max(largest, found[k].GetSize());
    }
    if (total == 0) {
        if (fromImport) QVMPPost(kQVMPSubImportDone, 0);
        return 1;
    }
    if (fromImport) QVMPPost(kQVMPSubImportFound, largest);
    CQVDCUserdat& u = catalogue->userdat;
    int count = 0;
    bool failed = false;
    for (int k = 0; k < 3; ++k) {
        const Kind& kind = kKinds[k];
        for (int i = 0; i < found[k].GetSize(); ++i) {
            const CVString file = found[k][i];
            // Folder and file name are joined without anything between them, here and for the
            // installed path below, so both folder strings have to end with a separator.
            CVString path = source;
            path += file;
            const std::string where = QVDCPathText(path);
            // There are two ways to turn a package down. This one keeps the file, for packages
            // that are sound but do not fit the catalogue or the records. The next one is for a
            // bad name or content and deletes the file if the caller asked for it.
            auto refuse = [&](const std::string& why) {
                if (fromImport) importRefusals_.push_back(where + ": not imported: " + why);
            };
            auto invalid = [&](const std::string& why) {
                const bool removed = deleteInvalid && CVFile::Remove(path.GetBuffer());
                refuse(removed ? why + "; deleted" : why);
            };
            // The reason a check recorded, without the path it starts with.
            auto checkReason = [&] {
                // The refusal text puts the path in front itself, so a leading "PATH: " is cut off
                // here to avoid showing it twice. It is evaluated as an argument of invalid, hence
                // before the removal there could record another failure.
                std::string why = _tamor_vi::VLastFailure().message;
                if (why.compare(0, where.size() + 2, where + ": ") == 0) why.erase(0, where.size() + 2);
                return why;
            };
            // The first dot ends the stem, and the stem plus the suffix must make up the whole
            // name. For "a.b.dat_svc" the stem is "a", and 1 + 8 characters are not the 11 of the
            // name, so it is refused. A missing or leading dot gives an empty stem, refused too.
            const int dot = file.Find(static_cast<unsigned short>('.'));
            const CVString stem = dot > 0 ? file.Left(dot) : CVString();
            // Only a package name may become a file name of the data folder.
            if (stem.IsEmpty() || !QVDCIsPackageName(stem) ||
                file.GetLength() != stem.GetLength() + static_cast<int>(std::strlen(kind.suffix))) {
                invalid("its name is no package name (lower-case letters, digits, _ and -, then " +
                        std::string(kind.suffix) + ")");
                continue;
            }
            CQVMDInfo info;
            int length = 0;
            const int checked = QVMDCheckPackageFile(path, kind.format, &info, &length);
            if (checked == kQVMDPackageUnreadable) {
                invalid(checkReason());
                continue;
            }
            if (checked != kQVMDPackageGood) {
                // The records describe the data folder, so a bad package there marks its part as
                // failed. One in the import folder says nothing about what is installed and leaves
                // the record alone. An id of 0 means no record was found and nothing is posted.
                if (!fromImport) {
                    int id = 0;
                    {
                        CQVAutoLock hold(u.GetLock());
                        if (CQVDCUserdatRecord* r = u.FindByPackageName(stem)) {
                            SetPackageState(r, kind.type, QVDC_STATE_CHECK_FAILED);
                            u.Save();
                            id = r->local.id;
                        }
                    }
                    if (id) QVMPPost(kQVMPSubStateChanged, id);
                }
                invalid(checkReason());
                continue;
            }
            Leaf city;
            bool known = false;
            {
                CQVAutoLock hold(catalogue->directory.GetLock());
                if (CQVDCDirectoryRecord* d = catalogue->directory.FindById(info.cityId)) {
                    city = LeafOf(*d);
                    known = true;
                }
            }
            // The record names its files by the city's package name: a file
            // named otherwise would be installed where no record finds it.
            if (!known) {
                refuse("city " + std::to_string(info.cityId) + " is not in the catalogue");
                continue;
            }
            if (city.spelling != stem) {
                refuse("it holds city " + std::to_string(info.cityId) + ", whose packages are named " +
                       QVDCPathText(city.spelling) + kind.suffix);
                continue;
            }
            while (missions.RemoveMission(stem, kind.type)) {
            }
            // The package is about to be installed from this file, so a download of the same part
            // would only compete with it. Its queued missions are dropped first, so the start here
            // cannot choose one of them.
            if (CancelIfCurrent(stem, kind.type)) StartNextMission();
            const CVRect rect(info.cityMinX, info.cityMaxY, info.cityMaxX, info.cityMinY);
            int saved = 0;
            bool skip = false;
            // The records as they were, for a package that cannot be put in place.
            CVArray<CQVDCUserdatRecord> before;
            {
                CQVAutoLock hold(u.GetLock());
                before = u.records;
                CQVDCUserdatRecord* r = u.FindById(info.cityId);
                if (kind.format == QVDC_FORMAT_SINGLE) {
                    // The two formats are not treated alike: a single package does not replace a
                    // split record and is refused, whereas a split package below replaces a single
                    // record and removes its files.
                    if (r && r->format != QVDC_FORMAT_SINGLE) {
                        skip = true;
                    } else {
                        if (!r) {
                            u.records.InsertAt(0, NewRecord(city, QVDC_FORMAT_SINGLE));
                            r = &u.records[0];
                        }
                        CQVDCUserdatHalf& l = r->local;
                        l.version = info.dataVersion;
                        l.size = length;
                        l.progress = 100;
                        l.state = QVDC_STATE_INSTALLED;
                        r->server.version = l.version;
                        r->server.size = l.size;
                        r->server.progress = 100;
                        r->rect = rect;
                    }
                } else {
                    if (r && r->format != QVDC_FORMAT_SPLIT) {
                        ResetFramesOf(stem, 1);
                        r->RemoveFiles(dataRoot, r->format, 0);
                        *r = NewRecord(city, QVDC_FORMAT_SPLIT);
                        r->server = r->local;
                    } else if (!r) {
                        CQVDCUserdatRecord fresh = NewRecord(city, QVDC_FORMAT_SPLIT);
                        fresh.local.state = QVDC_STATE_NONE;
                        fresh.server = fresh.local;
                        u.records.InsertAt(0, fresh);
                        r = &u.records[0];
                    }
                    CQVDCUserdatHalf& l = r->local;
                    CQVDCUserdatHalf& s = r->server;
                    // The record's overall size comes from the directory, while the part sizes
                    // below are the lengths of the files. Both halves get the same part version,
                    // so no update shows until the server reports another. The parts arrive in
                    // separate rounds: the background file creates the record if needed, and the
                    // label file of the same city finds it and fills in the rest.
                    l.size = city.size;
                    r->rect = rect;
                    if (kind.kind == 16) {
                        l.bakVersion = s.bakVersion = info.dataVersion;
                        l.bakSize = s.bakSize = length;
                        l.bakUpdate = s.bakUpdate = 0;
                        l.bakState = s.bakState = QVDC_STATE_INSTALLED;
                    } else {
                        l.labVersion = s.labVersion = info.dataVersion;
                        l.labSize = s.labSize = length;
                        l.labUpdate = s.labUpdate = 0;
                        l.labState = s.labState = QVDC_STATE_INSTALLED;
                    }
                }
                if (!skip) {
                    r->RefreshState();
                    saved = u.Save();
                }
            }
            if (skip) {
                refuse("city " + std::to_string(info.cityId) + " is installed in the other package format");
                continue;
            }
            // The file has not been moved yet, so putting the old records back in memory undoes
            // the change. This ends the whole import, while a failed move further down gives up
            // one package and goes on with the next.
            if (!saved) {
                {
                    CQVAutoLock hold(u.GetLock());
                    u.records = before;
                }
                refuse(u.saveFailure);
                V_FAIL(0, "%s: not imported: %s", QVDCPathText(path).c_str(), u.saveFailure.c_str());
                QVMPPost(fromImport ? kQVMPSubImportDone : kQVMPSubStateChanged, fromImport ? count : info.cityId);
                return 0;
            }
            if (!fromImport) QVMPPost(kQVMPSubStateChanged, info.cityId);
            bool moved = false;
            std::string why;
            {
                // The frame lock is held from closing the old package until the new one is in its
                // place. A look-up in between would otherwise open the old file again just before
                // it is replaced.
                CQVAutoLock hold(&frameLock);
                ResetFramesOf(stem, kind.kind);
                CVString installed = dataRoot;
                installed += stem;
                installed += kind.extension;
                // The new package replaces the one in use only once it is
                // whole beside it (a copy where the import folder lies on
                // another file system); until then the old one stays.
                moved = tamor_platform::MovePath(QVDCPathText(path), QVDCPathText(installed), &why);
                if (moved) {
                    // Removed only after the move succeeded, so a failed move leaves the old
                    // package together with its "_seg" file.
                    CVString seg = installed;
                    seg += "_seg";
                    CVFile::Remove(seg.GetBuffer());
                    ++count;
                }
            }
            if (!moved) {
                // The record goes back to the package that stays in use.
                {
                    // The records were saved as installed before the move, so here they are
                    // restored in memory and also written again; otherwise the next start would
                    // read a version that is not on disk.
                    CQVAutoLock hold(u.GetLock());
                    u.records = before;
                    u.Save();
                }
                refuse(why);
                V_FAIL(0, "%s: not imported: %s", QVDCPathText(path).c_str(), why.c_str());
                failed = true;
                if (!fromImport) QVMPPost(kQVMPSubStateChanged, info.cityId);
                continue;
            }
            if (fromImport) QVMPPost(kQVMPSubImportOne, count);
        }
    }
    if (!fromImport) return failed ? 0 : 1;
    QVMPPost(kQVMPSubImportDone, count);
    // A package not taken (the first said in the last failure, each in the
    // refusals) answers the command; the data folder's own complete
    // packages still come next.
    if (importRefusals_.empty()) return 2;
    V_FAIL(0, "%s", importRefusals_.front().c_str());
    return 3;
}

}  // namespace _tamor_framework
