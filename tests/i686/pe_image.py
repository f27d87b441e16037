"""A PE32 image as the Windows loader sees it: sections, imports, base
relocations and named resources. Only what a 32-bit GUI program without a
run time needs; anything else is refused with a message."""

import re
import struct

PAGE = 0x1000

# Section characteristics that decide how the loader maps a section.
SCN_EXECUTE, SCN_WRITE = 0x20000000, 0x80000000
REL_ABSOLUTE, REL_HIGHLOW = 0, 3  # the only base relocation kinds of a 32-bit image
RT_ICON_GROUP, RT_DIALOG, RT_MANIFEST = 14, 5, 24


class ImageError(Exception):
    pass


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


class Section:
    def __init__(self, name, rva, virtual_size, raw_offset, raw_size, characteristics):
        self.name = name
        self.rva = rva
        self.virtual_size = virtual_size
        self.raw_offset = raw_offset
        self.raw_size = raw_size
        self.characteristics = characteristics

    @property
    def writable(self):
        return bool(self.characteristics & SCN_WRITE)

    @property
    def executable(self):
        return bool(self.characteristics & SCN_EXECUTE)


class Import:
    """One imported function: its DLL, its name and the IAT slot it is called through."""

    def __init__(self, dll, name, slot_rva):
        self.dll = dll
        self.name = name
        self.slot_rva = slot_rva


class PeImage:
    def __init__(self, data):
        self.data = bytes(data)
        if self.data[:2] != b"MZ":
            raise ImageError("no MZ header")
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ImageError("no PE signature")
        machine, section_count, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", self.data, pe + 4)
        if machine != 0x14C:
            raise ImageError(f"machine {machine:#x} is not i386")
        optional = pe + 24
        if struct.unpack_from("<H", self.data, optional)[0] != 0x10B:
            raise ImageError("not a PE32 optional header")
        self.entry_rva = struct.unpack_from("<I", self.data, optional + 16)[0]
        self.image_base = struct.unpack_from("<I", self.data, optional + 28)[0]
        self.size_of_image = struct.unpack_from("<I", self.data, optional + 56)[0]
        self.size_of_headers = struct.unpack_from("<I", self.data, optional + 60)[0]
        self.stack_reserve = struct.unpack_from("<I", self.data, optional + 72)[0]
        directory_count = struct.unpack_from("<I", self.data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", self.data, optional + 96 + 8 * i)
                            for i in range(directory_count)]
        self.sections = []
        for i in range(section_count):
            at = optional + optional_size + 40 * i
            name = self.data[at:at + 8].rstrip(b"\0").decode("latin-1")
            vsize, rva, raw_size, raw_offset = struct.unpack_from("<IIII", self.data, at + 8)
            characteristics = struct.unpack_from("<I", self.data, at + 36)[0]
            self.sections.append(Section(name, rva, vsize, raw_offset, raw_size, characteristics))
        self.mapped = self._lay_out()
        self.imports = self._read_imports()

    def _lay_out(self):
        """The image as the loader lays it out in memory, at its own base."""
        memory = bytearray(self.size_of_image)
        memory[:self.size_of_headers] = self.data[:self.size_of_headers]
        for s in self.sections:
            raw = self.data[s.raw_offset:s.raw_offset + min(s.raw_size, s.virtual_size or s.raw_size)]
            memory[s.rva:s.rva + len(raw)] = raw
        return memory

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def u32(self, rva):
        return struct.unpack_from("<I", self.mapped, rva)[0]

    def cstring(self, rva):
        end = self.mapped.index(b"\0", rva)
        return self.mapped[rva:end].decode("latin-1")

    def _read_imports(self):
        rva, _ = self.directory(1)
        imports = []
        while rva:
            lookup, _, _, name_rva, slots = struct.unpack_from("<IIIII", self.mapped, rva)
            if not name_rva:
                break
            dll = self.cstring(name_rva)
            table = lookup or slots
            for i in range(0x10000):
                entry = self.u32(table + 4 * i)
                if not entry:
                    break
                if entry & 0x80000000:
                    raise ImageError(f"{dll}: import by ordinal {entry & 0xFFFF} has no name to serve")
                imports.append(Import(dll, self.cstring(entry + 2), slots + 4 * i))
            rva += 20
        return imports

    def relocations(self):
        """RVAs of every 32-bit slot that holds an absolute address."""
        rva, size = self.directory(5)
        slots, at = [], rva
        while at < rva + size:
            page, block_size = struct.unpack_from("<II", self.mapped, at)
            if block_size < 8:
                raise ImageError(f"base relocation block of {block_size} bytes")
            for i in range((block_size - 8) // 2):
                entry = struct.unpack_from("<H", self.mapped, at + 8 + 2 * i)[0]
                kind, offset = entry >> 12, entry & 0xFFF
                if kind == REL_HIGHLOW:
                    slots.append(page + offset)
                elif kind != REL_ABSOLUTE:
                    raise ImageError(f"base relocation kind {kind} at {page + offset:#x}")
            at += block_size
        return slots

    def at_base(self, base):
        """The laid-out image moved to `base`: every relocated slot shifted."""
        memory = bytearray(self.mapped)
        delta = (base - self.image_base) & 0xFFFFFFFF
        if delta:
            relocations = self.relocations()
            if not relocations:
                raise ImageError("the image cannot move: it has no base relocations")
            for rva in relocations:
                value = struct.unpack_from("<I", memory, rva)[0]
                struct.pack_into("<I", memory, rva, (value + delta) & 0xFFFFFFFF)
        return memory

    def section_of(self, rva):
        for s in self.sections:
            if s.rva <= rva < s.rva + align_up(max(s.virtual_size, 1), PAGE):
                return s
        return None

    # ---- resources

    def _resource_children(self, directory_rva, at):
        named, numbered = struct.unpack_from("<HH", self.mapped, at + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.mapped, at + 16 + 8 * i)
            if name & 0x80000000:
                length_at = directory_rva + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.mapped, length_at)[0]
                key = self.mapped[length_at + 2:length_at + 2 + 2 * length].decode("utf-16-le")
            else:
                key = name
            yield key, target

    def resource(self, kind, name):
        """The data of the first language of resource (kind, name), or None.
        Names compare case-insensitively, as FindResource does."""
        root, _ = self.directory(2)
        if not root:
            return None

        def child(at, key):
            for k, target in self._resource_children(root, at):
                if (isinstance(k, str) and isinstance(key, str) and k.upper() == key.upper()) or k == key:
                    return target
            return None

        level = child(root, kind)
        level = level is not None and level & 0x80000000 and child(root + (level & 0x7FFFFFFF), name)
        if not level or not level & 0x80000000:
            return None
        languages = list(self._resource_children(root, root + (level & 0x7FFFFFFF)))
        if not languages or languages[0][1] & 0x80000000:
            return None
        data_rva, size = struct.unpack_from("<II", self.mapped, root + languages[0][1])
        return bytes(self.mapped[data_rva:data_rva + size])

    def utf8_code_page(self):
        """True when the program's manifest (RT_MANIFEST, the first of its
        names) sets activeCodePage UTF-8: Windows 10 1903 and later then run
        it with UTF-8 as its ANSI code page."""
        root, _ = self.directory(2)
        kind = root and next((t for k, t in self._resource_children(root, root) if k == RT_MANIFEST), None)
        if not kind or not kind & 0x80000000:
            return False
        names = list(self._resource_children(root, root + (kind & 0x7FFFFFFF)))
        manifest = names and self.resource(RT_MANIFEST, names[0][0])
        return bool(manifest) and active_code_page(manifest).upper() == "UTF-8"


