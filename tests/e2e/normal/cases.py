#!/usr/bin/env python3
"""The stub in normal mode, run under Wine and worked through its dialog.

    python3 cases.py CASE      run one case (ctest runs each as e2e.normal.CASE)
    python3 cases.py --list    the case names

Each case builds a self-extracting program from the win64 stub, starts it on
drive D: (the case's work folder) and checks the automation driver's
transcript and the files on disk.
"""
import io
import random
import re
import sys
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import winerun  # noqa: E402
from winerun import RESULT_CRC_FAILED, RESULT_OK, expect, files_under  # noqa: E402

ABOUT_MIDDLE = r"\r\rThis Selfextracting Zip was created with\r\r"
BANNER = "Sample banner for the tests"


def title(base):
    return f"Vemix SelfExtract  -  [{base}]"


def mixed_entries():
    """Stored, deflated, empty, binary and nested entries."""
    rng = random.Random(1)
    return [
        ("Readme.Txt", b"Read me first.\r\n", "deflate"),
        ("stored.bin", bytes(rng.randrange(256) for _ in range(3000)), "stored"),
        ("text/long.txt", b"".join(b"line %d of a compressible text\r\n" % i for i in range(4000)), "deflate"),
        ("text/empty.txt", b"", "stored"),
        ("deep/a/b/c/random.bin", bytes(rng.randrange(256) for _ in range(70000)), "deflate"),
    ]


def expect_tree(folder, entries):
    got = files_under(folder)
    want = {name: data for name, data, _ in entries}
    assert got == want, f"extracted tree differs: got {sorted(got)} want {sorted(want)}" + "".join(
        f"\n  {name}: {len(got.get(name, b''))} bytes, want {len(want[name])}"
        for name in want if got.get(name) != want[name])


def check_centred(transcript):
    line = transcript.find("dialog ")[0]
    x, y, w, h, sw, sh = map(int, re.search(r"at (-?\d+),(-?\d+) size (\d+)x(\d+) screen (\d+)x(\d+)", line).groups())
    assert (x, y) == ((sw - w) // 2, (sh - h) // 2), f"dialog not centred: {line}"


def expect_start_result(wine, program, result, status=0):
    """Starts the program, presses Start and expects the result box with `result`, then the exit status."""
    t = wine.extract(program)
    expect(t, rf"""
        msgbox "Vemix Self Extract..." "{result}" owner=none icon=no buttons=OK
        exit {status}
    """)


# ------------------------------------------------------------------ cases

def case_dialog_texts(name):
    """Title, controls and prompt in normal mode; About button; Cancel leaves nothing behind."""
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "a.zip", mixed_entries())
        program = winerun.build_program(wine.work / "Sample Pack.exe", zip_path, dest=r"D:\out", banner=BANNER)
        t = wine.drive(f"""
            start {wine.winpath(program)}
            dialog
            no-msgbox 1500
            controls
            press 107
            msgbox
            press 101
            exit
            sleep 1000
            others
        """)
        expect(t, rf"""
            dialog "{title('Sample Pack')}" at *
            no msgbox for 1500 ms
            control 105 Static "\r\rExtract to:" visible enabled
            control 104 Edit "D:\out\" visible enabled*
            control 103 Static "{BANNER.ljust(65)}" visible enabled
            control 102 Button "&Start" visible enabled
            control 101 Button "&Cancel" visible enabled
            control 107 Button "&About" visible enabled
            control 106 Static "*" visible enabled
            press 107
            msgbox "{title('Sample Pack')}" "{ABOUT_MIDDLE}*" owner=dialog icon=yes buttons=OK
            press 101
            exit 1223
        """)
        check_centred(t)
        assert not t.find("other "), "a window was opened after a cancel"
        assert not (wine.work / "out").exists(), "Cancel extracted files"


