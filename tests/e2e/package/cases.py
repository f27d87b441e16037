#!/usr/bin/env python3
"""The tools as users install them: the CMake package, the Debian package, the Windows .zip.

    python3 cases.py CASE      run one case (ctest runs each as e2e.package.CASE, labels e2e and package)
    python3 cases.py --list    the case names

The CMake package is installed from build/host into a scratch prefix; the
example project (examples/cmake-project) and the README's examples are
cross-built with MinGW against it and packed by vemixsfx_add_program() and by
cpack. The Debian package and the .zip come from packaging/make_packages.sh,
the script behind `./run package`; the package is installed into a scratch
root, never into this machine.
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
from winerun import BUILD_HOST, REPO, RESULT_OK, expect, files_under  # noqa: E402

EXAMPLE = REPO / "examples" / "cmake-project"
MINGW = REPO / "cmake" / "mingw-x86_64.cmake"
MAKE_PACKAGES = REPO / "packaging" / "make_packages.sh"
SFXRUN = BUILD_HOST / "sfxrun"


def run(args, expect_code=0, **kwargs):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=600, **kwargs)
    assert done.returncode == expect_code, f"{args} gave {done.returncode}:\n{done.stdout}\n{done.stderr}"
    return done


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def work_folder(name):
    return fresh(BUILD_HOST / "e2e" / name)


def install_prefix(work):
    """The host build installed as `cmake --install` puts it."""
    prefix = work / "prefix"
    run(["cmake", "--install", BUILD_HOST, "--prefix", prefix])
    return prefix


def configure(source, build, prefix, *extra):
    run(["cmake", "-S", source, "-B", build, "-G", "Ninja", f"-DCMAKE_TOOLCHAIN_FILE={MINGW}",
         f"-DCMAKE_PREFIX_PATH={prefix}", *extra])


def sfxrun_extract(program, into, sfxrun=SFXRUN):
    """The program's files as its own code extracts them (sfxrun, destination C:\\out)."""
    fresh(into)
    done = run([sfxrun, "--dest", "C:\\out", program, into])
    assert RESULT_OK in done.stdout and "exit: 0" in done.stdout, done.stdout
    return files_under(into / "out")


def version_texts(program, sfxbuild=BUILD_HOST / "sfxbuild"):
    """`sfxbuild inspect`'s lines, by their heading."""
    lines = run([sfxbuild, "inspect", program]).stdout.splitlines()
    return {m.group(1).strip(): m.group(2) for m in (re.match(r"\s*([A-Za-z ]+):\s+(.*)", l) for l in lines) if m}


def mtime(path):
    return path.stat().st_mtime_ns


# ------------------------------------------------------------------ cases

def extract_under_wine(wine, program, into, before=()):
    """Runs `program` under Wine with `into` typed as its destination (after the steps `before`, such
    as closing an About box) and requires a successful extraction."""
    t = wine.extract(program, [*before, f"type {wine.winpath(into)}"])
    expect(t, rf"""
        msgbox "Vemix Self Extract..." "{RESULT_OK}" owner=none icon=no buttons=OK
        exit 0
    """)


