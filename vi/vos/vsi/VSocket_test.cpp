#include "vi/vos/vsi/VSocket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "testsupport/net/SocketProbe.h"
#include "vi/com/http/VHttpResponse.h"

namespace _tamor_vi {
namespace {

using tamor_devkit::HttpReply;
using tamor_devkit::LoopbackHttpServer;
using tamor_test::FakeNet;
using tamor_test::SocketProbe;

const std::string kGet = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

class SocketManTest : public tamor_test::SocketManFixture {};

TEST_F(SocketManTest, CachedHostConnectsAtOnceToItsOwnPort) {
    LoopbackHttpServer server;
    CacheName("cached.test", "127.0.0.1", 1);  // the cached port is another one
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("cached.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    EXPECT_TRUE(server.waitForConnections(1));
    EXPECT_EQ(FakeNet::resolveCalls.load(), 0);
}

TEST_F(SocketManTest, UnknownHostWaitsForTheResolver) {
    LoopbackHttpServer server;
    FakeNet::CloseGate();
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("loopback.test", server.port());
    ASSERT_TRUE(p.WaitState(CVSocket::kResolving));
    EXPECT_TRUE(p.Events().empty());
    FakeNet::OpenGate();
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    EXPECT_TRUE(server.waitForConnections(1));
}

TEST_F(SocketManTest, NameThatNeverResolvesFailsAfterHalfTheTimeOut) {
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("nowhere.invalid", 80);
    ASSERT_TRUE(p.WaitState(CVSocket::kResolving));
    // The resolver answers on a thread of its own: wait for its first "no"
    // before moving the clock, or a slow run fails the socket by the clock
    // before the resolver was ever asked.
    for (int i = 0; i < 2000 && FakeNet::resolveCalls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(FakeNet::resolveCalls.load(), 1);
    FakeNet::AdvanceMs(4000);  // not yet half of 10,000 ms
    EXPECT_EQ(p.socket.GetState(), CVSocket::kResolving);
    FakeNet::AdvanceMs(1001);
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnectFailed));
}

TEST_F(SocketManTest, RefusedConnectFails) {
    tamor_devkit::RefusingPort refusing;
    CacheName("cached.test", "127.0.0.1");
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("cached.test", refusing.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnectFailed));
    EXPECT_EQ(p.socket.fd, -1);
}

TEST_F(SocketManTest, ConnectThatDoesNotCompleteTimesOut) {
    tamor_devkit::StalledListener stalled;
    CacheName("cached.test", "127.0.0.1");
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("cached.test", stalled.port());
    ASSERT_TRUE(p.WaitState(CVSocket::kConnecting));
    FakeNet::AdvanceMs(5001);
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnectTimedOut));
}

