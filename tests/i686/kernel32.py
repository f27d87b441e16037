"""kernel32 stand-ins: files and folders through a drive map (each drive
letter is a host folder, names matched without regard to case as Windows
does), the module path, the environment, the heap, the end of the process. They behave as the
headless layer of the host build does, so both runs leave the same files."""

import os
import stat
import struct

import name_case
from machine import GuestFault, ProcessExit

GENERIC_READ, GENERIC_WRITE = 0x80000000, 0x40000000
FILE_SHARE_READ, FILE_SHARE_WRITE = 1, 2
CREATE_NEW, CREATE_ALWAYS = 1, 2
FILE_BEGIN, FILE_CURRENT = 0, 1
INVALID_HANDLE_VALUE = INVALID = 0xFFFFFFFF
ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND = 2, 3
ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE = 123, 206
# UTF-8 lead bytes: (first, last, bytes of the sequence, range of its second byte);
# the shortest form only, no surrogates, nothing above U+10FFFF.
UTF8_LEADS = [(0x00, 0x7F, 1, 0, 0), (0xC2, 0xDF, 2, 0x80, 0xBF), (0xE0, 0xE0, 3, 0xA0, 0xBF),
              (0xE1, 0xEC, 3, 0x80, 0xBF), (0xED, 0xED, 3, 0x80, 0x9F), (0xEE, 0xEF, 3, 0x80, 0xBF),
              (0xF0, 0xF0, 4, 0x90, 0xBF), (0xF1, 0xF3, 4, 0x80, 0xBF), (0xF4, 0xF4, 4, 0x80, 0x8F)]
# Longest path the "A" calls take: MAX_PATH less its NUL, as Windows counts it
# without long paths enabled (Wine takes 260, one more).
ANSI_PATH_LIMIT = 259
RESERVED_IN_NAMES = '<>"|?*' + "".join(map(chr, range(1, 32)))
FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_NORMAL = 0x10, 0x80
FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM = 0x2, 0x4
HEAP_ZERO_MEMORY = 8
PROCESS_HEAP = 0x00150000
TICK_STEP = 1000  # GetTickCount moves on this much at every call, as in the headless layer


class Handle:
    """A file, a search or a started program."""

    def __init__(self, kind, path, fd=-1, for_write=False, for_read=False, share=0, identity=None):
        self.kind = kind
        self.path = path
        self.fd = fd
        self.for_write = for_write
        self.for_read = for_read
        self.share = share             # file: the sharing it allows others
        self.identity = identity       # file: (device, inode) of the host file
        self.waits_left = 0            # program: waits until it ends
        self.polls_without_wait = 0
        self.exit_code = 0
        self.origin = ""               # where the guest asked for it


