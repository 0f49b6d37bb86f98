// CQVMDDataVMP: the mission queue and the HTTP events of its requests.
#include <algorithm>
#include <memory>
#include <string>

#include "framework/component/QVAutoLock.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "framework/mapdata/vmap/QVMDDataVMP.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

namespace {

// Missions of these types have a record in userdat, found by package name, whose state and
// progress follow the download. The other types are handled without one.
bool IsPackageType(int type) { return type >= 8 && type <= 10; }

// These types are counted in stylesOutstanding: AddMission counts one up and OnCatalogueComplete
// counts one down.
bool IsStyleType(int type) { return (type >= 4 && type <= 6) || type == 14 || (type >= 21 && type <= 26); }

// Missions are the same download when kind and file name agree.
bool SameMission(const CQVDBMission& a, const CQVDBMission& b) {
    // A first mission of type -1 matches nothing, not even another one of type -1. SendCurrent
    // relies on the comparison to notice that its mission was withdrawn.
    return a.type != -1 && a.type == b.type && a.fileName == b.fileName;
}

// Below this a package answer is an error page, not a package.
const int kSmallestPackage = 4096;

}  // namespace

void QVMPPost(int subCode, int value) {
    _tamor_vi::CVMsg::PostMessage(kQVMPMsgOfflineData, static_cast<unsigned int>(subCode), value);
}

// Gives the folder a mission's file is kept in. The result is 0 when there is no catalogue, when
// the type keeps no file (1 and 20, for instance) or when the folder is empty, so callers must
// test it before they touch a segment.
int CQVMDDataVMP::FolderOf(int type, CVString& folder) const {
    if (!catalogue) return 0;
    CQVDCCatalog& c = *catalogue;
    switch (type) {
        case 8:
        case 9:
        case 10:
            folder = dataRoot;
            break;
        case 2:
        case 3:
        case 18:
            folder = c.version.folder;
            break;
        case 4:
            folder = c.mapStyle.folder;
            break;
        case 5:
            folder = c.trafficStyle.folder;
            break;
        case 6:
            folder = c.satelliteStyle.folder;
            break;
        case 14:
            folder = c.resPack.folder;
            break;
        case 21:
            folder = c.navDayMapStyle.folder;
            break;
        case 22:
            folder = c.navDayTrafficStyle.folder;
            break;
        case 23:
            folder = c.navDaySatelliteStyle.folder;
            break;
        case 24:
            folder = c.navNightMapStyle.folder;
            break;
        case 25:
            folder = c.navNightTrafficStyle.folder;
            break;
        case 26:
            folder = c.navNightSatelliteStyle.folder;
            break;
        default:
            return 0;
    }
    return folder.IsEmpty() ? 0 : 1;
}

// The style count goes up before the mission is queued, so its completion cannot be counted down
// first. The start does nothing while another mission is open; that one's end then takes up the
// queue.
int CQVMDDataVMP::AddMission(const CQVDBMission& mission) {
    if (IsStyleType(mission.type)) {
        CQVAutoLock hold(&requestLock);
        ++stylesOutstanding;
    }
    missions.AddTail(mission);
    StartNextMission();
    return 1;
}

// Takes the next sendable mission from the queue under requestLock and sends it after letting the
// lock go, looping until one is sent or the queue is empty. Event handlers get here with
// requestLock already held by their thread, so that lock has to be re-entrant.
void CQVMDDataVMP::StartNextMission() {
    for (;;) {
        CQVDBMission m;
        int number = 0;
        {
            CQVAutoLock hold(&requestLock);
            // The client looks idle from the moment a request's answer is in
            // until its last events are handled, and before a mission just
            // taken is handed to it. A mission taken then would replace the
            // open one, whose end would go unheard. The open mission's end
            // starts the next.
            if (openMission_ || !client || !catalogue || client->IsBusy()) return;
            bool found = false;
            // A mission that cannot be sent (no address for its service, a
            // package name that is no plain name) is dropped rather than left
            // to block every mission behind it.
            while (!found && missions.PopMission(m))
                found = m.IsValid() && (!IsPackageType(m.type) || QVDCIsPackageName(m.fileName));
            if (!found) return;
            // OnContentChanged leaves its mission in restartPending_ and at the head of the queue,
            // so it is recognised here as the second try. The mark is cleared with whatever
            // mission is taken next, which keeps a later download of the same file from counting
            // as a restart.
            restarted = SameMission(m, restartPending_) ? 1 : 0;
            restartPending_.Clear();
            // The new number travels with the request and comes back in its events. From here on
            // OnHttpEvent ignores events that carry an older one.
            number = ++requestNumber;
            current = m;
            openMission_ = number;
        }
        if (SendCurrent(m, 0)) return;
        // Not sent: dropped as well, unless it was withdrawn meanwhile and
        // another mission is open already.
        CQVAutoLock hold(&requestLock);
        // A different value means the mission was cancelled during the send; clearing openMission_
        // now could close a mission that someone else has opened.
        if (openMission_ != number) return;
        openMission_ = 0;
    }
}

