#pragma once
// The phone's audio input for speech recognition: 16-bit mono at 8 kHz,
// handed to the client in buffers of 400 samples (0.05 s) on the
// recorder's own thread, paced on the process clock: buffer k is handed out
// once k + 1 buffer times have passed since Start. The input is a WAV file
// of any rate and channels (after its last sample, silence until stopped) or an ALSA capture device.
// Input availability and interruptions reach the client as callbacks on the
// same thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamor_platform {

struct AudioInputCallbacks {
    // count is always AudioRecorder::kBufferFrames.
    std::function<void(const int16_t* samples, int count)> onBuffer;
    // true when the input starts delivering; false when it is lost (the
    // device failed), after which nothing more comes.
    std::function<void(bool available)> onAvailability;
    // Why the input was lost, just before onAvailability(false): a device
    // that failed, or a recording found damaged as it is read.
    std::function<void(const std::string& why)> onLost;
    // true when an interruption (a call) begins, false when it ends.
    std::function<void(bool began)> onInterruption;
};

class AudioRecorder {
public:
    static constexpr int kRate = 8000;
    static constexpr int kBufferFrames = 400;
    static constexpr int kBufferMs = 50;
    static constexpr int kDevicePeriods = 3;

    // A 16-bit PCM WAV file, read as it plays and converted to 8 kHz mono;
    // anything else is refused with the reason.
    static std::unique_ptr<AudioRecorder> FromWavFile(const std::string& path, std::string* error);
    // Silence, as long as it runs.
    static std::unique_ptr<AudioRecorder> Silence();
    // An ALSA capture device (S16_LE, 8 kHz, mono, three periods of 400
    // frames), opened at Start.
    static std::unique_ptr<AudioRecorder> FromDevice(const std::string& name, std::string* error);

    // Stops. Not to be destroyed from inside its own callbacks.
    virtual ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Opens the input and closes it again: false with the reason when it
    // cannot be opened. True while running.
    bool CheckInput(std::string* error);
    // Starts the recorder's thread; false with the reason when the input
    // cannot be opened or it is already running.
    bool Start(AudioInputCallbacks callbacks, std::string* error);
    // No callback comes after Stop returns, except when it is called from a
    // callback: then the one running ends and none follows.
    void Stop();
    bool IsRunning() const;
    // Buffers handed out since Start.
    uint64_t BuffersDelivered() const;

    // An interruption of the audio input (an incoming call), delivered to
    // every running recorder.
    static void ReportInterruption(bool began);

protected:
    AudioRecorder() = default;
    // Opens the input; false with the reason.
    virtual bool Open(std::string* error) = 0;
    // Fills one buffer of kBufferFrames (blocking as long as a device
    // takes); false with the reason when the input is lost.
    virtual bool Read(int16_t* buffer, std::string* why) = 0;
    virtual void Close() = 0;

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    AudioInputCallbacks callbacks_;
    bool stop_ = false;
    bool running_ = false;
    uint64_t delivered_ = 0;
    uint64_t startMs_ = 0;
    std::vector<bool> interruptions_;  // reported, not yet delivered
};

}  // namespace tamor_platform
