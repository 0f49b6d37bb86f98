#pragma once
// The process-wide name cache: host name to IPv4 address, filled by the
// resolver thread and read by the socket manager's worker. Entries are never
// removed or refreshed while the cache lives; the socket manager frees the
// cache when it stops.
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapStringToPtr.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_vi {

class CVDNSCache {
public:
    CVDNSCache();
    virtual ~CVDNSCache();
    CVDNSCache(const CVDNSCache&) = delete;
    CVDNSCache& operator=(const CVDNSCache&) = delete;

    // The cache, created on first use; null when memory is out.
    static CVDNSCache* GetInstance();
    // Frees the cache; the next GetInstance creates an empty one.
    static void Destroy();

    // 1 and the address (network byte order) and the port of the request
    // that caused the resolution, when the name is cached.
    int Lookup(const CVString& host, unsigned* address, unsigned* port);
    // Adds or overwrites an entry; returns 1.
    int Insert(const CVString& host, unsigned address, unsigned port);

    CVMapStringToPtr index;  // host name to entry number
    CVArray<unsigned, unsigned> addresses;
    CVArray<unsigned, unsigned> ports;
    CVMutex lock;
};

}  // namespace _tamor_vi
