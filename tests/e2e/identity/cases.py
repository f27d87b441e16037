#!/usr/bin/env python3
"""A program's identity: its manifest, version resource, icon and checksum.

    python3 cases.py CASE      run one case (ctest runs each as e2e.identity.CASE)
    python3 cases.py --list    the case names

read_back_by_pefile: programs built from both stubs, with and without the
options, read by an independent PE reader (Debian's python3-pefile): the
checksum is the one pefile computes over the whole file, the manifest's
execution level and code page, the version texts in UTF-16 (the file's own
name among them) and the icon are what the options gave; a program rebuilt
from one with all of them, without options, has the same execution level,
version and icon; signing with osslsigncode keeps the checksum right.

version_under_wine: Windows' own GetFileVersionInfoA/VerQueryValueA (and W)
read the version texts of programs built from both stubs, OriginalFilename
and InternalName from the program's file name among them
(build/win64/version_query.exe reads the 32-bit program's file as well).

icon_at_every_dpi: the dialog of a program built with --icon at 96, 144 and
192 DPI (the prefix's LogPixels): the publisher's icon is painted where the
stub's was, the dialog grows with the DPI; screenshots of the dialog and of
the progress display go to build/host/e2e/icon_at_every_dpi/ for a person to
look at.

sample_icon_under_wine: programs built from both stubs with the sample icon
(docs/sample_icon.ico) and five version texts keep all its images; the
64-bit one runs under Wine and extracts.
"""
import struct
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
import winerun  # noqa: E402
from winerun import BUILD_HOST, BUILD_WIN64, REPO, SFXBUILD  # noqa: E402

sys.path.insert(0, str(REPO / "src" / "ui" / "resources"))
import make_icon  # noqa: E402

try:
    import pefile
except ImportError:
    # Debian's python3-pefile, for a python3 from elsewhere first on PATH.
    sys.path.append("/usr/lib/python3/dist-packages")
    import pefile

STUBS = {"win32": REPO / "build" / "win32" / "sfxstub.exe", "win64": BUILD_WIN64 / "sfxstub.exe"}
VERSION_QUERY = BUILD_WIN64 / "version_query.exe"
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

VERSION = {
    "--product-name": "Мои инструменты ソ表 工具 도구 Εργαλεία 🧰",
    "--product-version": "2.1 beta",
    "--company": "Vemix Software",
    "--description": "Outils d'été",
    "--copyright": "© 2026 Vemix",
}
# The 64-bit stub, a vehicle for Wine only, has as much room: the same texts.
VERSIONS = {"win32": VERSION, "win64": VERSION}
VERSION_KEYS = {"--product-name": "ProductName", "--product-version": "ProductVersion", "--company": "CompanyName",
                "--description": "FileDescription", "--copyright": "LegalCopyright"}

# The publisher's icon of the cases: a fuchsia square in a black frame, in
# the stub's own two sizes; nothing like the stub's folder.
SQUARE_32 = "\n".join(["K" * 32] + ["K" + "f" * 30 + "K"] * 30 + ["K" * 32])
SQUARE_16 = "\n".join(["K" * 16] + ["K" + "f" * 14 + "K"] * 14 + ["K" * 16])
FUCHSIA = "ff00ff"


def square_icon(path):
    path.write_bytes(make_icon.icon_file([(32, make_icon.image_bytes(SQUARE_32, 32)),
                                          (16, make_icon.image_bytes(SQUARE_16, 16))]))
    return path


