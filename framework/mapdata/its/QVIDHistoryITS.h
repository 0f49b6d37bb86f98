#pragma once
// CQVIDHistoryITS: the traffic kind's local source. It turns the road-state
// blocks of a list of tiles into a tile reply through the road-state reader
// and hands the reply to a callback, which stores it like an online reply.
// A thread object by descent, but it starts no thread: Start runs the query
// on the caller's thread.
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/its/RoadStateReader.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"
#include "vi/vos/vsi/VThread.h"

// callback(context 0, reply, length, request id); the reply is freed after
// the call.
typedef void (*QVIDHistoryReplyFn)(void* context, unsigned char* reply, int length, int requestId);

// What the dataset hands to Init: the navigation data root ("navidataroot",
// where the road-state files are) and the reply callback.
struct tagQVIDHistoryInit {
    _tamor_vi::CVString naviDataRoot;
    QVIDHistoryReplyFn callback = nullptr;
};

class CQVIDHistoryITS : public _tamor_vi::CVThread {
public:
    CQVIDHistoryITS();
    ~CQVIDHistoryITS() override;

    // Creates the reader and initialises it with the root (its own result
    // is not looked at); 0 only when the reader cannot be had.
    int Init(const tagQVIDHistoryInit& record);
    // Copies the blocks and the request id; 1.
    int SetQueryID(const _tamor_vi::CVArray<_tamor_framework::_RSBlockQueryID_t>& blocks, int requestId);
    // 0 without a request id; else runs and answers 1.
    int Start();
    // 0 after the callback, -1 when the query failed (nothing called).
    int Run();
    int IsBusy() const { return idle == 0; }
    // The historical week day and hour the next runs answer for (0, 0: the
    // present), handed to the reader with each run.
    void SetHistoryTime(int week, int hour);
    // Replaces the reader (taken over); for tests and other sources.
    void SetReader(RoadStateReader* replacement);

    int idle;
    int requestId;
    QVIDHistoryReplyFn callback;
    _tamor_vi::CVArray<_tamor_framework::_RSBlockQueryID_t> blocks;
    RoadStateReader* reader;
    _tamor_vi::CVMutex lock;
    int historyWeek = 0;
    int historyHour = 0;
};
