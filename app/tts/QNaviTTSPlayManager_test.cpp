/*
 * Drives the speech manager and the NaviTTS functions over a recording kit, and in one test over
 * the real one. A test asks for speech, the manager calls the kit through its table of functions,
 * and the log shows which actions arrived and in what order. Reports queued by a test go out on
 * the kit's own thread, where the manager posts its notifications. The fixture sets the static kit
 * pointer before the manager can start and clears it only after the manager is released. The
 * resource files are copied to a temporary folder, so a test may damage them.
 */
#include "app/tts/QNaviTTSPlayManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviNotifications.h"
#include "app/tts/NaviTTS.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

namespace {

using tamor_platform::AudioOutput;
using tamor_platform::AudioSession;
using tamor_platform::CallCenter;
using tamor_platform::CallState;
using tamor_platform::NotificationCenter;

// A speech kit that records what it is asked and reports on a thread of its
// own, like the real one; a test ends the prompt with Finish().
class FakeKit {
public:
    // The table's functions carry no user pointer, so they find their object here; only one fake
    // kit can be in use at a time.
    static FakeKit* current;

    // Not recursive, and Log and SetState take it themselves: a table function calls them before
    // it locks, or without locking at all.
    std::mutex m;
    std::condition_variable wake;
    std::vector<std::string> calls;  // "init", "start:TEXT", "stop", ... in order
    std::vector<std::string> configs;
    int state = kHciStateNotInit;
    int initResult = 0, playerInitResult = 0;
    HciPlayerCallbacks cb;
    std::deque<std::pair<int, int>> reports;  // (event, error code: 0 for a state event)
    bool quit = false;
    std::thread thread;
    // Kept apart from the thread, which loses its id once PlayerRelease has moved it out.
    std::thread::id threadId;

    // The entries are matched to the members of HciKit by position. The table holds no state, so
    // the same one serves the kit object of each test.
    static const HciKit& Table() {
        static const HciKit kit = {Init,  Release, PlayerInit, PlayerRelease, Start,
                                   State, Pause,   Resume,     CanStop,       Stop};
        return kit;
    }
    // The prompt played to its end.
    void Finish() { Report(kHciEventEnd, 0, kHciStateIdle); }
    // Run tells an error from a state event by the code alone, so the code must not be 0.
    void Fail(int code) { Report(0, code, kHciStateIdle); }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> g(m);
        return calls;
    }
    // Changes the state without logging or reporting, so a test can set up a case unseen by the
    // manager.
    void SetState(int s) {
        std::lock_guard<std::mutex> g(m);
        state = s;
    }

private:
    // The state changes before the callback goes out, so an observer that plays the next text at
    // once finds the kit idle.
    void Report(int event, int code, int newState) {
        std::lock_guard<std::mutex> g(m);
        state = newState;
        reports.push_back({event, code});
        wake.notify_all();
    }
    // Body of the kit's thread: delivers the reports one by one in the order they were queued.
    void Run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            wake.wait(lock, [&] { return quit || !reports.empty(); });
            // Quitting wins over waiting reports; those still queued are not delivered.
            if (quit) return;
            const auto r = reports.front();
            reports.pop_front();
            const HciPlayerCallbacks c = cb;
            // The callback may come back into Start or State, which lock the same mutex; holding
            // it here would deadlock. The callbacks were copied above for use without it.
            lock.unlock();
            if (r.second)
                c.onError(0, r.second, c.errorUser);
            else
                c.onStateChange(r.first, c.stateUser);
            lock.lock();
        }
    }
    void Log(const std::string& s) {
        std::lock_guard<std::mutex> g(m);
        calls.push_back(s);
    }
    static int Init(const char* c) {
        current->Log("init");
        std::lock_guard<std::mutex> g(current->m);
        current->configs.push_back(c);
        return current->initResult;
    }
    static int Release() {
        current->Log("release");
        return 0;
    }
    static int PlayerInit(const char* c, const HciPlayerCallbacks* cb) {
        current->Log("playerInit");
        std::lock_guard<std::mutex> g(current->m);
        current->configs.push_back(c);
        // A refused player starts no thread and leaves the state as it was, though its
        // configuration is already recorded.
        if (current->playerInitResult) return current->playerInitResult;
        current->cb = *cb;
        current->state = kHciStateIdle;
        // Cleared for a start after a release; otherwise the new thread would return at once.
        current->quit = false;
        // The new thread waits for the mutex held here, so threadId is set before a callback can
        // run.
        current->thread = std::thread(&FakeKit::Run, current);
        current->threadId = current->thread.get_id();
        return 0;
    }
    // Returns only after a callback in progress has finished. A caller holding a lock that the
    // callback needs would therefore hang, which the teardown test relies on.
    static int PlayerRelease() {
        current->Log("playerRelease");
        std::unique_lock<std::mutex> lock(current->m);
        current->quit = true;
        current->state = kHciStateNotInit;
        current->wake.notify_all();
        // Moved out under the lock but joined after it is dropped, because Run needs the mutex to
        // see quit and leave.
        std::thread t = std::move(current->thread);
        lock.unlock();
        if (t.joinable()) t.join();
        return 0;
    }
    static int Start(const char* text, const char* c) {
        // Logged before the state is checked, so a refused text still shows up as a call.
        current->Log(std::string("start:") + text);
        std::lock_guard<std::mutex> g(current->m);
        current->configs.push_back(c);
        // Only an idle kit takes a text: playing, paused and not initialised all give the error.
        if (current->state != kHciStateIdle) return kHciErrState;
        current->state = kHciStatePlaying;
        return 0;
    }
    static int State() {
        std::lock_guard<std::mutex> g(current->m);
        return current->state;
    }
    static int Pause() {
        current->Log("pause");
        current->SetState(kHciStatePaused);
        return 0;
    }
    static int Resume() {
        current->Log("resume");
        current->SetState(kHciStatePlaying);
        return 0;
    }
    // Like State, a question that is not logged, so the expected lists hold only actions.
    static int CanStop() {
        std::lock_guard<std::mutex> g(current->m);
        return current->state == kHciStatePlaying || current->state == kHciStatePaused ? 1 : 0;
    }
    // Goes idle without queueing an end event, so a stopped prompt is not reported as finished.
    static int Stop() {
        current->Log("stop");
        current->SetState(kHciStateIdle);
        return 0;
    }
};
FakeKit* FakeKit::current = nullptr;

