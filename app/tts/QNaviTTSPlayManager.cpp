/*
 * Speaks prompts through a speech kit, and plays a short sound file for texts that begin with a
 * certain character. start() loads the configuration, registers for call and application events
 * and brings up the kit and then its player; only after that is _unIniting 0, which play()
 * requires for speech. NaviTTS_PlayText refuses a text during a prompt or a call, and otherwise
 * converts it and passes it to play(). The kit reports back through static callbacks that post
 * notifications. _mutex guards the configuration and the start state, and _dingMutex guards the
 * sound's player.
 */
#include "app/tts/QNaviTTSPlayManager.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviNotifications.h"
#include "app/tts/NaviTTS.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/device/Device.h"
#include "platform/plist/Plist.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMem.h"

using _tamor_vi::CVLog;
using tamor_platform::CallState;
using tamor_platform::NotificationCenter;

namespace {

const char* const kConfigFile = "TTSPlayConfig.plist";
const char* const kDingFile = "ding.mp3";
// "叮" in UTF-8.
const char kDing[] = "\xe5\x8f\xae";

std::mutex& InstanceLock() {
    static std::mutex m;
    return m;
}
// Read or change the pointer only with InstanceLock() held. As a local static it is ready at the
// first call, whatever the order in which other files initialise their globals.
QNaviTTSPlayManager*& Instance() {
    static QNaviTTSPlayManager* instance = nullptr;
    return instance;
}

const std::vector<std::string>& InitKeys() {
    static const std::vector<std::string> keys = {"platformId", "appNo", "developerId", "developerKey", "cloudUrl"};
    return keys;
}
// All of these come from the configuration file except "volume", which is worked out from the
// output volume at the time of the call.
const std::vector<std::string>& PlayKeys() {
    static const std::vector<std::string> keys = {"capKey",    "pitch",      "volume",      "speed",   "puncMode",
                                                  "digitMode", "voiceStyle", "audioFormat", "speedup", "priority"};
    return keys;
}

// The prompt volume on the kit's scale: (int)(v × 10) − 1 of the output
// volume v, at least 0; full volume gives 9, half volume 4.
std::string VolumeValue() {
    // The cast cuts off the fraction before 1 is taken away: a volume of 0.25 gives 2.5, then 2,
    // then 1. Silence gives -1, which is written as 0.
    const int n = static_cast<int>(tamor_platform::AudioSession::OutputVolume() * 10.0f) - 1;
    return std::to_string(n >= 1 ? n : 0);
}

}  // namespace

// Creates the manager on demand, so a call after releaseInstance() returns a new one that has not
// been started. A pointer from here must not be kept across a release.
QNaviTTSPlayManager* QNaviTTSPlayManager::getInstance() {
    std::lock_guard<std::mutex> g(InstanceLock());
    if (!Instance()) Instance() = new QNaviTTSPlayManager;
    return Instance();
}

void QNaviTTSPlayManager::releaseInstance() {
    QNaviTTSPlayManager* m;
    {
        std::lock_guard<std::mutex> g(InstanceLock());
        m = Instance();
        // Cleared before the delete, so that nobody is handed a manager that is being torn down.
        // Without an instance m is null and the delete does nothing.
        Instance() = nullptr;
    }
    // Torn down outside the class lock: the kit's thread may be asking for
    // the instance while it ends.
    delete m;
}

QNaviTTSPlayManager::QNaviTTSPlayManager() : _kit(&HciDefaultKit()) {}

QNaviTTSPlayManager::~QNaviTTSPlayManager() { destory(); }

// Fills _confDic and must be called with _mutex held, as start() does. A failed load leaves the
// dictionary empty rather than half filled, and records the reason that start() logs.
bool QNaviTTSPlayManager::initConfigData() {
    const std::string path = tamor_platform::Device::ResourcesDirectory() + kConfigFile;
    std::string why;
    if (!tamor_platform::LoadPlistStrings(path, &_confDic, &why)) {
        _confDic.clear();
        return V_FAIL(false, "%s", why.c_str());
    }
    return true;
}

// Takes the lock for outside callers. Code that already holds _mutex must use the Locked variant,
// since locking a std::mutex twice on one thread is not allowed.
std::string QNaviTTSPlayManager::getKeyValuePairs(const std::vector<std::string>& keys) const {
    std::lock_guard<std::mutex> g(_mutex);
    return keyValuePairsLocked(keys);
}

