/*
 * Gets traffic tiles and road event labels, over HTTP when online or from a local worker when not,
 * and hands them out as map entities. Requests become queued missions. One online mission runs at
 * a time, and its end wakes a sender thread that retries it once or sends the next. Each request
 * has a new serial, and replies with another serial are dropped. Online and local tile replies
 * share one request state in the store, so an owner mark decides which may write. Where locks
 * nest, the state lock is taken inside the online or local lock.
 */
#include "framework/mapdata/its/QVIDDataset.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/component/IVHttpClientPoolInterface.h"
#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/mapdata/its/QVIDTrafficSwitch.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

namespace {

// The dataset the worker's replies go to: the worker calls back without a
// context.
std::atomic<CQVIDDataset*> g_dataset{nullptr};

// The request id is the local serial handed to the worker, so ReceiveLocal can recognise the reply
// of an older run. After the dataset is gone the pointer is null and the reply is dropped.
void LocalReply(void*, unsigned char* reply, int length, int requestId) {
    CQVIDDataset* d = g_dataset.load();
    if (d) d->ReceiveLocal(reply, length, requestId);
}

// The client's terminal failures: each costs the mission its one retry.
bool IsFailure(int event) {
    switch (event) {
        case CVHttpClient::kEventNetworkFailure:
        case 1005:
        case CVHttpClient::kEventBadAnswer:
        case CVHttpClient::kEventOutOfMemory:
        case CVHttpClient::kEventRangeRefused:
        case CVHttpClient::kEventTimeOut:
        case CVHttpClient::kEventRedirect:
            return true;
        default:
            return false;
    }
}

}  // namespace

CQVIDDataset::CQVIDDataset()
    : m_catalogue(nullptr),
      m_buffer(nullptr),
      m_client(nullptr),
      m_pool(nullptr),
      m_serial(0),
      m_inFlight(0),
      m_retried(0),
      m_tileMission(0),
      m_localSerial(0),
      m_stateOwner(kOwnerNone),
      m_stateOwnerMission(0),
      m_week(0),
      m_hour(0),
      m_online(1),
      m_sent(0),
      m_localRuns(0) {
    // The locks must exist before the sender thread starts and before the dataset is published to
    // the worker's callback, since both use them.
    m_localLock.Create(nullptr);
    m_onlineLock.Create(nullptr);
    m_stateLock.Create(nullptr);
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kHttpClientPoolName), CVString(kHttpClientPoolClassId), &out) ==
            VCOM_OK &&
        out) {
        m_pool = static_cast<IVHttpClientPoolInterface*>(out);
        m_client = m_pool->GetHttpClient();
    }
    g_dataset.store(this);
    // Started last, when the fields it reads are set. Without a client there is nothing to send
    // and no thread, which StopSender allows for.
    if (m_client) m_sender = std::thread([this] { SenderLoop(); });
}

CQVIDDataset::~CQVIDDataset() {
    CQVIDDataset* self = this;
    // Clears the pointer only if it still names this dataset. A dataset created later has put
    // itself there and must go on receiving replies.
    g_dataset.compare_exchange_strong(self, nullptr);
    // The sender uses the client, so it has to be finished before the client is detached,
    // cancelled and given back to the pool.
    StopSender();
    if (m_client) {
        m_client->DetachHttpEventObserver(this);
        m_client->CancelRequest();
        if (m_pool) m_pool->ReleaseHttpClient(m_client);
    }
    m_client = nullptr;
    if (m_pool) m_pool->Release();
    m_pool = nullptr;
    Reset();
}

// Takes the three locks one after the other and never nested, so it cannot block against code that
// holds one and wants another. The local serial is not set back: a run started after a reset gets
// a number that no earlier run had.
void CQVIDDataset::Reset() {
    m_queue.Clear();
    m_localQueue.Clear();
    {
        CQVAutoLock hold(&m_onlineLock);
        m_serial = 0;
        m_inFlight = 0;
        m_current.Clear();
        m_retried = 0;
        m_reply.Release();
        m_digest.Reset();
        m_requestedIds.RemoveAll();
        m_requestedWeek = m_requestedHour = 0;
    }
    {
        CQVAutoLock hold(&m_localLock);
        m_currentLocal = CQVDBLocalMission();
        m_localReply.Release();
        m_localRequestedIds.RemoveAll();
    }
    {
        CQVAutoLock hold(&m_stateLock);
        m_stateOwner = kOwnerNone;
        m_tmp.ResetRequestState();
    }
    m_evt.Reset();
    m_eventCache.Clear();
    m_tileCache.Clear();
    m_catalogue = nullptr;
    m_buffer = nullptr;
    m_week = 0;
    m_hour = 0;
}

