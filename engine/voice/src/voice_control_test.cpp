#include "engine/voice/src/voice_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/guidance/util/NaviLog.h"
#include "platform/clock/ProcessClock.h"

namespace {

using _tamor_vi::CVString;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The text-to-speech manager as the queue sees it: a text it takes plays
// until the test ends it (or at once, with stayIdle), and it may refuse.
struct FakeSpeech {
    std::mutex mutex;
    bool playing = false;
    bool stayIdle = false;
    bool refuse = false;
    struct Spoken {
        std::u16string text;
        int interrupt;
    };
    std::vector<Spoken> spoken;  // what it took, in order
    int refused = 0;

    static FakeSpeech& Get() {
        static FakeSpeech f;
        return f;
    }
    static int PlayText(CVString text, int interrupt) {
        FakeSpeech& f = Get();
        std::lock_guard<std::mutex> lock(f.mutex);
        if (f.refuse) {
            ++f.refused;
            return 1;
        }
        f.spoken.push_back({std::u16string(reinterpret_cast<const char16_t*>(text.GetBuffer()),
                                           static_cast<std::size_t>(text.GetLength())),
                            interrupt});
        f.playing = !f.stayIdle;
        return 0;
    }
    static bool IsPlaying() {
        FakeSpeech& f = Get();
        std::lock_guard<std::mutex> lock(f.mutex);
        return f.playing;
    }
    void SetPlaying(bool p) {
        std::lock_guard<std::mutex> lock(mutex);
        playing = p;
    }
    std::vector<Spoken> Taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return spoken;
    }
    std::u16string TakenTexts() {
        std::u16string all;
        for (const Spoken& s : Taken()) all += s.text;
        return all;
    }
};

class VoiceControl : public testing::Test {
protected:
    void SetUp() override {
        FakeSpeech& f = FakeSpeech::Get();
        std::lock_guard<std::mutex> lock(f.mutex);
        f.playing = f.stayIdle = f.refuse = false;
        f.spoken.clear();
        f.refused = 0;
        CVoiceTTS::SetSpeechEntries(&FakeSpeech::PlayText, &FakeSpeech::IsPlaying);
    }
    void TearDown() override { CVoiceTTS::SetSpeechEntries(nullptr, nullptr); }

public:  // for the helpers below the fixture too
    static CVoiceControl* Make(int player = CVoiceControl::kPlayerTTS) {
        auto* c = static_cast<CVoiceControl*>(CVoiceIF::Create("res/Resource.dat"));
        if (c && player >= 0) c->SelectPlayer(player);
        return c;
    }
    // A prompt whose text is its name (one letter).
    static int Play(CVoiceControl* c, int type, unsigned int tick, char16_t name) {
        const unsigned short text[1] = {name};
        return c->Play(type, tick, text, 1);
    }

protected:
    FakeSpeech& speech = FakeSpeech::Get();
};

TEST_F(VoiceControl, PlayRefusesNoText) {
    CVoiceControl* c = Make();
    const unsigned short text[2] = {'a', 'b'};
    EXPECT_EQ(c->Play(21, NGetTickCount(), nullptr, 2), 1);
    EXPECT_EQ(c->Play(21, NGetTickCount(), text, 0), 1);
    EXPECT_EQ(c->Play(21, NGetTickCount(), text, -1), 1);
    EXPECT_EQ(c->RunOnce(), 0);
    EXPECT_TRUE(speech.Taken().empty());
    CVoiceIF::Release(c);
}

