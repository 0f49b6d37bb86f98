/*
 * Keeps resolved addresses and ports in two parallel arrays and maps each host name to its
 * position in them. The position is stored directly in the map's pointer value, with no memory
 * behind it. Lookup and Insert hold the object's lock throughout, while a separate mutex guards
 * creation and deletion of the single instance.
 */
#include "vi/vos/vsi/VDNSCache.h"

#include <cstdint>
#include <mutex>

#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

std::mutex g_instanceMutex;
CVDNSCache* g_instance = nullptr;

}  // namespace

CVDNSCache::CVDNSCache() : index(10) { lock.Create(reinterpret_cast<const unsigned short*>(u"dnscache_mutex")); }

CVDNSCache::~CVDNSCache() {}

CVDNSCache* CVDNSCache::GetInstance() {
    std::lock_guard<std::mutex> g(g_instanceMutex);
    if (!g_instance) g_instance = VNew(CVDNSCache, 1);
    return g_instance;
}

void CVDNSCache::Destroy() {
    std::lock_guard<std::mutex> g(g_instanceMutex);
    VDelete(g_instance);
    g_instance = nullptr;
}

int CVDNSCache::Lookup(const CVString& host, unsigned* address, unsigned* port) {
    lock.Lock(-1);
    void* value = nullptr;
    int found = 0;
    if (index.Lookup(host, value)) {
        // The first host is entry 0, a null pointer, so only the map's return value tells a hit
        // from a miss.
        intptr_t entry = reinterpret_cast<intptr_t>(value);
        if (entry < 0 || entry >= addresses.GetSize() || entry >= ports.GetSize()) {
            index.RemoveKey(host);
        } else {
            if (address) *address = addresses[static_cast<int>(entry)];
            if (port) *port = ports[static_cast<int>(entry)];
            found = 1;
        }
    }
    lock.Unlock();
    return found;
}

int CVDNSCache::Insert(const CVString& host, unsigned address, unsigned port) {
    lock.Lock(-1);
    void* value = nullptr;
    intptr_t entry = -1;
    if (index.Lookup(host, value)) entry = reinterpret_cast<intptr_t>(value);
    if (entry >= 0 && entry < addresses.GetSize() && entry < ports.GetSize()) {
        // A known host is overwritten in place: its number stays valid and the arrays do not grow.
        addresses[static_cast<int>(entry)] = address;
        ports[static_cast<int>(entry)] = port;
    } else {
        entry = addresses.Add(address);
        // The port goes to the index Add returned, which keeps both arrays in step.
        ports.SetAtGrow(static_cast<int>(entry), port);
        index.SetAt(host, reinterpret_cast<void*>(entry));
    }
    lock.Unlock();
    return 1;
}

}  // namespace _tamor_vi
