#!/usr/bin/python3
"""The shipped i686 image against the host build, scenario by scenario.

    /usr/bin/python3 scenarios.py CASE     run one case (ctest runs each as i686.CASE)
    /usr/bin/python3 scenarios.py --list   the case names

Each case makes one self-extracting program from build/win32/sfxstub.exe and
runs it three times on fresh copies of the same drives: with build/host/sfxrun
(the stub's code compiled for Linux), with sfxrun32 at the image's own base
and with sfxrun32 at another base (the base relocations applied). The three
transcripts and the three trees left on the drives must be identical, and the
case checks on top what the scenario is about.
"""

import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import winerun  # noqa: E402  (zip making and field filling, shared with the Wine tests)
from pe_image import PeImage  # noqa: E402

STUB = REPO / "build" / "win32" / "sfxstub.exe"
SFXBUILD = REPO / "build" / "host" / "sfxbuild"
SFXRUN = REPO / "build" / "host" / "sfxrun"
SFXRUN32 = HERE / "sfxrun32.py"
OTHER_BASE = "0x05000000"
RUN_TIMEOUT = 300
RESULT_OK = f"box: Vemix Self Extract... | {winerun.RESULT_OK}"
RESULT_CRC_FAILED = f"box: Vemix Self Extract... | {winerun.RESULT_CRC_FAILED}"


class Run:
    def __init__(self, label, status, transcript, errors, tree):
        self.label = label
        self.status = status
        self.transcript = transcript
        self.errors = errors
        self.tree = tree


def small_entries():
    """Stored, deflated, empty, binary and nested entries, with one of some size for the decoder."""
    rng = random.Random(11)
    return [
        ("Readme.Txt", b"Read me first.\r\n", "deflate"),
        ("stored.bin", bytes(rng.randrange(256) for _ in range(3000)), "stored"),
        ("text/long.txt", b"".join(b"line %d of a compressible text\r\n" % i for i in range(3000)), "deflate"),
        ("text/empty.txt", b"", "stored"),
        ("deep/a/b/random.bin", bytes(rng.randrange(256) for _ in range(20000)), "deflate"),
    ]


LARGE = 64 << 20  # a file this big is a sparse test program: compared by its size and ends


def tree_of(root):
    """{relative path: bytes, or None for a folder} under root."""
    tree = {}
    for path in sorted(Path(root).rglob("*")):
        if path.is_dir():
            tree[path.relative_to(root).as_posix()] = None
        elif path.stat().st_size >= LARGE:
            with open(path, "rb") as f:
                head = f.read(1 << 20)
                f.seek(-(1 << 20), 2)
                tree[path.relative_to(root).as_posix()] = (path.stat().st_size, head, f.read())
        else:
            tree[path.relative_to(root).as_posix()] = path.read_bytes()
    return tree


def sparse_copy(source, target):
    """Copies a file, its holes kept: the hostile sizes' programs are mostly holes."""
    subprocess.run(["cp", "--sparse=always", "--preserve=timestamps", source, target], check=True)


