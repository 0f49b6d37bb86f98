#pragma once
// The number-and-unit label of every distance and duration of the guidance
// screens: a large number and a smaller unit side by side, bottoms aligned.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

class QNaviDistTimeView : public tamor_platform::View {
    TAMOR_UI_CLASS(QNaviDistTimeView, View)
public:
    enum CalcType { kDistance = 0, kDuration = 1 };
    // type: 0 distance in metres, 1 duration in seconds.
    explicit QNaviDistTimeView(int type = kDistance);

    // Formats v (a negative value changes nothing) and lays the labels out.
    void setNumericValue(int v);
    // Sizes both labels to their text, the view to number + unit + 1 wide
    // and the larger height high, keeping its origin.
    void sizeToFit();
    // Sets the frame, then puts both labels' bottoms on the view's bottom.
    void setFrame(const tamor_platform::Rect& frame);
    // The number followed by the unit.
    std::string getRemainDist() const;
    int calcType() const { return _calcType; }
    void setCalcType(int t) { _calcType = t; }

    void setNumericFont(const std::string& name, double size) { _numericLabel->SetFont(name, size); }
    void setUnitFont(const std::string& name, double size) { _unitLabel->SetFont(name, size); }
    void setNumericTextColor(tamor_platform::Color c) { _numericLabel->SetTextColor(c); }
    void setUnitTextColor(tamor_platform::Color c) { _unitLabel->SetTextColor(c); }
    // 0 left, 1 centre, 2 right.
    void setNumericAlign(int a);
    void setUnitAlign(int a);
    void setNumericShadowColor(tamor_platform::Color c) { _numericLabel->SetShadowColor(c); }
    void setUnitShadowColor(tamor_platform::Color c) { _unitLabel->SetShadowColor(c); }
    void setNumericShadowOffset(tamor_platform::Size s) { _numericLabel->SetShadowOffset(s); }
    void setUnitShadowOffset(tamor_platform::Size s) { _unitLabel->SetShadowOffset(s); }

    tamor_platform::Label* numericLabel() const { return _numericLabel.get(); }
    tamor_platform::Label* unitLabel() const { return _unitLabel.get(); }

    // The texts of total seconds t over two duration labels: the largest
    // unit in the first, the next one in the second when it is not zero
    // (hidden otherwise).
    static void setPairedDuration(QNaviDistTimeView& first, QNaviDistTimeView& second, int t);

private:
    void placeLabels();
    int _calcType;
    std::shared_ptr<tamor_platform::Label> _numericLabel, _unitLabel;
};
