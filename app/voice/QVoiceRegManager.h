#pragma once
// Drives one spoken command from the first sound to the result: loads a
// city's recogniser models, records on "Thread-Record" into a ring of
// 128,000 samples while the detector watches for the end of speech, decodes
// the recording on "Thread-Decode", turns the n-best texts into an
// ASROrder and posts it in a QVoiceRegResult ("KVoiceRegResultNotification",
// user info "result"). Status changes are posted as
// "KVoiceRegStatusChangedNotification". Short status sounds and spoken texts
// play one at a time, in order, on a sound queue of their own.
//
// Threads: the caller's (main) thread, the two worker threads and the sound
// queue's worker. Results and status changes are posted on the main queue.
// The ring has one owner: stop asks both threads to end and joins them
// before the ring is cleared or used again. Time limits (2 s before an end
// of speech is acted on, 9 s without one) and sound lengths are read on the
// process clock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamor_platform {
class AudioPlayer;
struct LocationFix;
}  // namespace tamor_platform

class ASROrder;
class QVoiceRegResult;
class VoiceRecognitionClientImp;

inline constexpr const char* kVoiceRegStatusChangedNotification = "KVoiceRegStatusChangedNotification";
inline constexpr const char* kVoiceRegResultNotification = "KVoiceRegResultNotification";

enum VoiceRegStatus {
    eVoiceRegInitialStatus = 0,    // 初始态: idle
    eVoiceRegReceivingStatus = 1,  // 接收态: recording
    eVoiceRegRecognizeStatus = 2,  // 识别态: end of speech found, decoding
};

// The nine voice cities: name, city id (names the city's files), province
// folder id (names their folder under "navi/").
struct QVoiceRegCity {
    const char* name;
    int cityId;
    int provinceFolder;
};
const std::vector<QVoiceRegCity>& QVoiceRegCities();

class QVoiceRegManager {
public:
    static constexpr int kRingSamples = 128000;  // 16 s at 8 kHz
    static constexpr int kChunkSamples = 1024;
    static constexpr int kResultBytes = 200;

    // The shared manager, created on first use.
    static QVoiceRegManager* getInstance();
    // Stops the threads and the sound queue and deletes the shared manager
    // (the recogniser is freed).
    static void releaseInstance();

    // Loads the base models and the city: isInitailSuccessful tells.
    void initialVoiceRec(int cityId);
    // The recogniser's base models from Documents "/navi/0"; false when a
    // file is missing or cannot be read.
    bool setVoiceRegBasicData();
    // Loads a city's models (the loaded city again: true at once). After a
    // failure once the old models are freed, no city is loaded and start
    // refuses.
    bool setCityByCityId(int cityId);
    bool setCityByCityName(const std::string& name);
    // The district at a WGS-84 position through the engine's search:
    // locatedCityId and locatedProvinceId, -1 when not found (null: -1).
    void getLocatedSupportedCityId(const tamor_platform::LocationFix* location);

    // Plays "startReceive"; the threads start when it has played. False when
    // no city is loaded, or when threads still run (they are stopped).
    bool start();
    // Ends the threads (joined) without a result; true when none ran.
    bool stop();

    void setNetID(int netId);
    int netId() const { return netId_.load(std::memory_order_acquire); }
    int voiceRegStatus() const { return voiceRegStatus_.load(std::memory_order_acquire); }
    bool isInitailSuccessful() const { return isInitailSuccessful_.load(std::memory_order_acquire); }
    bool isPlaying() const { return isPlaying_.load(std::memory_order_acquire) != 0; }
    void setIsPlaying(bool playing);
    int currentCityId() const { return currentCityId_.load(std::memory_order_acquire); }
    int locatedCityId() const { return locatedCityId_; }
    int locatedProvinceId() const { return locatedProvinceId_; }

    // The sound queue: each operation starts after the one queued before it
    // has ended.
    void addSpeakSoundInvocationOperation(const std::string& text);
    void addPlaySoundInvoctionOperation(std::function<void()> operation);
    void playSoundWhenInitStatusToReceivingStatus();
    void playSoundWhenReceivingStatusToRegStatus();
    void playSoundWhenRegFailedOrRegNoVoice();
    void playSoundWhenRegSuccessful();
    // Plays "<name>.mp3" of the application package and waits (off the main
    // thread) until it has played, at most its length plus 5 s. Null: logged,
    // nothing played.
    void realPlayDing(const char* name);
    // Speaks a text through the text-to-speech glue and waits for its end
    // (not when the glue refuses it), at most an estimate of its length plus
    // 5 s.
    void playWord(const std::string& text);