class Files:
    def __init__(self):
        self.drives = {}            # upper-case letter -> host folder
        self.current = "c:\\"
        self.module_path = "c:\\sfx.exe"
        self.handles = {}           # value -> Handle
        self.next_handle = 0x100
        self.sleeps = []
        self.ticks = 0
        self.last_error = 0         # what GetLastError reports
        self.environment = {}       # upper-case name -> value: only what the run sets, never the host's
        self.utf8 = False           # the manifest makes UTF-8 the ANSI code page
        self.codepage = 1252        # otherwise the ANSI code page: how the program's names are read

    def open_handle(self, handle, origin):
        handle.origin = origin
        value = self.next_handle
        self.next_handle += 4
        self.handles[value] = handle
        return value

    def handle(self, value, kind):
        h = self.handles.get(value)
        return h if h and h.kind == kind else None

    # ---- paths

    def char_count(self, text):
        """Characters Windows counts in a path, as UTF-16 units: bytes of a code
        page, but in a UTF-8 program one per character (two beyond U+FFFF, one
        per broken part)."""
        data = os.fsencode(text)
        if not self.utf8:
            return len(data)
        return sum(2 if whole and len(chunk) == 4 else 1 for chunk, whole in utf8_steps(data))

    def split_drive(self, text):
        """(drive letter, path below it) made absolute against the current
        folder; None for a network path or a path without a drive.
        The host's names are UTF-8: a UTF-8 program's names reach it as Windows
        reads them (a broken sequence as U+FFFD), any other's as its bytes."""
        if self.utf8:
            text = os.fsencode(text).decode("utf-8", errors="replace")
        path = text.replace("/", "\\")
        if path.startswith("\\\\"):
            return None  # network paths: no share is mapped
        current = self.current
        if len(path) >= 2 and path[1] == ":":
            drive, rest = path[0].lower(), path[2:]
            if not rest.startswith("\\"):  # drive-relative: against the current folder when on that drive
                base = current[2:] if current[0].lower() == drive else "\\"
                rest = base + "\\" + rest
        elif path.startswith("\\"):
            drive, rest = current[0], path
        else:
            drive, rest = current[0], current[2:] + "\\" + path
        return (drive, rest) if drive.isalpha() else None

    @staticmethod
    def normalise(rest):
        """The components as Win32 normalisation leaves them: "." dropped, ".."
        drops the one before; a component followed by a separator loses one
        trailing dot, the last one all its trailing dots and blanks. None when
        a component becomes ".." only through that ("...\\"): Windows refuses it."""
        parts = [p for p in rest.split("\\") if p]
        parts_out = []
        for index, part in enumerate(parts):
            if part == ".":
                continue
            if part == "..":
                if parts_out:
                    parts_out.pop()
                continue
            if index + 1 < len(parts) or rest.endswith("\\"):
                part = part[:-1] if part.endswith(".") else part
                if part == "..":
                    return None
            else:
                part = part.rstrip(". ")
                if not part:
                    continue
            parts_out.append(part)
        return parts_out

    def absolute(self, text):
        """Normalised absolute Windows form ("c:\\a\\b"); "" when it has no drive
        or names nothing Windows could open. "c:\\x." is "c:\\x", as in Win32."""
        split = self.split_drive(text)
        parts = self.normalise(split[1]) if split else None
        if parts is None:
            return ""
        return split[0].lower() + ":" + "".join("\\" + p for p in parts) + ("" if parts else "\\")

    def name_error(self, text):
        """Why CreateFileA or CreateDirectoryA refuses the path before looking at
        the disk (see PathNameError in the headless layer); 0 when nothing."""
        if self.char_count(text) > ANSI_PATH_LIMIT:
            return ERROR_FILENAME_EXCED_RANGE
        if any(c in RESERVED_IN_NAMES for c in text):
            return ERROR_INVALID_NAME
        split = self.split_drive(text)
        if split and self.normalise(split[1]) is None:
            return ERROR_INVALID_NAME
        return 0

    def share_conflict(self, identity, read, write, share):
        """Windows refuses the open while a live handle of the same file does
        not share what it asks, or it does not share what that handle has."""
        if not read and not write:
            return False
        return any(h.kind == "file" and h.identity == identity and
                   ((read and not h.share & FILE_SHARE_READ) or (write and not h.share & FILE_SHARE_WRITE) or
                    (h.for_read and not share & FILE_SHARE_READ) or (h.for_write and not share & FILE_SHARE_WRITE))
                   for h in self.handles.values())

    def fold(self, name):
        """The form under which Windows takes two names for one (name_case.py)."""
        return name_case.fold(name, self.utf8, self.codepage)

    def match_case(self, folder, name):
        if os.path.lexists(os.path.join(folder, name)):
            return name
        try:
            folded = self.fold(name)
            for entry in os.listdir(folder):
                if self.fold(entry) == folded:
                    return entry
        except OSError:
            pass
        return name

    def resolve(self, absolute):
        host = self.drives.get(absolute[0].upper())
        if host is None:
            return ""
        for part in absolute[2:].split("\\"):
            if part:
                host = host + "/" + self.match_case(host, part)
        return host

    def holds_current(self, host):
        """True when the host folder is the current folder or holds it: Windows
        keeps the current folder open without FILE_SHARE_DELETE, so neither can
        be removed."""
        current = self.host_path(self.current)
        folder = host.rstrip("/")
        return bool(host and current) and (current == folder or current.startswith(folder + "/"))

    def host_path(self, windows):
        absolute = self.absolute(windows)
        if not absolute:
            return ""
        host = self.resolve(absolute)
        if host and windows and windows[-1] in "\\/" and len(absolute) > 3:
            host += "/"
        return host


