// The progress bar with its text line, and the drain of the message queue.
#pragma once
#include "platform/win.h"

// x, y and width are pixels at 96 DPI, scaled by the context's DPI; percent
// is clamped to 0..100. Makes ProgressFont at its first call.
void DrawProgress(HDC dc, int x, int y, int width, int percent, const char* text);
void PumpMessages();
