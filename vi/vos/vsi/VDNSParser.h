#pragma once
// The name resolver: one worker thread that takes queued host names, resolves
// them with the platform's blocking resolver and stores the first IPv4
// address in the name cache. The socket manager's worker asks again on every
// pass until the name is cached or its half time-out has passed, so a failed
// resolution is simply dropped.
#include <atomic>

#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapStringToString.h"
#include "vi/vos/vsi/VMutex.h"
#include "vi/vos/vsi/VThread.h"

namespace _tamor_vi {

// One resolver request.
struct tag_DomainParam {
    char host[128];  // GBK, zero-terminated
    int port;        // the port in network byte order in the low 16 bits
};

class CVDNSParser {
public:
    // Resolves a host name to an IPv4 address in network byte order; 1 on success.
    typedef int (*ResolveFunction)(const char* host, unsigned* address);

    CVDNSParser();
    // Stops and joins the worker.
    virtual ~CVDNSParser();
    CVDNSParser(const CVDNSParser&) = delete;
    CVDNSParser& operator=(const CVDNSParser&) = delete;

    // The resolver, created on first use; null when memory is out.
    static CVDNSParser* GetInstance();
    // Stops and joins the worker, then frees the resolver.
    static void Destroy();
    // Replaces the platform resolver (tests); null restores it.
    static void SetResolveFunction(ResolveFunction resolve);

    // Queues the name unless a request for it is outstanding, and starts the
    // worker on first use. 1 when the request is queued or already pending.
    int AddRequest(const tag_DomainParam& request);

    CVArray<tag_DomainParam, const tag_DomainParam&> queue;
    CVMapStringToString pending;
    std::atomic<int> stop;
    CVThread thread;
    CVMutex lock;

private:
    static void* DNSParseProc(void* arg);
};

}  // namespace _tamor_vi