int CQVIDDataset::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPastRoot, const CVString& naviDataRoot, CQVDCDirectory* catalogue,
                       CQVDBBuffer* buffer, int eventCities, int tileCacheLimit, int storeMemory, int storeFiles,
                       int storeSize) {
    // Checked before Reset, so a call with bad arguments leaves a working dataset as it was. The
    // past root and the navigation data root may be empty.
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || !catalogue || !buffer || eventCities < 0 ||
        tileCacheLimit < 0)
        return 0;
    Reset();
    m_catalogue = catalogue;
    m_buffer = buffer;
    m_eventCache.SetLimit(eventCities);
    m_tileCache.SetLimit(tileCacheLimit);
    tagQVIDHistoryInit worker;
    worker.naviDataRoot = naviDataRoot;
    worker.callback = LocalReply;
    // The parts are started in turn. If one fails, Reset drops the catalogue and buffer pointers
    // again, so no half-started dataset keeps them.
    if (!m_evt.Init(vmpRoot, catalogue, buffer, eventCities, &m_tileCache) ||
        !m_tmp.Init(tmpRoot, tmpPastRoot, catalogue, buffer, &m_tileCache, storeMemory, storeFiles, storeSize) ||
        !m_worker.Init(worker)) {
        Reset();
        return 0;
    }
    if (m_client) {
        m_client->SetKeepAlive(1);
        m_client->SetRequestType(kQVIDRequestType);
        m_client->SetTimeOut(10000);
        m_client->SetMaxBodySize(kMapDataMaxReplyBytes);
        // Detaching first keeps a repeated Init from attaching the observer twice and getting each
        // event twice.
        m_client->DetachHttpEventObserver(this);
        m_client->AttachHttpEventObserver(this);
        m_client->SetUseGzip(0);
    }
    return 1;
}

int CQVIDDataset::Command(int code, void* input, void* output) {
    switch (code) {
        case 400:
        case 401:
        case 403:
        case 405:
            return m_tmp.Command(code);
        case 402:
        case 404:
            return m_evt.Command(code, input, output);
        default:
            return 0;
    }
}

// The store is told as well, so that Load stops answering with statuses of the former time.
// Requests already sent keep the time they were made with.
void CQVIDDataset::SetHistoryTime(int week, int hour) {
    m_week = week;
    m_hour = hour;
    m_tmp.SetStatusTime(week, hour);
}

int CQVIDDataset::GetSerial() {
    CQVAutoLock hold(&m_onlineLock);
    return m_serial;
}

int CQVIDDataset::IsInFlight() {
    CQVAutoLock hold(&m_onlineLock);
    return m_inFlight;
}

// The client must not be null; both senders check that before they call. With gzip off, two or
// more slots turn parallel download on, while a single slot leaves it off.
void CQVIDDataset::UseGzip(int gzip) {
    m_client->SetUseGzip(gzip);
    // A compressed body cannot be put together from byte ranges: it is
    // fetched in one piece.
    m_client->parallel = !gzip && m_client->slotCount >= 2 ? 1 : 0;
}

// Length 0 makes the next append start at the front, so no bytes of an earlier reply stay in front
// of the new one.
void CQVIDDataset::ResetReply(CQVDBBuffer& buffer) {
    buffer.Allocate(1024);
    buffer.length = 0;
}

// ------------------------------------------------------------------ request

int CQVIDDataset::StatisticsCity(const CQVDBID& id) {
    if (!m_catalogue) return -1;
    // The records found are pointers into the catalogue, so they are read under its lock and only
    // the id leaves the function. The first record with the lowest its bit set wins; -1 means
    // there is none.
    CQVAutoLock hold(m_catalogue->GetLock());
    CQVDCDirectoryRecordPtrArray found;
    m_catalogue->GetRecordsInRect(QV_KIND_TRAFFIC, id.queryLevel, &id.bound, found);
    for (int i = 0; i < found.GetSize(); ++i)
        if (found[i] && (found[i]->its & 1)) return found[i]->id;
    return -1;
}

