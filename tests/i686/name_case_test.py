"""The emulator's file names as Windows compares them (name_case.py over the
shared table), and the current folder that Windows will not let go."""

import os
import tempfile
import unittest
from pathlib import Path

import kernel32
import shell32

# (first, second, one file on Windows); UTF-8 names.
TWINS = [
    ("\u03a3.txt", "\u03c3.txt", True),     # capital and small sigma
    ("\u03c2.txt", "\u03a3.txt", False),    # final sigma has no upper case
    ("\u0416", "\u0436", True),             # Cyrillic zhe
    ("\uff21", "\uff41", True),             # fullwidth A
    ("\u0130", "i", False),                 # dotted capital I
    ("\u0131", "I", False),                 # dotless i
    ("\u212a", "k", False),                 # Kelvin sign
    ("\xdf", "\u1e9e", False),              # sharp s and capital sharp s
    ("\xe9", "e\u0301", False),             # composed and decomposed
]


class NameCaseTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = Path(self.scratch.name)
        self.files = kernel32.Files()
        self.files.drives["C"] = str(self.root)

    def tearDown(self):
        self.scratch.cleanup()

    def found(self, first, second):
        """Whether `second` finds the file made as `first` (host names as the runner has them)."""
        (self.root / "d").mkdir(exist_ok=True)
        for old in (self.root / "d").iterdir():
            old.unlink()
        with open(os.path.join(str(self.root / "d"), first), "wb"):
            pass
        return self.files.match_case(str(self.root / "d"), second) == first

    def test_a_utf8_program_finds_twins_as_windows_does(self):
        self.files.utf8 = True
        for first, second, same in TWINS:
            self.assertEqual(self.found(first, second), same, (first, second))
            self.assertEqual(kernel32.wildcard_match("*" + second, first, self.files.fold), same, (first, second))

    def test_a_1252_program_reads_its_bytes_in_that_code_page(self):
        for first, second, same in [(b"\xc9.txt", b"\xe9.txt", True), (b"\x8a", b"\x9a", True),
                                    (b"\xdf", b"SS", False), (b"\xd7", b"\xf7", False)]:
            self.assertEqual(self.found(os.fsdecode(first), os.fsdecode(second)), same, (first, second))

    def test_the_current_folder_and_those_above_it_stay(self):
        (self.root / "Top" / "Held").mkdir(parents=True)
        (self.root / "Top" / "Held" / "file.txt").write_bytes(b"x")
        self.files.current = "c:\\Top\\Held"
        self.assertTrue(self.files.holds_current(str(self.root / "Top")))
        self.assertFalse(self.files.holds_current(str(self.root / "To")))
        self.assertFalse(shell32._delete_tree(self.files, "c:\\Top"))
        self.assertTrue((self.root / "Top" / "Held").is_dir())
        self.files.current = "c:\\"
        self.assertTrue(shell32._delete_tree(self.files, "c:\\Top"))
        self.assertFalse((self.root / "Top").exists())


if __name__ == "__main__":
    unittest.main()