// Closes a mission and starts the next. With number 0 it closes whichever is open; with another
// number it closes that mission alone, so a late call cannot end a newer one.
void CQVMDDataVMP::NextMission(int number) {
    {
        CQVAutoLock hold(&requestLock);
        if (number == 0 || openMission_ == number) openMission_ = 0;
    }
    StartNextMission();
}

// Sends the mission, resuming from the bytes already in its segment unless fromZero asks for a
// fresh start. Returns 0 if the mission was withdrawn or the client did not take the request, and
// the caller then drops it.
int CQVMDDataVMP::SendCurrent(const CQVDBMission& mission, int fromZero) {
    CQVDBMission m = mission;
    CVString folder;
    m.size = 0;
    if (FolderOf(m.type, folder)) {
        if (fromZero)
            m.RemoveSegment(folder);
        else if (!m.GetSegmentSize(folder))
            m.size = 0;
    }
    int param = 0;
    {
        CQVAutoLock hold(&requestLock);
        // The lock was free since StartNextMission set current, so CancelRequest may have cleared
        // it meanwhile. A withdrawn mission must not be sent.
        if (!SameMission(current, m)) return 0;
        current.size = m.size;
        // Kept apart from current.size, which grows with each part written: OnPackagePart needs
        // the original offset to tell whether the service honoured the range.
        rangeOffset_ = m.size;
        partsSeen_ = 0;
        currentFailed_ = 0;
        received.Allocate(1024);
        param = requestNumber;
    }
    client->ClearHeaders();
    client->SetUseGzip(m.type == 1 ? 1 : 0);
    // With 5000 bytes on disk this asks for "bytes=5000-"; with nothing on disk, or for a type
    // without a folder, "bytes=0-" asks for the whole file.
    client->AddHeader(CVString("Range"), CVString(("bytes=" + std::to_string(m.size) + "-").c_str()));
    if (!client->RequestGet(m.url, param, 1)) return 0;
    // The record says downloading only once the client has taken the request.
    if (IsPackageType(m.type)) MarkStarted(m);
    return 1;
}

// Types 9 and 10 also mirror the state into their own field, as both share one record. The caller
// holds the userdat lock and does the saving.
void CQVMDDataVMP::SetPackageState(CQVDCUserdatRecord* r, int type, int state) {
    r->local.state = state;
    if (type == 9) r->local.bakState = state;
    if (type == 10) r->local.labState = state;
}

void CQVMDDataVMP::MarkStarted(const CQVDBMission& m) {
    bool cancel = false;
    {
        CQVDCUserdat& u = catalogue->userdat;
        CQVAutoLock hold(u.GetLock());
        if (CQVDCUserdatRecord* r = u.FindByPackageName(m.fileName)) {
            SetPackageState(r, m.type, QVDC_STATE_DOWNLOADING);
            // A state that cannot be saved stops the download. The cancel waits until the userdat
            // lock is released: it takes requestLock, and the event handlers take the two in the
            // opposite order, requestLock first.
            cancel = !u.Save();
        }
        // Makes the next throttled progress change save the record at once instead of waiting out
        // the save interval.
        saveNow = 1;
    }
    if (cancel) CancelRequest();
}

// Withdraws the current mission. Raising requestNumber first makes any event still to come from
// the old request stale, including those caused by the cancel itself. The queue is not started
// again here; handlers that want to go on call NextMission afterwards.
void CQVMDDataVMP::CancelRequest() {
    {
        CQVAutoLock hold(&requestLock);
        ++requestNumber;
        current.Clear();
        currentFailed_ = 0;
        openMission_ = 0;
    }
    if (client) client->CancelRequest();
}

