#pragma once
// navi::CRGSpeakActionWriter: the writer of spoken prompts. For every
// manoeuvre it schedules the far, middle, near, closer and final prompts at
// fixed distances before it, a prompt right after a start, follow-up
// prompts after each manoeuvre, reminders on long straight stretches and the
// arrival prompts; for the road features ahead (cameras, warnings, tunnels,
// toll gates, merges, regions, service areas) and for congestion it
// schedules further prompts. Every prompt is a speak action holding a token
// string (routeguide_voice.h) and a window of route positions in which it
// is spoken; the writer reports the actions due now (status 1), owns the
// phrase table they expand with, and answers the manual replay. Engine
// thread only.
#include <cstdint>

#include "engine/guidance/driver_guide/src/routeguide_action_writer.h"
#include "engine/guidance/driver_guide/src/routeguide_voice.h"

namespace navi {

class CRGSpeakActionWriter : public CRGActionWriter {
public:
    // Room of the straight stretch table.
    static constexpr int kStretchCapacity = 21;

    CRGSpeakActionWriter();
    ~CRGSpeakActionWriter() override = default;

    void SetConfig(const CRGConfig* config) override;
    int Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
              int simulation) override;
    int Reset() override;
    int Write(const _RG_Position_t* pos) override;
    int UpdateDistances(const _RG_Position_t* pos) override;
    // Actions with status 1, in queue order; GetAction answers 2 past them.
    int GetActionCount() const override;
    int GetAction(int index, CRGAction** out) const override;
    // The configuration's word map and digit characters.
    int FixVoiceText(_tamor_vi::CVString& text) const override;

    // The first queued action that may be replayed and lies ahead of a
    // matched vehicle: 1; 7 none (out set to null for an empty queue); 4
    // without an out pointer or queue.
    int GetReplayAction(const _RG_Position_t* pos, CRGSpeakAction** out) const;
    // The replay text of `action` with its distance filled in, expanded
    // with voiceMode: the expansion's result; the length in bytes.
    int GetReplayText(const CRGSpeakAction* action, const _RG_Position_t* pos, int voiceMode, unsigned short** text,
                      int* bytes) const;

    // Metres from the route's start to the last manoeuvre told before its
    // destination (turns that need no telling passed over, as the prompts
    // pass them); -1 when none is.
    static int LastManoeuvrePosition(const CRoute* route);

    // ---- manoeuvres ----

    // The prompts of manoeuvre m: tier prompts, junction exit and the
    // follow-up or next-manoeuvre prompt for n.
    void MakeCrossAction(const _RG_Position_t& pos, const CRGGuidePoint& prev, const CRGGuidePoint& m,
                         const CRGGuidePoint& n, const CRGGuidePoint& n2);

    // ---- phrases (stage: 2 far, 3 middle, 4 near, 5 closer, 6 final,
    // 7 follow-up, 8 junction exit) ----

    void BuildTurnPhrase(int stage, const CRGGuidePoint& prev, const CRGGuidePoint& m,
                         _tamor_vi::CVString& tokens) const;
    // Crossing number, turn words and road names; named is set when a road
    // name was said. 4 for a missing point, else 1.
    int AppendTurnWords(int stage, const CRGGuidePoint& m, int& named, _tamor_vi::CVString& tokens) const;
    void AppendEnterRoad(int stage, const CRGGuidePoint& m, _tamor_vi::CVString& tokens) const;
    void AppendExitDirection(int stage, const CRGGuidePoint& m, _tamor_vi::CVString& tokens) const;
    void AppendLaneChangeHint(int stage, const CRGGuidePoint& prev, const CRGGuidePoint& m,
                              _tamor_vi::CVString& tokens) const;
    // The destination's name and side, for the arrival prompt.
    void AppendArrivalWords(const CRGGuidePoint& m, _tamor_vi::CVString& tokens) const;
    // Whether a crossing with direction value v counts for turn kind t.
    static bool IsCountedCrossing(int turnKind, int direction);

    // ---- road features, service areas, congestion ----

    int FetchFeature();
    void MakeFeatureAction(const _RG_Position_t& pos, const CRGGuidePoint& prevFeature, const CRGGuidePoint& x,
                           int kind);
    int IsFeatureMuted(const CRGGuidePoint& prevFeature, const CRGGuidePoint& x, int kind) const;
    // 1 with the words appended, 2 when there is nothing to say.
    int BuildFeaturePhrase(const CRGGuidePoint& x, int kind, int distance, _tamor_vi::CVString& tokens,
                           int* voiceType) const;
    int ConnectJointPhrase(const CRGGuidePoint& x, _tamor_vi::CVString& tokens) const;
    void MakeServiceAreaActions(const _RG_Position_t& pos, const CRGGuidePoint& x);
    void MakeCongestionReminder(const _RG_Position_t& pos);
    // 7 without a route, 3 no memory, 4 an invalid vehicle position, else 1
    // (tokens untouched when there is no congestion to tell of).
    int BuildCongestionPhrase(const _RG_Position_t& pos, _tamor_vi::CVString& tokens, int* target) const;

