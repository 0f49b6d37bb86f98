#pragma once
// The logic layer's guidance over an engine stepped on the manual clock, on
// the caller's thread, as `nl-guide` runs it and `nl-search --along` drives
// it: the bus messages the guidance posts wait in a queue until the
// engine's turn is over and are then handed to the caller's hook.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "devkit/engine/SteppedDrive.h"
#include "logic/src/navi_logic_guidance.h"
#include "platform/clock/ProcessClock.h"

namespace tamor_devkit {

class SteppedGuidance {
public:
    // hook hears every bus message (with the handle) as the queue is
    // drained; it may be empty.
    using Hook = std::function<void(void* handle, const _tamor_vi::_MsgParam_t& message)>;
    explicit SteppedGuidance(Hook hook);
    ~SteppedGuidance();
    SteppedGuidance(const SteppedGuidance&) = delete;
    SteppedGuidance& operator=(const SteppedGuidance&) = delete;

    // The guidance on the route data folder data (ending in "/", files named
    // 0/0.rp to 33/33.rp); the bus callback of map is replaced by the queue.
    // false with why.
    bool Create(const std::string& data, navi::_NL_MapCallbacks_t map, std::string* why);
    void* Handle() const { return m_handle; }
    SteppedEngine& Engine() { return m_engine; }

    // Hands the queued messages to the hook; true when id (with first
    // argument w, any when w is -1) was among them.
    bool Drain(unsigned id = 0, long w = -1);
    // The engine's turns, without the clock moving, until id (as Drain)
    // reached the bus or the rounds are over; true when it did.
    bool Settle(unsigned id = 0, long w = -1);

    // Start, destinations (an optional via), calculation of mode and its
    // selection, each confirmed by the engine; time is the departure. false
    // with why.
    bool PlanAndSelect(const navi::_NE_Pos_t& from, const navi::_NE_Pos_t* via, const navi::_NE_Pos_t& to, int mode,
                       const navi::_NE_CalcRouteTime_t& time, std::string* why);
    // Starts the route demo on the selected route; false with why.
    bool StartDemo(std::string* why);
    // One period of the demo: the clock moves on, the geolocation and engine
    // turns run and the bus is drained. false once guidance has ended.
    bool Step();
    long long PeriodMs() const { return m_engine.PeriodMs(); }

private:
    static int Post(void* context, _tamor_vi::_MsgParam_t* message);

    tamor_platform::ManualClockScope m_clock;
    SteppedEngine m_engine;
    Hook m_hook;
    std::mutex m_mutex;
    std::deque<_tamor_vi::_MsgParam_t> m_queue;
    void* m_handle = nullptr;
};

}  // namespace tamor_devkit
