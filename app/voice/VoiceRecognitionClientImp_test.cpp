// The recorder's ring (reads of the minimum and the maximum block, a read
// across the end of the storage, a full ring that drops instead of
// overwriting) and the client over a WAV input paced on the manual clock
// (a restart begins afresh; an interruption stops the recording).
#include "app/voice/VoiceRecognitionClientImp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/audio/AudioRecorder.h"
#include "platform/audio/WavFile.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/TempDir.h"

namespace {

using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;

// Consecutive values make a lost or shifted sample show up in a comparison. The modulo keeps them
// below 30000, within the range of int16_t.
std::vector<int16_t> Ramp(int n, int from = 0) {
    std::vector<int16_t> s(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) s[static_cast<std::size_t>(k)] = static_cast<int16_t>((from + k) % 30000);
    return s;
}

// 511 and 512 waiting are the two sides of the minimum. With 2000 waiting, a read of 1024 leaves
// 976, and a read of 0 leaves all 2000.
TEST(RecordDataBuffer, ReadsNothingBelowTheMinimumAndAtMostTheWantedCount) {
    // waiting, wanted → returned, left waiting
    struct Case {
        int waiting, wanted, returned, left;
    } cases[] = {
        {300, 1024, 0, 300}, {511, 1024, 0, 511},     {512, 1024, 512, 0},
        {600, 1024, 600, 0}, {2000, 1024, 1024, 976}, {2000, 0, 0, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.waiting << " waiting, " << c.wanted << " wanted");
        RecordDataBuffer ring;
        const std::vector<int16_t> in = Ramp(c.waiting);
        ASSERT_EQ(WriteData(&ring, in.data(), c.waiting), c.waiting);
        std::vector<int16_t> out(1024, -1);
        // Starts at -1, so that a count of 0 proves the call wrote it even when it returned null.
        int count = -1;
        int16_t* got = ReadDataBySize(&ring, &count, c.wanted, out.data());
        EXPECT_EQ(count, c.returned);
        EXPECT_EQ(got != nullptr, c.returned > 0);
        EXPECT_EQ(ring.writePos - ring.readPos, c.left);
        for (int k = 0; k < c.returned; ++k)
            ASSERT_EQ(out[static_cast<std::size_t>(k)], in[static_cast<std::size_t>(k)]);
    }
}

// The first phase moves both positions to 79700. The 1000 samples that follow fill the last 300
// slots and then the first 700, and one read must return them in order.
TEST(RecordDataBuffer, AReadAcrossTheEndOfTheStorageComesOutInOrder) {
    RecordDataBuffer ring;
    std::vector<int16_t> out(1024);
    int count = 0;
    // Move both positions to 300 samples before the end.
    const std::vector<int16_t> first = Ramp(RecordDataBuffer::kCapacity - 300);
    int at = 0;
    while (at < static_cast<int>(first.size())) {
        const int n = std::min(1024, static_cast<int>(first.size()) - at);
        WriteData(&ring, first.data() + at, n);
        at += n;
        // Drains until fewer than 512 samples wait, so the ring never fills during the approach.
        while (ReadDataBySize(&ring, &count, 1024, out.data())) {
        }
    }
    // Whatever stayed below the minimum is read with the wrapping block.
    const int64_t pending = ring.writePos - ring.readPos;
    const std::vector<int16_t> tail = Ramp(1000, 5000);
    ASSERT_EQ(WriteData(&ring, tail.data(), 1000), 1000);
    ASSERT_NE(ReadDataBySize(&ring, &count, 1024, out.data()), nullptr);
    ASSERT_EQ(count, std::min<int64_t>(1024, pending + 1000));
    for (int k = 0; k < count; ++k) {
        const int16_t want = k < pending ? first[static_cast<std::size_t>(first.size() - pending + k)]
                                         : tail[static_cast<std::size_t>(k - pending)];
        ASSERT_EQ(out[static_cast<std::size_t>(k)], want) << "sample " << k;
    }
    // writePos ends at 80700, which is index 700. An index from 1 to 999 shows that the block
    // passed the end of the storage.
    EXPECT_GT(ring.writePos % RecordDataBuffer::kCapacity, 0);
    EXPECT_LT(ring.writePos % RecordDataBuffer::kCapacity, 1000) << "the block wrapped";
}

// Three writes meet a full ring, a ring with 1024 free slots and one with 324, to show that the
// overrun grows by exactly what did not fit.
TEST(RecordDataBuffer, AFullRingDropsNewSamplesAndCountsAnOverrun) {
    RecordDataBuffer ring;
    const std::vector<int16_t> full = Ramp(RecordDataBuffer::kCapacity);
    ASSERT_EQ(WriteData(&ring, full.data(), RecordDataBuffer::kCapacity), RecordDataBuffer::kCapacity);
    const std::vector<int16_t> more(700, 7);
    EXPECT_EQ(WriteData(&ring, more.data(), 700), 0);
    EXPECT_EQ(ring.overrun, 700);
    // The unread samples are the first ones, not overwritten.
    std::vector<int16_t> out(1024);
    int count = 0;
    ASSERT_NE(ReadDataBySize(&ring, &count, 1024, out.data()), nullptr);
    for (int k = 0; k < count; ++k) ASSERT_EQ(out[static_cast<std::size_t>(k)], full[static_cast<std::size_t>(k)]);
    // Room again for what was read, and no more.
    EXPECT_EQ(WriteData(&ring, more.data(), 700), 700);
    // The read freed 1024 slots and the write before this took 700, so 324 samples fit and 376 are
    // dropped.
    EXPECT_EQ(WriteData(&ring, more.data(), 700), 324);
    EXPECT_EQ(ring.overrun, 700 + 376);
}

// Real-time waits for the input's thread, which follows the manual clock.
// The bound only stops a hang.
bool WaitFor(const std::function<bool()>& done) {
    // 30000 rounds of 2 ms allow at least a minute of real time.
    for (int i = 0; i < 30000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

class ClientTest : public testing::Test {
protected:
    void SetUp() override {
        wav = dir.file("in.wav");
        tamor_platform::WavWriter w;
        std::string why;
        ASSERT_TRUE(w.Open(wav, 8000, 1, &why)) << why;
        // 8000 samples at 8 kHz are one second of sound. The values start at 1, so the first
        // sample differs from the zeros of an unused ring.
        const std::vector<int16_t> s = Ramp(8000, 1);
        w.Write(s.data(), s.size());
        ASSERT_TRUE(w.Close(&why)) << why;
    }
    int64_t Waiting() {
        RecordDataBuffer* r = client.GetRecordDataBuff();
        return r->writePos - r->readPos;
    }
    tamor_test::TempDir dir;
    std::string wav;
    // Members are destroyed in reverse order, so the client stops its input while the manual clock
    // and the temporary directory still exist.
    ManualClockScope clock{0};
    VoiceRecognitionClientImp client;
};

TEST_F(ClientTest, RecordsTheInputAtItsPaceAndASecondStartBeginsAfresh) {
    client.setInputWavFile(wav);
    ASSERT_EQ(client.startVoiceRecognition(), 0);
    EXPECT_TRUE(client.isRecording());
    EXPECT_EQ(client.iCurrentSampleRate(), 8000);
    ProcessClock::Advance(150);  // three buffers of 400
    ASSERT_TRUE(WaitFor([&] { return Waiting() == 1200; })) << Waiting();
    std::vector<int16_t> out(1024);
    int count = 0;
    ASSERT_NE(ReadDataBySize(client.GetRecordDataBuff(), &count, 1024, out.data()), nullptr);
    EXPECT_EQ(out[0], 1);

    // 176 of the 1200 samples are still unread here, so a waiting count of 0 shows that the
    // restart dropped them.
    client.startRecord();
    EXPECT_TRUE(client.isRecording());
    EXPECT_EQ(Waiting(), 0) << "the ring is cleared at a start";
    EXPECT_EQ(client.GetRecordDataBuff()->readPos, 0);
    // 100 ms at 8 kHz are 800 samples, so the exact count also rules out leftovers from the first
    // recording.
    ProcessClock::Advance(100);
    ASSERT_TRUE(WaitFor([&] { return Waiting() == 800; })) << Waiting();
    ASSERT_NE(ReadDataBySize(client.GetRecordDataBuff(), &count, 1024, out.data()), nullptr);
    EXPECT_EQ(count, 800);
    EXPECT_EQ(out[0], 1) << "the input starts again from its beginning";

    client.stopVoiceRecognition();
    EXPECT_FALSE(client.isRecording());
    ProcessClock::Advance(500);
    // The clock has moved on, and this real pause gives a thread that was still running the time
    // to write.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Waiting(), 0) << "nothing arrives after the stop";
}

TEST_F(ClientTest, AnInterruptionStopsTheRecording) {
    client.setInputWavFile(wav);
    ASSERT_EQ(client.startVoiceRecognition(), 0);
    ProcessClock::Advance(50);
    ASSERT_TRUE(WaitFor([&] { return Waiting() == 400; }));
    tamor_platform::AudioRecorder::ReportInterruption(true);
    ASSERT_TRUE(WaitFor([&] { return !client.isRecording(); }));
    ProcessClock::Advance(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A stop leaves the ring as it was: the 400 samples recorded before the interruption can still
    // be read.
    EXPECT_EQ(Waiting(), 400);
    // A new start after the interruption records again.
    ASSERT_EQ(client.startVoiceRecognition(), 0);
    ProcessClock::Advance(50);
    EXPECT_TRUE(WaitFor([&] { return Waiting() == 400; }));
}

TEST_F(ClientTest, WithoutAnInputNothingIsRecorded) {
    // A null factory makes an empty std::function, which isCanRecorder treats as no input.
    client.setInput(nullptr);
    EXPECT_FALSE(client.isCanRecorder());
    EXPECT_EQ(client.startVoiceRecognition(), 1);
    EXPECT_FALSE(client.isRecording());
    // An input that cannot be opened: the start is answered, nothing runs.
    client.setInputWavFile(dir.file("missing.wav"));
    EXPECT_EQ(client.startVoiceRecognition(), 0);
    EXPECT_FALSE(client.isRecording());
    EXPECT_NE(client.lastInputError().find("missing.wav"), std::string::npos) << client.lastInputError();
}

// The client has not been started: the callback writes into the ring without looking at the
// running state. 1201 bytes halve to 600 samples, so the byte beyond the 1200 in the vector is not
// read.
TEST_F(ClientTest, NewDataGoesIntoTheRingAsSamples) {
    const std::vector<int16_t> s = Ramp(600, 3);
    client.recorderNewDataCallback(s.data(), 1201);  // an odd byte is dropped
    EXPECT_EQ(Waiting(), 600);
}

}  // namespace