_tamor_vi::CVString Text(const char* utf8) {
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8), -1);
    return s;
}

// Waits (real time, a bound for a loaded machine) until done() holds.
template <class F>
bool Eventually(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more after the loop, so a condition that came true just at the deadline still
    // counts.
    return done();
}

// The resources of the build in a folder of the test's own.
class Manager : public testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"TTSPlayConfig.plist", "ding.mp3"})
            std::filesystem::copy_file(std::string(TAMOR_SOURCE_DIR) + "/resources/" + f, res_.file(f));
        FakeKit::current = &kit_;
        manager()->setKit(&FakeKit::Table());
        // The output volume is process-wide and goes into the play string, so it is reset before
        // and after a test.
        AudioSession::SetOutputVolume(1.0f);
    }
    void TearDown() override {
        // Must come before the pointer is cleared: tearing down calls the kit through it, and the
        // kit's thread has to be joined before kit_ is destroyed.
        QNaviTTSPlayManager::releaseInstance();
        FakeKit::current = nullptr;
        AudioSession::SetOutputVolume(1.0f);
    }
    static QNaviTTSPlayManager* manager() { return QNaviTTSPlayManager::getInstance(); }
    // A started manager observes both notifications once, which gives 2; a failed start must leave
    // 0.
    static std::size_t Observers() {
        return NotificationCenter::Default().ObserverCount(kQNaviNotificationDidEnterBackground) +
               NotificationCenter::Default().ObserverCount(kQNaviNotificationDidEnterForeground);
    }

    tamor_test::TempDir res_;
    // Initialised from res_, which therefore has to be declared first.
    tamor_test::ScopedEnv env_{"TAMOR_RESOURCES", res_.path().c_str()};
    FakeKit kit_;
};

