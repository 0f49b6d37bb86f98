#pragma once
// Actions and the writer base. An action stands for one thing to tell the
// driver about one point of the route and lives through the statuses 0 (not
// yet due), 1 (show; for speech: speak now), 2 (shown, updated) and 3
// (hide). Three writers make them (speak, view, sign); the base here holds
// what they share: the action queue ordered by target position, the
// windows and route they read, the prompt settings, and the helpers that
// class gaps, find road names and pick show distances. Engine thread only.
#include <cstdint>

#include "engine/guidance/driver_guide/src/RGConfig.h"
#include "engine/guidance/driver_guide/src/routeguide_codes.h"
#include "engine/guidance/driver_guide/src/routeguide_guidepoints.h"
#include "engine/guidance/util/NDeque.h"
#include "vi/vos/vbase/VString.h"

class CRGVCContainer;

namespace navi {

class CRGVoiceData;

// Action types.
enum : int { kRGActionSpeak = 1, kRGActionView = 2, kRGActionSign = 3 };

class CRGAction {
public:
    CRGAction();
    virtual ~CRGAction();
    CRGAction(const CRGAction&) = delete;
    CRGAction& operator=(const CRGAction&) = delete;

    virtual void SetActionType(int v) { m_type = v; }
    virtual void SetStatus(int v) { m_status = v; }
    virtual void SetRemainDist(int v) { m_remainDist = v; }
    virtual void SetStartDist(int v) { m_startDist = v; }
    virtual void SetTargetDist(int v) { m_targetDist = v; }
    virtual void SetTargetOffset(int v) { m_targetOffset = v; }
    virtual void SetShowDist(int v) { m_showDist = v; }
    virtual void SetHideDist(int v) { m_hideDist = v; }
    virtual void SetExtent(int v) { m_extent = v; }
    virtual int GetActionType() const { return m_type; }
    virtual int GetStatus() const { return m_status; }
    virtual int GetRemainDist() const { return m_remainDist; }
    virtual int GetStartDist() const { return m_startDist; }
    virtual int GetTargetDist() const { return m_targetDist; }
    virtual int GetTargetOffset() const { return m_targetOffset; }
    virtual int GetShowDist() const { return m_showDist; }
    virtual int GetHideDist() const { return m_hideDist; }
    virtual int GetExtent() const { return m_extent; }

protected:
    int32_t m_type;
    // The kind within the type; the sign action keeps its sign kind here too.
    int32_t m_kind;
    int32_t m_status;
    int32_t m_remainDist;
    int32_t m_startDist;
    int32_t m_targetDist;
    int32_t m_targetOffset;
    int32_t m_showDist;
    int32_t m_hideDist;
    int32_t m_extent;

    friend class CRGActionWriter;
};

class CRGSpeakAction : public CRGAction {
public:
    CRGSpeakAction();
    ~CRGSpeakAction() override;

    // Expands the text with the voice mode already in `data` into its text
    // and takes voice type, start and target position and speak attribute
    // from the action. Returns the expansion's result (2 without a phrase
    // container).
    int FillVoiceData(CRGVoiceData& data) const;

    int32_t voiceType = 0;
    _tamor_vi::CVString text;        // prompt tokens
    _tamor_vi::CVString replayText;  // tokens for a manual replay; may hold "<DIST>"
    int32_t speakAttr = 0;
    int32_t noReplay = 0;
    int32_t onSubStatus = 0;
    int32_t markLeg = 0;
    int32_t legIndex = 0;
    const CRGVCContainer* phrases = nullptr;  // borrowed from the writer
    int32_t promptKind = 0;
    // 1: the text starts with the distance left to the target, told anew
    // (before afterDistance) when the prompt falls due, so that it is true
    // where it is spoken, not where the prompt was made.
    int32_t saysDistanceLeft = 0;
    _tamor_vi::CVString afterDistance;
};

// The view record copied into view events.
struct _RG_ViewRecord_t {
    unsigned short picture1[32];
    unsigned short picture2[32];
    int32_t viewDist;
    int32_t remainDist;
    int32_t secondDist;
    unsigned short roadAt[32];
    unsigned short roadAfter[32];
};
static_assert(sizeof(_RG_ViewRecord_t) == 268, "the view record is 268 bytes");

class CRGViewAction : public CRGAction {
public:
    CRGViewAction();
    ~CRGViewAction() override;

    int GetViewKind() const { return viewKind; }
    void SetViewKind(int k) {
        viewKind = k;
        m_kind = k;
    }

    int32_t viewKind = 0;  // 1 raster junction view, 2 direction board
    _RG_ViewRecord_t record;
};

constexpr int kRGLaneRecordBytes = 368;
constexpr int kRGSimpleMapBytes = 1612;

class CRGSignAction : public CRGAction {
public:
    CRGSignAction();
    ~CRGSignAction() override;

    int GetSignKind() const { return signKind; }
    void SetSignKind(int k) {
        signKind = k;
        m_kind = k;
    }
    // The remaining distance inside the lane record (its third integer).
    int GetLaneRemain() const;
    void SetLaneRemain(int v);

