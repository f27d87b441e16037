#!/usr/bin/env python3
"""Entry names and destinations that Windows refuses or changes, judged alike
by every party.

    python3 cases.py CASE      run one case (ctest runs each as e2e.names.CASE)
    python3 cases.py --list    the case names

Each row of a case's table is one archive: a first entry, then the entry under
test. The program made from it runs three ways: build/host/sfxrun (the stub's
code over the headless Windows layer), the shipped i686 image in the emulator
(tests/i686/sfxrun32.py), and the win64 stub under Wine, the oracle. The three
must show the same message boxes and leave the same files, and the row's
expected answer. Where the row is about the name, the building tool and
`sfxbuild inspect` must say the same: a name the stub refuses is refused by
the tool with the stub's own reason, and inspect's verdict is the stub's
message.
"""
import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import winerun  # noqa: E402
from winerun import RESULT_OK, SFXBUILD  # noqa: E402

REPO = winerun.REPO
STUB32 = REPO / "build" / "win32" / "sfxstub.exe"
SFXRUN = REPO / "build" / "host" / "sfxrun"
SFXRUN32 = REPO / "tests" / "i686" / "sfxrun32.py"
RUN_TIMEOUT = 300

PASSED = ("Vemix Self Extract...", RESULT_OK)
CANNOT_WRITE = ("Unable to extract...", "Cannot Write, Disk Full?")
CANNOT_CREATE = ("Error...", "Cannot create directory, Disk write protected?")

# The reasons of the name rule, as the stub and the tool word them.
RESERVED = "Reserved character in name"
DOT_OR_BLANK = "Name part ends in dot or blank"
LONG_COMPONENT = "Name part over 255 bytes"
PARENT = "'..' in name"


def unsafe(reason, name):
    """The box: the reason is its caption."""
    return (reason, f"Unsafe file name: {name}")


FIRST = ("first.txt", b"the first entry\r\n")


class Row:
    """One archive: `first`, then `name`, the entry under test, extracted into
    `dest` (typed into the dialog when `typed`); `answer` the message box all
    three show; `lands` where its bytes end up on drive D:, if anywhere;
    `reason` the tool's reason to refuse, when it is not the name rule's;
    `present` what D: holds before the run."""

    def __init__(self, name, answer, lands=None, dest=r"D:\out", typed=False, first=FIRST, reason=None,
                 present=(), wine_as_root=None, wine_differs=None):
        self.name, self.answer, self.lands, self.dest, self.typed = name, answer, lands, dest, typed
        self.first, self.reason = first, reason
        # (path on D:, data or None for a folder, attributes as `attrib` letters:
        # "r" read-only, "h" hidden, "s" system) there before the run
        self.present = present
        # (answer, lands) of Wine where, run by root, it lets the permission
        # bits pass that Windows' attributes would not: the others follow Windows.
        self.wine_as_root = wine_as_root
        # (answer, lands) of Wine where it does not refuse what Windows refuses:
        # the stand-ins follow Windows, Wine's answer is held to as its own.
        self.wine_differs = wine_differs

    def expected(self, label):
        if label == "wine" and self.wine_differs:
            return self.wine_differs
        if label == "wine" and self.wine_as_root and os.geteuid() == 0:
            return self.wine_as_root
        return self.answer, self.lands

    def label(self):
        return repr(self.name) + (f" into {self.dest!r}" if self.dest != r"D:\out" else "")


DATA = b"the entry under test\r\n"

NAMES = [
    Row("plain.txt", PASSED, "out/plain.txt"),
    Row("sub/dir/file.txt", PASSED, "out/sub/dir/file.txt"),
    Row(" lead/ x.txt", PASSED, "out/ lead/ x.txt"),
    Row("a..b/c..d", PASSED, "out/a..b/c..d"),
    Row(".hidden", PASSED, "out/.hidden"),
    Row("./dot/x.txt", PASSED, "out/dot/x.txt"),  # "." before a separator is the folder itself
    Row("x.", unsafe(DOT_OR_BLANK, "x.")),
    Row("x ", unsafe(DOT_OR_BLANK, "x ")),
    Row("a./b", unsafe(DOT_OR_BLANK, "a./b")),
    Row(".. /x", unsafe(DOT_OR_BLANK, ".. /x")),
    Row("a/.. ", unsafe(DOT_OR_BLANK, "a/.. ")),
    Row("a/.", unsafe(DOT_OR_BLANK, "a/.")),
    Row("...", unsafe(DOT_OR_BLANK, "...")),
    Row("a/../b", unsafe(PARENT, "a/../b")),
    Row("k|l", unsafe(RESERVED, "k|l")),
    Row('q"d/x', unsafe(RESERVED, 'q"d/x')),
    Row("<x", unsafe(RESERVED, "<x")),
    Row("x>", unsafe(RESERVED, "x>")),
    Row("what?.txt", unsafe(RESERVED, "what?.txt")),
    Row("*.txt", unsafe(RESERVED, "*.txt")),
    Row("bell\x07.txt", unsafe(RESERVED, "bell\x07.txt")),
    Row("tab\tx", unsafe(RESERVED, "tab\tx")),
]

