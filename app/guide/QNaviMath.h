#pragma once
// Headings as the head-up display shows them: one of eight compass
// directions.
class QNaviMath {
public:
    // The direction of a heading in degrees (any value; brought into
    // [0, 360)): 0 north, 1 north-east, 2 east, 3 south-east, 4 south,
    // 5 south-west, 6 west, 7 north-west; -1 for a heading that is not a
    // finite number.
    static int calcNaviDirection(float heading);
};