// Type 0 stands for any package type: a current mission of type 9 matches 0 and 9 but not 8. A
// mission that has already failed does not match, since its request is over. Returns 1 if the
// mission was cancelled.
int CQVMDDataVMP::CancelIfCurrent(const CVString& name, int type) {
    bool match = false;
    {
        CQVAutoLock hold(&requestLock);
        match = current.IsValid() && !currentFailed_ && current.fileName == name &&
                (type == 0 ? IsPackageType(current.type) : current.type == type);
    }
    if (match) CancelRequest();
    return match ? 1 : 0;
}

// Starts the next mission from the main queue, after the current event has been handled. The block
// holds only a weak pointer, so it does nothing once self_ has been released, and it carries the
// request number so that it cannot close a mission opened in the meantime.
void CQVMDDataVMP::DeferStart() {
    std::weak_ptr<CQVMDDataVMP*> self = self_;
    const int number = requestNumber;
    tamor_platform::MainQueue::Async([self, number] {
        if (std::shared_ptr<CQVMDDataVMP*> alive = self.lock()) (*alive)->NextMission(number);
    });
}

// ------------------------------------------------------------------ events

int CQVMDDataVMP::OnHttpEvent(CVHttpClient* c, int eventId, void* data, int length, const HttpEventRecord* record) {
    // Returns 0 for events of other requests and 1 for those of this class, including stale ones,
    // which are swallowed without effect.
    if (!record || record->requestType != kQVMPRequestType) return 0;
    // Held through all the handlers below, so current and the counters cannot change between the
    // number check and the work. The handlers take the userdat lock inside it; that order has to
    // stay.
    CQVAutoLock hold(&requestLock);
    if (record->requestParam != requestNumber || !catalogue) return 1;
    const int type = current.type;
    switch (eventId) {
        case CVHttpClient::kEventData:
            if (c && c->IsResponseGzip()) break;  // raw bytes; the body comes decoded with 1003
            // These types go to disk part by part and can be resumed. The others collect in
            // received and are dealt with as a whole on completion.
            if (IsPackageType(type) || type == 14) {
                OnPackagePart(static_cast<const unsigned char*>(data), length, 0);
            } else if (data && length > 0) {
                unsigned char* to = received.GetAppendBuffer(static_cast<unsigned>(length), 1024);
                if (to) {
                    std::copy_n(static_cast<const unsigned char*>(data), length, to);
                    received.length += static_cast<unsigned>(length);
                }
            }
            break;
        case CVHttpClient::kEventComplete:
            if (IsPackageType(type) || type == 14)
                OnPackagePart(static_cast<const unsigned char*>(data), length, 1);
            else
                OnCatalogueComplete(static_cast<const unsigned char*>(data), length);
            break;
        case CVHttpClient::kEventNetworkFailure:
        case 1005:
        case CVHttpClient::kEventBadAnswer:
        case CVHttpClient::kEventRangeRefused:
        case CVHttpClient::kEventTimeOut:
        // Both end the request as surely as the others: left unanswered,
        // they would hold every later mission back for good.
        case CVHttpClient::kEventOutOfMemory:
        case CVHttpClient::kEventRedirect:
            OnFailure(eventId);
            break;
        case CVHttpClient::kEventCheckCodeMismatch:
            OnContentChanged();
            break;
        default:
            break;
    }
    return 1;
}

