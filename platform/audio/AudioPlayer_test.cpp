/*
 * Checks the MP3 decoder against a real file and damaged ones, then plays the same file through an
 * AudioPlayer on a hand-moved clock. The output has no file or device open, as whether a sound is
 * playing depends on the clock alone.
 */
#include "platform/audio/AudioPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/audio/Mp3Decoder.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/TempDir.h"

namespace {

using tamor_platform::AudioOutput;
using tamor_platform::AudioPlayer;
using tamor_platform::PcmSound;

const std::string kDing = std::string(TAMOR_SOURCE_DIR) + "/resources/ding.mp3";

TEST(Mp3Decoder, DecodesTheDing) {
    PcmSound s;
    std::string why;
    ASSERT_TRUE(tamor_platform::DecodeMp3File(kDing, &s, &why)) << why;
    EXPECT_EQ(s.rate, 22050);
    EXPECT_EQ(s.channels, 1);
    // A tone of 0.35 s (the encoder adds a little padding).
    EXPECT_GE(s.DurationMs(), 350u);
    EXPECT_LE(s.DurationMs(), 500u);
    const auto peak = std::max_element(s.samples.begin(), s.samples.end());
    EXPECT_GT(*peak, 10000);
}

TEST(Mp3Decoder, DamagedFilesFailCleanly) {
    tamor_test::TempDir dir;
    std::string noise;
    // The same bytes on each run, from 0 to 250: the first three are 0, 138 and 25.
    for (int i = 0; i < 5000; ++i) noise += static_cast<char>((i * 7919) % 251);
    // name, content (null: no file)
    const std::pair<const char*, const char*> cases[] = {{"missing", nullptr}, {"empty", ""}, {"text", "not a sound"}};
    for (const auto& c : cases) {
        const std::string path = dir.file(c.first);
        if (c.second) tamor_test::WriteFileText(path, c.second);
        PcmSound s;
        std::string why;
        EXPECT_FALSE(tamor_platform::DecodeMp3File(path, &s, &why)) << c.first;
        // rfind from position 0 can match only at the start, so this asks that the reason begins
        // with the path.
        EXPECT_EQ(why.rfind(path, 0), 0u) << why;
        EXPECT_TRUE(s.samples.empty());
    }
    tamor_test::WriteFileText(dir.file("noise"), noise);
    PcmSound s;
    std::string why;
    EXPECT_FALSE(tamor_platform::DecodeMp3File(dir.file("noise"), &s, &why)) << s.samples.size();

    // The first part of a real file decodes to what is there.
    auto bytes = tamor_test::ReadFileBytes(kDing);
    bytes.resize(bytes.size() / 2);
    tamor_test::WriteFileBytes(dir.file("half.mp3"), bytes);
    // Both outcomes are accepted, since the cut may fall anywhere in the data. If it decodes, it
    // must be shorter than the 350 ms that the whole file has at least.
    if (tamor_platform::DecodeMp3File(dir.file("half.mp3"), &s, &why)) {
        EXPECT_LT(s.DurationMs(), 350u);
    }
}

TEST(AudioPlayer, PlaysAFileOnTheOutputForItsDuration) {
    tamor_platform::ManualClockScope clock(0);
    AudioOutput out;
    std::string why;
    auto player = AudioPlayer::FromFile(kDing, &why, &out);
    ASSERT_TRUE(player) << why;
    EXPECT_FALSE(player->IsPlaying());
    ASSERT_TRUE(player->Play());
    EXPECT_TRUE(player->IsPlaying());
    // Moves to exactly the end of the sound, which already counts as over.
    tamor_platform::ProcessClock::Advance(player->DurationMs());
    EXPECT_FALSE(player->IsPlaying());
    player->Play();
    // The player's destructor calls Stop on the output through a plain pointer, so the output has
    // to outlive it. Here out is declared first and so destroyed last.
    player.reset();  // stops it
    EXPECT_FALSE(out.AnyPlaying());

    tamor_test::TempDir dir;
    EXPECT_FALSE(AudioPlayer::FromFile(dir.file("none.mp3"), &why, &out));
    EXPECT_NE(why.find("none.mp3"), std::string::npos);
}

}  // namespace
