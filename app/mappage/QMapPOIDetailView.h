#pragma once
// The small panel map pages show for a POI: its name, its address (up to
// two lines) and a navigate button at the right.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

// What the panel shows of a POI.
class QMapPOIDetailItem {
public:
    virtual ~QMapPOIDetailItem() = default;
    virtual std::string poiName() const = 0;
    virtual std::string address() const = 0;
};

// Where the navigate button's action goes: the first view up from the
// panel that takes it.
class QMapPOIDetailNaviTarget {
public:
    virtual ~QMapPOIDetailNaviTarget() = default;
    virtual void pressNaviBtn() = 0;
};

class QMapPOIDetailView : public tamor_platform::View {
    TAMOR_UI_CLASS(QMapPOIDetailView, tamor_platform::View)
public:
    QMapPOIDetailView();
    ~QMapPOIDetailView() override;

    // Lays the panel out for the POI: as wide as the screen in the
    // orientation, the labels 85 points narrower, the address below the
    // name (at least 10 points high), and the panel 47 points taller than
    // the name's bottom, whatever the address's height.
    void updateWithPOI(const QMapPOIDetailItem& poi, int orientation);

    const std::shared_ptr<tamor_platform::Label>& poiNameLabel() const { return _poiNameLabel; }
    const std::shared_ptr<tamor_platform::Label>& addressLabel() const { return _addressLabel; }
    const std::shared_ptr<tamor_platform::Button>& naviButton() const { return _naviButton; }

private:
    std::shared_ptr<tamor_platform::Label> _poiNameLabel;
    std::shared_ptr<tamor_platform::Label> _addressLabel;
    std::shared_ptr<tamor_platform::Button> _naviButton;
};