    // The n-best texts of one recognition turned into a command: the first
    // text ("1 <gram> <name> sil" or "1 <gram> sil ...") gives action and
    // target for the grammar tree netId; every text may add a place name.
    static std::shared_ptr<ASROrder> orderFromResults(int netId, const std::vector<std::string>& texts);

    // For tests: passes the record loop has completed (its decisions for a
    // pass are posted when the count moves); whether either thread is alive.
    uint64_t recordPasses() const { return recordPasses_.load(std::memory_order_acquire); }
    // The clock reading at which the running (or last) recording began.
    uint64_t recordStartMs() const { return recordStartMs_.load(std::memory_order_acquire); }
    bool threadsAlive() const;
    // Waits (real time, at most timeoutMs) until the sound queue is idle.
    bool waitSoundQueueIdle(int timeoutMs);

    ~QVoiceRegManager();

private:
    QVoiceRegManager();
    QVoiceRegManager(const QVoiceRegManager&) = delete;
    QVoiceRegManager& operator=(const QVoiceRegManager&) = delete;

    void switchToInitStatus();
    void switchToReceivingStatus();
    void switchToRegStatus();
    void setStatus(int status);
    // Status changes and results reach the main thread through its queue.
    void postStatus(int status);
    void postResult(std::shared_ptr<QVoiceRegResult> result);

    // Starts "Thread-Record" and "Thread-Decode" when a start is pending and
    // none runs (the start sound has played).
    void RunThreads();
    void Record();
    void Decode();
    void voiceRegResult(int nReal, int netId, std::vector<std::string> texts);
    // Joins the thread objects (after their loops were told to end).
    void JoinThreads();
    void Wake();
    void CancelSounds();
    void SoundWorker();
    void EnqueueSound(std::function<void()> op);
    // Waits while isPlaying stays set and stillPlaying (when given) holds,
    // at most until the process clock reads untilMs: true when stillPlaying
    // ended it.
    bool waitWhilePlaying(uint64_t untilMs, const std::function<bool()>& stillPlaying);
    void onTTSPlayFinished();

    // Lock order: loadMutex_, threadMutex_, then any other.
    std::mutex loadMutex_;  // city loading; the recogniser while no thread runs
    std::atomic<int> currentCityId_{-1};
    int locatedCityId_ = -1, locatedProvinceId_ = -1;
    std::atomic<bool> isInitailSuccessful_{false};
    std::atomic<int> voiceRegStatus_{eVoiceRegInitialStatus};  // written on the main thread
    std::atomic<int> netId_{0};

    // The two loops.
    std::atomic<bool> bRecording_{false}, bDecoding_{false};
    std::atomic<bool> isDetectEnd_{false};
    std::atomic<bool> isUserStopingTheThread_{false};
    std::atomic<int> error_{0};
    std::vector<int16_t> recBuffer_;  // the ring, the threads' while they run
    std::atomic<int> recStart_{0}, recDataSize_{0};
    std::atomic<uint64_t> recordPasses_{0};
    std::atomic<uint64_t> recordStartMs_{0};
    int decodeNetId_ = 0;                    // the tree of the running decode
    std::vector<std::vector<char>> result_;  // the n-best buffers

    std::mutex threadMutex_;  // the thread objects and startPending_
    std::thread recordThread_, decodeThread_;
    std::atomic<bool> recordAlive_{false}, decodeAlive_{false};
    std::atomic<bool> startPending_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;

    VoiceRecognitionClientImp* voiceRecog_;
    // Blocks on the main queue hold it weakly: they do nothing once the
    // manager has gone.
    std::shared_ptr<int> alive_;

    // The sound queue.
    std::atomic<char> isPlaying_{0};
    std::atomic<uint64_t> cancelCount_{0};
    std::atomic<bool> quitting_{false};
    std::mutex playerMutex_;
    std::unique_ptr<tamor_platform::AudioPlayer> player_;
    std::mutex soundMutex_;
    std::condition_variable soundWake_, soundIdle_;
    std::deque<std::pair<uint64_t, std::function<void()>>> sounds_;  // cancel count when queued, operation
    bool soundBusy_ = false, soundStop_ = false;
    std::thread soundThread_;
    std::mutex playingMutex_;
    std::condition_variable playingChanged_;
};