def case_about_at_start(name):
    """The About box opens by itself when InfoText's first ten characters are not blank, once."""
    table = [  # info text, shown at start
        ("Sample archive\r\nsecond line", True),
        ("         x (blank up to the tenth character)", True),
        ("          only after ten blanks", False),
        ("", False),
    ]
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "a.zip", mixed_entries()[:1])
        for index, (info, automatic) in enumerate(table):
            program = winerun.build_program(wine.work / f"info{index}.exe", zip_path, dest=r"D:\out", info=info)
            about = f'msgbox "{title(f"info{index}")}" "{winerun.escaped(info.rstrip(" "))}{ABOUT_MIDDLE}*" ' \
                    "owner=dialog icon=yes buttons=OK"
            if automatic:
                script = "msgbox\nrepaint\nno-msgbox 1500\nkey esc"
                wanted = f"{about}\nrepaint\nno msgbox for 1500 ms\nkey esc"
            else:
                script, wanted = "no-msgbox 1500\npress 107\nmsgbox\nkey esc", f"no msgbox for 1500 ms\n{about}"
            t = wine.drive(f"start {wine.winpath(program)}\ndialog\n{script}\nexit")
            expect(t, f"dialog *\n{wanted}\nexit 1223")  # Esc cancels: ERROR_CANCELLED
        assert not (wine.work / "out").exists(), "Esc extracted files"


def case_extract(name):
    """A typed destination, Start, the result box, every file byte for byte, the folder and readme opened."""
    entries = mixed_entries()
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "a.zip", entries)
        program = winerun.build_program(wine.work / "pack.exe", zip_path, dest=r"D:\unused", readme=True)
        t = wine.extract(program, [r"type D:\dest\deep"], ["window deep", "window Readme.Txt"])
        expect(t, rf"""
            dialog "{title('pack')}" at *
            type "D:\dest\deep"
            press 102
            msgbox "Vemix Self Extract..." "{RESULT_OK}" owner=none icon=no buttons=OK
            exit 0
            window "deep"
            window "Readme.Txt - Notepad"
        """)
        expect_tree(wine.work / "dest" / "deep", entries)
        assert not (wine.work / "unused").exists()


def case_crc_failure(name):
    """One entry whose CRC-32 does not match: every entry is still written, the result says so."""
    entries = mixed_entries()
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "a.zip", entries)
        good_crc = zlib.crc32(entries[2][1])
        winerun.patch_local_header(zip_path, 2, crc=good_crc ^ 0x00010000)
        program = winerun.build_program(wine.work / "pack.exe", zip_path, dest=r"D:\out", raw=True)
        expect_start_result(wine, program, RESULT_CRC_FAILED, status=1)
        expect_tree(wine.work / "out", entries)


class Unseekable(io.RawIOBase):
    """An output that cannot seek, as a pipe: zipfile then streams."""

    def __init__(self):
        super().__init__()
        self.chunks = []

    def writable(self):
        return True

    def write(self, data):
        self.chunks.append(bytes(data))
        return len(data)


def streamed_zip(path, entries):
    """What a writer on a pipe makes: flag bit 3, sizes and CRC 0 in each
    local header and a data descriptor behind the data."""
    out = Unseekable()
    with zipfile.ZipFile(out, "w") as z:
        for entry, data, method in entries:
            z.writestr(zipfile.ZipInfo(entry, (2025, 1, 1, 12, 0, 0)), data,
                       zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED)
    Path(path).write_bytes(b"".join(out.chunks))
    return Path(path)


def case_streamed_archive(name):
    """An archive written to a pipe (sizes only behind the data), appended as it is, extracts whole."""
    entries = mixed_entries()
    with winerun.Session(name) as wine:
        zip_path = streamed_zip(wine.work / "streamed.zip", entries)
        program = winerun.build_program(wine.work / "pack.exe", zip_path, dest=r"D:\out", raw=True)
        expect_start_result(wine, program, RESULT_OK)
        expect_tree(wine.work / "out", entries)


def case_cancel(name):
    """Cancel before Start, by button, Esc and close box: no result box, no files, no window."""
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "a.zip", mixed_entries())
        program = winerun.build_program(wine.work / "pack.exe", zip_path, dest=r"D:\out")
        for how in ("press 101", "key esc", "close"):
            t = wine.drive(f"""
                start {wine.winpath(program)}
                dialog
                {how}
                exit
                sleep 1000
                others
            """)
            expect(t, f"dialog *\n{how.split()[0]}*\nexit 1223")  # ERROR_CANCELLED
            assert not t.find("other "), f"{how}: a window was opened after a cancel"
            assert not (wine.work / "out").exists(), f"{how}: files were extracted"


# Client pixels around the progress bar's inside (x 12 to 262, y 89 to 99):
# (x, y, where). The first entry's figure is small, so the left end is blue
# and the right end white while the run goes on.
BAR_PROBES = [(12, 89, "inside"), (12, 99, "inside"), (262, 94, "inside"),
              (11, 94, "edge"), (263, 94, "edge"), (12, 88, "edge"), (12, 100, "edge")]


