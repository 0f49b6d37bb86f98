#pragma once
// CQVBTQSorter: the same quicksort as CQVMTQSorter without a context, and
// the label priority comparator that the point-label sort uses with it.
#include <cstddef>
#include <cstdint>

namespace _tamor_framework {

class CQVBTQSorter {
public:
    typedef int (*Compare)(const void* a, const void* b);

    virtual ~CQVBTQSorter() {}
    // Nothing happens for n below 2, width 0 or a null base or comparator.
    void QSort(void* base, std::size_t n, std::size_t width, Compare compare);
};

// Compares two elements of an array of Element pointers (Label or a base of
// it) by the labels' uint16 priority (the member Priority): -1 when the
// first is higher, 1 when lower, 0 when equal or when an element or a label
// is null, so that a sort puts higher priorities first.
template <class Label, uint16_t Label::*Priority, class Element = Label>
int CompareLabelPriority(const void* a, const void* b) {
    if (!a || !b) return 0;
    const Element* ea = *static_cast<const Element* const*>(a);
    const Element* eb = *static_cast<const Element* const*>(b);
    if (!ea || !eb) return 0;
    const uint16_t pa = static_cast<const Label*>(ea)->*Priority, pb = static_cast<const Label*>(eb)->*Priority;
    return pa > pb ? -1 : (pa < pb ? 1 : 0);
}

}  // namespace _tamor_framework
