/*
 * Resolves host names in the background: AddRequest queues a name, and a worker thread started by
 * the first request takes the names in order, one at a time. The lock guards the queue and the
 * pending names but is not held during the blocking resolution, so callers can go on queueing.
 * Results go only to CVDNSCache, where the caller has to look for them.
 */
#include "vi/vos/vsi/VDNSParser.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

// The worker pauses this long after each pass, busy or idle, so it takes at most about ten names a
// second.
constexpr int kPeriodMs = 100;

std::mutex g_parserMutex;
CVDNSParser* g_parser = nullptr;
std::atomic<CVDNSParser::ResolveFunction> g_resolve{nullptr};

// The first IPv4 address of the name, in network byte order.
int PlatformResolve(const char* host, unsigned* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return 0;
    int ok = 0;
    for (addrinfo* a = result; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            *address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            ok = 1;
            break;
        }
    }
    freeaddrinfo(result);
    return ok;
}

}  // namespace

CVDNSParser::CVDNSParser() : pending(10), stop(0) {
    lock.Create(reinterpret_cast<const unsigned short*>(u"dnsparse_mutex"));
}

CVDNSParser::~CVDNSParser() {
    stop = 1;
    thread.TerminateThread();
}

CVDNSParser* CVDNSParser::GetInstance() {
    std::lock_guard<std::mutex> g(g_parserMutex);
    if (!g_parser) g_parser = VNew(CVDNSParser, 1);
    return g_parser;
}

void CVDNSParser::Destroy() {
    std::lock_guard<std::mutex> g(g_parserMutex);
    // The destructor stops and joins the worker before the object goes.
    VDelete(g_parser);
    g_parser = nullptr;
}

void CVDNSParser::SetResolveFunction(ResolveFunction resolve) { g_resolve.store(resolve); }

int CVDNSParser::AddRequest(const tag_DomainParam& request) {
    tag_DomainParam copy = request;
    // Bounds the string conversion below even when the caller filled all 128 bytes.
    copy.host[sizeof copy.host - 1] = '\0';
    CVString name(copy.host);
    lock.Lock(-1);
    CVString outstanding;
    if (!pending.Lookup(name, outstanding)) {
        queue.Add(copy);
        pending.SetAt(name, name);
    }
    if (!thread.GetHandle()) {
        stop = 0;
        thread.CreateThread(DNSParseProc, this);
    }
    lock.Unlock();
    return 1;
}

void* CVDNSParser::DNSParseProc(void* arg) {
    CVDNSParser* p = static_cast<CVDNSParser*>(arg);
    while (!p->stop) {
        tag_DomainParam request;
        bool have = false;
        p->lock.Lock(-1);
        if (p->queue.GetSize() > 0) {
            // The request is copied but stays at the head while it is resolved. New ones are
            // appended behind it, so RemoveAt(0) below drops this same request.
            request = p->queue[0];
            have = true;
        }
        p->lock.Unlock();
        if (have && request.host[0]) {
            unsigned address = 0;
            ResolveFunction resolve = g_resolve.load();
            int ok = resolve ? resolve(request.host, &address) : PlatformResolve(request.host, &address);
            if (ok) {
                CVDNSCache* cache = CVDNSCache::GetInstance();
                if (cache) cache->Insert(CVString(request.host), address, static_cast<unsigned>(request.port));
            }
        }
        if (have) {
            p->lock.Lock(-1);
            if (p->queue.GetSize() > 0) p->queue.RemoveAt(0);
            // Done after a failed resolution too; otherwise the name could never be queued again.
            p->pending.RemoveKey(CVString(request.host));
            p->lock.Unlock();
        }
        // Ten sleeps of 10 ms instead of one of 100 let the pause end soon after stop is set.
        for (int slept = 0; slept < kPeriodMs && !p->stop; slept += 10) usleep(10000);
    }
    return nullptr;
}

}  // namespace _tamor_vi
