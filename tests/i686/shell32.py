"""shell32 stand-ins and the started program: ShellExecuteExA starts a
program that ends at its first wait, ShellExecuteA only records, and
SHFileOperationA deletes for real. The 32-bit layouts of SHELLEXECUTEINFOA and
SHFILEOPSTRUCTA are read field by field, so a layout slip shows."""

import os
import shutil
import struct

from kernel32 import Handle, text
from machine import GuestFault

SHELLEXECUTEINFOA_SIZE = 60
SEE_MASK_NOCLOSEPROCESS = 0x40
FO_DELETE = 3
ERROR_FILE_NOT_FOUND = 2
SHELL_NOT_FOUND, SHELL_ACCESS_DENIED = 0x402, 0x78  # the shell's own DE_ codes
STILL_ACTIVE = 259
WAIT_OBJECT_0, WAIT_FAILED = 0, 0xFFFFFFFF
BUSY_POLL_LIMIT = 1000  # polls without a wait end the program, so a busy loop cannot hang a run


class Shell:
    def __init__(self):
        self.lines = []  # "shell: ..." in call order
        self.waits = 0


def _record(m, call, verb, file, directory):
    line = f"shell: {call} {verb} {file}"
    if directory and directory != "(null)":
        line += f" in {directory}"
    m.world.shell.lines.append(line)


def _or_null(m, address):
    value = text(m, address)
    return "(null)" if value is None else value


def ShellExecuteExA(m, info):
    size, mask, _, verb, file, _, directory = struct.unpack("<7I", m.read(info, 28))
    if size != SHELLEXECUTEINFOA_SIZE:
        raise GuestFault(f"ShellExecuteExA with cbSize {size}, not the {SHELLEXECUTEINFOA_SIZE} of SHELLEXECUTEINFOA")
    file_text, directory_text = _or_null(m, file), _or_null(m, directory)
    _record(m, "ShellExecuteExA", _or_null(m, verb), file_text, directory_text)
    m.put_u32(info + 56, 0)  # hProcess
    name = text(m, file) or ""
    folder = text(m, directory) or ""
    absolute = len(name) >= 2 and name[1] == ":" or name[:1] in ("\\", "/")
    path = name if absolute or not folder else folder + ("" if folder[-1] in "\\/" else "\\") + name
    host = m.world.files.host_path(path) if name else ""
    if not host or not os.path.isfile(host):
        m.put_u32(info + 32, ERROR_FILE_NOT_FOUND)  # hInstApp
        return 0
    m.put_u32(info + 32, 33)  # above 32: started
    if mask & SEE_MASK_NOCLOSEPROCESS:
        m.put_u32(info + 56, m.world.files.open_handle(Handle("process", path), m.caller()))
    return 1


def ShellExecuteA(m, window, verb, file, parameters, directory, show):
    _record(m, "ShellExecuteA", _or_null(m, verb), _or_null(m, file), _or_null(m, directory))
    return 33


def _delete_around_current(files, host):
    """Removes what lies in the folder but the folders that hold the current
    one, whose own contents go the same way: Windows deletes all it can."""
    for name in os.listdir(host):
        path = os.path.join(host, name)
        if files.holds_current(path):
            _delete_around_current(files, path)
        elif os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            os.remove(path)


def _delete_tree(files, name):
    absolute = files.absolute(name)
    if len(absolute) <= 3:  # no drive roots, no unmapped names
        return False
    host = files.host_path(absolute)
    if not host or not os.path.lexists(host):
        return False
    if files.holds_current(host):
        _delete_around_current(files, host)
        return False
    if os.path.isdir(host) and not os.path.islink(host):
        shutil.rmtree(host, ignore_errors=True)
    else:
        os.remove(host)
    return True


def SHFileOperationA(m, operation):
    _, function, names, _ = struct.unpack("<4I", m.read(operation, 16))
    listed, at = [], names
    while names:
        name = m.cstring(at)
        if not name:
            break
        listed.append(os.fsdecode(name))
        at += len(name) + 1
    line = "shell: SHFileOperationA " + ("delete" if function == FO_DELETE else f"function {function}")
    m.world.shell.lines.append(line + "".join(" " + n for n in listed))
    if function != FO_DELETE:
        return SHELL_ACCESS_DENIED
    result = 0
    for name in listed:
        if not _delete_tree(m.world.files, name):
            result = SHELL_NOT_FOUND
    return result


def GetExitCodeProcess(m, handle, code):
    process = m.world.files.handle(handle, "process")
    if not process:
        return 0
    if process.waits_left > 0:
        process.polls_without_wait += 1
        if process.polls_without_wait >= BUSY_POLL_LIMIT:
            process.waits_left = 0
    m.put_u32(code, STILL_ACTIVE if process.waits_left > 0 else process.exit_code)
    return 1


def MsgWaitForMultipleObjects(m, count, handles, wait_all, milliseconds, wake_mask):
    m.world.shell.waits += 1
    for i in range(count):
        process = m.world.files.handle(m.u32(handles + 4 * i), "process")
        if not process:
            return WAIT_FAILED
        process.polls_without_wait = 0
        if process.waits_left > 0:
            process.waits_left -= 1
        if process.waits_left == 0:
            return WAIT_OBJECT_0 + i
    return WAIT_OBJECT_0 + count  # input arrived
