/*
 * Turns speech into an ASROrder. A city's networks are loaded first; start then queues a start
 * sound, and its end on the sound thread launches the record and decode threads. Record fills a
 * ring of samples until the recogniser reports the end of speech, and Decode empties it
 * afterwards. Status changes and results go to the main queue, where the texts become an order and
 * observers are notified. Locks nest in one order, loadMutex_ before threadMutex_, and stop must
 * not be called from the record or decode thread, since it joins both.
 */
#include "app/voice/QVoiceRegManager.h"
#include "app/common/QNaviDegrees.h"
#include "asr/AsrFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include <pthread.h>

#include "app/common/QNaviNotifications.h"
#include "app/tts/NaviTTS.h"
#include "app/voice/ASROrder.h"
#include "app/voice/QVoiceRegResult.h"
#include "app/voice/VoiceRecognitionClientImp.h"
#include "asr/wzEASRIOSVA.h"
#include "engine/guidance/util/CoordTransform.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_search_if.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/location/Location.h"
#include "platform/ui/NotificationCenter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVLog;
using easr::wzEASRIOSVA;
using tamor_platform::MainQueue;
using tamor_platform::NotificationCenter;
using tamor_platform::ProcessClock;

namespace {

namespace fs = std::filesystem;

// Guards the pointer below, not the manager's own state, which has its own mutexes and atomics.
std::mutex g_instanceLock;
QVoiceRegManager* g_instance = nullptr;

// The loops wait this long (real time) for news before looking again: the
// recorder delivers every 50 ms and a manual clock moves without telling.
constexpr auto kLoopWait = std::chrono::milliseconds(2);
// An end of speech is acted on from this many whole seconds on; without one
// the recording gives up after more than kNoEndSeconds whole seconds.
constexpr uint64_t kEndSeconds = 2;
constexpr uint64_t kNoEndSeconds = 8;
// Every wait for a sound or a prompt ends this long after its length.
constexpr uint64_t kPlayGraceMs = 5000;
// A spoken text's length as guessed for that bound, per character.
constexpr uint64_t kSpeechMsPerChar = 400;
// Both the number of text buffers handed to the recogniser and the most texts read back from them.
constexpr int kNBest = 6;

// The cancel count when the sound queue's running operation was queued: a
// cancel after that ends it, even before it has begun to play.
thread_local uint64_t t_queuedAtCancels = 0;
// Tells waitWhilePlaying and realPlayDing whether t_queuedAtCancels applies; on other threads they
// start from the current cancel count.
thread_local bool t_onSoundQueue = false;

// These names are also the sounds' mp3 file names in the package. The first has a second role:
// realPlayDing compares against it to decide whether the recording starts.
constexpr const char* kSoundStartReceive = "startReceive";
constexpr const char* kSoundReceiveToReg = "ReceiveToReg";
constexpr const char* kSoundRegFailed = "RegFailed_RegNoVoice";
constexpr const char* kSoundRegSuccessful = "RegSuccessful";

bool Exists(const std::string& path) {
    // With an error code the test does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code ec;
    return fs::exists(path, ec);
}

// The Documents folder without its final "/".
std::string Documents() {
    // A bare "/" is kept by the size test. Callers append paths that begin with "/" themselves.
    std::string d = tamor_platform::Device::DocumentsDirectory();
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

// Empty words are kept, because orderFromResults goes by position: "a  b" with two spaces gives
// "a", "" and "b", and an empty text gives one empty word.
std::vector<std::string> SplitAtSpaces(const std::string& s) {
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        const std::size_t sp = s.find(' ', at);
        words.push_back(s.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
        if (sp == std::string::npos) break;
        at = sp + 1;
    }
    return words;
}

// A gram id as the recogniser writes it; text that is no number reads 0.
int GramId(const std::string& w) { return std::atoi(w.c_str()); }

// netId, gram id → action, target.
struct GramOrder {
    // The same gram means different things in different nets: gram 2 is a search without a target
    // in net 0 and a cancel in net 1.
    int netId, gram, action, target;
};
// Gram -1 stands for a text whose layout was not understood, and gives no action. A pair without a
// row, such as net 2 with gram 1, ends the same way, since the fresh order keeps its 0 and 0.
constexpr GramOrder kGramOrders[] = {
    {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 1}, {0, 2, 2, 0},  {0, 3, 2, 1}, {0, 4, 1, 2},
    {0, 5, 1, 3},  {0, 6, 3, 0}, {0, 7, 3, 1}, {0, 8, 3, 1},  {0, 9, 5, 0}, {1, -1, 0, 0},
    {1, 0, 2, 1},  {1, 1, 3, 1}, {1, 2, 5, 0}, {2, -1, 0, 0}, {2, 0, 2, 1}, {2, 2, 5, 0},
};

}  // namespace

// The cities that setCityByCityId accepts. The table is built on the first call and lives to the
// end of the process, so the reference and pointers into it stay valid.
const std::vector<QVoiceRegCity>& QVoiceRegCities() {
    static const std::vector<QVoiceRegCity> cities = {
        {"广州", 257, 19}, {"深圳", 340, 19}, {"北京", 131, 1},  {"成都", 75, 23},  {"杭州", 179, 11},
        {"南京", 315, 10}, {"上海", 289, 9},  {"武汉", 218, 17}, {"西安", 233, 27},
    };
    return cities;
}

QVoiceRegManager* QVoiceRegManager::getInstance() {
    std::lock_guard<std::mutex> g(g_instanceLock);
    if (!g_instance) g_instance = new QVoiceRegManager;
    return g_instance;
}

// The pointer is taken out under the lock but deleted outside it, because the destructor joins
// threads and the lock should not be held that long. A later getInstance makes a new manager.
void QVoiceRegManager::releaseInstance() {
    QVoiceRegManager* m = nullptr;
    {
        std::lock_guard<std::mutex> g(g_instanceLock);
        m = g_instance;
        g_instance = nullptr;
    }
    delete m;
}

QVoiceRegManager::QVoiceRegManager()
    : recBuffer_(kRingSamples),
      voiceRecog_(VoiceRecognitionClientImp::sharedInstance()),
      alive_(std::make_shared<int>(0)) {
    auto& nc = NotificationCenter::Default();
    // Success and error both count as the end of a spoken text: either clears isPlaying, which is
    // what playWord waits for.
    nc.AddObserver(this, kPlayTTSSuccessful, nullptr,
                   [this](const tamor_platform::Notification&) { onTTSPlayFinished(); });
    nc.AddObserver(this, kPlayTTSError, nullptr, [this](const tamor_platform::Notification&) { onTTSPlayFinished(); });
    soundThread_ = std::thread(&QVoiceRegManager::SoundWorker, this);
}

QVoiceRegManager::~QVoiceRegManager() {
    NotificationCenter::Default().RemoveObserversOf(this);
    quitting_.store(true, std::memory_order_release);
    {
        // RunThreads tests startPending_ under this same mutex, so it has either launched its
        // threads already, and the flags cleared below end them, or it will launch none.
        std::lock_guard<std::mutex> g(threadMutex_);
        startPending_.store(false, std::memory_order_release);
    }
    bRecording_.store(false, std::memory_order_release);
    bDecoding_.store(false, std::memory_order_release);
    isUserStopingTheThread_.store(true, std::memory_order_release);
    Wake();
    {
        std::lock_guard<std::mutex> g(soundMutex_);
        soundStop_ = true;
        sounds_.clear();
    }
    setIsPlaying(false);
    soundWake_.notify_all();
    // The sound thread goes before the other two because it is the one that launches them. Joined
    // in the other order, it could still start a pair that nobody joins.
    if (soundThread_.joinable()) soundThread_.join();
    JoinThreads();
    // No thread posts any more: blocks still queued for the main thread
    // find the manager gone.
    alive_.reset();
    {
        std::lock_guard<std::mutex> g(playerMutex_);
        player_.reset();
    }
    // The threads that use the recogniser have ended by now, so it can be freed.
    std::lock_guard<std::mutex> g(loadMutex_);
    wzEASRIOSVA::Free();
}

void QVoiceRegManager::initialVoiceRec(int cityId) {
    // Set first because a failed load clears it. An id refused without a load, such as -1 or an
    // unknown one, leaves it alone, hence the second store. setCityByCityId itself never sets it
    // to true.
    isInitailSuccessful_.store(true, std::memory_order_release);
    if (!setCityByCityId(cityId)) isInitailSuccessful_.store(false, std::memory_order_release);
}

// Gives the recogniser the files that do not depend on the chosen city, which is why province and
// city are asked for as 0. setCityByCityId calls it after Free and before it reads the city's own
// files.
bool QVoiceRegManager::setVoiceRegBasicData() {
    wzEASRIOSVA::SetLogLevel(5);
    wzEASRIOSVA::NeedReject(false);
    const easr::AsrFileSet files = easr::AsrFileSet::For(Documents(), 0, 0);
    const std::string &userWords = files.userWords, &dict = files.dictionary, &hmm = files.acousticModel,
                      &hmmMap = files.stateMap;
    for (const std::string* f : {&userWords, &dict, &hmm, &hmmMap})
        if (!Exists(*f)) {
            CVLog::Log(CVLog::kError, "%s: missing\n", f->c_str());
            return false;
        }
    if (wzEASRIOSVA::Initial(dict.c_str(), userWords.c_str(), hmm.c_str(), hmmMap.c_str()) == -1) {
        CVLog::Log(CVLog::kError, "%s", "初始化模型参数失败\n");
        return false;
    }
    return true;
}

bool QVoiceRegManager::setCityByCityId(int cityId) {
    // Held through stop and the whole load, so RunThreads cannot launch threads on half-loaded
    // networks. Record and Decode do not take this mutex themselves, so joining them while holding
    // it does not block.
    std::lock_guard<std::mutex> load(loadMutex_);
    // Has to come before the next test: -1 is also what currentCityId_ holds when nothing is
    // loaded, and would pass there as already loaded.
    if (cityId == -1) return false;
    // The city in use is not loaded again. After a failed load the id is -1, so asking for the
    // same city does try again.
    if (cityId == currentCityId_.load(std::memory_order_acquire)) return true;
    const QVoiceRegCity* city = nullptr;
    for (const QVoiceRegCity& c : QVoiceRegCities())
        if (c.cityId == cityId) city = &c;
    // An unknown id is turned away before anything is torn down; the city loaded before stays
    // usable.
    if (!city) return false;
    // The threads use the recogniser: they end before it is freed.
    if (threadsAlive()) stop();
    wzEASRIOSVA::Free();
    // From here on a failure leaves no usable networks: no city counts as
    // loaded, and start refuses.
    auto fail = [this] {
        currentCityId_.store(-1, std::memory_order_release);
        isInitailSuccessful_.store(false, std::memory_order_release);
        return false;
    };
    // Cleared before the load as well as on failure: start reads it without loadMutex_ and so
    // refuses while the load is running.
    currentCityId_.store(-1, std::memory_order_release);
    if (!setVoiceRegBasicData()) return fail();
    setNetID(netId());
    wzEASRIOSVA::SetCurrNetTreeID(netId());
    const easr::AsrFileSet files = easr::AsrFileSet::For(Documents(), city->provinceFolder, cityId);
    const std::string& folder = files.cityFolder;
    if (!Exists(folder)) {
        CVLog::Log(CVLog::kError, "%s: missing\n", folder.c_str());
        return fail();
    }
    const std::string &lm = files.languageModel, &slot = files.slots, &link = files.slotLinks;
    for (const std::string* f : {&lm, &slot, &link})
        if (!Exists(*f)) {
            CVLog::Log(CVLog::kError, "%s: missing\n", f->c_str());
            return fail();
        }
    // A slot or slot link file that cannot be read is logged and the load goes on, unlike a
    // missing one above, which ends it.
    if (int r = wzEASRIOSVA::ReadSlot(slot.c_str()); r != 0)
        CVLog::Log(CVLog::kDebug, "ReadSlot return value = %d\n", r);
    if (int r = wzEASRIOSVA::ReadSlotLink(link.c_str()); r != 0)
        CVLog::Log(CVLog::kDebug, "ReadSlotLink return value = %d\n", r);
    // Without its language model the city recognises nothing at all: that
    // is a failed load, not a city that hears nothing.
    if (int r = wzEASRIOSVA::ReadLM(lm.c_str()); r != 0) {
        CVLog::Log(CVLog::kDebug, "ReadLM return value = %d\n", r);
        CVLog::Log(CVLog::kError, "%s: the language model cannot be read\n", lm.c_str());
        return fail();
    }
    const std::string grammar = Documents() + "/navi/0/f_1.asr", garbage = Documents() + "/navi/0/f_2.asr";
    if (!Exists(grammar) || !Exists(garbage)) {
        CVLog::Log(CVLog::kError, "%s or %s: missing\n", grammar.c_str(), garbage.c_str());
        return fail();
    }
    if (wzEASRIOSVA::BuildNet(grammar.c_str(), garbage.c_str()) == -1) {
        CVLog::Log(CVLog::kError, "%s", "建立识别网络空间失败\n");
        return fail();
    }
    CVLog::Log(CVLog::kDebug, "%s", "建立识别网络空间成功\n");
    // Stored last, once the networks are built, since this is what makes start accept.
    currentCityId_.store(cityId, std::memory_order_release);
    return true;
}

// The name must match the table exactly: "北京" is found, "北京市" is not.
bool QVoiceRegManager::setCityByCityName(const std::string& name) {
    for (const QVoiceRegCity& c : QVoiceRegCities())
        if (name == c.name) return setCityByCityId(c.cityId);
    return false;
}

void QVoiceRegManager::getLocatedSupportedCityId(const tamor_platform::LocationFix* location) {
    // Cleared first, so that each early return below leaves -1 for both and not the ids of an
    // earlier position.
    locatedCityId_ = -1;
    locatedProvinceId_ = -1;
    if (!location || location->latitude < -90 || location->latitude > 90 || location->longitude < -180 ||
        location->longitude > 180)
        return;
    double x = 0, y = 0;
    // The position is converted from WGS-84 to GCJ-02 before the district lookup. Longitude goes
    // first in the call and comes back in x.
    if (navi::NE_CoordTransform("wgs84ll", "gcj02ll", location->longitude, location->latitude, &x, &y) != 0) return;
    _NE_Search_Point_t pt{};
    pt.iLongitude = qnavi::unitsFromDegrees(x);
    pt.iLatitude = qnavi::unitsFromDegrees(y);
    _NE_Search_DistrictInfo_t info{};
    if (navi::NL_Search_GetDistrictByPoint(CAppMan::GetInstance()->GetSearchHandle(), &pt, &info) != 0) return;
    // Stored as the search gives it, without a look at QVoiceRegCities; setCityByCityId refuses a
    // city that is not in that table.
    locatedCityId_ = info.nCityID;
    locatedProvinceId_ = info.nProviceID;
}

void QVoiceRegManager::setNetID(int netId) {
    netId_.store(netId, std::memory_order_release);
    CVLog::Log(CVLog::kDebug, "setting net id, netId = %d\n", netId);
}

// Clearing the flag is how a wait is ended from outside. A notify that falls between
// waitWhilePlaying's test and its wait is lost, but the wait lasts no longer than about kLoopWait
// before the test is made again.
void QVoiceRegManager::setIsPlaying(bool playing) {
    {
        std::lock_guard<std::mutex> g(playingMutex_);
        isPlaying_.store(playing ? 1 : 0, std::memory_order_release);
    }
    playingChanged_.notify_all();
}

void QVoiceRegManager::onTTSPlayFinished() { setIsPlaying(false); }

bool QVoiceRegManager::threadsAlive() const {
    return recordAlive_.load(std::memory_order_acquire) || decodeAlive_.load(std::memory_order_acquire);
}

// ---- status ----------------------------------------------------------

void QVoiceRegManager::setStatus(int status) {
    // Repeats are dropped, so the same status may be posted more than once, as RunThreads and
    // Record do for receiving, and observers hear of real changes. The status also indexes kNames
    // and must be 0 to 2.
    if (voiceRegStatus_.load(std::memory_order_acquire) == status) return;
    voiceRegStatus_.store(status, std::memory_order_release);
    static const char* const kNames[] = {"初始态", "接收态", "识别态"};
    CVLog::Log(CVLog::kDebug, "switch to %s\n", kNames[status]);
    NotificationCenter::Default().Post(kVoiceRegStatusChangedNotification, nullptr);
}

void QVoiceRegManager::switchToInitStatus() { setStatus(eVoiceRegInitialStatus); }
void QVoiceRegManager::switchToReceivingStatus() { setStatus(eVoiceRegReceivingStatus); }
void QVoiceRegManager::switchToRegStatus() {
    // setStatus would drop a repeat too, but the sound is queued before it, so the test is needed
    // here to keep the sound from playing twice.
    if (voiceRegStatus_.load(std::memory_order_acquire) == eVoiceRegRecognizeStatus) return;
    playSoundWhenReceivingStatusToRegStatus();
    setStatus(eVoiceRegRecognizeStatus);
}

void QVoiceRegManager::postStatus(int status) {
    // The block may run after the manager is gone, so it holds a weak token and not just this. The
    // check is enough only if the manager is released on the main thread, where it cannot
    // disappear between the check and the call.
    std::weak_ptr<int> alive = alive_;
    MainQueue::Async([this, alive, status] {
        if (alive.expired()) return;
        if (status == eVoiceRegInitialStatus)
            switchToInitStatus();
        else if (status == eVoiceRegReceivingStatus)
            switchToReceivingStatus();
        else
            switchToRegStatus();
    });
}

void QVoiceRegManager::postResult(std::shared_ptr<QVoiceRegResult> result) {
    // Posted from the main queue's blocks only.
    std::map<std::string, tamor_platform::PlistValue> info;
    info.emplace("result", tamor_platform::PlistValue::Object(std::move(result)));
    NotificationCenter::Default().Post(kVoiceRegResultNotification, nullptr, std::move(info));
}

// ---- start and stop --------------------------------------------------

bool QVoiceRegManager::start() {
    // Refuses without a loaded city or after a failed initialisation.
    if (currentCityId() == -1 || !isInitailSuccessful()) return false;
    // A start during a recording works as a stop, and returns false because nothing new begins.
    if (threadsAlive()) {
        stop();
        return false;
    }
    // Threads that have ended are joined when the next ones start.
    postStatus(eVoiceRegInitialStatus);
    error_.store(0, std::memory_order_release);
    // Net 0 silences whatever plays or waits. In other nets the queue is left alone, so a prompt
    // queued earlier is heard to its end before the start sound behind it. The cancel must come
    // before the start sound is queued, or it would remove that too.
    if (netId() == 0) {
        CancelSounds();
        if (NaviTTS_IsPlaying()) NaviTTS_Stop();
    }
    {
        // Set before the sound is queued, because the end of that sound uses it up in RunThreads.
        std::lock_guard<std::mutex> g(threadMutex_);
        startPending_.store(true, std::memory_order_release);
    }
    playSoundWhenInitStatusToReceivingStatus();
    // True says that the start is under way; recording begins later, on the sound thread, once the
    // start sound is over.
    return true;
}

bool QVoiceRegManager::stop() {
    // Another stop is already joining the threads, so this call leaves at once.
    if (isUserStopingTheThread_.load(std::memory_order_acquire)) {
        CVLog::Log(CVLog::kDebug, "%s", "正在关闭线程\n");
        postStatus(eVoiceRegInitialStatus);
        return false;
    }
    bool running;
    {
        std::lock_guard<std::mutex> g(threadMutex_);
        startPending_.store(false, std::memory_order_release);
        // RunThreads holds threadMutex_ while it launches, so a start racing with this stop is
        // either seen here as alive or finds startPending_ cleared and launches nothing.
        running = threadsAlive();
        // Set before the loops see their flags: the decode thread then skips
        // the result.
        if (running) isUserStopingTheThread_.store(true, std::memory_order_release);
        bRecording_.store(false, std::memory_order_release);
        bDecoding_.store(false, std::memory_order_release);
        error_.store(0, std::memory_order_release);
    }
    if (netId() == 0) {
        CancelSounds();
        if (NaviTTS_IsPlaying()) NaviTTS_Stop();
    }
    Wake();
    // The ring stays the threads' until both have ended.
    JoinThreads();
    isUserStopingTheThread_.store(false, std::memory_order_release);
    recStart_.store(0, std::memory_order_release);
    recDataSize_.store(0, std::memory_order_release);
    postStatus(eVoiceRegInitialStatus);
    // False when this call cut off a running recording, true when there was none.
    return !running;
}

void QVoiceRegManager::JoinThreads() {
    std::thread rec, dec;
    {
        std::lock_guard<std::mutex> g(threadMutex_);
        // Moved out under the lock and joined outside it, so threadMutex_ is free during the wait.
        // A second caller finds the moved-from threads not joinable and has nothing to join.
        rec = std::move(recordThread_);
        dec = std::move(decodeThread_);
    }
    if (rec.joinable()) rec.join();
    if (dec.joinable()) dec.join();
}

void QVoiceRegManager::Wake() {
    { std::lock_guard<std::mutex> g(wakeMutex_); }
    // The empty lock above lets a loop that already holds wakeMutex_ get into its wait before this
    // notify. A flag change that a loop just missed is noticed after about kLoopWait.
    wake_.notify_all();
}

void QVoiceRegManager::RunThreads() {
    // The same order as in setCityByCityId, which holds loadMutex_ when stop takes threadMutex_;
    // the reverse order could deadlock.
    std::lock_guard<std::mutex> load(loadMutex_);
    std::lock_guard<std::mutex> g(threadMutex_);
    // Takes the start and clears it in one step, so one request launches the threads once; a stop
    // during the start sound has cleared it already.
    if (!startPending_.exchange(false, std::memory_order_acq_rel)) return;
    if (threadsAlive() || currentCityId() == -1) return;
    // Threads that ended on their own are joined before new ones start.
    if (recordThread_.joinable()) recordThread_.join();
    if (decodeThread_.joinable()) decodeThread_.join();
    // A new utterance: the recogniser is reset before either thread uses it.
    wzEASRIOSVA::Reset();
    // Kept for the whole utterance, so the result is read with the net that decoded it even if
    // setNetID is called meanwhile.
    decodeNetId_ = netId();
    wzEASRIOSVA::SetCurrNetTreeID(decodeNetId_);
    // RunRecordThread
    recStart_.store(0, std::memory_order_release);
    recDataSize_.store(0, std::memory_order_release);
    error_.store(0, std::memory_order_release);
    bRecording_.store(true, std::memory_order_release);
    isUserStopingTheThread_.store(false, std::memory_order_release);
    isDetectEnd_.store(false, std::memory_order_release);
    CVLog::Log(CVLog::kDebug, "%s", "进入录音线程，切换成接收态\n");
    postStatus(eVoiceRegReceivingStatus);
    // Set here and not by the thread itself, so threadsAlive is true from the launch on and a stop
    // right after it does not miss the thread.
    recordAlive_.store(true, std::memory_order_release);
    recordThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "Thread-Record");
        Record();
    });
    // RunDecodeThread
    bDecoding_.store(true, std::memory_order_release);
    decodeAlive_.store(true, std::memory_order_release);
    decodeThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "Thread-Decode");
        Decode();
    });
}