RESERVED_ROWS = next(i for i, row in enumerate(NAMES) if row.answer[0] == RESERVED)

# Long names at a drive's root, where the longest name fits a Windows path.
LONG = [
    Row("n" * 255, PASSED, "n" * 255, dest="D:\\"),
    Row("d/" + "n" * 254, PASSED, "d/" + "n" * 254, dest="D:\\"),
    Row("n" * 256, unsafe(LONG_COMPONENT, "n" * 256), dest="D:\\"),
    Row("d/" + "n" * 255, ("Archive error..", "File name too long: d/" + "n" * 254), dest="D:\\"),
    # Full paths of 259, 260 and 261 characters (D:\deep\e\ and the name):
    # Windows takes at most 259 (MAX_PATH less its NUL) without long paths
    # enabled; Wine takes 260 as well.
    Row("e/" + "n" * 249, PASSED, "deep/e/" + "n" * 249, dest="D:\\deep"),
    Row("e/" + "n" * 250, CANNOT_WRITE, dest="D:\\deep", wine_differs=(PASSED, "deep/e/" + "n" * 250)),
    Row("e/" + "n" * 251, CANNOT_WRITE, dest="D:\\deep"),
]
LONG_PATHS = 4  # the rows above whose full path the destination decides

# A file where a later entry needs a folder, and the other way round: the
# stub meets them in the archive's order, and so must inspect's verdict.
def clash(name, answer, first):
    return Row(name, answer, first=(first, b"the first entry\r\n"),
               reason=f"needs a folder where the archive has the file '{min(name, first, key=len)}'")


CLASHES = [
    clash("a/b/c", CANNOT_WRITE, "a/b"),
    clash("A/B/c", CANNOT_WRITE, "a/b"),
    clash("a/b/c", CANNOT_CREATE, "a"),
    clash("a/b", CANNOT_WRITE, "a/b/c"),
]

# What the stand-ins must do as Windows does with the paths the stub hands them.
DESTINATIONS = [
    Row("pack.exe", CANNOT_WRITE, dest="D:\\"),         # the running program: shared for reading only
    Row("PACK.EXE", CANNOT_WRITE, dest="D:\\"),
    Row("plain.txt", PASSED, "out/plain.txt", dest="D:\\out."),    # Windows drops the dot
    # The folder is made as "out", the file's path keeps "out. " in the middle.
    Row("plain.txt", CANNOT_WRITE, dest="D:\\out. ."),
    Row("plain.txt", CANNOT_WRITE, dest="D:\\o \\"),
    Row("plain.txt", CANNOT_CREATE, dest="D:\\o\x01t"),
    Row("plain.txt", PASSED, "srv/share/plain.txt", dest=r"\\srv\share"),  # given the program's drive
    Row("plain.txt", PASSED, "srv/share/plain.txt", dest=r"\\srv\share", typed=True),
]


# What the stand-ins must refuse as Windows does, with D: holding something
# already where the entry goes.
PRESENT = [
    # Windows will not open a read-only file for writing; Wine run by root
    # opens it all the same.
    Row("plain.txt", CANNOT_WRITE, present=[("out/plain.txt", b"read-only\r\n", "r")],
        wine_as_root=(PASSED, "out/plain.txt")),
    # Windows replaces a hidden or system file only when the call asks for the
    # same attributes, and the stub asks for none (documented for CreateFile's
    # CREATE_ALWAYS); Wine 8 replaces it all the same.
    Row("plain.txt", CANNOT_WRITE, present=[("out/plain.txt", b"hidden\r\n", "h")],
        wine_differs=(PASSED, "out/plain.txt")),
    Row("plain.txt", CANNOT_WRITE, present=[("out/PLAIN.TXT", b"system\r\n", "s")],
        wine_differs=(PASSED, "out/PLAIN.TXT")),
    Row("sub/x.txt", PASSED, "out/sub/x.txt", present=[("out/sub", None, "hs")]),  # a hidden folder takes files
    Row("plain.txt", PASSED, "out/PLAIN.TXT", present=[("out/PLAIN.TXT", b"replaced\r\n", "")]),
    Row("plain.txt", CANNOT_WRITE, present=[("out/Plain.txt", None, "")]),    # a folder where the file goes
    Row("sub/x.txt", CANNOT_WRITE, present=[("out/SUB", b"a file\r\n", "")]),  # taken for the folder
    Row("sub/deeper/x.txt", CANNOT_CREATE, present=[("out/sub", b"a file\r\n", "")]),
]


