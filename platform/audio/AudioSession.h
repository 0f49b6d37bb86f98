#pragma once
// The phone's audio settings that the application reads: the output volume
// of music and prompts, 0.0 to 1.0. There is no hardware volume here; the
// value is a setting of the process (full volume unless set).
namespace tamor_platform {

class AudioSession {
public:
    static float OutputVolume();
    // Values outside 0.0 to 1.0 (and NaN) are clamped into it (NaN gives 0).
    static void SetOutputVolume(float volume);
};

}  // namespace tamor_platform
