#include "vi/vos/vsi/VSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "vi/vos/vsi/VDNSParser.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

std::atomic<int64_t> lastNetActivity{0};

namespace {

constexpr int kTableSize = 256;
constexpr int kSelectSeconds = 3;
constexpr int64_t kIdleWindowSeconds = 66;
constexpr int kNapMs = 2000;
constexpr unsigned kKeepAliveMs = 55000;
// The resolver answers on its own thread without waking the worker: a name
// being resolved is looked up again after this long.
constexpr int kResolveRetryMs = 10;

std::atomic<VTickClock> g_tick{nullptr};
std::atomic<VSecondsClock> g_seconds{nullptr};

// Whether the manager's table was set up by a registration.
int g_tableInitialised = 0;

// Orders registrations against the "last socket gone" check and the Stop
// that follows it, so that a socket registered meanwhile is not dropped with
// the old table. The worker never takes it: Stop joins the worker while it
// is held, and the worker takes the manager's lock on every pass.
std::mutex g_registrationLock;

const unsigned short* Name(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000u); }

void CloseDescriptor(CVSocket* s) {
    if (s->fd >= 0) ::close(s->fd);
    s->fd = -1;
}

void Notify(CVSocket* s) {
    if (s->eventCallback) s->eventCallback(s->userData);
}

// There is one manager in the process; a socket's own owner pointer is
// written under the manager's lock, which owners do not hold.
void WakeManager() { CVSocketMan::GetInstance()->Wake(); }

// Whether the worker learns something from a socket's readability: data it
// waits for, a connect refused, a kept connection the peer dropped. A socket
// with data ready stays readable until its owner reads, and must not end
// every wait until then.
bool WatchesReading(const CVSocket* s) {
    return s->state == CVSocket::kWaitingForData || s->state == CVSocket::kConnecting ||
           s->state == CVSocket::kKeptAlive;
}

}  // namespace

void VNoteNetActivity() {
    lastNetActivity = VSocketTimeSeconds();
    // A worker in its idle nap starts passing again.
    WakeManager();
}

void VSetSocketClocks(VTickClock tick, VSecondsClock seconds) {
    g_tick.store(tick);
    g_seconds.store(seconds);
}

uint32_t VSocketTickCount() {
    VTickClock f = g_tick.load();
    return f ? f() : VGetTickCount();
}

int64_t VSocketTimeSeconds() {
    VSecondsClock f = g_seconds.load();
    return f ? f() : VGetTimeSeconds();
}

// ---------------------------------------------------------------- CVSocket

CVSocket::CVSocket()
    : tickCallback(nullptr),
      eventCallback(nullptr),
      port(0),
      closing(0),
      fd(-1),
      state(kIdle),
      userData(nullptr),
      timeOutMs(10000),
      stampMs(0),
      progress(0),
      owner(nullptr) {
    std::memset(host, 0, sizeof host);
    lock.Create(Name(u"socket_mutex"));
}

CVSocket::~CVSocket() {
    CVSocketMan* m = owner;
    if (m) m->RemoveSocket(this);
    lock.Lock(-1);
    CloseDescriptor(this);
    lock.Unlock();
}

void CVSocket::RequestClose() {
    lock.Lock(-1);
    closing = 1;
    commands.RemoveAll();
    commands.Add(kCmdClose);
    lock.Unlock();
    WakeManager();
}

int CVSocket::RequestCreate(void* data, VSocketCallback callback) {
    lock.Lock(-1);
    eventCallback = callback;
    userData = data;
    if (state != kKeptAlive) state = kIdle;
    commands.Add(kCmdCreate);
    lock.Unlock();
    WakeManager();
    return 1;
}

