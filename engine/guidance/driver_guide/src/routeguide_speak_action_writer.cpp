/*
 * Turns the guide points of a route into spoken prompts timed by distance. Each Write call takes
 * in at most one more manoeuvre and one more road feature, builds their token strings and queues
 * speak actions, each with a start, a target and a window round the start. UpdateDistances then
 * moves the queued actions from waiting (0) through due (1) to finished (3) as the car drives, and
 * GetAction hands out those that are due. A prompt that already does the work of a distance tier
 * notes it in m_coveredStage, which MakeCrossAction reads to leave that tier out, so manoeuvres
 * must be handled in route order. Texts stay tokens until GetVoice turns them into words, since a
 * distance may have to be filled in at the last moment.
 */
#include "engine/guidance/driver_guide/src/routeguide_speak_action_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/guidance/driver_guide/src/routeguide_director.h"
#include "engine/guidance/driver_guide/src/routeguide_guidedata.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {

using _tamor_vi::CVString;

namespace {

// The string class takes its units as unsigned short; both types are 16 bits wide here, so the
// literal is read in place and not copied.
const unsigned short* W(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// The blank after an entered road's name is a pause before what follows;
// before the full stop it would only leave a space in the text.
void Codes(CVString& tokens, std::initializer_list<int> codes) {
    static const CVString kPause(W(u"<S:32>"));
    for (int c : codes) {
        const int n = tokens.GetLength();
        // The length is tested before Right, so a string shorter than the pause is never cut. The
        // test is made for each code in turn: only a pause standing directly before the full stop
        // goes, one followed by a comma stays.
        if (c == kRGPhraseFullStop && n >= kPause.GetLength() && tokens.Right(kPause.GetLength()).Compare(kPause) == 0)
            tokens = tokens.Left(n - kPause.GetLength());
        CRGVCContainer::AppendVoiceCode(tokens, c);
    }
}

// An empty string contains nothing and Find is not asked. A hit at the very start has index 0,
// hence the comparison with zero included.
bool Contains(const CVString& s, const char16_t* word) { return !s.IsEmpty() && s.Find(W(word)) >= 0; }

// Two empty names count as the same and an empty one differs from every other. AppendTurnWords
// relies on this: going from one unnamed road to another is treated like staying on the same road.
bool Same(const CVString& a, const CVString& b) {
    if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
    return a.Compare(b) == 0;
}

CVString Name(const unsigned short* units) {
    // The buffer is one unit longer than the field and zeroed, so a name that fills all
    // kRGNameUnits units still ends in a terminator.
    unsigned short buf[kRGNameUnits + 1] = {};
    for (int i = 0; i < kRGNameUnits && units[i]; ++i) buf[i] = units[i];
    return CVString(buf);
}

// A name that says nothing about the place.
bool IsPlaceholderName(const CVString& s) {
    // The whole name must match: a longer name that merely contains one of these words is still
    // spoken.
    return Same(s, CVString(W(u"无名路"))) || Same(s, CVString(W(u"地图的点")));
}

int Pos(const CRGGuidePoint& p) { return p.GetPosition(); }
// Where the point is left behind. A junction at 1,000 with an extent of 80 ends at 1,080, and gaps
// to the next point are measured from there, not from 1,000.
int End(const CRGGuidePoint& p) { return p.GetPosition() + p.GetExtent(); }

// Stands in replayText for a distance not known yet. GetReplayText replaces it with what is left
// to the target when the driver asks for a repeat.
const char kDist[] = "<DIST>";

// What the manoeuvre fetch and the feature prompts look for.
const _RG_GP_Filter_t kManoeuvreFilter = {kRGKindTurn | kRGKindDest | kRGKindNameChange, 511, 0, 510, 0, 0, 0};
// The same without name changes, for MakeFeatureAction: a feature prompt waits for turns and
// destinations on the way, but not for a road that only changes its name.
const _RG_GP_Filter_t kManoeuvreOnlyFilter = {kRGKindTurn | kRGKindDest, 511, 0, 510, 0, 0, 0};
const _RG_GP_Filter_t kFeatureFilter = {
    kRGKindTurn | kRGKindJoint | kRGKindFacility | kRGKindWarning | kRGKindRegion | kRGKindRoadName | kRGKind512,
    32 | 64,
    4 | 8 | 16 | 32,
    0,
    4 | 8 | 16 | 32,
    1 | 2 | 4 | 8 | 16 | 32 | 128,
    4};
const _RG_GP_Filter_t kRegionFilter = {kRGKindRegion, 0, 0, 0, 0, 0, 1 | 2};

// Warning sub-bits in the order the prompts test them.
enum : int {
    kWarnBend = 1,
    kWarnSteep = 2,
    kWarnRocks = 4,
    kWarnAccident = 8,
    kWarnRailway = 16,
    kWarnCamera = 32,
    kWarnLimit = 64,
    kWarnBridge = 128,
};

// The first warning of a point in prompt order; 0 none.
int FirstWarning(const CRGGuidePoint& x) {
    const int w = x.rec.warningSubBits;
    // The order of this list decides, not the value of the bits: a point with bits 1 and 32 set
    // (33) is told as a camera and its bend is not mentioned. IsFeatureMuted, BuildFeaturePhrase
    // and MakeFeatureAction all ask here, so that they speak of the same warning.
    for (int b : {kWarnCamera, kWarnAccident, kWarnBridge, kWarnRailway, kWarnRocks, kWarnBend, kWarnSteep, kWarnLimit})
        if (w & b) return b;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- set-up

CRGSpeakActionWriter::CRGSpeakActionWriter() : m_windowShow(25), m_windowHide(-25), m_coveredStage(0) { ClearState(); }

// Shared by the constructor, Start and Reset. With the end flags cleared and the points emptied,
// both fetches begin again at the first matching point, and the start prompt may be said once
// more.
void CRGSpeakActionWriter::ClearState() {
    m_manoeuvreEnd = 0;
    m_featureEnd = 0;
    m_startPrompted = 0;
    m_straightTime = 0;
    m_straightPos = 0;
    m_congestionTime = 0;
    m_congestionPos = 0;
    std::memset(m_stretchStart, 0, sizeof m_stretchStart);
    std::memset(m_stretchEnd, 0, sizeof m_stretchEnd);
    std::memset(m_stretchInterval, 0, sizeof m_stretchInterval);
    std::memset(m_stretchTarget, 0, sizeof m_stretchTarget);
    m_stretchCount = 0;
    m_lastServicePos = 0;
    m_nearSaid = 0;
    m_nearText.Empty();
    m_nearDest = _NE_Pos_t{0, 0};
    // -1 stands for no arrival told. UpdateDistances tests for zero or more, so 0 would already
    // count as a position.
    m_arrivedAt = -1;
    m_prev.Clear();
    m_cur.Clear();
    m_next.Clear();
    m_next2.Clear();
    m_prevFeature.Clear();
    m_curFeature.Clear();
}

void CRGSpeakActionWriter::SetConfig(const CRGConfig* config) {
    CRGActionWriter::SetConfig(config);
    // The phrase table follows the configuration's name; without a configuration the table loaded
    // before stays in use.
    if (config) m_phrases.Init(config->name);
}

namespace {

// The destination of a route's last leg; false when it has none.
bool RouteDestination(const CRoute* route, _NE_Pos_t* dest) {
    // The caller's position is written only on success, so on false it keeps what it held.
    const CRouteLeg* leg = route ? route->GetLeg(route->GetLegCount() - 1) : nullptr;
    if (!leg) return false;
    *dest = leg->GetDestNode()->wayPos.pos;
    return true;
}

}  // namespace

int CRGSpeakActionWriter::Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
                                int simulation) {
    CRGActionWriter::Start(route, manoeuvre, sign, firstStart, simulation);
    // A reroute is the same trip: a driver told the destination is near
    // (and then sent round by a false departure, or one at the very end)
    // hears it once, not again on the new route to the same place.
    const int32_t nearSaid = m_nearSaid;
    const CVString nearText = m_nearText;
    const _NE_Pos_t nearDest = m_nearDest;
    // Clears the memory of the near prompt too, so the three values above have to be copied out
    // before this call.
    ClearState();
    _NE_Pos_t dest{};
    // The coordinates must match exactly. A first start, or a destination moved by a single unit,
    // counts as a new trip and the near prompt may be said again.
    if (!firstStart && nearSaid && RouteDestination(route, &dest) && dest.x == nearDest.x && dest.y == nearDest.y) {
        m_nearSaid = nearSaid;
        m_nearText = nearText;
        m_nearDest = nearDest;
    }
    return 1;
}

// Unlike Start, this also forgets that the destination was told as near.
int CRGSpeakActionWriter::Reset() {
    CRGActionWriter::Reset();
    ClearState();
    return 1;
}

// Seven neighbouring tuning values form one row, and the road class picks the row: starting at 7,
// the far distance is value 7 and the lead value 13. IsFeatureMuted reads the same rows by number,
// so a change of this layout must be made there too.
CRGSpeakActionWriter::Tier CRGSpeakActionWriter::TierOf(const CRGGuidePoint& point) const {
    const int b = ByRoadClass(point, 0, 7, 14);
    Tier t;
    t.far = Tuning(b);
    t.middle = Tuning(b + 1);
    t.near = Tuning(b + 2);
    t.closer = Tuning(b + 3);
    t.final = Tuning(b + 4);
    t.after = Tuning(b + 5);
    t.lead = Tuning(b + 6);
    // These two are not part of the row but lie in triples of their own, one value for each road
    // class.
    t.interval = Tuning(ByRoadClass(point, 41, 42, 43));
    t.margin = Tuning(ByRoadClass(point, 44, 45, 46));
    return t;
}

// Fills start, end, interval and target in this order. An index outside the recorded stretches
// gives false and leaves out untouched.
bool CRGSpeakActionWriter::GetStretch(int i, int out[4]) const {
    if (i < 0 || i >= m_stretchCount) return false;
    out[0] = m_stretchStart[i];
    out[1] = m_stretchEnd[i];
    out[2] = m_stretchInterval[i];
    out[3] = m_stretchTarget[i];
    return true;
}

// Returns null after logging when memory runs out; callers test for it and leave the prompt out.
CRGSpeakAction* CRGSpeakActionWriter::NewAction() const {
    CRGSpeakAction* a = NNew(CRGSpeakAction, 1);
    if (!a) {
        NLog(5, "%s", "RG No Enough Memory!");
        return nullptr;
    }
    // The action points to this writer's own phrase table and must therefore not be used after the
    // writer is gone.
    a->phrases = &m_phrases;
    return a;
}

// With nothing left to drive, the text is the tail alone, without a distance and without the word
// that follows it.
CVString CRGSpeakActionWriter::DistanceLeftText(int d, const CVString& tail) {
    CVString text;
    if (d > 0) {
        // To the nearest ten metres, or tenth of a kilometre: 2,990 m are
        // "three kilometres", not "two point nine".
        const int unit = d < 1000 ? 10 : 100;
        // For 2,990 the unit is 100: 3,040 / 100 * 100 gives 3,000. For 996 the unit is 10 and the
        // result 1,000, which is why the precision below is picked by the rounded value and not by
        // d.
        const int said = (d + unit / 2) / unit * unit;
        CRGVCContainer::AppendDistanceWithPrecision(text, said < 1000 ? 1 : 2, static_cast<unsigned>(said));
        Codes(text, {kRGPhraseAfter});
    }
    text += tail;
    return text;
}

// The target must be set before this call, since the distance is taken from it. The tail is kept
// in the action so that UpdateDistances can say the distance anew from where the car is when the
// prompt falls due.
void CRGSpeakActionWriter::SayDistanceLeft(CRGSpeakAction* a, const CVString& tail, int routeDist) {
    a->text = DistanceLeftText(a->GetTargetDist() - routeDist, tail);
    a->saysDistanceLeft = 1;
    a->afterDistance = tail;
}

// show and hide bound the remaining distance start - routeDist, which turns negative once the
// start is passed. With start 800, show 0 and hide -25, the prompt can fall due while the car is
// between 800 and 825.
void CRGSpeakActionWriter::SetRange(CRGSpeakAction* a, int start, int target, int routeDist, int show, int hide) const {
    a->SetStartDist(start);
    a->SetTargetDist(target);
    a->SetRemainDist(start - routeDist);
    a->SetShowDist(show);
    a->SetHideDist(hide);
}

CVString CRGSpeakActionWriter::PointRoadName(const CRGGuidePoint& m) const {
    CVString b;
    GetPointRoadName(m, b);
    FixVoiceText(b);
    return b;
}

// The name is empty when the point has no incoming link. It goes through FixVoiceText just as
// PointRoadName does, so the two can be compared with each other.
CVString CRGSpeakActionWriter::InLinkName(const CRGGuidePoint& m) const {
    CVString a;
    CRPLink* in = nullptr;
    if (m.GetInLink(in) == kRGDone && in) in->GetName(a);
    FixVoiceText(a);
    return a;
}

// Walks the whole route with an extractor of its own, so the windows and the fetch state used by
// Write are not disturbed. The result is -1 for an invalid route or one without a manoeuvre to
// tell.
int CRGSpeakActionWriter::LastManoeuvrePosition(const CRoute* route) {
    if (!route || !route->IsValid()) return -1;
    CRGGuidePointExtractor extractor;
    extractor.Init(kRGManoeuvreParams, route);
    int last = -1;
    // The guide index begins at -1 because NextGuideIdx is called before the first use.
    _RP_GuideIdx_t idx{0, 0, -1};
    while (extractor.NextGuideIdx(idx) == kRGDone && !extractor.IsLastGuideIdx(idx)) {
        CRGGuidePoint p;
        if (!RGManoeuvreFilter(route, idx) || extractor.Extract(idx, p) != kRGDone) continue;
        // The same filter and the same rule for minor turns as in SearchManoeuvre, so the position
        // is that of a manoeuvre the writer would speak of. Later hits overwrite earlier ones.
        if (p.Matches(kManoeuvreFilter) && !p.IsMinorTurn()) last = p.GetPosition();
    }
    return last;
}

// ---------------------------------------------------------------- write cycle

int CRGSpeakActionWriter::Write(const _RG_Position_t* pos) {
    // Without a matched position, or with 200 actions held, the whole cycle is left out. Nothing
    // is lost by it: the fetch state stays and the next call goes on from there.
    if (!pos || !pos->matched || !m_actions || m_actions->GetSize() > 199) return 1;
    const int a = GetLastTargetA(), b = GetLastTargetB();
    // From 190 actions on, further manoeuvres are taken in only while the first of the two last
    // targets is at most 3,000 ahead of the second. Features are not held back by this and go on
    // up to the limit above.
    const bool mayFetch = m_actions->GetSize() < 190 || b >= a || a - b <= 3000;
    if (mayFetch && !m_manoeuvreEnd && m_manoeuvre) {
        const int r = FetchManoeuvre();
        // The last manoeuvre is still a valid m_cur and is handled below like any other; the flag
        // only stops further fetching.
        if (r == kRGLastGuide) m_manoeuvreEnd = 1;
        if (r == kRGDone || r == kRGLastGuide) {
            // Made once, with the first manoeuvre, and before MakeCrossAction: it decides in
            // m_coveredStage which tier prompt of that manoeuvre is no longer needed.
            if (!m_startPrompted) {
                MakeStartAction(*pos);
                m_startPrompted = 1;
            }
            if (!m_cur.HasDestBit(1)) {
                // A destination gets its arrival prompts here, because MakeTierAction refuses to
                // make the last stages for it.
                if (m_cur.IsDestination()) MakeArrivalActions(*pos, m_cur);
                MakeCrossAction(*pos, m_prev, m_cur, m_next, m_next2);
            }
        }
    }
    if (!m_featureEnd && m_sign) {
        const int r = FetchFeature();
        if (r == kRGRouteEnd || r == kRGLastGuide) m_featureEnd = 1;
        if ((r == kRGDone || r == kRGLastGuide) && m_curFeature.IsValid()) {
            const CRGGuidePoint& x = m_curFeature;
            // Such a facility is told as a service area and gets nothing for its other kinds. With
            // either of the two turn bits set it goes through the ordinary feature prompts
            // instead.
            if ((x.GetKinds() & kRGKindFacility) && !(x.rec.turnSubBits & (32 | 64))) {
                MakeServiceAreaActions(*pos, x);
            } else {
                // A point can be of several kinds at once. Each gets its own prompt, and they are
                // queued in this order.
                for (int k :
                     {kRGKindWarning, kRGKind512, kRGKindFacility, kRGKindRegion, kRGKindRoadName, kRGKindJoint})
                    if (x.GetKinds() & k) MakeFeatureAction(*pos, m_prevFeature, x, k);
            }
        }
    }
    // The reminders run in every matched cycle, also after both lists are used up. The straight
    // reminder comes after the fetch so that a stretch recorded in this cycle can be told at once.
    MakeCongestionReminder(*pos);
    RunStraightReminder(*pos);
    return 1;
}

// Finds the first manoeuvre worth telling, behind `after` or from the start of the window when
// that is null. out is valid at most with kRGDone or kRGLastGuide; kRGLoadedOne means that the
// caller should try again in a later cycle.
int CRGSpeakActionWriter::SearchManoeuvre(const CRGGuidePoint* after, CRGGuidePoint& out) {
    CRGGuidePoint cursor;
    CRGGuidePoint found;
    int r;
    for (;;) {
        found.Clear();
        if (after) {
            r = m_manoeuvre->FindNextAfter(&kManoeuvreFilter, *after, found);
            // A full window is reported as one that is still loading, so callers wait and do not
            // take it for the end of the route.
            if (r == kRGWindowFull) r = kRGLoadedOne;
            // The point to go on from has left the window, so the search begins at the first point
            // still held.
            if (r == kRGNotHeld) r = m_manoeuvre->FindNext(&kManoeuvreFilter, found);
        } else {
            r = m_manoeuvre->FindNext(&kManoeuvreFilter, found);
        }
        // A turn that needs no telling is passed over.
        if (r == kRGDone && found.IsValid() && found.IsMinorTurn()) {
            // A copy is needed: found is cleared at the top of the loop, while `after` must still
            // point to the turn just passed over.
            cursor = found;
            after = &cursor;
            continue;
        }
        // When the last point of all is a minor turn nothing is left to tell. The code stays
        // kRGLastGuide but the point is empty, which is why callers also test IsValid.
        if (r == kRGLastGuide && found.IsMinorTurn()) found.Clear();
        break;
    }
    out.Clear();
    if (r == kRGDone || r == kRGLastGuide) out = found;
    return r;
}

// Moves the four points on by one. With manoeuvres A, B, C and D the first call gives current A,
// then B and C; the second gives previous A, current B, then C and D. The work is done on copies
// that are stored at the end, so a search still waiting for data changes nothing and the whole
// step is repeated next time.
int CRGSpeakActionWriter::FetchManoeuvre() {
    CRGGuidePoint p = m_prev, c = m_cur, n = m_next, n2 = m_next2;
    if (c.IsValid()) {
        p = c;
        c = n;
        n = n2;
        n2.Clear();
        // After the first call only the farthest point has to be searched. Returning here, before
        // anything is stored, keeps the current manoeuvre from being skipped.
        if (n.IsValid() && SearchManoeuvre(&n, n2) == kRGLoadedOne) return kRGLoadedOne;
    } else {
        const int r = SearchManoeuvre(nullptr, c);
        if (r == kRGLoadedOne) return kRGLoadedOne;
        n.Clear();
        n2.Clear();
        // Only kRGDone promises further points. After kRGLastGuide the two followers stay empty.
        if (r == kRGDone && c.IsValid()) {
            if (SearchManoeuvre(&c, n) == kRGLoadedOne) return kRGLoadedOne;
            if (n.IsValid() && SearchManoeuvre(&n, n2) == kRGLoadedOne) return kRGLoadedOne;
        }
    }
    m_prev = p;
    m_cur = c;
    m_next = n;
    m_next2 = n2;
    if (m_cur.IsValid() && m_next.IsValid()) return kRGDone;
    if (m_cur.IsValid()) return kRGLastGuide;
    return kRGRouteEnd;
}

// Joins the next manoeuvre to the one just told. Gap class 5 also says the distance between them,
// from the end of m to n; every other class says only "then". m is passed on as the previous point
// of the phrase.
void CRGSpeakActionWriter::AppendThen(int gapClass, const CRGGuidePoint& m, const CRGGuidePoint& n,
                                      CVString& tokens) const {
    Codes(tokens, {kRGPhraseComma, kRGPhraseThen});
    if (gapClass == 5) CRGVCContainer::AppendDistanceWithPrecision(tokens, 1, static_cast<unsigned>(Pos(n) - End(m)));
    BuildTurnPhrase(kRGStageFollowUp, m, n, tokens);
}

// Makes the first prompt of a route: the manoeuvre ahead in the words of a fitting tier, and the
// congestion if there is time for it. It also decides which tier prompt this one replaces.
void CRGSpeakActionWriter::MakeStartAction(const _RG_Position_t& pos) {
    const CRGGuidePoint& m = m_cur;
    const CRGGuidePoint& n = m_next;
    const Tier t = TierOf(m);
    const int r = pos.routeDist;
    CVString text;
    const int target = Pos(m);
    // Whether the text starts with the distance to the manoeuvre.
    bool leftWords = false;
    // So far off that the stretch before the far tier is longer than one reminder interval. The
    // straight reminder speaks there and no turn is told yet, so only congestion can still give
    // this prompt words.
    if (Pos(m) > t.interval + t.margin + t.far) {
        RecordStretch(End(m_prev) - t.after, Pos(m) - (t.far + t.margin), t.interval, Pos(m), r);
    } else {
        // What is left to the manoeuvre after the time for speaking, counted from the start of the
        // route. The highest tier that still fits decides the words.
        const int x = Pos(m) - t.lead;
        int stage = 0;
        bool words = true, phrase = true;
        if (x >= t.far) {
            stage = kRGStageFar;
            m_coveredStage = Pos(m) < t.far + (t.far - t.middle) / 2 ? kRGStageFar : 0;
        } else if (x >= t.middle) {
            // A start prompt given near a tier replaces it, one given well before leaves it to be
            // said later. With tiers at 1,000 and 300 the limit is 1,000 + 350: a first manoeuvre
            // at 1,300 gets the middle words and no middle tier prompt, one at 1,600 gets the far
            // words and keeps its middle prompt.
            const bool covers = Pos(m) < t.middle + (t.middle - t.near) / 2;
            stage = covers ? kRGStageMiddle : kRGStageFar;
            m_coveredStage = covers ? kRGStageMiddle : 0;
        } else if (x >= t.near) {
            const bool covers = Pos(m) < t.near + (t.near - t.closer) / 2;
            stage = covers ? kRGStageNear : kRGStageMiddle;
            m_coveredStage = covers ? kRGStageNear : 0;
        } else if (x >= t.closer) {
            const bool covers = Pos(m) < t.closer + (t.closer - t.final) / 2;
            stage = covers ? kRGStageCloser : kRGStageNear;
            m_coveredStage = covers ? kRGStageCloser : 0;
        } else if (x < 0 && (Pos(m) - r < 6 || pos.speed > 5)) {
            m_coveredStage = 0;
            // The manoeuvre lies closer than the lead, and the car is on top of it or moving: turn
            // words would come too late, so none are said.
            phrase = false;
        } else {
            const bool covers = Pos(m) < t.final + t.final / 2;
            stage = covers ? kRGStageFinal : kRGStageCloser;
            m_coveredStage = covers ? kRGStageFinal : 0;
            // Below the final distance the turn is told without a distance.
            words = x >= t.final;
            // A destination this near is told by its arrival prompt once the
            // car is there: said now, without its distance, it would be said
            // twice, the first time before the car has moved.
            phrase = words || !m.IsDestination();
        }
        if (phrase) {
            leftWords = words;
            BuildTurnPhrase(stage, m_prev, m, text);
            // The manoeuvre after this one is added only when it follows closely and this one is
            // itself near; said from far away it would have to be remembered too long.
            const int g = GetGapClass(m, n.IsValid() ? &n : nullptr);
            if ((g == 5 || g == 6) && RGIsLastStages(stage)) AppendThen(g, m, n, text);
        }
    }
    CVString jam;
    int jamTarget = 0;
    if (BuildCongestionPhrase(pos, jam, &jamTarget) == 1 && !jam.IsEmpty()) {
        // Tried on a copy, so the turn words remain as they were when the longer text would take
        // too much time.
        CVString withJam = text;
        if (!withJam.IsEmpty()) Codes(withJam, {kRGPhraseComma});
        withJam += jam;
        // The congestion is told later by its reminder when it does not fit.
        if (text.IsEmpty() || FitsBeforeManoeuvre(pos, leftWords ? DistanceLeftText(target - r, withJam) : withJam))
            text = withJam;
    }
    // The full stop belongs to the tail. UpdateDistances puts only a new distance in front of it
    // later and adds nothing behind.
    if (!text.IsEmpty()) Codes(text, {kRGPhraseFullStop});
    // The car is not at the route's start when the first position is
    // matched: the distance is the one left from where it is.
    const CVString tail = text;
    if (leftWords) text = DistanceLeftText(target - r, tail);
    // Spoken from here at the car's speed, the prompt must leave the
    // manoeuvre's own prompt its time before the junction; one that does
    // not fit is left to the tier prompts, which then cover every stage.
    if (!text.IsEmpty() && target == Pos(m) && !FitsBeforeManoeuvre(pos, text)) {
        m_coveredStage = 0;
        return;
    }

    CRGSpeakAction* a = NewAction();
    if (!a) return;
    a->voiceType = 22;
    a->promptKind = 16;
    a->speakAttr = 1;
    a->noReplay = 1;
    a->text = text;
    // The start is where the car is now, so the prompt is due at once. The lower bound keeps it
    // open until the target: from 100 to a manoeuvre at 900 it is -800.
    SetRange(a, r, target, r, 0, r - target);
    // Must come after SetRange, which sets the target that the distance is counted to.
    if (leftWords) SayDistanceLeft(a, tail, r);
    InsertAction(a, 1);
}

// Turns the tokens into the real text only to count its length. A text that cannot be made counts
// as taking no time.
int CRGSpeakActionWriter::SpeakingSeconds(const CVString& tokens) const {
    unsigned short* text = nullptr;
    int units = 0;
    if (m_phrases.GetVoice(1, tokens, &text, &units) != 1) return 0;
    // GetVoice allocates the text, so it is freed here, before the count is used.
    if (text) NFree(text);
    // Three characters a second, every started three a second, as the
    // voice queue reckons; the terminator is counted in units.
    return units > 1 ? (units - 1 + 2) / 3 : 0;
}

bool CRGSpeakActionWriter::FitsBeforeManoeuvre(const _RG_Position_t& pos, const CVString& tokens) const {
    const CRGGuidePoint& m = m_cur;
    // A standing car has all the time it needs, and without a manoeuvre there is no deadline to
    // miss.
    if (!m.IsValid() || pos.speed <= 0) return true;
    const Tier t = TierOf(m);
    // The final prompt starts Fi + L/3 before the manoeuvre, unless this
    // prompt is the final one.
    const int deadline = m_coveredStage == 6 ? Pos(m) : Pos(m) - t.final - t.lead / 3;
    // At 100, with 15 metres a second and 7 seconds of text, the car is at 205 when the voice
    // ends. For a manoeuvre at 300 with a final distance of 60 and a lead of 90 the deadline is
    // 300 - 60 - 30, or 210, so the prompt fits.
    return pos.routeDist + static_cast<int>(pos.speed) * SpeakingSeconds(tokens) <= deadline;
}

// Queues what is said for m: its distance tiers, the final prompt, the exit of a long junction,
// and last what is said after m about n. prevIn, n and n2 may be empty.
void CRGSpeakActionWriter::MakeCrossAction(const _RG_Position_t& pos, const CRGGuidePoint& prevIn,
                                           const CRGGuidePoint& m, const CRGGuidePoint& n, const CRGGuidePoint& n2) {
    // The three points must lie in route order; equal positions are let through.
    if (!m.IsValid() || (prevIn.IsValid() && Pos(m) < Pos(prevIn)) || (n.IsValid() && Pos(m) > Pos(n))) {
        NLog(5, "%s", "CRGSpeakActionWriter::MakeCrossAction Invalid Param!");
        return;
    }
    const Tier tm = TierOf(m);
    const Tier tn = TierOf(n);
    const int g1 = GetGapClass(prevIn, &m);
    const int g2 = GetGapClass(m, n.IsValid() ? &n : nullptr);
    const int g3 = n.IsValid() ? GetGapClass(n, n2.IsValid() ? &n2 : nullptr) : 0;

    // A region entered on the way stands in for the previous manoeuvre.
    CRGGuidePoint p = prevIn;
    // The latest region between the two manoeuvres is taken as the point the prompts have to wait
    // for. Gap class g1 is still the one measured from the real previous manoeuvre.
    if (g1 != 4 && m_manoeuvre) {
        _tamor_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&> regions;
        m_manoeuvre->CollectInRange(&kRegionFilter, Pos(prevIn), Pos(m) - Pos(prevIn), regions);
        for (int i = 0; i < regions.GetSize(); ++i)
            if (Pos(regions[i]) >= Pos(p) || i == 0) p = regions[i];
    }

    // The free road for prompts: from the end of the previous point to where speaking must begin.
    // With m at 1,500, a lead of 100 and the previous end at 300 it is 1,100, so a tier at 2,000
    // is dropped and one at 1,000 is made.
    const int room = Pos(m) - tm.lead - End(p);
    const int distances[] = {tm.far, tm.middle, tm.near, tm.closer};
    // In gap classes 5 and 6 this manoeuvre is close behind the previous one and MakeFollowUp has
    // told it there, so it gets no distance tiers of its own.
    if (g1 != 5 && g1 != 6) {
        for (int stage = kRGStageFar; stage <= kRGStageCloser; ++stage) {
            const int d = distances[stage - kRGStageFar];
            if (m_coveredStage == stage || room < d) continue;
            // -1 marks a road class without a near tier. The room test above does not catch it,
            // since the room is larger than -1.
            if (stage == kRGStageNear && d == -1) continue;
            MakeTierAction(pos, stage, d, tm, p, m, n, g2);
            m_coveredStage = 0;
        }
    }
    // Class 5 keeps its final prompt, class 6 loses this one as well. The gap must hold the lead,
    // the distance after the previous point and the 25 of the window; m_windowHide is negative, so
    // subtracting it adds them. Behind a point with destination bit 1 the lead alone is enough.
    if (g1 != 6 && m_coveredStage != 6 &&
        (Pos(m) - End(p) >= tm.lead - tm.after - m_windowHide || (p.HasDestBit(1) && Pos(m) - Pos(p) >= tm.lead))) {
        MakeTierAction(pos, kRGStageFinal, tm.final, tm, p, m, n, g2);
        m_coveredStage = 0;
    }

    // Junction exit.
    if ((m.GetKinds() & kRGKindTurn) && (m.rec.turnSubBits & 128) && m.rec.junctionLength != 0) {
        // Starts the final distance before the junction's end, or at its beginning when it is
        // shorter. A junction of 15 gives a start 15 before the end and a lower bound of -15, so
        // the prompt cannot fall due after the junction has been left.
        const int s = End(m) - std::min(m.rec.junctionLength, tm.final);
        CRGSpeakAction* a = NewAction();
        if (a) {
            BuildTurnPhrase(kRGStageJunctionExit, p, m, a->text);
            a->replayText = a->text;
            Codes(a->text, {kRGPhraseFullStop});
            // Class 6 is passed whatever the real class is, so the repeat names the next manoeuvre
            // without a distance. The spoken text leaves it out, because MakeFollowUp tells it
            // right after.
            if (g2 == 5 || g2 == 6) AppendThen(6, m, n, a->replayText);
            a->voiceType = 21;
            a->speakAttr = 8;
            SetRange(a, s, End(m), pos.routeDist, 0, std::max(-25, s - End(m)));
            InsertAction(a, 0);
        }
    }
    // Must stay the last step: it sets m_coveredStage for n, which the tier loop of the next cycle
    // reads when n has become the current manoeuvre. Done earlier, it would drop a tier of m.
    if (n.IsValid()) MakeFollowUp(pos, tm, tn, m, n, n2, g1, g2, g3);
}

// Queues one tier prompt for m, or none when the manoeuvre needs no such prompt. d is the nominal
// distance of the tier, p the point that must be passed first, and g2 the gap class towards n.
void CRGSpeakActionWriter::MakeTierAction(const _RG_Position_t& pos, int stage, int d, const Tier& t,
                                          const CRGGuidePoint& p, const CRGGuidePoint& m, const CRGGuidePoint& n,
                                          int g2) {
    if (RGIsLastStages(stage) && Pos(m) - End(p) < t.lead - t.after) return;
    // The arrival prompts speak in place of these stages, and they wait for the arrival status
    // instead of a distance.
    if (m.IsDestination() && RGIsLastStages(stage)) return;
    const bool turn = (m.GetKinds() & kRGKindTurn) != 0;
    const int icon = m.rec.iconCode;
    // Driving straight on while the road changes its name asks nothing of the driver, so it is not
    // announced ahead.
    if (turn && (m.GetKinds() & kRGKindNameChange) && icon == kRGIconStraight && RGIsTierStage(stage)) return;
    // Keeping to a lane of a fast main road needs no announcement when the road before was the
    // same kind already. The test takes a range of icons, so it depends on the order of the icon
    // values.
    if (turn && icon >= kRGIconKeepLeftMain && icon <= kRGIconMiddleStraight && RGIsTierStage(stage)) {
        CRPLink* in = nullptr;
        m.GetInLink(in);
        CRPLink* before = nullptr;
        if (in && m_route) {
            _RP_LinkIdx_t idx = m.rec.inLink;
            // GetPrevLinkIdx moves the index in place. The first link of the route has no link
            // before it, so `before` stays null there and the prompt is made.
            if (!m_route->IsFirstLinkIdx(idx) && m_route->GetPrevLinkIdx(idx) == 1) m_route->GetLinkByIdx(idx, before);
        }
        if (in && before && in->IsFastRoadMainRoad() && before->IsFastRoadMainRoad()) return;
    }
    // The final prompt is short and gets a third of the lead; FitsBeforeManoeuvre counts with the
    // same third.
    const int lead = stage == kRGStageFinal ? t.lead / 3 : t.lead;
    // The prompt starts early enough to be spoken before the tier distance, but not before the
    // previous point is passed. t.after is subtracted, so a value of -30 puts the earliest start
    // 30 behind the end of p.
    const int s = std::max(Pos(m) - d - lead, End(p) - t.after);

    CRGSpeakAction* a = NewAction();
    if (!a) return;
    CVString& text = a->text;
    if (stage == kRGStageFar) {
        CRGVCContainer::AppendDistanceWithPrecision(text, 2, static_cast<unsigned>(d));
    } else if (stage == kRGStageMiddle || stage == kRGStageNear) {
        CRGVCContainer::AppendDistance(text, static_cast<unsigned>(d));
    } else if (stage == kRGStageCloser) {
        // When the two points are closer together than the tier distance, the start was moved up,
        // and the distance said is the one from that start instead of the nominal one.
        CRGVCContainer::AppendDistance(text, static_cast<unsigned>(Pos(m) - End(p) < d ? Pos(m) - s : d));
    }
    if (stage != kRGStageFinal) Codes(text, {kRGPhraseAfter});
    BuildTurnPhrase(stage, p, m, text);
    CVString then;
    // Only the last stages name the manoeuvre after this one, and only when it follows closely.
    if (RGIsLastStages(stage) && (g2 == 5 || g2 == 6)) AppendThen(g2, m, n, then);
    text += then;
    Codes(text, {kRGPhraseFullStop});

    a->replayText = kDist;
    Codes(a->replayText, {kRGPhraseAfter});
    // A repeat of the closer tier takes the words of the near one, which can also carry the exit
    // direction and the lane hint.
    BuildTurnPhrase(stage == kRGStageCloser ? kRGStageNear : stage, p, m, a->replayText);
    a->replayText += then;
    if (stage <= kRGStageNear) Codes(a->replayText, {kRGPhraseFullStop});

    a->voiceType = stage == kRGStageCloser ? 20 : 21;
    a->promptKind = 15 + stage;
    a->speakAttr = stage;
    if (stage == kRGStageFinal) {
        // Bit 2 stands for leg 0, bit 4 for leg 1, and so on up to bit 16 for leg 3. When the
        // prompt falls due, or is finished unsaid, MarkLeg marks that leg as passed.
        const int bits[] = {2, 4, 8, 16};
        for (int i = 0; i < 4; ++i) {
            if (m.HasDestBit(bits[i])) {
                a->markLeg = 1;
                a->legIndex = i;
                break;
            }
        }
    }
    // The prompt may fall due up to 25 before its start, but not before the previous point is
    // cleared: a start moved up to that limit gives 0. It may come up to 25 late, and less when
    // the lead before m would be used up. For a start 70 before m and a lead of 60 the lower bound
    // is -10.
    SetRange(a, s, Pos(m), pos.routeDist, std::min(25, s + t.after - End(p)), std::max(-25, s + lead - Pos(m)));
    InsertAction(a, 0);
}

// Plans what is said right after m about n. Either n follows closely and is told here once, or the
// road to n is long and becomes a stretch with reminders, or this prompt takes the place of one of
// n's tiers.
void CRGSpeakActionWriter::MakeFollowUp(const _RG_Position_t& pos, const Tier& tm, const Tier& tn,
                                        const CRGGuidePoint& m, const CRGGuidePoint& n, const CRGGuidePoint& n2, int g1,
                                        int g2, int g3) {
    const int gap = Pos(n) - End(m);
    const int r = pos.routeDist;
    if (g2 == 5 || g2 == 6) {
        // Too little room behind m to say anything. The words about n were then joined to m's own
        // prompts by AppendThen.
        if (gap < tm.lead - tm.after + 1) return;
        const int s = std::min(End(m) - tm.after, Pos(n));
        CRGSpeakAction* a = NewAction();
        if (!a) return;
        CVString phrase;
        BuildTurnPhrase(kRGStageFollowUp, m, n, phrase);
        if (g2 == 5) {
            if (g3 == 5 || g3 == 6) AppendThen(g3, n, n2, phrase);
            CVString tail = phrase;
            Codes(tail, {kRGPhraseFullStop});
            // Set before SetRange because SayDistanceLeft reads it.
            a->SetTargetDist(Pos(n));
            // Counts from the planned start for now; UpdateDistances says it again from the real
            // position.
            SayDistanceLeft(a, tail, s);
            a->replayText = kDist;
            Codes(a->replayText, {kRGPhraseAfter});
            a->replayText += phrase;
            a->promptKind = 25;
        } else {
            // Class 6 is spoken without a distance, as n comes almost at once. Only the repeat
            // gives one.
            Codes(a->text, {kRGPhraseAhead});
            a->text += phrase;
            Codes(a->replayText, {kRGPhraseAhead});
            a->replayText += kDist;
            Codes(a->replayText, {kRGPhraseAfter});
            a->replayText += phrase;
            Codes(a->replayText, {kRGPhraseFullStop});
            // For kind 23 UpdateDistances checks that the words can be spoken before the target.
            // Kind 24, used in a chain of close manoeuvres, is not checked.
            a->promptKind = g1 == 6 ? 24 : 23;
            Codes(a->text, {kRGPhraseFullStop});
        }
        a->voiceType = 21;
        a->speakAttr = 7;
        // Solved for the position, this bound lets the prompt start as long as the full lead is
        // left before n, that is up to Pos(n) - tm.lead.
        SetRange(a, s, Pos(n), r, 0, tm.lead + s - Pos(n));
        InsertAction(a, 0);
        return;
    }
    if (g2 < 1 || g2 > 4) return;
    // A long road to n: the stretch runs from just behind m to where n's far tier may begin, with
    // the margin in between. The tiers themselves are made when n becomes the current manoeuvre.
    if (gap > tn.far + tn.interval + tn.margin) {
        RecordStretch(End(m) - tm.after, Pos(n) - tn.far - tn.margin, tn.interval, Pos(n), r);
        return;
    }
    // As in MakeStartAction, but counted from the end of m. Prompt and tier are weighed by the
    // same halfway limits, taken on the gap.
    const int x = Pos(n) - tm.lead - End(m);
    int stage = 0;
    if (x >= tn.far) {
        stage = kRGStageFar;
        m_coveredStage = gap < tn.far + (tn.far - tn.middle) / 2 ? 2 : 0;
    } else if (x >= tn.middle) {
        const bool covers = gap < tn.middle + (tn.middle - tn.near) / 2;
        stage = covers ? kRGStageMiddle : kRGStageFar;
        m_coveredStage = covers ? kRGStageMiddle : 0;
    } else if (x >= tn.near) {
        const bool covers = gap < tn.near + (tn.near - tn.closer) / 2;
        stage = covers ? kRGStageNear : kRGStageMiddle;
        m_coveredStage = covers ? kRGStageNear : 0;
    } else if (x >= tn.closer) {
        // So near to n that this prompt takes the place of the closer tier in every case.
        stage = kRGStageCloser;
        m_coveredStage = 5;
    }
    CRGSpeakAction* a = NewAction();
    if (!a) return;
    const int s = End(m) - tm.after;
    a->voiceType = 21;
    a->promptKind = 16;
    a->speakAttr = 1;
    SetRange(a, s, Pos(n), r, 0, -25);
    if (stage) {
        // Told where it falls due (30 m past the manoeuvre, or later), as
        // the distance then left: measured from the manoeuvre's end it was
        // 60 m and more too much.
        CVString tail;
        BuildTurnPhrase(stage, m, n, tail);
        if ((g3 == 5 || g3 == 6) && RGIsLastStages(stage)) AppendThen(g3, n, n2, tail);
        Codes(tail, {kRGPhraseFullStop});
        // Needs the target set by SetRange above.
        SayDistanceLeft(a, tail, s);
    }
    InsertAction(a, 0);
}

void CRGSpeakActionWriter::MakeArrivalActions(const _RG_Position_t& pos, const CRGGuidePoint& m) {
    // Told before a reroute that the destination is near, the driver is not
    // told on the new route how far it still is either.
    if (m_nearSaid) m_arrivedAt = Pos(m);
    // Kind 34 says that the destination is near, in general words. Kind 35 is the arrival itself
    // and gives the name and the side of the road when they are known.
    for (int kind : {34, 35}) {
        CRGSpeakAction* a = NewAction();
        if (!a) return;
        CVString words;
        if (kind == 34)
            Codes(words, {kRGPhraseArrive, kRGPhraseDestination, kRGPhraseNearby});
        else
            AppendArrivalWords(m, words);
        Codes(words, {kRGPhraseFullStop});
        a->text = words;
        a->replayText = kDist;
        Codes(a->replayText, {kRGPhraseAfter});
        a->replayText += words;
        a->voiceType = 19;
        a->speakAttr = 9;
        // These two wait for the position's sub-status 4 and 5, not for a distance.
        a->onSubStatus = 1;
        a->promptKind = kind;
        // The start and the window are only fillers. SetRange works out the remaining distance
        // from that start of -1, so it has to be set again afterwards from the destination's
        // position.
        SetRange(a, -1, Pos(m), pos.routeDist, -1, -1);
        a->SetRemainDist(Pos(m) - pos.routeDist);
        InsertAction(a, 0);
    }
}

// ---------------------------------------------------------------- straight stretches

void CRGSpeakActionWriter::RecordStretch(int start, int end, int interval, int target, int routeDist) {
    // The stretches form a queue in four parallel arrays, and entry 0 is the one being driven.
    // frontChanged notes that the new front entry has had no reminder yet.
    bool frontChanged = false;
    if (m_stretchCount >= kStretchCapacity) {
        // Full: make room by forgetting the oldest stretch already passed;
        // with none passed the new one is not kept.
        int passed = -1;
        for (int i = 0; i < m_stretchCount && passed < 0; ++i)
            if (routeDist >= m_stretchEnd[i]) passed = i;
        if (passed < 0) return;
        frontChanged = passed == 0;
        // All four arrays must move together, or a start would be paired with the end of another
        // stretch.
        for (int i = passed; i + 1 < m_stretchCount; ++i) {
            m_stretchStart[i] = m_stretchStart[i + 1];
            m_stretchEnd[i] = m_stretchEnd[i + 1];
            m_stretchInterval[i] = m_stretchInterval[i + 1];
            m_stretchTarget[i] = m_stretchTarget[i + 1];
        }
        --m_stretchCount;
    }
    m_stretchStart[m_stretchCount] = start;
    m_stretchEnd[m_stretchCount] = end;
    m_stretchInterval[m_stretchCount] = interval;
    m_stretchTarget[m_stretchCount] = target;
    ++m_stretchCount;
    // The first reminder of a stretch is due at once when the car is in
    // it; a stretch recorded behind the one being driven waits its turn
    // (the writer reads the manoeuvres ahead one a cycle, while the
    // reminders of the first stretch go on).
    if (m_stretchCount == 1 || frontChanged) FirstReminderAtOnce();
}

void CRGSpeakActionWriter::FirstReminderAtOnce() {
    m_straightTime = 0;
    // Position 0 minus this value is one full interval, so the distance test in
    // RunStraightReminder holds for any position from 0 on. The time alone would not do it shortly
    // after the clock has begun at zero.
    m_straightPos = -m_stretchInterval[0];
}

void CRGSpeakActionWriter::RunStraightReminder(const _RG_Position_t& pos) {
    if (m_stretchCount < 1) return;
    const int r = pos.routeDist;
    // The end is not part of the stretch: from there on the next stretch is moved to the front.
    if (r >= m_stretchStart[0] && r < m_stretchEnd[0]) {
        const uint32_t now = NGetTickCount();
        // A reminder is due after 180,000 ticks or after one interval of road, whichever comes
        // first. The subtraction is unsigned, so it also holds when the tick counter wraps round.
        if (!(now - m_straightTime > 179999u || r - m_straightPos >= m_stretchInterval[0])) return;
        CRGSpeakAction* a = NewAction();
        if (!a) return;
        Codes(a->text, {kRGPhrasePleaseWithin, kRGPhraseAlong, kRGPhraseCurrent, kRGPhraseRoad, kRGPhraseContinue,
                        kRGPhraseDrive});
        a->replayText = a->text;
        // The driver is told the way to the manoeuvre itself, which lies behind the end of the
        // stretch.
        const int d = m_stretchTarget[0] - r;
        if (d <= 10000)
            CRGVCContainer::AppendDistanceWithPrecision(a->text, 2, static_cast<unsigned>(d < 0 ? 0 : d));
        else
            CRGVCContainer::AppendDistance(a->text, static_cast<unsigned>(d));
        Codes(a->text, {kRGPhraseFullStop});
        a->replayText += kDist;
        Codes(a->replayText, {kRGPhraseFullStop});
        a->voiceType = 14;
        a->promptKind = 29;
        a->speakAttr = 9;
        SetRange(a, r, m_stretchTarget[0], r, 25, -25);
        InsertAction(a, 0);
        // Noted only after the prompt is queued, so a cycle that got no memory tries again in the
        // next one.
        m_straightTime = now;
        m_straightPos = r;
    } else if (r >= m_stretchEnd[0] && m_stretchCount > 1) {
        // One passed stretch is dropped in a call. The last one stays even when it is passed: it
        // matches no position any more, and a stretch recorded later is moved to the front by this
        // same branch.
        for (int i = 0; i + 1 < m_stretchCount; ++i) {
            m_stretchStart[i] = m_stretchStart[i + 1];
            m_stretchEnd[i] = m_stretchEnd[i + 1];
            m_stretchInterval[i] = m_stretchInterval[i + 1];
            m_stretchTarget[i] = m_stretchTarget[i + 1];
        }
        --m_stretchCount;
        FirstReminderAtOnce();
    }
}

// ---------------------------------------------------------------- status

void CRGSpeakActionWriter::MarkLeg(const CRGSpeakAction* a) const {
    // The leg index comes from the manoeuvre, so it is held against the legs of the present route
    // before use.
    if (!a->markLeg || !m_route || a->legIndex < 0 || a->legIndex >= m_route->GetLegCount()) return;
    if (CRouteLeg* leg = m_route->GetLeg(a->legIndex)) leg->SetPassed();
}

// Steps every queued prompt on. Status 0 waits, 1 is due, 2 has been due and 3 is finished. A due
// prompt moves on at the next call, so the caller has to fetch it with GetAction between two
// calls.
int CRGSpeakActionWriter::UpdateDistances(const _RG_Position_t* pos) {
    if (!pos || !m_actions) return kRGInvalidParam;
    const int r = pos->routeDist;
    for (int i = 0; i < m_actions->GetSize(); ++i) {
        CRGAction* base = *m_actions->GetAt(i);
        if (!base || base->GetActionType() != kRGActionSpeak) continue;
        CRGSpeakAction* a = static_cast<CRGSpeakAction*>(base);
        const int before = a->GetStatus();
        if (a->onSubStatus) {
            if (before == 1) {
                a->SetStatus(3);
            } else if (before == 0 &&
                       ((pos->subStatus == 4 && a->promptKind == 34) || (pos->subStatus == 5 && a->promptKind == 35))) {
                // The arrival says what the approach said already when the
                // destination has no name or side to tell: said once. The
                // approach told before a reroute is not told again.
                const bool repeats = m_nearSaid && (a->promptKind == 34 || a->text == m_nearText);
                a->SetStatus(repeats ? 3 : 1);
                // The near prompt is remembered even when it is finished unsaid as a repeat. Start
                // carries the memory to the next route, and m_arrivedAt makes DropAfterArrival
                // silence the distances to this destination.
                if (a->promptKind == 34) {
                    m_nearSaid = 1;
                    m_nearText = a->text;
                    RouteDestination(m_route, &m_nearDest);
                    m_arrivedAt = a->GetTargetDist();
                }
            }
        } else {
            const int remain = a->GetStartDist() - r;
            a->SetRemainDist(remain);
            if (before == 2) {
                a->SetStatus(3);
            } else if (before == 1) {
                a->SetStatus(2);
            } else if (before == 0 && remain >= a->GetHideDist() && remain <= a->GetShowDist()) {
                // The window is open. A prompt that does not fit in time stays at 0 and is tested
                // again at the next call, until the window closes.
                bool inTime = true;
                if (a->promptKind == 23) {
                    // Three characters a second must fit before the target.
                    const int v = static_cast<int>(pos->speed);
                    const int n = a->text.GetLength();
                    // A length of 20 needs (20 + 2) / 3, or 7 seconds. At speed 10 a target 90
                    // ahead leaves 9 and the prompt starts; at 70 ahead 7 is not less than 7 and
                    // it waits. The test for speed 0 comes first to avoid dividing by it.
                    inTime = v == 0 || (n + 2) / 3 < (a->GetTargetDist() - r) / v;
                }
                if (inTime) {
                    a->SetStatus(1);
                    if (a->saysDistanceLeft) SayDistanceLeft(a, a->afterDistance, r);
                }
            }
            // Read again, as the branches above may have changed it. A prompt that has just become
            // due is not finished here, so it is reported at least once; one that missed its
            // window or its target is closed. Without a matched position nothing is closed.
            const int now = a->GetStatus();
            if (pos->matched && (now == 0 || now == 2) && (remain < a->GetHideDist() || a->GetTargetDist() < r))
                a->SetStatus(3);
        }
        // Both ends count: a via point is passed whether its prompt was spoken or missed. The
        // comparison with the earlier status keeps the leg from being marked again in later calls.
        const int after = a->GetStatus();
        if (after != before && (after == 1 || after == 3)) MarkLeg(a);
    }
    // After the loop, so that a distance prompt which became due in this same pass is caught
    // before it is reported.
    if (m_arrivedAt >= 0) DropAfterArrival();
    return 1;
}

void CRGSpeakActionWriter::DropAfterArrival() {
    // Told it has arrived, the driver is not told afterwards, nor in the
    // same breath, how far the destination still is: such a prompt due now
    // or later (the approach's distance said from the last turn, a tier
    // prompt) is finished unsaid. The arrival made it due or came first.
    for (int i = 0; i < m_actions->GetSize(); ++i) {
        CRGAction* base = *m_actions->GetAt(i);
        if (!base || base->GetActionType() != kRGActionSpeak) continue;
        CRGSpeakAction* a = static_cast<CRGSpeakAction*>(base);
        const int status = a->GetStatus();
        // The prompts for the destination have its position as their target, so equal targets find
        // them. Those already spoken are left to end in the normal way.
        if (a->onSubStatus || a->GetTargetDist() != m_arrivedAt || status > 1) continue;
        // Voice types 20 to 22 are the tier, follow-up, junction exit and start prompts. Reminders
        // and road features keep speaking.
        if (a->voiceType < 20 || a->voiceType > 22) continue;
        a->SetStatus(3);
    }
}

namespace {

// A prompt is reported in the cycle it falls due.
bool Due(const CRGAction* a) { return a && a->GetStatus() == 1; }

}  // namespace

// Counts the due prompts only, the ones that GetAction picks from with its index.
int CRGSpeakActionWriter::GetActionCount() const { return CountActions(Due); }

// The action handed out still belongs to the list. Its text is rewritten when its status changes
// to due, so it is complete by the time it is found here.
int CRGSpeakActionWriter::GetAction(int index, CRGAction** out) const {
    if (!out || !m_actions) return kRGInvalidParam;
    CRGAction* a = FindAction(index, Due);
    if (!a) return kRGFail;
    *out = a;
    return 1;
}

// Without a configuration the text is left as it is and the call still counts as done.
int CRGSpeakActionWriter::FixVoiceText(CVString& text) const { return m_config ? RGFixVoiceText(*m_config, text) : 1; }

// ---------------------------------------------------------------- replay

int CRGSpeakActionWriter::GetReplayAction(const _RG_Position_t* pos, CRGSpeakAction** out) const {
    if (!out || !m_actions) return kRGInvalidParam;
    // With no actions at all the caller's pointer is set to null. When actions exist but none
    // fits, the pointer is not written, so the return value has to be looked at.
    if (m_actions->GetSize() == 0) {
        *out = nullptr;
        return kRGLoadedOne;
    }
    if (!pos || !pos->matched) return kRGLoadedOne;
    for (int i = 0; i < m_actions->GetSize(); ++i) {
        CRGAction* a = *m_actions->GetAt(i);
        if (!a || a->GetActionType() != kRGActionSpeak) continue;
        CRGSpeakAction* s = static_cast<CRGSpeakAction*>(a);
        // Takes the first prompt in list order whose target is still ahead. The status is not
        // asked for, so prompts already spoken can be repeated; features and the start prompt are
        // kept out by noReplay.
        if (s->noReplay == 0 && s->GetTargetDist() > pos->routeDist) {
            *out = s;
            return 1;
        }
    }
    return kRGLoadedOne;
}

// Builds the repeat with the distance left at this moment. Beyond 500,000 the stored words are
// replaced by a general sentence about following the road.
int CRGSpeakActionWriter::GetReplayText(const CRGSpeakAction* action, const _RG_Position_t* pos, int voiceMode,
                                        unsigned short** text, int* bytes) const {
    if (!action || !pos || !text || !bytes) return CRGVCContainer::kVoiceInvalidParam;
    const int d = action->GetTargetDist() - pos->routeDist;
    CVString tokens;
    if (d > 500000) {
        Codes(tokens, {kRGPhrasePleaseWithin, kRGPhraseAlong, kRGPhraseCurrent, kRGPhraseRoad, kRGPhraseContinue,
                       kRGPhraseDrive, kRGPhraseFullStop});
    } else {
        CVString words;
        // When the target is already behind, no distance is made, and the placeholder is replaced
        // by nothing.
        if (d >= 0) {
            // The precision rises with the distance: 7 gets 0, 45 gets 1, 1,500 gets 2 and 20,000
            // gets 3.
            const int precision = d < 10 ? 0 : d < 100 ? 1 : d < 10000 ? 2 : 3;
            CRGVCContainer::AppendDistanceWithPrecision(words, precision, static_cast<unsigned>(d));
        }
        tokens = action->replayText;
        static const unsigned short kDistUnits[] = {'<', 'D', 'I', 'S', 'T', '>', 0};
        static const unsigned short kNone[] = {0};
        if (!tokens.IsEmpty()) tokens.Replace(kDistUnits, words.IsEmpty() ? kNone : words.GetBuffer());
    }
    int units = 0;
    *text = nullptr;
    // The text is allocated by GetVoice, as in SpeakingSeconds, and is the caller's to free. The
    // units include the terminator, and so does the size in bytes.
    const int r = m_phrases.GetVoice(voiceMode, tokens, text, &units);
    *bytes = 2 * units;
    return r;
}

// ---------------------------------------------------------------- phrases

bool CRGSpeakActionWriter::IsCountedCrossing(int t, int v) {
    // Tells whether the direction bits v of a crossing on the way count for a manoeuvre with icon
    // t. Two groups of icons look at different bits, and for all other icons no crossing counts.
    switch (t) {
        case 2:
        case 3:
        case 4:
        case 12:
        case 19:
            return (v & 0x0E) != 0;
        case 6:
        case 7:
        case 8:
        case 11:
        case 18:
            // The low byte being 64 or more means that bit 64 or bit 128 is set, so together with
            // 0x20 any of the three upper bits is enough.
            return (v & 0xFF) >= 64 || (v & 0x20) != 0;
        default:
            return false;
    }
}

namespace {
// The counting routine passes the direction first and the icon second, so the two are swapped
// here.
bool CrossingTest(int direction, int kind) { return CRGSpeakActionWriter::IsCountedCrossing(kind, direction); }
}  // namespace

// Puts the phrase together in the order it is spoken. The turn words have to come first, because
// they report through `named` whether the road ahead needs no further naming by AppendEnterRoad.
void CRGSpeakActionWriter::BuildTurnPhrase(int stage, const CRGGuidePoint& prev, const CRGGuidePoint& m,
                                           CVString& tokens) const {
    int named = 0;
    AppendTurnWords(stage, m, named, tokens);
    if (!named) AppendEnterRoad(stage, m, tokens);
    if (m.rec.exitName[0] || m.rec.directionName[0]) AppendExitDirection(stage, m, tokens);
    AppendLaneChangeHint(stage, prev, m, tokens);
}

// Writes the manoeuvre, then a slope, then the change of road, as far as each applies. named
// becomes 1 when the road needs no further mention; on an early return it stays 0.
int CRGSpeakActionWriter::AppendTurnWords(int stage, const CRGGuidePoint& m, int& named, CVString& tokens) const {
    named = 0;
    if (!m.IsValid()) return kRGInvalidParam;
    const int icon = m.rec.iconCode;
    const Tier t = TierOf(m);

    // Which crossing, counted over the final stretch.
    if (RGIsLastStages(stage)) {
        int k1 = 0;
        const _RP_GuideIdx_t idx = m.GetGuideIdx();
        // Counts the crossings passed on the last stretch. With a final distance of 60 and a lead
        // of 90 it begins 60 + 30 + 25, or 115, before the manoeuvre and ends at it.
        CountGuideInfosInRange(idx, Pos(m) - t.final - t.lead / 3 - 25, 25 + t.final + t.lead / 3, icon, &CrossingTest,
                               k1);
        if (k1 > 0) {
            int k2 = 0;
            // The closer tier speaks earlier, so the road from its start to that last stretch is
            // counted as well. With a closer distance of 200 it runs from 290 to 115 before the
            // manoeuvre, a length of 175, so the two ranges meet without overlap.
            if (stage == kRGStageCloser)
                CountGuideInfosInRange(idx, Pos(m) - t.closer - t.lead, t.closer + t.lead - (t.final + t.lead / 3) - 25,
                                       icon, &CrossingTest, k2);
            // A crossing in the earlier part would make the number wrong for a driver counting
            // from where he hears it, so then no number is said.
            if (stage == kRGStageFinal || k2 == 0) {
                Codes(tokens, {kRGPhraseAt});
                // The crossings counted lie before the turn: two of them make it the third
                // junction.
                CRGVCContainer::AppendOrdinal(tokens, static_cast<unsigned>(k1 + 1));
                Codes(tokens, {kRGPhraseJunction});
            }
        }
    }

    // The words of a turn icon (0: no second word); icons not listed say
    // nothing here.
    struct IconWords {
        int icon;
        int first;
        int second;
    };
    static const IconWords kWords[] = {
        // icon                        first word              second word
        {kRGIconStraight, kRGPhraseGoStraight, 0},
        {kRGIconBearRight, kRGPhraseBearRight, 0},
        {kRGIconRight, kRGPhraseTurnRight, 0},
        {kRGIconSharpRight, kRGPhraseSharpRight, 0},
        {kRGIconUTurn, kRGPhraseUTurn, 0},
        {kRGIconSharpLeft, kRGPhraseSharpLeft, 0},
        {kRGIconLeft, kRGPhraseTurnLeft, 0},
        {kRGIconBearLeft, kRGPhraseBearLeft, 0},
        {kRGIconForkLeft, kRGPhraseKeepLeft, kRGPhraseAhead},
        {kRGIconForkRight, kRGPhraseKeepRight, kRGPhraseAhead},
        {kRGIconKeepLeftMain, kRGPhraseKeepLeft, kRGPhraseStraightOn},
        {kRGIconLeftmostStraight, kRGPhraseKeepLeftmost, kRGPhraseStraightOn},
        {kRGIconKeepRightMain, kRGPhraseKeepRight, kRGPhraseStraightOn},
        {kRGIconRightmostStraight, kRGPhraseKeepRightmost, kRGPhraseStraightOn},
        {kRGIconMiddleStraight, kRGPhraseKeepMiddle, kRGPhraseStraightOn},
        {kRGIconLeaveLeft, kRGPhraseKeepLeft, kRGPhraseAhead},
        {kRGIconLeaveRight, kRGPhraseKeepRight, kRGPhraseAhead},
        {kRGIconKeepLeft, kRGPhraseKeepLeftmost, 0},
        {kRGIconKeepRight, kRGPhraseKeepRightmost, 0},
        {kRGIconKeepMiddle, kRGPhraseKeepMiddle, 0},
        {kRGIconStayLeft, kRGPhraseKeepLeft, kRGPhraseStraightOn},
        {kRGIconStayRight, kRGPhraseKeepRight, kRGPhraseStraightOn},
        {kRGIconStayLeftmost, kRGPhraseKeepLeftmost, kRGPhraseStraightOn},
        {kRGIconStayMiddle, kRGPhraseKeepMiddle, kRGPhraseStraightOn},
        {kRGIconStayRightmost, kRGPhraseKeepRightmost, kRGPhraseStraightOn},
    };
    if (icon == kRGIconRoundabout) {
        const int dir = m.rec.ringDirection;
        if (stage == kRGStageJunctionExit) {
            Codes(tokens, {kRGPhraseDriveOutOf, kRGPhraseRoundabout});
        } else if (dir >= 1 && dir <= 4) {
            // Directions 1 to 4 pick the words from this table. Any other value gives no
            // direction, and the exit is told by its number instead.
            static const int kRound[] = {kRGPhraseTurnLeft, kRGPhraseGoStraight, kRGPhraseTurnRight, kRGPhraseUTurn};
            Codes(tokens, {kRGPhraseGoAround, kRGPhraseRoundabout, kRound[dir - 1]});
        } else {
            Codes(tokens, {kRGPhraseEnter, kRGPhraseRoundabout, kRGPhraseTake});
            CRGVCContainer::AppendOrdinal(tokens, static_cast<unsigned>(m.rec.ringExit));
            Codes(tokens, {kRGPhraseExit});
        }
    } else if (icon == kRGIconTollStation) {
        Codes(tokens, {kRGPhraseEnter});
        const CVString station = Name(m.rec.destName);
        if (!station.IsEmpty()) {
            CRGVCContainer::AppendText(tokens, station);
            // The word is added only when the name does not already bring it, so it is not said
            // twice.
            if (!Contains(station, u"收费站")) Codes(tokens, {kRGPhraseTollStation});
        } else {
            Codes(tokens, {kRGPhraseTollStation});
        }
    } else if (icon == kRGIconDestination) {
        Codes(tokens, {kRGPhraseArrive, kRGPhraseDestination, kRGPhraseNearby});
        if (stage == kRGStageFinal && (m.rec.destSide == 1 || m.rec.destSide == 2))
            Codes(tokens, {kRGPhraseComma, kRGPhraseDestination, kRGPhraseLiesOn, kRGPhraseRoad,
                           m.rec.destSide == 1 ? kRGPhraseLeft : kRGPhraseRight, kRGPhraseSide});
    } else if (RGIsViaIcon(icon)) {
        Codes(tokens, {kRGPhraseArrive});
        // The number of the via point: destination bit 2 is the first, bit 4 the second, bit 16
        // the fourth. 0 means that no such bit is set.
        int via = 0;
        for (int i = 0; i < 4 && !via; ++i)
            if (m.HasDestBit(2 << i)) via = i + 1;
        const CVString name = Name(m.rec.destName);
        // The name is kept for the final stage. Before that the point is told by its number.
        if (stage == kRGStageFinal && !name.IsEmpty() && !IsPlaceholderName(name)) {
            CRGVCContainer::AppendText(tokens, name);
        } else {
            Codes(tokens, {kRGPhraseViaPoint});
            // With no more than two legs there is a single via point, and it is not numbered.
            if (via == 1 && m.rec.legCount > 2) Codes(tokens, {kRGPhraseDigitOne});
            // Relies on the codes of the digits following each other: for the third point the code
            // is two above that of digit one.
            if (via >= 2) Codes(tokens, {kRGPhraseDigitOne - 1 + via});
        }
        Codes(tokens, {kRGPhraseNearby});
        if (stage == kRGStageFinal && (m.rec.destSide == 1 || m.rec.destSide == 2)) {
            Codes(tokens, {kRGPhraseComma, kRGPhraseViaPoint});
            if (via == 1 && m_route && m_route->GetLegCount() > 2) Codes(tokens, {kRGPhraseDigitOne});
            if (via >= 2) Codes(tokens, {kRGPhraseDigitOne - 1 + via});
            Codes(tokens, {kRGPhraseLiesOn, kRGPhraseRoad, m.rec.destSide == 1 ? kRGPhraseLeft : kRGPhraseRight,
                           kRGPhraseSide});
            CRGVCContainer::AppendDistanceWithPrecision(tokens, 0,
                                                        static_cast<unsigned>(std::max(0, m.rec.destSideDist)));
        }
    } else if (icon == kRGIconFerryEntrance) {
        Codes(tokens, {kRGPhraseArrive, kRGPhraseFerry, kRGPhraseEntrance});
    } else if (icon == kRGIconFerryExit) {
        Codes(tokens, {kRGPhraseArrive, kRGPhraseFerry, kRGPhraseExit});
    } else {
        for (const IconWords& w : kWords) {
            if (w.icon != icon) continue;
            Codes(tokens, {w.first});
            if (w.second) Codes(tokens, {w.second});
        }
    }

    // Entering a service area ends the phrase here; the road behind the turn is left to
    // AppendEnterRoad.
    if ((m.GetKinds() & kRGKindTurn) && m.rec.serviceFlag) {
        const CVString area = Name(m.rec.serviceName);
        Codes(tokens, {kRGPhraseComma, kRGPhraseEnter});
        CRGVCContainer::AppendText(tokens, area);
        if (!Contains(area, u"服务区")) Codes(tokens, {kRGPhraseServiceArea});
        return 1;
    }
    // Roundabouts and end points get no road words here. named is still 0, so AppendEnterRoad can
    // add the road.
    if (icon == kRGIconRoundabout || RGIsEndpointIcon(icon)) return 1;

    bool slopeSaid = false;
    if (m.rec.slope == 1) {
        Codes(tokens, {kRGPhraseUphill});
        slopeSaid = true;
    } else if (m.rec.slope != 0) {
        Codes(tokens, {kRGPhraseDownhill});
        slopeSaid = true;
    }

    const CVString a = InLinkName(m);
    const CVString b = PointRoadName(m);
    CRPLink* in = nullptr;
    CRPLink* out = nullptr;
    m.GetInLink(in);
    m.GetLastOutLink(out);
    const bool fi = in && in->IsFastRoad();
    const bool fo = out && out->IsFastRoad();
    const bool x = out && out->HasAttr0x20();
    const int k = m.rec.turnSubType;
    const int k2 = m.rec.turnReserved1;
    const bool sameName = Same(a, b);
    // Compared further down to find out whether any words about the road were added.
    const int lengthBefore = tokens.GetLength();
    auto sideRoadWord = [](const CVString& s) {
        return Contains(s, u"辅道") || Contains(s, u"辅路") || Contains(s, u"辅线");
    };
    bool plain = false;  // rule d applies
    // From an ordinary road onto a fast one. The earlier stages give the road's name, the final
    // one only its type, and the main road is said when the name stays the same.
    if (!fi && (fo || x)) {
        Codes(tokens, {kRGPhraseComma, kRGPhraseDriveInto});
        named = 1;
        if (sameName || k == 3 || k == 5)
            Codes(tokens, {kRGPhraseMainRoad});
        else if (stage != kRGStageFinal && !b.IsEmpty())
            CRGVCContainer::AppendText(tokens, b);
        else if (out && out->IsHighway())
            Codes(tokens, {kRGPhraseExpressway});
        else if (out && out->IsUrbanExpressway())
            Codes(tokens, {kRGPhraseUrbanExpressway});
    } else if (fi && (x || !fo)) {
        // Off a fast road, for these two sub-types onto its side road. The name is given before
        // the final stage, and the side road word only when the name lacks it.
        if (k == 2 || k == 6) {
            Codes(tokens, {kRGPhraseComma, kRGPhraseDriveInto});
            named = 1;
            if (!sameName && stage != kRGStageFinal && !b.IsEmpty() && !Contains(b, u"无名路")) {
                CRGVCContainer::AppendText(tokens, b);
                if (!sideRoadWord(b)) Codes(tokens, {kRGPhraseSideRoad});
            } else {
                Codes(tokens, {kRGPhraseSideRoad});
            }
        } else {
            bool said = false;
            // The road being left is told only when it has a real name that differs from the new
            // one. In the final stage its type takes the place of the name, and since this does
            // not name the new road, named is not set.
            if (!a.IsEmpty() && !Contains(a, u"无名路") && !sameName) {
                Codes(tokens, {kRGPhraseComma, kRGPhraseDriveOutOf});
                said = true;
                if (stage != kRGStageFinal) {
                    CRGVCContainer::AppendText(tokens, a);
                    named = 1;
                } else if (in && in->IsHighway()) {
                    Codes(tokens, {kRGPhraseExpressway});
                } else if (in && in->IsUrbanExpressway()) {
                    Codes(tokens, {kRGPhraseUrbanExpressway});
                }
            }
            if (!b.IsEmpty() && (!sameName || stage != kRGStageFinal)) {
                Codes(tokens, {kRGPhraseComma, kRGPhraseEnter});
                CRGVCContainer::AppendText(tokens, b);
                named = 1;
                said = true;
            }
            // When neither road gave any words, the general rule below gets its turn.
            plain = !said;
        }
    } else {
        plain = true;
    }
    // Sub-types 2, 3, 5 and 6 always pass. Type 4 needs a new road name, and type 1 needs a new
    // name or a second value other than 0.
    if (plain &&
        ((k == 1 && (!sameName || k2 != 0)) || k == 2 || k == 3 || k == 5 || k == 6 || (k == 4 && !sameName))) {
        Codes(tokens, {kRGPhraseComma, kRGPhraseDriveInto});
        if (stage == kRGStageFinal || stage == kRGStageFollowUp) {
            // The name is encoded in the same way as the tokens, since the search below compares
            // tokens and would not find the plain name.
            CVString bToken;
            if (!b.IsEmpty()) CRGVCContainer::AppendText(bToken, b);
            // In the two short stages only type 1 gives the name, and not when it stands anywhere
            // in the sentence already; tokens also holds what the caller wrote before.
            if (k == 1 && !b.IsEmpty() && tokens.Find(bToken.GetBuffer()) < 0) {
                named = 1;
                if (!sameName) CRGVCContainer::AppendText(tokens, b);
            }
        } else if (!b.IsEmpty()) {
            named = 1;
            if (!sameName) CRGVCContainer::AppendText(tokens, b);
        }
        if (k == 2 || k == 4 || k == 6) {
            // The side road word is left out only when a name containing it was said just above,
            // which the two short stages do not do.
            if (!(!sameName && stage != kRGStageFinal && stage != kRGStageFollowUp && sideRoadWord(b)))
                Codes(tokens, {kRGPhraseSideRoad});
        } else if (k == 3 || k == 5 || (k == 1 && k2 != 0)) {
            if (!(!sameName && (Contains(b, u"主路") || Contains(b, u"主道")))) Codes(tokens, {kRGPhraseMainRoad});
        }
    }
    const bool roadWords = tokens.GetLength() != lengthBefore;
    // A road that keeps its name counts as told, so BuildTurnPhrase does not call AppendEnterRoad
    // for it.
    if (sameName) named = 1;

    // With nothing said after the side to keep to, the sentence would break off, so a verb is
    // added to close it.
    if (!slopeSaid && !roadWords) {
        const bool keepOrLane = icon == kRGIconForkLeft || icon == kRGIconForkRight || icon == kRGIconLeaveLeft ||
                                icon == kRGIconLeaveRight || icon == kRGIconKeepLeft || icon == kRGIconKeepRight ||
                                icon == kRGIconKeepMiddle;
        const bool unnamedFollowUp = Contains(a, u"无名路") && stage == kRGStageFollowUp && named == 0 &&
                                     ((icon >= kRGIconRoundaboutExit && icon <= kRGIconVia4) ||
                                      icon == kRGIconLeftMain || icon == kRGIconRightMain);
        if (keepOrLane || unnamedFollowUp) Codes(tokens, {kRGPhraseDrive});
    }
    return 1;
}

void CRGSpeakActionWriter::AppendEnterRoad(int stage, const CRGGuidePoint& m, CVString& tokens) const {
    // Only the distance tiers and the junction exit name the road being entered.
    if (!((RGIsTierStage(stage)) || stage == kRGStageJunctionExit)) return;
    CRPLink* in = nullptr;
    CRPLink* out = nullptr;
    m.GetInLink(in);
    m.GetLastOutLink(out);
    if (!in || !out) return;
    const CVString b = PointRoadName(m);
    if (b.IsEmpty()) return;
    CVString a;
    in->GetName(a);
    // An unnamed road is given the placeholder name for the comparison below. Going from one road
    // with this name to another of the same class then adds no words.
    if (a.IsEmpty()) a = W(u"无名路");
    FixVoiceText(a);
    // The same name on a road of another class is still told, and so is every named road after a
    // roundabout exit.
    if (!Same(a, b) || in->GetRoadClass() != out->GetRoadClass() ||
        (stage == kRGStageJunctionExit && m.rec.iconCode == kRGIconRoundabout)) {
        Codes(tokens, {kRGPhraseComma, kRGPhraseEnter});
        CRGVCContainer::AppendText(tokens, b);
        // The pause before what follows. Codes takes it away again when a full stop comes next.
        CRGVCContainer::AppendText(tokens, CVString(W(u" ")));
    }
}

void CRGSpeakActionWriter::AppendExitDirection(int stage, const CRGGuidePoint& m, CVString& tokens) const {
    // The direction is given from far to near only; the two last stages are kept short. The test
    // takes a range and so depends on the order of the stage values.
    if (stage < kRGStageFar || stage > kRGStageNear) return;
    const CVString e = Name(m.rec.exitName);
    CVString d = Name(m.rec.directionName);
    if (e.IsEmpty() && d.IsEmpty()) return;
    Codes(tokens, {kRGPhraseComma, kRGPhraseTowards});
    if (!e.IsEmpty()) {
        CRGVCContainer::AppendText(tokens, e);
        // With an exit name alone the phrase ends here. With both names the direction follows
        // after a comma.
        if (d.IsEmpty()) {
            Codes(tokens, {kRGPhraseDirection});
            return;
        }
        Codes(tokens, {kRGPhraseComma});
    }
    FixVoiceText(d);
    CRGVCContainer::AppendText(tokens, d);
    if (!Contains(d, u"方向")) Codes(tokens, {kRGPhraseDirection});
}

void CRGSpeakActionWriter::AppendLaneChangeHint(int stage, const CRGGuidePoint& prev, const CRGGuidePoint& m,
                                                CVString& tokens) const {
    if ((stage != kRGStageMiddle && stage != kRGStageNear && stage != kRGStageFollowUp) ||
        m.rec.iconCode == kRGIconRoundaboutExit || !m.rec.laneChange)
        return;
    const Tier t = TierOf(m);
    // The road available for changing lanes: from the previous point, or from the start of the
    // route when there is none.
    int d = Pos(m);
    if (prev.IsValid() && m.IsValid()) {
        d = Pos(m) - Pos(prev);
        if (d < 1) return;
    }
    // Joined to a follow-up prompt, the hint is useful only for a manoeuvre at a medium distance:
    // nearer it comes too late, farther the tier prompts will still give it.
    if (stage == kRGStageFollowUp && (d < t.near || d > t.middle)) return;
    Codes(tokens, {kRGPhraseComma, kRGPhrasePleaseWithin, kRGPhraseMind, kRGPhraseChangeLane});
}

void CRGSpeakActionWriter::AppendArrivalWords(const CRGGuidePoint& m, CVString& tokens) const {
    Codes(tokens, {kRGPhraseArrive});
    const CVString name = Name(m.rec.destName);
    // Without a usable name and without a side these words become the same as those of the near
    // prompt, kind 34. UpdateDistances finds that by comparing the texts and says them once.
    if (!name.IsEmpty() && !IsPlaceholderName(name))
        CRGVCContainer::AppendText(tokens, name);
    else
        Codes(tokens, {kRGPhraseDestination});
    Codes(tokens, {kRGPhraseNearby});
    // The side is told only with a distance above 0, which is then said as well.
    if ((m.rec.destSide == 1 || m.rec.destSide == 2) && m.rec.destSideDist > 0) {
        Codes(tokens, {kRGPhraseComma, kRGPhraseDestination, kRGPhraseLiesOn, kRGPhraseRoad,
                       m.rec.destSide == 1 ? kRGPhraseLeft : kRGPhraseRight, kRGPhraseSide});
        CRGVCContainer::AppendDistanceWithPrecision(tokens, 0, static_cast<unsigned>(m.rec.destSideDist));
    }
}

// ---------------------------------------------------------------- road features

int CRGSpeakActionWriter::FetchFeature() {
    if (!m_sign) return kRGFail;
    CRGGuidePoint found;
    int r;
    if (m_curFeature.IsValid()) {
        r = m_sign->FindNextAfter(&kFeatureFilter, m_curFeature, found);
        // The last feature has left the window, so the search goes on from the first one still
        // held.
        if (r == kRGNotHeld) r = m_sign->FindNext(&kFeatureFilter, found);
    } else {
        r = m_sign->FindNext(&kFeatureFilter, found);
    }
    // A full window is searched again once trimming made room, as when a
    // point was loaded; taking its empty answer would start over from the
    // first point and say everything again.
    if (r == kRGWindowFull) r = kRGLoadedOne;
    // While data is loading both points stay, and the same search is made again in the next cycle.
    // Otherwise the current point becomes the previous one, which IsFeatureMuted needs to judge
    // the distance between two cameras.
    if (r != kRGLoadedOne) {
        m_prevFeature = m_curFeature;
        m_curFeature.Clear();
        if (r == kRGDone || r == kRGLastGuide) m_curFeature = found;
    }
    return r;
}

// Returns 1 when the driver's settings or the surroundings speak against the prompt. The setting
// for features as a whole mutes everything at value 2; those for single kinds mute at any value
// other than 0.
int CRGSpeakActionWriter::IsFeatureMuted(const CRGGuidePoint& prev, const CRGGuidePoint& x, int kind) const {
    if (GetVoiceSetting(kRGVoiceWordFeatures) == 2) return 1;
    switch (kind) {
        case kRGKindJoint: {
            if (GetVoiceSetting(kRGVoiceWordMerge)) return 1;
            CRPLink* in = nullptr;
            x.GetInLink(in);
            // Merging traffic is told on highways only. A point without an incoming link is not
            // muted.
            return in && !in->IsHighway() ? 1 : 0;
        }
        case kRGKindFacility: {
            // A facility can carry several of these bits; the first one tested decides which
            // setting applies.
            const int f = x.rec.facilitySubBits;
            if (f & 8) return GetVoiceSetting(kRGVoiceWordTollStation) ? 1 : 0;
            if (f & 4) return GetVoiceSetting(kRGVoiceWordTunnel) ? 1 : 0;
            if (f & 16) return GetVoiceSetting(kRGVoiceWordBridge) ? 1 : 0;
            return 0;
        }
        case kRGKindWarning: {
            const int w = FirstWarning(x);
            if (w == kWarnCamera) {
                // Two cameras less than 50 apart are told as one. Only the feature fetched just
                // before is looked at.
                if (prev.IsValid() && (prev.GetKinds() & kRGKindWarning) && (prev.rec.warningSubBits & kWarnCamera) &&
                    Pos(x) - Pos(prev) < 50)
                    return 1;
            } else if (m_route && m_route->GetLegCount() > 0) {
                const CRouteLeg* last = m_route->GetLeg(m_route->GetLegCount() - 1);
                const int end = static_cast<int>(last->GetAddDist() + last->GetLength());
                // Within 100 of the end of the route, on either side, warnings other than cameras
                // are not worth telling any more.
                if (std::abs(end - Pos(x)) < 100) return 1;
            }
            switch (w) {
                case kWarnCamera:
                    return GetVoiceSetting(x.rec.warningType == 1 ? kRGVoiceWordSpeedCamera : kRGVoiceWordOtherCamera)
                               ? 1
                               : 0;
                case kWarnAccident:
                    return GetVoiceSetting(kRGVoiceWordAccident) ? 1 : 0;
                case kWarnBridge:
                    return GetVoiceSetting(kRGVoiceWordBridge) ? 1 : 0;
                case kWarnRailway:
                    return GetVoiceSetting(kRGVoiceWordRailway) ? 1 : 0;
                case kWarnRocks:
                    return GetVoiceSetting(kRGVoiceWordFallingRocks) ? 1 : 0;
                case kWarnBend:
                    return GetVoiceSetting(kRGVoiceWordBend) ? 1 : 0;
                case kWarnSteep:
                    return GetVoiceSetting(kRGVoiceWordSteepSlope) ? 1 : 0;
                case kWarnLimit:
                    return GetVoiceSetting(kRGVoiceWordSpeedLimit) ? 1 : 0;
                default:
                    return 0;
            }
        }
        case kRGKindRegion:
            return GetVoiceSetting(kRGVoiceWordRegion) ? 1 : 0;
        case kRGKind512: {
            if (!m_route) return 0;
            const _RP_GuideIdx_t idx = x.GetGuideIdx();
            const CRouteLeg* leg = m_route->GetLeg(idx.leg);
            const CRouteStep* step = leg ? leg->GetStep(static_cast<uint32_t>(idx.step)) : nullptr;
            if (!step || step->GetGuideInfoCount() < 1 || step->GetLinkCount() < 1) return 0;
            const CGuideInfo* lastGuide = step->GetGuideInfo(static_cast<uint32_t>(step->GetGuideInfoCount() - 1));
            // The road left from this point to the last guide point of its step, which is what the
            // driver is going straight on towards.
            const int f = static_cast<int>(lastGuide->GetAddDist()) - Pos(x);
            // The road class of the step's last link picks the distances.
            const CRPLink* lastLink = step->GetLink(static_cast<uint32_t>(step->GetLinkCount() - 1));
            // The rows are the ones TierOf uses, but chosen by the end of the step and not by the
            // point itself.
            const int b = lastLink->IsHighwayMainRoad() ? 0 : lastLink->IsUrbanExpresswayMainRoad() ? 7 : 14;
            const int ne = Tuning(b + 2), fi = Tuning(b + 4), lead = Tuning(b + 6);
            // Too close to the manoeuvre's final prompt, whatever the settings say. With a final
            // distance of 60 and a lead of 90 the limit is 60 + 30 + 25, or 115.
            if (f < fi + lead / 3 + 25) return 1;
            // The setting mutes the prompt only beyond the near distance; nearer than that it is
            // still spoken.
            return GetVoiceSetting(kRGVoiceWordStraightReminder) && f > ne ? 1 : 0;
        }
        default:
            return 0;
    }
}

// Words for a merge point, chosen by the side it lies on. On failure nothing has been added to the
// tokens.
int CRGSpeakActionWriter::ConnectJointPhrase(const CRGGuidePoint& x, CVString& tokens) const {
    if (!(x.rec.jointSubBits & (4 | 8 | 16 | 32))) return kRGFail;
    switch (x.rec.jointSide) {
        case 1:
            Codes(tokens, {kRGPhraseLeft, kRGPhraseSide, kRGPhraseThereIs, kRGPhraseMergePoint});
            return 1;
        case 2:
            Codes(tokens, {kRGPhraseRight, kRGPhraseSide, kRGPhraseThereIs, kRGPhraseMergePoint});
            return 1;
        case 3:
            Codes(tokens, {kRGPhraseThereIs, kRGPhraseThisLane, kRGPhraseMergePoint});
            return 1;
        default:
            NLog(5, "%s", "CRGSpeakActionWriter::ConnectJointPhrase Error!");
            return kRGFail;
    }
}

// Builds the words in a string of its own and adds them only at the end, so on failure the
// caller's tokens and voice type are unchanged.
int CRGSpeakActionWriter::BuildFeaturePhrase(const CRGGuidePoint& x, int kind, int distance, CVString& tokens,
                                             int* voiceType) const {
    CVString words;
    int vt = 0;
    switch (kind) {
        case kRGKindJoint:
            if (ConnectJointPhrase(x, words) != 1) return kRGFail;
            vt = 1;
            break;
        case kRGKindFacility: {
            const int f = x.rec.facilitySubBits;
            if (f & 8) {
                const CVString name = Name(x.rec.facilityName);
                CRGVCContainer::AppendText(words, name);
                if (!Contains(name, u"收费站")) Codes(words, {kRGPhraseTollStation});
                Codes(words, {kRGPhraseComma, kRGPhraseMind, kRGPhraseSlowDown});
            } else if (f & 4) {
                Codes(words, {kRGPhraseTunnel, kRGPhraseComma, kRGPhrasePlease, kRGPhraseLightsOn});
            } else {
                return kRGFail;
            }
            vt = 11;
            break;
        }
        case kRGKindWarning:
            // Only the first warning of the point is put into words, even when several bits are
            // set.
            switch (FirstWarning(x)) {
                case kWarnCamera:
                    CRGVCContainer::AppendDistance(words, static_cast<unsigned>(std::max(0, distance)));
                    if (x.rec.warningType == 1) {
                        Codes(words, {kRGPhraseComma, kRGPhraseThereIs, kRGPhraseSpeedLimit, kRGPhraseCamera});
                        if (x.rec.warningValue > 0) {
                            Codes(words, {kRGPhraseComma, kRGPhraseSpeedLimit});
                            CRGVCContainer::AppendDistance(words, static_cast<unsigned>(x.rec.warningValue));
                        }
                    } else if (x.rec.warningType >= 2 && x.rec.warningType <= 4) {
                        static const int kWhich[] = {kRGPhraseCycleLane, kRGPhraseBusLane, kRGPhraseViolation};
                        Codes(words,
                              {kRGPhraseComma, kRGPhraseThereIs, kWhich[x.rec.warningType - 2], kRGPhraseCamera});
                    }
                    vt = 16;
                    break;
                case kWarnAccident:
                    Codes(words, {kRGPhraseAccidentStretch});
                    vt = 13;
                    break;
                case kWarnBridge:
                    Codes(words, {kRGPhraseBridge});
                    vt = 10;
                    break;
                case kWarnRailway:
                    Codes(words, {kRGPhraseRailwayCrossing, kRGPhraseComma, kRGPhrasePlease, kRGPhraseDriveCarefully});
                    vt = 9;
                    break;
                case kWarnRocks:
                    Codes(words, {kRGPhraseFallingRocks});
                    vt = 8;
                    break;
                case kWarnBend:
                    // The side is added to the phrase code below, so a value outside 1 to 3 would
                    // pick an unrelated phrase.
                    if (x.rec.bendSide < 1 || x.rec.bendSide > 3) return kRGFail;
                    Codes(words, {kRGPhraseSharpBend + x.rec.bendSide});
                    vt = 7;
                    break;
                case kWarnSteep:
                    Codes(words, {kRGPhraseSteepDescent});
                    vt = 6;
                    break;
                case kWarnLimit:
                    CRGVCContainer::AppendDistance(words, static_cast<unsigned>(std::max(0, distance)));
                    Codes(words, {kRGPhraseFrom, kRGPhraseComma, kRGPhraseStretch, kRGPhraseSpeedLimit});
                    CRGVCContainer::AppendDistance(words, static_cast<unsigned>(std::max(0, x.rec.warningValue)));
                    vt = 2;
                    break;
                default:
                    return kRGFail;
            }
            break;
        case kRGKindRegion: {
            CVString name = Name(x.rec.regionName);
            FixVoiceText(name);
            Codes(words, {kRGPhraseYouHaveEntered});
            CRGVCContainer::AppendText(words, name);
            vt = 4;
            break;
        }
        case kRGKind512:
            Codes(words, {kRGPhraseGoStraight});
            vt = 15;
            break;
        // Kinds without words of their own end here, kRGKindRoadName among them, and
        // MakeFeatureAction then queues nothing.
        default:
            return kRGFail;
    }
    Codes(words, {kRGPhraseFullStop});
    tokens += words;
    if (voiceType) *voiceType = vt;
    return 1;
}

// Queues one prompt for one kind of the point. It goes through the settings, the show distance,
// the words and the start position in turn, and any of the first three can end it.
void CRGSpeakActionWriter::MakeFeatureAction(const _RG_Position_t& pos, const CRGGuidePoint& prev,
                                             const CRGGuidePoint& x, int kind) {
    if (IsFeatureMuted(prev, x, kind)) return;
    int d = 0;
    const bool found = GetShowDistanceByKind(x, kind, d) == 1;
    // Regions and road names are told at the point itself, so they manage without a show distance
    // and use 0. All other kinds need one.
    if (!found && kind != kRGKindRegion && kind != kRGKindRoadName) return;
    if (kind == kRGKindRegion || kind == kRGKindRoadName) d = found ? d : 0;
    CVString phrase;
    int vt = 0;
    if (BuildFeaturePhrase(x, kind, d, phrase, &vt) != 1 || phrase.IsEmpty()) return;
    const Tier t = TierOf(x);
    const int r = pos.routeDist;
    // The voice needs the lead before the show distance is reached; kind 512 starts without it.
    int s = kind == kRGKind512 ? Pos(x) - d : Pos(x) - d - t.lead;
    if ((kind == kRGKind512 || kind == kRGKindJoint) && m_manoeuvre && Pos(x) > r) {
        // Not before the manoeuvres on the way have been passed.
        _tamor_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&> between;
        m_manoeuvre->CollectInRange(&kManoeuvreOnlyFilter, r, Pos(x) - r, between);
        // The start moves behind the last of the manoeuvres in between. For a turn ending at 700
        // and an after value of -30 a start of 600 becomes 730.
        for (int i = 0; i < between.GetSize(); ++i)
            if (End(between[i]) - t.after >= s) s = End(between[i]) - t.after;
    }
    int promptKind = 0;
    if (kind == kRGKindJoint) {
        CRPLink* in = nullptr;
        x.GetInLink(in);
        promptKind = in && in->IsHighway() ? 1 : 0;
    } else if (kind == kRGKindFacility) {
        const int f = x.rec.facilitySubBits;
        promptKind = (f & 8) ? 12 : (f & 4) ? 3 : (f & 16) ? 4 : 0;
    } else if (kind == kRGKindWarning) {
        switch (FirstWarning(x)) {
            case kWarnCamera:
                promptKind = x.rec.warningType == 1 ? 14 : 15;
                break;
            case kWarnAccident:
                promptKind = 9;
                break;
            case kWarnBridge:
                promptKind = 4;
                break;
            case kWarnRailway:
                promptKind = 5;
                break;
            case kWarnRocks:
                promptKind = 8;
                break;
            case kWarnBend:
                promptKind = 6;
                break;
            case kWarnSteep:
                promptKind = 7;
                break;
            case kWarnLimit:
                promptKind = 11;
                break;
            default:
                break;
        }
    } else if (kind == kRGKindRegion) {
        promptKind = 10;
    }
    CRGSpeakAction* a = NewAction();
    if (!a) return;
    // These kinds lie in front of the car; the others are told as something that holds now.
    if (kind == kRGKindJoint || kind == kRGKindFacility || kind == kRGKindWarning) Codes(a->text, {kRGPhraseAhead});
    a->text += phrase;
    a->voiceType = vt;
    a->promptKind = promptKind;
    a->speakAttr = 9;
    a->noReplay = 1;
    // The lower bound is minus the show distance but not below -25, so a region with distance 0
    // must fall due by its start. A start that was moved up shortens the window further.
    const int hide = kind == kRGKind512 ? -25 : std::max(-25, s + t.lead - Pos(x));
    SetRange(a, s, Pos(x), r, std::min(25, s - t.after), hide);
    InsertAction(a, 1);
}

// Announces a service area at two distances before it, and at the area itself how far the next one
// is.
void CRGSpeakActionWriter::MakeServiceAreaActions(const _RG_Position_t& pos, const CRGGuidePoint& x) {
    const int d1 = Tuning(ByRoadClass(x, 59, 60, 61));
    const int d2 = Tuning(ByRoadClass(x, 62, 63, 64));
    const Tier t = TierOf(x);
    const int r = pos.routeDist;
    const CVString name = Name(x.rec.facilityName);
    const bool saysArea = Contains(name, u"服务区") || Contains(name, u"停车区");
    for (int d : {d1, d2}) {
        // A prompt that would have to start before the last service area is left out, so two areas
        // close together are not mixed up. The position starts at 0, so the same test drops starts
        // before the route begins.
        if (Pos(x) - d - t.lead - m_lastServicePos < 0) continue;
        const int s = Pos(x) - d - t.lead;
        CRGSpeakAction* a = NewAction();
        if (!a) return;
        CVString tail;
        Codes(tail, {kRGPhraseComma, kRGPhraseApproaching});
        CRGVCContainer::AppendText(tail, name);
        // Added only when the name does not say already what kind of place it is.
        if (!saysArea) Codes(tail, {kRGPhraseServiceArea});
        Codes(a->text, {kRGPhraseAhead});
        CRGVCContainer::AppendDistance(a->text, static_cast<unsigned>(d));
        a->text += tail;
        Codes(a->text, {kRGPhraseFullStop});
        Codes(a->replayText, {kRGPhraseAhead});
        a->replayText += kDist;
        a->replayText += tail;
        a->voiceType = 12;
        a->promptKind = 13;
        a->speakAttr = 9;
        SetRange(a, s, Pos(x), r, 0, -25);
        InsertAction(a, 1);
    }
    CRPLink* in = nullptr;
    x.GetInLink(in);
    if (in && in->IsHighwayMainRoad() && x.rec.nextServiceDist != 0) {
        CRGSpeakAction* a = NewAction();
        if (a) {
            Codes(a->text, {kRGPhraseDistanceTo, kRGPhraseNext, kRGPhraseServiceArea, kRGPhraseStillToGo});
            // Copied before the distance is added, so that the repeat gets the placeholder in its
            // place.
            a->replayText = a->text;
            CRGVCContainer::AppendDistance(a->text, static_cast<unsigned>(std::max(0, x.rec.nextServiceDist)));
            Codes(a->text, {kRGPhraseFullStop});
            a->replayText += kDist;
            Codes(a->replayText, {kRGPhraseFullStop});
            a->voiceType = 12;
            a->promptKind = 13;
            a->speakAttr = 9;
            // The target lies 50 behind the area, which leaves the prompt open for a repeat for
            // that long; GetReplayAction passes over targets already reached.
            SetRange(a, Pos(x), Pos(x) + 50, r, 0, -25);
            InsertAction(a, 1);
        }
    }
    // The limit for the announcements of the next service area.
    m_lastServicePos = Pos(x);
}

// ---------------------------------------------------------------- congestion

namespace {

_RP_ShapeIdx_t VehicleShape(const _RG_Position_t& pos) {
    return _RP_ShapeIdx_t{pos.link[0], pos.link[1], pos.link[2], pos.link[3], pos.link[4]};
}

}  // namespace

// Looks for congestion ahead from time to time and queues a prompt when there is some. The check
// is paced by ticks and by distance, with a distance threshold that depends on the road.
void CRGSpeakActionWriter::MakeCongestionReminder(const _RG_Position_t& pos) {
    if (!m_route) return;
    const _RP_ShapeIdx_t idx = VehicleShape(pos);
    if (!m_route->IsShapeIdxValid(idx)) {
        NLog(5, "%s", "RouteShapeID Param Error!");
        return;
    }
    CRPLink* link = nullptr;
    m_route->GetLinkByIdx(_RP_LinkIdx_t{idx.leg, idx.step, idx.link, 0}, link);
    const int threshold = link && link->IsHighway()           ? Tuning(38)
                          : link && link->IsUrbanExpressway() ? Tuning(39)
                                                              : Tuning(40);
    const uint32_t now = NGetTickCount();
    const int r = pos.routeDist;
    // The first call only starts the clock, since MakeStartAction has just told any congestion
    // found at the start. A remembered position of 0 counts as not started.
    if (m_congestionTime == 0 || m_congestionPos == 0) {
        m_congestionTime = now;
        m_congestionPos = r;
        return;
    }
    const uint32_t since = now - m_congestionTime;
    // Due after 300,000 ticks in any case, and after 120,000 when the car has also driven farther
    // than the threshold. A car standing still is thus told less often.
    if (!(since > 300000u || (since > 120000u && r - m_congestionPos > threshold))) return;
    // Set before the phrase is built, so a look that finds nothing also waits the full time until
    // the next one.
    m_congestionTime = now;
    m_congestionPos = r;
    CVString phrase;
    int target = 0;
    if (BuildCongestionPhrase(pos, phrase, &target) != 1 || phrase.IsEmpty()) return;
    CRGSpeakAction* a = NewAction();
    if (!a) return;
    a->text = phrase;
    Codes(a->text, {kRGPhraseFullStop});
    a->voiceType = 5;
    a->speakAttr = 9;
    // Due at once, and open until the car reaches the place where the congestion begins.
    SetRange(a, r, target, r, 1, r - target);
    InsertAction(a, 0);
}

// Describes the first congestion worth telling within 10,000 ahead. It returns 1 also when there
// is nothing to tell, so callers have to test the text for being empty. target is written only
// together with words.
int CRGSpeakActionWriter::BuildCongestionPhrase(const _RG_Position_t& pos, CVString& tokens, int* target) const {
    if (!m_route) return kRGLoadedOne;
    if (m_route->GetCalcMode() == 32 || !pos.matched) return 1;
    CRoute* route = const_cast<CRoute*>(m_route);  // the copy takes the route's lock
    const _RP_ShapeIdx_t vehicle = VehicleShape(pos);
    if (!route->IsShapeIdxValid(vehicle)) {
        NLog(5, "%s", "RouteShapeID Param Error!");
        return kRGInvalidParam;
    }
    CNaviAString digest;
    uint32_t count = 0;
    _NE_RoadCondition_Item_t* items = nullptr;
    const int got = route->GetRoadCondition(digest, count, &items);
    if (got == 4) {
        NLog(5, "%s", "Routeguide Speak Action Write No Enough Memory");
        return kRGNoMemory;
    }
    if (got != 1 || count == 0 || !items) {
        // The list is the caller's to free, also when it came without entries.
        if (items) NFree(items);
        return 1;
    }

    // The item covering a shape point, searching on from the last one used.
    uint32_t cursor = 0;
    // The cursor only moves forward, which saves searching from the start for each link. Shape
    // points must therefore be asked for in rising order. With entries ending at 10 and 25, point
    // 10 belongs to the first and point 11 to the second; behind the last entry the status is 0.
    auto statusAt = [&](int absShape) {
        while (cursor < count && items[cursor].endPos < absShape) ++cursor;
        return cursor < count ? items[cursor].status : 0;
    };
    auto jammed = [](int st) { return st == 2 || st == 3; };
    // The absolute index of a link's last shape point.
    auto lastShape = [&](int leg, int step, int link, const CRPLink* l) {
        int abs = 0;
        route->GetAbsShapeIdx(_RP_ShapeIdx_t{leg, step, link, 0, 0}, abs);
        return abs + std::max(0, l->GetShapePointCount() - 1);
    };

    int vehicleAbs = 0;
    route->GetAbsShapeIdx(vehicle, vehicleAbs);
    const bool inJam = jammed(statusAt(vehicleAbs));
    // Back to the start, because the question about the car's own place has moved it.
    cursor = 0;
    const CRouteLeg* curLeg = route->GetLeg(vehicle.leg);
    const CRouteStep* curStep = curLeg->GetStep(static_cast<uint32_t>(vehicle.step));
    const CRPLink* curLink = curStep->GetLink(static_cast<uint32_t>(vehicle.link));
    _RP_ShapeIdx_t linkEnd{vehicle.leg, vehicle.step, vehicle.link, curLink->GetShapePointCount() - 1, 0};
    linkEnd.isLast = route->IsLastShapeIdx(linkEnd);
    const double toLinkEnd = route->GetTwoShapeNodeDist(vehicle, linkEnd);
    // The road left in the current step: the rest of this link and all links behind it.
    double g = toLinkEnd;
    for (int k = vehicle.link + 1; k < curStep->GetLinkCount(); ++k)
        g += curStep->GetLink(static_cast<uint32_t>(k))->GetLength();

    const int r = pos.routeDist;
    bool done = false;
    if (g >= 3000) {
        // e is the distance from the car to the start of the link being looked at, and v the one
        // at which the first congestion begins. The link the car is on is not examined.
        double e = toLinkEnd, total = 0, v = -1;
        bool verySlow = false;
        for (int k = vehicle.link + 1; k < curStep->GetLinkCount(); ++k) {
            const CRPLink* l = curStep->GetLink(static_cast<uint32_t>(k));
            if (e + l->GetLength() > 10000) break;
            // A car already in congestion is not told about the next 3,000, which may well be the
            // same one.
            if (!inJam || e >= 3000) {
                const int st = statusAt(lastShape(vehicle.leg, vehicle.step, k, l));
                // A link is judged by the status at its last shape point and then counts with its
                // whole length.
                if (jammed(st)) {
                    if (v < 0) v = e;
                    total += l->GetLength();
                    if (st == 3) verySlow = true;
                }
            }
            e += l->GetLength();
        }
        // Worth telling from more than 100 of it, or from more than 50 when that is over a tenth
        // of the road looked at: 80 counts on 700 but not on 1,000.
        if (total > 100 || (total > 50 && total > e / 10)) {
            Codes(tokens, {kRGPhraseAhead});
            CRGVCContainer::AppendDistance(tokens, static_cast<unsigned>(v));
            Codes(tokens, {kRGPhrasePlace, kRGPhraseDrive, verySlow ? kRGPhraseVerySlowTraffic : kRGPhraseSlowTraffic});
            if (target) *target = r + static_cast<int>(v);
            done = true;
        }
    }
    // The following steps are searched when the current one gave nothing and ends within the
    // 10,000.
    if (!done && g < 10000) {
        CVString prevFirstName;  // Q
        if (curStep->GetLinkCount() > 0) curStep->GetLink(0)->GetName(prevFirstName);
        int leg = vehicle.leg, step = vehicle.step;
        bool stop = false;
        while (!stop) {
            ++step;
            const CRouteLeg* lg = route->GetLeg(leg);
            // At the end of a leg the search goes on with the first step of the next one, and
            // stops behind the last leg.
            if (step >= lg->GetStepCount()) {
                ++leg;
                step = 0;
                if (leg >= route->GetLegCount()) break;
                lg = route->GetLeg(leg);
                if (lg->GetStepCount() < 1) break;
            }
            const CRouteStep* st = lg->GetStep(static_cast<uint32_t>(step));
            double sum = 0, f = -1;
            bool verySlow = false;
            CVString lastName;  // W
            for (int k = 0; k < st->GetLinkCount(); ++k) {
                const CRPLink* l = st->GetLink(static_cast<uint32_t>(k));
                // Stops the outer loop as well, but what was found in this step up to here is
                // still judged below.
                if (g + l->GetLength() > 10000) {
                    stop = true;
                    break;
                }
                if (!inJam || g >= 3000) {
                    const int s2 = statusAt(lastShape(leg, step, k, l));
                    if (jammed(s2)) {
                        if (f < 0) f = g;
                        sum += l->GetLength();
                        if (s2 == 3) verySlow = true;
                    }
                }
                // Asked for from the first congested link on, so at the end it comes from the last
                // link looked at in the step.
                if (f >= 0) l->GetName(lastName);
                g += l->GetLength();
            }
            const double stepLen = st->GetLength();
            // The same limits as above, with the length of the step in place of the road looked
            // at.
            if (sum > 100 || (sum > 50 && sum > stepLen / 10)) {
                const CVString& w = lastName;
                const CVString& q = prevFirstName;
                // In a short step the road's name is enough to place the congestion. In a long one
                // the distance to it is said first.
                if (stepLen <= 3000) {
                    if (!w.IsEmpty()) {
                        CRGVCContainer::AppendText(tokens, w);
                    } else if (!q.IsEmpty()) {
                        // Without a name for the congested road the one of the step before serves:
                        // the congestion comes after it.
                        CRGVCContainer::AppendText(tokens, q);
                        Codes(tokens, {kRGPhraseAfter});
                    } else {
                        Codes(tokens, {kRGPhraseAhead});
                        CRGVCContainer::AppendDistance(tokens, static_cast<unsigned>(f));
                        Codes(tokens, {kRGPhrasePlace});
                    }
                    if (!w.IsEmpty() || !q.IsEmpty()) {
                        Codes(tokens, {kRGPhraseThereIs});
                        CRGVCContainer::AppendDistance(tokens, static_cast<unsigned>(sum));
                    }
                } else {
                    Codes(tokens, {kRGPhraseAhead});
                    CRGVCContainer::AppendDistance(tokens, static_cast<unsigned>(f));
                    Codes(tokens, {kRGPhrasePlace});
                    if (!w.IsEmpty()) {
                        Codes(tokens, {kRGPhraseComma});
                        CRGVCContainer::AppendText(tokens, w);
                        Codes(tokens, {kRGPhraseThereIs});
                        CRGVCContainer::AppendDistance(tokens, static_cast<unsigned>(sum));
                    } else if (!q.IsEmpty()) {
                        Codes(tokens, {kRGPhraseComma});
                        CRGVCContainer::AppendText(tokens, q);
                        Codes(tokens, {kRGPhraseAfter, kRGPhraseThereIs});
                        CRGVCContainer::AppendDistance(tokens, static_cast<unsigned>(sum));
                    }
                }
                Codes(tokens, {kRGPhraseDrive, verySlow ? kRGPhraseVerySlowTraffic : kRGPhraseSlowTraffic});
                if (target) *target = r + static_cast<int>(f);
                // Only the nearest congested step is told.
                break;
            }
            prevFirstName.Empty();
            if (st->GetLinkCount() > 0) st->GetLink(0)->GetName(prevFirstName);
        }
    }
    // Every path from the search ends here, so the list is freed once.
    NFree(items);
    return 1;
}

}  // namespace navi
