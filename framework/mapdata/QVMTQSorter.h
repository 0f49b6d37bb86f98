#pragma once
// CQVMTQSorter: quicksort of n elements of width bytes in place, with a
// caller context passed to every comparison (the data kinds sort the ids of
// a view by their distance from the view centre with it). Not stable.
#include <cstddef>

namespace _tamor_framework {

class CQVMTQSorter {
public:
    typedef int (*Compare)(const void* a, const void* b, void* context);

    virtual ~CQVMTQSorter() {}
    // Nothing happens for n below 2, width 0 or a null base or comparator.
    void QSort(void* base, std::size_t n, std::size_t width, void* context, Compare compare);
};

}  // namespace _tamor_framework