def case_cancel_during_extraction(name):
    """Cancel while many entries are being extracted stops at the next entry and shows no result;
    meanwhile the progress bar shows on the display where it belongs."""
    count = 3000
    entries = [(f"many/{i:05d}.txt", b"entry %d\r\n" % i * 200, "deflate") for i in range(count)]
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "many.zip", entries)
        program = winerun.build_program(wine.work / "pack.exe", zip_path, dest=r"D:\out")
        probes = "\n".join(f"pixel {x} {y}" for x, y, _ in BAR_PROBES)
        t = wine.drive(f"""
            start {wine.winpath(program)}
            dialog
            timeout 60000
            press 102
            wait-disabled 102
            wait-pixel 12 94 000080
            {probes}
            press 101
            exit
            sleep 1000
            others
        """)
        expect(t, "press 102\ndisabled 102\npixel 12,94 000080\npress 101\nexit 1223")
        seen = {tuple(map(int, line.split()[1].split(","))): line.split()[2] for line in t.find("pixel ")}
        for x, y, where in BAR_PROBES:
            colour = seen[(x, y)]
            if where == "inside":
                assert colour in ("000080", "FFFFFF"), f"progress bar pixel {x},{y} is {colour}"
            else:
                assert colour not in ("000080", "FFFFFF"), f"pixel {x},{y} outside the bar's inside is {colour}"
        assert seen[(262, 94)] == "FFFFFF", "the bar's right end is not white early in the run"
        assert not t.find("other "), "a window was opened after a cancel"
        got = files_under(wine.work / "out")
        names = sorted(got)
        assert 0 < len(names) < count, f"{len(names)} of {count} entries on disk after a cancel"
        assert names == [name for name, _, _ in entries[:len(names)]], "the entries on disk are not the first ones"
        assert got[names[-1]] == b"", "the entry shown when Cancel arrived was written"
        for entry_name, data, _ in entries[:len(names) - 1]:
            assert got[entry_name] == data, f"{entry_name} incomplete"


def case_unsupported_method(name):
    """Method 6 in the second entry: an empty file, the message, nothing after it, no result box."""
    entries = mixed_entries()[:3]
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "a.zip", entries)
        winerun.patch_local_header(zip_path, 1, method=6)
        program = winerun.build_program(wine.work / "pack.exe", zip_path, dest=r"D:\out", raw=True)
        t = wine.extract(program, after=["window out"])
        expect(t, """
            msgbox "Unable to extract..." "Unsupported compression method" owner=none icon=no buttons=OK
            exit 1
            window "out"
        """)
        got = files_under(wine.work / "out")
        assert got == {entries[0][0]: entries[0][1], entries[1][0]: b""}, f"on disk: {sorted(got)}"


def case_drive_completion(name):
    """A destination typed without a drive gets the program's drive; one with a drive stays as typed."""
    table = [  # typed text, where the files land (Linux path, relative to the work folder or drive C:)
        (r"Temp\Sub", ("work", "Temp/Sub")),
        (r"\Rooted", ("work", "Rooted")),
        ("", ("work", "")),
        (r"c:\typed\here", ("c", "typed/here")),
    ]
    entries = [("one.txt", b"one\r\n", "deflate"), ("two/two.txt", b"two\r\n" * 50, "deflate")]
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "a.zip", entries)
        program = winerun.build_program(wine.work / "pack.exe", zip_path, dest=r"D:\unused")
        for typed, (root, relative) in table:
            folder = (wine.work if root == "work" else wine.c) / relative
            t = wine.extract(program, [f"type {typed}"])
            expect(t, f'msgbox "Vemix Self Extract..." "{RESULT_OK}" *\nexit 0')
            for entry_name, data, _ in entries:
                path = folder / entry_name
                assert path.is_file() and path.read_bytes() == data, f"typed {typed!r}: {path} missing or wrong"
            if root == "c":
                winerun.shutil.rmtree(wine.c / "typed")


def case_default_destination(name):
    """No destination in the program: c:\\temp, shown with its backslash, used on Start."""
    entries = mixed_entries()[:2]
    with winerun.Session(name) as wine:
        target = wine.c / "temp"
        if target.exists():
            winerun.shutil.rmtree(target)
        zip_path = winerun.make_zip(wine.work / "a.zip", entries)
        program = winerun.build_program(wine.work / "pack.exe", zip_path)
        t = wine.extract(program, ["controls"])
        expect(t, rf"""
            control 104 Edit "c:\temp\" visible enabled*
            msgbox "Vemix Self Extract..." "{RESULT_OK}" *
            exit 0
        """)
        expect_tree(target, entries)
        winerun.shutil.rmtree(target)