int CQVIDDataset::RequestIDs(CQVDBID** ids, int count) {
    if (!ids || count <= 0) return 0;
    if (!m_online.load()) {
        CVArray<CQVDBID> chosen;
        CQVDBLocalMission mission;
        if (!m_tmp.MakeLocalMission(ids, count, chosen, mission)) return 0;
        {
            CQVAutoLock hold(&m_localLock);
            m_localRequestedIds = chosen;
            // A newer view replaces whatever is still waiting.
            m_localQueue.Clear();
            if (!(m_worker.IsBusy() && m_currentLocal.ids.GetSize() > 0)) m_localQueue.AddHead(mission);
        }
        StartNextLocalMission();
        return 1;
    }
    CVArray<CQVDBID> chosen;
    CQVDBMission mission;
    const int week = m_week.load(), hour = m_hour.load();
    // A week or an hour other than 0 makes it a history request, so week 0 with hour 8 counts as
    // history too. Only 0 and 0 together mean the present.
    const int built = week || hour ? m_tmp.MakeHistoryMission(ids, count, week, hour, chosen, mission)
                                   : m_tmp.MakeTrafficMission(ids, count, chosen, mission);
    if (!built) return 0;
    if (QVIDIsTrafficSwitchedOn()) {
        // The city is looked up before the switch mark is taken. If there is no city the mark
        // stays, and a later request can still report it. For city 5 the address gets
        // "&stat=1&c=5".
        const int city = StatisticsCity(chosen[0]);
        if (city != -1 && QVIDTakeTrafficSwitchedOn()) {
            char stat[48];
            std::snprintf(stat, sizeof stat, "&stat=%d&c=%d", 1, city);
            mission.url += stat;
        }
    }
    {
        CQVAutoLock hold(&m_onlineLock);
        m_requestedIds = chosen;
        m_requestedWeek = week;
        m_requestedHour = hour;
        // Tiles of an older view are no longer wanted. Waiting event missions go as well, but
        // GetEventEntity can queue them again. If the very same address is already under way,
        // nothing is queued and the running request serves this call too.
        m_queue.Clear();
        if (!(m_inFlight && m_current.url.Compare(mission.url) == 0)) m_queue.AddHead(mission);
    }
    // Does nothing while a request is in flight. The mission then waits in the queue until the end
    // of that request wakes the sender.
    SendNextMission();
    return 1;
}

// HTTP callbacks only set a flag here, so the next request starts on the sender thread and not
// inside the client's own event call. The flag is set under the mutex, so the sender cannot miss
// it between its check and its wait. Retry and send have separate flags because both can be
// pending at once.
void CQVIDDataset::WakeSender(bool retry) {
    {
        std::lock_guard<std::mutex> hold(m_senderMutex);
        if (retry)
            m_senderRetry = 1;
        else
            m_senderSend = 1;
    }
    m_senderWake.notify_one();
}

void CQVIDDataset::SenderLoop() {
    std::unique_lock<std::mutex> hold(m_senderMutex);
    while (true) {
        m_senderWake.wait(hold, [this] { return m_senderStop || m_senderSend || m_senderRetry; });
        if (m_senderStop) return;
        const int retry = m_senderRetry, send = m_senderSend;
        // Both flags are cleared before the work begins, so a wake that arrives during sending is
        // kept for the next round.
        m_senderRetry = m_senderSend = 0;
        // Sending can bring on HTTP events, which call WakeSender and need this mutex. Holding it
        // while sending could block them.
        hold.unlock();
        // The retry goes first. If it starts a request, SendNextMission finds one in flight and
        // leaves the queue alone.
        if (retry) Retry();
        if (send) SendNextMission();
        hold.lock();
    }
}

// Must not be called on the sender thread, which would then wait for itself. The stop flag is
// looked at before the others, so work still flagged is dropped.
void CQVIDDataset::StopSender() {
    {
        std::lock_guard<std::mutex> hold(m_senderMutex);
        m_senderStop = 1;
    }
    m_senderWake.notify_one();
    if (m_sender.joinable()) m_sender.join();
}

