#!/usr/bin/env python3
"""sfxbuild.exe, the tool built for Windows, run under Wine.

    python3 cases.py CASE      run one case (ctest runs each as e2e.sfxbuild_exe.CASE)
    python3 cases.py --list    the case names

The same input with the same options must give the same program, byte for
byte, from build/win64/sfxbuild.exe under Wine and from build/host/sfxbuild;
and each tool, run twice, must give the same bytes again.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import winerun  # noqa: E402
from winerun import BUILD_WIN64, SFXBUILD, STUB  # noqa: E402

SFXBUILD_EXE = BUILD_WIN64 / "sfxbuild.exe"
FIXED_TIME = 1709287200  # 2024-03-01 10:00 UTC: the same DOS times from either tool


def make_tree(root):
    """Nested files: text, random (stored), empty, one above the whole-file limit
    (streamed), a read-only one, programs and scripts (by contents and by name),
    empty folders, and names outside ASCII; each with its own time, hours apart,
    so that a time zone in the stored times would show."""
    rng = random.Random(13)
    files = {
        "Readme.Txt": b"Read me.\r\n",
        "docs/guide.txt": b"".join(b"line %d of the guide\n" % i for i in range(3000)),
        "docs/caf\u00e9 men\u00fc.txt": "\u00e9".encode(),
        "bin/random.dat": bytes(rng.randrange(256) for _ in range(50000)),
        "bin/empty.dat": b"",
        "bin/tool": b"MZ" + bytes(100),
        "bin/run": b"#!/bin/sh\necho hello\n",
        "bin/setup.cmd": b"@echo off\r\n",
        "big/large.log": b"".join(b"entry %07d of a large log file\n" % i for i in range(200000)),
    }
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    for folder in ("empty", "deep/er/est", "docs/blank"):
        (root / folder).mkdir(parents=True)
    (root / "bin/random.dat").chmod(0o444)
    (root / "bin/run").chmod(0o700)  # the Linux tool must not take this bit: the Windows tool cannot see it
    for i, path in enumerate(sorted(root.rglob("*"), reverse=True)):
        os.utime(path, (FIXED_TIME + i * 7 * 3600, FIXED_TIME + i * 7 * 3600))
    return files


def linux_build(args, zone="Asia/Tokyo"):
    """The Linux tool in a time zone other than Wine's: the stored times must not care."""
    done = subprocess.run([str(SFXBUILD)] + args, capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, TZ=zone))
    assert done.returncode == 0, f"sfxbuild failed: {done.stdout}{done.stderr}"


def windows_build(wine, args, expect=0, tool=SFXBUILD_EXE):
    done = wine.wine([str(tool)] + args, timeout=300)
    # Wine's output comes back as Latin-1 text; the tool writes UTF-8.
    output = done.stdout.encode("latin-1").decode("utf-8", "replace")
    assert done.returncode == expect, f"sfxbuild.exe gave {done.returncode}, not {expect}: {output}"
    return output


def same_bytes(a, b):
    a, b = Path(a).read_bytes(), Path(b).read_bytes()
    if a == b:
        return
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    raise AssertionError(f"programs differ: {len(a)} and {len(b)} bytes, first difference at offset {at}")


def both_tools(wine, source, options, icon=None):
    """Builds `source` with each tool (twice with the Linux one); returns the Windows tool's program.
    Each goes to a folder of its own under the same name, which the version resource holds.
    `icon`: an .ico file for --icon, whose images each tool writes again as PNGs."""
    linux, again, windows = (wine.work / n / "program.exe" for n in ("linux", "again", "windows"))
    for out in (linux, again, windows):
        out.parent.mkdir(exist_ok=True)
    for out in (linux, again):
        linux_build(["-f", "-o", str(out), "--stub", str(STUB)] + options + (["--icon", str(icon)] if icon else []) +
                    [str(source)])
    same_bytes(linux, again)
    windows_build(wine, ["-f", "-o", wine.winpath(windows), "--stub", wine.winpath(STUB)] + options +
                  (["--icon", wine.winpath(icon)] if icon else []) + [wine.winpath(source)])
    same_bytes(linux, windows)
    return windows


