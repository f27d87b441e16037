"""What the GNU ld link map of the stub tells the emulator: the stdcall
decoration of every import (its argument bytes, as the objects were compiled
against it), and where each function and variable lies, for naming the place
of a fault in a stripped image."""

import bisect
import re
import subprocess

# "  CMakeFiles/...obj (_imp__CreateFileA@28)" in the archive-member list, or
# "  0x0040a16c   _imp__CreateFileA@28" in the memory map.
IMPORT_DECORATION = re.compile(r"\b_?_imp__(\w+)@(\d+)\b")
IMPORT_SLOT = re.compile(r"^\s+0x([0-9a-f]{8})\s+_?_imp__(\w+)@\d+$", re.MULTILINE)
OUTPUT_SECTION = re.compile(r"^(\.\w+)\s+0x([0-9a-f]{8})\s+0x([0-9a-f]+)$", re.MULTILINE)
SYMBOL_LINE = re.compile(r"^\s+0x([0-9a-f]{8})\s{2,}(\S.*)$")
INPUT_SECTION = re.compile(r"^ (\.\w+)(\$(\S+))?\s*(?:0x([0-9a-f]{8})\s+0x([0-9a-f]+)\s+\S+)?$")
SECTION_ADDRESS = re.compile(r"^\s+0x([0-9a-f]{8})\s+0x([0-9a-f]+)\s+\S+")


def demangled(names):
    """name -> readable name; section names of static functions come mangled."""
    mangled = [n for n in names if n.startswith("_Z")]
    if not mangled:
        return {n: n for n in names}
    try:
        out = subprocess.run(["i686-w64-mingw32-c++filt"], input="\n".join(mangled), capture_output=True, text=True,
                             check=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        out = mangled
    readable = dict(zip(mangled, out))
    return {n: readable.get(n, n) for n in names}


class LinkMap:
    def __init__(self, text, image_base=0x400000):
        self.import_bytes = {}  # import name -> bytes of arguments its callee pops
        self.import_slots = {}  # import name -> RVA of its import address table slot
        self.sections = {}      # output section -> (rva, size)
        self.functions = []     # (rva, size, name), sorted
        self.symbols = []       # (rva, name) of every named address, sorted
        for name, size in IMPORT_DECORATION.findall(text):
            self.import_bytes[name] = int(size)
        for address, name in IMPORT_SLOT.findall(text):
            self.import_slots[name] = int(address, 16) - image_base
        for name, address, size in OUTPUT_SECTION.findall(text):
            if int(address, 16) >= image_base:
                self.sections[name] = (int(address, 16) - image_base, int(size, 16))
        self._read_memory_map(text, image_base)

    def _read_memory_map(self, text, image_base):
        lines = text.splitlines()
        start = next((i for i, line in enumerate(lines) if line.startswith("Linker script and memory map")), 0)
        output_section = None
        pending = None  # input section whose address is on the next line
        functions, symbols = {}, {}
        for line in lines[start:]:
            if line and not line[0].isspace():
                output_section = line.split()[0]
                continue
            section = INPUT_SECTION.match(line)
            if section:
                name = section.group(3) or section.group(1)
                if section.group(4):
                    pending = None
                    self._note_section(output_section, name, section.group(4), section.group(5), image_base,
                                       functions)
                else:
                    pending = name
                continue
            address = SECTION_ADDRESS.match(line)
            if pending and address:
                self._note_section(output_section, pending, address.group(1), address.group(2), image_base,
                                   functions)
                pending = None
                continue
            symbol = SYMBOL_LINE.match(line)
            if symbol and int(symbol.group(1), 16) >= image_base:
                rva = int(symbol.group(1), 16) - image_base
                label = symbol.group(2).strip()
                if label.startswith("0x") or " = " in label:  # data and assignments of the linker script
                    continue
                if not label.startswith(("PROVIDE", ".", "_head", "__")) or output_section == ".text":
                    symbols.setdefault(rva, label)
                    if output_section == ".text":
                        functions.setdefault(rva, [0, label])
                        functions[rva][1] = label
        names = demangled([name for _, name in functions.values()])
        self.functions = sorted((rva, size, names[name]) for rva, (size, name) in functions.items())
        for rva, size, name in self.functions:  # static functions have a section and no symbol line
            symbols.setdefault(rva, name)
        self.symbols = sorted(symbols.items())
        self._symbol_rvas = [rva for rva, _ in self.symbols]

    @staticmethod
    def _note_section(output_section, name, address, size, image_base, functions):
        address, size = int(address, 16), int(size, 16)
        if output_section != ".text" or not size or address < image_base:
            return
        entry = functions.setdefault(address - image_base, [size, name])
        entry[0] = size

    def mismatches(self, image):
        """Why this map cannot be the link map of `image` (empty when it can be)."""
        found = []
        if self.function_named("StubEntry") != image.entry_rva:
            found.append("the entry points differ")
        for section in image.sections:
            rva, size = self.sections.get(section.name, (None, None))
            laid_out = section.raw_size or section.virtual_size  # the map gives what the file holds
            if rva == section.rva and section.rva <= image.directory(2)[0] < section.rva + section.virtual_size \
                    and size <= laid_out:
                continue  # the resources behind the section's own bytes: sfxbuild rewrites them in each program
            if rva is not None and (rva, size) != (section.rva, laid_out):
                found.append(f"{section.name} lies at {rva:#x}+{size:#x} in the map, "
                             f"at {section.rva:#x}+{laid_out:#x} in the image")
        for imp in image.imports:
            if self.import_slots.get(imp.name) != imp.slot_rva:
                found.append(f"the slot of {imp.name} differs")
        return found

    def function_starts(self):
        return [rva for rva, _, _ in self.functions]

    def function_named(self, name):
        for rva, _, label in self.functions:
            if label == name or label.split("(")[0] == name:
                return rva
        return None

    def nearest(self, rva):
        """'name+0xoff' for the closest named address at or below rva."""
        i = bisect.bisect_right(self._symbol_rvas, rva) - 1
        if i < 0:
            return f"rva {rva:#x}"
        at, name = self.symbols[i]
        return name if rva == at else f"{name}+{rva - at:#x}"
