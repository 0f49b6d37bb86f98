#pragma once
// One manoeuvre of a planned route as the route result page shows it in
// its banner and list: the manoeuvre's icon and a line of marked-up text
// (where to turn, into which road, how far to drive), in one of three
// forms: a plain step, the first step (from the start's name) and the
// destination. The kind of a manoeuvre gives its text and its icon from one
// table of 45 kinds; a kind outside it reads as kind 0.
#include <memory>
#include <string>

#include "app/routeplan/QNaviRoutePlanNode.h"
#include "platform/ui/Controls.h"

class QRouteSegView : public tamor_platform::View {
    TAMOR_UI_CLASS(QRouteSegView, View)
public:
    enum class Form { Step, Start, Destination };

    // initWithModel: a plain step.
    explicit QRouteSegView(const QNaviRouteItem& model);
    // initWithModel:startName: (Form::Start) and initWithModel:endName:
    // (Form::Destination); an empty name reads "无名路".
    QRouteSegView(const QNaviRouteItem& model, Form form, const std::string& name);

    // The kinds' table: text and icon file name.
    static const char* typeNameOfEnum(int kind);
    static const char* typeIconNameOfEnum(int kind);
    // From 1000 m "%.1f公里", below "%d米".
    static std::string distance2Description(int metres);
    // The marked-up text of the form.
    static std::string markup(const QNaviRouteItem& model, Form form, const std::string& name);

    const QNaviRouteItem& model() const { return _model; }
    Form form() const { return _form; }
    tamor_platform::ImageView* maneuverImageView() const { return _maneuverImageView.get(); }
    tamor_platform::RichTextLabel* detailLabel() const { return _detailLabel.get(); }

private:
    void build(const std::string& name);

    QNaviRouteItem _model;
    Form _form = Form::Step;
    std::shared_ptr<tamor_platform::ImageView> _maneuverImageView;
    std::shared_ptr<tamor_platform::RichTextLabel> _detailLabel;
};

// The label of an empty road or place name.
inline constexpr const char* kQRouteNoName = "无名路";