def case_folder(name):
    """A folder: the same program from both tools, which extracts to the folder's files,
    with folder entries that are folders and the same modes from both."""
    winerun._need(SFXBUILD_EXE, "sfxbuild.exe")
    with winerun.Session(name) as wine:
        files = make_tree(wine.work / "in")
        options = ["--dest", "c:\\Vemix Tools", "--readme", "--banner", "Tools 2.1",
                   "--info", "Version 2.1\nby Vemix", "--codepage", "1252"]
        program = both_tools(wine, wine.work / "in", options)
        with zipfile.ZipFile(program) as archive:
            assert archive.testzip() is None
            entries = archive.infolist()
            got = {i.filename.encode("cp437").decode("cp1252"): archive.read(i) for i in entries if not i.is_dir()}
            modes = {i.filename: i.external_attr >> 16 for i in entries}
            folders = {i.filename: i.external_attr & 0x10 for i in entries if i.is_dir()}
        assert got == files, sorted(set(got) ^ set(files))
        assert folders == {"deep/er/est/": 0x10, "docs/blank/": 0x10, "empty/": 0x10}, folders
        wanted = {"bin/tool": 0o100755, "bin/run": 0o100755, "bin/setup.cmd": 0o100755,
                  "bin/random.dat": 0o100444, "docs/guide.txt": 0o100644, "empty/": 0o040755}
        assert {n: modes[n] for n in wanted} == wanted, {n: oct(modes[n]) for n in wanted}
        # Names in other scripts: Cyrillic and Greek in their code pages, Japanese
        # in 932 with a level that stores everything and the program's own
        # manifest and version resource.
        for page, names in (("1251", ["\u0414\u043e\u043a/\u043e\u0442\u0447\u0451\u0442.txt", "\u041f\u0443\u0441\u0442\u043e/"]),
                            ("1253", ["\u0395\u03bb/\u03b1\u03c1\u03c7\u03b5\u03af\u03bf.txt"]),
                            ("932", ["\u65e5\u672c/\uff83\uff7d\uff84.txt", "\u7a7a/"])):
            tree = wine.work / ("names-" + page)
            for entry in names:
                path = tree / entry
                if entry.endswith("/"):
                    path.mkdir(parents=True)
                else:
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_bytes(entry.encode())
            for i, path in enumerate(sorted(tree.rglob("*"))):
                os.utime(path, (FIXED_TIME + i * 5000, FIXED_TIME + i * 5000))
            japanese = ["--level", "0", "--admin", "--product-name", "\u30c4\u30fc\u30eb", "--file-version", "2.1.0.7"]
            # The publisher's icon, its PNG images read and written again alike by both.
            icon = winerun.REPO / "docs" / "sample_icon.ico" if page == "932" else None
            both_tools(wine, tree, ["--codepage", page] + (japanese if page == "932" else []), icon)


