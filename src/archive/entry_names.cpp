/*
 * Measures a name up to its first NUL, then scans it by components and returns the first objection
 * met.
 */
#include "archive/entry_names.h"

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

NameVerdict JudgeEntryName(const char* name, u32 length) {
    u32 n = 0;
    while (n < length && name[n]) ++n;
    if (n == 0) return NameVerdict::Empty;
    if (IsSeparator(name[0])) return NameVerdict::Absolute;
    u32 componentStart = 0;
    // Running to n inclusive also closes the last component: in "a\.." i = 4 less start 2 gives 2.
    for (u32 i = 0; i <= n; ++i) {
        if (i < n && name[i] == ':') return NameVerdict::HasColon;
        if (i == n || IsSeparator(name[i])) {
            if (i - componentStart == 2 && name[componentStart] == '.' && name[componentStart + 1] == '.')
                return NameVerdict::ParentFolder;
            componentStart = i + 1;
        }
    }
    return NameVerdict::Safe;
}
