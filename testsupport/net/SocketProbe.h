#pragma once
// Helpers for tests of the socket manager: a controllable clock and name
// resolver, and a probe that owns one CVSocket, records the states its event
// callback reports, and can drive a whole HTTP exchange from the test thread.
//
// The fixture points the socket layer at the fake clocks and the fake
// resolver (no name is ever looked up outside the process), and at its end
// releases every probe, which stops and joins the manager's worker and the
// resolver's thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vi/com/http/VHttpResponse.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "vi/vos/vsi/VDNSParser.h"
#include "vi/vos/vsi/VSocket.h"

namespace tamor_test {

// The fake clocks and resolver, process-wide like the hooks they fill.
struct FakeNet {
    static std::atomic<uint32_t> tick;         // milliseconds
    static std::atomic<int64_t> seconds;       // wall clock
    static std::atomic<int> secondsReads;      // how often the seconds clock was read
    static std::atomic<int> tickReads;         // how often the tick clock was read
    static std::atomic<int> resolveCalls;
    // The worker, which may be waiting for a time-out on this clock, is
    // woken as the real clock would have ended its wait.
    static void AdvanceMs(uint32_t ms) {
        tick += ms;
        _tamor_vi::CVSocketMan::GetInstance()->Wake();
    }

    // "loopback.test" resolves to 127.0.0.1 (once the gate is open); every
    // other name fails.
    static void CloseGate();
    static void OpenGate();
    static int Resolve(const char* host, unsigned* address);
    static uint32_t Tick() {
        ++tickReads;
        return tick.load();
    }
    static int64_t Seconds();
};

class SocketProbe {
public:
    SocketProbe();
    ~SocketProbe();

    _tamor_vi::CVSocket socket;

    // Queues close, create and connect, as a connection slot does.
    void Connect(const std::string& host, int port);
    // Waits for the next reported state; -1 when none comes in time.
    int NextEvent(int maxWaitMs = 20000);
    // Waits until a reported state equals `state`, skipping others.
    bool WaitEvent(int state, int maxWaitMs = 20000);
    // Polls the socket's state until it equals `state`.
    bool WaitState(int state, int maxWaitMs = 20000);
    std::vector<int> Events();

    // Sends the request and reads the answer into response from the test
    // thread; false on a failure state or a malformed answer. The socket
    // must be connected.
    bool Exchange(const std::string& request, _tamor_vi::VHttpResponse& response, int* failState = nullptr);

private:
    static void OnEvent(void* self);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> events_;
    size_t cursor_ = 0;
};

// Registers probes with the process-wide manager and starts its worker.
class SocketManFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A registered probe; released by TearDown.
    SocketProbe& NewProbe();
    void StartWorker();
    // Puts a name into the name cache (network byte order address).
    static void CacheName(const char* host, const char* ip, unsigned short port = 1);

    std::vector<std::unique_ptr<SocketProbe>> probes_;
};

// The fixture is defined here so that the library itself needs no GoogleTest.
inline void SocketManFixture::SetUp() {
    using namespace _tamor_vi;
    VSetSocketClocks(&FakeNet::Tick, &FakeNet::Seconds);
    lastNetActivity = FakeNet::seconds.load();
    FakeNet::secondsReads = 0;
    FakeNet::resolveCalls = 0;
    FakeNet::OpenGate();
    CVDNSParser::SetResolveFunction(&FakeNet::Resolve);
}

inline void SocketManFixture::TearDown() {
    using namespace _tamor_vi;
    FakeNet::OpenGate();
    probes_.clear();  // releasing the last socket stops the manager
    CVSocketMan* m = CVSocketMan::GetInstance();
    m->Stop();  // also frees the name cache and the resolver
    CVDNSParser::SetResolveFunction(nullptr);
    VSetSocketClocks(nullptr, nullptr);
    lastNetActivity = 0;
}

inline SocketProbe& SocketManFixture::NewProbe() {
    using namespace _tamor_vi;
    probes_.push_back(std::make_unique<SocketProbe>());
    EXPECT_EQ(VRegisterSocket(&probes_.back()->socket), 1);
    return *probes_.back();
}

inline void SocketManFixture::StartWorker() { ASSERT_EQ(_tamor_vi::CVSocketMan::GetInstance()->StartThread(), 1); }

inline void SocketManFixture::CacheName(const char* host, const char* ip, unsigned short port) {
    using namespace _tamor_vi;
    in_addr a{};
    inet_pton(AF_INET, ip, &a);
    CVDNSCache::GetInstance()->Insert(CVString(host), a.s_addr, htons(port));
}

}  // namespace tamor_test
