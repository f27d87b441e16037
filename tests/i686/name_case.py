"""Names compared as Windows compares them: read in the program's ANSI code
page (UTF-8 when its manifest asks for it), then every UTF-16 unit in its
upper case. The upper case comes from the one table of the project,
src/format/upper_case_table.inc, read here as it stands: the C++ side
compiles the same file, so the two cannot drift apart.

Each row {first, last, step, delta} maps every step-th unit from first to
last to itself plus delta; units in no row are their own upper case.
"""
import os
import re
from pathlib import Path

TABLE = Path(__file__).resolve().parents[2] / "src" / "format" / "upper_case_table.inc"
ROW = re.compile(r"^\{0x([0-9A-F]{4}), 0x([0-9A-F]{4}), ([12]), (-?\d+)\},$", re.M)


def read_rows(path=TABLE):
    return [(int(a, 16), int(b, 16), int(s), int(d)) for a, b, s, d in ROW.findall(path.read_text())]


def mapping(rows=None):
    """{unit: its upper case} for every unit that has one."""
    upper = {}
    for first, last, step, delta in read_rows() if rows is None else rows:
        for unit in range(first, last + 1, step):
            upper[unit] = unit + delta
    return upper


UPPER = mapping()


def upper(text):
    """`text` with each BMP character in Windows' upper case; beyond the BMP
    (a surrogate pair in UTF-16) nothing changes."""
    return "".join(chr(UPPER.get(ord(c), ord(c))) for c in text)


def fold(name, utf8, codepage):
    """The form of a host name (a str as os.fsdecode gives it) under which
    Windows takes two names for one. A UTF-8 program's names are UTF-8 on
    the host; any other's are the bytes it wrote, read here in `codepage`
    (a byte that does not decode stands for itself)."""
    if not utf8:
        name = os.fsencode(name).decode(f"cp{codepage}", errors="surrogateescape")
    return upper(name)
