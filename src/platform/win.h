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
// The shipped stub always takes the decoder's fast loops.
constexpr bool ByteByByteDecoding() { return false; }
#else
#include "platform/linux/winapi.h"
// True while the tests have the decoder go byte by byte, to hold its fast
// loops against that model (fakewin::DecodeByteByByte).
bool ByteByByteDecoding();
#endif
