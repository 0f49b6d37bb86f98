/*
 * Runs the guidance one turn at a time and turns its asynchronous answers into plain return
 * values. Post only queues messages; Drain passes them to the hook and looks for an awaited one,
 * and Settle repeats engine turn and drain until it appears. Create comes first, then
 * PlanAndSelect, StartDemo and repeated Step calls.
 */
#include "devkit/guide/SteppedGuidance.h"

#include <cstring>

#include "engine/guidance/util/NaviText.h"
#include "tools/datagen/RouteDataWriter.h"

namespace tamor_devkit {

using namespace navi;

SteppedGuidance::SteppedGuidance(Hook hook) : m_hook(std::move(hook)) {}

SteppedGuidance::~SteppedGuidance() {
    // Released before the members are destroyed, so the engine and the queue still exist while the
    // guidance shuts down.
    if (m_handle) NL_Guidance_Release(m_handle);
}

int SteppedGuidance::Post(void* context, _tamor_vi::_MsgParam_t* message) {
    auto* self = static_cast<SteppedGuidance*>(context);
    std::lock_guard<std::mutex> l(self->m_mutex);
    self->m_queue.push_back(*message);
    return 0;
}

bool SteppedGuidance::Create(const std::string& data, _NL_MapCallbacks_t map, std::string* why) {
    if (!tamor_datagen::RouteDataWhole(data, why)) return false;
    _NL_Guidance_InitParam_t param;
    std::memset(&param, 0, sizeof param);
    param.nNetMode = 0;
    param.nMode = 1;
    NUtf8ToWide(data.c_str(), param.szDataPath, NL_DataPathUnits);
    for (int i = 0; i < NL_DataNameCount; ++i)
        NUtf8ToWide(std::to_string(i).c_str(), param.szDataName[i], NL_DataNameUnits);
    // The guidance keeps this object as its context for Post; map is a copy, so the caller's own
    // callbacks stay unchanged.
    map.pContext = this;
    map.NL_PostMessage = &SteppedGuidance::Post;
    param.mapCallbacks = map;
    tamor_devkit::SteppedDrive::MoveToStartTick(nullptr);
    if (NL_Guidance_CreateWithMaker(&param, &tamor_devkit::SteppedEngine::Make, &m_engine, &m_handle) != 0) {
        if (m_handle) NL_Guidance_Release(m_handle);
        // Cleared so that the destructor does not release the handle a second time.
        m_handle = nullptr;
        *why = "the guidance cannot be created";
        return false;
    }
    NL_Guidance_SetLocateMode(m_handle, 1);
    NL_Guidance_SetNetMode(m_handle, 0);
    return true;
}

bool SteppedGuidance::Drain(unsigned id, long w) {
    std::deque<_tamor_vi::_MsgParam_t> got;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // The hook runs without the lock, so it may call the guidance and cause new posts; those
        // wait for the next Drain.
        got.swap(m_queue);
    }
    bool seen = false;
    for (const _tamor_vi::_MsgParam_t& m : got) {
        if (m_hook) m_hook(m_handle, m);
        if (m.msgId == id && (w < 0 || static_cast<long>(m.param1) == w)) seen = true;
    }
    return seen;
}

bool SteppedGuidance::Settle(unsigned id, long w) {
    constexpr int kRounds = 16;
    for (int i = 0; i < kRounds; ++i) {
        m_engine.Turn();
        // Drain runs first, so the hook hears each round's messages even without an id. With id 0
        // all 16 rounds run and the result is false, which is why such callers ignore it.
        if (Drain(id, w) && id) return true;
    }
    return false;
}

bool SteppedGuidance::PlanAndSelect(const _NE_Pos_t& from, const _NE_Pos_t* via, const _NE_Pos_t& to, int mode,
                                    const _NE_CalcRouteTime_t& time, std::string* why) {
    auto node = [](const _NE_Pos_t& p) {
        _NE_RouteNode_t n;
        std::memset(&n, 0, sizeof n);
        n.type = 1;
        n.wayPos.pos = p;
        return n;
    };
    NL_Guidance_SetStartPos(m_handle, &from);
    NL_RouteNodeArray dests;
    if (via) {
        _NE_RouteNode_t v = node(*via);
        dests.Add(v);
    }
    _NE_RouteNode_t t = node(to);
    dests.Add(t);
    NL_Guidance_SetDests(m_handle, &dests);
    // Also empties the queue, so a message left from earlier work is not taken for the
    // confirmation awaited below.
    Settle();
    int id = 0;
    if (NL_Guidance_CalcNaviRoute(m_handle, mode, &id, &time, 0) != 0) {
        *why = "the calculation was refused";
        return false;
    }
    if (!Settle(NL_MSG_OPERATION_DONE, 2)) {
        *why = "no route was calculated";
        return false;
    }
    // The wait above stops at its match; these rounds let the engine finish what follows before
    // the selection.
    Settle();
    if (NL_Guidance_SelectRoute(m_handle, mode) != 0) {
        *why = "the route cannot be selected (no route of that mode)";
        return false;
    }
    if (!Settle(NL_MSG_OPERATION_DONE, 4)) {
        *why = "the selection was not confirmed";
        return false;
    }
    return true;
}

bool SteppedGuidance::StartDemo(std::string* why) {
    NL_Guidance_SetLocateMode(m_handle, 2);
    if (NL_Guidance_StartRouteGuide(m_handle) != 0) {
        *why = "guidance cannot be started";
        return false;
    }
    Settle();
    return true;
}

bool SteppedGuidance::Step() {
    // The clock moves before the cycle, so the engine's turn already sees the new time.
    tamor_platform::ProcessClock::Advance(static_cast<uint64_t>(PeriodMs()));
    m_engine.Cycle();
    Drain();
    _NE_NaviStatus_t ns{};
    NL_Guidance_GetNaviStatus(m_handle, &ns);
    return ns.guideState == 2 || ns.guideState == 3;
}

}  // namespace tamor_devkit
