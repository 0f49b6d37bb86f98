// The recognition manager over a small generated set of recogniser files
// (cities 131 in folder 1, 257 and 340 in folder 19), with the test feeding
// the recorder's ring on the manual clock: the 2 s and 9 s rules, a full
// ring, start and stop while the threads run, the status notifications,
// the city loading rules and the result parse; then one command from a WAV
// file on real threads and the real clock.
#include "app/voice/QVoiceRegManager.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/voice/ASROrder.h"
#include "app/voice/QVoiceRegResult.h"
#include "app/voice/VoiceRecognitionClientImp.h"
#include "asr/wzEASRIOSVA.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/WavFile.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/location/Location.h"
#include "platform/ui/NotificationCenter.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"

namespace {

namespace fs = std::filesystem;
using easr::wzEASRIOSVA;
using tamor_platform::MainQueue;
using tamor_platform::NotificationCenter;
using tamor_platform::ProcessClock;

const std::vector<std::string> kPlaces = {"北京", "上海"};

// The Documents folder of the suite: base models in navi/0, city files in
// navi/1 (131) and navi/19 (257, 340).
class Models {
public:
    Models() {
        std::string why;
        auto ok = [&](bool r) {
            if (!r && error.empty()) error = why.empty() ? "a file cannot be written" : why;
        };
        fs::create_directories(base());
        ok(tamor_datagen::WriteAsrDictionary(base() + "/f_5.asr", tamor_datagen::AsrDictionary(), &why));
        std::vector<tamor_datagen::AsrUserWord> user = {{"肯德基", {{"ken", "de", "ji"}}}};
        ok(tamor_datagen::WriteAsrUserWords(base() + "/f_6.txt", user, &why));
        std::vector<std::vector<std::string>> sentences;
        for (const tamor_datagen::AsrGramSample& g : tamor_datagen::AsrGramSamples())
            for (const std::string& place : kPlaces) {
                std::vector<std::string> words = g.words;
                for (std::string& w : words)
                    if (w == "<place>") w = place;
                sentences.push_back(words);
            }
        ok(tamor_datagen::WriteAsrTrainedModel(base() + "/f_3.asr", base() + "/f_4.asr", sentences, 5, nullptr, &why));
        ok(tamor_datagen::WriteAsrFile(base() + "/f_1.asr",
                                       tamor_datagen::AsrGrammarBytes(tamor_datagen::AsrMainGrammarText()), &why));
        ok(tamor_datagen::WriteAsrFile(base() + "/f_2.asr",
                                       tamor_datagen::AsrGrammarBytes(tamor_datagen::AsrGarbageGrammarText()), &why));
        std::vector<std::vector<std::string>> lm;
        for (const std::string& p : kPlaces) lm.push_back(tamor_datagen::Utf8Chars(p));
        for (auto [city, folder] : {std::pair{131, 1}, std::pair{257, 19}, std::pair{340, 19}}) {
            const std::string dir = docs.path() + "/navi/" + std::to_string(folder);
            fs::create_directories(dir);
            const std::string stem = dir + "/" + std::to_string(city);
            ok(tamor_datagen::WriteAsrLanguageModel(stem + ".c_a", lm, &why));
            if (error.empty())
                ok(tamor_datagen::WriteAsrCitySlots(base(), stem + ".c_a", kPlaces, stem + ".c_b", stem + ".c_c",
                                                    &why));
        }
    }
    std::string base() const { return docs.path() + "/navi/0"; }
    tamor_test::TempDir docs;
    std::string error;
};

Models* models = nullptr;

std::vector<int16_t> Say(const std::vector<std::string>& words, uint64_t seed, int leadMs, int tailMs) {
    std::vector<int> phones;
    EXPECT_TRUE(tamor_datagen::AsrSpokenPhones(words, &phones));
    std::vector<int16_t> s;
    int a = 0, b = 0;
    tamor_datagen::RenderAsrUtterance(phones, seed, leadMs, tailMs, &s, &a, &b, nullptr, 15);
    return s;
}

// Noise of an amplitude: quiet (a room) or loud (speech that goes on).
std::vector<int16_t> Noise(int samples, int amplitude, uint32_t seed) {
    std::vector<int16_t> s(static_cast<std::size_t>(samples));
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : s) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int>(x >> 16) % (2 * amplitude + 1) - amplitude);
    }
    return s;
}

