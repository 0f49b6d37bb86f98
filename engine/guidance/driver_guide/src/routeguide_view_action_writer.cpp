/*
 * Turns the junctions of a route into timed view actions and keeps their distances and status up
 * to date. Write steps from turn to turn through m_previous and m_current and queues at most one
 * view per call, however far ahead the turn lies. UpdateDistances then works on the same queue and
 * moves the views from waiting (0) towards hidden (3) as the route distance grows. Start or Reset
 * must clear the walk before another route is followed.
 */
#include "engine/guidance/driver_guide/src/routeguide_view_action_writer.h"

#include <cstring>

#include "engine/guidance/util/NaviLog.h"
#include "vi/vos/vbase/VCMMap.h"

namespace navi {

namespace {

// Both the count and the index lookup use this test, so that an index fits the count; status 0, a
// view not yet due, is left out.
bool Reported(const CRGAction* a) { return a && a->GetStatus() >= 1 && a->GetStatus() <= 3; }

const unsigned short kUnnamed[] = {0x65E0, 0x540D, 0x8DEF, 0};  // 无名路

constexpr _RG_GP_Filter_t kJunctionFilter = {kRGKindTurn, 511, 0, 0, 0, 0, 0};

// A picture name (GBK bytes of at most 36, not necessarily terminated)
// into 32 units, zero-padded; a full 32 units carry no terminator.
void PictureName(const char* gbk, unsigned short* out) {
    std::memset(out, 0, kRGNameUnits * sizeof(unsigned short));
    // The bound comes first in the test, as a name that fills its 36 bytes has no zero to stop at.
    size_t n = 0;
    while (n < static_cast<size_t>(kRGTextBytes) && gbk[n]) ++n;
    _tamor_vi::CVCMMap::MultiByteToWideChar(0, reinterpret_cast<const unsigned char*>(gbk), static_cast<int>(n), out,
                                            kRGNameUnits);
}

// A road name into 32 units: at most 31 and a zero; "无名路" when empty.
void RoadName(const CRPLink* link, unsigned short* out) {
    std::memset(out, 0, kRGNameUnits * sizeof(unsigned short));
    _tamor_vi::CVString name;
    if (link) link->GetName(name);
    if (name.IsEmpty()) name = _tamor_vi::CVString(kUnnamed);
    for (int i = 0; i < name.GetLength() && i < kRGNameUnits - 1; ++i) out[i] = name.GetAt(i);
}

}  // namespace

void CRGViewActionWriter::ResetOwn() {
    m_finished = 0;
    m_previous.Clear();
    m_current.Clear();
}

int CRGViewActionWriter::Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
                               int simulation) {
    CRGActionWriter::Start(route, manoeuvre, sign, firstStart, simulation);
    ResetOwn();
    return 1;
}

int CRGViewActionWriter::Reset() {
    CRGActionWriter::Reset();
    ResetOwn();
    return 1;
}

int CRGViewActionWriter::Write(const _RG_Position_t* pos) {
    if (m_finished || !pos) return 1;
    if (!m_manoeuvre) return 1;
    bool found = false;
    // Turns without pictures are passed over in the same cycle.
    for (;;) {
        m_previous = m_current;
        // With no previous point yet, this start value sends the search to FindNext, as does the
        // same code from FindNextAfter.
        int r = kRGNotHeld;
        if (m_previous.IsValid()) r = m_manoeuvre->FindNextAfter(&kJunctionFilter, m_previous, m_current);
        if (r == kRGNotHeld) r = m_manoeuvre->FindNext(&kJunctionFilter, m_current);
        // Both codes end the walk, but kRGLastGuide still brings a point, so the last turn gets
        // its view.
        if (r == kRGRouteEnd || r == kRGLastGuide) m_finished = 1;
        found = r == kRGDone || r == kRGLastGuide;
        if (r != kRGDone || (m_current.IsValid() && m_current.rec.textCount >= 1)) break;
    }
    if (!found || !pos->matched || !m_current.IsValid() || m_current.rec.textCount < 1) return 1;
    WriteView(*pos);
    return 1;
}

void CRGViewActionWriter::WriteView(const _RG_Position_t& pos) {
    const CRGGuidePoint& p = m_current;
    CRGViewAction* v = NNew(CRGViewAction, 1);
    if (!v) {
        NLog(2, "%s", "RG --- No Enough Memory!");
        return;
    }
    const _RG_GP_TextEntry_t& t = p.rec.texts[0];
    v->SetActionType(kRGActionView);
    v->SetStatus(0);
    v->SetViewKind(t.type == 1 || t.type == 2 ? 1 : t.type == 3 ? 2 : 0);
    const int P = p.GetPosition();
    v->SetRemainDist(P - pos.routeDist);
    v->SetExtent(p.rec.outRoadWidth);
    const int S = ByRoadClass(p, Tuning(2), Tuning(9), Tuning(16));
    const int gap = -ByRoadClass(p, Tuning(5), Tuning(12), Tuning(19));
    // The view starts S before the turn, but not sooner than the gap after the previous turn. With
    // turns at 1000 and 1020, S 300 and gap 30, start goes from 720 to 1030, past the turn itself.
    int start = P - S;
    if (m_previous.IsValid() && m_previous.GetPosition() + gap >= start) start = m_previous.GetPosition() + gap;
    v->SetStartDist(start);
    v->SetTargetDist(P);
    v->SetShowDist(0);
    // Negative in the usual case: start 2700 and turn 3000 give -300, which the remaining distance
    // falls below once the turn is passed.
    v->SetHideDist(start - P);
    PictureName(t.text[0], v->record.picture1);
    PictureName(t.text[1], v->record.picture2);
    v->record.viewDist = S;
    v->record.remainDist = 0;
    v->record.secondDist = 0;
    CRPLink* in = nullptr;
    p.GetInLink(in);
    RoadName(in, v->record.roadAt);
    CRPLink* out = nullptr;
    if (p.rec.outLinkCount != 0) p.GetLastOutLink(out);
    RoadName(out, v->record.roadAfter);
    InsertAction(v, 0);
}

int CRGViewActionWriter::UpdateDistances(const _RG_Position_t* pos) {
    if (!pos || !m_actions) {
        NLog(2, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    if (!pos->matched) return 1;
    for (int i = 0; i < m_actions->GetSize(); ++i) {
        CRGAction* a = *m_actions->GetAt(i);
        if (!a || a->GetActionType() != kRGActionView) continue;
        CRGViewAction* v = static_cast<CRGViewAction*>(a);
        const int x = v->GetStartDist() - pos->routeDist;
        v->SetRemainDist(x);
        // Tested before status 0, so that a view stays at 1 for one update and then becomes 2.
        if (v->GetStatus() == 1)
            v->SetStatus(2);
        else if (v->GetStatus() == 0 && x < v->GetShowDist() && v->GetHideDist() < x)
            v->SetStatus(1);
        if (v->GetStatus() == 1 || v->GetStatus() == 2) {
            v->record.remainDist = v->GetTargetDist() - pos->routeDist;
            v->record.secondDist = 0;
        }
        // Comes last, so that the record still gets its final distance and a view never shown can
        // go from 0 to 3.
        if (x < v->GetHideDist()) v->SetStatus(3);
    }
    return 1;
}

int CRGViewActionWriter::GetActionCount() const { return CountActions(Reported); }

int CRGViewActionWriter::GetAction(int index, CRGAction** out) const {
    if (!out || !m_actions) {
        NLog(2, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    *out = FindAction(index, Reported);
    return 1;
}

}  // namespace navi
