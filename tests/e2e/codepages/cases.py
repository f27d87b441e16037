#!/usr/bin/env python3
"""Names in every code page sfxbuild knows, against two independent oracles.

    python3 cases.py CASE      run one case (ctest runs each as e2e.codepages.CASE)
    python3 cases.py --list    the case names

python_codecs: every character that Python's cpNNNN codec knows in the code
page goes into a file name of a folder; build/host/sfxbuild must write the
bytes Python writes, refuse the characters whose trail byte the stub would
misread, and differ from Python only where Windows itself does.

windows_agrees: the tool's conversion built for Windows
(build/win64/code_page_dump.exe, the system's MultiByteToWideChar and
WideCharToMultiByte under Wine) and for Linux (build/host/code_page_dump,
iconv) must give the same bytes for every character and the same text for
every byte sequence of every code page.
"""
import re
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import winerun  # noqa: E402
from winerun import BUILD_HOST, BUILD_WIN64, SFXBUILD, STUB  # noqa: E402

PAGES = [1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874, 437, 850, 852, 866, 932, 936, 949, 950]
DOUBLE_BYTE = {932, 936, 949, 950}
# Bytes the stub acts on when it reads a name byte by byte; a trail byte equal
# to one of them must be refused.
STUB_BYTES = b'\\/:,*?"<>|'
CHARS_PER_NAME = 60            # 180 bytes of UTF-8 at most: Linux takes 255
DUMP_HOST = BUILD_HOST / "code_page_dump"
DUMP_WIN = BUILD_WIN64 / "code_page_dump.exe"

# Where Windows has a character that Python's codec has not: Python's gbk
# stands for 936 without the euro sign, and 1255 gained U+05BA after Python's
# table was made.
WINDOWS_ONLY = {936: {"\u20ac": [b"\x80"]}, 1255: {"\u05ba": [b"\xca"]}}
# Python's cp950 maps the ETEN extensions C6A1..C8FE to kana, Cyrillic and
# symbols that Windows does not have in 950 (it maps those bytes to
# private-use characters): the tool refuses them.
PYTHON_ONLY_CODES = {950: (0xC6A1, 0xC8FE)}


def is_name_character(c):
    """A character the tool should accept somewhere: not ASCII, no C1 control, not private-use."""
    o = ord(c)
    return o >= 0xA0 and not 0xE000 <= o <= 0xF8FF


def python_characters(page):
    """{character: [every byte sequence Python's codec decodes to it]} for the page.

    Several sequences for one character are duplicates in the code page (NEC
    and IBM rows in 932, two box drawings in 950); Windows writes one of them,
    not always the one Python writes, and reads each as the character.
    """
    codec = f"cp{page}"
    sequences = [bytes([b]) for b in range(0x80, 0x100)]
    if page in DOUBLE_BYTE:
        sequences += [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in range(0x40, 0xFF)]
    table = {}
    for sequence in sequences:
        try:
            text = sequence.decode(codec)
        except UnicodeDecodeError:
            continue
        if len(text) == 1 and is_name_character(text):
            table.setdefault(text, []).append(sequence)
    table.update(WINDOWS_ONLY.get(page, {}))
    return table


def build(folder, out, page):
    command = [str(SFXBUILD), "-f", "-o", str(out), "--stub", str(STUB), "--codepage", str(page), str(folder)]
    return subprocess.run(command, capture_output=True, text=True, timeout=300)


def written_names(program):
    """The names of a built program's entries, as bytes, in the order of the archive."""
    with zipfile.ZipFile(program) as archive:
        return [info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
                for info in archive.infolist()]


def python_reads(written, page):
    """The text Python's codec reads from a name's bytes, with Windows's own additions."""
    extra = {sequence: c for c, sequences in WINDOWS_ONLY.get(page, {}).items() for sequence in sequences}
    text, at = "", 0
    while at < len(written):
        for length in (1, 2):
            piece = written[at:at + length]
            if piece in extra:
                text += extra[piece]
                break
            try:
                text += piece.decode(f"cp{page}")
                break
            except UnicodeDecodeError:
                continue  # a lead byte alone, or no character at all
        else:
            text, length = text + "\ufffd", 1
        at += length
    return text


def misread(sequence):
    return len(sequence) == 2 and sequence[1] in STUB_BYTES


def refusals(folder, characters, page, reason):
    """Builds a folder of one file per character; the characters the tool did not refuse with `reason`."""
    folder.mkdir()
    for c in characters:
        (folder / f"x{ord(c):04X}{c}.txt").write_bytes(b"")
    done = build(folder, folder.with_suffix(".exe"), page)
    refused = {line.split("holds U+")[1][:4] for line in done.stderr.splitlines() if reason in line}
    return [c for c in characters if f"{ord(c):04X}" not in refused]


