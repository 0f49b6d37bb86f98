/*
 * Runs CVHttpClient against servers on the loopback interface and checks three things: the events
 * an observer receives, the bytes it is handed and the requests the server saw. The fixture holds
 * the server, the event recorder and the clients. A typical test queues an answer, gets a client
 * from NewClient, sends a request, waits for the terminal event and calls StopClients before it
 * reads the results, because events come from a worker thread. The second fixture adds a
 * 50000-byte body and a handler that serves ranges, for downloads split into blocks over several
 * slots. Event ids appear as bare numbers in most tests; the ones that end a request are listed in
 * the first test.
 */
#include "vi/com/http/VHttpClient.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "devkit/net/Gzip.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "testsupport/net/HttpEventRecorder.h"
#include "vi/com/http/GZipHelper.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VDNSParser.h"
#include "vi/vos/vsi/VSocket.h"

namespace _tamor_vi {
namespace {

using tamor_devkit::HttpReply;
using tamor_devkit::LoopbackHttpServer;
using tamor_devkit::ReceivedRequest;
using tamor_test::HttpEventRecorder;
using tamor_test::RecordedEvent;

// Bytes that differ from block to block, so that a misplaced block shows.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform
        // and every run.
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after very few
        // steps and would give neighbouring blocks alike content.
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// Text that gzip shrinks to about a third.
std::string Text(size_t n) {
    std::string s;
    uint32_t x = 777;
    char line[64];
    for (int i = 0; s.size() < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The longest possible line is about 34 characters, so the 64-byte buffer never cuts one
        // short.
        std::snprintf(line, sizeof line, "record %d value %08x\n", i, x);
        s += line;
    }
    // The loop overshoots by up to one line; cutting back gives exactly n bytes, which the
    // decoded-size limits in later tests rely on.
    s.resize(n);
    return s;
}

CVString Url(const std::string& s) { return CVString(s.c_str()); }

// The raw head of a 206 answer.
std::string PartialHead(long long first, long long last, long long total, size_t length,
                        const std::string& extra = {}) {
    // The length is a separate argument so that a test can let it disagree with the range.
    // PartialHead(40960, 49999, 50000, 30000), for instance, announces 30000 bytes for a range of
    // 9040. Any text in extra must bring its own line end, since the blank line that closes the
    // head follows it directly.
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
           std::to_string(last) + "/" + std::to_string(total) + "\r\nContent-Length: " + std::to_string(length) +
           "\r\n" + extra + "\r\n";
}

HttpReply Raw(const std::string& bytes) {
    HttpReply r;
    r.raw = bytes;
    return r;
}

// Shared setup for the client tests. The resolver hook, the activity time and the socket manager
// belong to the process and not to one client, so SetUp and TearDown have to bring them back to a
// known state for the next test.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        CVCMMap::LoadCodePageTables();
        CVDNSParser::SetResolveFunction(&tamor_test::LoopbackOnlyResolve);
        // Recent activity: the worker starts without its 2-second idle nap.
        lastNetActivity = VSocketTimeSeconds();
    }
    void TearDown() override {
        // Releasing the last slot stops and joins the socket manager's worker.
        clients_.clear();
        // Comes after the clients are gone: the worker has been joined by then, so no thread can
        // still be resolving through the hook while it is taken away.
        CVDNSParser::SetResolveFunction(nullptr);
        lastNetActivity = 0;
    }
    // With one slot the body is asked for in a single request without a Range header of the
    // client's own. With several slots a GET is cut into ranges of `block` bytes, which is why the
    // parallel tests pass 3 and 20480.
    CVHttpClient& NewClient(int slots = 1, int block = 20480) {
        clients_.push_back(std::make_unique<CVHttpClient>());
        // The reference stays good when another client is added, because the vector holds pointers
        // and only those move when it grows.
        CVHttpClient& c = *clients_.back();
        EXPECT_EQ(c.Init(slots, block), 1);
        // Attached before the caller can send anything, so the recorder misses no event, and it
        // comes first in line before observers a test attaches itself.
        c.AttachHttpEventObserver(&rec_);
        // The manager is shared. A result of 1 is expected for a second client too, as when a test
        // keeps two alive at once.
        EXPECT_EQ(CVHttpClient::StartSocketManager(), 1);
        return c;
    }
    // Ends every client so that no event can come any more.
    void StopClients() {
        // The client objects stay in the vector, so a test may still use its reference afterwards,
        // for example to detach an observer.
        for (auto& c : clients_) c->UnInit();
    }

    LoopbackHttpServer server_;
    HttpEventRecorder rec_;
    std::vector<std::unique_ptr<CVHttpClient>> clients_;
};

TEST(HttpClientEvents, EveryEventHasItsTextAndTheTerminalOnesAreKnown) {
    // event, text, ends the request
    const struct {
        int event;
        const char* text;
        // The check-code mismatch is the odd one out: it reports a failure but does not end the
        // request, because it arrives after a bad answer that already did. Counting it as terminal
        // would give such a request two ends.
        bool terminal;
    } cases[] = {
        {CVHttpClient::kEventConnected, "connected", false},
        {CVHttpClient::kEventStatus, "status line", false},
        {CVHttpClient::kEventData, "data", false},
        {CVHttpClient::kEventComplete, "complete", true},
        {CVHttpClient::kEventNetworkFailure, "network failure", true},
        {CVHttpClient::kEventBadAnswer, "bad answer", true},
        {CVHttpClient::kEventOutOfMemory, "out of memory", true},
        {CVHttpClient::kEventRangeRefused, "range refused", true},
        {CVHttpClient::kEventCheckCodeMismatch, "check-code mismatch", false},
        {CVHttpClient::kEventCancelled, "cancelled", true},
        {CVHttpClient::kEventTimeOut, "time-out", true},
        {CVHttpClient::kEventFirstRequest, "first request", false},
        {CVHttpClient::kEventRedirect, "redirect", true},
    };
    // A text used for two events would be stored once and leave the set smaller than the table.
    std::set<std::string> texts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_STREQ(CVHttpClient::EventName(c.event), c.text);
        EXPECT_EQ(CVHttpClient::IsTerminalEvent(c.event), c.terminal);
        texts.insert(c.text);
    }
    EXPECT_EQ(texts.size(), sizeof cases / sizeof cases[0]) << "every text names one event";
    // Numbers just outside the known ids and in the gaps between them, such as 1005 between the
    // network failure and the bad answer.
    for (int other : {0, 999, 1005, 1012, 1099, 1101, 1121}) {
        EXPECT_STREQ(CVHttpClient::EventName(other), "unknown event") << other;
        EXPECT_FALSE(CVHttpClient::IsTerminalEvent(other)) << other;
    }
}

TEST_F(HttpClientTest, EmptyUrlIsRefusedWithoutEvents) {
    CVHttpClient& c = NewClient();
    // The refusal is given by the return value alone. Nothing is queued, so the client is not busy
    // afterwards and no terminal event should be waited for.
    EXPECT_EQ(c.RequestGet(CVString(), 1, 1), 0);
    EXPECT_EQ(c.RequestPost(CVString(), 1), 0);
    EXPECT_EQ(c.IsBusy(), 0);
    StopClients();
    EXPECT_TRUE(rec_.Events().empty());
}