int CQVIDDataset::SendNextMission() {
    CVString url;
    int serial = 0, gzip = 0;
    {
        CQVAutoLock hold(&m_onlineLock);
        // This check and the setting of m_inFlight below happen under one lock, so of two threads
        // that arrive together only one sends.
        if (m_inFlight) return 0;
        CQVDBMission mission;
        if (!m_queue.PopMission(mission) || !mission.IsValid()) return 0;
        m_retried = 0;
        serial = ++m_serial;
        if (mission.type == kQVIDMissionTiles) {
            // The store is prepared before the request goes out, so its first bytes already find
            // the ids they answer. Taking ownership also stops a local mission from writing into
            // the state from now on.
            CQVAutoLock state(&m_stateLock);
            m_tmp.ResetRequestState();
            m_tmp.SetRequestedIds(m_requestedIds, m_requestedWeek, m_requestedHour);
            m_stateOwner = kOwnerOnline;
            // Counts tile missions apart from the serial. A retry gets a new serial but keeps this
            // number, so its reply may still be stored.
            m_stateOwnerMission = ++m_tileMission;
        }
        m_current = mission;
        gzip = mission.type == kQVIDMissionEvents ? 1 : 0;
        ResetReply(m_reply);
        m_digest.Reset();
        url = mission.url;
        m_inFlight = m_client ? 1 : 0;
    }
    if (!m_client) return 0;
    ++m_sent;
    // The new request replaces whatever the client still does.
    UseGzip(gzip);
    // Called without the lock, because the client's events take it. If the client refuses, the
    // flag is cleared only while the serial is unchanged; otherwise it belongs to a newer request.
    if (!m_client->RequestGet(url, serial, 1)) {
        CQVAutoLock hold(&m_onlineLock);
        if (m_serial == serial) m_inFlight = 0;
        return 0;
    }
    return 1;
}

// The caller holds m_onlineLock, since m_current is read here.
void CQVIDDataset::GiveUpLocked() {
    ++m_givenUp;
    // The second failure: an event mission's city waits before it is asked
    // again.
    if (m_current.type == kQVIDMissionEvents) {
        int city = 0;
        if (CQVIDDataEVT::CityOfMission(m_current.fileName, &city)) m_evt.NoteFailure(city, QVIDNow());
    }
}

int CQVIDDataset::Retry() {
    CVString url;
    int serial = 0, gzip = 0;
    {
        CQVAutoLock hold(&m_onlineLock);
        // A newer request may have started between the failure and this call, and then the failed
        // one is not repeated over it.
        if (m_inFlight || !m_current.IsValid() || !m_client) return 0;
        if (m_retried) {
            GiveUpLocked();
            return 0;
        }
        m_retried = 1;
        ResetReply(m_reply);
        m_digest.Reset();
        // The new serial turns late events of the failed try into strangers, so they can neither
        // add bytes to the fresh reply nor end it. The store's request state stays as the first
        // try set it up.
        serial = ++m_serial;
        url = m_current.url;
        gzip = m_current.type == kQVIDMissionEvents ? 1 : 0;
        m_inFlight = 1;
    }
    ++m_sent;
    // The new request replaces whatever the client still does.
    UseGzip(gzip);
    if (!m_client->RequestGet(url, serial, 1)) {
        CQVAutoLock hold(&m_onlineLock);
        if (m_serial == serial) m_inFlight = 0;
        return 0;
    }
    return 1;
}