// ---- the two threads -------------------------------------------------

void QVoiceRegManager::Record() {
    CVLog::Log(CVLog::kDebug, "%s", "start record thread\n");
    const uint64_t startMs = ProcessClock::NowMs();
    recordStartMs_.store(startMs, std::memory_order_release);
    std::vector<int16_t> chunk(kChunkSamples);
    if (bRecording_.load(std::memory_order_acquire)) {
        voiceRecog_->startVoiceRecognition();
        postStatus(eVoiceRegReceivingStatus);
    } else {
        postStatus(eVoiceRegInitialStatus);
    }
    RecordDataBuffer* input = voiceRecog_->GetRecordDataBuff();
    while (bRecording_.load(std::memory_order_acquire)) {
        // Plain loads and stores are enough for the size and start: Decode takes nothing until
        // isDetectEnd_ is set, and this loop writes neither of them after that.
        const int size = recDataSize_.load(std::memory_order_acquire);
        const int startAt = recStart_.load(std::memory_order_acquire);
        // Full when the room left is below what one read of the input
        // takes: a read never fills the last few samples.
        if (kRingSamples - size < kRecordReadMinimum) {
            // A full ring ends the utterance for both threads. Decode then leaves its loop with
            // nReal still -1 and error_ 0, which is reported as kErrorNothing. The failed read
            // below ends the same way.
            bRecording_.store(false, std::memory_order_release);
            bDecoding_.store(false, std::memory_order_release);
            postStatus(eVoiceRegInitialStatus);
            CVLog::Log(CVLog::kWarning, "%s", "录音buffer已满\n");
            recordPasses_.fetch_add(1, std::memory_order_acq_rel);
            break;
        }
        const int wanted = std::min(kRingSamples - size, kChunkSamples);
        int count = 0;
        ReadDataBySize(input, &count, wanted, chunk.data());
        if (count < 0 || count > wanted) {
            bRecording_.store(false, std::memory_order_release);
            bDecoding_.store(false, std::memory_order_release);
            postStatus(eVoiceRegInitialStatus);
            CVLog::Log(CVLog::kError, "%s", "读取录音buffer出错\n");
            recordPasses_.fetch_add(1, std::memory_order_acq_rel);
            break;
        }
        if (count > 0) {
            // The free run may wrap past the end of the ring: two copies.
            const int at = (startAt + size) % kRingSamples;
            // With 10 samples of room before the end of the ring and a count of 25, 10 go to the
            // end and 15 to the front. Without a wrap the second copy has length 0.
            const int first = std::min(count, kRingSamples - at);
            std::memcpy(recBuffer_.data() + at, chunk.data(), static_cast<std::size_t>(first) * sizeof(int16_t));
            std::memcpy(recBuffer_.data(), chunk.data() + first,
                        static_cast<std::size_t>(count - first) * sizeof(int16_t));
            recDataSize_.store(size + count, std::memory_order_release);
        }
        wzEASRIOSVA::VADDetect(chunk.data(), count, false);
        const int ed = wzEASRIOSVA::GetVadEd();
        const uint64_t now = ProcessClock::NowMs();
        // Whole seconds, rounded down. An end of speech at 1900 ms counts as 1 and recording goes
        // on; from 2000 ms it is acted on. Without an end, 8999 ms counts as 8 and still goes on,
        // and 9000 ms gives up.
        const uint64_t seconds = (now - startMs) / 1000;
        if (ed > 0 && seconds >= kEndSeconds) {
            postStatus(eVoiceRegRecognizeStatus);
            // Cleared before isDetectEnd_ is set, so that Decode, once it sees the end, also sees
            // that no more samples will come.
            bRecording_.store(false, std::memory_order_release);
            isDetectEnd_.store(true, std::memory_order_release);
            Wake();
            recordPasses_.fetch_add(1, std::memory_order_acq_rel);
            break;
        }
        if (ed <= 0 && seconds > kNoEndSeconds) {
            // Set before bDecoding_ is cleared: Decode reads it after its loop and then posts no
            // second result for this utterance.
            error_.store(1, std::memory_order_release);
            auto result = std::make_shared<QVoiceRegResult>();
            result->error = QVoiceRegResult::kErrorNoSpeechEnd;
            std::weak_ptr<int> alive = alive_;
            MainQueue::Async([this, alive, result] {
                if (!alive.expired()) postResult(result);
            });
            bRecording_.store(false, std::memory_order_release);
            bDecoding_.store(false, std::memory_order_release);
            playSoundWhenRegFailedOrRegNoVoice();
            postStatus(eVoiceRegInitialStatus);
            Wake();
            recordPasses_.fetch_add(1, std::memory_order_acq_rel);
            break;
        }
        recordPasses_.fetch_add(1, std::memory_order_acq_rel);
        if (count == 0) {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wake_.wait_for(lock, kLoopWait);
        }
    }
    // After a detected end bDecoding_ is normally still set, and the status stays at recognising
    // until Decode is through. The other ways out clear both flags, so the initial status is
    // posted here.
    if (!bRecording_.load(std::memory_order_acquire) && !bDecoding_.load(std::memory_order_acquire))
        postStatus(eVoiceRegInitialStatus);
    CVLog::Log(CVLog::kDebug, "%s", "录音进程结束\n");
    recordAlive_.store(false, std::memory_order_release);
    Wake();
}