int CVSocket::RequestConnect(const CVString& name, int newPort) {
    char gbk[sizeof host] = {0};
    // A name that does not fit is left out whole: connecting to a cut name
    // would reach another host than the one the request names. The empty
    // host then fails the connect.
    if (!name.IsEmpty() &&
        CVCMMap::WideCharToMultiByte(0, name.GetBuffer(), name.GetLength(), nullptr, 0) < static_cast<int>(sizeof host))
        CVCMMap::WideCharToMultiByte(0, name.GetBuffer(), name.GetLength(), reinterpret_cast<unsigned char*>(gbk),
                                     static_cast<int>(sizeof host) - 1);
    lock.Lock(-1);
    if (!(state == kKeptAlive && std::strcmp(gbk, host) == 0 && port == static_cast<unsigned short>(newPort))) {
        // A kept connection to another host is replaced by a fresh
        // descriptor. The worker may already have run this socket's create
        // while the connection was kept (and so kept it); the close and
        // create queued here make sure the connect never reaches the old one.
        if (state == kKeptAlive) {
            commands.Add(kCmdClose);
            commands.Add(kCmdCreate);
        }
        state = kIdle;
        std::memcpy(host, gbk, sizeof host);
        port = static_cast<unsigned short>(newPort);
    }
    commands.Add(kCmdConnect);
    lock.Unlock();
    WakeManager();
    return 0;
}

void CVSocket::SetTickCallback(void* data, VSocketCallback callback) {
    lock.Lock(-1);
    tickCallback = callback;
    userData = data;
    lock.Unlock();
}

int CVSocket::SetTimeOut(int ms) {
    lock.Lock(-1);
    int old = timeOutMs;
    timeOutMs = ms;
    lock.Unlock();
    return old;
}

void CVSocket::MarkProgress() {
    lock.Lock(-1);
    stampMs = VSocketTickCount();
    progress = 0;
    lock.Unlock();
}

void CVSocket::Moved(int bytes) {
    progress += bytes;
    if (progress < kProgressBytes) return;
    stampMs = VSocketTickCount();
    progress = 0;
}

int CVSocket::Send(const void* data, int len) {
    lock.Lock(-1);
    int result = -1;
    if (fd >= 0 && state != kSending) {
        state = kSending;
        // A peer that is gone must fail the send, not raise SIGPIPE.
        result = static_cast<int>(::send(fd, data, len > 0 ? static_cast<size_t>(len) : 0, MSG_NOSIGNAL));
        if (result > 0) Moved(result);
    }
    lock.Unlock();
    // Now in the write set: the worker watches for the send to complete.
    if (result >= 0) WakeManager();
    return result;
}

int CVSocket::Receive(void* buf, int size) {
    lock.Lock(-1);
    int result;
    if (fd < 0 || state == kWaitingForData) {
        result = -1;
    } else if (state != kDataReady) {
        // The wait for an answer begins: a step of its own.
        state = kWaitingForData;
        stampMs = VSocketTickCount();
        progress = 0;
        result = -2;
        // The worker now times the wait for data.
        lock.Unlock();
        WakeManager();
        return result;
    } else {
        result = static_cast<int>(::recv(fd, buf, size > 0 ? static_cast<size_t>(size) : 0, 0));
        state = result >= 1 ? kWaitingForData : kReceiveEnded;
        // Not every byte restarts the time-out: only real progress does.
        if (result >= 1) Moved(result);
    }
    lock.Unlock();
    // Waiting for data again: the worker watches the descriptor once more.
    if (result >= 1) WakeManager();
    return result;
}

int CVSocket::GetState() {
    lock.Lock(-1);
    int s = state;
    lock.Unlock();
    return s;
}

void CVSocket::SetState(int newState) {
    lock.Lock(-1);
    state = newState;
    lock.Unlock();
    // What the worker watches and times follows the state.
    WakeManager();
}

CVSocketMan* CVSocket::GetOwner() { return owner; }

int CVSocket::IsClosing() {
    lock.Lock(-1);
    int c = closing;
    lock.Unlock();
    return c;
}

// ------------------------------------------------------------- CVSocketMan

CVSocketMan::CVSocketMan() : sockets(nullptr), count(0), capacity(0), stop(0), wakeFd(-1), waiters(0) {
    lock.Create(Name(u"socketman_mutex"));
}

