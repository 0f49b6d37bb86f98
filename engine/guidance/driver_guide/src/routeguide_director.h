#pragma once
// navi::CRGDirector: route guidance behind the facade. For one route it
// keeps the guide status, the manoeuvre and sign windows of guide points,
// the writer control with its three writers, the vehicle's position on the
// route and the queue of guidance events. Every map-matched fix runs one
// cycle: trim the windows, let the writers bring their actions up to date,
// turn every action with something to say into one event. Engine thread
// only.
//
// Results: 1 done, 2 failure, 3 out of memory, 4 invalid argument.
#include <atomic>
#include <cstdint>

#include "engine/guidance/driver_guide/src/routeguide.h"
#include "engine/guidance/driver_guide/src/routeguide_action_writer_control.h"
#include "engine/guidance/driver_guide/src/routeguide_guidepoints.h"
#include "engine/guidance/map_match/src/MapMatch.h"

namespace navi {

// The two windows' selections and filters.
extern const _RG_GP_Params_t kRGManoeuvreParams;
extern const _RG_GP_Params_t kRGSignParams;
bool RGManoeuvreFilter(const CRoute* route, const _RP_GuideIdx_t& idx);
bool RGSignFilter(const CRoute* route, const _RP_GuideIdx_t& idx);

// The icon of a simple-map sign's turn icon code; empty for codes without one.
_tamor_vi::CVString RGTurnIconName(const CRGConfig* config, int iconCode);

class CRGDirector {
public:
    CRGDirector();
    virtual ~CRGDirector();
    CRGDirector(const CRGDirector&) = delete;
    CRGDirector& operator=(const CRGDirector&) = delete;

    void Init(const CRGConfig* config, int reserved, int voiceMode);
    int SetRoute(CRoute* route);
    int SetGuideStatus(int status, int subStatus);
    int GetGuideStatus(int* status, int* subStatus) const;
    int UpdateVehicle(const _Match_Result_t* match);
    // The guidance cycle.
    int Update();
    int ReplayVoice();
    int GetEventQueue(RGEventQueue*& out);
    void SetVoiceSettings(const void* settings);

    CRGActionWriterControl* GetWriterControl() { return m_writers; }
    CRGGuidePoints* GetManoeuvreWindow() { return m_manoeuvre; }
    CRGGuidePoints* GetSignWindow() { return m_sign; }
    const _RG_Position_t& GetPosition() const { return m_pos; }

private:
    // Fills `event` from one action; false when the action yields no event.
    bool FillSpeak(const CRGAction* action, CRGEvent* event);
    bool FillView(const CRGAction* action, CRGEvent* event);
    bool FillSign(const CRGAction* action, CRGEvent* event);
    // One family's memory: true (and `rounded` stored) when it changed.
    bool Changed(int value, int extent, int32_t& memory, int* rounded) const;
    void ResetDistances();
    void DestroyWindows();

    const CRGConfig* m_config;
    int32_t m_reserved;
    int32_t m_voiceMode;
    CRGGuidePoints* m_manoeuvre;
    CRGGuidePoints* m_sign;
    int32_t m_prevStatus;
    int32_t m_prevSubStatus;
    _RG_Position_t m_pos;
    // The guide status and sub-status (high and low 32 bits) as last set on
    // the engine's thread, for readers on other threads (the navigation
    // status the map and the pages ask for).
    std::atomic<uint64_t> m_sharedStatus{0};
    CRGActionWriterControl* m_writers;
    CRoute* m_route;
    _Match_Result_t m_match;
    RGEventQueue* m_events;
    int32_t m_lastMapDist;
    int32_t m_lastRemainDist;
    int32_t m_lastViewDist;
    int32_t m_lastLaneDist;
};

}  // namespace navi
