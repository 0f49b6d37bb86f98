/*
 * Drives one socket from the test thread while its callback, the clocks and the resolver are under
 * the test's control. Connect queues the requests; OnEvent then appends each state it sees to a
 * list, and NextEvent hands the states out one by one through a cursor. WaitEvent and Exchange
 * both read through that cursor, so a state one of them consumes is gone for the other. The name
 * resolver waits at a gate shared by the whole process.
 */
#include "testsupport/net/SocketProbe.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "vi/vos/vsi/VDNSParser.h"

namespace tamor_test {

using namespace _tamor_vi;

std::atomic<uint32_t> FakeNet::tick{1000000};
std::atomic<int64_t> FakeNet::seconds{2000000000};
std::atomic<int> FakeNet::secondsReads{0};
std::atomic<int> FakeNet::tickReads{0};
std::atomic<int> FakeNet::resolveCalls{0};

namespace {

std::mutex g_gateMutex;
std::condition_variable g_gateChanged;
bool g_gateOpen = true;

}  // namespace

void FakeNet::CloseGate() {
    std::lock_guard<std::mutex> g(g_gateMutex);
    g_gateOpen = false;
}

void FakeNet::OpenGate() {
    std::lock_guard<std::mutex> g(g_gateMutex);
    g_gateOpen = true;
    g_gateChanged.notify_all();
}

int FakeNet::Resolve(const char* host, unsigned* address) {
    ++resolveCalls;
    // Other names fail before they reach the gate, so closing it holds up only loopback.test; the
    // call is counted either way.
    if (std::strcmp(host, "loopback.test") != 0) return 0;
    {
        std::unique_lock<std::mutex> g(g_gateMutex);
        // Bounded, so that a failing test cannot keep the resolver's join waiting.
        g_gateChanged.wait_for(g, std::chrono::seconds(30), [] { return g_gateOpen; });
    }
    *address = htonl(INADDR_LOOPBACK);
    return 1;
}

int64_t FakeNet::Seconds() {
    ++secondsReads;
    return seconds.load();
}

SocketProbe::SocketProbe() = default;

SocketProbe::~SocketProbe() {
    if (socket.GetOwner()) VReleaseSocket(&socket);
}

void SocketProbe::OnEvent(void* self) {
    SocketProbe* p = static_cast<SocketProbe*>(self);
    // The callback gets no state of its own, only the probe, so it records what the socket reports
    // at this moment.
    int state = p->socket.GetState();
    std::lock_guard<std::mutex> g(p->mutex_);
    p->events_.push_back(state);
    p->changed_.notify_all();
}

void SocketProbe::Connect(const std::string& host, int port) {
    socket.RequestClose();
    socket.RequestCreate(this, &SocketProbe::OnEvent);
    socket.RequestConnect(CVString(host.c_str()), port);
}

int SocketProbe::NextEvent(int maxWaitMs) {
    std::unique_lock<std::mutex> g(mutex_);
    if (!changed_.wait_for(g, std::chrono::milliseconds(maxWaitMs), [&] { return events_.size() > cursor_; }))
        return -1;
    // Entries stay in the list after being handed out, which is why Events() can still return the
    // full history.
    return events_[cursor_++];
}

bool SocketProbe::WaitEvent(int state, int maxWaitMs) {
    for (;;) {
        // The limit applies to each event anew, so skipped states can stretch the whole wait
        // beyond maxWaitMs.
        int e = NextEvent(maxWaitMs);
        if (e < 0) return false;
        if (e == state) return true;
    }
}

bool SocketProbe::WaitState(int state, int maxWaitMs) {
    // Timed on the real steady clock; moving the fake clocks neither shortens nor extends this
    // wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxWaitMs);
    while (socket.GetState() != state) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<int> SocketProbe::Events() {
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
}

bool SocketProbe::Exchange(const std::string& request, VHttpResponse& response, int* failState) {
    auto fail = [&](int state) {
        if (failState) *failState = state;
        return false;
    };
    size_t sent = 0;
    while (sent < request.size()) {
        // Send may take only part of the request: after 400 of 1000 bytes, the next round offers
        // the remaining 600, but not before kSent is reported.
        int n = socket.Send(request.data() + sent, static_cast<int>(request.size() - sent));
        if (n < 1) return fail(socket.GetState());
        sent += static_cast<size_t>(n);
        int e = NextEvent();
        if (e != CVSocket::kSent) return fail(e);
    }
    char buf[21504];
    if (socket.Receive(buf, sizeof buf) != -2) return fail(socket.GetState());
    for (;;) {
        int e = NextEvent();
        if (e != CVSocket::kDataReady) return fail(e);
        int n = socket.Receive(buf, sizeof buf);
        if (n > 0) {
            if (response.Parse(reinterpret_cast<unsigned char*>(buf), n) != 0) return fail(-5);
            if (response.IsComplete()) return true;
        } else {
            // A read that yields no bytes ends the stream, and the response then decides whether
            // what it holds already counts as complete.
            response.EndOfStream();
            return response.IsComplete() ? true : fail(socket.GetState());
        }
    }
}

}  // namespace tamor_test
