/*
 * Turns one route item into a view with an icon on the left and wrapped text beside it, both
 * centred vertically. The constructors copy the item and hand over to build, which looks up the
 * icon, gets the text from markup, measures it at the width the screen allows and only then
 * settles the view's height. That measuring happens once, at construction. The kind lookups, the
 * distance text and markup are static and need no view.
 */
#include "app/routedetail/QRouteSegView.h"

#include <algorithm>
#include <cstdio>

#include "app/base/QNaviBaseView.h"
#include "app/common/ViewAdditions.h"

using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::Size;

namespace {

// The row number is the kind, so the rows must keep their order. The array has this size whatever
// the list holds: a missing row would still compile and leave null pointers at the end, while a
// surplus one would not compile.
constexpr int kKinds = 45;

// Kind: text, icon. Kinds 16 and 38 carry the left and centre branch icons
// and the waypoints 2 to 4 the first waypoint's icon, as the icon set has
// no others for them.
const struct {
    const char* text;
    const char* icon;
} kKindTable[kKinds] = {
    {"无效值", "ic_turn_back@2x.png"},
    {"直行", "ic_turn_front@2x.png"},
    {"右前方转弯", "ic_turn_right_front@2x.png"},
    {"右转", "ic_turn_right@2x.png"},
    {"右后方转弯", "ic_turn_right_back@2x.png"},
    {"掉头", "ic_turn_back@2x.png"},
    {"左后方转弯", "ic_turn_left_back@2x.png"},
    {"左转", "ic_turn_left@2x.png"},
    {"左前方转弯", "ic_turn_left_front@2x.png"},
    {"环岛", "ic_turn_ring@2x.png"},
    {"环岛出口", "ic_turn_ring_out@2x.png"},
    {"靠左", "ic_turn_left_side@2x.png"},
    {"靠右", "ic_turn_right_side@2x.png"},
    {"左侧走本线", "ic_turn_left_side_main@2x.png"},
    {"靠最左走本线", "ic_turn_branch_left@2x.png"},
    {"右侧走本线", "ic_turn_right_side_main@2x.png"},
    {"靠最右走本线", "ic_turn_branch_left@2x.png"},
    {"中间走本线", "ic_turn_branch_center@2x.png"},
    {"左侧走IC", "ic_turn_left_side_ic@2x.png"},
    {"右侧走IC", "ic_turn_right_side_ic@2x.png"},
    {"靠最左", "ic_turn_branch_left@2x.png"},
    {"靠最右", "ic_turn_branch_right@2x.png"},
    {"靠中间", "ic_turn_branch_center@2x.png"},
    {"起始地", "ic_turn_start@2x.png"},
    {"目的地", "ic_turn_dest@2x.png"},
    {"途经点1", "ic_turn_via_1@2x.png"},
    {"途经点2", "ic_turn_via_1@2x.png"},
    {"途经点3", "ic_turn_via_1@2x.png"},
    {"途经点4", "ic_turn_via_1@2x.png"},
    {"进入渡口", "ic_turn_inferry@2x.png"},
    {"脱出渡口", "ic_turn_inferry@2x.png"},
    {"收费站", "ic_turn_tollgate@2x.png"},
    {"左侧直行走IC", "ic_turn_left_side@2x.png"},
    {"右侧直行走IC", "ic_turn_right_side@2x.png"},
    {"左侧直行", "ic_turn_left_side_main@2x.png"},
    {"右侧直行", "ic_turn_right_side_main@2x.png"},
    {"靠最左直行", "ic_turn_branch_left@2x.png"},
    {"靠中间直行", "ic_turn_branch_center@2x.png"},
    {"靠最右直行", "ic_turn_branch_center@2x.png"},
    {"靠最左走IC", "ic_turn_branch_left@2x.png"},
    {"靠中间走IC", "ic_turn_branch_center@2x.png"},
    {"靠最右走IC", "ic_turn_branch_right@2x.png"},
    {"靠最左直行走IC", "ic_turn_branch_left@2x.png"},
    {"靠中间直行走IC", "ic_turn_branch_center@2x.png"},
    {"靠最右直行走IC", "ic_turn_branch_right@2x.png"},
};

// Both -1 and 45 give 0 and 44 stays 44, so the table is not read outside its rows.
int KindIndex(int kind) { return kind >= 0 && kind < kKinds ? kind : 0; }

// "ic_turn_back@2x.png" → "ic_turn_back": the package finds the file of
// either scale by the bare name.
std::string BareImageName(std::string file) {
    for (const char* suffix : {".png", "@2x"})
        if (const std::string s(suffix);
            file.size() > s.size() && file.compare(file.size() - s.size(), s.size(), s) == 0)
            file.resize(file.size() - s.size());
    return file;
}

// Text lower than 45 gets a view of 66; from 45 on the view is the text's height plus 25. So 44
// gives 66 and 45 gives 70.
constexpr double kMinHeight = 66, kTextFits = 45, kTextMargin = 25;
constexpr double kIconSize = 27;

}  // namespace

