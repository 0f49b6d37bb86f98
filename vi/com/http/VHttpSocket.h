#pragma once
// One connection slot of an HTTP client: one request at a time over one
// socket of the socket manager. The slot turns the socket's state changes
// into HTTP progress (connect, send in pieces, parse the answer, keep the
// connection for the next request) and reports each step to its client as a
// numeric slot code through one callback.
//
// Everything except attaching, queueing and cancelling runs on the socket
// manager's worker thread, with the manager's lock held.
#include <atomic>

#include "vi/com/http/VHttpRequest.h"
#include "vi/com/http/VHttpResponse.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"
#include "vi/vos/vsi/VSocket.h"

namespace _tamor_vi {

class CVHttpSocket;

// The client's handler. Phase 0 asks the client to attach its next request;
// phase 1 reports a new slot code.
typedef void (*VHttpSocketCallback)(void* context, CVHttpSocket* slot, int phase);

class CVHttpSocket {
public:
    // Slot codes.
    enum {
        kIdle = 0,
        kAttached = 1,
        kConnecting = 2,
        kConnected = 3,
        kStatusLine = 4,
        kHeaders = 5,
        kBody = 6,
        kComplete = 7,
        kConnectFailed = 100,
        kConnectTimedOut = 101,
        kSendFailed = 102,
        kSendTimedOut = 103,
        kReceiveFailed = 104,
        kReceiveTimedOut = 105,
        kMalformed = 106,
        kOutOfMemory = 107,
        kRangeIgnored = 108,
    };
    enum { kPhaseAttach = 0, kPhaseCode = 1 };
    enum { kSendPiece = 5120, kReceivePiece = 21504 };

    CVHttpSocket();
    // Frees the requests and buffers. Release must have run first when the
    // socket was registered.
    ~CVHttpSocket();
    CVHttpSocket(const CVHttpSocket&) = delete;
    CVHttpSocket& operator=(const CVHttpSocket&) = delete;

    // The key that Cancel queues, whatever key it is given.
    static const char* CancelKey();

    // Adds the socket to the socket manager (the first registration of the
    // process sets up its table); 0 when the table is full.
    int Register();
    // Closes and removes the socket; the manager stops with its last socket.
    // 0 when the socket has no manager. Not on the manager's worker.
    int Release();
    void SetCallback(VHttpSocketCallback callback, void* context);
    // Keeps a copy of the request for the worker's next pass, replacing an
    // older copy; clears the cancel mark; code 1. 0 when the copy cannot be
    // made.
    int AttachRequest(CVHttpRequestBase* request);
    // A trigger for the worker; one waiting trigger is enough.
    void QueueUrl(const CVString& url);
    // Marks the slot cancelled (its events are ignored from now on); with a
    // non-empty key also replaces the queued triggers by the cancel key, so
    // that the connection is closed at the worker's next pass.
    void Cancel(const CVString& key);
    int IsBusy();

    std::atomic<int> code;
    CVMutex lock;     // the socket's use for sending and receiving
    CVSocket socket;
    VHttpSocketCallback callback;
    void* context;
    // Written by the client (on the worker or on its own thread) and taken
    // by the worker.
    std::atomic<CVHttpRequestBase*> pendingRequest;
    std::atomic<int> cancelled;
    CVHttpRequestBase* currentRequest;
    unsigned char* sendBuffer;
    int sent;
    VHttpResponse response;
    unsigned char* receiveBuffer;
    CVArray<CVString> actions;
    CVMutex actionLock;
    int keepAlive;
    // Counts the requests attached. A cancel key remembers the count of its
    // time (under actionLock), so that a key still queued when a newer
    // request has been attached leaves that request alone.
    std::atomic<unsigned> attachSerial;
    unsigned cancelSerial;

private:
    static void TickProc(void* self);
    static void EventProc(void* self);
    void Tick();
    void StartNext();
    void OnSocketEvent();
    void SendNext();
    void Receive();
    // Sets the code and reports it; false when the slot must stop because
    // the report cancelled it or attached a new request.
    bool Report(int newCode);
    bool Stopped();
};

}  // namespace _tamor_vi
