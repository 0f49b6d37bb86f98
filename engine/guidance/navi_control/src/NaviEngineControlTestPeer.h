#pragma once
// Test access to the engine control: its queues, its id counter, the last
// match it holds and the road-condition requests it made. Tests only.
#include <vector>

#include "engine/guidance/navi_control/src/NaviEngineControl.h"

namespace navi {

struct NaviEngineControlPeer {
    static std::vector<_Navi_Message_t> InQueue(CNaviEngineControl& e) {
        std::vector<_Navi_Message_t> out;
        e.m_inQueueLock.Lock();
        for (int i = 0; i < e.m_inQueue.GetSize(); ++i) out.push_back(*e.m_inQueue.GetAt(i));
        e.m_inQueueLock.Unlock();
        return out;
    }
    static int OutCount(CNaviEngineControl& e) {
        e.m_outLock.Lock();
        const int n = e.m_outList.GetSize();
        e.m_outLock.Unlock();
        return n;
    }
    static void SetNextOutId(CNaviEngineControl& e, int32_t id) {
        e.m_outLock.Lock();
        e.m_nextOutId = id;
        e.m_outLock.Unlock();
    }
    static int RoadConditionAsked(const CNaviEngineControl& e) { return e.m_roadConditionAsked; }
    static void SetRerouting(CNaviEngineControl& e, int on) { e.m_rerouting = on; }
    static void SetCalcId(CNaviEngineControl& e, int id) { e.m_calcId = id; }
    static void StartReroute(CNaviEngineControl& e, const _Match_Result_t* h, int n) { e.StartReroute(h, n); }
    static CRoutePlanIF& RoutePlan(CNaviEngineControl& e) { return e.m_routePlan; }
    static int CalcId(const CNaviEngineControl& e) { return e.m_calcId; }
    static int RerouteCount(const CNaviEngineControl& e) { return e.m_rerouteCount; }
    static int JumpCount(const CNaviEngineControl& e) { return e.m_jumpCount; }
    static void SetLastMatch(CNaviEngineControl& e, const _Match_Result_t& m) { e.m_lastMatch = m; }
    static void SetLastLocation(CNaviEngineControl& e, const _Location_Result_t& r) { e.m_lastLocation = r; }
    // Handles one inbound message as the engine thread would, leaving what
    // it posts in the queue.
    static void Dispatch(CNaviEngineControl& e, const _Navi_Message_t& m) { e.Dispatch(m); }
    static void ClearInQueue(CNaviEngineControl& e) {
        e.m_inQueueLock.Lock();
        e.m_inQueue.RemoveAll();
        e.m_inQueueLock.Unlock();
    }
    static int RouteMode(const CNaviEngineControl& e) { return e.m_routeMode; }
    static CRoute* CurrentRoute(const CNaviEngineControl& e) { return e.m_currentRoute; }
    // A route to guide along without a planner.
    static void GuideAlong(CNaviEngineControl& e, CRoute* route, int guideState) {
        e.m_currentRoute = route;
        e.m_routeGuide.SetRoute(route);
        e.m_routeGuide.SetGuideStatus(guideState, 1);
    }
    static void CheckOverSpeed(CNaviEngineControl& e, const _Match_Result_t& m) { e.CheckOverSpeed(m); }
    // Queues an event as guidance would and publishes the queue.
    static void Publish(CNaviEngineControl& e, CRGEvent* ev) {
        RGEventQueue* queue = nullptr;
        e.m_routeGuide.GetEventQueue(queue);
        queue->PushBack(ev);
        e.PublishGuidanceEvents();
    }
    static void PostNaviStatus(CNaviEngineControl& e) { e.PostNaviStatus(); }
    // Posts a record through the producers' path with a new id; the id.
    static int32_t PostOut(CNaviEngineControl& e, _NE_OutMessage_t m) {
        m.id = e.TakeOutMessageId();
        e.PostOutMessage(&m);
        return m.id;
    }
};

}  // namespace navi
