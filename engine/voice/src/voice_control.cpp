#include "engine/voice/src/voice_control.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVLog;
using _tamor_vi::CVString;

namespace {

void VoiceLog(const char* message) { CVLog::Log(CVLog::kError, "%s\n", message); }
// The queue's life and thread steps: for the debug log only.
void VoiceTrace(const char* message) { CVLog::Log(CVLog::kDebug, "%s", message); }

std::atomic<VoicePlayTextFn> g_playText{nullptr};
std::atomic<VoiceIsPlayingFn> g_isPlaying{nullptr};

// Types the queue treats specially.
enum : int {
    kTypeArrival = 19,
    kTypeCloser = 20,
    kTypeManoeuvre = 21,
    kTypeFirst = 22,
    kTypeEngine = 23,
    kTypeSummary = 24,
    kTypeReplay = 26,
};

// A prompt due at its place before a manoeuvre or the destination (the
// engine posts it when the car gets there).
bool IsDueHere(int type) { return type == kTypeArrival || type == kTypeCloser || type == kTypeManoeuvre; }
// What is said once, at a start or a new route: the route's summary, the
// engine's start prompt and the first prompt after a start. Each may take
// seconds; a prompt due at its place does not wait for them.
bool IsOpening(int type) { return type == kTypeFirst || type == kTypeEngine || type == kTypeSummary; }

// While the head prompt waits for the player, the thread looks again this
// often.
constexpr auto kPollInterval = std::chrono::milliseconds(2);
constexpr int kWakeUpMs = 1000;
// The car's speed is taken over at least this long.
constexpr unsigned int kSpeedWindowMs = 2000;
// How much closer the car may have come to a prompt's place, at least,
// before the distance the prompt says no longer holds.
constexpr int kDistanceMarginM = 25;

}  // namespace

// ---- players ----

CVoiceSpeak::CVoiceSpeak() : m_params{0, 9, 0, 4, 0} { std::memset(m_resPath, 0, sizeof(m_resPath)); }

CVoiceSpeak::~CVoiceSpeak() = default;

void CVoiceSpeak::EstimateDuration(const unsigned short*, int, int*) {}

int CVoiceSpeak::Speak(const unsigned short*, int, int) { return 0; }

// The field always stays terminated: a longer path is cut at 255 bytes.
void CVoiceSpeak::SetResPath(const char* path) {
    std::memset(m_resPath, 0, sizeof(m_resPath));
    if (path) std::strncpy(m_resPath, path, sizeof(m_resPath) - 1);
}

void CVoiceTTS::SetSpeechEntries(VoicePlayTextFn playText, VoiceIsPlayingFn isPlaying) {
    g_playText.store(playText);
    g_isPlaying.store(isPlaying);
}

