#!/usr/bin/env python3
"""Setup mode and the step after extraction, run under Wine.

    python3 cases.py CASE      run one case (ctest runs each as e2e.setup.CASE)
    python3 cases.py --list    the case names

The setup cases pack build/win64/testinstaller.exe (tests/e2e/installer). It
writes c:\\setup-report.txt, outside the temporary folder: its current
folder, its own path, the program that started it, the names beside it and
the processor time the waiting stub used during its two seconds; then it ends
with exit code 3, which becomes the stub's own exit status.
"""
import re
import shutil
import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import winerun  # noqa: E402
from winerun import RESULT_OK, expect  # noqa: E402

INSTALLER = winerun.BUILD_WIN64 / "testinstaller.exe"
REPORT = "setup-report.txt"
# Processor time the stub may use while the installer runs for two seconds.
# A stub waiting on the process handle measures 0 ms. One that polls the exit
# code measured about 280 ms: under Wine each poll is a round trip to the
# wineserver, which burns the rest of the core in its own process.
STUB_CPU_LIMIT_MS = 50
RESULT_BOX = f'msgbox "Vemix Self Extract..." "{RESULT_OK}" owner=none icon=no buttons=OK'


def installer_bytes():
    assert INSTALLER.exists(), f"{INSTALLER} is missing (run ./run build)"
    return INSTALLER.read_bytes()


def fresh_drive_c(wine):
    """Removes the report and any c:\\TempN of earlier runs, so this run claims c:\\Temp0."""
    for path in wine.c.iterdir():
        if re.fullmatch(r"(?i)temp\d+", path.name):
            shutil.rmtree(path) if path.is_dir() else path.unlink()
    (wine.c / REPORT).unlink(missing_ok=True)


def read_report(wine):
    """{key: [values]} of the installer's report."""
    report = wine.c / REPORT
    assert report.exists(), "the installer wrote no report: it did not run"
    lines = report.read_text(errors="replace").splitlines()
    assert lines and lines[-1] == "done", f"incomplete report: {lines}"
    values = {}
    for line in lines[:-1]:
        key, _, value = line.partition("=")
        values.setdefault(key, []).append(value)
    return values


def setup_program(wine, entries, program_name, raw=False):
    archive = winerun.make_zip(wine.work / "payload.zip", entries)
    return winerun.build_program(wine.work / "setup.exe", archive, setup=program_name, raw=raw)


def run_setup(wine, program, boxes):
    """Start, then OK on each of the stub's `boxes` message boxes, then its end."""
    steps = ["timeout 30000", f"start {wine.winpath(program)}", "dialog", "press 102"]
    steps += ["msgbox"] * boxes + ["exit"]
    return wine.drive("\n".join(steps))


def expect_ran_from_temp0(report, own_path, seen):
    assert [cwd.lower().rstrip("\\") for cwd in report["cwd"]] == ["c:\\temp0"], f"current folder {report['cwd']}"
    assert report["self"][0].lower() == own_path.lower(), f"started as {report['self']}"
    assert report["parent"][0].lower() == "setup.exe", f"started by {report['parent']}, not by the stub"
    assert sorted(report.get("seen", [])) == sorted(seen), f"the installer saw {report.get('seen')}"


# ------------------------------------------------------------------ cases

def case_runs_installer(name):
    """The installer runs from c:\\Temp0 beside its files, the stub sleeps meanwhile, the folder goes."""
    with winerun.Session(name) as wine:
        fresh_drive_c(wine)
        program = setup_program(wine, [
            ("Install.exe", installer_bytes(), "deflate"),
            ("data/payload.txt", b"payload line\r\n" * 500, "deflate"),
            ("notes.txt", b"stored notes", "stored"),
        ], "Install.exe")
        t = run_setup(wine, program, boxes=1)
        expect(t, f"""
            press 102
            {RESULT_BOX}
            exit 3
        """)
        assert len(t.find("msgbox ")) == 1, "a message box besides the result"
        report = read_report(wine)
        expect_ran_from_temp0(report, r"c:\Temp0\Install.exe", ["Install.exe", "data", "notes.txt"])
        cpu = int(report["stub-cpu-ms"][0])
        winerun.log(f"processor time of the stub while the installer ran 2 s: {cpu} ms")
        assert 0 <= cpu <= STUB_CPU_LIMIT_MS, f"the stub used {cpu} ms of processor time while it waited"
        assert not (wine.c / "Temp0").exists(), "c:\\Temp0 is still there"


def case_program_in_sub_folder(name):
    """bin\\Install.exe is started from c:\\Temp0 (its current folder), not from c:\\Temp0\\bin."""
    with winerun.Session(name) as wine:
        fresh_drive_c(wine)
        program = setup_program(wine, [
            ("bin/Install.exe", installer_bytes(), "deflate"),
            ("readme.txt", b"beside the bin folder", "stored"),
        ], r"bin\Install.exe")
        t = run_setup(wine, program, boxes=1)
        expect(t, f"""
            {RESULT_BOX}
            exit 3
        """)
        expect_ran_from_temp0(read_report(wine), r"c:\Temp0\bin\Install.exe", ["bin", "readme.txt"])
        assert not (wine.c / "Temp0").exists(), "c:\\Temp0 is still there"


def case_missing_program(name):
    """A program the archive lacks: "File not found: " with its path; the folder is deleted all the same."""
    with winerun.Session(name) as wine:
        fresh_drive_c(wine)
        # sfxbuild refuses to name a program the archive lacks: fill the fields directly.
        program = setup_program(wine, [("other.txt", b"not the program", "stored")], "Install.exe", raw=True)
        t = run_setup(wine, program, boxes=2)
        expect(t, rf"""
            {RESULT_BOX}
            msgbox "run error..." "File not found: c:\Temp0\Install.exe" owner=none icon=no buttons=OK
            exit 1
        """)
        assert not (wine.c / REPORT).exists(), "something ran"
        assert not (wine.c / "Temp0").exists(), "c:\\Temp0 is still there"


