/*
 * Mixes sounds into one mono timeline counted in frames and passes it on, block by block, to a WAV
 * writer and to a queue for an ALSA device. Callers and a feeder thread both advance the timeline
 * under one mutex; the feeder then writes the queue to the device with the mutex released. On an
 * open timeline the rendered position moves forward and does not return, so a frame is mixed once.
 * Voices carry clock times, which decide whether a sound is playing, and frame positions, which
 * place it in the output.
 */
#include "platform/audio/AudioOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/audio/Alsa.h"
#include "platform/clock/ProcessClock.h"

namespace tamor_platform {

namespace {

// Rendering goes in blocks of at most a second, so a long gap of silence
// does not take its memory at once.
constexpr int64_t kBlockSeconds = 1;
// How often the device is fed, in real time.
constexpr auto kFeedInterval = std::chrono::milliseconds(20);
// What the device buffers ahead of the timeline.
constexpr unsigned long kDevicePeriodFrames = 1024;
constexpr unsigned kDevicePeriods = 4;

}  // namespace

AudioOutput::AudioOutput(int rate) : rate_(rate > 0 ? rate : kDefaultRate) {}

AudioOutput::~AudioOutput() { Close(nullptr); }

AudioOutput& AudioOutput::Shared() {
    // No destructor runs for this one at exit, so a recording is completed by calling Close.
    static AudioOutput* output = new AudioOutput;  // lives as long as the process
    return *output;
}

int64_t AudioOutput::FrameAt(uint64_t ms) const {
    // The times are unsigned, so the smaller is taken from the larger and the sign put back: with
    // the origin at 1000, 400 gives -600. Sounds begun before the timeline opened need such
    // negative positions.
    const int64_t d = ms >= originMs_ ? static_cast<int64_t>(ms - originMs_) : -static_cast<int64_t>(originMs_ - ms);
    return FramesOfMs(d, rate_);
}

bool AudioOutput::OpenWav(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> g(mutex_);
    if (wav_.IsOpen()) {
        if (error) *error = path + ": a WAV file is already being written";
        return false;
    }
    if (!wav_.Open(path, rate_, 1, error)) return false;
    if (!timeline_) {
        OpenTimeline();
    } else {
        // The file starts where the timeline is now.
        RenderTo(FrameAt(ProcessClock::NowMs()));
    }
    return true;
}

bool AudioOutput::OpenDevice(const std::string& name, std::string* error) {
    std::lock_guard<std::mutex> g(mutex_);
    if (pcm_) {
        if (error) *error = "audio device \"" + name + "\": an audio device is already open";
        return false;
    }
    snd_pcm_t* pcm = OpenAlsaPcm(name, SND_PCM_STREAM_PLAYBACK, static_cast<unsigned>(rate_), kDevicePeriodFrames,
                                 kDevicePeriods, error);
    if (!pcm) return false;
    pcm_ = pcm;
    deviceName_ = name;
    deviceFailure_.clear();
    deviceQueue_.clear();
    if (!timeline_) {
        OpenTimeline();
    } else {
        // Renders what was due before now, so that an open WAV file receives it, then drops it
        // from the queue: the device starts with the present.
        RenderTo(FrameAt(ProcessClock::NowMs()));
        deviceQueue_.clear();
    }
    // An earlier Close leaves the flag set, and a new feeder would end at once. The thread waits
    // for the mutex held here before it does anything.
    feederStop_ = false;
    feeder_ = std::thread(&AudioOutput::Feed, this);
    return true;
}

bool AudioOutput::HasDestination() const {
    std::lock_guard<std::mutex> g(mutex_);
    return timeline_;
}

void AudioOutput::OpenTimeline() {
    timeline_ = true;
    originMs_ = ProcessClock::NowMs();
    rendered_ = 0;
    // Sounds that play on from before take their place on the new timeline.
    for (Voice& v : voices_) {
        v.startFrame = FrameAt(v.startMs);
        const int64_t frames = FramesOfMs(static_cast<int64_t>(v.endMs - v.startMs), rate_);
        // Milliseconds may convert to more frames than the sound has. The smaller length keeps the
        // end inside the buffer, which RenderTo indexes without a check of its own.
        v.endFrame = v.startFrame + std::min<int64_t>(frames, static_cast<int64_t>(v.samples->size()));
    }
}

void AudioOutput::RenderTo(int64_t frame) {
    if (!timeline_) return;
    // A frame already passed renders nothing. At 22050 frames a second, going from 0 to 50000
    // takes blocks of 22050, 22050 and 5900.
    while (rendered_ < frame) {
        const int64_t from = rendered_;
        const int64_t to = std::min(frame, from + kBlockSeconds * rate_);
        // Ranges exclude their end, so a voice that ends exactly at from does not count as
        // sounding.
        const bool sounding = std::any_of(voices_.begin(), voices_.end(),
                                          [&](const Voice& v) { return v.startFrame < to && v.endFrame > from; });
        rendered_ = to;
        // Silence goes to the file only: the device is left to run dry
        // between sounds (it starts again with the next), so that an idle
        // output costs nothing.
        if (!sounding && !wav_.IsOpen()) continue;
        // Summed in 32 bits and clamped afterwards: 30000 + 10000 gives 40000, which is written as
        // 32767 instead of wrapping to a negative sample.
        std::vector<int32_t> mix(static_cast<std::size_t>(to - from), 0);
        for (const Voice& v : voices_) {
            const int64_t a = std::max(from, v.startFrame), b = std::min(to, v.endFrame);
            for (int64_t f = a; f < b; ++f) mix[static_cast<std::size_t>(f - from)] += (*v.samples)[f - v.startFrame];
        }
        std::vector<int16_t> out(mix.size());
        for (std::size_t i = 0; i < mix.size(); ++i)
            out[i] = static_cast<int16_t>(
                std::clamp<int32_t>(mix[i], std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
        if (wav_.IsOpen()) wav_.Write(out.data(), out.size());
        if (sounding && pcm_ && deviceFailure_.empty()) deviceQueue_.insert(deviceQueue_.end(), out.begin(), out.end());
    }
}

// A voice goes once its time is over and, on an open timeline, its last frame is rendered. Going
// by the clock alone would lose a tail not yet written. Lock held.
void AudioOutput::Prune(uint64_t now) {
    voices_.erase(
        std::remove_if(voices_.begin(), voices_.end(),
                       [&](const Voice& v) { return v.endMs <= now && (!timeline_ || v.endFrame <= rendered_); }),
        voices_.end());
}

AudioOutput::SoundId AudioOutput::Play(const PcmSound& sound) {
    PcmSound mono = sound.ToMono(rate_);
    if (mono.samples.empty()) return 0;
    const uint64_t now = ProcessClock::NowMs();
    std::lock_guard<std::mutex> g(mutex_);
    // Rendering comes before pruning, because voices that have ended can be dropped only after
    // their frames are out.
    RenderTo(FrameAt(now));
    Prune(now);
    Voice v;
    v.id = next_++;
    v.startMs = now;
    v.endMs = now + mono.DurationMs();
    v.startFrame = FrameAt(now);
    v.endFrame = v.startFrame + static_cast<int64_t>(mono.samples.size());
    // The samples are moved away here, so the duration and the length above have to be read first.
    v.samples = std::make_shared<const std::vector<int16_t>>(std::move(mono.samples));
    voices_.push_back(std::move(v));
    feederWake_.notify_all();  // an idle device's feeder sleeps until a sound comes
    return voices_.back().id;
}

uint64_t AudioOutput::Stop(SoundId id) {
    const uint64_t now = ProcessClock::NowMs();
    std::lock_guard<std::mutex> g(mutex_);
    auto it = std::find_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.id == id; });
    if (it == voices_.end()) return 0;
    // Already over but not yet pruned: the full duration is returned and the voice stays as it is.
    if (now >= it->endMs) return it->endMs - it->startMs;
    RenderTo(FrameAt(now));
    // The bounds keep the end from falling before the start, where the unsigned difference below
    // would wrap to a huge number.
    it->endMs = std::max(now, it->startMs);
    it->endFrame = std::max(it->startFrame, std::min(it->endFrame, FrameAt(now)));
    // Taken before Prune, which may erase the voice and leave the iterator invalid.
    const uint64_t played = it->endMs - it->startMs;
    Prune(now);
    return played;
}

bool AudioOutput::IsPlaying(SoundId id) const {
    const uint64_t now = ProcessClock::NowMs();
    std::lock_guard<std::mutex> g(mutex_);
    for (const Voice& v : voices_)
        if (v.id == id) return now < v.endMs;
    return false;
}

bool AudioOutput::AnyPlaying() const {
    const uint64_t now = ProcessClock::NowMs();
    std::lock_guard<std::mutex> g(mutex_);
    return std::any_of(voices_.begin(), voices_.end(), [&](const Voice& v) { return now < v.endMs; });
}

void AudioOutput::Feed() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // With nothing to play or write it sleeps until a sound or a stop arrives. Otherwise it
        // wakes every 20 ms, or at once for a stop.
        if (voices_.empty() && deviceQueue_.empty())
            feederWake_.wait(lock, [&] { return feederStop_ || !voices_.empty(); });
        else
            feederWake_.wait_for(lock, kFeedInterval, [&] { return feederStop_; });
        // On a stop nothing more is rendered here, as Close has already rendered to the end.
        if (!feederStop_) {
            const uint64_t now = ProcessClock::NowMs();
            RenderTo(FrameAt(now));
            Prune(now);
        }
        std::vector<int16_t> chunk;
        // Takes the whole queue and leaves an empty one for others to fill during the write. A
        // stop that arrives meanwhile is seen in the next round, which writes the remainder.
        chunk.swap(deviceQueue_);
        const bool stopping = feederStop_;
        snd_pcm_t* pcm = pcm_;
        lock.unlock();
        // Writing blocks at the device's pace: outside the lock.
        std::string failure;
        std::size_t done = 0;
        while (done < chunk.size()) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, chunk.data() + done, chunk.size() - done);
            if (n == -EAGAIN) continue;
            if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);  // an underrun restarts the stream
            // A successful recovery leaves n at 0, so done does not move and the same samples are
            // written again.
            if (n < 0) {
                failure = "audio device \"" + deviceName_ + "\": " + snd_strerror(static_cast<int>(n));
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // Waits until the device has played its buffer, on the last round and if no write failed.
        if (stopping && failure.empty()) snd_pcm_drain(pcm);
        lock.lock();
        // The first failure is kept for Close to report, and from then on RenderTo queues nothing
        // for the device.
        if (!failure.empty() && deviceFailure_.empty()) {
            deviceFailure_ = failure;
            deviceQueue_.clear();
        }
        if (stopping) return;
    }
}

