#pragma once
// Page 0 of the route result page's banner: the start's and the
// destination's names with an arrow between them, and a line with the
// route's duration, its length and the number of waypoints; a line asking
// for a new plan when there is no route to start.
#include <memory>
#include <string>

#include "app/routeplan/QNaviRoutePlanManager.h"
#include "platform/ui/Controls.h"

class QRouteOverviewView : public tamor_platform::View {
    TAMOR_UI_CLASS(QRouteOverviewView, View)
public:
    // initWithRouteModel: frame (0, 0, 280, 66).
    explicit QRouteOverviewView(std::shared_ptr<const QRouteDetailModel> model);
    void setRouteModel(std::shared_ptr<const QRouteDetailModel> model);
    const std::shared_ptr<const QRouteDetailModel>& routeModel() const { return _routeModel; }

    // Under a minute "1分钟", then "%d分钟", "%d小时", "%d小时%d分钟", "%d天",
    // "%d天%d小时".
    static std::string duration2Description(int seconds);
    static std::string distance2Description(int metres);

    // The widths the two names get when they and the arrow (with 3 points
    // on each side) must fit `room`: the excess is taken from both in
    // proportion when both names are longer than four characters, from the
    // start alone when only it is, else from the destination.
    struct NameWidths {
        double start, end;
    };
    static NameWidths cutNames(double startWidth, const std::string& startName, double endWidth,
                               const std::string& endName, double arrowWidth, double room);

    tamor_platform::Label* startNameLabel() const { return _startNameLabel.get(); }
    tamor_platform::Label* endNameLabel() const { return _endNameLabel.get(); }
    tamor_platform::ImageView* arrowImageView() const { return _arrowImageView.get(); }
    tamor_platform::RichTextLabel* detailLabel() const { return _detailLabel.get(); }

private:
    std::shared_ptr<const QRouteDetailModel> _routeModel;
    std::shared_ptr<tamor_platform::Label> _startNameLabel, _endNameLabel;
    std::shared_ptr<tamor_platform::ImageView> _arrowImageView;
    std::shared_ptr<tamor_platform::RichTextLabel> _detailLabel;
};