def case_destination_variables(name):
    """%NAME% in the destination: a defined variable is expanded before the dialog shows the folder, an
    undefined one stays as written, and the files land where the dialog said."""
    entries = mixed_entries()[:2]
    with winerun.Session(name) as wine:
        wine.env["VEMIX_TEST_FOLDER"] = r"D:\from env"  # Wine hands the Linux environment to the program
        local = wine.wine(["cmd", "/c", "echo", "%LOCALAPPDATA%"]).stdout.strip()
        assert re.fullmatch(r"C:\\users\\[^\\]+\\AppData\\Local", local, re.IGNORECASE), local
        table = [  # --dest, the folder the dialog shows, where the files land on Linux
            (r"%VEMIX_TEST_FOLDER%\x", r"D:\from env\x", wine.work / "from env" / "x"),
            (r"%LOCALAPPDATA%\Programs\Vemix Test", local + r"\Programs\Vemix Test",
             wine.c / Path(*local[3:].split("\\")) / "Programs" / "Vemix Test"),
            (r"D:\%VEMIX_UNDEFINED%\y", r"D:\%VEMIX_UNDEFINED%\y", wine.work / "%VEMIX_UNDEFINED%" / "y"),
            # An undefined name is passed over whole: its closing '%' opens nothing.
            (r"D:\%VEMIX_UNDEFINED%VEMIX_TEST_FOLDER%", r"D:\%VEMIX_UNDEFINED%VEMIX_TEST_FOLDER%",
             wine.work / "%VEMIX_UNDEFINED%VEMIX_TEST_FOLDER%"),
        ]
        zip_path = winerun.make_zip(wine.work / "a.zip", entries)
        for dest, shown, folder in table:
            program = winerun.build_program(wine.work / "pack.exe", zip_path, dest=dest)
            t = wine.extract(program, ["controls"])
            expect(t, rf"""
                control 104 Edit "{shown}\" visible enabled*
                msgbox "Vemix Self Extract..." "{RESULT_OK}" *
                exit 0
            """)
            expect_tree(folder, entries)
            winerun.shutil.rmtree(folder)


def case_setup_prompt(name):
    """Setup mode: the install sentence, no destination box, the focus on Start; Cancel runs nothing."""
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "a.zip", [("Install.exe", b"MZ not run here", "stored")])
        program = winerun.build_program(wine.work / "Chess Setup.exe", zip_path, setup="Install.exe")
        t = wine.drive(f"""
            start {wine.winpath(program)}
            dialog
            controls
            press 101
            exit
        """)
        expect(t, rf"""
            dialog "{title('Chess Setup')}" at *
            control 105 Static "This program will selfextract and install Chess Setup." visible enabled
            control 104 Edit "c:\Temp*\" hidden disabled
            control 102 Button "&Start" visible enabled focus
            exit 1223
        """)


# The progress bar's inside at each DPI (client pixels, both ends inclusive):
# 12..262 x 89..99 at 96; at 144 and 192 the bar is scaled by 1.5 and 2
# around its two-pixel edge.
BAR_INSIDE = {96: (12, 89, 262, 99), 144: (17, 132, 394, 149), 192: (22, 176, 527, 201)}


