#pragma once
// CQVIDDataset: the working half of the traffic kind. It owns the tile
// store, the event store, the local road-state worker and the two entity
// caches, and runs the requests: online missions (tiles, a city's events)
// go one at a time through one client of the HTTP client pool; local
// missions (road-state blocks) run on the asking thread through the worker.
// Tile replies are handed to the tile store chunk by chunk as they arrive.
//
// Locks: the online lock guards the online mission state and its reply
// buffer, the local lock the local mission state and its own buffer; the
// tile store's request state is used under a lock of its own, always taken
// last. The client is never called with the online lock held: its worker
// holds the client's lock while it reports to us.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVDBMission.h"
#include "framework/mapdata/its/QVIDCache.h"
#include "framework/mapdata/its/QVIDDataEVT.h"
#include "framework/mapdata/its/QVIDDataTMP.h"
#include "framework/mapdata/its/QVIDHistoryITS.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCDirectory;
class IVHttpClientPoolInterface;

enum {
    kQVIDRequestType = 18,         // the client's tag of our requests
    kQVIDTileReplyMessage = 4138,  // (0, 0) after each chunk of a tile reply
};

class CQVIDDataset : public CVHttpEventObserver {
public:
    // Takes a client from the pool (without a pool nothing is sent) and
    // becomes the process's dataset for the worker's replies.
    CQVIDDataset();
    ~CQVIDDataset() override;
    CQVIDDataset(const CQVIDDataset&) = delete;
    CQVIDDataset& operator=(const CQVIDDataset&) = delete;

    int Init(const _tamor_vi::CVString& cfgRoot, const _tamor_vi::CVString& vmpRoot, const _tamor_vi::CVString& tmpRoot,
             const _tamor_vi::CVString& tmpPastRoot, const _tamor_vi::CVString& naviDataRoot, CQVDCDirectory* catalogue,
             CQVDBBuffer* buffer, int eventCities, int tileCacheLimit, int storeMemory, int storeFiles, int storeSize);
    void Reset();
    // 400, 401, 403, 405 the tile store; 402, 404 the event store; else 0.
    int Command(int code, void* input, void* output);
    // The tiles of a list of id pointers (farthest first: the missions
    // walk it from the end), online or from the road-state files.
    int RequestIDs(CQVDBID** ids, int count);
    // The tile's entity (shared with the tile cache), or null.
    QVIDEntityRef GetEntity(const CQVDBID& id);
    // The event labels in the id's bound (its data level the view's
    // level), requesting the cities that are due; null when none.
    QVIDEntityRef GetEventEntity(const CQVDBID& id);
    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    void SetHistoryTime(int week, int hour);
    int GetHistoryWeek() const { return m_week.load(); }
    int GetHistoryHour() const { return m_hour.load(); }
    // 1 online (initially), 0 the road-state files.
    void SetOnlineMode(int mode) { m_online.store(mode ? 1 : 0); }
    int GetOnlineMode() const { return m_online.load(); }

    // A chunk of the online reply of request serial (final: the complete
    // body): 0 taken, -1 dropped or not acceptable.
    int Receive(const unsigned char* data, int length, int serial, int final, const std::string& checkCode);
    // The worker's reply of a local mission.
    int ReceiveLocal(const unsigned char* data, int length, int serial);

    CQVIDDataTMP& GetTileStore() { return m_tmp; }
    CQVIDDataEVT& GetEventStore() { return m_evt; }
    CQVIDHistoryITS& GetWorker() { return m_worker; }
    _tamor_vi::CVHttpClient* GetClient() const { return m_client; }

    // Counters for the commands and tests.
    int GetRequestsSent() const { return m_sent.load(); }
    int GetLocalRuns() const { return m_localRuns.load(); }
    int GetSerial();
    int IsInFlight();
    // Replies refused since the start for being larger than the reply
    // limit (kMapDataMaxReplyBytes), tiles and events together.
    int OverLimitReplies() const { return m_overLimit.load(); }
    // Online requests given up since the start (one failed, and so did its
    // retry), and why the last failed request failed: the HTTP status of
    // an error answer (400 and above; its body is no traffic data), else
    // the client's event (1004 network failure, 1006 bad answer, 1011
    // time-out ...).
    int GivenUpRequests() const { return m_givenUp.load(); }
    int LastFailure() const { return m_lastFailure.load(); }

private:
    int SendNextMission();
    // From the client's reports: the sender thread sends the next mission
    // (or retries the current one).
    void WakeSender(bool retry);
    void SenderLoop();
    void StopSender();
    int StartNextLocalMission();
    int Retry();
    // Counts the current mission given up after its retry failed; called
    // with m_onlineLock held.
    void GiveUpLocked();
    // After a complete tile reply: 1 when the rest was asked for.
    int RequestRest(int serial);
    // Queues the city's event mission unless it is in flight or queued.
    void QueueEventRequest(int city, const _tamor_vi::CVString& time);
    void ResetReply(CQVDBBuffer& buffer);
    // Gzip on (events) or off (tiles) for the next request.
    void UseGzip(int gzip);
    // The city code the statistics parameter names: the first traffic city
    // under the id, or -1.
    int StatisticsCity(const CQVDBID& id);

    CQVDCDirectory* m_catalogue;
    CQVDBBuffer* m_buffer;
    CQVDBMissionQueue m_queue;
    CQVDBLocalMissionQueue m_localQueue;
    _tamor_vi::CVMutex m_localLock;
    _tamor_vi::CVMutex m_onlineLock;
    _tamor_vi::CVMutex m_stateLock;  // the tile store's request state
    _tamor_vi::CVHttpClient* m_client;
    IVHttpClientPoolInterface* m_pool;
    int m_serial;
    int m_inFlight;  // the current online mission's request has not ended
    CQVDBMission m_current;
    int m_retried;
    std::atomic<int> m_overLimit{0};
    std::atomic<int> m_givenUp{0};
    std::atomic<int> m_lastFailure{0};
    int m_tileMission;  // the current online tile mission's number
    int m_localSerial;
    CQVDBLocalMission m_currentLocal;
    CQVDBBuffer m_reply;
    CQVDBBuffer m_localReply;
    _tamor_vi::MD5 m_digest;  // of m_reply so far
    // Which mission last reset the tile store's request state: online
    // (its tile mission number) or local (its serial).
    enum { kOwnerNone, kOwnerOnline, kOwnerLocal };
    int m_stateOwner;
    int m_stateOwnerMission;
    CQVIDDataEVT m_evt;
    CQVIDDataTMP m_tmp;
    CQVIDHistoryITS m_worker;
    CQVIDCache m_eventCache;
    CQVIDCache m_tileCache;
    _tamor_vi::CVArray<CQVDBID> m_requestedIds;
    int m_requestedWeek = 0, m_requestedHour = 0;  // the time m_requestedIds' mission asks for
    _tamor_vi::CVArray<CQVDBID> m_localRequestedIds;
    std::atomic<int> m_week;
    std::atomic<int> m_hour;
    std::atomic<int> m_online;
    std::atomic<int> m_sent;
    std::atomic<int> m_localRuns;
    std::mutex m_senderMutex;
    std::condition_variable m_senderWake;
    int m_senderSend = 0, m_senderRetry = 0, m_senderStop = 0;
    std::thread m_sender;
};

}  // namespace _tamor_framework
