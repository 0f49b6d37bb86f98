/*
 * Drives a slot in two ways. The first tests leave it unregistered, so no worker touches it and
 * the trigger queue, the cancel mark and the busy state can be checked step by step. The fixture
 * tests register it with the socket manager and run whole requests against a loopback server: the
 * worker reports codes into a log, and the test thread waits on that log. The worker must be
 * stopped before the log goes away.
 */
#include "vi/com/http/VHttpSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "testsupport/net/HttpEventRecorder.h"
#include "vi/com/http/VHttpRequest.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VDNSParser.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {
namespace {

using tamor_devkit::HttpReply;
using tamor_devkit::LoopbackHttpServer;

// Records the codes a slot reports (phase 1) on the worker.
struct CodeLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;

    static void Callback(void* context, CVHttpSocket* slot, int phase) {
        if (phase != CVHttpSocket::kPhaseCode) return;
        CodeLog* log = static_cast<CodeLog*>(context);
        std::lock_guard<std::mutex> g(log->mutex);
        log->codes.push_back(slot->code.load());
        log->changed.notify_all();
    }
    // Searches the whole history, so a code reported before the call still counts; gives false
    // after 20 seconds.
    bool WaitFor(int code) {
        std::unique_lock<std::mutex> g(mutex);
        return changed.wait_for(g, std::chrono::seconds(20), [&] {
            for (int c : codes)
                if (c == code) return true;
            return false;
        });
    }
    std::vector<int> Codes() {
        std::lock_guard<std::mutex> g(mutex);
        return codes;
    }
};

// Polls every 5 ms for up to 2000 rounds, about 10 seconds plus the time done takes, then checks
// once more.
bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

std::vector<std::string> Actions(CVHttpSocket& slot) {
    std::vector<std::string> out;
    slot.actionLock.Lock(-1);
    for (int i = 0; i < slot.actions.GetSize(); ++i) {
        std::string s;
        for (int k = 0; k < slot.actions[i].GetLength(); ++k) s.push_back(static_cast<char>(slot.actions[i][k]));
        out.push_back(s);
    }
    slot.actionLock.Unlock();
    return out;
}

TEST(HttpSocketTriggers, OneWaitingTriggerIsEnoughAndCancelReplacesThem) {
    CVHttpSocket slot;
    slot.QueueUrl(CVString("http://127.0.0.1/a"));
    slot.QueueUrl(CVString("http://127.0.0.1/b"));
    EXPECT_EQ(Actions(slot), std::vector<std::string>{"http://127.0.0.1/a"});

    slot.Cancel(CVString("any key at all"));
    EXPECT_EQ(slot.cancelled.load(), 1);
    EXPECT_EQ(Actions(slot), std::vector<std::string>{"default_cancel_key"});

    slot.QueueUrl(CVString("http://127.0.0.1/c"));
    slot.QueueUrl(CVString("http://127.0.0.1/d"));
    // With the cancel key at the head, both later URLs are kept in order, so the one-trigger limit
    // seen above does not apply and three entries wait.
    EXPECT_EQ(Actions(slot), (std::vector<std::string>{"default_cancel_key", "http://127.0.0.1/c", "http://127.0.0.1/d"}));

    // An empty key only marks the slot.
    CVHttpSocket other;
    other.QueueUrl(CVString("http://127.0.0.1/a"));
    other.Cancel(CVString());
    EXPECT_EQ(other.cancelled.load(), 1);
    EXPECT_EQ(Actions(other), std::vector<std::string>{"http://127.0.0.1/a"});
}