void QVoiceRegManager::Decode() {
    CVLog::Log(CVLog::kDebug, "%s", "start decode thread\n");
    // -1 means that no result has come; from 0 on it is the recogniser's count of texts, and ends
    // the loop.
    int nReal = -1;
    // The text buffers are made for the first utterance and used again for later ones, which is
    // why the texts are copied before they go to the main queue.
    if (result_.empty()) result_.assign(kNBest, std::vector<char>(kResultBytes, 0));
    std::vector<char*> out;
    for (auto& b : result_) out.push_back(b.data());
    std::vector<int16_t> chunk(kChunkSamples);
    while (bDecoding_.load(std::memory_order_acquire)) {
        // Read before the size and the recording flag: when the end is seen, the two values read
        // after it are final.
        const bool ended = isDetectEnd_.load(std::memory_order_acquire);
        const int avail = recDataSize_.load(std::memory_order_acquire);
        const bool recording = bRecording_.load(std::memory_order_acquire);
        // Nothing is decoded before the end of speech, however much has been recorded; until then
        // the loop waits in short steps.
        if (!ended || avail <= 0 || (avail <= kChunkSamples && recording)) {
            if (ended && avail <= 0 && !recording) {
                // Nothing was recorded before the end: nothing to decode.
                bDecoding_.store(false, std::memory_order_release);
                break;
            }
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wake_.wait_for(lock, kLoopWait);
            continue;
        }
        const int startAt = recStart_.load(std::memory_order_acquire);
        // One call takes at most a chunk and does not cross the end of the ring; what lies at the
        // front is taken on the next pass, when startAt is 0.
        const int n = std::min({avail, kRingSamples - startAt, kChunkSamples});
        std::memcpy(chunk.data(), recBuffer_.data() + startAt, static_cast<std::size_t>(n) * sizeof(int16_t));
        // The last argument marks the final samples. If a chunk were 100 and 250 were left, the
        // calls would get 100, 100 and 50, and the flag would be set for the 50 only.
        nReal = wzEASRIOSVA::Decode(chunk.data(), n, out.data(), kNBest, avail <= n && !recording);
        recStart_.store((startAt + n) % kRingSamples, std::memory_order_release);
        recDataSize_.store(avail - n, std::memory_order_release);
        if (nReal >= 0) {
            bRecording_.store(false, std::memory_order_release);
            bDecoding_.store(false, std::memory_order_release);
            CVLog::Log(CVLog::kDebug, "有识别结果了, 结果数 = %d\n", nReal);
            break;
        }
        // The samples are used up without a result: nReal is still negative, and voiceRegResult
        // reports that nothing was recognised.
        if (avail - n <= 0 && !bRecording_.load(std::memory_order_acquire)) {
            bDecoding_.store(false, std::memory_order_release);
            break;
        }
    }
    const int error = error_.load(std::memory_order_acquire);
    const bool stopping = isUserStopingTheThread_.load(std::memory_order_acquire);
    CVLog::Log(CVLog::kDebug, "end decode thread, error = %d, isUserStopingTheThread = %d\n", error, stopping ? 1 : 0);
    // A time-out has been reported by Record, and after a stop by the user no result is wanted.
    // Otherwise the main thread gets one even for a negative nReal.
    if (error != 1 && !stopping) {
        std::vector<std::string> texts;
        // nReal may exceed the buffers, so kNBest bounds it too, and strnlen keeps a text without
        // a final zero inside its buffer.
        for (int i = 0; i < nReal && i < kNBest; ++i)
            texts.emplace_back(out[static_cast<std::size_t>(i)],
                               strnlen(out[static_cast<std::size_t>(i)], kResultBytes));
        std::weak_ptr<int> alive = alive_;
        const int netId = decodeNetId_;
        MainQueue::Async([this, alive, nReal, netId, texts = std::move(texts)]() mutable {
            if (!alive.expired()) voiceRegResult(nReal, netId, std::move(texts));
        });
    }
    postStatus(eVoiceRegInitialStatus);
    // Record starts the recogniser client but Decode stops it, since this point is passed whether
    // the loop ended by a result, an error or a stop.
    voiceRecog_->stopVoiceRecognition();
    CVLog::Log(CVLog::kDebug, "%s", "decode thread ended\n");
    decodeAlive_.store(false, std::memory_order_release);
}