// Ageing and thinning happen in Play; draining the queue through an idle
// player then speaks what stayed, in order.
TEST_F(VoiceControl, AgesAndThinsOnArrival) {
    struct Prompt {
        int type;
        unsigned int age;  // ms before now that the engine posted it
    };
    // prompts played in order (named A, B, C ...), the names that stay
    const struct {
        std::vector<Prompt> prompts;
        const char16_t* stays;
    } cases[] = {
        {{{5, 10000}}, u"A"},               // an empty queue: neither aged nor thinned
        {{{5, 4000}, {7, 0}}, u"B"},        // A aged out
        {{{5, 3000}, {7, 0}}, u"B"},        // exactly 3 s is not stale: A goes by thinning
        {{{22, 4000}, {7, 0}}, u"AB"},      // type 22 never ages; the lowest type is the new one
        {{{7, 0}, {3, 0}}, u"AB"},          // the lowest type is the new one: both stay
        {{{7, 0}, {3, 0}, {4, 0}}, u"AC"},  // then B (3) is the lowest
        {{{5, 0}, {5, 0}}, u"B"},           // equal lowest types: the earlier one goes
        {{{5, 0}, {23, 0}}, u"AB"},         // an engine prompt thins nothing
        {{{5, 4000}, {23, 0}}, u"B"},       // ... but ages
        {{{30, 0}, {31, 4000}}, u"A"},      // a prompt posted long ago is dropped on arrival
        {{{3, 0}, {2, 0}, {9, 0}}, u"AC"},  // at most one goes per arrival
    };
    for (const auto& tc : cases) {
        tamor_platform::ManualClockScope clock;
        speech.stayIdle = true;
        speech.spoken.clear();
        CVoiceControl* c = Make();
        const unsigned int now = NGetTickCount();
        char16_t name = u'A';
        for (const Prompt& p : tc.prompts) EXPECT_EQ(Play(c, p.type, now - p.age, name++), 0);
        EXPECT_EQ(c->RunOnce(), 0);
        EXPECT_EQ(speech.TakenTexts(), tc.stays) << "case ending in " << static_cast<char>(tc.stays[0]);
        CVoiceIF::Release(c);
    }
}

// While one prompt plays, the head prompt cuts in, waits or is dropped by
// its type and the type spoken last. A prompt due at its place (19, 20, 21)
// cuts off the start prompt (23) and the first prompt after a start (22),
// but waits for the end of the route's summary (24), which would stop
// mid-sentence.
TEST_F(VoiceControl, CutInRules) {
    // type spoken, type of the next prompt, what happens to it
    enum Fate { kCutsIn, kWaits, kDropped };
    const struct {
        int spoken, next;
        Fate fate;
    } cases[] = {
        // spoken | next | fate
        {21, 20, kDropped}, {21, 21, kCutsIn}, {21, 22, kCutsIn}, {21, 23, kWaits},  {21, 19, kWaits},
        {19, 19, kCutsIn},  {19, 20, kCutsIn}, {26, 26, kCutsIn}, {22, 22, kWaits},  {22, 5, kWaits},
        {23, 24, kCutsIn},  {20, 20, kWaits},  {5, 23, kWaits},   {40, 41, kCutsIn}, {24, 21, kWaits},
        {24, 20, kWaits},   {24, 19, kWaits},  {23, 21, kCutsIn}, {22, 21, kCutsIn}, {22, 20, kCutsIn},
        {24, 22, kWaits},   {24, 5, kWaits},
    };
    for (const auto& tc : cases) {
        SetUp();
        CVoiceControl* c = Make();
        Play(c, tc.spoken, NGetTickCount(), u'A');
        EXPECT_EQ(c->RunOnce(), 0);
        ASSERT_TRUE(FakeSpeech::IsPlaying());
        Play(c, tc.next, NGetTickCount(), u'B');
        const int waiting = c->RunOnce();
        const auto taken = speech.Taken();
        const std::string what = std::to_string(tc.next) + " after " + std::to_string(tc.spoken);
        switch (tc.fate) {
            case kCutsIn:
                EXPECT_EQ(waiting, 0) << what;
                ASSERT_EQ(taken.size(), 2u) << what;
                EXPECT_EQ(taken[1].text, u"B");
                EXPECT_EQ(taken[1].interrupt, 1) << what;
                break;
            case kWaits:
                EXPECT_EQ(waiting, 1) << what;
                EXPECT_EQ(taken.size(), 1u) << what;
                // Once the player is free it plays, without interrupting.
                speech.SetPlaying(false);
                EXPECT_EQ(c->RunOnce(), 0);
                ASSERT_EQ(speech.Taken().size(), 2u) << what;
                EXPECT_EQ(speech.Taken()[1].interrupt, 0) << what;
                break;
            case kDropped:
                EXPECT_EQ(waiting, 0) << what;
                EXPECT_EQ(taken.size(), 1u) << what;
                break;
        }
        CVoiceIF::Release(c);
    }
}