def case_progress_scaled(name):
    """At 96, 144 and 192 DPI the progress bar is drawn scaled with the dialog, on the pixels the scaling
    gives (its edge around them); a screenshot of each, progress-DPI.png in the work folder."""
    count = 4000
    entries = [(f"many/{i:05d}.txt", b"entry %d\r\n" % i * 200, "deflate") for i in range(count)]
    widths = {}
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "many.zip", entries)
        program = winerun.build_program(wine.work / "pack.exe", zip_path, dest=r"D:\out")
        for dpi, (left, top, right, bottom) in BAR_INSIDE.items():
            wine.set_dpi(dpi)
            winerun.shutil.rmtree(wine.work / "out", ignore_errors=True)
            middle = (top + bottom) // 2
            probes = {(left, top): "inside", (right, bottom): "inside", (right, middle): "inside",
                      (left - 1, middle): "edge", (right + 1, middle): "edge", (left, top - 1): "edge",
                      (left, bottom + 1): "edge"}
            t = wine.drive_and_grab(
                [f"start {wine.winpath(program)}", "dialog", "timeout 60000", "press 102", "wait-disabled 102",
                 f"wait-pixel {left} {middle} 000080", *(f"pixel {x} {y}" for x, y in probes)],
                ["press 101", "exit"], wine.work / f"progress-{dpi}.png", f"{dpi} DPI: no progress bar", timeout=120)
            text = t.text
            assert t.code == 0, text
            seen = dict(re.findall(r"^pixel (\d+,\d+) (\w+)$", text, re.MULTILINE))
            for (x, y), where in probes.items():
                colour = seen[f"{x},{y}"]
                inside = colour in ("000080", "FFFFFF")
                assert inside == (where == "inside"), f"{dpi} DPI: pixel {x},{y} ({where}) is {colour}"
            widths[dpi] = int(re.search(r"^dialog .* size (\d+)x", text, re.MULTILINE).group(1))
    # The dialog grows with the DPI as the bar does (its frame less so).
    assert widths[144] > 1.4 * widths[96] and widths[192] > 1.8 * widths[96], f"dialog widths {widths}"


def case_destination_end_shown(name):
    """A destination longer than the box shows its end, the product's folder (destination.png in the work
    folder): %LOCALAPPDATA%\\Programs\\My Product expanded is longer than the box."""
    with winerun.Session(name) as wine:
        zip_path = winerun.make_zip(wine.work / "a.zip", mixed_entries()[:1])
        program = winerun.build_program(wine.work / "pack.exe", zip_path,
                                        dest=r"%LOCALAPPDATA%\Programs\My Product")
        t = wine.drive_and_grab([f"start {wine.winpath(program)}", "dialog", "controls", "sleep 700", "first-shown 104"],
                                ["press 101", "exit"], wine.work / "destination.png", "the dialog did not come up")
        text = t.text
        expect(t, r"""
            control 104 Edit "C:\users\*\AppData\Local\Programs\My Product\" visible enabled*
            first-shown 104 *
            exit 1223
        """)
        shown = re.search(r'^control 104 Edit "(.*)" ', text, re.MULTILINE).group(1)
        first = int(re.search(r"^first-shown 104 (\d+)$", text, re.MULTILINE).group(1))
        # Scrolled to its end: the start is out of view, the product's folder in it.
        assert 0 < first <= shown.index("My Product"), f"the box shows from character {first} of {shown!r}"


def case_trademark_sign(name):
    """A --codepage utf-8 program's About text ends its credit's first line in the trade mark sign, not in
    a replacement character (about-utf8.png in the work folder)."""
    with winerun.Session(name) as wine:
        source = wine.work / "source"
        (source / "a.txt").parent.mkdir(parents=True)
        (source / "a.txt").write_bytes(b"a")
        program = wine.work / "utf8.exe"
        done = winerun.subprocess.run([str(winerun.SFXBUILD), "-f", "-o", str(program), "--stub", str(winerun.STUB),
                                       "--codepage", "utf-8", "--info", "Tools for the lab", "--dest", r"D:\out",
                                       str(source)], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        t = wine.drive_and_grab([f"start {wine.winpath(program)}", "dialog", "sleep 1000"],
                                ["msgbox", "press 101", "exit"], wine.work / "about-utf8.png", frame=False)
        text = t.text
        assert t.code == 0, text
        sign = re.search(r"Standard Edition(.*?)\\r", text)
        assert sign, text
        # The driver reads the box in its own code page, where U+2122 is 0x99 (or UTF-8 bytes).
        assert sign.group(1) in (r"\x99", r"\xE2\x84\xA2"), f"the sign reads {sign.group(1)!r}"


CASES = {
    "dialog_texts": case_dialog_texts,
    "about_at_start": case_about_at_start,
    "extract": case_extract,
    "crc_failure": case_crc_failure,
    "streamed_archive": case_streamed_archive,
    "cancel": case_cancel,
    "cancel_during_extraction": case_cancel_during_extraction,
    "unsupported_method": case_unsupported_method,
    "drive_completion": case_drive_completion,
    "default_destination": case_default_destination,
    "destination_variables": case_destination_variables,
    "setup_prompt": case_setup_prompt,
    "progress_scaled": case_progress_scaled,
    "destination_end_shown": case_destination_end_shown,
    "trademark_sign": case_trademark_sign,
}

if __name__ == "__main__":
    sys.exit(winerun.run_cases(CASES, sys.argv))
