/*
 * Checks the configuration parser, the result texts and the player itself, with real synthesis but
 * a clock the tests move by hand. The fixture records the process's audio output into a WAV file
 * and initialises the kit and then the player, whose callbacks arrive on the kit's thread and
 * store what they are told under one mutex. A test starts a prompt, waits in real time for its
 * begin event, advances the clock, and compares events, player state and recorded samples with
 * clock times. Errors go into the same list as events, so an unexpected one breaks the comparison.
 */
#include "platform/speechkit/SpeechKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/WavFile.h"
#include "platform/clock/ProcessClock.h"
#include "platform/speechkit/HciConfig.h"
#include "testsupport/TempDir.h"

namespace {

using tamor_platform::AudioOutput;
using tamor_platform::HciConfig;
using tamor_platform::PcmSound;
using tamor_platform::ProcessClock;

// Seven characters but 21 bytes of UTF-8, so a progress range counted in bytes would show.
const char kPrompt[] = "前方三百米右转";
const char kPlay[] = "capKey=cmn,speed=5,pitch=5,volume=9";

TEST(HciConfig, PairsAndScales) {
    // text, parses, pairs
    struct Case {
        const char* text;
        bool ok;
        HciConfig pairs;
    } cases[] = {
        {"", true, {}},
        {"capKey=cmn", true, {{"capKey", "cmn"}}},
        {"a=1,b=,a=2", true, {{"a", "2"}, {"b", ""}}},
        {"dataPath=/x/y=z", true, {{"dataPath", "/x/y=z"}}},
        {"developerKey=(null),x=1", true, {{"developerKey", "(null)"}, {"x", "1"}}},
        {"novalue", false, {}},
        {"=5", false, {}},
        {"a=1,,b=2", false, {}},
    };
    // A refused string must leave the map empty: in "a=1,,b=2" the good first pair may not remain.
    // The last value of a repeated key wins, and a pair is split at its first "=", which keeps
    // "/x/y=z" whole.
    for (const Case& c : cases) {
        HciConfig got;
        EXPECT_EQ(tamor_platform::ParseHciConfig(c.text, &got), c.ok) << c.text;
        EXPECT_EQ(got, c.pairs) << c.text;
    }
    HciConfig none;
    EXPECT_FALSE(tamor_platform::ParseHciConfig(nullptr, &none));

    const HciConfig c = {{"speed", "0"}, {"pitch", "(null)"}, {"volume", "12"}, {"x", "a"}};
    // Starts outside the scale, so the 0 expected for "speed" can only have been written by the
    // call.
    int v = -1;
    EXPECT_TRUE(tamor_platform::HciScaleValue(c, "speed", 5, &v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(tamor_platform::HciScaleValue(c, "pitch", 5, &v));  // "(null)" is not set
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(tamor_platform::HciScaleValue(c, "missing", 9, &v));
    EXPECT_EQ(v, 9);
    // A value over 9 or one that is no number is refused; it is neither clamped nor replaced by
    // the default.
    EXPECT_FALSE(tamor_platform::HciScaleValue(c, "volume", 5, &v));
    EXPECT_FALSE(tamor_platform::HciScaleValue(c, "x", 5, &v));

    // scale, words per minute, pitch, amplitude
    const int table[][4] = {{0, 80, 0, 10}, {5, 175, 50, 60}, {9, 255, 90, 100}};
    // The two ends of the scale and its middle. Speed gains 95 over the first five steps and 80
    // over the last four, 19 and then 20 a step, so a single whole step size does not meet all
    // three rows.
    for (const auto& row : table) {
        EXPECT_EQ(tamor_platform::HciSpeedToRate(row[0]), row[1]);
        EXPECT_EQ(tamor_platform::HciPitchToPitch(row[0]), row[2]);
        EXPECT_EQ(tamor_platform::HciVolumeToAmplitude(row[0]), row[3]);
    }
}

TEST(HciResult, EveryCodeHasItsText) {
    // Relies on the codes being consecutive; a code added after kHciErrSynthesis needs this bound
    // moved.
    for (int code = kHciOk; code <= kHciErrSynthesis; ++code)
        EXPECT_STRNE(HciResultText(code), "unknown result") << code;
    EXPECT_STREQ(HciResultText(99), "unknown result");
}

// The kit over espeak-ng on a manual clock, recording into a WAV file.
class SpeechKit : public testing::Test {
protected:
    // A failed ASSERT here skips the test body, but GoogleTest still calls TearDown.
    void SetUp() override {
        ASSERT_TRUE(AudioOutput::Shared().OpenWav(dir_.file("out.wav"), nullptr));
        ASSERT_EQ(hci_init("platformId=(null)"), kHciOk);
        HciPlayerCallbacks cb;
        // The callbacks are plain function pointers, so the lambdas capture nothing and get the
        // fixture through the user pointer. OnState is virtual, which lets a derived fixture act
        // inside the report.
        cb.onStateChange = [](int event, void* user) { static_cast<SpeechKit*>(user)->OnState(event); };
        cb.stateUser = this;
        cb.onProgress = [](int, int start, int end, void* user) {
            auto* self = static_cast<SpeechKit*>(user);
            std::lock_guard<std::mutex> g(self->m_);
            // Nobody is notified, since the waits count events only.
            self->progress_.push_back({start, end});
        };
        cb.progressUser = this;
        // Stored negated: kHciErrSynthesis appears as -9 and cannot be taken for event 1 or 5.
        cb.onError = [](int, int code, void* user) { static_cast<SpeechKit*>(user)->OnState(-code); };
        cb.errorUser = this;
        ASSERT_EQ(hci_tts_player_init("initCapKeys=cmn,dataPath=/nowhere", &cb), kHciOk);
    }
    // The player goes first: its release waits for the kit's thread, so no callback reaches the
    // fixture once it is being destroyed. Results are ignored because a test may already have
    // released the player or closed the output.
    void TearDown() override {
        hci_tts_player_release();
        hci_release();
        AudioOutput::Shared().Close(nullptr);
    }

    // Runs on the kit's thread.
    virtual void OnState(int event) {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // Waits (real time, a bound for a loaded machine) for the nth event.
    bool WaitForEvents(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_);
        // True for n events or more, false after 30 seconds; a surplus event shows only when a
        // test compares the whole list.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= n; });
    }
    std::vector<int> Events() {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    // Moves the clock in steps of 10 ms until the prompt is over; the clock then.
    uint64_t AdvanceUntilIdle() {
        // At most 3000 steps, 30 seconds of clock time, so a prompt that never ends cannot hang
        // the test. The result is rounded up to a step: from 0, a sound of 1234 ms gives 1240. A
        // paused prompt stops the loop too.
        for (int i = 0; i < 3000 && hci_tts_player_get_state() == kHciStatePlaying; ++i) ProcessClock::Advance(10);
        return ProcessClock::NowMs();
    }
    PcmSound Recorded() {
        // The output is closed before the file is read, so no test plays anything after this call.
        EXPECT_TRUE(AudioOutput::Shared().Close(nullptr));
        PcmSound s;
        std::string why;
        EXPECT_TRUE(tamor_platform::LoadWavFile(dir_.file("out.wav"), &s, &why)) << why;
        return s;
    }
    // Multiplies before dividing and rounds down: 11025 frames at a rate of 22050 are 500 ms.
    static uint64_t MsOf(uint64_t frames, int rate) { return frames * 1000 / static_cast<uint64_t>(rate); }
    // Whether any sample of [fromMs, toMs) is not zero.
    static bool Sounds(const PcmSound& s, uint64_t fromMs, uint64_t toMs) {
        // The end is cut to the recording's length, so a range past it counts as silent. The frame
        // number serves as sample index, which presumes one channel.
        const uint64_t a = fromMs * s.rate / 1000, b = std::min<uint64_t>(toMs * s.rate / 1000, s.Frames());
        for (uint64_t i = a; i < b; ++i)
            if (s.samples[i] != 0) return true;
        return false;
    }

    // Time starts at 0 for each test, so a clock reading is also a position in the recording.
    tamor_platform::ManualClockScope clock_{0};
    tamor_test::TempDir dir_;
    std::mutex m_;
    std::condition_variable changed_;
    std::vector<int> events_;
    std::vector<std::pair<int, int>> progress_;
};

TEST_F(SpeechKit, ASentenceSoundsForItsDurationOnTheClock) {
    ASSERT_EQ(hci_tts_player_start(kPrompt, kPlay), kHciOk);
    EXPECT_EQ(hci_tts_player_get_state(), kHciStatePlaying);  // at once, while it is synthesised
    EXPECT_EQ(hci_tts_player_start("再来", kPlay), kHciErrState);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(Events(), std::vector<int>{kHciEventBegin});
    const uint64_t idleAt = AdvanceUntilIdle();
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(Events(), (std::vector<int>{kHciEventBegin, kHciEventEnd}));
    EXPECT_EQ(progress_, (std::vector<std::pair<int, int>>{{0, 7}}));  // seven characters
    EXPECT_EQ(hci_tts_player_can_stop(), 0);

    const PcmSound s = Recorded();
    // Seven syllables of speech: a second or more, a few at most; the
    // player was playing exactly as long as the sound lasts.
    const uint64_t ms = MsOf(s.Frames(), s.rate);
    EXPECT_GE(ms, 1000u);
    EXPECT_LE(ms, 6000u);
    // The subtraction is unsigned: a player that went idle before the sound's end would wrap to a
    // huge number, so this one check catches both too early and too late.
    EXPECT_LE(idleAt - ms, 10u);
    EXPECT_TRUE(Sounds(s, 0, ms));
}

TEST_F(SpeechKit, StopCutsThePrompt) {
    ASSERT_EQ(hci_tts_player_start(kPrompt, kPlay), kHciOk);
    ASSERT_TRUE(WaitForEvents(1));
    ProcessClock::Advance(500);
    EXPECT_EQ(hci_tts_player_can_stop(), 1);
    EXPECT_EQ(hci_tts_player_stop(), kHciOk);
    EXPECT_EQ(hci_tts_player_get_state(), kHciStateIdle);
    EXPECT_EQ(hci_tts_player_stop(), kHciErrState);  // nothing left to stop
    // Long enough for leftover sound to reach the file; the recording must still end at 500 ms.
    ProcessClock::Advance(3000);
    const PcmSound s = Recorded();
    EXPECT_EQ(MsOf(s.Frames(), s.rate), 500u);
    EXPECT_TRUE(Sounds(s, 0, 500));
    // Events come from another thread in real time, so a wrongly sent end gets a moment to arrive
    // before the list is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Events(), std::vector<int>{kHciEventBegin});  // a stopped prompt has no end
}

TEST_F(SpeechKit, TwoPromptsTwoSecondsApartLeaveSilenceBetween) {
    ASSERT_EQ(hci_tts_player_start("好", kPlay), kHciOk);
    ASSERT_TRUE(WaitForEvents(1));
    const uint64_t firstEnd = AdvanceUntilIdle();
    ASSERT_LT(firstEnd, 2000u);
    // The assertion before this makes sure the clock moves forwards.
    ProcessClock::Set(2000);
    ASSERT_EQ(hci_tts_player_start("好", kPlay), kHciOk);
    // The clock stays at 2000 from here on, yet the checks below expect the whole second prompt in
    // the file after the output is closed.
    ASSERT_TRUE(WaitForEvents(3));
    const PcmSound s = Recorded();
    EXPECT_TRUE(Sounds(s, 0, firstEnd));
    EXPECT_FALSE(Sounds(s, firstEnd, 2000));
    EXPECT_TRUE(Sounds(s, 2000, 2000 + firstEnd));
    // The same prompt again (firstEnd is found in steps of 10 ms).
    EXPECT_NEAR(static_cast<double>(MsOf(s.Frames(), s.rate)), 2000.0 + firstEnd, 10.0);
}

TEST_F(SpeechKit, PauseHoldsThePromptUntilResumed) {
    ASSERT_EQ(hci_tts_player_start(kPrompt, kPlay), kHciOk);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(hci_tts_player_resume(), kHciErrState);
    ProcessClock::Advance(300);
    ASSERT_EQ(hci_tts_player_pause(), kHciOk);
    // Longer than the 6 seconds the first test allows this prompt, so it would have ended had the
    // pause not held it.
    ProcessClock::Advance(10000);
    EXPECT_EQ(hci_tts_player_get_state(), kHciStatePaused);
    EXPECT_EQ(hci_tts_player_pause(), kHciErrState);
    ASSERT_EQ(hci_tts_player_resume(), kHciOk);
    EXPECT_EQ(hci_tts_player_get_state(), kHciStatePlaying);
    AdvanceUntilIdle();
    EXPECT_TRUE(WaitForEvents(2));
    const PcmSound s = Recorded();
    // Paused at 300 and resumed 10000 ms later, the rest of the prompt begins at 10300.
    EXPECT_FALSE(Sounds(s, 300, 10300));  // the pause is silent
    EXPECT_TRUE(Sounds(s, 10300, MsOf(s.Frames(), s.rate)));
}

// Whoever plays the next prompt while the end of the last one is being
// reported: a stop in that report ends the reported prompt only.
class SpeechKitReport : public SpeechKit {
protected:
    // Holds the kit's thread inside the end report until the test has started the next prompt.
    // That prompt's begin can be reported only after this returns, which fixes the order begin,
    // end, begin. The lock is dropped before the kit is called, and must be, since the base method
    // locks the same mutex again.
    void OnState(int event) override {
        if (event == kHciEventEnd) {
            std::unique_lock<std::mutex> lock(m_);
            inEnd_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(30), [&] { return nextStarted_; });
            lock.unlock();
            canStopInEnd_ = hci_tts_player_can_stop();
            stopInEnd_ = hci_tts_player_stop();
        }
        SpeechKit::OnState(event);
    }
    bool inEnd_ = false, nextStarted_ = false;
    // -1 is no answer of either call, so it shows that the report never got that far.
    int canStopInEnd_ = -1, stopInEnd_ = -1;
};

TEST_F(SpeechKitReport, AStopInTheEndReportLeavesTheNextPromptPlaying) {
    ASSERT_EQ(hci_tts_player_start("好", kPlay), kHciOk);
    ASSERT_TRUE(WaitForEvents(1));
    AdvanceUntilIdle();
    {
        std::unique_lock<std::mutex> lock(m_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return inEnd_; }));
    }
    // Accepted although the end of the previous prompt is still being reported: the player is idle
    // by then.
    ASSERT_EQ(hci_tts_player_start(kPrompt, kPlay), kHciOk);
    {
        std::lock_guard<std::mutex> g(m_);
        nextStarted_ = true;
        changed_.notify_all();
    }
    ASSERT_TRUE(WaitForEvents(3));  // begin, end, and the second begin
    EXPECT_EQ(canStopInEnd_, 0);
    EXPECT_EQ(stopInEnd_, kHciErrState);
    // The clock has not moved since the second start, so only a stop could have ended this prompt.
    EXPECT_EQ(hci_tts_player_get_state(), kHciStatePlaying);
}

TEST_F(SpeechKit, RefusedCalls) {
    // text, play string, result
    struct Case {
        const char* text;
        const char* config;
        int result;
    } cases[] = {
        {nullptr, kPlay, kHciErrText},        {"", kPlay, kHciErrText},
        {"\xff\xfe", kPlay, kHciErrText},     {"\xe5\x8f", kPlay, kHciErrText},  // cut in a character
        {kPrompt, "speed=12", kHciErrConfig}, {kPrompt, "volume", kHciErrConfig},
        {kPrompt, nullptr, kHciErrConfig},    {kPrompt, "capKey=no-such-voice", kHciErrVoice},
    };
    // Each refusal must leave the player idle, or the next row would get kHciErrState instead of
    // its own result.
    for (const Case& c : cases)
        EXPECT_EQ(hci_tts_player_start(c.text, c.config), c.result)
            << (c.text ? c.text : "null") << " / " << (c.config ? c.config : "null");
    EXPECT_EQ(hci_tts_player_get_state(), kHciStateIdle);
    EXPECT_EQ(hci_init(""), kHciErrAlreadyInit);
    EXPECT_EQ(hci_tts_player_init("", nullptr), kHciErrAlreadyInit);

    ASSERT_EQ(hci_tts_player_release(), kHciOk);
    EXPECT_EQ(hci_tts_player_get_state(), kHciStateNotInit);
    EXPECT_EQ(hci_tts_player_start(kPrompt, kPlay), kHciErrPlayerNotInit);
    // One missing voice refuses the whole list, and the player stays uninitialised, as the next
    // calls need.
    EXPECT_EQ(hci_tts_player_init("initCapKeys=cmn;no-such-voice", nullptr), kHciErrVoice);
    ASSERT_EQ(hci_release(), kHciOk);
    EXPECT_EQ(hci_tts_player_init("", nullptr), kHciErrNotInit);
    // Started again in the same process (the synthesiser stays).
    ASSERT_EQ(hci_init(""), kHciOk);
    ASSERT_EQ(hci_tts_player_init("", nullptr), kHciOk);
    // Left playing on purpose of the last step: TearDown releases the player in the middle of a
    // prompt.
    EXPECT_EQ(hci_tts_player_start(kPrompt, kPlay), kHciOk);
}

TEST_F(SpeechKit, ReleasedFromItsOwnEndReport) {
    // Static because the lambda captures nothing, atomic because the kit's thread writes them
    // while the test polls.
    static std::atomic<int> released{-1};
    static std::atomic<bool> begun{false};
    // The fixture's player has to go first, as a second init would be refused.
    hci_tts_player_release();
    HciPlayerCallbacks cb;
    cb.onStateChange = [](int event, void*) {
        if (event == kHciEventBegin) begun = true;
        // The release is called on the very thread it otherwise waits for, and must return kHciOk
        // instead of blocking.
        if (event == kHciEventEnd) released = hci_tts_player_release();
    };
    ASSERT_EQ(hci_tts_player_init("", &cb), kHciOk);
    ASSERT_EQ(hci_tts_player_start("好", kPlay), kHciOk);
    const auto begin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!begun && std::chrono::steady_clock::now() < begin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    AdvanceUntilIdle();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (released == -1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(released, kHciOk);
    EXPECT_EQ(hci_tts_player_init("", nullptr), kHciOk);  // a new player at once
}

}  // namespace