// Needs the lock held and returns with it held. It is released around the join because the feeder
// must take the mutex to see the flag; joining with it locked would never end.
void AudioOutput::StopFeeder(std::unique_lock<std::mutex>& lock) {
    if (!feeder_.joinable()) return;
    feederStop_ = true;
    feederWake_.notify_all();
    lock.unlock();
    feeder_.join();
    lock.lock();
}

void AudioOutput::DiscardWav() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The timeline stays open, so a later Close still runs and reports 0 frames.
    if (wav_.IsOpen()) wav_.Abandon();
}

bool AudioOutput::Close(std::string* error, uint64_t* wavFrames) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wavFrames) *wavFrames = 0;
    if (!timeline_) return true;
    // Sounds still playing are written whole; the silence after the last
    // one up to now only as far as it was already rendered.
    int64_t end = rendered_;
    // With 22050 frames rendered and a voice ending at 40000, rendering goes on to 40000.
    for (const Voice& v : voices_) end = std::max(end, v.endFrame);
    RenderTo(end);
    // What is over is forgotten here, not left for the next timeline to
    // place again.
    Prune(ProcessClock::NowMs());
    std::string failure;
    if (wav_.IsOpen()) {
        if (wavFrames) *wavFrames = wav_.SamplesWritten();
        wav_.Close(&failure);
    }
    if (pcm_) {
        // The feeder must have ended before the PCM is closed, since it writes to the handle
        // without the lock.
        StopFeeder(lock);
        // A failure of the file takes precedence over one of the device.
        if (failure.empty() && !deviceFailure_.empty()) failure = deviceFailure_;
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
        deviceQueue_.clear();
    }
    // Reached after a failure as well, so the next destination opens a new timeline.
    timeline_ = false;
    if (!failure.empty()) {
        if (error) *error = failure;
        return false;
    }
    return true;
}

}  // namespace tamor_platform