const char* QRouteSegView::typeNameOfEnum(int kind) { return kKindTable[KindIndex(kind)].text; }

const char* QRouteSegView::typeIconNameOfEnum(int kind) { return kKindTable[KindIndex(kind)].icon; }

std::string QRouteSegView::distance2Description(int metres) {
    char text[32];
    // The kilometres are rounded to one decimal, so 1999 reads "2.0公里", while 999 still reads
    // "999米".
    if (metres >= 1000)
        std::snprintf(text, sizeof text, "%.1f公里", metres / 1000.0);
    else
        std::snprintf(text, sizeof text, "%d米", metres);
    return text;
}

std::string QRouteSegView::markup(const QNaviRouteItem& model, Form form, const std::string& name) {
    // Used by the Start and Destination forms; a Step does not read it.
    const std::string place = name.empty() ? kQRouteNoName : name;
    const std::string grey = "<font size=16 color='#666666'>", dark = "<font size=16 color='#333333'>";
    switch (form) {
        case Form::Destination:
            return grey + "目的地：</font>" + dark + "<b>" + place + "</b></font>";
        case Form::Start:
            return grey + "从</font>" + dark + "<b>" + place + "</b></font>" + grey + "出发进入</font>" + dark + "<b>" +
                   model.nextRoadName + "，</b></font>" + grey + "向前行驶</font>" + dark + "<b>" +
                   distance2Description(model.nLength) + "</b></font>";
        // A step leaves the switch for the return below: kind 3, road "长安街" and 1500 m read
        // "右转进入长安街，向前行驶1.5公里".
        case Form::Step:
            break;
    }
    return grey + typeNameOfEnum(model.eManeuverKind) + "进入</font>" + dark + "<b>" + model.nextRoadName +
           "，</b></font>" + grey + "向前行驶</font>" + dark + "<b>" + distance2Description(model.nLength) +
           "</b></font>";
}

// A step has no place name, so build gets an empty one, and _form keeps its default, Step.
QRouteSegView::QRouteSegView(const QNaviRouteItem& model) : _model(model) { build({}); }

QRouteSegView::QRouteSegView(const QNaviRouteItem& model, Form form, const std::string& name)
    : _model(model), _form(form) {
    build(name);
}

void QRouteSegView::build(const std::string& name) {
    // The label spans the screen's width in the orientation less the icon's
    // column and the banner's arrows.
    const Size portrait = qnavi::QNaviBaseView::portraitScreen();
    const double W = qnavi::QNaviBaseView::isLandscape() ? portrait.height : portrait.width;
    // W - 40 is also the content width of a banner as wide as the screen. The width is final from
    // here: the SetFrame further down changes only the height, so it does not stretch the label,
    // whose width is flexible.
    SetFrame(Rect(0, 0, W - 40, kMinHeight));
    SetBackgroundColor(Color::Clear());
    SetAutoresizingMask(tamor_platform::kFlexibleWidth);

    _maneuverImageView = View::Make<tamor_platform::ImageView>(Rect(11, 10, kIconSize, kIconSize));
    _maneuverImageView->SetImage(qnavi::packageImageNamed(BareImageName(typeIconNameOfEnum(_model.eManeuverKind))));
    _maneuverImageView->SetUserInteractionEnabled(false);
    AddSubview(_maneuverImageView);

    _detailLabel = View::Make<tamor_platform::RichTextLabel>(Rect(50, 15, W - 90, 40), markup(_model, _form, name));
    _detailLabel->SetBackgroundColor(Color::Clear());
    _detailLabel->SetNumberOfLines(0);
    _detailLabel->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _detailLabel->SetUserInteractionEnabled(false);
    // Measured only after the width and the line count are set, as both decide how the text wraps.
    // The height of 40 given above is a placeholder that this result replaces.
    const double textHeight = _detailLabel->OptimumSize().height;
    _detailLabel->SetFrame(Rect(50, 0, W - 90, textHeight));
    AddSubview(_detailLabel);

    const double height = textHeight < kTextFits ? kMinHeight : textHeight + kTextMargin;
    SetFrame(Rect(0, 0, W - 40, height));
    // Text 40 high gives a view of 66, with the icon at (66 - 27) / 2 = 19.5 and the text at 13.
    _maneuverImageView->SetFrame(Rect(11, (height - kIconSize) / 2, kIconSize, kIconSize));
    _detailLabel->SetFrame(Rect(50, (height - textHeight) / 2, W - 90, textHeight));
    // The margins are added to the masks already set, so the label keeps its flexible width. With
    // both margins flexible, icon and text stay centred if the view's height changes later.
    for (auto* v : {static_cast<View*>(_maneuverImageView.get()), static_cast<View*>(_detailLabel.get())})
        v->SetAutoresizingMask(v->autoresizingMask() | tamor_platform::kFlexibleTopMargin |
                               tamor_platform::kFlexibleBottomMargin);
}
