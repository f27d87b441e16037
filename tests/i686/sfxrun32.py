#!/usr/bin/python3
"""sfxrun32: runs a self-extracting program's own i686 image, instruction by
instruction, in Unicorn, with the same options, world and transcript as
build/host/sfxrun (which runs the host build of the stub's code):

    box: CAPTION | TEXT     each message box, as it appears
    shell: ...              the requests to the shell, after the run
    exit: N                 the end

and the same files on the drives. What only an emulator can check fails the
run (status 3) with the instruction and the nearest symbol of the link map:
ESP and EBX, ESI, EDI, EBP at every return of a guest function and callback,
the stack adjustment after every import call, memory touched outside the
image, the stack and live heap blocks, and handles, device contexts, GDI
objects and heap blocks still held at the end.

Needs Debian's python3-unicorn, which only /usr/bin/python3 imports."""

import argparse
import codecs
import os
import sys
from pathlib import Path

import import_table
from gdi32 import Gdi
from kernel32 import Files
from link_map import LinkMap
from code_listing import watched_code
from machine import GuestFault, Machine
from pe_image import PeImage
from shell32 import Shell
from user32 import IDC_CANCEL, Action, User

REPO = Path(__file__).resolve().parents[2]
DEFAULT_MAP = REPO / "build" / "win32" / "sfxstub.map"
IDC_DESTDIR = 104
FAULT_STATUS, USAGE_STATUS = 3, 2


class World:
    """Everything the stand-ins share, one per run."""

    def __init__(self, print_line):
        self.files = Files()
        self.user = User(print_line)
        self.gdi = Gdi()
        self.shell = Shell()


def drive_option(value):
    if len(value) < 3 or not value[0].isalpha() or value[1] != "=":
        raise argparse.ArgumentTypeError(f"--drive wants L=DIR, got '{value}'")
    return value[0].upper(), value[2:]


def env_option(value):
    name, equals, text = value.partition("=")
    if not name or not equals:
        raise argparse.ArgumentTypeError(f"--env wants NAME=VALUE, got '{value}'")
    return name, text