// ---- the result ------------------------------------------------------

void QVoiceRegManager::voiceRegResult(int nReal, int netId, std::vector<std::string> texts) {
    auto result = std::make_shared<QVoiceRegResult>();
    if (nReal < 1) {
        // Read again on the main thread.
        if (error_.load(std::memory_order_acquire) == 1) return;  // the time-out was reported
        result->error = QVoiceRegResult::kErrorNothing;
        postResult(result);
        playSoundWhenRegFailedOrRegNoVoice();
        return;
    }
    for (const std::string& t : texts) CVLog::Log(CVLog::kDebug, "reg result str = %s\n", t.c_str());
    result->error = QVoiceRegResult::kErrorNone;
    result->orderResult = orderFromResults(netId, texts);
    // Queued before the result is posted, so that a sound an observer queues in answer to the
    // result plays after this one.
    playSoundWhenRegSuccessful();
    postResult(result);
}

std::shared_ptr<ASROrder> QVoiceRegManager::orderFromResults(int netId, const std::vector<std::string>& texts) {
    auto order = std::make_shared<ASROrder>();
    std::vector<std::string> names;
    names.reserve(8);
    // The first text decides action and target; the later ones only add names. "1 1 北京站 sil" in
    // net 0 gives gram 1, so navigate (1) to a named target (1), with 北京站 as its first name.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::vector<std::string> w = SplitAtSpaces(texts[i]);
        int gram = -1;
        std::string name;
        if (i == 0) {
            // The recogniser puts "1 " before the best text.
            if (w.size() >= 4) {
                if (w[2] == "sil") {
                    gram = GramId(w[1]);
                } else if (w[3] == "sil") {
                    gram = GramId(w[1]);
                    name = w[2];
                }
            }
        } else if (w.size() >= 3 && w[2] == "sil") {
            // Later texts lack the leading "1 ", so each position is one lower: "1 北京南站 sil" adds
            // 北京南站 to the names.
            gram = GramId(w[0]);
            name = w[1];
        } else if (w.size() >= 2 && w[1] == "sil") {
            gram = GramId(w[0]);
        }
        // A name that comes twice keeps its first place, which preserves the recogniser's order.
        if (!name.empty() && name != "sil" && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        if (i == 0)
            for (const GramOrder& g : kGramOrders)
                if (g.netId == netId && g.gram == gram) {
                    order->setAction(g.action);
                    order->setTarget(g.target);
                }
    }
    // For other targets the names heard are dropped. Home and office have taken their stored place
    // in setTarget, if there is one.
    if (order->target() == ASROrder::kTargetNamed) order->setTargetNamesList(names);
    return order;
}

