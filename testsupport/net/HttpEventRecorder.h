#pragma once
// Test helpers for the HTTP client: an observer that records every event
// with its data, and a name resolver that knows only numeric loopback
// addresses, so that no test ever asks the system resolver.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vi/com/http/VHttpClient.h"

namespace tamor_test {

struct RecordedEvent {
    int id = 0;
    std::string data;  // 1002 and 1003: the bytes
    int length = 0;
    int type = 0;      // other events: the request type carried in data
    HttpEventRecord record{};
};

class HttpEventRecorder : public CVHttpEventObserver {
public:
    // Called on the worker after an event is recorded; its result is the
    // observer's result.
    using Hook = std::function<int(_tamor_vi::CVHttpClient* client, const RecordedEvent& event)>;

    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    void SetHook(Hook hook);
    // Waits until `count` terminal events have arrived; false when none
    // comes within maxWaitMs.
    bool WaitForEnd(size_t count = 1, int maxWaitMs = 20000);
    // Waits for an event of that id.
    bool WaitFor(int id, int maxWaitMs = 20000);
    // Waits for a terminal event of the request with that parameter.
    bool WaitForRequestEnd(int requestParam, int maxWaitMs = 20000);

    std::vector<RecordedEvent> Events() const;
    // Event ids in order; 1100 left out unless asked for.
    std::vector<int> Ids(bool withFirstRequest = false) const;
    // The 1002 data joined in order.
    std::string Data() const;
    size_t Count(int id) const;
    size_t TerminalCount() const;
    void Clear();

    // The client's own rule (CVHttpClient::IsTerminalEvent).
    static bool IsTerminal(int id);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    Hook hook_;
};

// Resolves only dotted 127.x.y.z names; everything else fails.
int LoopbackOnlyResolve(const char* host, unsigned* address);

}  // namespace tamor_test