// The start of a drive at 20 m/s whose first turn is 209 m away (10.45 s),
// as the engine posts it: the route's summary and the start prompt, the
// first prompt after the start, then the turn's final prompt when the car
// is 80 m from it. The speech kit takes a second for every three units.
TEST_F(VoiceControl, ATurnSoonAfterTheStartIsSpokenBeforeItsJunction) {
    tamor_platform::ManualClockScope clock;
    const unsigned int start = NGetTickCount();
    // ms after the start, type, units, name
    const struct {
        unsigned int at;
        int type, units;
        char16_t name;
    } posted[] = {
        {0, 24, 23, u'S'},    // 路径规划成功,全程五十五公里,大约五十七分钟。
        {0, 23, 7, u'B'},     // 开始导航。
        {200, 22, 15, u'F'},  // 二百米后右转,进入省道二零二。
        {6400, 21, 3, u'T'},  // 右转。
    };
    const unsigned int junctionMs = 10450;
    CVoiceControl* c = Make();
    std::size_t next = 0, taken = 0;
    unsigned int endsAt = 0, turnSpokenAt = 0;
    for (unsigned int t = 0; t <= 20000; t += 100) {
        for (; next < std::size(posted) && posted[next].at <= t; ++next) {
            const std::u16string text(static_cast<std::size_t>(posted[next].units), posted[next].name);
            c->Play(posted[next].type, start + t, reinterpret_cast<const unsigned short*>(text.data()),
                    posted[next].units);
        }
        if (FakeSpeech::IsPlaying() && t >= endsAt) speech.SetPlaying(false);
        c->RunOnce();
        const auto spoken = speech.Taken();
        for (; taken < spoken.size(); ++taken) {
            endsAt = t + static_cast<unsigned int>((spoken[taken].text.size() + 2) / 3 * 1000);
            if (spoken[taken].text[0] == u'T') turnSpokenAt = t;
        }
        tamor_platform::ProcessClock::Advance(100);
    }
    ASSERT_GT(turnSpokenAt, 0u) << "the turn is never spoken";
    EXPECT_LE(turnSpokenAt + 1000, junctionMs) << "the turn is spoken " << turnSpokenAt << " ms after the start";
    const auto spoken = speech.Taken();
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken[0].text[0], u'S') << "the summary is begun";
    EXPECT_EQ(spoken.back().text[0], u'T') << "nothing of the opening is left for after the turn";
    CVoiceIF::Release(c);
}

// A prompt about a place on the route, held while the car drove on: one
// that says a distance is spoken while that distance still holds, dropped
// once the car has come a tenth of it (at least 25 m) closer; one without a
// distance is spoken up to its place; both are dropped past it.
TEST_F(VoiceControl, APromptWhoseDistanceNoLongerHoldsIsDropped) {
    // car when posted, place, car when its turn comes, text, spoken
    const struct {
        int posted, target, now;
        const char16_t* text;
        bool spoken;
    } cases[] = {
        {13, 209, 13, u"二百米后右转。", true},
        {13, 209, 37, u"二百米后右转。", true},
        {13, 209, 40, u"二百米后右转。", false},
        {13, 209, 106, u"二百米后右转。", false},
        {0, 1000, 100, u"一公里后左转。", true},
        {0, 1000, 101, u"一公里后左转。", false},
        {119, 209, 132, u"右转。", true},
        {26, 97, 98, u"右转。", false},
        {54980, 55093, 55080, u"到达目的地附近。", true},
        {54980, 55093, 55094, u"到达目的地附近。", false},
        {-1, 209, 150, u"二百米后右转。", true},
        {13, 209, -1, u"二百米后右转。", true},
        {300, 209, 320, u"右转。", true},
    };
    struct Car {
        int at;
        static int Where(void* self) { return static_cast<Car*>(self)->at; }
    };
    for (const auto& tc : cases) {
        SetUp();
        CVoiceControl* c = Make();
        Car car{tc.posted};
        c->SetRoutePositionSource(&Car::Where, &car);
        Play(c, 24, NGetTickCount(), u'S');
        EXPECT_EQ(c->RunOnce(), 0);
        const std::u16string text(tc.text);
        c->PlayAbout(22, NGetTickCount(), reinterpret_cast<const unsigned short*>(text.data()),
                     static_cast<int>(text.size()), tc.posted, tc.target);
        EXPECT_EQ(c->RunOnce(), 1);
        car.at = tc.now;
        speech.SetPlaying(false);
        EXPECT_EQ(c->RunOnce(), 0);
        EXPECT_EQ(speech.Taken().size(), tc.spoken ? 2u : 1u)
            << "posted at " << tc.posted << " about " << tc.target << ", car at " << tc.now;
        CVoiceIF::Release(c);
    }
}

