/*
 * Holds a mutex just while a set of quads is moved in or copied out, so a reader works on its own
 * copy while the writer replaces the set.
 */
#include "framework/layer/NameMask.h"

#include <cmath>
#include <utility>

namespace _tamor_framework {

void CNameMask::Publish(Quads quads) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_quads = std::move(quads);
}

CNameMask::Quads CNameMask::Copy() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_quads;
}

void CNameMask::AddBox(Quads* quads, float x, float y, float w, float h, float degrees, float margin) {
    if (!quads) return;
    const float a = degrees * 3.1415927f / 180.0f, c = std::cos(a), s = std::sin(a);
    const float hw = w / 2 + margin, hh = h / 2 + margin;
    // With w 4, h 2 and margin 1 the corners start at (-3, -2) and run counter-clockwise, y
    // pointing up.
    const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (const auto& p : corners) {
        quads->push_back(x + p[0] * c - p[1] * s);
        quads->push_back(y + p[0] * s + p[1] * c);
    }
}

}  // namespace _tamor_framework
