#pragma once
// The voice prompt queue: finished prompt texts (UTF-16, already expanded
// from their tokens) with a voice type and the engine tick at which they were
// posted wait in a queue and are played one at a time, on a thread of the
// queue's own, through one of three players: 0 text-to-speech, 1 wave, 2 MP3
// (the last two play nothing yet). A prompt of a higher voice type cuts off
// the one being spoken; stale prompts are dropped as new ones arrive.
//
// Voice types the queue treats specially (the others compare by size only,
// the larger wins): 19 arrival at the destination, 20 closer prompt, 21 the
// other manoeuvre prompts, 22 first prompt after a start (never ages out),
// 23 the engine's own prompts (never cuts in, never thins the queue), 24 the
// route's summary, 26 a prompt replayed by hand. An arrival, closer or
// manoeuvre prompt is due at its place: it cuts off the engine's start prompt
// and the first prompt (22, 23) and drops the opening prompts still queued
// before it; the summary being spoken is heard to its end.
//
// A prompt queued with the route positions of the car and of what it speaks
// of is dropped instead of spoken once the car has come so much closer
// while it waited that the distance it says no longer holds, or has passed
// that place (given a source of the car's route position); a prompt without
// a distance is dropped only once the place is passed. A stale distance
// prompt that no other queued prompt about its place follows is said
// instead with the distance then left (given a source that restates it),
// as long as it still ends before the place's final prompt is due.
// Otherwise a turn soon after the start, its first prompt waiting behind the
// route's summary, would be heard of only at its final prompt. The first
// prompt after a start is said so once the car has moved at all, its
// distance still holding or not.
//
// Thread use: Create, the parameter setters, Start, SelectPlayer, Play, Stop
// and Release on the caller's thread (where the engine's voice messages are
// handled); the players' IsIdle and Speak on the voice thread, or on the
// caller's thread for a drive simulation that runs the queue with RunOnce
// instead of the thread. The queue has a lock of its own; the current-player
// index is atomic.
#include <atomic>

#include "engine/guidance/util/NDeque.h"
#include "engine/guidance/util/ios/NEvent.h"
#include "engine/guidance/util/ios/NMutex.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VThread.h"

// One queued prompt.
struct _VC_VoiceItem_t {
    int voiceType;
    unsigned int tick;     // engine time (NGetTickCount) at which the prompt was posted
    int estimatedMs;       // the player's estimate of the play time; kept, not read
    int routePos;          // the car's route position (m) when posted, -1 when not known
    int targetPos;         // the route position (m) the prompt speaks of, -1 for none
    unsigned short* text;  // own copy, exactly length units, no terminator (NMalloc)
    int length;            // UTF-16 units
};

// ---- players ----

// The player base: takes every prompt and plays nothing.
class CVoiceSpeak {
public:
    static constexpr int kResPathSize = 256;
    static constexpr int kParamCount = 5;

    CVoiceSpeak();
    virtual ~CVoiceSpeak();
    CVoiceSpeak(const CVoiceSpeak&) = delete;
    CVoiceSpeak& operator=(const CVoiceSpeak&) = delete;

    // The player becomes (stops being) the current one.
    virtual void Open() {}
    virtual void Close() {}
    // Writes the play time of a text in ms to *outMs; the base writes
    // nothing.
    virtual void EstimateDuration(const unsigned short* text, int length, int* outMs);
    // 1 when nothing plays.
    virtual int IsIdle() { return 1; }
    // Plays a text, cutting off what plays when interrupt is non-zero. 0
    // when the player took it, 1 when it refused it.
    virtual int Speak(const unsigned short* text, int length, int interrupt);
    // Puts the five parameters into effect.
    virtual void ApplyParams() {}

    // The resource file (a path of at most 255 bytes is kept; null: none).
    void SetResPath(const char* path);
    const char* GetResPath() const { return m_resPath; }
    // Parameters 1 to 5 (defaults 0, 9, 0, 4, 0); no player reads them yet.
    void SetParam1(int value) { SetParam(0, value); }
    void SetParam2(int value) { SetParam(1, value); }
    void SetParam3(int value) { SetParam(2, value); }
    void SetParam4(int value) { SetParam(3, value); }
    void SetParam5(int value) { SetParam(4, value); }
    // Parameter n (1 to 5); 0 for another n.
    int GetParam(int n) const { return n >= 1 && n <= kParamCount ? m_params[n - 1] : 0; }

private:
    void SetParam(int i, int value) {
        m_params[i] = value;
        ApplyParams();
    }