// Every wait on the threads is bounded only to stop a hang: a loaded
// machine may take seconds for what takes milliseconds when idle.
constexpr int kHangMs = 60000;

bool WaitReal(const std::function<bool()>& done, int ms = kHangMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ManagerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        models = new Models;
        setenv("TAMOR_DOCUMENTS", models->docs.path().c_str(), 1);
        setenv("TAMOR_APP_PACKAGE", TAMOR_SOURCE_DIR "/resources/", 1);
    }
    static void TearDownTestSuite() {
        delete models;
        models = nullptr;
    }
    void SetUp() override {
        if (models) {
            ASSERT_EQ(models->error, "");
        }
        client = VoiceRecognitionClientImp::sharedInstance();
        client->setInput(nullptr);  // the test writes the ring itself
        mgr = QVoiceRegManager::getInstance();
        auto& nc = NotificationCenter::Default();
        nc.AddObserver(this, kVoiceRegStatusChangedNotification, nullptr,
                       [this](const tamor_platform::Notification&) { statuses.push_back(mgr->voiceRegStatus()); });
        nc.AddObserver(this, kVoiceRegResultNotification, nullptr, [this](const tamor_platform::Notification& n) {
            auto it = n.userInfo.find("result");
            ASSERT_NE(it, n.userInfo.end());
            results.push_back(std::any_cast<std::shared_ptr<QVoiceRegResult>>(it->second.objectValue()));
        });
    }
    void TearDown() override {
        QVoiceRegManager::releaseInstance();
        VoiceRecognitionClientImp::releaseInstance();
        NotificationCenter::Default().RemoveObserversOf(this);
        MainQueue::RunPending();
    }

    // Moves the clock in 50 ms steps until done holds, with a glance at
    // each step for threads that follow at once. How far the clock gets
    // before slow threads catch up does not matter to the callers (the
    // recording's start is read from the manager), so the steps are bounded
    // by real time, never by a count that a slow machine would exhaust.
    bool StepUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
        while (!WaitReal(done, 2)) {
            if (std::chrono::steady_clock::now() > until) return false;
            ProcessClock::Advance(50);
            MainQueue::RunPending();
        }
        return true;
    }
    // Starts a command and plays the start sound on the clock until both
    // threads run; the clock reading at which recording began.
    uint64_t StartRecording() {
        EXPECT_TRUE(mgr->start());
        EXPECT_TRUE(StepUntil([this] { return mgr->threadsAlive(); }));
        WaitPass();
        MainQueue::RunPending();
        return mgr->recordStartMs();
    }
    // Waits for a whole pass of the record loop after this call (or its end).
    void WaitPass() {
        const uint64_t p = mgr->recordPasses();
        ASSERT_TRUE(WaitReal([&] { return mgr->recordPasses() >= p + 2 || !mgr->threadsAlive(); }));
    }
    // One 50 ms step of input: 400 samples from s at *at (silence after its
    // end), then the clock, then a pass that has read them.
    void Step(const std::vector<int16_t>& s, std::size_t* at) {
        std::vector<int16_t> block(400, 0);
        for (std::size_t k = 0; k < 400 && *at < s.size(); ++k) block[k] = s[(*at)++];
        client->recorderNewDataCallback(block.data(), 800);
        ProcessClock::Advance(50);
        WaitPass();
        MainQueue::RunPending();
    }
    // When the detector finds the end of speech in s fed as the record loop
    // gets it here (800 samples every 100 ms): ms from the start, -1 never.
    static int DetectorEndMs(const std::vector<int16_t>& s, int limitMs) {
        wzEASRIOSVA::Reset();
        for (std::size_t at = 0; at + 800 <= s.size() && static_cast<int>(at / 8) < limitMs; at += 800) {
            wzEASRIOSVA::VADDetect(s.data() + at, 800, false);
            if (wzEASRIOSVA::GetVadEd() > 0) return static_cast<int>((at + 800) / 8);
        }
        return -1;
    }
    bool WaitResult() {
        return MainQueue::RunUntil([this] { return !results.empty(); }, kHangMs);
    }

    std::unique_ptr<tamor_platform::ManualClockScope> clock = std::make_unique<tamor_platform::ManualClockScope>(1000);
    VoiceRecognitionClientImp* client = nullptr;
    QVoiceRegManager* mgr = nullptr;
    std::vector<int> statuses;
    std::vector<std::shared_ptr<QVoiceRegResult>> results;
};