TEST_F(Manager, PlayTextCases) {
    ASSERT_TRUE(manager()->start());
    // kit state before, interrupt, call state reported first (Disconnected:
    // none), result, what the kit was asked
    struct Case {
        int state;
        int interrupt;
        CallState call;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {kHciStateIdle, 0, CallState::Disconnected, 0, {"start:前方右转"}},
        {kHciStatePlaying, 0, CallState::Disconnected, 1, {}},
        {kHciStatePlaying, 1, CallState::Disconnected, 0, {"stop", "start:前方右转"}},
        {kHciStatePaused, 0, CallState::Disconnected, 0, {"start:前方右转"}},  // the kit refuses it
        {kHciStateIdle, 0, CallState::Incoming, 1, {}},
        {kHciStateIdle, 1, CallState::Connected, 1, {}},
        {kHciStateIdle, 0, CallState::Dialing, 0, {"start:前方右转"}},
    };
    for (const Case& c : cases) {
        // Ending a call makes the manager stop the prompt. That happens before the case's state is
        // set and the calls are counted, so the stop neither changes the state nor enters the
        // list.
        CallCenter::ReportCallState(CallState::Disconnected);
        if (c.call != CallState::Disconnected) CallCenter::ReportCallState(c.call);
        kit_.SetState(c.state);
        const std::size_t before = kit_.Calls().size();
        // 0 means handed over, not spoken: the paused case gives 0 although the kit refuses the
        // text. 1 means refused beforehand, because a prompt is playing without interrupt or a
        // call is on.
        EXPECT_EQ(NaviTTS_PlayText(Text("前方右转"), c.interrupt), c.result) << static_cast<int>(&c - cases);
        const auto calls = kit_.Calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()), c.calls)
            << static_cast<int>(&c - cases);
    }
    const auto len = QNaviLiteStorage::getInstance()->getGlobalLiteStorage().valueForKey("q_navi_curplaying_textLen");
    // The four characters take 12 bytes in UTF-8 but one UTF-16 unit each.
    EXPECT_EQ(len, tamor_platform::PlistValue::Integer(4));  // UTF-16 units
}

TEST_F(Manager, ACallRefusesTextsUntilItEnds) {
    ASSERT_TRUE(manager()->start());
    kit_.SetState(kHciStatePlaying);
    CallCenter::ReportCallState(CallState::Incoming);
    EXPECT_TRUE(manager()->isCalling());
    EXPECT_TRUE(NaviTTS_IsPlaying());  // the prompt goes on during the call
    CallCenter::ReportCallState(CallState::Disconnected);
    EXPECT_FALSE(manager()->isCalling());
    EXPECT_FALSE(NaviTTS_IsPlaying());  // stopped when the call ended
    EXPECT_EQ(NaviTTS_PlayText(Text("好"), 0), 0);

    // A call flag left over is cleared on the way back to the foreground.
    CallCenter::ReportCallState(CallState::Connected);
    NotificationCenter::Default().Post(kQNaviNotificationDidEnterBackground);
    EXPECT_TRUE(manager()->isCalling());
    NotificationCenter::Default().Post(kQNaviNotificationDidEnterForeground);
    EXPECT_FALSE(manager()->isCalling());
    // The log already holds "start:好" after the first call's stop, so this is a second stop, made
    // after that text.
    EXPECT_EQ(kit_.Calls().back(), "stop");
}

TEST_F(Manager, DingTextsPlayTheDingNotTheKit) {
    // With the clock held at 0 the ding cannot run out between the checks; the advance by 1000 ms
    // below takes it past its end.
    tamor_platform::ManualClockScope clock(0);
    ASSERT_TRUE(manager()->start());
    const std::size_t before = kit_.Calls().size();
    EXPECT_TRUE(manager()->isDingVoice("叮咚"));
    EXPECT_FALSE(manager()->isDingVoice("咚叮"));
    EXPECT_FALSE(manager()->isDingVoice(nullptr));
    // The first two of the three bytes E5 8F AE that make up "叮".
    EXPECT_FALSE(manager()->isDingVoice("\xe5\x8f"));  // cut short
    EXPECT_EQ(NaviTTS_PlayText(Text("叮"), 0), 0);
    EXPECT_TRUE(AudioOutput::Shared().AnyPlaying());
    EXPECT_FALSE(NaviTTS_IsPlaying());
    EXPECT_EQ(kit_.Calls().size(), before);
    tamor_platform::ProcessClock::Advance(1000);
    EXPECT_FALSE(AudioOutput::Shared().AnyPlaying());

    // A missing or damaged sound makes the ding silent.
    tamor_test::WriteFileText(res_.file("ding.mp3"), "damaged");
    // play gives false for a ding whether or not it sounds, so the check of the audio output is
    // what shows the silence.
    EXPECT_FALSE(manager()->play("叮"));
    EXPECT_FALSE(AudioOutput::Shared().AnyPlaying());
    std::filesystem::remove(res_.file("ding.mp3"));
    EXPECT_FALSE(manager()->play("叮"));
    EXPECT_FALSE(AudioOutput::Shared().AnyPlaying());
    EXPECT_EQ(kit_.Calls().size(), before);
}

