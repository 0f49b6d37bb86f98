#pragma once
// The logic layer's side of the engine contract, for tests and the engine
// command: the start-up record as the logic layer fills it, and the
// outbound callback that fetches each announced message at once by its id,
// hands the handled types (1 to 9, 12 to 14) to a sink, and releases the
// record's content. Callbacks come on whichever thread produced the message.
// No GoogleTest: the command links it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/guidance/navi_control/src/NaviEngineGuidanceIF.h"

namespace tamor_devkit {

// One fetched outbound message, with copies of what its record owned.
struct LogicMessage {
    navi::_NE_OutMessage_t record;                      // pointers cleared: the content was released
    std::string text;                                   // type 2: the prompt in UTF-8
    std::vector<navi::_NE_Pos_t> points;                // type 4
    std::vector<navi::_NE_RoadCondition_Item_t> items;  // type 4
};

class LogicLayerHarness {
public:
    // The start-up record as the logic layer fills it: net mode 1, the data
    // folder (also the folder of the map-match configuration; may be
    // empty), district folders "0" to "33", road-condition period 180,000
    // ms, guide parameter 2, location enabled, voice mode 1, jump threshold
    // 4,000, and this harness's callback.
    void FillInitParam(navi::_NE_InitParam_t* param, const std::string& dataFolder);

    // The engine the callback fetches from (set right after Create; a
    // message announced before is counted as not fetched).
    void SetEngine(navi::CNaviEngineGuidanceIF* engine);
    // Called with every handled message, on the callback's thread.
    void SetSink(std::function<void(const LogicMessage&)> sink);
    // A monitor's view for long drives: every fetched message, of any type,
    // goes to the sink, and none is kept for Take.
    void SetForwardAll(bool on);

    // Handled messages so far, in the order they were announced; cleared.
    std::vector<LogicMessage> Take();
    // Waits until count handled messages of type arrived (any type when
    // type is 0), at most ms of real time; true when they did.
    bool WaitFor(int type, int count, int ms);
    int Announced() const;
    int NotFetched() const;  // announced ids that GetOutMessage did not hold
    int Unhandled() const;   // fetched messages of the types released at once

    static bool IsHandledType(int type) { return (type >= 1 && type <= 9) || (type >= 12 && type <= 14); }

private:
    static int Callback(void* context, int id, int type);
    void OnMessage(int id, int type);

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    navi::CNaviEngineGuidanceIF* m_engine = nullptr;
    std::function<void(const LogicMessage&)> m_sink;
    bool m_forwardAll = false;
    std::vector<LogicMessage> m_messages;
    std::vector<int> m_typesSeen;
    int m_announced = 0;
    int m_notFetched = 0;
    int m_unhandled = 0;
};

}  // namespace tamor_devkit
