#pragma once
// Non-blocking TCP sockets driven by one process-wide socket manager.
//
// Owners never touch the platform's socket calls: they queue commands
// (close, create, connect) on their CVSocket, and read or write it only when
// the manager's worker reports through the event callback that its state
// changed. The worker runs one select() loop for up to 256 sockets; host
// names are resolved on the resolver thread (VDNSParser.h) into the name
// cache (VDNSCache.h), so that resolution never blocks the worker.
#include <atomic>
#include <cstdint>

#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/VMutex.h"
#include "vi/vos/vsi/VThread.h"

namespace _tamor_vi {

class CVString;
class CVSocketMan;
class CVDNSCache;
class CVDNSParser;

// Callback of the socket manager's worker: the owner's user data.
typedef void (*VSocketCallback)(void* userData);

class CVSocket {
public:
    // Socket states.
    enum {
        kIdle = 0,
        kConnecting = 4,
        kConnected = 5,
        kDataReady = 6,
        kWaitingForData = 7,
        kSent = 8,
        kSending = 9,
        kConnectFailed = 10,
        kConnectTimedOut = 11,
        kReceiveEnded = 12,
        kReceiveTimedOut = 13,
        kSendTimedOut = 15,
        kKeptAlive = 16,
        kResolving = 17,
    };
    // Queued commands.
    enum { kCmdClose = 1, kCmdCreate = 2, kCmdConnect = 3 };
    // The time-out of a wait counts from the last real progress: this many
    // bytes moved, or a step the owner marks (MarkProgress). A peer that
    // trickles a byte now and then is timed out like a silent one.
    enum { kProgressBytes = 1024 };

    CVSocket();
    // Leaves its manager first and closes a descriptor that is still open:
    // nothing can carry out a queued close for a socket that is gone.
    virtual ~CVSocket();
    CVSocket(const CVSocket&) = delete;
    CVSocket& operator=(const CVSocket&) = delete;

    // Marks the socket closing, drops queued commands and queues a close.
    void RequestClose();
    // Sets the event callback; state 0 unless the connection is kept alive;
    // queues a create. Returns 1.
    int RequestCreate(void* userData, VSocketCallback eventCallback);
    // Queues a connect. A kept-alive connection to the same host and port is
    // reused; otherwise the state goes to 0 and the new host and port are
    // stored (the host as GBK, at most 127 bytes). Returns 0.
    int RequestConnect(const CVString& host, int port);
    void SetTickCallback(void* userData, VSocketCallback tickCallback);
    // Returns the previous time-out.
    int SetTimeOut(int ms);
    // Restarts the time-out: the owner saw its exchange make a step (the
    // connection made, a request sent, the answer's head read).
    void MarkProgress();
    // -1 without a descriptor or while sending; else the platform send result.
    int Send(const void* data, int len);
    // -1 without a descriptor or while waiting; -2 when nothing is ready yet;
    // else the receive result (0 when the peer closed, -1 on error).
    int Receive(void* buf, int size);
    int GetState();
    void SetState(int state);
    CVSocketMan* GetOwner();
    // 1 from a close request until the manager has carried it out.
    int IsClosing();

    VSocketCallback tickCallback;
    VSocketCallback eventCallback;
    CVArray<int, int> commands;
    char host[128];
    unsigned short port;
    int closing;
    int fd;
    CVMutex lock;
    int state;
    void* userData;
    int timeOutMs;
    unsigned stampMs;  // when the time-out of the state started
    int progress;      // bytes moved since stampMs, below kProgressBytes
    CVSocketMan* owner;

private:
    // Counts bytes sent or received; restarts the time-out once they make
    // real progress. With the lock held.
    void Moved(int bytes);
};

class CVSocketMan {
public:
    CVSocketMan();
    // Ends the worker and frees the table.
    virtual ~CVSocketMan();
    CVSocketMan(const CVSocketMan&) = delete;
    CVSocketMan& operator=(const CVSocketMan&) = delete;

    // The process-wide manager.
    static CVSocketMan* GetInstance();

    int InitSockets(int capacity);
    // 0 when the socket is null or the table is full (or not initialised).
    int AddSocket(CVSocket* socket);
    // 0 when the socket is not registered here. A close that was requested
    // and not yet carried out is carried out now.
    int RemoveSocket(CVSocket* socket);
    int GetSocketCount();
    // 1 when the worker runs already; else the result of starting it.
    int StartThread();
    // Ends and joins the worker, frees the table, the name cache and the
    // resolver. Must not be called on the worker's own thread.
    int Stop();
    int SetConnectType(int type);
    int GetConnectType();
    // 1 while a worker thread exists.
    int IsRunning();
    // Ends the worker's wait in select() at once: owners call it when they
    // give a socket or a connection slot something to do.
    void Wake();
    // The manager's lock for any thread but the worker: the worker, which
    // holds it while it waits in select(), is woken to let it go.
    void LockFromOutside();

    CVSocket** sockets;
    int count;
    int capacity;
    CVMutex lock;
    CVThread thread;
    std::atomic<int> stop;

private:
    static void* SocketManProc(void* arg);
    // Runs the sockets' commands and callbacks, then waits in select() for
    // what they wait for, a wake-up or the nearest time-out.
    void Pass(CVDNSCache* cache, CVDNSParser* resolver);
    void RunCommands(CVSocket* s, CVDNSCache* cache, CVDNSParser* resolver);
    // How long select() may wait: until the nearest time-out or the expiry
    // of a kept connection, at most 3 seconds; 0 while a socket still has
    // commands to carry out or another thread waits for the lock.
    int SelectWaitMs(bool commandsLeft);
    // Sleeps up to ms, less when an owner wakes the worker (the wake-up is
    // taken).
    void WaitForWake(int ms);

    std::atomic<int> wakeFd;   // eventfd the owners write to; -1 before the worker starts
    std::atomic<int> waiters;  // threads waiting for the lock
};

// Seconds since the epoch of the last HTTP activity; 0 at start. The worker
// naps while it lies 66 seconds or more away from the wall clock.
extern std::atomic<int64_t> lastNetActivity;
// Stamps lastNetActivity now and wakes a napping worker.
void VNoteNetActivity();

// Clocks of the socket layer: milliseconds for time-outs and kept
// connections, wall-clock seconds for the idle nap. Tests replace them; null
// restores VGetTickCount and VGetTimeSeconds.
typedef uint32_t (*VTickClock)();
typedef int64_t (*VSecondsClock)();
void VSetSocketClocks(VTickClock tick, VSecondsClock seconds);
uint32_t VSocketTickCount();
int64_t VSocketTimeSeconds();

// Registration on behalf of the HTTP connection slots. The first one
// initialises the manager's table for 256 sockets; a full table refuses with
// an error report. Releasing closes the socket, removes it, and stops the
// manager when no socket is left (the next registration starts a new table).
int VRegisterSocket(CVSocket* socket);
int VReleaseSocket(CVSocket* socket);

}  // namespace _tamor_vi
