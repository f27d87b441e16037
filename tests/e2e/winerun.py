"""Running self-extracting programs under Wine for the end-to-end tests.

Shared by every suite under tests/e2e, by demo.sh and by screenshot.sh.

    import sys; sys.path.insert(0, "<repo>/tests/e2e")
    import winerun

    with winerun.Session("my-case") as wine:          # lock, prefix, Xvfb, drive D:
        program = wine.work / "pack.exe"              # wine.work is drive D:
        winerun.build_program(program, folder_or_zip, run="%$", info="...")
        result = wine.drive(f'''
            start {wine.winpath(program)}
            dialog
            controls
            press 102
            msgbox
            exit
        ''')
        assert "exit 0" in result.lines
    # on leaving: wineserver -k, Xvfb stopped, lock released

What a Session gives:
  - one Wine prefix for all tests, build/host/wineprefix, made on first use
    (about 15 s) and reused; an flock on build/host/wineprefix.lock serialises
    every user of it (ctest also runs the e2e tests under one RESOURCE_LOCK);
  - its own Xvfb on a free display (screen SCREEN), so no display is needed;
  - a fresh work folder build/host/e2e/<name>/ mapped as drive D: (the test
    checks extracted files there from Linux);
  - wine.drive(script): runs the automation driver (build/win64/sfxdriver.exe,
    steps documented at the top of tests/e2e/driver/driver.cpp) and returns a
    Transcript (lines, driver exit code);
  - wine.c: the prefix's drive C: as a Linux path;
  - every step bounded in time; on leaving, every Wine process of the prefix
    is killed (wineserver -k) and the display closed.

Making programs:
  - build_program(out, source, dest=, setup=, readme=, info=, banner=, raw=):
    with build/host/sfxbuild when it is built, else (or with raw=True, for
    hostile archives the builder refuses) by filling the stub's fields and
    appending the zip;
  - make_zip(path, entries): entries of (name, bytes, method) with method
    "stored" or "deflate"; patch_local_header() alters one local header
    (method, CRC) to make hostile archives;
  - expect(transcript, text): each line of text must match a transcript line,
    in order ('*' matches anything); raises Mismatch naming the first line
    that did not match.
"""

import fcntl
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import textwrap
import time
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD_HOST = REPO / "build" / "host"
BUILD_WIN64 = REPO / "build" / "win64"
STUB = BUILD_WIN64 / "sfxstub.exe"
DRIVER = BUILD_WIN64 / "sfxdriver.exe"
SFXBUILD = BUILD_HOST / "sfxbuild"
PREFIX = BUILD_HOST / "wineprefix"
LOCK = BUILD_HOST / "wineprefix.lock"
WORK_ROOT = BUILD_HOST / "e2e"

WINE = "/usr/lib/wine/wine64"          # the 64-bit loader: 32-bit Linux programs cannot run here
WINESERVER = "/usr/lib/wine/wineserver64"
SCREEN = (1024, 768)

# STUB_IMAGE_SIZE, CONFIG_MARKER and FIELDS (name, offset from the marker,
# length) come from `sfxbuild layout`, which prints them from the definitions
# the stub is built from; see layout() below.

PREFIX_TIMEOUT = 180   # making the prefix
STEP_TIMEOUT = 240     # one driver run, all its steps together

# Fonts that Windows links to its dialog fonts for the characters they lack
# (CJK, Hangul, symbols); Wine has none of its own, so a UTF-8 program's
# Chinese, Japanese or Korean banner would show boxes.
LINKED_FONTS = ["wqy-microhei.ttc,WenQuanYi Micro Hei", "Symbola_hint.ttf,Symbola"]


def _multi_sz(texts):
    """A REG_MULTI_SZ value as an ANSI .reg file writes it (its bytes are read in the ANSI code page)."""
    data = ("\0".join(texts) + "\0\0").encode("ascii")
    return "hex(7):" + ",".join(f"{b:02x}" for b in data)