// Joins the keys in the order given: with a pitch of 5 in the file and half volume, "pitch" and
// "volume" become "pitch=5,volume=4". A key missing from the file gets the text "(null)" as its
// value.
std::string QNaviTTSPlayManager::keyValuePairsLocked(const std::vector<std::string>& keys) const {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string value;
        if (keys[i] == "volume") {
            value = VolumeValue();
        } else {
            auto it = _confDic.find(keys[i]);
            value = it == _confDic.end() ? "(null)" : it->second;
        }
        out += keys[i] + "=" + value;
        if (i + 1 < keys.size()) out += ",";
    }
    return out;
}

std::string QNaviTTSPlayManager::getHciInitConfig() const { return getKeyValuePairs(InitKeys()); }

std::string QNaviTTSPlayManager::getHciPlayerInitConfig() const {
    std::lock_guard<std::mutex> g(_mutex);
    return playerInitConfigLocked();
}

std::string QNaviTTSPlayManager::playerInitConfigLocked() const {
    auto it = _confDic.find("initCapKeys");
    const std::string capKeys = it == _confDic.end() ? "(null)" : it->second;
    return "initCapKeys=" + capKeys + ",dataPath=" + tamor_platform::Device::ResourcesDirectory();
}

std::string QNaviTTSPlayManager::getHciPlayTextConfig() const { return getKeyValuePairs(PlayKeys()); }

bool QNaviTTSPlayManager::start() {
    std::unique_lock<std::mutex> lock(_mutex);
    // Zero means started, so a repeated call changes nothing. The lock is held to the end of the
    // method: a second caller waits for the outcome instead of initialising the kit again.
    if (_unIniting.load() == 0) return true;
    CVLog::Log(CVLog::kDebug, "path = %s\n", tamor_platform::Device::DocumentsDirectory().c_str());
    CVLog::Log(CVLog::kDebug, "path1 = %s\n", std::filesystem::temp_directory_path().string().c_str());
    if (!initConfigData()) {
        CVLog::Log(CVLog::kError, "TTS start: %s\n", _tamor_vi::VLastFailure().message);
        return false;
    }
    initCond();
    initNaviAudioSession();
    registerCallsNotification();
    registerNotification();
    // The values are the kit's credentials where a kit has any: only the
    // keys are logged.
    const std::string initConfig = keyValuePairsLocked(InitKeys());
    const std::string playerConfig = playerInitConfigLocked();
    CVLog::Log(CVLog::kDebug, "initConfig keys = platformId,appNo,developerId,developerKey,cloudUrl\n");
    int r = _kit->init(initConfig.c_str());
    if (r == 0) {
        HciPlayerCallbacks callbacks;
        callbacks.onStateChange = OnKitStateChange;
        // The callbacks get this bare pointer, so the player has to be released before the manager
        // is gone; destory() sees to that.
        callbacks.stateUser = this;
        callbacks.onProgress = OnKitProgress;
        callbacks.progressUser = this;
        callbacks.onError = OnKitError;
        callbacks.errorUser = this;
        r = _kit->playerInit(playerConfig.c_str(), &callbacks);
        if (r == 0) {
            _unIniting.store(0);
            return true;
        }
        // The kit itself did come up, so it is released again before the failure is reported; a
        // later start() then begins with init().
        _kit->release();
        V_FAIL(false, "speech kit: player not initialised: %s (%d)", HciResultText(r), r);
    } else {
        V_FAIL(false, "speech kit: not initialised: %s (%d)", HciResultText(r), r);
    }
    // Nothing of a failed start stays registered: the next one sets it up
    // anew. (The observers removed here take no lock of the manager.)
    unregisterNotification();
    unregisterCallsNotification();
    CVLog::Log(CVLog::kError, "TTS start: %s\n", _tamor_vi::VLastFailure().message);
    return false;
}

bool QNaviTTSPlayManager::isDingVoice(const char* text) const {
    // Compares just the 3 bytes of the character, without the terminator, so any text that begins
    // with it counts, whatever follows.
    return text && std::strncmp(text, kDing, sizeof kDing - 1) == 0;
}

