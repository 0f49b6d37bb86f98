#pragma once
// navi::CRGSignActionWriter: the writer of the turn panel, lane and warning
// signs (thirteen sign kinds) and of the remaining-route sign. It reports
// every sign that is shown, updated or hidden (status 1, 2 or 3). The
// signs themselves are written by Write.
#include "engine/guidance/driver_guide/src/routeguide_action_writer.h"

namespace navi {

class CRGSignActionWriter : public CRGActionWriter {
public:
    static constexpr int kSignKinds = 13;

    CRGSignActionWriter();
    ~CRGSignActionWriter() override = default;

    int Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
              int simulation) override;
    int Reset() override;
    int Write(const _RG_Position_t* pos) override;
    int UpdateDistances(const _RG_Position_t* pos) override;
    int GetActionCount() const override;
    // The index-th reported action, or null past them; 1; 4 without an out
    // pointer or queue.
    int GetAction(int index, CRGAction** out) const override;

protected:
    // Clears the finished flags, the point slots and the stored position.
    void ResetOwn();

    int32_t m_finished[kSignKinds];
    CRGGuidePoint m_previous[kSignKinds - 1];
    CRGGuidePoint m_current[kSignKinds - 1];
    CRGGuidePoint m_laneAhead;
    _RG_Position_t m_lastPos;
};

}  // namespace navi