CVSocketMan::~CVSocketMan() {
    if (thread.GetHandle()) Stop();
    // The process-wide manager goes at exit, possibly before objects that
    // still hold registered sockets: they must find no owner afterwards
    // rather than wait on the lock of a manager that is gone.
    for (int i = 0; i < count; ++i) sockets[i]->owner = nullptr;
    count = 0;
    VFREE(sockets);
    sockets = nullptr;
    int fd = wakeFd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void CVSocketMan::Wake() {
    int fd = wakeFd.load();
    if (fd < 0) return;
    uint64_t one = 1;
    // A full counter still leaves the descriptor readable.
    ssize_t r = ::write(fd, &one, sizeof one);
    (void)r;
}

void CVSocketMan::WaitForWake(int ms) {
    int fd = wakeFd.load();
    if (fd < 0) {
        SleepMs(std::min(ms, kResolveRetryMs));
        return;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) > 0) {
        // Taken here: whatever the wake-up was for, the next pass looks at
        // every socket anyway.
        uint64_t drained = 0;
        ssize_t r = ::read(fd, &drained, sizeof drained);
        (void)r;
    }
}

void CVSocketMan::LockFromOutside() {
    ++waiters;
    Wake();
    lock.Lock(-1);
    --waiters;
}

CVSocketMan* CVSocketMan::GetInstance() {
    static CVSocketMan instance;
    return &instance;
}

int CVSocketMan::InitSockets(int newCapacity) {
    if (newCapacity < 1) return 0;
    LockFromOutside();
    void* table = VMALLOC(sizeof(CVSocket*) * static_cast<size_t>(newCapacity));
    if (!table) {
        lock.Unlock();
        return 0;
    }
    std::memset(table, 0, sizeof(CVSocket*) * static_cast<size_t>(newCapacity));
    for (int i = 0; i < count; ++i) sockets[i]->owner = nullptr;
    VFREE(sockets);
    sockets = static_cast<CVSocket**>(table);
    count = 0;
    capacity = newCapacity;
    lock.Unlock();
    return 1;
}

int CVSocketMan::AddSocket(CVSocket* socket) {
    if (!socket) return 0;
    LockFromOutside();
    int ok = 0;
    if (sockets && count < capacity) {
        sockets[count++] = socket;
        socket->owner = this;
        ok = 1;
    }
    lock.Unlock();
    return ok;
}

int CVSocketMan::RemoveSocket(CVSocket* socket) {
    if (!socket) return 0;
    LockFromOutside();
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (sockets[i] == socket) at = i;
    if (at < 0) {
        lock.Unlock();
        return 0;
    }
    std::memmove(sockets + at, sockets + at + 1, sizeof(CVSocket*) * static_cast<size_t>(count - at - 1));
    --count;
    socket->lock.Lock(-1);
    socket->owner = nullptr;
    // The worker will never see this socket again, so a requested close is
    // carried out here rather than left with an open descriptor.
    if (socket->closing) {
        CloseDescriptor(socket);
        socket->state = CVSocket::kIdle;
        socket->closing = 0;
        socket->commands.RemoveAll();
    }
    socket->lock.Unlock();
    lock.Unlock();
    return 1;
}

int CVSocketMan::GetSocketCount() {
    LockFromOutside();
    int n = count;
    lock.Unlock();
    return n;
}

int CVSocketMan::StartThread() {
    LockFromOutside();
    int result = 1;
    if (!thread.GetHandle()) {
        if (wakeFd.load() < 0) wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        stop = 0;
        result = thread.CreateThread(SocketManProc, this);
    }
    lock.Unlock();
    return result;
}

int CVSocketMan::Stop() {
    LockFromOutside();
    stop = 1;
    lock.Unlock();
    Wake();
    SleepMs(10);
    // The worker sees the flag at the start of its next pass (or during its
    // nap) and ends; it is joined, never cancelled, so it cannot die holding
    // a lock.
    thread.TerminateThread();
    SleepMs(10);
    LockFromOutside();
    for (int i = 0; i < count; ++i) sockets[i]->owner = nullptr;
    VFREE(sockets);
    sockets = nullptr;
    count = 0;
    capacity = 0;
    stop = 0;
    // The next registration sets up a new table.
    g_tableInitialised = 0;
    lock.Unlock();
    // The resolver's thread ends (joined) before the cache it writes to goes.
    CVDNSParser::Destroy();
    CVDNSCache::Destroy();
    return 1;
}

int CVSocketMan::SetConnectType(int) { return 1; }

int CVSocketMan::GetConnectType() { return 2; }

int CVSocketMan::IsRunning() {
    LockFromOutside();
    int r = thread.GetHandle() != nullptr;
    lock.Unlock();
    return r;
}