def parse_options(argv):
    parser = argparse.ArgumentParser(prog="sfxrun32", description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the self-extracting file")
    parser.add_argument("c_directory", nargs="?", help="host folder for C: (default: the current folder)")
    parser.add_argument("--drive", action="append", type=drive_option, default=[], metavar="L=DIR")
    parser.add_argument("--module", help="Windows path the program reports as its own")
    parser.add_argument("--dest", action="append", default=[], help="type TEXT into the destination box")
    parser.add_argument("--cancel", action="store_true", help="press Cancel instead of Start")
    parser.add_argument("--codepage", type=int, default=1252,
                        help="the code page of the program's texts (shown in UTF-8) and names (compared as "
                             "Windows does; default 1252; UTF-8 when the program's manifest sets it)")
    parser.add_argument("--env", action="append", type=env_option, default=[], metavar="NAME=VALUE",
                        help="a variable of the program's environment (repeatable; it has no other)")
    parser.add_argument("--cancel-at", type=int, metavar="K", help="press Cancel during the K-th drain")
    parser.add_argument("--base", type=lambda v: int(v, 0), help="load the image here, relocated")
    parser.add_argument("--map", type=Path, default=DEFAULT_MAP, help="link map of the image")
    parser.add_argument("--import-args", action="append", default=[], metavar="NAME=N",
                        help="serve NAME as popping N arguments and skip the check against the map "
                             "(a deliberately wrong runner)")
    options = parser.parse_args(argv)
    if options.cancel_at is not None and options.cancel_at < 1:
        parser.error("--cancel-at wants a drain number >= 1")
    return options


def map_drives(options, files):
    wanted = list(options.drive)
    if not any(letter == "C" for letter, _ in wanted):
        wanted.insert(0, ("C", options.c_directory or os.getcwd()))
    for letter, folder in wanted:
        canonical = os.path.realpath(folder)
        if not os.path.isdir(canonical):
            raise SystemExit(f"sfxrun32: drive {letter}: {folder} is not a directory")
        files.drives[letter] = canonical
        if not os.listdir(canonical):
            print(f"sfxrun32: note: drive {letter}: ({folder}) is empty; the program will take it for a "
                  "missing drive", file=sys.stderr)


def set_module(options, files):
    if options.module:
        host = files.host_path(options.module)
        if not host or not os.path.samefile(host, options.program):
            raise SystemExit(f"sfxrun32: --module {options.module} does not lead to {options.program}")
        files.module_path = options.module
        return
    program = os.path.realpath(options.program)
    for letter, folder in list(files.drives.items()):
        relative = os.path.relpath(program, folder)
        if not relative.startswith(".."):
            files.module_path = f"{letter}:\\" + relative.replace("/", "\\")
            return
    letter = next(c for c in "DEFGHIJKLMNOPQRSTUVWXYZ" if c not in files.drives)
    files.drives[letter] = os.path.dirname(program)
    files.module_path = f"{letter}:\\" + os.path.basename(program)


# A byte without a meaning in the code page is shown as \xNN, as sfxrun shows it.
codecs.register_error("sfxrun32_hex", lambda e: (f"\\x{e.object[e.start]:02X}", e.start + 1))


def shown(line, codepage):
    """A transcript line of the program's own bytes, in UTF-8 as sfxrun prints it."""
    return os.fsencode(line).decode(f"cp{codepage}", errors="sfxrun32_hex").encode("utf-8")


def typed_text(typed, codepage):
    """What the user types (UTF-8 on this side) in the program's code page."""
    try:
        return os.fsdecode(os.fsencode(typed).decode("utf-8").encode(f"cp{codepage}"))
    except (UnicodeError, LookupError):
        return typed


def script_user(options, user):
    for typed in options.dest:
        user.script.append(Action("text", IDC_DESTDIR, typed_text(typed, options.codepage)))
    if options.cancel:
        user.script.append(Action("press", IDC_CANCEL))
    if options.cancel_at is not None:
        user.script.append(Action("press", IDC_CANCEL, at_drain=options.cancel_at))


def leftovers(world, heap_blocks):
    """What is still held at a normal end, one item a line. The dialog's one
    font lives until the process ends, by design; nothing else may."""
    gdi = world.gdi
    left = [f"the {h.kind} handle of {h.path} from {h.origin}" for h in world.files.handles.values()]
    left += [f"device context {dc:#x} from {gdi.origins[dc]}" for dc in gdi.dcs]
    left += [f"brush {b:#x} from {gdi.origins[b]}" for b in gdi.brushes]
    left += [f"heap block {a:#x} of {size} bytes" for a, (size, _, _) in heap_blocks.items()]
    if len(gdi.fonts) > 1:
        left += [f"font {f:#x} ({face}) from {gdi.origins[f]}" for f, face in gdi.fonts.items()]
    return "\n  ".join(left)


def load(options):
    # The loader maps what the section table names, all within the first MiB;
    # the archive behind it is read through the file, and may be huge.
    with open(options.program, "rb") as program:
        image = PeImage(program.read(1 << 20))
    link_map = LinkMap(options.map.read_text())
    mismatches = link_map.mismatches(image)
    if mismatches:
        raise SystemExit(f"sfxrun32: {options.map} is not the link map of {options.program}: "
                         + "; ".join(mismatches[:3]))
    overrides = dict((name, int(count)) for name, count in (o.split("=") for o in options.import_args))
    rows = import_table.rows(overrides)
    problems = [] if overrides else import_table.check_against_map(rows, image.imports, link_map)
    if problems:
        raise SystemExit("sfxrun32: the stand-in table does not fit the image:\n  " + "\n  ".join(problems))
    return image, link_map, rows


def run(options):
    def print_line(line):  # message boxes in UTF-8, the rest as the program's bytes
        data = shown(line, options.codepage) if line.startswith("box: ") else os.fsencode(line)
        sys.stdout.buffer.write(data + b"\n")
        sys.stdout.buffer.flush()

    image, link_map, rows = load(options)
    world = World(print_line)
    # Windows takes the ANSI code page from the manifest, whatever the machine's.
    world.files.utf8 = image.utf8_code_page()
    if world.files.utf8:
        options.codepage = 65001
    world.files.codepage = options.codepage
    world.files.environment = {name.upper(): value for name, value in options.env}
    map_drives(options, world.files)
    set_module(options, world.files)
    script_user(options, world.user)
    base = options.base if options.base is not None else image.image_base
    watched = watched_code(options.program, image.image_base, link_map.functions)
    try:
        machine = Machine(image, link_map, rows, base, watched)
        machine.world = world
        end = machine.run()
        if end.normal:
            left = leftovers(world, machine.heap_blocks)
            if left:
                raise GuestFault("still held when the process ended:\n  " + left)
    except GuestFault as fault:
        print(f"sfxrun32: FAULT: {fault}", file=sys.stderr, flush=True)
        return FAULT_STATUS
    if end.normal:
        for line in world.shell.lines:
            print_line(line)
    print_line(f"exit: {end.code}")
    # As sfxrun: a POSIX status keeps 8 bits, so 255 and above (ERROR_CANCELLED
    # among them) end as 255 instead of wrapping, perhaps to 0.
    return min(end.code, 255)


def main(argv):
    options = parse_options(argv)
    if not os.path.isfile(options.program):
        print(f"sfxrun32: {options.program} is not a file", file=sys.stderr)
        return USAGE_STATUS
    return run(options)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