// ---- sounds ----------------------------------------------------------

void QVoiceRegManager::EnqueueSound(std::function<void()> op) {
    {
        std::lock_guard<std::mutex> g(soundMutex_);
        if (soundStop_) return;
        // The cancel count goes into the queue with the operation, so that a later cancel can be
        // told from an earlier one.
        sounds_.push_back({cancelCount_.load(std::memory_order_acquire), std::move(op)});
    }
    soundWake_.notify_all();
}

void QVoiceRegManager::CancelSounds() {
    // Clearing the queue does not reach an operation already taken from it; the count does. Queued
    // at 3 and cancelled to 4, it is skipped by SoundWorker or ends its wait.
    cancelCount_.fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> g(soundMutex_);
        sounds_.clear();
    }
    setIsPlaying(false);
}

void QVoiceRegManager::SoundWorker() {
    pthread_setname_np(pthread_self(), "voice-sounds");
    t_onSoundQueue = true;
    std::unique_lock<std::mutex> lock(soundMutex_);
    for (;;) {
        soundWake_.wait(lock, [this] { return soundStop_ || !sounds_.empty(); });
        if (soundStop_) break;
        auto [queuedAt, op] = std::move(sounds_.front());
        sounds_.pop_front();
        // Set before the lock is let go, or waitSoundQueueIdle could take an empty queue for idle
        // while its last operation runs. The operation runs unlocked, so it may queue others
        // itself.
        soundBusy_ = true;
        lock.unlock();
        t_queuedAtCancels = queuedAt;
        if (cancelCount_.load(std::memory_order_acquire) == queuedAt) op();
        lock.lock();
        soundBusy_ = false;
        if (sounds_.empty()) soundIdle_.notify_all();
    }
    soundBusy_ = false;
    // Frees those waiting for an idle queue when the worker quits.
    soundIdle_.notify_all();
}