void QNaviTTSPlayManager::ttsPlayDingVoice() {
    const std::string path = tamor_platform::Device::ResourcesDirectory() + kDingFile;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        CVLog::Log(CVLog::kWarning, "ding: %s is missing\n", path.c_str());
        return;
    }
    // The sound has a lock of its own, so it can play without _mutex and does not wait for a
    // start() in progress.
    std::lock_guard<std::mutex> g(_dingMutex);
    _dingPlayer.reset();  // stops the previous ding
    std::string why;
    _dingPlayer = tamor_platform::AudioPlayer::FromFile(path, &why);
    if (!_dingPlayer) {
        CVLog::Log(CVLog::kWarning, "ding: %s\n", why.c_str());
        return;
    }
    _dingPlayer->Play();
}

// True means that the kit accepted the text. A null text, a manager that is not started and a kit
// error give false, and so does the sound, even when it was played. The sound does not need the
// kit and therefore works before start().
bool QNaviTTSPlayManager::play(const char* text) {
    if (!text) return false;
    CVLog::Log(CVLog::kDebug, "text = %s\n", text);
    if (isDingVoice(text)) {
        ttsPlayDingVoice();
        return false;
    }
    {
        // Held for the check alone: getHciPlayTextConfig() below takes the same lock, and the kit
        // is called without it.
        std::lock_guard<std::mutex> g(_mutex);
        if (_unIniting.load() != 0) return false;
    }
    // Built anew for every prompt: the output volume now sets its volume.
    const std::string config = getHciPlayTextConfig();
    CVLog::Log(CVLog::kDebug, "strPlay %s\n", config.c_str());
    const int r = _kit->playerStart(text, config.c_str());
    CVLog::Log(CVLog::kDebug, "playErr = %d\n", r);
    return r == 0;
}

// Pausing needs a playing prompt and resuming a paused one; in any other state both return false
// without calling on the player to change.
bool QNaviTTSPlayManager::pause() { return _kit->playerGetState() == kHciStatePlaying && _kit->playerPause() == 0; }

bool QNaviTTSPlayManager::resume() { return _kit->playerGetState() == kHciStatePaused && _kit->playerResume() == 0; }

// Returns false when the kit says there is nothing to stop, so callers need not check the state
// first.
bool QNaviTTSPlayManager::stop() { return _kit->playerCanStop() == 1 && _kit->playerStop() == 0; }

bool QNaviTTSPlayManager::isTtsPlaying() { return _kit->playerGetState() == kHciStatePlaying; }

// Takes everything down in an order that matters. The prompt is stopped and the flag set first, so
// that play() turns new texts away; then the player is released before the kit it runs on, the
// reverse of start().
void QNaviTTSPlayManager::destory() {
    stop();
    {
        std::lock_guard<std::mutex> g(_mutex);
        _unIniting.store(1);
    }
    // Outside the lock: releasing waits for the kit's thread, whose callback
    // may be playing the next text through play().
    _kit->playerRelease();
    _kit->release();
    {
        std::lock_guard<std::mutex> g(_dingMutex);
        _dingPlayer.reset();
    }
    // The observers and the call handler hold this object's pointer, so they must be gone before
    // it is.
    unregisterNotification();
    unregisterCallsNotification();
    destoryCond();
    unInitAudioSessionAndVolume();
    // Taken only now, because destoryCond() above locks _mutex itself on its way through
    // signalCond().
    std::lock_guard<std::mutex> g(_mutex);
    _confDic.clear();
}

void QNaviTTSPlayManager::destoryCond() { signalCond(); }

void QNaviTTSPlayManager::signalCond() {
    std::lock_guard<std::mutex> g(_mutex);
    _cond.notify_one();
}

void QNaviTTSPlayManager::waitCond() {
    std::unique_lock<std::mutex> lock(_mutex);
    _cond.wait(lock);
}

// A token of 0 means no observer. The checks keep a repeated call from adding a second one, which
// would run each handler twice.
void QNaviTTSPlayManager::registerNotification() {
    NotificationCenter& center = NotificationCenter::Default();
    if (!_backgroundToken)
        _backgroundToken = center.AddObserver(kQNaviNotificationDidEnterBackground,
                                              [this](const std::string&) { onHandleEnterBackground(); });
    if (!_foregroundToken)
        _foregroundToken = center.AddObserver(kQNaviNotificationDidEnterForeground,
                                              [this](const std::string&) { onHandleEnterForeground(); });
}

