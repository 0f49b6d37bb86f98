#pragma once
// The voice side of a spoken drive: the text-to-speech manager over the
// speech kit, the voice prompt queue with its text-to-speech player (player
// 0, run without its thread, every 20 ms of drive time) and the WAV file
// that the process's audio output records into. The drive's time passes
// through Pass, so that the WAV holds the drive on its timeline. Used by
// the command-line guide and simulation and the demo.
#include <string>

class CVoiceControl;

namespace navi {
class CRGEvent;
}  // namespace navi

class SpokenOutput {
public:
    static constexpr int kSliceMs = 20;

    ~SpokenOutput() { Close(nullptr); }

    // Starts the speech kit, makes the queue and opens the WAV; false with why.
    bool Open(const std::string& wav, std::string* why);

    bool active() const { return m_voice != nullptr && !m_path.empty(); }
    // Prompts the speech kit played (a queue may drop or replace some).
    int spoken() const;

    // A prompt (units UTF-16 units, no terminator) goes to the queue with
    // its voice type and the engine time; targetPos: the route position
    // (m) it speaks of, -1 for none; fromPos: where its distance was taken
    // (-1: where the car is now).
    void Speak(int voiceType, const unsigned short* text, int units, int targetPos = -1, int fromPos = -1);
    // Where the car is on its route (m; -1 off it or not guided): the
    // queue drops a prompt whose distance no longer holds when its turn
    // comes.
    void SetRoutePosition(int metres) { m_routePos = metres; }
    // A speak event of guidance.
    void Take(const navi::CRGEvent* e);

    // Lets ms of drive time pass (the process clock moves; with a WAV, in
    // 20 ms slices of the queue's loop).
    void Pass(double ms);

    // Speaks what is still queued, for at most a minute of drive time.
    void Drain();

    // Ends the speech and completes the file: false with why when it could
    // not be written whole.
    bool Close(std::string* why);
    // Ends the speech and drops the file, for a run that failed: a file
    // already at the path stays as it was.
    void Discard();
    // Seconds of sound the file holds, once closed.
    double seconds() const { return m_seconds; }

private:
    void Slice();
    static void WaitForSound();
    static int RoutePositionOf(void* self) { return static_cast<SpokenOutput*>(self)->m_routePos; }

    CVoiceControl* m_voice = nullptr;
    bool m_manager = false;
    std::string m_path;
    double m_rest = 0;
    double m_seconds = 0;
    int m_routePos = -1;
};