# Hidden and system as Wine keeps them on a Linux drive, and the stand-ins read
# them: "0x" and the hex value of the attributes in an extended attribute.
DOS_ATTRIBUTE_XATTR = "user.DOSATTRIB"
DOS_ATTRIBUTES = {"h": 0x2, "s": 0x4}


def lay_out(drive, row):
    """Puts what the row says is there before the run on the host folder of D:."""
    for path, data, attributes in row.present:
        target = Path(drive) / path
        target.parent.mkdir(parents=True, exist_ok=True)
        if data is None:
            target.mkdir()
        else:
            target.write_bytes(data)
        dos = sum(bit for letter, bit in DOS_ATTRIBUTES.items() if letter in attributes)
        if dos:
            os.setxattr(target, DOS_ATTRIBUTE_XATTR, b"0x%x" % dos)
        if "r" in attributes:
            target.chmod(0o444)


# ---------------------------------------------------------------- the three runs

def archive(path, row):
    with zipfile.ZipFile(path, "w") as z:
        for name, data in (row.first, (row.name, DATA)):
            info = zipfile.ZipInfo(name, date_time=(2025, 1, 1, 12, 0, 0))
            z.writestr(info, data, zipfile.ZIP_STORED)
    return path


def run_field(row):
    return "% " + ("D:\\unused" if row.typed else row.dest)


UNESCAPES = {"r": "\r", "n": "\n", "t": "\t", '"': '"'}


def unescape(text):
    """A message text as sfxrun, sfxrun32 or the driver print it, raw again."""
    return re.sub(r'\\(x[0-9A-F]{2}|[rnt"])',
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else UNESCAPES[m.group(1)], text)


def boxes_of_runner(transcript):
    found = []
    for line in transcript.splitlines():
        if line.startswith("box: "):
            caption, _, text = line[len("box: "):].partition(" | ")
            found.append((caption, unescape(text)))
    return found


def boxes_of_driver(transcript):
    found = []
    for line in transcript.lines:
        match = re.match(r'msgbox "(.*?)" "(.*)" owner=', line)
        if match:
            found.append((match.group(1), unescape(match.group(2))))
    return found


def tree_of(root, skip=()):
    root = Path(root)
    return {p.relative_to(root).as_posix(): p.read_bytes() for p in sorted(root.rglob("*"))
            if p.is_file() and p.name not in skip}


def expected_status(answer):
    """The program's exit status: 0 only for an extraction that passed."""
    return 0 if answer == PASSED else 1


def run_headless(work, label, command, program, row):
    """sfxrun or sfxrun32 on a fresh copy of the drives: (boxes, tree of D:, exit status)."""
    drives = work / label
    (drives / "c").mkdir(parents=True)
    (drives / "c" / "marker").write_bytes(b"C: holds a file, as a real drive does")
    (drives / "d").mkdir()
    lay_out(drives / "d", row)
    shutil.copy(program, drives / "d" / "pack.exe")
    args = ["--dest", row.dest] if row.typed else []
    done = subprocess.run(command + args + [str(drives / "d" / "pack.exe"), str(drives / "c")],
                          capture_output=True, timeout=RUN_TIMEOUT)
    transcript = done.stdout.decode("latin-1")
    assert done.returncode in (0, 1), f"{label} ended with {done.returncode}:\n{transcript}{done.stderr.decode()}"
    return boxes_of_runner(transcript), tree_of(drives / "d"), done.returncode


def run_wine(wine, program, row):
    """The win64 program under Wine on drive D: (boxes, tree of D:, exit status)."""
    lay_out(wine.work, row)
    t = wine.extract(program, [f"type {row.dest}"] if row.typed else [], echo=False)
    assert t.code == 0, f"the driver failed:\n{t.text}"
    status = int(t.find("exit ")[-1].split()[1])
    return boxes_of_driver(t), tree_of(wine.work, skip=(".driver-script.txt", ".driver-out.txt")), status


