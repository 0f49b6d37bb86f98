/*
 * Moves 16-bit samples from an audio input's callbacks into a ring that another thread drains, and
 * starts, stops and replaces that input. A start stops the previous input, empties the ring and
 * asks the stored factory for a new recorder, whose callbacks then write samples and report loss
 * or interruption. mutex_ guards the factory, the recorder pointers and the error text, while the
 * flags and ring positions are atomics. A stop can come from inside a callback, so a thread-local
 * mark decides whether the recorder is deleted at once or parked in retired_.
 */
#include "app/voice/VoiceRecognitionClientImp.h"

#include <algorithm>
#include <cstring>

#include "platform/audio/AudioRecorder.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVLog;
using tamor_platform::AudioRecorder;

int16_t* ReadDataBySize(RecordDataBuffer* buffer, int* count, int wanted, int16_t* out) {
    if (count) *count = 0;
    if (!buffer || !count || !out || wanted < 1) return nullptr;
    const int64_t read = buffer->readPos.load(std::memory_order_relaxed);
    // Pairs with the release store in WriteData: the samples below this position are visible
    // before they are copied.
    const int64_t written = buffer->writePos.load(std::memory_order_acquire);
    const int64_t n = std::min<int64_t>(written - read, wanted);
    if (n > 1024)
        CVLog::Log(CVLog::kWarning,
                   "ReadDataBySize realReadSize = %d, writePos = %lld, readPos = %lld, readSize = %d, writePos - "
                   "readPos = %lld\n",
                   static_cast<int>(n), static_cast<long long>(written), static_cast<long long>(read), wanted,
                   static_cast<long long>(written - read));
    // The test is on n, not on the waiting count, so wanted must be at least 512 for a read to
    // succeed: 2000 waiting with 100 wanted still gives null.
    if (n < kRecordReadMinimum) return nullptr;
    // The run may wrap past the end of the storage: two copies.
    const int cap = buffer->capacity;
    const int at = static_cast<int>(read % cap);
    // With at = 79700 and n = 1000, the first copy takes 300 samples up to the end and the second
    // takes 700 from index 0. Without a wrap the second copy has length 0.
    const int first = static_cast<int>(std::min<int64_t>(n, cap - at));
    std::memcpy(out, buffer->data.data() + at, static_cast<std::size_t>(first) * sizeof(int16_t));
    std::memcpy(out + first, buffer->data.data(), static_cast<std::size_t>(n - first) * sizeof(int16_t));
    // Stored after the copies, because the writer may reuse these slots as soon as it sees the new
    // position.
    buffer->readPos.store(read + n, std::memory_order_release);
    *count = static_cast<int>(n);
    return out;
}

int WriteData(RecordDataBuffer* buffer, const int16_t* samples, int n) {
    if (!buffer || !samples || n < 1) return 0;
    const int64_t written = buffer->writePos.load(std::memory_order_relaxed);
    const int64_t read = buffer->readPos.load(std::memory_order_acquire);
    const int cap = buffer->capacity;
    // take is capped at room, so written - read stays between 0 and cap and the subtraction cannot
    // go negative.
    const int room = static_cast<int>(cap - (written - read));
    const int take = std::min(n, room);
    if (take < n) buffer->overrun.fetch_add(n - take, std::memory_order_relaxed);
    for (int k = 0; k < take; ++k) buffer->data[static_cast<std::size_t>((written + k) % cap)] = samples[k];
    // Publishes the samples after they are in place; storing the position earlier would let the
    // reader copy slots not yet filled.
    buffer->writePos.store(written + take, std::memory_order_release);
    return take;
}

// The old samples stay in storage; equal positions are what make the ring empty.
void ClearRecordDataBuffer(RecordDataBuffer* buffer) {
    buffer->readPos.store(0, std::memory_order_release);
    buffer->writePos.store(0, std::memory_order_release);
    buffer->overrun.store(0, std::memory_order_release);
}

