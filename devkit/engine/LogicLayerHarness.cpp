/*
 * Turns the engine's announcements into self-contained messages: the start-up record carries the
 * harness as callback context, and OnMessage fetches an announced record, copies what it owns,
 * releases it and passes the copy on. Setters, counters and waiting threads share one mutex with
 * the callback, which does not hold it while the engine or the sink is called. An engine created
 * from the record keeps pointing to the harness, so the harness must outlive it.
 */
#include "devkit/engine/LogicLayerHarness.h"

#include <chrono>
#include <cstring>

#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviText.h"
#include "vi/vos/vsi/VLog.h"

namespace tamor_devkit {

void LogicLayerHarness::FillInitParam(navi::_NE_InitParam_t* p, const std::string& dataFolder) {
    // Fields not set below stay zero, and with an empty dataFolder both paths stay empty strings.
    std::memset(p, 0, sizeof *p);
    p->netMode = 1;
    if (!dataFolder.empty()) {
        navi::NUtf8ToWide(dataFolder.c_str(), p->dataPath, 256);
        navi::NUtf8ToWide(dataFolder.c_str(), p->configPath, 256);
    }
    for (int i = 0; i < 34; ++i) navi::NUtf8ToWide(std::to_string(i).c_str(), p->districtFolders[i], 16);
    p->roadConditionPeriod = 180000;
    p->guideParam = 2;
    p->locationEnabled = 1;
    p->voiceMode = 1;
    p->jumpThreshold = 4000;
    p->callback = &LogicLayerHarness::Callback;
    p->context = this;
}

void LogicLayerHarness::SetEngine(navi::CNaviEngineGuidanceIF* engine) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_engine = engine;
}

void LogicLayerHarness::SetSink(std::function<void(const LogicMessage&)> sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void LogicLayerHarness::SetForwardAll(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_forwardAll = on;
}

int LogicLayerHarness::Callback(void* context, int id, int type) {
    static_cast<LogicLayerHarness*>(context)->OnMessage(id, type);
    return 1;
}

void LogicLayerHarness::OnMessage(int id, int type) {
    _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kDebug, "CNaviGuidanceControl::NaviEngineCallback TickCount : %u , %d \n",
                          NGetTickCount(), type);
    navi::CNaviEngineGuidanceIF* engine;
    std::function<void(const LogicMessage&)> sink;
    bool forwardAll;
    {
        // Copies under the lock, then works without it, so that a sink may call Take or a setter
        // without locking the mutex twice.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_announced;
        engine = m_engine;
        sink = m_sink;
        forwardAll = m_forwardAll;
    }
    LogicMessage m;
    std::memset(&m.record, 0, sizeof m.record);
    if (!engine || engine->GetOutMessage(id, &m.record) != 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_notFetched;
        return;
    }
    // Dispatch by the type of the fetched record.
    const int fetchedType = m.record.type;
    if (!forwardAll && !IsHandledType(fetchedType)) {
        navi::CNaviEngineGuidanceIF::ReleaseMessageContent(&m.record);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_unhandled;
        return;
    }
    if (fetchedType == navi::kOutVoice && m.record.content.voice.text) {
        const navi::_NE_Voice_MessageContent_t& v = m.record.content.voice;
        // The prompt is taken by its length and terminated here, since the conversion gets only a
        // pointer; a negative length gives an empty text.
        std::vector<unsigned short> text(v.text, v.text + (v.textLength > 0 ? v.textLength : 0));
        text.push_back(0);
        m.text = navi::NWideToUtf8(text.data());
    } else if (fetchedType == navi::kOutMapRefresh) {
        const navi::_NE_VehicleLine_MessageContent_t& r = m.record.content.refresh;
        if (r.points && r.pointCount > 0) m.points.assign(r.points, r.points + r.pointCount);
        if (r.items && r.itemCount > 0) m.items.assign(r.items, r.items + r.itemCount);
    }
    // The shallow copy takes the content's pointers to their release; the voice and map-refresh
    // pointers are then cleared in the record that goes out, so that a receiver does not read
    // freed memory through them.
    navi::_NE_OutMessage_t owned = m.record;
    navi::CNaviEngineGuidanceIF::ReleaseMessageContent(&owned);
    if (fetchedType == navi::kOutVoice) m.record.content.voice.text = nullptr;
    if (fetchedType == navi::kOutMapRefresh) {
        m.record.content.refresh.points = nullptr;
        m.record.content.refresh.items = nullptr;
    }
    // The sink runs before the message is stored, so when WaitFor sees a message its sink call has
    // returned.
    if (sink) sink(m);
    // In this mode m_typesSeen is not filled either, so WaitFor does not count these messages.
    if (forwardAll) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(m);
    m_typesSeen.push_back(fetchedType);
    m_arrived.notify_all();
}

std::vector<LogicMessage> LogicLayerHarness::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<LogicMessage> out;
    out.swap(m_messages);
    return out;
}

// Counts over m_typesSeen, which Take leaves alone: after one voice prompt has come and been
// taken, WaitFor(2, 1, ms) still returns true at once, and waiting for a second prompt needs a
// count of 2.
bool LogicLayerHarness::WaitFor(int type, int count, int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        int n = 0;
        for (int t : m_typesSeen)
            if (type == 0 || t == type) ++n;
        return n >= count;
    });
}

int LogicLayerHarness::Announced() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_announced;
}

int LogicLayerHarness::NotFetched() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notFetched;
}

int LogicLayerHarness::Unhandled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unhandled;
}

}  // namespace tamor_devkit
