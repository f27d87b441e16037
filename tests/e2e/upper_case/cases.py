#!/usr/bin/env python3
"""The upper case with which Windows compares file names, against Windows.

    python3 cases.py CASE      run one case (ctest runs each as e2e.upper_case.CASE)
    python3 cases.py --list    the case names
    python3 cases.py --write   write src/format/upper_case_table.inc anew from
                               what Windows (here Wine) answers

wine_agrees: for every UTF-16 unit, the shared table (src/format/
upper_case_table.inc, compiled into build/win64/upper_case_dump.exe and read
by the i686 emulator's tests/i686/name_case.py) must give what
RtlUpcaseUnicodeChar and CharUpperBuffW give under Wine, and
CompareStringOrdinal ignoring case must take each unit and its upper case
for one. Wine's table is the Unicode simple upper case, round trips only,
BMP only, as Windows' is; Windows' own file systems may hold an older
Unicode version's table, which differs only in letters added since.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "i686"))
import name_case  # noqa: E402
import winerun  # noqa: E402
from winerun import BUILD_WIN64  # noqa: E402

DUMP_WIN = BUILD_WIN64 / "upper_case_dump.exe"

HEADER = """\
// Windows' upper case of one UTF-16 unit, as it compares file names: the
// Unicode simple upper-case mapping of the unit where the lower case of the
// result is the unit again (so U+03C2 final sigma, U+0131 dotless i, U+017F
// long s and U+00B5 micro sign stay as they are), nothing for surrogates, no
// normalisation. Rows {first, last, step, delta}: every step-th unit from
// first to last maps to itself plus delta; the rows are sorted and disjoint.
//
// Written by tests/e2e/upper_case/cases.py --write from what Windows itself
// (RtlUpcaseUnicodeChar, under Wine) answers for all 65536 units; its case
// wine_agrees checks the table against that answer. Compiled by
// upper_case.cpp and read by the i686 emulator: there is no second copy.
"""


def windows_dump(wine):
    """[(unit, table, rtl, charupper, ordinal)] from the Windows program."""
    winerun._need(DUMP_WIN, "the Windows upper-case dump")
    out = wine.work / "upper.txt"
    done = wine.wine([str(DUMP_WIN), wine.winpath(out)], timeout=300)
    assert done.returncode == 0, f"the Windows dump failed: {done.stdout[-500:]}"
    return [tuple(int(v, 16) for v in line.split()) for line in out.read_text().splitlines()]


def rows_of(upper):
    """Runs of one delta at a step of 1 or 2 that give `upper`, taken greedily."""
    units, rows, i = sorted(upper), [], 0
    while i < len(units):
        first, delta, best = units[i], upper[units[i]] - units[i], (i, 1)
        for step in (1, 2):
            j = i
            while j + 1 < len(units) and units[j + 1] == units[j] + step and \
                    upper[units[j + 1]] - units[j + 1] == delta:
                j += 1
            if j > best[0]:
                best = (j, step)
        rows.append((first, units[best[0]], best[1], delta))
        i = best[0] + 1
    return rows


def write_table(upper):
    rows = rows_of(upper)
    text = HEADER + "".join(f"{{0x{a:04X}, 0x{b:04X}, {s}, {d}}},\n" for a, b, s, d in rows)
    name_case.TABLE.write_text(text)
    assert name_case.mapping(name_case.read_rows()) == upper, "the rows written do not read back"
    print(f"{len(upper)} units in {len(rows)} rows written to {name_case.TABLE}")


def case_wine_agrees(name):
    with winerun.Session(name) as wine:
        dump = windows_dump(wine)
    failures = [f"U+{u:04X}: table {t:04X}, RtlUpcaseUnicodeChar {r:04X}, CharUpperBuffW {c:04X}"
                for u, t, r, c, _ in dump if not t == r == c]
    failures += [f"U+{u:04X}: CompareStringOrdinal does not take it for U+{r:04X}"
                 for u, _, r, _, same in dump if not same]
    upper = {u: t for u, t, *_ in dump if t != u}
    if name_case.UPPER != upper:
        failures.append("the emulator's view of the table differs from the compiled one")
    print(f"{len(dump)} units with an upper case, {len(failures)} disagreements", flush=True)
    assert not failures, "\n".join(failures[:20])


CASES = {n[len("case_"):]: f for n, f in globals().items() if n.startswith("case_")}

if __name__ == "__main__":
    if sys.argv[1:] == ["--write"]:
        with winerun.Session("upper_case_write") as wine:
            write_table({u: r for u, _, r, *_ in windows_dump(wine) if r != u})
        sys.exit(0)
    sys.exit(winerun.run_cases(CASES, sys.argv))
