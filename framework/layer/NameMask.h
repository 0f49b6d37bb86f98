#pragma once
// CNameMask: where the road names of the last frame lie on the screen, so
// that the base map keeps the direction marks of its roads out from under
// them. The label layer publishes the quads of the names it drew (one per
// character, with the halo's margin) on the GL thread; the base map reads
// them at the start of the next frame and draws the marks around them.
// One mask belongs to one map control.
#include <mutex>
#include <vector>

namespace _tamor_framework {

class CNameMask {
public:
    // A quad: four corners (x, y) in the scene frame of the window (x to the
    // right, y up, the origin at the window's centre), in order around it.
    using Quads = std::vector<float>;  // 8 floats a quad

    // Replaces the quads (none: nothing is masked).
    void Publish(Quads quads);
    Quads Copy() const;

    // Appends the quad of a w x h box centred on (x, y) and turned by
    // degrees (counter-clockwise), grown by margin on every side.
    static void AddBox(Quads* quads, float x, float y, float w, float h, float degrees, float margin);

private:
    mutable std::mutex m_mutex;
    Quads m_quads;
};

}  // namespace _tamor_framework