class Workspace:
    """The initial drives of a case (c/ is C:, d/ holds the program and becomes
    D:) and a fresh copy of them for each runner."""

    def __init__(self, root):
        self.root = Path(root)
        self.initial = self.root / "initial"
        (self.initial / "c").mkdir(parents=True)
        (self.initial / "d").mkdir()
        (self.initial / "c" / "marker").write_bytes(b"C: holds a file, as a real drive does")
        self.program = self.initial / "d" / "pack.exe"

    def zip(self, entries):
        return winerun.make_zip(self.root / "payload.zip", entries)

    def build(self, entries, *options):
        done = subprocess.run([str(SFXBUILD), "-f", "-o", str(self.program), "--stub", str(STUB), *options,
                               str(self.zip(entries))], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, f"sfxbuild failed: {done.stdout}{done.stderr}"

    def build_raw(self, archive, run=""):
        """Fields filled and the archive appended as it is, for archives sfxbuild rightly refuses."""
        self.program.write_bytes(winerun.fill_fields(STUB.read_bytes(), run) + Path(archive).read_bytes())

    def run(self, label, command, args):
        copy = self.root / label
        shutil.copytree(self.initial, copy, copy_function=sparse_copy)
        done = subprocess.run(command + args + [str(copy / "d" / "pack.exe"), str(copy / "c")],
                              capture_output=True, timeout=RUN_TIMEOUT)
        return Run(label, done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1"),
                   tree_of(copy))


def run_everywhere(work, args=()):
    """The same program and script on the host build and on the image at two bases; they must agree."""
    runs = [work.run("sfxrun", [str(SFXRUN)], list(args)),
            work.run("i686", ["/usr/bin/python3", str(SFXRUN32)], list(args)),
            work.run("i686-relocated", ["/usr/bin/python3", str(SFXRUN32), "--base", OTHER_BASE], list(args))]
    reference = runs[0]
    for run in runs:
        assert run.status == reference.status, \
            f"{run.label} ended with status {run.status}, {reference.label} with {reference.status}\n{run.errors}"
        assert run.transcript == reference.transcript, \
            f"transcripts differ\n--- {reference.label}\n{reference.transcript}--- {run.label}\n{run.transcript}" \
            f"{run.errors}"
        differ = sorted(name for name in set(run.tree) | set(reference.tree)
                        if run.tree.get(name, b"missing") != reference.tree.get(name, b"missing"))
        assert not differ, f"{run.label} and {reference.label} leave different trees: {differ}"
    return reference


def expect_files(tree, folder, entries):
    for name, data, _ in entries:
        path = f"{folder}/{name}"
        assert tree.get(path) == data, f"{path} missing or wrong"


def lines(run):
    return run.transcript.splitlines()


# ------------------------------------------------------------------ cases

def case_typed_destination(work):
    entries = small_entries()
    work.build(entries, "--dest", r"c:\unused")
    run = run_everywhere(work, ["--dest", r"c:\typed\deep"])
    assert lines(run) == [RESULT_OK, r"shell: ShellExecuteA open c:\typed\deep", "exit: 0"], run.transcript
    assert run.status == 0, run.status
    expect_files(run.tree, "c/typed/deep", entries)
    assert "c/unused" not in run.tree


def case_identity_options(work):
    """The program's own manifest, version resource and icon rebuild the
    image's resources and move its base relocations in the file; the image
    still loads, finds its dialog and icon, and extracts, at either base."""
    sys.path.insert(0, str(REPO / "src" / "ui" / "resources"))
    import make_icon
    square = "\n".join(["K" * 16] + ["K" + "f" * 14 + "K"] * 14 + ["K" * 16])
    icon = work.root / "square.ico"
    icon.write_bytes(make_icon.icon_file([(16, make_icon.image_bytes(square, 16))]))
    entries = small_entries()
    work.build(entries, "--dest", r"c:\out", "--admin", "--icon", str(icon), "--product-name", "Пакет ソ",
               "--product-version", "3.2", "--company", "Vemix", "--copyright", "\u00a9 2026")
    image = work.program.read_bytes()[:winerun.layout()["STUB_IMAGE_SIZE"]]
    assert image != STUB.read_bytes()[:len(image)], "the options changed nothing"
    run = run_everywhere(work)
    assert lines(run) == [RESULT_OK, r"shell: ShellExecuteA open c:\out", "exit: 0"], run.transcript
    expect_files(run.tree, "c/out", entries)


def case_sample_icon_and_five_texts(work):
    """The publisher's sample icon (docs/sample_icon.ico: 16, 32 and 48
    pixels) and five version texts fit the shipped image's room; the base
    relocations lie right behind the resources, in the code's section, and
    the image still loads, relocates and extracts at either base."""
    entries = small_entries()
    done = subprocess.run([str(SFXBUILD), "-f", "-o", str(work.program), "--stub", str(STUB), "--dest", r"c:\out",
                           "--icon", str(REPO / "docs" / "sample_icon.ico"), "--product-name", "Vemix Tools Suite",
                           "--product-version", "2.4.1", "--company", "Vemix Software Ltd", "--description",
                           "Vemix Tools installer", "--copyright", "(c) 2026 Vemix Software Ltd",
                           str(work.zip(entries))], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and "the icon keeps 32x32, PNG, 560 bytes; 16x16" in done.stderr, done.stderr
    assert "48x48" in done.stderr and "leaves out" not in done.stderr, done.stderr
    image = PeImage(work.program.read_bytes()[:winerun.layout()["STUB_IMAGE_SIZE"]])
    rsrc = image.section_of(image.directory(2)[0])
    assert rsrc is image.section_of(image.directory(5)[0]) and image.relocations(), "relocations behind the resources"
    run = run_everywhere(work)
    assert lines(run) == [RESULT_OK, r"shell: ShellExecuteA open c:\out", "exit: 0"], run.transcript
    expect_files(run.tree, "c/out", entries)


def case_relative_destination(work):
    """A destination typed without a drive gets the program's drive (D:)."""
    entries = small_entries()[:3]
    work.build(entries, "--dest", r"c:\unused")
    run = run_everywhere(work, ["--dest", r"Temp\Sub"])
    assert lines(run)[0] == RESULT_OK, run.transcript
    expect_files(run.tree, "d/Temp/Sub", entries)


def case_default_destination(work):
    entries = small_entries()[:2]
    work.build(entries)
    run = run_everywhere(work)
    assert lines(run) == [RESULT_OK, r"shell: ShellExecuteA open c:\temp", "exit: 0"], run.transcript
    expect_files(run.tree, "c/temp", entries)


def case_code_page_names(work):
    """Names outside ASCII reach the disk as the single bytes of the program's code page."""
    entries = [("caf\u00e9/\u00dcbersicht.txt", b"1252", "deflate"), ("na\u00efve.txt", b"", "stored")]
    work.build(entries, "--dest", r"c:\out", "--codepage", "1252")
    run = run_everywhere(work)
    assert lines(run)[0] == RESULT_OK, run.transcript
    assert run.tree["c/out/caf\udce9/\udcdcbersicht.txt"] == b"1252", sorted(run.tree)


def case_destination_variables(work):
    """%NAME% in the destination: a defined variable expanded before the dialog shows it, an undefined
    one kept as written; the program's environment holds only what the run sets."""
    entries = small_entries()[:2]
    env = ["--env", r"LOCALAPPDATA=c:\Users\me\AppData\Local", "--env", "Tools=Vemix Tools"]
    table = [  # --dest, the folder the files land in
        (r"%LOCALAPPDATA%\Programs\%TOOLS%", r"c:\Users\me\AppData\Local\Programs\Vemix Tools"),
        (r"c:\%NOSUCH%\x", r"c:\%NOSUCH%\x"),
        (r"c:\%PATH%", r"c:\%PATH%"),  # the host's own variables are not the program's
    ]
    for dest, folder in table:
        work.build(entries, "--dest", dest)
        run = run_everywhere(work, env)
        assert lines(run) == [RESULT_OK, f"shell: ShellExecuteA open {folder}", "exit: 0"], run.transcript
        expect_files(run.tree, "c/" + folder[3:].replace("\\", "/"), entries)
        for label in ("sfxrun", "i686", "i686-relocated"):
            shutil.rmtree(work.root / label)


def case_utf8_names(work):
    """A --codepage utf-8 program: its manifest makes UTF-8 the ANSI code page of both runners. Names in six
    scripts reach the disk as those characters and the transcript shows them; a name that is no UTF-8 (an
    archive sfxbuild would refuse) reaches it as Windows reads it, with U+FFFD."""
    names = ["Кириллица/файл.txt", "Ελληνικά.txt", "ソ表/表ソ.txt", "中文.txt", "한국어.txt", "😀.txt"]
    entries = [(name, name.encode(), "deflate") for name in names]
    folder = "c:\\Утилиты ツール"
    work.build(entries, "--dest", folder, "--codepage", "utf-8")
    run = run_everywhere(work)
    shell = f"shell: ShellExecuteA open {folder}".encode().decode("latin-1")  # transcripts are read as bytes
    assert lines(run) == [RESULT_OK, shell, "exit: 0"], run.transcript
    expect_files(run.tree, "c/Утилиты ツール", entries)

    for label in ("sfxrun", "i686", "i686-relocated"):
        shutil.rmtree(work.root / label)
    image = work.program.read_bytes()[:winerun.STUB_IMAGE_SIZE]
    archive = Path(work.zip([("caf_.txt", b"latin-1", "stored")])).read_bytes().replace(b"caf_", b"caf\xe9")
    work.program.write_bytes(image + archive)
    run = run_everywhere(work)
    assert lines(run)[0] == RESULT_OK, run.transcript
    assert run.tree["c/Утилиты ツール/caf\ufffd.txt"] == b"latin-1", sorted(run.tree)

    # A surrogate's three bytes: one U+FFFD each, as the Unicode Standard
    # recommends and Python's decoder reads them (Wine makes two).
    for label in ("sfxrun", "i686", "i686-relocated"):
        shutil.rmtree(work.root / label)
    archive = Path(work.zip([("___.txt", b"surrogate", "stored")])).read_bytes().replace(b"___", b"\xed\xa0\x80")
    work.program.write_bytes(image + archive)
    run = run_everywhere(work)
    assert lines(run)[0] == RESULT_OK, run.transcript
    assert run.tree["c/Утилиты ツール/\ufffd\ufffd\ufffd.txt"] == b"surrogate", sorted(run.tree)


def case_utf8_long_expansion(work):
    """%V% in a UTF-8 program's destination is measured in bytes, though Windows counts the expansion in
    characters: 257 bytes of é or 291 of € stay as written, 255 expand (and the files' paths, 261 bytes,
    are counted in characters against the longest path, as Windows counts them)."""
    entries = [("a.txt", b"alpha", "stored")]
    work.build(entries, "--dest", r"c:\%V%", "--codepage", "utf-8")
    table = [  # value of V, where the files land
        ("é" * 126, "é" * 126),
        ("é" * 127, "%V%"),
        ("€" * 96, "%V%"),
    ]
    for value, folder in table:
        run = run_everywhere(work, ["--env", f"V={value}"])
        shell = f"shell: ShellExecuteA open c:\\{folder}".encode().decode("latin-1")  # transcripts are bytes
        assert lines(run) == [RESULT_OK, shell, "exit: 0"], run.transcript
        expect_files(run.tree, f"c/{folder}", entries)
        for label in ("sfxrun", "i686", "i686-relocated"):
            shutil.rmtree(work.root / label)


def case_damaged_deflate(work):
    """Deflate data that ends in a reserved block type: the decoder's error, nothing after it."""
    entries = small_entries()
    archive = bytearray(Path(work.zip(entries)).read_bytes())
    at = winerun.local_headers(archive)[2]
    name_length, extra_length = archive[at + 26] | archive[at + 27] << 8, archive[at + 28] | archive[at + 29] << 8
    archive[at + 30 + name_length + extra_length] = 0x07  # final block, type 3
    damaged = work.root / "damaged.zip"
    damaged.write_bytes(bytes(archive))
    work.build_raw(damaged, r"% c:\out")
    run = run_everywhere(work)
    assert lines(run)[0].startswith("box: ") and lines(run)[0] != RESULT_OK, run.transcript
    assert lines(run)[-1] == "exit: 1" and run.status == 1, run.transcript
    expect_files(run.tree, "c/out", entries[:2])


def case_damaged_stored(work):
    """A stored entry whose CRC-32 does not match: every entry written, the failure reported."""
    entries = small_entries()
    zipped = work.zip(entries)
    winerun.patch_local_header(zipped, 1, crc=zlib.crc32(entries[1][1]) ^ 0x00010000)
    work.build_raw(zipped, r"% c:\out")
    run = run_everywhere(work)
    assert lines(run)[0] == RESULT_CRC_FAILED, run.transcript
    assert lines(run)[-1] == "exit: 1" and run.status == 1, run.transcript
    expect_files(run.tree, "c/out", entries)


def local_entry(name, payload, method=0, flags=0, crc=0, compressed=None, size=None, extra=b""):
    """One local header (each field as the format lays it out) and its data."""
    compressed = len(payload) if compressed is None else compressed
    size = len(payload) if size is None else size
    header = struct.pack("<IHHHHHIIIHH", 0x04034B50,  # signature
                         20, flags, method,  # version needed, flags, method
                         0, 0x5821,  # time, date
                         crc, compressed, size,  # CRC-32, compressed size, size
                         len(name), len(extra))  # name and extra field lengths
    return header + name + extra + payload


def fixed_bits(fields):
    """Bytes of (value, width) fields: a positive width sends the value least
    significant bit first, a negative one a Huffman code, most significant first."""
    bits = []
    for value, width in fields:
        if width > 0:
            bits += [(value >> i) & 1 for i in range(width)]
        else:
            bits += [(value >> i) & 1 for i in reversed(range(-width))]
    bits += [0] * (-len(bits) % 8)
    return bytes(sum(bit << i for i, bit in enumerate(bits[at:at + 8])) for at in range(0, len(bits), 8))


def raw_deflate(data):
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def run_raw(work, archive):
    """The archive appended as it is; the run everywhere, its transcript's lines."""
    path = work.root / "raw.zip"
    path.write_bytes(archive)
    work.build_raw(path, r"% c:\out")
    run = run_everywhere(work)
    for label in ("sfxrun", "i686", "i686-relocated"):
        shutil.rmtree(work.root / label)
    return run


def case_cut_header(work):
    """A header the file ends inside: the message inspect gives, not a header of stale fields."""
    first = local_entry(b"1", b"1", crc=zlib.crc32(b"1"))
    run = run_raw(work, first + local_entry(b"readme.txt", b"2")[:10])
    assert lines(run)[0] == "box: Archive error.. | Damaged archive: a file header is cut short.", run.transcript
    assert lines(run)[-1] == "exit: 1" and run.status == 1, run.transcript
    assert run.tree["c/out/1"] == b"1" and "c/out/readme.txt" not in run.tree


def case_invalid_deflate(work):
    """What RFC 1951 calls invalid fails the entry, even under the CRC of what was once made of it."""
    streams = [
        # Stored block: BFINAL 1, BTYPE 0; LEN 3; NLEN 0x1234, not its complement; "abc".
        (b"\x01" + struct.pack("<HH", 3, 0x1234) + b"abc", b"abc"),
        # Fixed block: 'a', then a match of 5 at distance 3, before the first byte; once 'a' and zeros.
        (fixed_bits([(1, 1), (1, 2),  # BFINAL 1, BTYPE 1
                      (0x30 + ord("a"), -8),  # literal 'a': 8-bit code
                      (3, -7),  # length 5: symbol 259, 7-bit code, no extra bits
                      (2, -5),  # distance 3: symbol 2, 5-bit code, no extra bits
                      (0, -7)]),  # end of block: symbol 256
         b"a\0\0a\0\0"),
    ]
    for stream, once in streams:
        try:
            zlib.decompressobj(-15).decompress(stream)
            raise AssertionError(f"zlib takes {stream.hex()}")
        except zlib.error:
            pass
        archive = local_entry(b"damaged.txt", stream, method=8, crc=zlib.crc32(once), size=len(once))
        archive += local_entry(b"after.txt", b"a", crc=zlib.crc32(b"a"))
        run = run_raw(work, archive)
        assert lines(run)[0] == RESULT_CRC_FAILED, run.transcript
        assert run.tree["c/out/after.txt"] == b"a"


def case_descriptor_verdicts(work):
    """Encrypted data with its sizes behind it, and 8-byte descriptor sizes without ZIP64: both refused."""
    data = b"encrypted or not, the stub cannot tell\r\n" * 20
    stream = raw_deflate(data)
    sealed = local_entry(b"sealed.bin", stream, method=8, flags=1 | 8, compressed=0, size=0)
    sealed += struct.pack("<IIII", 0x08074B50, zlib.crc32(data), len(stream), len(data))
    run = run_raw(work, sealed)
    assert lines(run)[0] == "box: Unable to extract... | Unsupported archive: sizes are stored after the data", \
        run.transcript
    wide = local_entry(b"wide.txt", stream, method=8, flags=8, compressed=0, size=0)
    wide += struct.pack("<IIQQ", 0x08074B50, zlib.crc32(data), len(stream), len(data))  # sizes 8 bytes wide
    run = run_raw(work, wide)
    assert lines(run)[0] == "box: Archive error.. | Damaged archive: no file header where one should be.", \
        run.transcript


def case_zip64_fields(work):
    """Sizes a header leaves to its ZIP64 field: read from there below 2 GiB, refused from there on."""
    data = b"a small file in a ZIP64 entry\r\n" * 50
    stream = raw_deflate(data)

    def zip64(size, compressed):  # id 1, 16 bytes: size, then compressed size
        return struct.pack("<HHQQ", 1, 16, size, compressed)

    small = local_entry(b"small.txt", stream, method=8, crc=zlib.crc32(data), compressed=0xFFFFFFFF,
                        size=0xFFFFFFFF, extra=zip64(len(data), len(stream)))
    run = run_raw(work, small)
    assert lines(run)[0] == RESULT_OK, run.transcript
    assert run.tree["c/out/small.txt"] == data
    # As a writer on a pipe leaves it: flag bit 3, zeros in the ZIP64 field, a descriptor with 8-byte sizes.
    streamed = local_entry(b"piped.txt", stream, method=8, flags=8, compressed=0xFFFFFFFF, size=0xFFFFFFFF,
                           extra=zip64(0, 0))
    streamed += struct.pack("<IIQQ", 0x08074B50, zlib.crc32(data), len(stream), len(data))
    run = run_raw(work, streamed)
    assert lines(run)[0] == RESULT_OK, run.transcript
    assert run.tree["c/out/piped.txt"] == data
    big = local_entry(b"big.txt", stream, method=8, crc=zlib.crc32(data), compressed=0xFFFFFFFF,
                      size=0xFFFFFFFF, extra=zip64(len(data), 1 << 31))
    run = run_raw(work, big)
    assert lines(run)[0] == "box: Unable to extract... | Unsupported archive: ZIP64 sizes missing or of 2 GiB or more", \
        run.transcript


def case_unsafe_names(work):
    """Names that would leave the destination are refused before anything is written for them."""
    for bad in ("../escape.txt", "c:evil.txt", "/rooted.txt", "sub/../../up.txt", "con.txt"):
        zipped = work.zip([("safe.txt", b"safe", "stored"), (bad, b"unsafe", "stored")])
        work.build_raw(zipped, r"% c:\out")
        run = run_everywhere(work)
        assert lines(run)[0].startswith("box: ") and " | Unsafe file name: " in lines(run)[0], \
            f"{bad}: {run.transcript}"
        assert run.tree["c/out/safe.txt"] == b"safe"
        assert [name for name, data in run.tree.items() if data == b"unsafe"] == [], bad
        for label in ("sfxrun", "i686", "i686-relocated"):
            shutil.rmtree(work.root / label)


def case_entry_named_like_the_program(work):
    """The running program holds its file shared for reading only: an entry of
    its name cannot be opened for writing, and the program stays whole."""
    work.build([("first.txt", b"first", "stored"), ("PACK.EXE", b"not the program", "stored")], "--here")
    size = work.program.stat().st_size
    run = run_everywhere(work)
    assert lines(run)[0] == "box: Unable to extract... | Cannot Write, Disk Full?", run.transcript
    assert len(run.tree["d/pack.exe"]) == size and run.tree["d/first.txt"] == b"first"


def case_destinations_as_windows_takes_them(work):
    """Trailing dots and blanks go from the last component of a path, control
    characters are refused (the folder cannot be made)."""
    table = [  # run field, first line, where the files land
        ("% c:\\out.", RESULT_OK, "c/out"),
        # the folder is made as "out", the file's path keeps "out. " in the middle
        ("% c:\\out. .", "box: Unable to extract... | Cannot Write, Disk Full?", None),
        ("% c:\\o \\", "box: Unable to extract... | Cannot Write, Disk Full?", None),
        ("% c:\\o\x01t", "box: Error... | Cannot create directory, Disk write protected?", None),
        ("% \\\\srv\\share", RESULT_OK, "d/srv/share"),  # given the program's drive, as any path without one
    ]
    entries = small_entries()[:2]
    for field, first, lands in table:
        work.build_raw(work.zip(entries), field)
        run = run_everywhere(work)
        assert lines(run)[0] == first, f"{field!r}: {run.transcript}"
        written = sorted(name for name, data in run.tree.items() if data == entries[1][1])
        assert written == ([f"{lands}/{entries[1][0]}"] if lands else []), f"{field!r}: {written}"
        for label in ("sfxrun", "i686", "i686-relocated"):
            shutil.rmtree(work.root / label)


def case_folder_entries(work):
    entries = [("empty/", b"", "stored"), ("full/", b"", "stored"), ("full/f.txt", b"in a folder", "deflate")]
    work.build_raw(work.zip(entries), r"% c:\out")
    run = run_everywhere(work)
    assert lines(run)[0] == RESULT_OK, run.transcript
    assert run.tree.get("c/out/empty", b"no folder") is None and run.tree["c/out/full/f.txt"] == b"in a folder"


def case_folder_blocked(work):
    """A file where a folder must be made: the message, then the process ends from inside the extraction."""
    work.build([("sub/deeper/b.txt", b"x", "stored")], "--dest", r"c:\out")
    (work.initial / "c" / "out").mkdir()
    (work.initial / "c" / "out" / "sub").write_bytes(b"a file, not a folder")
    run = run_everywhere(work)
    assert lines(run) == ["box: Error... | Cannot create directory, Disk write protected?", "exit: 1"], run.transcript
    assert run.status == 1, run.status


def case_cancel_at_start(work):
    work.build(small_entries(), "--dest", r"c:\out")
    run = run_everywhere(work, ["--cancel"])
    assert lines(run) == ["exit: 1223"], run.transcript  # ERROR_CANCELLED
    assert run.status == 255, run.status
    assert "c/out" not in run.tree


def case_cancel_during_extraction(work):
    """Cancel in the pump after the second entry's progress: its file stays empty, the third never comes."""
    entries = [(f"many/{i:03d}.txt", b"entry %d\r\n" % i * 50, "deflate") for i in range(12)]
    work.build(entries, "--dest", r"c:\out")
    run = run_everywhere(work, ["--cancel-at", "3"])
    assert lines(run) == ["exit: 1223"], run.transcript
    written = sorted(name for name in run.tree if name.startswith("c/out/many/"))
    assert written == ["c/out/many/000.txt", "c/out/many/001.txt"], written
    assert run.tree["c/out/many/001.txt"] == b""


def case_setup(work):
    """Setup mode: extracted to c:\\Temp0, the program started there, the folder deleted afterwards."""
    entries = [("Install.exe", b"MZ not run here", "stored"), ("data/payload.bin", b"payload" * 100, "deflate")]
    work.build(entries, "--setup", "Install.exe")
    run = run_everywhere(work)
    assert lines(run) == [RESULT_OK, "shell: ShellExecuteExA open Install.exe in c:\\Temp0\\",
                          r"shell: SHFileOperationA delete c:\Temp0", "exit: 0"], run.transcript
    assert run.status == 0, run.status
    assert not any(name.lower().startswith("c/temp") for name in run.tree), sorted(run.tree)


def case_setup_cancelled(work):
    """A cancelled setup, before Start or during extraction, runs nothing and leaves no temporary
    folder, though Cancel made it the current folder (which Windows will not remove)."""
    entries = [("Install.exe", b"MZ not run here", "stored")] + \
        [(f"data/{i:02d}.bin", b"payload %d" % i * 100, "deflate") for i in range(6)]
    work.build(entries, "--setup", "Install.exe")
    for args in (["--cancel"], ["--cancel-at", "4"]):
        run = run_everywhere(work, args)
        assert lines(run) == [r"shell: SHFileOperationA delete c:\Temp0", "exit: 1223"], run.transcript
        assert not any(name.lower().startswith("c/temp") for name in run.tree), sorted(run.tree)
        for label in ("sfxrun", "i686", "i686-relocated"):
            shutil.rmtree(work.root / label)


def case_letter_case_twins(work):
    """Names Windows takes for one file beyond ASCII: the later entry's bytes in the earlier's file,
    final sigma apart; in a UTF-8 program and in a 1252 one, whose names are its bytes on the host."""
    sigmas = [("\u03a3.txt", b"capital", "stored"), ("\u03c2.txt", b"final", "stored"),
              ("\u03c3.txt", b"small", "stored"), ("\u0130", b"dotted I", "stored"), ("i", b"i", "stored")]
    work.build(sigmas, "--dest", r"c:\out", "--codepage", "utf-8", "--later-case-wins")
    run = run_everywhere(work)
    assert lines(run)[0] == RESULT_OK, run.transcript
    out = {name: data for name, data in run.tree.items() if name.startswith("c/out/")}
    assert out == {"c/out/\u03a3.txt": b"small", "c/out/\u03c2.txt": b"final", "c/out/\u0130": b"dotted I",
                   "c/out/i": b"i"}, out
    for label in ("sfxrun", "i686", "i686-relocated"):
        shutil.rmtree(work.root / label)
    work.build([("\u00c9.txt", b"capital", "stored"), ("\u00e9.txt", b"small", "stored")], "--dest", r"c:\out",
               "--codepage", "1252", "--later-case-wins")
    run = run_everywhere(work)
    assert lines(run)[0] == RESULT_OK, run.transcript
    out = {name: data for name, data in run.tree.items() if name.startswith("c/out/")}
    assert out == {"c/out/\udcc9.txt": b"small"}, out


def case_here(work):
    """--here: the files land beside the program."""
    entries = small_entries()[:3]
    work.build(entries, "--here")
    run = run_everywhere(work)
    assert lines(run)[0] == RESULT_OK, run.transcript
    expect_files(run.tree, "d", entries)


def case_readme(work):
    """The About box at start, then the folder and Readme.Txt opened after extraction."""
    entries = small_entries()[:2]
    work.build(entries, "--dest", r"c:\out", "--readme", "--info", "About this archive\r\nsecond line")
    run = run_everywhere(work)
    got = lines(run)
    assert got[0].startswith(r"box: Vemix SelfExtract  -  [pack] | About this archive\r\nsecond line\r\r"), got
    assert got[1:] == [RESULT_OK, r"shell: ShellExecuteA open c:\out",
                       r"shell: ShellExecuteA open Readme.Txt in c:\out", "exit: 0"], run.transcript


def streamed_stored_entry(name, data):
    """A stored entry whose local header leaves its CRC and sizes to a descriptor."""
    header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x0008, 0, 0, 0, 0, 0, 0, len(name), 0)
    return header + name + data + struct.pack("<IIII", 0x08074B50, zlib.crc32(data), len(data), len(data))


def central_header(name, data, offset, method=0, compressed=None):
    compressed = len(data) if compressed is None else compressed
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0x0008, method, 0, 0, zlib.crc32(data), compressed,
                       len(data), len(name), 0, 0, 0, 0, 0, offset) + name


