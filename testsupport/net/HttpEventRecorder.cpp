/*
 * Keeps HTTP client events in order of arrival for tests to wait on and inspect. OnHttpEvent
 * appends under mutex_ and signals changed_, upon which the waiting methods scan the whole list
 * again. The readers return copies or counts, so they can be used while events still arrive.
 */
#include "testsupport/net/HttpEventRecorder.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>

namespace tamor_test {

bool HttpEventRecorder::IsTerminal(int id) { return _tamor_vi::CVHttpClient::IsTerminalEvent(id); }

int HttpEventRecorder::OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                                   const HttpEventRecord* record) {
    RecordedEvent e;
    e.id = eventId;
    e.length = length;
    if (record) e.record = *record;
    // For these two ids data points to length bytes, which are copied. For the others the
    // pointer's value is itself the number to store and is not dereferenced.
    if (eventId == 1002 || eventId == 1003) {
        if (data && length > 0) e.data.assign(static_cast<const char*>(data), static_cast<size_t>(length));
    } else {
        e.type = static_cast<int>(reinterpret_cast<intptr_t>(data));
    }
    Hook hook;
    {
        std::lock_guard<std::mutex> g(mutex_);
        events_.push_back(e);
        // Copied under the lock but called after it is released, so a hook may call the recorder's
        // own methods without deadlock. Its event is already in the list by then.
        hook = hook_;
        changed_.notify_all();
    }
    return hook ? hook(client, e) : 0;
}

void HttpEventRecorder::SetHook(Hook hook) {
    std::lock_guard<std::mutex> g(mutex_);
    hook_ = std::move(hook);
}

// Counts terminal events since the last Clear, including those that came before the call, so it
// can return at once.
bool HttpEventRecorder::WaitForEnd(size_t count, int maxWaitMs) {
    std::unique_lock<std::mutex> g(mutex_);
    return changed_.wait_for(g, std::chrono::milliseconds(maxWaitMs), [&] {
        size_t n = 0;
        for (const auto& e : events_) n += IsTerminal(e.id) ? 1 : 0;
        return n >= count;
    });
}

bool HttpEventRecorder::WaitFor(int id, int maxWaitMs) {
    std::unique_lock<std::mutex> g(mutex_);
    return changed_.wait_for(g, std::chrono::milliseconds(maxWaitMs), [&] {
        for (const auto& e : events_)
            if (e.id == id) return true;
        return false;
    });
}

// Matches the request's own parameter, so the end of another request does not satisfy the wait.
bool HttpEventRecorder::WaitForRequestEnd(int requestParam, int maxWaitMs) {
    std::unique_lock<std::mutex> g(mutex_);
    return changed_.wait_for(g, std::chrono::milliseconds(maxWaitMs), [&] {
        for (const auto& e : events_)
            if (e.record.requestParam == requestParam && IsTerminal(e.id)) return true;
        return false;
    });
}

std::vector<RecordedEvent> HttpEventRecorder::Events() const {
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
}

std::vector<int> HttpEventRecorder::Ids(bool withFirstRequest) const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<int> ids;
    for (const auto& e : events_)
        if (withFirstRequest || e.id != 1100) ids.push_back(e.id);
    return ids;
}

std::string HttpEventRecorder::Data() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::string out;
    for (const auto& e : events_)
        if (e.id == 1002) out += e.data;
    return out;
}

size_t HttpEventRecorder::Count(int id) const {
    std::lock_guard<std::mutex> g(mutex_);
    size_t n = 0;
    for (const auto& e : events_) n += e.id == id ? 1 : 0;
    return n;
}

size_t HttpEventRecorder::TerminalCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    size_t n = 0;
    for (const auto& e : events_) n += IsTerminal(e.id) ? 1 : 0;
    return n;
}

void HttpEventRecorder::Clear() {
    std::lock_guard<std::mutex> g(mutex_);
    events_.clear();
}

int LoopbackOnlyResolve(const char* host, unsigned* address) {
    in_addr a{};
    // inet_pton takes numeric addresses only, so a host name such as "localhost" is refused as
    // well.
    if (!host || inet_pton(AF_INET, host, &a) != 1) return 0;
    // ntohl brings the first octet to the top: 0x7F000001 shifted right by 24 is 127 and passes.
    // The result handed out stays in network byte order.
    if ((ntohl(a.s_addr) >> 24) != 127) return 0;
    *address = a.s_addr;
    return 1;
}

}  // namespace tamor_test
