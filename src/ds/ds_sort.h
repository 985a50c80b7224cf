// ds_sort.h: the unstable quicksort that list and grid sorts share.
// std::sort needs a strict weak order, which RValue_Compare is not (mixed kinds compare as 1
// both ways); an introsort on inconsistent answers can run off the array, so this one only
// ever indexes inside [lo, hi], whatever the comparison answers.
#pragma once

#include <cstdint>
#include <utility>

// Sorts items[lo..hi] (inclusive) by less.
template <typename T, typename Less> void DsSort_Unstable(T* items, int32_t lo, int32_t hi, const Less& less)
{
    while (lo < hi) {
        T pivot = items[lo + (hi - lo) / 2];
        int32_t i = lo, j = hi;
        while (i <= j) {
            while (i < hi && less(items[i], pivot))
                ++i;
            while (j > lo && less(pivot, items[j]))
                --j;
            if (i <= j) std::swap(items[i++], items[j--]);
        }
        // Recurse into the smaller side so the depth stays logarithmic.
        if (j - lo < hi - i) {
            DsSort_Unstable(items, lo, j, less);
            lo = i;
        } else {
            DsSort_Unstable(items, i, hi, less);
            hi = j;
        }
    }
}