def case_python_codecs(name):
    work = BUILD_HOST / "e2e" / name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    failures = []
    for page in PAGES:
        table = python_characters(page)
        low, high = PYTHON_ONLY_CODES.get(page, (1, 0))
        python_only = sorted(c for c, seqs in table.items() if all(low <= int(s.hex(), 16) <= high for s in seqs))
        always_misread = sorted(c for c, seqs in table.items()
                                if c not in python_only and all(misread(s) for s in seqs))
        safe = sorted(c for c, seqs in table.items()
                      if c not in python_only and not any(misread(s) for s in seqs))
        assert len(safe) > (5000 if page in DOUBLE_BYTE else 90), (page, len(safe))

        # Every safe character, CHARS_PER_NAME to a file named by its number:
        # each name must come out as bytes that Python reads as that name.
        folder = work / f"cp{page}"
        folder.mkdir()
        chunks = ["".join(safe[i:i + CHARS_PER_NAME]) for i in range(0, len(safe), CHARS_PER_NAME)]
        for number, chunk in enumerate(chunks):
            (folder / f"{number:04d}{chunk}").write_bytes(b"")
        done = build(folder, folder.with_suffix(".exe"), page)
        if done.returncode != 0:
            failures.append(f"{page}: sfxbuild refused: {done.stderr.strip()[:2000]}")
            continue
        names = written_names(folder.with_suffix(".exe"))
        for number, (chunk, written) in enumerate(zip(chunks, sorted(names))):
            read = python_reads(written, page)
            if read != f"{number:04d}{chunk}":
                wrong = [f"U+{ord(c):04X}" for c, r in zip(f"{number:04d}{chunk}", read) if c != r][:5]
                failures.append(f"{page}: file {number:04d} reads back differently in Python (first: {wrong})")
        if len(names) != len(chunks):
            failures.append(f"{page}: {len(names)} entries for {len(chunks)} files")

        # Characters whose every code has a trail byte the stub would misread,
        # and characters Windows does not have: refused, each by name.
        kept = refusals(work / f"cp{page}-misread", always_misread, page, "reading byte by byte")
        if kept:
            failures.append(f"{page}: not refused for a trail byte: {kept[:10]}")
        kept = refusals(work / f"cp{page}-python-only", python_only, page, "cannot represent")
        if kept:
            failures.append(f"{page}: Python's characters that Windows lacks were not refused: {kept[:10]}")
        print(f"{page}: {len(safe)} characters read back as Python reads them; refused: {len(always_misread)} "
              f"for a trail byte, {len(python_only)} that Windows lacks", flush=True)
    assert not failures, "\n".join(failures)


def case_windows_agrees(name):
    winerun._need(DUMP_HOST, "the Linux code page dump")
    winerun._need(DUMP_WIN, "the Windows code page dump")
    with winerun.Session(name) as wine:
        linux, windows = wine.work / "linux", wine.work / "windows"
        linux.mkdir()
        windows.mkdir()
        subprocess.run([str(DUMP_HOST), str(linux)], check=True, timeout=300)
        done = wine.wine([str(DUMP_WIN), wine.winpath(windows)], timeout=300)
        assert done.returncode == 0, f"the Windows dump failed: {done.stdout[-500:]}"
        failures = []
        for page in PAGES:
            ours = (linux / f"{page}.txt").read_text().splitlines()
            theirs = (windows / f"{page}.txt").read_text().splitlines()
            differ = [f"linux {a!r} windows {b!r}" for a, b in zip(ours, theirs) if a != b]
            if len(ours) != len(theirs):
                differ.append(f"{len(ours)} lines on Linux, {len(theirs)} on Windows")
            written = sum(1 for line in ours if line.startswith("E ") and not line.endswith(" -"))
            print(f"{page}: {len(ours)} lines, {written} characters written, {len(differ)} differences", flush=True)
            if differ:
                failures.append(f"{page}: {len(differ)} differences, first: " + "; ".join(differ[:5]))
        assert not failures, "\n".join(failures)


# Names in six scripts: Cyrillic, Greek, Japanese (ソ and 表, whose second byte
# in 932 is a backslash), Chinese, Korean and an emoji.
UTF8_NAMES = ["Кириллица/файл.txt", "Ελληνικά.txt", "ソ表/表ソ.txt", "中文.txt", "한국어.txt", "😀.txt"]
UTF8_FOLDER = "Утилиты ツール"
UTF8_BANNER = "Кир Ελλ ソ表 中文 한국 😀"
MARGIN = 8  # pixels of the screen kept around the dialog in a screenshot


