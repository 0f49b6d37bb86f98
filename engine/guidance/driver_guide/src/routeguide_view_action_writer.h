#pragma once
// navi::CRGViewActionWriter: the writer of junction pictures and direction
// boards. It reports every view that is shown, updated or hidden (status 1,
// 2 or 3); the director turns only the last of them into an event. Each
// turn with junction-picture names yields its view once, shown over the
// last stretch before the turn (longer on fast roads).
#include "engine/guidance/driver_guide/src/routeguide_action_writer.h"

namespace navi {

class CRGViewActionWriter : public CRGActionWriter {
public:
    CRGViewActionWriter() = default;
    ~CRGViewActionWriter() override = default;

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
    // Clears the finished flag and the point slots.
    void ResetOwn();
    // The view of the point in the current slot.
    void WriteView(const _RG_Position_t& pos);

    int32_t m_finished = 0;
    CRGGuidePoint m_previous;
    CRGGuidePoint m_current;
};

}  // namespace navi