def sfxbuild(*args):
    done = subprocess.run([str(SFXBUILD), "-f", *map(str, args)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, f"sfxbuild {' '.join(map(str, args))}: {done.stderr}"
    return done


def checksums(path):
    """(the header's CheckSum, pefile's computation). pefile's full parse
    rewrites its copy of a version text that holds a surrogate pair (an
    emoji), so the sum is taken from a copy it has not parsed that far."""
    pe = pefile.PE(str(path), fast_load=True)
    return pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()


def resource(pe, kind, name=None):
    """The data of the first resource of `kind` (named `name`, or the first), or None."""
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for named in entry.directory.entries:
            if name is not None and (named.name is None and named.id != name or
                                     named.name is not None and str(named.name) != str(name)):
                continue
            data = named.directory.entries[0].data.struct
            return pe.get_data(data.OffsetToData, data.Size)
    return None


def as_pefile_shows(text):
    """pefile shows each half of a surrogate pair as an escape (\\ud83e\\uddf0)."""
    out = ""
    for c in text:
        if ord(c) < 0x10000:
            out += c
        else:
            high, low = 0xD800 + ((ord(c) - 0x10000) >> 10), 0xDC00 + ((ord(c) - 0x10000) & 0x3FF)
            out += f"\\u{high:04x}\\u{low:04x}"
    return out


def version_texts(pe):
    texts = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                texts.update({k.decode(): v.decode("utf-8") for k, v in table.entries.items()})
    return texts


def icon_images(pe):
    """(width, image bytes, size its group gives) of each image of MAINICON."""
    group = resource(pe, RT_GROUP_ICON, "MAINICON")
    images = []
    for i in range(struct.unpack_from("<H", group, 4)[0]):
        width, _, _, _, _, bits, size, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images.append((width, resource(pe, RT_ICON, number), size))
    return images


def identity(pe):
    """What Windows knows a program by: the manifest's execution level, the
    version (fixed numbers and texts) and the icon's images."""
    manifest = resource(pe, RT_MANIFEST, 1) or b""
    level = manifest.split(b'level="', 1)[1].split(b'"', 1)[0] if b'level="' in manifest else None
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    numbers = (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS) if fixed else None
    return {"level": level, "numbers": numbers, "texts": version_texts(pe), "icon": icon_images(pe)}


def case_read_back_by_pefile(name):
    work = BUILD_HOST / "e2e" / name
    subprocess.run(["rm", "-rf", str(work)], check=True)
    (work / "in").mkdir(parents=True)
    (work / "in" / "a.txt").write_bytes(b"text\r\n")
    (work / "in" / "odd.bin").write_bytes(bytes(range(256)) * 41 + b"x")  # odd program lengths too
    icon = square_icon(work / "square.ico")
    failures = []
    for stub_name, stub in STUBS.items():
        winerun._need(stub, f"the {stub_name} stub")
        stub_pe = pefile.PE(str(stub))
        stub_icons = [resource(stub_pe, RT_ICON, number) for number in (1, 2, 3)]
        version = VERSIONS[stub_name]
        options = [a for pair in version.items() for a in pair]
        programs = {
            "setup.exe": [],  # installer detection would elevate it without a manifest
            "admin.exe": ["--admin"],
            "named.exe": options + ["--level", "0"],
            "icon.exe": ["--icon", icon],
            # Rebuilt below; on the 64-bit stub, with its icon, only the product name fits.
            "full.exe": ["--admin", "--icon", icon] + (options if stub_name == "win32" else options[:2]),
        }
        identities = {}
        for program, extra in programs.items():
            out = work / stub_name / program
            out.parent.mkdir(exist_ok=True)
            sfxbuild("--stub", stub, "-o", out, *extra, work / "in")
            pe = pefile.PE(str(out))
            label = f"{stub_name} {program}"
            identities[program] = identity(pe)
            stored, computed = checksums(out)
            if stored != computed:
                failures.append(f"{label}: checksum {stored:#x}, pefile computes {computed:#x}")
            if len(out.read_bytes()) % 2 == 0 and program == "named.exe":
                failures.append(f"{label}: meant to have an odd length")
            manifest = resource(pe, RT_MANIFEST, 1)
            level = "requireAdministrator" if "--admin" in extra else "asInvoker"
            if manifest is None or f'level="{level}"'.encode() not in manifest:
                failures.append(f"{label}: the manifest does not request {level}")
            elif b"activeCodePage" in manifest:
                failures.append(f"{label}: a code page in the manifest")
            texts = version_texts(pe)
            if program == "named.exe":
                wanted = {VERSION_KEYS[k]: as_pefile_shows(v) for k, v in version.items()}
                wanted["FileVersion"] = version["--product-version"]
                wanted["OriginalFilename"] = out.name
                wanted["InternalName"] = out.stem
                if texts != wanted:
                    failures.append(f"{label}: version texts {texts}")
                fixed = pe.VS_FIXEDFILEINFO[0]
                if (fixed.FileVersionMS, fixed.FileVersionLS) != (0x00020001, 0):
                    failures.append(f"{label}: file version {fixed.FileVersionMS:#x} {fixed.FileVersionLS:#x}")
            elif texts and "--product-name" not in extra:
                failures.append(f"{label}: version texts without the options: {texts}")
            sizes, publishers = [], 0
            for width, image, size in icon_images(pe):
                sizes.append(width)
                # The builder writes the publisher's images as PNGs; the stub's own are PNGs too, so
                # the publisher's are the ones not in the stub.
                publishers += image.startswith(b"\x89PNG") and image not in stub_icons
                if size != len(image):
                    failures.append(f"{label}: icon image of {width} pixels is {len(image)} bytes, its group says {size}")
            wanted = [32, 16] if "--icon" in extra else [16, 32, 48]
            if sizes != wanted or publishers != (2 if "--icon" in extra else 0):
                failures.append(f"{label}: icon of {sizes} pixels, {publishers} of the images the publisher's")
            print(f"{label}: checksum {pe.OPTIONAL_HEADER.CheckSum:#x}, {len(texts)} version texts", flush=True)

        # Rebuilt without options, the program keeps what it was to Windows;
        # only its file's names in the version resource follow the new file.
        rebuilt = work / stub_name / "again.exe"
        done = sfxbuild("--stub", stub, "-o", rebuilt, work / stub_name / "full.exe")
        if "administrator request (--admin), version texts and icon" not in done.stderr:
            failures.append(f"{stub_name} rebuilt: the tool does not say what it kept: {done.stderr}")
        was, now = identities["full.exe"], identity(pefile.PE(str(rebuilt)))
        names = {"OriginalFilename": rebuilt.name, "InternalName": rebuilt.stem}
        if {k: now["texts"].get(k) for k in names} != names:
            failures.append(f"{stub_name} rebuilt: the file's names {now['texts']}")
        for part in was:
            if part == "texts":
                was[part] = {k: v for k, v in was[part].items() if k not in names}
                now[part] = {k: v for k, v in now[part].items() if k not in names}
            if was[part] != now[part]:
                failures.append(f"{stub_name} rebuilt: its {part} {now[part]}, the input's {was[part]}")
        if was["level"] != b"requireAdministrator" or not was["texts"] or not was["icon"]:
            failures.append(f"{stub_name}: the input to rebuild lacks what it should hold: {was}")

        # Signing keeps a right checksum, and the archive where it was.
        program = work / stub_name / "named.exe"
        signed = work / stub_name / "signed.exe"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(work / "key.pem"),
                        "-out", str(work / "cert.pem"), "-days", "1", "-subj", "/CN=Vemix test signing"],
                       check=True, capture_output=True, timeout=60)
        subprocess.run(["osslsigncode", "sign", "-certs", str(work / "cert.pem"), "-key", str(work / "key.pem"),
                        "-n", "Vemix test", "-in", str(program), "-out", str(signed)],
                       check=True, capture_output=True, timeout=60)
        verify = subprocess.run(["osslsigncode", "verify", "-CAfile", str(work / "cert.pem"), str(signed)],
                                capture_output=True, text=True, timeout=60)
        if verify.returncode != 0 or "MISMATCH" in verify.stdout.upper():
            failures.append(f"{stub_name}: osslsigncode verify: {verify.stdout[-800:]}{verify.stderr[-400:]}")
        stored, computed = checksums(signed)
        if stored != computed:
            failures.append(f"{stub_name}: the signed program's checksum {stored:#x}, pefile computes {computed:#x}")
        image_size = winerun.layout()["STUB_IMAGE_SIZE"]
        if signed.read_bytes()[image_size:len(program.read_bytes())] != program.read_bytes()[image_size:]:
            failures.append(f"{stub_name}: signing moved the archive")
    assert not failures, "\n".join(failures)