# ---------------------------------------------------------------- the tool's verdicts

def tool_verdicts(work, row, zipped, program32):
    """(the build's exit status and output, inspect's verdict line) for the row's archive."""
    built = subprocess.run([str(SFXBUILD), "-f", "-o", str(work / "built.exe"), "--stub", str(STUB32),
                            "--dest", r"D:\out", str(zipped)], capture_output=True, timeout=120)
    inspected = subprocess.run([str(SFXBUILD), "inspect", str(program32)], capture_output=True, timeout=120)
    verdict = [line for line in inspected.stdout.decode("latin-1").splitlines() if line.startswith("verdict:")]
    return built.returncode, (built.stdout + built.stderr).decode("latin-1"), verdict


def check_tool(row, status, output, verdict):
    caption, text = row.answer
    if row.answer == PASSED:
        assert status == 0, f"sfxbuild refuses what the stub extracts:\n{output}"
        assert verdict == ["verdict:     the stub extracts every entry"], verdict
        return
    assert status == 2, f"sfxbuild accepts what the stub refuses ({text}):\n{output}"
    unsafe_name = text.startswith("Unsafe")
    reason = row.reason or (f"unsafe name ({caption})" if unsafe_name else "the stub takes at most")
    assert reason in output, f"sfxbuild does not give the stub's reason '{reason}':\n{output}"
    shown = f"{text} ({caption})" if unsafe_name else text
    if row.reason:  # the stub's message, then which entries meet
        assert len(verdict) == 1 and verdict[0].startswith(f"verdict:     the stub would fail: {shown} ("), verdict
    else:
        assert verdict == [f"verdict:     the stub would fail: {shown}"], verdict


# ---------------------------------------------------------------- cases

def run_rows(name, rows, check_row):
    """Each row in a folder of its own with Wine's drive D: emptied, through
    check_row(wine, case, row), which asserts; every row runs, and the test
    fails at the end if any did."""
    work = winerun.temp_dir(f"names-{name}-")
    failures = []
    try:
        with winerun.Session(name) as wine:
            for index, row in enumerate(rows):
                case = work / f"row{index}"
                case.mkdir()
                for old in wine.work.iterdir():
                    shutil.rmtree(old) if old.is_dir() else old.unlink()
                try:
                    check_row(wine, case, row)
                    print(f"ok    {row.label()}: {row.answer[1][:80]!r}", flush=True)
                except AssertionError as error:
                    print(f"FAIL  {row.label()}: {error}", flush=True)
                    failures.append(row.label())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    assert not failures, f"{len(failures)} of {len(rows)} rows disagree: {failures}"


def run_everywhere(case, wine, program32, program64, row):
    """The row's programs in sfxrun, the i686 image and Wine: label -> (boxes, tree of D:, status)."""
    return {"sfxrun": run_headless(case, "sfxrun", [str(SFXRUN)], program32, row),
            "i686": run_headless(case, "i686", ["/usr/bin/python3", str(SFXRUN32)], program32, row),
            "wine": run_wine(wine, program64, row)}


def run_table(name, rows, judge_names):
    def check_row(wine, case, row):
        zipped = archive(case / "payload.zip", row)
        run = run_field(row)
        program32 = case / "pack32.exe"
        program32.write_bytes(winerun.fill_fields(STUB32.read_bytes(), run) + zipped.read_bytes())
        program64 = wine.work / "pack.exe"
        program64.write_bytes(winerun.fill_fields(winerun.STUB.read_bytes(), run) + zipped.read_bytes())
        wine_size = program64.stat().st_size
        trees = {}
        for label, (boxes, tree, status) in run_everywhere(case, wine, program32, program64, row).items():
            answer, lands = row.expected(label)
            assert boxes == [answer], f"{label} shows {boxes}, not {[answer]}"
            assert status == expected_status(answer), f"{label} ended with status {status}"
            program = tree.pop("pack.exe", b"")
            assert len(program) == (wine_size if label == "wine" else program32.stat().st_size), \
                f"{label}: the program itself was changed"
            landed = sorted(path for path, data in tree.items() if data == DATA)
            assert landed == ([lands] if lands else []), f"{label}: the entry landed at {landed}"
            trees[label] = tree
        for label in ("sfxrun", "i686"):
            differ = sorted(set(trees[label].items()) ^ set(trees["wine"].items()))
            assert not differ or row.expected("wine") != row.expected(label), \
                f"{label} and Wine leave different files: {[k for k, _ in differ]}"
        if judge_names:
            check_tool(row, *tool_verdicts(case, row, zipped, program32))

    run_rows(name, rows, check_row)