// Asks for the tiles that a complete reply left unanswered. With 400 ids asked and 30 items, all
// complete, the ids from index 30 to 399 make the next mission. A reply without items ends the
// chain; since each round has to answer at least one tile, the list gets shorter and the rounds
// come to an end. Returns 0 when there is nothing to follow, and the caller then ends the request
// itself.
int CQVIDDataset::RequestRest(int serial) {
    {
        CQVAutoLock hold(&m_onlineLock);
        if (serial != m_serial || m_current.type != kQVIDMissionTiles) return 0;
        CVArray<CQVDBID> rest;
        {
            CQVAutoLock state(&m_stateLock);
            const tagITSRequestState& s = m_tmp.GetRequestState();
            const int asked = s.requestedIds.GetSize();
            if (m_stateOwner != kOwnerOnline || m_stateOwnerMission != m_tileMission || s.itemCount < 1 ||
                s.itemCount != s.completeCount || s.itemCount >= asked || s.requestedCount != asked)
                return 0;
            for (int i = s.itemCount; i < asked; ++i) rest.Add(s.requestedIds[i]);
        }
        // The builders walk their list from the end: handed over in
        // reverse, the rest keeps its order, nearest first.
        std::vector<CQVDBID*> list;
        for (int i = rest.GetSize() - 1; i >= 0; --i) list.push_back(&rest[i]);
        CVArray<CQVDBID> chosen;
        CQVDBMission mission;
        const int week = m_week.load(), hour = m_hour.load();
        const int n = static_cast<int>(list.size());
        const int built = week || hour ? m_tmp.MakeHistoryMission(list.data(), n, week, hour, chosen, mission)
                                       : m_tmp.MakeTrafficMission(list.data(), n, chosen, mission);
        if (!built) return 0;
        m_requestedIds = chosen;
        m_requestedWeek = week;
        m_requestedHour = hour;
        m_queue.AddHead(mission);
        // The finished request is marked as ended only once its follow-up is queued at the front,
        // so the sender takes the rest of the tiles next.
        m_inFlight = 0;
    }
    WakeSender(false);
    return 1;
}

// Event missions go to the tail, behind tiles that already wait. GetEventEntity can ask for the
// same city many times while a reply is due, so an address that is running or queued is not added
// again.
void CQVIDDataset::QueueEventRequest(int city, const CVString& time) {
    CQVDBMission mission;
    if (!m_evt.Request(city, time, mission)) return;
    {
        CQVAutoLock hold(&m_onlineLock);
        if (m_inFlight && m_current.url.Compare(mission.url) == 0) return;
        if (!m_queue.IsExist(mission.url)) m_queue.AddTail(mission);
    }
    SendNextMission();
}

int CQVIDDataset::StartNextLocalMission() {
    CQVDBLocalMission mission;
    int serial = 0;
    // Read once, so the request state and the worker get the same time even if it is changed
    // meanwhile.
    const int week = m_week.load(), hour = m_hour.load();
    {
        CQVAutoLock hold(&m_localLock);
        if (m_worker.IsBusy()) return 0;
        if (!m_localQueue.PopMission(mission) || !mission.IsValid()) return 0;
        serial = ++m_localSerial;
        if (mission.type == kQVIDMissionLocal) {
            CQVAutoLock state(&m_stateLock);
            m_tmp.ResetRequestState();
            m_tmp.SetRequestedIds(m_localRequestedIds, week, hour);
            // Takes the request state over from an online mission that may still be running. Its
            // later chunks are received but no longer stored.
            m_stateOwner = kOwnerLocal;
            m_stateOwnerMission = serial;
        }
        m_currentLocal = mission;
        ResetReply(m_localReply);
    }
    ++m_localRuns;
    // Done after the lock is released, because the worker's replies come in through ReceiveLocal,
    // which takes it. The serial passed here comes back with each of them.
    m_worker.SetQueryID(mission.ids, serial);
    m_worker.SetHistoryTime(week, hour);
    return m_worker.Start();
}

// ------------------------------------------------------------------ replies

