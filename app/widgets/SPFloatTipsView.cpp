/*
 * Lays a touch control of the same size over a picture, so that a tap anywhere on the tip reaches
 * onClick. The key starts as the image name and can be replaced before the tap.
 */
#include "app/widgets/SPFloatTipsView.h"

#include "app/common/QLiteStorage.h"
#include "app/common/ViewAdditions.h"

namespace qnavi {

using tamor_platform::Rect;

SPFloatTipsView::SPFloatTipsView(const Rect& frame, const std::string& imageURL) : View(frame) {
    const Rect b(0, 0, frame.width(), frame.height());
    _imageView = std::make_shared<tamor_platform::ImageView>(b, packageImageNamed(imageURL));
    AddSubview(_imageView);
    _key = imageURL;
    _control = std::make_shared<tamor_platform::Control>(b);
    _control->AddTarget(this, tamor_platform::kTouchUpInside,
                        [this](tamor_platform::Control&, unsigned) { onClick(); });
    AddSubview(_control);
}

void SPFloatTipsView::onClick() {
    // With an empty key nothing is recorded, but the tip still goes away.
    if (!_key.empty()) {
        QLiteStore* store = store_ ? store_ : QCommonLiteStorage::getInstance();
        store->getStorage().setValue(tamor_platform::PlistValue::Boolean(true), _key);
        store->saveStorage();
    }
    auto self = shared_from_this();  // the tip may be held only by its superview
    RemoveFromSuperview();
}

}  // namespace qnavi
