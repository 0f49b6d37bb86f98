#pragma once
// A plain value that the drawing thread and the update thread both touch
// without a lock of their own (a label's opacity, a texture's size): read
// and written whole as a relaxed atomic. It copies like the value, and a
// copy takes the value of the moment.
#include <atomic>

namespace _tamor_framework {

template <typename T>
class SharedValue {
public:
    SharedValue(T value = T()) : m_value(value) {}
    SharedValue(const SharedValue& other) : m_value(T(other)) {}
    SharedValue& operator=(const SharedValue& other) { return *this = T(other); }
    SharedValue& operator=(T value) {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<T> m_value;
};

}  // namespace _tamor_framework