namespace {

// A function-local static is built on first use, so the lock exists even for a call made during
// static initialisation.
std::mutex& SharedLock() {
    static std::mutex m;
    return m;
}
VoiceRecognitionClientImp* g_shared = nullptr;

// Set on an input's thread while it calls back, so that a stop from there
// does not wait for the thread it runs on.
thread_local const VoiceRecognitionClientImp* t_inCallbackOf = nullptr;

// The destructor clears the mark on every way out of a callback. It sets null rather than an
// earlier value, so scopes must not be nested on one thread.
struct CallbackScope {
    explicit CallbackScope(const VoiceRecognitionClientImp* c) { t_inCallbackOf = c; }
    ~CallbackScope() { t_inCallbackOf = nullptr; }
};

}  // namespace

// The constructor runs with the lock held, and std::mutex is not recursive, so the constructor
// must not call back into sharedInstance.
VoiceRecognitionClientImp* VoiceRecognitionClientImp::sharedInstance() {
    std::lock_guard<std::mutex> g(SharedLock());
    if (!g_shared) g_shared = new VoiceRecognitionClientImp;
    return g_shared;
}

void VoiceRecognitionClientImp::releaseInstance() {
    VoiceRecognitionClientImp* c = nullptr;
    {
        // The pointer is taken out under the lock and deleted after it, so that stopping the input
        // does not hold up other callers of sharedInstance.
        std::lock_guard<std::mutex> g(SharedLock());
        c = g_shared;
        g_shared = nullptr;
    }
    delete c;
}

VoiceRecognitionClientImp::VoiceRecognitionClientImp() {
    // The default input: the system's capture device.
    setInputDevice("default");
}

VoiceRecognitionClientImp::~VoiceRecognitionClientImp() {
    stopRecord();
    std::unique_ptr<AudioRecorder> old;
    {
        std::lock_guard<std::mutex> g(mutex_);
        old = std::move(retired_);
    }
}

// Takes effect at the next start; a running recorder is left alone. An earlier loss is forgotten,
// since it belonged to the previous input.
void VoiceRecognitionClientImp::setInput(InputFactory factory) {
    std::lock_guard<std::mutex> g(mutex_);
    factory_ = std::move(factory);
    inputLost_.store(false, std::memory_order_release);
}

void VoiceRecognitionClientImp::setInputWavFile(const std::string& path) {
    setInput([path](std::string* error) { return AudioRecorder::FromWavFile(path, error); });
}

void VoiceRecognitionClientImp::setInputDevice(const std::string& name) {
    setInput([name](std::string* error) { return AudioRecorder::FromDevice(name, error); });
}

void VoiceRecognitionClientImp::setInputWavFiles(std::vector<std::string> paths) {
    // The position is shared, so copies of the factory go on from the same file. It advances
    // before the file is opened, so a file that fails is not tried again. With two paths the third
    // start gets silence.
    auto next = std::make_shared<std::size_t>(0);
    setInput([paths = std::move(paths), next](std::string* error) -> std::unique_ptr<AudioRecorder> {
        if (*next >= paths.size()) return AudioRecorder::Silence();
        return AudioRecorder::FromWavFile(paths[(*next)++], error);
    });
}

bool VoiceRecognitionClientImp::isCanRecorder() {
    bool can;
    {
        std::lock_guard<std::mutex> g(mutex_);
        can = static_cast<bool>(factory_) && !inputLost_.load(std::memory_order_acquire);
    }
    canRecorder_.store(can ? 1 : 0, std::memory_order_release);
    return can;
}

// 0 means that a start was attempted, not that the input opened; isRecording and lastInputError
// tell the outcome.
int VoiceRecognitionClientImp::startVoiceRecognition() {
    if (!isCanRecorder()) return 1;
    startRecord();
    return 0;
}

void VoiceRecognitionClientImp::stopVoiceRecognition() { stopRecord(); }

// Must not be called from an input callback: stopRecord would park the recorder in retired_, and
// it would then be deleted here on its own thread.
void VoiceRecognitionClientImp::startRecord() {
    stopRecord();
    std::unique_ptr<AudioRecorder> old;
    {
        std::lock_guard<std::mutex> g(mutex_);
        old = std::move(retired_);
    }
    old.reset();  // waits for its thread, outside the lock its callbacks take
    std::lock_guard<std::mutex> g(mutex_);
    iCurrentSampleRate_.store(AudioRecorder::kRate, std::memory_order_release);
    BeginRecordingLocked();
}