def inspect_verdict(program):
    """The verdict line of sfxbuild inspect on the program."""
    done = subprocess.run([str(SFXBUILD), "inspect", str(program)], capture_output=True, text=True,
                          timeout=RUN_TIMEOUT)
    verdicts = [line for line in done.stdout.splitlines() if line.startswith("verdict:")]
    assert len(verdicts) == 1, done.stdout + done.stderr
    return verdicts[0]


def end_record(entries, directory_size, directory_offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, directory_size, directory_offset, 0)


def zip64_end_records(entries, directory_size, directory_offset, extensible=b""):
    """A ZIP64 end record and its locator, as they lie in front of the end record."""
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44 + len(extensible), 45, 45, 0, 0, entries, entries,
                         directory_size, directory_offset) + extensible
    return record + struct.pack("<IIQI", 0x07064B50, 0, directory_offset + directory_size, 1)


def case_huge_central_directory(work):
    """An end record claiming a central directory of 1.6 GiB (the file holds it, as holes): the
    stub reads it in pieces, finds the streamed entry's header at its start, and extracts it."""
    name, data = b"a.txt", b"streamed, and found in a huge directory\r\n"
    local = streamed_stored_entry(name, data)
    directory_size = 1600 << 20
    with open(work.program, "wb") as f:
        f.write(winerun.fill_fields(STUB.read_bytes(), r"% c:\out") + local + central_header(name, data, 0))
        f.seek(len(STUB.read_bytes()) + len(local) + directory_size)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, directory_size, len(local), 0))
    run = run_everywhere(work)
    assert lines(run)[0] == RESULT_OK, run.transcript
    assert run.tree["c/out/a.txt"] == data