    const CRGVCContainer& GetPhrases() const { return m_phrases; }
    int GetCoveredStage() const { return m_coveredStage; }
    int GetStretchCount() const { return m_stretchCount; }
    // Stretch i: start, end, interval, target; false past the count.
    bool GetStretch(int i, int out[4]) const;

private:
    // The distances of one road class (tuning tuple and straight values).
    struct Tier {
        int far, middle, near, closer, final, after, lead, interval, margin;
    };
    Tier TierOf(const CRGGuidePoint& point) const;
    // Seconds the expanded tokens take to speak.
    int SpeakingSeconds(const _tamor_vi::CVString& tokens) const;
    // The first prompt after a start, spoken from the car's position at its
    // speed, ends before the current manoeuvre's final prompt is due.
    bool FitsBeforeManoeuvre(const _RG_Position_t& pos, const _tamor_vi::CVString& tokens) const;

    void ClearState();
    // 1 both current and next found, 6 only the current one, 7 search again
    // next cycle (nothing changed), 5 nothing.
    int FetchManoeuvre();
    // The next manoeuvre after `after` (or the first), passing over points
    // that need no telling: the window's result.
    int SearchManoeuvre(const CRGGuidePoint* after, CRGGuidePoint& out);
    void MakeStartAction(const _RG_Position_t& pos);
    void MakeTierAction(const _RG_Position_t& pos, int stage, int distance, const Tier& tier, const CRGGuidePoint& prev,
                        const CRGGuidePoint& m, const CRGGuidePoint& n, int g2);
    void MakeFollowUp(const _RG_Position_t& pos, const Tier& tm, const Tier& tn, const CRGGuidePoint& m,
                      const CRGGuidePoint& n, const CRGGuidePoint& n2, int g1, int g2, int g3);
    void MakeArrivalActions(const _RG_Position_t& pos, const CRGGuidePoint& m);
    void RunStraightReminder(const _RG_Position_t& pos);
    void RecordStretch(int start, int end, int interval, int target, int routeDist);
    // The reminder state for a stretch that has just become the first.
    void FirstReminderAtOnce();
    // "随后" and the follow-up phrase of n (with the gap for class 5).
    void AppendThen(int gapClass, const CRGGuidePoint& m, const CRGGuidePoint& n, _tamor_vi::CVString& tokens) const;
    // The action's text: the distance from routeDist to its target (none
    // when it is not ahead), "后" and then tail; the distance is told anew
    // when the action falls due.
    static void SayDistanceLeft(CRGSpeakAction* a, const _tamor_vi::CVString& tail, int routeDist);
    static _tamor_vi::CVString DistanceLeftText(int metres, const _tamor_vi::CVString& tail);
    // A new action of the writer's defaults, or null.
    CRGSpeakAction* NewAction() const;
    void SetRange(CRGSpeakAction* a, int start, int target, int routeDist, int show, int hide) const;
    // Marks the action's leg passed when it carries a leg mark.
    void MarkLeg(const CRGSpeakAction* a) const;
    // Finishes the manoeuvre prompts about the destination not yet said
    // once its arrival was said.
    void DropAfterArrival();
    _tamor_vi::CVString PointRoadName(const CRGGuidePoint& m) const;
    _tamor_vi::CVString InLinkName(const CRGGuidePoint& m) const;

    int32_t m_manoeuvreEnd;
    int32_t m_featureEnd;
    int32_t m_startPrompted;
    [[maybe_unused]] int32_t m_windowShow;  // unread: a prompt shows at its own distance
    int32_t m_windowHide;
    int32_t m_coveredStage;
    uint32_t m_straightTime;
    int32_t m_straightPos;
    uint32_t m_congestionTime;
    int32_t m_congestionPos;
    int32_t m_stretchStart[kStretchCapacity];
    int32_t m_stretchEnd[kStretchCapacity];
    int32_t m_stretchInterval[kStretchCapacity];
    int32_t m_stretchTarget[kStretchCapacity];
    int32_t m_stretchCount;
    int32_t m_lastServicePos;
    // The approach to the destination was told, in these words.
    int32_t m_nearSaid;
    _tamor_vi::CVString m_nearText;
    // Where the destination whose approach was told lies: a new route of
    // the same trip (a reroute to it) does not tell it again.
    _NE_Pos_t m_nearDest;
    // The position of the destination whose arrival was said; -1 before.
    int32_t m_arrivedAt;
    CRGGuidePoint m_prev;
    CRGGuidePoint m_cur;
    CRGGuidePoint m_next;
    CRGGuidePoint m_next2;
    CRGGuidePoint m_prevFeature;
    CRGGuidePoint m_curFeature;
    CRGVCContainer m_phrases;
};

}  // namespace navi