void* CVSocketMan::SocketManProc(void* arg) {
    CVSocketMan* m = static_cast<CVSocketMan*>(arg);
    CVDNSCache* cache = CVDNSCache::GetInstance();
    CVDNSParser* resolver = CVDNSParser::GetInstance();
    for (;;) {
        // Idle nap while no HTTP activity happened within the window. The
        // stop flag is still watched so that Stop can join the worker.
        for (bool woken = false; !woken;) {
            const int64_t seen = lastNetActivity.load();
            int64_t gap = VSocketTimeSeconds() - seen;
            if ((gap < kIdleWindowSeconds && gap > -kIdleWindowSeconds) || m->stop.load()) break;
            // A request that starts during the nap ends it (its caller waits
            // for this worker): the stamp wakes the worker, as Stop does.
            // The nap runs on the layer's tick clock, like every other wait
            // here, so a test that holds that clock sees a request go out
            // with no nap run down first.
            const uint32_t napStart = VSocketTickCount();
            for (uint32_t napped = 0; napped < static_cast<uint32_t>(kNapMs) && !m->stop.load() && !woken;
                 napped = VSocketTickCount() - napStart) {
                m->WaitForWake(kNapMs - static_cast<int>(napped));
                woken = lastNetActivity.load() != seen;
            }
        }
        m->lock.Lock(-1);
        if (m->stop.load()) {
            m->lock.Unlock();
            return reinterpret_cast<void*>(1);
        }
        // The pass waits for its sockets or a wake-up with the lock held.
        m->Pass(cache, resolver);
        m->lock.Unlock();
        // Another thread waits for the lock: let it in before the next pass.
        if (m->waiters.load() > 0) SleepMs(1);
    }
}

void CVSocketMan::RunCommands(CVSocket* s, CVDNSCache* cache, CVDNSParser* resolver) {
    CVArray<int, int> todo;
    todo.Copy(s->commands);
    s->commands.RemoveAll();
    for (int i = 0; i < todo.GetSize(); ++i) {
        switch (todo[i]) {
            case CVSocket::kCmdConnect: {
                if (s->fd < 0) {
                    s->state = CVSocket::kConnectFailed;
                    Notify(s);
                    break;
                }
                if (s->state == CVSocket::kKeptAlive) {
                    // The open connection is reused; the next pass finds it writable.
                    s->state = CVSocket::kConnecting;
                    s->stampMs = VSocketTickCount();
                    s->progress = 0;
                    break;
                }
                if (s->host[0] == '\0') {
                    // No name, or one too long to keep.
                    s->state = CVSocket::kConnectFailed;
                    Notify(s);
                    break;
                }
                CVString name(s->host);
                unsigned address = 0, cachedPort = 0;
                if (cache && cache->Lookup(name, &address, &cachedPort)) {
                    s->state = CVSocket::kConnecting;
                    s->stampMs = VSocketTickCount();
                    s->progress = 0;
                    sockaddr_in sa{};
                    sa.sin_family = AF_INET;
                    // The cached port belongs to whichever connect caused the
                    // resolution; this connect goes to its own port.
                    sa.sin_port = htons(s->port);
                    sa.sin_addr.s_addr = address;
                    if (::connect(s->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
                        s->state = CVSocket::kConnectFailed;
                        Notify(s);
                    }
                    break;
                }
                uint32_t now = VSocketTickCount();
                if (s->state != CVSocket::kResolving) {
                    s->state = CVSocket::kResolving;
                    s->stampMs = now;
                    s->progress = 0;
                }
                if (now - s->stampMs > static_cast<uint32_t>(s->timeOutMs / 2)) {
                    s->state = CVSocket::kConnectFailed;
                    Notify(s);
                    break;
                }
                if (resolver) {
                    tag_DomainParam request;
                    std::memcpy(request.host, s->host, sizeof request.host);
                    request.port = htons(s->port);
                    resolver->AddRequest(request);
                }
                s->commands.Add(CVSocket::kCmdConnect);
                break;
            }
            case CVSocket::kCmdCreate:
                if (s->state != CVSocket::kKeptAlive) {
                    CloseDescriptor(s);
                    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    // select() cannot watch a descriptor at or above FD_SETSIZE.
                    if (fd >= FD_SETSIZE) {
                        ::close(fd);
                        fd = -1;
                    }
                    if (fd >= 0) {
                        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
                        linger l{0, 0};
                        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    }
                    s->fd = fd;
                }
                break;
            case CVSocket::kCmdClose:
                if (s->state != CVSocket::kKeptAlive) {
                    CloseDescriptor(s);
                    s->state = CVSocket::kIdle;
                }
                s->closing = 0;
                break;
            default:
                break;
        }
    }
}

int CVSocketMan::SelectWaitMs(bool commandsLeft) {
    if (commandsLeft || waiters.load() > 0) return 0;
    int wait = kSelectSeconds * 1000;
    const uint32_t now = VSocketTickCount();
    for (int i = 0; i < count; ++i) {
        CVSocket* s = sockets[i];
        s->lock.Lock(-1);
        if (s->fd >= 0) {
            const uint32_t elapsed = now - s->stampMs;
            const uint32_t limit = static_cast<uint32_t>(s->timeOutMs > 0 ? s->timeOutMs : 0);
            uint32_t due = UINT32_MAX;  // when the state's time-out passes, counted from stampMs
            switch (s->state) {
                case CVSocket::kConnecting:
                    due = limit / 2;
                    break;
                case CVSocket::kDataReady:
                case CVSocket::kWaitingForData:
                case CVSocket::kSending:
                    due = limit;
                    break;
                case CVSocket::kKeptAlive:
                    due = kKeepAliveMs;
                    break;
                default:
                    break;
            }
            // A time-out is "elapsed above the limit": one millisecond past it.
            if (due != UINT32_MAX) {
                const uint32_t left = elapsed > due ? 0 : due - elapsed + 1;
                wait = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(wait), left));
            }
        }
        s->lock.Unlock();
    }
    return wait;
}