bool QVoiceRegManager::waitSoundQueueIdle(int timeoutMs) {
    // Returns false on a time-out. Called from an operation on the sound queue it can only time
    // out, because that operation keeps the queue busy.
    std::unique_lock<std::mutex> lock(soundMutex_);
    return soundIdle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return soundStop_ || (!soundBusy_ && sounds_.empty()); });
}

void QVoiceRegManager::addSpeakSoundInvocationOperation(const std::string& text) {
    EnqueueSound([this, text] { playWord(text); });
}

void QVoiceRegManager::addPlaySoundInvoctionOperation(std::function<void()> operation) {
    // An empty function is ignored; calling it on the sound thread would throw.
    if (operation) EnqueueSound(std::move(operation));
}

void QVoiceRegManager::playSoundWhenInitStatusToReceivingStatus() {
    EnqueueSound([this] { realPlayDing(kSoundStartReceive); });
}
void QVoiceRegManager::playSoundWhenReceivingStatusToRegStatus() {
    EnqueueSound([this] { realPlayDing(kSoundReceiveToReg); });
}
void QVoiceRegManager::playSoundWhenRegFailedOrRegNoVoice() {
    EnqueueSound([this] { realPlayDing(kSoundRegFailed); });
}
void QVoiceRegManager::playSoundWhenRegSuccessful() {
    EnqueueSound([this] { realPlayDing(kSoundRegSuccessful); });
}