def case_failed_extraction_runs_nothing(name):
    """An entry that fails its CRC check: the program is not started, the folder is deleted."""
    with winerun.Session(name) as wine:
        fresh_drive_c(wine)
        installer = installer_bytes()
        archive = winerun.make_zip(wine.work / "payload.zip", [("Install.exe", installer, "deflate")])
        winerun.patch_local_header(archive, 0, crc=zlib.crc32(installer) ^ 1)
        program = winerun.build_program(wine.work / "setup.exe", archive, setup="Install.exe", raw=True)
        t = run_setup(wine, program, boxes=2)
        expect(t, rf"""
            msgbox "Vemix Self Extract..." "{winerun.RESULT_CRC_FAILED}" owner=none icon=no buttons=OK
            msgbox "run error..." "The setup program Install.exe was not started because the extraction failed." *
            exit 1
        """)
        assert not (wine.c / REPORT).exists(), "the damaged program ran"
        assert not (wine.c / "Temp0").exists(), "c:\\Temp0 is still there"


def case_cancel_leaves_no_folder(name):
    """Cancel, before Start and while extracting, makes the temporary folder the current one, which
    Windows will not remove while it is: the folder goes all the same, with what was extracted, and
    nothing runs. Each run claims c:\\Temp0 again, so none was left behind."""
    entries = [("Install.exe", installer_bytes(), "deflate")] + \
        [(f"data/{i:04d}.bin", b"payload %d\r\n" % i * 400, "deflate") for i in range(1500)]
    with winerun.Session(name) as wine:
        fresh_drive_c(wine)
        program = setup_program(wine, entries, "Install.exe")
        scripts = {"before Start": "press 101",
                   "while extracting": "timeout 60000\npress 102\nwait-disabled 102\nwait-pixel 12 94 000080\npress 101"}
        for how, steps in scripts.items():
            t = wine.drive(f"start {wine.winpath(program)}\ndialog\n{steps}\nexit")
            assert t.find("exit ") == ["exit 1223"] and not t.find("msgbox "), f"{how}: {t.text}"
            left = sorted(p.name for p in wine.c.iterdir() if re.fullmatch(r"(?i)temp\d+", p.name))
            assert not left, f"{how}: a cancelled setup leaves {left}"
            assert not (wine.c / REPORT).exists(), f"{how}: the setup program ran"


def case_delete_outlasts_a_file_held_briefly(name):
    """A file in the folder stays open 0.6 s after the installer ends: a later attempt deletes the folder."""
    with winerun.Session(name) as wine:
        fresh_drive_c(wine)
        program = setup_program(wine, [("Install.exe", installer_bytes(), "deflate"),
                                       ("hold.txt", b"2600", "stored")], "Install.exe")
        t = run_setup(wine, program, boxes=1)
        expect(t, f"""
            {RESULT_BOX}
            exit 3
        """)
        assert len(t.find("msgbox ")) == 1, "a message box besides the result"
        assert "hold.txt" in read_report(wine)["seen"]
        assert not (wine.c / "Temp0").exists(), "c:\\Temp0 is still there"


def case_delete_gives_up_and_names_the_folder(name):
    """A file held open for good: the stub stops retrying, names the folder and ends."""
    with winerun.Session(name) as wine:
        fresh_drive_c(wine)
        program = setup_program(wine, [("Install.exe", installer_bytes(), "deflate"),
                                       ("hold.txt", b"12000", "stored")], "Install.exe")
        t = run_setup(wine, program, boxes=2)
        expect(t, rf"""
            {RESULT_BOX}
            msgbox "Couldn't delete..." "The temporary folder c:\Temp0 could not be removed. Please delete it yourself." owner=none icon=no buttons=OK
            exit 3
        """)
        assert (wine.c / "Temp0" / "hold.txt").exists(), "the held file is gone"


def case_normal_mode_opens_folder_and_readme(name):
    """Normal mode with --readme: the shell opens the destination folder and Readme.Txt in it."""
    with winerun.Session(name) as wine:
        archive = winerun.make_zip(wine.work / "a.zip", [("Readme.Txt", b"Read me first.\r\n", "stored"),
                                                         ("data/file.txt", b"data " * 100, "deflate")])
        program = winerun.build_program(wine.work / "pack.exe", archive, dest=r"D:\opened", readme=True)
        t = wine.drive(f"""
            start {wine.winpath(program)}
            dialog
            press 102
            msgbox
            exit
            window opened
            window Readme.Txt
        """)
        expect(t, f"""
            {RESULT_BOX}
            exit 0
            window "opened"
            window "Readme.Txt - Notepad"
        """)
        assert (wine.work / "opened" / "Readme.Txt").read_bytes() == b"Read me first.\r\n"


CASES = {
    "runs_installer": case_runs_installer,
    "program_in_sub_folder": case_program_in_sub_folder,
    "missing_program": case_missing_program,
    "failed_extraction_runs_nothing": case_failed_extraction_runs_nothing,
    "cancel_leaves_no_folder": case_cancel_leaves_no_folder,
    "delete_outlasts_a_file_held_briefly": case_delete_outlasts_a_file_held_briefly,
    "delete_gives_up_and_names_the_folder": case_delete_gives_up_and_names_the_folder,
    "normal_mode_opens_folder_and_readme": case_normal_mode_opens_folder_and_readme,
}

if __name__ == "__main__":
    sys.exit(winerun.run_cases(CASES, sys.argv))
