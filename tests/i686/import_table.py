"""Every import the stub may have, with the number of 32-bit arguments its
stdcall callee pops and the stand-in that serves it. A new import is one row.
check_against_map() holds the counts to the decorations in the link map."""

import gdi32
import kernel32
import shell32
import user32
from machine import ImportRow

ROWS = [
    # kernel32
    ("CloseHandle", 1, kernel32.CloseHandle),
    ("CreateDirectoryA", 2, kernel32.CreateDirectoryA),
    ("CreateFileA", 7, kernel32.CreateFileA),
    ("ExitProcess", 1, kernel32.ExitProcess),
    ("ExpandEnvironmentStringsA", 3, kernel32.ExpandEnvironmentStringsA),
    ("FindClose", 1, kernel32.FindClose),
    ("FindFirstFileA", 2, kernel32.FindFirstFileA),
    ("GetExitCodeProcess", 2, shell32.GetExitCodeProcess),
    ("GetFileSize", 2, kernel32.GetFileSize),
    ("GetLastError", 0, kernel32.GetLastError),
    ("GetModuleFileNameA", 3, kernel32.GetModuleFileNameA),
    ("GetModuleHandleA", 1, kernel32.GetModuleHandleA),
    ("GetProcessHeap", 0, kernel32.GetProcessHeap),
    ("GetTickCount", 0, kernel32.GetTickCount),
    ("HeapAlloc", 3, kernel32.HeapAlloc),
    ("HeapFree", 3, kernel32.HeapFree),
    ("ReadFile", 5, kernel32.ReadFile),
    ("SetCurrentDirectoryA", 1, kernel32.SetCurrentDirectoryA),
    ("SetFilePointer", 4, kernel32.SetFilePointer),
    ("Sleep", 1, kernel32.Sleep),
    ("WriteFile", 5, kernel32.WriteFile),
    # user32: dialogs, message boxes, the queue, placement
    ("DialogBoxParamA", 5, user32.DialogBoxParamA),
    ("DispatchMessageA", 1, user32.DispatchMessageA),
    ("EnableWindow", 2, user32.EnableWindow),
    ("EndDialog", 2, user32.EndDialog),
    ("GetDlgItem", 2, user32.GetDlgItem),
    ("GetDlgItemTextA", 4, user32.GetDlgItemTextA),
    ("GetSystemMetrics", 1, user32.GetSystemMetrics),
    ("GetWindowRect", 2, user32.GetWindowRect),
    ("LoadIconA", 2, user32.LoadIconA),
    ("MessageBoxA", 4, user32.MessageBoxA),
    ("MsgWaitForMultipleObjects", 5, shell32.MsgWaitForMultipleObjects),
    ("PeekMessageA", 5, user32.PeekMessageA),
    ("SendMessageA", 4, user32.SendMessageA),
    ("SetClassLongA", 3, user32.SetClassLongA),
    ("SetDlgItemTextA", 3, user32.SetDlgItemTextA),
    ("SetFocus", 1, user32.SetFocus),
    ("SetWindowPos", 7, user32.SetWindowPos),
    ("ShowWindow", 2, user32.ShowWindow),
    ("TranslateMessage", 1, user32.TranslateMessage),
    # user32 painting and gdi32
    ("DrawEdge", 4, gdi32.DrawEdge),
    ("DrawIcon", 4, gdi32.DrawIcon),
    ("DrawTextExA", 6, gdi32.DrawTextExA),
    ("GetDC", 1, gdi32.GetDC),
    ("GetSysColor", 1, gdi32.GetSysColor),
    ("ReleaseDC", 2, gdi32.ReleaseDC),
    ("CreateFontA", 14, gdi32.CreateFontA),
    ("CreateSolidBrush", 1, gdi32.CreateSolidBrush),
    ("DeleteObject", 1, gdi32.DeleteObject),
    ("GetDeviceCaps", 2, gdi32.GetDeviceCaps),
    ("PatBlt", 6, gdi32.PatBlt),
    ("SelectObject", 2, gdi32.SelectObject),
    ("SetBkColor", 2, gdi32.SetBkColor),
    # shell32
    ("SHFileOperationA", 1, shell32.SHFileOperationA),
    ("ShellExecuteA", 6, shell32.ShellExecuteA),
    ("ShellExecuteExA", 1, shell32.ShellExecuteExA),
]


def rows(overrides=None):
    """name -> ImportRow; `overrides` (name -> argument count) makes a deliberately wrong runner."""
    table = {name: ImportRow(name, 4 * count, handler) for name, count, handler in ROWS}
    for name, count in (overrides or {}).items():
        table[name] = ImportRow(name, 4 * count, table[name].handler)
    return table


def check_against_map(table, image_imports, link_map):
    """Problems with the table for this image: imports without a row, and rows
    whose argument count differs from the stdcall decoration the objects used."""
    problems = []
    for imp in image_imports:
        row = table.get(imp.name)
        decorated = link_map.import_bytes.get(imp.name)
        if row is None:
            problems.append(f"{imp.dll}!{imp.name}: imported and not in the stand-in table")
        elif decorated is None:
            problems.append(f"{imp.name}: no stdcall decoration in the link map")
        elif decorated != row.arg_bytes:
            problems.append(f"{imp.name}: the table pops {row.arg_bytes} bytes, the objects were compiled "
                            f"for {imp.name}@{decorated}")
    return problems