# Registry settings of the prefix, applied again whenever they change here.
# Wine draws the window frames itself (the display has no window manager), so
# captions show in screenshots; text files open in Notepad as on Windows; a
# crashing program just ends (with its exception code) instead of waiting
# behind Wine's crash dialog; the dialog fonts are linked to LINKED_FONTS.
PREFIX_SETTINGS = textwrap.dedent("""\
    Windows Registry Editor Version 5.00

    [HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
    "Decorated"="N"
    "Managed"="N"

    [HKEY_CLASSES_ROOT\\.txt]
    @="txtfile"

    [HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
    "ShowCrashDialog"=dword:00000000

    [HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
    """) + "".join(f'"{face}"={_multi_sz(LINKED_FONTS)}\n'
                   for face in ("MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "MS Shell Dlg"))

# Wine draws the caption buttons with Marlett but does not find Debian's copy
# by itself; in the prefix's font folder it does.
PREFIX_FONTS = ["/usr/share/wine/fonts/marlett.ttf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"]

# Values the stub shows; the tests compare against them.
RESULT_OK = "CRC validation passed on all file( s )... extraction successful"
RESULT_CRC_FAILED = "CRC validation failed"


class WineError(RuntimeError):
    pass


def log(message):
    print(f"[e2e] {message}", file=sys.stderr, flush=True)


# ---------------------------------------------------------------- archives

def make_zip(path, entries):
    """entries: (name, data, method) with method "stored" or "deflate"."""
    methods = {"stored": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED}
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 12, 0, 0))
            info.compress_type = methods[method]
            archive.writestr(info, data)
    return path


def local_headers(data):
    """Offsets of the local headers of a zip, walked like the stub walks them."""
    offsets, at = [], 0
    while data[at:at + 4] == b"PK\x03\x04":
        offsets.append(at)
        size = struct.unpack_from("<I", data, at + 18)[0]
        name_len, extra_len = struct.unpack_from("<HH", data, at + 26)
        at += 30 + name_len + extra_len + size
    return offsets


def patch_local_header(path, index, method=None, crc=None):
    """Rewrites the method or the CRC-32 of the index-th local header in place."""
    data = bytearray(Path(path).read_bytes())
    at = local_headers(data)[index]
    if method is not None:
        struct.pack_into("<H", data, at + 8, method)
    if crc is not None:
        struct.pack_into("<I", data, at + 14, crc)
    Path(path).write_bytes(bytes(data))


# ---------------------------------------------------------------- programs

_layout = None


def layout():
    """The program's layout as `sfxbuild layout` prints it: a dict with
    STUB_IMAGE_SIZE, CONFIG_MARKER and FIELDS."""
    global _layout
    if _layout is None:
        _need(SFXBUILD, "sfxbuild (cmake --build --preset host)")
        done = subprocess.run([str(SFXBUILD), "layout"], capture_output=True, text=True, timeout=30, check=True)
        facts = {line.split()[0]: line.split()[1:] for line in done.stdout.splitlines() if line.strip()}
        _layout = {
            "STUB_IMAGE_SIZE": int(facts["stub-image-size"][0]),
            "CONFIG_MARKER": facts["config-marker"][0].encode("ascii"),
            "FIELDS": tuple((field, int(facts[key][0]), int(facts[key][1]))
                            for field, key in (("run", "run-field"), ("info", "info-text"),
                                               ("banner", "banner-text"))),
        }
    return _layout


def __getattr__(name):
    """winerun.STUB_IMAGE_SIZE and the other layout facts, read on first use."""
    if name in ("STUB_IMAGE_SIZE", "CONFIG_MARKER", "FIELDS"):
        return layout()[name]
    raise AttributeError(name)


def fill_fields(image, run="", info="", banner=""):
    """The stub image with its three configuration fields filled, blank-padded."""
    image = bytearray(image)
    marker = layout()["CONFIG_MARKER"]
    block = image.find(marker)
    if block < 0 or image.find(marker, block + 1) >= 0:
        raise WineError("the configuration marker is missing from the stub image or not unique")
    for name, offset, length in layout()["FIELDS"]:
        text = {"run": run, "info": info, "banner": banner}[name].encode("latin-1")
        if len(text) > length:
            raise WineError(f"{name} text longer than {length} characters")
        image[block + offset:block + offset + length] = text.ljust(length, b" ")
    return bytes(image)