// The sound queue and what needs no recogniser: no models are made.
class ManagerSoundTest : public ManagerTest {
protected:
    static void SetUpTestSuite() { setenv("TAMOR_APP_PACKAGE", TAMOR_SOURCE_DIR "/resources/", 1); }
    static void TearDownTestSuite() {}
};

TEST_F(ManagerTest, AnEndFoundBeforeTwoSecondsIsActedOnAtTheTwoSecondMark) {
    mgr->initialVoiceRec(131);
    ASSERT_TRUE(mgr->isInitailSuccessful());
    std::vector<int16_t> said = Say({"回家"}, 902, 100, 900);
    said.resize(8000 * 3, 0);
    // Found at 1.5 s with this rendering; any time before 2 s shows the rule.
    const int endMs = DetectorEndMs(said, 3000);
    ASSERT_GE(endMs, 1000) << endMs;
    ASSERT_LT(endMs, 2000) << endMs;

    const uint64_t t0 = StartRecording();
    EXPECT_EQ(statuses, std::vector<int>({1}));
    std::size_t at = 0;
    while (ProcessClock::NowMs() - t0 < 2000) {
        Step(said, &at);
        if (ProcessClock::NowMs() - t0 < 2000) {
            ASSERT_EQ(statuses, std::vector<int>({1})) << "at " << ProcessClock::NowMs() - t0 << " ms";
        }
    }
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[1], 2) << "acted on at 2.0 s";
    ASSERT_TRUE(WaitResult());
    MainQueue::RunUntil([this] { return statuses.size() >= 3; }, kHangMs);
    EXPECT_EQ(statuses, std::vector<int>({1, 2, 0}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->error, 0);
    ASSERT_NE(results[0]->orderResult, nullptr);
    EXPECT_EQ(results[0]->orderResult->action(), 1);  // go home
    EXPECT_EQ(results[0]->orderResult->target(), 2);
    EXPECT_FALSE(mgr->threadsAlive() && !WaitReal([this] { return !mgr->threadsAlive(); }));
}

