"""Which guest functions the machine watches, from the cross disassembler's
listing of the image and the function ranges of the link map.

Every function that makes a call is watched at its entry and its rets. Leaf
functions (no call in them) are not, unless something jumps to them from
outside (a tail call, which must be followed to keep the frames straight):
the hot ones (a CRC step, a 32-bit load) run tens of thousands of times per
archive, make no import call, and their stack discipline is the compiler's
alone."""

import re
import subprocess

OBJDUMP = "i686-w64-mingw32-objdump"
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t(\S+)\s*(.*)$")


def listing(image_path):
    """(address, mnemonic, operands) of every instruction, at the image's own base."""
    out = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", str(image_path)], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        found = INSTRUCTION.match(line)
        if found:
            yield int(found.group(1), 16), found.group(2), found.group(3)


def watched_code(image_path, image_base, functions):
    """(function entry RVAs, ret RVAs) to watch; `functions` are (rva, size, name)."""
    starts = {rva for rva, _, _ in functions}
    ranges = sorted((rva, rva + size) for rva, size, _ in functions)

    def owner(rva):
        return next((start for start, end in ranges if start <= rva < end), None)

    calls, rets, jumped_into = set(), [], set()
    for address, mnemonic, operands in listing(image_path):
        rva = address - image_base
        if mnemonic.startswith("call"):
            calls.add(owner(rva))
        elif mnemonic.startswith("ret"):
            rets.append(rva)
        elif mnemonic.startswith("jmp") and operands.startswith("0x"):
            target = int(operands.split()[0], 16) - image_base
            if target in starts and owner(rva) != target:
                jumped_into.add(target)
    watched = {start for start in starts if start in calls or start in jumped_into}
    return sorted(watched), [rva for rva in rets if owner(rva) in watched]