def case_directory_past_2_gib(work):
    """A program of 3 GiB whose central directory runs from behind its one streamed entry, through holes,
    to an end record past 2 GiB: the stub cannot seek there and finds no directory, and inspect takes none
    either. A stored entry is refused; a Deflate one ends with its stream, the directory's wrong size unread."""
    stub = winerun.fill_fields(STUB.read_bytes(), r"% c:\out")
    data = b"streamed, its directory out of reach\r\n" * 20
    stream = raw_deflate(data)
    deflated = local_entry(b"d.txt", stream, method=8, flags=8, compressed=0, size=0)
    deflated += struct.pack("<IIII", 0x08074B50, zlib.crc32(data), len(stream), len(data))
    refusal = "Unsupported archive: sizes are stored after the data"
    table = [  # local part, its central header, the run's first line, inspect's verdict
        (streamed_stored_entry(b"s.txt", data), central_header(b"s.txt", data, 0),
         f"box: Unable to extract... | {refusal}", f"verdict:     the stub would fail: {refusal}"),
        (deflated, central_header(b"d.txt", data, 0, method=8, compressed=len(stream) + 5),
         RESULT_OK, "verdict:     the stub extracts every entry"),
    ]
    end_at = (3 << 30) - 22
    for local, central, first, verdict in table:
        with open(work.program, "wb") as f:
            f.write(stub + local + central)
            f.seek(end_at)
            f.write(end_record(1, end_at - len(stub) - len(local), len(local)))
        run = run_everywhere(work)
        assert lines(run)[0] == first, run.transcript
        assert inspect_verdict(work.program) == verdict
        for label in ("sfxrun", "i686", "i686-relocated"):
            shutil.rmtree(work.root / label)