int CQVIDDataset::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length,
                              const HttpEventRecord* record) {
    // Returns 0 for events of other request types and 1 for its own, even if they turn out to be
    // stale.
    if (!record || record->requestType != kQVIDRequestType) return 0;
    const int serial = record->requestParam;
    // An error answer (a service that is down answers 503) fails the
    // request like a lost connection: its body is not traffic data.
    const int status = client ? client->GetResponseCode() : 0;
    const bool errorStatus =
        (eventId == CVHttpClient::kEventData || eventId == CVHttpClient::kEventComplete) && status >= 400;
    // The body of an error answer is skipped piece by piece, and only its completion counts as the
    // failure.
    if (errorStatus && eventId == CVHttpClient::kEventData) return 1;
    // An error answer is switched on as 0 to reach the failure branch. A completion with status
    // 503 is thus handled like a lost connection and recorded as 503.
    switch (errorStatus ? 0 : eventId) {
        case CVHttpClient::kEventData:
        case CVHttpClient::kEventComplete: {
            const int final = eventId == CVHttpClient::kEventComplete;
            // A compressed answer's pieces are progress only: its body comes
            // whole with the completion.
            const bool gzip = client && client->IsResponseGzip();
            if (gzip && !final) return 1;
            CVString code;
            if (client) client->GetCheckCode(code);
            std::string check;
            for (int i = 0; i < code.GetLength(); ++i) check += static_cast<char>(code.GetBuffer()[i] & 0x7F);
            if (gzip) {
                CQVAutoLock hold(&m_onlineLock);
                if (serial == m_serial) {
                    // The completion brings the whole body, so anything collected before would
                    // double it and spoil the digest. A stale serial must leave the current reply
                    // as it is.
                    ResetReply(m_reply);
                    m_digest.Reset();
                }
            }
            const int r = Receive(static_cast<const unsigned char*>(data), data ? length : 0, serial, final, check);
            if (!final) return 1;
            {
                CQVAutoLock hold(&m_onlineLock);
                // The lock was free since Receive returned, so a new request may have begun. Its
                // flag must not be cleared on behalf of the old one, which is why the serial is
                // checked again before each step.
                if (serial != m_serial) return 1;
            }
            if (r == 0 && RequestRest(serial)) return 1;
            {
                CQVAutoLock hold(&m_onlineLock);
                if (serial != m_serial) return 1;
                m_inFlight = 0;
            }
            WakeSender(false);
            return 1;
        }
        case CVHttpClient::kEventCheckCodeMismatch:
        default: {
            // Progress and other harmless events end here. A check code mismatch is not in
            // IsFailure but is retried in the same way.
            if (!errorStatus && !IsFailure(eventId) && eventId != CVHttpClient::kEventCheckCodeMismatch) return 1;
            if (eventId == CVHttpClient::kEventBadAnswer && client && client->IsBodyTooLarge()) ++m_overLimit;
            bool givenUp = false;
            {
                CQVAutoLock hold(&m_onlineLock);
                if (serial != m_serial) return 1;
                // An error status says more than the event it led to (a
                // parallel download turns a 503 into a bad answer).
                m_lastFailure.store(status >= 400 ? status : eventId);
                // The retry's own failure gives the mission up here, before
                // the request counts as ended: whoever waits for it to end
                // then finds it counted.
                givenUp = m_retried && m_current.IsValid();
                if (givenUp) GiveUpLocked();
                m_inFlight = 0;
            }
            // The first failure wakes the sender, which calls Retry and sets m_retried. When that
            // try fails too, givenUp is true and no further try is made.
            if (!givenUp) WakeSender(true);
            return 1;
        }
    }
}

// Returns 0 when the bytes were taken and -1 when they were stale, found no memory or do not match
// the check code yet. The last case is normal for each chunk before the end.
int CQVIDDataset::Receive(const unsigned char* data, int length, int serial, int final, const std::string& checkCode) {
    CQVAutoLock hold(&m_onlineLock);
    // A chunk of another request is dropped as it is: the reply being
    // received stays untouched.
    if (serial != m_serial) return -1;
    if (data && length > 0) {
        unsigned char* to = m_reply.GetAppendBuffer(static_cast<unsigned>(length), 1024);
        if (!to) return -1;
        std::memcpy(to, data, static_cast<std::size_t>(length));
        m_reply.length += static_cast<unsigned>(length);
        m_digest.Update(data, length);
    }
    if (m_current.type == kQVIDMissionTiles) {
        if (!checkCode.empty()) {
            // 32 hex digits and the terminating zero. The digest of the bytes so far can match
            // only at the end, so until then the reply is just collected.
            char digest[33];
            m_digest.HexDigestSoFar(digest);
            // Stored only once the whole reply has come and matches.
            if (checkCode != digest) return -1;
        }
        {
            CQVAutoLock state(&m_stateLock);
            // Only the mission that set the request state up stores into it.
            if (m_stateOwner == kOwnerOnline && m_stateOwnerMission == m_tileMission)
                m_tmp.StoreReply(m_reply.GetData(), m_reply.GetLength());
        }
        // Posted for each tile chunk that gets this far, whether or not it completed a tile, so
        // listeners have to look for themselves what is new.
        _tamor_vi::CVMsg::PostMessage(kQVIDTileReplyMessage, 0, 0);
    } else if (m_current.type == kQVIDMissionEvents && final) {
        // The parser gets the reply as text, so a zero is put behind it. The length is not raised,
        // and the zero does not count as part of the reply.
        unsigned char* end = m_reply.GetAppendBuffer(1, 1);
        if (!end) return -1;
        *end = 0;
        m_evt.ParseReply(m_current.fileName, reinterpret_cast<const char*>(m_reply.GetData()),
                         static_cast<int>(m_reply.GetLength()));
    }
    return 0;
}