def grab(wine, transcript_path, output):
    """The dialog the transcript has reported, cropped from the display, as a PNG."""
    line = next(l for l in transcript_path.read_text(encoding="latin-1").splitlines() if l.startswith("dialog "))
    x, y, w, h = map(int, re.search(r"at (-?\d+),(-?\d+) size (\d+)x(\d+)", line).groups())
    geometry = f"{w + 2 * MARGIN}x{h + 2 * MARGIN}+{x - MARGIN}+{y - MARGIN}"
    subprocess.run(["/usr/bin/import", "-display", wine.display.name, "-window", "root", "-crop", geometry,
                    "+repage", "-strip", str(output)], check=True, timeout=60)


def case_utf8_names(name):
    """A --codepage utf-8 program under Wine: its manifest makes Wine run it in UTF-8, the names on disk are
    exactly the characters of six scripts, and the banner shows them (dialog.png in the work folder)."""
    with winerun.Session(name) as wine:
        source = wine.work / "source"
        for index, entry in enumerate(UTF8_NAMES):
            (source / entry).parent.mkdir(parents=True, exist_ok=True)
            (source / entry).write_bytes(b"%d %s" % (index, entry.encode()))
        program = wine.work / "utf8.exe"
        command = [str(SFXBUILD), "-f", "-o", str(program), "--stub", str(STUB), "--codepage", "utf-8",
                   "--dest", "D:\\" + UTF8_FOLDER, "--banner", UTF8_BANNER, str(source)]
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        assert "Windows 10 version 1903 or later" in done.stderr, done.stderr
        ready, release = wine.work / "ready", wine.work / "release"
        process, transcript_path = wine.drive_async(f"""
            start {wine.winpath(program)}
            dialog
            sleep 700
            signal {wine.winpath(ready)}
            await {wine.winpath(release)}
            press 102
            msgbox
            exit
        """)
        try:
            deadline = time.monotonic() + 60
            while not ready.exists():
                assert process.poll() is None and time.monotonic() < deadline, \
                    "the dialog did not come up:\n" + transcript_path.read_text(encoding="latin-1")
                time.sleep(0.05)
            grab(wine, transcript_path, wine.work / "dialog.png")
        finally:
            release.write_text("")
            process.wait(120)
        transcript = transcript_path.read_text(encoding="latin-1")
        print(transcript, end="")
        assert f'msgbox "Vemix Self Extract..." "{winerun.RESULT_OK}"' in transcript, transcript
        assert process.returncode == 0, transcript
        got = winerun.files_under(wine.work / UTF8_FOLDER)
        want = {entry: b"%d %s" % (index, entry.encode()) for index, entry in enumerate(UTF8_NAMES)}
        assert got == want, f"on disk: {sorted(got)}, wanted {sorted(want)}"


def case_utf8_long_expansion(name):
    """%V% in a UTF-8 program's destination, under Wine, which counts the expansion in characters: 257
    bytes of é or 291 of € stay as written (not cut to the characters that fit), 255 bytes expand; the
    files land where the dialog says."""
    table = [  # value of V, the folder under D: the files land in
        ("é" * 126, "é" * 126),
        ("é" * 127, "%VEMIX_V%"),
        ("€" * 96, "%VEMIX_V%"),
    ]
    with winerun.Session(name) as wine:
        source = wine.work / "source"
        source.mkdir()
        (source / "a.txt").write_bytes(b"alpha")
        program = wine.work / "long.exe"
        command = [str(SFXBUILD), "-f", "-o", str(program), "--stub", str(STUB), "--codepage", "utf-8",
                   "--dest", r"D:\%VEMIX_V%", str(source)]
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        for value, folder in table:
            wine.env["VEMIX_V"] = value  # Wine hands the Linux environment to the program
            t = wine.extract(program)
            winerun.expect(t, f"""
                msgbox "Vemix Self Extract..." "{winerun.RESULT_OK}" *
                exit 0
            """)
            got = winerun.files_under(wine.work / folder)
            assert got == {"a.txt": b"alpha"}, f"V of {len(value.encode())} bytes: {sorted(got)} in {folder}"
            shutil.rmtree(wine.work / folder)


CASES = {name[len("case_"):]: function for name, function in sorted(globals().items())
         if name.startswith("case_")}

if __name__ == "__main__":
    sys.exit(winerun.run_cases(CASES, sys.argv))