TEST_F(ManagerTest, WithoutAnEndOfSpeechTheTimeOutComesAtNineSecondsNotBefore) {
    // signal, start of speech expected
    struct Case {
        const char* what;
        std::vector<int16_t> signal;
        bool speech;
    };
    std::vector<int16_t> endless = Noise(800, 20, 3);
    const std::vector<int16_t> loud = Noise(8000 * 10, 9000, 4);
    endless.insert(endless.end(), loud.begin(), loud.end());
    const Case cases[] = {{"silence", Noise(8000 * 10, 20, 5), false}, {"speech that does not end", endless, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        statuses.clear();
        results.clear();
        mgr->initialVoiceRec(131);
        ASSERT_TRUE(mgr->isInitailSuccessful());
        ASSERT_EQ(DetectorEndMs(c.signal, 9500), -1);
        EXPECT_EQ(wzEASRIOSVA::GetVadSt() >= 0, c.speech);

        const uint64_t t0 = StartRecording();
        std::size_t at = 0;
        while (ProcessClock::NowMs() - t0 < 9000) {
            Step(c.signal, &at);
            if (ProcessClock::NowMs() - t0 < 9000) {
                ASSERT_TRUE(results.empty()) << "at " << ProcessClock::NowMs() - t0 << " ms";
            }
        }
        ASSERT_EQ(results.size(), 1u) << "at 9.0 s";
        EXPECT_EQ(results[0]->error, 1);
        EXPECT_EQ(results[0]->orderResult, nullptr);
        ASSERT_TRUE(WaitReal([this] { return !mgr->threadsAlive(); }));
        MainQueue::RunPending();
        EXPECT_EQ(statuses, std::vector<int>({1, 0}));
        EXPECT_EQ(results.size(), 1u) << "the decode thread adds nothing";
    }
}

TEST_F(ManagerTest, AFullRingEndsTheRecordingWithNothingRecognised) {
    mgr->initialVoiceRec(131);
    StartRecording();
    // The clock stands still: 16 s of quiet arrive at once.
    const std::vector<int16_t> quiet = Noise(QVoiceRegManager::kRingSamples + 4000, 20, 9);
    std::size_t at = 0;
    RecordDataBuffer* ring = client->GetRecordDataBuff();
    while (at < quiet.size() && mgr->threadsAlive()) {
        const int64_t room = RecordDataBuffer::kCapacity - (ring->writePos - ring->readPos);
        const int n = static_cast<int>(std::min<int64_t>({room, 20000, static_cast<int64_t>(quiet.size() - at)}));
        if (n > 0) client->recorderNewDataCallback(quiet.data() + at, n * 2);
        at += static_cast<std::size_t>(std::max(n, 0));
        WaitPass();
    }
    ASSERT_TRUE(WaitResult());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->error, 2);
    EXPECT_EQ(results[0]->orderResult, nullptr);
    ASSERT_TRUE(WaitReal([this] { return !mgr->threadsAlive(); }));
    MainQueue::RunPending();
    EXPECT_EQ(statuses, std::vector<int>({1, 0}));
    EXPECT_EQ(mgr->voiceRegStatus(), 0);
}

// Reads of 900 samples leave 200 at the end of the ring, fewer than one
// read of the input takes: the ring counts as full there.
TEST_F(ManagerTest, ARingThatReadsCannotFillExactlyStillEndsTheRecording) {
    mgr->initialVoiceRec(131);
    StartRecording();
    const std::vector<int16_t> quiet = Noise(QVoiceRegManager::kRingSamples + 4000, 20, 9);
    std::size_t at = 0;
    while (at + 900 <= quiet.size() && mgr->threadsAlive()) {
        client->recorderNewDataCallback(quiet.data() + at, 900 * 2);
        at += 900;
        WaitPass();
    }
    ASSERT_TRUE(WaitResult());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->error, 2);
    ASSERT_TRUE(WaitReal([this] { return !mgr->threadsAlive(); }));
    MainQueue::RunPending();
    EXPECT_EQ(mgr->voiceRegStatus(), 0);
}

TEST_F(ManagerTest, StartWhileTheThreadsRunStopsThemAndAnswersNo) {
    mgr->initialVoiceRec(131);
    StartRecording();
    ASSERT_TRUE(mgr->threadsAlive());
    EXPECT_FALSE(mgr->start());
    EXPECT_FALSE(mgr->threadsAlive()) << "joined";
    ProcessClock::Advance(20000);
    MainQueue::RunPending();
    EXPECT_TRUE(results.empty()) << "a stopped command gives no result";
    EXPECT_EQ(mgr->voiceRegStatus(), 0);
    // The next start works again.
    StartRecording();
    EXPECT_TRUE(mgr->threadsAlive());
    EXPECT_FALSE(mgr->stop()) << "threads were running";
    EXPECT_TRUE(mgr->stop()) << "none runs";
}

