#include "app/search/QNaviSearchProxy.h"

#include <algorithm>

#include "app/base/QPageKit.h"
#include "platform/ui/Window.h"

namespace {

const tamor_platform::ViewController* PageOf(QNaviSearchOperationDelegate* asker) {
    return dynamic_cast<const tamor_platform::ViewController*>(asker);
}

// A page that has left the stack it asked from is told nothing of the
// answer, so that a search it asked for opens nothing over the pages below;
// it only takes down what it showed while waiting. True when nobody is to
// hear the outcome.
bool TellDropped(const QNaviSearchProxyModel& model, QNaviSearchOperation* operation) {
    if (!model.originDelegate) return true;
    if (!model.askerOnStack || !qpage::leftItsStack(PageOf(model.originDelegate))) return false;
    model.originDelegate->searchDropped(operation);
    return true;
}

}  // namespace

QNaviSearchProxy* QNaviSearchProxy::sharedProxy() {
    static QNaviSearchProxy* proxy = new QNaviSearchProxy();
    return proxy;
}

void QNaviSearchProxy::addOperation(const std::shared_ptr<QNaviSearchOperation>& operation) {
    if (!operation || findModelByOperation(operation.get()) || operation->hasThread()) return;
    auto model = std::make_shared<QNaviSearchProxyModel>();
    model->operation = operation;
    model->originDelegate = operation->delegate();
    const tamor_platform::ViewController* page = PageOf(model->originDelegate);
    model->askerOnStack = page && page->navigationController();
    operation->setDelegate(this);
    queue_.push_back(model);
    if (queue_.size() == 1) operation->startSearchAsync();
}

void QNaviSearchProxy::removeOperation(const QNaviSearchOperation* operation) {
    if (std::shared_ptr<QNaviSearchProxyModel> model = findModelByOperation(operation)) model->originDelegate = nullptr;
}

void QNaviSearchProxy::finishOperation(const QNaviSearchOperation* operation) {
    auto it = std::find_if(queue_.begin(), queue_.end(),
                           [operation](const auto& m) { return m->operation.get() == operation; });
    if (it != queue_.end()) queue_.erase(it);
    // One that already has its worker ignores the start.
    if (!queue_.empty()) queue_.front()->operation->startSearchAsync();
}

std::shared_ptr<QNaviSearchProxyModel> QNaviSearchProxy::findModelByOperation(
    const QNaviSearchOperation* operation) const {
    if (!operation) return nullptr;
    for (const auto& m : queue_)
        if (m->operation.get() == operation) return m;
    return nullptr;
}

void QNaviSearchProxy::searchFinished(QNaviSearchOperation* operation) {
    // The model keeps the operation alive through the page's call.
    const std::shared_ptr<QNaviSearchProxyModel> model = findModelByOperation(operation);
    if (model && !TellDropped(*model, operation)) model->originDelegate->searchFinished(operation);
    finishOperation(operation);
}

void QNaviSearchProxy::searchFailed(QNaviSearchOperation* operation) {
    const std::shared_ptr<QNaviSearchProxyModel> model = findModelByOperation(operation);
    if (model && !TellDropped(*model, operation)) model->originDelegate->searchFailed(operation);
    finishOperation(operation);
}

void QNaviSearchProxy::replaceReverseGeo(std::shared_ptr<QNaviSearchOperation>& held,
                                         std::shared_ptr<QMSearchPoint> point, QNaviSearchOperationDelegate* delegate) {
    auto in = std::make_shared<QNaviSearchReverseGeoInParam>();
    in->point = std::move(point);
    dropOperation(held);
    held = std::make_shared<QNaviSearchOperation>(in, delegate);
    addOperation(held);
}

void QNaviSearchProxy::dropOperation(std::shared_ptr<QNaviSearchOperation>& held) {
    if (!held) return;
    removeOperation(held.get());
    held.reset();
}