void VoiceRecognitionClientImp::BeginRecordingLocked() {
    lastInputError_.clear();
    // No writer runs now: the previous input was stopped.
    ClearRecordDataBuffer(&recordDataBuffer_);
    if (!factory_) {
        lastInputError_ = "no audio input";
        return;
    }
    std::string why;
    std::unique_ptr<AudioRecorder> rec = factory_(&why);
    if (!rec) {
        lastInputError_ = why;
        CVLog::Log(CVLog::kError, "audio input: %s\n", why.c_str());
        return;
    }
    tamor_platform::AudioInputCallbacks cb;
    // Takes no lock, so samples keep flowing while another thread holds mutex_. The count is
    // turned into bytes and halved again later: 400 samples travel as 800 bytes.
    cb.onBuffer = [this](const int16_t* samples, int count) {
        CallbackScope scope(this);
        recorderNewDataCallback(samples, count * static_cast<int>(sizeof(int16_t)));
    };
    cb.onAvailability = [this](bool available) {
        CallbackScope scope(this);
        inputAvailabilityListener(available);
    };
    cb.onLost = [this](const std::string& lost) {
        CallbackScope scope(this);
        CVLog::Log(CVLog::kError, "audio input: %s\n", lost.c_str());
        std::lock_guard<std::mutex> g(mutex_);
        lastInputError_ = lost;
    };
    cb.onInterruption = [this](bool began) {
        CallbackScope scope(this);
        interruptionListener(began);
    };
    // Set before Start, because callbacks may come before it returns, and an interruption is
    // ignored while running_ is false.
    running_.store(true, std::memory_order_release);
    if (!rec->Start(std::move(cb), &why)) {
        running_.store(false, std::memory_order_release);
        lastInputError_ = why;
        CVLog::Log(CVLog::kError, "audio input: %s\n", why.c_str());
        return;
    }
    // Still under mutex_: a callback thread that stops the recording meanwhile waits in
    // EndRecording and then finds the recorder here.
    recorder_ = std::move(rec);
}

void VoiceRecognitionClientImp::stopRecord() {
    if (!running_.load(std::memory_order_acquire)) {
        // An input stopped from its own thread is deleted here, off it.
        if (t_inCallbackOf != this) {
            // Declared before the guard, so it is destroyed after the guard: the recorder's
            // destructor runs with the lock released.
            std::unique_ptr<AudioRecorder> old;
            std::lock_guard<std::mutex> g(mutex_);
            old = std::move(retired_);
        }
        return;
    }
    EndRecording();
}

void VoiceRecognitionClientImp::EndRecording() {
    running_.store(false, std::memory_order_release);
    std::unique_ptr<AudioRecorder> rec;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Of two stops at once, the move hands the recorder to one and the other finds null. Stop
        // then runs without the lock, since a callback waiting for mutex_ would otherwise keep the
        // input's thread from ending.
        rec = std::move(recorder_);
    }
    if (!rec) return;
    // From the input's own thread the stop cannot wait for it; the input is
    // kept until a later start or stop deletes it.
    rec->Stop();
    if (t_inCallbackOf == this) {
        std::lock_guard<std::mutex> g(mutex_);
        retired_ = std::move(rec);
    }
}

bool VoiceRecognitionClientImp::isRecording() const { return running_.load(std::memory_order_acquire); }

void VoiceRecognitionClientImp::recorderNewDataCallback(const void* bytes, int length) {
    if (!bytes || length < 2) return;
    WriteData(&recordDataBuffer_, static_cast<const int16_t*>(bytes), length / 2);
}

// The end of an interruption does not resume the recording; a new start is needed.
void VoiceRecognitionClientImp::interruptionListener(bool began) {
    if (began && running_.load(std::memory_order_acquire)) stopVoiceRecognition();
}

void VoiceRecognitionClientImp::inputAvailabilityListener(bool available) {
    // The loss stays noted until the input reports itself available or setInput is called, and
    // until then startVoiceRecognition answers 1.
    inputLost_.store(!available, std::memory_order_release);
    canRecorder_.store(available ? 1 : 0, std::memory_order_release);
    if (!available) stopVoiceRecognition();
}

void VoiceRecognitionClientImp::routeChangeListener(int reason) {
    CVLog::Log(CVLog::kDebug, "audio route changed, reason = %d\n", reason);
}

std::string VoiceRecognitionClientImp::lastInputError() const {
    std::lock_guard<std::mutex> g(mutex_);
    return lastInputError_;
}
