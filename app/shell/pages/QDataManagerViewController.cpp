/*
 * Keeps one shared page whose label names the current tab. The tab type may be set before or after
 * the view loads: setViewType stores it and refreshes the label, and ViewDidLoad runs the same
 * refresh once the label exists.
 */
#include "app/shell/pages/QDataManagerViewController.h"

#include <cstdio>

using tamor_platform::Color;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::View;

// Created on the first call and held by the static until the program ends.
const std::shared_ptr<QDataManagerViewController>& QDataManagerViewController::getInstance() {
    static const auto instance = std::make_shared<QDataManagerViewController>();
    return instance;
}

QDataManagerViewController::QDataManagerViewController() : QStandInPage("数据管理") {}

void QDataManagerViewController::setViewType(int type) {
    viewType_ = type;
    showViewType();
}

void QDataManagerViewController::ViewDidLoad() {
    QStandInPage::ViewDidLoad();
    tabLabel_ = View::Make<Label>(Rect(10, 60, view()->bounds().width() - 20, 30));
    tabLabel_->SetAlignment(tamor_platform::TextAlignment::Center);
    tabLabel_->SetTextColor(Color::Rgb(51, 51, 51));
    tabLabel_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    view()->AddSubview(tabLabel_);
    showViewType();
}

void QDataManagerViewController::showViewType() {
    // Without a label the stored type simply waits for ViewDidLoad. Every type other than 1 shows
    // the download manager's text.
    if (tabLabel_) tabLabel_->SetText(viewType_ == 1 ? "城市列表" : "下载管理");
}
