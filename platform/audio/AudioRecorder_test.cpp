/*
 * Runs recorders on their own threads and checks which buffers and events reach a client, and
 * when. Most tests hold the process clock still and advance it by hand, so that the number of
 * buffers due is exact, while the waits for the thread to catch up use real time. A Client gathers
 * what the callbacks bring under a lock, and the tests read copies of it. Stop comes before the
 * buffers are examined, so that none can be added meanwhile.
 */
#include "platform/audio/AudioRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/WavFile.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/TempDir.h"

namespace {

using tamor_platform::AudioInputCallbacks;
using tamor_platform::AudioRecorder;
using tamor_platform::ProcessClock;

// The count passed on covers all channels: 3200 samples in stereo are 1600 frames. A failed ASSERT
// leaves only this helper, and the calling test carries on.
void WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
    tamor_platform::WavWriter w;
    ASSERT_TRUE(w.Open(path, rate, channels, nullptr));
    w.Write(samples.data(), samples.size());
    ASSERT_TRUE(w.Close(nullptr));
}

// What a client of the recorder sees, in order.
class Client {
public:
    // The callbacks hold this and run on the recorder's thread, so the client must stay alive as
    // long as they can be called, and each takes the lock that the test's reads take.
    AudioInputCallbacks Callbacks() {
        AudioInputCallbacks c;
        c.onBuffer = [this](const int16_t* s, int n) {
            std::lock_guard<std::mutex> g(m_);
            buffers_.emplace_back(s, s + n);
        };
        c.onAvailability = [this](bool on) {
            std::lock_guard<std::mutex> g(m_);
            events_.push_back(on ? "available" : "lost");
        };
        c.onInterruption = [this](bool began) {
            std::lock_guard<std::mutex> g(m_);
            events_.push_back(began ? "interrupted" : "resumed");
        };
        return c;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> g(m_);
        return buffers_.size();
    }
    // Waits (in real time, a bound for a loaded machine) until n buffers came.
    bool WaitFor(std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Count() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Counts again after the loop, so a buffer that came just at the deadline still passes.
        return Count() >= n;
    }
    std::vector<std::vector<int16_t>> Buffers() {
        std::lock_guard<std::mutex> g(m_);
        return buffers_;
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }

private:
    std::mutex m_;
    std::vector<std::vector<int16_t>> buffers_;
    std::vector<std::string> events_;
};

TEST(AudioRecorder, WavFileBuffersComeAtTheClocksPaceThenSilence) {
    // A start other than zero shows that the pace counts from Start and not from the clock's
    // origin.
    tamor_platform::ManualClockScope clock(5000);
    tamor_test::TempDir dir;
    std::vector<int16_t> ramp(1000);
    // Each sample is its position plus one, so a value tells where it came from and none can be
    // mistaken for silence.
    for (int i = 0; i < 1000; ++i) ramp[i] = static_cast<int16_t>(i + 1);
    WriteWav(dir.file("in.wav"), 8000, 1, ramp);
    std::string why;
    auto rec = AudioRecorder::FromWavFile(dir.file("in.wav"), &why);
    ASSERT_TRUE(rec) << why;
    Client client;
    ASSERT_TRUE(rec->Start(client.Callbacks(), &why)) << why;
    // The refusal comes before the input is opened or the callbacks are replaced, so the first run
    // goes on undisturbed.
    EXPECT_FALSE(rec->Start(client.Callbacks(), &why));  // already running

    // clock advance (ms), buffers handed out by then
    const std::pair<int, std::size_t> steps[] = {{49, 0}, {1, 1}, {100, 3}, {20, 3}, {130, 6}};
    // The advances add up to 49, 50, 150, 170 and 300 ms. Buffer k is due at (k + 1) * 50 ms,
    // which makes 0, 1, 3, 3 and 6 buffers.
    for (const auto& s : steps) {
        ProcessClock::Advance(s.first);
        ASSERT_TRUE(client.WaitFor(s.second));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // and no more
        EXPECT_EQ(client.Count(), s.second) << "at " << ProcessClock::NowMs();
    }
    rec->Stop();
    ProcessClock::Advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client.Count(), 6u);  // nothing after Stop
    EXPECT_EQ(rec->BuffersDelivered(), 6u);

    const auto b = client.Buffers();
    // Fatal, because the checks below index into the buffers.
    for (const auto& buf : b) ASSERT_EQ(buf.size(), 400u);
    EXPECT_EQ(b[0][0], 1);
    EXPECT_EQ(b[1][0], 401);
    // Two buffers take 800 samples, so the remaining 200 end at index 199 of the third.
    EXPECT_EQ(b[2][199], 1000);  // the last sample, then silence
    EXPECT_EQ(b[2][200], 0);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(b[k], std::vector<int16_t>(400, 0));
    // A recorder that was stopped does not report its input as lost, so there is no second event.
    EXPECT_EQ(client.Events(), (std::vector<std::string>{"available"}));
}

