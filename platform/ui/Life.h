#pragma once
// The life of an object that others call back later (a control's action, a
// page answering the one that opened it): they keep a weak watch on it that
// expires when the object is destroyed. Unlike weak_from_this it can be
// watched from the object's constructor on, and a copy is a life of its
// own. Main thread only.
#include <memory>

namespace tamor_platform {

class Life {
public:
    Life() = default;
    Life(const Life&) {}
    Life& operator=(const Life&) { return *this; }
    ~Life() = default;

    std::weak_ptr<const void> Watch() const {
        if (!token_) token_ = std::make_shared<const char>('\0');
        return token_;
    }

private:
    mutable std::shared_ptr<const char> token_;
};

}  // namespace tamor_platform