def dos_attributes(host):
    """The DOS attributes of a host file, kept where Wine keeps them on a Linux
    drive: "0x" and their hex value in the extended attribute user.DOSATTRIB.
    0 without one."""
    try:
        value = os.getxattr(host, "user.DOSATTRIB").rstrip(b"\0")
    except OSError:
        return 0
    if not value[:2].lower() == b"0x":
        return 0
    try:
        return int(value[2:], 16)
    except ValueError:
        return 0


def text(m, address):
    """The guest's single-byte text as a str that os.fsencode() gives back byte
    for byte, so names reach the disk (and the transcript) as the stub wrote them."""
    value = m.cstring(address)
    return None if value is None else os.fsdecode(value)


def has_wildcard(name):
    return "*" in name or "?" in name


def wildcard_match(pattern, name, fold):
    """Windows' match of a FindFirstFileA pattern: on names as `fold` leaves them."""
    return pattern in ("*.*", "*") or _folded_match(fold(pattern), fold(name))


def _folded_match(pattern, name):
    if not pattern:
        return not name
    if pattern[0] == "*":
        return any(_folded_match(pattern[1:], name[i:]) for i in range(len(name) + 1))
    if not name or (pattern[0] != "?" and pattern[0] != name[0]):
        return False
    return _folded_match(pattern[1:], name[1:])


# ---------------------------------------------------------------- files

def CreateFileA(m, name, access, share, security, disposition, attributes, template):
    files = m.world.files
    path = text(m, name) or ""
    read, write = bool(access & GENERIC_READ), bool(access & GENERIC_WRITE)
    if files.name_error(path):
        return INVALID_HANDLE_VALUE
    host = files.host_path(path)
    if not host:
        return INVALID_HANDLE_VALUE
    try:
        st = os.stat(host)
    except OSError:
        st = None
    if st and stat.S_ISDIR(st.st_mode):  # folders need FILE_FLAG_BACKUP_SEMANTICS
        return INVALID_HANDLE_VALUE
    if st and disposition == CREATE_NEW:
        return INVALID_HANDLE_VALUE
    flags = (os.O_RDWR if read else os.O_WRONLY) if write else os.O_RDONLY
    flags |= {CREATE_ALWAYS: os.O_CREAT | os.O_TRUNC, CREATE_NEW: os.O_CREAT | os.O_EXCL}.get(disposition, 0)
    if st and write and not st.st_mode & 0o222:  # Windows refuses to write a read-only file
        return INVALID_HANDLE_VALUE
    # Windows replaces a hidden or system file only when the call asks for
    # those attributes too (Wine replaces it all the same).
    if st and disposition == CREATE_ALWAYS and \
            dos_attributes(host) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) & ~attributes:
        return INVALID_HANDLE_VALUE
    # Checked before anything is truncated: an entry named like the running
    # program must leave it whole.
    if st and files.share_conflict((st.st_dev, st.st_ino), read, write, share):
        return INVALID_HANDLE_VALUE
    try:
        fd = os.open(host, flags | os.O_CLOEXEC, 0o644)
    except OSError:
        return INVALID_HANDLE_VALUE
    st = os.fstat(fd)
    return files.open_handle(Handle("file", path, fd, write, read, share, (st.st_dev, st.st_ino)), m.caller())


def ReadFile(m, handle, buffer, count, read, overlapped):
    file = m.world.files.handle(handle, "file")
    if read:
        m.put_u32(read, 0)
    if not file:
        return 0
    data = b""
    while len(data) < count:
        piece = os.read(file.fd, count - len(data))
        if not piece:
            break
        data += piece
    m.write(buffer, data)
    if read:
        m.put_u32(read, len(data))
    return 1


def WriteFile(m, handle, buffer, count, written, overlapped):
    file = m.world.files.handle(handle, "file")
    if written:
        m.put_u32(written, 0)
    if not file or not file.for_write:
        return 0
    data = m.read(buffer, count)
    done = 0
    while done < count:
        n = os.write(file.fd, data[done:])
        if n <= 0:
            break
        done += n
    if written:
        m.put_u32(written, done)
    return 1 if done == count else 0