def build_program(out, source, run="", info="", banner="", setup=None, readme=False, dest=None, raw=False):
    """Makes a self-extracting program from a folder or a zip.

    With sfxbuild built, its options are used (run= is then ignored: dest,
    setup and readme say the same); without it, or with raw=True, the fields
    are filled here and the zip is appended as it is (a folder is zipped with
    Python's zipfile first). raw=True is for archives that sfxbuild rightly
    refuses, such as a local header that contradicts the central directory.
    """
    out, source = Path(out), Path(source)
    if SFXBUILD.exists() and not raw:
        command = [str(SFXBUILD), "-f", "-o", str(out), "--stub", str(STUB)]
        if dest is not None:
            command += ["--dest", dest]
        if setup is not None:
            command += ["--setup", setup]
        if readme:
            command.append("--readme")
        if info:
            command += ["--info", info]
        if banner:
            command += ["--banner", banner]
        command.append(str(source))
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise WineError(f"sfxbuild failed: {done.stdout}{done.stderr}")
        return out
    if source.is_dir():
        zipped = out.with_suffix(".zip")
        make_zip(zipped, [(p.relative_to(source).as_posix(), p.read_bytes(), "deflate")
                          for p in sorted(source.rglob("*")) if p.is_file()])
        source = zipped
    if not run:
        run = ("@@" + setup) if setup else ("%" + ("$" if readme else " ") + dest) if dest is not None \
            else (" $" if readme else "")
    image = STUB.read_bytes()
    if len(image) != layout()["STUB_IMAGE_SIZE"]:
        raise WineError(f"{STUB} is {len(image)} bytes, not {layout()['STUB_IMAGE_SIZE']}")
    out.write_bytes(fill_fields(image, run, info, banner) + source.read_bytes())
    return out


# ---------------------------------------------------------------- Wine

def _need(path, what):
    if not Path(path).exists():
        raise WineError(f"{what} is missing: {path} (run ./run build)")