void CVoiceTTS::EstimateDuration(const unsigned short*, int length, int* outMs) {
    if (!outMs) return;
    long long ms = (static_cast<long long>(length < 0 ? 0 : length) + 2) / 3 * 1000;
    *outMs = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

int CVoiceTTS::IsIdle() {
    VoiceIsPlayingFn isPlaying = g_isPlaying.load();
    return !isPlaying || !isPlaying() ? 1 : 0;
}

int CVoiceTTS::Speak(const unsigned short* text, int length, int interrupt) {
    VoicePlayTextFn playText = g_playText.load();
    if (!playText || !text || length < 1) return 1;
    CVString s;
    unsigned short* units = s.GetBufferSetLength(length);
    if (!units) return 1;
    std::memcpy(units, text, static_cast<std::size_t>(length) * sizeof(unsigned short));
    return playText(s, interrupt) != 0 ? 1 : 0;
}

// ---- the queue ----

class CVoiceControl::QueueLock {
public:
    explicit QueueLock(CNMutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~QueueLock() { m_mutex.Unlock(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    CNMutex& m_mutex;
};

CVoiceIF* CVoiceIF::Create(const char* resPath) {
    CVoiceControl* control = NNew(CVoiceControl, 1);
    if (!control) {
        VoiceLog("Voice --- No Enough Memory!");
        return nullptr;
    }
    if (!control->Init(resPath)) {
        NDelete(control);
        VoiceLog("Voice --- No Enough Memory!");
        return nullptr;
    }
    return control;
}

void CVoiceIF::Release(CVoiceIF* voice) {
    if (!voice) {
        VoiceLog("Voice --- Invalid Param!");
        return;
    }
    NDelete(static_cast<CVoiceControl*>(voice));
}

CVoiceControl::CVoiceControl() : m_lastSpokenType(INT_MAX) {
    m_players[kPlayerTTS] = NNew(CVoiceTTS, 1);
    m_players[kPlayerWave] = NNew(CVoiceWave, 1);
    m_players[kPlayerMP3] = NNew(CVoiceMP3, 1);
    for (CVoiceSpeak* p : m_players)
        if (!p) VoiceLog("CVoiceControl No Enough Memory!");
}

CVoiceControl::~CVoiceControl() {
    // A thread left running would use the control after it is freed.
    if (GetHandle()) Stop();
    for (int i = 0; i < m_queue.GetSize(); ++i) FreeItem(*m_queue.GetAt(i));
    for (CVoiceSpeak*& p : m_players) {
        NDelete(p);
        p = nullptr;
    }
    VoiceTrace("CVoiceControl::~CVoiceControl\n");
}

int CVoiceControl::Init(const char* resPath) {
    for (CVoiceSpeak* p : m_players)
        if (p) p->SetResPath(resPath);
    return m_mutex.Create(reinterpret_cast<const unsigned short*>(u"VoiceControlMutex"));
}

int CVoiceControl::Start() {
    if (GetHandle()) return 0;
    m_stop.store(0);
    if (!CreateThread(&CVoiceControl::Run, this)) return 0;
    m_started.WaitEvent(0);
    return 1;
}

void CVoiceControl::Stop() {
    if (!GetHandle()) return;
    m_stop.store(1);
    m_wake.SetEvent();
    VoiceTrace("CVoiceControl::Stop() 1\n");
    m_stopped.WaitEvent(0);
    TerminateThread();
    VoiceTrace("CVoiceControl::Stop() 2\n");
}

void CVoiceControl::SelectPlayer(int index) {
    if (index < 0 || index >= kPlayerCount || index == m_current.load()) return;
    for (CVoiceSpeak* p : m_players)
        if (p) p->Close();
    m_current.store(index);
    if (m_players[index]) m_players[index]->Open();
    // Prompts that waited for a player go now.
    m_wake.SetEvent();
}

void CVoiceControl::SetParamOnAll(void (CVoiceSpeak::*set)(int), int value) {
    for (CVoiceSpeak* p : m_players)
        if (p) (p->*set)(value);
}

void CVoiceControl::SetPlayerParam1(int value) { SetParamOnAll(&CVoiceSpeak::SetParam1, value); }
void CVoiceControl::SetPlayerParam2(int value) { SetParamOnAll(&CVoiceSpeak::SetParam2, value); }
void CVoiceControl::SetPlayerParam3(int value) { SetParamOnAll(&CVoiceSpeak::SetParam3, value); }
void CVoiceControl::SetPlayerParam4(int value) { SetParamOnAll(&CVoiceSpeak::SetParam4, value); }
void CVoiceControl::SetPlayerParam5(int value) { SetParamOnAll(&CVoiceSpeak::SetParam5, value); }

CVoiceSpeak* CVoiceControl::CurrentPlayer() const {
    int i = m_current.load();
    return i >= 0 && i < kPlayerCount ? m_players[i] : nullptr;
}

void CVoiceControl::FreeItem(_VC_VoiceItem_t& item) {
    NFree(item.text);
    item.text = nullptr;
}

int CVoiceControl::Play(int voiceType, unsigned int tick, const unsigned short* text, int length) {
    return PlayAbout(voiceType, tick, text, length, -1, -1);
}

void CVoiceControl::SetRoutePositionSource(RoutePositionFn source, void* user) {
    m_routePosUser.store(user);
    m_routePos.store(source);
}

void CVoiceControl::SetRestateSource(RestateFn restate) { m_restate.store(restate); }

bool CVoiceControl::SaysADistance(const unsigned short* text, int length) {
    // Distances are said in 米 or 公里.
    for (int i = 0; i < length; ++i)
        if (text[i] == 0x7C73 || text[i] == 0x91CC) return true;
    return false;
}

bool CVoiceControl::StillHolds(int routePos, int targetPos, int nowPos, bool saysDistance) {
    if (routePos < 0 || targetPos < 0 || nowPos < 0) return true;
    const int said = targetPos - routePos;
    const int left = targetPos - nowPos;
    if (said < 0) return true;  // made after its place: says no distance ahead
    if (left < 0) return false;
    // Without a distance ("右转。", "到达目的地附近。") it holds up to its place.
    if (!saysDistance) return true;
    // Distances are said to the ten metres; the car moves while a prompt
    // starts. Beyond that margin a distance heard is a wrong one.
    const int margin = said / 10 > kDistanceMarginM ? said / 10 : kDistanceMarginM;
    return said - left <= margin;
}

int CVoiceControl::PlayAbout(int voiceType, unsigned int tick, const unsigned short* text, int length, int routePos,
                             int targetPos) {
    if (!text || length < 1) return 1;
    QueueLock lock(m_mutex);

    // Without a selected player the prompt is queued without an estimate
    // and waits for one.
    _VC_VoiceItem_t item{voiceType, tick, 0, routePos, targetPos, nullptr, length};
    if (CVoiceSpeak* player = CurrentPlayer()) player->EstimateDuration(text, length, &item.estimatedMs);
    if (static_cast<unsigned>(length) <= INT_MAX / sizeof(unsigned short))
        item.text = static_cast<unsigned short*>(NMALLOC(static_cast<std::size_t>(length) * sizeof(unsigned short)));
    if (!item.text) {
        VoiceLog("Voice -- No Enough Memory!");
        return 2;
    }
    std::memcpy(item.text, text, static_cast<std::size_t>(length) * sizeof(unsigned short));
    if (!m_queue.PushBack(item)) {
        FreeItem(item);
        VoiceLog("Voice -- No Enough Memory!");
        return 2;
    }

    // Ageing: a prompt posted more than 3 s ago is stale once another one
    // waits, the new one included; the first prompt after a start never
    // ages.
    if (m_queue.GetSize() >= 2) {
        const unsigned int now = NGetTickCount();
        for (int i = 0; i < m_queue.GetSize();) {
            _VC_VoiceItem_t& it = *m_queue.GetAt(i);
            if (it.voiceType != kTypeFirst && now - it.tick > kMaxAgeMs) {
                FreeItem(it);
                m_queue.RemoveAt(i);
                i = 0;
            } else {
                ++i;
            }
        }
    }

    // A prompt due here drops the opening prompts still waiting before it:
    // spoken first, they would push it past its place (a first turn a few
    // hundred metres from the start).
    if (IsDueHere(voiceType)) {
        for (int i = 0; i + 1 < m_queue.GetSize();) {
            if (IsOpening(m_queue.GetAt(i)->voiceType)) {
                FreeItem(*m_queue.GetAt(i));
                m_queue.RemoveAt(i);
            } else {
                ++i;
            }
        }
    }

    // Thinning: one prompt of the lowest type (the earliest among equals)
    // makes room, unless that is the newest one; the engine's own prompts
    // thin nothing.
    if (m_queue.GetSize() >= 2 && voiceType != kTypeEngine) {
        int lowest = 0;
        for (int i = 1; i < m_queue.GetSize(); ++i)
            if (m_queue.GetAt(i)->voiceType < m_queue.GetAt(lowest)->voiceType) lowest = i;
        if (lowest != m_queue.GetSize() - 1) {
            FreeItem(*m_queue.GetAt(lowest));
            m_queue.RemoveAt(lowest);
        }
    }

    if (!m_queue.IsEmpty()) m_wake.SetEvent();
    return 0;
}

bool CVoiceControl::ToldLater(int targetPos) {
    QueueLock lock(m_mutex);
    for (int i = 0; i < m_queue.GetSize(); ++i)
        if (m_queue.GetAt(i)->targetPos == targetPos) return true;
    return false;
}

bool CVoiceControl::Restate(const _VC_VoiceItem_t& item, int nowPos, CVoiceSpeak& player) {
    const RestateFn restate = m_restate.load();
    if (!restate || item.routePos < 0 || nowPos < item.routePos || item.targetPos < nowPos) return false;
    // Another prompt about the place, queued after this one, tells of it.
    if (ToldLater(item.targetPos)) return false;
    // The car's speed while the prompt waited.
    const unsigned int waitedMs = NGetTickCount() - item.tick;
    if (waitedMs == 0 || waitedMs > INT_MAX) return false;
    const double waitedSpeed = (nowPos - item.routePos) * 1000.0 / waitedMs;
    const int left = item.targetPos - nowPos;
    unsigned short restated[kRestateCapacity];
    const int length = restate(item.text, item.length, left, restated, kRestateCapacity);
    if (length <= 0 || length > kRestateCapacity) return false;
    int ms = 0;
    player.EstimateDuration(restated, length, &ms);
    // Said now, it must end before the place's final prompt is due, or that
    // one would wait for it or cut it short. It is said at once rather than
    // later: a car gathering speed from the start would find the room gone
    // within a second. The speed is the car's over the last seconds, or
    // while the prompt waited when that was more.
    QueueLock lock(m_mutex);
    const double v = std::max(waitedSpeed, m_speed);
    const double room = left - v * ms / 1000.0 - std::max(v * kFinalPromptSeconds, kFinalPromptMetres);
    if (room < 0) return false;
    unsigned short* text =
        static_cast<unsigned short*>(NMALLOC(static_cast<std::size_t>(length) * sizeof(unsigned short)));
    if (!text) return false;
    std::memcpy(text, restated, static_cast<std::size_t>(length) * sizeof(unsigned short));
    _VC_VoiceItem_t again{item.voiceType, NGetTickCount(), ms, nowPos, item.targetPos, text, length};
    if (m_queue.PushFront(again)) return true;
    FreeItem(again);
    return false;
}

void CVoiceControl::WatchSpeed() {
    const RoutePositionFn where = m_routePos.load();
    const int pos = where ? where(m_routePosUser.load()) : -1;
    const unsigned int tick = NGetTickCount();
    QueueLock lock(m_mutex);
    const bool stepped = pos != m_stepPos;
    if (stepped) {
        m_stepPos = pos;
        m_stepTick = tick;
    }
    if (pos < 0 || m_seenPos < 0 || pos < m_seenPos) {
        m_seenPos = pos;
        m_seenTick = tick;
        m_speed = 0;
        return;
    }
    // The position moves in steps, one a fix: the speed is taken from one
    // step to another two seconds or more later, so that a step more or
    // less in the window, or one fix off along the road, counts for little.
    if (!stepped) {
        if (tick - m_stepTick >= kSpeedWindowMs) {
            // Standing.
            m_speed = 0;
            m_seenTick = tick;
        }
        return;
    }
    const unsigned int ms = tick - m_seenTick;
    if (ms < kSpeedWindowMs) return;
    m_speed = ms > INT_MAX ? 0 : (pos - m_seenPos) * 1000.0 / ms;
    m_seenPos = pos;
    m_seenTick = tick;
}

int CVoiceControl::RunOnce() {
    WatchSpeed();
    for (;;) {
        int waiting;
        {
            QueueLock lock(m_mutex);
            waiting = m_queue.GetSize();
        }
        if (waiting == 0) return 0;
        CVoiceSpeak* player = CurrentPlayer();
        if (!player) return waiting;

        // Outside the lock: the player may take its time to answer.
        const int idle = player->IsIdle();
        _VC_VoiceItem_t item{};
        int type = 0;
        bool speak = false, cutIn = false;
        {
            QueueLock lock(m_mutex);
            if (m_queue.IsEmpty()) return 0;
            type = m_queue.Front()->voiceType;
            // The engine's own prompts never cut in; a higher type always
            // does; arrival, manoeuvre and replayed prompts also cut off one
            // of their own type; a prompt due here cuts off the start prompt
            // and the first prompt, but waits for the summary's end (cut
            // off, it would stop mid-sentence).
            cutIn = type != kTypeEngine &&
                    (type > m_lastSpokenType ||
                     ((type == kTypeArrival || type == kTypeManoeuvre || type == kTypeReplay) &&
                      type == m_lastSpokenType) ||
                     (IsDueHere(type) && IsOpening(m_lastSpokenType) && m_lastSpokenType != kTypeSummary));
            if (cutIn || idle) {
                m_queue.PopFront(&item);
                speak = true;
            } else if (m_lastSpokenType == kTypeManoeuvre && type == kTypeCloser) {
                // The closer prompt says less than the manoeuvre prompt
                // being spoken.
                m_queue.PopFront(&item);
            } else {
                return m_queue.GetSize();
            }
        }
        if (speak && item.targetPos >= 0) {
            // A prompt that waited while the car drove on says a distance
            // that is no longer true: it is dropped, not spoken late, or
            // said with the distance left (see Restate).
            const RoutePositionFn where = m_routePos.load();
            const int now = where ? where(m_routePosUser.load()) : -1;
            const bool distance = SaysADistance(item.text, item.length);
            const bool holds = StillHolds(item.routePos, item.targetPos, now, distance);
            // The first prompt after a start says the distance from where
            // the car was when it was made; behind the route's summary the
            // car drives on from a standstill, and 20 m more than is left
            // still "held". It says the distance left instead.
            const bool moved = type == kTypeFirst && now > item.routePos && item.routePos >= 0;
            if (where && distance && (!holds || moved) && Restate(item, now, *player)) {
                FreeItem(item);
                continue;
            }
            if (where && !holds) speak = false;
        }
        if (speak) {
            // A refused prompt is lost: a late prompt is worse than none.
            player->Speak(item.text, item.length, cutIn && !idle ? 1 : 0);
            m_lastSpokenType = type;
        }
        FreeItem(item);
    }
}

void* CVoiceControl::Run(void* arg) {
    static_cast<CVoiceControl*>(arg)->Loop();
    return nullptr;
}

void CVoiceControl::Loop() {
    m_started.SetEvent();
    for (;;) {
        // Read before the queue is served: a Stop that comes right after a
        // Play, even before this thread first looked at the flag, still
        // finds the prompt handed to the player.
        const bool stopping = m_stop.load() != 0;
        if (!stopping) m_wake.WaitEvent(kWakeUpMs);
        // Prompts that wait for a player to be selected go back to waiting
        // on the event.
        while (RunOnce() > 0 && CurrentPlayer()) std::this_thread::sleep_for(kPollInterval);
        if (stopping) break;
    }
    m_stopped.SetEvent();
    VoiceTrace("CVoiceControl::Run()\n");
}