TEST_F(HttpClientTest, InitRefusesBadArgumentsASecondInitAndAFullSocketTable) {
    CVHttpClient c;
    EXPECT_EQ(c.Init(0, 20480), 0);
    EXPECT_EQ(c.Init(1, 0), 0);
    // The refused calls above left nothing to undo, so UnInit reports 0.
    EXPECT_EQ(c.UnInit(), 0);
    ASSERT_EQ(c.Init(1, 20480), 1);
    // The second Init must leave the first one in force; the UnInit that follows still finds
    // something to end and returns 1.
    EXPECT_EQ(c.Init(1, 20480), 0);
    EXPECT_EQ(c.UnInit(), 1);

    CVHttpClient big;  // the manager holds at most 256 sockets
    EXPECT_EQ(big.Init(257, 20480), 0);
    // Unlike the refusal of bad arguments, this one leaves a client whose UnInit reports 1, so the
    // two kinds of failed Init do not leave the same state.
    EXPECT_EQ(big.UnInit(), 1);
}

TEST_F(HttpClientTest, FirstRequestOfTheProcessIsReportedOnceBeforeConnecting) {
    // The report is made once for the whole process, and an earlier test may have used it up.
    // Without the reset the result would depend on the order in which the tests run.
    CVHttpClient::ResetFirstRequestReport();
    server_.setDefault(HttpReply::Ok("x"));
    CVHttpClient& c = NewClient();
    c.SetRequestType(7);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/a")), 11, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd(1));
    ASSERT_EQ(c.RequestGet(Url(server_.url("/b")), 12, 1), 1);
    // The count runs on from the last Clear of the recorder, so the second request is awaited as
    // the second end.
    ASSERT_TRUE(rec_.WaitForEnd(2));
    StopClients();
    // Passing true keeps the 1100 event in the list; other tests call Ids() without it, so their
    // expected lists hold whichever request happened to be the first. The second request shows
    // connect, status, data and completion again but no 1100.
    EXPECT_EQ(rec_.Ids(true), (std::vector<int>{1100, 1000, 1001, 1002, 1003, 1000, 1001, 1002, 1003}));
    RecordedEvent first = rec_.Events()[0];
    EXPECT_EQ(first.type, 7);
    EXPECT_EQ(first.length, 0);
}