def case_cmake_routes(name):
    """The example project: its function targets and cpack make programs that extract, under sfxrun
    and under Wine, to the files of its install tree, with the CPACK_PACKAGE_* texts and icon; a
    second build rewrites nothing, a changed input rebuilds both targets."""
    with winerun.Session(name) as wine:
        prefix = install_prefix(wine.work)
        source = wine.work / "src"
        shutil.copytree(EXAMPLE, source)
        build = wine.work / "build"
        configure(source, build, prefix, "-DVEMIXSFX_STUB=win64")  # the stub Wine here can run
        run(["cmake", "--build", build, "--target", "hello_sfx", "hello_files_sfx"])
        run(["cpack"], cwd=build)

        hello = (build / "hello.exe").read_bytes()
        notes = (source / "notes.txt").read_bytes()
        tree = {"hello.exe": hello, "docs/notes.txt": notes}
        programs = {"MyProject-1.2.0.exe": tree, "Hello-setup.exe": tree,
                    "Hello-files.exe": {"hello.exe": hello, "notes.txt": notes}}
        for program, files in programs.items():
            got = sfxrun_extract(build / program, wine.work / ("run-" + program))
            assert got == files, f"{program}: {sorted(got)}"

        fields = version_texts(build / "MyProject-1.2.0.exe")
        wanted = {"ProductName": '"MyProject"', "ProductVersion": '"1.2.0"', "CompanyName": '"Example Tools"',
                  "banner": '"MyProject 1.2.0"'}
        assert {k: fields.get(k) for k in wanted} == wanted, fields
        assert "%LOCALAPPDATA%\\Programs\\MyProject 1.2.0" in fields["mode"], fields["mode"]
        assert fields["icon"].startswith("16x16"), fields["icon"]
        fields = version_texts(build / "Hello-setup.exe")
        assert fields["ProductName"] == '"Hello"' and fields["banner"] == '"Hello 1.2.0"', fields
        assert fields["info text"].startswith('"Hello 1.2.0'), fields["info text"]

        # Under Wine: each install-tree program, a typed destination, Start; then the program it held.
        # Hello-setup.exe has an information text: its About box opens first.
        for i, (program, about) in enumerate((("MyProject-1.2.0.exe", []), ("Hello-setup.exe", ["msgbox"]))):
            into = wine.work / f"installed{i}"
            extract_under_wine(wine, build / program, into, about)
            assert files_under(into) == tree, program
        greeting = wine.wine([str(into / "hello.exe")])
        assert "Hello from MyProject 1.2.0" in greeting.stdout, greeting.stdout

        # Nothing changed: neither program is written again.
        outputs = [build / "Hello-setup.exe", build / "Hello-files.exe"]
        before = [mtime(p) for p in outputs]
        run(["cmake", "--build", build, "--target", "hello_sfx", "hello_files_sfx"])
        assert [mtime(p) for p in outputs] == before, "a build without changes rewrote a program"
        # A changed file of the install tree: both programs hold the new text.
        (source / "notes.txt").write_bytes(b"Changed notes\r\n")
        run(["cmake", "--build", build, "--target", "hello_sfx", "hello_files_sfx"])
        for program, entry in ((outputs[0], "docs/notes.txt"), (outputs[1], "notes.txt")):
            with zipfile.ZipFile(program) as archive:
                assert archive.read(entry) == b"Changed notes\r\n", f"{program.name} was not rebuilt"


def readme_examples():
    """The README's CMake examples: the indented blocks that call find_package(VemixSfx)."""
    text = (REPO / "README.md").read_text()
    blocks = re.findall(r"(?:^ {4}.*\n|^\n)+", text, re.M)
    return [re.sub(r"^ {4}", "", b, flags=re.M).strip() + "\n" for b in blocks if "find_package(VemixSfx" in b]


def case_readme_examples(name):
    """Each CMake example of the README, as a project's whole CMakeLists.txt beside the example's
    sources, configures and makes the programs it promises: cpack's MyProject-1.2.0.exe from the
    two lines, and the function's target."""
    work = work_folder(name)
    prefix = install_prefix(work)
    examples = readme_examples()
    assert len(examples) >= 2, f"the README shows {len(examples)} CMake examples"
    made = set()
    for i, example in enumerate(examples):
        source = fresh(work / f"example{i}")
        for file in ("hello.c", "notes.txt", "about.txt", "hello.ico"):
            shutil.copy(EXAMPLE / file, source)
        (source / "CMakeLists.txt").write_text("cmake_minimum_required(VERSION 3.25)\n" + example)
        build = work / f"build{i}"
        configure(source, build, prefix)
        run(["cmake", "--build", build])
        targets = re.findall(r"vemixsfx_add_program\((\w+) OUTPUT (\S+)", example)
        for target, output in targets:
            run(["cmake", "--build", build, "--target", target])
            made.add(build / output)
        if "CPACK_GENERATOR External" in example:
            run(["cpack"], cwd=build)
            made.add(build / "MyProject-1.2.0.exe")
    assert len(made) >= 2, made
    for program in made:
        got = sfxrun_extract(program, work / "out")
        assert got.get("hello.exe") == (program.parent / "hello.exe").read_bytes(), f"{program}: {sorted(got)}"


