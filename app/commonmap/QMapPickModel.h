#pragma once
// The map pick page's model: the shared reset of the map pages, then the
// own position's layer and the scale and zoom buttons brought up to date.
#include "app/commonmap/QCommonMapModel.h"

class QMapPickModel : public QCommonMapModel {
public:
    const char* ClassName() const override { return "QMapPickModel"; }
    void onHandleBeforeEnterPage() override;
};