def _run(command, env, timeout, **kwargs):
    try:
        return subprocess.run(command, env=env, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired as error:
        raise WineError(f"timed out after {timeout} s: {' '.join(map(str, command))}") from error


class Transcript:
    def __init__(self, text, code):
        self.text = text
        self.code = code
        self.lines = text.splitlines()

    def find(self, prefix):
        """Lines that start with prefix."""
        return [line for line in self.lines if line.startswith(prefix)]

    def __str__(self):
        return self.text


def _die_with_parent():
    """In a child: end with the test process even when that is killed (a ctest time-out)."""
    import ctypes
    import signal
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Display:
    """An Xvfb server on a free display number, for as long as it is open."""

    def __init__(self, screen=SCREEN):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen[0]}x{screen[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(16)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self.close()
            raise WineError("Xvfb did not start")
        self.name = ":" + number.strip().decode()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Session:
    """One end-to-end case: exclusive use of the prefix, a display, drive D:."""

    def __init__(self, name, screen=SCREEN):
        self.name = name
        self.screen = screen
        self.work = WORK_ROOT / name
        self.c = PREFIX / "drive_c"
        self.display = None
        self.lock = None

    # --- life cycle

    def __enter__(self):
        _need(STUB, "the win64 stub")
        _need(DRIVER, "the automation driver")
        BUILD_HOST.mkdir(parents=True, exist_ok=True)
        self.lock = open(LOCK, "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        try:
            self.display = Display(self.screen)
            self.env = self._environment()
            self._kill_wine()  # a crashed earlier user may have left processes behind
            self._ensure_prefix()
            if self.work.exists():
                shutil.rmtree(self.work)
            self.work.mkdir(parents=True)
            self.map_drive("d", self.work)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        try:
            if self.display and getattr(self, "dpi", 96) != 96:
                self.set_dpi(96)
            if self.display:
                self._kill_wine()
        finally:
            if self.display:
                self.display.close()
                self.display = None
            if self.lock:
                self.lock.close()  # releases the flock
                self.lock = None
        return False

    def _environment(self):
        env = dict(os.environ)
        home = env.get("HOME")
        if not home or not os.access(home, os.W_OK):
            env["HOME"] = str(BUILD_HOST / "e2e-home")
            Path(env["HOME"]).mkdir(parents=True, exist_ok=True)
        env.update({
            "WINEPREFIX": str(PREFIX),
            "WINEARCH": "win64",
            "WINELOADER": WINE,
            "WINESERVER": WINESERVER,
            "WINEDEBUG": "-all",
            # no Mono or Gecko installers, no menu entries in the user's desktop
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "DISPLAY": self.display.name,
        })
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def _kill_wine(self):
        if PREFIX.exists():
            _run([WINESERVER, "-k"], self.env, 30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _run([WINESERVER, "-w"], self.env, 30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _ensure_prefix(self):
        booted = PREFIX / ".e2e-booted"
        applied = PREFIX / ".e2e-settings"
        if not booted.exists():
            log(f"making the Wine prefix {PREFIX} (once, about 20 s)")
            if PREFIX.exists():
                shutil.rmtree(PREFIX)
            started = time.monotonic()
            self.wine(["wineboot", "-i"], timeout=PREFIX_TIMEOUT)
            _run([WINESERVER, "-w"], self.env, 60)
            booted.write_text("ok\n")
            log(f"prefix made in {time.monotonic() - started:.1f} s")
        signature = PREFIX_SETTINGS + "\n".join(PREFIX_FONTS)
        if not applied.exists() or applied.read_text() != signature:
            settings = BUILD_HOST / "e2e-wine.reg"
            settings.write_text(PREFIX_SETTINGS.replace("\n", "\r\n"), encoding="latin-1")
            self.wine(["reg", "import", self.winpath(settings)], timeout=60)
            _run([WINESERVER, "-w"], self.env, 60)
            for font in PREFIX_FONTS:
                if Path(font).exists():
                    shutil.copy(font, self.c / "windows" / "Fonts")
            applied.write_text(signature)

    # --- helpers for cases

    def set_dpi(self, dpi):
        """The DPI of the display (96 is 100 %, 144 is 150 %, 192 is 200 %) for the programs started from now
        on; the prefix goes back to 96 when the session ends."""
        for key in (r"HKCU\Control Panel\Desktop", r"HKCC\Software\Fonts"):
            done = self.wine(["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                             timeout=60)
            if done.returncode != 0:
                raise WineError(f"cannot set LogPixels under {key}: {done.stdout}")
        self._kill_wine()  # the DPI is read when Wine's processes start
        self.dpi = dpi

    def grab(self, output, transcript_path=None, margin=8):
        """The display as a PNG: cropped to the main dialog the transcript reported (and `margin` pixels of the
        screen around it), or without a transcript to whatever is not black."""
        crop = ["-trim"]
        if transcript_path:
            line = next(l for l in Path(transcript_path).read_text(encoding="latin-1").splitlines()
                        if l.startswith("dialog "))
            x, y, w, h = map(int, re.search(r"at (-?\d+),(-?\d+) size (\d+)x(\d+)", line).groups())
            crop = ["-crop", f"{w + 2 * margin}x{h + 2 * margin}+{x - margin}+{y - margin}"]
        Path(output).parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["/usr/bin/import", "-display", self.display.name, "-window", "root", *crop, "+repage",
                        "-strip", str(output)], check=True, timeout=60)

    def map_drive(self, letter, folder):
        link = PREFIX / "dosdevices" / f"{letter}:"
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(Path(folder).resolve())

    def winpath(self, path):
        """Windows path of a Linux path: under the work folder on D:, in the prefix on C:, else on Z:."""
        path = Path(path).resolve()
        for root, drive in ((self.work.resolve(), "D:"), (self.c.resolve(), "C:")):
            if path == root or root in path.parents:
                rest = str(path.relative_to(root))
                return drive + "\\" + ("" if rest == "." else rest.replace("/", "\\"))
        return "Z:" + str(path).replace("/", "\\")

    def wine(self, args, timeout=STEP_TIMEOUT):
        with tempfile.TemporaryFile() as out:
            done = _run([WINE] + list(args), self.env, timeout, stdin=subprocess.DEVNULL, stdout=out,
                        stderr=subprocess.STDOUT)
            out.seek(0)
            done.stdout = out.read().decode("latin-1")
        return done

    def drive(self, script, timeout=STEP_TIMEOUT, echo=True):
        """Runs the automation driver on a script; returns its Transcript.

        The transcript goes through a file, not a pipe: programs that the
        program under test starts (the shell's folder window, Notepad) may
        hold inherited handles open long after the driver has ended.
        """
        process, out_path = self.drive_async(script)
        try:
            code = process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            code = None
        text = out_path.read_bytes().decode("latin-1").replace("\r\n", "\n")
        if code is None:
            text += f"FAIL: the driver did not finish within {timeout} s\n"
        transcript = Transcript(text, code)
        if echo:
            print(transcript.text, end="", flush=True)
        return transcript

    def extract(self, program, before=(), after=(), echo=True):
        """Starts `program`, presses Start and waits for the result box and the
        program's end; returns the Transcript. `before` are steps in the dialog
        ahead of Start (typing a destination, listing the controls), `after`
        steps once the program has ended (the windows it opened)."""
        steps = [f"start {self.winpath(program)}", "dialog", *before, "press 102", "msgbox", "exit", *after]
        return self.drive("\n".join(steps), echo=echo)

    def drive_async(self, script):
        """Starts the driver; returns (Popen, path of the transcript file being written)."""
        script_file = self.work / ".driver-script.txt"
        # Steps lose their indentation only: an argument keeps its blanks.
        steps = [line.lstrip() for line in script.strip().splitlines()]
        script_file.write_text("\n".join(steps) + "\n", encoding="latin-1")
        out_path = self.work / ".driver-out.txt"
        with open(out_path, "wb") as out:
            process = subprocess.Popen([WINE, str(DRIVER), self.winpath(script_file)], env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        return process, out_path

    def drive_and_grab(self, before, after, png, what="the program did not come up", timeout=60, frame=True):
        """Drives the steps `before`, takes a screenshot to `png` (of the dialog when `frame`) while
        the driver waits, then drives `after`; returns the Transcript of the whole run, echoed."""
        ready, release = self.work / ".driver-ready", self.work / ".driver-release"
        for flag in (ready, release):
            flag.unlink(missing_ok=True)
        process, transcript_path = self.drive_async("\n".join(
            [*before, f"signal {self.winpath(ready)}", f"await {self.winpath(release)}", *after]))
        try:
            deadline = time.monotonic() + timeout
            while not ready.exists():
                assert process.poll() is None and time.monotonic() < deadline, \
                    f"{what}:\n" + transcript_path.read_text(encoding="latin-1")
                time.sleep(0.05)
            self.grab(png, transcript_path if frame else None)
        finally:
            release.write_text("")
            process.wait(timeout)
        text = transcript_path.read_text(encoding="latin-1")
        print(text, end="")
        return Transcript(text, process.returncode)


def escaped(text):
    """Text escaped the way the driver prints it (without the quotes)."""
    out = ""
    for c in text:
        if c in "\r\n\t\"":
            out += {"\r": r"\r", "\n": r"\n", "\t": r"\t", '"': r'\"'}[c]
        elif " " <= c < "\x7f":
            out += c
        else:
            out += f"\\x{ord(c):02X}"
    return out


class Mismatch(AssertionError):
    pass


def _pattern(line):
    return re.compile("^" + ".*".join(re.escape(part) for part in line.split("*")) + "$")


def expect(transcript, text, driver_ok=True):
    """Every line of text matches a line of the transcript, in this order."""
    if driver_ok and transcript.code != 0:
        raise Mismatch(f"the driver failed (exit {transcript.code})")
    at = 0
    for wanted in textwrap.dedent(text).strip().splitlines():
        wanted = wanted.strip()
        pattern = _pattern(wanted)
        while at < len(transcript.lines) and not pattern.match(transcript.lines[at]):
            at += 1
        if at == len(transcript.lines):
            raise Mismatch(f"no transcript line (in order) matches: {wanted}")
        at += 1


def run_cases(cases, argv):
    """Command line of a suite: NAME runs one case, --list prints the names."""
    if len(argv) == 2 and argv[1] == "--list":
        print(";".join(cases))
        return 0
    if len(argv) != 2 or argv[1] not in cases:
        print(f"usage: {argv[0]} --list | CASE ({', '.join(cases)})", file=sys.stderr)
        return 2
    started = time.monotonic()
    try:
        cases[argv[1]](argv[1])
    except (Mismatch, AssertionError, WineError) as error:
        print(f"FAILED: {error}", flush=True)
        return 1
    log(f"{argv[1]} passed in {time.monotonic() - started:.1f} s")
    return 0


def files_under(root):
    """{relative path with '/': bytes} of every file under root."""
    root = Path(root)
    return {p.relative_to(root).as_posix(): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


def temp_dir(prefix="e2e-"):
    return Path(tempfile.mkdtemp(prefix=prefix, dir=BUILD_HOST))