def case_names(name):
    """Ordinary names, and names with trailing dots and blanks."""
    run_table(name, NAMES[:RESERVED_ROWS], judge_names=True)


def case_reserved_characters(name):
    """Names with the characters Windows refuses."""
    run_table(name, NAMES[RESERVED_ROWS:], judge_names=True)


def case_long_names(name):
    """Components and names around Windows' limits."""
    run_table(name, LONG[:LONG_PATHS], judge_names=True)
    run_table(name, LONG[LONG_PATHS:], judge_names=False)  # the destination decides: the tool cannot know it


def case_clashes(name):
    """A file where a later entry needs a folder, in either order, in other letter case."""
    run_table(name, CLASHES, judge_names=True)


def case_already_there(name):
    """A read-only, hidden or system file, a file in another case, a folder where the file goes, a file where a
    folder goes."""
    run_table(name, PRESENT, judge_names=False)


def case_destinations(name):
    """The running program, and destinations with trailing dots, blanks, control characters, a network share."""
    run_table(name, DESTINATIONS, judge_names=False)


# ---------------------------------------------------------------- letter case

class Twins:
    """Files whose names Windows may take for one (Windows' upper case of each
    UTF-16 unit, no normalisation): `files` in the order the tool sorts them,
    (UTF-8 name, data); `page` the program's code page; `answer` the box all
    three runners show; `lands` what D:\\out holds after, by UTF-8 name.
    `refusal` is what the tool says of the names without --later-case-wins
    ("" when it builds them without a word about case); `raw` rows are
    written by hand, since the tool refuses them even with that option."""

    dest, typed, present = r"D:\out", False, ()

    def __init__(self, files, page, answer, lands, refusal="", raw=False):
        self.files, self.page, self.answer, self.lands = files, page, answer, lands
        self.refusal, self.raw = refusal, raw

    def label(self):
        return f"{[name for name, _ in self.files]} in {self.page}"


def twin(name):
    return (name, f"the bytes of {name}\r\n".encode("utf-8"))


SIGMAS = [twin("\u03a3.txt"), twin("\u03c2.txt"), twin("\u03c3.txt")]  # capital, final, small
TWINS = [
    # Final sigma has no upper case: it stays; the small one replaces the capital.
    Twins(SIGMAS, "utf-8", PASSED, {"out/\u03a3.txt": SIGMAS[2][1], "out/\u03c2.txt": SIGMAS[1][1]},
          "'\u03a3.txt' and '\u03c3.txt' differ only in letter case"),
    Twins([twin("\u0416"), twin("\u0436")], "utf-8", PASSED, {"out/\u0416": twin("\u0436")[1]},
          "'\u0416' and '\u0436' differ only in letter case"),
    Twins([twin("\uff21"), twin("\uff41")], "utf-8", PASSED, {"out/\uff21": twin("\uff41")[1]},
          "'\uff21' and '\uff41' differ only in letter case"),
    Twins([twin("\xc9.txt"), twin("\xe9.txt")], "1252", PASSED, {"out/\xc9.txt": twin("\xe9.txt")[1]},
          "'\xc9.txt' and '\xe9.txt' differ only in letter case"),
    # Names Windows keeps apart: dotted and dotless i, Kelvin sign, sharp s, composed and decomposed.
    Twins([twin(n) for n in ("e\u0301", "i", "\xdf", "\xe9", "\u0130", "\u1e9e")], "utf-8", PASSED,
          {f"out/{n}": twin(n)[1] for n in ("e\u0301", "i", "\xdf", "\xe9", "\u0130", "\u1e9e")}),
    Twins([twin(n) for n in ("I", "k", "\u0131", "\u212a")], "utf-8", PASSED,
          {f"out/{n}": twin(n)[1] for n in ("I", "k", "\u0131", "\u212a")}),
    # A file where the later entry needs a folder of its twin name.
    Twins([twin("\xc9"), ("\xe9/x.txt", DATA)], "1252", CANNOT_WRITE, {"out/\xc9": twin("\xc9")[1]},
          "'\xe9/x.txt' needs a folder where the archive has the file '\xc9'", raw=True),
]