void CVSocketMan::Pass(CVDNSCache* cache, CVDNSParser* resolver) {
    // Wake-ups up to here are answered by this pass; those that come during
    // it end its select() at once.
    const int wakeDescriptor = wakeFd.load();
    if (wakeDescriptor >= 0) {
        uint64_t drained = 0;
        ssize_t r = ::read(wakeDescriptor, &drained, sizeof drained);
        (void)r;
    }
    fd_set readSet, writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    int maxFd = -1;
    bool commandsLeft = false;
    // Callbacks run with the manager's lock held and may remove sockets, so
    // the table is read afresh at every step.
    for (int i = 0; i < count; ++i) {
        CVSocket* s = sockets[i];
        s->lock.Lock(-1);
        VSocketCallback tick = s->tickCallback;
        void* data = s->userData;
        s->lock.Unlock();
        if (tick) tick(data);
        if (i >= count || sockets[i] != s) continue;
        s->lock.Lock(-1);
        RunCommands(s, cache, resolver);
        if (s->commands.GetSize() > 0) commandsLeft = true;  // a connect waiting for its name
        if (s->fd >= 0) {
            if (WatchesReading(s)) FD_SET(s->fd, &readSet);
            // Only a socket that connects or sends has something to learn
            // from writability; an idle connection (kept alive, or waiting
            // for data) is always writable and would end every wait at once.
            if (s->state == CVSocket::kConnecting || s->state == CVSocket::kSending) FD_SET(s->fd, &writeSet);
            if (s->fd > maxFd) maxFd = s->fd;
        }
        s->lock.Unlock();
    }
    // Nothing but a wake-up, a name resolved or a time-out can end the wait.
    int waitMs = SelectWaitMs(commandsLeft);
    if (commandsLeft && waiters.load() == 0) waitMs = kResolveRetryMs;
    const bool wakeWatched = wakeDescriptor >= 0 && wakeDescriptor < FD_SETSIZE;
    if (!wakeWatched) waitMs = std::min(waitMs, kResolveRetryMs);
    if (maxFd < 0) {
        WaitForWake(waitMs);
        return;
    }

    const int top = std::max(maxFd, wakeWatched ? wakeDescriptor : -1);
    if (wakeWatched) FD_SET(wakeDescriptor, &readSet);
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    int ready = ::select(top + 1, &readSet, &writeSet, nullptr, &tv);
    if (ready <= 0) {
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
    }
    if (wakeWatched && FD_ISSET(wakeDescriptor, &readSet)) {
        // Left readable: the wake-up is for the next pass.
        FD_CLR(wakeDescriptor, &readSet);
        --ready;
    }
    if (ready > 0) {
        for (int i = 0; i < count; ++i) {
            CVSocket* s = sockets[i];
            s->lock.Lock(-1);
            int fd = s->fd;
            if (fd < 0 || fd > maxFd) {
                s->lock.Unlock();
                continue;
            }
            bool readable = FD_ISSET(fd, &readSet);
            bool writable = FD_ISSET(fd, &writeSet);
            bool notify = false;
            if (readable && s->state == CVSocket::kWaitingForData) {
                s->state = CVSocket::kDataReady;
                notify = true;
            } else if (readable && s->state == CVSocket::kConnecting && [&] {
                           sockaddr_in peer{};
                           socklen_t len = sizeof peer;
                           return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 &&
                                  errno == ENOTCONN;
                       }()) {
                CloseDescriptor(s);
                s->state = CVSocket::kConnectFailed;
                notify = true;
            } else if (writable && s->state == CVSocket::kSending) {
                s->state = CVSocket::kSent;
                notify = true;
            } else if (writable && s->state == CVSocket::kConnecting) {
                int error = 0;
                socklen_t len = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
                    CloseDescriptor(s);
                    s->state = CVSocket::kConnectFailed;
                } else {
                    s->state = CVSocket::kConnected;
                }
                notify = true;
            }
            // A kept connection is not watched for writing; a peer that
            // dropped it is found by the one-byte read below.
            VSocketCallback callback = s->eventCallback;
            void* data = s->userData;
            s->lock.Unlock();
            if (notify && callback) callback(data);
        }
    }

    uint32_t now = VSocketTickCount();
    for (int i = 0; i < count; ++i) {
        CVSocket* s = sockets[i];
        s->lock.Lock(-1);
        if (s->fd < 0) {
            s->lock.Unlock();
            continue;
        }
        uint32_t elapsed = now - s->stampMs;
        uint32_t limit = static_cast<uint32_t>(s->timeOutMs > 0 ? s->timeOutMs : 0);
        bool notify = false;
        if (s->state == CVSocket::kConnecting && elapsed > limit / 2) {
            s->state = CVSocket::kConnectTimedOut;
            notify = true;
        } else if ((s->state == CVSocket::kDataReady || s->state == CVSocket::kWaitingForData) && elapsed > limit) {
            s->state = CVSocket::kReceiveTimedOut;
            notify = true;
        } else if (s->state == CVSocket::kSending && elapsed > limit) {
            s->state = CVSocket::kSendTimedOut;
            notify = true;
        } else if (s->state == CVSocket::kKeptAlive) {
            if (elapsed > kKeepAliveMs) {
                CloseDescriptor(s);
                s->state = CVSocket::kIdle;
            } else if (s->fd <= maxFd && FD_ISSET(s->fd, &readSet)) {
                char byte;
                ssize_t r = ::recv(s->fd, &byte, 1, MSG_DONTWAIT);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    CloseDescriptor(s);
                    s->state = CVSocket::kIdle;
                }
            }
        }
        VSocketCallback callback = s->eventCallback;
        void* data = s->userData;
        s->lock.Unlock();
        if (notify && callback) callback(data);
    }
}

// ------------------------------------------------------------ registration

int VRegisterSocket(CVSocket* socket) {
    CVSocketMan* m = CVSocketMan::GetInstance();
    std::lock_guard<std::mutex> registration(g_registrationLock);
    m->LockFromOutside();
    if (!g_tableInitialised) g_tableInitialised = m->InitSockets(kTableSize);
    int ok = m->AddSocket(socket);
    m->lock.Unlock();
    if (!ok) VReportError(CVString("Error: socket counts exceeded 256"), "vi/vos/com/http");
    return ok;
}

int VReleaseSocket(CVSocket* socket) {
    CVSocketMan* m = socket ? socket->GetOwner() : nullptr;
    if (!m) return 0;
    socket->RequestClose();
    m->RemoveSocket(socket);
    SleepMs(1);
    std::lock_guard<std::mutex> registration(g_registrationLock);
    if (m->GetSocketCount() == 0) m->Stop();
    return 1;
}

}  // namespace _tamor_vi