def case_version_under_wine(name):
    winerun._need(VERSION_QUERY, "the version reader")
    with winerun.Session(name) as wine:
        (wine.work / "in").mkdir()
        (wine.work / "in" / "a.txt").write_bytes(b"text\r\n")
        failures = []
        for stub_name, stub in STUBS.items():
            program = wine.work / stub_name / "v.exe"
            program.parent.mkdir()
            version = VERSIONS[stub_name]
            options = [a for pair in version.items() for a in pair]
            sfxbuild("--stub", stub, "-o", program, *options, "--file-version", "2.1.7.9", wine.work / "in")
            done = wine.wine([str(VERSION_QUERY), wine.winpath(program)], timeout=120)
            lines = done.stdout.encode("latin-1").decode("utf-8", "replace").replace("\r\n", "\n").splitlines()
            print(f"{stub_name}:", *lines, sep="\n  ", flush=True)
            wanted = ["fixed 2.1.7.9 2.1.0.0", "translation 040904b0"]
            wanted += [f"W {VERSION_KEYS[k]}: {v}" for k, v in version.items()] + ["W FileVersion: 2.1.7.9"]
            # The program's own file name, as -o gave it.
            wanted += [f"{kind} {key}: {value}" for kind in "AW" for key, value in
                       (("OriginalFilename", program.name), ("InternalName", program.stem))]
            # The ANSI texts: the ASCII ones come through unchanged.
            wanted += [f"A {VERSION_KEYS[k]}: {v}" for k, v in version.items() if v.isascii()]
            missing = [line for line in wanted if line not in lines]
            if done.returncode != 0 or missing:
                failures.append(f"{stub_name}: exit {done.returncode}, missing {missing}")
        assert not failures, "\n".join(failures)


