#pragma once
// The application's owner of speech output, a process-wide singleton: starts
// the speech kit with the configuration strings built from the resource
// "TTSPlayConfig.plist", plays UTF-8 texts through the kit's player (a
// text beginning with "叮" plays the resource "ding.mp3" instead), follows
// phone calls (no text is spoken during one), and posts "KPlayTTSSuccessful"
// when a prompt has played to its end and "KPlayTTSError" when the kit
// reports an error, on the kit's thread.
//
// Thread-safe: the voice thread and the main thread play and ask, the kit's
// thread calls back, the telephony source reports calls. The kit is never
// called while the manager's lock is held across a wait on the kit's thread
// (an observer of "KPlayTTSSuccessful" may play the next text at once).
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/speechkit/SpeechKit.h"
#include "platform/telephony/CallCenter.h"
#include "platform/ui/NotificationCenter.h"

namespace tamor_platform {
class AudioPlayer;
}

class QNaviTTSPlayManager {
public:
    static QNaviTTSPlayManager* getInstance();
    // Tears the instance down (destory) and forgets it.
    static void releaseInstance();

    // Starts the speech kit once: true at once when it is started. False
    // (with the reason as the thread's last failure) when "TTSPlayConfig"
    // is missing or damaged or the kit refuses; nothing stays registered
    // then, and the next call tries again.
    bool start();
    // Hands a UTF-8 text to the kit's player: true when the kit took it.
    // False for a null text, a ding text (the ding plays instead) and while
    // the kit is not started.
    bool play(const char* text);
    bool isDingVoice(const char* text) const;
    // Plays "ding.mp3" from the resources (silent when it is missing or
    // cannot be decoded).
    void ttsPlayDingVoice();
    bool pause();
    bool resume();
    bool stop();
    bool isTtsPlaying();
    bool isCalling() const { return _isCalling.load() != 0; }
    bool leaveNavi() const { return _leaveNavi.load(); }
    void setLeaveNavi(bool leave) { _leaveNavi.store(leave); }
    // Stops playing, releases the kit and everything start set up.
    void destory();

    // Configuration strings (keys and values from "TTSPlayConfig"; a key
    // missing there gives "(null)"; "volume" comes from the output volume).
    // Empty for no keys.
    std::string getKeyValuePairs(const std::vector<std::string>& keys) const;
    std::string getHciInitConfig() const;
    std::string getHciPlayerInitConfig() const;
    std::string getHciPlayTextConfig() const;

    // For callers that block until signalled.
    void waitCond();
    void signalCond();

    // The audio session is the system's own here: these only note whether
    // guidance holds the audio output.
    void initNaviAudioSession() { _audioSessionActive.store(true); }
    void initASRAudioSession() {}
    void initAudioVolume() {}
    void unInitAudioSessionAndVolume() { _audioSessionActive.store(false); }
    bool audioSessionActive() const { return _audioSessionActive.load(); }

    // The kit to use (null: the real one). For tests, before start.
    void setKit(const HciKit* kit) { _kit = kit ? kit : &HciDefaultKit(); }

    ~QNaviTTSPlayManager();

private:
    QNaviTTSPlayManager();

    bool initConfigData();
    // The strings with _mutex held.
    std::string keyValuePairsLocked(const std::vector<std::string>& keys) const;
    std::string playerInitConfigLocked() const;
    void initCond() {}
    void destoryCond();
    void registerNotification();
    void unregisterNotification();
    void registerCallsNotification();
    void unregisterCallsNotification();
    void onHandleEnterBackground() {}
    void onHandleEnterForeground();
    void onCallState(tamor_platform::CallState state);

    static void OnKitStateChange(int event, void* user);
    static void OnKitProgress(int event, int textStart, int textEnd, void* user);
    static void OnKitError(int event, int code, void* user);

    std::atomic<bool> _leaveNavi{false};
    std::atomic<bool> _audioSessionActive{false};
    std::map<std::string, std::string> _confDic;  // under _mutex
    std::unique_ptr<tamor_platform::CallCenter> _callCenter;
    std::atomic<char> _isCalling{0};
    std::atomic<char> _unIniting{1};
    mutable std::mutex _mutex;
    std::condition_variable _cond;
    std::mutex _dingMutex;
    std::unique_ptr<tamor_platform::AudioPlayer> _dingPlayer;
    tamor_platform::NotificationCenter::Token _backgroundToken = 0, _foregroundToken = 0;
    const HciKit* _kit;
};
