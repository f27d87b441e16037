// The part of the Windows API that the stub uses, declared for Linux. The
// layer behind it (files.cpp, folders.cpp, process.cpp, user32.cpp, gdi32.cpp,
// shell32.cpp) implements exactly these calls (a test holds the functions
// declared here against the built stub's imports): files over POSIX through
// a drive map, and a headless window system that tests script and record
// (see fake.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK
#define APIENTRY

// Gives Windows type names fixed widths on Linux, so that LONG and DWORD stay 32 bits even where
// the host's long has 64, and declares the structures, constants and calls built on them. Window,
// drawing and icon handles point to structs that are never defined here, which lets the compiler
// reject one kind passed for another. A caller fills a structure or passes flags from the groups
// below, then reads the result from the return value, an output pointer or GetLastError.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t INT;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
// The message parameters are as wide as a pointer because they carry some, such as the text of
// WM_SETTEXT. A 32-bit type would cut those on a 64-bit host.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t SIZE_T;
typedef DWORD COLORREF;

// Being void*, it takes an object pointer without a cast, as when ShellExecuteExA stores its
// process in hProcess.
typedef void* HANDLE;
struct HWND__;
typedef HWND__* HWND;
struct HDC__;
typedef HDC__* HDC;
struct HICON__;
typedef HICON__* HICON;
struct HGDIOBJ__;
typedef HGDIOBJ__* HGDIOBJ;
// Fonts and brushes share the type of HGDIOBJ, so SelectObject takes both without casts, but the
// compiler cannot tell them apart.
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBRUSH;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void* HKEY;

#define TRUE 1
#define FALSE 0
// Counts the terminating null, which leaves 259 characters for the path.
#define MAX_PATH 260

#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xFFFF))
// Undoes the packing of WM_COMMAND: for 0x03000005 this gives 0x0300 and LOWORD gives 5. The cast
// to uintptr_t lets both accept pointers too.
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xFFFF))
// Packs a number into a pointer no greater than 0xFFFF. DialogBoxParamA and LoadIconA use that
// limit to tell numbers from names, and such a pointer must not be read as text.
#define MAKEINTRESOURCEA(i) ((LPSTR)((uintptr_t)((WORD)(i))))
// Red is the lowest byte: RGB(0x11, 0x22, 0x33) is 0x332211. The BYTE casts drop higher bits, so
// one component cannot spill into the next.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))

// Right and bottom lie one past the area, so the width is right - left with nothing added.
struct RECT { LONG left, top, right, bottom; };
typedef RECT* LPRECT;
struct POINT { LONG x, y; };
// Post in user32.cpp fills this by position, so the order of the members must not change.
struct MSG { HWND hwnd; UINT message; WPARAM wParam; LPARAM lParam; DWORD time; POINT pt; };
typedef MSG* LPMSG;
struct FILETIME { DWORD dwLowDateTime, dwHighDateTime; };
struct SECURITY_ATTRIBUTES { DWORD nLength; LPVOID lpSecurityDescriptor; BOOL bInheritHandle; };
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
    // The size is split with the high half first: 5 GiB is 1 in the high part and 0x40000000 in
    // the low part.
    DWORD nFileSizeHigh, nFileSizeLow, dwReserved0, dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;
struct DRAWTEXTPARAMS;
typedef DRAWTEXTPARAMS* LPDRAWTEXTPARAMS;

// A nonzero result means the message was handled, which stops DialogWindowProc from storing a new
// caption but makes a WM_PAINT come again.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The caller fills the fields up to nShow, and ShellExecuteExA writes back hInstApp and hProcess.
// A process handle returned here belongs to the caller, who ends its use with CloseHandle.
struct SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
typedef SHELLEXECUTEINFOA* LPSHELLEXECUTEINFOA;
struct SHFILEOPSTRUCTA {
    HWND hwnd;
    UINT wFunc;
    // Holds one or more names, each ended by a null, with one more null after the last.
    LPCSTR pFrom;
    LPCSTR pTo;
    WORD fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCSTR lpszProgressTitle;
};
typedef SHFILEOPSTRUCTA* LPSHFILEOPSTRUCTA;

