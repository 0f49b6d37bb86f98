#include "platform/audio/AudioRecorder.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>

#include "platform/audio/Alsa.h"
#include "platform/audio/WavFile.h"
#include "platform/clock/ProcessClock.h"

namespace tamor_platform {

namespace {

// How often a waiting recorder looks at the clock, in real time (a manual
// clock moves without telling).
constexpr auto kClockPoll = std::chrono::milliseconds(2);

std::mutex& RegistryLock() {
    static std::mutex m;
    return m;
}
std::vector<AudioRecorder*>& Running() {
    static auto* v = new std::vector<AudioRecorder*>;
    return *v;
}

// Reads the file block by block as it goes, converted to 8 kHz mono. The
// reader that checked the header is the one read from, so that a pipe is
// read once; each later start reads the file from its first sample again
// (a pipe cannot be, and says so).
class WavFileRecorder : public AudioRecorder {
public:
    explicit WavFileRecorder(std::unique_ptr<WavMonoReader> opened) : reader_(std::move(opened)) {}
    ~WavFileRecorder() override { Stop(); }

protected:
    bool Open(std::string* error) override { return reader_->Rewind(error); }
    bool Read(int16_t* buffer, std::string* why) override {
        // After the last sample: silence.
        if (!reader_->Read(kBufferFrames, &block_, why)) return false;
        std::copy(block_.begin(), block_.end(), buffer);
        std::fill(buffer + block_.size(), buffer + kBufferFrames, int16_t{0});
        return true;
    }
    void Close() override {}

private:
    std::unique_ptr<WavMonoReader> reader_;
    std::vector<int16_t> block_;
};

// A microphone in a silent room: zeros at the input's pace.
class SilenceRecorder : public AudioRecorder {
public:
    ~SilenceRecorder() override { Stop(); }

protected:
    bool Open(std::string*) override { return true; }
    bool Read(int16_t* buffer, std::string*) override {
        std::fill(buffer, buffer + kBufferFrames, int16_t{0});
        return true;
    }
    void Close() override {}
};

class AlsaRecorder : public AudioRecorder {
public:
    explicit AlsaRecorder(std::string name) : name_(std::move(name)) {}
    ~AlsaRecorder() override { Stop(); }

protected:
    bool Open(std::string* error) override {
        pcm_ = OpenAlsaPcm(name_, SND_PCM_STREAM_CAPTURE, kRate, kBufferFrames, kDevicePeriods, error);
        return pcm_ != nullptr;
    }
    bool Read(int16_t* buffer, std::string* why) override {
        int got = 0;
        while (got < kBufferFrames) {
            snd_pcm_sframes_t n =
                snd_pcm_readi(pcm_, buffer + got, static_cast<snd_pcm_uframes_t>(kBufferFrames - got));
            if (n == -EAGAIN) continue;
            if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);  // an overrun restarts the stream
            if (n < 0) {
                *why = "audio device \"" + name_ + "\": " + snd_strerror(static_cast<int>(n));
                return false;
            }
            got += static_cast<int>(n);
        }
        return true;
    }
    void Close() override {
        if (pcm_) snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

private:
    std::string name_;
    snd_pcm_t* pcm_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioRecorder> AudioRecorder::FromWavFile(const std::string& path, std::string* error) {
    // The header is checked now; the samples are read while recording.
    auto reader = std::make_unique<WavMonoReader>();
    if (!reader->Open(path, kRate, error)) return nullptr;
    return std::make_unique<WavFileRecorder>(std::move(reader));
}

std::unique_ptr<AudioRecorder> AudioRecorder::Silence() { return std::make_unique<SilenceRecorder>(); }

std::unique_ptr<AudioRecorder> AudioRecorder::FromDevice(const std::string& name, std::string* error) {
    if (name.empty()) {
        if (error) *error = "no audio device named";
        return nullptr;
    }
    return std::make_unique<AlsaRecorder>(name);
}

AudioRecorder::~AudioRecorder() { Stop(); }

bool AudioRecorder::CheckInput(std::string* error) {
    std::lock_guard<std::mutex> g(mutex_);
    if (running_ || thread_.joinable()) return true;
    if (!Open(error)) return false;
    Close();
    return true;
}

bool AudioRecorder::Start(AudioInputCallbacks callbacks, std::string* error) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (running_ || thread_.joinable()) {
            if (error) *error = "the audio input is already running";
            return false;
        }
        if (!Open(error)) return false;
        callbacks_ = std::move(callbacks);
        stop_ = false;
        running_ = true;
        delivered_ = 0;
        interruptions_.clear();
        startMs_ = ProcessClock::NowMs();  // the pace counts from the call, not from the thread's start
    }
    {
        // The registry's lock comes before a recorder's (ReportInterruption).
        std::lock_guard<std::mutex> r(RegistryLock());
        Running().push_back(this);
    }
    std::lock_guard<std::mutex> g(mutex_);
    thread_ = std::thread(&AudioRecorder::Run, this);
    return true;
}

void AudioRecorder::Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) return;  // from a callback: the thread ends after it
    lock.unlock();
    thread_.join();
    lock.lock();
    thread_ = std::thread();
}

bool AudioRecorder::IsRunning() const {
    std::lock_guard<std::mutex> g(mutex_);
    return running_;
}

uint64_t AudioRecorder::BuffersDelivered() const {
    std::lock_guard<std::mutex> g(mutex_);
    return delivered_;
}

void AudioRecorder::ReportInterruption(bool began) {
    std::lock_guard<std::mutex> r(RegistryLock());
    for (AudioRecorder* rec : Running()) {
        std::lock_guard<std::mutex> g(rec->mutex_);
        rec->interruptions_.push_back(began);
        rec->wake_.notify_all();
    }
}

void AudioRecorder::Run() {
    std::vector<int16_t> buffer(kBufferFrames);
    std::unique_lock<std::mutex> lock(mutex_);
    // Delivers what was reported; the lock is not held during callbacks.
    auto deliverInterruptions = [&] {
        while (!interruptions_.empty() && !stop_) {
            const bool began = interruptions_.front();
            interruptions_.erase(interruptions_.begin());
            lock.unlock();
            if (callbacks_.onInterruption) callbacks_.onInterruption(began);
            lock.lock();
        }
    };
    lock.unlock();
    if (callbacks_.onAvailability) callbacks_.onAvailability(true);
    lock.lock();
    std::string lost;
    for (uint64_t k = 0; !stop_; ++k) {
        lock.unlock();
        const bool ok = Read(buffer.data(), &lost);
        lock.lock();
        if (!ok) break;
        const uint64_t due = startMs_ + (k + 1) * kBufferMs;
        for (;;) {
            deliverInterruptions();
            if (stop_ || ProcessClock::NowMs() >= due) break;
            wake_.wait_for(lock, kClockPoll);
        }
        if (stop_) break;
        ++delivered_;
        lock.unlock();
        if (callbacks_.onBuffer) callbacks_.onBuffer(buffer.data(), kBufferFrames);
        lock.lock();
    }
    const bool lostInput = !stop_ && !lost.empty();
    lock.unlock();
    if (lostInput && callbacks_.onLost) callbacks_.onLost(lost);
    if (lostInput && callbacks_.onAvailability) callbacks_.onAvailability(false);
    {
        std::lock_guard<std::mutex> r(RegistryLock());
        auto& v = Running();
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    lock.lock();
    Close();
    running_ = false;
}

}  // namespace tamor_platform