class Cp1252Name(zipfile.ZipInfo):
    """An entry whose name is stored in code page 1252, as a 1252 program has it."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("cp1252"), self.flag_bits


def twin_programs(case, row, wine):
    """(the program for the headless runners, the one for Wine, the folder the tool is given)."""
    tree = case / "tree"
    for name, data in row.files:
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_bytes(data)
    program32, program64 = case / "pack32.exe", wine.work / "pack.exe"
    if row.raw:
        zipped = case / "payload.zip"
        with zipfile.ZipFile(zipped, "w") as z:
            for name, data in row.files:
                z.writestr(Cp1252Name(name, date_time=(2025, 1, 1, 12, 0, 0)), data, zipfile.ZIP_STORED)
        for stub, out in ((STUB32, program32), (winerun.STUB, program64)):
            out.write_bytes(winerun.fill_fields(stub.read_bytes(), "% " + row.dest) + zipped.read_bytes())
        return program32, program64, tree
    for stub, out in ((STUB32, program32), (winerun.STUB, program64)):
        done = subprocess.run([str(SFXBUILD), "-f", "--later-case-wins", "--codepage", row.page, "--dest", row.dest,
                               "--stub", str(stub), "-o", str(out), str(tree)], capture_output=True, timeout=120)
        assert done.returncode == 0, f"sfxbuild --later-case-wins refuses: {done.stderr.decode()}"
    return program32, program64, tree


def as_utf8_names(tree, page):
    """A headless runner's tree by UTF-8 names: a 1252 program's names are its bytes on the host."""
    if page == "utf-8":
        return tree
    return {os.fsencode(name).decode("cp1252"): data for name, data in tree.items()}


def check_twin_tool(case, row, given, program32):
    built = subprocess.run([str(SFXBUILD), "-f", "--codepage", row.page, "--dest", row.dest, "--stub", str(STUB32),
                            "-o", str(case / "built.exe"), str(given)], capture_output=True, timeout=120)
    output = (built.stdout + built.stderr).decode("utf-8", "replace")
    if not row.refusal:
        assert built.returncode == 0 and "letter case" not in output, f"sfxbuild judges case wrongly:\n{output}"
    else:
        assert built.returncode == 2 and "error: " + row.refusal in output, f"sfxbuild lets twins by:\n{output}"
    inspected = subprocess.run([str(SFXBUILD), "inspect", str(program32)], capture_output=True, timeout=120)
    report = inspected.stdout.decode("utf-8", "replace")
    verdict = [line for line in report.splitlines() if line.startswith("verdict:")]
    if row.answer != PASSED:
        assert verdict != ["verdict:     the stub extracts every entry"], f"inspect passes what fails:\n{report}"
        return
    assert verdict == ["verdict:     the stub extracts every entry"], verdict
    # Each entry that has no file of its own name replaced the one whose file holds its bytes.
    notes = [f"'{later}' replaces '{earlier[len('out/'):]}'" for later, data in row.files if f"out/{later}" not in row.lands
             for earlier, held in row.lands.items() if held == data]
    for note in notes:
        assert note in report, f"inspect does not say {note}:\n{report}"
    if not notes:
        assert "replaces" not in report, f"inspect sees twins where Windows sees none:\n{report}"


def case_letter_case(name):
    """Names that differ in letter case beyond ASCII: one file or two, alike in every runner and the tool."""
    def check_row(wine, case, row):
        program32, program64, given = twin_programs(case, row, wine)
        # Both read a program's code page from its manifest, 1252 without one.
        for label, (boxes, tree, status) in run_everywhere(case, wine, program32, program64, row).items():
            assert boxes == [row.answer], f"{label} shows {boxes}, not {[row.answer]}"
            assert status == expected_status(row.answer), f"{label} ended with status {status}"
            tree.pop("pack.exe", None)
            tree = as_utf8_names(tree, "utf-8" if label == "wine" else row.page)
            assert tree == row.lands, f"{label} leaves {sorted(tree)}, not {sorted(row.lands)}"
        check_twin_tool(case, row, given, program32)

    run_rows(name, TWINS, check_row)


CASES = {n[len("case_"):]: f for n, f in globals().items() if n.startswith("case_")}

if __name__ == "__main__":
    missing = [str(p) for p in (STUB32, SFXRUN, SFXBUILD) if not p.exists()]
    if missing and sys.argv[1:] != ["--list"]:
        print(f"missing (run ./run build): {', '.join(missing)}", file=sys.stderr)
        sys.exit(1)
    sys.exit(winerun.run_cases(CASES, sys.argv))