// A car on its route for the queue to ask, and the guidance's restating
// as "R" and the metres.
struct Car {
    int at;
    static int Where(void* self) { return static_cast<Car*>(self)->at; }
};
int RestateAsR(const unsigned short*, int, int metres, unsigned short* out, int capacity) {
    const std::string digits = std::to_string(metres);
    const std::u16string t = u"R" + std::u16string(digits.begin(), digits.end());
    if (static_cast<int>(t.size()) > capacity) return 0;
    std::copy(t.begin(), t.end(), out);
    return static_cast<int>(t.size());
}

// A queue playing the route's summary with 「二百米后右转。」 (its turn at
// 209 m, of voice type `type`) posted behind it while the car is at
// car->at; the queue reads the car's position from car and restates with
// RestateAsR.
CVoiceControl* SummaryThenATurnPrompt(Car* car, int type = 22) {
    CVoiceControl* c = VoiceControl::Make();
    c->SetRoutePositionSource(&Car::Where, car);
    c->SetRestateSource(RestateAsR);
    VoiceControl::Play(c, 24, NGetTickCount(), u'S');
    EXPECT_EQ(c->RunOnce(), 0);
    const std::u16string text(u"二百米后右转。");
    c->PlayAbout(type, NGetTickCount(), reinterpret_cast<const unsigned short*>(text.data()),
                 static_cast<int>(text.size()), car->at, 209);
    return c;
}

// A distance prompt gone stale behind the route's summary while the car
// drove on (from 13 m; 209 m the turn): with nothing else queued about its
// turn it is said, as soon as the summary ends, with the distance then left
// (the guidance's words: here "R" and the metres), when it still ends 5 s,
// and at least 65 m, before the turn, where the turn's final prompt is due.
// The speech kit takes a second for every three units started ("R103" 2 s).
// A prompt about the same turn queued behind it tells of it instead. The
// first prompt after a start (voice type 22) says the distance left as soon
// as the car has moved at all; another prompt whose distance still holds
// is said as made.
TEST_F(VoiceControl, AStaleDistancePromptIsSaidWithTheDistanceLeft) {
    const std::u16string closer(u"一百米后右转。");
    // voice type of the prompt, car when the summary ends, speed (m/s), car
    // when another prompt about the turn is posted (-1: none), what is heard
    // after the summary (empty: nothing) and where the car is then
    const struct {
        int type, now, speed, other;
        std::u16string heard;
        int heardAt;
    } cases[] = {
        {22, 106, 10, -1, u"R103", 106},          // 103 m left: 20 + 65 m fit
        {22, 60, 5, -1, u"R149", 60},             // 5 m/s: 10 + 65 m fit
        {22, 150, 3, -1, u"", -1},                // 59 m left: 3 + 65 m do not fit
        {22, 106, 10, 106, closer, 106},          // the prompt queued behind tells of the turn
        {22, 68, 20, -1, u"R141", 68},            // 20 m/s: 2 + 5 s is 140 m
        {22, 106, 20, -1, u"", -1},               // 103 m left: too late at 20 m/s
        {22, 35, 5, -1, u"R174", 35},             // 22 m nearer: within its margin, yet not what is left
        {22, 13, 5, -1, u"二百米后右转。", 13},   // the car has not moved
        {21, 37, 10, -1, u"二百米后右转。", 37},  // not a first prompt: still true as said
        {22, 210, 10, -1, u"", -1},               // passed
    };
    for (const auto& tc : cases) {
        SetUp();
        tamor_platform::ManualClockScope clock;
        Car car{13};
        CVoiceControl* c = SummaryThenATurnPrompt(&car, tc.type);
        // The summary ends when the car is at `now`.
        tamor_platform::ProcessClock::Advance(static_cast<uint64_t>((tc.now - car.at) * 1000 / tc.speed));
        car.at = tc.now;
        speech.SetPlaying(false);
        int heardAt = -1;
        for (; car.at <= 215 && heardAt < 0; ++car.at) {
            if (car.at == tc.other)
                c->PlayAbout(20, NGetTickCount(), reinterpret_cast<const unsigned short*>(closer.data()),
                             static_cast<int>(closer.size()), car.at, 209);
            c->RunOnce();
            if (speech.Taken().size() > 1) heardAt = car.at;
            tamor_platform::ProcessClock::Advance(static_cast<uint64_t>(1000 / tc.speed));
        }
        CVoiceIF::Release(c);
        const auto spoken = speech.Taken();
        ASSERT_EQ(spoken.size(), tc.heard.empty() ? 1u : 2u) << "car at " << tc.now << ", " << tc.speed << " m/s";
        if (tc.heard.empty()) continue;
        EXPECT_EQ(spoken[1].text, tc.heard) << "car at " << tc.now << ", " << tc.speed << " m/s";
        EXPECT_EQ(heardAt, tc.heardAt) << "car at " << tc.now << ", " << tc.speed << " m/s";
    }
}

