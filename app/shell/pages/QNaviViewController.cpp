/*
 * Provides the shared guidance page, which records each engine message in a bounded history and
 * then passes it to the delegate.
 */
#include "app/shell/pages/QNaviViewController.h"

namespace {
// The stand-in keeps only the latest messages: guidance posts many.
constexpr size_t kKeptMessages = 256;
}  // namespace

const std::shared_ptr<QNaviViewController>& QNaviViewController::getInstance() {
    static const auto instance = std::make_shared<QNaviViewController>();
    return instance;
}

QNaviViewController::QNaviViewController() : QStandInMapPage("导航") {}

void QNaviViewController::onMsgProc(int msgId, int wParam, int lParam) {
    // Dropping the oldest first keeps the history at 256 entries or fewer.
    if (messages_.size() >= kKeptMessages) messages_.erase(messages_.begin());
    messages_.push_back({msgId, wParam, lParam});
    delegate_.onMsgProc(msgId, wParam, lParam);
}
