#!/usr/bin/env python3
"""Makes the shipped stub image from the linked one: exactly SIZE bytes.

The linker writes a 64-byte DOS program behind the DOS header and so puts
the PE header at 0x80; with four sections the headers then need 536 bytes,
one file-alignment step more than 512. The PE header is moved up to 0x40
(the DOS header stays, with no DOS program), the headers take one step,
and every section's bytes move down by what the headers gave up. Nothing in
the image points at file offsets but the section table, so code, data and
every address (RVA) stay as linked. The resources and the base relocations
then move into the code section, right behind its bytes, and their own
sections go (the loader finds both through their directories). Then the image is padded with zeros to
SIZE bytes and its checksum is set for the padded file.

    pack_image.py LINKED OUTPUT SIZE
"""
import os
import struct
import sys


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def checksum(data, field):
    """CheckSumMappedFile's sum: 16-bit words folded, the field counted as zero, plus the length."""
    data = data[:field] + b"\0\0\0\0" + data[field + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + len(data)) & 0xFFFFFFFF


def rebase_resources(tree, old_rva, new_rva):
    """The resource tree moved from old_rva to new_rva: its directories point
    at each other by offsets from the root, which stay; only the data
    entries hold RVAs."""
    tree = bytearray(tree)
    seen = set()

    def walk(directory):
        if directory in seen or directory + 16 > len(tree):
            sys.exit("the resource tree is damaged")
        seen.add(directory)
        named, numbered = struct.unpack_from("<HH", tree, directory + 12)
        for i in range(named + numbered):
            target = struct.unpack_from("<I", tree, directory + 16 + 8 * i + 4)[0]
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF)
                continue
            rva, size = struct.unpack_from("<II", tree, target)
            if not old_rva <= rva <= rva + size <= old_rva + len(tree):
                sys.exit("a resource lies outside the resource section")
            struct.pack_into("<I", tree, target, rva - old_rva + new_rva)

    walk(0)
    return bytes(tree)


def merge_tail(image, optional):
    """The resources and then the base relocations moved into the code
    section, right behind its bytes (the resources at the next multiple of
    8, the relocations at the next multiple of 4), and their own sections
    dropped: the loader finds both through their directories, not by a
    section, and neither section's file alignment is paid for. The code
    section is the image's last (the zeroed data lies before it), so a
    program's resources can grow up to the image's end.
    Returns the image and the end of its used bytes."""
    pe = optional - 24
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", image, pe + 6)
    file_alignment, section_alignment = (struct.unpack_from("<I", image, optional + 36)[0],
                                         struct.unpack_from("<I", image, optional + 32)[0])
    directories = optional + (112 if struct.unpack_from("<H", image, optional)[0] == 0x20B else 96)
    resources_rva, resources_size = struct.unpack_from("<II", image, directories + 8 * 2)
    relocations_rva, relocations_size = struct.unpack_from("<II", image, directories + 8 * 5)
    table = optional + optional_size
    headers = [table + 40 * i for i in range(sections)]
    starts = {struct.unpack_from("<I", image, at + 12)[0]: at for at in headers}
    rsrc, reloc = starts.get(resources_rva), starts.get(relocations_rva)
    if sections < 3 or not relocations_size or reloc != headers[-1] or rsrc != headers[-2]:
        sys.exit("the resources and the base relocations are not the image's last two sections")
    code = headers[-3]
    code_size, code_rva, code_raw_size, code_offset = struct.unpack_from("<IIII", image, code + 8)
    rsrc_raw_size, rsrc_offset = struct.unpack_from("<II", image, rsrc + 16)
    reloc_raw_size, reloc_offset = struct.unpack_from("<II", image, reloc + 16)
    resources = image[rsrc_offset:rsrc_offset + resources_size]
    relocations = image[reloc_offset:reloc_offset + relocations_size]
    resources_at = align_up(code_size, 8)
    relocations_at = align_up(resources_at + resources_size, 4)
    used = relocations_at + relocations_size
    raw_size = align_up(used, file_alignment)
    out = bytearray(image[:code_offset + code_size])
    out += bytes(resources_at - code_size) + rebase_resources(resources, resources_rva, code_rva + resources_at)
    out += bytes(code_offset + relocations_at - len(out)) + relocations
    out += bytes(code_offset + raw_size - len(out))
    struct.pack_into("<I", out, code + 8, used)
    struct.pack_into("<I", out, code + 16, raw_size)
    struct.pack_into("<I", out, directories + 8 * 2, code_rva + resources_at)
    struct.pack_into("<I", out, directories + 8 * 5, code_rva + relocations_at)
    out[headers[-2]:headers[-1] + 40] = bytes(80)
    struct.pack_into("<H", out, pe + 6, sections - 2)
    # SizeOfCode and SizeOfInitializedData count the file bytes of the
    # sections that hold code and initialized data (the code section: both).
    characteristics = struct.unpack_from("<I", out, code + 36)[0]
    size_of_code, initialized = struct.unpack_from("<II", out, optional + 4)
    if characteristics & 0x20:
        size_of_code += raw_size - code_raw_size
    if characteristics & 0x40:
        initialized += raw_size - code_raw_size
    initialized -= rsrc_raw_size + reloc_raw_size
    struct.pack_into("<II", out, optional + 4, size_of_code, initialized)
    struct.pack_into("<I", out, optional + 56, align_up(code_rva + used, section_alignment))
    return out, code_offset + used