// The car's position comes in steps, one a fix, and fixes come early and
// late (here 10 m a second, alternately 0.3 s early and late): its speed is
// still taken as 10 m/s, not as 20 m/s and 0 in turn, so a stale prompt that
// fits is said with the distance left (96 m: 1 s and 65 m) when the summary
// ends, 10 s after the start.
TEST_F(VoiceControl, TheCarsSpeedIsTakenAcrossFixesThatComeEarlyAndLate) {
    tamor_platform::ManualClockScope clock;
    Car car{13};
    CVoiceControl* c = SummaryThenATurnPrompt(&car);
    for (int ms = 20; ms <= 10000; ms += 20) {
        tamor_platform::ProcessClock::Advance(20);
        for (int k = 1; k <= 10; ++k)
            if (ms == 1000 * k + (k % 2 ? 300 : -300)) car.at = 13 + 10 * k;
        if (ms == 10000) speech.SetPlaying(false);
        c->RunOnce();
    }
    CVoiceIF::Release(c);
    const auto spoken = speech.Taken();
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[1].text, u"R96");
}

// Nothing has been spoken yet: even the highest type waits for the player.
TEST_F(VoiceControl, FirstPromptNeverCutsIn) {
    CVoiceControl* c = Make();
    speech.SetPlaying(true);  // someone else's prompt (the recogniser's)
    Play(c, 2147483647, NGetTickCount(), u'A');
    EXPECT_EQ(c->RunOnce(), 1);
    speech.SetPlaying(false);
    EXPECT_EQ(c->RunOnce(), 0);
    ASSERT_EQ(speech.Taken().size(), 1u);
    EXPECT_EQ(speech.Taken()[0].interrupt, 0);
    CVoiceIF::Release(c);
}

TEST_F(VoiceControl, StubPlayersSwallowEveryPrompt) {
    for (int player : {CVoiceControl::kPlayerWave, CVoiceControl::kPlayerMP3}) {
        CVoiceControl* c = Make(player);
        Play(c, 21, NGetTickCount(), u'A');
        Play(c, 23, NGetTickCount(), u'B');
        EXPECT_EQ(c->RunOnce(), 0) << player;
        CVoiceIF::Release(c);
    }
    EXPECT_TRUE(speech.Taken().empty());
}

// Without a selected player prompts wait (with no estimate); a selection
// lets them go.
TEST_F(VoiceControl, PromptsWaitForAPlayer) {
    CVoiceControl* c = Make(-1);
    EXPECT_EQ(c->GetCurrentPlayer(), -1);
    EXPECT_EQ(Play(c, 21, NGetTickCount(), u'A'), 0);
    EXPECT_EQ(c->RunOnce(), 1);
    c->SelectPlayer(7);  // not a player
    EXPECT_EQ(c->RunOnce(), 1);
    c->SelectPlayer(CVoiceControl::kPlayerTTS);
    EXPECT_EQ(c->RunOnce(), 0);
    EXPECT_EQ(speech.TakenTexts(), u"A");
    CVoiceIF::Release(c);
}

// A prompt the player refuses is lost, not retried.
TEST_F(VoiceControl, RefusedPromptIsLost) {
    CVoiceControl* c = Make();
    speech.refuse = true;
    Play(c, 21, NGetTickCount(), u'A');
    EXPECT_EQ(c->RunOnce(), 0);
    EXPECT_EQ(speech.refused, 1);
    speech.refuse = false;
    EXPECT_EQ(c->RunOnce(), 0);
    EXPECT_TRUE(speech.Taken().empty());
    CVoiceIF::Release(c);
}

