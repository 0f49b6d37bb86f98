/*
 * Builds a bare page whose two buttons each start a search with mostly fixed parameters through
 * the shared QNaviSearchProxy. A press wraps its parameters in an operation with the page as
 * delegate and queues it; the answer comes back to searchFinished, which prints name search
 * results in the label. The page holds the latest operation of each kind, and detaches the old one
 * before replacing it and both when it is destroyed.
 */
#include "app/search/pages/SearchTestViewController.h"

#include <cstdio>

#include "app/search/QNaviSearchProxy.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TextField;
using tamor_platform::View;

SearchTestViewController::~SearchTestViewController() {
    // The operations were given a plain `this`, so they must be detached here: a search still
    // running would otherwise report to a destroyed page.
    QNaviSearchProxy* proxy = QNaviSearchProxy::sharedProxy();
    if (operation_) proxy->removeOperation(operation_.get());
    if (opReverseGeo_) proxy->removeOperation(opReverseGeo_.get());
}

void SearchTestViewController::ViewDidLoad() {
    const Color red = Color::Rgb(255, 0, 0);
    // The target's handler copies `this` and `action` because it runs long after this lambda's
    // references have ended.
    auto button = [&](const Rect& frame, const char* title, void (SearchTestViewController::*action)()) {
        auto b = View::Make<Button>(frame);
        b->SetBackgroundColor(red);
        b->SetTitle(title);
        b->AddTarget(this, tamor_platform::kTouchUpInside,
                     [this, action](tamor_platform::Control&, unsigned) { (this->*action)(); });
        view()->AddSubview(b);
    };
    button(Rect(40, 40, 100, 30), "搜索", &SearchTestViewController::searchByName);
    button(Rect(150, 40, 100, 30), "反geo", &SearchTestViewController::reverseGeo);
    textField_ = View::Make<TextField>(Rect(40, 80, 100, 30));
    textField_->SetBackgroundColor(Color::Rgb(255, 255, 0));
    textField_->SetTextColor(Color::Black());
    view()->AddSubview(textField_);
    resultLabel_ = View::Make<Label>(Rect(5, 120, 310, 300));
    resultLabel_->SetBackgroundColor(red);
    resultLabel_->SetTextColor(Color::White());
    resultLabel_->SetAlignment(tamor_platform::TextAlignment::Center);
    resultLabel_->SetNumberOfLines(0);
    view()->AddSubview(resultLabel_);
}

void SearchTestViewController::searchByName() {
    // The field exists only after ViewDidLoad; before that the search goes out with an empty name.
    if (textField_) textField_->EndEditing();
    auto in = std::make_shared<QNaviSearchByNameInParam>();
    in->nDistrictID = 1;
    in->circleRegion = std::make_shared<QMSearchCircleRegion>();
    in->circleRegion->centerPoint = std::make_shared<QMSearchPoint>();
    // Coordinates are degrees times 100000, so this centre is 116.30171 east, 40.05074 north.
    in->circleRegion->centerPoint->longitude = 11630171;
    in->circleRegion->centerPoint->latitude = 4005074;
    in->circleRegion->radius = 5000;
    in->strName = textField_ ? textField_->text() : "";
    in->eSortType = 3;
    in->unPoiCount = 100;
    // The replaced search is detached so that its report is dropped.
    if (operation_) QNaviSearchProxy::sharedProxy()->removeOperation(operation_.get());
    // Stored before it is queued, since searchFinished recognises the answer by comparing pointers
    // with this member.
    operation_ = std::make_shared<QNaviSearchOperation>(in, this);
    QNaviSearchProxy::sharedProxy()->addOperation(operation_);
}

void SearchTestViewController::reverseGeo() {
    auto in = std::make_shared<QNaviSearchReverseGeoInParam>();
    in->point = std::make_shared<QMSearchPoint>();
    in->point->longitude = 11630171;
    in->point->latitude = 3005074;
    // Kept apart from operation_, so a new reverse geocoding leaves a running name search
    // attached.
    if (opReverseGeo_) QNaviSearchProxy::sharedProxy()->removeOperation(opReverseGeo_.get());
    opReverseGeo_ = std::make_shared<QNaviSearchOperation>(in, this);
    QNaviSearchProxy::sharedProxy()->addOperation(opReverseGeo_);
}

void SearchTestViewController::searchFinished(QNaviSearchOperation* op) {
    if (!op || !op->resultParam() || op->resultParam()->resultCode != kQNaviSearchSucceeded) return;
    if (op == operation_.get()) {
        auto out = op->result<QNaviSearchByNameOutParam>();
        if (!out) return;
        std::string text = "poi count = " + std::to_string(out->unPoiCount) + ", ";
        // The smaller of reported count and array size bounds the loop: a count of 100 with 3
        // records prints 3, and a missing array prints just the count.
        const int n = out->poiArray ? std::min<int>(out->unPoiCount, static_cast<int>(out->poiArray->size())) : 0;
        for (int i = 0; i < n; ++i) {
            const QMSearchPoiInfo& poi = (*out->poiArray)[static_cast<size_t>(i)];
            text += "," + std::to_string(poi.unID) + "," + poi.strName + "," + poi.strDiscription;
        }
        if (resultLabel_) resultLabel_->SetText(text);
    }
    // The reverse geocoding's place and district are read and not shown.
}

// A failure leaves the label's earlier text standing.
void SearchTestViewController::searchFailed(QNaviSearchOperation*) {}