def SetFilePointer(m, handle, distance, distance_high, method):
    file = m.world.files.handle(handle, "file")
    if not file:
        return INVALID
    if distance_high:
        offset = struct.unpack("<q", struct.pack("<II", distance, m.u32(distance_high)))[0]
    else:
        offset = struct.unpack("<i", struct.pack("<I", distance))[0]
    whence = {FILE_BEGIN: os.SEEK_SET, FILE_CURRENT: os.SEEK_CUR}.get(method, os.SEEK_END)
    try:
        position = os.lseek(file.fd, offset, whence)
    except OSError:
        return INVALID
    if distance_high:
        m.put_u32(distance_high, position >> 32)
    return position & 0xFFFFFFFF


def GetFileSize(m, handle, high):
    file = m.world.files.handle(handle, "file")
    if not file:
        return INVALID
    size = os.fstat(file.fd).st_size
    if high:
        m.put_u32(high, size >> 32)
    return size & 0xFFFFFFFF


def CloseHandle(m, handle):
    files = m.world.files
    h = files.handles.get(handle)
    if not h or h.kind == "find":
        return 0
    if h.kind == "file":
        os.close(h.fd)
    del files.handles[handle]
    return 1


# ---------------------------------------------------------------- folders

def CreateDirectoryA(m, path, security):
    name = text(m, path) or ""
    if m.world.files.name_error(name):
        return 0
    host = m.world.files.host_path(name)
    if not host:
        return 0
    try:
        os.mkdir(host, 0o755)
    except OSError:
        return 0
    return 1


def _first_match(files, folder, pattern):
    try:
        names = sorted(os.listdir(folder), key=os.fsencode)
    except OSError:
        return ""
    return next((n for n in names if wildcard_match(pattern, n, files.fold)), "")


def FindFirstFileA(m, pattern, data):
    """Reports the first match only: the stub never asks for a second one."""
    files = m.world.files
    files.last_error = ERROR_FILE_NOT_FOUND
    path = text(m, pattern) or ""
    if files.char_count(path) > ANSI_PATH_LIMIT:
        files.last_error = ERROR_FILENAME_EXCED_RANGE
        return INVALID_HANDLE_VALUE
    tail = path.replace("/", "\\").rpartition("\\")[2]
    if not path or path[-1] in "\\/" or (tail not in (".", "..") and tail and not tail.strip(". ")):
        return INVALID_HANDLE_VALUE  # a last component of dots and blanks is dropped whole: a trailing separator
    absolute = files.absolute(path)
    if len(absolute) <= 3:  # no drive (a network path) has no folder; a bare drive root is no file
        if not absolute:
            files.last_error = ERROR_PATH_NOT_FOUND
        return INVALID_HANDLE_VALUE
    cut = absolute.rfind("\\")
    folder, last = absolute[:3 if cut == 2 else cut], absolute[cut + 1:]
    host_folder = files.resolve(folder)
    if not host_folder or not os.path.isdir(host_folder):
        files.last_error = ERROR_PATH_NOT_FOUND  # an unmapped drive too
        return INVALID_HANDLE_VALUE
    if not has_wildcard(last):
        match = files.match_case(host_folder, last)
    elif len(folder) > 3 and wildcard_match(last, ".", files.fold):  # every folder but a drive root reports . and ..
        match = "."
    elif len(folder) > 3 and wildcard_match(last, "..", files.fold):
        match = ".."
    else:
        match = _first_match(files, host_folder, last)
    try:
        st = os.stat(os.path.join(host_folder, match)) if match else None
    except OSError:
        st = None
    if not st:
        return INVALID_HANDLE_VALUE
    record = struct.pack("<I24xIIII", FILE_ATTRIBUTE_DIRECTORY if stat.S_ISDIR(st.st_mode) else FILE_ATTRIBUTE_NORMAL,
                         st.st_size >> 32, st.st_size & 0xFFFFFFFF, 0, 0)
    name = os.fsencode(match)[:259]
    m.write(data, record + name.ljust(260, b"\0") + bytes(14))
    return files.open_handle(Handle("find", path), m.caller())


def GetLastError(m):
    """Only FindFirstFileA sets it: the stub asks after a failed search alone."""
    return m.world.files.last_error


def FindClose(m, handle):
    files = m.world.files
    if not files.handle(handle, "find"):
        return 0
    del files.handles[handle]
    return 1


