#include "zip/deflate/PackageMerge.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "zip/deflate/Errors.h"
#include "zip/deflate/DeflateOptions.h"

namespace {

struct TLeaf {
    uint64_t weight;
    uint32_t symbol;
};

// Quicksort by ascending weight with the middle element's weight as pivot;
// the order of equal weights is whatever this sort leaves, and the code
// lengths of tied symbols depend on it, so its exact steps are kept.
void SortLeaves(TLeaf* a, int left, int right)
{
    while (left < right) {
        int i = left, j = right;
        const uint64_t pivot = a[(left + right) / 2].weight;
        do {
            while (a[i].weight < pivot)
                ++i;
            while (a[j].weight > pivot)
                --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (left < j)
            SortLeaves(a, left, j);
        left = i;
    }
}

} // namespace

// The lists of package-merge: list 0 is the sorted leaves; list r merges the
// leaves with the packages of list r - 1 (each two neighbours, in order),
// a leaf first where weights tie. Of the last list the first 2n - 2 items
// are taken. A package taken takes its two items of the list before, so
// the packages among the items taken from list r decide how many items are
// taken from list r - 1; and as the leaves of any list's beginning are the
// lightest leaves, each list's taken leaves are the first a_r of them.
// Every leaf starts at length 1 and gains one for each list before the last
// that takes it (the last list's own leaves are not counted again).
void GenerateCodeLengths(unsigned maxCodeLength, std::span<const uint32_t> weights, uint8_t* lengths, unsigned start,
                         TZpLogger*)
{
    ZpAssert(maxCodeLength >= 1 && maxCodeLength <= 15,
             "GenerateCodeLengths: the maximum code length should be in the range 1..15");
    const size_t n = weights.size();
    ZpAssert(n >= 1 && n <= 286, "GenerateCodeLengths: the weight array must have 1..286 elements");
    ZpAssert(n <= (size_t(1) << maxCodeLength),
             "GenerateCodeLengths: the package-merge algorithm should always be feasible");
    std::memset(lengths + start, 0, n);

    TLeaf leaves[286];
    unsigned count = 0;
    for (size_t s = 0; s < n; ++s)
        if (weights[s] != 0)
            leaves[count++] = TLeaf{weights[s], static_cast<uint32_t>(s)};
    if (count <= 1) {
        lengths[start + (count == 0 ? 0 : leaves[0].symbol)] = 1;
        return;
    }
    SortLeaves(leaves, 0, static_cast<int>(count) - 1);

    // A list holds at most count leaves and count - 1 packages. The lists
    // live on the stack, unset: this runs three times per block, and for
    // small entries clearing and allocating them cost more than the merge.
    // Every slot read below was written first.
    const size_t most = 2 * size_t(count);
    const unsigned last = maxCodeLength - 1;
    uint64_t listA[2 * 286], listB[2 * 286];
    uint64_t* list = listA;
    uint64_t* next = listB;
    // leadingLeaves[r * (most + 1) + t]: leaves among the first t items of list r.
    uint16_t leadingLeaves[15 * (2 * 286 + 1)];
    size_t sizes[15];
    for (unsigned k = 0; k < count; ++k)
        list[k] = leaves[k].weight;
    sizes[0] = count;
    // Each list follows from the one before alone: once a list equals the
    // one before, every later one equals it too (a shallow code, as short
    // entries have, gets there lists before the last).
    unsigned fixed = last;
    for (unsigned r = 1; r <= last; ++r) {
        const size_t packages = sizes[r - 1] / 2;
        uint16_t* const lead = leadingLeaves + r * (most + 1);
        size_t a = 0, b = 0, t = 0;
        bool same = r >= 2;
        lead[0] = 0;
        while (a < count || b < packages) {
            if (b == packages || (a < count && leaves[a].weight <= list[2 * b] + list[2 * b + 1])) {
                next[t] = leaves[a++].weight;
            } else {
                next[t] = list[2 * b] + list[2 * b + 1];
                ++b;
            }
            same = same && t < sizes[r - 1] && next[t] == list[t];
            lead[++t] = static_cast<uint16_t>(a);
        }
        sizes[r] = t;
        std::swap(list, next);
        if (same && t == sizes[r - 1]) {
            fixed = r;
            break;
        }
    }
    const auto leadOf = [&](unsigned r) { return leadingLeaves + std::min(r, fixed) * (most + 1); };
    // Items taken per list, back to list 0; taken[r] leaves of list r.
    unsigned takenLeaves[15];
    size_t taken = std::min(2 * size_t(count) - 2, sizes[std::min(last, fixed)]);
    for (unsigned r = last; r >= 1; --r) {
        const size_t leafCount = leadOf(r)[taken];
        taken = 2 * (taken - leafCount);
        takenLeaves[r - 1] = r - 1 == 0 ? static_cast<unsigned>(taken) : leadOf(r - 1)[taken];
    }
    for (unsigned k = 0; k < count; ++k) {
        unsigned len = 1;
        for (unsigned r = 0; r < last; ++r)
            len += k < takenLeaves[r];
        lengths[start + leaves[k].symbol] = static_cast<uint8_t>(len);
    }
}