TEST_F(Manager, ConfigurationStrings) {
    ASSERT_TRUE(manager()->start());
    // One string from the kit's initialisation and one from the player's; a played text would add
    // a third.
    ASSERT_EQ(kit_.configs.size(), 2u);
    EXPECT_EQ(kit_.configs[0], "platformId=(null),appNo=(null),developerId=(null),developerKey=(null),cloudUrl=(null)");
    EXPECT_EQ(kit_.configs[1], "initCapKeys=cmn,dataPath=" + res_.path() + "/");
    // output volume, the play string's volume
    const std::pair<float, const char*> volumes[] = {{1.0f, "9"}, {0.5f, "4"}, {0.15f, "0"}, {0.0f, "0"}, {0.25f, "1"}};
    // The expected values fit ten times the output volume less one, cut to a whole number and
    // never below 0: 0.25 gives 1.5 and so 1, 0.15 gives 0.5 and so 0.
    for (const auto& v : volumes) {
        AudioSession::SetOutputVolume(v.first);
        EXPECT_EQ(manager()->getHciPlayTextConfig(),
                  std::string("capKey=cmn,pitch=5,volume=") + v.second +
                      ",speed=5,puncMode=off,digitMode=auto,voiceStyle=normal,audioFormat=pcm22k16bit,speedup=0,"
                      "priority=0")
            << v.first;
    }
    EXPECT_EQ(manager()->getKeyValuePairs({}), "");
    EXPECT_EQ(manager()->getKeyValuePairs({"nothing"}), "nothing=(null)");
}

TEST_F(Manager, ASecondStartCallsNothing) {
    ASSERT_TRUE(manager()->start());
    const auto calls = kit_.Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "playerInit"}));
    EXPECT_TRUE(manager()->start());
    EXPECT_EQ(kit_.Calls(), calls);
    // Registering again on the second start would make this 4.
    EXPECT_EQ(Observers(), 2u);
}