def SetCurrentDirectoryA(m, path):
    files = m.world.files
    absolute = files.absolute(text(m, path) or "")
    host = files.host_path(absolute) if absolute else ""
    if not host or not os.path.isdir(host):
        return 0
    files.current = absolute
    return 1


# ---------------------------------------------------------------- the module and the process

def GetModuleFileNameA(m, module, buffer, size):
    if module not in (0, m.base):
        raise GuestFault(f"GetModuleFileNameA of module {module:#x}, not the program's own ({m.base:#x})")
    path = os.fsencode(m.world.files.module_path)
    if not size:
        return 0
    n = min(len(path), size - 1)
    m.write(buffer, path[:n] + b"\0")
    return size if len(path) >= size else n


def ExpandEnvironmentStringsA(m, source, destination, size):
    """%NAME% of a defined variable becomes its value; an undefined one, "%%"
    and a '%' without a closing one stay, and the scan goes on behind them.
    Gives the size needed with the NUL; a buffer too small gets only its
    first `size` bytes, without a NUL."""
    environment = m.world.files.environment
    rest, out = m.cstring(source), b""
    while rest:
        opening = rest.find(b"%")
        closing = rest.find(b"%", opening + 1) if opening >= 0 else -1
        if closing < 0:
            out += rest
            break
        name = os.fsdecode(rest[opening + 1:closing]).upper()
        value = environment.get(name) if name else None
        out += rest[:opening] + (os.fsencode(value) if value is not None else rest[opening:closing + 1])
        rest = rest[closing + 1:]
    out += b"\0"
    # Windows expands in UTF-16 and counts in its units (as Wine does): in a
    # UTF-8 program a result whose count fits `size` may still take more
    # bytes, and then only its whole characters that fit reach the buffer,
    # without a NUL.
    if not m.world.files.utf8:
        m.write(destination, out[:size])
        return len(out)
    characters = utf8_steps(out)
    count = sum(2 if whole and len(chunk) == 4 else 1 for chunk, whole in characters)
    if count > size:
        m.write(destination, out[:size])
        return count
    given = b""
    for chunk, _ in characters:
        if len(given) + len(chunk) > size:
            break
        given += chunk
    m.write(destination, given)
    return count


def utf8_steps(data):
    """[(bytes, whole)] of UTF-8 text: each character, or each broken part (its
    longest valid beginning, or one stray byte) that Windows reads as one
    U+FFFD, as the Unicode Standard recommends and Python's decoder does."""
    steps, at = [], 0
    while at < len(data):
        lead = data[at]
        length, low, high = next(((n, lo, hi) for first, last, n, lo, hi in UTF8_LEADS if first <= lead <= last),
                                 (0, 0, 0))
        taken = 1 if length else 0
        while 0 < taken < length and at + taken < len(data):
            b = data[at + taken]
            if not (low <= b <= high if taken == 1 else b & 0xC0 == 0x80):
                break
            taken += 1
        steps.append((data[at:at + max(taken, 1)], taken > 0 and taken == length))
        at += max(taken, 1)
    return steps


def GetModuleHandleA(m, name):
    return m.base if not name else 0


def ExitProcess(m, code):
    raise ProcessExit(code, normal=True)


def GetProcessHeap(m):
    return PROCESS_HEAP


def HeapAlloc(m, heap, flags, size):
    if heap != PROCESS_HEAP:
        raise GuestFault(f"HeapAlloc on heap {heap:#x}, not the process heap")
    return m.heap_alloc(size, zeroed=bool(flags & HEAP_ZERO_MEMORY))


def HeapFree(m, heap, flags, address):
    if heap != PROCESS_HEAP:
        raise GuestFault(f"HeapFree on heap {heap:#x}, not the process heap")
    if address:
        m.heap_free(address)
    return 1


def GetTickCount(m):
    """A clock that moves on only when asked, so runs are the same however fast the machine."""
    files = m.world.files
    files.ticks = (files.ticks + TICK_STEP) & 0xFFFFFFFF
    return files.ticks


def Sleep(m, milliseconds):
    m.world.files.sleeps.append(milliseconds)  # nobody waits: the headless world does not sleep
