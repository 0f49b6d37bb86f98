#pragma once
// A dimmed overlay with one centred picture, shown the first time a feature
// is used; a tap anywhere fades it out and removes it.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

namespace qnavi {

class UIGuideView : public tamor_platform::View {
    TAMOR_UI_CLASS(UIGuideView, View)
public:
    UIGuideView(const tamor_platform::Rect& frame, const std::string& fileName);
    void onHandleTapGensture();
    tamor_platform::ImageView* imageView() const { return _imageView.get(); }

protected:
    // Fills the superview it is put on.
    void DidMoveToSuperview() override;

private:
    std::shared_ptr<tamor_platform::ImageView> _imageView;
    bool fading_ = false;
};

}  // namespace qnavi
