#pragma once
// The queue through which the pages run their asynchronous searches: one
// operation at a time on its own worker, the next started when one has
// reported, each outcome handed to the page that queued it. A page that
// goes away or whose user cancels detaches itself (removeOperation); its
// outcome is then dropped while the queue still advances. A page that has
// left its navigation stack by the time its answer comes (a back right after
// the tap) is told only searchDropped. Main thread only.
#include <memory>
#include <vector>

#include "app/search/QNaviSearchOperation.h"

// One queued operation.
class QNaviSearchProxyModel {
public:
    std::shared_ptr<QNaviSearchOperation> operation;         // its delegate is the proxy while queued
    QNaviSearchOperationDelegate* originDelegate = nullptr;  // the page; null once detached
    // The page was on a navigation stack when it asked: once it has left
    // that stack it hears only searchDropped.
    bool askerOnStack = false;
};

class QNaviSearchProxy : public QNaviSearchOperationDelegate {
public:
    static QNaviSearchProxy* sharedProxy();

    // Queues the operation (the first one in the queue runs). Null, one
    // already queued, and one that has had its worker are ignored: they
    // would never report to the queue again.
    void addOperation(const std::shared_ptr<QNaviSearchOperation>& operation);
    // Detaches the page: its outcome is dropped. Null or unknown: nothing.
    void removeOperation(const QNaviSearchOperation* operation);
    // A page's one pending reverse geocoding: `held` (detached first, its
    // answer dropped) becomes a new query of the point for the delegate,
    // queued.
    void replaceReverseGeo(std::shared_ptr<QNaviSearchOperation>& held, std::shared_ptr<QMSearchPoint> point,
                           QNaviSearchOperationDelegate* delegate);
    // Detaches `held` and lets it go (null: nothing).
    void dropOperation(std::shared_ptr<QNaviSearchOperation>& held);
    // Removes the operation's model and starts the next one.
    void finishOperation(const QNaviSearchOperation* operation);
    // The first queued model of that very operation, or null.
    std::shared_ptr<QNaviSearchProxyModel> findModelByOperation(const QNaviSearchOperation* operation) const;

    void searchFinished(QNaviSearchOperation* operation) override;
    void searchFailed(QNaviSearchOperation* operation) override;

    const std::vector<std::shared_ptr<QNaviSearchProxyModel>>& queue() const { return queue_; }
    void setQueue(std::vector<std::shared_ptr<QNaviSearchProxyModel>> q) { queue_ = std::move(q); }

private:
    std::vector<std::shared_ptr<QNaviSearchProxyModel>> queue_;
};