TEST_F(ManagerTest, AStopBeforeTheStartSoundEndsKeepsTheThreadsFromStarting) {
    mgr->initialVoiceRec(131);
    ASSERT_TRUE(mgr->start());
    EXPECT_TRUE(mgr->stop());
    for (int i = 0; i < 40; ++i) ProcessClock::Advance(50);
    EXPECT_TRUE(mgr->waitSoundQueueIdle(kHangMs));
    EXPECT_FALSE(mgr->threadsAlive());
}

TEST_F(ManagerTest, StopRacingTheThreadsEndsThemCleanly) {
    mgr->initialVoiceRec(131);
    const std::vector<int16_t> said = Say({"导航", "到", "北京"}, 901, 300, 600);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        StartRecording();
        // Stops at various points: while recording, at the end of speech,
        // while decoding.
        std::size_t at = 0;
        for (int k = 0; k < round * 4; ++k) {
            const std::size_t n = std::min<std::size_t>(400, said.size() - std::min(at, said.size()));
            if (n) client->recorderNewDataCallback(said.data() + at, static_cast<int>(n * 2));
            at += 400;
            ProcessClock::Advance(200);
        }
        if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(round));
        mgr->stop();
        EXPECT_FALSE(mgr->threadsAlive());
        MainQueue::RunPending();
        results.clear();
    }
}

TEST_F(ManagerTest, CityLoading) {
    const std::string navi = models->docs.path() + "/navi";
    // The loaded city again: yes, without reading anything.
    mgr->initialVoiceRec(131);
    ASSERT_TRUE(mgr->isInitailSuccessful());
    fs::rename(navi + "/1", navi + "/1-away");
    EXPECT_TRUE(mgr->setCityByCityId(131));
    EXPECT_TRUE(mgr->setCityByCityName("北京"));
    fs::rename(navi + "/1-away", navi + "/1");
    // 257 and 340 read the folder of province 19.
    EXPECT_TRUE(mgr->setCityByCityId(257));
    EXPECT_EQ(mgr->currentCityId(), 257);
    EXPECT_TRUE(mgr->setCityByCityName("深圳"));
    EXPECT_EQ(mgr->currentCityId(), 340);
    fs::rename(navi + "/19", navi + "/19-away");
    EXPECT_FALSE(mgr->setCityByCityId(257));
    fs::rename(navi + "/19-away", navi + "/19");
    EXPECT_TRUE(mgr->setCityByCityId(257));
    // Names and ids outside the table: no, the loaded models stay.
    EXPECT_FALSE(mgr->setCityByCityName("东京"));
    EXPECT_FALSE(mgr->setCityByCityId(999));
    EXPECT_FALSE(mgr->setCityByCityId(-1));
    EXPECT_EQ(mgr->currentCityId(), 257);
    // A missing city file: no city, and start refuses.
    mgr->initialVoiceRec(257);
    EXPECT_TRUE(mgr->isInitailSuccessful());
    fs::rename(navi + "/1/131.c_b", navi + "/1/131.c_b-away");
    EXPECT_FALSE(mgr->setCityByCityId(131));
    fs::rename(navi + "/1/131.c_b-away", navi + "/1/131.c_b");
    EXPECT_EQ(mgr->currentCityId(), -1);
    EXPECT_FALSE(mgr->isInitailSuccessful());
    EXPECT_FALSE(mgr->start());
    // A missing base model file fails the same way through initialVoiceRec.
    fs::rename(models->base() + "/f_3.asr", models->base() + "/f_3.away");
    mgr->initialVoiceRec(131);
    fs::rename(models->base() + "/f_3.away", models->base() + "/f_3.asr");
    EXPECT_FALSE(mgr->isInitailSuccessful());
    EXPECT_FALSE(mgr->start());
    mgr->initialVoiceRec(131);
    EXPECT_TRUE(mgr->isInitailSuccessful());
    EXPECT_TRUE(mgr->start());
    EXPECT_TRUE(mgr->stop());
}

