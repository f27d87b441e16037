// The one door to the Windows API. Stub code includes this header and calls the
// "A" functions by their own names; on Windows they are the real ones, on Linux
// they come from the headless layer in platform/linux/.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#ifdef _WIN64
// 64-bit Windows keeps class icons in pointer-sized slots.
#undef SetClassLongA
#define SetClassLongA(hwnd, index, value) SetClassLongPtrA((hwnd), (index), (LONG_PTR)(value))
#ifndef GCL_HICON
#define GCL_HICON (-14)
#endif
#endif
#else
#include "platform/linux/winapi.h"
#endif