TEST_F(SocketManTest, ReceiveStatesAndPeerClose) {
    LoopbackHttpServer server;
    HttpReply reply = HttpReply::Ok("abc");
    reply.framing = HttpReply::Framing::kClose;
    server.enqueue(reply);
    CacheName("cached.test", "127.0.0.1");
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("cached.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));

    char buf[256];
    EXPECT_EQ(p.socket.Receive(buf, sizeof buf), -2);
    EXPECT_EQ(p.socket.GetState(), CVSocket::kWaitingForData);
    EXPECT_EQ(p.socket.Receive(buf, sizeof buf), -1) << "already waiting";
    ASSERT_EQ(p.socket.Send(kGet.data(), static_cast<int>(kGet.size())), static_cast<int>(kGet.size()));
    ASSERT_TRUE(p.WaitEvent(CVSocket::kSent));
    EXPECT_EQ(p.socket.Receive(buf, sizeof buf), -2);

    std::string got;
    int n = 0;
    do {
        ASSERT_TRUE(p.WaitEvent(CVSocket::kDataReady));
        n = p.socket.Receive(buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
            // The read wakes the worker, which may already have seen more.
            const int state = p.socket.GetState();
            EXPECT_TRUE(state == CVSocket::kWaitingForData || state == CVSocket::kDataReady) << state;
        }
    } while (n > 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(p.socket.GetState(), CVSocket::kReceiveEnded);
    EXPECT_EQ(got, "HTTP/1.1 200 OK\r\n\r\nabc");
}

TEST_F(SocketManTest, SilentPeerTimesTheReceiveOut) {
    LoopbackHttpServer server;
    HttpReply silent = HttpReply::Ok("never");
    silent.ending = HttpReply::Ending::kSilent;
    server.enqueue(silent);
    CacheName("cached.test", "127.0.0.1");
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("cached.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    ASSERT_GT(p.socket.Send(kGet.data(), static_cast<int>(kGet.size())), 0);
    ASSERT_TRUE(p.WaitEvent(CVSocket::kSent));
    char buf[64];
    EXPECT_EQ(p.socket.Receive(buf, sizeof buf), -2);
    ASSERT_TRUE(server.waitForRequests(1));
    FakeNet::AdvanceMs(10001);
    ASSERT_TRUE(p.WaitEvent(CVSocket::kReceiveTimedOut));
    server.closeConnections();
}

TEST_F(SocketManTest, PeerThatTricklesIsTimedOutLikeASilentOne) {
    // The clock moves 4 s after each piece of the answer. Pieces of a byte
    // are no real progress: the 10 s time-out counts from the request, and
    // passes with the third step. Pieces of 2 KiB restart it every time.
    // bytes per piece | times out
    const struct {
        size_t piece;
        bool timesOut;
    } cases[] = {{1, true}, {2048, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.piece);
        LoopbackHttpServer server;
        HttpReply trickle;
        trickle.raw = std::string(6 * c.piece, 'x');
        trickle.dripBytes = c.piece;
        // Long beside the worker's step, so that each piece comes alone.
        trickle.dripDelayMs = 300;
        server.enqueue(trickle);
        CacheName("cached.test", "127.0.0.1");
        SocketProbe& p = NewProbe();
        StartWorker();
        p.Connect("cached.test", server.port());
        ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
        ASSERT_GT(p.socket.Send(kGet.data(), static_cast<int>(kGet.size())), 0);
        ASSERT_TRUE(p.WaitEvent(CVSocket::kSent));
        char buf[4096];
        EXPECT_EQ(p.socket.Receive(buf, sizeof buf), -2);
        size_t got = 0;
        bool timedOut = false;
        for (int step = 1; step <= 5 && !timedOut; ++step) {
            while (got < static_cast<size_t>(step) * c.piece) {
                const int event = p.NextEvent();
                ASSERT_NE(event, -1) << "no event after " << got << " bytes";
                if (event == CVSocket::kReceiveTimedOut) {
                    timedOut = true;
                    break;
                }
                if (event != CVSocket::kDataReady) continue;
                const int n = p.socket.Receive(buf, sizeof buf);
                ASSERT_GT(n, 0);
                got += static_cast<size_t>(n);
            }
            if (!timedOut) FakeNet::AdvanceMs(4000);
            // The time-out, when due, is the worker's next word.
            if (c.timesOut && step == 3) timedOut = p.WaitEvent(CVSocket::kReceiveTimedOut, 10000);
        }
        EXPECT_EQ(timedOut, c.timesOut) << got << " bytes came";
        server.closeConnections();
        probes_.clear();
    }
}

// One full exchange over a kept-alive connection, then the connection is
// handed back in state 16 as a connection slot does.
void ExchangeAndKeep(SocketProbe& p) {
    VHttpResponse response;
    ASSERT_TRUE(p.Exchange(kGet, response));
    p.socket.SetState(CVSocket::kKeptAlive);
}

TEST_F(SocketManTest, KeptConnectionIsReusedForTheSameHostAndPort) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("kept"));
    CacheName("cached.test", "127.0.0.1");
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("cached.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    ExchangeAndKeep(p);
    int fd = p.socket.fd;

    p.Connect("cached.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    EXPECT_EQ(p.socket.fd, fd);
    VHttpResponse second;
    ASSERT_TRUE(p.Exchange(kGet, second));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(SocketManTest, KeptConnectionToAnotherHostIsReplaced) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("kept"));
    CacheName("cached.test", "127.0.0.1");
    CacheName("other.test", "127.0.0.1");
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("cached.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    ExchangeAndKeep(p);

    p.Connect("other.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    EXPECT_TRUE(server.waitForConnections(2)) << ::testing::PrintToString(p.Events());
    EXPECT_TRUE(server.waitForOpenConnections(1)) << "the old connection is closed";
}

TEST_F(SocketManTest, KeptConnectionClosedByThePeerIsClosed) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("kept"));
    CacheName("cached.test", "127.0.0.1");
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("cached.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    ExchangeAndKeep(p);
    server.closeConnections();
    ASSERT_TRUE(p.WaitState(CVSocket::kIdle));
    EXPECT_EQ(p.socket.fd, -1);
}

TEST_F(SocketManTest, KeptConnectionLeftIdleIsClosed) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("kept"));
    CacheName("cached.test", "127.0.0.1");
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("cached.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    ExchangeAndKeep(p);
    FakeNet::AdvanceMs(54000);
    EXPECT_EQ(p.socket.GetState(), CVSocket::kKeptAlive);
    FakeNet::AdvanceMs(1001);
    ASSERT_TRUE(p.WaitState(CVSocket::kIdle));
    EXPECT_EQ(p.socket.fd, -1);
    EXPECT_TRUE(server.waitForOpenConnections(0));
}

// Kept alive and idle, a connection is watched only for reading: the worker
// waits in select() instead of making a pass every 10 ms.
TEST_F(SocketManTest, IdleKeptConnectionDoesNotWakeTheWorker) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("kept"));
    CacheName("cached.test", "127.0.0.1");
    SocketProbe& p = NewProbe();
    static std::atomic<int> ticks;
    ticks = 0;
    StartWorker();
    p.Connect("cached.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    ExchangeAndKeep(p);
    p.socket.SetTickCallback(&p, [](void*) { ++ticks; });
    // The pass that saw the exchange end may still be under way.
    usleep(50000);
    const int before = ticks.load();
    usleep(500000);
    EXPECT_LE(ticks.load() - before, 1);
    EXPECT_EQ(p.socket.GetState(), CVSocket::kKeptAlive);
    // A new request on it wakes the worker at once.
    p.Connect("cached.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    VHttpResponse again;
    ASSERT_TRUE(p.Exchange(kGet, again));
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(SocketManTest, TableHolds256SocketsAndStopsWithTheLast) {
    CVSocketMan* m = CVSocketMan::GetInstance();
    std::vector<std::unique_ptr<CVSocket>> sockets;
    for (int i = 0; i < 256; ++i) {
        sockets.push_back(std::make_unique<CVSocket>());
        ASSERT_EQ(VRegisterSocket(sockets.back().get()), 1) << i;
    }
    CVSocket extra;
    EXPECT_EQ(VRegisterSocket(&extra), 0);
    EXPECT_EQ(extra.GetOwner(), nullptr);
    EXPECT_EQ(m->GetSocketCount(), 256);
    StartWorker();
    EXPECT_EQ(m->StartThread(), 1) << "a running worker is not started twice";

    // Removing one keeps the others in order.
    EXPECT_EQ(VReleaseSocket(sockets[10].get()), 1);
    EXPECT_EQ(m->sockets[10], sockets[11].get());
    EXPECT_EQ(VReleaseSocket(sockets[10].get()), 0);
    for (auto& s : sockets) VReleaseSocket(s.get());
    EXPECT_EQ(m->GetSocketCount(), 0);
    EXPECT_EQ(m->IsRunning(), 0) << "the last release stops the worker";

    // The next registration sets up a new table.
    EXPECT_EQ(VRegisterSocket(&extra), 1);
    EXPECT_EQ(VReleaseSocket(&extra), 1);
}

TEST_F(SocketManTest, HostNameTooLongToKeepFailsTheConnect) {
    // The cut name is cached, so a connect to it would go through at once.
    const std::string name = std::string(127, 'h');
    CacheName(name.c_str(), "127.0.0.1");
    LoopbackHttpServer server;
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect(name + ".longer.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnectFailed));
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(FakeNet::resolveCalls.load(), 0);
}

TEST_F(SocketManTest, RegistrationWhileTheLastSocketLeavesIsKept) {
    // One thread releases the last socket (which stops the manager) while
    // another registers; the new socket must end up in the table, at
    // several offsets into the release.
    CVSocketMan* m = CVSocketMan::GetInstance();
    for (int delayUs : {0, 500, 1500, 5000, 12000, 20000}) {
        SCOPED_TRACE(delayUs);
        CVSocket leaving, arriving;
        ASSERT_EQ(VRegisterSocket(&leaving), 1);
        std::atomic<bool> releasing{false};
        std::thread releaser([&] {
            releasing = true;
            VReleaseSocket(&leaving);
        });
        while (!releasing) std::this_thread::yield();
        usleep(static_cast<useconds_t>(delayUs));
        ASSERT_EQ(VRegisterSocket(&arriving), 1);
        releaser.join();
        EXPECT_EQ(arriving.GetOwner(), m);
        EXPECT_EQ(m->GetSocketCount(), 1);
        EXPECT_EQ(VReleaseSocket(&arriving), 1);
    }
}

TEST_F(SocketManTest, WorkerNapsUntilNetworkActivity) {
    lastNetActivity = 0;  // no request yet in this process
    SocketProbe& p = NewProbe();
    static std::atomic<int> ticks;
    ticks = 0;
    p.socket.SetTickCallback(&p, [](void*) { ++ticks; });
    StartWorker();
    // Two readings of the clock mean one whole nap went by without a pass;
    // the nap runs on the fake tick clock.
    for (int i = 0; i < 2000 && FakeNet::secondsReads.load() < 2; ++i) {
        FakeNet::AdvanceMs(100);
        usleep(10000);
    }
    ASSERT_GE(FakeNet::secondsReads.load(), 2);
    EXPECT_EQ(ticks.load(), 0);
    lastNetActivity = FakeNet::seconds.load();
    for (int i = 0; i < 2000 && ticks.load() == 0; ++i) usleep(10000);
    EXPECT_GT(ticks.load(), 0);
}

TEST_F(SocketManTest, ARequestEndsTheNapAtOnce) {
    lastNetActivity = 0;
    SocketProbe& p = NewProbe();
    static std::atomic<int> ticks;
    ticks = 0;
    p.socket.SetTickCallback(&p, [](void*) { ++ticks; });
    StartWorker();
    for (int i = 0; i < 2000 && FakeNet::secondsReads.load() < 1; ++i) usleep(1000);
    ASSERT_GE(FakeNet::secondsReads.load(), 1);
    // A request stamps the activity while the worker naps: the worker
    // passes, though by the clock the stamp is long past (were the nap
    // left to run out, the worker would nap on).
    lastNetActivity = FakeNet::seconds.load() - 3600;
    VNoteNetActivity();
    for (int i = 0; i < 5000 && ticks.load() == 0; ++i) usleep(1000);
    EXPECT_GT(ticks.load(), 0);
}

// Milliseconds since start on the real clock.
int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(SocketManTest, AnIdleWorkerWaitsWithoutPolling) {
    // The worker blocks until it is woken or a time-out is due: over a
    // third of a second an idle worker reads its clock a few times, not on
    // every one of dozens of short sleeps. Each case: whether the worker
    // naps (no network activity for long), whether its socket is connected.
    struct Case {
        bool napping;
        bool connected;
    };
    for (Case c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "napping " << c.napping << ", connected " << c.connected);
        LoopbackHttpServer server;
        CacheName("idle.test", "127.0.0.1");
        lastNetActivity = c.napping ? FakeNet::seconds.load() - 3600 : FakeNet::seconds.load();
        SocketProbe& p = NewProbe();
        StartWorker();
        if (c.connected) {
            p.Connect("idle.test", server.port());
            ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
        }
        usleep(50000);  // the worker settles into its wait
        FakeNet::tickReads = 0;
        FakeNet::secondsReads = 0;
        usleep(300000);
        EXPECT_LE(FakeNet::tickReads.load() + FakeNet::secondsReads.load(), 6);
        TearDown();
        SetUp();
    }
}

TEST_F(SocketManTest, WorkQueuedWhileTheWorkerWaitsIsDonePromptly) {
    // A connected socket with nothing to do lets the worker wait its
    // longest (3 s on the held clock); a send, and then a close, queued
    // meanwhile are carried out well before that wait would end.
    LoopbackHttpServer server;
    CacheName("wait.test", "127.0.0.1");
    SocketProbe& p = NewProbe();
    StartWorker();
    p.Connect("wait.test", server.port());
    ASSERT_TRUE(p.WaitEvent(CVSocket::kConnected));
    usleep(100000);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(p.socket.Send(kGet.data(), static_cast<int>(kGet.size())), static_cast<int>(kGet.size()));
    ASSERT_TRUE(p.WaitEvent(CVSocket::kSent));
    EXPECT_LT(MsSince(start), 1500) << "the send waited for the worker's time-out";

    usleep(100000);
    start = std::chrono::steady_clock::now();
    p.socket.RequestClose();
    for (int i = 0; i < 20000 && p.socket.IsClosing(); ++i) usleep(1000);
    EXPECT_EQ(p.socket.IsClosing(), 0);
    EXPECT_LT(MsSince(start), 1500) << "the close waited for the worker's time-out";
    EXPECT_EQ(p.socket.GetState(), CVSocket::kIdle);
}

TEST(CVSocket, RequestsWithoutAManager) {
    CVSocket s;
    char buf[8];
    EXPECT_EQ(s.GetState(), CVSocket::kIdle);
    EXPECT_EQ(s.Send("x", 1), -1) << "no descriptor";
    EXPECT_EQ(s.Receive(buf, sizeof buf), -1);
    EXPECT_EQ(s.SetTimeOut(2000), 10000);
    EXPECT_EQ(s.RequestCreate(nullptr, nullptr), 1);
    EXPECT_EQ(s.RequestConnect(CVString("a.test"), 80), 0);
    s.RequestClose();
    EXPECT_EQ(s.IsClosing(), 1);
    ASSERT_EQ(s.commands.GetSize(), 1) << "a close drops the queued commands";
    EXPECT_EQ(s.commands[0], CVSocket::kCmdClose);
    CVSocketMan m;
    EXPECT_EQ(m.GetConnectType(), 2);
    EXPECT_EQ(m.SetConnectType(-1), 1);
    EXPECT_EQ(m.AddSocket(&s), 0) << "no table yet";
}

TEST(CVSocketMan, AManagerDestroyedFirstLeavesItsSocketsWithoutOwner) {
    // At exit the process-wide manager can go before an object that still
    // holds a registered socket; releasing that socket afterwards must not
    // wait on the lock of the destroyed manager.
    CVSocket s;
    {
        CVSocketMan m;
        ASSERT_EQ(m.InitSockets(4), 1);
        ASSERT_EQ(m.AddSocket(&s), 1);
        EXPECT_EQ(s.GetOwner(), &m);
    }
    EXPECT_EQ(s.GetOwner(), nullptr);
    EXPECT_EQ(VReleaseSocket(&s), 0);
}

TEST(CVSocket, HostNamesOf127BytesAreKeptLongerOnesAreRefused) {
    CVSocket s;
    s.RequestConnect(CVString(std::string(127, 'h').c_str()), 80);
    EXPECT_EQ(std::string(s.host), std::string(127, 'h'));
    s.RequestConnect(CVString(std::string(128, 'h').c_str()), 80);
    EXPECT_EQ(std::string(s.host), "") << "never a cut name";
}

}  // namespace
}  // namespace _tamor_vi