def pack(linked, size):
    image = bytearray(linked)
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    headers_end = pe + 24 + optional_size + 40 * sections
    optional = pe + 24
    file_alignment = struct.unpack_from("<I", image, optional + 36)[0]
    old_headers = struct.unpack_from("<I", image, optional + 60)[0]

    moved = 0x40
    new_headers = align_up(headers_end - (pe - moved), file_alignment)
    shift = old_headers - new_headers
    out = bytearray(new_headers)
    out[:0x40] = image[:0x40]
    out[moved:moved + headers_end - pe] = image[pe:headers_end]
    struct.pack_into("<I", out, 0x3C, moved)
    optional -= pe - moved
    struct.pack_into("<I", out, optional + 60, new_headers)
    table = optional + optional_size
    end = new_headers
    for i in range(sections):
        at = table + 40 * i
        raw_size, raw_offset = struct.unpack_from("<II", out, at + 16)
        if not raw_size:
            continue
        to = raw_offset - shift
        struct.pack_into("<I", out, at + 20, to)
        out += bytes(max(0, to + raw_size - len(out)))
        out[to:to + raw_size] = image[raw_offset:raw_offset + raw_size]
        end = max(end, to + raw_size)
    out, end = merge_tail(out, optional)
    if len(out) > size:
        sys.exit(f"stub image is {len(out)} bytes, over the {size}-byte budget")
    out += bytes(size - len(out))
    field = optional + 64
    struct.pack_into("<I", out, field, checksum(bytes(out), field))
    return bytes(out), end


def resource_room(image):
    """Bytes the resources may still grow by, as the builder counts them: from
    the resource directory to the end of the image, less the base
    relocations behind the resources and what the resources take now."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", image, pe + 6)
    optional = pe + 24
    file_alignment = struct.unpack_from("<I", image, optional + 36)[0]
    directories = optional + (112 if struct.unpack_from("<H", image, optional)[0] == 0x20B else 96)
    resources_rva, resources_size = struct.unpack_from("<II", image, directories + 8 * 2)
    relocations_size = struct.unpack_from("<I", image, directories + 8 * 5 + 4)[0]
    for i in range(sections):
        rva, _, raw_offset = struct.unpack_from("<III", image, optional + optional_size + 40 * i + 12)
        virtual_size = struct.unpack_from("<I", image, optional + optional_size + 40 * i + 8)[0]
        if rva <= resources_rva < rva + virtual_size:
            end = raw_offset + (len(image) - raw_offset) // file_alignment * file_alignment
            available = end - (raw_offset + resources_rva - rva)
            return (available - relocations_size) // 4 * 4 - resources_size
    return 0


def main():
    linked_path, output_path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(linked_path, "rb") as f:
        linked = f.read()
    image, used = pack(linked, size)
    with open(output_path + ".tmp", "wb") as f:
        f.write(image)
    os.replace(output_path + ".tmp", output_path)
    print(f"stub image: {len(linked)} bytes linked, {used} used, padded to {size}; "
          f"{resource_room(image)} bytes left for a program's resources")


if __name__ == "__main__":
    main()