def case_zip64_end_records(work):
    """Stored entries whose sizes follow their data, found in a central directory through a ZIP64 end
    record (the end record's fields all ones, as Go writes it from 65535 entries on), as the program
    sfxbuild makes of it; a ZIP64 record the stub does not read leaves it without a directory."""
    data = [(b"one.bin", bytes(random.Random(5).randrange(256) for _ in range(900))), (b"sub/two.txt", b"two\r\n" * 30)]
    locals_, directory = b"", b""
    for name, payload in data:
        directory += central_header(name, payload, len(locals_))
        locals_ += streamed_stored_entry(name, payload)
    refusal = "Unsupported archive: sizes are stored after the data"
    for extensible, first in ((b"", RESULT_OK), (b"extra", f"box: Unable to extract... | {refusal}")):
        archive = locals_ + directory + zip64_end_records(2, len(directory), len(locals_), extensible)
        archive += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
        run = run_raw(work, archive)
        assert lines(run)[0] == first, run.transcript
        assert inspect_verdict(work.program) == ("verdict:     the stub extracts every entry" if not extensible
                                                 else f"verdict:     the stub would fail: {refusal}")
        if not extensible:
            assert run.tree["c/out/one.bin"] == data[0][1] and run.tree["c/out/sub/two.txt"] == data[1][1]
            zipped = work.root / "go.zip"
            zipped.write_bytes(archive)
            done = subprocess.run([str(SFXBUILD), "-f", "-o", str(work.program), "--stub", str(STUB), "--dest",
                                   r"c:\out", str(zipped)], capture_output=True, text=True, timeout=120)
            assert done.returncode == 0, done.stderr
            assert b"PK\x06\x07" not in work.program.read_bytes()[len(STUB.read_bytes()):]
            run = run_everywhere(work)
            assert lines(run)[0] == RESULT_OK, run.transcript
            assert run.tree["c/out/one.bin"] == data[0][1] and run.tree["c/out/sub/two.txt"] == data[1][1]
            for label in ("sfxrun", "i686", "i686-relocated"):
                shutil.rmtree(work.root / label)


