#pragma once
// The microphone for speech recognition: 8 kHz mono 16-bit samples from the
// platform's audio input (a WAV file or a capture device) into a ring of
// samples (RecordDataBuffer) from which the recognition manager's record
// thread takes blocks with ReadDataBySize. It also follows the input's
// availability and interruptions (a call stops the recording).
//
// The ring has one writer (the input's thread) and one reader (the record
// thread): the writer moves only writePos, the reader only readPos, both
// atomics. A full ring drops new samples and counts them as an overrun; it
// never overwrites samples that have not been read. The ring is cleared
// each time a recording starts.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tamor_platform {
class AudioRecorder;
}

struct RecordDataBuffer {
    static constexpr int kCapacity = 80000;  // 10 s at 8 kHz

    RecordDataBuffer() : data(kCapacity) {}

    std::vector<int16_t> data;
    // Running sample counts that only grow (until the next clear); the
    // storage index of a position is the position modulo capacity.
    std::atomic<int64_t> readPos{0};
    std::atomic<int64_t> writePos{0};
    int capacity = kCapacity;
    // Samples dropped because the ring was full.
    std::atomic<int64_t> overrun{0};
};

// Below this many waiting samples a read returns none.
inline constexpr int kRecordReadMinimum = 512;

// Copies min(waiting, wanted) samples (across the ring's end where they
// wrap) into out, which holds at least wanted samples, and advances readPos:
// returns out and sets *count. With fewer than 512 waiting (or wanted below
// 1, or no out): null, *count 0, readPos unchanged.
int16_t* ReadDataBySize(RecordDataBuffer* buffer, int* count, int wanted, int16_t* out);
// Appends n samples; those that do not fit are dropped and counted as an
// overrun. The number appended.
int WriteData(RecordDataBuffer* buffer, const int16_t* samples, int n);
// Empties the ring (no writer may run).
void ClearRecordDataBuffer(RecordDataBuffer* buffer);

class VoiceRecognitionClientImp {
public:
    // Makes the audio input of a recording; null with the reason.
    using InputFactory = std::function<std::unique_ptr<tamor_platform::AudioRecorder>(std::string* error)>;

    static VoiceRecognitionClientImp* sharedInstance();
    // Stops a recording, deletes the shared client and forgets it.
    static void releaseInstance();

    VoiceRecognitionClientImp();
    ~VoiceRecognitionClientImp();
    VoiceRecognitionClientImp(const VoiceRecognitionClientImp&) = delete;
    VoiceRecognitionClientImp& operator=(const VoiceRecognitionClientImp&) = delete;

    // The input each recording opens: a WAV file, a capture device, or none
    // (no input available: nothing is recorded).
    void setInput(InputFactory factory);
    void setInputWavFile(const std::string& path);
    void setInputDevice(const std::string& name);
    // Each recording takes the next of the WAV files; after the last one,
    // and with none, silence.
    void setInputWavFiles(std::vector<std::string> paths);

    // Whether an input is there (and was not lost); stored in canRecorder.
    bool isCanRecorder();
    bool canRecorder() const { return canRecorder_.load(std::memory_order_acquire); }
    int iCurrentSampleRate() const { return iCurrentSampleRate_.load(std::memory_order_acquire); }

    // 1 when there is no input; else starts recording (startRecord) and 0.
    int startVoiceRecognition();
    // Stops recording.
    void stopVoiceRecognition();
    // Stops a running recording, clears the ring and starts a fresh
    // recording of the input.
    void startRecord();
    // Stops the recording when it runs; otherwise nothing.
    void stopRecord();
    bool isRecording() const;

    // Bytes of 16-bit samples from the input: length / 2 samples go into the
    // ring.
    void recorderNewDataCallback(const void* bytes, int length);

    RecordDataBuffer* GetRecordDataBuff() { return &recordDataBuffer_; }
    // Does nothing: the ring is cleared when a recording starts.
    void clearRecordDataBuff() {}

    // The audio session's listeners: an interruption (a call) that begins
    // stops the recording; input that becomes unavailable stops it too; a
    // route change is noted only.
    void interruptionListener(bool began);
    void inputAvailabilityListener(bool available);
    void routeChangeListener(int reason);

    // Why the last recording could not start or was lost as it was read;
    // empty when it ran.
    std::string lastInputError() const;

private:
    // Starts the input; the lock is held.
    void BeginRecordingLocked();
    // Takes the running input out; stops and deletes it unless called on
    // the input's own thread (then it is deleted by the next start or stop).
    void EndRecording();

    mutable std::mutex mutex_;  // the inputs and the factory
    InputFactory factory_;
    std::unique_ptr<tamor_platform::AudioRecorder> recorder_;
    std::unique_ptr<tamor_platform::AudioRecorder> retired_;  // stopped from its own thread
    std::string lastInputError_;
    std::atomic<bool> running_{false};
    std::atomic<bool> inputLost_{false};
    std::atomic<char> canRecorder_{0};
    std::atomic<int> iCurrentSampleRate_{0};
    RecordDataBuffer recordDataBuffer_;
};