    char m_resPath[kResPathSize];
    int m_params[kParamCount];
};

// What the text-to-speech player speaks through: the application's
// text-to-speech manager (NaviTTS_PlayText and NaviTTS_IsPlaying), which
// lives above the engine. Whoever creates the voice queue plugs the entries
// in (the logic layer at engine start, a command, a test with a fake).
// playText answers 0 when it took the text, non-zero when it refused it.
using VoicePlayTextFn = int (*)(_tamor_vi::CVString text, int interrupt);
using VoiceIsPlayingFn = bool (*)();

// Player 0: the text-to-speech manager.
class CVoiceTTS : public CVoiceSpeak {
public:
    // Process-wide, like the manager. Null entries: nothing is heard (the
    // player is idle and refuses every text).
    static void SetSpeechEntries(VoicePlayTextFn playText, VoiceIsPlayingFn isPlaying);

    // One second for every started group of three units.
    void EstimateDuration(const unsigned short* text, int length, int* outMs) override;
    // 1 when the manager is not playing.
    int IsIdle() override;
    // Hands the text to the manager: 1 when it refused it, else 0.
    int Speak(const unsigned short* text, int length, int interrupt) override;
};

// Players 1 and 2: stubs. Every prompt is taken and nothing is heard; a
// real wave or MP3 playback would load its sounds in PrepareSound.
class CVoiceWave : public CVoiceSpeak {
public:
    virtual int PrepareSound() { return 0; }
};
class CVoiceMP3 : public CVoiceSpeak {
public:
    virtual int PrepareSound() { return 0; }
};

// ---- the queue ----

class CVoiceIF {
public:
    // Starts the voice thread; returns once it runs. 1, or 0 when a thread
    // exists already or none can be started.
    virtual int Start() = 0;
    // Ends the voice thread once every queued prompt has been handed to the
    // player or discarded (prompts waiting for a player that was never
    // selected stay queued). Returns at once when no thread runs.
    virtual void Stop() = 0;
    // 0 text-to-speech, 1 wave, 2 MP3; other indexes are ignored.
    virtual void SelectPlayer(int index) = 0;
    // Set one parameter on all three players.
    virtual void SetPlayerParam1(int value) = 0;
    virtual void SetPlayerParam2(int value) = 0;
    virtual void SetPlayerParam3(int value) = 0;
    virtual void SetPlayerParam4(int value) = 0;
    virtual void SetPlayerParam5(int value) = 0;
    // Queues a copy of the text (the caller may free it at once): 0 queued,
    // 1 no text (null or a length below 1), 2 no memory.
    virtual int Play(int voiceType, unsigned int tick, const unsigned short* text, int length) = 0;
    // Play for a prompt about a place on the route: routePos is the car's
    // route position when the prompt was made, targetPos the place's (both
    // in metres along the route; -1 when not known).
    virtual int PlayAbout(int voiceType, unsigned int tick, const unsigned short* text, int length, int routePos,
                          int targetPos) = 0;
    // Where the car is on its route now (metres), or -1 when not known;
    // asked on the thread that hands prompts to the player. Null: never
    // asked (every prompt is spoken when its turn comes).
    using RoutePositionFn = int (*)(void* user);
    virtual void SetRoutePositionSource(RoutePositionFn source, void* user) = 0;
    // Says a prompt's text again with another distance (metres) in place of
    // the one it says: the new length in units written to out (at most
    // capacity), or 0 when it cannot. Null: never asked.
    using RestateFn = int (*)(const unsigned short* text, int length, int metres, unsigned short* out, int capacity);
    virtual void SetRestateSource(RestateFn restate) = 0;

    // The voice control (a CVoiceControl), its players given the resource
    // path; null when memory is out.
    static CVoiceIF* Create(const char* resPath);
    // Stops a running thread and frees the control; null is refused.
    static void Release(CVoiceIF* voice);

protected:
    // Not deleted through this interface: Release frees the control.
    ~CVoiceIF() = default;
};

class CVoiceControl : public _tamor_vi::CVThread, public CVoiceIF {
public:
    enum { kPlayerTTS = 0, kPlayerWave = 1, kPlayerMP3 = 2, kPlayerCount = 3 };
    // A prompt posted this long before a newer one arrives is dropped.
    static constexpr unsigned int kMaxAgeMs = 3000;