TEST(HttpSocketTriggers, BusyWhilePendingOrWorkingUnlessCancelled) {
    CVHttpSocket slot;
    EXPECT_EQ(slot.IsBusy(), 0);
    CVHttpGet get;
    get.SetUrl(CVString("http://127.0.0.1:1/x"));
    ASSERT_EQ(slot.AttachRequest(&get), 1);
    EXPECT_EQ(slot.code.load(), CVHttpSocket::kAttached);
    EXPECT_EQ(slot.IsBusy(), 1);
    slot.Cancel(CVString());
    EXPECT_EQ(slot.IsBusy(), 1);  // the attached request still waits
    // Takes the copy out of the slot and frees it here; the null left behind keeps the destructor
    // from freeing it again.
    VDelete(slot.pendingRequest.exchange(nullptr));
    EXPECT_EQ(slot.IsBusy(), 0);
    // Cleared by hand, because AttachRequest would also leave a pending request, which makes the
    // slot busy by itself. Now only the code decides: 6 is busy, 104 is not.
    slot.cancelled = 0;
    slot.code = CVHttpSocket::kBody;
    EXPECT_EQ(slot.IsBusy(), 1);
    slot.code = CVHttpSocket::kReceiveFailed;
    EXPECT_EQ(slot.IsBusy(), 0);
}

class HttpSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        CVCMMap::LoadCodePageTables();
        CVDNSParser::SetResolveFunction(&tamor_test::LoopbackOnlyResolve);
        lastNetActivity = VSocketTimeSeconds();
        // The callback is in place before the worker starts, so no report can be lost or race with
        // SetCallback.
        slot_.SetCallback(&CodeLog::Callback, &log_);
        ASSERT_EQ(slot_.Register(), 1);
        ASSERT_EQ(CVSocketMan::GetInstance()->StartThread(), 1);
    }
    void TearDown() override {
        // Comes first, so that the worker no longer runs when the global resolver is reset.
        slot_.Release();  // the last socket: the manager stops and joins its worker
        CVDNSParser::SetResolveFunction(nullptr);
        lastNetActivity = 0;
    }
    void Start(const std::string& path, const char* range = nullptr) {
        CVHttpGet get;
        get.SetUrl(CVString(server_.url(path).c_str()));
        if (range) get.AddHeader(CVString("Range"), CVString(range));
        ASSERT_EQ(slot_.AttachRequest(&get), 1);
    }

    LoopbackHttpServer server_;
    CodeLog log_;
    CVHttpSocket slot_;
};

TEST_F(HttpSocketTest, AnswerInOneReceiveReportsStatusHeadersAndCompleteOnly) {
    server_.enqueue(HttpReply::Ok("hello"));
    Start("/one");
    ASSERT_TRUE(log_.WaitFor(CVHttpSocket::kComplete));
    // 6 is absent because the short body ends in the same receive as the headers.
    EXPECT_EQ(log_.Codes(), (std::vector<int>{3, 4, 5, 7}));
    char body[16] = {0};
    EXPECT_EQ(slot_.response.ReadBody(body, sizeof body), 5);
    EXPECT_STREQ(body, "hello");
}

TEST_F(HttpSocketTest, RangeAnsweredWithoutContentRangeReports108) {
    server_.enqueue(HttpReply::Ok("whole body"));
    Start("/range", "bytes=0-3");
    ASSERT_TRUE(log_.WaitFor(CVHttpSocket::kComplete));
    // 108 takes the place of 5 and does not end the exchange: the full body is still read up to 7.
    EXPECT_EQ(log_.Codes(), (std::vector<int>{3, 4, 108, 7}));
}

TEST_F(HttpSocketTest, CancelKeyClosesTheConnectionAtTheNextPass) {
    HttpReply slow = HttpReply::Ok("late");
    // Longer than both waiting limits, so the answer cannot arrive before the cancel is seen.
    slow.delayMs = 30000;
    server_.enqueue(slow);
    Start("/slow");
    ASSERT_TRUE(log_.WaitFor(CVHttpSocket::kConnected));
    ASSERT_TRUE(server_.waitForRequests(1));
    slot_.Cancel(CVString("mine"));
    // Cancel has already set the mark to 1, so both zeros together show that the worker has
    // handled the key.
    ASSERT_TRUE(WaitUntil([&] { return slot_.code.load() == 0 && slot_.cancelled.load() == 0; }));
    slot_.socket.lock.Lock(-1);
    EXPECT_EQ(slot_.socket.fd, -1);
    EXPECT_EQ(slot_.socket.state, CVSocket::kIdle);
    slot_.socket.lock.Unlock();
    EXPECT_EQ(slot_.IsBusy(), 0);
}

}  // namespace
}  // namespace _tamor_vi
