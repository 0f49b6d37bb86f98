/*
 * Adapts a comparator that takes a context to the shared quicksort by capturing both in a
 * two-argument lambda.
 */
#include "framework/mapdata/QVMTQSorter.h"

#include "framework/mapdata/QVQuickSort.h"

namespace _tamor_framework {

void CQVMTQSorter::QSort(void* base, std::size_t n, std::size_t width, void* context, Compare compare) {
    // QuickSort itself rejects a null base, n below 2 and zero width, but not a null comparator.
    if (!compare) return;
    qvsort_detail::QuickSort(base, n, width,
                             [compare, context](const void* a, const void* b) { return compare(a, b, context); });
}

}  // namespace _tamor_framework
