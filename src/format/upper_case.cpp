#include "format/upper_case.h"

namespace {

struct UpperRun {
    u16 First, Last;  // units First, First + Step, ... up to Last
    u8 Step;          // 1, or 2 where upper and lower case alternate
    i32 Delta;        // the upper case is the unit plus Delta
};

constexpr UpperRun UpperRuns[] = {
#include "format/upper_case_table.inc"
};

}  // namespace

u16 WindowsUpper(u16 unit) {
    // The runs are sorted and do not overlap: the first whose Last is not
    // below the unit is the only one that can hold it.
    u32 low = 0, high = sizeof UpperRuns / sizeof UpperRuns[0];
    while (low < high) {
        u32 middle = (low + high) / 2;
        if (UpperRuns[middle].Last < unit)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == sizeof UpperRuns / sizeof UpperRuns[0]) return unit;
    const UpperRun& run = UpperRuns[low];
    if (unit < run.First || (unit - run.First) % run.Step != 0) return unit;
    return static_cast<u16>(unit + run.Delta);
}

u32 WindowsUpperCodePoint(u32 codePoint) {
    return codePoint < 0x10000 ? WindowsUpper(static_cast<u16>(codePoint)) : codePoint;
}
