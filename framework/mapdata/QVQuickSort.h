#pragma once
// The quicksort behind CQVMTQSorter and CQVBTQSorter: byte-wise elements,
// ranges of at most 8 elements by repeated selection of the largest, larger
// ranges partitioned around their middle element with the larger part kept
// on an explicit stack and the smaller one sorted next. Not stable.
#include <cstddef>
#include <cstring>

namespace _tamor_framework {
namespace qvsort_detail {

// Exchanges two elements; the same as a swap byte by byte, done in chunks.
inline void SwapBytes(unsigned char* a, unsigned char* b, std::size_t width) {
    if (a == b) return;
    unsigned char t[64];
    while (width >= sizeof t) {
        std::memcpy(t, a, sizeof t);
        std::memcpy(a, b, sizeof t);
        std::memcpy(b, t, sizeof t);
        a += sizeof t, b += sizeof t, width -= sizeof t;
    }
    if (width) {
        std::memcpy(t, a, width);
        std::memcpy(a, b, width);
        std::memcpy(b, t, width);
    }
}

// compare(a, b) answers negative, 0 or positive like strcmp.
template <typename Compare>
void QuickSort(void* basePtr, std::size_t n, std::size_t width, Compare compare) {
    if (!basePtr || n < 2 || width == 0) return;
    auto* base = static_cast<unsigned char*>(basePtr);
    auto at = [base, width](std::size_t i) { return base + i * width; };

    // The part pushed is at most as large as the range it came from and the
    // part sorted next at most half of it, so no more than log2(n) ranges
    // ever wait: 64 entries hold any size_t count.
    constexpr int kStack = 64;
    std::size_t loStack[kStack], hiStack[kStack];
    int sp = 0;
    std::size_t lo = 0, hi = n - 1;

    for (;;) {
        const std::size_t size = hi - lo + 1;
        if (size <= 8) {
            // Selection: the largest goes to the end, the range shrinks.
            while (hi > lo) {
                std::size_t max = lo;
                for (std::size_t p = lo + 1; p <= hi; ++p)
                    if (compare(at(p), at(max)) > 0) max = p;
                SwapBytes(at(max), at(hi), width);
                --hi;
            }
        } else {
            SwapBytes(at(lo + size / 2), at(lo), width);
            std::size_t loGuy = lo, hiGuy = hi + 1;
            for (;;) {
                do {
                    ++loGuy;
                } while (loGuy <= hi && compare(at(loGuy), at(lo)) <= 0);
                do {
                    --hiGuy;
                } while (hiGuy > lo && compare(at(hiGuy), at(lo)) >= 0);
                if (hiGuy < loGuy) break;
                SwapBytes(at(loGuy), at(hiGuy), width);
            }
            SwapBytes(at(lo), at(hiGuy), width);

            // Left part [lo, hiGuy - 1], right part [loGuy, hi]; the larger
            // waits (the left one on a tie), the other is sorted next.
            const std::size_t leftCount = hiGuy - lo;
            const std::size_t rightCount = loGuy <= hi ? hi - loGuy + 1 : 0;
            std::size_t pushLo, pushHi, nextLo, nextHi;
            bool push, next;
            if (leftCount >= rightCount) {
                push = leftCount >= 2, pushLo = lo, pushHi = hiGuy - 1;
                next = rightCount >= 2, nextLo = loGuy, nextHi = hi;
            } else {
                push = rightCount >= 2, pushLo = loGuy, pushHi = hi;
                next = leftCount >= 2, nextLo = lo, nextHi = hiGuy - 1;
            }
            if (push) {
                if (sp < kStack) {
                    loStack[sp] = pushLo;
                    hiStack[sp] = pushHi;
                    ++sp;
                } else {
                    // Cannot happen (see above); sorted apart rather than lost.
                    QuickSort(at(pushLo), pushHi - pushLo + 1, width, compare);
                }
            }
            if (next) {
                lo = nextLo;
                hi = nextHi;
                continue;
            }
        }
        if (sp == 0) return;
        --sp;
        lo = loStack[sp];
        hi = hiStack[sp];
    }
}

}  // namespace qvsort_detail
}  // namespace _tamor_framework