def case_zip(name):
    """A ZIP that needs a rewrite (bytes in front, UTF-8 names) and one appended as it is."""
    winerun._need(SFXBUILD_EXE, "sfxbuild.exe")
    with winerun.Session(name) as wine:
        plain = winerun.make_zip(wine.work / "plain.zip", [
            ("a.txt", b"alpha " * 1000, "deflate"), ("sub/b.bin", bytes(range(256)) * 40, "stored")])
        both_tools(wine, plain, [])
        mended = wine.work / "mended.zip"
        with zipfile.ZipFile(mended, "w") as archive:
            info = zipfile.ZipInfo("\u00fcber/caf\u00e9.txt", date_time=(2024, 1, 1, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, b"caf\u00e9 " * 500)
        mended.write_bytes(b"junk in front " * 10 + mended.read_bytes())
        both_tools(wine, mended, ["--codepage", "850"])


def case_refusals_and_stub_beside(name):
    """The stub beside sfxbuild.exe (as handed out: the 32-bit one) is found; a refusal
    reads the same from both tools."""
    winerun._need(SFXBUILD_EXE, "sfxbuild.exe")
    with winerun.Session(name) as wine:
        tools = wine.work / "Vemix Tools"
        tools.mkdir()
        stub32 = winerun.REPO / "build" / "win32" / "sfxstub.exe"
        winerun._need(stub32, "the win32 stub")
        shutil.copy(SFXBUILD_EXE, tools / "sfxbuild.exe")
        shutil.copy(stub32, tools / "sfxstub.exe")
        tree = wine.work / "in"
        make_tree(tree)
        windows_build(wine, ["-o", "D:\\out.exe", "D:\\in"], tool=tools / "sfxbuild.exe")
        linux_build(["-o", str(wine.work / "linux.exe"), "--stub", str(stub32), str(tree)])
        same_bytes(wine.work / "linux.exe", wine.work / "out.exe")

        bad = wine.work / "bad"
        bad.mkdir()
        (bad / "\u8868.txt").write_bytes(b"x")  # 0x95 0x5C in 932
        message = windows_build(wine, ["-o", "D:\\bad.exe", "--stub", wine.winpath(STUB), "--codepage", "932",
                                       "D:\\bad"], expect=2)
        linux = subprocess.run([str(SFXBUILD), "-o", str(wine.work / "bad-linux.exe"), "--stub", str(STUB),
                                "--codepage", "932", str(bad)], capture_output=True, text=True, timeout=60)
        assert linux.returncode == 2, linux.stderr
        wanted = "'\u8868.txt': the name holds U+8868"
        assert wanted in linux.stderr and wanted in message, f"linux: {linux.stderr}\nwindows: {message}"
        assert not (wine.work / "bad.exe").exists()


def case_stopped_by_ctrl_c(name):
    """Ctrl-C while the program is written (Wine turns SIGINT into the console's
    Ctrl-C event): the tool ends and leaves no temporary program behind."""
    winerun._need(SFXBUILD_EXE, "sfxbuild.exe")
    with winerun.Session(name) as wine:
        tree = wine.work / "in"
        tree.mkdir()
        (tree / "big.bin").write_bytes(random.Random(5).randbytes(48 << 20))
        out = wine.work / "out"
        out.mkdir()
        tool = subprocess.Popen([winerun.WINE, str(SFXBUILD_EXE), "--level", "9", "-o", "D:\\out\\app.exe",
                                 "--stub", wine.winpath(STUB), "D:\\in"], env=wine.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 120
            while not any(p.name.startswith(".") for p in out.iterdir()):
                assert tool.poll() is None, f"the build ended ({tool.returncode}) before it began writing"
                assert time.monotonic() < deadline, "the build never began writing"
                time.sleep(0.01)
            tool.send_signal(signal.SIGINT)
            code = tool.wait(timeout=60)
        finally:
            if tool.poll() is None:
                tool.kill()
        left = sorted(p.name for p in out.iterdir())
        assert left == [], f"the stopped build left {left}"
        # STATUS_CONTROL_C_EXIT (0xC000013A), of which Wine passes the low byte on.
        assert code == 0x3A, f"the stopped build ended with {code}, not as stopped by Ctrl-C"


def case_default_stub_and_standard_output(name):
    """Run from its build tree, sfxbuild.exe takes the 32-bit stub of build/win32
    (not the 64-bit one beside it); -o - writes the same program to standard output."""
    winerun._need(SFXBUILD_EXE, "sfxbuild.exe")
    stub32 = winerun.REPO / "build" / "win32" / "sfxstub.exe"
    winerun._need(stub32, "the win32 stub")
    with winerun.Session(name) as wine:
        tree = wine.work / "in"
        make_tree(tree)
        windows_build(wine, ["-o", "D:\\default.exe", "D:\\in"])
        program = (wine.work / "default.exe").read_bytes()
        # The code behind the headers (the headers carry the program's own checksum).
        code = slice(1024, 8192)
        assert program[code] == stub32.read_bytes()[code], "the default stub is not build/win32/sfxstub.exe"
        linux_build(["-o", str(wine.work / "linux.exe"), str(tree)])
        same_bytes(wine.work / "linux.exe", wine.work / "default.exe")
        with open(wine.work / "piped.exe", "wb") as out:
            done = subprocess.run([winerun.WINE, str(SFXBUILD_EXE), "-o", "-", "D:\\in"], env=wine.env,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE, timeout=300)
        assert done.returncode == 0, done.stderr.decode("utf-8", "replace")
        same_bytes(wine.work / "linux.exe", wine.work / "piped.exe")
        assert sorted(p.name for p in wine.work.iterdir()) == ["default.exe", "in", "linux.exe", "piped.exe"], \
            sorted(p.name for p in wine.work.iterdir())


CASES = {name[len("case_"):]: function for name, function in sorted(globals().items())
         if name.startswith("case_")}

if __name__ == "__main__":
    sys.exit(winerun.run_cases(CASES, sys.argv))