void QNaviTTSPlayManager::unregisterNotification() {
    NotificationCenter& center = NotificationCenter::Default();
    if (_backgroundToken) center.RemoveObserver(_backgroundToken);
    if (_foregroundToken) center.RemoveObserver(_foregroundToken);
    _backgroundToken = _foregroundToken = 0;
}

void QNaviTTSPlayManager::registerCallsNotification() {
    if (_callCenter) return;
    _callCenter = std::make_unique<tamor_platform::CallCenter>();
    _callCenter->SetCallEventHandler([this](CallState state) { onCallState(state); });
}

// Destroying the call centre also drops its handler, and lets registerCallsNotification() create a
// new one later.
void QNaviTTSPlayManager::unregisterCallsNotification() { _callCenter.reset(); }

// Keeps the flag that NaviTTS_PlayText checks. An incoming or connected call blocks new prompts,
// dialling leaves the flag as it was, and the end of a call, like any other state, clears it and
// stops what is still playing.
void QNaviTTSPlayManager::onCallState(CallState state) {
    switch (state) {
        case CallState::Connected:
        case CallState::Incoming:
            _isCalling.store(1);  // the prompt playing goes on
            break;
        case CallState::Dialing:
            break;
        case CallState::Disconnected:
        default:
            _isCalling.store(0);
            stop();
            break;
    }
}

void QNaviTTSPlayManager::onHandleEnterForeground() {
    // A call that ended while in the background left the flag set.
    if (isCalling()) {
        _isCalling.store(0);
        stop();
    }
}

// Acts on the end of a prompt and ignores other events. The stop comes before the notification, so
// a prompt that an observer starts in answer to it is not cut off by this stop.
void QNaviTTSPlayManager::OnKitStateChange(int event, void* user) {
    if (event != kHciEventEnd) return;
    static_cast<QNaviTTSPlayManager*>(user)->stop();
    NotificationCenter::Default().Post(kPlayTTSSuccessful);
}

void QNaviTTSPlayManager::OnKitProgress(int, int, int, void*) {}

void QNaviTTSPlayManager::OnKitError(int, int code, void*) {
    NotificationCenter::Default().Post(kPlayTTSError);
    CVLog::Log(CVLog::kError, "ERROR :__errorcode_[%d]__\n", code);
}

// ---- C entries ----

void NaviTTS_Start() { QNaviTTSPlayManager::getInstance()->start(); }

int NaviTTS_PlayText(_tamor_vi::CVString text, int interrupt) {
    QNaviTTSPlayManager* m = QNaviTTSPlayManager::getInstance();
    if (interrupt && m->isTtsPlaying()) m->stop();
    // Asked again after the stop: if the player still reports a prompt, the new text is dropped.
    if (m->isTtsPlaying()) return 1;
    if (m->isCalling()) return 1;
    // Stores the length of the text as passed in, before conversion; this is not the UTF-8 byte
    // count n below.
    QNaviLiteStorage::getInstance()->getGlobalLiteStorage().setValue(
        tamor_platform::PlistValue::Integer(text.GetLength()), kQNaviCurPlayingTextLen);
    // The call without a buffer only measures; the second one converts. The buffer has one byte
    // more than measured and is zeroed, so the text is terminated.
    const int n = _tamor_vi::CVCMMap::StringToUtf8(text, nullptr, 0);
    CVLog::Log(CVLog::kDebug, "\nnLen = %d\n", n);
    auto* utf8 = static_cast<unsigned char*>(VMALLOC(n + 1));
    if (!utf8) return 1;
    std::memset(utf8, 0, static_cast<std::size_t>(n) + 1);
    _tamor_vi::CVCMMap::StringToUtf8(text, utf8, n + 1);
    // The result is dropped, so 0 means that the text was handed over, not that it is heard: a
    // manager that was not started also ends up here.
    m->play(reinterpret_cast<const char*>(utf8));
    VFREE(utf8);
    return 0;
}

// Like the other entries, this creates the manager if there is none yet.
bool NaviTTS_IsPlaying() { return QNaviTTSPlayManager::getInstance()->isTtsPlaying(); }

void NaviTTS_Stop() { QNaviTTSPlayManager::getInstance()->stop(); }
