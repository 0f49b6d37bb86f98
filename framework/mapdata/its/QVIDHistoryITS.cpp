/*
 * Answers a tile query from local road-state data on the calling thread. Init sets up the reader
 * and callback, SetQueryID supplies the tiles and request id, and SetHistoryTime chooses the time.
 * Start then goes through Run, which queries the reader and passes the reply on. The lock covers
 * the reader's query and the history time, and it is released before the callback runs.
 */
#include "framework/mapdata/its/QVIDHistoryITS.h"

#include <cstdlib>
#include <new>

#include "framework/component/QVAutoLock.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_framework::_RSBlockQueryID_t;
using _tamor_vi::CVLog;

CQVIDHistoryITS::CQVIDHistoryITS() : idle(1), requestId(-1), callback(nullptr), reader(nullptr) {
    lock.Create(_tamor_vi::CVString("CQVIDHistoryITSMutex").GetBuffer());
}

CQVIDHistoryITS::~CQVIDHistoryITS() { delete reader; }

int CQVIDHistoryITS::Init(const tagQVIDHistoryInit& record) {
    delete reader;
    reader = new (std::nothrow) RoadStateReader();
    if (!reader) {
        CVLog::Log(4, "%s", "CQVIDHistoryITS::Init. Memory Not Enought!\n");
        return 0;
    }
    // Without a navigation data folder there are no road-state files: the
    // reader stays unready (queries answer nothing) instead of looking for
    // "0/0.rs" in the working folder.
    if (record.naviDataRoot.GetLength() > 0) reader->Init(record.naviDataRoot);
    callback = record.callback;
    return 1;
}

void CQVIDHistoryITS::SetReader(RoadStateReader* replacement) {
    // Run holds this lock throughout its query, so the old reader is not deleted while that query
    // is using it.
    _tamor_framework::CQVAutoLock hold(&lock);
    delete reader;
    reader = replacement;
}

int CQVIDHistoryITS::SetQueryID(const _tamor_vi::CVArray<_RSBlockQueryID_t>& list, int id) {
    blocks = list;
    requestId = id;
    for (int i = 0; i < blocks.GetSize(); ++i)
        CVLog::Log(CVLog::kDebug, "CQVIDHistoryITS::SetQueryID. [%d] x == %d, y == %d, level == %d, GeoVer == %d\n", i,
                   blocks[i].x, blocks[i].y, blocks[i].level, static_cast<int>(blocks[i].GeoVer));
    CVLog::Log(CVLog::kDebug, "CQVIDHistoryITS::SetQueryID. requestID == %d\n", requestId);
    return 1;
}

void CQVIDHistoryITS::SetHistoryTime(int week, int hour) {
    _tamor_framework::CQVAutoLock hold(&lock);
    historyWeek = week;
    historyHour = hour;
}

int CQVIDHistoryITS::Start() {
    // -1 is the constructor's value for no request; an id of 0 passes.
    if (requestId == -1) return 0;
    Run();
    return 1;
}

int CQVIDHistoryITS::Run() {
    CVLog::Log(CVLog::kDebug, "%s", "itsMode : CQVIDHistoryITS::Run START!\n");
    idle = 0;
    unsigned char* reply = nullptr;
    int length = 0;
    int ok = 0;
    {
        _tamor_framework::CQVAutoLock hold(&lock);
        // The week and hour are read under the same lock as the query, so one run never mixes two
        // settings.
        if (reader) reader->SetHistoryTime(historyWeek, historyHour);
        ok = reader ? reader->QueryRoadStates(blocks, &reply, &length) : 0;
    }
    if (!ok) {
        idle = 1;
        return -1;
    }
    // The reply is freed right after this call, so the callback must copy what it wants to keep.
    if (callback) callback(nullptr, reply, length, requestId);
    idle = 1;
    std::free(reply);
    CVLog::Log(CVLog::kDebug, "%s", "CQVIDHistoryITS::Run END!\n");
    return 0;
}