// Works out the percentage, posts it and now and then saves it. The caller holds the userdat lock.
// Nothing is posted or saved while the whole percentage stays the same.
void CQVMDDataVMP::UpdateProgress(CQVDCUserdatRecord* r, int total, int complete) {
    CQVDCUserdatHalf& l = r->local;
    const int old = l.progress;
    int progress = old;
    // The product is formed in floating point because done * 100 would overflow an int beyond
    // about 21 million bytes. The result is cut to a whole number and capped at 100.
    auto percent = [](long long done, long long of) {
        return static_cast<int>(std::min(100.0, static_cast<double>(done) * 100.0 / static_cast<double>(of)));
    };
    if (current.type == 8) {
        // A type 8 package is one file, so the answer's total is the whole. With a total that is
        // unknown or too small, the old progress stays.
        if (total > kSmallestPackage) {
            l.size = total;
            progress = percent(current.size, total);
        }
    } else if (l.size > kSmallestPackage) {
        // Types 9 and 10 are two parts of one package, so the size of the other part is added.
        // With l.size 100000 and labSize 20000, a type 9 download at 30000 bytes gives 50 percent.
        const int other = current.type == 9 ? l.labSize : l.bakSize;
        progress = percent(static_cast<long long>(current.size) + (other >= 1 ? other : 0), l.size);
    }
    l.progress = progress;
    if (progress == old) return;
    // Packs both numbers into one message value: id 131 at 42 percent gives 131 * 65536 + 42 =
    // 8585258. Dividing by 65536 gives the id, the remainder is the progress.
    const int value = progress + 65536 * l.id;
    const uint32_t now = _tamor_vi::VGetTickCount();
    // Without an interval each change is posted, and the periodic save below is not reached.
    if (progressInterval <= 0) {
        QVMPPost(kQVMPSubProgress, value);
        return;
    }
    const uint32_t interval = static_cast<uint32_t>(progressInterval);
    // 0: nothing posted yet, so the first change goes out at once.
    if (lastProgressTime == 0 || now - lastProgressTime >= interval || progress == 100) {
        QVMPPost(kQVMPSubProgress, value);
        lastProgressTime = now;
    }
    // Saving is rarer than posting: with an interval of 1000 ticks, at most about every 3000
    // unless saveNow is set. On completion the caller saves and checks the result itself.
    if (!complete && (saveNow || now - lastSaveTime >= 3 * interval)) {
        catalogue->userdat.Save();
        saveNow = 0;
        lastSaveTime = now;
    }
}

// Takes one part of a package or of type 14, checks the status, appends the bytes and, with
// complete set, finishes the mission. Runs under requestLock, called by OnHttpEvent. The exits
// that end the mission go through NextMission, or the queue would stand still.
void CQVMDDataVMP::OnPackagePart(const unsigned char* data, int length, int complete) {
    const int type = current.type;
    const bool package = IsPackageType(type);
    CVString folder;
    FolderOf(type, folder);
    int status = client->GetResponseCode();
    const int total = client->GetTotalLength();
    // A known total under 4096 bytes is treated as a server error, so an error page sent with a
    // good status is not appended to the package.
    if (package && total >= 1 && total < kSmallestPackage) status = 500;
    // A ranged download the service answers 404 (or another error it sends
    // no range for) ends with no status and not a byte: no package.
    if (package && complete && status == 0 && total <= 0 && !partsSeen_ && (!data || length <= 0)) status = 404;
    if (status == 204) {
        if (complete) NextMission();
        return;
    }
    CQVDCUserdat& u = catalogue->userdat;
    if (status != 0 && status != 200 && status != 206) {
        int id = 0;
        if (package) {
            CQVAutoLock hold(u.GetLock());
            if (CQVDCUserdatRecord* r = u.FindByPackageName(current.fileName)) {
                SetPackageState(r, type, QVDC_STATE_FAILED);
                u.Save();
                id = r->local.id;
            }
        }
        if (package) QVMPPost(kQVMPSubFailed, id);
        // Nothing of this answer is the package: the rest of it would only
        // repeat the failure.
        CancelRequest();
        NextMission();
        return;
    }
    // The check is for the first part only; later parts of the same 200 answer must be appended.
    // Example: 5000 bytes on disk and a 200 answer would otherwise put the file's start at offset
    // 5000.
    if (!partsSeen_ && rangeOffset_ > 0 && status == 200) {
        // The whole file again although the range asked for its end: the
        // partial file starts over rather than getting the start twice.
        current.RemoveSegment(folder);
        current.size = 0;
    }
    partsSeen_ = 1;
    bool written = true;
    if (data && length > 0) {
        written = current.WriteSegment(folder, data, length, 0) != 0;
        if (written) current.size += length;
    }
    // Finishing is a separate call without data, so a completion event that brings no bytes still
    // closes off the file.
    if (written && complete) written = current.WriteSegment(folder, nullptr, 0, 1) != 0;
    if (!written) {
        // CancelRequest clears current, so the name and type needed for the record are copied
        // first.
        const CQVDBMission failed = current;
        CancelRequest();
        if (package) {
            int id = 0;
            {
                CQVAutoLock hold(u.GetLock());
                if (CQVDCUserdatRecord* r = u.FindByPackageName(failed.fileName)) {
                    SetPackageState(r, failed.type, QVDC_STATE_STOPPED_2);
                    u.Save();
                    id = r->local.id;
                }
            }
            QVMPPost(kQVMPSubStateChanged, id);
            QVMPPost(kQVMPSubWriteFailed, 0);
        }
        NextMission();
        return;
    }
    if (!package) {
        if (complete) {
            // The bytes of type 14 are already on disk, hence no data; what is left is the check
            // and the version, shared with the other catalogue files.
            OnCatalogueComplete(nullptr, 0);
        }
        return;
    }
    if (!complete) {
        // Progress can be skipped when the lock is not obtained: the bytes are written and counted
        // in current.size, so the next part's update makes up for it.
        if (u.GetLock()->Lock(0) != 1) return;
        if (CQVDCUserdatRecord* r = u.FindByPackageName(current.fileName)) UpdateProgress(r, total, 0);
        u.GetLock()->Unlock();
        return;
    }
    int id = 0;
    bool saved = false;
    {
        CQVAutoLock hold(u.GetLock());
        if (CQVDCUserdatRecord* r = u.FindByPackageName(current.fileName)) {
            id = r->local.id;
            UpdateProgress(r, total, 1);
            saved = u.Save() != 0;
            // If the save fails, the record is left paused in memory and completion is not
            // announced. The same path without the state change is taken when the record is gone,
            // with id 0.
            if (!saved) SetPackageState(r, type, QVDC_STATE_PAUSED);
        }
    }
    if (saved)
        QVMPPost(kQVMPSubComplete, 0);
    else
        CancelRequest();
    QVMPPost(kQVMPSubStateChanged, id);
    NextMission();
}

