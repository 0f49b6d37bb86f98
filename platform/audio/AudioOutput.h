#pragma once
// The phone's audio output: sounds play on a timeline paced on the process
// clock (platform/clock). A sound starts at the clock's time when it is
// played, plays for its duration on that clock, and a stop cuts it at the
// clock's time; sounds that overlap are mixed. What the timeline holds goes
// to the destinations that are open: a WAV file (16-bit PCM mono, silence
// filling the gaps between sounds, header completed on Close) and an ALSA
// device (fed while sounds play; it idles in the gaps, and so does its
// feeding thread). With none open the sounds still take their time,
// unheard, so players and the speech kit behave alike everywhere.
//
// Thread-safe. Shared() is the one output of the process that the players
// and the speech kit use; tests may make their own.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/PcmSound.h"
#include "platform/audio/WavFile.h"

typedef struct _snd_pcm snd_pcm_t;

namespace tamor_platform {

class AudioOutput {
public:
    using SoundId = uint64_t;  // 0 is no sound
    static constexpr int kDefaultRate = 22050;

    explicit AudioOutput(int rate = kDefaultRate);
    // Closes what is open.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    static AudioOutput& Shared();
    int rate() const { return rate_; }

    // Records the timeline into a new WAV file from the clock's time on.
    // False with the reason (an unwritable path, one already open).
    bool OpenWav(const std::string& path, std::string* error);
    // Plays the timeline on an ALSA device ("null" takes it without a sound
    // card). False with the reason.
    bool OpenDevice(const std::string& name, std::string* error);
    bool HasDestination() const;
    // Writes every sound played so far to its end (or its cut), completes
    // the WAV file and lets the device play out, then closes both. False
    // with the reason when the file could not be written whole (the device's
    // failures too). Nothing open is no failure. wavFrames, when given,
    // receives the frames the WAV file holds (0 without one).
    bool Close(std::string* error, uint64_t* wavFrames = nullptr);
    // Drops the WAV file being recorded (for a run that failed): the file
    // at its path, if any, stays as it was.
    void DiscardWav();

    // Starts a sound now (any rate and channel count: it is mixed down and
    // resampled to the output). 0 for an invalid or empty sound.
    SoundId Play(const PcmSound& sound);
    // Cuts the sound at the clock's time. Returns the milliseconds it had
    // played (0 for unknown ids and for sounds over and forgotten).
    uint64_t Stop(SoundId id);
    // True until the sound's duration has passed on the clock, or its cut.
    bool IsPlaying(SoundId id) const;
    bool AnyPlaying() const;

private:
    struct Voice {
        SoundId id = 0;
        std::shared_ptr<const std::vector<int16_t>> samples;  // mono at rate_
        uint64_t startMs = 0, endMs = 0;
        int64_t startFrame = 0, endFrame = 0;  // on the open timeline
    };

    int64_t FrameAt(uint64_t ms) const;
    // The first destination opens the timeline at the clock's time; lock held.
    void OpenTimeline();
    // Renders the timeline up to frame to the destinations; lock held.
    void RenderTo(int64_t frame);
    void Prune(uint64_t now);
    void Feed();
    void StopFeeder(std::unique_lock<std::mutex>& lock);

    const int rate_;
    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
    SoundId next_ = 1;

    bool timeline_ = false;  // a destination is open
    uint64_t originMs_ = 0;  // clock time of frame 0
    int64_t rendered_ = 0;   // frames rendered to the destinations
    WavWriter wav_;

    snd_pcm_t* pcm_ = nullptr;
    std::string deviceName_, deviceFailure_;
    std::vector<int16_t> deviceQueue_;  // rendered, not yet written to the device
    std::thread feeder_;
    bool feederStop_ = false;
    std::condition_variable feederWake_;
};

}  // namespace tamor_platform