// kernel32 ------------------------------------------------------------------
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
// The same bits can be the low half of a valid position beyond 4 GiB, so with distanceHigh in use
// GetLastError has to settle which it is.
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 1
#define FILE_SHARE_WRITE 2
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_READONLY 0x01
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// Shares its range with real exit codes, so a program that exits with 259 looks as if it were
// still running.
#define STILL_ACTIVE 259
#define INFINITE 0xFFFFFFFFu
// The base for handle indexes: with one handle, 0 means the process ended and 1, the count itself,
// means that input arrived.
#define WAIT_OBJECT_0 0
#define WAIT_TIMEOUT 258
#define WAIT_FAILED 0xFFFFFFFFu
#define HEAP_ZERO_MEMORY 0x08
#define ERROR_ALREADY_EXISTS 183
#define ERROR_FILE_EXISTS 80
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_SHARING_VIOLATION 32

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD attributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD high);
BOOL CloseHandle(HANDLE object);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
DWORD GetLastError();
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);
BOOL SetCurrentDirectoryA(LPCSTR path);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HMODULE GetModuleHandleA(LPCSTR name);
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD code);
void Sleep(DWORD milliseconds);
DWORD GetTickCount();
// The compiler may treat code after a call as unreachable, so an implementation must not return.
[[noreturn]] void ExitProcess(UINT code);
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

// user32 --------------------------------------------------------------------
#define WM_SETTEXT 0x000C
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
// LayerSetText is built on this: 0x0400 + 0x7F00 = 0x8300, clear of the system messages above.
#define WM_USER 0x0400
#define EM_SETSEL 0x00B1
#define IDOK 1
// A scripted Close arrives as WM_COMMAND with this id, and IdleDialog uses it to cancel.
#define IDCANCEL 2
#define MB_OK 0x00000000
#define MB_ICONERROR 0x00000010
#define MB_ICONINFORMATION 0x00000040
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
// The parentheses keep the minus sign with the number inside a larger expression.
#define GCL_HICON (-14)
#define BDR_SUNKENOUTER 0x0002
#define BDR_SUNKENINNER 0x0008
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_ADJUST 0x2000
#define COLOR_BTNFACE 15
#define DT_LEFT 0x0000
#define DT_VCENTER 0x0004
#define DT_SINGLELINE 0x0020
#define DT_CALCRECT 0x0400
#define DT_END_ELLIPSIS 0x8000
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SWP_NOSIZE 0x0001
#define SWP_NOZORDER 0x0004
#define HWND_TOP ((HWND)0)
#define PM_NOREMOVE 0
// A removing peek that finds nothing completes a drain; with PM_NOREMOVE the message stays in
// front and is seen again.
#define PM_REMOVE 1
#define QS_ALLINPUT 0x04FF

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM init);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ShowWindow(HWND window, int command);
BOOL EnableWindow(HWND window, BOOL enable);
HWND SetFocus(HWND window);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
DWORD SetClassLongA(HWND window, int index, LONG value);
HDC GetDC(HWND window);
// Pairs with GetDC: a context that was obtained must be given back with the same window.
int ReleaseDC(HWND window, HDC dc);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
int DrawTextExA(HDC dc, LPSTR text, int length, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params);
DWORD GetSysColor(int index);
int GetSystemMetrics(int index);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);

// gdi32 ---------------------------------------------------------------------
#define PATCOPY 0x00F00021
#define ANSI_CHARSET 0
#define FW_DONTCARE 0
#define LOGPIXELSY 90

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HBRUSH CreateSolidBrush(COLORREF color);
// Returns the object that was selected before. The caller selects it back before deleting its own,
// since an object still in use by a context must not be deleted.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL DeleteObject(HGDIOBJ object);
COLORREF SetBkColor(HDC dc, COLORREF color);
int GetDeviceCaps(HDC dc, int index);

// shell32 -------------------------------------------------------------------
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
// The one operation SHFileOperationA carries out; other values are recorded and refused.
#define FO_DELETE 3
#define FOF_SILENT 0x0004
#define FOF_NOCONFIRMATION 0x0010
// The FOF_ flags are recorded but do not change what the layer does, so a delete is permanent even
// with this one set.
#define FOF_ALLOWUNDO 0x0040
#define FOF_NOERRORUI 0x0400

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info);
// The result is a status in the form of a handle: above 32 means success, and it is not to be used
// as a module.
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
// Zero means success here, the opposite of the BOOL calls.
int SHFileOperationA(LPSHFILEOPSTRUCTA operation);
