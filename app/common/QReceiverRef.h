#pragma once
// A page's reference to the one that opened it and gets its answer (a
// picked place, a chosen favourite or city). The opener can go before the
// page: the stack may drop it from under the page, or it is a view its
// own page swaps out. The page then holds a pointer it must not follow, so
// it keeps a QReceiverRef instead, which reads null once the opener is
// gone.
//
//     class QPickDelegate : public qnavi::QReceiverLife { … };
//     qnavi::QReceiverRef<QPickDelegate> delegate;   // in the page
//     page->delegate = this;                         // in the opener
//     if (auto* d = delegate.get()) d->picked(…);    // null: opener gone
#include <memory>

#include "platform/ui/Life.h"

namespace qnavi {

// Mixed into a receiver interface: its life, which the references watch.
// A copy is a receiver of its own, with its own life.
class QReceiverLife {
public:
    std::weak_ptr<const void> receiverLife() const { return life_.Watch(); }

private:
    tamor_platform::Life life_;
};

// A weak reference to a receiver T (a QReceiverLife).
template <class T>
class QReceiverRef {
public:
    QReceiverRef() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): set like the pointer it stands for
    QReceiverRef(T* receiver) : receiver_(receiver) {
        if (receiver) life_ = receiver->receiverLife();
    }

    // The receiver, or null when none was set or it is gone.
    T* get() const { return life_.expired() ? nullptr : receiver_; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* receiver_ = nullptr;
    std::weak_ptr<const void> life_;
};

}  // namespace qnavi