# The sample a publisher might give, with the five texts of a version
# resource: all three of its images fit the 64-bit stub; the shipped one
# lacks 74 bytes for its 48-pixel image (docs/image-room.md).
SAMPLE_ICON = REPO / "docs" / "sample_icon.ico"
SAMPLE_SIZES = [32, 16, 48]
SAMPLE_TEXTS = ["--product-name", "Vemix Tools Suite", "--product-version", "2.4.1", "--company", "Vemix Software Ltd",
                "--description", "Vemix Tools installer", "--copyright", "(c) 2026 Vemix Software Ltd"]


def case_sample_icon_under_wine(name):
    """Programs built with docs/sample_icon.ico and five version texts keep
    its three images; the 64-bit one (its resources and base relocations
    behind its code) runs under Wine and extracts, and Windows' version
    reader reads both."""
    winerun._need(VERSION_QUERY, "the version reader")
    with winerun.Session(name) as wine:
        folder = wine.work / "in"
        folder.mkdir()
        (folder / "a.txt").write_bytes(b"first\r\n")
        (folder / "b.bin").write_bytes(bytes(range(256)) * 300)
        failures = []
        for stub_name, stub in STUBS.items():
            program = wine.work / stub_name / "Sample.exe"
            program.parent.mkdir()
            done = sfxbuild("--stub", stub, "-o", program, "--dest", r"D:\out", "--icon", SAMPLE_ICON, *SAMPLE_TEXTS,
                            folder)
            pe = pefile.PE(str(program))
            if [width for width, _, _ in icon_images(pe)] != SAMPLE_SIZES:
                failures.append(f"{stub_name}: icon of {[width for width, _, _ in icon_images(pe)]} pixels")
            relocations = sum(len(block.entries) for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []))
            if relocations == 0 or len(pe.sections) != 2:
                failures.append(f"{stub_name}: {relocations} relocations, {len(pe.sections)} sections")
            query = wine.wine([str(VERSION_QUERY), wine.winpath(program)], timeout=120)
            if "W ProductName: Vemix Tools Suite" not in query.stdout:
                failures.append(f"{stub_name}: the version reader says {query.stdout}")
        program = wine.work / "win64" / "Sample.exe"
        t = wine.extract(program)
        if winerun.RESULT_OK not in t.text or t.code != 0:
            failures.append(f"the extraction did not end well:\n{t.text}")
        for file in ("a.txt", "b.bin"):
            out = wine.work / "out" / file
            if not out.exists() or out.read_bytes() != (folder / file).read_bytes():
                failures.append(f"{file} was not extracted as it was")
        assert not failures, "\n".join(failures)


# ---------------------------------------------------------------- DPI

DPIS = (96, 144, 192)
DPI_KEYS = (r"HKCU\Control Panel\Desktop", r"HKCC\Software\Fonts")