TEST_F(Manager, FailedStartsLeaveNothingBehind) {
    // what is wrong, what the kit was asked
    struct Case {
        const char* name;
        std::vector<std::string> calls;
    } cases[] = {
        {"missing configuration", {}},
        {"damaged configuration", {}},
        {"kit refuses", {"init"}},
        {"player refuses", {"init", "playerInit", "release"}},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        // Puts the good file back first, since an earlier case may have removed or damaged it.
        std::filesystem::copy_file(std::string(TAMOR_SOURCE_DIR) + "/resources/TTSPlayConfig.plist",
                                   res_.file("TTSPlayConfig.plist"), std::filesystem::copy_options::overwrite_existing);
        if (name == "missing configuration") std::filesystem::remove(res_.file("TTSPlayConfig.plist"));
        if (name == "damaged configuration") tamor_test::WriteFileText(res_.file("TTSPlayConfig.plist"), "<plist><di");
        kit_.initResult = name == "kit refuses" ? kHciErrEngine : 0;
        kit_.playerInitResult = name == "player refuses" ? kHciErrVoice : 0;
        kit_.calls.clear();
        // Clears the thread's last failure, so the reason read below comes from this case.
        _tamor_vi::VClearLastFailure();
        // The second try must ask the kit the same again, which shows that the first left no
        // half-started state. When the player refuses, the kit already initialised is released, so
        // that case logs six calls.
        for (int i = 0; i < 2; ++i) EXPECT_FALSE(manager()->start()) << name;
        EXPECT_EQ(Observers(), 0u) << name;
        std::vector<std::string> twice = c.calls;
        twice.insert(twice.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(kit_.Calls(), twice) << name;
        const std::string why = _tamor_vi::VLastFailure().message;
        EXPECT_NE(why.find(name.find("configuration") != std::string::npos ? "TTSPlayConfig.plist" : "speech kit"),
                  std::string::npos)
            << name << ": " << why;
        EXPECT_EQ(NaviTTS_PlayText(Text("好"), 0), 0);  // handed over, but not played
        EXPECT_EQ(kit_.Calls(), twice) << name;
    }
    kit_.initResult = kit_.playerInitResult = 0;
    std::filesystem::copy_file(std::string(TAMOR_SOURCE_DIR) + "/resources/TTSPlayConfig.plist",
                               res_.file("TTSPlayConfig.plist"), std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(manager()->start());
    EXPECT_EQ(Observers(), 2u);
}

TEST_F(Manager, TheEndOfAPromptIsPostedOnTheKitsThread) {
    ASSERT_TRUE(manager()->start());
    std::atomic<int> successes{0}, errors{0};
    std::thread::id where;
    auto& center = NotificationCenter::Default();
    const auto t1 = center.AddObserver(kPlayTTSSuccessful, [&](const std::string&) {
        where = std::this_thread::get_id();
        // Counted after the thread id is stored: the test reads the id once it sees the count, and
        // the atomic makes the earlier write visible.
        ++successes;
    });
    const auto t2 = center.AddObserver(kPlayTTSError, [&](const std::string&) { ++errors; });
    ASSERT_EQ(NaviTTS_PlayText(Text("前方右转"), 0), 0);
    kit_.Finish();
    ASSERT_TRUE(Eventually([&] { return successes == 1; }));
    EXPECT_EQ(where, kit_.threadId);
    kit_.Fail(kHciErrSynthesis);
    ASSERT_TRUE(Eventually([&] { return errors == 1; }));
    EXPECT_EQ(successes, 1);
    // The observers refer to locals of this test and must be gone before it returns.
    center.RemoveObserver(t1);
    center.RemoveObserver(t2);
}

TEST_F(Manager, TearingDownWhileAnObserverPlaysTheNextTextDoesNotDeadlock) {
    ASSERT_TRUE(manager()->start());
    std::atomic<bool> inObserver{false};
    std::atomic<int> nextResult{-1};
    const auto token = NotificationCenter::Default().AddObserver(kPlayTTSSuccessful, [&](const std::string&) {
        inObserver = true;
        // The teardown is under way meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        nextResult = NaviTTS_PlayText(Text("下一句"), 0);
    });
    ASSERT_EQ(NaviTTS_PlayText(Text("前方右转"), 0), 0);
    kit_.Finish();
    // Makes sure the teardown begins while the kit's thread is inside the observer, the very
    // moment when waiting for that thread with the manager's lock held would hang.
    ASSERT_TRUE(Eventually([&] { return inObserver.load(); }));
    auto teardown = std::async(std::launch::async, [] { manager()->destory(); });
    // The future's destructor waits for its thread too, so after a deadlock the test could not
    // simply return.
    if (teardown.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "teardown deadlocked";
        std::abort();  // the threads cannot be joined
    }
    // The teardown has joined the kit's thread, so the observer is done; -1 would mean it never
    // got its answer.
    EXPECT_EQ(nextResult, 0);  // handed over; the manager, torn down, did not play it
    EXPECT_EQ(kit_.Calls().back(), "release");
    NotificationCenter::Default().RemoveObserver(token);
}

// The manager over the real kit: a prompt is spoken and its end is posted.
TEST(ManagerWithTheSpeechKit, APromptEndsWithItsNotification) {
    // Kept out of the fixture, whose SetUp would put the fake kit in.
    tamor_test::TempDir res;
    for (const char* f : {"TTSPlayConfig.plist", "ding.mp3"})
        std::filesystem::copy_file(std::string(TAMOR_SOURCE_DIR) + "/resources/" + f, res.file(f));
    tamor_test::ScopedEnv env("TAMOR_RESOURCES", res.path().c_str());
    std::atomic<int> successes{0};
    const auto token =
        NotificationCenter::Default().AddObserver(kPlayTTSSuccessful, [&](const std::string&) { ++successes; });
    NaviTTS_Start();
    ASSERT_EQ(NaviTTS_PlayText(Text("前方三百米右转"), 0), 0);
    EXPECT_TRUE(NaviTTS_IsPlaying());
    EXPECT_EQ(NaviTTS_PlayText(Text("再来"), 0), 1);
    EXPECT_TRUE(Eventually([&] { return successes == 1; }));  // a few seconds on the real clock
    EXPECT_FALSE(NaviTTS_IsPlaying());
    // Otherwise the instance started on the real kit would carry over to the next test.
    QNaviTTSPlayManager::releaseInstance();
    NotificationCenter::Default().RemoveObserver(token);
}

}  // namespace
