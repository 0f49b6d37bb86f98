/*
 * Keeps the output volume in one process-wide atomic, so threads can set and read it without a
 * lock.
 */
#include "platform/audio/AudioSession.h"

#include <atomic>

namespace tamor_platform {

namespace {
std::atomic<float> g_volume{1.0f};
}

float AudioSession::OutputVolume() { return g_volume.load(); }

void AudioSession::SetOutputVolume(float volume) {
    if (!(volume >= 0.0f)) volume = 0.0f;  // NaN too
    if (volume > 1.0f) volume = 1.0f;
    g_volume.store(volume);
}

}  // namespace tamor_platform