def case_file_where_a_folder_is_needed(work):
    """An entry a/b and then a/b/c: the file a/b passes for the folder, and a/b/c cannot be created under
    it. The stub says so and ends; inspect's verdict says the same."""
    entries = [("a/b", b"a file", "stored"), ("a/b/c", b"under a file", "stored"), ("z.txt", b"z", "stored")]
    work.build_raw(work.zip(entries), r"% c:\out")
    run = run_everywhere(work)
    assert lines(run)[0] == "box: Unable to extract... | Cannot Write, Disk Full?", run.transcript
    assert run.tree["c/out/a/b"] == b"a file" and "c/out/z.txt" not in run.tree
    assert inspect_verdict(work.program).startswith("verdict:     the stub would fail: Cannot Write, Disk Full?")


def case_program_of_4_gib(work):
    """A program of 4 GiB or more (here a built one with holes after it) is refused by the stub at
    start, whatever the low 32 bits of its size say, and by sfxbuild inspect with the same words."""
    work.build(small_entries(), "--dest", r"c:\out")
    size = work.program.stat().st_size
    with open(work.program, "r+b") as f:
        f.truncate((4 << 30) + size)  # the low 32 bits of the size are the program's own
    refusal = "Unsupported archive: the program is 4 GiB or more."
    run = run_everywhere(work)
    assert lines(run) == [f"box: Couldn't open... | {refusal}", "exit: 1"], run.transcript
    assert "c/out" not in run.tree
    done = subprocess.run([str(SFXBUILD), "inspect", str(work.program)], capture_output=True, text=True,
                          timeout=RUN_TIMEOUT)
    assert done.returncode == 2 and f"verdict:     the stub would fail: {refusal}\n" in done.stdout, done.stdout


def case_wrong_argument_count(work):
    """Negative control: a runner that pops one argument too many for CloseHandle must fail the run."""
    work.build(small_entries()[:2], "--dest", r"c:\out")
    for wrong in ("CloseHandle=2", "GetDC=0"):
        run = work.run(f"wrong-{wrong}", ["/usr/bin/python3", str(SFXRUN32), "--import-args", wrong], [])
        name = wrong.split("=")[0]
        assert run.status == 3, f"{wrong}: status {run.status}\n{run.transcript}{run.errors}"
        assert "FAULT" in run.errors and f"stack adjustment after {name} called from" in run.errors, run.errors


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    if len(argv) != 2 or argv[1] not in CASES:
        print(f"usage: {argv[0]} CASE | --list", file=sys.stderr)
        return 2
    for needed in (STUB, SFXBUILD, SFXRUN):
        if not needed.exists():
            print(f"{needed} is missing (run ./run build)", file=sys.stderr)
            return 1
    with tempfile.TemporaryDirectory(prefix=f"i686-{argv[1]}-") as root:
        CASES[argv[1]](Workspace(root))
    print(f"{argv[1]}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
