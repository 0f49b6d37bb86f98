/*
 * Runs the shared quicksort with a plain comparator; a null comparator leaves the array as it was.
 */
#include "framework/mapdata/QVBTQSorter.h"

#include "framework/mapdata/QVQuickSort.h"

namespace _tamor_framework {

void CQVBTQSorter::QSort(void* base, std::size_t n, std::size_t width, Compare compare) {
    if (!compare) return;
    qvsort_detail::QuickSort(base, n, width, compare);
}

}  // namespace _tamor_framework