TEST_F(VoiceControl, TextToSpeechPlayer) {
    CVoiceTTS tts;
    // units, estimated ms
    const int estimates[][2] = {{0, 0}, {1, 1000}, {3, 1000}, {4, 2000}, {7, 3000}, {2147483647, 2147483647}};
    for (const auto& e : estimates) {
        int ms = -1;
        tts.EstimateDuration(nullptr, e[0], &ms);
        EXPECT_EQ(ms, e[1]) << e[0];
    }
    const unsigned short text[3] = {0x524D, 0x65B9, 0};  // 前方 and a stray zero unit
    EXPECT_EQ(tts.IsIdle(), 1);
    EXPECT_EQ(tts.Speak(text, 2, 1), 0);
    EXPECT_EQ(tts.IsIdle(), 0);
    ASSERT_EQ(speech.Taken().size(), 1u);
    EXPECT_EQ(speech.Taken()[0].text, u"前方");
    EXPECT_EQ(speech.Taken()[0].interrupt, 1);
    speech.refuse = true;
    EXPECT_EQ(tts.Speak(text, 2, 0), 1);

    // Without the manager's entries nothing is heard.
    CVoiceTTS::SetSpeechEntries(nullptr, nullptr);
    EXPECT_EQ(tts.IsIdle(), 1);
    EXPECT_EQ(tts.Speak(text, 2, 0), 1);
}

TEST_F(VoiceControl, PlayersKeepPathAndParameters) {
    CVoiceControl* c = Make();
    for (int i = 0; i < CVoiceControl::kPlayerCount; ++i) {
        CVoiceSpeak* p = c->GetPlayer(i);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->GetResPath(), "res/Resource.dat");
        const int defaults[] = {0, 9, 0, 4, 0};
        for (int n = 1; n <= 5; ++n) EXPECT_EQ(p->GetParam(n), defaults[n - 1]);
    }
    c->SetPlayerParam1(1);
    c->SetPlayerParam2(2);
    c->SetPlayerParam3(3);
    c->SetPlayerParam4(4);
    c->SetPlayerParam5(5);
    for (int i = 0; i < CVoiceControl::kPlayerCount; ++i)
        for (int n = 1; n <= 5; ++n) EXPECT_EQ(c->GetPlayer(i)->GetParam(n), n);
    CVoiceIF::Release(c);

    // A path longer than the field is cut and stays terminated.
    CVoiceSpeak p;
    p.SetResPath(std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(p.GetResPath()), std::string(255, 'x'));
    p.SetResPath(nullptr);
    EXPECT_STREQ(p.GetResPath(), "");
}

TEST_F(VoiceControl, ReleaseOfNothingIsLogged) {
    CaptureStdout();
    CVoiceIF::Release(nullptr);
    EXPECT_EQ(GetCapturedStdout(), "Voice --- Invalid Param!\n");
}

// The voice thread plays what arrives; Stop waits until every queued prompt
// has gone to the player, however long the prompt before them plays.
TEST_F(VoiceControl, StopReturnsOnlyOnceTheQueueIsEmpty) {
    CVoiceControl* c = Make();
    ASSERT_EQ(c->Start(), 1);
    EXPECT_EQ(c->Start(), 0);  // one thread per control
    Play(c, 23, NGetTickCount(), u'A');
    for (int i = 0; i < 6000 && speech.Taken().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(speech.TakenTexts(), u"A");
    // A plays on; B and C (engine prompts: they never cut in) wait.
    Play(c, 23, NGetTickCount(), u'B');
    Play(c, 23, NGetTickCount(), u'C');
    auto stopped = std::async(std::launch::async, [c] { c->Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(speech.TakenTexts(), u"A");
    // The player finishes each prompt in turn.
    while (stopped.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) speech.SetPlaying(false);
    EXPECT_EQ(speech.TakenTexts(), u"ABC");
    c->Stop();  // no thread: returns at once
    CVoiceIF::Release(c);
}

// A Stop right after the Play, before the thread has looked at its queue,
// still has the prompt spoken.
TEST_F(VoiceControl, StopRightAfterPlayStillSpeaks) {
    speech.stayIdle = true;
    for (int i = 0; i < 50; ++i) {
        CVoiceControl* c = Make();
        ASSERT_EQ(c->Start(), 1);
        Play(c, 21, NGetTickCount(), u'A');
        c->Stop();
        CVoiceIF::Release(c);
        ASSERT_EQ(speech.Taken().size(), static_cast<std::size_t>(i + 1)) << "round " << i;
    }
}

// Release stops a thread that still runs; prompts waiting for a player that
// was never selected do not keep Stop from returning and are freed.
TEST_F(VoiceControl, ReleaseStopsARunningThread) {
    CVoiceControl* c = Make(-1);
    ASSERT_EQ(c->Start(), 1);
    Play(c, 21, NGetTickCount(), u'A');
    CVoiceIF::Release(c);
    EXPECT_TRUE(speech.Taken().empty());
}

}  // namespace