// Ends a mission that is not a package: stores the collected answer in its folder, lets the
// catalogue part install it and records the new version. Type 20 is different: its answer lists
// versions and may queue a further download.
void CQVMDDataVMP::OnCatalogueComplete(const unsigned char* data, int length) {
    const int type = current.type;
    if (data && length > 0) {
        unsigned char* to = received.GetAppendBuffer(static_cast<unsigned>(length), 1024);
        if (to) {
            std::copy_n(data, length, to);
            received.length += static_cast<unsigned>(length);
        }
    }
    const int status = client->GetResponseCode();
    if (status != 0 && status != 200 && status != 206) {
        NextMission();
        return;
    }
    CQVDCCatalog& c = *catalogue;
    CQVDCVersion& v = c.version;
    if (type == 20) {
        if (v.ParseConfigVersionReply(received.GetData(), received.GetLength()) == 0) {
            // The local street version is not touched here. It moves once the file has been
            // installed as type 18, so a failed download is tried again after the next version
            // reply.
            if (v.server[QVDC_VER_STC] != v.local[QVDC_VER_STC]) {
                CQVDBMission street;
                CVString folder;
                if (c.streetCfg.BuildMission(street) && FolderOf(18, folder)) {
                    // Dropping the old segment makes the download start at byte 0 instead of
                    // continuing a partial file of an earlier version.
                    street.RemoveSegment(folder);
                    missions.AddHead(street);
                }
            }
            if (v.server[QVDC_VER_STG] != v.local[QVDC_VER_STG]) {
                // No download belongs to this version, nor to the next one, so the new value is
                // stored at once and the change is announced.
                v.local[QVDC_VER_STG] = v.server[QVDC_VER_STG];
                v.Save();
                QVMPPost(kQVMPSubStgChanged, 0);
            }
            if (v.server[QVDC_VER_STD] != v.local[QVDC_VER_STD]) {
                v.local[QVDC_VER_STD] = v.server[QVDC_VER_STD];
                v.Save();
                QVMPPost(kQVMPSubStdChanged, 0);
            }
        }
        NextMission();
        return;
    }
    if (type != 1 && type != 14) {
        CVString folder;
        // An empty answer is no file; a copy that cannot be written is none.
        if (received.GetLength() == 0 || !FolderOf(type, folder) ||
            !current.WriteSegment(folder, received.GetData(), static_cast<int>(received.GetLength()), 1)) {
            CancelRequest();
            NextMission();
            return;
        }
    }
    // A place of -1 means the type has no version to record.
    int installed = 1, place = -1;
    switch (type) {
        case 2:
            installed = c.directory.UpdateFromService();
            place = QVDC_VER_C;
            break;
        case 3:
            installed = c.hotcity.UpdateFromService();
            place = QVDC_VER_H;
            break;
        case 4:
            installed = c.mapStyle.UpdateFromService();
            place = QVDC_VER_MAPS;
            break;
        case 5:
            installed = c.trafficStyle.UpdateFromService();
            place = QVDC_VER_ITSS;
            break;
        case 6:
            installed = c.satelliteStyle.UpdateFromService();
            place = QVDC_VER_DOMS;
            break;
        case 14:
            installed = c.resPack.CheckService();
            place = QVDC_VER_V_RSC;
            break;
        case 18:
            installed = c.streetCfg.UpdateFromService();
            place = QVDC_VER_STC;
            break;
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26: {
            CQVDCStyleFile* styles[] = {&c.navDayMapStyle,   &c.navDayTrafficStyle,   &c.navDaySatelliteStyle,
                                        &c.navNightMapStyle, &c.navNightTrafficStyle, &c.navNightSatelliteStyle};
            installed = styles[type - 21]->UpdateFromService();
            // Type 24 gives index 3: navNightMapStyle and the fourth version place from
            // QVDC_VER_NAVDAYMSTYLE. The array, the types 21 to 26 and the version constants must
            // therefore keep the same order.
            place = QVDC_VER_NAVDAYMSTYLE + (type - 21);
            break;
        }
        default:
            break;
    }
    // A copy that was refused did not bring its version.
    if (place >= 0 && installed) {
        // After a refusal the local version stays as it was and still differs from the service's,
        // so the update remains due.
        v.local[place] = v.server[place];
        v.Save();
    }
    // A refused style counts down as well; the message tells that the batch is through, not that
    // each style was installed. The test for more than 0 keeps the count from going negative.
    if (IsStyleType(type) && stylesOutstanding > 0 && --stylesOutstanding == 0) QVMPPost(kQVMPSubStylesDone, 0);
    NextMission();
}

