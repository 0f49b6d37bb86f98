#pragma once
// The speech kit of the phone: its hci_* functions for text-to-speech,
// configured by strings of comma-separated key=value pairs (HciConfig.h),
// over espeak-ng. One player per process: it synthesises on the kit's own
// thread, plays on the process's audio output (platform/audio) and reports
// through three callbacks on that thread: state events (1 a prompt began
// to sound, 5 a prompt played to its end), progress (the text's character
// range being spoken) and errors (a prompt that could not be synthesised).
//
// Configuration keys the kit reads (others are accepted and ignored; a
// missing value or "(null)" takes the default):
//   hci_tts_player_init: "initCapKeys" the voices to load, separated by ";"
//                        (default "cmn", Mandarin); "dataPath" is accepted
//                        (espeak-ng brings its own data)
//   hci_tts_player_start: "capKey" the voice (default "cmn"); "speed",
//                        "pitch", "volume" on scales of 0 to 9 (default 5,
//                        5 and 9)
//
// Thread-safe. The callbacks run without any lock of the kit held, so they
// may call the kit (a stop from the state callback of a prompt ends that
// prompt only, never one started after it). hci_tts_player_release must not
// be called while holding a lock that a callback takes: it waits for the
// kit's thread.
#include <map>
#include <string>

// Results of the kit's functions.
enum HciResult {
    kHciOk = 0,
    kHciErrConfig = 1,         // a configuration string that is no list of key=value, or a bad value
    kHciErrNotInit = 2,        // hci_init has not succeeded
    kHciErrAlreadyInit = 3,    // hci_init or the player's init was already done
    kHciErrPlayerNotInit = 4,  // the player is not initialised
    kHciErrState = 5,          // not possible in the player's state (busy, nothing to stop ...)
    kHciErrVoice = 6,          // a voice that is not installed
    kHciErrText = 7,           // no text, or text that is not UTF-8
    kHciErrEngine = 8,         // the synthesiser did not start
    kHciErrSynthesis = 9,      // synthesis of a prompt failed (error callback)
};
const char* HciResultText(int code);

// Player states (hci_tts_player_get_state).
enum HciPlayerState { kHciStateNotInit = 0, kHciStateIdle = 1, kHciStatePlaying = 2, kHciStatePaused = 3 };

// State events.
enum HciPlayerEvent { kHciEventBegin = 1, kHciEventEnd = 5 };

typedef void (*HciPlayerStateCallback)(int event, void* user);
typedef void (*HciPlayerProgressCallback)(int event, int textStart, int textEnd, void* user);
typedef void (*HciPlayerErrorCallback)(int event, int code, void* user);

struct HciPlayerCallbacks {
    HciPlayerStateCallback onStateChange = nullptr;
    void* stateUser = nullptr;
    HciPlayerProgressCallback onProgress = nullptr;
    void* progressUser = nullptr;
    HciPlayerErrorCallback onError = nullptr;
    void* errorUser = nullptr;
};

int hci_init(const char* config);
int hci_release();
int hci_tts_player_init(const char* config, const HciPlayerCallbacks* callbacks);
int hci_tts_player_release();
// Starts a prompt: the text (NUL-terminated UTF-8) is copied; playing goes on
// in the background. Refused (kHciErrState) while a prompt plays or pauses.
int hci_tts_player_start(const char* text, const char* config);
// kHciStatePlaying from start until the prompt's sound has played to its end
// on the process clock or was stopped.
int hci_tts_player_get_state();
int hci_tts_player_pause();
int hci_tts_player_resume();
// 1 when there is a prompt to stop, else 0.
int hci_tts_player_can_stop();
int hci_tts_player_stop();

// The kit's functions as a table, so that a caller can be given another kit
// (tests give a fake).
struct HciKit {
    int (*init)(const char*);
    int (*release)();
    int (*playerInit)(const char*, const HciPlayerCallbacks*);
    int (*playerRelease)();
    int (*playerStart)(const char*, const char*);
    int (*playerGetState)();
    int (*playerPause)();
    int (*playerResume)();
    int (*playerCanStop)();
    int (*playerStop)();
};
const HciKit& HciDefaultKit();
