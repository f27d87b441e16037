"""The runner's own parts on the shipped image: the stand-in table against
the link map, the loud refusal of an import nobody serves, the heap's guards
and the relocation of the image."""

import contextlib
import io
import struct
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

from unicorn import UcError

import import_table
import sfxrun32
import user32
from link_map import LinkMap
from machine import GuestCall, GuestFault, Machine, ImportRow
from pe_image import PeImage

REPO = Path(__file__).resolve().parents[2]
BUILD = REPO / "build" / "win32"
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import winerun  # noqa: E402  (zip making and field filling)


class ShippedImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = PeImage((BUILD / "sfxstub.exe").read_bytes())
        cls.map = LinkMap((BUILD / "sfxstub.map").read_text())

    def machine(self, rows=None, base=None):
        return Machine(self.image, self.map, rows or import_table.rows(), base or self.image.image_base)


class ImportTableTest(ShippedImage):
    def test_every_import_has_a_row_popping_what_the_objects_were_compiled_for(self):
        self.assertEqual(import_table.check_against_map(import_table.rows(), self.image.imports, self.map), [])

    def test_each_stand_in_takes_the_arguments_its_row_pops(self):
        for name, count, handler in import_table.ROWS:
            self.assertEqual(handler.__code__.co_argcount - 1, count, name)

    def test_a_wrong_count_is_named_with_the_decoration(self):
        problems = import_table.check_against_map(import_table.rows({"CloseHandle": 2}), self.image.imports,
                                                  self.map)
        self.assertEqual(len(problems), 1)
        self.assertIn("CloseHandle@4", problems[0])

    def test_an_import_without_a_stand_in_stops_the_load_naming_it(self):
        rows = import_table.rows()
        del rows["PatBlt"]
        with self.assertRaisesRegex(GuestFault, r"GDI32.dll!PatBlt"):
            self.machine(rows)


class HeapTest(ShippedImage):
    def test_a_block_ends_where_unmapped_memory_begins(self):
        m = self.machine()
        for size in (1, 10, 4096, 70000):
            block = m.heap_alloc(size, zeroed=True)
            self.assertEqual(block % 8, 0)
            self.assertEqual(m.read(block, size), bytes(size))
            with self.assertRaises(UcError):
                m.uc.mem_write(block + (size + 7) // 8 * 8, b"x")
            m.heap_free(block)
            with self.assertRaises(UcError, msg="a freed block stays unmapped"):
                m.uc.mem_read(block, 1)

    def test_overwritten_guard_bytes_fail_the_free(self):
        cases = [(10, 10, "behind"), (10, -1, "in front of"), (3, 7, "behind")]  # size, offset written, where
        for size, offset, where in cases:
            m = self.machine()
            block = m.heap_alloc(size, zeroed=False)
            m.uc.mem_write(block + offset, b"!")
            with self.assertRaisesRegex(GuestFault, f"guard bytes {where} the heap block"):
                m.heap_free(block)

    def test_freeing_what_was_not_allocated_fails(self):
        m = self.machine()
        block = m.heap_alloc(16, zeroed=False)
        for address in (block + 4, 0x12345678):
            with self.assertRaisesRegex(GuestFault, "no live heap block"):
                m.heap_free(address)


class RelocationTest(ShippedImage):
    def test_every_relocated_slot_moves_by_the_delta_and_nothing_else_changes(self):
        delta = 0x04C00000
        moved = self.image.at_base(self.image.image_base + delta)
        slots = set(self.image.relocations())
        self.assertGreater(len(slots), 100)
        for rva in range(0, len(moved) - 3):
            if rva in slots:
                before, after = (struct.unpack_from("<I", m, rva)[0] for m in (self.image.mapped, moved))
                self.assertEqual(after, before + delta, hex(rva))
        untouched = {rva + i for rva in slots for i in range(4)}
        self.assertTrue(all(moved[i] == self.image.mapped[i] for i in range(len(moved)) if i not in untouched))

    def test_the_import_slots_point_at_the_stand_ins_at_either_base(self):
        for base in (self.image.image_base, 0x05000000):
            m = self.machine(base=base)
            for imp in self.image.imports:
                self.assertIn(imp.name, m.where(m.u32(base + imp.slot_rva)))


def close_nothing(m, handle):
    return 1


def call_with_three_arguments(m, instance, template, owner, procedure, init):
    yield GuestCall(procedure, user32.DIALOG, user32.WM_INITDIALOG, 0)
    return 0


class ChecksFailTheRunTest(unittest.TestCase):
    """A runner with one stand-in broken on purpose: the checks must name what went wrong."""

    def run_with(self, name, handler):
        table = import_table.rows()
        table[name] = ImportRow(name, table[name].arg_bytes, handler)
        with tempfile.TemporaryDirectory() as root:
            archive = winerun.make_zip(Path(root) / "a.zip", [("a.txt", b"alpha", "stored")])
            program = Path(root) / "pack.exe"
            program.write_bytes(winerun.fill_fields((BUILD / "sfxstub.exe").read_bytes(), r"% c:\out") +
                                archive.read_bytes())
            (Path(root) / "c").mkdir()
            (Path(root) / "c" / "marker").write_bytes(b"a drive with a file")
            out, errors = io.TextIOWrapper(io.BytesIO()), io.StringIO()
            with mock.patch.object(import_table, "rows", lambda overrides=None: table), \
                    contextlib.redirect_stdout(out), contextlib.redirect_stderr(errors):
                status = sfxrun32.main([str(program), str(Path(root) / "c")])
        return status, errors.getvalue()

    def test_a_handle_left_open_fails_the_end_naming_where_it_was_opened(self):
        status, errors = self.run_with("CloseHandle", close_nothing)
        self.assertEqual(status, sfxrun32.FAULT_STATUS)
        self.assertRegex(errors, r"still held when the process ended:\n  the file handle of .*pack.exe "
                                 r"from 0x[0-9a-f]+ \(RunProgram\(\)\+0x")

    def test_a_callback_that_pops_what_it_was_not_given_is_caught_when_it_returns(self):
        status, errors = self.run_with("DialogBoxParamA", call_with_three_arguments)
        self.assertEqual(status, sfxrun32.FAULT_STATUS)
        self.assertRegex(errors, r"the callback 0x[0-9a-f]+ \(MainDialogProc.*\) returns with ESP .* \(off by \+4")


class LinkMapTest(ShippedImage):
    def test_addresses_are_named_by_the_nearest_function_below(self):
        entry = self.image.entry_rva
        self.assertEqual(self.map.nearest(entry), "StubEntry")
        self.assertEqual(self.map.nearest(entry + 3), "StubEntry+0x3")
        dialog = self.map.function_named("MainDialogProc")
        self.assertIsNotNone(dialog)
        self.assertTrue(self.map.nearest(dialog).startswith("MainDialogProc("))


if __name__ == "__main__":
    unittest.main()