TEST_F(ManagerSoundTest, SoundsPlayOneAtATimeInTheOrderQueued) {
    std::mutex m;
    std::vector<int> ran;
    int running = 0, most = 0;
    for (int i = 0; i < 5; ++i)
        mgr->addPlaySoundInvoctionOperation([&, i] {
            {
                std::lock_guard<std::mutex> g(m);
                most = std::max(most, ++running);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            std::lock_guard<std::mutex> g(m);
            --running;
            ran.push_back(i);
        });
    ASSERT_TRUE(mgr->waitSoundQueueIdle(kHangMs));
    EXPECT_EQ(ran, std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(most, 1);
    // A status sound lasts its length on the clock: the queue waits for it,
    // and it ends with its length, long before the bound of every wait.
    std::string why;
    const auto sound = tamor_platform::AudioPlayer::FromFile(TAMOR_SOURCE_DIR "/resources/RegSuccessful.mp3", &why);
    ASSERT_TRUE(sound) << why;
    const uint64_t length = sound->DurationMs();
    ASSERT_GT(length, 100u);
    mgr->playSoundWhenRegSuccessful();
    ASSERT_TRUE(WaitReal([this] { return mgr->isPlaying(); }));
    ProcessClock::Advance(length - 50);
    EXPECT_FALSE(mgr->waitSoundQueueIdle(50)) << "still within its length";
    ProcessClock::Advance(100);
    EXPECT_TRUE(mgr->waitSoundQueueIdle(kHangMs)) << "ended with its length";
    EXPECT_FALSE(mgr->isPlaying());
}

TEST_F(ManagerSoundTest, ASpokenTextIsWaitedForUntilItsEndAndNoLongerThanItsBound) {
    // The speech kit is not started: the text is taken, and no end will be
    // reported unless posted; the wait ends at its bound.
    mgr->addSpeakSoundInvocationOperation("回家");
    ASSERT_TRUE(WaitReal([this] { return mgr->isPlaying(); }));
    EXPECT_FALSE(mgr->waitSoundQueueIdle(50));
    NotificationCenter::Default().Post("KPlayTTSSuccessful");
    EXPECT_TRUE(mgr->waitSoundQueueIdle(kHangMs)) << "the end of the prompt ends the wait";

    mgr->addSpeakSoundInvocationOperation("回家");
    ASSERT_TRUE(WaitReal([this] { return mgr->isPlaying(); }));
    ProcessClock::Advance(2 * 400 + 4900);
    EXPECT_FALSE(mgr->waitSoundQueueIdle(50)) << "still within 2 characters and 5 s";
    ProcessClock::Advance(200);
    EXPECT_TRUE(mgr->waitSoundQueueIdle(kHangMs)) << "the bound ends the wait";
    EXPECT_FALSE(mgr->isPlaying());
}

TEST_F(ManagerSoundTest, TheLocatedCityIsNoneWithoutAPositionOrAnAnswer) {
    // position (null: none) → no city; the engine is not running here.
    tamor_platform::LocationFix beijing;
    beijing.longitude = 116.39;
    beijing.latitude = 39.91;
    tamor_platform::LocationFix invalid;
    invalid.latitude = 100;
    for (const tamor_platform::LocationFix* fix : {static_cast<const tamor_platform::LocationFix*>(nullptr),
                                                   static_cast<const tamor_platform::LocationFix*>(&invalid),
                                                   static_cast<const tamor_platform::LocationFix*>(&beijing)}) {
        mgr->getLocatedSupportedCityId(fix);
        EXPECT_EQ(mgr->locatedCityId(), -1);
        EXPECT_EQ(mgr->locatedProvinceId(), -1);
    }
}

TEST(VoiceRegResultParse, EveryTreeAndGramGivesItsActionAndTarget) {
    // netId, gram id (-1: a text of no known shape), action, target
    struct Row {
        int netId, gram, action, target;
    } rows[] = {
        {0, -1, 0, 0},
        {0, 0, 1, 0},
        {0, 1, 1, 1},
        {0, 2, 2, 0},
        {0, 3, 2, 1},
        {0, 4, 1, 2},
        {0, 5, 1, 3},
        {0, 6, 3, 0},
        {0, 7, 3, 1},
        {0, 8, 3, 1},
        {0, 9, 5, 0},
        {1, -1, 0, 0},
        {1, 0, 2, 1},
        {1, 1, 3, 1},
        {1, 2, 5, 0},
        {2, -1, 0, 0},
        {2, 0, 2, 1},
        {2, 2, 5, 0},
        // pairs outside the table leave the order as created
        {0, 10, 0, 0},
        {1, 3, 0, 0},
        {2, 1, 0, 0},
        {3, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "net " << r.netId << " gram " << r.gram);
        const std::string text = r.gram < 0 ? "1 4 回 家" : "1 " + std::to_string(r.gram) + " sil x sil ";
        const auto order = QVoiceRegManager::orderFromResults(r.netId, {text});
        EXPECT_EQ(order->action(), r.action);
        EXPECT_EQ(order->target(), r.target);
    }
}

TEST(VoiceRegResultParse, NamesComeFromEveryTextOnceAndOnlyForANamedTarget) {
    // texts, netId → action, target, names
    struct Case {
        std::vector<std::string> texts;
        int netId, action, target;
        std::vector<std::string> names;
    } cases[] = {
        {{"1 3 北京 sil"}, 0, 2, 1, {"北京"}},
        {{"1 9 sil sil"}, 0, 5, 0, {}},
        {{"1 1 北京 sil 导航 到 北 京 sil ", "1 北京 sil 导航", "1 上海 sil", "4 sil 回家", "1 北京 sil x",
          "1 sil sil"},
         0,
         1,
         1,
         {"北京", "上海"}},
        {{"1 0 上海 sil ", "0 北京 sil "}, 1, 2, 1, {"上海", "北京"}},
        // A place heard in a later text of a home command is not listed.
        {{"1 4 sil 回家 sil ", "1 北京 sil"}, 0, 1, 2, {}},
        // Short or malformed texts give nothing and no crash.
        {{"1", "", " ", "1 北京"}, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts[0]);
        const auto order = QVoiceRegManager::orderFromResults(c.netId, c.texts);
        EXPECT_EQ(order->action(), c.action);
        EXPECT_EQ(order->target(), c.target);
        EXPECT_EQ(order->targetNamesList(), c.names);
    }
}

// One command from a WAV file through the real recorder, the real threads
// and the real clock (also run under ThreadSanitizer).
TEST_F(ManagerTest, AGeneratedUtteranceOnRealThreadsBecomesItsOrder) {
    clock.reset();
    mgr->initialVoiceRec(131);
    ASSERT_TRUE(mgr->isInitailSuccessful());
    const std::string wav = models->docs.file("say.wav");
    {
        const std::vector<int16_t> said = Say({"导航", "到", "北京"}, 901, 700, 900);
        tamor_platform::WavWriter w;
        std::string why;
        ASSERT_TRUE(w.Open(wav, 8000, 1, &why)) << why;
        w.Write(said.data(), said.size());
        ASSERT_TRUE(w.Close(&why)) << why;
    }
    client->setInputWavFile(wav);
    mgr->setNetID(0);
    ASSERT_TRUE(mgr->start());
    ASSERT_TRUE(WaitResult());
    MainQueue::RunUntil([this] { return statuses.size() >= 3; }, kHangMs);
    EXPECT_EQ(statuses, std::vector<int>({1, 2, 0}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->error, 0);
    ASSERT_NE(results[0]->orderResult, nullptr);
    EXPECT_EQ(results[0]->orderResult->action(), 1);
    EXPECT_EQ(results[0]->orderResult->target(), 1);
    ASSERT_FALSE(results[0]->orderResult->targetNamesList().empty());
    EXPECT_EQ(results[0]->orderResult->targetName(), "北京");
    EXPECT_TRUE(WaitReal([this] { return !mgr->threadsAlive(); }));
    EXPECT_TRUE(mgr->waitSoundQueueIdle(kHangMs));
}

}  // namespace