FUNCTION_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(Inputs VERSION 3.0 LANGUAGES C)
add_executable(hello hello.c)
install(TARGETS hello DESTINATION bin)
install(FILES notes.txt DESTINATION share/docs)
install(FILES about.txt DESTINATION share)
find_package(VemixSfx REQUIRED)
vemixsfx_add_program(folder_sfx OUTPUT out/Folder.exe FOLDER data HERE ALL)
vemixsfx_add_program(part_sfx OUTPUT Part.exe INSTALL_TREE bin share/docs DEPENDS hello SETUP bin\\\\hello.exe)
"""

# A wrong call and the start of the message that refuses it.
FUNCTION_MISUSES = [
    ("vemixsfx_add_program(x OUTPUT x.exe FOLDER data FILES notes.txt)", "give one of FOLDER, FILES or INSTALL_TREE"),
    ("vemixsfx_add_program(x OUTPUT x.exe)", "give one of FOLDER, FILES or INSTALL_TREE"),
    ("vemixsfx_add_program(x FOLDER data)", "OUTPUT is required"),
    ("vemixsfx_add_program(x OUTPUT x.exe FOLDER data BANNERS y)", "unknown arguments BANNERS;y"),
]


def case_function_inputs(name):
    """vemixsfx_add_program() with a folder (a file added to it or gone rebuilds the program, ALL builds it with
    the project) and with part of the install tree (only the paths named, under their own names);
    wrong calls stop the configuration with the reason."""
    work = work_folder(name)
    prefix = install_prefix(work)
    source = fresh(work / "src")
    for file in ("hello.c", "notes.txt", "about.txt"):
        shutil.copy(EXAMPLE / file, source)
    (source / "data/sub").mkdir(parents=True)
    (source / "data/sub/one.txt").write_bytes(b"one\r\n")
    (source / "CMakeLists.txt").write_text(FUNCTION_PROJECT)
    build = work / "build"
    configure(source, build, prefix)
    run(["cmake", "--build", build])
    assert sfxrun_extract(build / "out/Folder.exe", work / "x") == {"sub/one.txt": b"one\r\n"}
    (source / "data/two.txt").write_bytes(b"two\r\n")
    run(["cmake", "--build", build])
    assert sfxrun_extract(build / "out/Folder.exe", work / "x") == {"sub/one.txt": b"one\r\n",
                                                                       "two.txt": b"two\r\n"}
    (source / "data/sub/one.txt").unlink()
    run(["cmake", "--build", build])
    assert sfxrun_extract(build / "out/Folder.exe", work / "x") == {"two.txt": b"two\r\n"}, "not rebuilt"
    assert not (build / "Part.exe").exists(), "a target without ALL was built with the project"
    run(["cmake", "--build", build, "--target", "part_sfx"])
    with zipfile.ZipFile(build / "Part.exe") as archive:
        names = sorted(i.filename for i in archive.infolist() if not i.is_dir())
    assert names == ["bin/hello.exe", "docs/notes.txt"], names
    mode = version_texts(build / "Part.exe")["mode"]
    assert mode.startswith("setup:") and 'runs "bin\\hello.exe"' in mode, mode

    for call, reason in FUNCTION_MISUSES:
        (source / "CMakeLists.txt").write_text(FUNCTION_PROJECT.split("vemixsfx_add_program")[0] + call + "\n")
        done = subprocess.run(["cmake", "-S", source, "-B", work / "wrong", f"-DCMAKE_PREFIX_PATH={prefix}",
                               f"-DCMAKE_TOOLCHAIN_FILE={MINGW}", "-G", "Ninja"], capture_output=True, text=True)
        assert done.returncode != 0 and reason in done.stderr, f"{call}: {done.stderr}"


def make_packages(work):
    out = work / "packages"
    listed = run([MAKE_PACKAGES, out]).stdout.split()
    deb = next(Path(p) for p in listed if p.endswith(".deb"))
    zip_file = next(Path(p) for p in listed if p.endswith(".zip"))
    return deb, zip_file


def help_options(tool):
    """The long options --help lists."""
    return set(re.findall(r"^ {2,6}(?:-\w, )?(--[\w-]+)", run([tool, "--help"]).stdout, re.M))


def case_debian_package(name):
    """The .deb passes lintian without errors, resolves against this system's packages, installs
    into a scratch root with dpkg; there the tools find their stubs, its CMake package serves cpack,
    `man` shows pages that list every option of --help, and bash completion offers the options and
    code pages."""
    work = work_folder(name)
    deb, _ = make_packages(work)
    lint = subprocess.run(["lintian", "--tag-display-limit", "0", str(deb)], capture_output=True, text=True,
                          timeout=600)
    errors = [l for l in lint.stdout.splitlines() if l.startswith("E:")]
    assert not errors and lint.returncode == 0, lint.stdout + lint.stderr
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
    assert "libc6" in depends and "zlib1g" in depends, depends
    simulated = run(["apt-get", "install", "-s", "-q", str(deb)])
    assert re.search(r"^Inst vemix-sfx ", simulated.stdout, re.M), simulated.stdout

    # Installed with dpkg into a root of its own: an empty package database.
    root = work / "root"
    (root / "var/lib/dpkg/info").mkdir(parents=True)
    (root / "var/lib/dpkg/updates").mkdir()
    (root / "var/lib/dpkg/status").write_text("")
    run(["dpkg", f"--root={root}", "--force-not-root", "--force-depends", "--force-script-chrootless",
         "--log=/dev/null", "-i", deb])
    listed = run(["dpkg", f"--root={root}", "-L", "vemix-sfx"]).stdout.split()
    for path in ("/usr/bin/sfxbuild", "/usr/bin/sfxrun", "/usr/share/vemix-sfx/sfxstub.exe",
                 "/usr/share/vemix-sfx/sfxstub-win64.exe", "/usr/lib/cmake/VemixSfx/VemixSfxConfig.cmake",
                 "/usr/share/man/man1/sfxbuild.1.gz", "/usr/share/man/man1/sfxrun.1.gz",
                 "/usr/share/bash-completion/completions/sfxbuild", "/usr/share/doc/vemix-sfx/copyright"):
        assert path in listed and (root / path.lstrip("/")).exists(), path
    sfxbuild, sfxrun = root / "usr/bin/sfxbuild", root / "usr/bin/sfxrun"

    # The installed tool takes the installed stubs: the 32-bit one by default, the 64-bit one by name.
    tree = fresh(work / "in")
    (tree / "Readme.Txt").write_bytes(b"Read me.\r\n")
    (tree / "data").mkdir()
    (tree / "data/values.csv").write_bytes(b"a,b\r\n1,2\r\n" * 500)
    for stub, machine in (("win32", 0x014C), ("win64", 0x8664)):
        program = work / f"{stub}.exe"
        run([sfxbuild, "-q", "--stub", stub, "-o", program, tree])
        image = program.read_bytes()
        pe = int.from_bytes(image[0x3C:0x40], "little")
        assert int.from_bytes(image[pe + 4:pe + 6], "little") == machine, stub
        assert sfxrun_extract(program, work / ("out-" + stub), sfxrun=sfxrun) == files_under(tree)

    # The CMake package as the .deb installs it: cpack makes the example's program with it.
    build = work / "example"
    configure(EXAMPLE, build, root / "usr")
    run(["cmake", "--build", build])
    run(["cpack"], cwd=build)
    got = sfxrun_extract(build / "MyProject-1.2.0.exe", work / "out-cpack", sfxrun=sfxrun)
    assert got == {"hello.exe": (build / "hello.exe").read_bytes(), "docs/notes.txt": (EXAMPLE / "notes.txt").read_bytes()}

    # man: both pages render, each with every option its tool's --help lists.
    env = dict(os.environ, MANPATH=str(root / "usr/share/man"), MANWIDTH="100", MAN_KEEP_FORMATTING="")
    for tool in ("sfxbuild", "sfxrun"):
        page = run(["man", "-P", "cat", tool], env=env).stdout
        assert re.search(rf"^NAME\n\s+{tool} - ", page, re.M), page[:300]
        shown = set(re.findall(r"(--[\w-]+)", page))
        missing = help_options(root / "usr/bin" / tool) - shown
        assert not missing, f"{tool}(1) lacks {sorted(missing)}"
        assert "EXAMPLES" in page and "SEE ALSO" in page, page
        # The synopsis is written by hand: it must show every form --help's usage gives.
        usage = run([root / "usr/bin" / tool, "--help"]).stdout.split("\n\n")[0]
        forms = [" ".join(l.split()) for l in re.sub(r"^usage:", "", usage).splitlines()
                 if l.split()[:1] == [tool]]
        synopsis = " ".join(page.split("SYNOPSIS")[1].split("DESCRIPTION")[0].split())
        assert forms and all(form in synopsis for form in forms), f"{tool}(1) synopsis: {synopsis}; --help: {forms}"
        assert "usage:" not in page, "the usage paragraph is left in the description"

    # Bash completion, loaded on demand by bash-completion from the installed place.
    script = r"""
        source /usr/share/bash-completion/bash_completion
        complete_line() {
            COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
            __load_completion "$1" || { echo "no completion for $1"; return 1; }
            local registered; registered=$(complete -p "$1") || return 1
            local function; function=$(sed -E 's/.*-F ([^ ]+).*/\1/' <<<"$registered")
            COMPREPLY=(); "$function" "$1" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
            echo "${COMPREPLY[*]}"
        }
        echo "options: $(complete_line sfxbuild --)"
        echo "codepage: $(complete_line sfxbuild --codepage '')"
        echo "stub: $(complete_line sfxbuild --stub w)"
        echo "inspect: $(complete_line sfxbuild inspect --)"
        echo "commands: $(complete_line sfxbuild in)"
        echo "run: $(complete_line sfxrun --c)"
        echo "runpage: $(complete_line sfxrun --codepage 12)"
    """
    env = dict(os.environ, PATH=f"{root / 'usr/bin'}:{os.environ['PATH']}", XDG_DATA_DIRS=str(root / "usr/share"))
    done = run(["bash", "-c", script], env=env, cwd=fresh(work / "empty"))  # no file names to offer
    got = dict(line.split(": ", 1) if ": " in line else (line.rstrip(":"), "") for line in done.stdout.splitlines())
    assert set(got["options"].split()) == help_options(sfxbuild), got["options"]
    pages = run([sfxbuild, "--help"]).stdout.split("code pages: ")[1].split("\n")[0].replace(",", "").split()
    assert got["codepage"].split() == pages and "utf-8" in pages and "1252" in pages, got["codepage"]
    assert got["stub"].split() == ["win32", "win64"], got["stub"]
    assert got["inspect"].split() == ["--codepage"], got["inspect"]
    assert got["commands"].split() == ["inspect"], got["commands"]
    assert set(got["run"].split()) == {"--cancel", "--cancel-at", "--codepage"}, got["run"]
    assert got["runpage"].split() == [p for p in pages if p.startswith("12")], got["runpage"]


def case_windows_zip(name):
    """The Windows tool's .zip, unpacked into a folder with a blank and an accent in its name:
    sfxbuild.exe takes the 32-bit stub beside it (the same bytes as the Linux tool with that stub),
    and with --stub win64 the 64-bit one, whose program extracts under Wine."""
    with winerun.Session(name) as wine:
        _, zip_file = make_packages(wine.work)
        place = wine.work / "Vemix Tools \u00e9"
        with zipfile.ZipFile(zip_file) as archive:
            names = archive.namelist()
            archive.extractall(place)
        folder = place / names[0].split("/")[0]
        assert sorted(p.name for p in folder.iterdir()) == ["README.txt", "sfxbuild.exe", "sfxstub-win64.exe",
                                                            "sfxstub.exe"], names
        readme = (folder / "README.txt").read_bytes()
        assert b"\r\n" in readme and b"\n" not in readme.replace(b"\r\n", b""), "README.txt without CRLF"
        assert (folder / "sfxstub.exe").read_bytes() == (REPO / "build/win32/sfxstub.exe").read_bytes()

        tree = fresh(wine.work / "in")
        (tree / "Readme.Txt").write_bytes(b"Read me.\r\n")
        (tree / "sub").mkdir()
        (tree / "sub/data.bin").write_bytes(bytes(range(256)) * 300)
        for path in (tree / "sub/data.bin", tree / "sub", tree / "Readme.Txt"):
            os.utime(path, (1709287200, 1709287200))
        tool = folder / "sfxbuild.exe"
        done = wine.wine([str(tool), "-o", "D:\\default.exe", "D:\\in"])
        assert done.returncode == 0, done.stdout
        run([BUILD_HOST / "sfxbuild", "-q", "--stub", REPO / "build/win32/sfxstub.exe", "-o",
             wine.work / "linux.exe", tree])
        assert (wine.work / "default.exe").read_bytes() == (wine.work / "linux.exe").read_bytes(), \
            "sfxbuild.exe from the .zip did not take the 32-bit stub beside it"

        done = wine.wine([str(tool), "--stub", "win64", "-o", "D:\\wine64.exe", "D:\\in"])
        assert done.returncode == 0, done.stdout
        extract_under_wine(wine, wine.work / "wine64.exe", wine.work / "unpacked")
        assert files_under(wine.work / "unpacked") == files_under(tree)


CASES = {
    "cmake_routes": case_cmake_routes,
    "readme_examples": case_readme_examples,
    "function_inputs": case_function_inputs,
    "debian_package": case_debian_package,
    "windows_zip": case_windows_zip,
}

if __name__ == "__main__":
    sys.exit(winerun.run_cases(CASES, sys.argv))
