/*
 * Drives an AudioOutput on a hand-moved clock and checks what it writes to a WAV file, sample for
 * sample. A test opens the file, plays constant tones while it advances the clock, closes the
 * output and reads the file back as runs of equal samples. At 8000 Hz mono a millisecond is 8
 * samples, so clock times turn straight into run lengths. The last test runs on the real clock
 * with an ALSA device and checks only a lower bound on the length.
 */
#include "platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/WavFile.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/TempDir.h"

namespace {

using tamor_platform::AudioOutput;
using tamor_platform::ManualClockScope;
using tamor_platform::PcmSound;
using tamor_platform::ProcessClock;

constexpr int kRate = 8000;

PcmSound Tone(int ms, int16_t value, int rate = kRate, int channels = 1) {
    PcmSound s;
    s.rate = rate;
    s.channels = channels;
    // Counts whole frames first, then multiplies by the channels: 50 ms at 16000 Hz stereo is 800
    // frames, so 1600 samples.
    s.samples.assign(static_cast<std::size_t>(rate) * ms / 1000 * channels, value);
    return s;
}

// The file as runs of equal samples: (value, count).
std::vector<std::pair<int, int>> Runs(const std::string& path) {
    PcmSound s;
    std::string why;
    // EXPECT, not ASSERT: a fatal gtest assertion needs a function that returns void. On a failed
    // load the caller goes on to compare whatever was read.
    EXPECT_TRUE(tamor_platform::LoadWavFile(path, &s, &why)) << why;
    std::vector<std::pair<int, int>> runs;
    for (int16_t v : s.samples) {
        // Neighbouring sounds of the same value would merge into one run, so the tests give
        // adjoining sounds different values.
        if (runs.empty() || runs.back().first != v)
            runs.push_back({v, 1});
        else
            ++runs.back().second;
    }
    return runs;
}

using RunList = std::vector<std::pair<int, int>>;

TEST(AudioOutput, SoundsStartAtTheClocksTimeWithSilenceBetween) {
    ManualClockScope clock(1000);
    tamor_test::TempDir dir;
    AudioOutput out(kRate);
    std::string why;
    ASSERT_TRUE(out.OpenWav(dir.file("t.wav"), &why)) << why;
    const auto a = out.Play(Tone(500, 1000));
    ProcessClock::Advance(499);
    EXPECT_TRUE(out.IsPlaying(a));
    ProcessClock::Advance(1);
    EXPECT_FALSE(out.IsPlaying(a));  // its 500 ms have passed on the clock
    ProcessClock::Set(3000);
    const auto b = out.Play(Tone(250, -2000));
    EXPECT_TRUE(out.AnyPlaying());
    uint64_t frames = 0;
    ASSERT_TRUE(out.Close(&why, &frames)) << why;  // b is written whole though it plays on
    EXPECT_TRUE(out.IsPlaying(b));
    // From 1000 to 1500 ms is 4000 samples of a, from 1500 to 3000 ms is 12000 of silence, and the
    // 250 ms of b are 2000.
    EXPECT_EQ(Runs(dir.file("t.wav")), (RunList{{1000, 4000}, {0, 12000}, {-2000, 2000}}));
    EXPECT_EQ(frames, 4000u + 12000u + 2000u) << "what the file holds";
}

TEST(AudioOutput, StopCutsAtTheClocksTime) {
    ManualClockScope clock(0);
    tamor_test::TempDir dir;
    AudioOutput out(kRate);
    ASSERT_TRUE(out.OpenWav(dir.file("t.wav"), nullptr));
    const auto a = out.Play(Tone(1000, 500));
    ProcessClock::Advance(300);
    // The result is in milliseconds played: in frames it would be 2400.
    EXPECT_EQ(out.Stop(a), 300u);
    EXPECT_FALSE(out.IsPlaying(a));
    ProcessClock::Advance(200);
    out.Play(Tone(100, 7));
    ASSERT_TRUE(out.Close(nullptr));
    // The cut at 300 ms leaves 2400 samples, the 200 ms until the next sound give 1600 zeros, and
    // its 100 ms give 800.
    EXPECT_EQ(Runs(dir.file("t.wav")), (RunList{{500, 2400}, {0, 1600}, {7, 800}}));
    // An id that was never handed out stops nothing and gives 0.
    EXPECT_EQ(out.Stop(12345), 0u);
}

TEST(AudioOutput, OverlappingSoundsMixAndClip) {
    ManualClockScope clock(0);
    tamor_test::TempDir dir;
    AudioOutput out(kRate);
    ASSERT_TRUE(out.OpenWav(dir.file("t.wav"), nullptr));
    out.Play(Tone(100, 20000));
    // The first tone is alone for 50 ms (400 samples), all three sound together until 100 ms, and
    // the second is alone until 150 ms.
    ProcessClock::Advance(50);
    out.Play(Tone(100, 20000));
    // A 16 kHz stereo sound comes down to the output's rate and mono.
    out.Play(Tone(50, -100, 16000, 2));
    ASSERT_TRUE(out.Close(nullptr));
    // 20000 + 20000 - 100 clips at the top.
    EXPECT_EQ(Runs(dir.file("t.wav")), (RunList{{20000, 400}, {32767, 400}, {20000, 400}}));
}

TEST(AudioOutput, SoundsBeforeTheFileTakeTheirPlaceOnIt) {
    ManualClockScope clock(0);
    tamor_test::TempDir dir;
    AudioOutput out(kRate);
    out.Play(Tone(200, 9));  // nothing open: plays unheard
    ProcessClock::Advance(100);
    // The file's first sample stands for clock time 100, so 100 of the tone's 200 ms are left for
    // it: 800 samples.
    ASSERT_TRUE(out.OpenWav(dir.file("t.wav"), nullptr));
    std::string why;
    // The refused second open must leave the first file in use, which the runs read from t.wav
    // below confirm.
    EXPECT_FALSE(out.OpenWav(dir.file("u.wav"), &why));
    EXPECT_NE(why.find("already"), std::string::npos) << why;
    ASSERT_TRUE(out.Close(nullptr));
    EXPECT_EQ(Runs(dir.file("t.wav")), (RunList{{9, 800}}));  // the second half
}

TEST(AudioOutput, ASoundOverAtTheCloseIsNotPlayedAgain) {
    tamor_test::TempDir dir;
    AudioOutput out(kRate);
    {
        // The inner scope ends this clock before the next one starts, while the output lives on
        // through both and could carry sounds over.
        ManualClockScope clock(0);
        ASSERT_TRUE(out.OpenWav(dir.file("a.wav"), nullptr));
        out.Play(Tone(200, 9));
        // 100 ms past the tone's end, so nothing is still playing at the close.
        ProcessClock::Advance(300);
        ASSERT_TRUE(out.Close(nullptr));
    }
    // A clock started again (the next run of a process that records one
    // run after another) finds nothing of the last run on its timeline.
    ManualClockScope clock(0);
    ASSERT_TRUE(out.OpenWav(dir.file("b.wav"), nullptr));
    ProcessClock::Advance(100);
    out.Play(Tone(100, 5));
    ProcessClock::Advance(100);
    ASSERT_TRUE(out.Close(nullptr));
    // A tone kept from the first run would show as nines at the start, where 800 zeros are
    // expected.
    EXPECT_EQ(Runs(dir.file("b.wav")), (RunList{{0, 800}, {5, 800}}));
}

TEST(AudioOutput, BadDestinationsAreRefusedWithTheReason) {
    tamor_test::TempDir dir;
    AudioOutput out(kRate);
    std::string why;
    EXPECT_FALSE(out.OpenWav(dir.file("missing/t.wav"), &why));
    EXPECT_NE(why.find("cannot create"), std::string::npos) << why;
    EXPECT_FALSE(out.OpenDevice("no-such-device", &why));
    EXPECT_NE(why.find("no-such-device"), std::string::npos) << why;
    // Neither failed open may leave a destination half set.
    EXPECT_FALSE(out.HasDestination());
    EXPECT_TRUE(out.Close(&why));  // nothing open
    // A sound without samples gets id 0, which AudioPlayer::Play reports as failure.
    EXPECT_EQ(out.Play(PcmSound()), 0u);
}

TEST(AudioOutput, PlaysOnTheAlsaNullDevice) {
    tamor_test::TempDir dir;
    AudioOutput out;
    std::string why;
    ASSERT_TRUE(out.OpenDevice("null", &why)) << why;
    ASSERT_TRUE(out.OpenWav(dir.file("t.wav"), &why)) << why;  // both at once
    const auto id = out.Play(Tone(100, 300, out.rate()));
    EXPECT_TRUE(out.IsPlaying(id));
    ASSERT_TRUE(out.Close(&why)) << why;
    PcmSound s;
    ASSERT_TRUE(tamor_platform::LoadWavFile(dir.file("t.wav"), &s, &why));
    // The tone is rate / 10 frames long and is written whole at the close. Real time may pass
    // between the open and Play and add silence, so the length has no exact value.
    EXPECT_GE(s.Frames(), static_cast<uint64_t>(out.rate() / 10));
}

}  // namespace
