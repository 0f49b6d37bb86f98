#pragma once
// A tappable floating tip picture: a tap records under its key (the image
// name) in the settings store that it was seen, and removes the tip.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

class QLiteStore;

namespace qnavi {

class SPFloatTipsView : public tamor_platform::View {
    TAMOR_UI_CLASS(SPFloatTipsView, View)
public:
    SPFloatTipsView(const tamor_platform::Rect& frame, const std::string& imageURL);
    void onClick();
    const std::string& key() const { return _key; }
    void setKey(std::string k) { _key = std::move(k); }
    tamor_platform::ImageView* imageView() const { return _imageView.get(); }
    tamor_platform::Control* control() const { return _control.get(); }
    // The store the tip writes to; the shared settings store when never set.
    void setStore(QLiteStore* store) { store_ = store; }

private:
    std::string _key;
    std::shared_ptr<tamor_platform::ImageView> _imageView;
    std::shared_ptr<tamor_platform::Control> _control;
    QLiteStore* store_ = nullptr;  // not owned
};

}  // namespace qnavi
