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
    `reason` the tool's reason to refuse, when it is not the name rule's."""

    def __init__(self, name, answer, lands=None, dest=r"D:\out", typed=False, first=FIRST, reason=None):
        self.name, self.answer, self.lands, self.dest, self.typed = name, answer, lands, dest, typed
        self.first, self.reason = first, reason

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
    Row("e/" + "n" * 253, CANNOT_WRITE, dest="D:\\deep"),  # 261 characters: over what Windows takes
]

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


def expected_status(row):
    """The program's exit status: 0 only for an extraction that passed."""
    return 0 if row.answer == PASSED else 1


def run_headless(work, label, command, program, row):
    """sfxrun or sfxrun32 on a fresh copy of the drives: (boxes, tree of D:, exit status)."""
    drives = work / label
    (drives / "c").mkdir(parents=True)
    (drives / "c" / "marker").write_bytes(b"C: holds a file, as a real drive does")
    (drives / "d").mkdir()
    shutil.copy(program, drives / "d" / "pack.exe")
    args = ["--dest", row.dest] if row.typed else []
    done = subprocess.run(command + args + [str(drives / "d" / "pack.exe"), str(drives / "c")],
                          capture_output=True, timeout=RUN_TIMEOUT)
    transcript = done.stdout.decode("latin-1")
    assert done.returncode in (0, 1), f"{label} ended with {done.returncode}:\n{transcript}{done.stderr.decode()}"
    return boxes_of_runner(transcript), tree_of(drives / "d"), done.returncode


def run_wine(wine, program, row):
    """The win64 program under Wine on drive D: (boxes, tree of D:, exit status)."""
    typed = f"type {row.dest}\n" if row.typed else ""
    t = wine.drive(f"start {wine.winpath(program)}\ndialog\n{typed}press 102\nmsgbox\nexit\n", echo=False)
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

def run_table(name, rows, judge_names):
    work = winerun.temp_dir(f"names-{name}-")
    failures = []
    try:
        with winerun.Session(name) as wine:
            for index, row in enumerate(rows):
                case = work / f"row{index}"
                case.mkdir()
                zipped = archive(case / "payload.zip", row)
                run = run_field(row)
                program32 = case / "pack32.exe"
                program32.write_bytes(winerun.fill_fields(STUB32.read_bytes(), run) + zipped.read_bytes())
                program64 = wine.work / "pack.exe"
                for old in wine.work.iterdir():
                    shutil.rmtree(old) if old.is_dir() else old.unlink()
                program64.write_bytes(winerun.fill_fields(winerun.STUB.read_bytes(), run) + zipped.read_bytes())
                wine_size = program64.stat().st_size
                runs = {"sfxrun": run_headless(case, "sfxrun", [str(SFXRUN)], program32, row),
                        "i686": run_headless(case, "i686", ["/usr/bin/python3", str(SFXRUN32)], program32, row),
                        "wine": run_wine(wine, program64, row)}
                try:
                    trees = {}
                    for label, (boxes, tree, status) in runs.items():
                        assert boxes == [row.answer], f"{label} shows {boxes}, not {[row.answer]}"
                        assert status == expected_status(row), f"{label} ended with status {status}"
                        program = tree.pop("pack.exe", b"")
                        assert len(program) == (wine_size if label == "wine" else program32.stat().st_size), \
                            f"{label}: the program itself was changed"
                        trees[label] = tree
                    for label in ("sfxrun", "i686"):
                        differ = sorted(set(trees[label].items()) ^ set(trees["wine"].items()))
                        assert not differ, f"{label} and Wine leave different files: {[k for k, _ in differ]}"
                    landed = sorted(path for path, data in trees["wine"].items() if data == DATA)
                    assert landed == ([row.lands] if row.lands else []), f"the entry landed at {landed}"
                    if judge_names:
                        check_tool(row, *tool_verdicts(case, row, zipped, program32))
                    print(f"ok    {row.label()}: {row.answer[1][:80]!r}", flush=True)
                except AssertionError as error:
                    print(f"FAIL  {row.label()}: {error}", flush=True)
                    failures.append(row.label())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    assert not failures, f"{len(failures)} of {len(rows)} rows disagree: {failures}"


def case_names(name):
    """Ordinary names, and names with trailing dots and blanks."""
    run_table(name, NAMES[:RESERVED_ROWS], judge_names=True)


def case_reserved_characters(name):
    """Names with the characters Windows refuses."""
    run_table(name, NAMES[RESERVED_ROWS:], judge_names=True)


def case_long_names(name):
    """Components and names around Windows' limits."""
    run_table(name, LONG[:-1], judge_names=True)
    run_table(name, LONG[-1:], judge_names=False)  # the destination decides: the tool cannot know it


def case_clashes(name):
    """A file where a later entry needs a folder, in either order, in other letter case."""
    run_table(name, CLASHES, judge_names=True)


def case_destinations(name):
    """The running program, and destinations with trailing dots, blanks, control characters, a network share."""
    run_table(name, DESTINATIONS, judge_names=False)


CASES = {n[len("case_"):]: f for n, f in globals().items() if n.startswith("case_")}

if __name__ == "__main__":
    missing = [str(p) for p in (STUB32, SFXRUN, SFXBUILD) if not p.exists()]
    if missing and sys.argv[1:] != ["--list"]:
        print(f"missing (run ./run build): {', '.join(missing)}", file=sys.stderr)
        sys.exit(1)
    sys.exit(winerun.run_cases(CASES, sys.argv))