TEST_F(HttpClientTest, PlainBodyArrivesInOrderInBoundedPieces) {
    // Larger than two pieces of 102400 bytes, so the body cannot arrive in fewer than three data
    // events and the joining order is really tested.
    const std::string body = Pattern(250000);
    server_.enqueue(HttpReply::Ok(body));
    CVHttpClient& c = NewClient();
    c.SetRequestType(3);
    int status = 0, total = 0;
    // The hook runs while the event is being delivered and reads the client's values at the moment
    // of completion. Returning 0 lets the event go on to further observers. The captured variables
    // are read only after StopClients.
    rec_.SetHook([&](CVHttpClient* client, const RecordedEvent& e) {
        if (e.id == 1003) {
            status = client->GetResponseCode();
            total = client->GetTotalLength();
        }
        return 0;
    });
    ASSERT_EQ(c.RequestGet(Url(server_.url("/big")), 42, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();

    std::vector<RecordedEvent> events = rec_.Events();
    std::vector<int> ids = rec_.Ids();
    // One connect, one status line, at least one piece of data and the completion.
    ASSERT_GE(ids.size(), 4u);
    EXPECT_EQ(ids[0], 1000);
    EXPECT_EQ(ids[1], 1001);
    EXPECT_EQ(ids.back(), 1003);
    EXPECT_EQ(rec_.TerminalCount(), 1u);
    for (const auto& e : events) {
        EXPECT_EQ(e.record.method, 0);
        EXPECT_EQ(e.record.requestType, 3);
        EXPECT_EQ(e.record.requestParam, 42);
        if (e.id == 1002) {
            EXPECT_LE(e.data.size(), 102400u);
        }
        if (e.id == 1003) {
            EXPECT_TRUE(e.data.empty());
            // A plain body has been handed on in the data events already, so the completion
            // carries nothing. Only a decoded gzip body travels with it.
            EXPECT_EQ(e.length, 0);
        }
        if (e.id == 1000 || e.id == 1001) {
            EXPECT_EQ(e.type, 3);
            // For these two events the length argument does not hold a size: it carries the
            // caller's request parameter, here 42.
            EXPECT_EQ(e.length, 42);
        }
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not print 250000 bytes of binary data.
    EXPECT_TRUE(rec_.Data() == body);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(total, 250000);
}

TEST_F(HttpClientTest, NotFoundCompletesWithoutData) {
    server_.enqueue(HttpReply::Status(404, "no such page"));
    CVHttpClient& c = NewClient();
    int status = 0;
    rec_.SetHook([&](CVHttpClient* client, const RecordedEvent& e) {
        // An HTTP error status is still a completed exchange and ends with 1003. A caller that
        // wants to tell 404 from 200 has to ask for the response code.
        if (e.id == 1003) status = client->GetResponseCode();
        return 0;
    });
    ASSERT_EQ(c.RequestGet(Url(server_.url("/missing")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    EXPECT_EQ(rec_.Ids().back(), 1003);
    EXPECT_TRUE(rec_.Events().back().data.empty());
    EXPECT_EQ(status, 404);
}

TEST_F(HttpClientTest, ConnectionFailuresAreRetriedTwiceThenReported) {
    // Refused connects, and a server that hangs up before answering.
    {
        tamor_devkit::RefusingPort refusing;
        CVHttpClient& c = NewClient();
        c.SetRequestType(5);
        ASSERT_EQ(c.RequestGet(Url("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"), 9, 1), 1);
        ASSERT_TRUE(rec_.WaitForEnd());
        StopClients();
        // No connection was ever made, so there is no 1000, and the retries stay invisible: the
        // caller gets a single 1004 after the last one.
        EXPECT_EQ(rec_.Ids(), std::vector<int>{1004});
        EXPECT_EQ(rec_.Events().back().type, 5);
        // As with the connect event, the length argument of a network failure holds the request
        // parameter.
        EXPECT_EQ(rec_.Events().back().length, 9);
    }
    rec_.Clear();
    clients_.clear();
    HttpReply hangUp;
    hangUp.ending = HttpReply::Ending::kClose;
    // The server ends the connection after zero bytes of the answer, that is, once it has read the
    // request.
    hangUp.endAfter = 0;
    // Set as the default and not queued, because each of the attempts has to meet the same answer.
    server_.setDefault(hangUp);
    CVHttpClient& c = NewClient();
    ASSERT_EQ(c.RequestGet(Url(server_.url("/hang-up")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    // The first attempt and two retries.
    EXPECT_EQ(server_.requestCount(), 3u);
    // Each attempt connects and reports 1000 afresh, but no status line ever comes, so 1001 is
    // missing and one 1004 closes the list.
    EXPECT_EQ(rec_.Ids(), (std::vector<int>{1000, 1000, 1000, 1004}));
}

TEST_F(HttpClientTest, FailureBeforeAnyBodyIsRetriedTransparently) {
    HttpReply reset;
    reset.ending = HttpReply::Ending::kReset;
    reset.endAfter = 0;
    // Answers leave the queue in order: the reset meets the first attempt and the good body meets
    // the retry.
    server_.enqueue(reset);
    const std::string body = Pattern(30000);
    server_.enqueue(HttpReply::Ok(body));
    CVHttpClient& c = NewClient();
    ASSERT_EQ(c.RequestGet(Url(server_.url("/flaky")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    EXPECT_EQ(server_.requestCount(), 2u);
    EXPECT_EQ(rec_.Ids().back(), 1003);
    // The body appears once and whole, so the failed attempt added nothing to what the observer
    // received.
    EXPECT_TRUE(rec_.Data() == body);
}

TEST_F(HttpClientTest, FailureAfterBodyBytesWereHandedOnIsNotRepeated) {
    // Sending the request again would hand the observer the same bytes twice.
    const std::string body = Pattern(100000);
    HttpReply cut = HttpReply::Ok(body);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    // Announces 100000 bytes and sends 40000. The missing 60000 are what lets the client tell the
    // early close from a normal end.
    cut.raw = head + body.substr(0, 40000);
    cut.ending = HttpReply::Ending::kClose;
    // Counted over head and body together, so everything in raw goes out before the connection
    // closes.
    cut.endAfter = cut.raw.size();
    // As the default answer it would also serve a repeated request, which would then show in the
    // request count and as doubled data.
    server_.setDefault(cut);
    CVHttpClient& c = NewClient();
    ASSERT_EQ(c.RequestGet(Url(server_.url("/cut")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(rec_.Ids().back(), 1004);
    EXPECT_EQ(rec_.TerminalCount(), 1u);
    // What arrived before the break is still delivered; the failure is reported after it.
    EXPECT_TRUE(rec_.Data() == body.substr(0, 40000));
}

TEST_F(HttpClientTest, TimeOutsAreRetriedTwiceThenReported) {
    HttpReply silent = HttpReply::Ok("late");
    // Far longer than the client's 150 ms, so no attempt can be answered in time, however slow the
    // machine is.
    silent.delayMs = 60000;
    server_.setDefault(silent);
    CVHttpClient& c = NewClient();
    c.SetTimeOut(150);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/silent")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    // On a busy machine the server may read the last request after the
    // client gave up on it.
    EXPECT_TRUE(server_.waitForRequests(3));
    EXPECT_EQ(server_.requestCount(), 3u);
    // Connecting works on each attempt, hence three times 1000. The end is 1011 and not 1004,
    // which keeps a silent server apart from a broken connection.
    EXPECT_EQ(rec_.Ids(), (std::vector<int>{1000, 1000, 1000, 1011}));
}

TEST_F(HttpClientTest, ConnectThatNeverCompletesTimesOut) {
    // A kept connection of another client is always writable, so the
    // manager's select returns at once instead of waiting its 3 seconds for
    // the stalled connect.
    server_.setDefault(HttpReply::Ok("kept"));
    CVHttpClient& keeper = NewClient();
    keeper.SetKeepAlive(1);
    ASSERT_EQ(keeper.RequestGet(Url(server_.url("/keep")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    // The keeper's connection has to stay open, but events from its shutdown must not mix with
    // those of the client under test. It is detached first and the recorder emptied after that.
    keeper.DetachHttpEventObserver(&rec_);
    rec_.Clear();

    // A port on which the connection attempt neither succeeds nor is refused, so that only the
    // client's time-out can end it.
    tamor_devkit::StalledListener stalled;
    CVHttpClient& c = NewClient();
    c.SetTimeOut(150);
    ASSERT_EQ(c.RequestGet(Url("http://127.0.0.1:" + std::to_string(stalled.port()) + "/"), 2, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    // The connection never came about, so there is no 1000 before the time-out.
    EXPECT_EQ(rec_.Ids(), std::vector<int>{1011});
}

TEST_F(HttpClientTest, GzipBodyIsHandedOnRawAndDecodedAtTheEnd) {
    const std::string body = Text(300000);
    HttpReply gz = HttpReply::Ok(body);
    gz.gzip = true;
    gz.dripBytes = 8192;  // several receives, so several raw pieces
    server_.enqueue(gz);
    CVHttpClient& c = NewClient();
    c.SetUseGzip(1);
    int gzipSeen = -1;
    rec_.SetHook([&](CVHttpClient* client, const RecordedEvent& e) {
        if (e.id == 1003) gzipSeen = client->IsResponseGzip();
        return 0;
    });
    ASSERT_EQ(c.RequestGet(Url(server_.url("/gz")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("Accept-Encoding"), "gzip");
    EXPECT_GE(rec_.Count(1002), 2u);
    // The data events carry the compressed bytes as received, so joining them gives the gzip
    // member and not the text.
    EXPECT_TRUE(rec_.Data() == tamor_devkit::GzipMember(body));
    ASSERT_EQ(rec_.Ids().back(), 1003);
    // The decoded text comes in one piece with the completion. An observer that appended this to
    // the data events would hold the body twice, once packed and once plain.
    EXPECT_TRUE(rec_.Events().back().data == body);
    EXPECT_EQ(rec_.Events().back().length, 300000);
    EXPECT_EQ(gzipSeen, 1);
}

TEST_F(HttpClientTest, DamagedGzipBodyIsABadAnswer) {
    std::string member = tamor_devkit::GzipMember(Text(5000));
    // A gzip member ends in 8 bytes, the CRC and then the length, 4 bytes each. The sixth byte
    // from the end therefore lies in the CRC: the packed data and the length stay correct and only
    // the checksum fails.
    member[member.size() - 6] ^= 0x55;  // the CRC
    server_.enqueue(Raw("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                        std::to_string(member.size()) + "\r\n\r\n" + member));
    CVHttpClient& c = NewClient();
    c.SetUseGzip(1);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/bad-gz")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    // The damage shows only when the whole member is decoded at the end, so raw pieces may have
    // been handed on before the 1006 that replaces the completion.
    EXPECT_EQ(rec_.Ids().back(), 1006);
    EXPECT_EQ(rec_.Count(1003), 0u);
}

TEST_F(HttpClientTest, RedirectsEndTheRequest) {
    // A 302 ends the request in each case and the client leaves following it to the caller. The
    // target decides how it ends: another page gives 1120, the error page counts as a bad answer,
    // and without a Location the answer completes like any other.
    struct Case {
        const char* name;
        tamor_devkit::HeaderList headers;
        int last;
    };
    const Case cases[] = {
        {"to another page", {{"Location", "http://127.0.0.1:1/next"}}, 1120},
        {"to an error page", {{"Location", "http://error.example/x"}}, 1006},
        {"without a location", {}, 1003},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rec_.Clear();
        server_.enqueue(HttpReply::Status(302, "moved", k.headers));
        CVHttpClient& c = NewClient();
        ASSERT_EQ(c.RequestGet(Url(server_.url("/moved")), 1, 1), 1);
        ASSERT_TRUE(rec_.WaitForEnd());
        StopClients();
        // Each case starts with a new client, so nothing of the previous answer can affect it.
        clients_.clear();
        EXPECT_EQ(rec_.Ids().back(), k.last);
        EXPECT_EQ(rec_.TerminalCount(), 1u);
    }
}

TEST_F(HttpClientTest, MalformedAnswerIsABadAnswer) {
    // A chunk has to begin with its size in hexadecimal, and "zz" is none. The head itself is well
    // formed, so the failure comes from the body.
    server_.enqueue(Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"));
    CVHttpClient& c = NewClient();
    ASSERT_EQ(c.RequestGet(Url(server_.url("/garbled")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    EXPECT_EQ(rec_.Ids().back(), 1006);
    EXPECT_EQ(rec_.TerminalCount(), 1u);
}

TEST_F(HttpClientTest, RangeThatTheServerIgnoresIsRefused) {
    server_.enqueue(HttpReply::Ok(Pattern(1000)));
    CVHttpClient& c = NewClient();
    // The caller's own range is sent even by a client with one slot. A 200 with the whole resource
    // would put bytes at the wrong place for a caller that asked for a part, so it ends in 1008.
    c.AddHeader(CVString("Range"), CVString("bytes=0-99"));
    ASSERT_EQ(c.RequestGet(Url(server_.url("/norange")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    EXPECT_EQ(rec_.Ids().back(), 1008);
    EXPECT_EQ(rec_.TerminalCount(), 1u);
    EXPECT_EQ(server_.requests()[0].header("Range"), "bytes=0-99");
}

TEST_F(HttpClientTest, PostSendsTheFormAndDeliversTheAnswer) {
    server_.enqueue(HttpReply::Ok("stored"));
    CVHttpClient& c = NewClient(3);  // a POST uses the first slot only
    c.AddPostParam(CVString("name"), CVString("home"));
    c.AddPostParam(CVString("x"), CVString("116"));
    ASSERT_EQ(c.RequestPost(Url(server_.url("/form")), 8), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    ASSERT_EQ(server_.requests().size(), 1u);
    const ReceivedRequest r = server_.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_FALSE(r.hasHeader("Range"));
    // Collected in a set, because the test makes no demand on the order in which the parameters
    // are sent.
    std::set<std::string> pairs;
    size_t at = 0;
    // Splits at each '&'. For "name=home&x=116" the first pass finds it at 9 and stores
    // "name=home", the second starts at 10, finds none, stores the rest and leaves the loop.
    while (at <= r.body.size()) {
        size_t amp = r.body.find('&', at);
        pairs.insert(r.body.substr(at, amp == std::string::npos ? std::string::npos : amp - at));
        if (amp == std::string::npos) break;
        at = amp + 1;
    }
    EXPECT_EQ(pairs, (std::set<std::string>{"name=home", "x=116"}));
    EXPECT_EQ(rec_.Data(), "stored");
    // The method field in the event record is 1 for a POST and 0 for a GET.
    for (const auto& e : rec_.Events()) EXPECT_EQ(e.record.method, 1);
}

TEST_F(HttpClientTest, RawBodyGoesOutAsGivenAndTheSyncPostReturnsTheStatus) {
    // status the server answers, its delay, what the caller gets back
    const struct {
        int status;
        int delayMs;
        int expected;
    } cases[] = {{200, 0, 200}, {500, 0, 500}, {204, 0, 204}, {200, 60000, -1}};
    // Bytes a form body would mangle: zeros, '&', '=', high bytes.
    const std::string body("\x1f\x8b\x08\0a&b=c\xff\r\n", 13);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.status);
        // A server for each case, so that the answer still being held back in the last one cannot
        // meet another request.
        LoopbackHttpServer server;
        HttpReply reply = HttpReply::Status(k.status);
        reply.delayMs = k.delayMs;
        server.enqueue(reply);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(
            CVHttpClient::PostRawSync(Url(server.url("/app.gif")), body.data(), static_cast<int>(body.size()), 1000, 0),
            k.expected);
        // The wait ends at the time-out, not with the late answer: a bound
        // far from both, however slow the machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        ASSERT_GE(server.requests().size(), 1u);
        const ReceivedRequest r = server.requests()[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/app.gif");
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.header("Content-Length"), std::to_string(body.size()));
        // The body goes out without a form type or any other claim about its content.
        EXPECT_FALSE(r.hasHeader("Content-Type"));
    }
    // Nothing listens: no answer. (A port held bound, so that no other
    // test's server can take it meanwhile.)
    {
        tamor_devkit::RefusingPort refusing;
        EXPECT_EQ(CVHttpClient::PostRawSync(Url("http://127.0.0.1:" + std::to_string(refusing.port()) + "/app.gif"),
                                            "x", 1, 1000, 0),
                  -1);
    }
    // A TLS address gives the same -1 as a missing answer; a caller cannot tell the two apart by
    // the result.
    EXPECT_EQ(CVHttpClient::PostRawSync(Url("https://127.0.0.1/app.gif"), "x", 1, 1000, 0), -1);
    // A gzip answer that inflates past the caller's limit is no answer.
    LoopbackHttpServer server;
    HttpReply inflating = HttpReply::Ok(std::string(200000, 'x'));
    inflating.gzip = true;
    server.enqueue(inflating);
    server.enqueue(inflating);
    EXPECT_EQ(CVHttpClient::PostRawSync(Url(server.url("/app.gif")), "x", 1, 30000, 100000), -1);
    // The limit is inclusive: the 200000 decoded bytes pass at 200000 and fail at 100000, although
    // the packed form is far smaller than either.
    EXPECT_EQ(CVHttpClient::PostRawSync(Url(server.url("/app.gif")), "x", 1, 30000, 200000), 200);
}

TEST_F(HttpClientTest, KeptConnectionIsReusedUnlessTheServerSaysClose) {
    struct Case {
        const char* name;
        tamor_devkit::HeaderList headers;
        // One connection means the second request went over the kept one; two means the client
        // opened a new one. The upper-case row shows that the header value is compared without
        // regard to case.
        int connections;
    };
    const Case cases[] = {
        {"no Connection header", {}, 1},
        {"Keep-Alive", {{"Connection", "Keep-Alive"}}, 1},
        {"close", {{"Connection", "close"}}, 2},
        {"CLOSE", {{"Connection", "CLOSE"}}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rec_.Clear();
        LoopbackHttpServer server;
        server.setDefault(HttpReply::Ok("kept", k.headers));  // the server itself keeps every connection
        CVHttpClient& c = NewClient();
        c.SetKeepAlive(1);
        ASSERT_EQ(c.RequestGet(Url(server.url("/1")), 1, 1), 1);
        ASSERT_TRUE(rec_.WaitForEnd(1));
        // Sent only after the first request has ended, because a connection can be reused only
        // once its answer is complete.
        ASSERT_EQ(c.RequestGet(Url(server.url("/2")), 2, 1), 1);
        ASSERT_TRUE(rec_.WaitForEnd(2));
        StopClients();
        // The server is local to this round, so the clients that may hold a connection to it go
        // first.
        clients_.clear();
        EXPECT_EQ(server.connectionCount(), k.connections);
        for (const auto& r : server.requests()) EXPECT_EQ(r.header("Connection"), "Keep-Alive");
    }
}

TEST_F(HttpClientTest, ObserverReturningOneStopsTheDelivery) {
    struct Counter : CVHttpEventObserver {
        int calls = 0;
        int OnHttpEvent(CVHttpClient*, int, void*, int, const HttpEventRecord*) override {
            ++calls;
            return 0;
        }
    } later;
    server_.enqueue(HttpReply::Ok("x"));
    CVHttpClient& c = NewClient();
    // The recorder was attached in NewClient and so sees each event before `later` does. Returning
    // 1 for the status event keeps that one event from `later`; the return value of 0 passes the
    // others on.
    rec_.SetHook([](CVHttpClient*, const RecordedEvent& e) { return e.id == 1001 ? 1 : 0; });
    EXPECT_EQ(c.AttachHttpEventObserver(&later), 1);
    // An observer can be attached once only; a second try is refused and does not lead to double
    // delivery.
    EXPECT_EQ(c.AttachHttpEventObserver(&later), 0);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    // Counts the 1100 event as well, because `later` receives it too when this happens to be the
    // first request of the process. With the events 1000, 1001, 1002 and 1003, for example, it is
    // called three times.
    EXPECT_EQ(later.calls, static_cast<int>(rec_.Ids(true).size()) - 1);
    EXPECT_EQ(c.DetachHttpEventObserver(&later), 1);
    EXPECT_EQ(c.DetachHttpEventObserver(&later), 0);
}

TEST_F(HttpClientTest, CancelAndNotifyEndsTheRequestForGood) {
    HttpReply slow = HttpReply::Ok(Pattern(400000));
    slow.dripBytes = 4096;
    // The body leaves in about 98 pieces with 5 ms between them, roughly half a second, so the
    // cancel after the first data event falls in the middle of it.
    slow.dripDelayMs = 5;
    server_.enqueue(slow);
    server_.enqueue(HttpReply::Ok("next"));
    CVHttpClient& c = NewClient();
    ASSERT_EQ(c.RequestGet(Url(server_.url("/slow")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitFor(1002));
    c.CancelAndNotify();
    ASSERT_TRUE(rec_.WaitFor(1010));
    // A later request on the same client: by its end the worker has made
    // many passes over the abandoned connection.
    ASSERT_EQ(c.RequestGet(Url(server_.url("/next")), 2, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd(2));
    StopClients();
    std::vector<RecordedEvent> events = rec_.Events();
    size_t cancelAt = 0;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].id == 1010) cancelAt = i;
    // The record in each event names its request by the parameter, so a late event of the
    // cancelled one would show here as a 1.
    for (size_t i = cancelAt + 1; i < events.size(); ++i) EXPECT_EQ(events[i].record.requestParam, 2) << i;
    size_t firstTerminals = 0;
    for (const auto& e : events)
        if (e.record.requestParam == 1 && HttpEventRecorder::IsTerminal(e.id)) ++firstTerminals;
    // The cancel event is itself the terminal one. A completion or failure reported besides it
    // would make two.
    EXPECT_EQ(firstTerminals, 1u);
    // Data of the cancelled request stays in the recorder, so only the last four bytes belong to
    // the second answer.
    EXPECT_EQ(rec_.Data().substr(rec_.Data().size() - 4), "next");
}

TEST_F(HttpClientTest, CancelThenGetNeverLosesTheNewRequest) {
    // get A / cancel / get B with small random gaps. In every other round
    // the worker is held while it builds a request (the client's data lock,
    // which the worker takes on every idle pass) until the cancel and the
    // new get are done, which is where a cancel key still waiting on the
    // slot used to close B's connection after B was sent.
    server_.setHandler([](const ReceivedRequest& r) { return HttpReply::Ok("body of " + r.target); });
    // One slot, so the new request has to take over the slot from the one just cancelled.
    CVHttpClient& c = NewClient();
    // A fixed seed repeats the same sequence of gaps on each run with the same library.
    std::mt19937 rng(72);
    std::uniform_int_distribution<int> gapUs(0, 3000);
    const int kRounds = 60;
    for (int i = 0; i < kRounds; ++i) {
        // Every request gets its own parameter: round 0 uses 1 and 2, round 1 uses 3 and 4. Events
        // can so be assigned to their request after all rounds are over.
        const int a = 2 * i + 1, b = 2 * i + 2;
        ASSERT_EQ(c.RequestGet(Url(server_.url("/a" + std::to_string(i))), a, 1), 1);
        usleep(static_cast<useconds_t>(gapUs(rng)));
        const bool hold = i % 2 == 1;
        if (hold) {
            c.dataLock.Lock(-1);
            usleep(20000);  // a pass or two: the worker now waits for the lock
        }
        c.CancelRequest();
        usleep(static_cast<useconds_t>(gapUs(rng) / 3));
        ASSERT_EQ(c.RequestGet(Url(server_.url("/b" + std::to_string(i))), b, 1), 1);
        // Released only after both the cancel and the new request are in place, so the worker
        // meets them together when it goes on.
        if (hold) c.dataLock.Unlock();
        ASSERT_TRUE(rec_.WaitForRequestEnd(b)) << "round " << i << ": the new request was lost";
    }
    StopClients();

    std::vector<RecordedEvent> events = rec_.Events();
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        const int a = 2 * i + 1, b = 2 * i + 2;
        std::vector<int> bIds;
        std::string bData;
        // firstOfB starts past the end so that std::min works from the first hit. lastOfA means
        // something only when anyA is set, since 0 is also a real position.
        size_t aTerminals = 0, firstOfB = events.size(), lastOfA = 0;
        bool anyA = false;
        for (size_t k = 0; k < events.size(); ++k) {
            const RecordedEvent& e = events[k];
            // The first-request report can fall into round 0 and is not part of the sequence
            // checked below.
            if (e.id == 1100) continue;
            if (e.record.requestParam == a) {
                anyA = true;
                lastOfA = k;
                aTerminals += HttpEventRecorder::IsTerminal(e.id) ? 1 : 0;
            } else if (e.record.requestParam == b) {
                firstOfB = std::min(firstOfB, k);
                bIds.push_back(e.id);
                if (e.id == 1002) bData += e.data;
            }
        }
        // A was withdrawn without an event; it may have ended before that.
        EXPECT_LE(aTerminals, 1u);
        // A request cancelled before the worker took it up leaves no event at all, and then there
        // is no order to check.
        if (anyA) {
            EXPECT_LT(lastOfA, firstOfB) << "nothing of A after B began";
        }
        ASSERT_GE(bIds.size(), 3u);
        EXPECT_EQ(bIds.front(), 1000);
        EXPECT_EQ(bIds[1], 1001);
        EXPECT_EQ(bIds.back(), 1003);
        size_t bTerminals = 0;
        for (int id : bIds) bTerminals += HttpEventRecorder::IsTerminal(id) ? 1 : 0;
        EXPECT_EQ(bTerminals, 1u);
        EXPECT_EQ(bData, "body of /b" + std::to_string(i));
    }
}

TEST_F(HttpClientTest, CancelAndNotifyBeforeTheRequestIsBuiltCarriesItsOwnParameter) {
    server_.setDefault(HttpReply::Ok("x"));
    CVHttpClient& c = NewClient();
    // Leaves a POST with parameter 1 behind on the client. The cancel event below has to show the
    // GET with parameter 2, even though the worker has not built that request yet.
    ASSERT_EQ(c.RequestPost(Url(server_.url("/first")), 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd(1));
    // The worker builds nothing while the client's data lock is held here.
    c.dataLock.Lock(-1);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/second")), 2, 1), 1);
    c.CancelAndNotify();
    c.dataLock.Unlock();
    ASSERT_TRUE(rec_.WaitForEnd(2));
    StopClients();
    RecordedEvent last = rec_.Events().back();
    EXPECT_EQ(last.id, 1010);
    EXPECT_EQ(last.length, 2);
    EXPECT_EQ(last.record.requestParam, 2);
    EXPECT_EQ(last.record.method, 0);
    // Only the first request reached the server; the second was withdrawn before anything was
    // sent.
    EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(HttpClientTest, BodyLongerThanItsLengthIsCutAndItsConnectionNotReused) {
    // Announces 3 bytes and sends 6. The body ends after "abc" and "XYZ" is left over on the
    // connection.
    server_.enqueue(Raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcXYZ"));
    server_.enqueue(HttpReply::Ok("next"));
    CVHttpClient& c = NewClient();
    c.SetKeepAlive(1);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/long")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd(1));
    EXPECT_EQ(rec_.Ids(), (std::vector<int>{1000, 1001, 1002, 1003}));
    EXPECT_EQ(rec_.Data(), "abc");
    ASSERT_EQ(c.RequestGet(Url(server_.url("/next")), 2, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd(2));
    StopClients();
    EXPECT_EQ(rec_.Data(), "abcnext");
    // Both sides would have kept the connection, but the next answer read from it would begin with
    // the leftover "XYZ". A second connection shows that it was given up.
    EXPECT_EQ(server_.connectionCount(), 2);
}

TEST_F(HttpClientTest, InterimAnswersBeforeTheRealOneAreSkipped) {
    const std::string answer =
        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nreal";
    // At 0 the interim head and the real answer go out together, so the client has to go on
    // parsing in the same data. At 9 bytes per piece, heads and line ends are torn apart over many
    // receives.
    for (size_t drip : {size_t(0), size_t(9)}) {
        SCOPED_TRACE(drip);
        rec_.Clear();
        HttpReply reply = Raw(answer);
        reply.dripBytes = drip;  // in pieces: the interim head arrives alone
        reply.dripDelayMs = drip ? 5 : 0;
        server_.enqueue(reply);
        CVHttpClient& c = NewClient();
        int status = 0;
        rec_.SetHook([&](CVHttpClient* client, const RecordedEvent& e) {
            if (e.id == 1003) status = client->GetResponseCode();
            return 0;
        });
        ASSERT_EQ(c.RequestGet(Url(server_.url("/hints")), 1, 1), 1);
        ASSERT_TRUE(rec_.WaitForEnd());
        StopClients();
        clients_.clear();
        // The hook refers to `status` of this round, which is about to go out of scope.
        rec_.SetHook(nullptr);
        // The interim head raises no status event of its own; the one that is reported belongs to
        // the 200.
        EXPECT_EQ(rec_.Count(1001), 1u);
        EXPECT_EQ(rec_.Ids().back(), 1003);
        EXPECT_EQ(rec_.Data(), "real");
        EXPECT_EQ(status, 200);
    }
}

TEST_F(HttpClientTest, EndlessHeadIsABadAnswer) {
    // The header line never ends and no blank line follows, so waiting for a complete head would
    // not finish. The client has to give up because of the size.
    HttpReply endless = Raw("HTTP/1.1 200 OK\r\nX-Endless: " + std::string(300000, 'e'));
    server_.enqueue(endless);
    CVHttpClient& c = NewClient();
    ASSERT_EQ(c.RequestGet(Url(server_.url("/endless")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    EXPECT_EQ(rec_.Ids().back(), 1006);
    EXPECT_EQ(rec_.TerminalCount(), 1u);
}

TEST_F(HttpClientTest, GzipBodyBeyondTheDecodedLimitIsABadAnswerAndPaddingIsNot) {
    const std::string text = Text(200000);
    const std::string member = tamor_devkit::GzipMember(text);
    auto gzipAnswer = [](const std::string& bytes) {
        return Raw("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bytes.size()) +
                   "\r\n\r\n" + bytes);
    };
    struct Case {
        const char* name;
        std::string bytes;
        long long limit;
        int last;
    };
    const Case cases[] = {
        {"within the limit", member, 200000, 1003},
        {"one byte over the limit", member, 199999, 1006},
        {"zero padding after the member", member + std::string(512, '\0'), 0, 1003},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rec_.Clear();
        // The limit is static and holds for all clients of the process, which is why it is set for
        // each case and put back to 0 after the loop.
        GZipHelper::SetMaxDecodedSize(k.limit);
        server_.enqueue(gzipAnswer(k.bytes));
        CVHttpClient& c = NewClient();
        c.SetUseGzip(1);
        ASSERT_EQ(c.RequestGet(Url(server_.url("/gz")), 1, 1), 1);
        ASSERT_TRUE(rec_.WaitForEnd());
        StopClients();
        clients_.clear();
        EXPECT_EQ(rec_.Ids().back(), k.last);
        // On a refused answer the last event is no completion, so there is no decoded text to
        // compare.
        if (k.last == 1003) {
            EXPECT_TRUE(rec_.Events().back().data == text);
        }
    }
    GZipHelper::SetMaxDecodedSize(0);
}

// The caller's own body limit stops the decoding there; a client that
// decodes nothing hands the raw gzip bytes on and completes without data.
TEST_F(HttpClientTest, GzipBodyIsDecodedUpToTheCallersLimitOrNotAtAll) {
    const std::string text = Text(200000);
    const std::string member = tamor_devkit::GzipMember(text);
    // body limit (0: none), decode, last event, body too large
    struct Case {
        const char* name;
        int limit;
        int decode;
        int last;
        int tooLarge;
    };
    const Case cases[] = {
        {"within the limit", 200000, 1, 1003, 0},
        {"one byte over the limit", 199999, 1, 1006, 1},
        {"kept as it came", 10, 0, 1003, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rec_.Clear();
        server_.enqueue(Raw("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                            std::to_string(member.size()) + "\r\n\r\n" + member));
        CVHttpClient& c = NewClient();
        // This limit belongs to the one client and counts decoded bytes. The last case shows it:
        // with decoding off, a limit of 10 does not stop a member many times that size.
        c.SetMaxBodySize(k.limit);
        // SetUseGzip is not called here. The decoding goes by the Content-Encoding of the answer
        // and not by whether the client asked for gzip.
        c.SetDecodeGzip(k.decode);
        ASSERT_EQ(c.RequestGet(Url(server_.url("/gz")), 1, 1), 1);
        ASSERT_TRUE(rec_.WaitForEnd());
        EXPECT_EQ(rec_.Ids().back(), k.last);
        // Tells the reason for the 1006 apart: the same event also stands for a damaged or
        // malformed answer, where this flag is what a caller would look at.
        EXPECT_EQ(c.IsBodyTooLarge(), k.tooLarge);
        std::string raw;
        for (const RecordedEvent& e : rec_.Events())
            if (e.id == 1002) raw += e.data;
        if (k.decode && k.last == 1003) EXPECT_TRUE(rec_.Events().back().data == text);
        if (!k.decode) {
            EXPECT_TRUE(raw == member) << "the raw bytes, each once";
            EXPECT_TRUE(rec_.Events().back().data.empty());
        }
        StopClients();
        clients_.clear();
    }
}

TEST_F(HttpClientTest, HeaderTextWithLineBreaksNeverReachesTheWire) {
    server_.setDefault(HttpReply::Ok("x"));
    CVHttpClient& c = NewClient();
    // Three ways to start a header line of one's own: a CR LF in the value, a single LF in the
    // value, and a CR LF in the name.
    c.AddHeader(CVString("X-Note"), CVString("a\r\nInjected: 1"));
    c.AddHeader(CVString("X-Other"), CVString("b\nInjected: 2"));
    c.AddHeader(CVString("X-Bad\r\nInjected"), CVString("3"));
    c.AddHeader(CVString("X-Fine"), CVString("plain"));
    ASSERT_EQ(c.RequestGet(Url(server_.url("/")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    ASSERT_EQ(server_.requests().size(), 1u);
    const ReceivedRequest r = server_.requests()[0];
    EXPECT_EQ(r.head.find("Injected"), std::string::npos) << r.head;
    // The header is left out as a whole. Sending it with the breaks removed would still put
    // "Injected" into the head, which the check above rules out.
    EXPECT_FALSE(r.hasHeader("X-Note"));
    EXPECT_FALSE(r.hasHeader("X-Other"));
    EXPECT_EQ(r.header("X-Fine"), "plain");
}

TEST_F(HttpClientTest, OnlyPlainHttpUrlsAreFetched) {
    // URL, what the server sees, last event. Nothing else may go out: not in
    // clear text for a TLS URL, not to a port or host read from the wrong place.
    const std::string port = std::to_string(server_.port());
    server_.setDefault(HttpReply::Ok("x"));
    const struct {
        std::string url;
        size_t requests;
        int last;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/ok", 1, 1003},
        {"HTTP://127.0.0.1:" + port + "/upper-case-scheme", 1, 1003},
        {"https://127.0.0.1:" + port + "/tls", 0, 1004},
        {"127.0.0.1:" + port + "/no-scheme", 0, 1004},
        {"//127.0.0.1:" + port + "/no-scheme", 0, 1004},
        {"ftp://127.0.0.1:" + port + "/other-scheme", 0, 1004},
        {"http:///no-host", 0, 1004},
        {"http://:" + port + "/no-host", 0, 1004},
        {"http://127.0.0.1:/empty-port", 0, 1004},
        {"http://127.0.0.1:0/port-0", 0, 1004},
        {"http://127.0.0.1:65536/port-too-large", 0, 1004},
        {"http://127.0.0.1:" + port + "x/port-with-text", 0, 1004},
        {"http://user@127.0.0.1:" + port + "/user", 0, 1004},
        {"http://127.0.0.1:" + port + "/a b", 0, 1004},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.url);
        rec_.Clear();
        size_t before = server_.requestCount();
        CVHttpClient& c = NewClient();
        // The call accepts all of these addresses and returns 1. The refusal arrives later as an
        // event, so a caller has to wait for that even with an unusable address.
        ASSERT_EQ(c.RequestGet(Url(k.url), 1, 1), 1);
        ASSERT_TRUE(rec_.WaitForEnd());
        StopClients();
        clients_.clear();
        EXPECT_EQ(server_.requestCount() - before, k.requests);
        EXPECT_EQ(rec_.Ids().back(), k.last);
        EXPECT_EQ(rec_.TerminalCount(), 1u);
        if (k.last == 1004) {
            // No 1000 either, so no connection was opened.
            EXPECT_EQ(rec_.Ids(), std::vector<int>{1004}) << "refused at once, not after retries";
        }
    }
}

// ------------------------------------------------------------ parallel GET

class ParallelTest : public HttpClientTest {
protected:
    void SetUp() override {
        HttpClientTest::SetUp();
        // With blocks of 20480 bytes this makes three: 0 to 20479, 20480 to 40959 and a shorter
        // last one from 40960 to 49999, which has 9040 bytes.
        body_ = Pattern(50000);
    }
    // The server's threads read body_ while they answer (a block asked for
    // just before the request ended may still be answered): they are
    // joined before body_ goes with this fixture.
    void TearDown() override {
        HttpClientTest::TearDown();
        server_.stop();
    }
    // Answers every request with ranges, except where `special` says otherwise.
    void Serve(std::function<bool(const ReceivedRequest&, HttpReply&)> special = nullptr,
               const std::string& checkCode = "cc-1") {
        // `special` and `checkCode` are captured by value, since the server calls the handler long
        // after Serve has returned.
        server_.setHandler([this, special, checkCode](const ReceivedRequest& r) {
            HttpReply reply = HttpReply::Ok(body_);
            reply.ranges = true;
            reply.checkCode = checkCode;
            // `special` changes the reply in place and its return value is not used. An answer it
            // leaves alone goes out as an ordinary range answer.
            if (special) special(r, reply);
            return reply;
        });
    }
    std::vector<std::string> Ranges() {
        std::vector<std::string> out;
        // In the order in which the server recorded the requests. Blocks fetched side by side can
        // come in either order, so tests compare everything after the first as a set.
        for (const auto& r : server_.requests()) out.push_back(r.header("Range"));
        return out;
    }

    std::string body_;
};

TEST_F(ParallelTest, BlocksAreFetchedBySeveralSlotsAndJoinedInOrder) {
    Serve();
    CVHttpClient& c = NewClient(3, 20480);
    int total = -1, status = 0;
    CVString code;
    rec_.SetHook([&](CVHttpClient* client, const RecordedEvent& e) {
        if (e.id == 1003) {
            total = client->GetTotalLength();
            status = client->GetResponseCode();
            client->GetCheckCode(code);
        }
        return 0;
    });
    ASSERT_EQ(c.RequestGet(Url(server_.url("/file")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    std::vector<std::string> ranges = Ranges();
    ASSERT_EQ(ranges.size(), 3u);
    // The first block goes out alone, because only its answer tells the total size from which the
    // other ranges are worked out.
    EXPECT_EQ(ranges[0], "bytes=0-20479");
    EXPECT_EQ(std::set<std::string>(ranges.begin() + 1, ranges.end()),
              (std::set<std::string>{"bytes=20480-40959", "bytes=40960-49999"}));
    std::vector<ReceivedRequest> requests = server_.requests();
    // The code is learned from the first answer, so the first request cannot carry it. The later
    // blocks send it back to the server.
    EXPECT_FALSE(requests[0].hasHeader("CheckCode"));
    for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].header("CheckCode"), "cc-1");
    EXPECT_EQ(rec_.Ids().back(), 1003);
    EXPECT_EQ(rec_.TerminalCount(), 1u);
    EXPECT_TRUE(rec_.Data() == body_);
    // The size of the whole resource, not that of a single block, although each answer delivered
    // at most 20480 bytes.
    EXPECT_EQ(total, 50000);
    EXPECT_EQ(status, 206);
    EXPECT_TRUE(code == CVString("cc-1"));
}

TEST_F(ParallelTest, CallerRangeIsCutIntoBlocks) {
    Serve();
    CVHttpClient& c = NewClient(3, 20480);
    c.SetKeepAlive(1);
    // 45000 bytes, cut from the start of the caller's range and not at multiples of the block
    // size: 1000 + 20480 - 1 gives 21479 as the first end, and the last block stops at 45999 with
    // 4040 bytes.
    c.AddHeader(CVString("Range"), CVString("bytes=1000-45999"));
    ASSERT_EQ(c.RequestGet(Url(server_.url("/partial")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    std::vector<std::string> ranges = Ranges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], "bytes=1000-21479");
    EXPECT_EQ(std::set<std::string>(ranges.begin() + 1, ranges.end()),
              (std::set<std::string>{"bytes=21480-41959", "bytes=41960-45999"}));
    EXPECT_EQ(rec_.Ids().back(), 1003);
    EXPECT_TRUE(rec_.Data() == body_.substr(1000, 45000));
}

// A download resumed at a byte asks for the rest without knowing the end.
TEST_F(ParallelTest, AnOpenRangeRunsToTheEnd) {
    Serve();
    CVHttpClient& c = NewClient(3, 20480);
    c.SetKeepAlive(1);
    // The end is unknown when the first block is asked for. Its answer names a total of 50000, so
    // the second block runs from 40480 to 49999 and no third is needed.
    c.AddHeader(CVString("Range"), CVString("bytes=20000-"));
    ASSERT_EQ(c.RequestGet(Url(server_.url("/partial")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    std::vector<std::string> ranges = Ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "bytes=20000-40479");
    EXPECT_EQ(ranges[1], "bytes=40480-49999");
    EXPECT_EQ(rec_.Ids().back(), 1003);
    EXPECT_TRUE(rec_.Data() == body_.substr(20000));
}

TEST_F(ParallelTest, GzipResourceIsDecodedOnceWhole) {
    const std::string member = tamor_devkit::GzipMember(body_);  // hardly shrinks: still three blocks
    // Makes sure that the packed form exceeds two blocks; a smaller one would need fewer than the
    // three requests expected below.
    ASSERT_GT(member.size(), 40960u);
    Serve([](const ReceivedRequest&, HttpReply& reply) {
        // The ranges then apply to the packed bytes, so a single block is no gzip member of its
        // own. Decoding has to wait until all of them are joined.
        reply.gzip = true;
        return true;
    });
    CVHttpClient& c = NewClient(3, 20480);
    c.SetUseGzip(1);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/packed")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    EXPECT_EQ(server_.requestCount(), 3u);
    EXPECT_TRUE(rec_.Data() == member);  // raw pieces, in order
    ASSERT_EQ(rec_.Ids().back(), 1003);
    EXPECT_TRUE(rec_.Events().back().data == body_);
}

TEST_F(ParallelTest, FailedBlockResumesWhereItsDataStopped) {
    std::atomic<bool> cutOnce{false};
    Serve([&](const ReceivedRequest& r, HttpReply& reply) {
        // Only the first request for this block is cut. The range is tested first, so requests for
        // other blocks do not use up the flag. It is atomic because the handler can run on several
        // server threads.
        if (r.header("Range") == "bytes=20480-40959" && !cutOnce.exchange(true)) {
            reply.raw = PartialHead(20480, 40959, 50000, 20480, "CheckCode: cc-1\r\n") + body_.substr(20480, 5000);
            reply.ending = HttpReply::Ending::kClose;
            reply.endAfter = reply.raw.size();
        }
        return true;
    });
    CVHttpClient& c = NewClient(3, 20480);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/resume")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    std::vector<std::string> ranges = Ranges();
    // 5000 bytes of the block had arrived, so the retry starts at 20480 + 5000 = 25480 and keeps
    // the old end. Asking for the full block again would repeat data already received.
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), "bytes=25480-40959"), ranges.end());
    EXPECT_EQ(rec_.Ids().back(), 1003);
    EXPECT_TRUE(rec_.Data() == body_);
}

TEST_F(ParallelTest, HostileBlockAnswersNeverLandOutsideTheDownload) {
    struct Case {
        const char* name;
        const char* range;  // the request answered specially
        std::function<std::string(const std::string& body)> answer;
        // Compared with the end of the event list only, since the number of data events before it
        // depends on timing. A differing total is reported like a differing check code, with 1009
        // after the 1006.
        std::vector<int> tail;  // the last events
    };
    const Case cases[] = {
        {"block answered from another offset", "bytes=20480-40959",
         [](const std::string& b) { return PartialHead(0, 20479, 50000, 20480, "CheckCode: cc-1\r\n") + b.substr(0, 20480); },
         {1006}},
        {"block answered from far outside", "bytes=40960-49999",
         [](const std::string& b) {
             // The range has the right length, 9040 bytes, and only its position is wrong. An
             // offset used without a check would point almost two billion bytes past the start.
             return PartialHead(2000000000, 2000009039, 50000, 9040, "CheckCode: cc-1\r\n") + b.substr(40960);
         },
         {1006}},
        {"first answer from another offset", "bytes=0-20479",
         [](const std::string& b) { return PartialHead(100, 20579, 50000, 20480) + b.substr(100, 20480); },
         {1006}},
        {"first answer shorter than its block", "bytes=0-20479",
         [](const std::string& b) { return PartialHead(0, 99, 50000, 100) + b.substr(0, 100); },
         {1006}},
        {"block shorter than asked", "bytes=20480-40959",
         [](const std::string& b) { return PartialHead(20480, 20579, 50000, 100, "CheckCode: cc-1\r\n") + b.substr(20480, 100); },
         {1006}},
        {"another total", "bytes=40960-49999",
         [](const std::string& b) { return PartialHead(40960, 49999, 90000, 9040, "CheckCode: cc-1\r\n") + b.substr(40960); },
         {1006, 1009}},
        {"another status", "bytes=20480-40959",
         [](const std::string& b) {
             // The range and the length are the ones asked for, so the status 200 is all there is
             // to object to.
             return "HTTP/1.1 200 OK\r\nContent-Range: bytes 20480-40959/50000\r\nCheckCode: cc-1\r\nContent-Length: 20480\r\n\r\n" +
                    b.substr(20480, 20480);
         },
         {1006}},
        {"partial answer without Content-Range", "bytes=20480-40959",
         [](const std::string& b) {
             // Without a Content-Range the client cannot know which bytes it got, and this ends as
             // a refused range and not as a bad answer.
             return "HTTP/1.1 206 Partial Content\r\nContent-Length: 20480\r\n\r\n" + b.substr(20480, 20480);
         },
         {1008}},
        {"block longer than asked is cut at its end", "bytes=40960-49999",
         [](const std::string& b) {
             // 9040 true bytes followed by 20960 'X' make up the announced 30000. Everything past
             // the end of the block is dropped and the download still completes.
             return PartialHead(40960, 49999, 50000, 30000, "CheckCode: cc-1\r\n") + b.substr(40960) + std::string(20960, 'X');
         },
         {1003}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rec_.Clear();
        Serve([&](const ReceivedRequest& r, HttpReply& reply) {
            // Other blocks get their normal answer, so the special one meets a download that is
            // otherwise going well.
            if (r.header("Range") == k.range) reply.raw = k.answer(body_);
            return true;
        });
        CVHttpClient& c = NewClient(3, 20480);
        // Nothing of an ended request may still wait to be started.
        int busyAtEnd = -1;
        rec_.SetHook([&](CVHttpClient* client, const RecordedEvent& e) {
            // Asked inside the terminal event, when blocks not yet started must already have been
            // dropped. The starting value of -1 would show that the hook never saw such an event.
            if (HttpEventRecorder::IsTerminal(e.id)) busyAtEnd = client->IsBusy();
            return 0;
        });
        ASSERT_EQ(c.RequestGet(Url(server_.url("/hostile")), 1, 1), 1);
        ASSERT_TRUE(rec_.WaitForEnd());
        StopClients();
        clients_.clear();
        std::vector<int> ids = rec_.Ids();
        ASSERT_GE(ids.size(), k.tail.size());
        EXPECT_EQ(std::vector<int>(ids.end() - static_cast<long>(k.tail.size()), ids.end()), k.tail);
        EXPECT_EQ(rec_.TerminalCount(), 1u);
        EXPECT_EQ(busyAtEnd, 0);
        std::string data = rec_.Data();
        // Whatever was handed on before the end has to be a beginning of the real body. Data
        // longer than the body fails too, because substr stops at its end.
        EXPECT_TRUE(data == body_.substr(0, data.size()));  // only true bytes, in order
        if (k.tail.back() == 1003) {
            EXPECT_TRUE(data == body_);
        }
    }
}

TEST_F(ParallelTest, CheckCodeMismatchIsABadAnswerFollowedBy1009) {
    Serve([&](const ReceivedRequest& r, HttpReply& reply) {
        if (r.header("Range") == "bytes=40960-49999") reply.checkCode = "cc-2";
        return true;
    });
    CVHttpClient& c = NewClient(3, 20480);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/changed")), 1, 1), 1);
    // Waits for 1009 itself: the 1006 that ends the request comes before it, and a test that
    // stopped there could miss the second event.
    ASSERT_TRUE(rec_.WaitFor(1009));
    StopClients();
    std::vector<int> ids = rec_.Ids();
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[ids.size() - 2], 1006);
    EXPECT_EQ(ids.back(), 1009);
    EXPECT_EQ(rec_.Count(1003), 0u);
    EXPECT_EQ(rec_.TerminalCount(), 1u);
}

TEST_F(ParallelTest, CheckCodeWithLineBreaksIsNotEchoed) {
    // Meant for the client to read and send back: the later blocks repeat the code of the first
    // answer, and a line break in it would start a header of its own.
    Serve(nullptr, "cc\nInjected: 1");
    CVHttpClient& c = NewClient(3, 20480);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/echo")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd());
    StopClients();
    std::vector<ReceivedRequest> requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.head.find("Injected"), std::string::npos) << r.head;
        // The code is left out of the requests altogether, and the download goes on without it to
        // a normal end.
        EXPECT_FALSE(r.hasHeader("CheckCode"));
    }
    EXPECT_EQ(rec_.Ids().back(), 1003);
    EXPECT_TRUE(rec_.Data() == body_);
}

TEST_F(ParallelTest, ServerWithoutRangesIsRefusedAndRedirectStillWorks) {
    // A plain 200 to the request for the first block. With three slots the client needs ranges, so
    // it ends with 1008 and does not fall back to taking the body whole.
    server_.enqueue(HttpReply::Ok(body_));
    CVHttpClient& c = NewClient(3, 20480);
    ASSERT_EQ(c.RequestGet(Url(server_.url("/plain")), 1, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd(1));
    EXPECT_EQ(rec_.Ids().back(), 1008);

    server_.enqueue(HttpReply::Status(302, "moved", {{"Location", "http://127.0.0.1:1/elsewhere"}}));
    // Uses the same client again, to show that a refused request leaves it ready for the next one.
    ASSERT_EQ(c.RequestGet(Url(server_.url("/moved")), 2, 1), 1);
    ASSERT_TRUE(rec_.WaitForEnd(2));
    StopClients();
    EXPECT_EQ(rec_.Ids().back(), 1120);
    // Covers both requests: neither the 50000 bytes of the refused answer nor the text of the
    // redirect page reached the observer.
    EXPECT_EQ(rec_.Count(1002), 0u);
}

}  // namespace
}  // namespace _tamor_vi