// Marks the mission as failed but leaves current in place, because OnContentChanged may still need
// it. A package keeps its partial file, so a later mission can resume it; type 14 starts over.
void CQVMDDataVMP::OnFailure(int eventId) {
    const CQVDBMission failed = current;
    CVString folder;
    if (failed.type == 14 && FolderOf(14, folder)) current.RemoveSegment(folder);
    currentFailed_ = 1;
    if (IsPackageType(failed.type)) {
        int id = 0;
        {
            CQVDCUserdat& u = catalogue->userdat;
            CQVAutoLock hold(u.GetLock());
            if (CQVDCUserdatRecord* r = u.FindByPackageName(failed.fileName)) {
                SetPackageState(r, failed.type, QVDC_STATE_FAILED);
                u.Save();
                id = r->local.id;
            }
        }
        QVMPPost(kQVMPSubFailed, id);
    }
    // A bad answer may be followed at once by the content-changed event of
    // the same request; a request started here would silence it.
    if (eventId == CVHttpClient::kEventBadAnswer)
        DeferStart();
    else
        NextMission();
}

// The partial file no longer matches the one on the service, so it is deleted and the mission is
// queued once more from byte 0. This follows a failure of the same request; without currentFailed_
// the event is ignored.
void CQVMDDataVMP::OnContentChanged() {
    if (!currentFailed_ || !current.IsValid()) return;
    CVString folder;
    if (FolderOf(current.type, folder)) current.RemoveSegment(folder);
    if (restarted) return;  // once per mission: it stays failed
    CQVDBMission again = current;
    again.size = 0;
    restartPending_ = again;
    int id = 0;
    if (IsPackageType(again.type)) {
        CQVDCUserdat& u = catalogue->userdat;
        CQVAutoLock hold(u.GetLock());
        if (CQVDCUserdatRecord* r = u.FindByPackageName(again.fileName)) {
            // Replaces the failed state that OnFailure has just set, since the package is about to
            // be tried again.
            SetPackageState(r, again.type, QVDC_STATE_WAITING);
            u.Save();
            id = r->local.id;
        }
    }
    // It has to be at the head: StartNextMission compares restartPending_ with the very next
    // mission it takes and then clears it.
    missions.AddHead(again);
    if (IsPackageType(again.type)) QVMPPost(kQVMPSubStateChanged, id);
    // Closes the failed mission now. The start that OnFailure deferred carries the old request
    // number, so when it runs it leaves the restarted mission alone.
    NextMission();
}

}  // namespace _tamor_framework