def set_dpi(wine, dpi):
    """The prefix's LogPixels; None puts back the default. Read by the next Wine process."""
    for key in DPI_KEYS:
        if dpi is None:
            wine.wine(["reg", "delete", key, "/v", "LogPixels", "/f"], timeout=60)
        else:
            wine.wine(["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"], timeout=60)
    subprocess.run([winerun.WINESERVER, "-k"], env=wine.env, timeout=30)
    subprocess.run([winerun.WINESERVER, "-w"], env=wine.env, timeout=30)


def grab(wine, line, path):
    x, y, w, h = map(int, __import__("re").search(r"at (-?\d+),(-?\d+) size (\d+)x(\d+)", line).groups())
    subprocess.run(["/usr/bin/import", "-display", wine.display.name, "-window", "root", "-crop",
                    f"{w + 16}x{h + 16}+{x - 8}+{y - 8}", "+repage", "-strip", str(path)], check=True, timeout=60)
    return w, h


def case_icon_at_every_dpi(name):
    with winerun.Session(name) as wine:
        folder = wine.work / "in"
        folder.mkdir()
        (folder / "a.txt").write_bytes(b"first\r\n")
        # Big enough that the progress display stays up for a screenshot.
        (folder / "big.bin").write_bytes(bytes(300 << 20))
        (folder / "z.txt").write_bytes(b"last\r\n")
        icon = square_icon(wine.work / "square.ico")
        program = wine.work / "Square.exe"
        sfxbuild("--stub", winerun.STUB, "-o", program, "--dest", r"D:\out", "--icon", icon,
                 "--banner", "The square is the publisher's icon", folder)
        sizes, failures = {}, []
        try:
            for dpi in DPIS:
                set_dpi(wine, dpi)
                ready, shot, done = wine.work / f"ready{dpi}", wine.work / f"shot{dpi}", wine.work / f"done{dpi}"
                process, transcript = wine.drive_async(rf"""
                    start {wine.winpath(program)}
                    dialog
                    sleep 700
                    pixel 31 31
                    signal {wine.winpath(ready)}
                    await {wine.winpath(shot)}
                    press 102
                    sleep 400
                    signal {wine.winpath(done)}
                    timeout 120000
                    msgbox
                    exit
                """)
                deadline = time.monotonic() + 120
                for flag in (ready, done):
                    while not flag.exists():
                        if process.poll() is not None or time.monotonic() > deadline:
                            raise winerun.WineError(f"{dpi} DPI: the driver stopped:\n{transcript.read_text()}")
                        time.sleep(0.05)
                    text = transcript.read_text(encoding="latin-1")
                    line = next(l for l in text.splitlines() if l.startswith("dialog "))
                    which = "dialog" if flag == ready else "progress"
                    sizes[dpi] = grab(wine, line, BUILD_HOST / "e2e" / name / f"{which}-{dpi}.png")
                    shot.write_text("")
                process.wait(180)
                text = transcript.read_text(encoding="latin-1")
                print(f"--- {dpi} DPI\n{text}", end="", flush=True)
                pixel = next((l.split()[-1].lower() for l in text.splitlines() if l.startswith("pixel ")), None)
                if pixel != FUCHSIA:
                    failures.append(f"{dpi} DPI: the icon's inside shows {pixel}, not {FUCHSIA}")
                if winerun.RESULT_OK not in text or process.returncode != 0:
                    failures.append(f"{dpi} DPI: the extraction did not end well")
                (wine.work / "out" / "big.bin").unlink(missing_ok=True)
        finally:
            set_dpi(wine, None)
        print("dialog sizes:", sizes, flush=True)
        for dpi in DPIS[1:]:
            for axis in (0, 1):
                ratio = sizes[dpi][axis] / sizes[96][axis]
                if not 0.85 * dpi / 96 < ratio < 1.15 * dpi / 96:
                    failures.append(f"{dpi} DPI: the dialog is {sizes[dpi]} against {sizes[96]} at 96 DPI")
        assert not failures, "\n".join(failures)


CASES = {name[len("case_"):]: function for name, function in sorted(globals().items())
         if name.startswith("case_")}

if __name__ == "__main__":
    sys.exit(winerun.run_cases(CASES, sys.argv))