// The local counterpart of Receive, without a check code. The store is given everything collected
// so far on each call, so a tile is stored as soon as its last byte is in.
int CQVIDDataset::ReceiveLocal(const unsigned char* data, int length, int serial) {
    CQVAutoLock hold(&m_localLock);
    if (serial != m_localSerial || !data || length <= 0) return -1;
    unsigned char* to = m_localReply.GetAppendBuffer(static_cast<unsigned>(length), 1024);
    if (!to) return -1;
    std::memcpy(to, data, static_cast<std::size_t>(length));
    m_localReply.length += static_cast<unsigned>(length);
    if (m_currentLocal.type != kQVIDMissionLocal) return 0;
    CQVAutoLock state(&m_stateLock);
    if (m_stateOwner == kOwnerLocal && m_stateOwnerMission == serial)
        m_tmp.StoreReply(m_localReply.GetData(), m_localReply.GetLength());
    return 0;
}

// ----------------------------------------------------------------- entities

QVIDEntityRef CQVIDDataset::GetEntity(const CQVDBID& id) {
    CQVDBEntiy* loaded = m_tmp.Load(id);
    if (!loaded) return nullptr;
    QVIDEntityRef entity(loaded);
    m_tileCache.Add(id, entity);
    return entity;
}

QVIDEntityRef CQVIDDataset::GetEventEntity(const CQVDBID& id) {
    if (!m_catalogue) return nullptr;
    std::vector<int> cities;
    {
        CQVAutoLock hold(m_catalogue->GetLock());
        CQVDCDirectoryRecordPtrArray found;
        m_catalogue->GetRecordsInRect(QV_KIND_TRAFFIC, id.queryLevel, &id.bound, found);
        // Only the city ids are copied out, so the catalogue lock is free again before requests
        // are queued. The second its bit marks the cities used here.
        for (int i = 0; i < found.GetSize(); ++i)
            if (found[i] && (found[i]->its & 2)) cities.push_back(found[i]->id);
    }
    if (cities.empty()) return nullptr;
    const int64_t now = QVIDNow();
    const int interval = m_evt.GetInterval();
    CQVDBGeoObjSet set;
    set.Init(QV_GEO_MEVENT_LABLE);
    // The bound's edges belong to it; compared as the signed map units they are.
    const CVRect& b = id.bound;
    for (int city : cities) {
        CQVIDDataEVTElement element;
        // A city whose reply just failed waits for its hold to end.
        const bool held = m_evt.IsOnHold(city, now) != 0;
        if (!m_evt.GetElement(city, element)) {
            if (!held) QueueEventRequest(city, CVString());
            continue;
        }
        // With an interval of 60, labels fetched at second 1000 are asked for again from second
        // 1060 on. The old labels are still shown below until the new ones arrive.
        if (!held && now - interval >= element.fetchTime) {
            char time[16];
            // A 32-bit number takes at most 11 characters with its sign, so 16 are enough. The
            // first request for a city has no such time and sends an empty one.
            std::snprintf(time, sizeof time, "%d", element.serverTime);
            QueueEventRequest(city, CVString(time));
        }
        // As both edges are included, a label exactly on the border of two tiles appears in both.
        for (const CQVDBGeoMEventLable& label : element.labels)
            if (b.left <= label.x && label.x <= b.right && b.bottom <= label.y && label.y <= b.top)
                set.AddClone(&label);
    }
    // An empty result is not cached, so the next call looks again and finds labels that have
    // arrived in the meantime.
    if (set.GetData().GetSize() == 0) return nullptr;
    CQVDBGeoLayer layer;
    layer.kind = QV_GEO_MEVENT_LABLE;
    layer.AddObjSet(set);
    auto entity = std::make_shared<CQVDBEntiy>();
    entity->SetID(id);
    entity->AddGeoLayer(layer);
    m_eventCache.Add(id, entity);
    return entity;
}

}  // namespace _tamor_framework