    CVoiceControl();
    // Stops a running thread first, then frees the queued texts.
    ~CVoiceControl() override;

    // Gives the players the resource path and creates the queue's lock: 1,
    // or 0 when memory is out.
    int Init(const char* resPath);

    int Start() override;
    void Stop() override;
    void SelectPlayer(int index) override;
    void SetPlayerParam1(int value) override;
    void SetPlayerParam2(int value) override;
    void SetPlayerParam3(int value) override;
    void SetPlayerParam4(int value) override;
    void SetPlayerParam5(int value) override;
    int Play(int voiceType, unsigned int tick, const unsigned short* text, int length) override;
    int PlayAbout(int voiceType, unsigned int tick, const unsigned short* text, int length, int routePos,
                  int targetPos) override;
    void SetRoutePositionSource(RoutePositionFn source, void* user) override;
    void SetRestateSource(RestateFn restate) override;
    // Whether a prompt made at routePos about targetPos still says the
    // truth with the car at nowPos: one that says a distance while the car
    // has not come much closer, any other until the car passes its place.
    static bool StillHolds(int routePos, int targetPos, int nowPos, bool saysDistance);
    // Whether a prompt's text says a distance (in 米 or 公里).
    static bool SaysADistance(const unsigned short* text, int length);

    // The voice thread's work on the queue, once: hands head prompts to the
    // current player while it is idle or a prompt may cut in, discards a
    // closer prompt that follows a manoeuvre prompt, and stops at the first
    // prompt that has to wait. Returns the number of prompts still queued.
    // For a drive simulation that runs without the thread: not while the
    // thread runs.
    int RunOnce();

    // The selected player's index, -1 before the first selection.
    int GetCurrentPlayer() const { return m_current.load(); }
    // Player i (0 to 2); null when it could not be allocated.
    CVoiceSpeak* GetPlayer(int i) const { return i >= 0 && i < kPlayerCount ? m_players[i] : nullptr; }

    // The voice thread.
    static void* Run(void* arg);

private:
    class QueueLock;
    // Room for a restated prompt, in units.
    static constexpr int kRestateCapacity = 256;
    // The final prompt of a manoeuvre comes this long before it at the
    // speeds of its road (50 m and a third of 40 m ahead at 50 km/h on an
    // ordinary road, 140 m at 110 km/h on a highway), and never nearer than
    // an ordinary road's.
    static constexpr double kFinalPromptSeconds = 5.0;
    static constexpr double kFinalPromptMetres = 65.0;
    // Whether a queued prompt speaks of the place at targetPos.
    bool ToldLater(int targetPos);
    // Puts a stale distance prompt (its text) back at the head of the queue
    // said with the distance left, the car at nowPos, when it ends before
    // its place's final prompt is due at the car's speed. False, and nothing
    // is queued, when there is no restating source, another queued prompt
    // tells of its place, or there is no room left.
    bool Restate(const _VC_VoiceItem_t& item, int nowPos, CVoiceSpeak& player);
    // Follows the car's route position to know its speed.
    void WatchSpeed();

    void Loop();
    // Sets one parameter on each player, in the order 0, 1, 2.
    void SetParamOnAll(void (CVoiceSpeak::*set)(int), int value);
    void FreeItem(_VC_VoiceItem_t& item);
    // Player index -> player, null when none is selected.
    CVoiceSpeak* CurrentPlayer() const;

    CVoiceSpeak* m_players[kPlayerCount];
    std::atomic<int> m_current{-1};
    CNEvent m_wake;
    CNEvent m_started;
    CNEvent m_stopped;
    CNMutex m_mutex;
    std::atomic<int> m_stop{0};
    CNDeque<_VC_VoiceItem_t, const _VC_VoiceItem_t&> m_queue;
    // The voice type spoken last; the largest int before the first prompt,
    // so that nothing cuts in before something was spoken.
    int m_lastSpokenType;
    std::atomic<RoutePositionFn> m_routePos{nullptr};
    std::atomic<void*> m_routePosUser{nullptr};
    std::atomic<RestateFn> m_restate{nullptr};
    // The car's route position when its speed was last taken, its time, and
    // its speed (m/s) over two seconds or more before that; the position
    // when it last moved and its time; under the queue's lock.
    int m_seenPos = -1;
    unsigned int m_seenTick = 0;
    double m_speed = 0;
    int m_stepPos = -1;
    unsigned int m_stepTick = 0;
};