    int32_t signKind = 0;  // 1 to 13
    _tamor_vi::CVString currentRoadName;
    _tamor_vi::CVString text;
    _tamor_vi::CVString roadName;
    int32_t remainRoute[2] = {0, 0};  // remaining distance and time to the destination
    int32_t signRemain = 0;
    int32_t iconCode = 0;
    int32_t mergeSubKind = 0;
    int32_t bendVariant = 0;
    unsigned char laneRecord[kRGLaneRecordBytes];
    int32_t cameraFlag = 0;
    int32_t cameraValue = 0;
    unsigned char simpleMap[kRGSimpleMapBytes];
};

// The engine interface's prompt settings: kRGVoiceSettingWords words
// (routeguide_codes.h).

using RGActionQueue = CNDeque<CRGAction*, CRGAction* const&>;

class CRGActionWriter {
public:
    CRGActionWriter();
    virtual ~CRGActionWriter();
    CRGActionWriter(const CRGActionWriter&) = delete;
    CRGActionWriter& operator=(const CRGActionWriter&) = delete;

    virtual void SetConfig(const CRGConfig* config);
    // Takes route and windows and forgets every action; 1.
    virtual int Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
                      int simulation);
    // Every action that is not 0 goes to 3; 1.
    virtual int HideAll();
    // Forgets actions and windows (route and simulation flag stay); 1.
    virtual int Reset();
    // Creates and updates the writer's actions.
    virtual int Write(const _RG_Position_t* pos);
    // Remaining distance = start position - route distance, for all; 1.
    virtual int UpdateDistances(const _RG_Position_t* pos);
    // Drops hidden actions behind the vehicle (or all hidden ones when the
    // fix is not matched); 1.
    virtual int RemoveFinished(const _RG_Position_t* pos);
    // The actions to report this cycle, in queue order.
    virtual int GetActionCount() const;
    virtual int GetAction(int index, CRGAction** out) const;
    virtual int FixVoiceText(_tamor_vi::CVString& text) const;

    void SetVoiceSettings(const void* settings);
    int GetVoiceSetting(int word) const { return word >= 0 && word < kRGVoiceSettingWords ? m_voiceSettings[word] : 0; }

    // Into the queue by target position, after actions with the same
    // target; which != 0 notes the target as last target B, else A.
    int InsertAction(CRGAction* action, int which);
    // 0 to 6: how far the next point lies behind this one (0 without one).
    int GetGapClass(const CRGGuidePoint& point, const CRGGuidePoint* next) const;
    // The road a turn leads into; 1 when a name was found, else 2.
    int GetPointRoadName(const CRGGuidePoint& point, _tamor_vi::CVString& out) const;
    // The show distance for a point by its kinds and road class: 1 with a
    // distance (0 for kinds 128 and 256), else 2.
    int GetShowDistance(const CRGGuidePoint& point, int& out) const;
    int GetShowDistanceByKind(const CRGGuidePoint& point, int kind, int& out) const;
    // Guide information of the step that `idx` names strictly inside
    // (start, start + length) with kind bit 0x2000 whose direction passes
    // `test` for `kind`. 2 for an invalid route or index.
    using DirectionTest = bool (*)(int direction, int kind);
    int CountGuideInfosInRange(const _RP_GuideIdx_t& idx, int start, int length, int kind, DirectionTest test,
                               int& out) const;

    RGActionQueue* GetActionQueue() { return m_actions; }
    const RGActionQueue* GetActionQueue() const { return m_actions; }
    const CRoute* GetRoute() const { return m_route; }
    int GetLastTargetA() const { return m_lastTargetA; }
    int GetLastTargetB() const { return m_lastTargetB; }
    int IsFirstStart() const { return m_firstStart; }
    int IsSimulation() const { return m_simulation; }

protected:
    // Destroys every action and empties the queue.
    void ClearActions();
    // The queued actions `keep` accepts: how many, and the index-th of them
    // in queue order (null when there is none).
    using ActionFilter = bool (*)(const CRGAction* action);
    int CountActions(ActionFilter keep) const;
    CRGAction* FindAction(int index, ActionFilter keep) const;
    // The configuration integer by index; 0 without configuration.
    int Tuning(int index) const;
    // One of three values by the road class of the point's incoming link:
    // highway main road, urban expressway main road, any other.
    int ByRoadClass(const CRGGuidePoint& point, int highway, int expressway, int other) const;

    const CRGConfig* m_config = nullptr;
    const CRoute* m_route = nullptr;
    CRGGuidePoints* m_manoeuvre = nullptr;
    CRGGuidePoints* m_sign = nullptr;
    RGActionQueue* m_actions = nullptr;
    int32_t m_firstStart = 0;
    int32_t m_simulation = 0;
    int32_t m_voiceSettings[kRGVoiceSettingWords];
    int32_t m_lastTargetA = 0;
    int32_t m_lastTargetB = 0;
};

}  // namespace navi