def active_code_page(manifest):
    """The text of the manifest's activeCodePage element ("" without one)."""
    found = re.search(rb"<(?:\w+:)?activeCodePage\b[^>]*>\s*([^<]*?)\s*<", manifest)
    return found.group(1).decode("ascii", "replace") if found else ""


def dialog_controls(template):
    """(id, class atom, text, style) of each control of a classic dialog template."""
    def sz_or_ord(at):
        first = struct.unpack_from("<H", template, at)[0]
        if first == 0xFFFF:
            return struct.unpack_from("<H", template, at + 2)[0], at + 4
        end = at
        while struct.unpack_from("<H", template, end)[0]:
            end += 2
        return template[at:end].decode("utf-16-le"), end + 2

    style, _, count = struct.unpack_from("<IIH", template, 0)
    if style >> 16 == 0xFFFF:
        raise ImageError("an extended dialog template")
    at = 18
    _, at = sz_or_ord(at)  # menu
    _, at = sz_or_ord(at)  # class
    _, at = sz_or_ord(at)  # caption
    if style & 0x40:  # DS_SETFONT: point size and face name
        _, at = sz_or_ord(at + 2)
    controls = []
    for _ in range(count):
        at = align_up(at, 4)
        style, _, _, _, _, _, control_id = struct.unpack_from("<IIhhhhH", template, at)
        kind, at = sz_or_ord(at + 18)
        text, at = sz_or_ord(at)
        extra = struct.unpack_from("<H", template, at)[0]
        at += 2 + extra
        controls.append((control_id, kind, text, style))
    return controls