bool QVoiceRegManager::waitWhilePlaying(uint64_t untilMs, const std::function<bool()>& stillPlaying) {
    // On the sound queue the count dates from when the operation was queued, so a cancel between
    // then and now ends the wait at once.
    const uint64_t cancels = t_onSoundQueue ? t_queuedAtCancels : cancelCount_.load(std::memory_order_acquire);
    for (;;) {
        // Cleared from outside (a cancel, the end of a spoken text) or the
        // manager is going.
        if (!isPlaying() || cancelCount_.load(std::memory_order_acquire) != cancels ||
            quitting_.load(std::memory_order_acquire))
            return false;
        // The one way to return true: the sound came to its own end. With no function given, as
        // from playWord, the wait ends by the flag, a cancel, the manager's end or the time limit.
        if (stillPlaying && !stillPlaying()) return true;
        if (ProcessClock::NowMs() >= untilMs) {
            CVLog::Log(CVLog::kWarning, "%s", "a sound did not end in time\n");
            return false;
        }
        std::unique_lock<std::mutex> lock(playingMutex_);
        playingChanged_.wait_for(lock, kLoopWait);
    }
}

void QVoiceRegManager::realPlayDing(const char* name) {
    if (!name) {
        CVLog::Log(CVLog::kWarning, "%s", "play status changed sound, 缺少文件名\n");
        return;
    }
    const std::string path = tamor_platform::Device::AppPackageDirectory() + name + ".mp3";
    const uint64_t cancels = t_onSoundQueue ? t_queuedAtCancels : cancelCount_.load(std::memory_order_acquire);
    // A cancelled sound leaves here, before it replaces the player.
    if (cancelCount_.load(std::memory_order_acquire) != cancels) return;
    tamor_platform::AudioPlayer* playing = nullptr;
    uint64_t untilMs = 0;
    {
        std::lock_guard<std::mutex> g(playerMutex_);
        // The former player goes before the new one is made, so status sounds do not overlap.
        player_.reset();
        setIsPlaying(false);
        std::string why;
        player_ = tamor_platform::AudioPlayer::FromFile(path, &why);
        if (!player_) {
            CVLog::Log(CVLog::kError, "status sound: %s\n", why.c_str());
        } else {
            const uint64_t startMs = ProcessClock::NowMs();
            if (player_->Play()) {
                playing = player_.get();
                // The bound is the length plus the grace: a sound of 1200 ms is waited for until
                // 6200 ms after its start.
                untilMs = startMs + player_->DurationMs() + kPlayGraceMs;
                // Must be set before the wait, which takes a cleared flag for a cancel and returns
                // at once.
                setIsPlaying(true);
            }
        }
    }
    // A sound that cannot be played counts as played at once, so that the
    // recording still begins after a missing start sound.
    bool finished = cancelCount_.load(std::memory_order_acquire) == cancels;
    if (playing && finished) {
        CVLog::Log(CVLog::kDebug, "%s", "is playing status changed voice\n");
        // The player is asked under its mutex on each look, and a player that is gone counts as
        // ended.
        finished = waitWhilePlaying(untilMs, [this] {
            std::lock_guard<std::mutex> g(playerMutex_);
            return player_ && player_->IsPlaying();
        });
        if (finished) setIsPlaying(false);
    }
    // The recording starts from here, on the sound thread. A start sound that was cancelled or ran
    // past its bound does not start it.
    if (finished && std::strcmp(name, kSoundStartReceive) == 0) RunThreads();
}

void QVoiceRegManager::playWord(const std::string& text) {
    // The bound counts from here, where the playing begins for those who
    // watch isPlaying, however long the glue takes to accept the text.
    const uint64_t startMs = ProcessClock::NowMs();
    // Set before the text is handed over: an end reported quickly would otherwise be overwritten
    // by this store, and the wait would last until its bound.
    setIsPlaying(true);
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
    if (NaviTTS_PlayText(s, 0) != 0) {
        // Refused (a prompt plays, a call is on): no end will be reported.
        setIsPlaying(false);
        return;
    }
    // Ten characters give 10 * 400 + 5000 = 9000 ms at most. The end normally comes earlier, when
    // onTTSPlayFinished clears the flag.
    waitWhilePlaying(startMs + static_cast<uint64_t>(s.GetLength()) * kSpeechMsPerChar + kPlayGraceMs, nullptr);
    // Needed after a time-out, when nothing else has cleared the flag.
    setIsPlaying(false);
}