TEST(AudioRecorder, OtherRatesAndChannelsComeAsEightKilohertzMono) {
    tamor_platform::ManualClockScope clock(0);
    tamor_test::TempDir dir;
    // 1,600 frames of 16 kHz stereo, both channels at 1000: 800 samples of
    // 8 kHz mono at 1000, then silence.
    WriteWav(dir.file("16k.wav"), 16000, 2, std::vector<int16_t>(3200, 1000));
    std::string why;
    auto rec = AudioRecorder::FromWavFile(dir.file("16k.wav"), &why);
    ASSERT_TRUE(rec) << why;
    Client client;
    ASSERT_TRUE(rec->Start(client.Callbacks(), &why)) << why;
    ProcessClock::Advance(150);
    ASSERT_TRUE(client.WaitFor(3));
    rec->Stop();
    const auto b = client.Buffers();
    // The 800 converted samples fill exactly two buffers. The check looks at the middle of each
    // and allows for rounding in the conversion.
    EXPECT_NEAR(b[0][200], 1000, 2);
    EXPECT_NEAR(b[1][200], 1000, 2);
    EXPECT_EQ(b[2], std::vector<int16_t>(400, 0));
}

TEST(AudioRecorder, OtherFormatsAndDamagedFilesAreRefused) {
    tamor_test::TempDir dir;
    const std::vector<int16_t> some(800, 5);
    WriteWav(dir.file("44k.wav"), 44100, 1, some);
    tamor_test::WriteFileText(dir.file("text.wav"), "hello");
    auto bytes = tamor_test::ReadFileBytes(dir.file("44k.wav"));
    // In a plain PCM WAV the format data take up bytes 20 to 35, so a file of 30 bytes breaks off
    // inside them.
    bytes.resize(30);
    tamor_test::WriteFileBytes(dir.file("cut.wav"), bytes);
    // file, what the reason says
    const std::pair<const char*, const char*> cases[] = {
        {"text.wav", "not a WAV"}, {"cut.wav", "short format chunk"}, {"none.wav", "No such file"}};
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(AudioRecorder::FromWavFile(dir.file(c.first), &why)) << c.first;
        EXPECT_NE(why.find(c.second), std::string::npos) << c.first << ": " << why;
    }
    // A device that is not there says so before anything starts.
    std::string why;
    // Only an empty name is refused here. The device is first opened by CheckInput, so that is
    // where the reason comes from.
    auto device = AudioRecorder::FromDevice("tamor_no_such_device", &why);
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->CheckInput(&why));
    EXPECT_NE(why.find("tamor_no_such_device"), std::string::npos) << why;
}

TEST(AudioRecorder, InterruptionsReachTheClient) {
    tamor_platform::ManualClockScope clock(0);
    tamor_test::TempDir dir;
    WriteWav(dir.file("in.wav"), 8000, 1, std::vector<int16_t>(400, 1));
    auto rec = AudioRecorder::FromWavFile(dir.file("in.wav"), nullptr);
    ASSERT_TRUE(rec);
    Client client;
    ASSERT_TRUE(rec->Start(client.Callbacks(), nullptr));
    // Start has already registered the recorder when it returns, so the report cannot miss it. The
    // thread announces the input before it empties the queue, so "available" comes first even if
    // both reports are in by then. With the clock at 0 no buffer falls due, and the thread
    // delivers them while it waits.
    AudioRecorder::ReportInterruption(true);
    AudioRecorder::ReportInterruption(false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (client.Events().size() < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(client.Events(), (std::vector<std::string>{"available", "interrupted", "resumed"}));
}

TEST(AudioRecorder, StopFromTheBufferCallbackEndsIt) {
    tamor_platform::ManualClockScope clock(0);
    tamor_test::TempDir dir;
    WriteWav(dir.file("in.wav"), 8000, 1, std::vector<int16_t>(4000, 1));
    auto rec = AudioRecorder::FromWavFile(dir.file("in.wav"), nullptr);
    ASSERT_TRUE(rec);
    // A plain int will do: the recorder's thread alone changes it, and the test reads it after
    // IsRunning has returned false under the recorder's lock.
    int calls = 0;
    AudioInputCallbacks c;
    c.onBuffer = [&](const int16_t*, int) {
        ++calls;
        // On the recorder's own thread Stop cannot join, so it sets the flag and returns, and the
        // loop ends once this callback is done. The recorder does not hold its lock during a
        // callback, so this does not deadlock.
        rec->Stop();
    };
    ASSERT_TRUE(rec->Start(c, nullptr));
    // Ten buffers fall due at once, so a count of one shows that the stop held back the other
    // nine.
    ProcessClock::Advance(500);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Stop did not wait for the thread here, so the test has to poll until the thread has closed
    // the input.
    while (rec->IsRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(rec->IsRunning());
    EXPECT_EQ(calls, 1);
}

TEST(AudioRecorder, CapturesFromTheAlsaNullDevice) {
    std::string why;
    auto rec = AudioRecorder::FromDevice("null", &why);
    ASSERT_TRUE(rec) << why;
    Client client;
    ASSERT_TRUE(rec->Start(client.Callbacks(), &why)) << why;
    EXPECT_TRUE(client.WaitFor(2));  // 0.1 s on the real clock
    rec->Stop();
    // Called from another thread, Stop joins, so the recorder is no longer running as soon as it
    // returns.
    EXPECT_FALSE(rec->IsRunning());
    for (const auto& b : client.Buffers()) EXPECT_EQ(b.size(), 400u);

    auto bad = AudioRecorder::FromDevice("no-such-device", &why);
    ASSERT_TRUE(bad);  // opened at Start
    EXPECT_FALSE(bad->Start(client.Callbacks(), &why));
    EXPECT_NE(why.find("no-such-device"), std::string::npos) << why;
    // An empty name gives null at once, unlike an unknown one, which fails at Start.
    EXPECT_FALSE(AudioRecorder::FromDevice("", &why));
}

}  // namespace
